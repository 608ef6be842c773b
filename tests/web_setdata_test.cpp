/*
 * Tests the "/setdata.cgi" form endpoint and the integer parsing behind it. Each accepted
 * "key:value" post queues exactly one register write and records a Queued write state with the
 * stored value, ticket and display page, while the image's readout keeps the device's values until
 * a read reports them. Unknown keys are answered 200 and change nothing, malformed numbers get 500
 * with a message, and a full queue gets 503. The fixture owns one server and reaches its image and
 * queue through references, and Drain empties the queue between checks.
 */
#include "IntegerText.h"
#include "SettingsReadout.h"
#include "WebFrontServer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvm::web {
namespace {

// Takes writes until Take returns an empty optional, keeping the order in which the queue hands
// them out.
std::vector<RegisterWrite> Drain(WriteQueue& writes) {
    std::vector<RegisterWrite> taken;
    while (const auto write = writes.Take())
        taken.push_back(*write);
    return taken;
}

// An image with a few non-zero settings, so that a field left as it was can
// be told from one set to 0.
DATA_QVM ImageBefore(std::uint8_t displayMode) {
    DATA_QVM image;
    image.display_mode = displayMode;
    image.rele1_func = 4;
    image.rele2_func = 3;
    image.tunit = 1;
    image.brmode = 1;
    image.offset = 11;
    return image;
}

// Each test gets a fresh server, so queue and write states start empty.
class WebSetData : public ::testing::Test {
protected:
    test::HttpAnswer Post(const std::string& form) { return server.PostForm("/setdata.cgi", form); }

    // Compares readout texts rather than fields, so any visible change to the image fails the
    // check.
    std::string Readout() const { return GetInitTempData(server.image.Snapshot()); }

    // The key's write state; nothing when it was never written.
    std::optional<WriteState> StateOf(std::string_view key) const {
        // Looks the key up in a snapshot of the write states, not in the live map.
        const WriteStates states = server.image.SnapshotWithReads().writes;
        const auto found = states.All().find(key);
        return found == states.All().end() ? std::nullopt : std::optional(found->second);
    }

