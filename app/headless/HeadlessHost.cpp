/*
 * The worker's host without a window. Each of the worker's calls is queued onto the main thread,
 * where plain strings stand for the port and address boxes. PortText, AddressText and Synchronize
 * block the worker until the main thread has run them. SetStage becomes the Search and Start
 * events, and long work logs its progress by quarters.
 */
#include "HeadlessHost.h"

namespace qvm {
namespace {

// Shorter work ends before progress lines would help.
constexpr int kLoggedProgressMinimum = 16;

} // namespace

HeadlessHost::HeadlessHost(MainThreadQueue& queue, std::function<void(const std::string&)> log,
                           std::string preferredPort,
                           std::function<std::optional<std::string>(const std::string& prompt)> instead)
    : queue_(queue), log_(std::move(log)), preferredPort_(std::move(preferredPort)), instead_(std::move(instead)) {}

template <class R>
R HeadlessHost::Answer(const std::function<R()>& read) {
    // value lives on the worker's stack, and Call does not return until the main thread has
    // written it.
    R value{};
    queue_.Call([&] { value = read(); });
    return value;
}

// Blocks the worker until the call has run on the main thread; an exception the call throws is
// rethrown here, in the worker.
void HeadlessHost::Synchronize(const std::function<void()>& call) { queue_.Call(call); }

void HeadlessHost::AppendLog(const std::string& text) {
    queue_.Post([this, text] { log_(text); });
}

void HeadlessHost::Prompt(const std::string& text) {
    queue_.Post([this, text] {
        // When instead_ gives nothing, the prompt leaves no line in the log.
        if (const auto instead = instead_(text))
            log_(*instead);
    });
}

void HeadlessHost::SetPorts(const std::vector<std::string>& ports) {
    queue_.Post([this, ports] {
        // The preferred port wins even if it is not listed; with no preference and an empty list,
        // the port text stays as it was.
        if (!preferredPort_.empty())
            portText_ = preferredPort_;
        else if (!ports.empty())
            portText_ = ports.front();
    });
}

void HeadlessHost::SetPortText(const std::string& port) {
    queue_.Post([this, port] { portText_ = port; });
}

void HeadlessHost::SetAddresses(const std::vector<std::string>& addresses, AddressChoice choice) {
    queue_.Post([this, addresses, choice] {
        // Kept leaves the address; First with an empty list, or any other choice, clears it.
        if (choice != AddressChoice::Kept)
            adrText_ = choice == AddressChoice::First && !addresses.empty() ? addresses.front() : "";
    });
}

std::string HeadlessHost::PortText() {
    return Answer<std::string>([this] { return portText_; });
}

std::string HeadlessHost::AddressText() {
    return Answer<std::string>([this] { return adrText_; });
}

// Without a gauge, long work (the device search, a scan of many ports)
// shows its progress in the log at each quarter, after the line that
// started it: "... 62 of 247".
void HeadlessHost::SetProgress(int done, int total) {
    queue_.Post([this, done, total] {
        // A new total restarts the count, so each piece of work reports its own quarters.
        if (total != progressTotal_) {
            progressTotal_ = total;
            progressQuarter_ = 0;
        }
        // This also keeps the division below from seeing a zero total.
        if (total < kLoggedProgressMinimum)
            return;
        // With done 62 and total 247, 248 / 247 gives quarter 1, which is logged once. A jump to
        // quarter 3 logs once, and done equal to total gives 4, which is never logged.
        const int quarter = done * 4 / total;
        if (quarter > progressQuarter_ && quarter < 4) {
            progressQuarter_ = quarter;
            log_("... " + std::to_string(done) + " of " + std::to_string(total));
        }
    });
}

void HeadlessHost::SetStage(WorkerStage stage) {
    queue_.Post([this, stage] {
        // An empty event is skipped, so with no events set the stages are ignored; other stages
        // are always ignored.
        if (stage == WorkerStage::AwaitingSearch && events_.searchEnabled)
            events_.searchEnabled();
        else if ((stage == WorkerStage::DeviceReady || stage == WorkerStage::DeviceReadySearching) &&
                 events_.startEnabled)
            events_.startEnabled(stage == WorkerStage::DeviceReadySearching);
    });
}

} // namespace qvm
