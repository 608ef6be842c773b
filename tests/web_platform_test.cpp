// The web front's platform calls, one file per platform behind them: a file
// opened for a streamed answer and the random source of the session keys.
#include "OpenFile.h"
#include "SystemRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace qvm::web {
namespace {

namespace fs = std::filesystem;

class OpenFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per case: ctest runs the cases side by side.
        folder = fs::temp_directory_path() /
                 (std::string("qvm-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder / "sub");
        std::ofstream(folder / "page.html", std::ios::binary) << "<p>five</p>";
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(OpenFileTest, OpensARegularFileWithItsSizeAndHandsItOver) {
    OpenFile file = OpenFile::ForReading(folder / "page.html");
    ASSERT_TRUE(file);
    EXPECT_EQ(file.Size(), 11u);

    OpenFile moved = std::move(file);
    EXPECT_FALSE(file);
    EXPECT_EQ(moved.Size(), 11u);

    boost::beast::file body = moved.Release();
    EXPECT_FALSE(moved);
    boost::beast::error_code error;
    std::array<char, 16> bytes{};
    EXPECT_EQ(body.read(bytes.data(), bytes.size(), error), 11u);
    EXPECT_FALSE(error);
    EXPECT_EQ(std::string(bytes.data(), 11), "<p>five</p>");
}

TEST_F(OpenFileTest, RefusesWhatIsNotARegularFile) {
    EXPECT_FALSE(OpenFile::ForReading(folder / "missing.html"));
    EXPECT_FALSE(OpenFile::ForReading(folder / "sub"));
}

TEST_F(OpenFileTest, RefusesASymbolicLink) {
    std::error_code ec;
    fs::create_symlink(folder / "page.html", folder / "link.html", ec);
    if (ec)
        GTEST_SKIP() << "no symbolic links here: " << ec.message();
    EXPECT_FALSE(OpenFile::ForReading(folder / "link.html"));
}

// Where the opened file really is decides, a folder link on the way
// resolved: GetFinalPathNameByHandleW on Windows, the kernel's name on Linux.
TEST_F(OpenFileTest, WithAFenceOpensOnlyWhatReallyLiesInsideIt) {
    const fs::path fence = folder / "fence";
    fs::create_directories(fence);
    std::ofstream(fence / "in.html", std::ios::binary) << "in";
    EXPECT_TRUE(OpenFile::ForReading(fence / "in.html", fence));
    EXPECT_FALSE(OpenFile::ForReading(folder / "page.html", fence));
    EXPECT_FALSE(OpenFile::ForReading(fence / "in.html", fence / "in.html")) << "a file is no folder to be inside of";

    std::error_code ec;
    fs::create_directory_symlink(folder, fence / "out", ec);
    if (ec)
        GTEST_SKIP() << "no folder links here: " << ec.message();
    EXPECT_FALSE(OpenFile::ForReading(fence / "out" / "page.html", fence));
    EXPECT_TRUE(OpenFile::ForReading(fence / "out" / "page.html")) << "without a fence the link is followed";
    EXPECT_TRUE(OpenFile::ForReading(fence / "out" / "fence" / "in.html", fence)) << "back inside";
}

TEST(SystemRandomTest, FillsEveryByteAndNeverRepeats) {
    std::array<std::uint8_t, 64> first{};
    std::array<std::uint8_t, 64> second{};
    SystemRandomBytes(first.data(), first.size());
    SystemRandomBytes(second.data(), second.size());
    EXPECT_NE(first, second);
    EXPECT_NE(first, decltype(first){});
}

} // namespace
} // namespace qvm::web
