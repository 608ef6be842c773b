#pragma once

#include "DeviceRoster.h"
#include "HttpExchange.h"
#include "HttpRequestParser.h"
#include "LinkMonitor.h"
#include "RequestGuard.h"
#include "SessionGate.h"
#include "WebPassword.h"
#include "WriteQueue.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvm::web {

struct WebFrontSettings {
    std::filesystem::path webDir;                           // see ResolveWebDir
    std::string webPassword = WebPasswordFromEnvironment(); // read once, here; never logged
    std::vector<std::string> allowedHosts;                  // besides the loopback names and addresses
    // The server listens on a network, not on loopback alone: the settings
    // need a session that the web password opens (SessionGate).
    bool sessionsRequired = false;
};

// The program's side of the web server: checks each request (RequestGuard,
// and the session gate when there is one), then routes it
// (HttpRequestParser) to the endpoints, the metrics or the static files.
// The metrics, like the live readings, need no session.
class WebFront {
public:
    WebFront(DeviceRoster& roster, WriteQueue& writes, const LinkMonitor& link, WebFrontSettings settings);

    // The server's request handler; runs on the connection threads.
    void Handle(const HttpRequest& request, HttpResponse& response) const;
    // The log's line about wrong passwords, once a minute while they arrive
    // on a network listen (see PasswordThrottle::AttackReport).
    std::optional<std::string> AttackReport() const;

private:
    RequestGuard guard_;
    std::unique_ptr<SessionGate> gate_; // only when sessions are required
    HttpRequestParser parser_;
};

} // namespace qvm::web
