#pragma once

#include "CommandLine.h"
#include "DeviceRoster.h"
#include "ExchangeArea.h"
#include "HttpServer.h"
#include "LinkStatistics.h"
#include "SettingsFile.h"
#include "TModbus.h"
#include "WebFront.h"
#include "WebPasswordChoice.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvm {

// What the main window holds besides its controls, for any front end: the
// device image, the exchange area, the settings file, the web server and the
// worker, with the steps of start-up and of the close sequence that concern
// them. The front end runs the steps in order and keeps serving the worker's
// synchronised calls between them.
class ProgramCore {
public:
    // Reads the settings file into the exchange area's line settings.
    // Throws std::runtime_error for a server that would be open to a
    // network with an empty or weak web password, or whose web password
    // file cannot be used (ChooseWebPassword, KeptWebPassword).
    ProgramCore(const CommandLine& commandLine, const std::filesystem::path& executable);
    ProgramCore(const ProgramCore&) = delete;
    ProgramCore& operator=(const ProgramCore&) = delete;

    DeviceRoster& Roster() { return roster_; }
    ExchangeArea& Exchange() { return exchange_; }
    bool TrayAtStart() const { return stored_.Tray; }
    // The device last started with, as the settings file keeps it: its port
    // ("" none) and address (0 none).
    const std::string& RememberedPort() const { return stored_.Port; }
    std::uint8_t RememberedAddress() const { return stored_.Address; }
    // After Start, once a tick: when the worker polls a device other than
    // the one remembered, writes its port and address to the settings
    // file, once per device; throws SettingsWriteError.
    void RememberFoundDevice();
    // The port the operator chose in the serial dialog, kept with the
    // address remembered; throws SettingsWriteError.
    void RememberPort(const std::string& port);

    // The creation step: starts the web server (on the port given, else on
    // 80 or a fallback port), then the worker, which keeps a line setting
    // its sweep finds in the settings file. When the server cannot start,
    // throws its HttpServerError and starts no worker.
    // Both log through host, which must outlive Close.
    void Create(WorkerHost& host, WorkerOptions options);
    // The port the web server listens on; 0 before Create.
    std::uint16_t HttpPort() const;
    // Lines for the log once the server listens: the port the pages moved
    // to when port 80 could not be had, and on a network listen the address
    // to open with the web password the program made (or where it comes
    // from when the operator gave one).
    const std::vector<std::string>& StartNotes() const { return startNotes_; }

    // How a front end waits in the close sequence.
    struct CloseWaits {
        // Answers none of the worker's synchronised calls meanwhile, so that
        // no decode replaces the 9999 the browsers are getting.
        std::function<void(std::chrono::milliseconds)> pause;
        // Serves the worker's calls until done holds.
        std::function<void(const std::function<bool()>&)> serveUntil;
    };
    // Browsers polling the live readings get 9999 for this long before the
    // server stops.
    static constexpr std::chrono::milliseconds kClosePause{2000};

    // The close sequence: serves 9999 as the readings through the pause,
    // stops the server and the worker, then writes "Tray"; throws
    // SettingsWriteError from that write, with everything stopped.
    void Close(bool tray, const CloseWaits& waits);
    // No worker runs (none started, or it has ended).
    bool WorkerFinished() const;
    // Writes "Baud", "Parity", "StopBits" and "Size"; throws SettingsWriteError.
    void SaveLine(const LineSettings& line) const;
    // The worker's link statistics; nothing without a worker.
    std::optional<LinkStatistics> Statistics() const;

private:
    DeviceRoster roster_;
    ExchangeArea exchange_;
    SettingsFile settingsFile_;
    StoredSettings stored_;
    WebPasswordChoice webPassword_;
    web::WebFront front_;
    web::HttpServerOptions serverOptions_;
    std::optional<std::uint16_t> givenPort_;
    std::unique_ptr<web::HttpServer> server_;
    std::string networkHost_; // empty on loopback
    std::vector<std::string> startNotes_;
    // Destroyed first: the worker may still be using the image.
    std::unique_ptr<TModbus> worker_;
};

} // namespace qvm
