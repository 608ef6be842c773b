/*
 * Tests reading, writing and placing the program's INI settings file. Each file test gets a fresh
 * temporary folder through the SettingsFileTest fixture, writes or leaves a file there, then calls
 * Read, WriteLine or WriteTray on a SettingsFile bound to that path and compares the resulting
 * StoredSettings or exact file bytes. Table-driven suites cover parsing rules, where new keys and
 * sections are inserted, and how DefaultSettingsPath picks a location. ScopedVariable and
 * FileSizeLimit change process-wide state (environment, file size limit, a signal handler) and
 * restore it when destroyed, so each test leaves the process as it found it.
 */
#include "ExecutablePath.h"
#include "FileText.h"
#include "IniFile.h"
#include "SettingsFile.h"
#include "SettingsPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qvm {

// Lets gtest print both sides of a failed StoredSettings comparison; the byte codes go through int
// so a uint8_t shows as a number and not as a character.
std::ostream& operator<<(std::ostream& out, const StoredSettings& s) {
    return out << "{Baud " << s.Line.BaudRate << ", Parity " << int{s.Line.ParityCode} << ", StopBits "
               << int{s.Line.StopBitsCode} << ", Size " << int{s.Line.DataBits} << ", Tray " << s.Tray << ", Port "
               << s.Port << ", Address " << int{s.Address} << "}";
}

