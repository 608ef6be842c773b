#pragma once

#include "DeviceImage.h"
#include "EndpointAnswer.h"
#include "HttpExchange.h"
#include "SessionGate.h"
#include "WriteQueue.h"

#include <array>
#include <string>
#include <string_view>

namespace qvm::web {

// Runs the CGI endpoint whose document equals the document text exactly and
// sends its answer text (status 200, no type or charset of its own); a
// document that names no endpoint gets 404. With a session gate (a server
// opened to a network), the right password also opens a session and wrong
// ones are answered as slowly as the gate says.
class CgiHandler {
public:
    CgiHandler(DeviceImage& image, WriteQueue& writes, std::string webPassword, SessionGate* gate = nullptr);

    void operator()(HttpResponse& response, const std::string& documentText, const std::string& parameterText) const;

private:
    EndpointAnswer LiveReadings(std::string_view parameterText, HttpResponse& response) const;
    EndpointAnswer SettingsReadout(std::string_view parameterText, HttpResponse& response) const;
    EndpointAnswer ReadState(std::string_view parameterText, HttpResponse& response) const;
    EndpointAnswer Password(std::string_view parameterText, HttpResponse& response) const;
    EndpointAnswer Settings(std::string_view parameterText, HttpResponse& response) const;

    struct Endpoint {
        std::string_view document;
        EndpointAnswer (CgiHandler::*run)(std::string_view, HttpResponse&) const;
    };
    static const std::array<Endpoint, 5> kEndpoints;

    DeviceImage& image_;
    WriteQueue& writes_;
    std::string webPassword_;
    SessionGate* gate_;
};

} // namespace qvm::web
