#include "FaultPlan.h"

#include "NumberText.h"
#include "UsageError.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace qvm::sim {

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

// Registers FROM-TO, FROM <= TO.
std::pair<int, int> RegisterRange(std::string_view arg) {
    const std::size_t dash = arg.find('-');
    const auto first = ParseNumber(arg.substr(0, dash), 0, 65535);
    const auto last = dash == std::string_view::npos ? std::nullopt : ParseNumber(arg.substr(dash + 1), 0, 65535);
    if (!first || !last || *last < *first)
        throw UsageError("expected registers FROM-TO, FROM <= TO");
    return {static_cast<int>(*first), static_cast<int>(*last)};
}

} // namespace

void FaultPlan::Add(std::string_view fault) {
    static constexpr std::array<Kind, 6> kKinds{{
        {"silent", false, false, &FaultPlan::AddSilent},
        {"crc", true, false, &FaultPlan::AddCrc},
        {"exception", true, true, &FaultPlan::AddException},
        {"delay", true, true, &FaultPlan::AddDelay},
        {"stray", false, false, &FaultPlan::AddStray},
        {"ignore-writes", true, true, &FaultPlan::AddIgnoreWrites},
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
        try {
            (this->*kind.add)(hasArgument ? fault.substr(colon + 1) : std::string_view{});
        } catch (const UsageError& e) {
            throw BadFault(fault, e.what());
        }
        return;
    }
    throw BadFault(fault,
                   "kinds are silent, crc[:N], exception:FROM-TO[:CODE], delay:MS, stray, ignore-writes:FROM-TO");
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

void FaultPlan::AddException(std::string_view arg) {
    const std::size_t colon = arg.find(':');
    const auto [first, last] = RegisterRange(arg.substr(0, colon));
    // Code 2, illegal data address, unless named.
    std::optional<long> code = 2;
    if (colon != std::string_view::npos)
        code = ParseNumber(arg.substr(colon + 1), 1, 255);
    if (!code)
        throw UsageError("CODE must be an exception code from 1 to 255");
    exceptionRanges_.push_back({first, last, static_cast<int>(*code)});
}

void FaultPlan::AddIgnoreWrites(std::string_view arg) {
    const auto [first, last] = RegisterRange(arg);
    ignoredWrites_.push_back({first, last});
}

void FaultPlan::AddDelay(std::string_view arg) {
    const auto ms = ParseNumber(arg, 0, 60000);
    if (!ms)
        throw UsageError("MS must be 0 to 60000");
    delay_ = std::chrono::milliseconds(*ms);
}

void FaultPlan::AddStray(std::string_view) { stray_ = true; }

int FaultPlan::ExceptionFor(int firstRegister, int count) const {
    const int lastRegister = firstRegister + count - 1;
    for (const Range& r : exceptionRanges_) {
        if (firstRegister <= r.last && lastRegister >= r.first)
            return r.code;
    }
    return 0;
}

bool FaultPlan::IgnoresWrite(int reg) const {
    for (const Range& r : ignoredWrites_) {
        if (reg >= r.first && reg <= r.last)
            return true;
    }
    return false;
}

bool FaultPlan::NextReplyCorrupt() {
    ++repliesCounted_;
    return crcEvery_ > 0 && repliesCounted_ % crcEvery_ == 0;
}

} // namespace qvm::sim
