// The fleet setup for real: Debian's promtool checks the guide's files and
// the document the headless program serves while it polls qvm-sim, and a
// Prometheus server on loopback scrapes that program every second.
#include "ChildProcess.h"
#include "Eventually.h"
#include "HttpClient.h"
#include "PortWorld.h"
#include "RunProgram.h"
#include "SimProcess.h"
#include "TakenPort.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace qvm {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long each wait in this file may last before a test fails: the program's start line,
// Prometheus becoming ready, and every query that must sooner or later give its expected values.
constexpr auto kWait = 20s;
// Holds prometheus.yml and qvm-alerts.yml, which both the promtool checks and the scraping
// Prometheus load.
const fs::path kFleetDir = QVM_FLEET_DIR;
// The rule tests that 'promtool test rules' runs against the alerts in kFleetDir.
const fs::path kAlertTests = QVM_ALERT_TESTS;
// What the simulated device reads: -5.7 °C and 61.8 % in the device's tenths.
constexpr const char* kRegisters = "input:0 -57\ninput:10 618\n";
// The tenths of kRegisters as Prometheus prints them back: -57 becomes -5.7. The metrics document
// and every query are compared with these strings exactly.
constexpr const char* kTemperature = "-5.7";
constexpr const char* kHumidity = "61.8";

// The program's path on PATH; empty when it is not there.
fs::path OnPath(const std::string& program) {
    // An unset PATH is searched as an empty string, so the loop below still runs once.
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "";
    // Splits on ':' by hand. For "/usr/bin:/bin" the candidates are /usr/bin/program, then
    // /bin/program. start may equal dirs.size(), so an empty last entry, as in "/bin:", is tried
    // as the bare program name.
    for (std::size_t start = 0; start <= dirs.size();) {
        // find gives npos after the last ':'; min clamps that to the string's end so the last
        // entry is complete.
        const auto end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        // Skips the colon; after the last entry start passes dirs.size(), which ends the loop.
        start = end + 1;
    }
    // An empty path means not found, which SetUp tests with empty().
    return {};
}

// A fresh folder, removed with everything in it.
struct TempFolder {
    TempFolder() {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer, hence the
        // std::string's data().
        std::string name = (fs::temp_directory_path() / "qvm-prometheus-XXXXXX").string();
        path = ::mkdtemp(name.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path Write(const std::string& name, const std::string& text) const {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the returned path is used.
        std::ofstream(path / name) << text;
        return path / name;
    }
    fs::path path;
};

// Letters, digits, '_', '.' and '-' stay; every other byte becomes %XX in upper-case hex. For
// example, up{a="b"} becomes up%7Ba%3D%22b%22%7D.
std::string PercentEncoded(std::string_view text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Unsigned, so isalnum gets a valid argument and the shifts give 0 to 15 for bytes above
        // 127.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '_' || c == '.' || c == '-')
            out += c;
        else
            out.append({'%', kHex[byte >> 4], kHex[byte & 15]});
    }
    return out;
}

test::HttpAnswer Get(std::uint16_t port, const std::string& target) {
    // Asks each server to close the connection after its answer, so every request uses a
    // connection of its own.
    return test::Exchange(port, test::RequestBytes("GET", target, {{"Connection", "close"}}));
}

class PrometheusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here skips every test of this fixture and of Scraped.
        if (OnPath("prometheus").empty() || OnPath("promtool").empty())
            GTEST_SKIP() << "Debian's prometheus package is not installed (scripts/install-deps.sh installs it)";
    }
};

// Three checks: the configuration, the rule syntax, and the rule unit tests. EXPECT lets one run
// report every failing check.
TEST_F(PrometheusTest, FleetGuideConfigurationAndAlertsPassPromtool) {
    for (const std::vector<std::string>& check :
         {std::vector<std::string>{"promtool", "check", "config", (kFleetDir / "prometheus.yml").string()},
          std::vector<std::string>{"promtool", "check", "rules", (kFleetDir / "qvm-alerts.yml").string()},
          std::vector<std::string>{"promtool", "test", "rules", kAlertTests.string()}}) {
        const test::RunResult result = test::RunProgram(check);
        // check[1] and check[2] name the step, such as "check config".
        EXPECT_EQ(result.exitCode, 0) << check[1] << " " << check[2] << ":\n" << result.output;
    }
}

// The headless program polling the simulator, and a Prometheus scraping it.
class Scraped : public PrometheusTest {
protected:
    // Order matters: the simulator comes first because the program is given its port path, and the
    // program's HTTP port is known only from its start line.
    void SetUp() override {
        PrometheusTest::SetUp();
        // GTEST_SKIP in the base SetUp only returns from that function; this stops this SetUp from
        // starting processes anyway.
        if (IsSkipped())
            return;
        setenv("QVM_TEST_FAST_TIMING", "1", 1);
        sim.emplace(std::vector<std::string>{"--steady", "--registers", folder.Write("registers", kRegisters)});
        // "--http-port 0" leaves the choice of port to the program; the real port is read from its
        // start line below.
        program.emplace(std::vector<std::string>{QVM_CONFIGURATOR_PATH, "--headless", "--settings",
                                                 (folder.path / "qvm.INI").string(), "--port", sim->PortPath(),
                                                 "--slave", "1", "--http-port", "0"});
        // started is an index into Lines(), and is empty when no such line came within kWait.
        const auto started = program->WaitForLine("Start http://localhost:", kWait);
        ASSERT_TRUE(started) << ::testing::PrintToString(program->Lines());
        std::smatch port;
        const std::string line = program->Lines()[*started];
        ASSERT_TRUE(std::regex_search(line, port, std::regex(R"(localhost:(\d+) )")));
        programPort = static_cast<std::uint16_t>(std::stoi(port[1]));
    }

