/*
 * Drives one soak. A headless program is started against a simulator series, and the cycle's
 * phases run until the run's length is used. Writes then settle, and the program is stopped and
 * its output examined. StartProgram must precede the rest, which use program_, pid_, start_ and
 * traffic_. Pace is the only waiting loop and takes the minute samples. Every finding lands in
 * result_, which Run returns.
 */
#include "SoakRun.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

namespace qvm::soak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kServeTimeout = 60s;
constexpr auto kWarmUp = 1min;
constexpr auto kSampleEvery = 1min;
constexpr auto kPaceStep = 100ms;
constexpr auto kSettleLeast = 3s;
constexpr auto kSettleMost = 60s;
constexpr auto kCloseTimeout = 20s;

fs::path MakeWorkDir() {
    std::string pattern = (fs::temp_directory_path() / "qvm-soak-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the new directory's name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a directory from " + pattern);
    return pattern;
}

std::string Figures(const ProcessSample& s) {
    return "RSS " + std::to_string(s.rssKb) + " kB, " + std::to_string(s.descriptors) + " descriptors";
}

bool HasSanitizerReport(const std::string& text) {
    // Sanitizer reports name their sanitizer, and undefined-behaviour findings contain "runtime
    // error:".
    return text.find("Sanitizer") != std::string::npos || text.find("runtime error:") != std::string::npos;
}

} // namespace

// result_, with its fresh work directory, must be built before sims_, which takes its link path
// from result_.logDir.
SoakRun::SoakRun(std::string program, std::chrono::minutes run)
    : programPath_(std::move(program)), result_{.run = run, .logDir = MakeWorkDir()}, sims_(result_.logDir / "ttyQVM") {
}

SoakResult SoakRun::Run() {
    SetPhase("start");
    sims_.Start("");
    StartProgram();
    if (RunPhases())
        Settle();
    Finish();
    return result_;
}

void SoakRun::StartProgram() {
    program_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{programPath_, "--headless", "--port", sims_.Link().string(), "--slave", "1",
                                 "--http-port", "0", "--settings", (result_.logDir / "qvm.INI").string()});
    const auto startLine = program_->WaitForLine("Start http://localhost:", kServeTimeout);
    std::smatch port;
    const std::string line = startLine ? program_->Lines()[*startLine] : "";
    if (!std::regex_search(line, port, std::regex(R"(localhost:(\d+) \.\.\.\.)")))
        throw std::runtime_error("the program did not start serving: " + program_->ErrorOutput());
    // Sampling needs the program's own pid, looked up in /proc as this process's child running
    // programPath_.
    pid_ = ChildRunning(programPath_);
    if (pid_ == 0)
        throw std::runtime_error("the program's process is not found in /proc");
    Say(line.substr(line.find("Start ")) + " (process " + std::to_string(pid_) + ")");
    start_ = Clock::now();
    // The first sample waits a minute, so start-up growth does not count against the flat check.
    nextSample_ = start_ + kWarmUp;
    traffic_ = std::make_unique<WebTraffic>(static_cast<std::uint16_t>(std::stoi(port[1])), [this] { return Mark(); });
}

bool SoakRun::RunPhases() {
    const auto length = PhaseLength(result_.run);
    const auto end = start_ + result_.run;
    Say("run of " + std::to_string(result_.run.count()) + " min, phases of " + std::to_string(length.count()) + " s");
    for (std::size_t i = 0; Clock::now() < end; ++i) {
        const PhaseKind& kind = PhaseAt(i);
        Say("phase " + std::to_string(i + 1) + ": " + std::string(kind.name));
        // Phase i ends at start_ + length * (i + 1), so a late phase start does not stretch the
        // run, and the last phase is cut at end. With a 20-minute run and 150 s phases, the eighth
        // phase ends at 1200 s.
        if (!RunPhase(kind, std::min(start_ + length * static_cast<long>(i + 1), end)))
            return false;
        ++result_.phases;
    }
    return true;
}

bool SoakRun::RunPhase(const PhaseKind& kind, Clock::time_point end) {
    SetPhase(kind.name);
    if (kind.unplug) {
        sims_.Unplug();
        if (!Pace(std::min(Clock::now() + kUnplugGap, end)))
            return false;
        sims_.Start("");
        Say("simulator back at the link");
    } else if (!sims_.Running() || sims_.Fault() != kind.fault) {
        sims_.Start(kind.fault);
    }
    return Pace(end);
}

