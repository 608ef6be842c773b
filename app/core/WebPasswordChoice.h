#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qvm {

struct WebPasswordChoice {
    std::string password;
    // Made by the program and kept in its file: the operator learns it from
    // the log.
    bool made = false;
};

// The web password of a server on listenAddress, given the variable
// QVM_WEB_PASSWORD (nothing when unset). On loopback: the variable, else
// the default, as the page has always had it. Open to a network, where
// anybody may guess: the variable when it holds a strong password
// (web::WeakPasswordReason); unset, the one keptPassword gives (made at the
// first start, then kept). Throws std::runtime_error with the rule and the
// fix for an empty or weak password given for a network.
WebPasswordChoice ChooseWebPassword(const std::string& listenAddress, const std::optional<std::string>& variable,
                                    const std::function<std::string()>& keptPassword);

} // namespace qvm
