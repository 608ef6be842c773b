// qvm-configurator.exe --headless under Wine, as an operator runs it on
// Windows, and the settings commands from a batch file, against the
// simulated device: the simulator's terminal is linked as a COM port of the
// Wine prefix. Run by scripts/test-windows.sh, which
// names the program (QVM_WINDOWS_PROGRAM, 64-bit or 32-bit) and the prefix
// (WINEPREFIX, 64-bit or 32-bit).
#include "ChildProcess.h"
#include "Eventually.h"
#include "FileText.h"
#include "HttpClient.h"
#include "RunProgram.h"
#include "SimGateway.h"
#include "SimProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

namespace qvm {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 20s;
// The search asks all 247 addresses, most of them silent, at the line's
// reply timeout each.
constexpr auto kSearchWait = 120s;
constexpr const char* kLiveReadings = "/get_temp_hum.cgi";
// Picks Wine's loader for the prefix, 64-bit or 32-bit.
constexpr const char* kWine = QVM_WINE_RUN;
constexpr const char* kComPort = "COM7";

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string Get(std::uint16_t port, const std::string& target) {
    return test::Exchange(port, test::RequestBytes("GET", target)).body;
}

// The program copied into a folder of the prefix with its pages beside it,
// and the simulator's terminal as COM7.
class WindowsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (program_.empty() || prefix_.empty())
            GTEST_SKIP() << "needs QVM_WINDOWS_PROGRAM and WINEPREFIX (scripts/test-windows.sh)";
        fs::remove(ComLink());
        fs::create_symlink(sim_.PortPath(), ComLink());
    }
    void TearDown() override {
        if (!folder_.empty())
            fs::remove_all(folder_);
        fs::remove(ComLink());
    }

    // Installs the program and its console twin into folder (relative to
    // the prefix's drive C:).
    void Install(const fs::path& folder) {
        folder_ = prefix_ / "drive_c" / folder;
        fs::create_directories(folder_);
        fs::copy_file(program_, folder_ / "qvm-configurator.exe", fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(program_).replace_extension(".com"), folder_ / "qvm-configurator.com",
                      fs::copy_options::overwrite_existing);
        fs::create_directory_symlink(fs::path(program_).parent_path() / "Web", folder_ / "Web");
    }

    // Installs the program into folder and starts it there with args, on port.
    std::unique_ptr<test::ChildProcess> Run(const fs::path& folder, std::vector<std::string> args,
                                            const std::string& port = kComPort) {
        Install(folder);
        args.insert(args.begin(), {kWine, (folder_ / "qvm-configurator.exe").string(), "--headless", "--port", port,
                                   "--http-port", "0"});
        return std::make_unique<test::ChildProcess>(args);
    }

    // The web server's port, from the Start line.
    static std::uint16_t StartedOn(test::ChildProcess& program, std::chrono::milliseconds wait) {
        const auto line = program.WaitForLine("Start http://localhost:", wait);
        if (!line) {
            ADD_FAILURE() << "no Start line: " << ::testing::PrintToString(program.Lines());
            return 0;
        }
        std::smatch port;
        const std::string text = program.Lines()[*line];
        return std::regex_search(text, port, std::regex(R"(localhost:(\d+) \.\.\.\.\r?$)"))
                   ? static_cast<std::uint16_t>(std::stoi(port[1]))
                   : 0;
    }

    // The web server's port once the device at address 1 is found and its
    // readings are served; 0 (with the failure added) otherwise.
    static std::uint16_t ServingTheDevice(test::ChildProcess& program) {
        const std::uint16_t port = StartedOn(program, kWait);
        if (port == 0)
            return 0;
        EXPECT_TRUE(program.WaitForLine("Device found at address 1: firmware 2.10, model TH-20", kWait));
        EXPECT_TRUE(test::Eventually(
            [&] { return Get(port, kLiveReadings).find("\"temperature\":235") != std::string::npos; }, kWait))
            << Get(port, kLiveReadings);
        return port;
    }

    // Ctrl+C as the console delivers it, and the close sequence to its end.
    static void CloseWithCtrlC(test::ChildProcess& program, std::uint16_t port) {
        const auto closeStart = Clock::now();
        program.Signal(SIGINT);
        std::this_thread::sleep_for(500ms);
        EXPECT_THAT(Get(port, kLiveReadings), HasSubstr("{\"temperature\":9999,\"humidity\":9999,"));
        EXPECT_EQ(program.Wait(kWait), 0) << program.ErrorOutput();
        EXPECT_GE(Clock::now() - closeStart, 2000ms) << "the close keeps serving for 2 s";
        EXPECT_TRUE(program.WaitForLine("Link statistics: ", 0ms)) << ::testing::PrintToString(program.Lines());
    }

    fs::path ComLink() const { return prefix_ / "dosdevices" / "com7"; }

    const fs::path program_ = Variable("QVM_WINDOWS_PROGRAM");
    const fs::path prefix_ = Variable("WINEPREFIX");
    test::SimProcess sim_{{"--steady", "--slaves", "1,5"}};
    fs::path folder_;
};

