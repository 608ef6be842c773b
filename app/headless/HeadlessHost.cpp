#include "HeadlessHost.h"

#include "SerialDialogLists.h"

namespace qvm {
namespace {

// Shorter work ends before progress lines would help.
constexpr int kLoggedGaugeMinimum = 16;

} // namespace

HeadlessHost::HeadlessHost(MainThreadQueue& queue, ExchangeArea& exchange, std::function<void(const std::string&)> log,
                           std::string preferredPort)
    : queue_(queue), exchange_(exchange), log_(std::move(log)), preferredPort_(std::move(preferredPort)) {}

template <class R>
R HeadlessHost::Answer(const std::function<R()>& read) {
    R value{};
    queue_.Call([&] { value = read(); });
    return value;
}

void HeadlessHost::Synchronize(const std::function<void()>& call) { queue_.Call(call); }

void HeadlessHost::AppendLog(const std::string& text) {
    queue_.Post([this, text] { log_(text); });
}

void HeadlessHost::PortBoxAdd(const std::string& item) {
    queue_.Post([this, item] { portItems_.push_back(item); });
}

void HeadlessHost::PortBoxSetText(const std::string& text) {
    queue_.Post([this, text] { portText_ = text; });
}

void HeadlessHost::PortBoxSelectFirst() {
    queue_.Post([this] {
        if (!preferredPort_.empty())
            portText_ = preferredPort_;
        else if (!portItems_.empty())
            portText_ = portItems_.front();
    });
}

std::string HeadlessHost::PortBoxText() {
    return Answer<std::string>([this] { return portText_; });
}

int HeadlessHost::PortBoxCount() {
    return Answer<int>([this] { return static_cast<int>(portItems_.size()); });
}

void HeadlessHost::AdrBoxClear() {
    queue_.Post([this] {
        adrItems_.clear();
        adrText_.clear();
    });
}

void HeadlessHost::AdrBoxAdd(const std::string& item) {
    queue_.Post([this, item] { adrItems_.push_back(item); });
}

void HeadlessHost::AdrBoxSelectFirst() {
    queue_.Post([this] {
        if (!adrItems_.empty())
            adrText_ = adrItems_.front();
    });
}

int HeadlessHost::AdrBoxCount() {
    return Answer<int>([this] { return static_cast<int>(adrItems_.size()); });
}

std::string HeadlessHost::AdrBoxText() {
    return Answer<std::string>([this] { return adrText_; });
}

// No line summary without a window.
void HeadlessHost::SetLabel3(const std::string&) {}
void HeadlessHost::SetGaugeMinimum(int) {}

void HeadlessHost::SetGaugeMaximum(int value) {
    queue_.Post([this, value] {
        gaugeMaximum_ = value;
        gaugeQuarter_ = 0;
    });
}

// Without a gauge, long work (the device search, a scan of many ports)
// shows its progress in the log at each quarter, after the line that
// started it: "... 62 of 247".
void HeadlessHost::SetGaugeProgress(int value) {
    queue_.Post([this, value] {
        if (gaugeMaximum_ < kLoggedGaugeMinimum)
            return;
        const int quarter = value * 4 / gaugeMaximum_;
        if (quarter > gaugeQuarter_ && quarter < 4) {
            gaugeQuarter_ = quarter;
            log_("... " + std::to_string(value) + " of " + std::to_string(gaugeMaximum_));
        }
    });
}

void HeadlessHost::EnableSearch(bool enabled) {
    queue_.Post([this, enabled] {
        const bool raised = enabled && !searchEnabled_;
        searchEnabled_ = enabled;
        if (raised && events_.searchEnabled)
            events_.searchEnabled();
    });
}

void HeadlessHost::EnableStart(bool enabled) {
    queue_.Post([this, enabled] {
        const bool raised = enabled && !startEnabled_;
        startEnabled_ = enabled;
        if (raised && events_.startEnabled)
            events_.startEnabled();
    });
}

SerialDialogTexts HeadlessHost::DialogTexts() {
    return Answer<SerialDialogTexts>([this] { return PreselectedDialogTexts(exchange_.Line()); });
}

} // namespace qvm
