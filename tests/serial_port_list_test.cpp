/*
 * Tests the serial-port listing and the adapter description against small trees the tests build
 * under the temporary folder in place of /sys and /dev, and the environment variable that replaces
 * the scan. FakeTtyTree gives each test process its own root with sys and dev folders, to which
 * AddTty adds tty entries. FakeAdapterTree adds a sysroot with driver links, latency timers and
 * by-id links for DescribeAdapter. The root is removed in both SetUp and TearDown, so whatever an
 * earlier run left cannot change a result.
 */
#include "SerialPortList.h"

#include "ScopedVariable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qvm {
namespace {

namespace fs = std::filesystem;

// A small /sys/class/tty and /dev of our own.
class FakeTtyTree : public ::testing::Test {
protected:
    void SetUp() override {
        // Removed first, so a folder left by an interrupted run with the same pid adds no ports.
        fs::remove_all(root);
        fs::create_directories(sys);
        fs::create_directories(dev);
    }
    void TearDown() override { fs::remove_all(root); }

    // uartType < 0: no type attribute (USB and ACM adapters have none).
    void AddTty(const std::string& name, bool hasDevice, int uartType = -1, bool hasNode = true) {
        fs::create_directories(sys / name);
        if (hasDevice)
            fs::create_directories(sys / name / "device");
        // Written as a number and a newline, as the kernel's attribute reads.
        if (uartType >= 0)
            std::ofstream(sys / name / "type") << uartType << "\n";
        if (hasNode)
            std::ofstream(dev / name).put('\0');
    }

    // The pid keeps test processes running at the same time apart.
    fs::path root = fs::temp_directory_path() / ("qvm-tty-" + std::to_string(::getpid()));
    fs::path sys = root / "sys";
    fs::path dev = root / "dev";
};

// Left out: entries without a device folder, with type 0, or without a node. Numbers compare by
// value, so ttyS10 follows ttyS0 and ttyUSB10 follows ttyUSB2, while the names before them sort as
// text: ACM, AMA, S, USB.
TEST_F(FakeTtyTree, ListsRealSerialDevicesInNaturalOrder) {
    AddTty("ttyUSB10", true);
    AddTty("ttyUSB2", true);
    AddTty("ttyACM0", true);
    AddTty("ttyS0", true, 4); // a 16550A
    AddTty("ttyS1", true, 0); // an empty UART slot
    AddTty("ttyS10", true, 4);
    AddTty("ttyAMA0", true, 91);
    AddTty("tty1", false); // a virtual console
    AddTty("console", false);
    AddTty("ttyUSB3", true, -1, false); // no device node: not usable

    const std::vector<std::string> expected = {
        (dev / "ttyACM0").string(), (dev / "ttyAMA0").string(), (dev / "ttyS0").string(),
        (dev / "ttyS10").string(),  (dev / "ttyUSB2").string(), (dev / "ttyUSB10").string(),
    };
    EXPECT_EQ(ListSerialPorts(sys, dev), expected);
}

TEST_F(FakeTtyTree, AtMost256Ports) {
    // 300 ports, more than the limit.
    for (int i = 0; i < 300; ++i)
        AddTty("ttyUSB" + std::to_string(i), true);
    const auto ports = ListSerialPorts(sys, dev);
    ASSERT_EQ(ports.size(), kMaxSerialPorts);
    // The cut keeps the first ports in natural order, so the last kept is ttyUSB255.
    EXPECT_EQ(ports.front(), (dev / "ttyUSB0").string());
    EXPECT_EQ(ports.back(), (dev / "ttyUSB255").string());
}

// A /sys with USB adapters behind ttyUSB0 (FTDI), ttyUSB1 and ttyACM0, a
// built-in ttyS0, and /dev/serial/by-id links to the USB ones.
class FakeAdapterTree : public FakeTtyTree {
protected:
    void AddAdapter(const std::string& name, const std::string& driver, const std::string& byId, int latencyMs) {
        // The device folder lies outside the sysroot and is reached only through the class/tty
        // device link.
        const fs::path node = root / "devices" / name;
        fs::create_directories(node);
        fs::create_directories(sysRoot / "bus" / "drivers" / driver);
        fs::create_symlink(sysRoot / "bus" / "drivers" / driver, node / "driver");
        fs::create_directories(sysRoot / "class" / "tty" / name);
        fs::create_directory_symlink(node, sysRoot / "class" / "tty" / name / "device");
        // A negative latency means no usb-serial entry, as for the ACM and built-in ports here.
        if (latencyMs >= 0) {
            fs::create_directories(sysRoot / "bus" / "usb-serial" / "devices" / name);
            std::ofstream(sysRoot / "bus" / "usb-serial" / "devices" / name / "latency_timer") << latencyMs << "\n";
        }
        std::ofstream(dev / name).put('\0');
        // An empty byId means no stable link for this port.
        if (!byId.empty()) {
            fs::create_directories(byIdDir);
            fs::create_symlink(dev / name, byIdDir / byId);
        }
    }

