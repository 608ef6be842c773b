// The master's frames byte for byte, against a device played by the test
// on a pseudo-terminal.
#include "BitwiseCrc.h"
#include "ModbusCrc16.h"
#include "ModbusMaster.h"
#include "ModbusProtocol.h"
#include "PortWorld.h"
#include "PtyPair.h"
#include "SerialPort.h"
#include "TransactionOutcome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace qvm {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes WithCrc(Bytes frame) {
    const std::uint16_t crc = test::BitwiseCrc(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

// Frames whose trailing two bytes are their known CRC: requests of 8 bytes and one 7-byte reply,
// several of which the table reuses verbatim.
TEST(ModbusCrc16, PublishedFramesEndInTheirCrcAndCheckToZero) {
    const Bytes frames[] = {
        {0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A}, {0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0x31, 0xCA},
        {0x01, 0x03, 0x1F, 0x40, 0x00, 0x01, 0x82, 0x0A}, {0x01, 0x06, 0x03, 0xE8, 0x00, 0x05, 0xC9, 0xB9},
        {0x01, 0x03, 0x02, 0x00, 0x05, 0x78, 0x47},       {0x01, 0x03, 0x1F, 0x41, 0x00, 0x05, 0xD2, 0x09},
    };
    for (const Bytes& f : frames) {
        // n is the payload length without the two CRC bytes; every frame here has more than two
        // bytes.
        const std::size_t n = f.size() - 2;
        // For 01 03 03 E8 00 01 the result must be 0x047A, matching the trailing bytes 04 7A.
        EXPECT_EQ(ModbusCrc16(f.data(), n), f[n] << 8 | f[n + 1]) << "high half is the byte sent first";
        // Running the CRC over a frame including its own CRC bytes leaves zero.
        EXPECT_EQ(ModbusCrc16(f.data(), f.size()), 0);
    }
}

TEST(ModbusCrc16, TablesAgreeWithTheBitwiseCrc) {
    // A fixed seed keeps the random data identical on every run, so a failing length can be
    // reproduced.
    std::mt19937 rng(7);
    // Lengths from 0 to 299 cover the empty input and lengths well past any single frame.
    for (std::size_t len = 0; len < 300; ++len) {
        Bytes data(len);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        const std::uint16_t bitwise = test::BitwiseCrc(data.data(), data.size());
        // Swaps the halves of the bitwise result: shifting left promotes to int, and the cast
        // drops everything above bit 15.
        EXPECT_EQ(ModbusCrc16(data.data(), data.size()), static_cast<std::uint16_t>(bitwise << 8 | bitwise >> 8));
    }
}

// One transaction: what the master must send, what the device answers, and
// what the master must make of it.
struct Exchange {
    // The exact bytes the simulated device expects to read; the device thread reads 8 bytes per
    // exchange, so every request here is 8 bytes long.
    Bytes request;
    Bytes reply; // empty: the device stays silent
};

// Selects which master call a case makes: ReadRegisters, WriteSingleRegister or ReadDeviceVersion.
enum class Op { Read, Write, Version };

// One table row: the call's arguments, the exchanges on the wire in order, and what the master
// must return and leave behind.
struct FrameCase {
    const char* name;
    Op op;
    // functionCode is passed only to Read; Write and Version cases carry it only to describe the
    // frames.
    std::uint8_t slave, functionCode;
    // countOrValue is the register count for Read and the value for Write; Version cases ignore
    // both fields.
    std::int32_t reg, countOrValue;
    // One entry per request the master must send, in the order it sends them.
    std::vector<Exchange> exchanges;
    // The return code expected from the call: kLinkOk, kLinkFailed or kLinkShort.
    std::int32_t result;
    TransactionOutcome outcome; // what the trace and the link statistics are told
    Bytes dest;                 // destination bytes afterwards (starts as 0xEE)
};

// Lets gtest show a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// The expected destination when the master must write nothing: the six bytes the test fills with
// 0xEE, still untouched.
const Bytes kTouched(6, 0xEE);
// Reads one holding register, 1000 (03 E8), from slave 1.
const Bytes kProbe{0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A};
// Its answer: one register holding 5.
const Bytes kProbeReply{0x01, 0x03, 0x02, 0x00, 0x05, 0x78, 0x47};

// Concatenates two frames, as an echoing adapter puts the request before the reply.
Bytes Joined(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Pads the expected data with 0xEE to at least six bytes, so the comparison also checks that the
// master wrote nothing past it. For example, Dest({0x00, 0x05}) gives 00 05 EE EE EE EE, and a
// 10-byte version text stays as it is.
Bytes Dest(Bytes prefix) {
    prefix.resize(std::max<std::size_t>(prefix.size(), 6), 0xEE);
    return prefix;
}

// A well-formed reply that does not match the request gives NotTheAnswer. An exception from
// another slave or to another function is not taken as an exception, and the read ends as a
// Timeout with kLinkShort. A version read first reads the length register 0x1F40 and uses only its
// low byte as the register count: 0 means no second read, and 200 is cut to 125 (0x7D). Echo cases
// check that only an exact copy of the request is skipped.
const FrameCase kFrameCases[] = {
    {"device search probe",
     Op::Read,
     1,
     3,
     1000,
     1,
     {{{0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A}, {0x01, 0x03, 0x02, 0x00, 0x05, 0x78, 0x47}}},
     kLinkOk,
     TransactionOutcome::Ok,
     Dest({0x00, 0x05})},
    {"input register 0",
     Op::Read,
     1,
     4,
     0,
     1,
     {{{0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0x31, 0xCA}, WithCrc({0x01, 0x04, 0x02, 0xFF, 0xFF})}},
     kLinkOk,
     TransactionOutcome::Ok,
     Dest({0xFF, 0xFF})},
    {"two registers",
     Op::Read,
     1,
     3,
     100,
     2,
     {{WithCrc({0x01, 0x03, 0x00, 0x64, 0x00, 0x02}), WithCrc({0x01, 0x03, 0x04, 0x01, 0xF4, 0x00, 0x0A})}},
     kLinkOk,
     TransactionOutcome::Ok,
     Dest({0x01, 0xF4, 0x00, 0x0A})},
    // A reply of the right length with a good CRC that does not answer the
    // request: a late reply to another request, or another master's.
    {"reply from another slave",
     Op::Read,
     1,
     3,
     1000,
     1,
     {{WithCrc({0x01, 0x03, 0x03, 0xE8, 0x00, 0x01}), WithCrc({0x09, 0x03, 0x02, 0x12, 0x34})}},
     kLinkFailed,
     TransactionOutcome::NotTheAnswer,
     kTouched},
    {"reply to another function",
     Op::Read,
     1,
     4,
     10,
     1,
     {{WithCrc({0x01, 0x04, 0x00, 0x0A, 0x00, 0x01}), WithCrc({0x01, 0x03, 0x02, 0x00, 0x43})}},
     kLinkFailed,
     TransactionOutcome::NotTheAnswer,
     kTouched},
    {"reply with a wrong byte count",
     Op::Read,
     1,
     3,
     100,
     2,
     {{WithCrc({0x01, 0x03, 0x00, 0x64, 0x00, 0x02}), WithCrc({0x01, 0x03, 0x02, 0x01, 0xF4, 0x00, 0x0A})}},
     kLinkFailed,
     TransactionOutcome::NotTheAnswer,
     kTouched},
    {"echo of another register",
     Op::Write,
     1,
     6,
     1000,
     5,
     {{WithCrc({0x01, 0x06, 0x03, 0xE8, 0x00, 0x05}), WithCrc({0x01, 0x06, 0x03, 0xE9, 0x00, 0x05})}},
     kLinkFailed,
     TransactionOutcome::NotTheAnswer,
     kTouched},
    {"echo of another value",
     Op::Write,
     1,
     6,
     1000,
     5,
     {{WithCrc({0x01, 0x06, 0x03, 0xE8, 0x00, 0x05}), WithCrc({0x01, 0x06, 0x03, 0xE8, 0x00, 0x06})}},
     kLinkFailed,
     TransactionOutcome::NotTheAnswer,
     kTouched},
    {"echo from another slave",
     Op::Write,
     1,
     6,
     1000,
     5,
     {{WithCrc({0x01, 0x06, 0x03, 0xE8, 0x00, 0x05}), WithCrc({0x02, 0x06, 0x03, 0xE8, 0x00, 0x05})}},
     kLinkFailed,
     TransactionOutcome::NotTheAnswer,
     kTouched},
    // Longer than an echo: the 8 bytes read stop short of its CRC.
    {"read reply to a write",
     Op::Write,
     1,
     6,
     1000,
     5,
     {{WithCrc({0x01, 0x06, 0x03, 0xE8, 0x00, 0x05}), WithCrc({0x01, 0x03, 0x04, 0x00, 0x05, 0x00, 0x00})}},
     kLinkFailed,
     TransactionOutcome::BadCrc,
     kTouched},
    {"corrupted reply byte",
     Op::Read,
     1,
     3,
     1000,
     1,
     {{WithCrc({0x01, 0x03, 0x03, 0xE8, 0x00, 0x01}), {0x01, 0x03, 0x02, 0x00, 0x06, 0x78, 0x47}}},
     kLinkFailed,
     TransactionOutcome::BadCrc,
     kTouched},
    // The function code comes first: an exception reply is complete at its
    // five bytes, not a read reply cut short.
    {"exception to a read",
     Op::Read,
     1,
     3,
     1000,
     1,
     {{WithCrc({0x01, 0x03, 0x03, 0xE8, 0x00, 0x01}), {0x01, 0x83, 0x02, 0xC0, 0xF1}}},
     kLinkFailed,
     TransactionOutcome::Exception,
     kTouched},
    {"exception to an input register read",
     Op::Read,
     1,
     4,
     0,
     1,
     {{WithCrc({0x01, 0x04, 0x00, 0x00, 0x00, 0x01}), WithCrc({0x01, 0x84, 0x04})}},
     kLinkFailed,
     TransactionOutcome::Exception,
     kTouched},
    {"exception to a write",
     Op::Write,
     1,
     6,
     3001,
     7,
     {{WithCrc({0x01, 0x06, 0x0B, 0xB9, 0x00, 0x07}), WithCrc({0x01, 0x86, 0x03})}},
     kLinkFailed,
     TransactionOutcome::Exception,
     kTouched},
    {"exception with a bad CRC",
     Op::Write,
     1,
     6,
     3001,
     7,
     {{WithCrc({0x01, 0x06, 0x0B, 0xB9, 0x00, 0x07}), {0x01, 0x86, 0x03, 0x00, 0x00}}},
     kLinkFailed,
     TransactionOutcome::BadCrc,
     kTouched},
    {"exception of another slave is no answer",
     Op::Read,
     1,
     3,
     1000,
     1,
     {{WithCrc({0x01, 0x03, 0x03, 0xE8, 0x00, 0x01}), WithCrc({0x02, 0x83, 0x02})}},
     kLinkShort,
     TransactionOutcome::Timeout,
     kTouched},
    {"exception to another function is no answer",
     Op::Read,
     1,
     3,
     1000,
     1,
     {{WithCrc({0x01, 0x03, 0x03, 0xE8, 0x00, 0x01}), WithCrc({0x01, 0x86, 0x02})}},
     kLinkShort,
     TransactionOutcome::Timeout,
     kTouched},
    {"silent device",
     Op::Read,
     7,
     3,
     1000,
     1,
     {{WithCrc({0x07, 0x03, 0x03, 0xE8, 0x00, 0x01}), {}}},
     kLinkShort,
     TransactionOutcome::Timeout,
     kTouched},
    {"register and count keep their low 16 bits",
     Op::Read,
     1,
     3,
     0x12345,
     1,
     {{WithCrc({0x01, 0x03, 0x23, 0x45, 0x00, 0x01}), WithCrc({0x01, 0x03, 0x02, 0x00, 0x00})}},
     kLinkOk,
     TransactionOutcome::Ok,
     Dest({0x00, 0x00})},
    {"write is echoed",
     Op::Write,
     1,
     6,
     1000,
     5,
     {{{0x01, 0x06, 0x03, 0xE8, 0x00, 0x05, 0xC9, 0xB9}, {0x01, 0x06, 0x03, 0xE8, 0x00, 0x05, 0xC9, 0xB9}}},
     kLinkOk,
     TransactionOutcome::Ok,
     kTouched},
    {"write sends the low 16 bits",
     Op::Write,
     1,
     6,
     1003,
     70000,
     {{WithCrc({0x01, 0x06, 0x03, 0xEB, 0x11, 0x70}), WithCrc({0x01, 0x06, 0x03, 0xEB, 0x11, 0x70})}},
     kLinkOk,
     TransactionOutcome::Ok,
     kTouched},
    {"negative value is sent as 16 bits",
     Op::Write,
     2,
     6,
     2015,
     -15,
     {{WithCrc({0x02, 0x06, 0x07, 0xDF, 0xFF, 0xF1}), WithCrc({0x02, 0x06, 0x07, 0xDF, 0xFF, 0xF1})}},
     kLinkOk,
     TransactionOutcome::Ok,
     kTouched},
    {"write echo with a bad CRC",
     Op::Write,
     1,
     6,
     1000,
     5,
     {{WithCrc({0x01, 0x06, 0x03, 0xE8, 0x00, 0x05}), {0x01, 0x06, 0x03, 0xE8, 0x00, 0x05, 0xC9, 0xB8}}},
     kLinkFailed,
     TransactionOutcome::BadCrc,
     kTouched},
    {"write without an answer",
     Op::Write,
     1,
     6,
     1000,
     5,
     {{WithCrc({0x01, 0x06, 0x03, 0xE8, 0x00, 0x05}), {}}},
     kLinkShort,
     TransactionOutcome::Timeout,
     kTouched},
    {"version of five registers",
     Op::Version,
     1,
     3,
     0,
     0,
     {{{0x01, 0x03, 0x1F, 0x40, 0x00, 0x01, 0x82, 0x0A}, WithCrc({0x01, 0x03, 0x02, 0x01, 0x05})},
      {{0x01, 0x03, 0x1F, 0x41, 0x00, 0x05, 0xD2, 0x09},
       WithCrc({0x01, 0x03, 0x0A, '2', '.', '1', '0', '\r', '\n', 'T', 'H', '-', '2'})}},
     kLinkOk,
     TransactionOutcome::Ok,
     Dest({'2', '.', '1', '0', '\r', '\n', 'T', 'H', '-', '2'})},
    // A device refuses a read of no registers with an exception; the
    // master never asks it.
    {"empty version text is one read",
     Op::Version,
     1,
     3,
     0,
     0,
     {{WithCrc({0x01, 0x03, 0x1F, 0x40, 0x00, 0x01}), WithCrc({0x01, 0x03, 0x02, 0x00, 0x00})}},
     kLinkOk,
     TransactionOutcome::Ok,
     kTouched},
    {"empty version text: the high byte of the length is ignored",
     Op::Version,
     1,
     3,
     0,
     0,
     {{WithCrc({0x01, 0x03, 0x1F, 0x40, 0x00, 0x01}), WithCrc({0x01, 0x03, 0x02, 0x01, 0x00})}},
     kLinkOk,
     TransactionOutcome::Ok,
     kTouched},
    {"version length above 125 is cut to 125",
     Op::Version,
     1,
     3,
     0,
     0,
     {{WithCrc({0x01, 0x03, 0x1F, 0x40, 0x00, 0x01}), WithCrc({0x01, 0x03, 0x02, 0x00, 0xC8})},
      {WithCrc({0x01, 0x03, 0x1F, 0x41, 0x00, 0x7D}), {}}},
     kLinkShort,
     TransactionOutcome::Timeout,
     kTouched},
    // A 2-wire adapter that hands each request back before the reply.
    {"echo, then the reply",
     Op::Read,
     1,
     3,
     1000,
     1,
     {{kProbe, Joined(kProbe, kProbeReply)}},
     kLinkOk,
     TransactionOutcome::Ok,
     Dest({0x00, 0x05})},
    {"echo, then an exception",
     Op::Read,
     1,
     3,
     1000,
     1,
     {{kProbe, Joined(kProbe, WithCrc({0x01, 0x83, 0x02}))}},
     kLinkFailed,
     TransactionOutcome::Exception,
     kTouched},
    {"echo of a request nobody answers",
     Op::Read,
     1,
     3,
     1000,
     1,
     {{kProbe, kProbe}},
     kLinkShort,
     TransactionOutcome::Timeout,
     kTouched},
    {"the request back with its last byte changed is no echo",
     Op::Read,
     1,
     3,
     1000,
     1,
     {{kProbe, Joined({0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7B}, kProbeReply)}},
     kLinkFailed,
     TransactionOutcome::BadCrc,
     kTouched},
    {"version length read fails: no second read",
     Op::Version,
     1,
     3,
     0,
     0,
     {{WithCrc({0x01, 0x03, 0x1F, 0x40, 0x00, 0x01}), {}}},
     kLinkShort,
     TransactionOutcome::Timeout,
     kTouched},
};

// Fixture for the table: each case gets a fresh pseudo-terminal with the port opened on it.
// Members are built in declaration order, so pauses exists before the master whose callback fills
// it, and port exists before the master that holds it.
class ModbusFrames : public ::testing::TestWithParam<FrameCase> {
protected:
    // Long enough for the device thread to answer on a loaded machine; the
    // timeout cases wait it out.
    static constexpr std::int32_t kTimeoutMs = 400;

    // The last argument is kTimeoutMs, which the timing checks in the test compare against. ASSERT
    // in SetUp stops the case before any frame is sent if the port fails to open.
    void SetUp() override { ASSERT_EQ(port.OpenPort(pty.PortPath(), 19200, 2, 0, 8, kTimeoutMs), kLinkOk); }

    test::PortWorld world;
    test::PtyPair pty;
    SerialPort port;
    // Every pause the master requests, in order; the master's pause callback records them here
    // instead of sleeping.
    std::vector<std::chrono::milliseconds> pauses;
    ModbusMaster master{port, [this](std::chrono::milliseconds ms) { pauses.push_back(ms); }};
};

TEST_P(ModbusFrames, SendsAndJudgesExactly) {
    const FrameCase& c = GetParam();
    std::vector<Bytes> sent;
    // Plays the device, exchange by exchange: it reads one 8-byte request, records it, and answers
    // it unless the reply is empty. It writes sent by reference, so sent is read only after join.
    std::thread device([&] {
        for (const Exchange& e : c.exchanges) {
            sent.push_back(pty.Receive(8, 2s));
            if (!e.reply.empty())
                pty.Send(e.reply);
        }
    });

    // Room well beyond any case's data; only the first c.dest.size() bytes are compared later.
    Bytes dest(258, 0xEE);
    std::int32_t rc = 0;
    // Measures only the master's call, so the timeout and exception checks judge the master and
    // not the thread setup.
    const auto start = std::chrono::steady_clock::now();
    switch (c.op) {
    case Op::Read:
        rc = master.ReadRegisters(dest.data(), c.slave, c.functionCode, c.reg, c.countOrValue);
        break;
    case Op::Write:
        rc = master.WriteSingleRegister(c.countOrValue, c.slave, c.reg);
        break;
    case Op::Version:
        rc = master.ReadDeviceVersion(c.slave, dest.data());
        break;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    // Must come before sent is read, since the device thread fills it.
    device.join();

    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(master.LastOutcome(), c.outcome);
    // ASSERT keeps the loop below from indexing past the expected exchanges when the count
    // differs.
    ASSERT_EQ(sent.size(), c.exchanges.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], c.exchanges[i].request) << "request " << i;
    // An empty result from a 1 ms read shows the master sent nothing after the table's exchanges.
    EXPECT_EQ(pty.Receive(1, 1ms), Bytes{}) << "a request beyond the exchanges";
    // Drops the tail of dest beyond what the case describes.
    dest.resize(c.dest.size());
    EXPECT_EQ(dest, c.dest);
    // kLinkShort means the reply was not complete, so the call must have waited the whole reply
    // timeout.
    if (c.result == kLinkShort) {
        EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs)) << "a short reply waits out the reply timeout";
    }
    if (c.outcome == TransactionOutcome::Exception) {
        // For 01 83 02 C0 F1 the code is 0x02, the third byte from the end. This also holds when
        // an echo comes before the exception, because only the last bytes are looked at.
        const Bytes& refusal = c.exchanges.back().reply;
        EXPECT_EQ(master.LastException(), refusal[refusal.size() - 3]) << "the code before the CRC";
        EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs)) << "an exception is an answer: nothing is waited out";
    } else {
        EXPECT_EQ(master.LastException(), 0);
    }
    // Also applies to version cases that make only one read, so the two pauses do not depend on
    // how many reads were made.
    if (c.op == Op::Version) {
        EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(2, 50ms))
            << "50 ms after each step, whatever the result";
    }
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_':
// "echo, then the reply" becomes echo__then_the_reply.
INSTANTIATE_TEST_SUITE_P(Table, ModbusFrames, ::testing::ValuesIn(kFrameCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Fixture whose port is left closed unless a test opens it; the master's pauses are ignored.
class ModbusLink : public ::testing::Test {
protected:
    test::PortWorld world;
    test::PtyPair pty;
    SerialPort port;
    ModbusMaster master{port, [](std::chrono::milliseconds) {}};
};

// The port is never opened: every call fails, the last outcome is NoPort, and the destination is
// left as it was.
TEST_F(ModbusLink, NoPortFailsWithoutSending) {
    std::uint8_t dest[2] = {0xEE, 0xEE};
    EXPECT_EQ(master.ReadRegisters(dest, 1, kFcReadHoldingRegisters, 1000, 1), kLinkFailed);
    EXPECT_EQ(master.WriteSingleRegister(5, 1, 1000), kLinkFailed);
    EXPECT_EQ(master.ReadDeviceVersion(1, dest), kLinkFailed);
    EXPECT_EQ(master.LastOutcome(), TransactionOutcome::NoPort);
    EXPECT_EQ(dest[0], 0xEE);
}

// A short reply timeout keeps the silence check at the end quick.
TEST_F(ModbusLink, CountThatCannotFitTheReplyIsRefused) {
    ASSERT_EQ(port.OpenPort(pty.PortPath(), 19200, 2, 0, 8, 50), kLinkOk);
    std::vector<std::uint8_t> dest(300);
    // 126 registers is one more than the 125 that the version read is cut to; the master refuses
    // this count before sending, as it does the negative count below.
    EXPECT_EQ(master.ReadRegisters(dest.data(), 1, kFcReadHoldingRegisters, 0, 126), kLinkFailed);
    EXPECT_EQ(master.ReadRegisters(dest.data(), 1, kFcReadHoldingRegisters, 0, -1), kLinkFailed);
    EXPECT_EQ(master.LastOutcome(), TransactionOutcome::NotSent);
    EXPECT_TRUE(pty.Receive(1, 50ms).empty()) << "nothing may be sent";
}

// A byte that turns up after its reply was complete must not shift the next
// reply: every request starts from an empty input.
TEST_F(ModbusLink, LateByteDoesNotShiftTheNextReply) {
    // The stray byte follows a complete 7-byte reply that answers the read, so the first read
    // still succeeds.
    ASSERT_EQ(port.OpenPort(pty.PortPath(), 19200, 2, 0, 8, 200), kLinkOk);
    std::thread device([&] {
        pty.Receive(8, 2s);
        pty.Send({0x01, 0x03, 0x02, 0x00, 0x05, 0x78, 0x47, 0x00}); // one byte too many
        pty.Receive(8, 2s);
        pty.Send(WithCrc({0x01, 0x03, 0x02, 0x00, 0x09}));
    });
    std::uint8_t dest[2] = {};
    EXPECT_EQ(master.ReadRegisters(dest, 1, kFcReadHoldingRegisters, 1000, 1), kLinkOk);
    // Gives the stray 0x00 time to arrive before the second request goes out.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(master.ReadRegisters(dest, 1, kFcReadHoldingRegisters, 1000, 1), kLinkOk);
    // A reply shifted by the stray byte would not end in 0x09; this value comes only from the
    // second reply read from its own first byte.
    EXPECT_EQ(dest[1], 0x09);
    device.join();
}

TEST_F(ModbusLink, TraceShowsRequestReplyAndOutcome) {
    // A 60 ms timeout keeps the short-reply transaction quick.
    ASSERT_EQ(port.OpenPort(pty.PortPath(), 19200, 2, 0, 8, 60), kLinkOk);
    std::vector<std::string> lines;
    master.SetTrace([&](const std::string& line) { lines.push_back(line); });
    // Four answers in turn: a good one, two bytes only, a well-formed reply from slave 2, and the
    // good reply with one data byte changed, which breaks its CRC.
    std::thread device([&] {
        pty.Receive(8, 2s);
        pty.Send({0x01, 0x03, 0x02, 0x00, 0x05, 0x78, 0x47});
        pty.Receive(8, 2s);
        pty.Send({0x01, 0x03});
        pty.Receive(8, 2s);
        pty.Send(WithCrc({0x02, 0x03, 0x02, 0x00, 0x05}));
        pty.Receive(8, 2s);
        pty.Send({0x01, 0x03, 0x02, 0x00, 0x06, 0x78, 0x47});
    });
    std::uint8_t dest[2];
    for (int i = 0; i < 4; ++i)
        master.ReadRegisters(dest, 1, kFcReadHoldingRegisters, 1000, 1);
    device.join();
    // Two lines per transaction: the request marked '>' and the reply marked '<', so the replies
    // are at odd indices.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "> 01 03 03 E8 00 01 04 7A");
    // rfind with position 0 tests for a prefix; the text in brackets after the reply bytes is not
    // fixed here.
    EXPECT_EQ(lines[1].rfind("< 01 03 02 00 05 78 47 (", 0), 0u) << lines[1];
    EXPECT_EQ(lines[3].rfind("< 01 03 (2 of 7 bytes, timeout after ", 0), 0u) << lines[3];
    EXPECT_NE(lines[5].find(" (not the answer to the request, "), std::string::npos) << lines[5];
    EXPECT_NE(lines[7].find(" (bad CRC, "), std::string::npos) << lines[7];
}

// A write's reply is its request again, so its echo can only be told apart
// once a read has shown that the adapter echoes; a read without an echo says
// it no longer does.
TEST_F(ModbusLink, WriteEchoIsDroppedOnceAReadShowedTheAdapterEchoes) {
    // Used both to open the port and as the bound for the write that must not wait for a second
    // frame.
    constexpr std::int32_t kTimeoutMs = 300;
    ASSERT_EQ(port.OpenPort(pty.PortPath(), 19200, 2, 0, 8, kTimeoutMs), kLinkOk);
    const Bytes refusal = WithCrc({0x01, 0x86, 0x02});
    // Its order follows the master's calls: two echoed reads, an echoed write that is refused, a
    // read without echo, then a write whose reply is a copy of the request.
    std::thread device([&] {
        for (int echoedRead = 0; echoedRead < 2; ++echoedRead)
            pty.Send(Joined(pty.Receive(8, 2s), kProbeReply));
        pty.Send(Joined(pty.Receive(8, 2s), refusal)); // the echo, then the device refuses the write
        pty.Receive(8, 2s);
        pty.Send(kProbeReply);        // another adapter: no echo
        pty.Send(pty.Receive(8, 2s)); // the device's reply to the write
    });
    int notices = 0;
    // Counts the notice through both echoed reads and the echoed write.
    master.OnFirstEcho([&] { ++notices; });
    std::uint8_t dest[2] = {};
    // A new master assumes no echo until a read shows one.
    EXPECT_FALSE(master.AdapterEchoes());
    for (int echoedRead = 0; echoedRead < 2; ++echoedRead)
        EXPECT_EQ(master.ReadRegisters(dest, 1, kFcReadHoldingRegisters, 1000, 1), kLinkOk);
    EXPECT_TRUE(master.AdapterEchoes());
    // With echo assumed, the first copy of the write is dropped as the echo and the refusal is
    // judged as the reply.
    EXPECT_EQ(master.WriteSingleRegister(5, 1, 1000), kLinkFailed);
    EXPECT_EQ(master.LastOutcome(), TransactionOutcome::Exception) << "the echo was taken for the reply";

    // A plain reply with no copy of the request in front of it clears the echo flag.
    EXPECT_EQ(master.ReadRegisters(dest, 1, kFcReadHoldingRegisters, 1000, 1), kLinkOk);
    EXPECT_FALSE(master.AdapterEchoes());
    const auto start = std::chrono::steady_clock::now();
    // Without echo, the first copy of the write request is taken as the reply, so the call returns
    // before the timeout.
    EXPECT_EQ(master.WriteSingleRegister(5, 1, 1000), kLinkOk);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeoutMs))
        << "a write on a line without echo waits for no second frame";
    device.join();
    EXPECT_EQ(notices, 1) << "the echo is noticed once";
}