    // Starts Prometheus on a free loopback port, scraping the program every
    // second with the fleet guide's alerts loaded; true once it is ready.
    bool StartPrometheus() {
        // Scrapes and evaluations run every second, so changes show within a few seconds. The
        // target's site and line labels are attached to every scraped series, which the
        // qvm_device_info query relies on.
        const fs::path config = folder.Write("prometheus.yml", R"(global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - )" + (kFleetDir / "qvm-alerts.yml").string() + R"(
scrape_configs:
  - job_name: qvm
    static_configs:
      - targets: ["127.0.0.1:)" + std::to_string(programPort) + R"("]
        labels: {site: test, line: sim}
)");
        // The port is free again once taken and let go; another program
        // taking it meanwhile only costs one more try.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // A new port on each attempt, so a port that was lost is not tried again.
            prometheusPort = test::TakenPort().Port();
            prometheus.emplace(
                std::vector<std::string>{OnPath("prometheus").string(), "--config.file=" + config.string(),
                                         "--storage.tsdb.path=" + (folder.path / "data").string(),
                                         "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)});
            // Wait(0ms) can end the wait without Prometheus being ready. The second Ready() tells
            // that case apart, and only then is another attempt made.
            if (test::Eventually([&] { return Ready() || prometheus->Wait(0ms); }, kWait) && Ready())
                return true;
        }
        return false;
    }

    bool Ready() {
        try {
            return Get(prometheusPort, "/-/ready").status == 200;
        } catch (const std::exception&) {
            return false;
        }
    }

    // The values of an instant query's result, one per series.
    std::vector<std::string> Query(const std::string& promql) {
        const test::HttpAnswer answer = Get(prometheusPort, "/api/v1/query?query=" + PercentEncoded(promql));
        // An EXPECT rather than an ASSERT because this returns a value. A failed answer simply
        // yields no values.
        EXPECT_EQ(answer.status, 200) << answer.body;
        std::vector<std::string> values;
        // Catches the value string of each [timestamp,"value"] pair in the JSON answer. A query
        // with no series gives an empty vector, which is how the tests see a series disappear.
        const std::regex value(R"re("value":\[[0-9.]+,"([^"]*)"\])re");
        for (auto it = std::sregex_iterator(answer.body.begin(), answer.body.end(), value);
             it != std::sregex_iterator(); ++it)
            values.push_back((*it)[1]);
        return values;
    }

    bool QueryGives(const std::string& promql, const std::vector<std::string>& values) {
        // Compares in order; each query here gives at most one series.
        return Query(promql) == values;
    }

    // Declared first so it is destroyed last, after every process that uses files in it.
    TempFolder folder;
    test::PortWorld world;
    // Optional, so SetUp starts the processes only after the skip check and in the order it needs.
    std::optional<test::SimProcess> sim;
    std::optional<test::ChildProcess> program;
    std::optional<test::ChildProcess> prometheus; // stopped first: it is declared last
    std::uint16_t programPort = 0;
    std::uint16_t prometheusPort = 0;
};

TEST_F(Scraped, DocumentServedWhilePollingPassesPromtool) {
    std::string document;
    ASSERT_TRUE(test::Eventually(
        [&] {
            // Each try fetches a fresh document; the last one is kept for the failure message and
            // for promtool.
            document = Get(programPort, "/metrics").body;
            // Waits for the device's temperature, so the document checked comes from a successful
            // poll, not from before the first reading.
            return document.find(std::string("qvm_temperature_celsius{slave=\"1\"} ") + kTemperature) != std::string::npos;
        },
        kWait))
        << document;
    const test::RunResult check =
        test::RunProgram({"promtool", "check", "metrics"}, folder.Write("metrics.txt", document).string());
    EXPECT_EQ(check.exitCode, 0) << check.output << "\n" << document;
}

TEST_F(Scraped, ReadingsFollowTheDeviceAndDisappearWhenItStops) {
    // Prometheus' error output shows why it did not become ready.
    ASSERT_TRUE(StartPrometheus()) << prometheus->ErrorOutput();
    // up is 1 once a scrape of the program succeeds.
    EXPECT_TRUE(test::Eventually([&] { return QueryGives("up", {"1"}); }, kWait))
        << ::testing::PrintToString(Query("up"));
    EXPECT_TRUE(test::Eventually([&] { return QueryGives("qvm_temperature_celsius", {kTemperature}); }, kWait))
        << ::testing::PrintToString(Query("qvm_temperature_celsius"));
    EXPECT_EQ(Query("qvm_relative_humidity_percent"), std::vector<std::string>{kHumidity});
    EXPECT_EQ(Query("qvm_device_answering"), std::vector<std::string>{"1"});
    // firmware and model come from the program's document, while site and line come from the
    // scrape configuration above.
    EXPECT_EQ(Query(R"(qvm_device_info{slave="1",firmware="2.10",model="TH-20",site="test",line="sim"})"),
              std::vector<std::string>{"1"});

    // From here on the device stops answering, but the program keeps serving its document.
    sim->Stop();
    EXPECT_TRUE(test::Eventually([&] { return QueryGives("qvm_device_answering", {"0"}); }, kWait))
        << ::testing::PrintToString(Query("qvm_device_answering"));
    // An empty result means the series is gone from the latest scrape.
    EXPECT_TRUE(test::Eventually([&] { return QueryGives("qvm_temperature_celsius", {}); }, kWait))
        << ::testing::PrintToString(Query("qvm_temperature_celsius"));
    EXPECT_EQ(Query("qvm_relative_humidity_percent"), std::vector<std::string>{});
    EXPECT_EQ(Query("up"), std::vector<std::string>{"1"}) << "the program itself still answers";
}

} // namespace
} // namespace qvm
