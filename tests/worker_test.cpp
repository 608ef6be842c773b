// The worker against qvm-sim over its terminal, with a recording host and
// short pauses: the operator's flow, the failures, stopping and a device
// unplugged and plugged in again.
#include "Eventually.h"
#include "FakeWorkerHost.h"
#include "FieldReadAge.h"
#include "GroupNamed.h"
#include "ModbusProtocol.h"
#include "NoAnswerReason.h"
#include "OtherProcess.h"
#include "PortWorld.h"
#include "PtyPair.h"
#include "SimProcess.h"
#include "TModbus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace qvm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 5s;
constexpr uid_t kNobody = 65534;
constexpr const char* kSelectPort = "log:Select the correct port of the connected\r\ndevice and press 'Search' button";
constexpr const char* kCheckConnection = "log:Please check the device connection\r\nand restart the program";
// The worker's time of day, for the link state.
const std::chrono::system_clock::time_point kWallClock{std::chrono::seconds(1765800000)};

std::size_t CountOf(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

// The pieces the worker talks to, with the worker scanning only `ports`.
class WorkerRig {
public:
    using Adjust = std::function<void(WorkerOptions&)>;

    explicit WorkerRig(std::vector<std::string> ports, WorkerTiming timing = FastWorkerTiming(), Adjust adjust = {})
        : worker(host, exchange, roster, Options(std::move(ports), timing, adjust)) {}

    WorkerOptions Options(std::vector<std::string> ports, WorkerTiming timing, const Adjust& adjust) {
        WorkerOptions options;
        options.extraPorts = std::move(ports);
        options.listPorts = [] { return std::vector<std::string>{}; };
        options.timing = timing;
        options.trace = [this](const std::string& line) { host.Note("trace:" + line); };
        options.wallClock = [] { return kWallClock; };
        if (adjust)
            adjust(options);
        return options;
    }

    void StartAndScan() {
        worker.Start();
        ASSERT_TRUE(host.WaitForCall("search:on", kWait));
    }

    // The operator types an address after the scan: the worker opens the
    // port shown and reads that slave's version, then polls once Start is on.
    void OpenAddress(const std::string& slave, bool poll) {
        StartAndScan();
        host.SetAdrBoxText(slave);
        if (poll)
            exchange.EnablePolling();
    }

    // The device the documents answer for.
    DeviceImage& Image() const { return *roster.Chosen().image; }
    bool Decoded() const { return Image().Snapshot().addr_rs485 != 0; }
    ReadAge::Kind ReadOf(ImageField field) const {
        const ImageSnapshot now = Image().SnapshotWithReads();
        return FieldReadAge(field, now.image, now.reads, Clock::now()).kind;
    }
    bool DeviceAnswers() { return exchange.Link().State().AnswersAt(Clock::now()); }

    test::PortWorld world;
    ExchangeArea exchange;
    DeviceRoster roster;
    test::FakeWorkerHost host{exchange};
    TModbus worker;
};

// The worker and the simulator it scans; the simulator outlives the worker.
struct SimRig {
    explicit SimRig(std::vector<std::string> simArgs, WorkerTiming timing = FastWorkerTiming(),
                    WorkerRig::Adjust adjust = {})
        : sim(std::move(simArgs)), rig({sim.PortPath()}, timing, std::move(adjust)) {}

    // Waits until every group of slave 1 has been asked for and decoded:
    // the last group's read, then the next cycle's first.
    void EveryGroupAsked() {
        const std::size_t from = sim.LineCount();
        ASSERT_TRUE(sim.WaitForLine("read fc=3 slave=1 reg=3000 count=3", kWait, from));
        const std::vector<std::string> lines = sim.Lines();
        const auto last =
            std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                         [](const auto& l) { return l.starts_with("read fc=3 slave=1 reg=3000 count=3"); });
        ASSERT_TRUE(sim.WaitForLine("read fc=4 slave=1 reg=0 count=1", kWait,
                                    static_cast<std::size_t>(last - lines.begin()) + 1));
    }

    test::SimProcess sim;
    WorkerRig rig;
};

// A search against a device at every address but kSilent: its reply timeout
// is the address-box open's, which any answer meets however loaded the
// machine, and is waited out only at the three silent addresses.
const std::vector<int> kSilent{2, 3, 4};
WorkerTiming SearchTiming() {
    WorkerTiming timing = FastWorkerTiming();
    timing.searchReplyTimeoutMs = timing.addressOpenReplyTimeoutMs;
    return timing;
}

// The address box's entries after such a search, `first` probed first.
std::vector<std::string> AnsweringAddresses(int first = 0) {
    std::vector<std::string> added;
    if (first != 0)
        added.push_back("adrbox.add:" + std::to_string(first));
    for (int a = 1; a <= kSearchLastAddress; ++a) {
        if (a != first && std::find(kSilent.begin(), kSilent.end(), a) == kSilent.end())
            added.push_back("adrbox.add:" + std::to_string(a));
    }
    return added;
}

bool PortIsFree(const std::string& path) {
    SerialPort port;
    return port.OpenPort(path, 19200, 2, 0, 8, 100) == kLinkOk;
}

TEST(Worker, ScanSearchVersionPollAndWrite) {
    SimRig s({"--slaves", test::SlavesAllBut(kSilent), "--steady"}, SearchTiming());
    WorkerRig& r = s.rig;
    r.StartAndScan();
    const std::vector<std::string> scan = r.host.Calls();
    const std::vector<std::string> expectedOrder = {"label3:Searching...",
                                                    "log:Search for communication ports...",
                                                    "portbox.add:" + s.sim.PortPath(),
                                                    "portbox.first",
                                                    "label3:19200,Even,8,1",
                                                    "log:1 port(s) found",
                                                    kSelectPort,
                                                    "search:on"};
    auto at = scan.begin();
    for (const std::string& call : expectedOrder) {
        at = std::find(at, scan.end(), call);
        ASSERT_NE(at, scan.end()) << "missing or out of order: " << call;
    }

    r.exchange.RequestSearch();
    ASSERT_TRUE(r.host.WaitForCall("stage:device ready", 15s));
    EXPECT_EQ(r.host.CallsStartingWith("adrbox.add:"), AnsweringAddresses());
    const std::vector<std::string> calls = r.host.Calls();
    EXPECT_EQ(CountOf(calls, "log:244 device(s) found"), 1u);
    EXPECT_EQ(CountOf(calls, "log:Press 'Start' button for setting device"), 1u);
    EXPECT_TRUE(s.sim.WaitForLine("read fc=3 slave=1 reg=8000", kWait)) << "the version comes from the first address";
    EXPECT_EQ(r.host.CallsStartingWith("error:"), std::vector<std::string>{});
    DATA_QVM image = r.Image().Snapshot();
    EXPECT_EQ(image.firmware, "\"2.10\"");
    EXPECT_EQ(image.model, "\"TH-20\"");
    EXPECT_FALSE(r.Decoded()) << "no decode before Start";

    EXPECT_TRUE(r.DeviceAnswers()) << "the version read was answered";
    r.exchange.EnablePolling();
    ASSERT_TRUE(test::Eventually([&] { return r.Decoded(); }, kWait, 5ms));
    EXPECT_NE(r.Image().Snapshot().temperature, 0);
    ASSERT_TRUE(test::Eventually([&] { return r.DeviceAnswers(); }, kWait, 5ms));
    ASSERT_TRUE(test::Eventually([&] { return r.exchange.Link().State().lastFullPoll.has_value(); }, kWait, 5ms));
    const LinkState link = r.exchange.Link().State();
    EXPECT_EQ(link.lastFullPoll, kWallClock);
    EXPECT_EQ(link.portName, s.sim.PortPath());
    EXPECT_EQ(link.slave, 1);

    const std::size_t before = s.sim.LineCount();
    ASSERT_EQ(r.exchange.Writes().Push({2015, -15}), WriteQueue::Result::Queued);
    ASSERT_TRUE(s.sim.WaitForLine("write fc=6 slave=1 reg=2015 value=65521", kWait, before));
    EXPECT_TRUE(test::Eventually([&] { return r.exchange.Writes().Counts().written == 1; }, kWait, 5ms));
    const std::size_t written = s.sim.LineCount();
    EXPECT_TRUE(s.sim.WaitForLine("read fc=3 slave=1 reg=2015 count=7", kWait, written)) << "polling goes on";
    EXPECT_EQ(r.host.CallsStartingWith("error:"), std::vector<std::string>{});
    EXPECT_FALSE(r.host.CallsStartingWith("trace:> 01 06 07 DF FF F1").empty()) << "the write's frame is traced";
    EXPECT_EQ(r.host.CallsStartingWith("log:Writes done"), std::vector<std::string>{}) << "one write needs no summary";
}

