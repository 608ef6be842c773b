// The Win32 serial port under Wine, against qvm-sim on the Linux side: the
// simulator's pseudo-terminal is linked as a COM port in the Wine prefix.
// scripts/test-windows.sh starts one simulator that answers and one that
// stays silent, and one behind an adapter that echoes every request, and
// names their ports in QVM_WINE_COM, QVM_WINE_SILENT_COM and QVM_WINE_ECHO_COM.
#include "ModbusMaster.h"
#include "ModbusProtocol.h"
#include "SerialPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qvm {
namespace {

using Clock = std::chrono::steady_clock;

// No parity: on a pseudo-terminal, Wine's SetCommState refuses a second
// change to odd or even parity (tcsetattr fails with EINVAL), and a
// pseudo-terminal carries no parity anyway.
std::int32_t Open(SerialPort& port, const std::string& name, std::int32_t timeoutMs) {
    return port.OpenPort(name, 19200, 0, 0, 8, timeoutMs);
}

std::string PortFromEnvironment(const char* variable) {
    const char* name = std::getenv(variable);
    return name ? name : "";
}

class Win32SerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        live = PortFromEnvironment("QVM_WINE_COM");
        silent = PortFromEnvironment("QVM_WINE_SILENT_COM");
        echoing = PortFromEnvironment("QVM_WINE_ECHO_COM");
        if (live.empty() || silent.empty() || echoing.empty())
            GTEST_SKIP() << "needs the simulators of scripts/test-windows.sh";
    }

    std::string live;
    std::string silent;
    std::string echoing;
    SerialPort port;
    ModbusMaster master{port};
};

TEST_F(Win32SerialTest, ReadsTheSimulatorsRegistersAndVersion) {
    ASSERT_EQ(Open(port, live, 250), kLinkOk) << port.LastOpenError();
    std::uint8_t value[2] = {};
    ASSERT_EQ(master.ReadRegisters(value, 1, kFcReadHoldingRegisters, 1000, 1), kLinkOk);

    std::uint8_t version[ModbusMaster::kVersionBufferSize] = {};
    ASSERT_EQ(master.ReadDeviceVersion(1, version), kLinkOk);
    EXPECT_STREQ(reinterpret_cast<const char*>(version), "2.10\r\nTH-20");

    // For the record (Wine adds its own cost); nothing is checked.
    constexpr int kRounds = 50;
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i)
        ASSERT_EQ(master.ReadRegisters(value, 1, kFcReadHoldingRegisters, 1000, 1), kLinkOk);
    const auto each = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start) / kRounds;
    std::printf("ReadRegisters round trip under Wine: %lld us\n", static_cast<long long>(each.count()));

    EXPECT_EQ(port.ClosePort(), kLinkOk);
    EXPECT_EQ(port.ReadPort(value, 1), kLinkNoPort);
    EXPECT_EQ(port.WritePort(value, 1), kLinkNoPort);
    EXPECT_EQ(port.ClosePort(), kLinkFailed);
}

TEST_F(Win32SerialTest, PortIsExclusiveAndMissingPortsAreRefused) {
    ASSERT_EQ(Open(port, live, 250), kLinkOk) << port.LastOpenError();
    SerialPort second;
    EXPECT_EQ(Open(second, live, 250), kLinkNoPort);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_NE(second.LastOpenError().find(live + ": "), std::string::npos) << second.LastOpenError();

    EXPECT_EQ(Open(second, "COM200", 100), kLinkNoPort);
    EXPECT_EQ(second.LastOpenError(), "COM200: no such port");

    // Once the first opener lets go, the port is free again.
    port.ClosePort();
    EXPECT_EQ(Open(second, live, 250), kLinkOk) << second.LastOpenError();
}

TEST_F(Win32SerialTest, SilentSlaveTimesOutAfterTheReplyTimeoutNotEarlier) {
    constexpr int kTimeoutMs = 300;
    ASSERT_EQ(Open(port, silent, kTimeoutMs), kLinkOk) << port.LastOpenError();
    std::uint8_t value[2] = {0xEE, 0xEE};
    const auto start = Clock::now();
    EXPECT_EQ(master.ReadRegisters(value, 1, kFcReadHoldingRegisters, 1000, 1), kLinkShort);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GE(took.count(), kTimeoutMs);
    EXPECT_LT(took.count(), kTimeoutMs + 400);
    EXPECT_EQ(value[0], 0xEE) << "a failed read leaves the destination alone";
}

// Each reply read after the echo of its request, a write's included.
TEST_F(Win32SerialTest, ReadsAndWritesThroughAnAdapterThatEchoes) {
    ASSERT_EQ(Open(port, echoing, 250), kLinkOk) << port.LastOpenError();
    std::uint8_t value[2] = {};
    ASSERT_EQ(master.ReadRegisters(value, 1, kFcReadHoldingRegisters, 1000, 1), kLinkOk);
    EXPECT_EQ(value[1], 1);
    EXPECT_TRUE(master.AdapterEchoes());
    ASSERT_EQ(master.WriteSingleRegister(310, 1, 2001), kLinkOk);
    ASSERT_EQ(master.ReadRegisters(value, 1, kFcReadHoldingRegisters, 2001, 1), kLinkOk);
    EXPECT_EQ(value[0] << 8 | value[1], 310);
    std::uint8_t version[ModbusMaster::kVersionBufferSize] = {};
    ASSERT_EQ(master.ReadDeviceVersion(1, version), kLinkOk);
    EXPECT_STREQ(reinterpret_cast<const char*>(version), "2.10\r\nTH-20");
}

// As on Linux, a reply timeout of 0 takes what has arrived and never waits
// for the rest (all-zero Windows timeouts would wait for ever).
TEST_F(Win32SerialTest, ZeroReplyTimeoutReturnsWhatHasArrived) {
    ASSERT_EQ(Open(port, silent, 0), kLinkOk) << port.LastOpenError();
    std::uint8_t value[8] = {};
    const auto start = Clock::now();
    EXPECT_EQ(port.ReadPort(value, sizeof value), kLinkShort);
    EXPECT_EQ(port.LastReadCount(), 0u);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

} // namespace
} // namespace qvm
