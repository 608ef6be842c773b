// The simulator speaks real Modbus RTU: checked with mbpoll, an independent
// master, and with the published example frames written to the terminal as
// they are.
#include "BitwiseCrc.h"
#include "ModbusProtocol.h"
#include "RegisterGroups.h"
#include "RunProgram.h"
#include "SimProcess.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qvm::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Each WaitForLine allows this long for the simulator's report line, well above mbpoll's own
// timeouts of 0.2 to 2 s.
constexpr auto kLineWait = 2s;

// One mbpoll transaction on the simulator's terminal at its default line
// settings, with zero-based register numbers; write values go after the port.
RunResult Mbpoll(const SimProcess& sim, std::vector<std::string> options, std::vector<std::string> writeValues = {},
                 const std::string& timeoutSeconds = "0.5") {
    // The line settings match the simulator's default line, 19200 with even parity, which its
    // ready line reports as 19200,8E1.
    std::vector<std::string> argv{"mbpoll", "-m", "rtu", "-b", "19200", "-P", "even", "-0", "-1", "-o", timeoutSeconds};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(sim.PortPath());
    argv.insert(argv.end(), writeValues.begin(), writeValues.end());
    return RunProgram(argv);
}

// The register values mbpoll printed, in order: "[1000]: \t1" or, above
// 32767, "[2030]: \t65526 (-10)".
std::vector<long> Values(const std::string& output) {
    std::vector<long> values;
    // Each match of "]: \t" is followed by a value 4 characters on. stol stops at the first
    // non-digit, so "65526 (-10)" yields 65526. The next search starts at at + 1 to move past this
    // match.
    for (std::size_t at = output.find("]: \t"); at != std::string::npos; at = output.find("]: \t", at + 1))
        values.push_back(std::stol(output.substr(at + 4)));
    return values;
}

// ---------------------------------------------------------------- reads

struct ReadCase {
    const char* name;
    int slave;
    int function; // 3 holding, 4 input
    int reg;
    std::vector<long> expected;
};
// Makes gtest print only the case name wherever a parameter is shown.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Values from: factory values, the registers file below, the version text
// "1.0\r\nQA" (7 characters, 4 registers, the last padded with a zero byte).
const ReadCase kReadCases[] = {
    {"OwnAddressAndRs485Settings", 1, 3, 1000, {1, 3, 0, 'E'}},
    {"SecondSlaveIsADeviceOfItsOwn", 5, 3, 1000, {5}},
    {"Temperature", 1, 4, 0, {235}},
    {"OneSlavesOwnTemperature", 5, 4, 0, {231}},
    {"HumidityFromRegistersFile", 1, 4, 10, {500}},
    {"UnitLetter", 1, 3, 1006, {'C'}},
    {"UsbSettingsReported", 1, 3, 1011, {3, 0, 'E'}},
    {"NegativeValueFromRegistersFile", 1, 3, 2001, {65535}},
    {"RelaysAndSensor1", 1, 3, 100, {1, 1, 200, 250, 1, 1, 3, 400, 600, 0, 0, 2, 3, 'E', 4, 0, 1}},
    {"DisplayPage2", 1, 3, 2030, {65526, 400, 65486, 0, 3, 1, 4}},
    {"BrightnessDigit", 1, 3, 3000, {'0', 5, 0}},
    {"VersionText", 1, 3, 8000, {4, '1' << 8 | '.', '0' << 8 | '\r', '\n' << 8 | 'Q', 'A' << 8}},
};

class SimReads : public ::testing::TestWithParam<ReadCase> {
protected:
    // One steady simulator serves all read cases, so drift cannot change the expected values, and
    // it serves slaves 1 and 5.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        // The file has a comment line, a blank line and trailing comments. 0x1F4 is 500, the
        // humidity the cases expect. "2001 -1" has no prefix and is read back as a holding
        // register, 65535. "5/" limits a value to slave 5, which is why slave 1 still reads 235 at
        // input 0.
        const fs::path registers = dir_->File("registers.txt", "# test values\n"
                                                               "input:10 0x1F4   # humidity 50.0 %\n"
                                                               "\n"
                                                               "2001 -1\n"
                                                               "5/input:0 231  # slave 5's only\n");
        sim_ = std::make_unique<SimProcess>(std::vector<std::string>{
            "--steady", "--slaves", "1,5", "--version", "1.0\\r\\nQ\\x41", "--registers", registers.string()});
    }
    static void TearDownTestSuite() {
        // The simulator is stopped before the folder holding its registers file is removed.
        sim_.reset();
        dir_.reset();
    }

    static std::unique_ptr<TempDir> dir_;
    static std::unique_ptr<SimProcess> sim_;
};
std::unique_ptr<TempDir> SimReads::dir_;
std::unique_ptr<SimProcess> SimReads::sim_;

