#pragma once

#include <chrono>
#include <cstdint>

namespace qvm {

// The program ends every write it accepts: it sends it within the write's
// lifetime or fails it, and fails an answered one that no read reports back
// within the lifetime again. Whoever follows a write (the page, the
// commands) gives up kWriteFollowLimit after the program took it: past
// that the program is no longer ending it (it was restarted).
inline constexpr std::chrono::milliseconds kWriteLifetime{10000};
inline constexpr std::chrono::milliseconds kWriteFollowLimit = 2 * kWriteLifetime + std::chrono::milliseconds(5000);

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
    ms cyclePause{1000};     // once per service cycle; while polling, from one cycle's start to the next
    // A device that stopped answering is asked again after this pause,
    // doubled after each try it leaves silent, up to the longest.
    ms absentFirstRetry{1000};
    ms absentLongestRetry{60000};
    // A queued write not sent this long after the web front accepted it is
    // dropped as failed; tests shorten it.
    ms writeLifetime{kWriteLifetime};

    std::int32_t scanReplyTimeoutMs = 100;
    std::int32_t searchReplyTimeoutMs = 150;
    std::int32_t addressOpenReplyTimeoutMs = 250;
    std::int32_t deviceReplyTimeoutMs = 1000; // after a search
    // The line-settings sweep waits searchReplyTimeoutMs plus the time its
    // probe and the reply take on the wire at each baud rate; a
    // pseudo-terminal has no wire.
    bool sweepWaitsForTheWire = true;
};

// Every pause cut short, for running the whole flow in a few seconds against
// a simulated device; never the program's own setting.
inline WorkerTiming FastWorkerTiming() {
    using namespace std::chrono_literals;
    WorkerTiming t;
    t.startPause = 1ms;
    t.portHoldPause = 1ms;
    t.scanStepPause = 1ms;
    t.portSelectPause = 1ms;
    t.reopenPause = 5ms;
    t.versionPause = 2ms;
    t.cyclePause = 20ms;
    t.absentFirstRetry = 50ms;
    t.absentLongestRetry = 400ms;
    t.scanReplyTimeoutMs = 50;
    t.searchReplyTimeoutMs = 20;
    t.addressOpenReplyTimeoutMs = 200;
    t.deviceReplyTimeoutMs = 200;
    t.sweepWaitsForTheWire = false;
    return t;
}

} // namespace qvm
