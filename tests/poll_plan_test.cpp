// The poll plan on a simulated clock and line: which transaction comes
// next, and the refresh each device gets, with a device dead or returning.
#include "PollEstimate.h"
#include "PollPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvm {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using TimePoint = PollPlan::TimePoint;
using Change = PollPlan::Change;

const TimePoint kStart{};

// A line on which every transaction takes `step`, and a device that does
// not answer costs the reply timeout; each dead device is silent from its
// window's first time until its second.
struct SimLine {
    milliseconds step{15};
    milliseconds timeout{1000};
    std::map<std::uint8_t, std::pair<milliseconds, milliseconds>> dead;
    // Answer only garbage: the worker asks again, and waits a reply timeout
    // after each.
    std::vector<std::uint8_t> garbled;

    bool Silent(std::uint8_t slave, TimePoint at) const {
        const auto d = dead.find(slave);
        return d != dead.end() && at >= kStart + d->second.first && at < kStart + d->second.second;
    }
};

SimLine Dead(std::uint8_t slave, milliseconds from, milliseconds until) {
    SimLine line;
    line.dead[slave] = {from, until};
    return line;
}

SimLine Garbled(std::uint8_t slave) {
    SimLine line;
    line.garbled.push_back(slave);
    return line;
}

// What the plan did over a run.
struct PlanRun {
    std::vector<std::string> order;                          // the first steps, "|" between cycles
    std::map<std::uint8_t, std::vector<TimePoint>> readings; // when the temperature was read
    std::map<std::uint8_t, std::vector<TimePoint>> tries;    // an absent device's tries
    std::map<std::uint8_t, std::vector<std::pair<Change, TimePoint>>> changes;
};

std::string StepName(const PollPlan::Step& s) {
    const std::string slave = std::to_string(s.slave) + ":";
    switch (s.kind) {
    case PollPlan::Step::Kind::Version:
        return slave + "V";
    case PollPlan::Step::Kind::Retry:
        return slave + "try";
    case PollPlan::Step::Kind::Group:
        break;
    }
    return slave + std::string(kRegisterGroups[s.group].name);
}

std::vector<std::uint8_t> Addresses(std::size_t devices) {
    std::vector<std::uint8_t> slaves;
    for (std::size_t n = 1; n <= devices; ++n)
        slaves.push_back(static_cast<std::uint8_t>(n));
    return slaves;
}

PlanRun Simulate(const std::vector<std::uint8_t>& slaves, const PlanTiming& timing, const SimLine& line,
                 std::chrono::seconds span, std::size_t orderSteps = 0) {
    PollPlan plan(timing);
    plan.SetSlaves(slaves);
    PlanRun run;
    TimePoint now = kStart;
    while (now < kStart + span) {
        const std::optional<PollPlan::Step> step = plan.Next(now);
        if (!step) {
            if (run.order.size() < orderSteps)
                run.order.push_back("|");
            now = plan.NextCycle();
            continue;
        }
        if (run.order.size() < orderSteps)
            run.order.push_back(StepName(*step));
        const bool silent = line.Silent(step->slave, now);
        const bool garbled = std::find(line.garbled.begin(), line.garbled.end(), step->slave) != line.garbled.end();
        now += silent ? line.timeout : garbled ? 2 * (line.step + line.timeout) : line.step;
        if (step->kind == PollPlan::Step::Kind::Retry)
            run.tries[step->slave].push_back(now);
        if (!silent && !garbled && step->kind != PollPlan::Step::Kind::Version && step->group == 0)
            run.readings[step->slave].push_back(now);
        const PollPlan::Reply reply = silent    ? PollPlan::Reply::Silent
                                      : garbled ? PollPlan::Reply::Spoilt
                                                : PollPlan::Reply::Answered;
        const Change change = plan.Done(*step, reply, now);
        if (change != Change::None)
            run.changes[step->slave].emplace_back(change, now);
    }
    return run;
}

// The longest wait between two readings of a device from `from` on.
milliseconds LongestGap(const std::vector<TimePoint>& times, TimePoint from = kStart) {
    milliseconds longest{};
    for (std::size_t n = 1; n < times.size(); ++n)
        if (times[n - 1] >= from)
            longest = std::max(longest, std::chrono::duration_cast<milliseconds>(times[n] - times[n - 1]));
    return longest;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : " ") + n;
    return text;
}