// The address last started with is probed first, so it heads the list and
// is the one chosen; the others are probed once each, in order.
TEST(Worker, SearchProbesTheRememberedAddressFirst) {
    SimRig s({"--slaves", test::SlavesAllBut(kSilent), "--steady"}, SearchTiming(),
             [](WorkerOptions& o) { o.firstAddress = 5; });
    WorkerRig& r = s.rig;
    r.StartAndScan();
    r.exchange.RequestSearch();
    ASSERT_TRUE(r.host.WaitForCall("stage:device ready", 15s));
    EXPECT_EQ(r.host.CallsStartingWith("adrbox.add:"), AnsweringAddresses(5));
    EXPECT_EQ(r.host.AddressText(), "5");
    EXPECT_TRUE(s.sim.WaitForLine("read fc=3 slave=5 reg=8000", kWait)) << "the version comes from it";
    const std::vector<std::string> progress = r.host.CallsStartingWith("gauge.progress:");
    EXPECT_EQ(std::count(progress.begin(), progress.end(), "gauge.progress:247"), 1) << "247 probes in all";
}

// The run ends with one log line naming the registers written and those
// not, so that a restore cut short leaves a trace.
TEST(Worker, QueuedWritesGoOutBackToBackInOneCycleAndAreSummedUp) {
    SimRig s({"--steady", "--fault", "delay:15", "--fault", "exception:2002-2002"});
    WorkerRig& r = s.rig;
    r.OpenAddress("1", true);
    ASSERT_TRUE(test::Eventually([&] { return r.Decoded(); }, kWait, 5ms));
    // Pushed while a poll is running, so all three wait for the same check.
    const std::size_t from = s.sim.LineCount();
    ASSERT_TRUE(s.sim.WaitForLine("read fc=4 slave=1 reg=0", kWait, from));
    for (const RegisterWrite w : {RegisterWrite{2001, 10}, RegisterWrite{2002, 11}, RegisterWrite{2003, 12}})
        r.exchange.Writes().Push(w);
    ASSERT_TRUE(s.sim.WaitForLine("reg=2003 value=12", kWait, from));
    std::vector<std::string> lines = s.sim.Lines();
    const auto first = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                                    [](const std::string& l) { return l.starts_with("write"); });
    ASSERT_GE(std::distance(first, lines.end()), 3);
    EXPECT_EQ(first[0], "write fc=6 slave=1 reg=2001 value=10 fault=delay");
    EXPECT_TRUE(first[1].starts_with("write fc=6 slave=1 reg=2002 value=11 exception=2")) << first[1];
    EXPECT_EQ(first[2], "write fc=6 slave=1 reg=2003 value=12 fault=delay");
    ASSERT_TRUE(r.host.WaitForCall("log:Writes done: 2001, 2003 written; 2002 not written", kWait));
    EXPECT_EQ(r.host.CallsStartingWith("error:Error write"),
              std::vector<std::string>{"error:Error write 2002 register !!!"});
    EXPECT_EQ(r.host.CallsStartingWith("log:Writes done").size(), 1u);

    // Each cycle begins by reading the address box; none begins between the writes.
    const std::vector<std::string> calls = r.host.Calls();
    const auto frame = [&](auto from, const std::string& start) {
        return std::find_if(from, calls.end(), [&](const std::string& c) { return c.starts_with(start); });
    };
    const auto write1 = frame(calls.begin(), "trace:> 01 06 07 D1 00 0A");
    const auto write3 = frame(write1, "trace:> 01 06 07 D3 00 0C");
    ASSERT_NE(write3, calls.end());
    EXPECT_EQ(std::find(write1, write3, "adrbox.text?"), write3);
}

// crc:4 spoils every fourth reply, which once hit the same four groups in
// every poll. Each spoilt read is asked again after the wait for a late
// reply, so every group is read, every setting is known and both readings
// are served; only the second failure of a read is reported.
TEST(Worker, NoisyLineStillReadsEveryGroupAndBothReadings) {
    SimRig s({"--steady", "--fault", "crc:4"});
    WorkerRig& r = s.rig;
    r.OpenAddress("1", true);
    ASSERT_TRUE(test::Eventually([&] { return r.ReadOf(&DATA_QVM::brmode) == ReadAge::Kind::Fresh; }, kWait, 5ms));
    const ImageSnapshot now = r.Image().SnapshotWithReads();
    for (std::size_t g = 0; g < kRegisterGroups.size(); ++g)
        EXPECT_TRUE(now.reads.LastRead(g)) << kRegisterGroups[g].name;
    EXPECT_EQ(r.ReadOf(&DATA_QVM::uplimit), ReadAge::Kind::Fresh);
    EXPECT_EQ(r.ReadOf(&DATA_QVM::rs485_parity), ReadAge::Kind::Fresh);
    EXPECT_EQ(now.image.mode0_uplimit, 300);
    EXPECT_EQ(now.image.temperature, 235);
    EXPECT_EQ(now.image.humidity, 450);
    const LinkStatistics stats = r.worker.Statistics();
    EXPECT_GE(stats.badReplies, 4u) << "the replies were spoilt";
    EXPECT_EQ(r.host.CallsStartingWith("error:"), std::vector<std::string>{}) << "and each was asked again";
    EXPECT_TRUE(r.DeviceAnswers());
    const LinkState link = r.exchange.Link().State();
    EXPECT_NEAR(static_cast<double>(link.recentLost), link.recentRequests / 4.0, 1.0)
        << link.recentLost << " of " << link.recentRequests << " lost";
}