TEST_F(WindowsProgram, SearchFindsTheSimulatorsAddressesAndKeepsItsSettingsBesideTheProgram) {
    // No parity: the search and the polling open the port one after the
    // other, and on a pseudo-terminal Wine refuses a second change to odd or
    // even parity, which a pseudo-terminal does not carry anyway.
    const fs::path settings = prefix_ / "drive_c/qvm-test/qvm-configurator.INI";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << "[PC]\r\nParity=0\r\n";
    auto program = Run("qvm-test", {});
    EXPECT_TRUE(program->WaitForLine("Headless: no button to press; searching the port by itself", kWait));
    EXPECT_TRUE(program->WaitForLine("Search stopped by Start after ", kSearchWait))
        << ::testing::PrintToString(program->Lines());
    const std::uint16_t port = ServingTheDevice(*program);
    ASSERT_NE(port, 0);
    EXPECT_THAT(Get(port, kLiveReadings), HasSubstr("\"humidity\":450"));

    CloseWithCtrlC(*program, port);
    EXPECT_THAT(test::ReadText(settings), HasSubstr("Parity=0\r\nPort=COM7\r\nAddress=1\r\nTray=0"))
        << "the device started with is remembered";
}

// The sweep's first line setting is the stored one, so the port's parity
// is set once (see above); the sweep then keeps the line it found.
TEST_F(WindowsProgram, DetectFindsTheDeviceAndKeepsItsLine) {
    const fs::path settings = prefix_ / "drive_c/qvm-detect/qvm-configurator.INI";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << "[PC]\r\nBaud=9600\r\nParity=0\r\n";
    auto program = Run("qvm-detect", {"--detect"});
    EXPECT_TRUE(program->WaitForLine("Trying 9600,None,8,1 (pass 1 of 2, setting 1 of 27, at most ", kWait))
        << ::testing::PrintToString(program->Lines());
    EXPECT_TRUE(program->WaitForLine("Device found at 9600,None,8,1, address 1", kWait));
    const std::uint16_t port = ServingTheDevice(*program);
    ASSERT_NE(port, 0);
    CloseWithCtrlC(*program, port);
    EXPECT_THAT(test::ReadText(settings), HasSubstr("Baud=9600\r\nParity=0\r\nStopBits=0\r\nSize=8"));
}

// Installed under Program Files, the program keeps its settings in the
// user's application data instead.
TEST_F(WindowsProgram, SlaveOptionServesAndWritesAndKeepsItsSettingsInAppData) {
    // Wine names the prefix's user after the Linux one.
    const fs::path settings = prefix_ / "drive_c/users" / ::getpwuid(::getuid())->pw_name /
                              "AppData/Roaming/QVM Configurator/qvm-configurator.INI";
    fs::remove(settings);
    auto program = Run("Program Files/QVM Configurator", {"--slave", "1"});
    const std::uint16_t port = ServingTheDevice(*program);
    ASSERT_NE(port, 0);

    const test::HttpAnswer write =
        test::Exchange(port, test::RequestBytes("POST", "/setdata.cgi",
                                                {{"Content-Type", "application/x-www-form-urlencoded"}}, "offset:-15"));
    EXPECT_EQ(write.status, 200);
    EXPECT_TRUE(sim_.WaitForLine("write fc=6 slave=1 reg=2000 value=65521", kWait));
    // The web front's guards hold on Winsock too: a foreign host name, and a
    // write from another site.
    EXPECT_EQ(test::Exchange(port, test::RequestBytes("GET", kLiveReadings, {{"Host", "evil.example"}})).status, 403);
    EXPECT_EQ(test::Exchange(port, test::RequestBytes("POST", "/setdata.cgi",
                                                      {{"Content-Type", "application/x-www-form-urlencoded"},
                                                       {"Origin", "http://evil.example"}},
                                                      "offset:-20"))
                  .status,
              403);

    CloseWithCtrlC(*program, port);
    EXPECT_THAT(test::ReadText(settings), HasSubstr("Tray=0"));
    EXPECT_FALSE(fs::exists(folder_ / "qvm-configurator.INI"));
}

