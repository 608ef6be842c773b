// The form's behaviour on a fake window: the operator's handlers, the timer
// tick with its error relay and hide countdown, the serial dialog, start-up
// and the close sequence.
#include "FakeFormView.h"
#include "FakeWorkerHost.h"
#include "FileText.h"
#include "HttpClient.h"
#include "ProgramCore.h"
#include "ProgramWorkerOptions.h"
#include "SettingsFile.h"
#include "TakenPort.h"
#include "WindowControls.h"

#include <boost/asio/ip/tcp.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace qvm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Window = test::FakeFormView::Window;

// An empty port list for WorkerOptions::listPorts, so the worker that FormCreate starts has no
// serial port to try.
std::vector<std::string> NoPorts() { return {}; }

// A window through its creation step on a core of its own, its worker
// finding no port.
struct StartedWindow {
    // Members are built in declaration order, core then view then controls, so the default
    // initializer of controls below binds an already constructed core and view; FormCreate runs in
    // the body, after all three exist.
    StartedWindow(const CommandLine& commandLine, const fs::path& executable) : core(commandLine, executable) {
        WorkerOptions worker;
        worker.listPorts = NoPorts;
        controls.FormCreate(worker);
    }

    ProgramCore core;
    test::FakeFormView view;
    // No browser opener is given here, so nothing records or opens an address for windows built
    // this way.
    WindowControls controls{core, view, nullptr};
};

// Each test gets a settings folder of its own and a core on it; the WindowControls is built only
// when a test first asks for it, so a test can change the view or core before start-up.
class WindowControlsTest : public ::testing::Test {
protected:
    // The body runs after every member, core_ included, has been built; the folder is made here
    // and removed with all its contents, stray folders named qvm.INI included, in the destructor.
    WindowControlsTest() { fs::create_directories(folder_); }
    ~WindowControlsTest() override { fs::remove_all(folder_); }

    // httpPort -1: none given.
    static CommandLine Options(const fs::path& settings, int httpPort = 0) {
        // httpPort defaults to 0; a negative value leaves the field as CommandLine's own default
        // sets it, which the start-up test for a missing port uses as "no port given".
        CommandLine c;
        if (httpPort >= 0)
            c.httpPort = static_cast<std::uint16_t>(httpPort);
        c.settings = settings;
        return c;
    }

    // Building WindowControls already runs its start-up: the start-up test builds one with no
    // FormCreate and sees the settings read, the tray icon shown and the timer installed. The
    // opener passed in records every address it is asked to open in browsers_.
    WindowControls& Controls() {
        if (!controls_)
            controls_ = std::make_unique<WindowControls>(core_, view_, [this](const std::string& address) {
                browsers_.push_back(address);
            });
        return *controls_;
    }

    // Start-up with a worker that finds no port.
    void Create() {
        // Unlike construction alone, FormCreate starts the server and the worker; the tray menu
        // test sees a nonzero HttpPort only after this step.
        WorkerOptions options;
        options.listPorts = NoPorts;
        Controls().FormCreate(options);
    }

    // The process id in the name keeps test runs in separate processes off each other's folders.
    const fs::path folder_ = fs::temp_directory_path() / ("qvm_window_controls_test_" + std::to_string(getpid()));
    ProgramCore core_{Options(folder_ / "qvm.INI"), folder_ / "qvm-configurator"};
    test::FakeFormView view_;
    std::unique_ptr<WindowControls> controls_;
    std::vector<std::string> browsers_;
};

