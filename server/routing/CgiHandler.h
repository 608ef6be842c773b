#pragma once

#include "DeviceRoster.h"
#include "EndpointAnswer.h"
#include "HttpExchange.h"
#include "SessionGate.h"
#include "WriteQueue.h"

#include <array>
#include <string>
#include <string_view>

namespace qvm::web {

// What an endpoint gets of its request.
struct CgiRequest {
    std::string_view parameterText;
    std::string_view peerAddress; // the client's address, which the password checks count by
};

// Runs the CGI endpoint whose document equals the document text exactly and
// sends its answer text (status 200, no type or charset of its own); a
// document that names no endpoint gets 404. With a session gate (a server
// opened to a network), only the exact password text is right, passwords
// are compared as fast as the gate allows, and the right one opens a session.
class CgiHandler {
public:
    CgiHandler(DeviceRoster& roster, WriteQueue& writes, std::string webPassword, SessionGate* gate = nullptr);

    void operator()(HttpResponse& response, const std::string& documentText, const CgiRequest& request) const;

private:
    EndpointAnswer LiveReadings(const CgiRequest& request, HttpResponse& response) const;
    EndpointAnswer SettingsReadout(const CgiRequest& request, HttpResponse& response) const;
    EndpointAnswer ReadState(const CgiRequest& request, HttpResponse& response) const;
    EndpointAnswer WriteState(const CgiRequest& request, HttpResponse& response) const;
    EndpointAnswer SettingsSnapshot(const CgiRequest& request, HttpResponse& response) const;
    EndpointAnswer Password(const CgiRequest& request, HttpResponse& response) const;
    EndpointAnswer Settings(const CgiRequest& request, HttpResponse& response) const;

    struct Endpoint {
        std::string_view document;
        EndpointAnswer (CgiHandler::*run)(const CgiRequest&, HttpResponse&) const;
    };
    static const std::array<Endpoint, 7> kEndpoints;

    DeviceRoster& roster_;
    WriteQueue& writes_;
    std::string webPassword_;
    SessionGate* gate_;
};

} // namespace qvm::web
