// The line-settings sweep without a port: its order of line settings and
// addresses, its reply timeouts, and a device that answers only on its own
// line, parity included (which a pseudo-terminal cannot hold).
#include "LineSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qvm {
namespace {

constexpr std::uint8_t kNone = 0, kOdd = 1, kEven = 2;

LineSettings Line(std::int32_t baud, std::uint8_t parity, std::uint8_t stopBits = 0, std::uint8_t dataBits = 8) {
    return {baud, parity, stopBits, dataBits};
}

std::string Text(const LineSettings& line) {
    return std::to_string(line.BaudRate) + "NOE"[line.ParityCode];
}

std::vector<std::string> Texts(const std::vector<LineSettings>& lines) {
    std::vector<std::string> texts;
    for (const LineSettings& line : lines)
        texts.push_back(Text(line));
    return texts;
}

TEST(LineSweepOrder, TheLineInUseFirstThenTheCommonOnesThenTheRest) {
    const std::vector<std::string> fromDefault{
        "19200E", "9600N",  "9600E",  "19200N", "38400E", "38400N", "115200E", "115200N", "57600E",
        "57600N", "4800E",  "4800N",  "2400E",  "2400N",  "1200E",  "1200N",   "14400E",  "14400N",
        "19200O", "9600O",  "38400O", "115200O", "57600O", "4800O", "2400O",   "1200O",   "14400O"};
    EXPECT_EQ(Texts(SweepLines(Line(19200, kEven))), fromDefault);

    // Another line in use moves to the front; two stop bits and 7 data bits
    // are tried as 1 and 8, and the settings stay 27.
    std::vector<std::string> fromOdd = fromDefault;
    std::erase(fromOdd, "2400O");
    fromOdd.insert(fromOdd.begin(), "2400O");
    EXPECT_EQ(Texts(SweepLines(Line(2400, kOdd, 2, 7))), fromOdd);
    for (const LineSettings& line : SweepLines(Line(2400, kOdd, 2, 7))) {
        EXPECT_EQ(line.StopBitsCode, 0);
        EXPECT_EQ(line.DataBits, 8);
    }
    // An even line other than the default one moves to the front as well.
    std::vector<std::string> fromEven = fromDefault;
    std::erase(fromEven, "9600E");
    fromEven.insert(fromEven.begin(), "9600E");
    EXPECT_EQ(Texts(SweepLines(Line(9600, kEven))), fromEven);
    // A parity with no code (an unreadable settings file) adds nothing.
    EXPECT_EQ(Texts(SweepLines(Line(9600, 255))), fromDefault);
}

TEST(LineSweepOrder, LikelyAddressesFirstTheRestInTheSecondPass) {
    struct Case {
        std::uint8_t lastUsed;
        std::vector<std::uint8_t> likely;
    };
    const Case cases[] = {
        {0, {1, 2, 3, 247}}, {1, {1, 2, 3, 247}}, {247, {247, 1, 2, 3}}, {9, {9, 1, 2, 3, 247}}, {248, {1, 2, 3, 247}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.lastUsed));
        EXPECT_EQ(LikelyAddresses(c.lastUsed), c.likely);
        const std::vector<std::uint8_t> others = OtherAddresses(c.likely);
        EXPECT_EQ(others.size() + c.likely.size(), 247u);
        for (const std::uint8_t a : c.likely)
            EXPECT_EQ(std::count(others.begin(), others.end(), a), 0);
    }
}

