// qvm-configurator --headless as an operator or a service manager runs it,
// against the simulated device.
#include "ChildProcess.h"
#include "Eventually.h"
#include "FileText.h"
#include "HttpClient.h"
#include "PortWorld.h"
#include "RunProgram.h"
#include "ScopedVariable.h"
#include "SimProcess.h"
#include "StartLine.h"
#include "TakenPort.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace qvm {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Upper bound for every wait on the program, the simulator or the web server, so a broken run
// fails instead of hanging.
constexpr auto kWait = 10s;
// The live readings page: the simulator's values show as "temperature":235 and "humidity":450, and
// 9999 in both means no current reading.
constexpr const char* kLiveReadings = "/get_temp_hum.cgi";

// Returns only the body and ignores the status; tests that check the status call Exchange
// themselves.
std::string Get(std::uint16_t port, const std::string& target) {
    return test::Exchange(port, test::RequestBytes("GET", target)).body;
}

class HeadlessProgram : public ::testing::Test {
protected:
    // Removes any settings file the run wrote. The name holds the pid and the test's name, so
    // tests and parallel runs never share one.
    void TearDown() override { fs::remove(settings); }

    std::unique_ptr<test::ChildProcess> Run(std::vector<std::string> args) {
        // Every run is headless and uses this test's settings file; the caller's arguments follow
        // these four.
        args.insert(args.begin(), {QVM_CONFIGURATOR_PATH, "--headless", "--settings", settings.string()});
        return std::make_unique<test::ChildProcess>(args);
    }

    // The web server's port, from the Start line.
    static std::uint16_t StartedOn(test::ChildProcess& program) { return test::StartedOn(program, kWait); }

    // The simulator's temperature comes within kWait.
    static bool ServesTheReading(std::uint16_t port) {
        // Polls until the simulator's temperature appears in the live page, giving up after kWait.
        return test::Eventually(
            [&] { return Get(port, kLiveReadings).find("\"temperature\":235") != std::string::npos; }, kWait);
    }

    // Counts the output lines captured so far that contain needle, so a count of 1 checks that a
    // message was logged exactly once.
    static std::size_t CountLines(const test::ChildProcess& program, const std::string& needle) {
        const auto lines = program.Lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
    }

