/*
 * Builds the set of simulated device faults from option strings and answers the simulator's
 * questions about each request. Add splits an option at its first colon and looks the name up in a
 * table that pairs it with a member-function pointer. It checks the argument rules, then
 * dispatches to that member. Parse errors from the member are rewrapped so that the message names
 * the whole option. The query methods test requests against the collected register ranges, and
 * NextReplyCorrupt keeps a running reply count.
 */
#include "FaultPlan.h"

#include "NumberText.h"
#include "UsageError.h"

#include <algorithm>
#include <array>
#include <string>

namespace qvm::sim {

// One table row: whether the kind accepts text after the colon, whether it demands it, and the
// member that stores it.
struct FaultPlan::Kind {
    std::string_view name;
    bool takesArgument;
    bool needsArgument;
    void (FaultPlan::*add)(std::string_view);
};

namespace {

UsageError BadFault(std::string_view fault, std::string_view why) {
    return UsageError("bad --fault '" + std::string(fault) + "': " + std::string(why));
}

} // namespace

void FaultPlan::Add(std::string_view fault) {
    static constexpr std::array<Kind, 6> kKinds{{
        {"silent", false, false, &FaultPlan::AddSilent},
        {"crc", true, false, &FaultPlan::AddCrc},
        {"exception", true, true, &FaultPlan::AddException},
        {"stuck", true, true, &FaultPlan::AddStuck},
        {"delay", true, true, &FaultPlan::AddDelay},
        {"stray", false, false, &FaultPlan::AddStray},
    }};
    const std::size_t colon = fault.find(':');
    const std::string_view name = fault.substr(0, colon);
    const bool hasArgument = colon != std::string_view::npos;
    for (const Kind& kind : kKinds) {
        if (kind.name != name)
            continue;
        if (hasArgument && !kind.takesArgument)
            throw BadFault(fault, "takes no argument");
        if (!hasArgument && kind.needsArgument)
            throw BadFault(fault, "needs an argument");
        // An option such as "crc:" has a colon, so it passes the argument checks and reaches the
        // member with an empty argument.
        try {
            (this->*kind.add)(hasArgument ? fault.substr(colon + 1) : std::string_view{});
        } catch (const UsageError& e) {
            throw BadFault(fault, e.what());
        }
        return;
    }
    throw BadFault(fault, "kinds are silent, crc[:N], exception:FROM-TO, stuck:FROM-TO, delay:MS, stray");
}

void FaultPlan::AddSilent(std::string_view) { silent_ = true; }

void FaultPlan::AddCrc(std::string_view arg) {
    if (arg.empty()) {
        crcEvery_ = 1;
        return;
    }
    const auto every = ParseNumber(arg, 1, 1000000);
    if (!every)
        throw UsageError("N must be a whole number from 1");
    crcEvery_ = static_cast<int>(*every);
}

FaultPlan::Range FaultPlan::ParseRange(std::string_view arg) {
    const std::size_t dash = arg.find('-');
    const auto first = ParseNumber(arg.substr(0, dash), 0, 65535);
    // Without a dash there is no TO, so "5" is rejected. "10-5" passes parsing but fails the order
    // check.
    const auto last = dash == std::string_view::npos ? std::nullopt : ParseNumber(arg.substr(dash + 1), 0, 65535);
    if (!first || !last || *last < *first)
        throw UsageError("expected registers FROM-TO, FROM <= TO");
    return {static_cast<int>(*first), static_cast<int>(*last)};
}

void FaultPlan::AddException(std::string_view arg) { exceptionRanges_.push_back(ParseRange(arg)); }

void FaultPlan::AddStuck(std::string_view arg) { stuckRanges_.push_back(ParseRange(arg)); }

void FaultPlan::AddDelay(std::string_view arg) {
    const auto ms = ParseNumber(arg, 0, 60000);
    if (!ms)
        throw UsageError("MS must be 0 to 60000");
    delay_ = std::chrono::milliseconds(*ms);
}

void FaultPlan::AddStray(std::string_view) { stray_ = true; }

bool FaultPlan::Touches(const std::vector<Range>& ranges, int firstRegister, int count) {
    const int lastRegister = firstRegister + count - 1;
    // This is a closed-interval overlap test. Range 100-105 and a request from 98 for 3 registers
    // (98..100) overlap because 98 <= 105 and 100 >= 100.
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const Range& r) { return firstRegister <= r.last && lastRegister >= r.first; });
}

bool FaultPlan::ExceptionFor(int firstRegister, int count) const {
    return Touches(exceptionRanges_, firstRegister, count);
}

bool FaultPlan::StuckAt(int reg) const { return Touches(stuckRanges_, reg, 1); }

bool FaultPlan::NextReplyCorrupt() {
    ++repliesCounted_;
    // With crcEvery_ at 3, the 3rd, 6th and 9th replies and so on are corrupted; with 0 no reply
    // is.
    return crcEvery_ > 0 && repliesCounted_ % crcEvery_ == 0;
}

} // namespace qvm::sim
