/*
 * Implements the exchange area's calls, each holding the one mutex for its whole body, so the
 * window, worker and web threads each see a change whole.
 */
#include "ExchangeArea.h"

#include <iterator>
#include <utility>

namespace qvm {

void ExchangeArea::PostError(std::string text) {
    std::lock_guard lock(mutex_);
    // At capacity the oldest text makes room: the 65th post drops the first and counts it.
    if (ErrorText.size() == kErrorCapacity) {
        ErrorText.pop_front();
        ++errorsDropped_;
    }
    ErrorText.push_back(std::move(text));
}

PostedErrors ExchangeArea::TakeErrors() {
    std::lock_guard lock(mutex_);
    // exchange hands over the drop count and resets it in the same locked step.
    PostedErrors taken{{std::make_move_iterator(ErrorText.begin()), std::make_move_iterator(ErrorText.end())},
                       std::exchange(errorsDropped_, 0)};
    ErrorText.clear();
    return taken;
}

void ExchangeArea::RequestSearch() {
    std::lock_guard lock(mutex_);
    SearchRequest = true;
}

bool ExchangeArea::TakeSearchRequest() {
    std::lock_guard lock(mutex_);
    // Reads and lowers the flag under one lock, so a request raised in between is not lost.
    return std::exchange(SearchRequest, false);
}

void ExchangeArea::RequestDetect() {
    std::lock_guard lock(mutex_);
    DetectRequest = true;
}

bool ExchangeArea::TakeDetectRequest() {
    std::lock_guard lock(mutex_);
    return std::exchange(DetectRequest, false);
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
