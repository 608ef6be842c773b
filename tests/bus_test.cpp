// Three devices on one line (qvm-sim --slaves 1,5,9), each with registers
// of its own: the worker, and the headless program, poll every one into its
// own image; one silenced costs the others nothing and is back soon after
// it answers again, the log saying so once each way.
#include "Eventually.h"
#include "FakeWorkerHost.h"
#include "HttpClient.h"
#include "PortWorld.h"
#include "SettingsModel.h"
#include "SimProcess.h"
#include "StartLine.h"
#include "TModbus.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace qvm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 10s;

// Each device's own temperature (input 0) and brightness (3001).
struct OwnValues {
    std::int32_t temperature;
    std::uint8_t brlevel;
};
const std::map<std::uint8_t, OwnValues> kOwn{{1, {211, 3}}, {5, {225, 5}}, {9, {239, 7}}};

std::filesystem::path RegistersFile(const test::TempDir& folder) {
    std::string text;
    for (const auto& [slave, own] : kOwn)
        text += std::to_string(slave) + "/input:0 " + std::to_string(own.temperature) + "\n" + std::to_string(slave) +
                "/3001 " + std::to_string(own.brlevel) + "\n";
    return folder.File("bus.registers", text);
}

// The simulator's devices, slave 5 the one SIGUSR1 silences.
std::vector<std::string> SimArgs(const test::TempDir& folder) {
    return {"--steady", "--slaves", "1,5,9", "--silent-slave", "5", "--registers", RegistersFile(folder).string()};
}

// How many of lines[from..] begin with `start`.
long CountFrom(const std::vector<std::string>& lines, std::size_t from, const std::string& start) {
    return std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
                         [&](const std::string& l) { return l.starts_with(start); });
}

// The index of the first of lines[from..] that begins with `start`.
std::size_t IndexFrom(const std::vector<std::string>& lines, std::size_t from, const std::string& start) {
    const auto at = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                                 [&](const std::string& l) { return l.starts_with(start); });
    return static_cast<std::size_t>(at - lines.begin());
}

// The worker opening address 1, polling 5 and 9 besides, at fast timing.
struct BusRig {
    BusRig() : sim(SimArgs(folder)), worker(host, exchange, roster, Options()) {
        worker.Start();
        EXPECT_TRUE(host.WaitForCall("search:on", kWait));
        host.SetAdrBoxText("1");
        exchange.EnablePolling();
    }

    WorkerOptions Options() const {
        WorkerOptions options;
        options.extraPorts = {sim.PortPath()};
        options.listPorts = [] { return std::vector<std::string>{}; };
        options.timing = FastWorkerTiming();
        options.moreSlaves = {5, 9};
        return options;
    }

    bool HoldsItsOwn(std::uint8_t slave) const {
        const std::optional<RosterDevice> device = roster.Device(slave);
        if (!device)
            return false;
        const DATA_QVM d = device->image->Snapshot();
        return d.temperature == kOwn.at(slave).temperature && d.brlevel == kOwn.at(slave).brlevel &&
               d.addr_rs485 == slave && d.model == "\"TH-20\"";
    }
    bool EveryOneHoldsItsOwn() const {
        return std::all_of(kOwn.begin(), kOwn.end(), [this](const auto& own) { return HoldsItsOwn(own.first); });
    }

    test::PortWorld world;
    test::TempDir folder{"qvm-bus"};
    test::SimProcess sim;
    ExchangeArea exchange;
    DeviceRoster roster;
    test::FakeWorkerHost host{exchange};
    TModbus worker;
};

