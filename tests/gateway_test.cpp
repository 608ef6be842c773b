// The program through a network gateway in both modes, against real peers:
// Modbus TCP is qvm-sim's own (libmodbus's TCP server); RTU over TCP is
// socat between a TCP port and the simulator's terminal, which is what a
// transparent serial device server does. Each is compared with the same
// simulator on its terminal.
#include "AutoOperator.h"
#include "ChildProcess.h"
#include "Eventually.h"
#include "FileText.h"
#include "HeadlessHost.h"
#include "HttpClient.h"
#include "MainThreadQueue.h"
#include "OperatorControls.h"
#include "PortWorld.h"
#include "RunProgram.h"
#include "ServeUntil.h"
#include "SimProcess.h"
#include "StartLine.h"
#include "TModbus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>

namespace qvm {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 10s;
constexpr const char* kLiveReadings = "/get_temp_hum.cgi";
constexpr const char* kAllRead = R"({"unknown":[],"stale":{}})";
const char* const kDocuments[] = {kLiveReadings, "/get_init_temp_data.cgi", "/get_read_state.cgi",
                                  "/get_write_state.cgi"};

enum class Mode { ModbusTcp, RtuOverTcp };

std::string ModeName(Mode mode) { return mode == Mode::ModbusTcp ? "ModbusTcp" : "RtuOverTcp"; }

void PrintTo(Mode mode, std::ostream* os) { *os << ModeName(mode); }

// A loopback port free at this moment, for a gateway that must come back on
// the same one.
std::uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// The gateway in front of a simulator with the given arguments, on a port
// of its own; it can be killed and started again on that port.
class SimGateway {
public:
    SimGateway(Mode mode, std::vector<std::string> simArgs)
        : mode_(mode), simArgs_(std::move(simArgs)), port_(FreePort()) {
        if (mode_ == Mode::RtuOverTcp)
            sim_ = std::make_unique<test::SimProcess>(simArgs_);
        Start();
    }
    ~SimGateway() { Kill(); }

    std::string Name() const {
        return (mode_ == Mode::ModbusTcp ? "tcp://" : "rtu-tcp://") + std::string("127.0.0.1:") + std::to_string(port_);
    }
    test::SimProcess& Sim() { return *sim_; }

    // Waits until socat's child for every connection it accepted has gone.
    // A child still there reads the terminal too, and may take the next
    // connection's replies, as a transparent gateway serving two masters
    // at once would.
    void Settle() {
        if (!socat_)
            return;
        const auto count = [this](const std::string& needle) {
            const std::string errors = socat_->ErrorOutput();
            std::size_t n = 0;
            for (std::size_t at = errors.find(needle); at != std::string::npos; at = errors.find(needle, at + 1))
                ++n;
            return n;
        };
        if (!test::Eventually([&] { return count("exiting with status") >= count("accepting connection"); }, kWait))
            ADD_FAILURE() << socat_->ErrorOutput();
    }

    // Gone at once, as a gateway that loses its power: its connections end.
    void Kill() {
        if (mode_ == Mode::ModbusTcp) {
            if (sim_)
                sim_->Stop(SIGKILL);
        } else if (socat_) {
            // socat serves each connection from a child of its own, in the
            // session that setsid made for it.
            kill(-socat_->Pid(), SIGKILL);
            socat_->Stop(SIGKILL);
        }
    }

    void Start() {
        if (mode_ == Mode::ModbusTcp) {
            std::vector<std::string> args = simArgs_;
            args.insert(args.end(), {"--tcp", std::to_string(port_)});
            sim_ = std::make_unique<test::SimProcess>(args);
            return;
        }
        socat_ = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"/usr/bin/setsid", "/usr/bin/socat", "-d", "-d",
                                     "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork",
                                     "FILE:" + sim_->PortPath() + ",raw,echo=0"});
        if (!test::Eventually([&] { return socat_->ErrorOutput().find("listening on") != std::string::npos; }, kWait))
            ADD_FAILURE() << "socat does not listen: " << socat_->ErrorOutput();
    }

private:
    Mode mode_;
    std::vector<std::string> simArgs_;
    std::uint16_t port_;
    std::unique_ptr<test::SimProcess> sim_;
    std::unique_ptr<test::ChildProcess> socat_;
};

// A backup without the time it was saved at.
std::string Unsaved(const fs::path& backup) {
    return std::regex_replace(test::ReadText(backup), std::regex("\"saved\": \"[^\"]*\""), "");
}

std::string Get(std::uint16_t port, const std::string& target) {
    return test::Exchange(port, test::RequestBytes("GET", target)).body;
}

class GatewayProgram : public ::testing::TestWithParam<Mode> {
protected:
    void TearDown() override {
        for (const fs::path& file : files_)
            fs::remove(file);
    }

    fs::path TempFile(const std::string& name) {
        files_.push_back(fs::temp_directory_path() /
                         ("qvm-gateway-" + std::to_string(::getpid()) + "-" + ModeName(GetParam()) + "-" + name));
        return files_.back();
    }

