#pragma once

#include "OpenFile.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qvm::web {

// One request as the server layer hands it to the program.
struct HttpRequest {
    std::string Command;        // method, upper case: GET, POST or HEAD (others never get here)
    std::string Document;       // the path with percent escapes undone, without the query
    std::string UnparsedParams; // the raw text after "?", nothing decoded
    std::string FormParams;     // the raw body of an application/x-www-form-urlencoded POST, else empty
    // Headers the safety checks look at; empty when the request has none.
    std::string Host;
    std::string Origin;
    std::string SecFetchSite;
    std::string Cookie;
    // The client's IP address as text ("192.0.2.7", "2001:db8::1"); empty
    // when the request did not come over a connection.
    std::string PeerAddress;
};

// The answer the program builds. Left untouched, the server layer sends a
// generic 200 page.
struct HttpResponse {
    int ResponseNo = 200;
    std::string ContentType; // empty: none set
    std::string CharSet;     // empty: none set
    std::optional<std::string> ContentText;
    OpenFile ContentStream; // a file sent from disk as it is read, never held in memory
    std::optional<std::uint64_t> ContentLength;
    std::string SetCookie; // a Set-Cookie header's value; empty: none
    std::string Allow;     // the methods a 405 answer names; empty: no Allow header
    // The answer leaves no sooner than this; the connection waits without
    // holding one of the server's places.
    std::chrono::milliseconds Delay{0};
};

} // namespace qvm::web
