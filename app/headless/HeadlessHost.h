#pragma once

#include "ExchangeArea.h"
#include "MainThreadQueue.h"
#include "WorkerHost.h"

#include <functional>
#include <string>
#include <vector>

namespace qvm {

// The worker's host when there is no window: the controls are plain values
// kept on the main thread, every operation the worker makes runs there
// through the queue in the order made, and the log goes to a line sink.
class HeadlessHost : public WorkerHost {
public:
    struct Events {
        std::function<void()> searchEnabled; // the worker enabled Search
        std::function<void()> startEnabled;  // the worker enabled Start
    };

    // preferredPort: chosen when the worker selects the port box's first
    // item (it need not be among the items); empty: the first item.
    HeadlessHost(MainThreadQueue& queue, ExchangeArea& exchange, std::function<void(const std::string&)> log,
                 std::string preferredPort);

    // Set on the main thread before the worker starts.
    void SetEvents(Events events) { events_ = std::move(events); }

    void Synchronize(const std::function<void()>& call) override;
    void AppendLog(const std::string& text) override;
    void SetLabel3(const std::string& text) override;
    void PortBoxAdd(const std::string& item) override;
    void PortBoxSetText(const std::string& text) override;
    void PortBoxSelectFirst() override;
    std::string PortBoxText() override;
    int PortBoxCount() override;
    void AdrBoxClear() override;
    void AdrBoxAdd(const std::string& item) override;
    void AdrBoxSelectFirst() override;
    int AdrBoxCount() override;
    std::string AdrBoxText() override;
    void SetGaugeMinimum(int value) override;
    void SetGaugeMaximum(int value) override;
    void SetGaugeProgress(int value) override;
    void EnableSearch(bool enabled) override;
    void EnableStart(bool enabled) override;
    SerialDialogTexts DialogTexts() override;

    // The operator typing into the address box; main thread only.
    void SetAdrBoxText(std::string text) { adrText_ = std::move(text); }
    // The port box's text, the port the worker opens next; main thread only.
    const std::string& PortText() const { return portText_; }

private:
    template <class R>
    R Answer(const std::function<R()>& read);

    MainThreadQueue& queue_;
    ExchangeArea& exchange_;
    std::function<void(const std::string&)> log_;
    std::string preferredPort_;
    Events events_;

    // Main thread only.
    std::vector<std::string> portItems_;
    std::string portText_;
    std::vector<std::string> adrItems_;
    std::string adrText_ = "0";
    bool searchEnabled_ = false;
    bool startEnabled_ = false;
    int gaugeMaximum_ = 0;
    int gaugeQuarter_ = 0; // quarters of the gauge reported in the log
};

} // namespace qvm
