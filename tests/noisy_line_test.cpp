// The headless program and the commands on noisy and slow lines (qvm-sim
// --fault crc:N and delay:MS): what the page's documents, /metrics and
// --slave all report.
#include "ChildProcess.h"
#include "Eventually.h"
#include "HttpClient.h"
#include "PortWorld.h"
#include "RunProgram.h"
#include "SimProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace qvm {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kWait = 30s;
constexpr const char* kReading = R"({"temperature":235,"humidity":450,)";

std::string Get(std::uint16_t port, const std::string& target) {
    return test::Exchange(port, test::RequestBytes("GET", target)).body;
}

// One sample of a /metrics document, or "" when it has none.
std::string Sample(const std::string& metrics, const std::string& name) {
    std::smatch value;
    return std::regex_search(metrics, value, std::regex("\n" + name + " ([^\n]+)\n")) ? value[1].str() : "";
}

class NoisyLineProgram : public ::testing::Test {
protected:
    void TearDown() override { fs::remove(settings); }

    std::unique_ptr<test::ChildProcess> Headless(const test::SimProcess& sim) {
        return std::make_unique<test::ChildProcess>(
            std::vector<std::string>{QVM_CONFIGURATOR_PATH, "--headless", "--settings", settings.string(), "--port",
                                     sim.PortPath(), "--http-port", "0", "--slave", "1"});
    }

    test::RunResult Command(const test::SimProcess& sim, std::vector<std::string> args) {
        args.insert(args.begin(), {QVM_CONFIGURATOR_PATH, "--settings", settings.string(), "--port", sim.PortPath()});
        return test::RunProgram(args);
    }

    // The web server's port, from the Start line.
    static std::uint16_t StartedOn(test::ChildProcess& program) {
        const auto line = program.WaitForLine("Start http://localhost:", kWait);
        std::smatch port;
        const std::string text = line ? program.Lines()[*line] : "";
        return std::regex_search(text, port, std::regex(R"(localhost:(\d+) \.\.\.\.$)"))
                   ? static_cast<std::uint16_t>(std::stoi(port[1]))
                   : 0;
    }

    test::PortWorld world;
    const fs::path settings =
        fs::temp_directory_path() / ("qvm-noisy-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".INI");
};

struct LineCase {
    const char* name;
    const char* fault;
    double lostShare;       // of the replies, as the simulator spoils them
    int lostAtStart;        // requests that time out before the device is known to be slow
    const char* slowReport; // what the log and --slave all say of the device's pace; "" nothing
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class NoisyLine : public NoisyLineProgram, public ::testing::WithParamInterface<LineCase> {};

// Each line's device is found, every group is read, the live readings carry
// the reading in every answer, the device counts as answering with the share
// of replies the line loses, and --slave all finds the device again.
TEST_P(NoisyLine, PageMetricsAndSlaveAllReportTheDevice) {
    const LineCase& c = GetParam();
    test::SimProcess sim({"--steady", "--fault", c.fault});
    auto program = Headless(sim);
    const std::uint16_t port = StartedOn(*program);
    ASSERT_NE(port, 0) << ::testing::PrintToString(program->Lines());
    ASSERT_TRUE(program->WaitForLine("Device found at address 1: firmware 2.10, model TH-20", kWait))
        << ::testing::PrintToString(program->Lines());
    const std::string slow = *c.slowReport ? std::string("Address 1: ") + c.slowReport : "answers slowly";
    EXPECT_EQ(program->WaitForLine(slow, 0ms).has_value(), *c.slowReport != '\0')
        << ::testing::PrintToString(program->Lines());

    ASSERT_TRUE(test::Eventually([&] { return Get(port, "/get_read_state.cgi") == R"({"unknown":[],"stale":{}})"; },
                                 kWait))
        << Get(port, "/get_read_state.cgi");
    int withReading = 0;
    constexpr int kSamples = 12;
    for (int n = 0; n < kSamples; ++n, std::this_thread::sleep_for(250ms))
        withReading += Get(port, "/get_temp_hum.cgi").starts_with(kReading);
    EXPECT_EQ(withReading, kSamples) << "a reading read in this poll is served";
    EXPECT_EQ(Get(port, "/get_read_state.cgi"), R"({"unknown":[],"stale":{}})") << "every setting read";

    const std::string metrics = Get(port, "/metrics");
    EXPECT_EQ(Sample(metrics, R"(qvm_device_answering\{slave="1"\})"), "1") << metrics;
    EXPECT_EQ(Sample(metrics, R"(qvm_temperature_celsius\{slave="1"\})"), "23.5");
    const std::string lost = Sample(metrics, R"(qvm_link_replies_lost_ratio\{slave="all"\})");
    ASSERT_FALSE(lost.empty()) << metrics;
    const double requests = std::min(100.0, std::stod(Sample(metrics, R"(qvm_link_requests_total\{slave="all"\})")));
    EXPECT_NEAR(std::stod(lost), c.lostShare + c.lostAtStart / requests, 0.05) << metrics;
    EXPECT_EQ(program->Stop(SIGTERM), 0) << program->ErrorOutput();
    EXPECT_FALSE(program->WaitForLine("Error read", 0ms)) << "no read failed twice";

    // The settings file now remembers the device: the search asks it again
    // with the longer reply timeout when it answers too slowly for the search.
    const test::RunResult all = Command(sim, {"get", "brlevel", "--slave", "all"});
    EXPECT_EQ(all.exitCode, 0) << all.output;
    EXPECT_THAT(all.output, HasSubstr("brlevel=5"));
    if (*c.slowReport) {
        EXPECT_THAT(all.output, HasSubstr(std::string("slave 1: ") + c.slowReport));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NoisyLine,
    ::testing::Values(LineCase{"every second reply spoilt", "crc:2", 0.5, 0, ""},
                      LineCase{"every fourth reply spoilt", "crc:4", 0.25, 0, ""},
                      LineCase{"answers in 200 ms", "delay:200", 0.0, 0, ""},
                      // Slower than the address's 250 ms: asked again with 1000 ms.
                      LineCase{"answers in 300 ms", "delay:300", 0.0, 2,
                               "the device answers slowly (about 300 ms)"}),
    [](const auto& info) {
        std::string name = info.param.fault;
        std::replace(name.begin(), name.end(), ':', '_');
        return name;
    });

// A device remembered on the port that the search misses now is named, and
// the command ends with code 1 though it served the others.
TEST_F(NoisyLineProgram, SlaveAllNamesTheRememberedDeviceItMissesNow) {
    test::SimProcess sim({"--slaves", "1"});
    std::ofstream(settings) << "[PC]\nPort=" << sim.PortPath() << "\nAddress=5\n";
    const test::RunResult all = Command(sim, {"get", "brlevel", "--slave", "all"});
    EXPECT_EQ(all.exitCode, 1) << all.output;
    EXPECT_THAT(all.output, HasSubstr("slave 5: no answer to the search now, though it was the device last used on"));
    EXPECT_THAT(all.output, HasSubstr("brlevel=5")) << "the device found is served";
}

// A search that finds nothing prints the same reason as the program's log.
TEST_F(NoisyLineProgram, SlaveAllThatFindsNothingSaysWhy) {
    test::SimProcess sim({"--fault", "silent"});
    const test::RunResult all = Command(sim, {"get", "brlevel", "--slave", "all"});
    EXPECT_EQ(all.exitCode, 1) << all.output;
    EXPECT_THAT(all.output, HasSubstr("no device answers on " + sim.PortPath() +
                                      "\n  Most likely nothing came back: check the wiring, A/B (swap them)"));
}

} // namespace
} // namespace qvm
