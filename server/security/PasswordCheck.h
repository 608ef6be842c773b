#pragma once

#include <string>
#include <string_view>

namespace qvm::web {

// Whether pattern occurs anywhere in text. Every position is examined and
// every byte compared, so the time taken tells nothing about the contents.
bool ContainsInConstantTime(std::string_view text, std::string_view pattern);

// Whether the two texts are equal. Every byte is compared, so the time
// taken tells nothing of where a guess first differs.
bool EqualInConstantTime(std::string_view a, std::string_view b);

// "/password.cgi" on loopback: whether the parameter text holds "psw:"
// directly followed by the web password.
bool PasswordMatches(std::string_view parameterText, std::string_view webPassword);

// "/password.cgi" on a server opened to a network, where the right password
// opens a session: whether the whole parameter text is "psw:" followed by
// the web password, so that one request carries one guess only.
bool PasswordIsExactly(std::string_view parameterText, std::string_view webPassword);

// {"pswAnswer":"yes"} for the right password, else {"pswAnswer":"no"}.
std::string PasswordAnswer(bool right);

} // namespace qvm::web
