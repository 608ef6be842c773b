#pragma once

#include <chrono>
#include <cstdint>

namespace qvm {

// The worker's pauses and reply timeouts. The defaults are the program's;
// tests shorten them.
struct WorkerTiming {
    using ms = std::chrono::milliseconds;

    ms startPause{1000};     // before the port scan
    ms portHoldPause{500};   // a port found by the scan stays open this long
    ms scanStepPause{5};     // after each scanned name
    ms portSelectPause{500}; // between clearing PortBox's text and selecting its first item
    ms reopenPause{200};     // between closing and reopening the port after a search
    ms versionPause{50};     // before a version read, and after each of its two reads
    ms cyclePause{1000};     // once per service cycle

    std::int32_t scanReplyTimeoutMs = 100;
    std::int32_t searchReplyTimeoutMs = 150;
    std::int32_t addressOpenReplyTimeoutMs = 250;
    std::int32_t deviceReplyTimeoutMs = 1000; // after a search
};

} // namespace qvm