// A write that names its device goes to it, and only its image follows it
// to confirmed.
TEST(Bus, EveryDeviceFillsItsOwnImageAndAWriteGoesToTheDeviceItNames) {
    BusRig r;
    ASSERT_TRUE(test::Eventually([&] { return r.EveryOneHoldsItsOwn(); }, kWait, 5ms));
    EXPECT_EQ(r.roster.Slaves(), (std::vector<std::uint8_t>{1, 5, 9}));
    EXPECT_EQ(r.roster.Chosen().slave, 1);
    for (const RosterDevice& d : r.roster.Devices())
        EXPECT_TRUE(d.presence.AnswersAt(Clock::now())) << int(d.slave);
    EXPECT_TRUE(r.host.WaitForCallStartingWith("log:Polling 3 devices at 19200 bit/s: readings every ", 0ms));

    DeviceImage& nine = *r.roster.Device(9)->image;
    WriteState state;
    state.ticket = nine.UpdateWrites([](const DATA_QVM&, WriteStates& states) { return states.NewTicket(); });
    state.value = 4;
    state.reg = 3001;
    state.written = 4;
    state.queued = Clock::now();
    nine.UpdateWrites([&](const DATA_QVM&, WriteStates& states) { states.Queued(*FindSettingRow("brlevel"), state); });
    ASSERT_EQ(r.exchange.Writes().Push({3001, 4, state.ticket, 9}), WriteQueue::Result::Queued);
    ASSERT_TRUE(r.sim.WaitForLine("write fc=6 slave=9 reg=3001 value=4", kWait));
    ASSERT_TRUE(test::Eventually(
        [&] { return nine.SnapshotWithReads().writes.All().at("brlevel").phase == WriteState::Phase::Confirmed; },
        kWait, 5ms));
    EXPECT_EQ(nine.Snapshot().brlevel, 4);
    EXPECT_TRUE(r.HoldsItsOwn(1));
    EXPECT_TRUE(r.HoldsItsOwn(5));
    EXPECT_TRUE(r.roster.Device(1)->image->SnapshotWithReads().writes.All().empty());
}

// The address box chooses the device the documents answer for, without a
// new search or version read; an address no search found joins the poll.
// A write that names no device goes to the one chosen.
TEST(Bus, TheAddressBoxChoosesAListedDeviceAndAddsAnother) {
    BusRig r;
    ASSERT_TRUE(test::Eventually([&] { return r.EveryOneHoldsItsOwn(); }, kWait, 5ms));
    const std::size_t from = r.sim.LineCount();
    r.host.SetAdrBoxText("9");
    ASSERT_TRUE(test::Eventually([&] { return r.roster.Chosen().slave == 9; }, kWait, 5ms));
    EXPECT_EQ(r.exchange.Link().State().slave, 9);
    ASSERT_EQ(r.exchange.Writes().Push({2001, 12}), WriteQueue::Result::Queued);
    ASSERT_TRUE(r.sim.WaitForLine("write fc=6 slave=9 reg=2001 value=12", kWait, from));
    EXPECT_EQ(CountFrom(r.sim.Lines(), from, "read fc=3 slave=9 reg=8000"), 0) << "no version read again";
    EXPECT_EQ(r.roster.Slaves(), (std::vector<std::uint8_t>{1, 5, 9}));

    r.host.SetAdrBoxText("7");
    ASSERT_TRUE(r.host.WaitForCallStartingWith("log:Address 7 stopped answering", kWait));
    EXPECT_EQ(r.roster.Slaves(), (std::vector<std::uint8_t>{1, 5, 9, 7}));
    EXPECT_EQ(r.roster.Chosen().slave, 7);
    EXPECT_TRUE(r.roster.Device(7)->presence.Absent());
    EXPECT_TRUE(r.host.WaitForCallStartingWith("log:Polling 4 devices at 19200 bit/s", 0ms));
    r.host.SetAdrBoxText("1");
    ASSERT_TRUE(test::Eventually([&] { return r.roster.Chosen().slave == 1; }, kWait, 5ms));
    EXPECT_TRUE(r.HoldsItsOwn(1));
}

