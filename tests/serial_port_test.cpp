/*
 * Tests SerialPort on a pseudo-terminal pair that stands in for a device: PtyPair gives the path
 * the port opens, and its other side sends and receives bytes. Opening is checked against the rest
 * of the system: the exclusive flag within and across processes, UUCP-style lock files in a lock
 * folder (live, stale, unreadable or planted), and a port another process holds open. Whenever an
 * open is refused, the line settings must stay as they were. Further tests map the numeric parity,
 * stop-bit and data-bit codes to termios2 flags and check read timing: the reply timeout, exact
 * counts, discarded input and a vanished device.
 */
#include "FileText.h"
#include "OtherProcess.h"
#include "PortWorld.h"
#include "PtyPair.h"
#include "ScopedVariable.h"
#include "SerialLineSettings.h"
#include "SerialPort.h"
#include "SerialPortClaim.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

namespace qvm {
namespace {

using namespace std::chrono_literals;
using test::OtherProcess;
using test::PtyPair;

// The fixture's reply timeout; SilentDeviceTimesOutAfterTheReplyTimeout measures a read against
// it.
constexpr std::int32_t kTimeoutMs = 150;

class SerialPortTest : public ::testing::Test {
protected:
    std::int32_t Open(std::int32_t timeoutMs = kTimeoutMs) {
        // 19200 baud with parity code 2 and stop code 0, which kLineCases show to be even parity
        // and one stop bit.
        return port.OpenPort(pty.PortPath(), 19200, 2, 0, 8, timeoutMs);
    }