// Cases run in order on one WindowControls, so a rejected text keeps the address the case before
// it left. Text above 255 wraps into the 8-bit address: "300" gives 300 - 256 = 44, and "256"
// gives 0; "abc", "" and "+5" are rejected and 44 stays.
TEST_F(WindowControlsTest, AddressBoxConversion) {
    Controls();
    const struct {
        const char* text;
        const char* report; // empty: accepted
        std::uint8_t address;
    } cases[] = {
        {"12", "", 12},
        {"300", "", 44},
        {"abc", "'abc' is not a valid integer value", 44},
        {"", "'' is not a valid integer value", 44},
        {"+5", "'+5' is not a valid integer value", 44},
        {"256", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Reports are cleared per case so that ElementsAre sees only this case's report.
        view_.reports.clear();
        view_.texts[FormControl::AdrBox] = c.text;
        controls_->AdrBoxChange();
        // An empty report string, tested by its first character, means the text must be accepted
        // silently.
        if (*c.report)
            EXPECT_THAT(view_.reports, ElementsAre(c.report));
        else
            EXPECT_TRUE(view_.reports.empty());
        EXPECT_EQ(controls_->Controls().SlaveAddress(), c.address);
    }
}

// The Start log line is written before the address is read; a bad address then stops Start with
// one report and leaves polling, the started flag, the hints and the window as they were.
TEST_F(WindowControlsTest, StartWithABadAddressStopsAfterTheLogLine) {
    Controls().SetServerAddress("http://localhost:8080");
    view_.texts[FormControl::AdrBox] = "abc";
    view_.Place(WindowPlace::Shown);
    // Taken before Start so that any hint Start sets would show up as a larger count.
    const std::size_t hints = view_.hints.size();

    controls_->BtnStartClick();

    EXPECT_THAT(view_.reports, ElementsAre("'abc' is not a valid integer value"));
    EXPECT_THAT(view_.log, ElementsAre("Start http://localhost:8080 ...."));
    EXPECT_EQ(view_.hints.size(), hints) << "Start's state is not touched";
    EXPECT_FALSE(core_.Exchange().PollEnabled());
    EXPECT_FALSE(controls_->Controls().Started());
    EXPECT_EQ(view_.window, Window::Normal);
}

// The window goes to the tray, hidden, only when the tray option is checked and the desktop has a
// tray; in either other case it is minimised. Each case uses a fresh view and WindowControls on
// the shared core_.
TEST_F(WindowControlsTest, StartEnablesPollingAndPutsTheWindowAway) {
    const struct {
        const char* name;
        bool option;
        bool trayAvailable;
        Window away;
    } cases[] = {
        {"option off", false, true, Window::Minimised},
        {"no tray", true, false, Window::Minimised},
        {"to the tray", true, true, Window::Hidden},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeFormView view;
        WindowControls controls(core_, view, nullptr);
        controls.SetServerAddress("http://localhost");
        view.texts[FormControl::AdrBox] = "5";
        view.checked[FormControl::CheckBoxTray] = c.option;
        view.trayAvailable = c.trayAvailable;
        // Start can only put the window away if it begins shown.
        view.Place(WindowPlace::Shown);

        controls.BtnStartClick();

        EXPECT_TRUE(view.reports.empty());
        EXPECT_THAT(view.log, ElementsAre("Start http://localhost ...."));
        EXPECT_FALSE(view.enabled.at(FormControl::BtnStart));
        EXPECT_TRUE(core_.Exchange().PollEnabled());
        EXPECT_EQ(controls.Controls().SlaveAddress(), 5);
        EXPECT_EQ(view.window, c.away);
    }
}

// The browser opens on the first tick after Start and not again on the second; an error posted
// between Start and that first tick takes the launch's place, so the count stays at one.
TEST_F(WindowControlsTest, TheFirstQuietTickAfterStartOpensTheBrowserOnce) {
    Controls().SetServerAddress("http://localhost:8080");
    view_.texts[FormControl::AdrBox] = "1";
    controls_->BtnStartClick();
    view_.tick();
    view_.tick();
    EXPECT_THAT(browsers_, ElementsAre("http://localhost:8080"));

    // Errors before the first tick take the launch's place.
    test::FakeFormView view;
    // A second WindowControls on the same core_, with a view of its own, records into the same
    // browsers_ vector.
    WindowControls failing(core_, view, [this](const std::string& a) { browsers_.push_back(a); });
    view.texts[FormControl::AdrBox] = "1";
    failing.BtnStartClick();
    // The error goes into the exchange that both WindowControls share on core_, after Start and
    // before any tick.
    core_.Exchange().PostError("Error open port !!!");
    view.tick();
    view.tick();
    EXPECT_EQ(browsers_.size(), 1u);
}

// Three errors, the empty one included, each reach the log once and in posting order; an error
// also sets both readings to 9999, brings a minimised window back to normal and leaves the
// countdown unarmed at -1.
TEST_F(WindowControlsTest, ErrorsAreRelayedOnceEachInTheOrderPosted) {
    Controls();
    view_.Place(WindowPlace::Minimised);
    core_.Exchange().PostError("Error open port !!!");
    core_.Exchange().PostError("");
    core_.Exchange().PostError("Error read SET_1003 register !!!");
    // Five ticks, more than the three errors, so a repeated relay would show as extra log lines.
    for (int tick = 0; tick < 5; ++tick)
        view_.tick();

    EXPECT_THAT(view_.log, ElementsAre("Error open port !!!", "", "Error read SET_1003 register !!!"));
    EXPECT_EQ(core_.Roster().Chosen().image->Snapshot().temperature, 9999);
    EXPECT_EQ(core_.Roster().Chosen().image->Snapshot().humidity, 9999);
    EXPECT_EQ(view_.window, Window::Normal);
    EXPECT_EQ(controls_->HideCountdown(), -1);
}

// With capacity N, posting N + 3 errors keeps only the newest N: the log gets one line counting
// the 3 dropped, then "Error 4 !!!" through "Error N+3 !!!", N + 1 lines in all.
TEST_F(WindowControlsTest, ErrorsBeyondTheQueueDropTheOldestAndSaySo) {
    Controls();
    const int posted = static_cast<int>(ExchangeArea::kErrorCapacity) + 3;
    for (int n = 1; n <= posted; ++n)
        core_.Exchange().PostError("Error " + std::to_string(n) + " !!!");
    view_.tick();
    // The second tick must add nothing: the queue was emptied on the first.
    view_.tick();

    ASSERT_EQ(view_.log.size(), 1 + ExchangeArea::kErrorCapacity);
    EXPECT_EQ(view_.log[0], "3 older error message(s) dropped");
    EXPECT_EQ(view_.log[1], "Error 4 !!!");
    EXPECT_EQ(view_.log.back(), "Error " + std::to_string(posted) + " !!!");
}

// With the tray option checked and a tray present, Open shows the window and arms the countdown at
// kHideTicks; seven ticks leave it shown, the eighth hides it and the countdown returns to -1.
TEST_F(WindowControlsTest, OpenArmsTheCountdownThatHidesOnTheEighthTick) {
    Controls();
    view_.checked[FormControl::CheckBoxTray] = true;
    view_.trayAvailable = true;
    controls_->ActOpenClick();
    EXPECT_EQ(view_.window, Window::Normal);
    EXPECT_EQ(controls_->HideCountdown(), WindowControls::kHideTicks);
    for (int tick = 1; tick <= 7; ++tick) {
        view_.tick();
        EXPECT_EQ(view_.window, Window::Normal) << "tick " << tick;
    }
    view_.tick();
    EXPECT_EQ(view_.window, Window::Hidden);
    EXPECT_EQ(controls_->HideCountdown(), -1);

    // Painting before Start arms nothing; after it, every paint re-arms.
    controls_->FormPaint();
    EXPECT_EQ(controls_->HideCountdown(), -1);
    view_.texts[FormControl::AdrBox] = "1";
    controls_->BtnStartClick();
    view_.tick();
    controls_->FormPaint();
    EXPECT_EQ(controls_->HideCountdown(), WindowControls::kHideTicks);
}

// The icon is shown at creation whatever the option, and each click of the option sets the icon to
// match the box's checked state.
TEST_F(WindowControlsTest, TheTrayOptionShowsOrRemovesTheIcon) {
    Controls();
    EXPECT_TRUE(view_.trayIcon) << "the icon shows from creation";
    view_.checked[FormControl::CheckBoxTray] = false;
    controls_->CheckBoxTrayClick();
    EXPECT_FALSE(view_.trayIcon);
    view_.checked[FormControl::CheckBoxTray] = true;
    controls_->CheckBoxTrayClick();
    EXPECT_TRUE(view_.trayIcon);
}

// LineSettings here is {baud, parity, stop bits, data bits}, in the order the stored case writes
// Baud, Parity, StopBits, Size; keys missing from a partial file take parity 2, stop bits 0 and 8
// data bits.
TEST_F(WindowControlsTest, StartUpTakesTheSettingsFileOrTheDefaults) {
    const struct {
        const char* name;
        const char* file; // nullptr: no settings file
        LineSettings line;
        bool tray;
    } cases[] = {
        {"no file", nullptr, {}, false},
        {"stored", "[PC]\nBaud=9600\nParity=0\nStopBits=2\nSize=7\nTray=1\n", {9600, 0, 2, 7}, true},
        {"partial", "[PC]\nBaud=57600\n", {57600, 2, 0, 8}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / (std::string(c.name) + ".INI");
        // The temporary stream writes and closes at the end of this statement, before the core
        // below reads the file.
        if (c.file)
            std::ofstream(file) << c.file;
        ProgramCore core(Options(file), folder_ / "qvm-configurator");
        test::FakeFormView view;
        WindowControls controls(core, view, nullptr);

        EXPECT_EQ(core.Exchange().Line(), c.line);
        EXPECT_EQ(view.checked[FormControl::CheckBoxTray], c.tray);
        EXPECT_TRUE(view.trayIcon) << "the icon shows whatever the option";
        // tick is the handler the form installed on the fake's timer; an empty handler would mean
        // no timer.
        EXPECT_TRUE(view.tick) << "the timer runs";
        // Reading at start-up must not create the file; only the "stored" and "partial" cases
        // wrote one.
        EXPECT_EQ(fs::exists(file), c.file != nullptr) << "only a write creates the file";
    }
}

// A port held by TakenPort makes the server fail to listen: start-up gives one report with the
// address and the reason, starts no worker and no statistics, and still shows the window normally.
TEST_F(WindowControlsTest, StartUpOnATakenPortReportsItAndStillShowsTheWindow) {
    const test::TakenPort taken;
    StartedWindow started(Options(folder_ / "qvm.INI", taken.Port()), folder_ / "qvm-configurator");
    const ProgramCore& core = started.core;
    const test::FakeFormView& view = started.view;

    ASSERT_EQ(view.reports.size(), 1u);
    EXPECT_THAT(view.reports.front(),
                AllOf(HasSubstr("Cannot listen on 127.0.0.1:" + std::to_string(taken.Port()) + ": "),
                      HasSubstr("The port is in use by another program")));
    EXPECT_TRUE(core.WorkerFinished()) << "no worker without the server";
    EXPECT_FALSE(core.Statistics().has_value());
    EXPECT_EQ(view.window, Window::Normal);
}

// Port 80 held here (root may take it), so that the program, given no port,
// moves to the first free one from 8080.
TEST_F(WindowControlsTest, StartUpWithoutAPortMovesOffATakenPort80AndSaysWhere) {
    // Failures here are ignored: if port 80 cannot be opened, bound or listened on by this
    // process, the program under test cannot listen there either, so it moves off port 80 in every
    // outcome.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor port80(io);
    boost::system::error_code error;
    port80.open(boost::asio::ip::tcp::v4(), error);
    if (!error)
        port80.bind({boost::asio::ip::make_address("127.0.0.1"), 80}, error);
    if (!error)
        port80.listen(1, error);
    // Held by another program, or refused to this user: either way not ours.
    StartedWindow started(Options(folder_ / "qvm.INI", -1), folder_ / "qvm-configurator");
    const ProgramCore& core = started.core;
    const test::FakeFormView& view = started.view;

    // The fallback scan only covers 8080 to 8089; a report means none of them was free.
    if (!view.reports.empty())
        GTEST_SKIP() << "ports 8080 to 8089 are all taken: " << view.reports.front();
    const std::uint16_t port = core.HttpPort();
    ASSERT_GE(port, 8080);
    ASSERT_LE(port, 8089);
    ASSERT_FALSE(view.log.empty());
    EXPECT_THAT(view.log.front(),
                AllOf(HasSubstr("Port 80 "), HasSubstr("; the pages are on http://localhost:" + std::to_string(port))));
    // The pages must really be served on the port the log line names.
    EXPECT_EQ(test::Exchange(port, test::RequestBytes("GET", "/get_temp_hum.cgi")).status, 200);
}

// The tray menu has four items, the third a separator with an empty caption; Open web page needs a
// running server and uses the port it actually got.
TEST_F(WindowControlsTest, TrayMenuOpensTheWindowTheWebPageOnItsRealPortOrCloses) {
    Controls();
    std::vector<std::string> captions;
    for (const TrayMenuItem& item : view_.trayMenu)
        captions.push_back(item.caption);
    ASSERT_THAT(captions, ElementsAre("Open", "Open web page", "", "Exit"));
    // Each item's chosen callback is what the tray runs when the operator picks it.
    const auto choose = [this](std::size_t n) { view_.trayMenu.at(n).chosen(); };

    choose(1);
    EXPECT_TRUE(browsers_.empty()) << "no server yet";
    ASSERT_EQ(view_.reports.size(), 1u);
    EXPECT_THAT(view_.reports.front(), HasSubstr("The web server did not start"));

    Create();
    // Even with port 0 given, the server ends up on a real, nonzero port after creation.
    ASSERT_NE(core_.HttpPort(), 0);
    choose(1);
    EXPECT_THAT(browsers_, ElementsAre("http://localhost:" + std::to_string(core_.HttpPort())));

    choose(0);
    EXPECT_EQ(view_.window, Window::Normal);
    // Opening from the tray arms the same hide countdown as the Open action.
    EXPECT_EQ(Controls().HideCountdown(), WindowControls::kHideTicks);
    choose(3);
    EXPECT_EQ(view_.closeRequests, 1) << "Exit closes as the close box does";
}

// The device the worker found after Start goes into the settings file, and
// the next start scans its port first and probes its address first.
TEST_F(WindowControlsTest, DeviceStartedWithIsRememberedForTheNextStart) {
    // The file mixes a comment line, CRLF endings and another section with its own Port key; the
    // remembered Port and Address must land at the end of [PC], before [Other], with every other
    // byte kept.
    const fs::path file = folder_ / "remembered.INI";
    test::WriteText(file, "; kept as it is\r\n[PC]\r\nBaud=9600\r\n[Other]\r\nPort=x\r\n");
    {
        ProgramCore core(Options(file), folder_ / "qvm-configurator");
        test::FakeFormView view;
        WindowControls controls(core, view, nullptr);
        view.texts[FormControl::AdrBox] = "5";
        // A device found before Start must not be written; the file is checked unchanged after a
        // tick.
        core.Exchange().Link().DeviceFound("/dev/ttyUSB7", 5);
        view.tick();
        EXPECT_EQ(test::ReadText(file), "; kept as it is\r\n[PC]\r\nBaud=9600\r\n[Other]\r\nPort=x\r\n")
            << "nothing before Start";
        controls.BtnStartClick();
        view.tick();
        view.tick();
        EXPECT_TRUE(view.reports.empty());
    }
    EXPECT_EQ(test::ReadText(file),
              "; kept as it is\r\n[PC]\r\nBaud=9600\r\nPort=/dev/ttyUSB7\r\nAddress=5\r\n[Other]\r\nPort=x\r\n");

    // A fresh core on the same file reads the remembered port and address back.
    ProgramCore next(Options(file), folder_ / "qvm-configurator");
    EXPECT_EQ(next.RememberedPort(), "/dev/ttyUSB7");
    EXPECT_EQ(next.RememberedAddress(), 5);
    test::FakeWorkerHost host(next.Exchange());
    // With no port on the command line, the remembered port is the one extra port to scan and the
    // remembered address is probed first; a command-line port takes the extra port's place.
    const WorkerOptions remembered = ProgramWorkerOptions("", next, CommandLine{}, host);
    EXPECT_THAT(remembered.extraPorts, ElementsAre("/dev/ttyUSB7"));
    EXPECT_EQ(remembered.firstAddress, 5);
    EXPECT_THAT(ProgramWorkerOptions("/dev/ttyACM0", next, CommandLine{}, host).extraPorts, ElementsAre("/dev/ttyACM0"))
        << "a port given on the command line comes first";
}

// Parity codes show as 0 None, 1 Odd, 2 Even, and stop bits as 0 "1", 1 "1,5", 2 "2". Unlisted
// values are shown as a default: stored rate 600 shows 9600 and 9 data bits show 8. Parity 5 and
// stop bits 7 show empty, and confirming empty text stores 255 for each.
TEST_F(WindowControlsTest, SerialDialogPreselectsAndConfirms) {
    using Texts = SerialDialogTexts;
    const struct {
        const char* name;
        LineSettings stored;
        Texts shown;                 // baud, parity, data bits, stop bits
        std::optional<Texts> chosen; // the operator's changes, if any
        LineSettings confirmed;
        std::string label;
    } cases[] = {
        {"defaults", {}, {"19200", "Even", "8", "1"}, std::nullopt, {}, "19200,Even,8,1"},
        {"fast rate kept", {57600, 0, 2, 7}, {"57600", "None", "7", "2"}, std::nullopt, {57600, 0, 2, 7},
         "57600,None,7,2"},
        {"unlisted rate", {600, 1, 0, 9}, {"9600", "Odd", "8", "1"}, std::nullopt, {9600, 1, 0, 8}, "9600,Odd,8,1"},
        {"no parity entry", {19200, 5, 7, 8}, {"19200", "", "8", ""}, std::nullopt, {19200, 255, 255, 8},
         "19200,,8,"},
        {"one and a half", {}, {"19200", "Even", "8", "1"}, Texts{"9600", "None", "8", "1,5"}, {9600, 0, 1, 8},
         "9600,None,8,1,5"},
    };
    Controls();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core_.Exchange().SetLine(c.stored);
        // The fake's dialog answers with the operator's texts if the case has any, otherwise with
        // exactly what it was shown.
        view_.dialogAnswer = [&c](const Texts& shown) { return c.chosen.value_or(shown); };
        controls_->Button1Click();
        EXPECT_EQ(view_.dialogShown, c.shown);
        EXPECT_EQ(core_.Exchange().Line(), c.confirmed);
        EXPECT_EQ(view_.texts[FormControl::Label3], c.label);
        // A confirmed choice is also written to the settings file, and it reads back the same.
        EXPECT_EQ(SettingsFile(folder_ / "qvm.INI").Read().Line, c.confirmed);
    }
    EXPECT_TRUE(view_.reports.empty());
}

// No dialogAnswer is set, and the test relies on the fake taking that as Cancel: the line, the
// label and the absent file all stay as they were.
TEST_F(WindowControlsTest, SerialDialogCancelChangesNothing) {
    Controls();
    controls_->Button1Click();
    EXPECT_EQ(core_.Exchange().Line(), LineSettings{});
    EXPECT_EQ(view_.texts[FormControl::Label3], "19200, E,8,1");
    EXPECT_FALSE(fs::exists(folder_ / "qvm.INI"));
}

TEST_F(WindowControlsTest, SerialDialogConfirmationThatCannotBeSavedIsReported) {
    Controls();
    // A folder at the file's path makes the save fail, and the one report names the file.
    fs::create_directories(folder_ / "qvm.INI"); // a folder where the file should be
    view_.dialogAnswer = [](const SerialDialogTexts&) { return SerialDialogTexts{"9600", "None", "8", "1"}; };
    controls_->Button1Click();
    ASSERT_EQ(view_.reports.size(), 1u);
    EXPECT_THAT(view_.reports.front(), HasSubstr("qvm.INI"));
}

// The worker is put in its AwaitingSearch stage and the posted work is run before the dialog;
// Detect then leaves a detect request and no search request, and changes no line, label or file.
TEST_F(WindowControlsTest, SerialDialogDetectAsksForTheSweepAndChangesNoLine) {
    Controls().Host().SetStage(WorkerStage::AwaitingSearch);
    view_.RunPosted();
    view_.texts[FormControl::PortBox] = "/dev/ttyUSB0";
    view_.dialogDetects = true;
    controls_->Button1Click();
    EXPECT_TRUE(core_.Exchange().TakeDetectRequest());
    EXPECT_FALSE(core_.Exchange().TakeSearchRequest());
    EXPECT_EQ(core_.Exchange().Line(), LineSettings{});
    EXPECT_EQ(view_.texts[FormControl::Label3], "19200, E,8,1");
    EXPECT_FALSE(fs::exists(folder_ / "qvm.INI"));
    EXPECT_TRUE(view_.reports.empty());
}

// Through the close pause the server answers with 9999 readings although a poll stored 235 just
// before; after it the worker has finished and the checked tray option is in the file.
TEST_F(WindowControlsTest, CloseServesNoReadingsThroughThePauseThenWritesTray) {
    Create();
    view_.checked[FormControl::CheckBoxTray] = true;
    const std::uint16_t port = core_.HttpPort();
    const auto liveReadings = [port] {
        return test::Exchange(port, test::RequestBytes("GET", "/get_temp_hum.cgi")).body;
    };
    // A real reading first, so the 9999 seen in the pause can only come from the close.
    core_.Roster().Chosen().image->Update([](DATA_QVM& d) { d.temperature = 235; }); // a poll's reading
    EXPECT_THAT(liveReadings(), Not(HasSubstr("\"temperature\":9999"))) << "before the close";
    std::string duringPause;
    // The fake runs this callback inside the pause, while the server is still up.
    view_.duringPause = [&] { duringPause = liveReadings(); };

    EXPECT_TRUE(controls_->FormCloseQuery());

    EXPECT_THAT(view_.pauses, ElementsAre(ProgramCore::kClosePause));
    EXPECT_THAT(duringPause, HasSubstr("{\"temperature\":9999,\"humidity\":9999,"));
    EXPECT_TRUE(core_.WorkerFinished());
    EXPECT_TRUE(SettingsFile(folder_ / "qvm.INI").Read().Tray);
    EXPECT_TRUE(view_.reports.empty());
}

// The pause blocks the form: a tick there could log an error and show the
// closing window, or open a browser on a server about to stop.
TEST_F(WindowControlsTest, NoTickRunsDuringTheClosePause) {
    Create();
    view_.texts[FormControl::AdrBox] = "1";
    controls_->BtnStartClick();
    // Where Start put the window away, for comparison after the close.
    const Window away = view_.window;
    core_.Exchange().PostError("Error open port !!!");
    std::vector<std::string> logDuringPause;
    view_.duringPause = [&] { logDuringPause = view_.log; };

    ASSERT_TRUE(controls_->FormCloseQuery());

    EXPECT_EQ(view_.pauses.size(), 1u);
    EXPECT_EQ(logDuringPause, view_.log);
    EXPECT_THAT(view_.log, Not(::testing::Contains("Error open port !!!")));
    EXPECT_TRUE(browsers_.empty());
    EXPECT_EQ(view_.window, away);
}

// When the tray option cannot be written the close is refused, the window stays shown with one
// report naming the file, and the timer works again afterwards.
TEST_F(WindowControlsTest, CloseIsAbandonedWhenTheTrayCannotBeWritten) {
    Controls();
    view_.Place(WindowPlace::Shown);
    fs::create_directories(folder_ / "qvm.INI");
    EXPECT_FALSE(controls_->FormCloseQuery());
    EXPECT_EQ(view_.window, Window::Normal);
    ASSERT_EQ(view_.reports.size(), 1u);
    EXPECT_THAT(view_.reports.front(), HasSubstr("qvm.INI"));

    // The ticks run again once the close has been abandoned.
    core_.Exchange().PostError("Error open port !!!");
    view_.tick();
    EXPECT_THAT(view_.log, ElementsAre("Error open port !!!"));
}

} // namespace
} // namespace qvm
