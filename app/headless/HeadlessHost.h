#pragma once

#include "MainThreadQueue.h"
#include "WorkerHost.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvm {

// The worker's host when there is no window: the port and address chosen
// are plain values kept on the main thread, every operation the worker
// makes runs there through the queue in the order made, and the log goes to
// a line sink.
class HeadlessHost : public WorkerHost {
public:
    struct Events {
        std::function<void()> searchEnabled; // the worker waits for Search
        // The worker found a device: Start; searchGoesOn while the search
        // still lists the others.
        std::function<void(bool searchGoesOn)> startEnabled;
    };

    // preferredPort: chosen when the worker lists the ports (it need not be
    // among them); empty: the first port listed. instead: what the log says
    // in place of a prompt; nothing: no line.
    HeadlessHost(MainThreadQueue& queue, std::function<void(const std::string&)> log, std::string preferredPort,
                 std::function<std::optional<std::string>(const std::string& prompt)> instead);

    // Set on the main thread before the worker starts.
    void SetEvents(Events events) { events_ = std::move(events); }

    void Synchronize(const std::function<void()>& call) override;
    void AppendLog(const std::string& text) override;
    // No one is there to press a button: the log says what happens instead.
    void Prompt(const std::string& text) override;
    // No line summary without a window.
    void SetLineSummary(const std::string&) override {}
    void SetPorts(const std::vector<std::string>& ports) override;
    void SetPortText(const std::string& port) override;
    void SetAddresses(const std::vector<std::string>& addresses, AddressChoice choice) override;
    void SetProgress(int done, int total) override;
    void SetStage(WorkerStage stage) override;
    std::string PortText() override;
    std::string AddressText() override;

    // The operator typing into the address box; main thread only.
    void SetAdrBoxText(std::string text) { adrText_ = std::move(text); }
    // The port box's text, the port the worker opens next; main thread only.
    const std::string& ChosenPort() const { return portText_; }
    // The address box's text; main thread only.
    const std::string& ChosenAddress() const { return adrText_; }

private:
    template <class R>
    R Answer(const std::function<R()>& read);

    MainThreadQueue& queue_;
    std::function<void(const std::string&)> log_;
    std::string preferredPort_;
    std::function<std::optional<std::string>(const std::string&)> instead_;
    Events events_;

    // Main thread only.
    std::string portText_;
    std::string adrText_ = "0";
    int progressTotal_ = 0;
    int progressQuarter_ = 0; // quarters of the work reported in the log
};

} // namespace qvm
