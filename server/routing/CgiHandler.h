#pragma once

#include "DeviceRoster.h"
#include "EndpointAnswer.h"
#include "HttpExchange.h"
#include "LinkMonitor.h"
#include "SessionGate.h"
#include "WriteQueue.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qvm::web {

// What an endpoint gets of its request.
struct CgiRequest {
    std::string_view parameterText;
    std::string_view peerAddress; // the client's address, which the password checks count by
    // The address its query names ("slave=5", undecoded); nothing: the
    // chosen device.
    std::optional<std::string_view> slave;
};

// Runs the CGI endpoint whose document equals the document text exactly and
// sends its answer text (status 200, no type or charset of its own); a
// document that names no endpoint gets 404. With a session gate (a server
// opened to a network), only the exact password text is right, passwords
// are compared as fast as the gate allows, and the right one opens a session.
// The documents of one device answer for the device the request names (a
// refusal, changing nothing, for an address not polled), else for the
// chosen one.
class CgiHandler {
public:
    CgiHandler(DeviceRoster& roster, WriteQueue& writes, const LinkMonitor& link, std::string webPassword,
               SessionGate* gate = nullptr);

    void operator()(HttpResponse& response, const std::string& documentText, const CgiRequest& request) const;

private:
    // A document of one device.
    using DeviceAnswer = EndpointAnswer (CgiHandler::*)(const RosterDevice&, const CgiRequest&) const;
    // One of the program's.
    using ProgramAnswer = EndpointAnswer (CgiHandler::*)(const CgiRequest&, HttpResponse&) const;

    EndpointAnswer LiveReadings(const RosterDevice& device, const CgiRequest& request) const;
    EndpointAnswer SettingsReadout(const RosterDevice& device, const CgiRequest& request) const;
    EndpointAnswer ReadState(const RosterDevice& device, const CgiRequest& request) const;
    EndpointAnswer WriteState(const RosterDevice& device, const CgiRequest& request) const;
    EndpointAnswer SettingsSnapshot(const RosterDevice& device, const CgiRequest& request) const;
    EndpointAnswer Settings(const RosterDevice& device, const CgiRequest& request) const;
    EndpointAnswer Devices(const CgiRequest& request, HttpResponse& response) const;
    EndpointAnswer Password(const CgiRequest& request, HttpResponse& response) const;

    EndpointAnswer Run(const std::variant<DeviceAnswer, ProgramAnswer>& run, const CgiRequest& request,
                       HttpResponse& response) const;

    struct Endpoint {
        std::string_view document;
        std::variant<DeviceAnswer, ProgramAnswer> run;
    };
    static const std::array<Endpoint, 8> kEndpoints;

    DeviceRoster& roster_;
    WriteQueue& writes_;
    const LinkMonitor& link_;
    std::string webPassword_;
    SessionGate* gate_;
};

} // namespace qvm::web
