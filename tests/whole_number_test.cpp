// The one strict whole-number reading that the command line, the settings
// file, the address box and the simulator's options share.
#include "WholeNumber.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qvm {
namespace {

TEST(WholeNumber, TakesTheWholeTextOrNothing) {
    const struct {
        const char* text;
        int base;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"12", 10, 12},
        {"-3", 10, -3},
        {"2147483647", 10, 2147483647},
        {"2147483648", 10, std::nullopt},
        {"", 10, std::nullopt},
        {"+5", 10, std::nullopt},
        {" 1", 10, std::nullopt},
        {"1 ", 10, std::nullopt},
        {"1x", 10, std::nullopt},
        {"-", 10, std::nullopt},
        {"ff", 16, 255},
        {"ff", 10, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseWholeNumber<std::int32_t>(c.text, c.base), c.value);
    }
    EXPECT_EQ(ParseWholeNumber<unsigned>("-1"), std::nullopt) << "no sign for an unsigned number";
}

} // namespace
} // namespace qvm