// A device on a line that needs no wire: each request is answered at once
// with the probe's reply, or not at all, on the test's clock.
class InstantDevice final : public DeviceLink {
public:
    // Serves the probe's reply at whatever speed the baud names, without any wire.
    explicit InstantDevice(std::int32_t baud) : baud_(baud) {}

    bool IsOpen() const override { return true; }
    LinkKind Kind() const override { return {LinkKind::Transport::Serial, baud_}; }
    // Never waited on: Receive returns at once whatever is queued.
    std::chrono::milliseconds ReplyTimeout() const override { return 100ms; }
    // The request bytes are ignored; each send queues a full probe reply, or nothing when silent
    // is set.
    std::int32_t Send(std::span<const std::uint8_t>) override {
        pending_ = silent ? Bytes{} : kProbeReply;
        return kLinkOk;
    }
    // Hands out up to into.size() queued bytes and drops them from the queue. It ignores the
    // deadline and returns kLinkShort when fewer bytes are queued than were asked for.
    std::int32_t Receive(std::span<std::uint8_t> into, Deadline, std::size_t& received) override {
        received = std::min(into.size(), pending_.size());
        std::copy_n(pending_.begin(), received, into.begin());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(received));
        return received == into.size() ? kLinkOk : kLinkShort;
    }
    void DiscardInput() override { pending_.clear(); }

    // Set by the test to make every following request go unanswered.
    bool silent = false;

