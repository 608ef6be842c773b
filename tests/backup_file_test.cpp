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
         "Upper limit (uplimit): 2500 is not a number from -50.0 to 150.0 °C"},
        {"a restored unit judges", R"("tunit": 1, "uplimit": 2500)", R"("tunit", "uplimit")",
         {{"tunit", 1}, {"uplimit", 2500}}, ""},
        {"an unread relay function does not judge", R"("rele1_func": 99, "relay1On": 30000)", R"("relay1On")", {},
         "(relay1On): 30000 is not a number from -50.0 to 150.0 °C"},
        {"a relay function the device cannot hold judges nothing", R"("rele1_func": 99, "relay1On": 30000)",
         R"("rele1_func", "relay1On")", {}, "(rele1_func): 99 is not one of Thermostat"},
        {"a restored relay function judges", R"("rele1_func": 1, "relay1On": 900)", R"("rele1_func", "relay1On")",
         {{"rele1_func", 1}, {"relay1On", 900}}, ""},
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
            if (c.refused.empty())
                EXPECT_TRUE(backup.refused.empty()) << ::testing::PrintToString(backup.refused);
            else
                EXPECT_THAT(::testing::PrintToString(backup.refused), HasSubstr(c.refused));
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

} // namespace
} // namespace qvm
