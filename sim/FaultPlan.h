#pragma once

#include <chrono>
#include <string_view>
#include <vector>

namespace qvm::sim {

// The faults the simulated device shows, from the --fault options.
class FaultPlan {
public:
    // Adds one fault: silent, crc[:N], exception:FROM-TO[:CODE], delay:MS,
    // stray or ignore-writes:FROM-TO. Exception and ignore-writes ranges add
    // up; a repeated other kind replaces the earlier one. Throws UsageError
    // for anything else.
    void Add(std::string_view fault);

    // Never answer.
    bool Silent() const { return silent_; }
    // The exception code of the first exception range the request touches
    // (2 unless the range names another); 0 for none.
    int ExceptionFor(int firstRegister, int count) const;
    // Answer a write to the register as done, but keep the old value.
    bool IgnoresWrite(int reg) const;
    // Counts a reply; true when its CRC is to be corrupted.
    bool NextReplyCorrupt();
    std::chrono::milliseconds Delay() const { return delay_; }
    // Send one extra byte right after each reply.
    bool Stray() const { return stray_; }

private:
    struct Range {
        int first;
        int last;
        int code = 0; // an exception range's code
    };
    struct Kind;

    void AddSilent(std::string_view arg);
    void AddCrc(std::string_view arg);
    void AddException(std::string_view arg);
    void AddDelay(std::string_view arg);
    void AddStray(std::string_view arg);
    void AddIgnoreWrites(std::string_view arg);

    bool silent_ = false;
    int crcEvery_ = 0; // 0: never
    long repliesCounted_ = 0;
    std::vector<Range> exceptionRanges_;
    std::vector<Range> ignoredWrites_;
    std::chrono::milliseconds delay_{0};
    bool stray_ = false;
};

} // namespace qvm::sim
