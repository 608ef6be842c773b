/*
 * Turns C-style escapes in a text into raw bytes in one left-to-right pass. Ordinary characters
 * are copied as they are. A backslash is first matched against the one-letter table; any other
 * backslash must start a \xHH escape, or the whole text is rejected with UsageError.
 */
#include "CEscapes.h"

#include "NumberText.h"
#include "UsageError.h"

#include <array>
#include <utility>

namespace qvm::sim {
namespace {

constexpr std::array<std::pair<char, char>, 4> kSimpleEscapes{{
    {'r', '\r'},
    {'n', '\n'},
    {'t', '\t'},
    {'\\', '\\'},
}};

} // namespace

std::string UnescapeC(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A trailing backslash reads as '\0', which matches no escape and so throws.
        const char kind = i + 1 < text.size() ? text[i + 1] : '\0';
        bool known = false;
        for (const auto& [letter, byte] : kSimpleEscapes) {
            if (kind == letter) {
                out += byte;
                known = true;
            }
        }
        if (known) {
            ++i;
            continue;
        }
        // This needs four characters from the backslash on. For "a\x41" at i=1, "0x41" parses to
        // 65 and 'A' is appended.
        const auto hex = kind == 'x' && i + 4 <= text.size()
                             ? ParseNumber(std::string("0x").append(text.substr(i + 2, 2)), 0, 255)
                             : std::nullopt;
        if (!hex)
            throw UsageError("bad escape in '" + std::string(text) + "' (use \\r \\n \\t \\\\ or \\xHH)");
        out += static_cast<char>(*hex);
        i += 3;
    }
    return out;
}

} // namespace qvm::sim