    std::unique_ptr<test::ChildProcess> Headless(const std::string& port, const std::string& settingsName,
                                                 std::vector<std::string> more = {}) {
        std::vector<std::string> args{QVM_CONFIGURATOR_PATH,
                                      "--headless",
                                      "--settings",
                                      TempFile(settingsName).string(),
                                      "--port",
                                      port,
                                      "--http-port",
                                      "0",
                                      "--slave",
                                      "1"};
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<test::ChildProcess>(args);
    }

    test::RunResult Command(const std::string& port, std::vector<std::string> args) {
        args.insert(args.begin(),
                    {QVM_CONFIGURATOR_PATH, "--settings", TempFile("commands.INI").string(), "--port", port});
        return test::RunProgram(args);
    }

    static std::uint16_t StartedOn(test::ChildProcess& program) { return test::StartedOn(program, kWait); }

    // The four documents once every group has been read.
    static std::vector<std::string> Documents(std::uint16_t port) {
        if (!test::Eventually([&] { return Get(port, "/get_read_state.cgi") == kAllRead; }, kWait))
            ADD_FAILURE() << Get(port, "/get_read_state.cgi");
        std::vector<std::string> documents;
        for (const char* d : kDocuments)
            documents.push_back(Get(port, d));
        return documents;
    }

    test::PortWorld world;

private:
    std::vector<fs::path> files_;
};

TEST_P(GatewayProgram, ServesTheSameDocumentsAsOnTheSerialPort) {
    test::SimProcess serialSim({"--steady"});
    auto serial = Headless(serialSim.PortPath(), "serial.INI");
    const std::uint16_t serialPort = StartedOn(*serial);
    ASSERT_NE(serialPort, 0);
    const std::vector<std::string> onTheSerialPort = Documents(serialPort);
    serial->Stop(SIGKILL);

    SimGateway gateway(GetParam(), {"--steady"});
    auto program = Headless(gateway.Name(), "gateway.INI");
    const std::uint16_t port = StartedOn(*program);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(
        program->WaitForLine("Device found at address 1: firmware 2.10, model TH-20, on " + gateway.Name(), kWait));
    EXPECT_EQ(Documents(port), onTheSerialPort);
    EXPECT_THAT(onTheSerialPort[0], HasSubstr("\"temperature\":235"));

    // A write through the gateway, and the read after it reports it.
    const test::HttpAnswer write =
        test::Exchange(port, test::RequestBytes("POST", "/setdata.cgi",
                                                {{"Content-Type", "application/x-www-form-urlencoded"}}, "offset:-15"));
    EXPECT_EQ(write.status, 200);
    EXPECT_TRUE(test::Eventually(
        [&] { return Get(port, "/get_init_temp_data.cgi").find("\"offset\":-15,") != std::string::npos; }, kWait))
        << Get(port, "/get_init_temp_data.cgi");
    EXPECT_TRUE(test::Eventually(
        [&] { return Get(port, "/get_write_state.cgi").find("confirmed") != std::string::npos; }, kWait))
        << Get(port, "/get_write_state.cgi");
    EXPECT_EQ(program->Stop(SIGTERM), 0) << program->ErrorOutput();
}

TEST_P(GatewayProgram, CommandsGiveWhatTheyGiveOnTheSerialPort) {
    test::SimProcess serialSim({"--steady"});
    const fs::path serialBackup = TempFile("serial.json");
    const test::RunResult serialGet = Command(serialSim.PortPath(), {"get"});
    ASSERT_EQ(serialGet.exitCode, 0) << serialGet.output;
    ASSERT_EQ(Command(serialSim.PortPath(), {"backup", serialBackup.string()}).exitCode, 0);

    SimGateway gateway(GetParam(), {"--steady"});
    const auto command = [&](std::vector<std::string> args) {
        gateway.Settle();
        return Command(gateway.Name(), std::move(args));
    };
    const test::RunResult get = command({"get"});
    EXPECT_EQ(get.exitCode, 0) << get.output;
    EXPECT_EQ(get.output, serialGet.output);
    const fs::path backup = TempFile("gateway.json");
    EXPECT_EQ(command({"backup", backup.string()}).exitCode, 0);
    EXPECT_EQ(Unsaved(backup), Unsaved(serialBackup));

    const test::RunResult set = command({"set", "offset=-1.5"});
    EXPECT_EQ(set.exitCode, 0) << set.output << " (4: not read back as written)";
    EXPECT_EQ(command({"get", "offset"}).output, "offset=-1.5 °C\n");
}

