#pragma once

#include "ExchangeArea.h"
#include "WorkerHost.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace qvm::test {

// A window for the worker that records every call in order as a short text
// ("log:...", "portbox.add:...", "adrbox.add:5", "gauge.progress:5",
// "search:on" ...) and keeps the two combo boxes' texts. It also plays the timer: after
// each synchronised call it relays each posted error as "error:TEXT".
class FakeWorkerHost : public WorkerHost {
public:
    explicit FakeWorkerHost(ExchangeArea& exchange) : exchange_(exchange) {}

    void Synchronize(const std::function<void()>& call) override;
    void AppendLog(const std::string& text) override { Record("log:" + text); }
    void Prompt(const std::string& text) override { Record("log:" + text); }
    void SetLineSummary(const std::string& text) override { Record("label3:" + text); }
    void SetPorts(const std::vector<std::string>& ports) override;
    void SetPortText(const std::string& port) override;
    void SetAddresses(const std::vector<std::string>& addresses, AddressChoice choice) override;
    void SetProgress(int done, int total) override;
    // "stage:awaiting search" ..., and the changes of Search and Start it
    // makes ("search:on", "start:off").
    void SetStage(WorkerStage stage) override;
    std::string PortText() override;
    std::string AddressText() override;

    // Records a text of the test's own (a traced frame) among the calls.
    void Note(std::string text) { Record(std::move(text)); }

    // The operator's side.
    void SetPortBoxText(std::string text);
    void SetAdrBoxText(std::string text);

    std::vector<std::string> Calls() const;
    // The recorded calls that start with prefix, in order.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
    // Waits until a call at index `from` or later equals `call`.
    bool WaitForCall(const std::string& call, std::chrono::milliseconds timeout, std::size_t from = 0);
    bool WaitForCallStartingWith(const std::string& prefix, std::chrono::milliseconds timeout);
    std::size_t CallCount() const;

private:
    void Record(std::string call);

    ExchangeArea& exchange_;
    // Recursive: AddressText runs inside Synchronize.
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<std::string> calls_;
    std::string portText_;
    std::vector<std::string> addresses_;
    std::string adrText_ = "0";
    int progressTotal_ = -1;
    bool searchOn_ = false;
    bool startOn_ = false;
};

} // namespace qvm::test
