#include "HeadlessProgram.h"

#include "AutoOperator.h"
#include "BrowserLauncher.h"
#include "DemoSimulator.h"
#include "HeadlessHost.h"
#include "IniFile.h"
#include "MainThreadQueue.h"
#include "OperatorControls.h"
#include "ProgramCore.h"
#include "ProgramWorkerOptions.h"
#include "ServerAddress.h"
#include "StatisticsLine.h"
#include "TerminationSignals.h"
#include "TimestampedLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace qvm {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTimerInterval = 1000ms;
constexpr auto kFinishCheck = 20ms;

// The main thread's loop: the worker's calls as they come, and the timer.
class MainLoop {
public:
    MainLoop(MainThreadQueue& queue, std::function<void(const std::string&)> report)
        : queue_(queue), report_(std::move(report)) {}

    // Until Stop(), ticking once a timer interval.
    void RunUntilStopped(const std::function<void()>& tick) {
        auto nextTick = Clock::now() + kTimerInterval;
        while (!stopped_) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now());
            if (queue_.WaitFor(std::max(wait, 0ms)))
                queue_.RunPending(report_);
            if (!stopped_ && Clock::now() >= nextTick) {
                nextTick += kTimerInterval;
                tick();
            }
        }
    }
    // On the main thread.
    void Stop() { stopped_ = true; }

    // Serves the worker's calls until done() holds.
    void RunUntil(const std::function<bool()>& done) {
        while (!done()) {
            if (queue_.WaitFor(kFinishCheck))
                queue_.RunPending(report_);
        }
    }

private:
    MainThreadQueue& queue_;
    std::function<void(const std::string&)> report_;
    bool stopped_ = false;
};

} // namespace

int RunHeadless(const CommandLine& commandLine, const std::filesystem::path& executable) {
    // Before any thread starts, so that every thread inherits the blocked signals.
    TerminationSignals signals;
    TimestampedLog log(stdout);
    const auto logLine = [&log, slave = commandLine.slave, detect = commandLine.detect](const std::string& text) {
        log.Append(text);
        if (const auto instead = HeadlessInstead(text, slave, detect))
            log.Append(*instead);
    };

    std::unique_ptr<DemoSimulator> demo;
    if (commandLine.demo) {
        try {
            demo = std::make_unique<DemoSimulator>(executable);
        } catch (const std::exception& e) {
            logLine(e.what());
            return 1;
        }
        logLine("Demo: simulated QVM device on " + demo->PortPath().string());
    }
    const std::string port = demo ? demo->PortPath().string() : commandLine.port;

    MainThreadQueue queue;
    ProgramCore core(commandLine, executable);
    HeadlessHost host(queue, logLine, port,
                      [slave = commandLine.slave, detect = commandLine.detect](const std::string& prompt) {
                          return HeadlessInstead(prompt, slave, detect);
                      });
    OperatorControls controls(core.Exchange(), core.Roster(), logLine,
                              commandLine.openBrowser ? OperatorControls::OpenBrowser(BrowserOpener(logLine)) : nullptr);
    AutoOperator autoOperator(host, core.Exchange(), controls, commandLine.slave, commandLine.detect, logLine);
    host.SetEvents(autoOperator.Events());

    try {
        core.Create(host, ProgramWorkerOptions(port, core, commandLine, host));
        controls.SetServerAddress(LocalServerAddress(core.HttpPort()));
        for (const std::string& note : core.StartNotes())
            logLine(note);
    } catch (const web::HttpServerError& e) {
        // A service that cannot serve ends with a failure, so that its
        // service manager sees it and tries again.
        logLine(e.what());
        return 1;
    }

    MainLoop loop(queue, logLine);
    const auto taker = signals.OnRequest([&queue, &loop] { queue.Post([&loop] { loop.Stop(); }); });
    // A worker that has stopped by error starts no more: the program ends
    // with a failure, so that a service manager restarts it. The tick that
    // finds it stopped has relayed its last message already, as the worker
    // posts it before it ends.
    bool workerStopped = false;
    loop.RunUntilStopped([&] {
        controls.Tick();
        autoOperator.Tick();
        if (controls.Started()) {
            try {
                core.RememberFoundDevice();
            } catch (const SettingsWriteError& e) {
                logLine(e.what());
            }
        }
        if (!workerStopped && core.WorkerFinished()) {
            workerStopped = true;
            logLine("Headless: the device link has stopped; closing with exit code 1");
            loop.Stop();
        }
    });

    // The close sequence. Nobody presses Search or Start any more. The pause
    // answers no call of the worker, as a window's blocked main thread would not.
    host.SetEvents({});
    try {
        core.Close(core.TrayAtStart(), {[](std::chrono::milliseconds span) { std::this_thread::sleep_for(span); },
                                        [&loop](const std::function<bool()>& done) { loop.RunUntil(done); }});
    } catch (const SettingsWriteError& e) {
        logLine(e.what());
    }
    if (const auto statistics = core.Statistics())
        logLine(StatisticsLine(*statistics));
    return workerStopped ? 1 : 0;
}

} // namespace qvm