    // Declared before the two references so that they bind to an already constructed server. The
    // tests use only endpoints, so the web root is a directory with no files.
    WebFrontServer server{WebFrontSettings{"/nonexistent", "vokem", {}}};
    DeviceImage& image = server.image;
    WriteQueue& writes = server.writes;
};

// stored is the value the write state (and later the readout) holds, reg and written are what
// reaches the queue.
struct SetDataRow {
    const char* parameterText;
    std::uint8_t displayMode;
    std::int64_t stored;
    std::int32_t reg;
    std::int32_t written;
};

// Every key of the table, display settings on each page.
const SetDataRow kRows[] = {
    {"offset:-15", 1, -15, 2015, -15},
    {"offset:5", 0, 5, 2000, 5},
    {"offset:5", 2, 5, 2030, 5},
    {"offset:5", 3, 5, 2000, 5},
    {"offset: 7", 0, 7, 2000, 7},
    {"offset:0x7", 0, 7, 2000, 7},
    {"tunit:Celsius", 0, 0, 1006, 'C'},
    {"tunit:celsius", 0, 1, 1006, 'F'},
    {"tunit:Fahrenheit", 0, 1, 1006, 'F'},
    {"tunit:", 0, 1, 1006, 'F'},
    {"dspcolor:300", 0, 44, 2006, 44},
    {"dspcolor:-1", 1, 255, 2021, 255},
    {"uplimit:70000", 2, 70000, 2031, 70000},
    {"lolimit:-40", 0, -40, 2002, -40},
    {"colortemp:2", 1, 2, 2019, 2},
    {"nuoflevelcoltemp:3", 2, 3, 2035, 3},
    {"blinkdisplay:1", 0, 1, 2003, 1},
    {"rele1_func:Hygrostat", 0, 1, 101, 1},
    {"rele1_func:hygrostat", 0, 4, 101, 4},
    {"rele1_func:Humidity Switch", 0, 5, 101, 5},
    {"relay1Off:-100", 0, -100, 102, -100},
    {"relay1On:250", 0, 250, 103, 250},
    {"relay1_OnOff:1", 0, 1, 100, 1},
    {"offsetHu:-3", 1, -3, 2215, -3},
    {"dspcolorHu:7", 2, 7, 2236, 7},
    {"uplimitHu:900", 0, 900, 2201, 900},
    {"lolimitHu:100", 1, 100, 2217, 100},
    {"colortempHu:4", 2, 4, 2234, 4},
    {"nuoflevelcolhum:5", 0, 5, 2205, 5},
    {"blinkdisplayHu:1", 1, 1, 2218, 1},
    {"rele2_func:Temperature Alarm", 0, 2, 106, 2},
    {"rele2_func:Thermostat", 0, 0, 106, 0},
    {"rele2_func:Temperature Switch", 0, 4, 106, 4},
    {"rele2_func:Humidity Alarm ", 0, 3, 106, 3},
    {"relay2Off:300", 0, 300, 107, 300},
    {"relay2On:400", 0, 400, 108, 400},
    {"relay2_OnOff:x1", 0, 1, 105, 1},
    {"display_mode:2", 0, 2, 125, 2},
    {"brmode:Direct", 0, 0, 3000, '0'},
    {"brmode:Auto", 0, 1, 3000, '1'},
    {"brlevel:$0A", 0, 10, 3001, 10},
    {"addr_rs485:247", 0, 247, 1000, 247},
    {"usb_bdrate:4", 0, 4, 1004, 4},
    {"usb_parity:0", 0, 0, 1005, 'N'},
    {"usb_parity:1", 0, 1, 1005, 'O'},
    {"usb_parity:2", 0, 2, 1005, 'E'},
    {"usb_parity:7", 0, 7, 1005, 'E'},
    {"usb_parity:256", 0, 0, 1005, 'N'},
    {"rs485_bdrate:3", 0, 3, 1001, 3},
    {"rs485_parity:1", 0, 1, 1003, 'O'},
    {"sens1_connect:1", 0, 3, 110, 3},
    {"sens1_connect:2", 0, 2, 110, 2},
    {"sens1_connect:257", 0, 3, 110, 3},
    {"sens1_id:9", 0, 9, 111, 9},
    {"sens_bdrate:5", 0, 5, 112, 5},
    {"sens_parity:2", 0, 2, 113, 'E'},
    {"sens1_function:2", 0, 2, 114, 2},
    {"sens1_temp_addr:-100", 0, -100, 115, -100},
    {"sens1_hum_addr:40001", 0, 40001, 116, 40001},
    {"sens2_connect:1", 0, 3, 120, 3},
    {"sens2_id:8", 0, 8, 121, 8},
    {"sens2_function:1", 0, 1, 122, 1},
    {"sens2_temp_addr:123", 0, 123, 123, 123},
    {"sens2_hum_addr:-0x10", 0, -16, 124, -16},
};

// The image keeps the device's values: what the write will make of the
// field is its write state's, until a read reports it.
TEST_F(WebSetData, EveryKeyQueuesItsRegisterAndIsPendingWhileTheImageKeepsTheDevicesValue) {
    // Each row resets the image to ImageBefore and drains the queue, so rows do not depend on each
    // other.
    for (const SetDataRow& row : kRows) {
        SCOPED_TRACE(std::string(row.parameterText) + " with display_mode " + std::to_string(row.displayMode));
        image.Update([&](DATA_QVM& d) { d = ImageBefore(row.displayMode); });
        const std::string_view text = row.parameterText;
        // The key is the text before the first ':', so "offset: 7" has key "offset" and value "
        // 7".
        const std::string key(text.substr(0, text.find(':')));

        const test::HttpAnswer answer = Post(row.parameterText);

        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "");
        EXPECT_EQ(answer.Header("Content-Length"), "0");
        // The post must not touch the image: its readout still equals that of the untouched
        // ImageBefore.
        EXPECT_EQ(Readout(), GetInitTempData(ImageBefore(row.displayMode))) << "the image keeps the device's value";
        const auto queued = Drain(writes);
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].WriteRegister, row.reg);
        // The queued value can differ from the text. "dspcolor:300" queues 44, the low byte, and
        // "usb_parity:256" queues 'N' because 256's low byte is 0. tunit, brmode and the parities
        // queue character codes.
        EXPECT_EQ(queued[0].WriteValue, row.written);
        const std::optional<WriteState> state = StateOf(key);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->phase, WriteState::Phase::Queued);
        // "sens1_connect:1" and "sens1_connect:257" both store 3, and "tunit:celsius" stores 1
        // because only the exact "Celsius" gives 0.
        EXPECT_EQ(state->value, row.stored);
        EXPECT_EQ(state->ticket, queued[0].ticket);
        const bool paged = FindSettingRow(key)->paged;
        // Paged keys record the display page that the row's mode selects, which also moves their
        // register (offset is 2015 for mode 1, 2030 for mode 2 and 2000 for modes 0 and 3).
        // Unpaged keys record -1.
        EXPECT_EQ(state->page, paged ? SelectedDisplayPage(row.displayMode) : -1);
    }
}

