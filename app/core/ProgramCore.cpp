#include "ProgramCore.h"

#include "HostHeader.h"
#include "IniFile.h"
#include "OperatorControls.h"
#include "SettingsPath.h"
#include "WebDir.h"
#include "WebPassword.h"
#include "WebPortFallback.h"

#include <stdexcept>

namespace qvm {
namespace {

web::WebFrontSettings FrontSettings(const CommandLine& c, const std::filesystem::path& executable) {
    web::WebFrontSettings settings;
    settings.webDir = web::ResolveWebDir(c.webDir, executable);
    settings.allowedHosts = c.hosts;
    settings.allowedHosts.push_back(c.listenAddress);
    settings.sessionsRequired = !web::IsLoopbackHost(c.listenAddress);
    return settings;
}

web::HttpServerOptions ServerOptions(const CommandLine& c) {
    web::HttpServerOptions options;
    options.listenAddress = c.listenAddress;
    return options;
}

} // namespace

ProgramCore::ProgramCore(const CommandLine& commandLine, const std::filesystem::path& executable)
    : settingsFile_(ResolveSettingsPath(commandLine.settings, executable)), stored_(settingsFile_.Read()),
      front_(image_, exchange_.Writes(), exchange_.Link(), FrontSettings(commandLine, executable)),
      serverOptions_(ServerOptions(commandLine)), givenPort_(commandLine.httpPort) {
    exchange_.SetLine(stored_.Line);
    if (web::IsLoopbackHost(commandLine.listenAddress))
        return;
    const std::string password = web::WebPasswordFromEnvironment();
    // "psw:" alone would open every setting of the device to the network.
    if (password.empty())
        throw std::runtime_error("The web server would listen on " + commandLine.listenAddress +
                                 ", open to the network, with an empty web password. Set the environment "
                                 "variable QVM_WEB_PASSWORD to a password of your own, or listen on loopback "
                                 "(--listen 127.0.0.1).");
    if (password == web::kDefaultWebPassword)
        startNotes_.push_back("Warning: the web server listens on " + commandLine.listenAddress +
                              ", open to the network, with the default web password. Set the environment variable "
                              "QVM_WEB_PASSWORD to a password of your own before starting the program.");
}

void ProgramCore::Create(WorkerHost& host, WorkerOptions options) {
    serverOptions_.log = [&host](const std::string& line) { host.AppendLog(line); };
    const auto portNote = ListenOnWebPort(givenPort_, [this](std::uint16_t port) {
        serverOptions_.port = port;
        auto server = std::make_unique<web::HttpServer>(
            serverOptions_,
            [this](const web::HttpRequest& request, web::HttpResponse& response) { front_.Handle(request, response); });
        server->Start();
        server_ = std::move(server);
    });
    if (portNote)
        startNotes_.insert(startNotes_.begin(), *portNote);
    // A line the sweep found is kept as the serial dialog's OK keeps it.
    options.keepLine = [this](const LineSettings& line) {
        try {
            SaveLine(line);
            return std::string();
        } catch (const SettingsWriteError& e) {
            return std::string(e.what());
        }
    };
    worker_ = std::make_unique<TModbus>(host, exchange_, image_, std::move(options));
    worker_->Start();
}

std::uint16_t ProgramCore::HttpPort() const { return server_ ? server_->Port() : 0; }

void ProgramCore::Close(bool tray, const CloseWaits& waits) {
    ServeNoReadings(image_);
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
    if (link.portName.empty() || (link.portName == stored_.Port && link.slave == stored_.Address))
        return;
    // Remembered before the write, so that a file that cannot be written
    // is reported once, not at every tick.
    stored_.Port = link.portName;
    stored_.Address = link.slave;
    settingsFile_.WriteDevice(stored_.Port, stored_.Address);
}

bool ProgramCore::WorkerFinished() const { return !worker_ || worker_->Finished(); }

void ProgramCore::SaveLine(const LineSettings& line) const { settingsFile_.WriteLine(line); }

std::optional<LinkStatistics> ProgramCore::Statistics() const {
    if (!worker_)
        return std::nullopt;
    return worker_->Statistics();
}

} // namespace qvm
