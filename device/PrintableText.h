#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvm {

// Texts from outside the program (a device's version text, another
// process's name, another server's answer, a key or value from a file)
// reach a terminal, a log or a window only through this, so that none can
// move the cursor, retitle the terminal or forge a line of its own.
//
// Printable UTF-8 stays as it is ("°C", "Müller"); every byte of a C0
// control (CR, LF, ESC, BEL, ...), of DEL, of a C1 control (U+0080 to
// U+009F, among them the one-character CSI and OSC) and of anything that is
// not well-formed UTF-8 is shown as \xHH. After maxChars characters the
// rest is cut, and "..." says so. A backslash stays a backslash, so a
// second pass changes nothing.
inline constexpr std::size_t kPrintedTextChars = 200;
// For a whole line of ours that holds outside texts.
inline constexpr std::size_t kPrintedLineChars = 1000;
std::string PrintableText(std::string_view text, std::size_t maxChars = kPrintedTextChars);

} // namespace qvm