// Matching is exact and case-sensitive: "Offset:5", " offset:5" and a key with no colon are
// ignored but still answered 200.
TEST_F(WebSetData, KeysThatNameNoSettingChangeNothing) {
    const std::string before = Readout();
    for (const char* parameterText : {"usb_stop_bit:1", "firmware:x", "temperature:5", "Offset:5", " offset:5",
                                      "offset", ":5", "", "mode1_offset:3", "bicolor:1"}) {
        SCOPED_TRACE(parameterText);
        const test::HttpAnswer answer = Post(parameterText);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "");
        EXPECT_EQ(Readout(), before);
        EXPECT_FALSE(writes.WriteRequest());
    }
}

// The whole text after the first colon must parse, so "5:6" is refused. A value outside the int32
// range is refused before any low-byte cut.
TEST_F(WebSetData, MalformedNumberAnswers500WithTheExactMessageAndChangesNothing) {
    const std::string before = Readout();
    const struct {
        const char* parameterText;
        const char* message;
    } cases[] = {
        {"offset:abc", "'abc' is not a valid integer value"},
        {"offset:", "'' is not a valid integer value"},
        {"offset:5:6", "'5:6' is not a valid integer value"},
        {"dspcolor:7x", "'7x' is not a valid integer value"},
        {"sens1_connect:2147483648", "'2147483648' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameterText);
        const test::HttpAnswer answer = Post(c.parameterText);
        EXPECT_EQ(answer.status, 500);
        EXPECT_EQ(answer.body, c.message);
        EXPECT_EQ(Readout(), before);
        EXPECT_FALSE(writes.WriteRequest());
    }
}

TEST_F(WebSetData, FullQueueAnswers503AndChangesNothing) {
    // Fills every place with writes to distinct registers 4000 and up, so the offset write cannot
    // merge with any of them.
    for (int i = 0; i < static_cast<int>(WriteQueue::kCapacity); ++i)
        ASSERT_EQ(writes.Push({4000 + i, i}), WriteQueue::Result::Queued);
    const std::string before = Readout();

    const test::HttpAnswer refused = Post("offset:5");
    // A refused post leaves no write state behind.
    EXPECT_FALSE(StateOf("offset")) << "a refused write has no state";
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(refused.body, "503 Busy: 64 register writes are waiting for the device; try again");
    EXPECT_EQ(Readout(), before);
    EXPECT_EQ(writes.Size(), WriteQueue::kCapacity);

    // A register of the device already waiting still takes a newer value.
    writes.Take();
    ASSERT_EQ(writes.Push({.WriteRegister = 2000, .WriteValue = 1, .slave = 1}), WriteQueue::Result::Queued);
    ASSERT_EQ(writes.Size(), WriteQueue::kCapacity);
    EXPECT_EQ(Post("offset:9").status, 200);
    EXPECT_EQ(StateOf("offset")->value, 9);
    // The replaced entry holds the newer value, 9.
    EXPECT_EQ(Drain(writes).back().WriteValue, 9);
}

TEST_F(WebSetData, RacingWritesForTheLastPlaceChangeOnlyTheOneThatGotIt) {
    // Leaves exactly one free place for five racers whose registers all differ, so none of them
    // can merge.
    for (int i = 0; i < static_cast<int>(WriteQueue::kCapacity) - 1; ++i)
        ASSERT_EQ(writes.Push({4000 + i, i}), WriteQueue::Result::Queued);
    const struct {
        const char* key;
        std::int32_t reg;
    } racers[] = {
        {"relay1Off", 102}, {"relay1On", 103}, {"relay2Off", 107}, {"relay2On", 108}, {"sens1_temp_addr", 115},
    };
    std::vector<int> statuses(std::size(racers));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < std::size(racers); ++i)
        threads.emplace_back([&, i] { statuses[i] = Post(std::string(racers[i].key) + ":7").status; });
    for (std::thread& t : threads)
        t.join();

    const auto queued = Drain(writes);
    ASSERT_EQ(queued.size(), WriteQueue::kCapacity);
    int accepted = 0;
    for (std::size_t i = 0; i < std::size(racers); ++i) {
        SCOPED_TRACE(racers[i].key);
        const bool won = statuses[i] == 200;
        EXPECT_TRUE(won || statuses[i] == 503) << statuses[i];
        accepted += won ? 1 : 0;
        EXPECT_EQ(StateOf(racers[i].key).has_value(), won);
        // Only the winner's register may sit last in the queue, and only the winner has a write
        // state.
        EXPECT_EQ(queued.back().WriteRegister == racers[i].reg, won);
    }
    EXPECT_EQ(accepted, 1);
}

