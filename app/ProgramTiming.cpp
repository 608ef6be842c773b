/*
 * Yields the worker's pauses and reply timeouts: the WorkerTiming defaults, or much shorter values
 * when QVM_TEST_FAST_TIMING is set to exactly "1".
 */
#include "ProgramTiming.h"

#include <cstdlib>
#include <string_view>

namespace qvm {

WorkerTiming ProgramTiming() {
    using namespace std::chrono_literals;
    WorkerTiming t;
    const char* fast = std::getenv("QVM_TEST_FAST_TIMING");
    // Unset, "0", "true" or any other text keeps every default.
    if (fast == nullptr || std::string_view(fast) != "1")
        return t;
    t.startPause = 1ms;
    t.portHoldPause = 1ms;
    t.scanStepPause = 1ms;
    t.portSelectPause = 1ms;
    t.reopenPause = 5ms;
    t.versionPause = 2ms;
    t.cyclePause = 50ms;
    t.scanReplyTimeoutMs = 50;
    t.searchReplyTimeoutMs = 10;
    t.addressOpenReplyTimeoutMs = 200;
    t.deviceReplyTimeoutMs = 200;
    return t;
}

} // namespace qvm