namespace {

namespace fs = std::filesystem;
using test::FolderEntries;
using test::ReadText;
using test::WriteText;

// Builds expected settings for the read table; Port and Address keep whatever StoredSettings
// default-initializes them to.
StoredSettings Settings(std::int32_t baud, std::uint8_t parity, std::uint8_t stopBits, std::uint8_t dataBits,
                        bool tray) {
    StoredSettings settings;
    settings.Line = {baud, parity, stopBits, dataBits};
    settings.Tray = tray;
    return settings;
}

// What Read yields when the file contributes nothing: baud 19200, parity code 2, stop bits code 0,
// 8 data bits, tray off. Every read case whose value fails to parse expects exactly this, so a
// rejected value leaves its default.
const StoredSettings Defaults = Settings(19200, 2, 0, 8, false);

// The default line with the device last started with.
StoredSettings Device(std::string port, std::uint8_t address) {
    StoredSettings settings = Defaults;
    settings.Port = std::move(port);
    settings.Address = address;
    return settings;
}

// A unique directory made under the system temp folder and removed with everything in it on
// destruction; copying is deleted so two objects never remove the same tree.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // buffer; the string's data() gives one.
        auto pattern = (fs::temp_directory_path() / "qvm-settings-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() { fs::remove_all(path_); }

    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Member order matters: folder_ is built first, file_ uses its path and settings_ uses file_.
// Destruction runs in reverse, so the folder is removed only after settings_ is gone.
class SettingsFileTest : public testing::Test {
protected:
    TemporaryFolder folder_;
    fs::path file_ = folder_.Path() / "qvm-configurator.INI";
    SettingsFile settings_{file_};
};

// ---- reading ----

struct ReadCase {
    const char* name;
    std::string text;
    StoredSettings expected;
};

// Gives gtest the case name to print in place of dumping the whole file text.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class SettingsRead : public SettingsFileTest, public testing::WithParamInterface<ReadCase> {};

// The whole file text is written, then read; the text is appended to a failure so the exact input
// is visible.
TEST_P(SettingsRead, HoldsWhatTheFileSays) {
    WriteText(file_, GetParam().text);
    EXPECT_EQ(settings_.Read(), GetParam().expected) << GetParam().text;
}

// Each case changes one thing from the defaults. Codes keep their low 8 bits: Parity=258 is 0x102,
// leaving 2; StopBits=-1 leaves 255. Hex is accepted: 0x2580 is 9600, and 0xFFFFFFFF is taken as
// the 32-bit pattern, giving -1. Anything not wholly a 32-bit integer (trailing text, a fraction,
// two signs, 2147483648) leaves the default. Address counts only from 1 to 247, otherwise 0. Only
// the first [PC] key of a name counts.
const ReadCase ReadCases[] = {
    {"EmptyFile", "", Defaults},
    {"AllKeys", "[PC]\nBaud=9600\nParity=0\nStopBits=2\nSize=7\nTray=1\n", Settings(9600, 0, 2, 7, true)},
    {"BaudOutsideTheListKeptAsIs", "[PC]\nBaud=12345\n", Settings(12345, 2, 0, 8, false)},
    {"ParityKeepsLow8Bits", "[PC]\nParity=258\n", Settings(19200, 2, 0, 8, false)},
    {"SizeKeepsLow8Bits", "[PC]\nSize=264\n", Settings(19200, 2, 0, 8, false)},
    {"NegativeCodeKeepsLow8Bits", "[PC]\nStopBits=-1\n", Settings(19200, 2, 255, 8, false)},
    {"TrayTwoIsTrue", "[PC]\nTray=2\n", Settings(19200, 2, 0, 8, true)},
    {"TrayHexOneIsTrue", "[PC]\nTray=0x1\n", Settings(19200, 2, 0, 8, true)},
    {"TrayMinusOneIsTrue", "[PC]\nTray=-1\n", Settings(19200, 2, 0, 8, true)},
    {"TrayWordIsFalse", "[PC]\nTray=yes\n", Settings(19200, 2, 0, 8, false)},
    {"TrayZeroIsFalse", "[PC]\nTray=0\n", Defaults},
    {"Hex", "[PC]\nBaud=0x2580\nParity=0X1\n", Settings(9600, 1, 0, 8, false)},
    {"HexLowerAndUpperDigits", "[PC]\nBaud=0xaBc\n", Settings(0xABC, 2, 0, 8, false)},
    {"HexAllOnesIsMinusOne", "[PC]\nBaud=0xFFFFFFFF\n", Settings(-1, 2, 0, 8, false)},
    {"HexBeyond32Bits", "[PC]\nBaud=0x100000000\n", Defaults},
    {"HexWithoutDigits", "[PC]\nBaud=0x\n", Defaults},
    {"HexBadDigit", "[PC]\nBaud=0x12G\n", Defaults},
    {"HexWithSign", "[PC]\nBaud=-0x10\n", Defaults},
    {"BlanksAroundKeyAndValue", "[PC]\n  Baud \t=  9600 \t\nParity=\t1\n", Settings(9600, 1, 0, 8, false)},
    {"PlusSign", "[PC]\nBaud=+4800\n", Settings(4800, 2, 0, 8, false)},
    {"LeadingZeros", "[PC]\nBaud=004800\n", Settings(4800, 2, 0, 8, false)},
    {"DoubleSign", "[PC]\nBaud=+-4800\n", Defaults},
    {"LargestInt32", "[PC]\nBaud=2147483647\n", Settings(2147483647, 2, 0, 8, false)},
    {"SmallestInt32", "[PC]\nBaud=-2147483648\n", Settings(-2147483647 - 1, 2, 0, 8, false)},
    {"AboveInt32", "[PC]\nBaud=2147483648\n", Defaults},
    {"BelowInt32", "[PC]\nBaud=-2147483649\n", Defaults},
    {"TrailingGarbage", "[PC]\nBaud=9600bps\n", Defaults},
    {"BlankInsideNumber", "[PC]\nBaud=96 00\n", Defaults},
    {"Fraction", "[PC]\nBaud=9600.0\n", Defaults},
    {"EmptyValue", "[PC]\nBaud=\n", Defaults},
    {"SignOnly", "[PC]\nBaud=-\n", Defaults},
    {"NamesIgnoreCase", "[pc]\nbAUD=9600\nSTOPBITS=1\n", Settings(9600, 2, 1, 8, false)},
    {"BlanksInHeader", "[ PC ]\nBaud=9600\n", Settings(9600, 2, 0, 8, false)},
    {"KeysInOtherSectionsIgnored", "Baud=1\n[PCX]\nBaud=2\n[Other]\nTray=1\n[PC]\nParity=1\n[Late]\nSize=5\n",
     Settings(19200, 1, 0, 8, false)},
    {"CommentedKeysIgnored", "[PC]\n;Baud=9600\n# Tray=1\n", Defaults},
    {"FirstOfRepeatedKeysCounts", "[PC]\nBaud=1200\nBaud=2400\n", Settings(1200, 2, 0, 8, false)},
    {"CrLfLineEnds", "[PC]\r\nBaud=9600\r\nTray=1\r\n", Settings(9600, 2, 0, 8, true)},
    {"NoLineEndAtTheEnd", "[PC]\nBaud=9600", Settings(9600, 2, 0, 8, false)},
    {"RememberedDevice", "[PC]\nPort= /dev/serial/by-id/usb-FTDI_A1-if00-port0 \nAddress=247\n",
     Device("/dev/serial/by-id/usb-FTDI_A1-if00-port0", 247)},
    {"RememberedComPort", "[PC]\nPort=COM12\nAddress=0x10\n", Device("COM12", 16)},
    {"AddressOutOfRangeIsNone", "[PC]\nPort=COM3\nAddress=248\n", Device("COM3", 0)},
    {"AddressZeroIsNone", "[PC]\nAddress=0\n", Defaults},
    {"AddressWordIsNone", "[PC]\nAddress=five\n", Defaults},
    {"PortWithAControlCharacterIsNone", "[PC]\nPort=COM3\tx\n", Defaults},
};

// The name generator makes each case's name its test name, so names must stay valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsRead, testing::ValuesIn(ReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, ReadWithoutFileGivesDefaults) {
    EXPECT_EQ(settings_.Read(), Defaults);
    EXPECT_FALSE(fs::exists(file_)) << "reading must not create the file";
}

// A folder at the file's name, and a path below a regular file, both quietly give defaults; unlike
// the refused files in the next test, nothing is thrown.
TEST_F(SettingsFileTest, ReadOfUnreadablePlaceGivesDefaults) {
    fs::create_directory(file_);
    EXPECT_EQ(settings_.Read(), Defaults);
    WriteText(folder_.Path() / "plain", "x");
    EXPECT_EQ(SettingsFile(folder_.Path() / "plain" / "x.INI").Read(), Defaults);
}

// A path that holds no settings file is refused by name before anything is
// read: /dev/zero or a FIFO would otherwise be read until memory runs out, or
// forever.
TEST_F(SettingsFileTest, ReadRefusesWhatIsNoSettingsFile) {
    // A FIFO with no writer would block a reader when opened.
    const fs::path fifo = folder_.Path() / "fifo.INI";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = folder_.Path() / "huge.INI";
    // The prefix "[PC]\nBaud=1200\n;" is 16 bytes, so huge is kMaxBytes + 16 bytes and largest is
    // exactly kMaxBytes.
    WriteText(huge, "[PC]\nBaud=1200\n;" + std::string(IniFile::kMaxBytes, 'x'));
    const fs::path largest = folder_.Path() / "largest.INI";
    WriteText(largest, "[PC]\nBaud=1200\n;" + std::string(IniFile::kMaxBytes - 16, 'x'));

    const struct {
        fs::path file;
        std::string reason;
    } refused[] = {
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"},
        {huge, "too large (more than 1 MB)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.file);
        try {
            // Only a SettingsReadError with the exact message passes; returning normally is a
            // failure.
            SettingsFile(c.file).Read();
            ADD_FAILURE() << "read without complaint";
        } catch (const SettingsReadError& error) {
            EXPECT_EQ(error.what(), "Cannot use settings file \"" + c.file.string() + "\": " + c.reason);
        }
    }
    // Exactly kMaxBytes is still read, so the limit refuses only files strictly larger.
    EXPECT_EQ(SettingsFile(largest).Read().Line.BaudRate, 1200) << "a file just within the limit is read";
}

// ---- writing ----

TEST_F(SettingsFileTest, TrayWithoutFileCreatesSectionHoldingOnlyTray) {
    // Writing one key with no file present creates a [PC] section holding that key alone.
    settings_.WriteTray(true);
    EXPECT_EQ(ReadText(file_), "[PC]\nTray=1\n");
    settings_.WriteTray(false);
    EXPECT_EQ(ReadText(file_), "[PC]\nTray=0\n");
    EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{file_.filename().string()})
        << "no temporary file may stay behind";
}

// The four line keys are written in the order Baud, Parity, StopBits, Size, and the read back has
// tray off, Port empty and Address 0.
TEST_F(SettingsFileTest, LineWritesFourKeysInOrderAndReadsBack) {
    const LineSettings line{9600, 0, 1, 7};
    settings_.WriteLine(line);
    EXPECT_EQ(ReadText(file_), "[PC]\nBaud=9600\nParity=0\nStopBits=1\nSize=7\n");
    EXPECT_EQ(settings_.Read(), (StoredSettings{line, false, {}, 0}));
}

// Baud is written as a signed number; the three codes as unsigned bytes, 0 to 255.
TEST_F(SettingsFileTest, CodesAreWrittenAsUnsignedBytes) {
    settings_.WriteLine({-5, 200, 255, 128});
    EXPECT_EQ(ReadText(file_), "[PC]\nBaud=-5\nParity=200\nStopBits=255\nSize=128\n");
}

// Keys are matched case-insensitively within the first [pc] section and only their value text
// changes: the blanks before "=" in "  baud = 19200" stay. Missing keys follow the section's last
// key, before its blank line, with the file's CRLF endings; the final line without an ending stays
// as it was.
TEST_F(SettingsFileTest, WritesChangeOnlyTheirValuesAndKeepTheRestByteForByte) {
    WriteText(file_, "; QVM settings\r\n"
                     "[Other]\r\n"
                     "Baud=1\r\n"
                     "\r\n"
                     "[pc]\r\n"
                     "Unknown = x\r\n"
                     "  baud = 19200\r\n"
                     "# note\r\n"
                     "tray=0\r\n"
                     "\r\n"
                     "[Last]\r\n"
                     "k=v");
    settings_.WriteLine({9600, 0, 1, 7});
    settings_.WriteTray(true);
    EXPECT_EQ(ReadText(file_), "; QVM settings\r\n"
                               "[Other]\r\n"
                               "Baud=1\r\n"
                               "\r\n"
                               "[pc]\r\n"
                               "Unknown = x\r\n"
                               "  baud = 9600\r\n"
                               "# note\r\n"
                               "tray=1\r\n"
                               "Parity=0\r\n"
                               "StopBits=1\r\n"
                               "Size=7\r\n"
                               "\r\n"
                               "[Last]\r\n"
                               "k=v");
}

// One file before and after a single WriteTray(true).
struct AppendCase {
    const char* name;
    std::string before;
    std::string after; // once Tray has been written as true
};

void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }

class SettingsAppend : public SettingsFileTest, public testing::WithParamInterface<AppendCase> {};

TEST_P(SettingsAppend, AddsKeyOrSectionWhereItBelongs) {
    WriteText(file_, GetParam().before);
    settings_.WriteTray(true);
    EXPECT_EQ(ReadText(file_), GetParam().after);
}

// New lines take the file's line ending; a missing [PC] section is appended after a blank line,
// and a last line lacking an end first gets one. Blanks after the old value are dropped while
// those before it are kept.
const AppendCase AppendCases[] = {
    {"EmptySectionGetsKeyAfterHeader", "[PC]\n[Next]\nx=1\n", "[PC]\nTray=1\n[Next]\nx=1\n"},
    {"KeyGoesAfterLastKeyNotAfterBlankLines", "[PC]\nBaud=1\n\n; next\n[Next]\n",
     "[PC]\nBaud=1\nTray=1\n\n; next\n[Next]\n"},
    {"SameKeyInOtherSectionUntouched", "[Other]\nTray=5\n", "[Other]\nTray=5\n\n[PC]\nTray=1\n"},
    {"SectionAppendedAfterLastLineWithoutEnd", "[Other]\na=1", "[Other]\na=1\n\n[PC]\nTray=1\n"},
    {"SectionAfterTrailingBlankLine", "[Other]\r\na=1\r\n\r\n", "[Other]\r\na=1\r\n\r\n[PC]\r\nTray=1\r\n"},
    {"OnlyFirstOfRepeatedSectionsUsed", "[PC]\nBaud=1\n[X]\n[PC]\nTray=0\n",
     "[PC]\nBaud=1\nTray=1\n[X]\n[PC]\nTray=0\n"},
    {"BlanksAfterEqualsKept", "[PC]\nTray =  0  \n", "[PC]\nTray =  1\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsAppend, testing::ValuesIn(AppendCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The file is replaced, not edited in place, so its permission bits must be carried to the new
// file.
TEST_F(SettingsFileTest, ReplaceKeepsPermissionBits) {
    WriteText(file_, "[PC]\nTray=0\n");
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    settings_.WriteTray(true);
    EXPECT_EQ(fs::status(file_).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A run as root (sudo for a port) must not hand the user's file to root.
TEST_F(SettingsFileTest, ReplaceByRootKeepsTheOwnerAndGroup) {
    // Only root can give a file to another user, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    // As root, chown takes any numeric ids, whether or not such an account or group exists.
    const uid_t user = 65534; // nobody
    const gid_t group = 65533;
    WriteText(file_, "[PC]\nTray=0\n");
    ASSERT_EQ(::chown(file_.c_str(), user, group), 0);
    ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
    settings_.WriteTray(true);
    struct stat after {};
    ASSERT_EQ(::stat(file_.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, user);
    EXPECT_EQ(after.st_gid, group);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadText(file_), "[PC]\nTray=1\n");
}

// The program never follows a link it writes: a link planted at the
// settings file's name cannot steer the write anywhere else.
TEST_F(SettingsFileTest, AWriteReplacesASymbolicLinkAndLeavesWhatItPointsTo) {
    // After the write the name holds a plain file with the new text, and the link's target still
    // holds the old text.
    const auto real = folder_.Path() / "real.INI";
    WriteText(real, "[PC]\nTray=0\n");
    fs::create_symlink(real, file_);
    settings_.WriteTray(true);
    EXPECT_FALSE(fs::is_symlink(file_));
    EXPECT_EQ(ReadText(file_), "[PC]\nTray=1\n");
    EXPECT_EQ(ReadText(real), "[PC]\nTray=0\n");
}

// Folders missing above the file are created on the first write, mode 0700; a read beforehand
// creates none.
TEST_F(SettingsFileTest, FirstWriteCreatesTheMissingFoldersForTheOwnerOnly) {
    const auto state = folder_.Path() / "config";
    const auto file = state / "qvm-configurator" / "qvm-configurator.INI";
    const SettingsFile settings(file);
    EXPECT_EQ(settings.Read(), Defaults);
    EXPECT_FALSE(fs::exists(state)) << "reading must not create the folder";
    settings.WriteTray(true);
    EXPECT_EQ(ReadText(file), "[PC]\nTray=1\n");
    for (const auto& folder : {state, file.parent_path()})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    EXPECT_EQ(settings.Read(), Settings(19200, 2, 0, 8, true));
}

// ---- refused writes ----

void ExpectWriteError(const std::function<void()>& write, const fs::path& file, int reason) {
    try {
        write();
        ADD_FAILURE() << "the write did not fail";
    } catch (const SettingsWriteError& error) {
        EXPECT_STREQ(error.what(),
                     ("Cannot write settings file \"" + file.string() + "\": " + std::strerror(reason)).c_str());
        EXPECT_EQ(error.File(), file);
    }
}

TEST_F(SettingsFileTest, WriteBelowARegularFileFailsNamingTheFile) {
    const auto plain = folder_.Path() / "plain";
    WriteText(plain, "unchanged");
    const auto file = plain / "qvm.INI";
    // The parent is a regular file, so the error is ENOTDIR and the file above stays unchanged.
    ExpectWriteError([&] { SettingsFile(file).WriteTray(true); }, file, ENOTDIR);
    EXPECT_EQ(ReadText(plain), "unchanged");
}

TEST_F(SettingsFileTest, WriteBelowAFileInAMissingPathFailsNamingTheFile) {
    WriteText(folder_.Path() / "plain", "unchanged");
    const auto file = folder_.Path() / "plain" / "sub" / "qvm.INI";
    // ENOTDIR also comes when further folders are missing below the regular file, as creating
    // "sub" under it fails.
    ExpectWriteError([&] { SettingsFile(file).WriteTray(true); }, file, ENOTDIR);
}

TEST_F(SettingsFileTest, WriteOverAFolderFailsAndLeavesNothingBehind) {
    fs::create_directory(file_);
    WriteText(file_ / "inside", "kept");
    // A folder at the file's name gives EISDIR; the folder and its contents stay and no temporary
    // file is left beside it.
    ExpectWriteError([&] { settings_.WriteLine({}); }, file_, EISDIR);
    EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{file_.filename().string()});
    EXPECT_EQ(ReadText(file_ / "inside"), "kept");
}

// Tests run as root, which permission bits do not stop, so a file size limit
// makes the write itself fail half-way through the new content.
class FileSizeLimit {
public:
    // Lowers only the soft RLIMIT_FSIZE. SIGXFSZ is ignored first, so a write past the limit fails
    // with EFBIG and the test process is not killed.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Restores the limit before the handler, so the signal is never restored while the low limit
    // is still in place.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int);
};

TEST_F(SettingsFileTest, FailedGroupWriteLeavesOldFileWholeAndNoTemporaryFile) {
    const std::string old = "; old\n[PC]\nBaud=1200\nTray=1\n";
    WriteText(file_, old);
    {
        // The new text is longer than the old by more than 4 bytes (Baud grows by two digits and
        // Parity, StopBits and Size are added), so the write passes the limit; the inner scope
        // lifts the limit before the file is read back.
        const FileSizeLimit limit(old.size() + 4);
        ExpectWriteError([&] { settings_.WriteLine({115200, 0, 2, 5}); }, file_, EFBIG);
    }
    // A failed replacement leaves the old file byte for byte.
    EXPECT_EQ(ReadText(file_), old);
    EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{file_.filename().string()});
}

// ---- place ----

struct PathCase {
    const char* executable;
    const char* settings;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.executable << " -> " << c.settings; }

class SettingsPlace : public testing::TestWithParam<PathCase> {};

// With a writable executable folder and an empty environment, only the executable's last extension
// is replaced by ".INI", or ".INI" is added: "c.tar.gz" gives "c.tar.INI", "dir/name." gives
// "dir/name.INI", and dots in folder names are ignored.
TEST_P(SettingsPlace, ReplacesExtensionOfExecutable) {
    EXPECT_EQ(DefaultSettingsPath(GetParam().executable, true, {}), fs::path(GetParam().settings));
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsPlace,
                         testing::Values(PathCase{"/opt/x/qvm-configurator", "/opt/x/qvm-configurator.INI"},
                                         PathCase{"a.b/c.exe", "a.b/c.INI"}, PathCase{"a.b/c", "a.b/c.INI"},
                                         PathCase{"c.tar.gz", "c.tar.INI"}, PathCase{"/bin/qvm.ini", "/bin/qvm.INI"},
                                         PathCase{"dir/name.", "dir/name.INI"}));

struct FolderCase {
    const char* name;
    bool executableFolderWritable;
    SettingsEnvironment environment;
    const char* settings;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class SettingsFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(SettingsFolder, FollowsWritabilityThenEnvironment) {
    const auto& c = GetParam();
    EXPECT_EQ(DefaultSettingsPath("/usr/bin/qvm-configurator.bin", c.executableFolderWritable, c.environment),
              fs::path(c.settings));
}

// The name comes from the executable, "qvm-configurator.bin" giving "qvm-configurator.INI". Order:
// a writable executable folder; else directly in the first entry of a colon-separated state
// directory; else in a "qvm-configurator" folder under an absolute config home, or under
// HOME/.config when that is empty or relative; with nothing set, beside the executable.
const FolderCase FolderCases[] = {
    {"WritableFolderWinsOverEverything",
     true,
     {"/var/lib/a", "/home/u/cfg", "/home/u"},
     "/usr/bin/qvm-configurator.INI"},
    {"StateDirectoryFirstOfSeveral",
     false,
     {"/var/lib/a:/var/lib/b", "/home/u/cfg", "/home/u"},
     "/var/lib/a/qvm-configurator.INI"},
    {"ConfigHome", false, {"", "/home/u/cfg", "/home/u"}, "/home/u/cfg/qvm-configurator/qvm-configurator.INI"},
    {"RelativeConfigHomeIgnored",
     false,
     {"", "cfg", "/home/u"},
     "/home/u/.config/qvm-configurator/qvm-configurator.INI"},
    {"OnlyHome", false, {"", "", "/home/u"}, "/home/u/.config/qvm-configurator/qvm-configurator.INI"},
    {"NothingLeavesItBesideTheExecutable", false, {}, "/usr/bin/qvm-configurator.INI"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFolder, testing::ValuesIn(FolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    // The old value is copied into a string at once, since the pointer getenv returns may be
    // invalidated by the setenv that follows.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value, 1);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    // Puts back the old value, or removes the variable if it was not set before.
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Not copied, so the name must outlive the object; the tests pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SettingsPlace, EnvironmentComesFromItsVariables) {
    const ScopedVariable state("STATE_DIRECTORY", "/var/lib/q");
    const ScopedVariable config("XDG_CONFIG_HOME", "/c");
    const ScopedVariable home("HOME", "/h");
    // The environment fields are read from STATE_DIRECTORY, XDG_CONFIG_HOME and HOME.
    const auto environment = SettingsEnvironment::Current();
    EXPECT_EQ(environment.stateDirectory, "/var/lib/q");
    EXPECT_EQ(environment.configHome, "/c");
    EXPECT_EQ(environment.home, "/h");
}

TEST(SettingsPlace, CommandLineFileWinsElseBesideAWritableExecutable) {
    // A path given on the command line is returned unchanged; without one, the file lands beside
    // the test binary, which needs the build folder to be writable.
    const auto executable = RunningExecutablePath();
    EXPECT_EQ(ResolveSettingsPath(fs::path("/etc/qvm.ini"), executable), fs::path("/etc/qvm.ini"));
    EXPECT_EQ(ResolveSettingsPath(std::nullopt, executable), executable.parent_path() / "settings_test.INI");
}

// RunningExecutablePath yields the absolute path of this test binary, a regular file named
// settings_test.
TEST(SettingsPlace, RunningExecutableIsThisTest) {
    const auto executable = RunningExecutablePath();
    EXPECT_TRUE(executable.is_absolute());
    EXPECT_EQ(executable.filename(), "settings_test");
    EXPECT_TRUE(fs::is_regular_file(executable));
}

} // namespace
} // namespace qvm
