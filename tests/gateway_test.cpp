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
#include "SimGateway.h"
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

using test::FreePort;
using test::SimGateway;
using Mode = test::SimGateway::Mode;

std::string ModeName(Mode mode) { return mode == Mode::ModbusTcp ? "ModbusTcp" : "RtuOverTcp"; }

// A gateway that takes connections (the kernel completes them) and never
// answers a byte.
class SilentListener {
public:
    SilentListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 8) != 0)
            ADD_FAILURE() << "cannot listen on loopback";
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { close(fd_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    int fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port_ = 0;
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

// The headless front's worker in this process at fast timing, searching
// through the port given and starting on the first device found.
struct GatewayWorker {
    GatewayWorker(const std::string& port, std::int32_t searchReplyTimeoutMs,
                  const std::function<void(WorkerOptions&)>& adjust = nullptr)
        : host(queue, logLine, port,
               [](const std::string& prompt) { return HeadlessInstead(prompt, std::nullopt, false); }),
          controls(exchange, roster, logLine, nullptr),
          autoOperator(host, exchange, controls, std::nullopt, false, logLine) {
        host.SetEvents(autoOperator.Events());
        WorkerOptions options;
        options.extraPorts = {port};
        options.listPorts = [] { return std::vector<std::string>{}; };
        options.timing = FastWorkerTiming();
        options.timing.searchReplyTimeoutMs = searchReplyTimeoutMs;
        if (adjust)
            adjust(options);
        worker = std::make_unique<TModbus>(host, exchange, roster, options);
        worker->Start();
    }
    ~GatewayWorker() {
        worker->RequestStop();
        EXPECT_TRUE(test::ServeUntil(
            queue, [&] { return worker->Finished(); }, 10s));
    }

    bool ServeUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
        return test::ServeUntil(queue, done, timeout);
    }
    // The device the documents answer for.
    DeviceImage& Image() const { return *roster.Chosen().image; }
    bool Logged(const std::string& part) const {
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    MainThreadQueue queue;
    ExchangeArea exchange;
    DeviceRoster roster;
    std::vector<std::string> log;
    std::function<void(const std::string&)> logLine = [this](const std::string& line) { log.push_back(line); };
    HeadlessHost host;
    OperatorControls controls;
    AutoOperator autoOperator;
    std::unique_ptr<TModbus> worker;
};

// The headless front's search through each gateway at fast timing: the
// first device found, and Start on it as soon as it answers.
class GatewaySearch : public ::testing::TestWithParam<Mode> {};

TEST_P(GatewaySearch, FindsTheDevicesBehindTheGatewayAndStarts) {
    const test::PortWorld world;
    SimGateway gateway(GetParam(), {"--steady", "--slaves", "1,5"});
    // A probe's answer comes through socat's two hops, which a loaded
    // machine may hold up longer than a terminal; through Modbus TCP an
    // absent device costs nothing (the gateway's exception 11 comes at once).
    GatewayWorker w(gateway.Name(), GetParam() == Mode::ModbusTcp ? 500 : 100);

    ASSERT_TRUE(w.ServeUntil([&] { return w.Image().Snapshot().temperature == 235; }, 60s))
        << ::testing::PrintToString(w.log);
    EXPECT_EQ(w.controls.SlaveAddress(), 1);
    EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "1 port(s) found"), 1) << "the gateway, as given";
    EXPECT_EQ(std::count_if(w.log.begin(), w.log.end(),
                            [](const std::string& line) { return line.starts_with("Search stopped by Start after "); }),
              1)
        << ::testing::PrintToString(w.log);
}

// Given the other mode's name, the search finds nothing, tries the mode the
// gateway speaks, says so, and goes on (and is remembered) in it.
TEST_P(GatewaySearch, TheWrongModeIsFoundOutAndNamed) {
    const test::PortWorld world;
    SimGateway gateway(GetParam(), {"--steady"});
    const std::string right = gateway.Name();
    const std::string wrong = GetParam() == Mode::ModbusTcp ? "rtu-tcp" + right.substr(right.find("://"))
                                                            : "tcp" + right.substr(right.find("://"));
    GatewayWorker w(wrong, 100, [](WorkerOptions& options) {
        // The address remembered, as the program has it after a Start:
        // asked first, and once more slowly when the search finds nothing.
        options.firstAddress = 1;
        // socat's child for the first connection lingers half a second after
        // it, reading the terminal too: the pause between the modes outlasts it.
        options.timing.reopenPause = 1s;
    });

    ASSERT_TRUE(w.ServeUntil([&] { return w.Image().Snapshot().temperature == 235; }, 120s))
        << ::testing::PrintToString(w.log);
    const std::string speaks = GetParam() == Mode::ModbusTcp ? "Modbus TCP" : "RTU over TCP";
    EXPECT_TRUE(
        w.Logged("Found in the other mode: this gateway speaks " + speaks + "; " + right + " is used from now on"))
        << ::testing::PrintToString(w.log);
    EXPECT_EQ(w.exchange.Link().State().portName, right) << "the port in use, and remembered after Start";
    EXPECT_EQ(w.exchange.Link().State().slave, 1);
    EXPECT_EQ(w.host.ChosenPort(), right) << "the port a search opens";
}

