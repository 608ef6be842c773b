#pragma once

#include <chrono>
#include <string_view>
#include <vector>

namespace qvm::sim {

// The faults the simulated device shows, from the --fault options.
class FaultPlan {
public:
    // Adds one fault: silent, crc[:N], exception:FROM-TO, stuck:FROM-TO,
    // delay:MS or stray. Exception and stuck ranges add up; a repeated other
    // kind replaces the earlier one.
    // Throws UsageError for anything else.
    void Add(std::string_view fault);

    // Never answer.
    bool Silent() const { return silent_; }
    // Answer with exception 2 because the request touches an exception range.
    bool ExceptionFor(int firstRegister, int count) const;
    // Answer a write to the register but keep its old value.
    bool StuckAt(int reg) const;
    // Counts a reply; true when its CRC is to be corrupted.
    bool NextReplyCorrupt();
    std::chrono::milliseconds Delay() const { return delay_; }
    // Send one extra byte right after each reply.
    bool Stray() const { return stray_; }

private:
    struct Range {
        int first;
        int last;
    };
    struct Kind;

    static Range ParseRange(std::string_view arg);
    static bool Touches(const std::vector<Range>& ranges, int firstRegister, int count);

    void AddSilent(std::string_view arg);
    void AddCrc(std::string_view arg);
    void AddException(std::string_view arg);
    void AddStuck(std::string_view arg);
    void AddDelay(std::string_view arg);
    void AddStray(std::string_view arg);

    bool silent_ = false;
    int crcEvery_ = 0; // 0: never
    long repliesCounted_ = 0;
    std::vector<Range> exceptionRanges_;
    std::vector<Range> stuckRanges_;
    std::chrono::milliseconds delay_{0};
    bool stray_ = false;
};

} // namespace qvm::sim
