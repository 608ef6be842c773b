// The window's way on after a search or a scan that found nothing, through
// the fake window on a real core, worker and simulated device: the sweep
// offer, a typed port, a new scan, Detect without a port and the greyed
// buttons' reasons.
#include "PortWorld.h"
#include "SettingsFile.h"
#include "SimProcess.h"
#include "SimWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qvm {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

using Window = test::SimWindow;

TEST(WindowSweepOffer, AcceptedAfterASearchFindingNothingFindsAndKeepsTheLine) {
    const test::PortWorld world;
    test::SimProcess sim({"--strict-line", "--baud", "9600", "--parity", "N", "--steady"});
    Window w({sim.PortPath()});
    w.view.answerYes = true;
    ASSERT_TRUE(w.Reaches(WorkerStage::AwaitingSearch, 5s));
    w.controls.BtnSearchClick();
    ASSERT_TRUE(w.Reaches(WorkerStage::DeviceReady)) << ::testing::PrintToString(w.view.log);
    EXPECT_THAT(w.view.questions, ::testing::ElementsAre("No device answers at 19200,Even,8,1. Search every line "
                                                         "setting? (at most about 3 minutes)"));
    EXPECT_THAT(w.view.log, Not(Contains(HasSubstr("restart the program")))) << "the offer is the way on";
    EXPECT_THAT(w.view.hints, Contains("Search: searching every line setting; wait for the end"));
    EXPECT_THAT(w.view.log,
                Contains("Trying 9600,None,8,1 (pass 1 of 2, setting 2 of 27, at most 2 min 14 s left)..."));
    EXPECT_EQ(w.view.texts[FormControl::Label3], "9600,None,8,1");
    EXPECT_EQ(SettingsFile(w.SettingsPath()).Read().Line, (LineSettings{9600, 0, 0, 8}));
    EXPECT_EQ(w.core.Exchange().Line(), (LineSettings{9600, 0, 0, 8}));
    EXPECT_TRUE(w.view.reports.empty());
}

TEST(WindowSweepOffer, DeclinedLeavesSearchOn) {
    const test::PortWorld world;
    test::SimProcess sim({"--strict-line", "--baud", "9600", "--parity", "N", "--steady"});
    Window w({sim.PortPath()});
    ASSERT_TRUE(w.Reaches(WorkerStage::AwaitingSearch, 5s));
    w.controls.BtnSearchClick();
    ASSERT_TRUE(w.view.ServeUntil([&] { return !w.view.questions.empty(); }, 30s));
    ASSERT_TRUE(w.Reaches(WorkerStage::AwaitingSearch));
    EXPECT_EQ(w.Lines("Please check the device connection"), 1);
    EXPECT_EQ(w.Lines("and press 'Search' again"), 1);
    EXPECT_THAT(w.view.log, Not(Contains(HasSubstr("restart the program"))));
    EXPECT_TRUE(w.view.controls[FormControl::BtnSearch].enabled);
    EXPECT_FALSE(w.core.WorkerFinished());
}

// After "0 port(s) found": the log says what to do, Search rescans, and a
// typed port is what Search then opens.
TEST(WindowDeadEnds, NoPortThenATypedPortFindsTheDevice) {
    const test::PortWorld world;
    test::SimProcess sim({"--steady", "--version", "3.01\\r\\nTH-30"});
    Window w({});
    ASSERT_TRUE(w.Reaches(WorkerStage::AwaitingSearch, 5s));
    EXPECT_EQ(w.Lines("0 port(s) found"), 1);
    EXPECT_EQ(w.Lines("No port found: type the port's name and press 'Search',"), 1);
    EXPECT_EQ(w.Lines("or press 'Search' to look for ports again"), 1);
    EXPECT_TRUE(w.view.controls[FormControl::BtnSearch].enabled);
    EXPECT_EQ(w.view.controls[FormControl::BtnSearch].hint, "Search");
    EXPECT_FALSE(w.view.controls[FormControl::BtnStart].enabled);
    EXPECT_EQ(w.view.controls[FormControl::BtnStart].hint, "Start: no device found yet; press Search first");

    // Detect has no port to try the line settings on.
    w.view.dialogDetects = true;
    w.controls.Button1Click();
    EXPECT_EQ(w.Lines("Detect needs a port: type its name in the port box, or press 'Search' to look for ports again"),
              1);
    EXPECT_FALSE(w.core.Exchange().TakeDetectRequest());

    // Nothing typed: Search lists the ports again.
    w.controls.BtnSearchClick();
    ASSERT_TRUE(w.view.ServeUntil([&] { return w.Lines("0 port(s) found") == 2; }, 5s));
    ASSERT_TRUE(w.Reaches(WorkerStage::AwaitingSearch, 5s));

    w.view.texts[FormControl::PortBox] = sim.PortPath();
    w.controls.BtnSearchClick();
    ASSERT_TRUE(w.Reaches(WorkerStage::DeviceReady)) << ::testing::PrintToString(w.view.log);
    EXPECT_EQ(w.Lines("1 device(s) found"), 1);
    EXPECT_THAT(w.view.hints, Contains("Search: already searching the addresses; wait for the end"));
    EXPECT_EQ(w.view.controls[FormControl::BtnSearch].hint, "Search: a device is found; press Start to use it");
    EXPECT_TRUE(w.view.controls[FormControl::BtnStart].enabled);

    // The model and firmware show once read.
    w.view.tick();
    const std::string told = "Device found at address 1: firmware 3.01, model TH-30, on " + sim.PortPath();
    EXPECT_EQ(w.Lines(told), 1);
    EXPECT_EQ(w.view.texts[FormControl::Image1], told);
    w.view.tick();
    EXPECT_EQ(w.Lines(told), 1) << "once";

    // Enter in the address box presses Start, the one button that works.
    w.controls.AdrBoxEnter();
    EXPECT_TRUE(w.controls.Controls().Started());
    EXPECT_EQ(w.view.controls[FormControl::BtnStart].hint, "Start: already started");
    w.controls.AdrBoxEnter();
    EXPECT_EQ(w.Lines("Start: already started"), 1) << "with no button working, the log says why";
}

// A typed port that does not open ends the search, not the program.
TEST(WindowDeadEnds, TypedPortThatDoesNotOpenLeavesSearchOn) {
    const test::PortWorld world;
    Window w({});
    ASSERT_TRUE(w.Reaches(WorkerStage::AwaitingSearch, 5s));
    w.view.texts[FormControl::PortBox] = "/nonexistent/ttyQVM";
    w.controls.BtnSearchClick();
    ASSERT_TRUE(w.view.ServeUntil([&] { return w.Lines("and press 'Search' again") == 1; }, 5s));
    ASSERT_TRUE(w.Reaches(WorkerStage::AwaitingSearch, 5s));
    EXPECT_EQ(w.Lines("/nonexistent/ttyQVM: no such device"), 1);
    EXPECT_EQ(w.Lines("Error open port !!!"), 1);
    EXPECT_FALSE(w.core.WorkerFinished());
}

} // namespace
} // namespace qvm