TEST_F(WebSetData, EveryAcceptedWriteReachesTheQueueInOrder) {
    const std::string before = Readout();
    // The display_mode write is still waiting, yet the later offset posts already use page 2 and
    // so register 2030.
    EXPECT_EQ(Post("display_mode:2").status, 200);
    // The mode on its way selects the page at once, before the device reports it.
    EXPECT_EQ(Post("offset:5").status, 200);
    EXPECT_EQ(Post("relay1On:30").status, 200);
    EXPECT_EQ(Post("offset:6").status, 200);

    EXPECT_EQ(Readout(), before);
    EXPECT_EQ(StateOf("offset")->value, 6);
    EXPECT_EQ(StateOf("offset")->page, 2);
    EXPECT_EQ(StateOf("relay1On")->value, 30);
    const auto queued = Drain(writes);
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0].WriteRegister, 125);
    EXPECT_EQ(queued[1].WriteRegister, 2030);
    // offset:6 replaces offset:5 in its place, so three writes remain in the order 125, 2030, 103.
    EXPECT_EQ(queued[1].WriteValue, 6) << "the newer value replaces the waiting one in its place";
    EXPECT_EQ(queued[2].WriteRegister, 103);
}

// ParseInteger takes leading spaces but not tabs, one optional sign, and then decimal digits or a
// 0x, 0X, $, x or X hex prefix, with nothing after the digits. The range check includes the sign,
// so "-0x80000000" gives INT32_MIN while "$80000000" is refused.
TEST(WebIntegerText, ReadsTheNumberFormsAndRefusesEverythingElse) {
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"7", 7},
        {" 7", 7},
        {"   -7", -7},
        {"007", 7},
        {"+5", 5},
        {"-0", 0},
        {"0x7", 7},
        {"0X7f", 127},
        {"$1F", 31},
        {"x1f", 31},
        {"X1F", 31},
        {"-$10", -16},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"$7FFFFFFF", INT32_MAX},
        {"-0x80000000", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$80000000", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"7x", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"5:6", std::nullopt},
        {"7 ", std::nullopt},
        {"- 7", std::nullopt},
        {"+-7", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"$g", std::nullopt},
        {"00x7", std::nullopt},
        {"1e3", std::nullopt},
        {"\t7", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(ParseInteger(c.text), c.value);
    }
    // StrToInt returns the same values but throws InvalidIntegerValue on refusal. The message
    // quotes the text as given, leading space included.
    EXPECT_EQ(StrToInt("$1F"), 31);
    try {
        StrToInt(" 7x");
        ADD_FAILURE() << "no exception";
    } catch (const InvalidIntegerValue& e) {
        EXPECT_STREQ(e.what(), "' 7x' is not a valid integer value");
    }
}

} // namespace
} // namespace qvm::web
