#include "TerminationSignals.h"

namespace qvm {

TerminationSignals::Taker::Taker(TerminationSignals& owner, std::function<void()> request) : owner_(owner) {
    owner_.SetRequest(std::move(request));
}

TerminationSignals::Taker::~Taker() { owner_.SetRequest({}); }

// The request runs under the lock, so that once it has been replaced, the
// old one is neither running nor called again.
void TerminationSignals::SetRequest(std::function<void()> request) {
    const std::lock_guard lock(mutex_);
    request_ = std::move(request);
    if (pending_ && request_) {
        pending_ = false;
        request_();
    }
}

void TerminationSignals::Deliver() {
    const std::lock_guard lock(mutex_);
    if (request_)
        request_();
    else
        pending_ = true;
}

} // namespace qvm
