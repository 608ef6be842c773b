// A restore file as restore reads it: every value judged as the device
// will hold it after the restore, every number range-checked before it is
// converted. Nothing out of range is ever among the values to write.
#include "BackupFile.h"
#include "SettingValue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qvm {
namespace {

using ::testing::HasSubstr;

// A device in °C whose relay 1 is a thermostat.
DATA_QVM Device() {
    DATA_QVM d{};
    d.tunit = 0;
    d.rele1_func = 0;
    d.uplimit = 300;
    return d;
}

std::string File(const std::string& settings, const std::string& read) {
    return R"({"format": "qvm-configurator-settings", "version": 1, "settings": {)" + settings + R"(}, "read": [)" +
           read + "]}";
}

struct RestoreCase {
    std::string_view what;
    std::string settings;
    std::string read;
    std::map<std::string, std::int32_t, std::less<>> values; // what is written
    std::string_view refused;                                // "" when nothing is
    std::string_view notABackup = "";                        // when the file is refused whole
};

TEST(BackupFile, JudgesEachValueAsTheDeviceWillHoldItAndRangeChecksEveryNumber) {
    const RestoreCase cases[] = {
        {"an unread unit does not judge", R"("tunit": 1, "uplimit": 2500)", R"("uplimit")", {},
         "Upper limit (uplimit): 250.0 °C is out of range: it takes a number from -50.0 to 150.0 °C"},
        {"a restored unit judges", R"("tunit": 1, "uplimit": 2500)", R"("tunit", "uplimit")",
         {{"tunit", 1}, {"uplimit", 2500}}, ""},
        {"an unread relay function does not judge", R"("rele1_func": 99, "relay1On": 30000)", R"("relay1On")", {},
         "(relay1On): 3000.0 °C is out of range: it takes a number from -50.0 to 150.0 °C"},
        {"a relay function the device cannot hold judges nothing", R"("rele1_func": 99, "relay1On": 30000)",
         R"("rele1_func", "relay1On")", {}, "(rele1_func): code 99 is not one of Thermostat"},
        {"a restored relay function judges", R"("rele1_func": 1, "relay1On": 900)", R"("rele1_func", "relay1On")",
         {{"rele1_func", 1}, {"relay1On", 900}}, ""},
        {"a relay value its function cannot hold, in its unit", R"("rele1_func": 1, "relay1Off": -50)",
         R"("rele1_func", "relay1Off")", {{"rele1_func", 1}},
         "Off value (relay1Off): -5.0 %RH is out of range: it takes a number from 0.0 to 100.0 %RH, one decimal"},
        {"1e300", R"("uplimit": 1e300)", R"("uplimit")", {}, "(uplimit): 1E300 is not"},
        {"-1e300", R"("uplimit": -1e300)", R"("uplimit")", {}, "(uplimit): -1E300 is not"},
        {"2^63", R"("uplimit": 9223372036854775808)", R"("uplimit")", {}, "(uplimit): 9223372036854775808 is not"},
        {"2^64", R"("uplimit": 18446744073709551616)", R"("uplimit")", {}, "(uplimit): 1.8446744073709552E19 is not"},
        {"-2^63 - 1", R"("uplimit": -9223372036854775809)", R"("uplimit")", {}, "is not"},
        {"2^31", R"("uplimit": 2147483648)", R"("uplimit")", {}, "(uplimit): 2147483648 is not"},
        {"-0 is 0, as the page reads it", R"("uplimit": -0, "lolimit": -0.0)", R"("uplimit", "lolimit")",
         {{"uplimit", 0}, {"lolimit", 0}}, ""},
        {"5.0 is whole, 5.5 is not", R"("uplimit": 5.0, "lolimit": 5.5)", R"("uplimit", "lolimit")",
         {{"uplimit", 5}}, "(lolimit): 5.5E0 is not"},
        {"a text with a C1 control", R"("uplimit": "\u009b2J")", R"("uplimit")", {}, R"((uplimit): "\xC2\x9B2J")"},
        {"1e400", R"("uplimit": 1e400)", R"("uplimit")", {}, "(uplimit): Infinity is not"},
        {"a key with an escape sequence", R"("\u001b[2Jx": 1)", R"("x")", {}, "",
         "'\\x1B[2Jx' is not a setting of the device"},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const BackupContents backup = ParseBackup(File(c.settings, c.read), Device());
            EXPECT_TRUE(c.notABackup.empty()) << "taken";
            EXPECT_EQ(backup.values, c.values);
            std::vector<std::string> refused;
            for (const RefusedValue& r : backup.refused)
                refused.push_back(r.text);
            if (c.refused.empty())
                EXPECT_TRUE(refused.empty()) << ::testing::PrintToString(refused);
            else
                EXPECT_THAT(::testing::PrintToString(refused), HasSubstr(c.refused));
            // Every value written is one the device can hold as it will be.
            for (const auto& [key, value] : backup.values) {
                const SettingRow& row = *FindSettingRow(key);
                EXPECT_EQ(ParseSettingText(row, ControlText(row, value), backup.context), value) << key;
            }
        } catch (const NotABackup& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.notABackup));
            EXPECT_FALSE(c.notABackup.empty());
        }
    }
}

// An unread unit leaves the device's own in the context the command writes in.
TEST(BackupFile, TheContextIsTheDeviceAfterTheRestore) {
    const BackupContents backup =
        ParseBackup(File(R"("tunit": 1, "rele1_func": 3, "uplimit": 1000)", R"("uplimit")"), Device());
    EXPECT_EQ(backup.context.tunit, 0);
    EXPECT_EQ(backup.context.rele1_func, 0);
    EXPECT_EQ(backup.context.uplimit, 1000);
    EXPECT_EQ(backup.unread, (std::vector<std::string>{"tunit", "rele1_func"}));
}

// A relay function changed alone leaves values its new function cannot
// hold: the backup saves them, and names each in the unit it now has.
TEST(BackupFile, SavesValuesOutsideTheirRangeAndNamesThem) {
    DATA_QVM d = Device();
    d.rele1_func = 1; // a hygrostat
    d.relay1Off = -50;
    d.relay1On = 250;
    d.addr_rs485 = 1;
    EXPECT_EQ(OutOfRangeValues(d), (std::vector<std::string>{"Off value (relay1Off): -5.0 %RH is out of range: it "
                                                             "takes a number from 0.0 to 100.0 %RH, one decimal"}));
    EXPECT_THAT(BackupText(d, "2026-12-17T00:00:00.000Z"), HasSubstr("\"relay1Off\": -50,"));
    const BackupContents back = ParseBackup(BackupText(d, "2026-12-17T00:00:00.000Z"), d);
    ASSERT_EQ(back.refused.size(), 1u);
    EXPECT_EQ(back.refused[0].key, "relay1Off");
    EXPECT_EQ(back.refused[0].value, -50);
    EXPECT_FALSE(back.values.contains("relay1Off"));
    EXPECT_EQ(back.values.at("relay1On"), 250);
}

} // namespace
} // namespace qvm