TEST_P(SimReads, ServesTheValuesAndReportsTheRead) {
    const ReadCase& c = GetParam();
    // Each case reads exactly as many registers as it has expected values.
    const int count = static_cast<int>(c.expected.size());
    const RunResult r =
        Mbpoll(*sim_, {"-a", std::to_string(c.slave), "-t", c.function == kFcReadInputRegisters ? "3" : "4", "-r",
                       std::to_string(c.reg), "-c", std::to_string(count)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Values(r.output), c.expected) << r.output;
    // Beyond the values, the simulator's report must show the same function, slave, register and
    // count.
    EXPECT_TRUE(sim_->WaitForLine("read fc=" + std::to_string(c.function) + " slave=" + std::to_string(c.slave) +
                                      " reg=" + std::to_string(c.reg) + " count=" + std::to_string(count),
                                  kLineWait));
}

INSTANTIATE_TEST_SUITE_P(Sim, SimReads, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimRegisterMap, ServesEveryGroupTheProgramPolls) {
    SimProcess sim;
    // A fresh default simulator must answer every group the program polls with exactly its count
    // of values.
    for (const RegisterGroup& g : kRegisterGroups) {
        const RunResult r = Mbpoll(sim, {"-t", g.functionCode == kFcReadInputRegisters ? "3" : "4", "-r",
                                         std::to_string(g.startRegister), "-c", std::to_string(g.count)});
        EXPECT_EQ(r.exitCode, 0) << g.name << "\n" << r.output;
        EXPECT_EQ(Values(r.output).size(), static_cast<std::size_t>(g.count)) << g.name;
    }
}

TEST(SimRegisterMap, ReadingsDriftUnlessSteady) {
    // Half a second on, drift has moved the humidity off its base value by a
    // little; a steady device still holds it.
    SimProcess steady({"--steady"});
    SimProcess drifting;
    // Both simulators run for half a second before either is read. The default base humidity is
    // 450, unlike the 500 the registers file sets above, and the drift must stay within 30 of it.
    std::this_thread::sleep_for(500ms);
    const RunResult s = Mbpoll(steady, {"-t", "3", "-r", "10"});
    const RunResult d = Mbpoll(drifting, {"-t", "3", "-r", "10"});
    EXPECT_EQ(Values(s.output), std::vector<long>{450}) << s.output;
    ASSERT_EQ(Values(d.output).size(), 1u) << d.output;
    EXPECT_NE(Values(d.output)[0], 450);
    EXPECT_NEAR(Values(d.output)[0], 450, 30);
}

// --------------------------------------------------------------- writes

TEST(SimWrites, UsbSettingsWrittenAt1004And1005AreReportedAt1011And1013) {
    struct Case {
        int written;
        int reported;
        long value;
    };
    SimProcess sim({"--steady"});
    // 7 written at 1004 must read back at both 1004 and 1011, and 'O' (79) written at 1005 at both
    // 1005 and 1013. value is a long, so the character is sent as its number.
    for (const Case c : {Case{1004, 1011, 7}, Case{1005, 1013, 'O'}}) {
        const std::string value = std::to_string(c.value);
        // Without -t mbpoll uses holding registers, and with one write value it issues function 6,
        // as the expected line shows.
        const RunResult w = Mbpoll(sim, {"-r", std::to_string(c.written)}, {value});
        ASSERT_EQ(w.exitCode, 0) << w.output;
        EXPECT_THAT(w.output, HasSubstr("Written 1 references"));
        EXPECT_TRUE(
            sim.WaitForLine("write fc=6 slave=1 reg=" + std::to_string(c.written) + " value=" + value, kLineWait));
        for (int reg : {c.written, c.reported}) {
            const RunResult r = Mbpoll(sim, {"-r", std::to_string(reg)});
            EXPECT_EQ(Values(r.output), std::vector<long>{c.value}) << reg << "\n" << r.output;
        }
    }
}

TEST(SimWrites, AWriteChangesOnlyTheSlaveItIsFor) {
    SimProcess sim({"--slaves", "1,5"});
    // 65521 is written to slave 5's register 2000; slave 1's register keeps its 0.
    ASSERT_EQ(Mbpoll(sim, {"-a", "5", "-r", "2000"}, {"65521"}).exitCode, 0);
    EXPECT_EQ(Values(Mbpoll(sim, {"-a", "5", "-r", "2000"}).output), std::vector<long>{65521});
    EXPECT_EQ(Values(Mbpoll(sim, {"-a", "1", "-r", "2000"}).output), std::vector<long>{0});
    EXPECT_TRUE(sim.WaitForLine("write fc=6 slave=5 reg=2000 value=65521", kLineWait));
}

// ----------------------------------------------------------- exceptions

struct ExceptionCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> writeValues;
    bool answered;    // with data, not with an exception
    const char* line; // the simulator's whole report line
};
void PrintTo(const ExceptionCase& c, std::ostream* os) { *os << c.name; }

