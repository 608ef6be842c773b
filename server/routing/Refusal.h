#pragma once

#include "HttpExchange.h"

#include <string>

namespace qvm::web {

// A request the program will not carry out, answered with a status and a
// short plain-text reason.
struct Refusal {
    int status;
    std::string reason;
};

void SendRefusal(HttpResponse& response, const Refusal& refusal);

} // namespace qvm::web
