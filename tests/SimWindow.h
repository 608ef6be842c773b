#pragma once

#include "FakeFormView.h"
#include "ProgramCore.h"
#include "ProgramWorkerOptions.h"
#include "WindowControls.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace qvm::test {

// The fake window on a core of its own, through its creation step, its
// worker at fast timing seeing only the ports given and otherwise set up as
// the program sets it up (the settings file's remembered address asked
// first). Make a PortWorld first; the close sequence runs at the end.
struct SimWindow {
    // settings: the settings file's text to start with; empty: no file.
    explicit SimWindow(std::vector<std::string> ports, const std::string& settings = "",
                       std::int32_t searchReplyTimeoutMs = FastWorkerTiming().searchReplyTimeoutMs)
        : folder(std::filesystem::temp_directory_path() / ("qvm_sim_window_" + std::to_string(getpid()))),
          core((Prepare(folder, settings), Options(folder)), folder / "qvm-configurator") {
        WorkerOptions options = ProgramWorkerOptions("", core, CommandLine{}, controls.Host());
        options.extraPorts = std::move(ports);
        options.listPorts = [] { return std::vector<std::string>{}; };
        options.timing = FastWorkerTiming();
        options.timing.searchReplyTimeoutMs = searchReplyTimeoutMs;
        controls.FormCreate(options);
    }
    ~SimWindow() {
        controls.FormCloseQuery();
        std::filesystem::remove_all(folder);
    }
    SimWindow(const SimWindow&) = delete;
    SimWindow& operator=(const SimWindow&) = delete;

    std::filesystem::path SettingsPath() const { return folder / "qvm.INI"; }

    // Serves the window, ticking as its timer would, until the worker's
    // stage is reached.
    bool Reaches(WorkerStage stage, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return view.ServeUntil([&] { return controls.Stage() == stage; }, timeout);
    }
    // Serves the window and ticks its timer until done holds.
    bool TicksUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return view.ServeUntil(
            [&] {
                view.tick();
                return done();
            },
            timeout);
    }
    long Lines(const std::string& line) const { return std::count(view.log.begin(), view.log.end(), line); }

    std::filesystem::path folder;
    ProgramCore core;
    FakeFormView view;
    WindowControls controls{core, view, nullptr};

private:
    static void Prepare(const std::filesystem::path& folder, const std::string& settings) {
        std::filesystem::create_directories(folder);
        if (!settings.empty())
            std::ofstream(folder / "qvm.INI") << settings;
    }
    static CommandLine Options(const std::filesystem::path& folder) {
        CommandLine c;
        c.httpPort = 0;
        c.settings = folder / "qvm.INI";
        return c;
    }
};

} // namespace qvm::test