// A device gone silent is absent: no later decode brings an old reading
// back, the settings are marked stale, the log says so once, and it is
// asked again (one short read, nothing reported) after growing pauses; when
// it answers again, so does the image, and the log says that once too.
TEST(Worker, SilentDeviceIsAbsentAskedAgainAndBackWhenItAnswers) {
    WorkerTiming timing = FastWorkerTiming();
    timing.addressOpenReplyTimeoutMs = 20;
    SimRig s({"--steady"}, timing);
    WorkerRig& r = s.rig;
    r.OpenAddress("1", true);
    ASSERT_TRUE(test::Eventually([&] { return r.ReadOf(&DATA_QVM::uplimit) == ReadAge::Kind::Fresh; }, kWait, 5ms));
    EXPECT_FALSE(r.roster.Device(1)->presence.Absent());

    s.sim.Signal(SIGSTOP);
    const std::string stopped = "log:Address 1 stopped answering: asking it again after growing pauses (50 ms, 100 ms, "
                                "200 ms ... up to 400 ms)";
    ASSERT_TRUE(r.host.WaitForCall(stopped, kWait));
    const std::size_t absentAt = r.host.CallCount();
    EXPECT_TRUE(test::Eventually(
        [&] {
            const DATA_QVM d = r.Image().Snapshot();
            return d.temperature == kNoReading && d.humidity == kNoReading;
        },
        kWait, 1ms));
    EXPECT_TRUE(test::Eventually([&] { return r.ReadOf(&DATA_QVM::uplimit) == ReadAge::Kind::Stale; }, kWait, 5ms));
    EXPECT_TRUE(r.roster.Device(1)->presence.Absent());
    const std::size_t posted = r.host.CallsStartingWith("error:").size();
    // Two tries while it is silent, watched for a reading meanwhile.
    const auto tries = [&] {
        const std::vector<std::string> calls = r.host.Calls();
        return std::count_if(calls.begin() + static_cast<std::ptrdiff_t>(absentAt), calls.end(),
                             [](const std::string& c) { return c.starts_with("trace:> 01 04 00 00 00 01"); });
    };
    int readings = 0;
    ASSERT_TRUE(test::Eventually(
        [&] {
            const DATA_QVM d = r.Image().Snapshot();
            readings += d.temperature != kNoReading || d.humidity != kNoReading;
            return tries() >= 2;
        },
        kWait, 1ms));
    EXPECT_EQ(readings, 0);
    EXPECT_EQ(r.host.CallsStartingWith("error:").size(), posted) << "a try is not reported";

    s.sim.Signal(SIGCONT);
    ASSERT_TRUE(r.host.WaitForCall("log:Address 1 answers again", kWait));
    EXPECT_TRUE(test::Eventually([&] { return r.Image().Snapshot().temperature != kNoReading; }, kWait, 5ms));
    EXPECT_TRUE(test::Eventually([&] { return r.ReadOf(&DATA_QVM::uplimit) == ReadAge::Kind::Fresh; }, kWait, 5ms));
    EXPECT_FALSE(r.roster.Device(1)->presence.Absent());
    EXPECT_TRUE(r.roster.Device(1)->presence.AnswersAt(Clock::now()));
    const std::vector<std::string> calls = r.host.Calls();
    EXPECT_EQ(CountOf(calls, stopped), 1u);
    EXPECT_EQ(CountOf(calls, "log:Address 1 answers again"), 1u);
}

TEST(Worker, GroupFailureIsPostedWhilePollingGoesOn) {
    SimRig s({"--steady", "--fault", "exception:100-116"});
    WorkerRig& r = s.rig;
    r.OpenAddress("1", true);
    ASSERT_TRUE(r.host.WaitForCall("error:Error read SET_100_116 register !!!", kWait));
    const std::size_t from = s.sim.LineCount();
    EXPECT_TRUE(s.sim.WaitForLine("read fc=3 slave=1 reg=3000 count=3", kWait, from)) << "the last group is read";
    EXPECT_TRUE(test::Eventually([&] { return r.Decoded(); }, kWait, 5ms))
        << "the decode follows a poll with a failed group";
    EXPECT_TRUE(r.DeviceAnswers()) << "a refusal is an answer";
    EXPECT_FALSE(r.exchange.Link().State().lastFullPoll);
    EXPECT_EQ(r.host.CallsStartingWith("error:Error read SET_120"), std::vector<std::string>{});
    EXPECT_TRUE(r.host.WaitForCall("log:The device refused the read of SET_100_116: exception 02, illegal data address",
                                   kWait));
    const LinkStatistics stats = r.worker.Statistics();
    EXPECT_GE(stats.exceptions, 1u);
    EXPECT_EQ(stats.timeouts, 0u) << "an exception is an answer, known at its five bytes";
    EXPECT_EQ(stats.platformFailures, 0u);
    EXPECT_FALSE(r.worker.Finished());
}

// Every reply spoilt: each read fails twice, and that is reported, but the
// port is not taken for lost.
TEST(Worker, BadCrcIsAFailedReadNotALostDevice) {
    SimRig s({"--steady", "--fault", "crc"});
    WorkerRig& r = s.rig;
    r.OpenAddress("1", false);
    ASSERT_TRUE(r.host.WaitForCall("error:Error read device version !!!", kWait));
    EXPECT_EQ(r.worker.Statistics().badReplies, 2u) << "the version read, asked once more";
    EXPECT_TRUE(r.host.WaitForCall("log:Most likely bytes came back that are not Modbus frames: the line settings (baud "
                                   "rate, parity) differ from the device's; try Detect",
                                   0ms));
    EXPECT_EQ(r.host.CallsStartingWith("log:Port"), std::vector<std::string>{}) << "no loss reported";
    EXPECT_EQ(r.worker.Statistics().platformFailures, 0u);
}

struct WriteFailureCase {
    const char* name;
    bool pushDuringPoll; // taken after a poll, or at the start of a cycle with polling off
    const char* expected;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out) { *out << c.name; }

class WorkerWriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(WorkerWriteFailure, NamesTheRegisterOnlyAfterAPoll) {
    const WriteFailureCase& c = GetParam();
    SimRig s({"--steady", "--fault", "exception:2001-2001", "--fault", "delay:15"});
    WorkerRig& r = s.rig;
    r.OpenAddress("1", c.pushDuringPoll);
    ASSERT_TRUE(s.sim.WaitForLine(c.pushDuringPoll ? "read fc=4 slave=1 reg=0" : "read fc=3 slave=1 reg=8001", kWait));
    r.exchange.Writes().Push({2001, 7});
    ASSERT_TRUE(r.host.WaitForCall(std::string("error:") + c.expected, kWait));
    EXPECT_TRUE(s.sim.WaitForLine("write fc=6 slave=1 reg=2001 value=7 exception=2", kWait));
}