// The suite's simulator answers exception 2 for registers 2000 to 2006, and its report adds
// fault=exception. A read overlapping the range (2006-2007) gets it too, while 2007 onward reads
// normally. Registers outside the map, a read past a block's end, an input register between
// readings and a write to the version text also get exception 2, but without a fault tag. A gap
// inside a block is answered.
const ExceptionCase kExceptionCases[] = {
    {"ReadInFaultRange", {"-r", "2005"}, {}, false, "read fc=3 slave=1 reg=2005 count=1 exception=2 fault=exception"},
    {"ReadOverlappingFaultRange",
     {"-r", "2006", "-c", "2"},
     {},
     false,
     "read fc=3 slave=1 reg=2006 count=2 exception=2 fault=exception"},
    {"ReadAfterFaultRange", {"-r", "2007", "-c", "8"}, {}, true, "read fc=3 slave=1 reg=2007 count=8"},
    {"WriteInFaultRange",
     {"-r", "2003"},
     {"1"},
     false,
     "write fc=6 slave=1 reg=2003 value=1 exception=2 fault=exception"},
    {"ReadOutsideTheMap", {"-r", "5000"}, {}, false, "read fc=3 slave=1 reg=5000 count=1 exception=2"},
    {"ReadGapInsideABlock", {"-r", "117", "-c", "3"}, {}, true, "read fc=3 slave=1 reg=117 count=3"},
    {"ReadPastTheEndOfABlock", {"-r", "2236", "-c", "2"}, {}, false, "read fc=3 slave=1 reg=2236 count=2 exception=2"},
    {"InputRegisterBetweenTheReadings",
     {"-t", "3", "-r", "5"},
     {},
     false,
     "read fc=4 slave=1 reg=5 count=1 exception=2"},
    {"WriteToTheVersionText", {"-r", "8001"}, {"1"}, false, "write fc=6 slave=1 reg=8001 value=1 exception=2"},
};

class SimExceptions : public ::testing::TestWithParam<ExceptionCase> {
protected:
    static void SetUpTestSuite() {
        // The range is inclusive, as the ReadOverlappingFaultRange case at 2006 shows.
        sim_ = std::make_unique<SimProcess>(std::vector<std::string>{"--fault", "exception:2000-2006"});
    }
    static void TearDownTestSuite() { sim_.reset(); }

    static std::unique_ptr<SimProcess> sim_;
};
std::unique_ptr<SimProcess> SimExceptions::sim_;

