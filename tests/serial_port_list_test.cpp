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
        if (uartType >= 0)
            std::ofstream(sys / name / "type") << uartType << "\n";
        if (hasNode)
            std::ofstream(dev / name).put('\0');
    }

    fs::path root = fs::temp_directory_path() / ("qvm-tty-" + std::to_string(::getpid()));
    fs::path sys = root / "sys";
    fs::path dev = root / "dev";
};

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
    for (int i = 0; i < 300; ++i)
        AddTty("ttyUSB" + std::to_string(i), true);
    const auto ports = ListSerialPorts(sys, dev);
    ASSERT_EQ(ports.size(), kMaxSerialPorts);
    EXPECT_EQ(ports.front(), (dev / "ttyUSB0").string());
    EXPECT_EQ(ports.back(), (dev / "ttyUSB255").string());
}

// A test run scans only its own ports; the machine's may be another program's.
TEST(SerialPortList, TheVariableNamesThePortsInPlaceOfTheMachines) {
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
        const test::ScopedVariable named(kSerialPortsVariable, c.value);
        EXPECT_EQ(ListSerialPorts(), c.ports) << c.value;
    }
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "/dev/ttyUSB" + std::to_string(i) + ":";
    const test::ScopedVariable named(kSerialPortsVariable, many);
    EXPECT_EQ(ListSerialPorts().size(), kMaxSerialPorts);
}

TEST(SerialPortList, MissingSysfsGivesNoPorts) {
    EXPECT_TRUE(ListSerialPorts("/nonexistent/sys/class/tty", "/dev").empty());
}

} // namespace
} // namespace qvm
