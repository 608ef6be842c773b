/*
 * Copies text character by character, keeping well-formed UTF-8 that is not a control and turning
 * every other byte into \xHH, up to a cap on characters.
 */
#include "PrintableText.h"

namespace qvm {
namespace {

// The length of the well-formed UTF-8 sequence at the start of text (no
// overlong form, no surrogate, nothing above U+10FFFF); 0 when there is none.
std::size_t SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        // E0 with a second byte below A0 encodes a value under U+0800 and is overlong; ED with A0
        // or more encodes a surrogate.
        const bool overlong = lead == 0xE0 && byte(1) < 0xA0;
        const bool surrogate = lead == 0xED && byte(1) >= 0xA0;
        return overlong || surrogate ? 0 : 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        // F0 with a second byte below 90 would encode a value under U+10000; F4 with 90 or more
        // lies past U+10FFFF.
        const bool overlong = lead == 0xF0 && byte(1) < 0x90;
        const bool beyond = lead == 0xF4 && byte(1) >= 0x90;
        return overlong || beyond ? 0 : 4;
    }
    return 0;
}

bool IsControl(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1)
        return lead < 0x20 || lead == 0x7F;
    // U+0080 to U+009F: C2 80 to C2 9F.
    return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
}

} // namespace

std::string PrintableText(std::string_view text, std::size_t maxChars) {
    std::string out;
    for (std::size_t shown = 0; !text.empty(); ++shown) {
        // The cap is checked before each character, so a text of exactly maxChars characters gets
        // no dots: with maxChars 2, "abc" gives "ab..." but "ab" gives "ab".
        if (shown == maxChars)
            return out + "...";
        const std::size_t length = SequenceLength(text);
        // An invalid sequence yields one byte only, so scanning resumes at the next byte: C3
        // followed by ( gives \xC3 then (.
        const std::string_view character = text.substr(0, length == 0 ? 1 : length);
        if (length == 0 || IsControl(character))
            AppendEscaped(out, character);
        else
            out += character;
        text.remove_prefix(character.size());
    }
    return out;
}

} // namespace qvm