struct OrderCase {
    const char* name;
    std::vector<std::uint8_t> slaves;
    milliseconds cycle;
    SimLine line;
    std::size_t steps;
    const char* order;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class PollPlanOrder : public testing::TestWithParam<OrderCase> {};

// Versions first, then every present device's readings, then the settings
// in turn while the cycle lasts (at least one a cycle), carrying on where the
// last cycle stopped; a device silent at its first request is dropped from
// the cycle and tried again at the first cycle after its pause.
TEST_P(PollPlanOrder, ReadingsFirstThenSettingsInTurn) {
    const OrderCase& c = GetParam();
    const PlanRun run = Simulate(c.slaves, {c.cycle, 1000ms, 60000ms}, c.line, 10s, c.steps);
    EXPECT_EQ(Joined(run.order), c.order);
}

const SimLine kQuick{};
const SimLine kFiveDead = Dead(5, 0ms, 3600000ms);
const SimLine kFiveGarbled = Garbled(5);

INSTANTIATE_TEST_SUITE_P(
    Cycles, PollPlanOrder,
    testing::Values(
        OrderCase{"OneDevice",
                  {1},
                  1000ms,
                  kQuick,
                  40,
                  "1:V 1:0 1:10 1:SET_100_116 1:SET_120_125 1:SET_1000_1001 1:SET_1003 1:SET_1011 1:SET_1013 "
                  "1:SET_1006 1:SET_2000_2006 1:SET_2015_2021 1:SET_2030_2036 1:SET_2200_2206 1:SET_2215_2221 "
                  "1:SET_2230_2236 1:SET_3000_3002 | 1:0 1:10 1:SET_100_116 1:SET_120_125 1:SET_1000_1001 1:SET_1003 "
                  "1:SET_1011 1:SET_1013 1:SET_1006 1:SET_2000_2006 1:SET_2015_2021 1:SET_2030_2036 1:SET_2200_2206 "
                  "1:SET_2215_2221 1:SET_2230_2236 1:SET_3000_3002 | 1:0 1:10 1:SET_100_116 1:SET_120_125 "
                  "1:SET_1000_1001"},
        // The readings outlast a 180 ms cycle: one setting a cycle, each where the last stopped.
        OrderCase{"FiveDevicesShortCycle",
                  {1, 2, 3, 4, 5},
                  180ms,
                  kQuick,
                  42,
                  "1:V 1:0 1:10 1:SET_100_116 2:V 2:0 2:10 2:SET_100_116 3:V 3:0 3:10 3:SET_100_116 4:V 4:0 4:10 "
                  "4:SET_100_116 5:V 5:0 5:10 5:SET_100_116 1:SET_120_125 | 1:0 1:10 1:SET_100_116 2:0 2:10 "
                  "2:SET_100_116 3:0 3:10 3:SET_100_116 4:0 4:10 4:SET_100_116 5:0 5:10 5:SET_100_116 "
                  "1:SET_1000_1001 | 1:0 1:10 1:SET_100_116"},
        // 5 is silent at its version (a reply timeout): its readings are dropped; it is tried at
        // the first cycle 1 s later, then 2 s after that.
        OrderCase{"OneDead",
                  {1, 5, 9},
                  1000ms,
                  kFiveDead,
                  53,
                  "1:V 1:0 1:10 1:SET_100_116 5:V 9:V 9:0 9:10 9:SET_100_116 1:SET_120_125 | 1:0 1:10 1:SET_100_116 "
                  "9:0 9:10 9:SET_100_116 1:SET_1000_1001 1:SET_1003 1:SET_1011 1:SET_1013 1:SET_1006 "
                  "1:SET_2000_2006 1:SET_2015_2021 1:SET_2030_2036 1:SET_2200_2206 1:SET_2215_2221 1:SET_2230_2236 "
                  "1:SET_3000_3002 9:SET_120_125 9:SET_1000_1001 9:SET_1003 9:SET_1011 9:SET_1013 9:SET_1006 "
                  "9:SET_2000_2006 9:SET_2015_2021 9:SET_2030_2036 9:SET_2200_2206 9:SET_2215_2221 9:SET_2230_2236 "
                  "9:SET_3000_3002 1:SET_120_125 | 1:0 1:10 1:SET_100_116 9:0 9:10 9:SET_100_116 5:try "
                  "1:SET_1000_1001 |"},
        // 5 answers only garbage: one request a cycle, and nothing more of it in that cycle.
        OrderCase{"OneGarbled",
                  {1, 5, 9},
                  1000ms,
                  kFiveGarbled,
                  30,
                  "1:V 1:0 1:10 1:SET_100_116 5:V 9:V 9:0 9:10 9:SET_100_116 1:SET_120_125 | 1:0 1:10 1:SET_100_116 "
                  "5:V 9:0 9:10 9:SET_100_116 1:SET_1000_1001 | 1:0 1:10 1:SET_100_116 5:V 9:0 9:10 9:SET_100_116 "
                  "1:SET_1003 | 1:0"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefreshCase {
    const char* name;
    std::size_t devices;
    SimLine line;
    milliseconds readingsAtMost; // for every answering device
};

void PrintTo(const RefreshCase& c, std::ostream* out) { *out << c.name; }

class PollPlanRefresh : public testing::TestWithParam<RefreshCase> {};

// Every answering device's readings come each cycle, or as fast as the line
// carries them all, and a dead device costs them one reply timeout a cycle
// at most: the cycle with its try.
TEST_P(PollPlanRefresh, EachAnsweringDeviceIsRefreshedEveryCycle) {
    const RefreshCase& c = GetParam();
    const PlanRun run = Simulate(Addresses(c.devices), {}, c.line, 600s);
    for (const std::uint8_t slave : Addresses(c.devices)) {
        if (c.line.dead.contains(slave) ||
            std::find(c.line.garbled.begin(), c.line.garbled.end(), slave) != c.line.garbled.end())
            continue;
        ASSERT_GT(run.readings.at(slave).size(), 100u) << int(slave);
        // Past the first cycles, which read the versions too.
        EXPECT_LE(LongestGap(run.readings.at(slave), kStart + 10s), c.readingsAtMost) << int(slave);
    }
}

// 15 ms a transaction: a cycle, overrun by the one setting that began in
// it; 20 devices' readings take 900 ms, with one setting 915 ms, so the
// cycle still holds them; a dead device's try adds its reply timeout.
INSTANTIATE_TEST_SUITE_P(Lines, PollPlanRefresh,
                         testing::Values(RefreshCase{"One", 1, {}, 1015ms}, RefreshCase{"Five", 5, {}, 1015ms},
                                         // A request asked twice, each followed by the wait for a late reply.
                                         RefreshCase{"FiveOneGarbled", 5, Garbled(2), 3045ms},
                                         RefreshCase{"Twenty", 20, {}, 1015ms},
                                         RefreshCase{"FiveOneDead", 5, Dead(3, 0ms, 3600000ms), 2015ms},
                                         RefreshCase{"TwentyOneDead", 20, Dead(20, 0ms, 3600000ms), 2015ms},
                                         RefreshCase{"FiveOneDeadAWhile", 5, Dead(3, 30000ms, 200000ms), 2015ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// An absent device is tried again after 1, 2, 4 ... s, at most 60 s apart,
// each try at the first cycle after its pause.
TEST(PollPlan, AbsentDeviceIsTriedAfterGrowingPauses) {
    const SimLine line = Dead(5, 0ms, 3600000ms);
    const PlanRun run = Simulate({1, 5, 9}, {}, line, 400s);
    const std::vector<TimePoint>& tries = run.tries.at(5);
    ASSERT_GE(tries.size(), 10u);
    milliseconds pause = 1000ms;
    TimePoint last = run.changes.at(5).front().second;
    for (const TimePoint tried : tries) {
        const auto gap = std::chrono::duration_cast<milliseconds>(tried - last);
        // The pause, then up to a cycle and its own timeout.
        EXPECT_GE(gap, pause);
        EXPECT_LE(gap, pause + 1000ms + line.timeout + 2 * line.step);
        last = tried;
        pause = std::min(2 * pause, 60000ms);
    }
    EXPECT_EQ(run.changes.at(5).size(), 1u) << "marked absent once, never back";
    EXPECT_FALSE(run.readings.contains(5));
}

// A device back from a long silence answers its next try, at most one
// pause (and a cycle) later, once; then its version is read again and its
// readings come every cycle.
TEST(PollPlan, ReturningDeviceIsBackWithinOnePause) {
    const SimLine line = Dead(5, 20000ms, 150000ms);
    const PlanRun run = Simulate({1, 5, 9}, {}, line, 300s, 100000);
    const auto& changes = run.changes.at(5);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].first, Change::StoppedAnswering);
    EXPECT_EQ(changes[1].first, Change::AnswersAgain);
    const TimePoint back = kStart + 150000ms;
    EXPECT_GE(changes[1].second, back);
    EXPECT_LE(changes[1].second, back + 60000ms + 1000ms + 2 * line.step);
    // Its version, then its readings, from the next cycle on.
    const std::size_t again =
        static_cast<std::size_t>(std::find(run.order.rbegin(), run.order.rend(), "5:try") - run.order.rbegin());
    const std::vector<std::string> after(run.order.end() - static_cast<std::ptrdiff_t>(again), run.order.end());
    const auto version = std::find(after.begin(), after.end(), "5:V");
    ASSERT_NE(version, after.end());
    EXPECT_EQ(*(version + 1), "5:0");
    EXPECT_LE(LongestGap(run.readings.at(5), changes[1].second), 1000ms);
}

// A device listed again keeps its state; a write's group is read back first.
TEST(PollPlan, ANewListKeepsEachDevicesStateAndReadBacksComeFirst) {
    PollPlan plan;
    plan.SetSlaves({1, 5});
    TimePoint now = kStart;
    while (const auto step = plan.Next(now)) {
        now += 15ms;
        plan.Done(*step, step->slave == 5 ? PollPlan::Reply::Silent : PollPlan::Reply::Answered, now);
    }
    ASSERT_TRUE(plan.Absent(5));
    EXPECT_EQ(plan.RetryPause(5), 1000ms);
    plan.SetSlaves({5, 1, 9, 5});
    EXPECT_EQ(plan.Slaves(), (std::vector<std::uint8_t>{5, 1, 9}));
    EXPECT_TRUE(plan.Absent(5)) << "kept";
    EXPECT_FALSE(plan.Absent(9));
    EXPECT_EQ(plan.RetryPause(1), std::nullopt);

    plan.ReadSoon(1, 15);
    plan.ReadSoon(5, 15); // absent: no read-back
    const auto first = plan.Next(plan.NextCycle());
    ASSERT_TRUE(first);
    EXPECT_EQ(StepName(*first), "1:SET_3000_3002");
    EXPECT_EQ(StepName(*plan.Next(plan.NextCycle())), "1:0") << "then the readings, 5's dropped";
}

// The figures the log and the README give come from the plan itself.
TEST(PollEstimate, RefreshOnARealLineGrowsWithTheDevicesAndADeadOneCostsOneTimeout) {
    const LineModel fast{.baud = 19200};
    const RefreshEstimate one = EstimateRefresh(1, fast, {});
    EXPECT_EQ(one.readings, 1000ms);
    EXPECT_EQ(one.settings, 1000ms);
    const RefreshEstimate fiveDead = EstimateRefresh(5, fast, {}, 5);
    EXPECT_GT(fiveDead.readings, 1000ms);
    EXPECT_LE(fiveDead.readings, 2000ms) << "every reading at most 2 s old, whatever the dead device does";
    const RefreshEstimate twenty = EstimateRefresh(20, fast, {});
    const RefreshEstimate twentySlow = EstimateRefresh(20, {.baud = 9600}, {});
    EXPECT_GT(twentySlow.readings, twenty.readings);
    EXPECT_GT(twentySlow.settings, twenty.settings);
    EXPECT_EQ(RefreshLine(1, fast, {}),
              "Polling 1 device at 19200 bit/s: readings every 1.0 s, each setting within 1.0 s");
    // A search's hundreds of devices: the figure says it is a floor, soon.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(EstimateRefresh(244, fast, {}).complete);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_NE(RefreshLine(244, fast, {}).find(", each setting within more than "), std::string::npos);
}

} // namespace
} // namespace qvm
