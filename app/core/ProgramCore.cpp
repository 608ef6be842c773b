/*
 * Builds and drives one program run: the settings, the web password, the web front, the HTTP
 * server and the Modbus worker that share one exchange area and device roster. The constructor
 * reads the stored settings and prepares the web front. Create must come next, with a host that
 * outlives the server and worker; it binds the server to a port, notes how the pages are reached,
 * and starts the worker. Close then stops them in order and stores the tray choice, and the
 * Remember methods keep the device found or chosen in the settings file between runs.
 */
#include "ProgramCore.h"

#include "HostHeader.h"
#include "IniFile.h"
#include "OperatorControls.h"
#include "SettingsPath.h"
#include "WebDir.h"
#include "WebPassword.h"
#include "WebPasswordChoice.h"
#include "WebPasswordFile.h"
#include "WebPortFallback.h"

#include <string>
#include <utility>

namespace qvm {
namespace {

// The listen address is always added after the --host names, and sessions are required unless it
// is a loopback address.
web::WebFrontSettings FrontSettings(const CommandLine& c, const std::filesystem::path& executable,
                                   std::string webPassword) {
    web::WebFrontSettings settings;
    settings.webDir = web::ResolveWebDir(c.webDir, executable);
    settings.webPassword = std::move(webPassword);
    settings.allowedHosts = c.hosts;
    settings.allowedHosts.push_back(c.listenAddress);
    settings.sessionsRequired = !web::IsLoopbackHost(c.listenAddress);
    return settings;
}

// Only the listen address is set here; the port, log and everySecond are filled in by Create.
web::HttpServerOptions ServerOptions(const CommandLine& c) {
    web::HttpServerOptions options;
    options.listenAddress = c.listenAddress;
    return options;
}

// The name a browser elsewhere opens the pages by: the listen address, or
// for one that stands for every address (0.0.0.0, ::) the first --host
// name when there is one; nothing on loopback.
std::string NetworkHost(const CommandLine& c) {
    if (web::IsLoopbackHost(c.listenAddress))
        return {};
    const bool everyAddress = c.listenAddress == "0.0.0.0" || c.listenAddress == "::";
    const std::string& host = everyAddress && !c.hosts.empty() ? c.hosts.front() : c.listenAddress;
    // An IPv6 literal is put in brackets so that it can stand in a URL: "fe80::1" gives
    // "[fe80::1]".
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

} // namespace

// The initialisers use settingsFile_ and webPassword_, so those members must be declared before
// stored_, webPassword_ and front_, since members are initialised in declaration order. The
// password file's path is derived from the settings file's path.
ProgramCore::ProgramCore(const CommandLine& commandLine, const std::filesystem::path& executable)
    : settingsFile_(ResolveSettingsPath(commandLine.settings, executable)), stored_(settingsFile_.Read()),
      webPassword_(ChooseWebPassword(commandLine.listenAddress, web::WebPasswordVariable(),
                                     [this] { return KeptWebPassword(WebPasswordFilePath(settingsFile_.Path())); })),
      front_(roster_, exchange_.Writes(), exchange_.Link(),
             FrontSettings(commandLine, executable, webPassword_.password)),
      serverOptions_(ServerOptions(commandLine)), givenPort_(commandLine.httpPort),
      networkHost_(NetworkHost(commandLine)) {
    // The worker's serial line starts with the stored settings.
    exchange_.SetLine(stored_.Line);
}

void ProgramCore::Create(WorkerHost& host, WorkerOptions options) {
    // Both callbacks hold host by reference, so host must outlive the server.
    serverOptions_.log = [&host](const std::string& line) { host.AppendLog(line); };
    serverOptions_.everySecond = [this, &host] {
        if (const auto report = front_.AttackReport())
            host.AppendLog(*report);
    };
    // server_ is set only after Start returns, so a server that failed to start is never kept.
    const auto portNote = ListenOnWebPort(givenPort_, [this](std::uint16_t port) {
        serverOptions_.port = port;
        auto server = std::make_unique<web::HttpServer>(
            serverOptions_,
            [this](const web::HttpRequest& request, web::HttpResponse& response) { front_.Handle(request, response); });
        server->Start();
        server_ = std::move(server);
    });
    if (portNote)
        startNotes_.push_back(*portNote);
    if (!networkHost_.empty()) {
        const std::uint16_t port = server_->Port();
        startNotes_.push_back("Pages open to the network at http://" + networkHost_ +
                              (port == 80 ? "" : ":" + std::to_string(port)) + ", password " +
                              (webPassword_.made ? webPassword_.password : "as QVM_WEB_PASSWORD sets it"));
    }
    // A line the sweep found is kept as the serial dialog's OK keeps it.
    options.keepLine = [this](const LineSettings& line) {
        // An empty string tells the worker the line was kept; a write failure comes back as its
        // message instead of an exception.
        try {
            SaveLine(line);
            return std::string();
        } catch (const SettingsWriteError& e) {
            return std::string(e.what());
        }
    };
    // The worker starts last, after the server is listening.
    worker_ = std::make_unique<TModbus>(host, exchange_, roster_, std::move(options));
    worker_->Start();
}

std::uint16_t ProgramCore::HttpPort() const { return server_ ? server_->Port() : 0; }

void ProgramCore::Close(bool tray, const CloseWaits& waits) {
    // Readings are withdrawn from the pages and the pause is served first; only then are the
    // server stopped and the worker asked to stop, and the window keeps serving until the worker
    // has finished. The tray choice is written last.
    ServeNoReadings(roster_);
    waits.pause(kClosePause);
    if (server_)
        server_->Stop();
    if (worker_)
        worker_->RequestStop();
    waits.serveUntil([this] { return WorkerFinished(); });
    settingsFile_.WriteTray(tray);
}

void ProgramCore::RememberFoundDevice() {
    const LinkState link = exchange_.Link().State();
    // A device only found, before the worker polls the one Start chose, is
    // not the one started with.
    if (!link.polled || (link.portName == stored_.Port && link.slave == stored_.Address))
        return;
    // Remembered before the write, so that a file that cannot be written
    // is reported once, not at every tick.
    stored_.Port = link.portName;
    stored_.Address = link.slave;
    settingsFile_.WriteDevice(stored_.Port, stored_.Address);
}

void ProgramCore::RememberPort(const std::string& port) {
    // The stored address stays as it is; both are written, because they are stored together.
    stored_.Port = port;
    settingsFile_.WriteDevice(stored_.Port, stored_.Address);
}

// True when Create never made a worker, so Close's wait ends at once.
bool ProgramCore::WorkerFinished() const { return !worker_ || worker_->Finished(); }

void ProgramCore::SaveLine(const LineSettings& line) const { settingsFile_.WriteLine(line); }

// Nothing before Create.
std::optional<LinkStatistics> ProgramCore::Statistics() const {
    if (!worker_)
        return std::nullopt;
    return worker_->Statistics();
}

} // namespace qvm
