#pragma once

#include "DeviceImage.h"
#include "EndpointAnswer.h"
#include "HttpExchange.h"
#include "WriteQueue.h"

#include <array>
#include <string>
#include <string_view>

namespace qvm::web {

// Runs the CGI endpoint whose document equals the document text exactly and
// sends its answer text (status 200, no type or charset of its own); a
// document that names no endpoint gets 404.
class CgiHandler {
public:
    CgiHandler(DeviceImage& image, WriteQueue& writes, std::string webPassword);

    void operator()(HttpResponse& response, const std::string& documentText, const std::string& parameterText) const;

private:
    EndpointAnswer LiveReadings(std::string_view parameterText) const;
    EndpointAnswer SettingsReadout(std::string_view parameterText) const;
    EndpointAnswer Password(std::string_view parameterText) const;
    EndpointAnswer Settings(std::string_view parameterText) const;

    struct Endpoint {
        std::string_view document;
        EndpointAnswer (CgiHandler::*run)(std::string_view) const;
    };
    static const std::array<Endpoint, 4> kEndpoints;

    DeviceImage& image_;
    WriteQueue& writes_;
    std::string webPassword_;
};

} // namespace qvm::web
