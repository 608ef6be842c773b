// What every file the program writes (settings, backups) may be: a regular
// file or a new name. Anything else at the name is refused and left as it
// was; a link is replaced itself, never followed.
#include "FileContents.h"
#include "FileText.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace qvm {
namespace {

namespace fs = std::filesystem;

// User id 65534 is the user the test hands links to. lchown to another user needs root, hence
// needsRoot on the case that uses it.
constexpr uid_t kOtherUser = 65534; // nobody

// What a name holds, in words the table compares.
std::string Kind(const fs::path& name) {
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0)
        return "nothing";
    if (S_ISLNK(status.st_mode))
        return "link to " + fs::read_symlink(name).filename().string();
    if (S_ISREG(status.st_mode))
        return "file \"" + test::ReadText(name) + "\"";
    if (S_ISDIR(status.st_mode))
        return "folder";
    if (S_ISFIFO(status.st_mode))
        return "FIFO";
    if (S_ISSOCK(status.st_mode))
        return "socket";
    if (S_ISCHR(status.st_mode))
        return "device " + std::to_string(major(status.st_rdev)) + "," + std::to_string(minor(status.st_rdev));
    return "other";
}

class FileReplace : public ::testing::Test {
protected:
    // Each test gets a victim file outside the shared folder, owner read/write only and holding
    // "root's". Every case checks that no write reaches it.
    void SetUp() override {
        fs::create_directory(root_);
        fs::create_directory(elsewhere_);
        test::WriteText(elsewhere_ / "victim", "root's");
        fs::permissions(elsewhere_ / "victim", fs::perms::owner_read | fs::perms::owner_write);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The pid keeps concurrent test processes from sharing a folder.
    const fs::path root_ = fs::temp_directory_path() / ("qvm-replace-" + std::to_string(::getpid()));
    const fs::path folder_ = root_ / "shared";
    const fs::path elsewhere_ = root_ / "elsewhere";
};

// plant puts something at the name before the write. result is the error code ReplaceFileContents
// must return, empty for success. left is Kind's text for the name afterwards.
struct TargetCase {
    std::string_view what;
    std::function<void(const fs::path& name, const fs::path& victim)> plant;
    std::error_code result;
    std::string_view left;  // what the name holds afterwards
    bool needsRoot = false; // mknod and chown
};

TEST_F(FileReplace, WritesARegularFileOrANewNameAndRefusesEverythingElse) {
    const std::error_code done;
    // Non-regular entries give FileRefusal::NotRegular as an error_code, while a folder gives
    // errc::is_a_directory instead.
    const std::error_code notRegular = FileRefusal::NotRegular;
    const std::error_code folder = std::make_error_code(std::errc::is_a_directory);
    const TargetCase cases[] = {
        {"a regular file", [](auto& name, auto&) { test::WriteText(name, "old"); }, done, "file \"new\""},
        {"a new name", [](auto&, auto&) {}, done, "file \"new\""},
        {"a device node", [](auto& name, auto&) { ASSERT_EQ(::mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
         notRegular, "device 1,3", true},
        {"a FIFO", [](auto& name, auto&) { ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0); }, notRegular, "FIFO"},
        {"a socket",
         [](auto& name, auto&) {
             // Binding a Unix socket creates a socket entry at the name that stays after close.
             // The copy bound of size minus one keeps a terminator from the zeroed address.
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
             ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(s);
         },
         notRegular, "socket"},
        {"a folder", [](auto& name, auto&) { fs::create_directory(name); }, folder, "folder"},
        {"a link to a file", [](auto& name, auto& victim) { fs::create_symlink(victim, name); }, done, "file \"new\""},
        {"a dangling link", [](auto& name, auto& victim) { fs::create_symlink(victim.string() + "-none", name); }, done,
         "file \"new\""},
        {"a link to a device", [](auto& name, auto&) { fs::create_symlink("/dev/null", name); }, done, "file \"new\""},
        // What the kernel's protected_symlinks guards against, whatever the
        // system's setting: another user's link in a shared sticky folder.
        {"another user's link in a sticky folder",
         [](auto& name, auto& victim) {
             // The shared folder is made open to all with the sticky bit, and the link is handed
             // to another user. The write must still replace the link itself with a regular file.
             fs::permissions(name.parent_path(), fs::perms::all | fs::perms::sticky_bit);
             fs::create_symlink(victim, name);
             ASSERT_EQ(::lchown(name.c_str(), kOtherUser, kOtherUser), 0);
         },
         done, "file \"new\"", true},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Root-only cases are skipped with a printed note instead of failing.
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped without root: %s\n", std::string(c.what).c_str());
            continue;
        }
        // Each case starts from a fresh empty folder, removed at the end of the iteration.
        fs::create_directory(folder_);
        const fs::path name = folder_ / "site.json";
        c.plant(name, elsewhere_ / "victim");
        EXPECT_EQ(ReplaceFileContents(name, "new"), c.result);
        EXPECT_EQ(Kind(name), c.left);
        // Only site.json may remain, whether the write succeeded or was refused, so any temporary
        // name used along the way is gone.
        EXPECT_EQ(test::FolderEntries(folder_), std::vector<std::string>{"site.json"}) << "no temporary file left";
        EXPECT_EQ(test::ReadText(elsewhere_ / "victim"), "root's") << "nothing written through a link";
        EXPECT_FALSE(fs::exists(elsewhere_ / "victim-none")) << "no file created through a link";
        // /dev/null must still be a character device after the case that links to it.
        EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
        fs::remove_all(folder_);
    }
}

// umask(0) would let a default mode through unmasked. OwnerOnly must still give owner read/write,
// both for a new file and for one already opened to everyone. The old mask is restored before the
// last checks.
TEST_F(FileReplace, OwnerOnlyIsForTheOwnerWhateverWasThereAndTheUmask) {
    const fs::path file = elsewhere_ / "password";
    const mode_t mask = ::umask(0);
    // An empty error_code converts to false, so EXPECT_FALSE means success.
    EXPECT_FALSE(ReplaceFileContents(file, "new", FileAccess::OwnerOnly));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(file, fs::perms::all);
    EXPECT_FALSE(ReplaceFileContents(file, "newer", FileAccess::OwnerOnly));
    ::umask(mask);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(test::ReadText(file), "newer");
}

} // namespace
} // namespace qvm
