#include "FakeWorkerHost.h"

#include <algorithm>

namespace qvm::test {

void FakeWorkerHost::Record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
}

void FakeWorkerHost::Synchronize(const std::function<void()>& call) {
    std::lock_guard lock(mutex_);
    call();
    for (const std::string& error : exchange_.TakeErrors().texts)
        Record("error:" + error);
}

void FakeWorkerHost::PortBoxAdd(const std::string& item) {
    std::lock_guard lock(mutex_);
    portItems_.push_back(item);
    Record("portbox.add:" + item);
}

void FakeWorkerHost::PortBoxSetText(const std::string& text) {
    std::lock_guard lock(mutex_);
    portText_ = text;
    Record("portbox.text:" + text);
}

void FakeWorkerHost::PortBoxSelectFirst() {
    std::lock_guard lock(mutex_);
    if (!portItems_.empty())
        portText_ = portItems_.front();
    Record("portbox.first");
}

std::string FakeWorkerHost::PortBoxText() {
    std::lock_guard lock(mutex_);
    Record("portbox.text?");
    return portText_;
}

int FakeWorkerHost::PortBoxCount() {
    std::lock_guard lock(mutex_);
    Record("portbox.count?");
    return static_cast<int>(portItems_.size());
}

void FakeWorkerHost::AdrBoxClear() {
    std::lock_guard lock(mutex_);
    adrItems_.clear();
    Record("adrbox.clear");
}

void FakeWorkerHost::AdrBoxAdd(const std::string& item) {
    std::lock_guard lock(mutex_);
    adrItems_.push_back(item);
    Record("adrbox.add:" + item);
}

void FakeWorkerHost::AdrBoxSelectFirst() {
    std::lock_guard lock(mutex_);
    if (!adrItems_.empty())
        adrText_ = adrItems_.front();
    Record("adrbox.first");
}

int FakeWorkerHost::AdrBoxCount() {
    std::lock_guard lock(mutex_);
    Record("adrbox.count?");
    return static_cast<int>(adrItems_.size());
}

std::string FakeWorkerHost::AdrBoxText() {
    std::lock_guard lock(mutex_);
    Record("adrbox.text?");
    return adrText_;
}

SerialDialogTexts FakeWorkerHost::DialogTexts() {
    Record("dialog.texts?");
    return {"19200", "Even", "8", "1"};
}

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
        return std::find(calls_.begin() + static_cast<std::ptrdiff_t>(std::min(from, calls_.size())), calls_.end(),
                         call) != calls_.end();
    });
}

std::size_t FakeWorkerHost::CallCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

} // namespace qvm::test