    fs::path sysRoot = root / "sysroot";
    fs::path byIdDir = root / "by-id";
};

TEST_F(FakeAdapterTree, NamesTheUsbAdapterAndASlowLatencyTimer) {
    AddAdapter("ttyUSB0", "ftdi_sio", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", 16);
    // A by-id name carrying control characters.
    AddAdapter("ttyUSB1", "ftdi_sio", "usb-FTDI_\x1b]0;owned\x07-if00-port0", 1);
    AddAdapter("ttyUSB2", "ch341", "", 8);
    AddAdapter("ttyACM0", "cdc_acm", "usb-Maker_Adapter_1234-if00", -1);
    AddAdapter("ttyS0", "serial8250", "", -1);

    const std::string usb0 = (dev / "ttyUSB0").string();
    struct Row {
        std::string port;
        std::string expected;
    };
    // With a by-id link the text reads "is <link> (driver X)", and without one "uses driver X". A
    // latency timer above 1 ms adds the advice to lower it, while 1 ms or no timer adds none.
    // ttyS0, with neither a link nor a timer, and the absent ttyUSB9 give empty text.
    const Row rows[] = {
        {usb0, usb0 + " is usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (driver ftdi_sio); its latency timer of 16 ms "
                      "delays every reply by up to 16 ms: 'echo 1 | sudo tee "
                      "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer' lowers it until the adapter is plugged in "
                      "again"},
        // The maker's text reaches the log without its control characters.
        {(dev / "ttyUSB1").string(), (dev / "ttyUSB1").string() + " is usb-FTDI_\\x1B]0;owned\\x07-if00-port0 (driver ftdi_sio)"},
        {(dev / "ttyUSB2").string(),
         (dev / "ttyUSB2").string() + " uses driver ch341; its latency timer of 8 ms delays every reply by up to 8 ms: "
                                      "'echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB2/latency_timer' lowers it "
                                      "until the adapter is plugged in again"},
        {(dev / "ttyACM0").string(), (dev / "ttyACM0").string() + " is usb-Maker_Adapter_1234-if00 (driver cdc_acm)"},
        // Named by its stable link, the port is still the same adapter.
        {(byIdDir / "usb-Maker_Adapter_1234-if00").string(),
         (byIdDir / "usb-Maker_Adapter_1234-if00").string() + " is usb-Maker_Adapter_1234-if00 (driver cdc_acm)"},
        {(dev / "ttyS0").string(), ""},
        {(dev / "ttyUSB9").string(), ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DescribeAdapter(row.port, sysRoot, byIdDir), row.expected) << row.port;
}

// A test run scans only its own ports; the machine's may be another program's.
TEST(SerialPortList, TheVariableNamesThePortsInPlaceOfTheMachines) {
    // Empty entries from leading, doubled or trailing colons are dropped: "::/dev/ttyS9:" gives
    // one port. An empty value gives no ports, not the machine's.
    const struct {
        const char* value;
        std::vector<std::string> ports;
    } cases[] = {
        {"", {}},
        {"/dev/pts/7", {"/dev/pts/7"}},
        {"/tmp/b/tty:/dev/ttyUSB3", {"/tmp/b/tty", "/dev/ttyUSB3"}},
        {"::/dev/ttyS9:", {"/dev/ttyS9"}},
    };
    for (const auto& c : cases) {
        // One variable per case, named for that case only.
        const test::ScopedVariable named(kSerialPortsVariable, c.value);
        EXPECT_EQ(ListSerialPorts(), c.ports) << c.value;
    }
    std::string many;
    // 300 names, each ending in ':', cut to the same limit as a scan.
    for (int i = 0; i < 300; ++i)
        many += "/dev/ttyUSB" + std::to_string(i) + ":";
    const test::ScopedVariable named(kSerialPortsVariable, many);
    EXPECT_EQ(ListSerialPorts().size(), kMaxSerialPorts);
}

TEST(SerialPortList, MissingSysfsGivesNoPorts) {
    // A missing folder gives an empty list rather than a failure.
    EXPECT_TRUE(ListSerialPorts("/nonexistent/sys/class/tty", "/dev").empty());
}

} // namespace
} // namespace qvm