private:
    std::int32_t baud_;
    Bytes pending_;
};

// A baud rate and the silence the master must keep before a request at that rate.
struct SilenceCase {
    std::int32_t baud;
    std::chrono::microseconds silence;
};

// Names a case by its baud rate in gtest output.
void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.baud << " bit/s"; }

class FrameSilence : public ::testing::TestWithParam<SilenceCase> {
protected:
    // Sends one probe through the master and returns its code; the read value itself is not
    // checked.
    std::int32_t Probe() {
        std::uint8_t dest[2];
        return master.ReadRegisters(dest, 1, kFcReadHoldingRegisters, 1000, 1);
    }

    // A fake clock that starts at the epoch and moves only when the test or the master's wait
    // moves it.
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::steady_clock::duration> waits;
    // Constructed from the fixture's parameter; declared before master, which holds it.
    InstantDevice device{GetParam().baud};
    // The LineClock reads now and, instead of sleeping, records each wait and advances now by it,
    // so silences are measured exactly and take no real time.
    ModbusMaster master{device, [](std::chrono::milliseconds) {},
                        LineClock{[this] { return now; },
                                  [this](std::chrono::steady_clock::duration d) {
                                      waits.push_back(d);
                                      now += d;
                                  }}};
};

// 3.5 characters of 11 bits, and 1.75 ms above 19200 bit/s; counted from
// the last byte received, not from the last request.
TEST_P(FrameSilence, EachRequestWaitsOutTheSilenceSinceTheLastByteReceived) {
    const std::chrono::microseconds silence = GetParam().silence;
    // 3.5 characters of 11 bits is 38.5 bit times: at 9600 bit/s that is 4010.4 µs and is expected
    // as 4011 µs. At 38400 and 115200 bit/s the value is the fixed 1750 µs.
    EXPECT_EQ(RtuFrameSilence(GetParam().baud), silence);
    using Waits = std::vector<std::chrono::steady_clock::duration>;

    ASSERT_EQ(Probe(), kLinkOk);
    // The first probe has no earlier received byte to count from.
    EXPECT_EQ(waits, Waits{}) << "nothing received yet: nothing to wait for";
    ASSERT_EQ(Probe(), kLinkOk);
    EXPECT_EQ(waits, Waits{silence}) << "right after a reply";

    // A quarter of the silence has passed since the last reply: at 9600 bit/s, 4011/4 gives 1002
    // µs, leaving a wait of 3009 µs.
    now += silence / 4;
    ASSERT_EQ(Probe(), kLinkOk);
    EXPECT_EQ(waits.back(), silence - silence / 4) << "only what is left of it";

    // Moves past the whole silence, so the first unanswered probe needs no wait; the second
    // follows an answerless request, so it waits for nothing either.
    now += silence;
    waits.clear();
    device.silent = true;
    ASSERT_EQ(Probe(), kLinkShort);
    ASSERT_EQ(Probe(), kLinkShort);
    EXPECT_EQ(waits, Waits{}) << "requests that got no answer leave the line quiet";
}

// Covers rates below and above 19200 bit/s, plus 19200 itself, where the computed value 2006 µs is
// still used.
INSTANTIATE_TEST_SUITE_P(Baud, FrameSilence,
                         ::testing::Values(SilenceCase{1200, 32084us}, SilenceCase{9600, 4011us},
                                           SilenceCase{19200, 2006us}, SilenceCase{38400, 1750us},
                                           SilenceCase{115200, 1750us}),
                         [](const auto& info) { return std::to_string(info.param.baud); });

} // namespace
} // namespace qvm
