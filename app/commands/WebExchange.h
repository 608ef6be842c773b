#pragma once

#include "WebAddress.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace qvm {

struct WebAnswer {
    int status;
    std::string body;
    std::string setCookie; // "" when the answer sets none
};

// No answer came: the connection failed, or the time ran out.
class NoWebAnswer : public std::runtime_error {
public:
    NoWebAnswer(const std::string& what, bool timedOut) : std::runtime_error(what), timedOut_(timedOut) {}
    bool TimedOut() const { return timedOut_; }

private:
    bool timedOut_;
};

// One HTTP/1.1 request on its own connection: a GET, or a POST of a form
// body when body is given. Name lookup, connection, request and answer
// together take at most `timeout`. Throws NoWebAnswer.
WebAnswer WebExchange(const WebAddress& address, const std::string& target, const std::string* body,
                      const std::string& cookie, std::chrono::milliseconds timeout);

} // namespace qvm