INSTANTIATE_TEST_SUITE_P(Worker, WorkerWriteFailure,
                         testing::Values(WriteFailureCase{"AfterPoll", true, "Error write 2001 register !!!"},
                                         WriteFailureCase{"PollingOff", false, "Error write register !!!"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write of the key as the web front asks for it: queued with its state.
std::uint64_t AskWrite(WorkerRig& r, std::string_view key, std::int32_t reg, std::int32_t value) {
    const SettingRow& row = *FindSettingRow(key);
    WriteState state;
    state.ticket = r.Image().UpdateWrites([](const DATA_QVM&, WriteStates& states) { return states.NewTicket(); });
    state.value = value;
    state.reg = reg;
    state.written = static_cast<std::uint16_t>(value);
    state.queued = Clock::now();
    const RegisterWrite write{reg, value, state.ticket};
    r.Image().UpdateWrites([&](const DATA_QVM&, WriteStates& states) { states.Queued(row, state); });
    r.exchange.Writes().Push(write);
    return write.ticket;
}

std::optional<WriteState> EndOf(const WorkerRig& r, std::string_view key) {
    const ImageSnapshot now = r.Image().SnapshotWithReads();
    const WriteState& state = now.writes.All().at(key);
    using enum WriteState::Phase;
    if (state.phase == Confirmed || state.phase == Failed || state.phase == Unconfirmed)
        return state;
    return std::nullopt;
}

struct WriteEndCase {
    const char* name;
    std::vector<std::string> simArgs;
    WriteState::Phase end;
    const char* reason;
};

void PrintTo(const WriteEndCase& c, std::ostream* out) { *out << c.name; }

class WorkerWriteEnd : public testing::TestWithParam<WriteEndCase> {};

// Only the device ends a write, and the image never shows a value the
// device did not report: brlevel is 5 on the device, 7 is asked for.
TEST_P(WorkerWriteEnd, OnlyAReadAfterTheAnswerConfirms) {
    const WriteEndCase& c = GetParam();
    WorkerTiming timing = FastWorkerTiming();
    timing.writeLifetime = 400ms;
    SimRig s(c.simArgs, timing);
    WorkerRig& r = s.rig;
    r.OpenAddress("1", true);
    ASSERT_NO_FATAL_FAILURE(s.EveryGroupAsked());
    // A refused register is not read either: never decoded, it stays 0.
    const std::uint8_t before = r.Image().Snapshot().brlevel;
    if (std::string(c.name) == "Stopped") {
        // Asked of a device found silent: the write still goes to it.
        const std::size_t failed = r.host.CallsStartingWith("error:Error read").size();
        s.sim.Signal(SIGSTOP);
        ASSERT_TRUE(
            test::Eventually([&] { return r.host.CallsStartingWith("error:Error read").size() > failed; }, kWait, 5ms));
    }
    AskWrite(r, "brlevel", 3001, 7);
    std::optional<WriteState> end;
    ASSERT_TRUE(test::Eventually([&] { return (end = EndOf(r, "brlevel")).has_value(); }, kWait, 5ms));
    s.sim.Signal(SIGCONT);
    EXPECT_EQ(end->phase, c.end) << end->reason;
    EXPECT_EQ(end->reason, c.reason);
    EXPECT_EQ(r.Image().Snapshot().brlevel, c.end == WriteState::Phase::Confirmed ? 7 : before);
}

INSTANTIATE_TEST_SUITE_P(
    Worker, WorkerWriteEnd,
    testing::Values(WriteEndCase{"Healthy", {"--steady"}, WriteState::Phase::Confirmed, ""},
                    WriteEndCase{"Refused",
                                 {"--steady", "--fault", "exception:3001-3001:3"},
                                 WriteState::Phase::Failed,
                                 "the device refused: illegal data value"},
                    WriteEndCase{"KeepsItsValue",
                                 {"--steady", "--fault", "ignore-writes:3001-3001"},
                                 WriteState::Phase::Failed,
                                 "the device answered the write, but register 3001 holds 5, not 7"},
                    // Sent, and not answered: it may still have reached the device.
                    WriteEndCase{
                        "Stopped", {"--steady"}, WriteState::Phase::Unconfirmed, "the device did not answer the write"}),
    [](const auto& info) { return std::string(info.param.name); });

// A change that cuts the link is done with the device's answer: no read
// after it may come.
TEST(Worker, ALinkCutIsConfirmedByTheAnswer) {
    SimRig s({"--steady"});
    WorkerRig& r = s.rig;
    r.OpenAddress("1", true);
    ASSERT_TRUE(test::Eventually([&] { return r.Decoded(); }, kWait, 5ms));
    AskWrite(r, "rs485_bdrate", 1001, 4);
    std::optional<WriteState> end;
    ASSERT_TRUE(test::Eventually([&] { return (end = EndOf(r, "rs485_bdrate")).has_value(); }, kWait, 5ms));
    EXPECT_EQ(end->phase, WriteState::Phase::Confirmed);
}

TEST(Worker, WriteWithNoPortOpenFailsPlainly) {
    SimRig s({});
    WorkerRig& r = s.rig;
    r.StartAndScan();
    r.exchange.Writes().Push({2001, 7});
    EXPECT_TRUE(r.host.WaitForCall("error:Error write register !!!", kWait));
    EXPECT_FALSE(r.worker.Finished());
}

TEST(Worker, NoPortFoundStopsWithTheCheckMessage) {
    WorkerRig r({});
    r.worker.Start();
    ASSERT_TRUE(test::Eventually([&] { return r.worker.Finished(); }, kWait, 5ms));
    const std::vector<std::string> logs = r.host.CallsStartingWith("log:");
    EXPECT_EQ(logs, (std::vector<std::string>{"log:Search for communication ports...", "log:0 port(s) found",
                                              kCheckConnection}));
    EXPECT_EQ(r.host.CallsStartingWith("error:"), std::vector<std::string>{"error:"});
    EXPECT_EQ(r.host.CallsStartingWith("search:"), std::vector<std::string>{});
}

TEST(Worker, ScanLeavesAPortAnotherProgramHasOpen) {
    SimRig s({"--steady"});
    const test::OtherProcess user(s.sim.PortPath());
    WorkerRig& r = s.rig;
    r.worker.Start();
    ASSERT_TRUE(test::Eventually([&] { return r.worker.Finished(); }, kWait, 5ms));
    EXPECT_EQ(r.host.CallsStartingWith("portbox.add:"), std::vector<std::string>{});
    EXPECT_EQ(CountOf(r.host.Calls(), "log:0 port(s) found"), 1u);
    const std::vector<std::string> named =
        r.host.CallsStartingWith("log:" + s.sim.PortPath() + ": in use by another program (");
    ASSERT_EQ(named.size(), 1u) << "the scan says why the port is missing";
    EXPECT_TRUE(named.front().ends_with(kCloseOtherProgram)) << named.front();
}

// The port's node belongs to root, as a serial device belongs to root and
// dialout; the scan runs in a child that has become nobody, since root opens
// any node.
TEST(WorkerDeathTest, ScanNamesAPortThisUserMayNotOpenWithTheFix) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const test::PtyPair pty;
    struct stat node {};
    ASSERT_EQ(::stat(pty.PortPath().c_str(), &node), 0);
    if (::getuid() != 0 || (node.st_mode & S_IRWXO) != 0)
        GTEST_SKIP() << "needs root, to become nobody, and a terminal node closed to others";
    EXPECT_EXIT(
        {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                std::_Exit(2);
            int exitCode = 3;
            {
                // Gone before the exit, with its lock folder.
                WorkerRig r({pty.PortPath()});
                r.worker.Start();
                if (test::Eventually([&] { return r.worker.Finished(); }, kWait, 5ms)) {
                    for (const std::string& line : r.host.CallsStartingWith("log:"))
                        std::fprintf(stderr, "%s\n", line.c_str());
                    exitCode = 0;
                }
            }
            std::_Exit(exitCode);
        },
        ::testing::ExitedWithCode(0),
        "log:Search for communication ports...\n"
        // The child of a threadsafe death test runs the test again, on a
        // terminal of its own.
        "log:/dev/pts/[0-9]+: permission denied: add the user to the dialout group, then log in again\n"
        "log:0 port\\(s\\) found\n");
}

TEST(Worker, SearchFindingNothingStopsWithThePortClosed) {
    WorkerTiming timing = FastWorkerTiming();
    timing.searchReplyTimeoutMs = 2;
    SimRig s({"--fault", "silent"}, timing);
    WorkerRig& r = s.rig;
    r.StartAndScan();
    r.exchange.RequestSearch();
    ASSERT_TRUE(test::Eventually([&] { return r.worker.Finished(); }, 15s, 5ms));
    const std::vector<std::string> calls = r.host.Calls();
    const auto check = std::find(calls.begin(), calls.end(), kCheckConnection);
    ASSERT_NE(check, calls.end());
    EXPECT_NE(std::find(check, calls.end(), "stage:stopped"), calls.end());
    EXPECT_EQ(calls.back(), "error:");
    EXPECT_TRUE(PortIsFree(s.sim.PortPath())) << "the worker closed its port";
}

TEST(Worker, SearchOnAMissingPortLogsWhy) {
    SimRig s({});
    WorkerRig& r = s.rig;
    r.StartAndScan();
    r.host.SetPortBoxText("/nonexistent/ttyQVM");
    r.exchange.RequestSearch();
    ASSERT_TRUE(test::Eventually([&] { return r.worker.Finished(); }, kWait, 5ms));
    const std::vector<std::string> calls = r.host.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 3], "log:/nonexistent/ttyQVM: no such device");
    EXPECT_EQ(calls[calls.size() - 2], "stage:stopped");
    EXPECT_EQ(calls.back(), "error:Error open port !!!");
}

