// The live readings while the device is silent: qvm-configurator --headless
// polls qvm-sim, which is stopped (SIGSTOP) right after a poll; once the
// program has noticed, a client asks "/get_temp_hum.cgi" 4 times a second
// for 60 s and counts the answers that still carry a reading (temperature
// or humidity other than 9999). The goal is none: a reading from before the
// silence passing for a current one is what the count finds.
#include "ChildProcess.h"
#include "HttpClient.h"
#include "SimProcess.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWindow = 60s;
constexpr auto kAskEvery = 250ms;
constexpr auto kWait = 30s;
constexpr const char* kNoReadings = "\"temperature\":9999,\"humidity\":9999,";

std::uint16_t ServedPort(qvm::test::ChildProcess& program) {
    const auto line = program.WaitForLine("Start http://localhost:", kWait);
    std::smatch port;
    const std::string text = line ? program.Lines()[*line] : "";
    if (!std::regex_search(text, port, std::regex(R"(localhost:(\d+) \.\.\.\.)")))
        throw std::runtime_error("the program did not start serving: " + program.ErrorOutput());
    return static_cast<std::uint16_t>(std::stoi(port[1]));
}

std::string LiveReadings(std::uint16_t port) {
    return qvm::test::Exchange(port, qvm::test::RequestBytes("GET", "/get_temp_hum.cgi")).body;
}

bool NoReading(const std::string& answer) { return answer.find(kNoReadings) != std::string::npos; }

// Asks until `done` holds for an answer; false when kWait passes first.
template <class Done>
bool AskUntil(std::uint16_t port, Done done) {
    const auto deadline = Clock::now() + kWait;
    while (!done(LiveReadings(port))) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kAskEvery);
    }
    return true;
}

} // namespace

int main() {
    try {
        const std::filesystem::path settings =
            std::filesystem::temp_directory_path() / ("qvm-silent-" + std::to_string(::getpid()) + ".INI");
        qvm::test::SimProcess sim({"--steady"});
        qvm::test::ChildProcess program({QVM_CONFIGURATOR_PATH, "--headless", "--port", sim.PortPath(), "--slave",
                                         "1", "--http-port", "0", "--settings", settings.string()});
        const std::uint16_t port = ServedPort(program);
        if (!AskUntil(port, [](const std::string& a) { return !NoReading(a); }))
            throw std::runtime_error("no reading came from the device");

        // Silent between two polls, so that no poll is cut in two.
        if (!sim.WaitForLine("read fc=3 slave=1 reg=3000", kWait, sim.LineCount()))
            throw std::runtime_error("the device is not polled");
        sim.Signal(SIGSTOP);
        const auto silent = Clock::now();
        if (!AskUntil(port, NoReading))
            throw std::runtime_error("the program never noticed the silence");
        const auto noticed = Clock::now();

        int answers = 0;
        std::string readings; // when, and what
        int readingCount = 0;
        for (auto next = noticed; next < noticed + kWindow; next += kAskEvery) {
            std::this_thread::sleep_until(next);
            ++answers;
            if (const std::string answer = LiveReadings(port); !NoReading(answer)) {
                ++readingCount;
                readings += "  at " + std::to_string((Clock::now() - noticed) / 1ms) + " ms: " + answer + "\n";
            }
        }
        sim.Signal(SIGCONT);
        program.Stop();
        std::filesystem::remove(settings);

        std::cout << "Live answers with a reading while the device was silent for 60 s, asked at 4 Hz: "
                  << readingCount << " of " << answers << " (goal 0); the program noticed the silence after "
                  << (noticed - silent) / 1ms << " ms\n"
                  << readings;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "silent_device: " << e.what() << '\n';
        return 1;
    }
}
