// The one way a text from outside reaches a terminal, a log or a window.
#include "PrintableText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qvm {
namespace {

// One row of the table: what names the case in a failure message, text is the input and shown is
// the exact output expected for it.
struct TextCase {
    std::string_view what;
    std::string_view text;
    std::string_view shown;
};

TEST(PrintableText, ShowsEveryControlAndBrokenByteAsHex) {
    using namespace std::string_view_literals;
    // Each byte that is shown as hex becomes a backslash, an x and two upper-case hex digits.
    // Well-formed UTF-8 characters are kept, but a character that decodes to a C1 control is
    // escaped byte by byte, just like overlong, surrogate, cut and out-of-range sequences. The NUL
    // row uses an sv literal so that the bytes after \0 are part of the input.
    const TextCase cases[] = {
        {"plain", "qvm-configurator, pid 812", "qvm-configurator, pid 812"},
        {"UTF-8 kept", "21.5 °C Müller € 😀", "21.5 °C Müller € 😀"},
        {"a forged log line", "agetty\nqvm-configurator: everything fine",
         "agetty\\x0Aqvm-configurator: everything fine"},
        {"CR over the line", "ok\rfailed", "ok\\x0Dfailed"},
        {"OSC retitles the terminal", "\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"CSI clears the screen", "\x1B[2J\x1B[H", "\\x1B[2J\\x1B[H"},
        {"BEL, DEL, NUL", "a\x07g\x7Fh\0i"sv, "a\\x07g\\x7Fh\\x00i"},
        {"tab", "a\tb", "a\\x09b"},
        {"C1 CSI as UTF-8", "\xC2\x9Bm", "\\xC2\\x9Bm"},
        {"C1 NEL and OSC as UTF-8", "\xC2\x85\xC2\x9D", "\\xC2\\x85\\xC2\\x9D"},
        {"C1 CSI as a raw byte", "\x9Bm", "\\x9Bm"},
        {"a lone lead byte", "a\xC3", "a\\xC3"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"a cut sequence", "\xE2\x82", "\\xE2\\x82"},
        {"a backslash stays", "C:\\x1B", "C:\\x1B"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(PrintableText(c.text), c.shown) << c.what;
        // The output holds only printable characters, and a backslash is never escaped ("a
        // backslash stays"), so printing a result a second time must give it back unchanged.
        EXPECT_EQ(PrintableText(c.shown), c.shown) << c.what << ": a second pass";
    }
}

TEST(PrintableText, CutsAfterMaxCharactersNeverInsideOne) {
    // With no limit given, kPrintedTextChars applies: 300 letters are cut to that many, and "..."
    // is added after them.
    EXPECT_EQ(PrintableText(std::string(300, 'a')), std::string(kPrintedTextChars, 'a') + "...");
    EXPECT_EQ(PrintableText("abcdef", 6), "abcdef");
    // Six characters at a limit of 6 pass whole; a seventh makes the result the first six followed
    // by "...".
    EXPECT_EQ(PrintableText("abcdefg", 6), "abcdef...");
    // A character and an escaped byte count as one each.
    EXPECT_EQ(PrintableText("\xC2\xB0\xC2\xB0\xC2\xB0", 2), "\xC2\xB0\xC2\xB0...");
    EXPECT_EQ(PrintableText("\x1B\x1B\x1B", 2), "\\x1B\\x1B...");
    // For a 1 MiB input at a limit of 4, four escapes of 4 bytes each (\x0A) plus three dots give
    // 19 bytes.
    EXPECT_EQ(PrintableText(std::string(1 << 20, '\n'), 4).size(), 4 * 4 + 3);
}

} // namespace
} // namespace qvm
