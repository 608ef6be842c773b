/*
 * Tests the web password rules and where a server's password comes from. WeakPasswordReason grades
 * a text and explains a refusal, and NewWebPassword makes random grouped passwords.
 * ChooseWebPassword picks a password from the listen address and QVM_WEB_PASSWORD, and it takes
 * the file reader as a callback, so the table tests count calls to it instead of touching disk.
 * KeptWebPassword makes or reads the password file. Its tests run in a fresh temporary folder and
 * check the file's contents, mode and owner, and that anything at the file's name other than a
 * private regular file is refused.
 */
#include "WebPassword.h"
#include "WebPasswordChoice.h"
#include "WebPasswordFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>

namespace qvm {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each case holds a text and whether WeakPasswordReason must return no reason. The refusal message
// names a minimum of 12, so an 11-character mix still fails, and 24 repeats of one character fail
// too. The bit counts in the comments match 12 times log2 of the character pool: 26 small letters
// give about 56 bits, and 36 letters and digits give about 62.
TEST(WebPasswordRule, TellsStrongFromWeak) {
    const struct {
        const char* password;
        bool strong;
    } cases[] = {
        {"", false},
        {"vokem", false},
        {"Tr0ub4dor&3", false},            // 11 characters
        {"aaaaaaaaaaaaaaaaaaaaaaaa", false}, // long, one character over and over
        {"111111111111111111111111", false},
        {"abcdefghijkl", false}, // 12 small letters: 56 bits
        {"abcdefghijk1", true},  // with a digit: 62 bits
        {"correct horse battery", true},
        {"7kd3q-x9mfa-2hwpe-rt4nc", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!web::WeakPasswordReason(c.password).has_value(), c.strong) << c.password;
    EXPECT_THAT(*web::WeakPasswordReason("vokem"), HasSubstr("has 5 characters; it needs at least 12"));
}

TEST(WebPasswordRule, MadePasswordsAreRandomReadableAndStrong) {
    // The alphabet is the digits 2 to 9 and the small letters except i, l and o, 31 characters in
    // all. Four groups of five are joined by dashes, 23 characters in all.
    const std::regex form("[2-9a-hj-km-np-z]{5}(-[2-9a-hj-km-np-z]{5}){3}");
    const std::string first = web::NewWebPassword();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_FALSE(web::WeakPasswordReason(first).has_value());
    EXPECT_NE(first, web::NewWebPassword());
}

// Which password a server gets, by where it listens and what
// QVM_WEB_PASSWORD holds; keptPassword stands for the file.
TEST(WebPasswordChoiceTable, OnlyAStrongPasswordGuardsANetwork) {
    // A nullptr password means ChooseWebPassword must throw. A true made means the password came
    // from the kept file, which must then have been read exactly once.
    const struct {
        const char* what;
        const char* listen;
        std::optional<std::string> variable;
        const char* password; // nullptr: refused
        bool made;
    } cases[] = {
        {"unset, on a network: made and kept", "0.0.0.0", std::nullopt, "kept-password-123", true},
        {"the default given for a network", "192.168.1.20", "vokem", nullptr, false},
        {"empty", "0.0.0.0", "", nullptr, false},
        {"short", "0.0.0.0", "S3cret!", nullptr, false},
        {"long and weak", "::", "aaaaaaaaaaaaaaaaaaaa", nullptr, false},
        {"strong", "0.0.0.0", "correct horse battery", "correct horse battery", false},
        {"a made one given", "0.0.0.0", "7kd3q-x9mfa-2hwpe-rt4nc", "7kd3q-x9mfa-2hwpe-rt4nc", false},
        {"unset, on loopback: the default", "127.0.0.1", std::nullopt, "vokem", false},
        {"weak, on loopback: as given", "::1", "abc", "abc", false},
        {"empty, on loopback", "localhost", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int kept = 0;
        // Counts its calls so the test can require that only the unset-on-a-network case reads or
        // makes the file.
        const auto keptPassword = [&kept] {
            ++kept;
            return std::string("kept-password-123");
        };
        // A refusal must name the listen address and say how to set a long enough password.
        if (!c.password) {
            try {
                ChooseWebPassword(c.listen, c.variable, keptPassword);
                ADD_FAILURE() << "not refused";
            } catch (const std::runtime_error& e) {
                EXPECT_THAT(e.what(), HasSubstr("The web server would listen on " + std::string(c.listen) +
                                                ", open to the network, with "));
                EXPECT_THAT(e.what(), HasSubstr("Set the environment variable QVM_WEB_PASSWORD to a password of "
                                                "at least 12 characters"));
            }
            continue;
        }
        const WebPasswordChoice choice = ChooseWebPassword(c.listen, c.variable, keptPassword);
        EXPECT_EQ(choice.password, c.password);
        EXPECT_EQ(choice.made, c.made);
        EXPECT_EQ(kept, c.made ? 1 : 0) << "the file is only touched for a made password";
    }
}

class WebPasswordFileTest : public ::testing::Test {
protected:
    // Each test gets its own folder, named by the run's random seed and the test name, and cleared
    // first so leftovers from an earlier run can't change the result. The file sits in a settings
    // folder that doesn't exist yet, so KeptWebPassword must create it.
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("qvm-password-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        file = folder / "settings" / "qvm.web-password";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Calls KeptWebPassword expecting a runtime_error and returns its message. If nothing is
    // thrown it records a failure and returns an empty string, so the substring checks after it
    // fail too.
    std::string Refusal() {
        try {
            KeptWebPassword(file);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        ADD_FAILURE() << "not refused";
        return {};
    }

    fs::path folder;
    fs::path file;
};

// The first call creates the folders and the file, and the second must read back the same text.
// The file's first line holds it, no .new draft remains, and on POSIX the file is mode 0600 and
// owned by the effective user.
TEST_F(WebPasswordFileTest, MadeOnceOwnerOnlyAndKeptAcrossStarts) {
    const std::string made = KeptWebPassword(file);
    EXPECT_FALSE(web::WeakPasswordReason(made).has_value());
    EXPECT_EQ(KeptWebPassword(file), made) << "the next start reads it";
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, made);
    EXPECT_FALSE(fs::exists(fs::path(file) += ".new")) << "no draft left";
#ifndef _WIN32
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, ::geteuid());
#endif
}

TEST_F(WebPasswordFileTest, AWeakPasswordInTheFileIsRefusedWithTheFix) {
    fs::create_directories(file.parent_path());
    // Lets KeptWebPassword create the file with its usual kind and mode, then overwrites only its
    // content, so the weak text alone is what gets refused.
    KeptWebPassword(file);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(file, std::ios::trunc) << "vokem\n";
    EXPECT_THAT(Refusal(), HasSubstr("has 5 characters; it needs at least 12. Delete the file to have the program "
                                     "make a new one."));
}

#ifndef _WIN32
// Nothing at the name but a regular file of the user's own, readable by
// nobody else, is read, and nothing there is ever replaced.
TEST_F(WebPasswordFileTest, RefusesWhatIsNotAPrivateRegularFile) {
    // Lies beside the settings folder and is used only by the link cases. The 24 bytes written to
    // it, 23 characters and a newline, are checked again after each refusal.
    const fs::path target = folder / "elsewhere";
    const struct {
        const char* what;
        std::function<void()> make;
        const char* cause;
    } cases[] = {
        {"a link to a file",
         [&] {
             std::ofstream(target) << "7kd3q-x9mfa-2hwpe-rt4nc\n";
             fs::create_symlink(target, file);
         },
         "it is a symbolic link"},
        {"a dangling link", [&] { fs::create_symlink(target, file); }, "it is a symbolic link"},
        {"a folder", [&] { fs::create_directory(file); }, "it is not a regular file"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "it is not a regular file"},
        {"readable by others",
         [&] {
             std::ofstream(file) << "7kd3q-x9mfa-2hwpe-rt4nc\n";
             fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
         },
         "others may read or change it. Make it private with chmod 600, or delete it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so a target or link left by the previous case
        // can't leak in.
        fs::remove_all(folder);
        fs::create_directories(file.parent_path());
        c.make();
        EXPECT_THAT(Refusal(), HasSubstr(c.cause));
        // The target may exist only where the case wrote it itself. For the dangling link, this
        // proves that nothing was created through the link.
        EXPECT_EQ(fs::exists(target), c.what == std::string("a link to a file")) << "nothing made through a link";
        if (fs::exists(target)) {
            EXPECT_EQ(fs::file_size(target), 24u) << "the link's target is untouched";
        }
    }
}
#endif

} // namespace
} // namespace qvm
