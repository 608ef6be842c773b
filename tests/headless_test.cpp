// The headless front in-process, with the worker at fast timing against the
// simulator: its operator searches and starts on the first device found as
// soon as it answers, and the log shows long work's progress.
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
#include <optional>
#include <regex>

namespace qvm {
namespace {

using namespace std::chrono_literals;

using test::ServeUntil;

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
        const test::PortWorld world;
        test::SimProcess sim({"--steady", "--slaves", "1,5"});
        MainThreadQueue queue;
        ExchangeArea exchange;
        DeviceRoster roster;
        std::vector<std::string> log;
        const auto logLine = [&log](const std::string& line) { log.push_back(line); };
        HeadlessHost host(queue, logLine, sim.PortPath(),
                          [&c](const std::string& prompt) { return HeadlessInstead(prompt, c.given, false); });
        OperatorControls controls(exchange, roster, logLine, nullptr);
        AutoOperator autoOperator(host, exchange, controls, c.given, false, logLine);
        host.SetEvents(autoOperator.Events());
        WorkerOptions options;
        options.extraPorts = {sim.PortPath()};
        options.listPorts = [] { return std::vector<std::string>{}; };
        options.firstAddress = c.remembered;
        options.timing = FastWorkerTiming();
        options.timing.searchReplyTimeoutMs = options.timing.addressOpenReplyTimeoutMs;
        TModbus worker(host, exchange, roster, options);
        worker.Start();

        const std::string polling =
            "Now polling address " + std::to_string(c.polled) + " (model TH-20, firmware 2.10) on " + sim.PortPath();
        const auto count = [&log](const std::string& line) { return std::count(log.begin(), log.end(), line); };
        // The timer's tick tells the device polled.
        EXPECT_TRUE(ServeUntil(
            queue, [&] { return (controls.Tick(), count(polling) == 1); }, 20s))
            << ::testing::PrintToString(log);
        EXPECT_TRUE(controls.Started());
        EXPECT_EQ(controls.SlaveAddress(), c.polled);
        const std::string read = "read fc=4 slave=" + std::to_string(c.polled) + " reg=0";
        EXPECT_TRUE(ServeUntil(
            queue, [&] { return sim.WaitForLine(read, 0ms); }, 10s))
            << "it is polled";
        EXPECT_EQ(exchange.Link().State().slave, c.polled);
        EXPECT_EQ(count("Search for connected devices..."), c.searched ? 1 : 0);
        const auto stopped = std::count_if(log.begin(), log.end(), [](const std::string& line) {
            return std::regex_match(
                line, std::regex(R"(Search stopped by Start after \d+ of 247 addresses: [12] device\(s\) found)"));
        });
        EXPECT_EQ(stopped, c.searched ? 1 : 0) << ::testing::PrintToString(log);
        if (c.searched) {
            const std::vector<std::string> lines = sim.Lines();
            const auto firstProbe = std::find_if(lines.begin(), lines.end(),
                                                 [](const std::string& l) { return l.find("reg=1000") != l.npos; });
            ASSERT_NE(firstProbe, lines.end());
            EXPECT_THAT(*firstProbe, ::testing::HasSubstr("slave=" + std::to_string(c.polled) + " "));
        }
        for (const std::string& line : sim.Lines())
            EXPECT_EQ(line.find("slave=247"), std::string::npos) << "the search went on to the end: " << line;

        worker.RequestStop();
        EXPECT_TRUE(ServeUntil(
            queue, [&] { return worker.Finished(); }, 10s));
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

} // namespace
} // namespace qvm
