/*
 * Compares passwords with no timing that depends on their content: a search over every position
 * for the loopback check and a whole-text equality for network listens, each against "psw:" plus
 * the password.
 */
#include "PasswordCheck.h"

namespace qvm::web {

bool ContainsInConstantTime(std::string_view text, std::string_view pattern) {
    unsigned found = 0;
    for (std::size_t start = 0; start <= text.size(); ++start) {
        // Bits set for every byte that differs, or lies beyond the text.
        unsigned difference = 0;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const std::size_t at = start + i;
            const unsigned char textByte = at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
            difference |= static_cast<unsigned>(textByte ^ static_cast<unsigned char>(pattern[i]));
            // A position past the end sets bit 0x100, which no byte XOR reaches, so a pattern that
            // runs off the text never matches there.
            difference |= at < text.size() ? 0U : 0x100U;
        }
        // 1 exactly when difference is 0, with no branch on it.
        found |= ((difference - 1U) >> 31) & 1U;
    }
    return found != 0;
}

bool PasswordMatches(std::string_view parameterText, std::string_view webPassword) {
    return ContainsInConstantTime(parameterText, "psw:" + std::string(webPassword));
}

bool EqualInConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return difference == 0;
}

bool PasswordIsExactly(std::string_view parameterText, std::string_view webPassword) {
    return EqualInConstantTime(parameterText, "psw:" + std::string(webPassword));
}

std::string PasswordAnswer(bool right) { return right ? R"({"pswAnswer":"yes"})" : R"({"pswAnswer":"no"})"; }

} // namespace qvm::web
