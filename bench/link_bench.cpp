#include "BitwiseCrc.h"
#include "ChildProcess.h"
#include "ComparingReporter.h"
#include "DecodeRegisterMirror.h"
#include "Eventually.h"
#include "ModbusCrc16.h"
#include "ModbusMaster.h"
#include "PortLink.h"
#include "SerialPort.h"
#include "SimProcess.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <modbus.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <stdexcept>

namespace qvm {
namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
    std::mt19937 rng(1);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

// The swapped byte order of the table CRC's result does not matter here.
template <std::uint16_t (*Crc)(const std::uint8_t*, std::size_t)>
void BM_Crc16(benchmark::State& state) {
    const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16<ModbusCrc16>)->Name("BM_Crc16Tables")->Arg(8)->Arg(256);
BENCHMARK(BM_Crc16<test::BitwiseCrc>)->Name("BM_Crc16Bitwise")->Arg(8)->Arg(256);

void BM_DecodeRegisterMirror(benchmark::State& state) {
    RegisterMirror mirror{};
    const auto bytes = RandomBytes(mirror.size());
    std::copy(bytes.begin(), bytes.end(), mirror.begin());
    DATA_QVM image;
    const GroupSet everyGroup = GroupSet().set();
    for (auto _ : state) {
        DecodeRegisterMirror(mirror, everyGroup, image);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_DecodeRegisterMirror);

// One simulator for both masters, so they face the same device.
test::SimProcess& Sim() {
    static test::SimProcess sim({"--steady"});
    return sim;
}

constexpr int kSlave = 1;
constexpr int kRegister = 1000;

void BM_RoundTripOurs(benchmark::State& state) {
    SerialPort port;
    if (port.OpenPort(Sim().PortPath(), 19200, 2, 0, 8, 1000) != kLinkOk)
        throw std::runtime_error(port.LastOpenError());
    ModbusMaster master(port);
    std::uint8_t value[2];
    for (auto _ : state) {
        if (master.ReadRegisters(value, kSlave, 3, kRegister, 1) != kLinkOk)
            state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_RoundTripOurs)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_RoundTripLibmodbus(benchmark::State& state) {
    std::unique_ptr<modbus_t, void (*)(modbus_t*)> ctx(modbus_new_rtu(Sim().PortPath().c_str(), 19200, 'E', 8, 1),
                                                       modbus_free);
    if (!ctx || modbus_set_slave(ctx.get(), kSlave) != 0 || modbus_connect(ctx.get()) != 0)
        throw std::runtime_error("libmodbus cannot open the simulator");
    std::uint16_t value;
    for (auto _ : state) {
        if (modbus_read_registers(ctx.get(), kRegister, 1, &value) != 1)
            state.SkipWithError("read failed");
    }
    modbus_close(ctx.get());
}
BENCHMARK(BM_RoundTripLibmodbus)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// The same read through a gateway on loopback: qvm-sim's own Modbus TCP
// server, and socat in front of the simulator's terminal (RTU over TCP).
std::string ModbusTcpGateway() {
    static test::SimProcess sim({"--steady", "--tcp", "0"});
    return sim.TerminalPath();
}

// socat in a session of its own, so that its children (one per
// connection) go with it.
struct SocatGateway {
    std::uint16_t port = FreeLoopbackPort();
    test::ChildProcess socat{{"/usr/bin/setsid", "/usr/bin/socat", "-d", "-d",
                              "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                              "FILE:" + Sim().PortPath() + ",raw,echo=0"}};
    ~SocatGateway() { kill(-socat.Pid(), SIGTERM); }

    static std::uint16_t FreeLoopbackPort() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no free loopback port");
        close(fd);
        return ntohs(address.sin_port);
    }
};

std::string RtuOverTcpGateway() {
    static SocatGateway gateway;
    if (!test::Eventually([] { return gateway.socat.ErrorOutput().find("listening on") != std::string::npos; },
                          std::chrono::seconds(10)))
        throw std::runtime_error("socat does not listen: " + gateway.socat.ErrorOutput());
    return "rtu-tcp://127.0.0.1:" + std::to_string(gateway.port);
}

// One connection for all the runs of a benchmark: a transparent gateway
// hands the line's bytes to every connection it has, and socat's child for
// a closed one still reads the terminal for a while.
void RoundTripThrough(benchmark::State& state, PortLink& link, const std::string& gateway) {
    if (!link.IsOpen() && link.OpenPort(gateway, 0, 0, 0, 8, 1000) != kLinkOk)
        throw std::runtime_error(link.LastOpenError());
    ModbusMaster master(link);
    std::uint8_t value[2];
    for (auto _ : state) {
        if (master.ReadRegisters(value, kSlave, 3, kRegister, 1) != kLinkOk)
            state.SkipWithError("read failed");
    }
}

void BM_RoundTripModbusTcp(benchmark::State& state) {
    static PortLink link;
    RoundTripThrough(state, link, ModbusTcpGateway());
}
BENCHMARK(BM_RoundTripModbusTcp)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_RoundTripRtuOverTcp(benchmark::State& state) {
    static PortLink link;
    RoundTripThrough(state, link, RtuOverTcpGateway());
}
BENCHMARK(BM_RoundTripRtuOverTcp)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// From the request to the refusal's report, for a write the device refuses
// with exception 3: the master reads the function code first, so the five
// bytes of an exception reply end the transaction (before, it waited out
// the whole reply timeout for the eight bytes of an echo). A terminal has no
// wire: at 19200 bit/s the 13 bytes of request and reply add 7.4 ms.
void BM_ExceptionReported(benchmark::State& state) {
    static test::SimProcess refusing({"--steady", "--fault", "exception:3001-3001:3"});
    SerialPort port;
    if (port.OpenPort(refusing.PortPath(), 19200, 2, 0, 8, 1000) != kLinkOk)
        throw std::runtime_error(port.LastOpenError());
    ModbusMaster master(port);
    for (auto _ : state) {
        master.WriteSingleRegister(7, kSlave, 3001);
        if (master.LastOutcome() != TransactionOutcome::Exception || master.LastException() != 3)
            state.SkipWithError("no exception 3");
    }
}
BENCHMARK(BM_ExceptionReported)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

} // namespace
} // namespace qvm

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qvm::bench::ComparingReporter reporter(
        {{"BM_RoundTripOurs", "BM_RoundTripLibmodbus"}, {"BM_Crc16Tables/256", "BM_Crc16Bitwise/256"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