TEST_P(SimExceptions, AnswersIllegalDataAddressWhereTheDeviceWould) {
    const ExceptionCase& c = GetParam();
    SimProcess& sim = *sim_;
    // This count goes to WaitForLine so that a line left by an earlier case on the shared
    // simulator is not taken for this one's.
    const std::size_t linesBefore = sim.LineCount();
    const RunResult r = Mbpoll(sim, c.options, c.writeValues);
    if (c.answered) {
        EXPECT_EQ(r.exitCode, 0) << r.output;
    } else {
        EXPECT_NE(r.exitCode, 0) << r.output;
        // mbpoll prints this text for exception 2.
        EXPECT_THAT(r.output, HasSubstr("Illegal data address"));
    }
    ASSERT_TRUE(sim.WaitForLine(c.line, kLineWait, linesBefore)) << ::testing::PrintToString(sim.Lines());
    // No other report may follow the expected one.
    EXPECT_EQ(sim.Lines().back(), c.line);
}

INSTANTIATE_TEST_SUITE_P(Sim, SimExceptions, ::testing::ValuesIn(kExceptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --------------------------------------------------------------- slaves

TEST(SimSlaves, AnswersEachOwnAddressAndNoOtherEvenBackToBack) {
    // One mbpoll run asks 3, 5 and 1 in turn, as a device search does: the
    // frame for 3 must not make the simulator skip the next one.
    SimProcess sim({"--slaves", "1,5"});
    // One run polls slaves 3, 5 and 1 with a 0.2 s timeout. 3 is not served, so mbpoll times out
    // on it and exits nonzero, yet 5 and 1 must still answer, each with its own address at 1000.
    const RunResult r = Mbpoll(sim, {"-a", "3,5,1", "-r", "1000"}, {}, "0.2");
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("Connection timed out"));
    EXPECT_THAT(r.output, HasSubstr("-- Polling slave 5...\n[1000]: \t5\n"));
    EXPECT_THAT(r.output, HasSubstr("-- Polling slave 1...\n[1000]: \t1\n"));
    // The last read's line is awaited first so that the whole list is complete before it is
    // compared.
    ASSERT_TRUE(sim.WaitForLine("read fc=3 slave=1 reg=1000 count=1", kLineWait));
    // The lines must be exactly these, in order. "ignored slave=3" shows the frame for 3 was
    // received and dropped without disturbing the next one.
    EXPECT_THAT(sim.Lines(),
                ::testing::ElementsAre(HasSubstr("ready slaves=1,5 line=19200,8E1"), "ignored slave=3",
                                       "read fc=3 slave=5 reg=1000 count=1", "read fc=3 slave=1 reg=1000 count=1"));
}

// SIGUSR1 silences the --silent-slave device, as if unplugged, and the next
// one lets it answer again; the others answer throughout.
TEST(SimSlaves, SilentSlaveFallsSilentAndAnswersAgainAtEachSignal) {
    SimProcess sim({"--slaves", "1,5", "--silent-slave", "5"});
    const auto answers = [&sim](const char* slave) {
        // The short timeout keeps a silenced slave's failed read brief.
        return Mbpoll(sim, {"-a", slave, "-r", "1000"}, {}, "0.2").exitCode == 0;
    };
    EXPECT_TRUE(answers("5"));
    sim.Signal(SIGUSR1);
    // The signal is handled asynchronously, so the simulator's acknowledgement is awaited before
    // asking.
    ASSERT_TRUE(sim.WaitForLine("silenced slave=5", kLineWait));
    EXPECT_FALSE(answers("5"));
    // The silenced slave still receives and reports the request, tagged fault=silent.
    EXPECT_TRUE(sim.WaitForLine("read fc=3 slave=5 reg=1000 count=1 fault=silent", kLineWait));
    // Slave 1 keeps answering while 5 is silent.
    EXPECT_TRUE(answers("1"));
    sim.Signal(SIGUSR1);
    ASSERT_TRUE(sim.WaitForLine("answering slave=5", kLineWait));
    EXPECT_TRUE(answers("5"));
}

// ------------------------------------------------------------ strict line

// mbpoll sets the terminal to its own line before asking; the strict
// simulator (4800 odd) answers only a master on its line. Even and none look
// alike on a pseudo-terminal; stop bits never matter.
TEST(SimStrictLine, AnswersOnlyAMasterOnItsOwnLine) {
    struct Case {
        const char* baud;
        const char* parity;
        const char* stopBits;
        const char* silentLine; // nullptr: answered
    };
    // An answered case must read 1, slave 1's own address at 1000. A refused case names the line
    // the simulator saw, and even and none share one report.
    constexpr Case kCases[] = {
        {"4800", "odd", "1", nullptr},
        {"4800", "odd", "2", nullptr},
        {"19200", "odd", "1", "silent baud=19200 parity=odd"},
        {"4800", "even", "1", "silent baud=4800 parity=even/none"},
        {"4800", "none", "1", "silent baud=4800 parity=even/none"},
    };
    SimProcess sim({"--strict-line", "--baud", "4800", "--parity", "O"});
    // The ready line confirms the strict line before any master asks.
    ASSERT_TRUE(sim.WaitForLine("ready slaves=1 line=4800,8O1 strict", kLineWait));
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.baud) + " " + c.parity + " " + c.stopBits);
        const std::size_t linesBefore = sim.LineCount();
        // RunProgram is called directly because Mbpoll fixes 19200 even parity, whereas here baud,
        // parity and stop bits ("-s") vary.
        const RunResult r = RunProgram({"mbpoll", "-m", "rtu", "-b", c.baud, "-P", c.parity, "-s", c.stopBits, "-0",
                                        "-1", "-o", "0.3", "-r", "1000", sim.PortPath()});
        if (c.silentLine == nullptr) {
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(Values(r.output), std::vector<long>{1});
        } else {
            // On a refused line mbpoll only times out, and the simulator reports what it saw after
            // linesBefore.
            EXPECT_THAT(r.output, HasSubstr("Connection timed out"));
            EXPECT_TRUE(sim.WaitForLine(c.silentLine, kLineWait, linesBefore)) << ::testing::PrintToString(sim.Lines());
        }
    }
}