TEST(LineSweepTimeout, TheSearchsTimeoutPlusRequestAndReplyOnTheWire) {
    struct Case {
        LineSettings line;
        std::int32_t timeoutMs;
    };
    // 15 bytes of 11 bits with parity, 10 without.
    const Case cases[] = {
        {Line(1200, kEven), 150 + 138}, {Line(1200, kNone), 150 + 125}, {Line(9600, kOdd), 150 + 18},
        {Line(19200, kEven), 150 + 9},  {Line(115200, kNone), 150 + 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SweepReplyTimeoutMs(150, c.line), c.timeoutMs) << Text(c.line);
    EXPECT_EQ(SweepReplyTimeoutMs(20, Line(1200, kEven)), 20 + 138) << "fast timing keeps the wire time";
}

TEST(LineSweepTimeout, ACompleteSilentSweepStaysUnderTwentyFiveMinutes) {
    const auto duration =
        SilentSweepDuration(Line(19200, kEven), [](const LineSettings& line) { return SweepReplyTimeoutMs(150, line); });
    EXPECT_EQ(SweepProbeCount(Line(19200, kEven)), 27 * 247);
    EXPECT_GT(duration, std::chrono::minutes(19));
    EXPECT_LT(duration, std::chrono::minutes(25));
}

// A device on one line setting and address, as the sweep's port sees it.
struct FakeLine {
    FakeLine(LineSettings line, std::uint8_t slave) : deviceLine(line), deviceSlave(slave) {}

    LineSettings deviceLine;
    std::uint8_t deviceSlave;

    LineSettings current{};
    std::vector<std::string> used; // "19200E 1 of 27"
    std::vector<SweepPlace> places;
    int probes = 0;
    int lastProgress = 0;
    int secondPasses = 0;

    SweepSteps Steps() {
        return {.useLine =
                    [this](const LineSettings& line, const SweepPlace& place) {
                        current = line;
                        places.push_back(place);
                        used.push_back(Text(line) + " " + std::to_string(place.setting) + " of " +
                                       std::to_string(place.settings));
                    },
                // Slower lines wait longer, so that the time left tells the lines apart.
                .replyTimeoutMs = [](const LineSettings& line) { return line.BaudRate >= 9600 ? 10 : 20; },
                .probe =
                    [this](std::uint8_t slave) {
                        ++probes;
                        return current == deviceLine && slave == deviceSlave;
                    },
                .progress = [this](int done) { lastProgress = done; },
                .secondPass = [this] { ++secondPasses; }};
    }
};

TEST(LineSweepRun, StopsAtTheFirstDeviceOnItsOwnLineAndAddress) {
    struct Case {
        const char* name;
        LineSettings device;
        std::uint8_t slave;
        std::uint8_t lastUsed;
        int probes;           // made until found
        int linesUsed;        // over both passes
        int secondPasses;
    };
    const Case cases[] = {
        // 115200 odd is the 22nd setting; 4 likely addresses on each before.
        {"OddParityAtALikelyAddress", Line(115200, kOdd), 247, 0, 21 * 4 + 4, 22, 0},
        // Even and none apart: 4800 none is 12th, after 4800 even; the
        // address last used is asked first on each line.
        {"NoParityAtTheLastUsedAddress", Line(4800, kNone), 9, 9, 11 * 5 + 1, 12, 0},
        // Address 9 unknown: the whole first pass, then the second to 9600 none
        // (2nd), where 9 comes after 4 to 8.
        {"UnlikelyAddressInTheSecondPass", Line(9600, kNone), 9, 0, 27 * 4 + 243 + 6, 27 + 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLine port{c.device, c.slave};
        const auto found = RunLineSweep(Line(19200, kEven), c.lastUsed, port.Steps());
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->line, c.device);
        EXPECT_EQ(found->slave, c.slave);
        EXPECT_EQ(port.probes, c.probes);
        EXPECT_EQ(port.lastProgress, c.probes);
        EXPECT_EQ(static_cast<int>(port.used.size()), c.linesUsed);
        EXPECT_EQ(port.secondPasses, c.secondPasses);
        EXPECT_EQ(port.used.front(), "19200E 1 of 27");
    }
}

TEST(LineSweepRun, NothingFoundAfterEveryAddressOnEveryLine) {
    FakeLine port{Line(19200, kEven, 0, 7), 1}; // 7 data bits: never tried
    EXPECT_FALSE(RunLineSweep(Line(19200, kEven), 0, port.Steps()).has_value());
    EXPECT_EQ(port.probes, 27 * 247);
    EXPECT_EQ(port.lastProgress, SweepProbeCount(Line(19200, kEven)));
    EXPECT_EQ(port.used.size(), 54u);
    EXPECT_EQ(port.used[27], "19200E 1 of 27") << "the second pass starts again from the first line";
    EXPECT_EQ(port.secondPasses, 1);
}

// What the operator sees of a silent sweep: the pass, the setting within it
// and the longest it can still take, which only ever shrinks, across the
// passes too. Nine of the 27 settings are below 9600 bit/s (20 ms a probe).
TEST(LineSweepRun, PlaceCountsTheWholeSweep) {
    FakeLine port{Line(19200, kEven, 0, 7), 1};
    RunLineSweep(Line(19200, kEven), 0, port.Steps());
    ASSERT_EQ(port.places.size(), 54u);
    constexpr int kSlowLines = 9;
    constexpr int kFastLines = 27 - kSlowLines;
    constexpr int kWhole = kFastLines * 247 * 10 + kSlowLines * 247 * 20; // 88.92 s
    struct Row {
        std::size_t index;
        SweepPlace place;
        const char* text;
    };
    const Row rows[] = {
        {0, {1, 2, 1, 27, std::chrono::milliseconds(kWhole)}, "pass 1 of 2, setting 1 of 27, at most 1 min 29 s left"},
        {1, {1, 2, 2, 27, std::chrono::milliseconds(kWhole - 4 * 10)},
         "pass 1 of 2, setting 2 of 27, at most 1 min 29 s left"},
        {27, {2, 2, 1, 27, std::chrono::milliseconds(kWhole - (kFastLines * 10 + kSlowLines * 20) * 4)},
         "pass 2 of 2, setting 1 of 27, at most 1 min 28 s left"},
        {53, {2, 2, 27, 27, std::chrono::milliseconds(243 * 10)}, "pass 2 of 2, setting 27 of 27, at most 3 s left"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(port.places[row.index], row.place);
        EXPECT_EQ(SweepPlaceText(port.places[row.index]), row.text);
    }
    for (std::size_t n = 1; n < port.places.size(); ++n)
        EXPECT_LT(port.places[n].left, port.places[n - 1].left) << "at " << n;
}

} // namespace
} // namespace qvm