// Writes stop and the device answers again, until every write made so far
// reached it with a good reply or was reported, or a minute has passed.
void SoakRun::Settle() {
    SetPhase("settle");
    traffic_->StopWrites();
    // A faulty or absent simulator is replaced by a clean one, so that pending writes can reach
    // the device.
    if (!sims_.Running() || !sims_.Fault().empty())
        sims_.Start("");
    const auto begin = Clock::now();
    // Settling lasts at least kSettleLeast even with nothing unreported, then rechecks each second
    // up to kSettleMost.
    bool running = Pace(begin + kSettleLeast);
    while (running && UnreportedWrites() > 0 && Clock::now() - begin < kSettleMost)
        running = Pace(Clock::now() + 1s);
    result_.settle = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - begin);
    if (running)
        traffic_->BetweenRequests([this] { TakeSample("end"); });
}

void SoakRun::Finish() {
    traffic_->Stop();
    // ranToEnd is judged before SIGTERM, so a program that had already ended counts as ended
    // early.
    result_.ranToEnd = !program_->Wait(0ms).has_value();
    program_->Signal(SIGTERM);
    result_.exitCode = program_->Wait(kCloseTimeout);
    if (!result_.exitCode)
        program_->Stop(SIGKILL);
    sims_.Stop();

    const std::vector<std::string> lines = program_->Lines();
    const auto statistics = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Link statistics:") != std::string::npos;
    });
    if (statistics != lines.end())
        result_.linkStatistics = *statistics;
    result_.sanitizerReport =
        HasSanitizerReport(program_->ErrorOutput()) || std::any_of(lines.begin(), lines.end(), HasSanitizerReport);
    result_.outcomes = traffic_->Counts();
    result_.firstFailure = traffic_->FirstFailure();
    result_.writes = traffic_->Writes();
    // Fates are worked out after every process has stopped, so the simulators' lines and the
    // program's lines are complete.
    result_.fates = AccountWrites(result_.writes, sims_.Lines(), lines);
    SaveLogs();
}

void SoakRun::SaveLogs() const {
    std::ofstream program(result_.logDir / "program.log");
    for (const std::string& line : program_->Lines())
        program << line << '\n';
    program << program_->ErrorOutput();
    std::ofstream writes(result_.logDir / "writes.log");
    for (std::size_t i = 0; i < result_.writes.size(); ++i) {
        const AnsweredWrite& w = result_.writes[i];
        writes << w.mark.stamp << " " << w.mark.phase << " reg=" << w.reg << " value=" << w.value
               << " sim=" << w.mark.sim.instance + 1 << ":" << w.mark.sim.line + 1
               << " program=" << w.mark.programLine + 1 << " " << FateName(result_.fates[i]) << '\n';
    }
    const auto sims = sims_.Lines();
    for (std::size_t i = 0; i < sims.size(); ++i) {
        std::ofstream sim(result_.logDir / ("sim-" + std::to_string(i + 1) + ".log"));
        for (const std::string& line : sims[i])
            sim << line << '\n';
    }
}

bool SoakRun::Pace(Clock::time_point until) {
    for (;;) {
        if (program_->Wait(0ms)) {
            Say("the program has ended");
            return false;
        }
        if (Clock::now() >= nextSample_) {
            // The warm-up sample is recognised by its time. Later samples are labelled by whole
            // minutes since start_, for example "minute 2".
            const bool first = nextSample_ == start_ + kWarmUp;
            const auto minute = std::chrono::duration_cast<std::chrono::minutes>(nextSample_ - start_).count();
            traffic_->BetweenRequests([&] { TakeSample(first ? "warm-up" : "minute " + std::to_string(minute)); });
            // nextSample_ moves by fixed steps, so a late sample does not shift later ones; after
            // a stall, one sample is taken per pass until caught up.
            nextSample_ += kSampleEvery;
        }
        const auto now = Clock::now();
        if (now >= until)
            return true;
        // Sleeping at most kPaceStep keeps the check for the program's end and the sample times
        // frequent.
        std::this_thread::sleep_for(std::min<Clock::duration>(kPaceStep, until - now));
    }
}

void SoakRun::TakeSample(const std::string& label) {
    if (const auto sample = SampleProcess(pid_)) {
        result_.samples.push_back({label, *sample});
        Say("sample " + label + ": " + Figures(*sample));
    }
}

std::size_t SoakRun::UnreportedWrites() const {
    const auto fates = AccountWrites(traffic_->Writes(), sims_.Lines(), program_->Lines());
    return static_cast<std::size_t>(std::count_if(fates.begin(), fates.end(), Unreported));
}

void SoakRun::SetPhase(std::string_view name) {
    const std::lock_guard lock(phaseMutex_);
    phase_ = name;
}

WriteMark SoakRun::Mark() const {
    const std::lock_guard lock(phaseMutex_);
    // This runs from the callback given to WebTraffic, so phase_ is read under the same lock that
    // SetPhase takes.
    return {phase_, Stamp(), sims_.Mark(), program_->LineCount()};
}

} // namespace qvm::soak
