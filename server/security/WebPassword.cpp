/*
 * Reads the web password from the environment, judges whether a password is strong enough for a
 * network, and generates readable random ones from the system's random source.
 */
#include "WebPassword.h"

#include "SystemRandom.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace qvm::web {
namespace {

constexpr std::string_view kReadableAlphabet = "23456789abcdefghjkmnpqrstuvwxyz"; // 31 characters
constexpr int kGroups = 4;
constexpr int kGroupLength = 5;

// A uniform index into the alphabet: bytes beyond the last whole multiple
// of its size are drawn again, so that no character comes more often.
std::size_t RandomIndex() {
    // 256 % 31 is 8, so kLimit is 248: bytes 0 to 247 map eight to each character, and 248 to 255
    // are drawn again.
    constexpr unsigned kLimit = 256 - 256 % kReadableAlphabet.size();
    for (;;) {
        std::uint8_t byte = 0;
        SystemRandomBytes(&byte, 1);
        if (byte < kLimit)
            return byte % kReadableAlphabet.size();
    }
}

} // namespace

std::optional<std::string> WebPasswordVariable() {
    const char* value = std::getenv("QVM_WEB_PASSWORD");
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::string WebPasswordFromEnvironment() { return WebPasswordVariable().value_or(std::string(kDefaultWebPassword)); }

double EstimatedPasswordBits(std::string_view password) {
    bool lower = false, upper = false, digit = false, other = false;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < password.size(); ++i) {
        const char c = password[i];
        lower |= c >= 'a' && c <= 'z';
        upper |= c >= 'A' && c <= 'Z';
        digit |= c >= '0' && c <= '9';
        other |= !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9');
        // Only characters that differ from the one before count: "aaab" counts 2, so 2 × log2(26)
        // gives about 9.4 bits.
        if (i == 0 || c != password[i - 1])
            ++counted;
    }
    const int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0);
    // An empty password has no pool and gets 0 bits.
    return pool == 0 ? 0 : static_cast<double>(counted) * std::log2(pool);
}

std::optional<std::string> WeakPasswordReason(std::string_view password) {
    // Length is checked first, so a short password is never reported by its bits.
    if (password.size() < kStrongPasswordLength)
        return "has " + std::to_string(password.size()) + " characters; it needs at least " +
               std::to_string(kStrongPasswordLength);
    const double bits = EstimatedPasswordBits(password);
    // The bits are truncated for the message: 59.9 reads as 59.
    if (bits < kStrongPasswordBits)
        return "is too easy to guess (about " + std::to_string(static_cast<int>(bits)) +
               " bits; it needs at least " + std::to_string(static_cast<int>(kStrongPasswordBits)) +
               ": mix capitals, digits or other characters, and avoid repeating one)";
    return std::nullopt;
}

std::string NewWebPassword() {
    std::string password;
    // Four groups of five make 20 characters plus three dashes, 23 in all; 20 × log2(31) is about
    // 99 bits.
    for (int group = 0; group < kGroups; ++group) {
        if (group > 0)
            password += '-';
        for (int i = 0; i < kGroupLength; ++i)
            password += kReadableAlphabet[RandomIndex()];
    }
    return password;
}

} // namespace qvm::web