// Killed while the program polls: from the moment it notices, no reading
// is served until the gateway is back; then the poll is back within a
// cycle's pause and a reconnect.
TEST_P(GatewayProgram, GatewayKilledMidPollServesNoOldReadingAndIsReconnected) {
    SimGateway gateway(GetParam(), {"--steady"});
    auto program = Headless(gateway.Name(), "restart.INI");
    const std::uint16_t port = StartedOn(*program);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(test::Eventually(
        [&] { return Get(port, kLiveReadings).find("\"temperature\":235") != std::string::npos; }, kWait));

    gateway.Kill();
    constexpr const char* kNoReadings = "{\"temperature\":9999,\"humidity\":9999,";
    ASSERT_TRUE(test::Eventually([&] { return Get(port, kLiveReadings).starts_with(kNoReadings); }, kWait))
        << Get(port, kLiveReadings);
    EXPECT_TRUE(program->WaitForLine("Port " + gateway.Name() + " lost, trying to reopen...", 0ms));
    std::vector<std::string> readings;
    for (const auto end = Clock::now() + 3s; Clock::now() < end; std::this_thread::sleep_for(100ms))
        if (const std::string live = Get(port, kLiveReadings); !live.starts_with(kNoReadings))
            readings.push_back(live);
    EXPECT_EQ(readings, std::vector<std::string>{});

    gateway.Start();
    const auto restarted = Clock::now();
    ASSERT_TRUE(test::Eventually(
        [&] { return Get(port, kLiveReadings).find("\"temperature\":235") != std::string::npos; }, kWait));
    const auto back = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted);
    std::printf("%s: fresh readings %lld ms after the gateway's restart\n", ModeName(GetParam()).c_str(),
                static_cast<long long>(back.count()));
    // The cycle's pause (1 s), a connect and one poll.
    EXPECT_LT(back, 3s);
    EXPECT_TRUE(program->WaitForLine("Port " + gateway.Name() + " reopened", 0ms));
    const auto lines = program->Lines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find("connection refused; check") != std::string::npos; }),
        1)
        << "each reason once, however many cycles it lasts: " << ::testing::PrintToString(lines);
    program->Stop(SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Mode, GatewayProgram, ::testing::Values(Mode::ModbusTcp, Mode::RtuOverTcp),
                         [](const auto& info) { return ModeName(info.param); });

// The headless front's search through each gateway at fast timing: the
// first device found, and Start on it as soon as it answers.
class GatewaySearch : public ::testing::TestWithParam<Mode> {};

using test::ServeUntil;

TEST_P(GatewaySearch, FindsTheDevicesBehindTheGatewayAndStarts) {
    const test::PortWorld world;
    SimGateway gateway(GetParam(), {"--steady", "--slaves", "1,5"});
    MainThreadQueue queue;
    ExchangeArea exchange;
    DeviceRoster roster;
    std::vector<std::string> log;
    const auto logLine = [&log](const std::string& line) { log.push_back(line); };
    HeadlessHost host(queue, logLine, gateway.Name(),
                      [](const std::string& prompt) { return HeadlessInstead(prompt, std::nullopt, false); });
    OperatorControls controls(exchange, roster, logLine, nullptr);
    AutoOperator autoOperator(host, exchange, controls, std::nullopt, false, logLine);
    host.SetEvents(autoOperator.Events());
    WorkerOptions options;
    options.extraPorts = {gateway.Name()};
    options.listPorts = [] { return std::vector<std::string>{}; };
    options.timing = FastWorkerTiming();
    // A probe's answer comes through socat's two hops, which a loaded
    // machine may hold up longer than a terminal; through Modbus TCP an
    // absent device costs nothing (the gateway's exception 11 comes at once).
    options.timing.searchReplyTimeoutMs = GetParam() == Mode::ModbusTcp ? 500 : 100;
    TModbus worker(host, exchange, roster, options);
    worker.Start();

    ASSERT_TRUE(ServeUntil(
        queue, [&] { return roster.Chosen().image->Snapshot().temperature == 235; }, 60s))
        << ::testing::PrintToString(log);
    EXPECT_EQ(controls.SlaveAddress(), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "1 port(s) found"), 1) << "the gateway, as given";
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.starts_with("Search stopped by Start after "); }),
              1)
        << ::testing::PrintToString(log);
    worker.RequestStop();
    EXPECT_TRUE(ServeUntil(
        queue, [&] { return worker.Finished(); }, 10s));
}

INSTANTIATE_TEST_SUITE_P(Mode, GatewaySearch, ::testing::Values(Mode::ModbusTcp, Mode::RtuOverTcp),
                         [](const auto& info) { return ModeName(info.param); });

// A gateway that takes the connection and then says nothing: the command
// ends with "does not answer" after its reply timeout, not hanging.
TEST(SilentGateway, CommandEndsSayingTheDeviceDoesNotAnswer) {
    const test::PortWorld world;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    const fs::path settings = fs::temp_directory_path() / ("qvm-gateway-silent-" + std::to_string(::getpid()));
    for (const char* scheme : {"tcp://", "rtu-tcp://"}) {
        const auto started = Clock::now();
        const test::RunResult get =
            test::RunProgram({QVM_CONFIGURATOR_PATH, "--settings", settings.string(), "--port",
                              scheme + std::string("127.0.0.1:") + std::to_string(ntohs(address.sin_port)), "get"});
        EXPECT_EQ(get.exitCode, 1) << get.output;
        EXPECT_THAT(get.output, HasSubstr("does not answer")) << scheme;
        EXPECT_LT(Clock::now() - started, 10s) << scheme;
    }
    close(fd);
    fs::remove(settings);
}

} // namespace
} // namespace qvm
