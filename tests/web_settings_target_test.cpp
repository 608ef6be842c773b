// The commands' target through a running configurator's web documents:
// qvm-configurator --headless against the simulated device.
#include "ChildProcess.h"
#include "PortWorld.h"
#include "SettingsModel.h"
#include "SettingsWrite.h"
#include "SimProcess.h"
#include "TakenPort.h"
#include "WebAddress.h"
#include "WebFrontServer.h"
#include "WebSettingsTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>

namespace qvm {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Start-up, the device search included.
constexpr auto kWait = 10s;

const SettingRow& Row(std::string_view key) {
    const SettingRow* row = FindSettingRow(key);
    EXPECT_NE(row, nullptr) << key;
    return *row;
}

// One change through the target: "" once the device has it, else why not.
std::string Written(SettingsTarget& target, std::string_view key, std::string text) {
    return target.Write({{&Row(key), std::move(text)}}).at(0);
}

// A configurator serving the simulator, and its settings file.
class Configurator {
public:
    ~Configurator() {
        if (program)
            program->Stop();
        fs::remove(settings);
    }

    // Starts it on the simulator, with the extra options; its address once
    // it found the device.
    std::string Start(const test::SimProcess& sim, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{QVM_CONFIGURATOR_PATH, "--headless", "--settings", settings.string(), "--port",
                                      sim.PortPath(),        "--slave",    "1",          "--http-port",     "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        program = std::make_unique<test::ChildProcess>(args);
        const auto line = program->WaitForLine("Start http://localhost:", kWait);
        EXPECT_TRUE(line) << program->ErrorOutput();
        EXPECT_TRUE(program->WaitForLine("Device found at address 1", kWait));
        std::smatch port;
        const std::string text = line ? program->Lines()[*line] : "";
        EXPECT_TRUE(std::regex_search(text, port, std::regex(R"(localhost:(\d+) \.\.\.\.$)"))) << text;
        return "http://127.0.0.1:" + port[1].str();
    }

    test::PortWorld world;
    std::unique_ptr<test::ChildProcess> program;
    const fs::path settings =
        fs::temp_directory_path() / ("qvm-web-target-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".INI");
};

// The simulator and a configurator serving it, started for each test.
class RunningConfigurator : public ::testing::Test {
protected:
    std::string Start(std::vector<std::string> extra = {}) { return configurator.Start(sim, std::move(extra)); }

    test::SimProcess sim{{"--steady", "--slaves", "1"}};
    Configurator configurator;
};

TEST_F(RunningConfigurator, ReadsTheDevicesSettingsAndWritesOneWithReadBack) {
    const auto target = OpenWebSettingsTarget(Start(), "");

    const SettingsReadout before = target->Read();
    EXPECT_THAT(before.unread, ::testing::IsEmpty());
    EXPECT_EQ(before.settings.uplimit, 300);
    EXPECT_EQ(before.settings.relay2Off, 400);
    EXPECT_EQ(before.settings.rele2_func, 3);
    EXPECT_EQ(before.settings.sens1_id, 2);
    EXPECT_EQ(before.settings.model, "\"TH-20\"");

    // A signed tenths value, and a choice the endpoint takes by name.
    EXPECT_EQ(Written(*target, "offset", "-15"), "");
    EXPECT_TRUE(sim.WaitForLine("write fc=6 slave=1 reg=2000 value=65521", 0ms));
    EXPECT_EQ(Written(*target, "rele1_func", "Temperature Alarm"), "");
    EXPECT_TRUE(sim.WaitForLine("write fc=6 slave=1 reg=101 value=2", 0ms));

    const SettingsReadout after = target->Read();
    EXPECT_EQ(after.settings.offset, -15);
    EXPECT_EQ(after.settings.rele1_func, 2);
}

// The device keeps a sensor connection of 1 as 3: the write is confirmed
// by what the device shows for it, not by the text sent.
TEST_F(RunningConfigurator, ConfirmsAWriteByTheValueTheDeviceKeeps) {
    const auto target = OpenWebSettingsTarget(Start(), "");
    EXPECT_EQ(Written(*target, "sens1_connect", "1"), "");
    EXPECT_EQ(target->Read().settings.sens1_connect, 3);
}

struct UrlWriteFault {
    const char* name;
    std::vector<std::string> simArgs;
    std::function<void(test::SimProcess&)> fault; // done once the configurator polls
    const char* says;                             // a regular expression
};

void PrintTo(const UrlWriteFault& f, std::ostream* out) { *out << f.name; }

class UrlWriteFaults : public ::testing::TestWithParam<UrlWriteFault> {};

// Whatever keeps the device from taking a write, the configurator's word
// on it is never "confirmed", and the target says why.
TEST_P(UrlWriteFaults, NeverConfirmed) {
    const UrlWriteFault& f = GetParam();
    std::vector<std::string> args{"--steady"};
    args.insert(args.end(), f.simArgs.begin(), f.simArgs.end());
    std::optional<test::SimProcess> sim(std::in_place, args);
    Configurator configurator;
    const auto target = OpenWebSettingsTarget(configurator.Start(*sim), "");
    if (f.fault)
        f.fault(*sim);
    std::string result;
    try {
        result = Written(*target, "brlevel", "7");
    } catch (const TargetUnreachable& e) {
        result = e.what();
    }
    sim->Signal(SIGCONT);
    EXPECT_THAT(result, ::testing::ContainsRegex(f.says));
}

// A stopped device either expires the write while it waits in the queue,
// or leaves it unanswered when it was taken between two polls.
INSTANTIATE_TEST_SUITE_P(
    Faults, UrlWriteFaults,
    ::testing::Values(
        UrlWriteFault{"DeviceStopped",
                      {},
                      [](test::SimProcess& sim) { sim.Signal(SIGSTOP); },
                      "not sent within 10 s|the device did not answer the write"},
        UrlWriteFault{"Exception3", {"--fault", "exception:3001-3001:3"}, {}, "the device refused: illegal data value"},
        UrlWriteFault{"KeepsItsValue",
                      {"--fault", "ignore-writes:3001-3001"},
                      {},
                      "the device answered the write, but register 3001 holds 5, not 7"},
        UrlWriteFault{"PortLost", {}, [](test::SimProcess& sim) { sim.Stop(SIGKILL); }, "the port"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunningConfigurator, OnANetworkOpensASessionWithTheWebPassword) {
    ::setenv("QVM_WEB_PASSWORD", "correct horse battery", 1);
    const std::string url = Start({"--listen", "0.0.0.0"});
    ::unsetenv("QVM_WEB_PASSWORD");

    EXPECT_EQ(OpenWebSettingsTarget(url, "correct horse battery")->Read().settings.uplimit, 300);
    try {
        OpenWebSettingsTarget(url, "wrong");
        ADD_FAILURE() << "a wrong password was taken";
    } catch (const TargetUnreachable& e) {
        EXPECT_THAT(e.what(), HasSubstr("refused the web password"));
        EXPECT_THAT(e.what(), HasSubstr("QVM_WEB_PASSWORD"));
    }
    try {
        OpenWebSettingsTarget(url, "");
        ADD_FAILURE() << "no password was taken";
    } catch (const TargetUnreachable& e) {
        EXPECT_THAT(e.what(), HasSubstr("asks for its web password"));
    }
}

// On a configurator of several devices, --slave names the device: its
// settings are read and its writes go to it; an address it does not poll
// is refused with those it does.
TEST(WebSettingsTarget, NamesOneDeviceOfSeveral) {
    web::WebFrontServer server{web::WebFrontSettings{"/nonexistent", "vokem", {}}};
    server.device.roster.SetSlaves({1, 5});
    for (const std::uint8_t slave : server.device.roster.Slaves()) {
        DeviceImage& image = *server.device.roster.Device(slave)->image;
        image.Decode(RegisterMirror{}, GroupReads::AllRead(Clock::now()));
        image.Update([slave](DATA_QVM& d) { d.uplimit = 300 + slave; });
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port());
    EXPECT_EQ(OpenWebSettingsTarget(url, "")->Read().settings.uplimit, 301) << "the one it shows";
    EXPECT_EQ(OpenWebSettingsTarget(url, "", {}, 5)->Read().settings.uplimit, 305);
    EXPECT_EQ(OpenWebSettingsTarget(url, "", {}, 1)->Read().settings.uplimit, 301);
    try {
        OpenWebSettingsTarget(url, "", {}, 7)->Read();
        ADD_FAILURE() << "address 7 is not polled";
    } catch (const TargetUnreachable& e) {
        EXPECT_THAT(e.what(), HasSubstr("no device at address 7 is polled; polled: 1, 5"));
    }

    // No worker takes the write here: the target gives up on it within
    // its time, and the write waits in the queue for device 5.
    const auto target = OpenWebSettingsTarget(url, "", {500ms, 500ms}, 5);
    try {
        Written(*target, "brlevel", "7");
    } catch (const TargetUnreachable&) {
    }
    const std::optional<RegisterWrite> write = server.writes.Take();
    ASSERT_TRUE(write);
    EXPECT_EQ(write->slave, 5);
    EXPECT_EQ(write->WriteValue, 7);
}

TEST(WebSettingsTarget, AClosedPortIsUnreachableAtOnce) {
    std::uint16_t port = 0;
    {
        const test::TakenPort taken;
        port = taken.Port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    const auto start = Clock::now();
    try {
        OpenWebSettingsTarget(url, "");
        ADD_FAILURE() << "nothing listens there";
    } catch (const TargetUnreachable& e) {
        EXPECT_THAT(e.what(), HasSubstr(url));
        EXPECT_THAT(e.what(), HasSubstr("cannot be reached (connection refused)"));
    }
    EXPECT_LT(Clock::now() - start, 2s);
}

// A configurator that takes the connection and never answers.
TEST(WebSettingsTarget, ASilentServerTimesOut) {
    const test::TakenPort silent;
    const auto start = Clock::now();
    EXPECT_THROW(OpenWebSettingsTarget("http://127.0.0.1:" + std::to_string(silent.Port()), ""), TargetUnreachable);
    EXPECT_LT(Clock::now() - start, 6s);
}

struct ReadBackCase {
    std::string_view key;
    std::string_view sendText;
    std::optional<std::int32_t> shown;
};

// What the readout shows once the device took a text, by which the target
// confirms a write.
TEST(ReadoutAfterSetData, FollowsTheEndpointsConversionAndTheDevicesHabits) {
    const ReadBackCase cases[] = {
        {"offset", "-15", -15},
        {"offset", "$10", 16},
        {"brlevel", "260", 4}, // an 8-bit field keeps the low byte
        {"rele1_func", "Humidity Switch", 5},
        {"rele1_func", "Pump", std::nullopt}, // the program keeps the code
        {"tunit", "Fahrenheit", 1},
        {"brmode", "Automatic", 1},
        {"brmode", "anything else", 1},
        {"sens1_connect", "1", 3},
        {"sens1_connect", "0", 0},
        {"usb_parity", "2", 2},
        {"offset", "ten", std::nullopt},
    };
    for (const ReadBackCase& c : cases)
        EXPECT_EQ(web::ReadoutAfterSetData(Row(c.key), c.sendText), c.shown) << c.key << ":" << c.sendText;
}

struct UrlCase {
    std::string_view url;
    std::string_view host; // "" when refused
    std::uint16_t port;
    std::string_view refusal;
};

TEST(WebAddress, TakesHttpAHostAndAPortOnly) {
    const UrlCase cases[] = {
        {"http://localhost:8080", "localhost", 8080, ""},   {"http://127.0.0.1:1/", "127.0.0.1", 1, ""},
        {"http://[::1]:65535", "::1", 65535, ""},           {"https://localhost:8080", "", 0, "only http://"},
        {"localhost:8080", "", 0, "only http://"},          {"http://localhost", "", 0, "port is missing"},
        {"http://localhost:", "", 0, "port is missing"},    {"http://:8080", "", 0, "host is missing"},
        {"http://localhost:0", "", 0, "from 1 to 65535"},   {"http://localhost:65536", "", 0, "from 1 to 65535"},
        {"http://localhost:80a", "", 0, "from 1 to 65535"}, {"http://localhost:8080/index.html", "", 0, "no path"},
        {"http://user@localhost:8080", "", 0, "no path"},   {"http://::1:8080", "", 0, "in brackets"},
        {"http://[::1:8080", "", 0, "closing ]"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        if (c.host.empty()) {
            try {
                ParseWebAddress(c.url);
                ADD_FAILURE() << "taken";
            } catch (const std::invalid_argument& e) {
                EXPECT_THAT(e.what(), HasSubstr(c.refusal));
                EXPECT_THAT(e.what(), HasSubstr("http://HOST:PORT"));
            }
            continue;
        }
        const WebAddress address = ParseWebAddress(c.url);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
    }
}

} // namespace
} // namespace qvm
