// The master against qvm-sim, whose Modbus slave is libmodbus: our frames
// checked by code we did not write, faults included.
#include "DecodeRegisterMirror.h"
#include "Eventually.h"
#include "FakeWorkerHost.h"
#include "ModbusMaster.h"
#include "ModbusProtocol.h"
#include "PortWorld.h"
#include "SerialPort.h"
#include "SimProcess.h"
#include "TModbus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace qvm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kTimeoutMs = 250;

class SimLink {
public:
    explicit SimLink(std::vector<std::string> simArgs, std::int32_t baud = 19200) : sim(std::move(simArgs)) {
        if (port.OpenPort(sim.PortPath(), baud, 2, 0, 8, kTimeoutMs) != kLinkOk)
            throw std::runtime_error(port.LastOpenError());
    }

    // One register read, with how long it took.
    std::pair<std::int32_t, Clock::duration> TimedRead(std::uint8_t slave, std::int32_t reg, std::uint8_t* dest) {
        const auto start = Clock::now();
        const std::int32_t rc = master.ReadRegisters(dest, slave, kFcReadHoldingRegisters, reg, 1);
        return {rc, Clock::now() - start};
    }

    test::PortWorld world;
    test::SimProcess sim;
    SerialPort port;
    ModbusMaster master{port};
};

// Every group read through libmodbus's slave and decoded: each lands in its
// fields, judged by values the simulated device holds, not by the group table
// that the program and the simulator share.
TEST(ModbusSim, PollsEveryGroupIntoItsFieldsAndReadsTheVersion) {
    SimLink link({"--steady", "--version", "2.10\\r\\nTH-20"});
    // Letters that decode to something else than their factory values, or a
    // register left at zero, would (1005 is reported at 1013).
    for (const auto& [reg, letter] : {std::pair{1003, 'O'}, std::pair{1005, 'O'}, std::pair{1006, 'F'}})
        ASSERT_EQ(link.master.WriteSingleRegister(letter, 1, reg), kLinkOk) << reg;
    RegisterMirror mirror{};
    for (const RegisterGroup& g : kRegisterGroups) {
        EXPECT_EQ(
            link.master.ReadRegisters(mirror.data() + g.mirrorOffset, 1, g.functionCode, g.startRegister, g.count),
            kLinkOk)
            << g.name;
    }
    DATA_QVM image;
    DecodeRegisterMirror(mirror, GroupSet().set(), image);

    struct Field {
        const char* name;
        std::int64_t decoded;
        std::int64_t held; // what the device holds there
    };
    // At least one field per group; the first and the last register of the longer ones.
    const Field fields[] = {
        {"temperature (0)", image.temperature, 235},
        {"humidity (10)", image.humidity, 450},
        {"relay1_OnOff (100)", image.relay1_OnOff, 1},
        {"relay1On (103)", image.relay1On, 250},
        {"sens1_hum_addr (116)", image.sens1_hum_addr, 1},
        {"sens2_id (121)", image.sens2_id, 3},
        {"sens2_hum_addr (124)", image.sens2_hum_addr, 1},
        {"addr_rs485 (1000)", image.addr_rs485, 1},
        {"rs485_bdrate (1001)", image.rs485_bdrate, 3},
        {"rs485_parity (1003)", image.rs485_parity, 1},
        {"usb_bdrate (1011)", image.usb_bdrate, 3},
        {"usb_parity (1013)", image.usb_parity, 1},
        {"tunit (1006)", image.tunit, 1},
        {"mode0_uplimit (2001)", image.mode0_uplimit, 300},
        {"mode0_dspcolor (2006)", image.mode0_dspcolor, 1},
        {"mode1_offset (2015)", image.mode1_offset, 5},
        {"mode1_dspcolor (2021)", image.mode1_dspcolor, 2},
        {"mode2_offset (2030)", image.mode2_offset, -10},
        {"mode2_dspcolor (2036)", image.mode2_dspcolor, 4},
        {"mode0_uplimitHu (2201)", image.mode0_uplimitHu, 700},
        {"mode1_offsetHu (2215)", image.mode1_offsetHu, 10},
        {"mode2_offsetHu (2230)", image.mode2_offsetHu, -20},
        {"mode2_dspcolorHu (2236)", image.mode2_dspcolorHu, 4},
        {"brlevel (3001)", image.brlevel, 5},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.decoded, f.held) << f.name;

    std::uint8_t version[ModbusMaster::kVersionBufferSize] = {};
    ASSERT_EQ(link.master.ReadDeviceVersion(1, version), kLinkOk);
    EXPECT_STREQ(reinterpret_cast<const char*>(version), "2.10\r\nTH-20");
}

