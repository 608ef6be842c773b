/*
 * Builds JSON text in one pass. first_ tells Separate whether the next item needs a leading comma:
 * Open and Key set it so the first member or the value follows without one, and Close and every
 * written value clear it so a sibling gets one. For example, Open('{'), Key("a"), Number(1),
 * Key("b") gives {"a":1,"b":.
 */
#include "JsonWriter.h"

#include "JsonText.h"

#include <array>
#include <charconv>

namespace qvm::web {

void JsonWriter::Open(char bracket) {
    Separate();
    text += bracket;
    first_ = true;
}

void JsonWriter::Close(char bracket) {
    text += bracket;
    // Clearing first_ puts a comma before whatever follows the closed object or array.
    first_ = false;
}

void JsonWriter::Key(std::string_view key) {
    String(key);
    text += ':';
    // The value after the key must follow the colon directly, so no comma is written before it.
    first_ = true;
}

void JsonWriter::String(std::string_view value) {
    Separate();
    text += JsonString(value);
}

void JsonWriter::Number(double value) {
    Separate();
    std::array<char, 32> digits{};
    // With no format given, to_chars writes the shortest text that reads back as the same double.
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    text.append(digits.data(), end);
}

void JsonWriter::Number(std::int64_t value) {
    Separate();
    text += std::to_string(value);
}

void JsonWriter::Bool(bool value) {
    Separate();
    text += value ? "true" : "false";
}

void JsonWriter::Null() {
    Separate();
    text += "null";
}

void JsonWriter::Raw(std::string_view json) {
    Separate();
    text += json;
}

void JsonWriter::Strings(std::span<const std::string_view> values) {
    Open('[');
    for (const std::string_view v : values)
        String(v);
    Close(']');
}

void JsonWriter::Member(std::string_view key, std::string_view value) {
    Key(key);
    String(value);
}

void JsonWriter::Separate() {
    if (!first_)
        text += ',';
    first_ = false;
}

} // namespace qvm::web