    // Gives the test its own lock folder (LockFolder), where the FIFO test plants a lock in place
    // of the port's.
    test::PortWorld world;
    // The .INI extension is what the password test replaces to find the password file kept beside
    // the settings.
    const fs::path settings =
        fs::temp_directory_path() / ("qvm-program-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".INI");
};

// At the program's own timing, so without the device search (see the
// headless front's own test), which takes every silent address's timeout.
TEST_F(HeadlessProgram, StartsServesWritesAndClosesCleanly) {
    // A steady simulator with devices answering at addresses 1 and 5.
    test::SimProcess sim({"--steady", "--slaves", "1,5"});
    auto program = Run({"--port", sim.PortPath(), "--http-port", "0", "--slave", "1"});
    // --http-port 0 lets the program pick a free port, which StartedOn reads back from the Start
    // line.
    const std::uint16_t port = StartedOn(*program);
    ASSERT_NE(port, 0);

    const auto lines = program->Lines();
    // The port scan's result line must be there and must not report zero ports.
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.find(" port(s) found") != std::string::npos; });
    ASSERT_NE(found, lines.end());
    EXPECT_THAT(*found, ::testing::Not(HasSubstr(" 0 port(s)")));
    // The first log line starts with a date and a time stamp, such as 2024-01-31 12:00:00,
    // followed by text.
    EXPECT_TRUE(std::regex_match(lines.front(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .+)"))) << lines.front();
    // No one is asked to press a button; the log says what happens instead.
    EXPECT_EQ(CountLines(*program, "press 'Search' button"), 0u);
    EXPECT_EQ(CountLines(*program, "Headless: no button to press; opening address 1 directly (--slave)"), 1u);
    EXPECT_TRUE(program->WaitForLine("Headless: port " + sim.PortPath(), 0ms)) << "the log names the port it opens";
    EXPECT_TRUE(program->WaitForLine("Device found at address 1: firmware 2.10, model TH-20", kWait));

    EXPECT_TRUE(ServesTheReading(port)) << Get(port, kLiveReadings);
    EXPECT_THAT(Get(port, kLiveReadings), HasSubstr("\"humidity\":450"));

    // Writes offset -15 through the settings form; the simulator sees it at register 2000 as
    // 65521, which is 65536 - 15, the 16-bit two's complement.
    const test::HttpAnswer write =
        test::Exchange(port, test::RequestBytes("POST", "/setdata.cgi",
                                                {{"Content-Type", "application/x-www-form-urlencoded"}}, "offset:-15"));
    EXPECT_EQ(write.status, 200);
    EXPECT_TRUE(sim.WaitForLine("write fc=6 slave=1 reg=2000 value=65521", kWait));

    // Starts timing here: the close sequence must keep the page served for at least 2 s after
    // SIGTERM.
    const auto closeStart = Clock::now();
    program->Signal(SIGTERM);
    std::this_thread::sleep_for(500ms);
    // Half a second into the close, the page is still answered, but with 9999 in place of the
    // readings.
    EXPECT_THAT(Get(port, kLiveReadings), HasSubstr("{\"temperature\":9999,\"humidity\":9999,"));
    const std::optional<int> exitCode = program->Wait(kWait);
    EXPECT_GE(Clock::now() - closeStart, 2000ms) << "the close keeps serving for 2 s";
    EXPECT_EQ(exitCode, 0) << program->ErrorOutput();
    // The close logs the link statistics, and it writes Tray=0 to the settings file.
    EXPECT_TRUE(program->WaitForLine("Link statistics: ", 0ms));
    EXPECT_TRUE(program->WaitForLine(" errors (", 0ms));
    EXPECT_THAT(test::ReadText(settings), HasSubstr("Tray=0"));
}

TEST_F(HeadlessProgram, SlaveOptionOpensThatAddressWithoutSearchAndTraces) {
    test::SimProcess sim({"--steady", "--slaves", "1,5"});
    // Only address 5 is opened; --trace makes the program log every frame it sends.
    auto program = Run({"--port", sim.PortPath(), "--http-port", "0", "--slave", "5", "--trace"});
    const std::uint16_t port = StartedOn(*program);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(ServesTheReading(port));
    // Register 8000 holds the version. The sent frame "05 03 1F 40" is address 5, function 3 and
    // register 0x1F40, which is 8000.
    EXPECT_TRUE(sim.WaitForLine("read fc=3 slave=5 reg=8000", 0ms)) << "the version read";
    EXPECT_EQ(CountLines(*program, "Search for connected devices"), 0u);
    const auto simLines = sim.Lines();
    // No request ever went to address 1, so no search ran.
    EXPECT_TRUE(std::none_of(simLines.begin(), simLines.end(),
                             [](const std::string& l) { return l.find("slave=1 ") != std::string::npos; }));
    EXPECT_TRUE(program->WaitForLine("> 05 03 1F 40", 0ms)) << "--trace logs the frames";
    EXPECT_TRUE(program->WaitForLine("Headless: no button to press; opening address 5 directly (--slave)", 0ms));
    EXPECT_TRUE(
        program->WaitForLine("Device found at address 5: firmware 2.10, model TH-20, on " + sim.PortPath(), kWait));
    EXPECT_EQ(program->Stop(SIGINT), 0);
}

// A device that refuses the read of display page 0's temperature settings
// in every poll: they are still served (the document's form stays), but the
// read state lists them as never read; the readings, read in every poll,
// are served whatever that group did.
TEST_F(HeadlessProgram, SettingsNeverReadAreListedUnknownNotPassedAsRead) {
    // The simulator answers reads of registers 2000 to 2006 with an exception; those seven
    // registers are the seven names listed as unknown below.
    test::SimProcess sim({"--steady", "--fault", "exception:2000-2006"});
    auto program = Run({"--port", sim.PortPath(), "--http-port", "0", "--slave", "1"});
    const std::uint16_t port = StartedOn(*program);
    ASSERT_NE(port, 0);
    // The read state must match exactly: all seven settings unknown and nothing stale, because
    // they were never read.
    const std::string expected =
        R"({"unknown":["offset","dspcolor","uplimit","lolimit","colortemp","nuoflevelcoltemp","blinkdisplay"],)"
        R"("stale":{}})";
    EXPECT_TRUE(test::Eventually([&] { return Get(port, "/get_read_state.cgi") == expected; }, kWait))
        << Get(port, "/get_read_state.cgi");
    // The settings form is still served, with zeros in place of the values it never read.
    EXPECT_THAT(Get(port, "/get_init_temp_data.cgi"), HasSubstr(R"("uplimit":0,"lolimit":0,)"));
    ASSERT_TRUE(program->WaitForLine("Error read SET_2000_2006 register !!!", kWait));
    // Eight reads about 250 ms apart: the readings stay current even though the settings read
    // fails in every poll.
    for (int n = 0; n < 8; ++n, std::this_thread::sleep_for(250ms))
        EXPECT_THAT(Get(port, kLiveReadings), HasSubstr(R"({"temperature":235,"humidity":450,)"));
    // SIGKILL skips the close sequence, whose exit code this test does not check.
    program->Stop(SIGKILL);
}

// The device falls silent after a poll: once the program has noticed, no
// answer carries a reading again, at the end of a poll cycle or at any time
// (a silent poll at the address's 250 ms reply timeout lasts about 8 s).
TEST_F(HeadlessProgram, SilentDeviceGivesNoOldReadingAsACurrentOne) {
    test::SimProcess sim({"--steady"});
    auto program = Run({"--port", sim.PortPath(), "--http-port", "0", "--slave", "1"});
    const std::uint16_t port = StartedOn(*program);
    ASSERT_TRUE(ServesTheReading(port));
    // The third argument starts the wait at the current line count, so it waits for a new readings
    // poll at register 3000 after this point.
    ASSERT_TRUE(sim.WaitForLine("read fc=3 slave=1 reg=3000", kWait, sim.LineCount()));
    // SIGSTOP freezes the simulator, so the device goes silent while its port stays open.
    sim.Signal(SIGSTOP);
    constexpr const char* kNoReadings = "{\"temperature\":9999,\"humidity\":9999,";
    // First waits until the program has noticed, which shows in 9999 readings.
    ASSERT_TRUE(test::Eventually([&] { return Get(port, kLiveReadings).starts_with(kNoReadings); }, kWait));
    std::vector<std::string> readings;
    // Samples every 250 ms for 10 s, which is longer than a silent poll of about 8 s, so the end
    // of a poll cycle falls inside the window.
    for (const auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(250ms))
        if (const std::string live = Get(port, kLiveReadings); !live.starts_with(kNoReadings))
            readings.push_back(live);
    EXPECT_EQ(readings, std::vector<std::string>{});
    // A setting read before the silence is now listed as stale.
    EXPECT_THAT(Get(port, "/get_read_state.cgi"), HasSubstr(R"("stale":{"offset":)"));
    // Resumes the simulator so that it can end with the test.
    sim.Signal(SIGCONT);
    program->Stop(SIGKILL);
}

// A device that answers too late: the worker stops for good, and the
// program runs its close sequence and ends with a failure, so that a service
// manager restarts it instead of keeping a program that polls nothing.
TEST_F(HeadlessProgram, VersionReadThatFailsIsRelayedOnceThenEndsTheProgramWithAFailure) {
    // The simulator never answers in time, so the version read fails.
    test::SimProcess sim({"--fault", "silent"});
    auto program = Run({"--port", sim.PortPath(), "--http-port", "0", "--slave", "1"});
    const std::uint16_t port = StartedOn(*program);
    ASSERT_TRUE(program->WaitForLine("Error read device version !!!", kWait));
    EXPECT_THAT(Get(port, kLiveReadings), HasSubstr("{\"temperature\":9999,\"humidity\":9999,"));
    // Exit code 1 tells a service manager to restart the program.
    EXPECT_EQ(program->Wait(kWait), 1) << program->ErrorOutput();
    // The failure is logged only once, not repeated on every retry.
    EXPECT_EQ(CountLines(*program, "Error read device version !!!"), 1u);
    EXPECT_TRUE(program->WaitForLine("Headless: the device link has stopped; closing with exit code 1", 0ms));
    EXPECT_TRUE(program->WaitForLine("Link statistics: ", 0ms)) << "the close sequence ran";
    EXPECT_THAT(test::ReadText(settings), HasSubstr("Tray=0"));
}

// The worker goes on to open the port it was given only when its scan found
// some port: the machine's, here a simulator's in their place.
struct ScannedPort {
    // Constructed before listed, because members are initialised in the order they are declared,
    // so its port path exists when the variable is set.
    test::SimProcess sim;
    // Makes the worker's port scan list the simulator's port, so the scan finds a port and the
    // worker goes on to the port it was given.
    test::ScopedVariable listed{"QVM_SERIAL_PORTS", sim.PortPath()};
};

TEST_F(HeadlessProgram, PortThatCannotOpenIsLoggedWithItsReasonAndWhatToDo) {
    const ScannedPort scanned;
    // The scan finds the simulator, but --port names a path that does not exist.
    auto program = Run({"--port", "/dev/qvm-no-such-port", "--http-port", "0", "--slave", "1"});
    const std::uint16_t port = StartedOn(*program);
    ASSERT_NE(port, 0);
    const auto reason = program->WaitForLine("/dev/qvm-no-such-port: ", kWait);
    ASSERT_TRUE(reason);
    const auto failed = program->WaitForLine("Error open port !!!", kWait);
    ASSERT_TRUE(failed);
    // WaitForLine returns the line's index: the reason must be logged before the failure line.
    EXPECT_LT(*reason, *failed);
    EXPECT_TRUE(program->WaitForLine("Headless: check the port, its line settings and the address", kWait));
    EXPECT_EQ(CountLines(*program, "Device found"), 0u);
    EXPECT_EQ(program->Wait(kWait), 1);
}

// At the program's own timing: the device at 9600 none is the second line
// setting tried, address 3 one of the likely ones.
TEST_F(HeadlessProgram, DetectFindsTheDeviceOnItsOwnLineAndKeepsItInTheSettingsFile) {
    // --strict-line makes the simulator answer only at 9600 baud with no parity, and only at
    // address 3.
    test::SimProcess sim({"--steady", "--strict-line", "--baud", "9600", "--parity", "N", "--slaves", "3"});
    // No --slave: --detect searches every line setting and address by itself.
    auto program = Run({"--port", sim.PortPath(), "--http-port", "0", "--detect"});
    const std::uint16_t port = StartedOn(*program);
    ASSERT_NE(port, 0) << ::testing::PrintToString(program->Lines());
    EXPECT_TRUE(program->WaitForLine("Headless: no button to press; searching every line setting by itself (--detect)",
                                     0ms));
    // Each pass tries 27 line settings, and there are 2 passes; 19200 Even is tried first and 9600
    // None second.
    EXPECT_TRUE(program->WaitForLine("Trying 19200,Even,8,1 (pass 1 of 2, setting 1 of 27, at most ", 0ms));
    EXPECT_TRUE(program->WaitForLine("Trying 9600,None,8,1 (pass 1 of 2, setting 2 of 27, at most ", 0ms));
    EXPECT_TRUE(program->WaitForLine("Device found at 9600,None,8,1, address 3", 0ms));
    EXPECT_TRUE(program->WaitForLine("Device found at address 3: firmware 2.10, model TH-20", kWait));
    EXPECT_TRUE(test::Eventually(
        [&] { return Get(port, kLiveReadings).find("\"temperature\":235") != std::string::npos; }, kWait));
    const std::string kept = test::ReadText(settings);
    // The line found is kept in the settings file, with no parity stored as Parity=0.
    EXPECT_THAT(kept, HasSubstr("Baud=9600"));
    EXPECT_THAT(kept, HasSubstr("Parity=0"));
    EXPECT_EQ(program->Stop(SIGINT), 0);
}

// A complete sweep with nothing answering takes twenty minutes; a device
// whose port goes away mid-sweep ends it as early.
TEST_F(HeadlessProgram, DetectThatEndsWithoutADeviceEndsWithExitCode1) {
    // Held in a unique_ptr so that the simulator can be destroyed in the middle of the sweep.
    auto sim = std::make_unique<test::SimProcess>(std::vector<std::string>{"--fault", "silent"});
    auto program = Run({"--port", sim->PortPath(), "--http-port", "0", "--detect"});
    ASSERT_TRUE(program->WaitForLine("Trying 19200,Even,8,1 (pass 1 of 2, setting 1 of 27, at most ", kWait))
        << ::testing::PrintToString(program->Lines());
    // Ending the simulator takes its port away, which must end the sweep early with exit code 1.
    sim.reset();
    EXPECT_EQ(program->Wait(kWait), 1) << ::testing::PrintToString(program->Lines());
    EXPECT_TRUE(program->WaitForLine("Headless: ending with exit code 1, as --detect found no device", 0ms));
    EXPECT_EQ(CountLines(*program, "Device found"), 0u);
}

TEST_F(HeadlessProgram, ServerThatCannotListenIsLoggedAndEndsTheProgramWithAFailure) {
    // Holds a loopback port, so the program's listen on it fails.
    const test::TakenPort busy;
    const std::string port = std::to_string(busy.Port());

    test::SimProcess sim({"--steady"});
    auto program = Run({"--port", sim.PortPath(), "--http-port", port});
    EXPECT_EQ(program->Wait(kWait), 1) << "ends by itself, with a failure";
    EXPECT_TRUE(program->WaitForLine("Cannot listen on 127.0.0.1:" + port, 0ms));
    // No port search is logged, so the worker never started after the failed listen.
    EXPECT_EQ(CountLines(*program, "Search for communication ports"), 0u) << "the worker did not start";
    // The failure comes before anything is written, so no settings file exists.
    EXPECT_FALSE(fs::exists(settings)) << "nothing was written";
}

// Open to a network without a password given, the program makes one, keeps
// it beside the settings for the next start and shows it with the address;
// the settings need a session it opens.
TEST_F(HeadlessProgram, ServerOpenToANetworkMakesAPasswordKeepsItAndLocksTheSettings) {
    ::unsetenv("QVM_WEB_PASSWORD");
    // The password file has the same name as the settings file, with the .web-password extension.
    const fs::path passwordFile = fs::path(settings).replace_extension(".web-password");
    fs::remove(passwordFile);
    std::string password;
    // The first start makes the password and keeps it; the second start must show the same one.
    for (const char* start : {"first start", "second start"}) {
        SCOPED_TRACE(start);
        test::SimProcess sim({"--steady"});
        auto program = Run({"--port", sim.PortPath(), "--slave", "1", "--http-port", "0", "--listen", "0.0.0.0"});
        const std::uint16_t port = StartedOn(*program);
        ASSERT_NE(port, 0);
        const auto line = program->WaitForLine("Pages open to the network at http://0.0.0.0:", kWait);
        ASSERT_TRUE(line) << ::testing::PrintToString(program->Lines());
        std::smatch shown;
        const std::string text = program->Lines()[*line];
        // The line ends with the port and a 23-character password of lower-case letters, digits
        // and hyphens.
        ASSERT_TRUE(std::regex_search(text, shown, std::regex(R"(:(\d+), password ([0-9a-z-]{23})$)"))) << text;
        EXPECT_EQ(shown[1], std::to_string(port));
        if (password.empty())
            password = shown[2];
        EXPECT_EQ(shown[2], password) << "kept across starts";
        // Without a session, the settings page answers 401.
        EXPECT_EQ(test::Exchange(port, test::RequestBytes("GET", "/get_init_temp_data.cgi")).status, 401);
        // Posting the right password opens a session, answered with pswAnswer yes.
        const auto answer = test::Exchange(
            port, test::RequestBytes("POST", "/password.cgi", {{"Content-Type", "application/x-www-form-urlencoded"}},
                                     "psw:" + password));
        EXPECT_EQ(answer.body, R"({"pswAnswer":"yes"})");
        EXPECT_EQ(program->Stop(SIGTERM), 0);
    }
    // Only the owner may read and write the password file (mode 0600).
    EXPECT_EQ(fs::status(passwordFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(passwordFile);
}

// The system's lock folder is open to every user: a FIFO put there in place
// of the port's lock must neither hang the program nor keep it from ending.
// Planted in the test's own lock folder, which goes with the test.
TEST_F(HeadlessProgram, FifoInPlaceOfThePortsLockIsReportedAndTheProgramStillCloses) {
    const ScannedPort scanned;
    test::SimProcess sim({"--steady"});
    // The lock's name for /dev/pts/N.
    const std::string lock =
        (world.LockFolder() / ("LCK..pts_" + fs::path(sim.TerminalPath()).filename().string())).string();
    // The FIFO is open to every user, as the system's lock folder is.
    ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
    auto program = Run({"--port", sim.PortPath(), "--http-port", "0", "--slave", "1"});
    EXPECT_TRUE(program->WaitForLine(
        sim.PortPath() + ": in use by another program (lock file " + lock + " cannot be read: a FIFO)", kWait));
    EXPECT_TRUE(program->WaitForLine("Error open port !!!", kWait));
    // No port, so the device link has stopped for good: the program closes
    // by itself, with a failure for its service manager.
    EXPECT_EQ(program->Wait(kWait), 1);
    // Tray=0 in the settings shows that the close sequence ran to its end.
    EXPECT_THAT(test::ReadText(settings), HasSubstr("Tray=0")) << "the close sequence ran to its end";
}

TEST_F(HeadlessProgram, EmptyOrWeakWebPasswordOnANetworkListenIsRefused) {
    // Three passwords, each expected to be refused on a network listen: an empty one, five
    // letters, and sixteen of one letter.
    for (const char* password : {"", "vokem", "aaaaaaaaaaaaaaaa"}) {
        SCOPED_TRACE(password);
        ::setenv("QVM_WEB_PASSWORD", password, 1);
        auto program = Run({"--http-port", "0", "--listen", "0.0.0.0"});
        ::unsetenv("QVM_WEB_PASSWORD");
        // The refusal ends the program with exit code 1 and explains it on standard error.
        EXPECT_EQ(program->Wait(kWait), 1);
        EXPECT_THAT(program->ErrorOutput(),
                    HasSubstr("The web server would listen on 0.0.0.0, open to the network, with "));
        EXPECT_THAT(program->ErrorOutput(), HasSubstr("Set the environment variable QVM_WEB_PASSWORD"));
        EXPECT_FALSE(fs::exists(settings)) << "nothing was written";
    }
}

TEST_F(HeadlessProgram, SettingsPathThatHoldsNoSettingsFileIsRefused) {
    // /dev/zero exists but is not a regular file. This run is started directly, without Run's
    // settings path.
    test::ChildProcess program({QVM_CONFIGURATOR_PATH, "--headless", "--settings", "/dev/zero", "--http-port", "0"});
    EXPECT_EQ(program.Wait(kWait), 1);
    EXPECT_THAT(program.ErrorOutput(), HasSubstr("Cannot use settings file \"/dev/zero\": not a regular file"));
}

TEST_F(HeadlessProgram, DemoRunsTheSimulatorAsAChildThatEndsWithTheProgram) {
    auto program = Run({"--demo", "--slave", "1", "--http-port", "0"});
    const auto demoLine = program->WaitForLine("Demo: simulated QVM device on ", kWait);
    ASSERT_TRUE(demoLine);
    // The last word of the Demo line is the simulated port's path; its parent folder must be
    // removed when the program ends.
    const std::string link = program->Lines()[*demoLine].substr(program->Lines()[*demoLine].rfind(' ') + 1);
    const std::uint16_t port = StartedOn(*program);
    EXPECT_TRUE(test::Eventually(
        [&] { return Get(port, kLiveReadings).find("\"temperature\":9999") == std::string::npos; }, kWait));
    EXPECT_EQ(program->Stop(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(fs::path(link).parent_path())) << "the simulator and its folder are gone";
}

// A loopback port that was free a moment ago, for a program that cannot
// tell which port it took.
std::uint16_t FreePort() { return test::TakenPort().Port(); }

// xdg-open as a script of the test's, first on the PATH of the programs the
// test starts while this lives; for no script, a PATH without any xdg-open.
class FakeOpener {
public:
    // PATH becomes the test's folder, followed by the original PATH only when a script is given.
    // With no script, PATH holds only the empty folder, so no xdg-open can be found.
    explicit FakeOpener(const std::optional<std::string>& script)
        : path_("PATH", bin_.Folder().string() + (script ? std::string(":") + std::getenv("PATH") : "")) {
        if (!script)
            return;
        // Writes the script behind a shell line and makes it readable, writable and executable by
        // its owner.
        std::ofstream(Path("xdg-open")) << "#!/bin/sh\n" << *script;
        fs::permissions(Path("xdg-open"), fs::perms::owner_all);
    }

    fs::path Path(const std::string& name) const { return bin_.Path(name); }

private:
    // Declared before path_ so that the folder exists when path_ is initialised from it.
    test::TempDir bin_{"qvm-browser"};
    test::ScopedVariable path_;
};

// The browser that Start opens outlives the program: it must hold none of
// the program's descriptors, or the page's port and the serial port stay
// taken after the program has ended, and the next launch could not serve
// the page where the open tab looks for it.
TEST_F(HeadlessProgram, BrowserItOpensHoldsNoneOfItsSocketsOrPorts) {
    test::TempDir shared("qvm-browser-out");
    const fs::path held = shared.Path("descriptors");
    const fs::path pidFile = shared.Path("pid");
    // It lists its descriptors, then runs on as a browser does.
    const FakeOpener opener("for fd in /proc/$$/fd/*; do readlink \"$fd\"; done > " + held.string() + ".part\n" +
                            "echo $$ > " + pidFile.string() + "\nmv " + held.string() + ".part " + held.string() +
                            "\nexec /bin/sleep 60 </dev/null >/dev/null 2>&1\n");

    test::SimProcess sim({"--steady"});
    // A fixed port, so that the second launch must serve on the very port the browser's tab uses.
    const std::string port = std::to_string(FreePort());
    auto program = Run({"--port", sim.PortPath(), "--slave", "1", "--http-port", port, "--open-browser"});
    ASSERT_EQ(std::to_string(StartedOn(*program)), port);
    // Waits for the moved file, which appears only after the list is complete.
    const bool opened = test::Eventually([&] { return fs::exists(held); }, kWait);
    ASSERT_TRUE(opened) << "the browser was not started";
    const pid_t browser = std::stoi(test::ReadText(pidFile));
    const std::string descriptors = test::ReadText(held);
    EXPECT_THAT(descriptors, ::testing::Not(HasSubstr("socket:")));
    // canonical resolves the port path to the device that readlink reports for an open descriptor.
    EXPECT_THAT(descriptors, ::testing::Not(HasSubstr(fs::canonical(sim.PortPath()).string())));
    EXPECT_EQ(program->Stop(SIGTERM), 0);

    // The browser still runs, so this start succeeds only if the browser holds neither the page's
    // port nor the serial port.
    auto next = Run({"--port", sim.PortPath(), "--slave", "1", "--http-port", port});
    EXPECT_EQ(std::to_string(StartedOn(*next)), port);
    EXPECT_TRUE(ServesTheReading(static_cast<std::uint16_t>(std::stoi(port))));
    // Signal 0 only checks that the process still exists.
    EXPECT_EQ(::kill(browser, 0), 0) << "the browser still runs";
    EXPECT_EQ(next->Stop(SIGTERM), 0);
    ::kill(browser, SIGKILL);
}

// As root, say, no browser may start; the log says why and where the page is.
TEST_F(HeadlessProgram, ABrowserThatCannotBeOpenedIsLoggedWithTheAddressToOpenByHand) {
    // Each case has a name, a script (nullopt for no xdg-open on the PATH) and the cause the log
    // must give.
    const struct {
        const char* name;
        std::optional<std::string> opener;
        std::string cause;
    } cases[] = {
        {"no browser starts", "echo 'xdg-open: no method available' >&2\nexit 3\n", "xdg-open ended with exit code 3"},
        {"no xdg-open", std::nullopt, "xdg-open cannot be started: No such file or directory"},
        {"xdg-open killed", "kill -9 $$\n", "xdg-open was ended by signal 9"},
    };
    // One simulator serves all three cases in turn.
    test::SimProcess sim({"--steady"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The opener lives for this case only, so PATH changes with each case.
        const FakeOpener opener(c.opener);
        auto program = Run({"--port", sim.PortPath(), "--slave", "1", "--http-port", "0", "--open-browser"});
        const std::uint16_t port = StartedOn(*program);
        // The message gives the cause and the local address to open by hand.
        EXPECT_TRUE(program->WaitForLine("The browser could not be opened: " + c.cause + ". Open http://localhost:" +
                                             std::to_string(port) + " by hand.",
                                         kWait))
            << ::testing::PrintToString(program->Lines());
        EXPECT_EQ(program->Stop(SIGTERM), 0);
    }
}

// The libraries and files mapped into a running process, one per line.
std::string Maps(pid_t pid) { return test::ReadText("/proc/" + std::to_string(pid) + "/maps"); }

// The name of the executable the process runs now, from the /proc exe link.
std::string ExecutableName(pid_t pid) {
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename().string();
}

TEST_F(HeadlessProgram, PollsWithoutAnyToolkitLibraryMapped) {
    test::SimProcess sim({"--steady"});
    auto program = Run({"--port", sim.PortPath(), "--slave", "1", "--http-port", "0"});
    const std::uint16_t port = StartedOn(*program);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(ServesTheReading(port));
    const std::string maps = Maps(program->Pid());
    // The program's own binary is still mapped, so the maps belong to the program.
    EXPECT_THAT(maps, HasSubstr("/qvm-configurator\n")) << "the process is still the program itself";
    EXPECT_THAT(maps, ::testing::Not(HasSubstr("libQt"))) << maps;
    EXPECT_THAT(maps, ::testing::Not(HasSubstr("libX11"))) << maps;
    EXPECT_EQ(program->Stop(SIGTERM), 0);
}

TEST_F(HeadlessProgram, WindowStartsInTheSameProcessAndClosesOnSigtermAsByItsCloseBox) {
    // The offscreen Qt platform lets the window start without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    test::SimProcess sim({"--steady"});
    const std::uint16_t port = FreePort();
    // Without --headless, the program starts its window.
    test::ChildProcess program({QVM_CONFIGURATOR_PATH, "--settings", settings.string(), "--port", sim.PortPath(),
                                "--http-port", std::to_string(port)});
    // The exchange throws a system_error while the server is not listening yet; that counts as no
    // answer, so Eventually keeps trying.
    const auto answers = [port] {
        try {
            return test::Exchange(port, test::RequestBytes("GET", kLiveReadings)).status == 200;
        } catch (const std::system_error&) {
            return false; // not listening yet
        }
    };
    ASSERT_TRUE(test::Eventually(answers, kWait)) << program.ErrorOutput();
    // The same pid now runs the window program, so it was started by exec.
    EXPECT_EQ(ExecutableName(program.Pid()), "qvm-configurator-window") << "exec, not a child process";
    EXPECT_THAT(Maps(program.Pid()), HasSubstr("libQt6Widgets"));
    // Starting without a settings file creates none; only the close writes it.
    EXPECT_FALSE(fs::exists(settings)) << "start-up without a settings file creates none";

    const auto closeStart = Clock::now();
    program.Signal(SIGTERM);
    std::this_thread::sleep_for(500ms);
    // The window's close runs the same sequence as the headless one: 9999 readings while serving
    // for at least 2 s, then Tray=0 written.
    EXPECT_THAT(Get(port, kLiveReadings), HasSubstr("{\"temperature\":9999,\"humidity\":9999,"));
    EXPECT_EQ(program.Wait(kWait), 0) << program.ErrorOutput();
    EXPECT_GE(Clock::now() - closeStart, 2000ms);
    EXPECT_THAT(test::ReadText(settings), HasSubstr("Tray=0")) << "the close writes the tray option";
}

TEST(ProgramPair, WindowProgramAskedForHeadlessHandsOverToTheProgram) {
    // RunProgram returns the exit code and the output. The window program passes --headless on, so
    // the error comes from the headless program.
    const test::RunResult r = test::RunProgram({QVM_CONFIGURATOR_WINDOW_PATH, "--headless", "--settings", "/dev/zero"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("Cannot use settings file \"/dev/zero\": not a regular file"));
}

TEST(ProgramPair, MissingWindowProgramNamesItsPackageAndTheHeadlessMode) {
    // A folder that holds only the headless program, with no window program beside it.
    const fs::path folder = fs::temp_directory_path() / ("qvm-pair-" + std::to_string(::getpid()));
    fs::create_directory(folder);
    fs::copy_file(QVM_CONFIGURATOR_PATH, folder / "qvm-configurator");
    const test::RunResult r = test::RunProgram({(folder / "qvm-configurator").string(), "--http-port", "0"});
    // Removed before the checks, so a failed expectation leaves no folder behind.
    fs::remove_all(folder);
    // Exit code 2 when the window program is missing; the message names its package and the
    // headless mode.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.output, HasSubstr("qvm-configurator-window, which is not installed (package "
                                    "qvm-configurator-desktop)"));
    EXPECT_THAT(r.output, HasSubstr("qvm-configurator --headless"));
}

TEST(ProgramCommandLine, AnswersHelpAndMistakesWithExitCodes) {
    // Each case gives the arguments, the exit code (0 for help and version, 2 for a mistake) and
    // text the output must contain. Control bytes in echoed arguments appear escaped as \xNN.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> messages;
    } cases[] = {
        {{"--help"},
         0,
         {"--http-port N", "--listen ADDR", "--host NAME", "--settings FILE", "--web-dir DIR", "--headless",
          "--port PATH", "--slave N", "--detect", "--demo", "--open-browser", "--trace", "--help", "--version"}},
        {{"--version"}, 0, {"qvm-configurator " QVM_VERSION "\n"}},
        {{"--headless", "--slave", "248"}, 2, {"--slave wants a number from 1 to 247, not '248'"}},
        {{"--headless", "--slave", "x1"}, 2, {"--slave wants a number from 1 to 247, not 'x1'"}},
        {{"--headless", "--http-port", "65536"}, 2, {"--http-port wants a number from 0 to 65535"}},
        {{"--headless", "--http-port"}, 2, {"--http-port wants a value"}},
        {{"--bogus"}, 2, {"unknown option '--bogus'", "--help"}},
        {{"--headless", "--demo", "--port", "/dev/ttyUSB0"}, 2, {"--demo and --port"}},
        {{"--detect"}, 2, {"--detect needs --headless"}},
        {{"--headless", "--detect", "--slave", "3"}, 2, {"--detect and --slave exclude each other"}},
        {{"--help"}, 0, {"tcp://HOST[:PORT]      Modbus TCP", "rtu-tcp://HOST:PORT    RTU over TCP"}},
        {{"--headless", "--port", "tcp://gw:70000"}, 2, {"--port: 'tcp://gw:70000': the TCP port is a number"}},
        {{"get", "--port", "rtu-tcp://gw"}, 2, {"give the gateway's TCP port"}},
        {{"--headless", "--detect", "--port", "tcp://gw"}, 2, {"--detect does not apply to a gateway"}},
        {{"--help"}, 0, {"get [KEY]... [--json]", "set KEY=VALUE...", "backup FILE", "restore FILE [--with-link]"}},
        {{"--slave", "1,2"}, 2, {"--slave with a list or all goes with --headless or a command"}},
        {{"--slave", "all"}, 2, {"goes with --headless or a command"}},
        {{"--headless", "--detect", "--slave", "all"}, 2, {"--detect and --slave exclude each other"}},
        {{"get", "--slave", "1,0"}, 2, {"--slave wants numbers from 1 to 247 separated by commas, not '1,0'"}},
        {{"fetch"}, 2, {"unknown command 'fetch'"}},
        {{"set"}, 2, {"set wants KEY=VALUE"}},
        {{"backup"}, 2, {"backup and restore want one FILE"}},
        {{"restore", "a.json", "b.json"}, 2, {"backup and restore want one FILE"}},
        {{"set", "brlevel=1", "--json"}, 2, {"--json does not go with this command"}},
        {{"get", "--headless"}, 2, {"a command runs by itself"}},
        {{"get", "--url", "localhost:8080"}, 2, {"--url wants the configurator's address as http://HOST:PORT"}},
        {{"get", "--url", "http://h:8080/x"}, 2, {"no path, query or user"}},
        {{"get", "--url", "http://h\x1B]0;owned\x07:8080"}, 2, {"--url http://h\\x1B]0;owned\\x07:8080: the host is"}},
        {{"get", "--bogus\x1B[2J"}, 2, {"unknown option '--bogus\\x1B[2J'"}},
        {{"get", "--url", "http://127.0.0.1:1", "--port", "/dev/ttyUSB0"}, 2, {"--url reaches the device through"}},
        {{"get", "--url", "http://127.0.0.1:1", "--slave", "1,2"}, 2, {"--url names one device"}},
        {{"get", "--url", "http://127.0.0.1:1", "--slave", "all"}, 2, {"--url names one device"}},
        // A mistake ends the program before any window opens.
        {{"--demo", "--port", "/dev/ttyUSB0"}, 2, {"--demo and --port"}},
    };
    // The window program answers alike, before it loads any window.
    for (const char* program : {QVM_CONFIGURATOR_PATH, QVM_CONFIGURATOR_WINDOW_PATH}) {
        // Every case runs against both programs, which must give the same answer.
        for (const Case& c : cases) {
            std::vector<std::string> argv{program};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            const test::RunResult r = test::RunProgram(argv);
            // A failure names the program, its arguments and its whole output.
            EXPECT_EQ(r.exitCode, c.exitCode) << program << ::testing::PrintToString(c.args) << r.output;
            for (const std::string& message : c.messages)
                EXPECT_THAT(r.output, HasSubstr(message)) << program << ::testing::PrintToString(c.args);
        }
    }
}

} // namespace
} // namespace qvm
