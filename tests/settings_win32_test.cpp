// The settings file on Windows, under Wine: the same file as on Linux,
// written through the Windows calls, and its place when the program's own
// folder cannot take it.
#include "FileText.h"
#include "IniFile.h"
#include "SettingsFile.h"
#include "SettingsPath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace qvm {
namespace {

namespace fs = std::filesystem;
using test::FolderEntries;
using test::ReadText;
using test::WriteText;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class SettingsWin32Test : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("qvm-settings-" + std::to_string(GetCurrentProcessId()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        file_ = folder_ / "qvm-configurator.INI";
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::string WriteFailure(const std::function<void()>& write) {
        try {
            write();
        } catch (const SettingsWriteError& error) {
            return error.what();
        }
        return "no failure";
    }

    fs::path folder_;
    fs::path file_;
};

// Read on a path with no file gives default-constructed StoredSettings, and the file must still be
// absent afterwards.
TEST_F(SettingsWin32Test, MissingFileGivesDefaultsAndWritesCreateItKeepingWhatIsThere) {
    const SettingsFile settings(file_);
    EXPECT_EQ(settings.Read(), StoredSettings{});
    EXPECT_FALSE(fs::exists(file_)) << "reading must not create the file";

    // The file starts with CRLF line ends, a comment line and a second section. The expected text
    // shows that the two writes add their keys inside [PC] after Baud, keep CRLF, and leave the
    // comment and [Other] untouched.
    WriteText(file_, "; kept\r\n[PC]\r\nBaud=1200\r\n[Other]\r\nx=1\r\n");
    settings.WriteLine({9600, 0, 1, 7});
    settings.WriteTray(true);
    EXPECT_EQ(ReadText(file_),
              "; kept\r\n[PC]\r\nBaud=9600\r\nParity=0\r\nStopBits=1\r\nSize=7\r\nTray=1\r\n[Other]\r\nx=1\r\n");
    // Read returns the line settings and the tray flag just written, while the last two fields
    // keep their defaults.
    EXPECT_EQ(settings.Read(), (StoredSettings{{9600, 0, 1, 7}, true, {}, 0}));
    // The folder may hold only the settings file after the writes.
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{file_.filename().string()})
        << "no temporary file may stay behind";
}

TEST_F(SettingsWin32Test, FirstWriteCreatesTheMissingFolders) {
    const fs::path file = folder_ / "QVM Configurator" / "deeper" / "qvm-configurator.INI";
    // A file made from nothing gets bare "\n" line ends, unlike the CRLF kept above, and every
    // missing folder on its path is created first.
    SettingsFile(file).WriteTray(false);
    EXPECT_EQ(ReadText(file), "[PC]\nTray=0\n");
}

// A device or a folder is no settings file: refused by name before anything
// is read, or read as missing.
TEST_F(SettingsWin32Test, ReadRefusesADeviceAndTakesAFolderAsNoFile) {
    try {
        // "NUL" names a Windows device, so Read must throw SettingsReadError with exactly this
        // message instead of reading it.
        SettingsFile("NUL").Read();
        ADD_FAILURE() << "read without complaint";
    } catch (const SettingsReadError& error) {
        EXPECT_STREQ(error.what(), "Cannot use settings file \"NUL\": not a regular file");
    }
    // A folder standing at the settings path reads as defaults, not as an error.
    fs::create_directory(file_);
    EXPECT_EQ(SettingsFile(file_).Read(), StoredSettings{});
}

TEST_F(SettingsWin32Test, RefusedWritesNameTheFileAndChangeNothing) {
    const fs::path plain = folder_ / "plain";
    WriteText(plain, "unchanged");
    // The parent of below is a regular file, so no folder can be made there. The write must fail
    // with a message naming the full path and leave plain as it was.
    const fs::path below = plain / "qvm.INI";
    EXPECT_THAT(WriteFailure([&] { SettingsFile(below).WriteTray(true); }),
                StartsWith("Cannot write settings file \"" + below.string() + "\": "));
    EXPECT_EQ(ReadText(plain), "unchanged");

    // A folder with content sits at the file's own path: the write is refused, and the folder and
    // its file stay.
    fs::create_directory(file_);
    WriteText(file_ / "inside", "kept");
    EXPECT_THAT(WriteFailure([&] { SettingsFile(file_).WriteLine({}); }),
                StartsWith("Cannot write settings file \"" + file_.string() + "\": "));
    EXPECT_EQ(ReadText(file_ / "inside"), "kept");
    // Only these two entries remain, so a failed write leaves no temporary file behind.
    EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{"plain", file_.filename().string()}));
}

TEST_F(SettingsWin32Test, SettingsGoBesideTheProgramElseIntoAppData) {
    const SettingsEnvironment environment{"C:\\Users\\op\\AppData\\Roaming"};
    // With true, the settings sit beside the executable under the same stem with an .INI
    // extension.
    EXPECT_EQ(DefaultSettingsPath("C:\\Tools\\qvm-configurator.exe", true, environment),
              fs::path("C:\\Tools\\qvm-configurator.INI"));
    // With false, they go under "QVM Configurator" in the environment's AppData folder.
    EXPECT_EQ(DefaultSettingsPath("C:\\Program Files\\QVM Configurator\\qvm-configurator.exe", false, environment),
              fs::path("C:\\Users\\op\\AppData\\Roaming\\QVM Configurator\\qvm-configurator.INI"));
    EXPECT_EQ(DefaultSettingsPath("C:\\Program Files\\QVM Configurator\\qvm-configurator.exe", false, {}),
              fs::path("C:\\Program Files\\QVM Configurator\\qvm-configurator.INI"))
        << "without %APPDATA% it stays, and writing it then names the reason";

    // An existing folder this process can write takes the settings, and a missing one does not.
    EXPECT_TRUE(ExecutableFolderTakesSettings(folder_));
    EXPECT_FALSE(ExecutableFolderTakesSettings(folder_ / "missing"));
    const wchar_t* programFiles = _wgetenv(L"ProgramFiles");
    ASSERT_NE(programFiles, nullptr);
    // A folder this process can write, so that only its place refuses it.
    const fs::path installed = fs::path(programFiles) / "QVM Configurator settings test";
    fs::create_directories(installed);
    WriteText(installed / "probe", "written");
    // The probe is read back before the folder is removed, and the asserts come only after
    // remove_all, so a failing check leaves nothing in Program Files.
    const bool writable = ReadText(installed / "probe") == "written";
    const bool taken = ExecutableFolderTakesSettings(installed);
    fs::remove_all(installed);
    ASSERT_TRUE(writable) << "the test's Program Files folder must be writable";
    EXPECT_FALSE(taken) << "an installed program keeps its settings out of Program Files";
    // An explicitly given path is returned as it is, whatever the executable's place.
    EXPECT_EQ(ResolveSettingsPath(fs::path("D:\\qvm.ini"), "C:\\Tools\\qvm-configurator.exe"), fs::path("D:\\qvm.ini"));
}

} // namespace
} // namespace qvm
