// The headless front in-process, with the worker at fast timing against the
// simulator: its operator searches and starts on the first device found as
// soon as it answers (with --slave all, once the search has listed every
// device), and the log shows long work's progress; with --slave's list or
// all, it polls several devices.
#include "AutoOperator.h"
#include "HeadlessHost.h"
#include "MainThreadQueue.h"
#include "OperatorControls.h"
#include "PortWorld.h"
#include "ServeUntil.h"
#include "SimProcess.h"
#include "TModbus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>

namespace qvm {
namespace {

using namespace std::chrono_literals;

using test::ServeUntil;

// The headless front's pieces in-process: its operator, given --slave's
// address (or none: it searches; wholeSearch: --slave all), and the worker
// on the simulator.
struct HeadlessRig {
    HeadlessRig(std::vector<std::string> simArgs, std::optional<int> slave,
                const std::function<void(WorkerOptions&)>& adjust, bool wholeSearch = false)
        : sim(std::move(simArgs)),
          host(
              queue, [this](const std::string& line) { log.push_back(line); }, sim.PortPath(),
              [slave](const std::string& prompt) { return HeadlessInstead(prompt, slave, false); }),
          controls(
              exchange, roster, [this](const std::string& line) { log.push_back(line); }, nullptr),
          autoOperator(
              host, exchange, controls, slave, false, [this](const std::string& line) { log.push_back(line); },
              wholeSearch),
          worker(host, exchange, roster, Options(adjust)) {
        host.SetEvents(autoOperator.Events());
        worker.Start();
    }
    ~HeadlessRig() {
        host.SetEvents({});
        worker.RequestStop();
        EXPECT_TRUE(ServeUntil(
            queue, [&] { return worker.Finished(); }, 10s));
    }

    WorkerOptions Options(const std::function<void(WorkerOptions&)>& adjust) const {
        WorkerOptions options;
        options.extraPorts = {sim.PortPath()};
        options.listPorts = [] { return std::vector<std::string>{}; };
        options.timing = FastWorkerTiming();
        if (adjust)
            adjust(options);
        return options;
    }
    long Count(const std::string& line) const { return std::count(log.begin(), log.end(), line); }

