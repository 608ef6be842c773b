// The headless front in-process, with the worker at fast timing against the
// simulator: its operator searches, starts on the first device found, and the
// log shows the search's progress; with --slave's list or all, it polls
// several devices.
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

namespace qvm {
namespace {

using namespace std::chrono_literals;

using test::ServeUntil;

// The headless front's pieces in-process: its operator, given --slave's
// address (or none: it searches), and the worker on the simulator.
struct HeadlessRig {
    HeadlessRig(std::vector<std::string> simArgs, std::optional<int> slave,
                const std::function<void(WorkerOptions&)>& adjust)
        : sim(std::move(simArgs)),
          host(
              queue, [this](const std::string& line) { log.push_back(line); }, sim.PortPath(),
              [slave](const std::string& prompt) { return HeadlessInstead(prompt, slave, false); }),
          controls(
              exchange, roster, [this](const std::string& line) { log.push_back(line); }, nullptr),
          autoOperator(host, exchange, controls, slave, false,
                       [this](const std::string& line) { log.push_back(line); }),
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

TEST(HeadlessFront, SearchesThenStartsOnTheFirstDeviceFound) {
    // A device at every address but three, so that the search's reply
    // timeout can be one any answer meets and is waited out only there.
    HeadlessRig h({"--steady", "--slaves", test::SlavesAllBut({2, 3, 4})}, std::nullopt,
                  [](WorkerOptions& o) { o.timing.searchReplyTimeoutMs = o.timing.addressOpenReplyTimeoutMs; });
    ASSERT_TRUE(ServeUntil(
        h.queue, [&] { return h.roster.Chosen().image->Snapshot().temperature == 235; }, 30s))
        << ::testing::PrintToString(h.log);
    EXPECT_TRUE(h.controls.Started());
    EXPECT_EQ(h.controls.SlaveAddress(), 1);
    EXPECT_EQ(h.roster.Slaves(), std::vector<std::uint8_t>{1}) << "without --slave all, the first found only";
    EXPECT_EQ(h.Count("244 device(s) found"), 1);
    for (const char* progress : {"... 62 of 247", "... 124 of 247", "... 186 of 247"})
        EXPECT_EQ(h.Count(progress), 1) << progress;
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
    HeadlessRig h(simArgs, c.slave, [&c](WorkerOptions& o) {
        o.moreSlaves = c.more;
        o.pollEveryFound = !c.slave;
        // Few addresses answer: each other one waits out this timeout,
        // which a loaded machine's simulator still meets.
        o.timing.searchReplyTimeoutMs = 60;
    });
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
