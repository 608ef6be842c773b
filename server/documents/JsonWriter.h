#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qvm::web {

// Writes one JSON document of objects and arrays, placing the commas between
// members itself: no spaces, texts as JsonString writes them.
class JsonWriter {
public:
    std::string text;

    void Open(char bracket);
    void Close(char bracket);
    void Key(std::string_view key);
    void String(std::string_view value);
    void Number(double value);
    void Number(std::int64_t value);
    void Number(int value) { Number(static_cast<std::int64_t>(value)); }
    void Bool(bool value);
    void Null();
    // A value written already as JSON.
    void Raw(std::string_view json);
    void Strings(std::span<const std::string_view> values);
    void Member(std::string_view key, std::string_view value);

private:
    void Separate();
    bool first_ = true;
};

} // namespace qvm::web
