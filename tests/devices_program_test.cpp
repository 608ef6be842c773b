// The headless program on a line of three devices (qvm-sim --slaves 1,5,9,
// each with a temperature of its own): each device's documents, the list of
// devices and the metrics; device 5 silenced is absent there, with no
// reading, while the others go on, and is back once it answers again.
#include "ChildProcess.h"
#include "Eventually.h"
#include "HttpClient.h"
#include "PortWorld.h"
#include "SimProcess.h"
#include "StartLine.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

namespace qvm {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Upper bound on every wait for the child program or a page to reach an expected state.
constexpr auto kWait = 10s;

// The fixture starts a simulator serving slaves 1, 5 and 9, each with its own input register 0
// (211, 225 and 239 tenths), with 5 named as the one that can be silenced. It then starts the
// program headless on the simulator's port with HTTP port 0 and takes the port it reports. Members
// are built in declaration order, so folder exists before sim uses folder.File, sim before program
// uses sim.PortPath, and program before port.
class DevicesProgram : public ::testing::Test {
protected:
    DevicesProgram()
        : sim({"--steady", "--slaves", "1,5,9", "--silent-slave", "5", "--registers",
               folder.File("own.registers", "1/input:0 211\n5/input:0 225\n9/input:0 239\n").string()}),
          program({QVM_CONFIGURATOR_PATH, "--headless", "--settings", (folder.Folder() / "q.INI").string(), "--port",
                   sim.PortPath(), "--http-port", "0", "--slave", "1,5,9"}),
          port(test::StartedOn(program, kWait)) {}
    // SIGTERM stops the program before the members are destroyed in reverse order, sim and folder
    // after it.
    ~DevicesProgram() override { program.Stop(SIGTERM); }

    std::string Get(const std::string& target) const {
        return test::Exchange(port, test::RequestBytes("GET", target)).body;
    }
    // Polls until the body of target contains text or kWait passes, since the program reads
    // devices in the background and pages lag behind.
    bool EventuallyHas(const std::string& target, const std::string& text) const {
        return test::Eventually([&] { return Get(target).find(text) != std::string::npos; }, kWait);
    }

    const test::PortWorld world;
    const test::TempDir folder{"qvm-devices"};
    test::SimProcess sim;
    test::ChildProcess program;
    const std::uint16_t port;
};

// JSON readings are in tenths, so 211 shows as 21.1 in the metrics. Without a slave parameter the
// chosen device answers, which is slave 1, the first listed.
TEST_F(DevicesProgram, EachDevicesDocumentsAndMetricsAndAnAbsentOneWithoutReadings) {
    ASSERT_NE(port, 0);
    for (const auto& [slave, tenths] : {std::pair{"1", "211"}, {"5", "225"}, {"9", "239"}})
        EXPECT_TRUE(EventuallyHas(std::string("/get_temp_hum.cgi?slave=") + slave,
                                  std::string("\"temperature\":") + tenths))
            << slave << ": " << Get(std::string("/get_temp_hum.cgi?slave=") + slave);
    EXPECT_THAT(Get("/get_temp_hum.cgi"), HasSubstr("\"temperature\":211")) << "the first listed, chosen";
    // Waits for the last device's sample, then takes one snapshot so every check reads the same
    // page.
    ASSERT_TRUE(EventuallyHas("/metrics", "qvm_temperature_celsius{slave=\"9\"} 23.9\n"));
    const std::string metrics = Get("/metrics");
    for (const char* sample : {"qvm_temperature_celsius{slave=\"1\"} 21.1\n", "qvm_temperature_celsius{slave=\"5\"} 22.5\n",
                               "qvm_device_answering{slave=\"5\"} 1\n", "qvm_link_requests_total{slave=\"all\"} "})
        EXPECT_THAT(metrics, HasSubstr(sample));
    EXPECT_THAT(Get("/get_devices.cgi"),
                HasSubstr(R"({"slave":5,"chosen":false,"state":"answering","reading":{"temperature":225,"tunit":0,)"));

    // The first SIGUSR1 silences slave 5 and the program logs it. Its temperature and relay
    // samples then vanish while qvm_device_info stays, and slaves 1 and 9 still answer.
    sim.Signal(SIGUSR1);
    ASSERT_TRUE(program.WaitForLine("Address 5 stopped answering", kWait));
    ASSERT_TRUE(EventuallyHas("/metrics", "qvm_device_answering{slave=\"5\"} 0\n")) << Get("/metrics");
    const std::string absent = Get("/metrics");
    EXPECT_THAT(absent, Not(HasSubstr("qvm_temperature_celsius{slave=\"5\"}")));
    EXPECT_THAT(absent, Not(HasSubstr("qvm_relay_on{slave=\"5\"")));
    EXPECT_THAT(absent, HasSubstr("qvm_device_info{slave=\"5\",")) << "it is still polled";
    for (const char* other : {"1", "9"})
        EXPECT_THAT(absent, HasSubstr(std::string("qvm_device_answering{slave=\"") + other + "\"} 1\n"));
    // While absent, the device's entry gives absentSince as an hh:mm:ss clock time and an empty
    // reading object.
    EXPECT_TRUE(std::regex_search(
        Get("/get_devices.cgi"),
        std::regex(R"(\{"slave":5,"chosen":false,"state":"absent","absentSince":"\d\d:\d\d:\d\d","reading":\{\})")))
        << Get("/get_devices.cgi");

    // A second SIGUSR1 makes slave 5 answer again, and its reading returns at the same 22.5.
    sim.Signal(SIGUSR1);
    ASSERT_TRUE(program.WaitForLine("Address 5 answers again", kWait));
    EXPECT_TRUE(EventuallyHas("/metrics", "qvm_temperature_celsius{slave=\"5\"} 22.5\n")) << Get("/metrics");
    EXPECT_THAT(Get("/metrics"), HasSubstr("qvm_device_answering{slave=\"5\"} 1\n"));
}

} // namespace
} // namespace qvm