// --------------------------------------------------------------- faults

TEST(SimFaults, SilentDeviceNeverAnswers) {
    SimProcess sim({"--fault", "silent"});
    const RunResult r = Mbpoll(sim, {"-r", "1000"}, {}, "0.2");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_THAT(r.output, HasSubstr("Connection timed out"));
    EXPECT_TRUE(sim.WaitForLine("read fc=3 slave=1 reg=1000 count=1 fault=silent", kLineWait));
}

TEST(SimFaults, DelayedReplyArrivesNoEarlierThanTheDelay) {
    SimProcess sim({"--fault", "delay:300"});
    const auto start = std::chrono::steady_clock::now();
    // The 2 s timeout outlasts the 300 ms delay, so the reply still arrives. The elapsed time
    // covers the whole mbpoll run, so only a lower bound is checked.
    const RunResult r = Mbpoll(sim, {"-r", "1000"}, {}, "2");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Values(r.output), std::vector<long>{1});
    EXPECT_GE(elapsed, 300ms);
    EXPECT_TRUE(sim.WaitForLine("read fc=3 slave=1 reg=1000 count=1 fault=delay", kLineWait));
}

TEST(SimFaults, IgnoredWriteIsAnsweredButTheRegisterKeepsItsValue) {
    // The range 2001-2001 is a single register.
    SimProcess sim({"--fault", "ignore-writes:2001-2001"});
    // The ignored write still gets a normal reply, so mbpoll exits 0, while the register keeps
    // 300.
    EXPECT_EQ(Mbpoll(sim, {"-r", "2001"}, {"310"}).exitCode, 0);
    EXPECT_TRUE(sim.WaitForLine("write fc=6 slave=1 reg=2001 value=310 fault=ignore-writes", kLineWait));
    EXPECT_EQ(Values(Mbpoll(sim, {"-r", "2001"}).output), std::vector<long>{300});
    EXPECT_EQ(Mbpoll(sim, {"-r", "2002"}, {"110"}).exitCode, 0);
    EXPECT_EQ(Values(Mbpoll(sim, {"-r", "2002"}).output), std::vector<long>{110}) << "only the range keeps its values";
}

