/*
 * Each accessor takes the one lock for a single read or write, so a flag and its text change
 * together as another thread sees them.
 */
#include "ExchangeArea.h"

#include <utility>

namespace qvm {

void ExchangeArea::PostError(std::string text) {
    std::lock_guard lock(mutex_);
    ErrorText = std::move(text);
    ErrorPending = true;
}

std::optional<std::string> ExchangeArea::TakeError() {
    std::lock_guard lock(mutex_);
    // Reads and lowers the flag in one step under the lock, so a second call returns nothing until
    // PostError runs again.
    if (!std::exchange(ErrorPending, false))
        return std::nullopt;
    return ErrorText;
}

void ExchangeArea::RequestSearch() {
    std::lock_guard lock(mutex_);
    SearchRequest = true;
}

bool ExchangeArea::TakeSearchRequest() {
    std::lock_guard lock(mutex_);
    // Reads and lowers in one step, so two clicks before the worker looks yield one search.
    return std::exchange(SearchRequest, false);
}

void ExchangeArea::EnablePolling() {
    std::lock_guard lock(mutex_);
    PollEnabledFlag = true;
}

bool ExchangeArea::PollEnabled() const {
    std::lock_guard lock(mutex_);
    return PollEnabledFlag;
}

LineSettings ExchangeArea::Line() const {
    std::lock_guard lock(mutex_);
    return line_;
}

void ExchangeArea::SetLine(const LineSettings& line) {
    std::lock_guard lock(mutex_);
    line_ = line;
}

} // namespace qvm