// Through a network gateway in each mode, on Winsock: the search finds the
// device behind it and serves its readings, the gateway is remembered as
// the port, and `get` reads what it reads on the COM port.
TEST_F(WindowsProgram, GatewaysInBothModesAreSearchedAndReadAsTheComPort) {
    Install("qvm-gateway-commands");
    const fs::path commands = folder_;
    const fs::path console = commands / "qvm-configurator.com";
    std::ofstream(commands / "qvm-configurator.INI") << "[PC]\r\nParity=0\r\n";
    const test::RunResult onTheComPort = test::RunProgram({kWine, console.string(), "--port", kComPort, "get"});
    ASSERT_EQ(onTheComPort.exitCode, 0) << onTheComPort.output;
    ASSERT_THAT(onTheComPort.output, HasSubstr("uplimit=30.0 °C"));

    for (const auto mode : {test::SimGateway::Mode::ModbusTcp, test::SimGateway::Mode::RtuOverTcp}) {
        test::SimGateway gateway(mode, {"--steady"});
        SCOPED_TRACE(gateway.Name());
        const fs::path folder = "qvm-gateway-" + std::to_string(gateway.Port());
        auto program = Run(folder, {}, gateway.Name());
        EXPECT_TRUE(program->WaitForLine("1 device(s) found", kSearchWait))
            << ::testing::PrintToString(program->Lines());
        const std::uint16_t port = ServingTheDevice(*program);
        ASSERT_NE(port, 0);
        CloseWithCtrlC(*program, port);
        EXPECT_THAT(test::ReadText(folder_ / "qvm-configurator.INI"), HasSubstr("Port=" + gateway.Name() + "\n"))
            << "the gateway started with is remembered";
        fs::remove_all(folder_);

        gateway.Settle();
        const test::RunResult get = test::RunProgram({kWine, console.string(), "--port", gateway.Name(), "get"});
        EXPECT_EQ(get.exitCode, 0) << get.output;
        EXPECT_EQ(get.output, onTheComPort.output);
    }
    fs::remove_all(commands);
}

// The settings commands in a batch file, as a technician provisions
// devices: "qvm-configurator" without an ending runs the console twin
// qvm-configurator.com, which the command prompt tries first; its output
// comes through the prompt's own, in UTF-8 and one line each, and its exit
// code is %ERRORLEVEL%. Named with its ending, the window program, which a
// batch file waits for too, runs them the same way.
TEST_F(WindowsProgram, SettingsCommandsFromABatchFilePrintAndSetTheErrorLevel) {
    Install("qvm-commands");
    std::ofstream(folder_ / "qvm-configurator.INI") << "[PC]\r\nParity=0\r\n";
    struct Case {
        std::string command;
        std::string says;
        int exitCode;
        std::vector<std::string> writes; // the simulator's register writes, in any order
    };
    const std::vector<Case> cases{
        {"qvm-configurator get uplimit rele1_func", "uplimit=30.0 °C\r\nrele1_func=Hygrostat\r\n", 0, {}},
        {"qvm-configurator set uplimit=35,5 rele1_func=\"Humidity Alarm\"", "set 2 of 2 setting(s)", 0,
         {"slave=1 reg=2001 value=355", "slave=1 reg=101 value=3"}},
        {"qvm-configurator.exe get uplimit rele1_func", "uplimit=35.5 °C\r\nrele1_func=Humidity Alarm\r\n", 0, {}},
        {"qvm-configurator set brlevel=7 uplimit=200",
         "Upper limit (uplimit): 200.0 °C is out of range: it takes a number from -50.0 to 150.0 °C, one decimal", 3,
         {}},
        {"qvm-configurator.exe set uplimit=200", "is out of range: it takes a number from -50.0 to 150.0 °C", 3, {}},
        {"qvm-configurator get --slave 9", "the device at address 9 does not answer", 1, {}},
        {"qvm-configurator get --with-link", "--with-link does not go with this command", 2, {}},
    };
    const fs::path batch = folder_ / "commands.bat";
    for (const Case& c : cases) {
        std::ofstream(batch) << "@echo off\r\ncd /d C:\\qvm-commands\r\n"
                             << c.command << " --port " << kComPort << "\r\necho exit code %ERRORLEVEL%\r\n";
        const std::size_t from = sim_.LineCount();
        const test::RunResult run = test::RunProgram({kWine, "cmd", "/c", "C:\\qvm-commands\\commands.bat"});
        EXPECT_THAT(run.output, HasSubstr(c.says)) << c.command;
        EXPECT_THAT(run.output, EndsWith("exit code " + std::to_string(c.exitCode) + "\r\n")) << c.command;
        std::vector<std::string> writes;
        const std::vector<std::string> lines = sim_.Lines();
        for (std::size_t n = from; n < lines.size(); ++n)
            if (lines[n].starts_with("write fc=6 "))
                writes.push_back(lines[n].substr(11));
        EXPECT_THAT(writes, ::testing::UnorderedElementsAreArray(c.writes)) << c.command;
    }
}

} // namespace
} // namespace qvm
