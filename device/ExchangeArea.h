#pragma once

#include "LineSettings.h"
#include "WriteQueue.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace qvm {

// The fields through which the window, the worker and the web front hand
// work to each other across threads; one lock guards them. A request flag is
// raised by one side and lowered only by its consumer as it takes it. The
// fields only the window's main thread touches (OpenBrowserPending,
// HideCountdown, Started, SlaveAddress) stay with the window.
class ExchangeArea {
public:
    // The worker's PostError: ErrorPending raised, ErrorText replaced.
    void PostError(std::string text);
    // The timer's relay: the pending error's text, lowering ErrorPending;
    // nothing when none is pending.
    std::optional<std::string> TakeError();

    void RequestSearch(); // the Search button
    // SearchRequest as it was, lowered.
    bool TakeSearchRequest();

    void EnablePolling(); // the Start button; never lowered
    bool PollEnabled() const;

    LineSettings Line() const;
    void SetLine(const LineSettings& line);

    // The register writes the web front accepted; the worker takes them
    // oldest first.
    WriteQueue& Writes() { return writes_; }

private:
    mutable std::mutex mutex_;
    bool ErrorPending = false;
    std::string ErrorText;
    bool SearchRequest = false;
    bool PollEnabledFlag = false;
    LineSettings line_;
    WriteQueue writes_;
};

} // namespace qvm
