#pragma once

#include "LineSettings.h"
#include "LinkMonitor.h"
#include "WriteQueue.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace qvm {

// The worker's error texts posted since the timer last took them.
struct PostedErrors {
    std::vector<std::string> texts; // oldest first
    std::size_t dropped = 0;        // older texts that no longer fitted
};

// The fields through which the window, the worker and the web front hand
// work to each other across threads; one lock guards them. A request flag is
// raised by one side and lowered only by its consumer as it takes it. The
// fields only the window's main thread touches (OpenBrowserPending,
// HideCountdown, Started, SlaveAddress) stay with the window.
class ExchangeArea {
public:
    // One cycle may fail several writes before the timer's next tick, so
    // the texts wait in order; a worker posting faster than the timer takes
    // them loses the oldest, counted.
    static constexpr std::size_t kErrorCapacity = 64;

    // The worker's PostError: the text joins those waiting for the timer.
    void PostError(std::string text);
    // The timer's relay: every text posted since the last take, emptying
    // the queue (ErrorPending is the queue not being empty).
    PostedErrors TakeErrors();

    void RequestSearch(); // the Search button
    // SearchRequest as it was, lowered.
    bool TakeSearchRequest();

    void RequestDetect(); // the serial dialog's Detect button: the line-settings sweep
    // The detect request as it was, lowered.
    bool TakeDetectRequest();

    void EnablePolling(); // the Start button; never lowered
    bool PollEnabled() const;

    LineSettings Line() const;
    void SetLine(const LineSettings& line);

    // The register writes the web front accepted; the worker takes them
    // oldest first.
    WriteQueue& Writes() { return writes_; }

    // The worker's link to the device, as it reports it.
    LinkMonitor& Link() { return link_; }

private:
    mutable std::mutex mutex_;
    std::deque<std::string> ErrorText;
    std::size_t errorsDropped_ = 0;
    bool SearchRequest = false;
    bool DetectRequest = false;
    bool PollEnabledFlag = false;
    LineSettings line_;
    WriteQueue writes_;
    LinkMonitor link_;
};

} // namespace qvm