// An adapter that hands back every byte sent and no device behind it.
class EchoingAdapter {
public:
    EchoingAdapter()
        : thread_([this] {
              while (!stop_)
                  if (const std::vector<std::uint8_t> bytes = pty_.Receive(8, 10ms); !bytes.empty())
                      pty_.Send(bytes);
          }) {}
    ~EchoingAdapter() {
        stop_ = true;
        thread_.join();
    }
    EchoingAdapter(const EchoingAdapter&) = delete;
    EchoingAdapter& operator=(const EchoingAdapter&) = delete;

    const std::string& PortPath() const { return pty_.PortPath(); }

private:
    test::PtyPair pty_;
    std::atomic<bool> stop_{false};
    std::thread thread_; // last: it uses the pty
};

struct FailedSearch {
    const char* name;
    std::vector<std::string> simArgs; // none: the echoing adapter instead of a simulator
    bool removedDuringSearch;
    const char* cause;     // the start of the reason line
    const char* stopError; // what the worker stops with
};

void PrintTo(const FailedSearch& c, std::ostream* out) { *out << c.name; }

class WorkerFailedSearch : public ::testing::TestWithParam<FailedSearch> {};

// One row per cause: the search logs why nothing answered, from what came
// back, the most likely cause first.
TEST_P(WorkerFailedSearch, SaysWhyWithTheMostLikelyCauseFirst) {
    const FailedSearch& c = GetParam();
    std::optional<EchoingAdapter> adapter;
    std::optional<test::SimProcess> sim;
    if (c.simArgs.empty())
        adapter.emplace();
    else
        sim.emplace(c.simArgs);
    WorkerRig r({adapter ? adapter->PortPath() : sim->PortPath()});
    r.StartAndScan();
    r.exchange.RequestSearch();
    if (c.removedDuringSearch) {
        ASSERT_TRUE(r.host.WaitForCall("log:Search for connected devices...", kWait));
        sim->Stop();
    }
    ASSERT_TRUE(test::Eventually([&] { return r.worker.Finished(); }, 20s, 5ms));
    const std::vector<std::string> reasons = r.host.CallsStartingWith("log:Most likely ");
    ASSERT_EQ(reasons.size(), 1u) << ::testing::PrintToString(r.host.Calls());
    EXPECT_TRUE(reasons[0].starts_with(std::string("log:Most likely ") + c.cause)) << reasons[0];
    const std::vector<std::string> calls = r.host.Calls();
    const auto reason = std::find(calls.begin(), calls.end(), reasons[0]);
    EXPECT_TRUE(reason != calls.begin() && (reason[-1] == kCheckConnection || c.stopError[0] != '\0'))
        << "the reason follows the check message";
    EXPECT_EQ(calls.back(), std::string("error:") + c.stopError);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, WorkerFailedSearch,
    ::testing::Values(
        FailedSearch{"silent", {"--fault", "silent"}, false, "nothing came back: check the wiring, A/B", ""},
        // A pseudo-terminal passes bytes whatever the line settings; a reply
        // spoilt on every try is what a mismatched line brings.
        FailedSearch{"wrong line", {"--fault", "crc"}, false,
                     "bytes came back that are not Modbus frames: the line settings", ""},
        FailedSearch{"echo only", {}, false, "only our own requests came back: the adapter echoes", ""},
        FailedSearch{"exception on the version registers",
                     {"--fault", "exception:8000-8100"},
                     false,
                     "a device answers, but not as this model: it refused the requests (exception 02",
                     "Error read device version !!!"},
        FailedSearch{"port removed", {"--fault", "silent"}, true, "the port went away", ""}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// What came back decides the order: the port gone first, then a refusal,
// a late reply, an echo, noise and silence; each cause seen is named once.
TEST(NoAnswerReason, NamesTheMostLikelyCauseFirstThenTheOthersSeen) {
    ReplyEvidence evidence;
    evidence.Record(TransactionOutcome::Timeout, 0, false, 0);
    evidence.Record(TransactionOutcome::BadCrc, 7, false, 0);
    evidence.Record(TransactionOutcome::Timeout, 3, false, 0);
    evidence.Record(TransactionOutcome::Exception, 5, false, 0x02);
    evidence.Record(TransactionOutcome::Ok, 7, false, 0);
    const std::string why = WhyNoDeviceAnswered(evidence);
    EXPECT_TRUE(why.starts_with("Most likely a device answers, but not as this model: it refused the requests "
                                "(exception 02, illegal data address)"))
        << why;
    const auto noise = why.find("; also bytes came back that are not Modbus frames");
    const auto silence = why.find("; also nothing came back");
    EXPECT_NE(noise, std::string::npos) << why;
    EXPECT_LT(noise, silence) << why;
    EXPECT_EQ(why.find("echoes"), std::string::npos) << "no echo was seen";

    evidence.Record(TransactionOutcome::BadCrc, 7, true, 0);
    evidence.Record(TransactionOutcome::PlatformFailure, 0, false, 0);
    EXPECT_TRUE(WhyNoDeviceAnswered(evidence).starts_with("Most likely the port went away"));
    EXPECT_TRUE(WhyNoDeviceAnswered(ReplyEvidence{}).starts_with("Most likely nothing came back"))
        << "a search of no address at all";
    EXPECT_EQ(AnswersSlowly(308), "the device answers slowly (about 300 ms)");
    EXPECT_EQ(AnswersSlowly(330), "the device answers slowly (about 350 ms)");
    EXPECT_EQ(AnswersSlowly(3), "the device answers slowly (about 50 ms)");
}

// Through a gateway the causes are the gateway's: its mode and serial side,
// never an adapter or Detect; its own 0x0A and 0x0B say no device behind it
// answered, which is no refusal by a device of another model.
TEST(NoAnswerReason, ThroughAGatewayNamesTheGatewaysCauses) {
    using enum TransactionOutcome;
    const struct {
        const char* name;
        TransactionOutcome outcome;
        std::size_t received;
        std::uint8_t code;
        const char* cause;
    } cases[] = {
        {"silent", Timeout, 0, 0, "the gateway takes the connection, but nothing came back through it: check the mode"},
        {"noise", BadCrc, 5, 0, "bytes came back through the gateway that are not Modbus frames: check the mode"},
        {"no device behind", Exception, 9, 0x0B,
         "the gateway answers, but no device behind it does (exception 0B, no answer from the device behind the "
         "gateway): check the line settings set in the gateway"},
        {"no path", Exception, 9, 0x0A, "the gateway answers, but no device behind it does (exception 0A"},
        {"closed", PlatformFailure, 0, 0, "the gateway closed the connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyEvidence evidence;
        evidence.throughGateway = true;
        evidence.Record(c.outcome, c.received, false, c.code);
        const std::string why = WhyNoDeviceAnswered(evidence);
        EXPECT_TRUE(why.starts_with(std::string("Most likely ") + c.cause)) << why;
        for (const char* serial : {"Detect", "adapter", "not as this model"})
            EXPECT_EQ(why.find(serial), std::string::npos) << why;
    }
}

struct SlowSearch {
    const char* name;
    std::uint8_t remembered; // 0: none, the late reply points at the device
    int searchReplyTimeoutMs;
    const char* delay;
};

void PrintTo(const SlowSearch& c, std::ostream* out) { *out << c.name; }

class WorkerSlowSearch : public ::testing::TestWithParam<SlowSearch> {};

// A device that answers later than the search waits is asked once more with
// the poll's reply timeout, found, and said to be slow with the time taken.
TEST_P(WorkerSlowSearch, FindsTheDeviceWithThePollsTimeoutAndSaysItIsSlow) {
    const SlowSearch& c = GetParam();
    WorkerTiming timing = FastWorkerTiming();
    timing.searchReplyTimeoutMs = c.searchReplyTimeoutMs;
    timing.deviceReplyTimeoutMs = 1000;
    SimRig s({"--steady", "--fault", std::string("delay:") + c.delay}, timing,
             [&c](WorkerOptions& o) { o.firstAddress = c.remembered; });
    WorkerRig& r = s.rig;
    r.StartAndScan();
    r.exchange.RequestSearch();
    ASSERT_TRUE(r.host.WaitForCall("start:on", 60s)) << ::testing::PrintToString(r.host.Calls());
    EXPECT_EQ(r.host.CallsStartingWith("adrbox.add:"), std::vector<std::string>{"adrbox.add:1"});
    const std::vector<std::string> slow = r.host.CallsStartingWith("log:Address 1: the device answers slowly (about ");
    ASSERT_EQ(slow.size(), 1u);
    std::smatch ms;
    ASSERT_TRUE(std::regex_search(slow[0], ms, std::regex(R"(about (\d+) ms\)$)"))) << slow[0];
    EXPECT_GE(std::stoi(ms[1]), std::stoi(c.delay)) << slow[0];
    EXPECT_LE(std::stoi(ms[1]), std::stoi(c.delay) + 100) << slow[0];
    EXPECT_EQ(r.host.CallsStartingWith("log:Most likely"), std::vector<std::string>{});
    EXPECT_EQ(r.Image().Snapshot().firmware, "\"2.10\"");
}

INSTANTIATE_TEST_SUITE_P(Devices, WorkerSlowSearch,
                         ::testing::Values(SlowSearch{"remembered", 1, 20, "100"},
                                           SlowSearch{"pointed at by its late reply", 0, 60, "100"}),
                         [](const auto& info) { return info.param.remembered != 0 ? "Remembered" : "LateReply"; });

TEST(Worker, AddressBoxOpenReadsThatSlaveSilentlyKeepsItOnBadTextAndYieldsToSearch) {
    SimRig s({"--slaves", test::SlavesAllBut(kSilent), "--steady", "--version", "3.01\\r\\nTH-30"}, SearchTiming());
    WorkerRig& r = s.rig;
    r.StartAndScan();
    const std::size_t afterScan = r.host.CallCount();
    r.host.SetAdrBoxText("5");
    ASSERT_TRUE(test::Eventually([&] { return r.Image().Snapshot().model == "\"TH-30\""; }, kWait, 5ms));
    EXPECT_EQ(r.Image().Snapshot().firmware, "\"3.01\"");
    EXPECT_TRUE(s.sim.WaitForLine("read fc=3 slave=5 reg=8000", kWait));
    // Start comes on once the version is read; Search goes off.
    ASSERT_TRUE(r.host.WaitForCall("stage:device ready", kWait, afterScan));
    const std::vector<std::string> calls = r.host.Calls();
    for (std::size_t i = afterScan; i < calls.size(); ++i)
        EXPECT_FALSE(calls[i].starts_with("log:")) << calls[i];
    EXPECT_EQ(CountOf(calls, "start:on"), 1u);
    EXPECT_EQ(CountOf(calls, "search:off"), 1u);

    r.host.SetAdrBoxText("abc");
    r.exchange.EnablePolling();
    const std::size_t from = s.sim.LineCount();
    EXPECT_TRUE(s.sim.WaitForLine("read fc=4 slave=5 reg=0", kWait, from)) << "slave 5 is still polled";
    EXPECT_TRUE(test::Eventually([&] { return r.Image().Snapshot().addr_rs485 == 5; }, kWait, 5ms));
    EXPECT_FALSE(r.worker.Finished());

    // The port the address-box open left open is closed before the search
    // opens it; with polling on, the first device found ends the search.
    const std::size_t beforeSearch = r.host.CallCount();
    r.exchange.RequestSearch();
    ASSERT_TRUE(r.host.WaitForCall("stage:device ready", 15s, beforeSearch));
    EXPECT_EQ(r.host.CallsStartingWith("error:"), std::vector<std::string>{});
    EXPECT_EQ(r.host.CallsStartingWith("log:Search stopped by Start after ").size(), 1u);
}

// Register 8000 holds 0: the text is empty, which is no failure, and 8001
// is never asked for (qvm-sim, like a device, refuses a read of no registers).
TEST(Worker, EmptyVersionTextIsReadAndTheDevicePolled) {
    SimRig s({"--steady", "--version", ""});
    WorkerRig& r = s.rig;
    r.OpenAddress("1", true);
    ASSERT_TRUE(test::Eventually([&] { return r.Decoded(); }, kWait, 5ms));
    EXPECT_EQ(r.Image().Snapshot().firmware, "\"\"");
    EXPECT_EQ(r.Image().Snapshot().model, "\"\"");
    EXPECT_EQ(r.host.CallsStartingWith("error:"), std::vector<std::string>{});
    EXPECT_FALSE(r.worker.Finished());
    EXPECT_TRUE(s.sim.WaitForLine("read fc=3 slave=1 reg=8000 count=1", kWait));
    for (const std::string& line : s.sim.Lines())
        EXPECT_EQ(line.find("reg=8001"), std::string::npos) << line;
}

TEST(Worker, StopEndsQuicklyAndClosesThePort) {
    WorkerTiming timing = FastWorkerTiming();
    timing.cyclePause = 1000ms; // the program's own pace
    SimRig s({"--steady"}, timing);
    WorkerRig& r = s.rig;
    r.OpenAddress("1", true);
    ASSERT_TRUE(test::Eventually([&] { return r.Decoded(); }, kWait, 5ms));
    const auto start = Clock::now();
    r.worker.Stop();
    EXPECT_LT(Clock::now() - start, 500ms) << "the cycle pause does not hold the stop back";
    EXPECT_TRUE(r.worker.Finished());
    EXPECT_TRUE(PortIsFree(s.sim.PortPath()));
}

std::string LinkPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("qvm-worker-" + name + "-" + std::to_string(::getpid())))
        .string();
}

TEST(Worker, UnpluggedDeviceIsReopenedAndPollingResumes) {
    const std::string link = LinkPath("link");
    WorkerTiming timing = FastWorkerTiming();
    timing.writeLifetime = 100ms;
    std::optional<test::SimProcess> sim(std::in_place, std::vector<std::string>{"--steady", "--link", link});
    WorkerRig r({link}, timing);
    r.OpenAddress("1", true);
    ASSERT_TRUE(test::Eventually([&] { return r.ReadOf(&DATA_QVM::uplimit) == ReadAge::Kind::Fresh; }, kWait, 5ms));
    EXPECT_TRUE(r.DeviceAnswers());

    sim->Stop();
    const std::string lost = "log:Port " + link + " lost, trying to reopen...";
    ASSERT_TRUE(r.host.WaitForCall(lost, kWait));
    EXPECT_FALSE(r.DeviceAnswers());
    EXPECT_TRUE(test::Eventually([&] { return r.ReadOf(&DATA_QVM::uplimit) == ReadAge::Kind::Stale; }, kWait, 5ms))
        << "while the port is gone nothing is current";
    EXPECT_EQ(r.Image().Snapshot().temperature, kNoReading);
    std::this_thread::sleep_for(100ms); // a few cycles with the device gone
    r.exchange.Writes().Push({2001, 42});
    EXPECT_TRUE(r.host.WaitForCall("error:Error write register !!!", kWait)) << "no port: the write fails at once";
    EXPECT_TRUE(test::Eventually([&] { return r.exchange.Writes().Counts().failed == 1; }, kWait, 5ms));
    std::this_thread::sleep_for(2 * timing.writeLifetime);

    sim.emplace(std::vector<std::string>{"--steady", "--link", link});
    ASSERT_TRUE(r.host.WaitForCall("log:Port " + link + " reopened", kWait));
    EXPECT_TRUE(sim->WaitForLine("read fc=3 slave=1 reg=3000 count=3", kWait)) << "polling resumed";
    EXPECT_TRUE(test::Eventually([&] { return r.ReadOf(&DATA_QVM::uplimit) == ReadAge::Kind::Fresh; }, kWait, 5ms));
    EXPECT_TRUE(r.DeviceAnswers());
    for (const std::string& line : sim->Lines())
        EXPECT_EQ(line.find("reg=2001"), std::string::npos) << "the failed write reached the device: " << line;

    const std::vector<std::string> calls = r.host.Calls();
    EXPECT_EQ(CountOf(calls, lost), 1u);
    EXPECT_EQ(CountOf(calls, "log:Port " + link + " reopened"), 1u);
    EXPECT_GE(r.worker.Statistics().platformFailures, 1u);
    EXPECT_FALSE(r.worker.Finished());
    r.worker.Stop();
}

// A cycle of a slow device outlasts the write's lifetime, so a write pushed
// as the cycle begins is still queued when its lifetime ends.
TEST(Worker, WriteQueuedBeyondItsLifetimeIsDroppedAndNamed) {
    WorkerTiming timing = FastWorkerTiming();
    timing.cyclePause = 1000ms; // room for every group in a cycle
    timing.writeLifetime = 150ms;
    // The write comes as the first poll asks for its second group: on the
    // worker's own thread, so that fifteen slow groups are still to come
    // however late the test's thread would see the poll.
    std::function<void()> atSecondGroup;
    SimRig s({"--steady", "--fault", "delay:30"}, timing, [&atSecondGroup](WorkerOptions& o) {
        o.trace = [&atSecondGroup, trace = o.trace](const std::string& line) {
            trace(line);
            if (line.starts_with("> 01 04 00 0A") && atSecondGroup)
                std::exchange(atSecondGroup, nullptr)();
        };
    });
    WorkerRig& r = s.rig;
    atSecondGroup = [&] { r.exchange.Writes().Push({2001, 42}); };
    r.OpenAddress("1", true);
    ASSERT_TRUE(r.host.WaitForCall("error:Error write 2001 register !!!", kWait));
    // The cycle after the drop: the write would have gone out before it.
    const std::size_t from = s.sim.LineCount();
    ASSERT_TRUE(s.sim.WaitForLine("read fc=4 slave=1 reg=0", kWait, from));
    for (const std::string& line : s.sim.Lines())
        EXPECT_TRUE(line.starts_with("read")) << "the dropped write reached the device: " << line;
    EXPECT_FALSE(r.exchange.Writes().WriteRequest());
}

// A device whose replies come later than the reply timeout: nothing has
// come when the wait ends, so it is absent, and no late reply passes for
// the next request's (temperature and humidity have the same reply head;
// so do the one-register groups 1003 to 1006 and the display pages).
TEST(Worker, LateDeviceGivesFailuresNeverAValueInTheWrongField) {
    const std::string link = LinkPath("late");
    WorkerTiming timing = FastWorkerTiming();
    timing.addressOpenReplyTimeoutMs = 80;
    std::optional<test::SimProcess> sim(std::in_place, std::vector<std::string>{"--steady", "--link", link});
    WorkerRig r({link}, timing);
    r.OpenAddress("1", true);
    ASSERT_TRUE(test::Eventually([&] { return r.ReadOf(&DATA_QVM::uplimit) == ReadAge::Kind::Fresh; }, kWait, 5ms));
    const DATA_QVM onTime = r.Image().Snapshot();

    // The same device, now answering 120 ms late.
    sim->Stop();
    ASSERT_TRUE(r.host.WaitForCall("log:Port " + link + " lost, trying to reopen...", kWait));
    sim.emplace(std::vector<std::string>{"--steady", "--link", link, "--fault", "delay:120"});
    ASSERT_TRUE(r.host.WaitForCall("log:Port " + link + " reopened", kWait));
    ASSERT_TRUE(r.host.WaitForCallStartingWith("log:Address 1 stopped answering", kWait));
    // Asked again twice, each answered too late.
    const auto tries = [&] {
        const std::vector<std::string> lines = sim->Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.starts_with("read fc=4 slave=1 reg=0 "); });
    };
    ASSERT_TRUE(test::Eventually([&] { return tries() >= 3; }, kWait, 5ms));

    const DATA_QVM late = r.Image().Snapshot();
    EXPECT_EQ(late.temperature, kNoReading) << "no reading, and never an old one";
    EXPECT_EQ(late.humidity, kNoReading);
    EXPECT_EQ(late.rs485_parity, onTime.rs485_parity);
    EXPECT_EQ(late.usb_bdrate, onTime.usb_bdrate);
    EXPECT_EQ(late.tunit, onTime.tunit);
    EXPECT_EQ(late.mode0_offset, onTime.mode0_offset);
    EXPECT_EQ(late.mode1_offset, onTime.mode1_offset);
    EXPECT_EQ(late.mode2_offset, onTime.mode2_offset);
    EXPECT_EQ(late.mode0_offsetHu, onTime.mode0_offsetHu);
    EXPECT_FALSE(r.host.CallsStartingWith("error:Error read").empty());
    EXPECT_EQ(r.host.CallsStartingWith("log:Address 1 answers again"), std::vector<std::string>{});
    r.worker.Stop();
}

} // namespace
} // namespace qvm

