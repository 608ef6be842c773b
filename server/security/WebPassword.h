#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qvm::web {

inline constexpr std::string_view kDefaultWebPassword = "vokem";

// The environment variable QVM_WEB_PASSWORD, also when set empty; nothing
// when it is not set.
std::optional<std::string> WebPasswordVariable();

// The web password: the variable when it is set, else the default.
std::string WebPasswordFromEnvironment();

// What a password must have to guard pages open to a network: at least 12
// characters, and at least 60 bits by a simple estimate. The estimate gives
// each character the bits of the pool its kinds make together (26 small
// letters, 26 capitals, 10 digits, 33 other characters: "Tr0ub4dor" has a
// pool of 62, so 5.95 bits a character); a character equal to the one
// before it counts nothing. So 12 small letters and digits are 62 bits,
// 12 small letters 56.
inline constexpr std::size_t kStrongPasswordLength = 12;
inline constexpr double kStrongPasswordBits = 60;
double EstimatedPasswordBits(std::string_view password);

// Why the password is too weak for a network, in words for the operator
// ("has 8 characters; it needs at least 12"); nothing when it is strong.
std::optional<std::string> WeakPasswordReason(std::string_view password);

// A new random web password of 99 bits, easy to read and type: four groups
// of five characters from the small letters and digits without those that
// look alike (0 o, 1 l i), joined by "-", such as "7kd3q-x9mfa-2hwpe-rt4nc".
std::string NewWebPassword();

} // namespace qvm::web
