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

// The short escapes JSON has, and the markup characters: the documents go
// out as text/html, so a device text must not become markup in a browser
// sent to a document directly. Every other control character takes \u00XX.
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

void AppendEscaped(std::string& out, char c) {
    for (const ShortEscape& e : kShortEscapes) {
        if (e.c == c) {
            out += e.escaped;
            return;
        }
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7F) {
        std::array<char, 7> code{};
        std::snprintf(code.data(), code.size(), "\\u%04x", byte);
        out += code.data();
        return;
    }
    out += c;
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

std::string EscapedDeviceText(std::string_view stored) {
    std::string out = "\"";
    for (const char c : Unquoted(stored))
        AppendEscaped(out, c);
    out += '"';
    return out;
}

} // namespace qvm::web
