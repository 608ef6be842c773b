/*
 * Records each window call the worker makes as a short text, in order, under one recursive mutex.
 * It also keeps the port and address box texts that the worker reads back. Waiters block on a
 * condition variable that every new record wakes. Tests read the log through Calls or
 * CallsStartingWith, or block in WaitFor* until an expected entry shows up.
 */
#include "FakeWorkerHost.h"

#include <algorithm>

namespace qvm::test {

// Callers may already hold the lock. notify_all wakes every WaitFor*, so each predicate rechecks
// the grown list.
void FakeWorkerHost::Record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
}

// The call runs under the lock, so its own calls are recorded in order. Errors it posted to the
// exchange area are then drained and recorded after it.
void FakeWorkerHost::Synchronize(const std::function<void()>& call) {
    std::lock_guard lock(mutex_);
    call();
    for (const std::string& error : exchange_.TakeErrors().texts)
        Record("error:" + error);
}

void FakeWorkerHost::SetPorts(const std::vector<std::string>& ports) {
    std::lock_guard lock(mutex_);
    for (const std::string& port : ports)
        Record("portbox.add:" + port);
    // The first port becomes the box's text; portbox.first is recorded even for an empty list.
    if (!ports.empty())
        portText_ = ports.front();
    Record("portbox.first");
}

// Each address once, as it is listed.
void FakeWorkerHost::SetAddresses(const std::vector<std::string>& addresses, AddressChoice choice) {
    std::lock_guard lock(mutex_);
    if (addresses.empty())
        Record("adrbox.clear");
    for (std::size_t n = 0; n < addresses.size(); ++n) {
        // Only entries that differ from the previous list at the same index are recorded: {1,2}
        // followed by {1,3,4} records add:3 and add:4.
        if (n >= addresses_.size() || addresses_[n] != addresses[n])
            Record("adrbox.add:" + addresses[n]);
    }
    addresses_ = addresses;
    // Kept leaves the text as it is. First picks the first address, or empty text when there is
    // none, and any other choice empties it.
    if (choice != AddressChoice::Kept)
        adrText_ = choice == AddressChoice::First && !addresses.empty() ? addresses.front() : "";
    if (choice == AddressChoice::First)
        Record("adrbox.first");
}

void FakeWorkerHost::SetProgress(int done, int total) {
    std::lock_guard lock(mutex_);
    // progressTotal_ starts at -1, so the first call always records gauge.max.
    if (total != progressTotal_) {
        progressTotal_ = total;
        Record("gauge.max:" + std::to_string(total));
    }
    Record("gauge.progress:" + std::to_string(done));
}

void FakeWorkerHost::SetStage(WorkerStage stage) {
    // Names are picked by the stage's numeric value, so this list must follow the enum's order.
    static constexpr const char* kNames[] = {
        "scanning ports", "awaiting search", "searching", "sweeping", "device ready, searching on",
        "device ready",   "stopped"};
    std::lock_guard lock(mutex_);
    Record(std::string("stage:") + kNames[static_cast<int>(stage)]);
    const bool search = stage == WorkerStage::AwaitingSearch;
    const bool start = stage == WorkerStage::DeviceReady || stage == WorkerStage::DeviceReadySearching;
    // Search and Start changes are recorded only when their state flips from the previous stage.
    if (search != searchOn_)
        Record(search ? "search:on" : "search:off");
    if (start != startOn_)
        Record(start ? "start:on" : "start:off");
    searchOn_ = search;
    startOn_ = start;
}

void FakeWorkerHost::SetPortText(const std::string& port) {
    std::lock_guard lock(mutex_);
    portText_ = port;
    Record("portbox.text:" + port);
}

std::string FakeWorkerHost::PortText() {
    std::lock_guard lock(mutex_);
    Record("portbox.text?");
    return portText_;
}

std::string FakeWorkerHost::AddressText() {
    std::lock_guard lock(mutex_);
    Record("adrbox.text?");
    return adrText_;
}

// The operator's edits change the text without recording anything.
void FakeWorkerHost::SetPortBoxText(std::string text) {
    std::lock_guard lock(mutex_);
    portText_ = std::move(text);
}

void FakeWorkerHost::SetAdrBoxText(std::string text) {
    std::lock_guard lock(mutex_);
    adrText_ = std::move(text);
}

std::vector<std::string> FakeWorkerHost::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeWorkerHost::CallsStartingWith(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> matching;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(matching),
                 [&](const std::string& c) { return c.starts_with(prefix); });
    return matching;
}

bool FakeWorkerHost::WaitForCall(const std::string& call, std::chrono::milliseconds timeout, std::size_t from) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        // from is clamped to the list's size, so a start past the end waits for new calls; false
        // means the timeout passed without a match.
        return std::find(calls_.begin() + static_cast<std::ptrdiff_t>(std::min(from, calls_.size())), calls_.end(),
                         call) != calls_.end();
    });
}

bool FakeWorkerHost::WaitForCallStartingWith(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::any_of(calls_.begin(), calls_.end(), [&](const std::string& c) { return c.starts_with(prefix); });
    });
}

std::size_t FakeWorkerHost::CallCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

} // namespace qvm::test
