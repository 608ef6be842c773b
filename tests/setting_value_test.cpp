// Values typed and shown in the operator's units, with the settings form's rules.
#include "SettingValue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qvm {
namespace {

// One row of the parse table: the setting's key, the typed text, the temperature unit set in
// settings.tunit before parsing, and the value expected in device units (tenths for decimal
// settings).
struct ParseCase {
    const char* key;
    const char* text;
    std::uint8_t tunit;
    std::optional<std::int32_t> value; // nothing: refused
};

// Ranges follow the unit: "150.1" for uplimit is refused with tunit 0 but gives 1501 with tunit 1,
// and "21,5" takes a decimal comma to the same 215 as "21.5"; choices parse by name regardless of
// case, and display_mode takes its number or its page name.
TEST(SettingValue, TypedTextGivesTheReadoutValueOrIsRefused) {
    const ParseCase cases[] = {
        {"uplimit", "21.5", 0, 215},      {"uplimit", "21,5", 0, 215},     {"uplimit", "-.5", 0, -5},
        {"uplimit", "+7.", 0, 70},        {"uplimit", "150", 0, 1500},     {"uplimit", "150.1", 0, std::nullopt},
        {"uplimit", "150.1", 1, 1501},    {"uplimit", "21.55", 0, std::nullopt},
        {"uplimit", "1.2.3", 0, std::nullopt}, {"uplimit", "2 1", 0, std::nullopt}, {"uplimit", "", 0, std::nullopt},
        {"uplimit", ".", 0, std::nullopt}, {"offset", "-20", 0, -200},     {"offset", "-20.1", 0, std::nullopt},
        {"uplimitHu", "100", 1, 1000},    {"uplimitHu", "-0.1", 0, std::nullopt},
        {"brlevel", "007", 0, 7},         {"brlevel", "256", 0, std::nullopt}, {"brlevel", "1.0", 0, std::nullopt},
        {"addr_rs485", "0", 0, std::nullopt}, {"addr_rs485", "247", 0, 247},
        {"sens1_temp_addr", "65535", 0, 65535}, {"sens1_temp_addr", "99999999999999999999", 0, std::nullopt},
        {"tunit", "Fahrenheit", 0, 1},    {"tunit", "fahrenheit", 0, 1},   {"tunit", "1", 0, std::nullopt},
        {"display_mode", "2", 0, 2},      {"display_mode", "Page 2", 0, 2}, {"display_mode", "3", 0, std::nullopt},
        {"brmode", "Automatic", 0, 1},    {"rele1_func", "Humidity Switch", 0, 5},
    };
    for (const ParseCase& c : cases) {
        // A fresh DATA_QVM for each case, so one case's tunit never leaks into the next.
        DATA_QVM settings;
        settings.tunit = c.tunit;
        // Each key must be one FindSettingRow knows, since its result is dereferenced here without
        // a check.
        EXPECT_EQ(ParseSettingText(*FindSettingRow(c.key), c.text, settings), c.value) << c.key << "=" << c.text;
    }
}

// A relay value's unit comes from rele1_func and then tunit: with function 1 the raw 455 reads as
// 45.5 %RH, with function 0 and tunit 1 as 45.5 °F, and with the unnamed code 9 as bare tenths,
// down to the int16 minimum -32768.
TEST(SettingValue, ARelayValueFollowsTheRelaysFunction) {
    DATA_QVM settings;
    const SettingRow& off = *FindSettingRow("relay1Off");
    settings.rele1_func = 1; // hygrostat
    EXPECT_EQ(ShownValue(off, 455, settings), "45.5 %RH");
    EXPECT_EQ(ParseSettingText(off, "100.1", settings), std::nullopt);
    settings.rele1_func = 0;
    settings.tunit = 1;
    EXPECT_EQ(ShownValue(off, 455, settings), "45.5 °F");
    EXPECT_EQ(AllowedText(off, settings), "a number from -58.0 to 302.0 °F, one decimal");
    settings.rele1_func = 9; // no name: tenths of no known unit
    EXPECT_EQ(ShownValue(off, -32768, settings), "-3276.8");
    EXPECT_EQ(ParseSettingText(off, "-3276.8", settings), -32768);
}

// The shown text carries the unit and the choice name; the sent text is a choice's name, a bare
// number for display_mode and numeric settings, and empty for a code with no name such as
// rele2_func 9.
TEST(SettingValue, ShownAndSentAsThePageDoes) {
    const DATA_QVM settings;
    struct Case {
        const char* key;
        std::int32_t value;
        const char* shown;
        const char* sent;
    };
    const Case cases[] = {
        {"offset", -5, "-0.5 °C", "-5"},          {"offset", 0, "0.0 °C", "0"},
        {"tunit", 1, "Fahrenheit", "Fahrenheit"}, {"display_mode", 2, "Page 2", "2"},
        {"brmode", 2, "Automatic", "Automatic"},  {"rele2_func", 9, "code 9", ""},
        {"brlevel", 5, "5", "5"},
    };
    for (const Case& c : cases) {
        const SettingRow& row = *FindSettingRow(c.key);
        EXPECT_EQ(ShownValue(row, c.value, settings), c.shown) << c.key;
        EXPECT_EQ(SendText(row, c.value), c.sent) << c.key;
    }
}

// ReadsAs takes the value read back, then the one written: sens1_connect written 1 may read back
// 3, and brmode written 1 may read back 2, but a plain number such as uplimit must come back
// exactly, so 300 for 301 fails.
TEST(SettingValue, ReadBackAllowsForTheDevicesHabits) {
    EXPECT_TRUE(ReadsAs(*FindSettingRow("sens1_connect"), 3, 1));
    EXPECT_FALSE(ReadsAs(*FindSettingRow("sens1_connect"), 1, 1));
    EXPECT_TRUE(ReadsAs(*FindSettingRow("brmode"), 2, 1));
    EXPECT_FALSE(ReadsAs(*FindSettingRow("brmode"), 0, 1));
    EXPECT_FALSE(ReadsAs(*FindSettingRow("uplimit"), 300, 301));
}

} // namespace
} // namespace qvm