TEST(ModbusSim, WriteIsEchoedAndApplied) {
    SimLink link({"--steady"});
    ASSERT_EQ(link.master.WriteSingleRegister(-15, 1, 2015), kLinkOk);
    EXPECT_TRUE(link.sim.WaitForLine("fc=6 slave=1 reg=2015 value=65521", 1s));
    std::uint8_t value[2] = {};
    ASSERT_EQ(link.master.ReadRegisters(value, 1, kFcReadHoldingRegisters, 2015, 1), kLinkOk);
    EXPECT_EQ(value[0] << 8 | value[1], 0xFFF1);

    // The USB port's settings are written at 1004 and read back at 1011.
    ASSERT_EQ(link.master.WriteSingleRegister(3, 1, 1004), kLinkOk);
    ASSERT_EQ(link.master.ReadRegisters(value, 1, kFcReadHoldingRegisters, 1011, 1), kLinkOk);
    EXPECT_EQ(value[1], 3);
}

TEST(ModbusSim, OnlyItsOwnSlavesAnswer) {
    SimLink link({"--steady", "--slaves", "1,5"});
    std::uint8_t value[2];
    EXPECT_EQ(link.TimedRead(1, 1000, value).first, kLinkOk);
    EXPECT_EQ(link.TimedRead(3, 1000, value).first, kLinkShort);
    EXPECT_EQ(link.TimedRead(5, 1000, value).first, kLinkOk);
    EXPECT_EQ(link.TimedRead(4, 1000, value).first, kLinkShort);
    EXPECT_EQ(link.TimedRead(1, 1000, value).first, kLinkOk) << "a probe of an absent address leaves no trace";
}

struct FaultCase {
    const char* fault;
    std::int32_t reg;
    std::int32_t result;
    bool waitsOutTheTimeout;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault; }

class ModbusSimFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ModbusSimFault, GivesItsCodeWithinTheReplyTimeout) {
    const FaultCase& c = GetParam();
    SimLink link({"--steady", "--fault", c.fault});
    std::uint8_t value[2] = {0xEE, 0xEE};
    const auto [rc, took] = link.TimedRead(1, c.reg, value);
    EXPECT_EQ(rc, c.result);
    if (c.waitsOutTheTimeout) {
        EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs));
    }
    EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs + 400));
    if (c.result != kLinkOk) {
        EXPECT_EQ(value[0], 0xEE) << "a failed read leaves the destination alone";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ModbusSimFault,
                         ::testing::Values(FaultCase{"silent", 1000, kLinkShort, true},
                                           FaultCase{"crc", 1000, kLinkFailed, false},
                                           FaultCase{"exception:1000-1001", 1000, kLinkFailed, false},
                                           FaultCase{"exception:1000-1000:4", 1000, kLinkFailed, false},
                                           FaultCase{"exception:1000-1001", 1003, kLinkOk, false},
                                           FaultCase{"delay:400", 1000, kLinkShort, true},
                                           FaultCase{"delay:50", 1000, kLinkOk, false},
                                           FaultCase{"stray", 1000, kLinkOk, false}),
                         [](const auto& info) {
                             std::string name = std::string(info.param.fault) + "_" + std::to_string(info.param.reg);
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Every second reply has a bad CRC: each failure costs one transaction only.
TEST(ModbusSim, LinkRecoversRightAfterACorruptReply) {
    SimLink link({"--steady", "--fault", "crc:2"});
    std::uint8_t value[2];
    std::vector<std::int32_t> results;
    for (int i = 0; i < 6; ++i)
        results.push_back(link.TimedRead(1, 1000, value).first);
    EXPECT_EQ(results, (std::vector<std::int32_t>{kLinkOk, kLinkFailed, kLinkOk, kLinkFailed, kLinkOk, kLinkFailed}));
}

// A reply that arrives after its read gave up must not be taken for the
// answer to the next request.
TEST(ModbusSim, LateReplyIsNotTakenForTheNextOne) {
    SimLink link({"--steady", "--fault", "delay:350"});
    std::uint8_t value[2];
    EXPECT_EQ(link.TimedRead(1, 1000, value).first, kLinkShort);
    std::this_thread::sleep_for(200ms); // the late reply to 1000 lands now
    EXPECT_EQ(link.TimedRead(1, 1003, value).first, kLinkShort) << "the late reply to 1000 was accepted for 1003";
}

// The quiet before each request, as the device sees it: from the moment its
// reply went to the moment the next request came, by the simulator's clock.
class SimFrameSilence : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(SimFrameSilence, EveryRequestComesAfterTheSilenceOfTheLine) {
    const std::int32_t baud = GetParam();
    SimLink link({"--steady", "--timestamps"}, baud);
    constexpr int kReads = 8;
    std::uint8_t value[2];
    for (int n = 0; n < kReads; ++n)
        ASSERT_EQ(link.master.ReadRegisters(value, 1, kFcReadHoldingRegisters, 1000, 1), kLinkOk);
    ASSERT_TRUE(link.sim.WaitForLine("replied at=", 1s, 2 * kReads - 1));

    std::optional<std::chrono::microseconds> replied;
    int gaps = 0;
    for (const std::string& line : link.sim.Lines()) {
        const auto time = test::SimProcess::LineTime(line);
        if (!time)
            continue;
        if (line.starts_with("replied ")) {
            replied = time;
        } else if (replied) {
            EXPECT_GE(*time - *replied, RtuFrameSilence(baud)) << line;
            ++gaps;
        }
    }
    EXPECT_EQ(gaps, kReads - 1);
}

INSTANTIATE_TEST_SUITE_P(Baud, SimFrameSilence, ::testing::Values(1200, 19200),
                         [](const auto& info) { return std::to_string(info.param); });

// The worker through an adapter that echoes every request, at the line the
// simulated device keeps: the search finds the device, the version is read,
// the poll decodes and a write is made, and the log says once why every
// reply comes after a copy of its request.
class WorkerThroughEcho : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(WorkerThroughEcho, SearchesPollsWritesAndSaysOnceThatTheAdapterEchoes) {
    constexpr auto kWait = 5s;
    const std::int32_t baud = GetParam();
    test::PortWorld world;
    test::SimProcess sim({"--echo", "--steady", "--strict-line", "--baud", std::to_string(baud)});
    ExchangeArea exchange;
    exchange.SetLine({baud, 2, 0, 8});
    DeviceRoster roster;
    test::FakeWorkerHost host{exchange};
    WorkerOptions options;
    options.extraPorts = {sim.PortPath()};
    options.listPorts = [] { return std::vector<std::string>{}; };
    options.timing = FastWorkerTiming();
    // Room for the echo before the reply on a loaded machine.
    options.timing.searchReplyTimeoutMs = 30;
    TModbus worker(host, exchange, roster, options);

    worker.Start();
    ASSERT_TRUE(host.WaitForCall("search:on", kWait));
    exchange.RequestSearch();
    ASSERT_TRUE(host.WaitForCall("start:on", 30s)) << ::testing::PrintToString(host.Calls());
    EXPECT_EQ(host.CallsStartingWith("adrbox.add:"), std::vector<std::string>{"adrbox.add:1"});
    EXPECT_EQ(roster.Chosen().image->Snapshot().model, "\"TH-20\"");

    exchange.EnablePolling();
    ASSERT_TRUE(test::Eventually([&] { return roster.Chosen().image->Snapshot().addr_rs485 == 1; }, kWait, 5ms));
    ASSERT_EQ(exchange.Writes().Push({2015, -15}), WriteQueue::Result::Queued);
    EXPECT_TRUE(test::Eventually([&] { return exchange.Writes().Counts().written == 1; }, kWait, 5ms));
    EXPECT_TRUE(sim.WaitForLine("write fc=6 slave=1 reg=2015 value=65521", kWait));
    const std::size_t afterWrite = sim.LineCount();
    EXPECT_TRUE(sim.WaitForLine("read fc=3 slave=1 reg=3000 count=3", kWait, afterWrite)) << "polling goes on";
    worker.Stop();

    EXPECT_EQ(host.CallsStartingWith("error:"), std::vector<std::string>{});
    const std::vector<std::string> calls = host.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "log:this adapter echoes what it sends"), 1);
}

INSTANTIATE_TEST_SUITE_P(Baud, WorkerThroughEcho, ::testing::Values(4800, 19200),
                         [](const auto& info) { return std::to_string(info.param); });

} // namespace
} // namespace qvm
