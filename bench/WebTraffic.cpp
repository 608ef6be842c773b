/*
 * Drives steady web load on a thread started by the constructor, one tick every 200 ms: live
 * readings each tick, settings every 5th tick (1 s), and a write every 15th tick (3 s) while
 * writes are enabled. Each exchange holds `requestMutex_`, so `BetweenRequests` can run an action
 * between requests. Counts, answered writes and the first failure are kept under `mutex_`, and the
 * getters return copies. `Stop` sets the flag, wakes the wait and joins the thread; the destructor
 * calls it.
 */
#include "WebTraffic.h"

#include "HttpClient.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace qvm::soak {
namespace {

constexpr auto kTick = std::chrono::milliseconds(200);
constexpr int kTicksPerSettingsRead = 5;
constexpr int kTicksPerWrite = 15;

// The order must match `Outcome`, because `OutcomeName` indexes this array by the enum's value.
constexpr std::array<std::string_view, kOutcomes> kOutcomeNames{"200", "503", "500", "other", "failed"};
constexpr std::array<std::string_view, kRequests> kRequestNames{"GET /get_temp_hum.cgi", "GET /get_init_temp_data.cgi",
                                                                "POST /setdata.cgi"};

constexpr std::array<std::pair<int, Outcome>, 3> kStatusOutcomes{{
    {200, Outcome::Ok},
    {503, Outcome::Busy},
    {500, Outcome::ServerError},
}};

// A status not in the table, such as 404, counts as Other; Failed comes only from `Send`, when the
// exchange throws.
Outcome OutcomeOf(int status) {
    for (const auto& [code, outcome] : kStatusOutcomes) {
        if (code == status)
            return outcome;
    }
    return Outcome::Other;
}

} // namespace

std::string_view OutcomeName(Outcome outcome) { return kOutcomeNames[static_cast<std::size_t>(outcome)]; }
std::string_view RequestName(Request request) { return kRequestNames[static_cast<std::size_t>(request)]; }

// `thread_` is the last member declared, so it starts only after every field `Run` uses has been
// initialized.
WebTraffic::WebTraffic(std::uint16_t port, std::function<WriteMark()> mark)
    : port_(port), mark_(std::move(mark)), thread_([this] { Run(); }) {}

WebTraffic::~WebTraffic() { Stop(); }

void WebTraffic::StopWrites() {
    const std::lock_guard lock(mutex_);
    writes_ = false;
}

void WebTraffic::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopWake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void WebTraffic::BetweenRequests(const std::function<void()>& action) {
    const std::lock_guard lock(requestMutex_);
    action();
}

void WebTraffic::Run() {
    auto next = std::chrono::steady_clock::now();
    for (long tick = 0;; ++tick) {
        Send(Request::LiveReadings, test::RequestBytes("GET", "/get_temp_hum.cgi"));
        if (tick % kTicksPerSettingsRead == 0)
            Send(Request::Settings, test::RequestBytes("GET", "/get_init_temp_data.cgi"));
        bool writes = false;
        {
            const std::lock_guard lock(mutex_);
            writes = writes_;
        }
        if (writes && tick % kTicksPerWrite == 0) {
            const SettingWrite write = settings_.Next();
            // The mark is taken before sending, so nothing this write causes can appear in any
            // output before it.
            const WriteMark mark = mark_();
            const auto bytes = test::RequestBytes("POST", "/setdata.cgi",
                                                  {{"Content-Type", "application/x-www-form-urlencoded"}}, write.body);
            // Only writes answered with 200 are kept for accounting.
            if (Send(Request::Write, bytes) == Outcome::Ok) {
                const std::lock_guard lock(mutex_);
                answered_.push_back({write.reg, write.value, mark});
            }
        }
        // Taking the later of the two keeps an overrun from causing catch-up bursts: if a tick's
        // requests took 500 ms, `next` becomes now instead of 300 ms in the past.
        next = std::max(next + kTick, std::chrono::steady_clock::now());
        std::unique_lock lock(mutex_);
        if (stopWake_.wait_until(lock, next, [this] { return stop_; }))
            return;
    }
}

Outcome WebTraffic::Send(Request request, const std::string& bytes) {
    Outcome outcome = Outcome::Failed;
    std::string failure;
    try {
        // The lock covers only the exchange, so counting below never delays `BetweenRequests`.
        const std::lock_guard requestLock(requestMutex_);
        outcome = OutcomeOf(test::Exchange(port_, bytes).status);
    } catch (const std::exception& e) {
        failure = std::string(RequestName(request)) + ": " + e.what();
    }
    const std::lock_guard lock(mutex_);
    ++counts_[static_cast<std::size_t>(request)][static_cast<std::size_t>(outcome)];
    // A request that did not throw leaves `failure` empty, so the first real message stays.
    if (firstFailure_.empty())
        firstFailure_ = failure;
    return outcome;
}

std::vector<AnsweredWrite> WebTraffic::Writes() const {
    const std::lock_guard lock(mutex_);
    return answered_;
}

OutcomeCounts WebTraffic::Counts() const {
    const std::lock_guard lock(mutex_);
    return counts_;
}

std::string WebTraffic::FirstFailure() const {
    const std::lock_guard lock(mutex_);
    return firstFailure_;
}

} // namespace qvm::soak
