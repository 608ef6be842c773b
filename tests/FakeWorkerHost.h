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
// ("log:...", "portbox.add:...", "gauge.progress:5", "search:on" ...) and
// keeps the two combo boxes' items and texts. It also plays the timer: after
// each synchronised call it relays each posted error as "error:TEXT".
class FakeWorkerHost : public WorkerHost {
public:
    explicit FakeWorkerHost(ExchangeArea& exchange) : exchange_(exchange) {}

    void Synchronize(const std::function<void()>& call) override;
    void AppendLog(const std::string& text) override { Record("log:" + text); }
    void SetLabel3(const std::string& text) override { Record("label3:" + text); }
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
    void SetGaugeMinimum(int value) override { Record("gauge.min:" + std::to_string(value)); }
    void SetGaugeMaximum(int value) override { Record("gauge.max:" + std::to_string(value)); }
    void SetGaugeProgress(int value) override { Record("gauge.progress:" + std::to_string(value)); }
    void EnableSearch(bool enabled) override { Record(enabled ? "search:on" : "search:off"); }
    void EnableStart(bool enabled) override { Record(enabled ? "start:on" : "start:off"); }
    SerialDialogTexts DialogTexts() override;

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
    std::size_t CallCount() const;

private:
    void Record(std::string call);

    ExchangeArea& exchange_;
    // Recursive: AdrBoxText runs inside Synchronize.
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<std::string> calls_;
    std::vector<std::string> portItems_;
    std::string portText_;
    std::vector<std::string> adrItems_;
    std::string adrText_ = "0";
};

} // namespace qvm::test
