// The window's offer of the line-settings sweep, on a fake window with the
// worker at fast timing against a simulator that answers only on its own
// line: a search at the stored 19200 even finds nothing, the window offers
// the sweep, which finds the device at 9600 none and keeps that line.
#include "FakeFormView.h"
#include "FakeWorkerHost.h"
#include "PortWorld.h"
#include "ProgramCore.h"
#include "SettingsFile.h"
#include "SimProcess.h"
#include "WindowControls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace qvm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(WindowSweepOffer, AcceptedAfterASearchFindingNothingFindsAndKeepsTheLine) {
    const fs::path folder = fs::temp_directory_path() / ("qvm_window_sweep_test_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const test::PortWorld world;
    test::SimProcess sim({"--strict-line", "--baud", "9600", "--parity", "N", "--steady"});
    CommandLine commandLine;
    commandLine.httpPort = 0;
    commandLine.settings = folder / "qvm.INI";
    {
        ProgramCore core(commandLine, folder / "qvm-configurator");
        test::FakeWorkerHost host(core.Exchange());
        test::FakeFormView view;
        view.answerYes = true;
        WindowControls controls(core, view, nullptr);
        WorkerOptions options;
        options.extraPorts = {sim.PortPath()};
        options.listPorts = [] { return std::vector<std::string>{}; };
        options.timing = FastWorkerTiming();
        controls.FormCreate(host, options);
        ASSERT_TRUE(host.WaitForCall("search:on", 5s));
        controls.BtnSearchClick();
        ASSERT_TRUE(host.WaitForCall("start:on", 30s)) << ::testing::PrintToString(host.CallsStartingWith("log:"));
        EXPECT_THAT(view.questions, ::testing::ElementsAre("No device answers at 19200,Even,8,1. Search every line "
                                                           "setting? (at most about 3 minutes)"));
        EXPECT_EQ(host.CallsStartingWith("label3:").back(), "label3:9600,None,8,1");
        EXPECT_EQ(SettingsFile(folder / "qvm.INI").Read().Line, (LineSettings{9600, 0, 0, 8}));
        EXPECT_EQ(core.Exchange().Line(), (LineSettings{9600, 0, 0, 8}));
        EXPECT_TRUE(view.reports.empty());
        controls.FormCloseQuery();
    }
    fs::remove_all(folder);
}

} // namespace
} // namespace qvm
