#include "JsonText.h"

#include <array>
#include <cstdio>

namespace qvm::web {
namespace {

constexpr std::string_view kEmptyLiteral = "\"\"";

struct ShortEscape {
    char c;
    std::string_view escaped;
};

// The short escapes JSON has; every other control character takes \u00XX.
// A device text also has the markup characters escaped (the documents go
// out as text/html, so it must not become markup in a browser sent to a
// document directly), and the bytes above 127.
constexpr std::size_t kJsonEscapes = 7;
constexpr std::array<ShortEscape, 10> kShortEscapes{{
    {'"', "\\\""},
    {'\\', "\\\\"},
    {'\b', "\\b"},
    {'\f', "\\f"},
    {'\n', "\\n"},
    {'\r', "\\r"},
    {'\t', "\\t"},
    {'<', "\\u003c"},
    {'>', "\\u003e"},
    {'&', "\\u0026"},
}};

enum class Escaping { Json, DeviceText };

void AppendEscaped(std::string& out, char c, Escaping escaping) {
    const std::size_t escapes = escaping == Escaping::Json ? kJsonEscapes : kShortEscapes.size();
    for (std::size_t n = 0; n < escapes; ++n) {
        if (kShortEscapes[n].c == c) {
            out += kShortEscapes[n].escaped;
            return;
        }
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || (escaping == Escaping::DeviceText && byte > 0x7F)) {
        std::array<char, 7> code{};
        std::snprintf(code.data(), code.size(), "\\u%04x", byte);
        out += code.data();
        return;
    }
    out += c;
}

std::string Quoted(std::string_view text, Escaping escaping) {
    std::string out = "\"";
    for (const char c : text)
        AppendEscaped(out, c, escaping);
    out += '"';
    return out;
}

} // namespace

std::string_view Unquoted(std::string_view stored) {
    if (stored.size() >= 2 && stored.front() == '"' && stored.back() == '"')
        return stored.substr(1, stored.size() - 2);
    return stored;
}

std::string StoredJsonText(std::string_view stored) {
    return stored.empty() ? std::string(kEmptyLiteral) : std::string(stored);
}

std::string JsonString(std::string_view text) { return Quoted(text, Escaping::Json); }

std::string EscapedDeviceText(std::string_view stored) { return Quoted(Unquoted(stored), Escaping::DeviceText); }

} // namespace qvm::web
