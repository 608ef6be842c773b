// Figures of the silence between frames and of an echoing adapter, against
// qvm-sim: the poll of the 16 register groups at 19200 and 1200 bit/s with
// and without the silence, and the device search (247 probes at the
// program's 150 ms) on a clean line and through an adapter that echoes.
// A pseudo-terminal has no wire: the time the bytes take on a real line is
// computed and given beside what was measured.
#include "ModbusMaster.h"
#include "ModbusProtocol.h"
#include "RegisterGroups.h"
#include "SerialPort.h"
#include "SimProcess.h"
#include "WorkerTiming.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace qvm;
using Clock = std::chrono::steady_clock;

constexpr int kPolls = 10;
constexpr int kRtuCharacterBits = 11;
constexpr std::size_t kRequestBytes = 8;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A clock that measures but never waits: the master as it was before it kept the silence.
LineClock NoSilence() {
    return {[] { return Clock::now(); }, [](Clock::duration) {}};
}

// The time one poll's requests and replies take on a real line.
double PollWireMs(std::int32_t baud) {
    std::size_t bytes = 0;
    for (const RegisterGroup& g : kRegisterGroups)
        bytes += kRequestBytes + 2 * static_cast<std::size_t>(g.count) + 5;
    return 1000.0 * static_cast<double>(bytes * kRtuCharacterBits) / baud;
}

SerialPort& Open(SerialPort& port, const test::SimProcess& sim, std::int32_t baud, std::int32_t timeoutMs) {
    if (port.OpenPort(sim.PortPath(), baud, 2, 0, 8, timeoutMs) != kLinkOk)
        throw std::runtime_error(port.LastOpenError());
    return port;
}

// The mean time of one poll of every group, back to back.
double PollMs(const test::SimProcess& sim, std::int32_t baud, LineClock clock) {
    SerialPort port;
    ModbusMaster master(Open(port, sim, baud, WorkerTiming{}.deviceReplyTimeoutMs), ModbusMaster::SleepFor,
                        std::move(clock));
    RegisterMirror mirror{};
    const auto start = Clock::now();
    for (int n = 0; n < kPolls; ++n) {
        for (const RegisterGroup& g : kRegisterGroups) {
            if (master.ReadRegisters(mirror.data() + g.mirrorOffset, 1, g.functionCode, g.startRegister, g.count) !=
                kLinkOk)
                throw std::runtime_error("poll failed: " + std::string(g.failureMessage));
        }
    }
    return Ms(Clock::now() - start) / kPolls;
}

// Every address probed once, as the device search does; the device is at 1.
double SearchSeconds(const test::SimProcess& sim) {
    SerialPort port;
    ModbusMaster master(Open(port, sim, 19200, WorkerTiming{}.searchReplyTimeoutMs));
    std::uint8_t value[2];
    int found = 0;
    const auto start = Clock::now();
    for (int a = 1; a <= kSearchLastAddress; ++a)
        found += master.ReadRegisters(value, static_cast<std::uint8_t>(a), kFcReadHoldingRegisters, kProbeRegister,
                                      1) == kLinkOk;
    if (found != 1)
        throw std::runtime_error("the search found " + std::to_string(found) + " devices, not 1");
    return Ms(Clock::now() - start) / 1000.0;
}

} // namespace

int main() {
    try {
        const double cycle = Ms(WorkerTiming{}.cyclePause);
        std::printf("Poll of the %zu groups (mean of %d), and the cycle with its %.0f ms pause and the wire time:\n",
                    kRegisterGroups.size(), kPolls, cycle);
        for (const std::int32_t baud : {19200, 1200}) {
            const test::SimProcess sim({"--steady"});
            const double before = PollMs(sim, baud, NoSilence());
            const double after = PollMs(sim, baud, LineClock{});
            const double wire = PollWireMs(baud);
            std::printf("  %5d bit/s: silence %.3f ms; wire %.1f ms; poll on the terminal %.1f ms before, %.1f ms "
                        "after; cycle %.0f ms before, %.0f ms after (+%.1f %%)\n",
                        baud, std::chrono::duration<double, std::milli>(RtuFrameSilence(baud)).count(), wire, before,
                        after, cycle + wire + before, cycle + wire + after,
                        100.0 * (after - before) / (cycle + wire + before));
        }
        std::printf("Device search, 247 probes at %d ms, 19200 bit/s:\n", WorkerTiming{}.searchReplyTimeoutMs);
        for (const bool echo : {false, true}) {
            std::vector<std::string> args{"--steady"};
            if (echo)
                args.push_back("--echo");
            const test::SimProcess sim(args);
            std::printf("  %-16s %.1f s\n", echo ? "echoing adapter:" : "clean line:", SearchSeconds(sim));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "frame_silence_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
