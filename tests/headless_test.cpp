// The headless front in-process, with the worker at fast timing against the
// simulator: its operator searches, starts on the first device found, and the
// log shows the search's progress.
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

namespace qvm {
namespace {

using namespace std::chrono_literals;

using test::ServeUntil;

TEST(HeadlessFront, SearchesThenStartsOnTheFirstDeviceFound) {
    const test::PortWorld world;
    // A device at every address but three, so that the search's reply
    // timeout can be one any answer meets and is waited out only there.
    test::SimProcess sim({"--steady", "--slaves", test::SlavesAllBut({2, 3, 4})});
    MainThreadQueue queue;
    ExchangeArea exchange;
    DeviceRoster roster;
    std::vector<std::string> log;
    const auto logLine = [&log](const std::string& line) { log.push_back(line); };
    HeadlessHost host(queue, logLine, sim.PortPath(),
                      [](const std::string& prompt) { return HeadlessInstead(prompt, std::nullopt, false); });
    OperatorControls controls(exchange, roster, logLine, nullptr);
    AutoOperator autoOperator(host, exchange, controls, std::nullopt, false, logLine);
    host.SetEvents(autoOperator.Events());
    WorkerOptions options;
    options.extraPorts = {sim.PortPath()};
    options.listPorts = [] { return std::vector<std::string>{}; };
    options.timing = FastWorkerTiming();
    options.timing.searchReplyTimeoutMs = options.timing.addressOpenReplyTimeoutMs;
    TModbus worker(host, exchange, roster, options);
    worker.Start();

    ASSERT_TRUE(ServeUntil(queue, [&] { return roster.Chosen().image->Snapshot().temperature == 235; }, 30s))
        << ::testing::PrintToString(log);
    EXPECT_TRUE(controls.Started());
    EXPECT_EQ(controls.SlaveAddress(), 1);
    const auto count = [&log](const std::string& line) { return std::count(log.begin(), log.end(), line); };
    EXPECT_EQ(count("244 device(s) found"), 1);
    for (const char* progress : {"... 62 of 247", "... 124 of 247", "... 186 of 247"})
        EXPECT_EQ(count(progress), 1) << progress;

    worker.RequestStop();
    EXPECT_TRUE(ServeUntil(queue, [&] { return worker.Finished(); }, 10s));
}

} // namespace
} // namespace qvm
