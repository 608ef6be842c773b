#pragma once

#include <string>
#include <string_view>

namespace qvm::web {

// Whether pattern occurs anywhere in text. Every position is examined and
// every byte compared, so the time taken tells nothing about the contents.
bool ContainsInConstantTime(std::string_view text, std::string_view pattern);

// "/password.cgi": whether the parameter text holds "psw:" directly followed
// by the web password.
bool PasswordMatches(std::string_view parameterText, std::string_view webPassword);

// {"pswAnswer":"yes"} for the right password, else {"pswAnswer":"no"}.
std::string PasswordAnswer(bool right);

} // namespace qvm::web