    const test::PortWorld world;
    test::SimProcess sim;
    MainThreadQueue queue;
    ExchangeArea exchange;
    DeviceRoster roster;
    std::vector<std::string> log;
    HeadlessHost host;
    OperatorControls controls;
    AutoOperator autoOperator;
    TModbus worker;
};


// Devices at 1 and 5 only, and a reply timeout any answer meets: walking
// every silent address would take the search some 50 s, far beyond the
// wait for polling below.
TEST(HeadlessFront, StartsOnTheFirstDeviceAnsweringWithoutWalkingTheRest) {
    const struct {
        const char* name;
        std::uint8_t remembered;
        std::optional<int> given; // --slave
        int polled;
        bool searched;
    } cases[] = {
        {"nothing remembered", 0, std::nullopt, 1, true},
        {"remembered address asked first", 5, std::nullopt, 5, true},
        {"given address opened directly", 0, 5, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessRig h({"--steady", "--slaves", "1,5"}, c.given, [&c](WorkerOptions& o) {
            o.firstAddress = c.remembered;
            o.timing.searchReplyTimeoutMs = o.timing.addressOpenReplyTimeoutMs;
        });
        const std::string polling = "Now polling address " + std::to_string(c.polled) +
                                    " (model TH-20, firmware 2.10) on " + h.sim.PortPath();
        // The timer's tick tells the device polled.
        EXPECT_TRUE(ServeUntil(
            h.queue, [&] { return (h.controls.Tick(), h.Count(polling) == 1); }, 20s))
            << ::testing::PrintToString(h.log);
        EXPECT_TRUE(h.controls.Started());
        EXPECT_EQ(h.controls.SlaveAddress(), c.polled);
        const std::string read = "read fc=4 slave=" + std::to_string(c.polled) + " reg=0";
        EXPECT_TRUE(ServeUntil(
            h.queue, [&] { return h.sim.WaitForLine(read, 0ms); }, 10s))
            << "it is polled";
        EXPECT_EQ(h.exchange.Link().State().slave, c.polled);
        EXPECT_EQ(h.roster.Chosen().slave, c.polled);
        EXPECT_EQ(h.Count("Search for connected devices..."), c.searched ? 1 : 0);
        const auto stopped = std::count_if(h.log.begin(), h.log.end(), [](const std::string& line) {
            return std::regex_match(
                line, std::regex(R"(Search stopped by Start after \d+ of 247 addresses: [12] device\(s\) found)"));
        });
        EXPECT_EQ(stopped, c.searched ? 1 : 0) << ::testing::PrintToString(h.log);
        if (c.searched) {
            const std::vector<std::string> lines = h.sim.Lines();
            const auto firstProbe = std::find_if(lines.begin(), lines.end(),
                                                 [](const std::string& l) { return l.find("reg=1000") != l.npos; });
            ASSERT_NE(firstProbe, lines.end());
            EXPECT_THAT(*firstProbe, ::testing::HasSubstr("slave=" + std::to_string(c.polled) + " "));
        }
        for (const std::string& line : h.sim.Lines())
            EXPECT_EQ(line.find("slave=247"), std::string::npos) << "the search went on to the end: " << line;
    }
}

// Without a gauge, long work shows its progress in the log at each quarter;
// work too short for it shows none.
TEST(HeadlessFront, LongWorkLogsItsProgressAtEachQuarter) {
    MainThreadQueue queue;
    std::vector<std::string> log;
    HeadlessHost host(
        queue, [&log](const std::string& line) { log.push_back(line); }, "",
        [](const std::string&) { return std::nullopt; });
    for (int n = 0; n <= 247; ++n)
        host.SetProgress(n, 247);
    host.SetProgress(0, 0);
    for (int n = 0; n <= 10; ++n)
        host.SetProgress(n, 10);
    EXPECT_THAT(log, ::testing::ElementsAre("... 62 of 247", "... 124 of 247", "... 186 of 247"));
}

struct ManyCase {
    const char* name;
    std::vector<std::string> simSlaves;
    std::optional<int> slave; // --slave's first address; none: --slave all
    std::vector<std::uint8_t> more;
    std::vector<std::uint8_t> polled;
};

void PrintTo(const ManyCase& c, std::ostream* out) { *out << c.name; }

class HeadlessMany : public testing::TestWithParam<ManyCase> {};

// --slave 1,5 opens the first and polls both; --slave all searches and
// polls every device found. Each device's image holds its own registers
// (register 1000 is a device's own address); the first is the one chosen.
TEST_P(HeadlessMany, PollsEveryDeviceIntoItsOwnImage) {
    const ManyCase& c = GetParam();
    std::vector<std::string> simArgs{"--steady", "--slaves"};
    simArgs.insert(simArgs.end(), c.simSlaves.begin(), c.simSlaves.end());
    HeadlessRig h(
        simArgs, c.slave,
        [&c](WorkerOptions& o) {
            o.moreSlaves = c.more;
            o.pollEveryFound = !c.slave;
            // Few addresses answer: each other one waits out this timeout,
            // which a loaded machine's simulator still meets.
            o.timing.searchReplyTimeoutMs = 60;
        },
        !c.slave);
    const auto filled = [&] {
        for (const RosterDevice& d : h.roster.Devices()) {
            const DATA_QVM image = d.image->Snapshot();
            if (image.addr_rs485 != d.slave || image.temperature != 235 || image.model != "\"TH-20\"")
                return false;
        }
        return h.roster.Slaves() == c.polled;
    };
    ASSERT_TRUE(ServeUntil(h.queue, filled, 30s)) << ::testing::PrintToString(h.log);
    EXPECT_EQ(h.roster.Chosen().slave, c.polled.front());
    EXPECT_EQ(h.controls.SlaveAddress(), c.polled.front());
    for (const RosterDevice& d : h.roster.Devices())
        EXPECT_TRUE(d.presence.AnswersAt(std::chrono::steady_clock::now())) << int(d.slave);
}

INSTANTIATE_TEST_SUITE_P(Bus, HeadlessMany,
                         testing::Values(ManyCase{"List", {"1,5"}, 1, {5}, {1, 5}},
                                         ManyCase{"All", {"1,5,9"}, std::nullopt, {}, {1, 5, 9}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qvm