namespace qvm {
namespace {

// ------------------------------------------------- line-settings sweep

// The worker's sweep against a simulator that answers only on its own line,
// the line found kept as the settings file would keep it.
struct SweepRig {
    explicit SweepRig(std::vector<std::string> simArgs, bool acceptOffer = false,
                      WorkerTiming timing = FastWorkerTiming(), std::uint8_t remembered = 0)
        : s(std::move(simArgs), timing, [this, acceptOffer, remembered](WorkerOptions& options) {
              options.firstAddress = remembered;
              options.offerSweep = [this, acceptOffer](const std::string& question) {
                  s.rig.host.Note("offer:" + question);
                  return acceptOffer;
              };
              options.keepLine = [this](const LineSettings& line) {
                  kept.push_back(line);
                  return std::string();
              };
          }) {}

    std::vector<LineSettings> kept; // touched on the fake's main thread only while the worker waits
    SimRig s;
};

TEST(WorkerSweep, FindsTheDeviceOnItsOwnLineAndKeepsThatLine) {
    struct Case {
        const char* name;
        std::vector<std::string> simArgs;
        std::string lastUsed; // the address box before the sweep
        std::uint8_t remembered;
        LineSettings found;
        std::string summary;
        std::string trying; // how the log line of the line found begins
        std::string slave;
    };
    // Even and none look alike on a pseudo-terminal: a device at 4800 none
    // is found at 4800 even, tried first (the fake port's sweep test tells
    // them apart).
    const Case cases[] = {
        {"At4800NoneAddress9",
         {"--strict-line", "--baud", "4800", "--parity", "N", "--slaves", "9"},
         "9",
         0,
         {4800, 2, 0, 8},
         "4800,Even,8,1",
         "log:Trying 4800,Even,8,1 (pass 1 of 2, setting 11 of 27, ",
         "9"},
        // The address remembered is a likely one, as the address box's is.
        {"At4800NoneAddress9Remembered",
         {"--strict-line", "--baud", "4800", "--parity", "N", "--slaves", "9"},
         "0",
         9,
         {4800, 2, 0, 8},
         "4800,Even,8,1",
         "log:Trying 4800,Even,8,1 (pass 1 of 2, setting 11 of 27, ",
         "9"},
        {"At115200OddAddress247",
         {"--strict-line", "--baud", "115200", "--parity", "O", "--slaves", "247"},
         "0",
         0,
         {115200, 1, 0, 8},
         "115200,Odd,8,1",
         "log:Trying 115200,Odd,8,1 (pass 1 of 2, setting 22 of 27, ",
         "247"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepRig sweep(c.simArgs, false, FastWorkerTiming(), c.remembered);
        WorkerRig& r = sweep.s.rig;
        // Both before the scan ends, so that the first cycle takes the
        // address as the last used one together with the request.
        r.host.SetAdrBoxText(c.lastUsed);
        r.exchange.RequestDetect();
        r.worker.Start();
        ASSERT_TRUE(r.host.WaitForCall("start:on", 30s)) << ::testing::PrintToString(r.host.CallsStartingWith("log:"));
        const std::vector<std::string> calls = r.host.Calls();
        EXPECT_EQ(r.host.CallsStartingWith("log:Trying 19200,Even,8,1 (pass 1 of 2, setting 1 of 27, ").size(), 1u);
        EXPECT_EQ(r.host.CallsStartingWith(c.trying).size(), 1u);
        EXPECT_EQ(r.host.CallsStartingWith("log:No device at the likely addresses").size(), 0u) << "no second pass";
        EXPECT_EQ(CountOf(calls, "log:Device found at " + c.summary + ", address " + c.slave), 1u);
        EXPECT_EQ(CountOf(calls, "label3:" + c.summary), 1u);
        EXPECT_EQ(r.host.CallsStartingWith("adrbox.add:"), std::vector<std::string>{"adrbox.add:" + c.slave});
        EXPECT_EQ(sweep.kept, std::vector<LineSettings>{c.found});
        EXPECT_EQ(r.exchange.Line(), c.found);
        EXPECT_EQ(r.Image().Snapshot().firmware, "\"2.10\"") << "the version is read on the line found";
        EXPECT_EQ(r.host.CallsStartingWith("error:"), std::vector<std::string>{});
        EXPECT_EQ(r.host.CallsStartingWith("offer:"), std::vector<std::string>{});

        // Start polls on the line found.
        r.exchange.EnablePolling();
        EXPECT_TRUE(test::Eventually([&] { return r.Decoded(); }, kWait, 5ms));
    }
}

// At a slow baud rate a probe and its reply take longer on the wire than the
// search's reply timeout, and the sweep waits for them too. A
// pseudo-terminal has no wire: the device's late answer stands in for it.
TEST(WorkerSweep, WaitsForTheWireAtASlowBaudRate) {
    WorkerTiming timing = FastWorkerTiming();
    timing.sweepWaitsForTheWire = true;
    SweepRig sweep({"--strict-line", "--baud", "1200", "--fault", "delay:60"}, false, timing);
    WorkerRig& r = sweep.s.rig;
    r.exchange.RequestDetect();
    r.worker.Start();
    ASSERT_TRUE(r.host.WaitForCall("start:on", 30s)) << ::testing::PrintToString(r.host.CallsStartingWith("log:"));
    EXPECT_EQ(CountOf(r.host.Calls(), "log:Device found at 1200,Even,8,1, address 1"), 1u);
    EXPECT_EQ(sweep.kept, (std::vector<LineSettings>{{1200, 2, 0, 8}}));
}

TEST(WorkerSweep, OfferedAfterASearchFindingNothingAndDeclinedEndsAsBefore) {
    SweepRig sweep({"--strict-line", "--baud", "9600", "--parity", "N"});
    WorkerRig& r = sweep.s.rig;
    r.StartAndScan();
    r.exchange.RequestSearch();
    ASSERT_TRUE(test::Eventually([&] { return r.worker.Finished(); }, 30s, 5ms));
    const std::vector<std::string> calls = r.host.Calls();
    // The advice to restart comes only once the offer is declined.
    const auto offer = std::find(calls.begin(), calls.end(),
                                 "offer:No device answers at 19200,Even,8,1. Search every line setting? (at most "
                                 "about 3 minutes)");
    ASSERT_NE(offer, calls.end()) << ::testing::PrintToString(r.host.CallsStartingWith("offer:"));
    const auto check = std::find(offer, calls.end(), kCheckConnection);
    ASSERT_NE(check, calls.end());
    EXPECT_NE(std::find(check, calls.end(), "stage:stopped"), calls.end());
    EXPECT_EQ(calls.back(), "error:");
    EXPECT_TRUE(r.host.CallsStartingWith("log:Trying").empty());
    EXPECT_TRUE(sweep.kept.empty());
}

TEST(WorkerSweep, OfferAcceptedSweepsOnFromTheSearch) {
    SweepRig sweep({"--strict-line", "--baud", "9600", "--parity", "N"}, true);
    WorkerRig& r = sweep.s.rig;
    r.StartAndScan();
    r.exchange.RequestSearch();
    ASSERT_TRUE(r.host.WaitForCall("start:on", 30s));
    EXPECT_EQ(r.host.CallsStartingWith("offer:").size(), 1u);
    const LineSettings found{9600, 0, 0, 8};
    EXPECT_EQ(sweep.kept, std::vector<LineSettings>{found});
    EXPECT_EQ(CountOf(r.host.Calls(), "log:Device found at 9600,None,8,1, address 1"), 1u);
}

TEST(WorkerSweep, NothingFoundSaysWhatWasTriedAndStops) {
    WorkerTiming timing = FastWorkerTiming();
    timing.searchReplyTimeoutMs = 1;
    SimRig s({"--fault", "silent"}, timing);
    WorkerRig& r = s.rig;
    r.exchange.RequestDetect();
    r.worker.Start();
    ASSERT_TRUE(test::Eventually([&] { return r.worker.Finished(); }, 60s, 20ms));
    const std::vector<std::string> calls = r.host.Calls();
    EXPECT_EQ(CountOf(calls, "log:No device at the likely addresses; trying every address 1-247..."), 1u);
    EXPECT_EQ(r.host.CallsStartingWith("log:Trying 14400,Odd,8,1 (pass 1 of 2, setting 27 of 27, ").size(), 1u);
    EXPECT_EQ(r.host.CallsStartingWith("log:Trying 14400,Odd,8,1 (pass 2 of 2, setting 27 of 27, ").size(), 1u);
    EXPECT_EQ(CountOf(calls, "log:No device answers on " + s.sim.PortPath() +
                                 " at any of 27 line settings (1200 to 115200 bit/s, parity none, odd and even), "
                                 "addresses 1 to 247"),
              1u);
    EXPECT_EQ(CountOf(calls, kCheckConnection), 1u);
    EXPECT_EQ(CountOf(calls, "gauge.progress:" + std::to_string(27 * 247)), 1u);
    EXPECT_EQ(calls.back(), "error:");
    EXPECT_TRUE(PortIsFree(s.sim.PortPath()));
}

TEST(WorkerSweep, StopEndsTheSweepMidPass) {
    SimRig s({"--fault", "silent"}, WorkerTiming{});
    WorkerRig& r = s.rig;
    r.exchange.RequestDetect();
    r.worker.Start();
    ASSERT_TRUE(r.host.WaitForCallStartingWith("log:Trying 9600,Even,8,1 (pass 1 of 2, setting 3 of 27, ", 10s));
    const auto start = Clock::now();
    r.worker.Stop();
    EXPECT_LT(Clock::now() - start, 500ms) << "within one probe";
    EXPECT_TRUE(r.worker.Finished());
    EXPECT_TRUE(PortIsFree(s.sim.PortPath()));
}

} // namespace
} // namespace qvm
