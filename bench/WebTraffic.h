#pragma once

#include "SettingRotation.h"
#include "WriteAccounting.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qvm::soak {

// How a request ended: 200, 503, 500, another status, or failed (no
// connection, no answer, or bytes that are no HTTP answer).
enum class Outcome { Ok, Busy, ServerError, Other, Failed };
constexpr std::size_t kOutcomes = 5;
std::string_view OutcomeName(Outcome outcome);

enum class Request { LiveReadings, Settings, Write };
constexpr std::size_t kRequests = 3;
std::string_view RequestName(Request request);

using OutcomeCounts = std::array<std::array<long, kOutcomes>, kRequests>;

// The web front's steady load from its own thread: the live readings every
// 200 ms, all settings every second, a setting write every 3 s.
class WebTraffic {
public:
    // `mark` tells where the soak stands when a write is sent.
    WebTraffic(std::uint16_t port, std::function<WriteMark()> mark);
    ~WebTraffic();
    WebTraffic(const WebTraffic&) = delete;
    WebTraffic& operator=(const WebTraffic&) = delete;

    // The reads go on, the writes stop.
    void StopWrites();
    void Stop();
    // Runs `action` while no request of ours is open.
    void BetweenRequests(const std::function<void()>& action);

    std::vector<AnsweredWrite> Writes() const;
    OutcomeCounts Counts() const;
    // Why the first failed request failed; empty when none did.
    std::string FirstFailure() const;

private:
    void Run();
    Outcome Send(Request request, const std::string& bytes);

    const std::uint16_t port_;
    const std::function<WriteMark()> mark_;
    SettingRotation settings_;

    std::mutex requestMutex_; // held for each request
    mutable std::mutex mutex_;
    std::condition_variable stopWake_;
    bool stop_ = false;
    bool writes_ = true;
    std::vector<AnsweredWrite> answered_;
    OutcomeCounts counts_{};
    std::string firstFailure_;
    std::thread thread_;
};

} // namespace qvm::soak
