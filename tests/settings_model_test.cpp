#include "DecodeRegisterMirror.h"
#include "SettingsModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qvm {
namespace {

// The register the readout reads a written register back from. The USB
// port's settings are written to 1004 and 1005 but reported from 1011 and
// 1013, the registers that hold the port's live settings.
int RegisterReadBack(int written) {
    switch (written) {
    case 1004:
        return 1011;
    case 1005:
        return 1013;
    default:
        return written;
    }
}

void PutRegister(RegisterMirror& mirror, int reg, std::int32_t value) {
    const auto offset = MirrorOffsetOf(reg, kFcReadHoldingRegisters);
    ASSERT_TRUE(offset.has_value()) << "no poll reads register " << reg;
    mirror[static_cast<std::size_t>(*offset)] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    mirror[static_cast<std::size_t>(*offset) + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// The codes at both ends of what a row holds, as the readout reports them.
std::vector<std::int32_t> EndCodes(const SettingRow& row) {
    switch (row.kind) {
    case SettingKind::Tenths: {
        // The widest range any tenths setting takes: a relay of unnamed function.
        const QuantityRange widest = RangeOf(Quantity::Relay1, 0);
        return {static_cast<std::int32_t>(std::lround(widest.limitMin * kTenthsPerUnit)),
                static_cast<std::int32_t>(std::lround(widest.limitMax * kTenthsPerUnit))};
    }
    case SettingKind::Number: {
        const NumberRange range = RangeOf(row.numberSpan);
        return {range.min, range.max};
    }
    case SettingKind::Choice:
        return {0, static_cast<std::int32_t>(row.names.size()) - 1};
    }
    return {};
}

// The register value a code is written as: the code's letter in a register
// that holds a character.
std::int32_t WrittenValue(const SettingRow& row, std::int32_t code) {
    if (row.letters.empty())
        return code;
    return static_cast<unsigned char>(row.letters[static_cast<std::size_t>(code)]);
}

// Every row, written at both ends of what it holds on every display page,
// reads back through the device's register map as the same code: the row
// names the register that fills its readout field, the field is wide enough
// and signed where the row is, and the letters are those the map decodes.
TEST(SettingsModel, EveryRowReadsBackWhatItsRegisterIsWritten) {
    for (const SettingRow& row : SettingRows()) {
        const std::vector<std::uint8_t> pages = row.paged ? std::vector<std::uint8_t>{0, 1, 2} : std::vector<std::uint8_t>{0};
        for (const std::uint8_t page : pages) {
            for (const std::int32_t code : EndCodes(row)) {
                SCOPED_TRACE(std::string(row.key) + " on page " + std::to_string(page) + " = " + std::to_string(code));
                RegisterMirror mirror{};
                PutRegister(mirror, RegisterFor(*FindSettingRow("display_mode"), 0), page);
                PutRegister(mirror, RegisterReadBack(RegisterFor(row, page)), WrittenValue(row, code));
                DATA_QVM image;
                DecodeRegisterMirror(mirror, GroupSet().set(), image);
                EXPECT_EQ(ReadoutValue(row, image), code);
            }
        }
    }
}

// A tenths value in any unit fits the signed register; the letters cover
// every name.
TEST(SettingsModel, RangesFitTheRegisters) {
    for (const SettingRow& row : SettingRows()) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.isSigned, row.kind == SettingKind::Tenths);
        if (row.kind == SettingKind::Tenths) {
            for (const std::uint8_t tunit : {0, 1}) {
                const QuantityRange range = RangeOf(QuantityOf(row, DATA_QVM{}), tunit);
                const double low = row.tenthsSpan == TenthsSpan::Limit ? range.limitMin : range.offsetMin;
                const double high = row.tenthsSpan == TenthsSpan::Limit ? range.limitMax : range.offsetMax;
                EXPECT_GE(low * kTenthsPerUnit, -32768);
                EXPECT_LE(high * kTenthsPerUnit, 32767);
                EXPECT_LT(low, high);
            }
        }
        if (!row.letters.empty()) {
            EXPECT_EQ(row.letters.size(), row.names.size());
        }
    }
}

TEST(SettingsModel, WriteOrderIsEveryKeyOnceDisplayPageFirstLinkCutsLast) {
    const auto order = SettingWriteOrder();
    std::multiset<std::string_view> ordered(order.begin(), order.end());
    std::multiset<std::string_view> keys;
    for (const SettingRow& row : SettingRows())
        keys.insert(row.key);
    EXPECT_EQ(ordered, keys);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "display_mode");
    const auto firstCut = std::find_if(order.begin(), order.end(),
                                       [](std::string_view key) { return FindSettingRow(key)->linkCut != nullptr; });
    EXPECT_EQ(std::count_if(firstCut, order.end(),
                            [](std::string_view key) { return FindSettingRow(key)->linkCut == nullptr; }),
              0)
        << "a change that cuts the link is followed by one that would no longer arrive";
    const auto rows = SettingRows();
    EXPECT_EQ(std::distance(firstCut, order.end()),
              std::count_if(rows.begin(), rows.end(), [](const SettingRow& row) { return row.linkCut != nullptr; }));
    // The address, and each interface's baud and parity: a device that
    // switches at once is lost by whoever talks to it on that interface.
    EXPECT_EQ(
        std::vector<std::string_view>(firstCut, order.end()),
        (std::vector<std::string_view>{"usb_bdrate", "usb_parity", "rs485_bdrate", "rs485_parity", "addr_rs485"}));
}

// The pairs of limits name each other, one from each side.
TEST(SettingsModel, LimitPairsNameEachOther) {
    for (const SettingRow& row : SettingRows()) {
        if (row.otherLimit.empty())
            continue;
        SCOPED_TRACE(row.key);
        const SettingRow* other = FindSettingRow(row.otherLimit);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->otherLimit, row.key);
        EXPECT_EQ(other->limitSide, -row.limitSide);
        EXPECT_EQ(other->quantity, row.quantity);
    }
}

} // namespace
} // namespace qvm