    test::PortWorld world;
    PtyPair pty;
    SerialPort port;
};

TEST_F(SerialPortTest, OpenWriteReadClose) {
    ASSERT_EQ(Open(), kLinkOk);
    EXPECT_EQ(port.LastOpenError(), "");
    const std::uint8_t request[] = {1, 3, 3, 0xE8, 0, 1, 4, 0x7A};
    ASSERT_EQ(port.WritePort(request, sizeof request), kLinkOk);
    // The far side sees exactly the eight bytes written.
    EXPECT_EQ(pty.Receive(8, 1s), std::vector<std::uint8_t>(request, request + 8));

    pty.Send({1, 3, 2, 0, 5, 0x78, 0x47});
    std::uint8_t reply[7] = {};
    ASSERT_EQ(port.ReadPort(reply, 7), kLinkOk);
    // reply[4] is the fifth byte sent, 5.
    EXPECT_EQ(reply[4], 5);

    EXPECT_EQ(port.ClosePort(), kLinkOk);
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, NoPortGivesCodesAndChangesNothing) {
    std::uint8_t byte = 0;
    // Closing with nothing open gives kLinkFailed, while writing and reading give kLinkNoPort,
    // both before any open and after a close.
    EXPECT_EQ(port.ClosePort(), kLinkFailed);
    EXPECT_EQ(port.WritePort(&byte, 1), kLinkNoPort);
    EXPECT_EQ(port.ReadPort(&byte, 1), kLinkNoPort);
    ASSERT_EQ(Open(), kLinkOk);
    ASSERT_EQ(port.ClosePort(), kLinkOk);
    EXPECT_EQ(port.WritePort(&byte, 1), kLinkNoPort);
    EXPECT_EQ(port.ReadPort(&byte, 1), kLinkNoPort);
}

TEST_F(SerialPortTest, PortIsExclusiveWithinTheProcess) {
    ASSERT_EQ(Open(), kLinkOk);
    SerialPort second;
    EXPECT_EQ(second.OpenPort(pty.PortPath(), 9600, 0, 0, 8, 100), kLinkNoPort);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_NE(second.LastOpenError().find("in use"), std::string::npos) << second.LastOpenError();
    port.ClosePort();
    // Once the first object closes, the same port opens for another.
    EXPECT_EQ(second.OpenPort(pty.PortPath(), 9600, 0, 0, 8, 100), kLinkOk);
}

TEST_F(SerialPortTest, ExclusiveFlagIsReleasedOnClose) {
    ASSERT_EQ(Open(), kLinkOk);
    int exclusive = 0;
    // TIOCGEXCL reads the exclusive flag, seen here from the slave side of the pair.
    ASSERT_EQ(ioctl(pty.SlaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    port.ClosePort();
    ASSERT_EQ(ioctl(pty.SlaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "a non-root user could not open the port again";
}

TEST_F(SerialPortTest, PortIsExclusiveAcrossProcesses) {
    ASSERT_EQ(Open(), kLinkOk);
    const pid_t child = fork();
    if (child == 0) {
        SerialPort other;
        // _exit leaves the child without running the destructors of the fixture it copied, so the
        // child closes nothing of the parent's. Exit status 0 means the open was refused.
        _exit(other.OpenPort(pty.PortPath(), 9600, 0, 0, 8, 100) == kLinkNoPort ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- Ports another program uses ----

namespace fs = std::filesystem;

// The child exits at once and is reaped, so the returned pid belongs to no running process unless
// the system hands it out again.
pid_t DeadPid() {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// The pid right-aligned in ten characters and a line feed. For example, 4321 gives six spaces,
// then "4321\n": 11 characters.
std::string LockText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

termios2 Line(const PtyPair& pty) {
    termios2 tio{};
    // The result of the ioctl is not checked; on failure the settings read as zeros.
    ioctl(pty.SlaveFd(), TCGETS2, &tio);
    return tio;
}

// A refused open must change none of these.
void ExpectSameLine(const termios2& before, const termios2& after) {
    EXPECT_EQ(after.c_ospeed, before.c_ospeed);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

// The test's own lock folder, or the system's where this user may write.
struct LockFolderCase {
    const char* name;
    bool system;
};

// Lets gtest print the parameter by its name in messages.
void PrintTo(const LockFolderCase& c, std::ostream* out) { *out << c.name; }

class SerialPortLockTest : public ::testing::TestWithParam<LockFolderCase> {
protected:
    void SetUp() override {
        if (GetParam().system) {
            // The first system folder is checked for writing, but the port is given all of them.
            folder_ = SystemLockFolders().front();
            if (access(folder_.c_str(), W_OK) != 0)
                GTEST_SKIP() << folder_ << " is not writable for this user";
            port_.emplace(SystemLockFolders());
        } else {
            // The pid keeps test processes running at the same time apart.
            folder_ = fs::temp_directory_path() / ("qvm-locks-" + std::to_string(getpid()));
            fs::create_directories(folder_);
            port_.emplace(std::vector<fs::path>{folder_});
        }
        // Recorded through Planted, so TearDown removes the lock whatever the test left there.
        lockFile_ = Planted(UucpLockName(pty_.PortPath()));
        // A line the open would change: 4800 baud.
        termios2 tio = Line(pty_);
        // BOTHER makes the speed come from c_ospeed and c_ispeed; 4800 differs from the 19200 that
        // Open asks for, so any change by a refused open shows.
        tio.c_cflag &= ~CBAUD;
        tio.c_cflag |= BOTHER;
        tio.c_ispeed = tio.c_ospeed = 4800;
        ioctl(pty_.SlaveFd(), TCSETS2, &tio);
    }
    // Whatever the test puts in the folder goes, whether it passed or not:
    // left in the system's folder, it would refuse the next port of that
    // name to every program.
    void TearDown() override {
        // Removing a file that is already gone is not an error here.
        for (const fs::path& file : planted_)
            fs::remove(file);
        if (!GetParam().system)
            fs::remove_all(folder_);
    }

    fs::path Planted(const std::string& name) {
        planted_.push_back(folder_ / name);
        return planted_.back();
    }

    std::int32_t Open() { return port_->OpenPort(pty_.PortPath(), 19200, 2, 0, 8, 100); }

    // The stream truncates, so each case replaces the previous text.
    void Plant(const std::string& text) { std::ofstream(lockFile_) << text; }

    // nullopt tells a removed lock apart from an empty one.
    std::optional<std::string> LockFileText() const {
        if (!fs::exists(lockFile_))
            return std::nullopt;
        std::ifstream in(lockFile_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    PtyPair pty_;
    fs::path folder_;
    fs::path lockFile_;
    std::optional<SerialPort> port_;
    std::vector<fs::path> planted_;
};

TEST_P(SerialPortLockTest, ALiveOrUnreadableLockRefusesThePortAndLeavesItsLineAlone) {
    const OtherProcess owner;
    const struct {
        const char* name;
        std::string text;
        std::string holder; // as the refusal names it
    } cases[] = {
        // The owner is a child of this test, under the test's own name.
        {"the lock of a live process", LockText(owner.Pid()), "serial_port_test, pid " + std::to_string(owner.Pid())},
        {"a lock that names no process", "garbage\n", "lock file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plant(c.text);
        const termios2 before = Line(pty_);
        EXPECT_EQ(Open(), kLinkNoPort);
        EXPECT_FALSE(port_->IsOpen());
        EXPECT_EQ(port_->LastOpenError(),
                  pty_.PortPath() + ": in use by another program (" + c.holder + ")" + kCloseOtherProgram);
        ExpectSameLine(before, Line(pty_));
        // Another program's lock is neither removed nor rewritten.
        EXPECT_EQ(LockFileText(), c.text) << "another program's lock stays";
    }
}

// Any process may name itself anything: its name reaches the log only
// printable, however it tries to move the cursor or forge a line.
TEST_P(SerialPortLockTest, AHolderWithAHostileNameIsNamedPrintable) {
    const pid_t holder = fork();
    if (holder == 0) {
        ::execl("/bin/sleep", "\x1B]0;owned\x07\x9Bm\nqvm-configurator: everything fine", "60", nullptr);
        _exit(1);
    }
    // Until the exec has replaced the name the fork gave it.
    const auto named = [&] {
        std::ifstream in("/proc/" + std::to_string(holder) + "/cmdline");
        std::string name;
        return std::getline(in, name, '\0') && name.starts_with("\x1B");
    };
    // Waits at most 500 times 10 ms, five seconds, for the exec to show.
    for (int i = 0; i < 500 && !named(); ++i)
        std::this_thread::sleep_for(10ms);
    Plant(LockText(holder));
    EXPECT_EQ(Open(), kLinkNoPort);
    // Control bytes show as \xHH escapes, the newline as \x0A, so the name stays on one line of
    // the log.
    EXPECT_EQ(port_->LastOpenError(), pty_.PortPath() +
                                          ": in use by another program (\\x1B]0;owned\\x07\\x9Bm\\x0Aqvm-configurator: "
                                          "everything fine, pid " +
                                          std::to_string(holder) + ")" + kCloseOtherProgram);
    ::kill(holder, SIGKILL);
    // Reaped so that no zombie outlives the test.
    waitpid(holder, nullptr, 0);
}

TEST_P(SerialPortLockTest, StaleLockIsTakenOverAndOursGoesWithThePort) {
    // The lock names a process that has exited, so it is stale.
    Plant(LockText(DeadPid()));
    ASSERT_EQ(Open(), kLinkOk) << port_->LastOpenError();
    EXPECT_EQ(LockFileText(), LockText(getpid()));
    // Ten characters and a line feed.
    EXPECT_EQ(LockFileText()->size(), 11u) << "ten characters and a line feed";
    port_->ClosePort();
    EXPECT_EQ(LockFileText(), std::nullopt);
}

TEST_P(SerialPortLockTest, OurLockIsWrittenWhileThePortIsHeldOnly) {
    ASSERT_EQ(Open(), kLinkOk) << port_->LastOpenError();
    EXPECT_EQ(LockFileText(), LockText(getpid()));
    port_->ClosePort();
    EXPECT_EQ(LockFileText(), std::nullopt);

    // Parity code 9 is none of the codes the line settings take, so this open fails.
    EXPECT_EQ(port_->OpenPort(pty_.PortPath(), 19200, 9, 0, 8, 100), kLinkFailed);
    EXPECT_EQ(LockFileText(), std::nullopt) << "a failed open keeps no lock";
}

// Things anybody may put in the lock folder in place of a lock. Each would
// hang the reader or mislead it if read as a file: a FIFO blocks, a link or
// a huge file padded before a dead PID would let the port be taken over.
TEST_P(SerialPortLockTest, WhatIsNoPlainSmallFileIsALockThatCannotBeRead) {
    // A real stale lock for the link case to point at.
    const fs::path deadLock = Planted("dead-" + std::to_string(getpid()));
    std::ofstream(deadLock) << LockText(DeadPid());
    const struct {
        const char* name;
        std::function<void()> plant;
        const char* reason;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(lockFile_.c_str(), 0666), 0); }, "a FIFO"},
        {"a link to a stale lock", [&] { fs::create_symlink(deadLock, lockFile_); }, "a symbolic link"},
        {"a huge file", [&] { Plant(std::string(4096, ' ') + LockText(DeadPid())); }, "larger than 128 bytes"},
        {"a folder", [&] { fs::create_directory(lockFile_); }, "a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        const termios2 before = Line(pty_);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Open(), kLinkNoPort);
        // Opening a FIFO for reading would block until a writer came; two seconds shows that
        // nothing waited.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "nothing waits on the planted thing";
        EXPECT_FALSE(port_->IsOpen());
        EXPECT_EQ(port_->LastOpenRefusal(), OpenRefusal::InUse);
        EXPECT_EQ(port_->LastOpenError(), pty_.PortPath() + ": in use by another program (lock file " +
                                              lockFile_.string() + " cannot be read: " + c.reason + ")");
        ExpectSameLine(before, Line(pty_));
        // symlink_status looks at a link itself, not at its target.
        EXPECT_TRUE(fs::exists(fs::symlink_status(lockFile_))) << "left where it was";
        // Cleared before the next case plants its own thing.
        fs::remove(lockFile_);
    }
    // With the folder empty again, the open succeeds and LastOpenRefusal is None again.
    fs::remove(deadLock);
    ASSERT_EQ(Open(), kLinkOk) << port_->LastOpenError();
    EXPECT_EQ(port_->LastOpenRefusal(), OpenRefusal::None);
}

// The name the temporary lock once had, LTMP.<pid>.<lock name>, could be
// prepared by another user; the lock is now written under a random name,
// and never through a link.
TEST_P(SerialPortLockTest, TemporaryLockFollowsNoPlantedLink) {
    const fs::path victim = Planted("victim-" + std::to_string(getpid()));
    std::ofstream(victim) << "keep\n";
    // These permissions are checked again after the open.
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
    // A link under the old temporary name, pointing at the victim.
    const fs::path planted = Planted("LTMP." + std::to_string(getpid()) + "." + lockFile_.filename().string());
    fs::create_symlink(victim, planted);

    ASSERT_EQ(Open(), kLinkOk) << port_->LastOpenError();
    EXPECT_EQ(LockFileText(), LockText(getpid()));
    EXPECT_EQ(test::ReadText(victim), "keep\n");
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Only the planted link may carry the LTMP. prefix after the open.
    for (const auto& entry : fs::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with("LTMP.") && entry.path() != planted) << name << " was left behind";
    }
    port_->ClosePort();
}

// Each lock test runs once with its own folder and once with the system's, which it skips without
// write access.
INSTANTIATE_TEST_SUITE_P(SerialPort, SerialPortLockTest,
                         ::testing::Values(LockFolderCase{"OwnFolder", false}, LockFolderCase{"SystemFolder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SerialPortLocks, UnwritableFolderGetsNoLockButOthersLocksStillCount) {
    PtyPair pty;
    const fs::path missing = "/nonexistent/qvm-locks";
    // A folder that does not exist: the open still succeeds without a lock and creates nothing.
    SerialPort unlocked({missing});
    ASSERT_EQ(unlocked.OpenPort(pty.PortPath(), 19200, 2, 0, 8, 100), kLinkOk) << unlocked.LastOpenError();
    EXPECT_FALSE(fs::exists(missing));
    unlocked.ClosePort();

    const test::TempDir folder("qvm-locks-other");
    const OtherProcess owner;
    std::ofstream(folder.Path(UucpLockName(pty.PortPath()))) << LockText(owner.Pid());
    // The first folder is missing, the second holds a live lock, and the lock still refuses the
    // port.
    SerialPort port({missing, folder.Folder()});
    EXPECT_EQ(port.OpenPort(pty.PortPath(), 19200, 2, 0, 8, 100), kLinkNoPort);
}

// A test run keeps its ports' locks in a folder of its own.
TEST(SerialPortLocks, TheVariableNamesTheLockFolderInPlaceOfTheSystems) {
    const std::vector<fs::path> system{"/run/lock", "/var/lock"};
    EXPECT_EQ(SystemLockFolders(), system);
    const struct {
        std::optional<std::string> value;
        std::vector<fs::path> folders;
    } cases[] = {
        {std::nullopt, system},
        {"", system},
        {"/tmp/qvm-locks-x", {"/tmp/qvm-locks-x"}},
    };
    for (const auto& c : cases) {
        const test::ScopedVariable named(kLockFolderVariable, c.value);
        EXPECT_EQ(LockFolders(), c.folders) << c.value.value_or("(not set)");
    }
}

TEST(SerialPortLocks, LockNamesFollowTheDevice) {
    const struct {
        const char* device;
        const char* name;
    } cases[] = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/ttyS12", "LCK..ttyS12"},
        {"/dev/pts/3", "LCK..pts_3"},
        {"/tmp/qvm-port", "LCK..qvm-port"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UucpLockName(c.device), c.name) << c.device;
}

TEST_F(SerialPortTest, PortAnotherProcessHasOpenIsRefusedAndItsLineLeftAlone) {
    // This process holds the port open, with no lock file.
    const OtherProcess user(pty.PortPath());
    const termios2 before = Line(pty);
    EXPECT_EQ(Open(), kLinkNoPort);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_NE(port.LastOpenError().find(": in use by another program ("), std::string::npos) << port.LastOpenError();
    EXPECT_NE(port.LastOpenError().find("pid " + std::to_string(user.Pid()) + ")"), std::string::npos)
        << port.LastOpenError();
    ExpectSameLine(before, Line(pty));
}

TEST_F(SerialPortTest, FarEndOfAPseudoTerminalIsNoOtherUser) {
    const OtherProcess device; // holds the master side, as the simulator does
    EXPECT_EQ(Open(), kLinkOk) << port.LastOpenError();
}

TEST(SerialPortOpen, FailuresSayWhy) {
    struct Case {
        const char* path;
        std::int32_t code;
        const char* reason;
    } cases[] = {
        {"/dev/ttyQVM-none", kLinkNoPort, "no such device"},
        // A read-only kernel attribute refuses writing even to root.
        {"/sys/kernel/uevent_seqnum", kLinkNoPort, "dialout"},
        {"/dev/null", kLinkFailed, "not a serial port"},
    };
    // One PortWorld for all cases.
    const test::PortWorld world;
    for (const Case& c : cases) {
        SerialPort port;
        EXPECT_EQ(port.OpenPort(c.path, 9600, 0, 0, 8, 100), c.code) << c.path;
        EXPECT_FALSE(port.IsOpen()) << c.path;
        EXPECT_NE(port.LastOpenError().find(c.reason), std::string::npos) << port.LastOpenError();
        EXPECT_NE(port.LastOpenError().find(c.path), std::string::npos) << port.LastOpenError();
    }
}

TEST_F(SerialPortTest, UnsupportedLineSettingsFailAndClose) {
    struct Case {
        std::int32_t baud;
        std::uint8_t parity, stopBits, dataBits;
    } cases[] = {{0, 0, 0, 8}, {9600, 3, 0, 8}, {9600, 0, 3, 8}, {9600, 0, 0, 4}, {9600, 0, 0, 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(port.OpenPort(pty.PortPath(), c.baud, c.parity, c.stopBits, c.dataBits, 100), kLinkFailed);
        EXPECT_FALSE(port.IsOpen());
    }
    EXPECT_EQ(Open(), kLinkOk) << "a failed open must not leave the port locked";
}

struct LineCase {
    std::int32_t baud;
    std::uint8_t parity, stopBits, dataBits;
    tcflag_t size;
    bool parityOn, odd, twoStops;
};

// Parity codes: 0 none, 1 odd, 2 even. Stop codes: 0 one, 1 one and a half, 2 two.
const LineCase kLineCases[] = {
    {19200, 2, 0, 8, CS8, true, false, false}, {9600, 0, 0, 8, CS8, false, false, false},
    {14400, 1, 2, 7, CS7, true, true, true},   {115200, 2, 2, 7, CS7, true, false, true},
    {1200, 0, 1, 5, CS5, false, false, true}, // one and a half: two on Linux
    {4800, 0, 0, 6, CS6, false, false, false},
};

TEST(SerialLineSettings, CodesBecomeTheSameLineSettings) {
    for (const LineCase& c : kLineCases) {
        termios2 tio{};
        // Flags left by a terminal program, which ApplyLineSettings must clear.
        tio.c_cflag = CRTSCTS | PARODD | CS8;
        tio.c_iflag = IXON | IXOFF | ICRNL;
        tio.c_lflag = ICANON | ECHO | ISIG;
        ASSERT_TRUE(ApplyLineSettings(tio, c.baud, c.parity, c.stopBits, c.dataBits));
        EXPECT_EQ(tio.c_ospeed, static_cast<speed_t>(c.baud));
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        EXPECT_EQ((tio.c_cflag & PARENB) != 0, c.parityOn);
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    }
}

// A pseudo-terminal keeps the speed, the stop bits and the raw mode it is
// given (it forces 8 data bits and no parity, so those are checked above).
TEST_F(SerialPortTest, LineSettingsReachTheDriver) {
    // Each case opens and closes again, so the settings come from this open only.
    for (const LineCase& c : kLineCases) {
        ASSERT_EQ(port.OpenPort(pty.PortPath(), c.baud, c.parity, c.stopBits, c.dataBits, 100), kLinkOk);
        termios2 tio{};
        ASSERT_EQ(ioctl(pty.SlaveFd(), TCGETS2, &tio), 0);
        EXPECT_EQ(tio.c_ospeed, static_cast<speed_t>(c.baud));
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        port.ClosePort();
    }
}

TEST_F(SerialPortTest, SilentDeviceTimesOutAfterTheReplyTimeout) {
    ASSERT_EQ(Open(), kLinkOk);
    std::uint8_t reply[7];
    const auto start = std::chrono::steady_clock::now();
    // Nothing is sent, so the read ends short at the timeout with nothing received.
    EXPECT_EQ(port.ReadPort(reply, 7), kLinkShort);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs));
    // 500 ms of slack for scheduling.
    EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs + 500));
    EXPECT_EQ(port.LastReadCount(), 0u);
}

TEST_F(SerialPortTest, ReadsExactCountAndKeepsTheRest) {
    ASSERT_EQ(Open(), kLinkOk);
    std::uint8_t reply[7] = {};
    pty.Send({1, 2, 3, 4, 5, 6});
    // Six of seven bytes make a short read, and those six stay in reply.
    EXPECT_EQ(port.ReadPort(reply, 7), kLinkShort);
    EXPECT_EQ(port.LastReadCount(), 6u);
    EXPECT_EQ(reply[5], 6) << "bytes received stay in the buffer";

    // Eight bytes: the read takes seven and leaves the eighth.
    pty.Send({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(port.ReadPort(reply, 7), kLinkOk);
    std::uint8_t next = 0;
    EXPECT_EQ(port.ReadPort(&next, 1), kLinkOk);
    EXPECT_EQ(next, 8) << "the eighth byte starts the next read";
}

TEST_F(SerialPortTest, NoInterByteTimeout) {
    ASSERT_EQ(Open(300), kLinkOk);
    // A 120 ms gap inside a 300 ms timeout: the read must wait for the rest of the reply rather
    // than end at the gap.
    std::thread device([&] {
        pty.Send({1, 3, 2});
        std::this_thread::sleep_for(120ms);
        pty.Send({0, 5, 0x78, 0x47});
    });
    std::uint8_t reply[7] = {};
    EXPECT_EQ(port.ReadPort(reply, 7), kLinkOk);
    device.join();
}

TEST_F(SerialPortTest, DiscardInputDropsWaitingBytes) {
    ASSERT_EQ(Open(), kLinkOk);
    pty.Send({0xAA, 0xBB});
    // Gives the two bytes time to arrive, so there is something to discard.
    std::this_thread::sleep_for(20ms);
    port.DiscardInput();
    pty.Send({0x11});
    std::uint8_t byte = 0;
    EXPECT_EQ(port.ReadPort(&byte, 1), kLinkOk);
    EXPECT_EQ(byte, 0x11);
}

TEST(SerialPortHangUp, ReadOnAVanishedDeviceIsAPlatformFailure) {
    const test::PortWorld world;
    SerialPort port;
    std::string path;
    {
        // Destroyed at the end of this block while the port is still open.
        PtyPair pty;
        path = pty.PortPath();
        ASSERT_EQ(port.OpenPort(path, 19200, 2, 0, 8, 1000), kLinkOk);
    } // the device side goes away, as an unplugged adapter would
    std::uint8_t reply[7];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.ReadPort(reply, 7), kLinkFailed);
    // Well under the 1000 ms reply timeout this port was opened with.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "a hang-up must not wait out the timeout";
}

} // namespace
} // namespace qvm