// The gateway keeps the connection but nothing answers through it (the
// device behind it stopped): said once however many polls it lasts, not
// taken for a refused connection, and the readings come back with it.
TEST_P(GatewaySearch, AGatewayFallenSilentWhilePollingIsToldOnce) {
    const test::PortWorld world;
    SimGateway gateway(GetParam(), {"--steady"});
    GatewayWorker w(gateway.Name(), GetParam() == Mode::ModbusTcp ? 500 : 100);
    ASSERT_TRUE(w.ServeUntil([&] { return w.Image().Snapshot().temperature == 235; }, 60s))
        << ::testing::PrintToString(w.log);

    constexpr const char* kSilent = ": the connection stands, but nothing answers through it; check the mode";
    gateway.Sim().Signal(SIGSTOP);
    ASSERT_TRUE(w.ServeUntil([&] { return w.Logged(kSilent); }, 30s)) << ::testing::PrintToString(w.log);
    EXPECT_EQ(w.Image().Snapshot().temperature, kNoReading);
    // Two more silent polls.
    const std::uint64_t errors = w.exchange.Link().State().statistics.Errors();
    ASSERT_TRUE(w.ServeUntil(
        [&] { return w.exchange.Link().State().statistics.Errors() >= errors + 2 * kRegisterGroups.size(); }, 30s))
        << w.exchange.Link().State().statistics.requests << " requests, "
        << w.exchange.Link().State().statistics.Errors() << " errors; " << ::testing::PrintToString(w.log);
    gateway.Sim().Signal(SIGCONT);
    ASSERT_TRUE(w.ServeUntil([&] { return w.Image().Snapshot().temperature == 235; }, 30s))
        << ::testing::PrintToString(w.log);
    EXPECT_EQ(std::count_if(w.log.begin(), w.log.end(),
                            [&](const std::string& l) { return l.find(kSilent) != std::string::npos; }),
              1)
        << ::testing::PrintToString(w.log);
    EXPECT_FALSE(w.Logged("connection refused")) << ::testing::PrintToString(w.log);
    EXPECT_FALSE(w.Logged(" lost, trying to reopen")) << "the connection stood";
}

INSTANTIATE_TEST_SUITE_P(Mode, GatewaySearch, ::testing::Values(Mode::ModbusTcp, Mode::RtuOverTcp),
                         [](const auto& info) { return ModeName(info.param); });

// A loopback port that listens and never answers, or that refuses: the
// search's failure names which, with its fix, once.
TEST(GatewaySearchFails, SilentAndRefusedGatewaysAreToldApart) {
    const test::PortWorld world;
    const SilentListener listener;
    const std::string silent = "127.0.0.1:" + std::to_string(listener.Port());
    const std::string refused = "127.0.0.1:" + std::to_string(FreePort());
    const struct {
        std::string port;
        const char* reason;
        const char* notSaid;
    } cases[] = {
        {"tcp://" + silent,
         "Most likely the gateway takes the connection, but nothing came back through it: check "
         "the mode (tcp:// or rtu-tcp://)",
         "connection refused"},
        {"rtu-tcp://" + silent, "Most likely the gateway takes the connection, but nothing came back through it",
         "try Detect"},
        {"tcp://" + refused, "connection refused; check the gateway's TCP port", "nothing came back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        GatewayWorker w(c.port, 5);
        ASSERT_TRUE(w.ServeUntil([&] { return w.worker->Finished(); }, 30s)) << ::testing::PrintToString(w.log);
        EXPECT_EQ(std::count_if(w.log.begin(), w.log.end(),
                                [&](const std::string& l) { return l.find(c.reason) != std::string::npos; }),
                  1)
            << ::testing::PrintToString(w.log);
        EXPECT_FALSE(w.Logged(c.notSaid)) << ::testing::PrintToString(w.log);
    }
}

// A gateway that takes the connection and then says nothing: the command
// ends with "does not answer" after its reply timeout, not hanging.
TEST(SilentGateway, CommandEndsSayingTheDeviceDoesNotAnswer) {
    const test::PortWorld world;
    const SilentListener listener;
    const fs::path settings = fs::temp_directory_path() / ("qvm-gateway-silent-" + std::to_string(::getpid()));
    for (const char* scheme : {"tcp://", "rtu-tcp://"}) {
        const auto started = Clock::now();
        const test::RunResult get =
            test::RunProgram({QVM_CONFIGURATOR_PATH, "--settings", settings.string(), "--port",
                              scheme + std::string("127.0.0.1:") + std::to_string(listener.Port()), "get"});
        EXPECT_EQ(get.exitCode, 1) << get.output;
        EXPECT_THAT(get.output, HasSubstr("does not answer")) << scheme;
        EXPECT_LT(Clock::now() - started, 10s) << scheme;
    }
    fs::remove(settings);
}

} // namespace
} // namespace qvm
