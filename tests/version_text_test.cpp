#include "VersionText.h"

#include <gtest/gtest.h>

namespace qvm {
namespace {

TEST(VersionText, SplitsFirmwareAndModel) {
    struct Case {
        std::string_view text;
        const char* firmware;
        const char* model;
    } cases[] = {
        {"2.10\r\nTH-20", "\"2.10\"", "\"TH-20\""},
        {"1.0\r\nA\r\nB", "\"1.0\"", "\"A  B\""},
        {"3.2", "\"3.2\"", "\"\""},   // no CR: all of it is the firmware
        {"3.2\r", "\"3.2\"", "\"\""}, // CR as the last character
        {"", "\"\"", "\"\""},
        {"\r\nTH-20", "\"\"", "\"TH-20\""},
        {"4.0\rXTH", "\"4.0\"", "\"TH\""}, // the character after the CR is skipped, whatever it is
    };
    for (const Case& c : cases) {
        const VersionText v = SplitVersionText(c.text);
        EXPECT_EQ(v.firmware, c.firmware) << c.text;
        EXPECT_EQ(v.model, c.model) << c.text;
    }
}

} // namespace
} // namespace qvm
