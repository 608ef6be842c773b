/*
 * Picks the web password for a listen address. On loopback it takes the variable, or else the
 * default, with no strength check. On a network, an unset variable takes keptPassword's result and
 * marks it as made. A set variable must be non-empty and pass web::WeakPasswordReason; otherwise a
 * std::runtime_error gives the rule and the ways out.
 */
#include "WebPasswordChoice.h"

#include "HostHeader.h"
#include "WebPassword.h"

#include <stdexcept>

namespace qvm {

WebPasswordChoice ChooseWebPassword(const std::string& listenAddress, const std::optional<std::string>& variable,
                                    const std::function<std::string()>& keptPassword) {
    if (web::IsLoopbackHost(listenAddress))
        return {variable.value_or(std::string(web::kDefaultWebPassword)), false};
    // keptPassword is called only on this path, so a loopback listen or a given password never
    // touches the password file.
    if (!variable)
        return {keptPassword(), true};
    const std::string opening = "The web server would listen on " + listenAddress + ", open to the network, with ";
    const std::string fix = " Set the environment variable QVM_WEB_PASSWORD to a password of at least 12 "
                            "characters that mixes kinds (small letters, capitals, digits, others), or unset it "
                            "to have the program make one, or listen on loopback (--listen 127.0.0.1).";
    // "psw:" alone would open every setting of the device to the network.
    if (variable->empty())
        throw std::runtime_error(opening + "an empty web password." + fix);
    if (const auto weak = web::WeakPasswordReason(*variable))
        throw std::runtime_error(opening + "a weak web password: QVM_WEB_PASSWORD " + *weak + "." + fix);
    return {*variable, false};
}

} // namespace qvm
