#include "ProgramCore.h"

#include "HostHeader.h"
#include "IniFile.h"
#include "OperatorControls.h"
#include "SettingsPath.h"
#include "WebPassword.h"
#include "WebDir.h"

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
    options.port = c.httpPort;
    return options;
}

} // namespace

ProgramCore::ProgramCore(const CommandLine& commandLine, const std::filesystem::path& executable)
    : settingsFile_(ResolveSettingsPath(commandLine.settings, executable)), stored_(settingsFile_.Read()),
      front_(image_, exchange_.Writes(), exchange_.Link(), FrontSettings(commandLine, executable)),
      serverOptions_(ServerOptions(commandLine)) {
    exchange_.SetLine(stored_.Line);
    if (!web::IsLoopbackHost(commandLine.listenAddress) && web::WebPasswordFromEnvironment() == web::kDefaultWebPassword)
        startWarning_ = "Warning: the web server listens on " + commandLine.listenAddress +
                        ", open to the network, with the default web password. Set the environment variable "
                        "QVM_WEB_PASSWORD to a password of your own before starting the program.";
}

void ProgramCore::Create(WorkerHost& host, WorkerOptions options) {
    serverOptions_.log = [&host](const std::string& line) { host.AppendLog(line); };
    auto server = std::make_unique<web::HttpServer>(
        serverOptions_,
        [this](const web::HttpRequest& request, web::HttpResponse& response) { front_.Handle(request, response); });
    server->Start();
    server_ = std::move(server);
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

bool ProgramCore::WorkerFinished() const { return !worker_ || worker_->Finished(); }

void ProgramCore::SaveLine(const LineSettings& line) const { settingsFile_.WriteLine(line); }

std::optional<LinkStatistics> ProgramCore::Statistics() const {
    if (!worker_)
        return std::nullopt;
    return worker_->Statistics();
}

} // namespace qvm
