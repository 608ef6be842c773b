/*
 * Reads the web password from the environment, falling back to the built-in default only when the
 * variable is unset.
 */
#include "WebPassword.h"

#include <cstdlib>

namespace qvm::web {

std::string WebPasswordFromEnvironment() {
    const char* fromEnvironment = std::getenv("QVM_WEB_PASSWORD");
    return fromEnvironment != nullptr ? std::string(fromEnvironment) : std::string(kDefaultWebPassword);
}

} // namespace qvm::web
