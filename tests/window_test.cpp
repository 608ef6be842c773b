// The main window offscreen: its widgets, the worker's host across threads,
// and the widgets' wiring to the form's behaviour, up to a whole session
// against the simulator.
#include "HttpClient.h"
#include "PortWorld.h"
#include "ProgramCore.h"
#include "QtFormView.h"
#include "SettingsFile.h"
#include "SimProcess.h"
#include "TMainForm.h"
#include "TSerialSet.h"
#include "WindowControls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>

namespace qvm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the main thread's events until the worker-like thread's work is done.
template <class T>
T ServeUntil(std::future<T>& done) {
    // Polls with a zero wait so this thread keeps handling Qt events in 10 ms slices while the
    // task runs; a blocking get would leave every call the task hands to the main thread unserved,
    // including Synchronize, which per the test below does not return until the main thread runs
    // it.
    while (done.wait_for(0ms) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Reached only once the future is ready, so get returns at once, handing back the task's value
    // or rethrowing what it threw.
    return done.get();
}

// Serves events for a fixed span whatever happens; used to let time pass with the event loop live,
// either to show that something does not happen within it or to let one more timer tick run.
void ServeFor(std::chrono::milliseconds span) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < span.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Serves the main thread's events until done holds; false after timeout.
bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // The elapsed time counts from entry and is checked only between 10 ms slices, so a wait can
    // overrun the timeout by about one slice.
    QElapsedTimer timer;
    timer.start();
    // done is tested before the timeout, so a condition that already holds returns true even with
    // a zero timeout.
    while (!done()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A fresh form already holds its version line, so its log splits into one line; tests therefore
// either include "Web settings v. 1.05" or compare from mid(1).
QStringList LogLines(const TMainForm& form) { return form.LogWindow->toPlainText().split('\n'); }

// Asks the core's HTTP server on the given port for the readings document and keeps only its body.
std::string LiveReadings(std::uint16_t port) {
    return test::Exchange(port, test::RequestBytes("GET", "/get_temp_hum.cgi")).body;
}

// The Qt window with its standard report kept instead of shown.
class RecordingView : public QtFormView {
public:
    using QtFormView::QtFormView;
    // Keeps the report text instead of showing it, so a test can check that none appeared or read
    // the last one.
    void ShowReport(const std::string& message) override { reports.push_back(QString::fromStdString(message)); }
    QStringList reports;
};

class WindowTest : public ::testing::Test {
protected:
    // The folder is named after the process id so that test processes running side by side write
    // separate settings files.
    WindowTest()
        : folder_(fs::temp_directory_path() / ("qvm_window_test_" + std::to_string(getpid()))),
          core_(Options(folder_ / "qvm.INI"), folder_ / "qvm-configurator") {
        fs::create_directories(folder_);
    }
    // Removes the folder and everything written into it, including the settings file some tests
    // read back.
    ~WindowTest() override { fs::remove_all(folder_); }

    // Port 0 is asked for here; tests that talk to the server read the port in use from
    // core_.HttpPort().
    static CommandLine Options(const fs::path& settings) {
        CommandLine c;
        c.httpPort = 0;
        c.settings = settings;
        return c;
    }

    // Built on first use and connected to the view once; tests that start a worker call
    // core_.Create(Controls().Host(), ...), so the controls exist before the worker. Tests that
    // never call this leave the form unwired, which is the state the layout checks look at.
    WindowControls& Controls() {
        if (!controls_) {
            controls_ = std::make_unique<WindowControls>(core_, view_, nullptr);
            view_.Connect(*controls_);
        }
        return *controls_;
    }

    // Members are built in declaration order and destroyed in reverse, so the port world outlives
    // the core, form_ exists before view_ wraps it, and reports_ binds only after view_ is built.
    test::PortWorld world_; // before the core and its port
    fs::path folder_;
    ProgramCore core_;
    TMainForm form_;
    RecordingView view_{form_};
    std::unique_ptr<WindowControls> controls_;
    QStringList& reports_ = view_.reports;
};

// Checks the form as built, before any controls or worker touch it: Search and Start begin greyed,
// Exit enabled.
TEST_F(WindowTest, ComponentsHaveTheirCaptionsPlacesAndStates) {
    EXPECT_EQ(form_.windowTitle(), "QVM Configurator via Modbus RTU");
    EXPECT_EQ(form_.size(), QSize(451, 253));
    EXPECT_EQ(form_.minimumSize(), form_.maximumSize());
    // Equal minimum and maximum sizes fix the window's size; with no maximise button it cannot be
    // enlarged either.
    EXPECT_FALSE(form_.windowFlags() & Qt::WindowMaximizeButtonHint);

    // Each row gives a widget's parent, geometry in parent coordinates, tooltip and enabled state.
    const struct {
        const char* name;
        QWidget* widget;
        QWidget* parent;
        QRect place;
        QString hint;
        bool enabled;
    } cases[] = {
        {"Image1", form_.Image1, &form_, {343, 8, 100, 50}, "", true},
        {"Gauge", form_.Gauge, &form_, {271, 169, 172, 10}, "", true},
        {"GroupBox1", form_.GroupBox1, &form_, {8, 8, 257, 240}, "", true},
        {"LogWindow", form_.LogWindow, form_.GroupBox1, {16, 18, 225, 183}, "", true},
        {"CheckBoxTray",
         form_.CheckBoxTray,
         form_.GroupBox1,
         {35, 212, 150, 17},
         QSystemTrayIcon::isSystemTrayAvailable()
             ? ""
             : "This desktop has no system tray: the window minimises to the task bar instead",
         true},
        {"GroupBox2", form_.GroupBox2, &form_, {271, 64, 172, 89}, "", true},
        {"Label3", form_.Label3, form_.GroupBox2, {16, 63, 145, 13}, "", true},
        {"PortBox", form_.PortBox, form_.GroupBox2, {8, 25, 97, 21}, "", true},
        {"Button1", form_.Button1, form_.GroupBox2, {128, 25, 22, 22}, "Parameters...", true},
        {"GroupBox3", form_.GroupBox3, &form_, {271, 8, 66, 50}, "", true},
        {"AdrBox", form_.AdrBox, form_.GroupBox3, {8, 18, 48, 21}, "", true},
        {"ToolBar1", form_.ToolBar1, &form_, {271, 200, 172, 48}, "", true},
        {"BtnSearch", form_.BtnSearch, form_.ToolBar1, {0, 0, 48, 48}, "Search", false},
        {"BtnStart", form_.BtnStart, form_.ToolBar1, {62, 0, 48, 48}, "Start", false},
        {"BtnStop", form_.BtnStop, form_.ToolBar1, {124, 0, 48, 48}, "Exit", true},
    };
    // SCOPED_TRACE names the row in any failure, since every row runs the same four checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->parentWidget(), c.parent);
        EXPECT_EQ(c.widget->geometry(), c.place);
        EXPECT_EQ(c.widget->toolTip(), c.hint);
        EXPECT_EQ(c.widget->isEnabled(), c.enabled);
    }

    EXPECT_EQ(form_.GroupBox1->title(), "Log window:");
    EXPECT_EQ(form_.GroupBox2->title(), "Serial port:");
    EXPECT_EQ(form_.GroupBox3->title(), "ID:");
    EXPECT_EQ(form_.Label3->text(), "19200, E,8,1");
    EXPECT_EQ(form_.Button1->text(), "...");
    EXPECT_EQ(form_.CheckBoxTray->text(), "Minimize to System Tray");
    EXPECT_FALSE(form_.CheckBoxTray->isChecked());
    EXPECT_TRUE(form_.LogWindow->isReadOnly());
    // The log begins with only the version line.
    EXPECT_EQ(LogLines(form_), QStringList{"Web settings v. 1.05"});
    EXPECT_TRUE(form_.PortBox->isEditable());
    EXPECT_EQ(form_.PortBox->count(), 0);
    EXPECT_TRUE(form_.AdrBox->isEditable());
    EXPECT_EQ(form_.AdrBox->currentText(), "0");
    // The gauge starts at its minimum, 1, out of 256, before any progress sets its range.
    EXPECT_EQ(form_.Gauge->minimum(), 1);
    EXPECT_EQ(form_.Gauge->maximum(), 256);
    EXPECT_EQ(form_.Gauge->value(), 1);
    for (const QToolButton* button : {form_.BtnSearch, form_.BtnStart, form_.BtnStop})
        EXPECT_FALSE(button->icon().isNull());
    EXPECT_FALSE(form_.Image1->pixmap().isNull());
}

// Drives the host from a second thread as the worker does, and checks that each call reaches the
// widgets in the order made.
TEST_F(WindowTest, WorkerOperationsApplyInOrderAndValuesAreAnswered) {
    WorkerHost& host = Controls().Host();
    form_.PortBox->setEditText("typed");
    struct Seen {
        std::string typed;
        std::string port;
        std::string address;
    };
    // Each host call is made off the main thread; their effects land only because ServeUntil below
    // serves this thread's events.
    auto done = std::async(std::launch::async, [&host] {
        // Read before any port is listed, the port text is still what was typed.
        Seen seen{host.PortText(), {}, {}};
        host.SetPorts({"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"});
        host.AppendLog("Searching...");
        // A CRLF inside one text gives two log lines, "first" and "second".
        host.AppendLog("first\r\nsecond");
        host.SetLineSummary("19200,Even,8,1");
        host.SetProgress(100, 247);
        host.SetStage(WorkerStage::AwaitingSearch);
        // The second call with AddressChoice::First replaces the one-entry list with two and
        // selects the first, so AddressText gives "7".
        host.SetAddresses({"7"}, AddressChoice::None);
        host.SetAddresses({"7", "9"}, AddressChoice::First);
        // After SetPorts the port text is the first port listed, "/dev/ttyS0", no longer what was
        // typed.
        seen.port = host.PortText();
        // Synchronize runs the lambda on the main thread, so the address is read from the widget
        // there and is set once Synchronize returns.
        host.Synchronize([&] { seen.address = host.AddressText(); });
        return seen;
    });
    const Seen seen = ServeUntil(done);

    EXPECT_EQ(seen.typed, "typed");
    EXPECT_EQ(seen.port, "/dev/ttyS0");
    EXPECT_EQ(form_.PortBox->count(), 3);
    EXPECT_EQ(form_.AdrBox->count(), 2);
    EXPECT_EQ(seen.address, "7");
    EXPECT_EQ(LogLines(form_), (QStringList{"Web settings v. 1.05", "Searching...", "first", "second"}));
    EXPECT_EQ(form_.Label3->text(), "19200,Even,8,1");
    EXPECT_EQ(form_.Gauge->maximum(), 247);
    EXPECT_EQ(form_.Gauge->value(), 100);
    // AwaitingSearch enables Search and leaves Start greyed, with a hint giving the reason.
    EXPECT_TRUE(form_.BtnSearch->isEnabled());
    EXPECT_EQ(form_.BtnSearch->toolTip(), "Search");
    EXPECT_FALSE(form_.BtnStart->isEnabled());
    EXPECT_EQ(form_.BtnStart->toolTip(), "Start: no device found yet; press Search first");
}

// A port scan that finds nothing keeps what the operator typed.
TEST_F(WindowTest, NoPortsFoundKeepTheTypedPortAndTheGaugeEmpties) {
    // An empty port list must not wipe the typed port; SetProgress(0, 0) afterwards must leave the
    // gauge at or below its minimum.
    WorkerHost& host = Controls().Host();
    form_.PortBox->setEditText("/dev/pts/7");
    auto done = std::async(std::launch::async, [&host] {
        host.SetProgress(247, 247);
        host.SetPorts({});
        host.SetProgress(0, 0);
        return host.PortText();
    });
    EXPECT_EQ(ServeUntil(done), "/dev/pts/7");
    EXPECT_LE(form_.Gauge->value(), form_.Gauge->minimum());
}

// The address in a log line is a link that opens the page; the lines after
// it stay plain text.
TEST_F(WindowTest, ServerAddressInTheLogIsALinkThatOpensThePage) {
    int opened = 0;
    form_.onLogLink = [&opened] { ++opened; };
    // The window is sized and shown so the text has a layout; cursorRect and anchorAt need one to
    // map text positions to points.
    form_.resize(451, 253);
    form_.show();
    form_.AddLogLine("Start http://localhost:8080 ....");
    form_.AddLogLine("Error read 10 register !!!");
    EXPECT_EQ(LogLines(form_).mid(1), (QStringList{"Start http://localhost:8080 ....", "Error read 10 register !!!"}));

    // Block 0 is the version line, so block 1 is the first line added. The point is the centre of
    // the cursor at the column, moved 2 px right into the character after it; column 8 lands
    // inside "http", since "Start " takes six characters.
    const auto pointAt = [this](int block, int column) {
        QTextCursor cursor(form_.LogWindow->document()->findBlockByNumber(block));
        cursor.setPosition(cursor.position() + column);
        return form_.LogWindow->cursorRect(cursor).center() + QPoint(2, 0);
    };
    EXPECT_EQ(form_.LogWindow->anchorAt(pointAt(1, 8)), "http://localhost:8080");
    // Column 1 falls inside "Start", which is not part of the link.
    EXPECT_EQ(form_.LogWindow->anchorAt(pointAt(1, 1)), "");
    EXPECT_EQ(form_.LogWindow->anchorAt(pointAt(2, 3)), "") << "the next line is no link";

    // Only a button release is sent, and the check after it shows that a release over the link is
    // enough to call onLogLink.
    const auto click = [this](QPoint at) {
        QMouseEvent release(QEvent::MouseButtonRelease, at, form_.LogWindow->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form_.LogWindow->viewport(), &release);
    };
    click(pointAt(2, 3));
    EXPECT_EQ(opened, 0);
    click(pointAt(1, 8));
    EXPECT_EQ(opened, 1);
}

// Hold keeps Synchronize waiting even while the main thread serves events, until Release.
TEST_F(WindowTest, SynchronizeWaitsForTheMainThreadAndForARelease) {
    std::atomic<bool> ran = false;
    std::atomic<bool> returned = false;
    WindowWorkerHost& host = Controls().Host();
    host.Hold();
    auto done = std::async(std::launch::async, [&] {
        host.Synchronize([&] { ran = true; });
        returned = true;
    });
    // 200 ms of served events with the host held: the lambda has not run and Synchronize has not
    // returned.
    ServeFor(200ms);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(returned);

    // Release lets the pending call run on the main thread, after which Synchronize returns and
    // the task ends.
    host.Release();
    ServeUntil(done);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(returned);
}

TEST_F(WindowTest, LogKeepsTheNewestTenThousandLines) {
    for (int i = 1; i <= TMainForm::kLogLines + 5; ++i)
        form_.AddLogLine("line " + std::to_string(i));
    const QStringList lines = LogLines(form_);
    ASSERT_EQ(lines.size(), TMainForm::kLogLines);
    EXPECT_EQ(lines.front(), "line 6");
    EXPECT_EQ(lines.back(), "line 10005");
}

// Enter in the address box presses the button that works, and the typed
// address stays out of the box's list.
TEST_F(WindowTest, EnterInTheAddressBoxPressesStartOnceADeviceIsFound) {
    Controls().SetServerAddress("http://localhost");
    Controls().Host().SetStage(WorkerStage::DeviceReady);
    // Serves pending events so the stage change has reached the buttons before Start is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(form_.BtnStart->isEnabled());
    form_.show();
    form_.AdrBox->setEditText("7");

    // Return in the address box's editor acts as Start; a count of 0 afterwards shows the typed
    // "7" was never added to the box's list.
    QTest::keyClick(form_.AdrBox->lineEdit(), Qt::Key_Return);

    EXPECT_TRUE(controls_->Controls().Started());
    EXPECT_EQ(controls_->Controls().SlaveAddress(), 7);
    EXPECT_EQ(form_.AdrBox->count(), 0);
    EXPECT_FALSE(form_.BtnStart->isEnabled());
    EXPECT_EQ(form_.BtnStart->toolTip(), "Start: already started");
    EXPECT_EQ(form_.BtnSearch->toolTip(), "Search: the device is in use; restart the program to search again");
}

// Start is enabled by hand with no worker, to check only what pressing it does: a log line,
// polling on, the address read from the box and the window minimised or hidden.
TEST_F(WindowTest, StartEnablesPollingAndPutsTheWindowAway) {
    Controls().SetServerAddress("http://localhost");
    form_.AdrBox->setEditText("5");
    form_.BtnStart->setEnabled(true);
    form_.show();

    form_.BtnStart->click();

    EXPECT_TRUE(reports_.isEmpty());
    EXPECT_EQ(LogLines(form_).back(), "Start http://localhost ....");
    EXPECT_FALSE(form_.BtnStart->isEnabled());
    EXPECT_TRUE(core_.Exchange().PollEnabled());
    EXPECT_EQ(controls_->Controls().SlaveAddress(), 5);
    EXPECT_TRUE(form_.isMinimized() || !form_.isVisible());
}

// Cases run in order on one fixture, so "abc" is checked against the 12 the first case set: an
// invalid text leaves the address unchanged.
TEST_F(WindowTest, TypingInTheAddressBoxReachesTheControls) {
    Controls();
    const struct {
        QString text;
        QString report; // empty: accepted
        std::uint8_t address;
    } cases[] = {
        {"12", "", 12},
        {"abc", "'abc' is not a valid integer value", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        reports_.clear();
        // Selecting everything first makes the typed text replace the previous case's text instead
        // of adding to it.
        form_.AdrBox->lineEdit()->selectAll();
        QTest::keyClicks(form_.AdrBox->lineEdit(), c.text);
        // Every keystroke is a change; the last one names the whole text.
        if (c.report.isEmpty())
            EXPECT_TRUE(reports_.isEmpty());
        else
            EXPECT_EQ(reports_.value(reports_.size() - 1), c.report);
        EXPECT_EQ(controls_->Controls().SlaveAddress(), c.address);
    }
}

TEST_F(WindowTest, TheTrayOptionShowsOrRemovesTheIcon) {
    Controls();
    form_.CheckBoxTray->setChecked(true);
    // Where the desktop has no tray, the icon cannot show, and the check accepts that.
    EXPECT_TRUE(view_.TrayIcon().isVisible() || !QSystemTrayIcon::isSystemTrayAvailable());
    form_.CheckBoxTray->setChecked(false);
    EXPECT_FALSE(view_.TrayIcon().isVisible());
}

TEST_F(WindowTest, SerialDialogShowsTheLineAndTakesTheOperatorsChoice) {
    Controls();
    TSerialSet& dialog = view_.SerialSet();
    QStringList shown;
    // Runs inside the dialog's modal loop.
    QTimer::singleShot(0, &dialog, [&] {
        shown = {dialog.ComboBoxBaud->currentText(), dialog.ComboBoxParita->currentText(),
                 dialog.ComboBoxStop->currentText(), dialog.ComboBoxData->currentText()};
        // Index 1 of the stop list is "1,5", so the label gains ",5" and LineSettings gets stop 1;
        // parity stays Even, index 2 of None, Odd, Even.
        dialog.ComboBoxStop->setCurrentIndex(1);
        dialog.Button2->click();
    });
    form_.Button1->click();

    EXPECT_EQ(shown, (QStringList{"19200", "Even", "1", "8"}));
    EXPECT_EQ(form_.Label3->text(), "19200,Even,8,1,5");
    EXPECT_EQ(core_.Exchange().Line(), (LineSettings{19200, 2, 1, 8}));
    EXPECT_FALSE(dialog.isVisible());

    QTimer::singleShot(0, &dialog, [&] {
        // Index 0 of the baud list is 1200, then Cancel: neither the line nor a detect request
        // changes.
        dialog.ComboBoxBaud->setCurrentIndex(0);
        dialog.Button1->click();
    });
    form_.Button1->click();
    EXPECT_EQ(core_.Exchange().Line(), (LineSettings{19200, 2, 1, 8})) << "Cancel changes nothing";
    EXPECT_FALSE(core_.Exchange().TakeDetectRequest());

    // Once the ports are listed, with one chosen.
    Controls().Host().SetStage(WorkerStage::AwaitingSearch);
    // With a stage awaiting search and a port in the box, Detect in the dialog becomes a request
    // to the worker.
    form_.PortBox->setEditText("/dev/ttyUSB0");
    QCoreApplication::processEvents();
    QTimer::singleShot(0, &dialog, [&] {
        dialog.ComboBoxBaud->setCurrentIndex(0);
        dialog.ButtonDetect->click();
    });
    form_.Button1->click();
    EXPECT_TRUE(core_.Exchange().TakeDetectRequest()) << "Detect asks the worker for the sweep";
    EXPECT_EQ(core_.Exchange().Line(), (LineSettings{19200, 2, 1, 8})) << "and keeps the line until it finds one";
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(reports_.isEmpty());
}

// The gateway chosen in the dialog greys the lines and names the port as
// --port does; fields that give no gateway keep the dialog open saying why.
TEST_F(WindowTest, SerialDialogChoosesANetworkGateway) {
    Controls().Host().SetStage(WorkerStage::AwaitingSearch);
    QCoreApplication::processEvents();
    TSerialSet& dialog = view_.SerialSet();
    QString refusal;
    bool linesGreyed = false;
    QTimer::singleShot(0, &dialog, [&] {
        // Choosing the gateway greys the line lists and Detect, and the reason label says the
        // lines are set in the gateway.
        dialog.RadioGateway->click();
        linesGreyed = !dialog.ComboBoxBaud->isEnabled() && !dialog.ButtonDetect->isEnabled();
        EXPECT_EQ(dialog.LabelReason->text().toStdString(), kLinesSetInGateway);
        dialog.EditHost->setText("10.0.0.7");
        dialog.EditPort->clear();
        // Mode index 1 is RTU over TCP, as the fields read back later show.
        dialog.ComboBoxMode->setCurrentIndex(1);
        // This first OK, with the port field empty, is refused: the reason label changes and the
        // dialog stays open.
        dialog.Button2->click();
        refusal = dialog.LabelReason->text();
        EXPECT_TRUE(dialog.isVisible()) << "OK without a port for RTU over TCP";
        dialog.EditPort->setText("4001");
        dialog.Button2->click();
    });
    form_.Button1->click();
    EXPECT_TRUE(linesGreyed);
    EXPECT_THAT(refusal.toStdString(), HasSubstr("Give the gateway's TCP port"));
    EXPECT_EQ(form_.PortBox->currentText(), "rtu-tcp://10.0.0.7:4001");
    EXPECT_EQ(SettingsFile(folder_ / "qvm.INI").Read().Port, "rtu-tcp://10.0.0.7:4001");
    EXPECT_EQ(core_.Exchange().Line(), LineSettings{}) << "a gateway sets its serial side itself";

    // Opened again on the gateway; back to the serial line.
    GatewayFields shown;
    // Reopened, the dialog shows the saved gateway fields; switching back to serial enables the
    // lists again and empties the port box.
    QTimer::singleShot(0, &dialog, [&] {
        shown = dialog.Gateway();
        dialog.RadioSerial->click();
        EXPECT_TRUE(dialog.ComboBoxBaud->isEnabled());
        dialog.Button2->click();
    });
    form_.Button1->click();
    EXPECT_EQ(shown, (GatewayFields{true, "10.0.0.7", "4001", GatewayName::Mode::RtuOverTcp}));
    EXPECT_EQ(form_.PortBox->currentText(), "") << "the serial port is chosen in the port box";
    EXPECT_TRUE(reports_.isEmpty());
}

TEST_F(WindowTest, EveryFailedWriteOfACycleReachesTheLog) {
    test::SimProcess sim({"--steady"});
    WorkerOptions options;
    options.extraPorts = {sim.PortPath()};
    // No ports are listed, so the simulator's path, given as an extra port, is the only one the
    // worker can open.
    options.listPorts = [] { return std::vector<std::string>{}; };
    options.timing = FastWorkerTiming();
    core_.Create(Controls().Host(), options);
    Controls();
    // The close sequence stops the worker, also when a check below gives up.
    const struct CloseAtEnd {
        TMainForm& form;
        ~CloseAtEnd() { form.close(); }
    } closeAtEnd{form_};
    // Search turning enabled marks the end of the port scan.
    ASSERT_TRUE(ServeUntil([this] { return form_.BtnSearch->isEnabled(); }, 20s))
        << LogLines(form_).join('\n').toStdString();
    // Typing address 1 opens that device; the version read of register 8001 shows the open has
    // happened.
    form_.AdrBox->setEditText("1");
    ASSERT_TRUE(ServeUntil([&] { return sim.WaitForLine("read fc=3 slave=1 reg=8001", 0ms); }, 10s))
        << "the address-box open reads the version";

    // The worker takes writes on this thread, so it sees all four at once.
    for (int reg = 5001; reg <= 5004; ++reg)
        ASSERT_EQ(core_.Exchange().Writes().Push({reg, reg - 5000}), WriteQueue::Result::Queued);
    const auto failures = [this] { return LogLines(form_).filter("Error write").size(); };
    ASSERT_TRUE(ServeUntil([&] { return failures() >= 4; }, 10s)) << LogLines(form_).join('\n').toStdString();
    // One more second of ticks lets any extra error line appear, so the equality below shows
    // exactly four, one per failed write.
    ServeFor(1100ms); // a further tick

    EXPECT_EQ(LogLines(form_).filter("Error write"), QStringList(4, "Error write register !!!"));
    for (int reg = 5001; reg <= 5004; ++reg) {
        const std::string write = "write fc=6 slave=1 reg=" + std::to_string(reg) + " value=" +
                                  std::to_string(reg - 5000) + " exception=2";
        EXPECT_TRUE(sim.WaitForLine(write, 0ms)) << write;
    }
}

TEST_F(WindowTest, CloseServesNoReadingsForTwoSecondsThenWritesTray) {
    WorkerOptions options;
    options.listPorts = [] { return std::vector<std::string>{}; };
    core_.Create(Controls().Host(), options);
    Controls();
    form_.CheckBoxTray->setChecked(true);
    form_.show();
    const std::uint16_t port = core_.HttpPort();
    // Stands in for a poll's reading, 235, so the document's 9999 later can only come from the
    // close.
    core_.Roster().Chosen().image->Update([](DATA_QVM& d) { d.temperature = 235; }); // a poll's reading
    EXPECT_THAT(LiveReadings(port), Not(HasSubstr("\"temperature\":9999"))) << "before the close";

    // The server keeps answering during the pause, from its own thread.
    std::atomic<bool> closing = false;
    // The server is asked from this other thread 500 ms into the close, while close is still
    // blocking the main thread.
    auto duringPause = std::async(std::launch::async, [&closing, port] {
        while (!closing)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(500ms);
        return LiveReadings(port);
    });
    // The window's timer fires in the pause, yet no tick relays this.
    core_.Exchange().PostError("Error open port !!!");
    QElapsedTimer timer;
    timer.start();
    closing = true;
    const bool closed = form_.close();

    EXPECT_TRUE(closed);
    // close returns only after at least 2000 ms, the pause in which readings read 9999.
    EXPECT_GE(timer.elapsed(), 2000);
    EXPECT_THAT(duringPause.get(), HasSubstr("{\"temperature\":9999,\"humidity\":9999,"));
    EXPECT_TRUE(core_.WorkerFinished());
    EXPECT_EQ(core_.Roster().Chosen().image->Snapshot().temperature, 9999);
    // The tray option checked before the close is written to the settings file.
    EXPECT_TRUE(SettingsFile(folder_ / "qvm.INI").Read().Tray);
    EXPECT_FALSE(LogLines(form_).contains("Error open port !!!"));
    EXPECT_TRUE(reports_.isEmpty());
}

TEST_F(WindowTest, SearchAndStartAgainstTheSimulatorByClickingTheWidgets) {
    // A device at every address but three, so that the search's reply
    // timeout can be one any answer meets and is waited out only there.
    test::SimProcess sim({"--slaves", test::SlavesAllBut({2, 3, 4})});
    WorkerOptions options;
    options.extraPorts = {sim.PortPath()};
    options.listPorts = [] { return std::vector<std::string>{}; };
    options.timing = FastWorkerTiming();
    // Making the search's reply timeout the same as the address-open one keeps the search short:
    // it waits the timeout out only at addresses 2, 3 and 4.
    options.timing.searchReplyTimeoutMs = options.timing.addressOpenReplyTimeoutMs;
    core_.Create(Controls().Host(), options);
    Controls().SetServerAddress("http://localhost");
    form_.show();

    ASSERT_TRUE(ServeUntil([this] { return form_.BtnSearch->isEnabled(); }, 20s))
        << LogLines(form_).join('\n').toStdString();
    EXPECT_EQ(form_.PortBox->currentText().toStdString(), sim.PortPath());
    form_.BtnSearch->click();
    // Start turns enabled once a device is found; the address box then lists at least one address
    // other than "0".
    ASSERT_TRUE(ServeUntil([this] { return form_.BtnStart->isEnabled(); }, 30s))
        << LogLines(form_).join('\n').toStdString();
    EXPECT_GT(form_.AdrBox->count(), 0);
    EXPECT_NE(form_.AdrBox->currentText(), "0");
    form_.BtnStart->click();
    EXPECT_TRUE(reports_.isEmpty());
    EXPECT_TRUE(core_.Exchange().PollEnabled());

    const std::size_t before = sim.LineCount();
    // More than 16 new simulator lines after Start are taken as proof the worker is polling.
    EXPECT_TRUE(ServeUntil([&] { return sim.LineCount() > before + 16; }, 10s)) << "the worker polls after Start";

    // A setting from the web pages reaches the device while the window serves the worker.
    auto posted = std::async(std::launch::async, [port = core_.HttpPort()] {
        return test::Exchange(
            port, test::RequestBytes("POST", "/setdata.cgi",
                                     {{"Content-Type", "application/x-www-form-urlencoded"}, {"Host", "127.0.0.1"}},
                                     "offset:-15"));
    });
    EXPECT_EQ(ServeUntil(posted).status, 200);
    // The offset -15 reaches register 2000 as 65521, its 16-bit two's complement (65536 - 15);
    // only simulator lines after before are searched.
    EXPECT_TRUE(
        ServeUntil([&] { return sim.WaitForLine("write fc=6 slave=1 reg=2000 value=65521", 0ms, before); }, 10s))
        << "the write of offset -15";
    EXPECT_TRUE(form_.close());
    EXPECT_TRUE(core_.WorkerFinished());
}

// Checks the dialog as built, without showing it: titles, geometry and each list's entries in
// order.
TEST_F(WindowTest, SerialDialogLooksAsDescribed) {
    const TSerialSet& d = view_.SerialSet();
    EXPECT_EQ(d.windowTitle(), "Serial");
    // The lists keep their places; the gateway's fields are right of them.
    EXPECT_EQ(d.size(), QSize(500, 157));
    EXPECT_FALSE(d.isVisible());
    const struct {
        const QComboBox* list;
        QRect place;
        QStringList entries;
    } lists[] = {
        {d.ComboBoxBaud,
         {32, 35, 78, 21},
         {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200"}},
        {d.ComboBoxParita, {144, 35, 78, 21}, {"None", "Odd", "Even"}},
        {d.ComboBoxStop, {32, 81, 78, 21}, {"1", "1,5", "2"}},
        {d.ComboBoxData, {144, 81, 78, 21}, {"5", "6", "7", "8"}},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.entries.join(' ').toStdString());
        EXPECT_EQ(l.list->geometry(), l.place);
        EXPECT_FALSE(l.list->isEditable());
        QStringList entries;
        // Entries are read one by one so order and count are both compared with the expected list.
        for (int i = 0; i < l.list->count(); ++i)
            entries << l.list->itemText(i);
        EXPECT_EQ(entries, l.entries);
    }
    EXPECT_EQ(d.ButtonDetect->text(), "Detect");
    EXPECT_EQ(d.ButtonDetect->geometry(), QRect(16, 120, 55, 25));
    EXPECT_EQ(d.Button1->text(), "Cancel");
    EXPECT_EQ(d.Button1->geometry(), QRect(99, 120, 55, 25));
    EXPECT_EQ(d.Button2->text(), "OK");
    EXPECT_EQ(d.Button2->geometry(), QRect(182, 120, 55, 25));
    EXPECT_EQ(d.Label1->text(), "Baud rate:");
    EXPECT_EQ(d.LabelParity->text(), "Parity:");
    EXPECT_EQ(d.LabelStop->text(), "Stop bits:");
    EXPECT_EQ(d.LabelSize->text(), "Data:");
}

} // namespace
} // namespace qvm

int main(int argc, char** argv) {
    // Set before QApplication is built, so the tests need no display; QApplication takes its own
    // arguments out before Google Test reads the rest.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