// While 5 is silent, 1 and 9 are read every cycle, and 5 is asked only now
// and then, one request each time; once it answers again it is back after
// at most one pause, its version read again.
TEST(Bus, ASilencedDeviceCostsTheOthersNothingAndIsBackWithinOnePause) {
    BusRig r;
    ASSERT_TRUE(test::Eventually([&] { return r.EveryOneHoldsItsOwn(); }, kWait, 5ms));

    r.sim.Signal(SIGUSR1);
    ASSERT_TRUE(r.sim.WaitForLine("silenced slave=5", kWait));
    const std::string stopped = "log:Address 5 stopped answering: asking it again after growing pauses (50 ms, 100 ms, "
                                "200 ms ... up to 400 ms)";
    ASSERT_TRUE(r.host.WaitForCall(stopped, kWait));
    ASSERT_TRUE(test::Eventually([&] { return r.roster.Device(5)->presence.Absent(); }, kWait, 5ms));
    EXPECT_EQ(r.roster.Device(5)->image->Snapshot().temperature, kNoReading);

    // Twenty cycles from here, each beginning with 1's temperature.
    std::vector<std::string> lines = r.sim.Lines();
    const std::size_t from = IndexFrom(lines, 0, "silenced slave=5");
    const std::string cycle = "read fc=4 slave=1 reg=0 ";
    ASSERT_TRUE(test::Eventually(
        [&] {
            lines = r.sim.Lines();
            return CountFrom(lines, from, cycle) >= 21;
        },
        kWait, 5ms));
    std::size_t at = IndexFrom(lines, from, cycle);
    long tries = 0;
    for (int n = 0; n < 20; ++n) {
        const std::size_t next = IndexFrom(lines, at + 1, cycle);
        const std::vector<std::string> one(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                           lines.begin() + static_cast<std::ptrdiff_t>(next));
        EXPECT_EQ(CountFrom(one, 0, "read fc=4 slave=9 reg=0 "), 1) << "9's temperature every cycle";
        EXPECT_EQ(CountFrom(one, 0, "read fc=4 slave=1 reg=10 "), 1);
        const long asked = CountFrom(one, 0, "read fc=4 slave=5 ");
        EXPECT_LE(asked, 1) << "one short request at most";
        EXPECT_EQ(CountFrom(one, 0, "read fc=3 slave=5 "), 0);
        tries += asked;
        at = next;
    }
    EXPECT_GE(tries, 1);
    EXPECT_LT(tries, 20) << "after growing pauses, not every cycle";
    EXPECT_TRUE(r.HoldsItsOwn(1));
    EXPECT_TRUE(r.HoldsItsOwn(9));

    r.sim.Signal(SIGUSR1);
    const std::size_t answering = r.sim.LineCount();
    ASSERT_TRUE(r.sim.WaitForLine("answering slave=5", kWait));
    // At its next try, at most the longest pause (400 ms) and a cycle later:
    // the plan's own test holds it to that, on its own clock.
    ASSERT_TRUE(r.host.WaitForCall("log:Address 5 answers again", kWait));
    EXPECT_TRUE(r.sim.WaitForLine("read fc=3 slave=5 reg=8000", kWait, answering)) << "its version read again";
    EXPECT_TRUE(test::Eventually([&] { return r.HoldsItsOwn(5); }, kWait, 5ms));
    EXPECT_FALSE(r.roster.Device(5)->presence.Absent());
    const std::vector<std::string> calls = r.host.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), stopped), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "log:Address 5 answers again"), 1);
    EXPECT_FALSE(r.worker.Finished());
}

// The headless program with --slave 1,5,9: the documents answer for the
// first, whatever 5 does, and the log tells the refresh and 5's absence.
TEST(Bus, HeadlessProgramPollsTheListAndLogsAnAbsentDeviceOnceEachWay) {
    const test::PortWorld world;
    const test::TempDir folder("qvm-bus");
    test::SimProcess sim(SimArgs(folder));
    test::ChildProcess program({QVM_CONFIGURATOR_PATH, "--headless", "--settings",
                                (folder.Folder() / "bus.INI").string(), "--port", sim.PortPath(), "--http-port", "0",
                                "--slave", "1,5,9"});
    const std::uint16_t port = test::StartedOn(program, kWait);
    ASSERT_NE(port, 0);
    const auto live = [port] { return test::Exchange(port, test::RequestBytes("GET", "/get_temp_hum.cgi")).body; };
    ASSERT_TRUE(test::Eventually([&] { return live().find("\"temperature\":211") != std::string::npos; }, kWait));
    ASSERT_TRUE(program.WaitForLine("Polling 3 devices at 19200 bit/s: readings every 1.0 s", kWait));
    ASSERT_TRUE(sim.WaitForLine("read fc=4 slave=9 reg=0", kWait));

    sim.Signal(SIGUSR1);
    ASSERT_TRUE(program.WaitForLine(
        "Address 5 stopped answering: asking it again after growing pauses (1 s, 2 s, 4 s ... up to 60 s)", kWait));
    EXPECT_NE(live().find("\"temperature\":211"), std::string::npos) << "the first device's, as before";
    sim.Signal(SIGUSR1);
    ASSERT_TRUE(program.WaitForLine("Address 5 answers again", kWait));
    const std::vector<std::string> lines = program.Lines();
    for (const char* once : {"Address 5 stopped answering", "Address 5 answers again"})
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [once](const std::string& l) { return l.find(once) != std::string::npos; }),
                  1)
            << once;
    program.Stop(SIGTERM);
}

} // namespace
} // namespace qvm