TEST(SimFaults, CorruptReplyIsRejectedByTheMaster) {
    // "crc" without a count corrupts the reply here, and mbpoll rejects it as "Invalid CRC";
    // compare crc:2 below.
    SimProcess sim({"--fault", "crc"});
    const RunResult r = Mbpoll(sim, {"-r", "1000"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_THAT(r.output, HasSubstr("Invalid CRC"));
}

// The terminal written and read byte for byte with the published example
// frames: a read of holding register 1000 of slave 1 and its reply, value 5.
class SimRawFrames : public ::testing::Test {
protected:
    using Bytes = std::vector<std::uint8_t>;
    // Each frame ends in its two CRC bytes, as every RTU frame does.
    static inline const Bytes kRead1000{0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A};
    static inline const Bytes kReply5{0x01, 0x03, 0x02, 0x00, 0x05, 0x78, 0x47};

    void Start(std::vector<std::string> args) {
        // The registers file sets 1000 to 5 so that the reply equals kReply5; by default 1000
        // holds the slave address.
        args.insert(args.end(), {"--registers", dir_.File("registers.txt", "1000 5\n").string()});
        sim_ = std::make_unique<SimProcess>(std::move(args));
        // The test opens the terminal itself. O_NOCTTY keeps it from becoming the controlling
        // terminal, and O_CLOEXEC keeps it out of child processes.
        fd_ = open(sim_->PortPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
    }
    // Only an open descriptor is closed. Members are then destroyed in reverse order, so sim_
    // stops before dir_ removes its registers file.
    void TearDown() override {
        if (fd_ >= 0)
            close(fd_);
    }

    void Send(const Bytes& frame) const {
        // A short write counts as a failure; it is not retried.
        EXPECT_EQ(write(fd_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }
    // Every byte from the first one (awaited up to `firstByteWait`) until
    // the line is quiet for 50 ms.
    Bytes Receive(std::chrono::milliseconds firstByteWait) const {
        Bytes got;
        std::array<std::uint8_t, 64> chunk{};
        pollfd readable{fd_, POLLIN, 0};
        // The first poll waits firstByteWait, and each later one 50 ms. The loop therefore ends
        // after 50 ms without bytes, on a read error or at end of file.
        for (auto wait = firstByteWait; poll(&readable, 1, static_cast<int>(wait.count())) > 0; wait = 50ms) {
            const ssize_t n = read(fd_, chunk.data(), chunk.size());
            if (n <= 0)
                break;
            got.insert(got.end(), chunk.begin(), chunk.begin() + n);
        }
        return got;
    }
    Bytes Exchange(const Bytes& frame) const {
        Send(frame);
        // One second for the first byte leaves ample time for the simulator's reply.
        return Receive(1s);
    }

    TempDir dir_;
    std::unique_ptr<SimProcess> sim_;
    int fd_ = -1;
};

TEST_F(SimRawFrames, CrcFaultCorruptsEveryNthReplyOnly) {
    // crc:2 corrupts every second reply, so the first and third exchanges come back intact.
    Start({"--fault", "crc:2"});
    Bytes corrupt = kReply5;
    // The last two bytes of the 7-byte reply are its CRC, and XOR with 0xFF flips every bit of
    // each.
    corrupt[5] ^= 0xFF;
    corrupt[6] ^= 0xFF;
    EXPECT_EQ(Exchange(kRead1000), kReply5);
    EXPECT_EQ(Exchange(kRead1000), corrupt);
    EXPECT_EQ(Exchange(kRead1000), kReply5);
    EXPECT_TRUE(sim_->WaitForLine("read fc=3 slave=1 reg=1000 count=1 fault=crc", kLineWait));
}

TEST_F(SimRawFrames, StrayByteFollowsTheReply) {
    Start({"--fault", "stray"});
    Bytes withStray = kReply5;
    // The stray fault appends one zero byte after an otherwise correct reply.
    withStray.push_back(0x00);
    EXPECT_EQ(Exchange(kRead1000), withStray);
    EXPECT_TRUE(sim_->WaitForLine("read fc=3 slave=1 reg=1000 count=1 fault=stray", kLineWait));
}

TEST_F(SimRawFrames, RequestWithBadCrcGetsNoReplyAndTheNextOneDoes) {
    Start({});
    Bytes badCrc = kRead1000;
    // Flipping the low bit of the request's last byte breaks its CRC.
    badCrc[7] ^= 0x01;
    Send(badCrc);
    EXPECT_TRUE(sim_->WaitForLine("bad-frame slave=1 error=Invalid CRC", kLineWait));
    // 50 ms of silence shows no reply came, and the following exchange shows the simulator
    // recovered.
    EXPECT_EQ(Receive(50ms), Bytes{});
    EXPECT_EQ(Exchange(kRead1000), kReply5);
}

// An echoing adapter hands back every byte it sends, whoever the frame is
// for and whether or not a device answers it.
TEST_F(SimRawFrames, EchoHandsBackEveryRequestBeforeAnyReply) {
    Start({"--echo"});
    Bytes echoAndReply = kRead1000;
    echoAndReply.insert(echoAndReply.end(), kReply5.begin(), kReply5.end());
    EXPECT_EQ(Exchange(kRead1000), echoAndReply);

    // This is the same read for slave 2, with a fresh CRC appended low byte first.
    Bytes forSlave2{0x02, 0x03, 0x03, 0xE8, 0x00, 0x01};
    const std::uint16_t crc = BitwiseCrc(forSlave2.data(), forSlave2.size());
    forSlave2.insert(forSlave2.end(), {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)});
    // Only the echo comes back, and the simulator reports the frame as ignored.
    EXPECT_EQ(Exchange(forSlave2), forSlave2) << "no device answers slave 2";
    EXPECT_TRUE(sim_->WaitForLine("ignored slave=2", kLineWait));
    Bytes badCrc = kRead1000;
    badCrc[7] ^= 0x01;
    // A frame with a bad CRC is echoed as well.
    EXPECT_EQ(Exchange(badCrc), badCrc);
    EXPECT_EQ(Exchange(kRead1000), echoAndReply) << "and the device goes on answering";
}

TEST_F(SimRawFrames, TimestampsTellWhenEachRequestCameAndEachReplyWent) {
    Start({"--timestamps"});
    // Lines before this index belong to startup and are cut off below.
    const std::size_t from = sim_->LineCount();
    EXPECT_EQ(Exchange(kRead1000), kReply5);
    EXPECT_EQ(Exchange(kRead1000), kReply5);
    // Starting the search at from + 3 matches only the second reply's line, the fourth new line.
    ASSERT_TRUE(sim_->WaitForLine("replied at=", kLineWait, from + 3));
    std::vector<std::string> lines = sim_->Lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(from));
    ASSERT_EQ(lines.size(), 4u);
    std::vector<std::chrono::microseconds> times;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        // Even indices must be request reports and odd ones replies, each carrying a time.
        EXPECT_TRUE(lines[n].starts_with(n % 2 ? "replied at=" : "read fc=3 slave=1 reg=1000 count=1 at=")) << lines[n];
        const auto time = SimProcess::LineTime(lines[n]);
        ASSERT_TRUE(time) << lines[n];
        times.push_back(*time);
    }
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    // times[1] is the first reply and times[2] the second request. Receive waits 50 ms of quiet
    // after the reply before Exchange returns, so the next request comes at least that much later.
    EXPECT_GE(times[2] - times[1], 50ms) << "the first reply's 50 ms of quiet before the second request";
}

TEST_F(SimRawFrames, PortClosedAndReopenedKeepsWorking) {
    Start({});
    EXPECT_EQ(Exchange(kRead1000), kReply5);
    // The terminal is closed and opened again, and the simulator must go on serving it.
    close(fd_);
    fd_ = open(sim_->PortPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
    EXPECT_EQ(Exchange(kRead1000), kReply5);
}

// ------------------------------------------------------------- stopping

class SimStop : public ::testing::TestWithParam<int> {};

TEST_P(SimStop, StopSignalEndsWithExitZeroAndRemovesTheLink) {
    TempDir dir;
    // Only a path inside the folder; the simulator creates the link.
    const fs::path link = dir.Path("ttyQVM");
    SimProcess sim({"--link", link.string()});
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path(sim.TerminalPath()));
    // Each stop signal, SIGTERM or SIGINT, must end the simulator with status 0.
    EXPECT_EQ(sim.Stop(GetParam()), 0) << sim.ErrorOutput();
    // symlink_status looks at the link itself, so a dangling link left behind would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

INSTANTIATE_TEST_SUITE_P(Sim, SimStop, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Int"; });

// --------------------------------------------------------- command line

struct BadArgsCase {
    const char* name;
    const char* registersFile; // written and passed with --registers when set
    std::vector<std::string> args;
    const char* message; // "{file}" stands for the registers file's path
};
void PrintTo(const BadArgsCase& c, std::ostream* os) { *os << c.name; }

const BadArgsCase kBadArgsCases[] = {
    {"BadValueLine", "# values\n1000 5\n2001 zz\n", {}, "{file}:3: bad value 'zz'"},
    {"MissingValueLine", "input:0\n", {}, "{file}:1: expected '[SLAVE/][holding:|input:]REGISTER VALUE'"},
    {"SlaveZeroLine", "0/input:0 5\n", {}, "{file}:1: bad slave '0' (1 to 247)"},
    {"SilentSlaveNotServed", nullptr, {"--slaves", "1,5", "--silent-slave", "9"}, "--silent-slave 9 is not one of"},
    {"SilentSlaveThroughTcp", nullptr, {"--tcp", "0", "--silent-slave", "1"}, "--silent-slave applies to the terminal"},
    {"RegisterOutsideTheMap", "\n5000 1 # no such register\n", {}, "{file}:2: holding register 5000 is not in"},
    {"MissingRegistersFile", nullptr, {"--registers", "/nonexistent/registers.txt"}, "cannot read registers file"},
    {"Parity", nullptr, {"--parity", "X"}, "--parity must be E, O or N"},
    {"StopBits", nullptr, {"--stop", "3"}, "--stop needs a number from 1 to 2"},
    {"Baud", nullptr, {"--baud", "19201"}, "--baud must be one of"},
    {"SlaveZero", nullptr, {"--slaves", "1,0"}, "--slaves needs a number from 1 to 247"},
    {"CrcEveryZeroth", nullptr, {"--fault", "crc:0"}, "bad --fault 'crc:0'"},
    {"ReversedExceptionRange", nullptr, {"--fault", "exception:20-10"}, "bad --fault 'exception:20-10'"},
    {"ExceptionCodeZero", nullptr, {"--fault", "exception:20-30:0"}, "CODE must be an exception code from 1 to 255"},
    {"IgnoredWritesWithoutRange", nullptr, {"--fault", "ignore-writes"}, "bad --fault 'ignore-writes': needs"},
    {"UnknownFault", nullptr, {"--fault", "noise"}, "bad --fault 'noise'"},
    {"BadEscape", nullptr, {"--version", "1.0\\q"}, "bad escape"},
    {"UnknownOption", nullptr, {"--speed", "9600"}, "unknown option '--speed'"},
};

class SimCommandLine : public ::testing::TestWithParam<BadArgsCase> {};

TEST_P(SimCommandLine, RefusedWithExitCode2AndAMessageBeforeATerminalExists) {
    const BadArgsCase& c = GetParam();
    TempDir dir;
    // The simulator binary is run directly, not through SimProcess, because no terminal must come
    // up.
    std::vector<std::string> argv{QVM_SIM_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string message = c.message;
    if (c.registersFile != nullptr) {
        const std::string file = dir.File("regs.txt", c.registersFile).string();
        argv.insert(argv.end(), {"--registers", file});
        // "{file}" is 6 characters long and is replaced with the file's path.
        message.replace(message.find("{file}"), 6, file);
    }
    const RunResult r = RunProgram(argv);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.output, HasSubstr(message));
    // No pseudo-terminal path may appear in the output, showing the refusal came before a terminal
    // was made.
    EXPECT_THAT(r.output, Not(HasSubstr("/dev/pts/")));
}

INSTANTIATE_TEST_SUITE_P(Sim, SimCommandLine, ::testing::ValuesIn(kBadArgsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimProcessStart, ThrowsWithTheSimulatorsMessageWhenNoTerminalComes) {
    try {
        // An out-of-range --stop makes the simulator exit with status 2. SimProcess must then
        // throw, carrying that status and the simulator's message.
        SimProcess sim({"--stop", "3"});
        FAIL() << "started on " << sim.PortPath();
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("exit status 2"));
        EXPECT_THAT(e.what(), HasSubstr("--stop needs a number"));
    }
}

} // namespace
} // namespace qvm::test
