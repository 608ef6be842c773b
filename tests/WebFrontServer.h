#pragma once

#include "HttpClient.h"
#include "HttpServer.h"
#include "LinkMonitor.h"
#include "OneDeviceRoster.h"
#include "WebFront.h"
#include "WriteQueue.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvm::web {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The web front as the program runs it: one device (at address 1), one write queue,
// the worker's link state and a WebFront, served by the HTTP server on a free port of the listen
// address (loopback unless told); requests go to 127.0.0.1.
class WebFrontServer {
public:
    explicit WebFrontServer(WebFrontSettings settings, const std::string& listenAddress = "127.0.0.1");

    // One request on a new connection; Host is 127.0.0.1 unless headers name one.
    test::HttpAnswer Send(std::string_view method, std::string_view target, const Headers& headers = {},
                          std::string_view body = {});
    test::HttpAnswer Get(std::string_view target, const Headers& headers = {});
    // A POST with a form body (application/x-www-form-urlencoded).
    test::HttpAnswer PostForm(std::string_view target, std::string_view form, Headers headers = {});
    // Raw bytes, for requests the client helper does not build.
    test::HttpAnswer SendRaw(std::string_view bytes);
    std::uint16_t Port() const;

    test::OneDeviceRoster device;
    DeviceImage& image = device.image;
    WriteQueue writes;
    LinkMonitor link;
    // The loopback address requests come from (127.0.0.2 acts as another
    // client than 127.0.0.3); empty: the system's choice, 127.0.0.1.
    std::string clientAddress;

private:
    WebFront front_;
    HttpServer server_;
};

} // namespace qvm::web
