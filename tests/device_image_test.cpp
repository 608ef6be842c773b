/*
 * Checks how a byte mirror of the device's registers becomes a DATA_QVM image, and how DeviceImage
 * shares that image and reports how current each field is. Mirror writes each register big-endian
 * at the byte offset that the hand-written kMirrorLayout gives. DecodeRegisterMirror then fills
 * the fields, but only for the groups its GroupSet marks as read. Parameterised tables cover one
 * register at a time, the three display pages and the page that register 125 selects, the fixed
 * values, and the read ages that GroupReads records poll by poll. DeviceImage is also run with
 * threads that decode, update and snapshot together, and no snapshot may mix two writes.
 */
#include "DecodeRegisterMirror.h"
#include "DeviceImage.h"
#include "FieldReadAge.h"
#include "GroupNamed.h"
#include "GroupReads.h"
#include "ModbusProtocol.h"
#include "RegisterGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace qvm {
namespace {

using NumericField = std::variant<std::int32_t DATA_QVM::*, std::uint8_t DATA_QVM::*>;
using TextField = std::string DATA_QVM::*;

// Four upper-case hex digits; the buffer of five holds them plus the terminator, so 0x164 gives
// "0164". Test names use it, and each field's rows differ in value, which keeps gtest's generated
// names distinct.
std::string Hex4(std::uint16_t value) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// The variant holds either an int32 or a uint8 member pointer; reading through it and widening to
// int64 lets both kinds be compared against one expected value.
std::int64_t Read(const DATA_QVM& image, NumericField field) {
    return std::visit([&](auto member) -> std::int64_t { return image.*member; }, field);
}

// The mirror's documented layout, in poll order: each group's registers and
// the byte where its first one lies. Written out here, not taken from the
// program's group table, so that a group moved there shows in every decode
// test.
struct MirrorBlock {
    // 4 reads input registers and 3 reads holding registers; first and last are inclusive register
    // numbers, offset is the mirror byte of the first.
    std::uint8_t functionCode;
    int first;
    int last;
    int offset;
};

// Each register takes two bytes, so a block's offset is the previous offset plus twice its
// register count: 100..116 is 17 registers at byte 4, so the next block starts at 4 + 34 = 38. The
// order is poll order, which puts 1006 after 1013.
constexpr MirrorBlock kMirrorLayout[] = {
    {4, 0, 0, 0},         {4, 10, 10, 2},       {3, 100, 116, 4},     {3, 120, 125, 38},
    {3, 1000, 1001, 50},  {3, 1003, 1003, 54},  {3, 1011, 1011, 56},  {3, 1013, 1013, 58},
    {3, 1006, 1006, 60},  {3, 2000, 2006, 62},  {3, 2015, 2021, 76},  {3, 2030, 2036, 90},
    {3, 2200, 2206, 104}, {3, 2215, 2221, 118}, {3, 2230, 2236, 132}, {3, 3000, 3002, 146},
};

// Every bit set, so a decode with this set treats every group as read in the last poll.
const GroupSet kEveryGroup = GroupSet().set();
// All poll times in the read cases are counted from this point, 1000 s past the clock's epoch.
const GroupReads::TimePoint kFirstPoll{std::chrono::seconds(1000)};

// A register mirror filled register by register, as the device would answer.
struct Mirror {
    // Finds the block that holds reg and writes the high byte first. For example, register 101 =
    // 0x0102 lands at byte 4 + 2 = 6 as 0x01 and then 0x02 at byte 7.
    void Set(int reg, std::uint16_t value) {
        for (const MirrorBlock& b : kMirrorLayout) {
            if (reg < b.first || reg > b.last)
                continue;
            const int offset = b.offset + 2 * (reg - b.first);
            bytes[offset] = static_cast<std::uint8_t>(value >> 8);
            bytes[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
            return;
        }
        // FAIL in a void helper ends only this call, but the test is still marked failed, so a
        // table row naming an unpolled register cannot pass silently.
        FAIL() << "register " << reg << " is not polled";
    }

    // Decodes a fresh image with every group read; registers never Set are zero because the bytes
    // are value-initialised.
    DATA_QVM Decoded() const {
        DATA_QVM image;
        DecodeRegisterMirror(bytes, kEveryGroup, image);
        return image;
    }

    RegisterMirror bytes{};
};

// ---- The polled groups ----

// The name in a group's failure message follows from its registers: the
// register alone for an input register, SET_ and the first register for one
// holding register, SET_ and the first and last for several.
std::string FailureMessageOf(const RegisterGroup& g) {
    // Input group 0 gives "Error read 0 register !!!", the single holding register 1006 gives
    // "SET_1006", and 100 with a count of 17 gives "SET_100_116".
    const std::string first = std::to_string(g.startRegister);
    const std::string name = g.functionCode == kFcReadInputRegisters ? first
                             : g.count == 1                          ? "SET_" + first
                                            : "SET_" + first + "_" + std::to_string(g.startRegister + g.count - 1);
    return "Error read " + name + " register !!!";
}

TEST(RegisterGroups, LieWhereTheLayoutSaysAndNameThemselvesInTheirMessage) {
    // Asserted first so that indexing kMirrorLayout by the program's group index cannot run past
    // its end.
    ASSERT_EQ(std::size(kMirrorLayout), kRegisterGroups.size());
    for (std::size_t i = 0; i < kRegisterGroups.size(); ++i) {
        const RegisterGroup& g = kRegisterGroups[i];
        const MirrorBlock& b = kMirrorLayout[i];
        SCOPED_TRACE("group " + std::to_string(i + 1) + ", register " + std::to_string(g.startRegister));
        EXPECT_EQ(g.functionCode, b.functionCode);
        EXPECT_EQ(g.startRegister, b.first);
        EXPECT_EQ(g.startRegister + g.count - 1, b.last);
        EXPECT_EQ(g.mirrorOffset, b.offset);
        // Compares the program's own message with the name rebuilt from the group's registers.
        EXPECT_EQ(FailureMessage(g), FailureMessageOf(g));
    }
}

// ---- One register at a time: the register map and its conversions ----

struct RegisterCase {
    const char* field;
    int reg;
    // The raw 16-bit register value; expected is what the decode must turn it into.
    std::uint16_t value;
    NumericField member;
    std::int64_t expected;
};

// One row per register of the map, plus the edges of each conversion. A zero
// mirror decodes to 0 (or 2 for parity), so a row bound to the wrong
// register or conversion fails.
const RegisterCase kRegisterCases[] = {
    {"temperature", 0, 0xFFFF, &DATA_QVM::temperature, -1},
    {"temperature", 0, 0x8000, &DATA_QVM::temperature, -32768},
    {"temperature", 0, 0x7FFF, &DATA_QVM::temperature, 32767},
    {"humidity", 10, 0xFFFF, &DATA_QVM::humidity, 65535},
    {"relay1_OnOff", 100, 0x0101, &DATA_QVM::relay1_OnOff, 1},
    {"rele1_func", 101, 0x0102, &DATA_QVM::rele1_func, 2},
    {"relay1Off", 102, 0xFF38, &DATA_QVM::relay1Off, -200},
    {"relay1On", 103, 0xFED4, &DATA_QVM::relay1On, -300},
    {"relay2_OnOff", 105, 0x0201, &DATA_QVM::relay2_OnOff, 1},
    {"rele2_func", 106, 0x0105, &DATA_QVM::rele2_func, 5},
    {"relay2Off", 107, 0x8000, &DATA_QVM::relay2Off, -32768},
    {"relay2On", 108, 0x7FFF, &DATA_QVM::relay2On, 32767},
    {"sens1_connect", 110, 0x0101, &DATA_QVM::sens1_connect, 1},
    {"sens1_id", 111, 0x0111, &DATA_QVM::sens1_id, 0x11},
    {"sens_bdrate", 112, 0x0004, &DATA_QVM::sens_bdrate, 4},
    {"sens_parity", 113, 0x004E, &DATA_QVM::sens_parity, 0},
    {"sens_parity", 113, 0x004F, &DATA_QVM::sens_parity, 1},
    {"sens1_function", 114, 0x0003, &DATA_QVM::sens1_function, 3},
    {"sens1_temp_addr", 115, 0x8001, &DATA_QVM::sens1_temp_addr, 32769},
    {"sens1_hum_addr", 116, 0xFFFF, &DATA_QVM::sens1_hum_addr, 65535},
    {"sens2_connect", 120, 0x0001, &DATA_QVM::sens2_connect, 1},
    {"sens2_id", 121, 0x0022, &DATA_QVM::sens2_id, 0x22},
    {"sens2_function", 122, 0x0002, &DATA_QVM::sens2_function, 2},
    {"sens2_temp_addr", 123, 0x8001, &DATA_QVM::sens2_temp_addr, 32769},
    {"sens2_hum_addr", 124, 0x1234, &DATA_QVM::sens2_hum_addr, 0x1234},
    {"display_mode", 125, 0x0102, &DATA_QVM::display_mode, 2},
    {"addr_rs485", 1000, 0x00F7, &DATA_QVM::addr_rs485, 247},
    {"rs485_bdrate", 1001, 0x0106, &DATA_QVM::rs485_bdrate, 6},
    {"rs485_parity", 1003, 0x004E, &DATA_QVM::rs485_parity, 0},
    {"rs485_parity", 1003, 0x004F, &DATA_QVM::rs485_parity, 1},
    {"rs485_parity", 1003, 0x014F, &DATA_QVM::rs485_parity, 1},
    {"rs485_parity", 1003, 0x0045, &DATA_QVM::rs485_parity, 2},
    {"rs485_parity", 1003, 0x0000, &DATA_QVM::rs485_parity, 2},
    {"tunit", 1006, 0x0046, &DATA_QVM::tunit, 1},
    {"tunit", 1006, 0x0043, &DATA_QVM::tunit, 0},
    {"tunit", 1006, 0x0066, &DATA_QVM::tunit, 0},
    {"tunit", 1006, 0x0000, &DATA_QVM::tunit, 0},
    {"usb_bdrate", 1011, 0x0105, &DATA_QVM::usb_bdrate, 5},
    {"usb_parity", 1013, 0x004E, &DATA_QVM::usb_parity, 0},
    {"usb_parity", 1013, 0x004F, &DATA_QVM::usb_parity, 1},
    {"brmode", 3000, 0x0031, &DATA_QVM::brmode, 1},
    {"brmode", 3000, 0x0030, &DATA_QVM::brmode, 0},
    {"brmode", 3000, 0x0041, &DATA_QVM::brmode, 1},
    {"brmode", 3000, 0x00FF, &DATA_QVM::brmode, 15},
    {"brlevel", 3001, 0x0164, &DATA_QVM::brlevel, 100},
    {"bicolor", 3002, 0x0101, &DATA_QVM::bicolor, 1},
    {"mode0_uplimit", 2001, 0x8001, &DATA_QVM::mode0_uplimit, -32767},
};

// gtest finds this overload by argument lookup and prints a row as, for example, "brlevel from
// register 3001 = 0164".
void PrintTo(const RegisterCase& c, std::ostream* os) {
    *os << c.field << " from register " << c.reg << " = " << Hex4(c.value);
}

class DeviceImageRegister : public ::testing::TestWithParam<RegisterCase> {};

// Only this row's register is non-zero, so, for example, 0xFF38 at 102 must come out as the signed
// -200 in relay1Off.
TEST_P(DeviceImageRegister, DecodesIntoItsField) {
    const RegisterCase& c = GetParam();
    Mirror mirror;
    mirror.Set(c.reg, c.value);
    EXPECT_EQ(Read(mirror.Decoded(), c.member), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Map, DeviceImageRegister, ::testing::ValuesIn(kRegisterCases),
                         [](const ::testing::TestParamInfo<RegisterCase>& info) {
                             // Field plus raw value, such as "rs485_parity_014F", since one field
                             // has several rows.
                             return std::string(info.param.field) + "_" + Hex4(info.param.value);
                         });

// Register 0x0100 decodes to OFF, so only the low byte decides; any non-zero low byte, 0x01 or
// 0xFF, gives ON.
TEST(DeviceImageRelayState, OnOffTextFollowsTheLowByteOnly) {
    const struct {
        int reg;
        std::uint16_t value;
        TextField member;
        const char* expected;
    } cases[] = {
        {104, 0x0001, &DATA_QVM::stateRe1, "\"ON\""},  {104, 0x0100, &DATA_QVM::stateRe1, "\"OFF\""},
        {104, 0x0000, &DATA_QVM::stateRe1, "\"OFF\""}, {109, 0x00FF, &DATA_QVM::stateRe2, "\"ON\""},
        {109, 0xFF00, &DATA_QVM::stateRe2, "\"OFF\""},
    };
    for (const auto& c : cases) {
        // Each row gets a fresh Mirror, so the other relay's register stays zero.
        SCOPED_TRACE("register " + std::to_string(c.reg) + " = " + Hex4(c.value));
        Mirror mirror;
        mirror.Set(c.reg, c.value);
        EXPECT_EQ(mirror.Decoded().*c.member, c.expected);
    }
}

// ---- Display pages ----

struct PageFieldCase {
    // The page-0 register; page p of the same field lies kPageStep * p registers later.
    int page0Register;
    bool isSigned; // signed 16-bit, else low byte
    // The field's copy on pages 0, 1 and 2; active is the field that mirrors whichever page
    // register 125 selects.
    std::array<NumericField, 3> pages;
    NumericField active;
};

// In the order of the fields within a page; the registers follow another order.
const PageFieldCase kPageFields[] = {
    {2000, true, {&DATA_QVM::mode0_offset, &DATA_QVM::mode1_offset, &DATA_QVM::mode2_offset}, &DATA_QVM::offset},
    {2006,
     false,
     {&DATA_QVM::mode0_dspcolor, &DATA_QVM::mode1_dspcolor, &DATA_QVM::mode2_dspcolor},
     &DATA_QVM::dspcolor},
    {2001, true, {&DATA_QVM::mode0_uplimit, &DATA_QVM::mode1_uplimit, &DATA_QVM::mode2_uplimit}, &DATA_QVM::uplimit},
    {2002, true, {&DATA_QVM::mode0_lolimit, &DATA_QVM::mode1_lolimit, &DATA_QVM::mode2_lolimit}, &DATA_QVM::lolimit},
    {2004,
     false,
     {&DATA_QVM::mode0_colortemp, &DATA_QVM::mode1_colortemp, &DATA_QVM::mode2_colortemp},
     &DATA_QVM::colortemp},
    {2005,
     false,
     {&DATA_QVM::mode0_nuoflevelcoltemp, &DATA_QVM::mode1_nuoflevelcoltemp, &DATA_QVM::mode2_nuoflevelcoltemp},
     &DATA_QVM::nuoflevelcoltemp},
    {2003,
     false,
     {&DATA_QVM::mode0_blinkdisplay, &DATA_QVM::mode1_blinkdisplay, &DATA_QVM::mode2_blinkdisplay},
     &DATA_QVM::blinkdisplay},
    {2200,
     true,
     {&DATA_QVM::mode0_offsetHu, &DATA_QVM::mode1_offsetHu, &DATA_QVM::mode2_offsetHu},
     &DATA_QVM::offsetHu},
    {2206,
     false,
     {&DATA_QVM::mode0_dspcolorHu, &DATA_QVM::mode1_dspcolorHu, &DATA_QVM::mode2_dspcolorHu},
     &DATA_QVM::dspcolorHu},
    {2201,
     true,
     {&DATA_QVM::mode0_uplimitHu, &DATA_QVM::mode1_uplimitHu, &DATA_QVM::mode2_uplimitHu},
     &DATA_QVM::uplimitHu},
    {2202,
     true,
     {&DATA_QVM::mode0_lolimitHu, &DATA_QVM::mode1_lolimitHu, &DATA_QVM::mode2_lolimitHu},
     &DATA_QVM::lolimitHu},
    {2204,
     false,
     {&DATA_QVM::mode0_colortempHu, &DATA_QVM::mode1_colortempHu, &DATA_QVM::mode2_colortempHu},
     &DATA_QVM::colortempHu},
    {2205,
     false,
     {&DATA_QVM::mode0_nuoflevelcolhum, &DATA_QVM::mode1_nuoflevelcolhum, &DATA_QVM::mode2_nuoflevelcolhum},
     &DATA_QVM::nuoflevelcolhum},
    {2203,
     false,
     {&DATA_QVM::mode0_blinkdisplayHu, &DATA_QVM::mode1_blinkdisplayHu, &DATA_QVM::mode2_blinkdisplayHu},
     &DATA_QVM::blinkdisplayHu},
};

// Page 0 starts at 2000 (humidity at 2200), page 1 at 2015 and page 2 at 2030, matching the
// layout's blocks.
constexpr int kPageStep = 15;

// Every page register holds its own number, negated in the signed fields,
// so each page field has a value no other page field has (low bytes of
// 2000..2236 are distinct too), and a signed field decoded as unsigned shows.
int OwnNumber(const PageFieldCase& f, int page) {
    // For example, offset on page 1 is register 2015, stored as -2015; dspcolor on page 2 is
    // register 2036, stored as is.
    const int reg = f.page0Register + kPageStep * page;
    return f.isSigned ? -reg : reg;
}

// A signed field reads back its negative number. An unsigned one keeps only the low byte, so 2036
// (0x7F4) decodes to 0xF4 = 244.
std::int64_t OwnNumberAsDecoded(const PageFieldCase& f, int page) {
    const int own = OwnNumber(f, page);
    return f.isSigned ? own : (own & 0xFF);
}

// Fills every page register of every field and then sets the display-mode register 125, which lies
// in group SET_120_125.
Mirror PagesHoldingTheirOwnNumbers(std::uint16_t displayMode) {
    Mirror mirror;
    for (const PageFieldCase& f : kPageFields)
        for (int page = 0; page < 3; ++page)
            mirror.Set(f.page0Register + kPageStep * page, static_cast<std::uint16_t>(OwnNumber(f, page)));
    mirror.Set(125, displayMode);
    return mirror;
}

TEST(DeviceImagePages, EveryPageFieldComesFromItsOwnRegister) {
    // Display mode 0 here; the page fields are checked on their own, whichever page is active.
    const DATA_QVM image = PagesHoldingTheirOwnNumbers(0).Decoded();
    for (const PageFieldCase& f : kPageFields)
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE("page " + std::to_string(page) + ", page-0 register " + std::to_string(f.page0Register));
            EXPECT_EQ(Read(image, f.pages[page]), OwnNumberAsDecoded(f, page));
        }
}

// registerValue is the raw content of register 125; page is the page the active fields must copy.
struct SelectionCase {
    std::uint16_t registerValue;
    int page;
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << "register 125 = " << Hex4(c.registerValue) << " selects page " << c.page;
}

class DeviceImagePageSelection : public ::testing::TestWithParam<SelectionCase> {};

// Each active field must equal its selected page's decoded number, so a wrong page or a wrong
// field shows up as a different number.
TEST_P(DeviceImagePageSelection, ActiveSettingsCopyTheSelectedPage) {
    const DATA_QVM image = PagesHoldingTheirOwnNumbers(GetParam().registerValue).Decoded();
    const int page = GetParam().page;
    for (const PageFieldCase& f : kPageFields) {
        SCOPED_TRACE("page-0 register " + std::to_string(f.page0Register));
        EXPECT_EQ(Read(image, f.active), OwnNumberAsDecoded(f, page));
    }
}

// Values above 2 (3 and 0xFF) fall back to page 0, and 0x0101 selects page 1, so only the low byte
// counts.
INSTANTIATE_TEST_SUITE_P(DisplayMode, DeviceImagePageSelection,
                         ::testing::Values(SelectionCase{0, 0}, SelectionCase{1, 1}, SelectionCase{2, 2},
                                           SelectionCase{3, 0}, SelectionCase{0xFF, 0}, SelectionCase{0x0101, 1}),
                         [](const ::testing::TestParamInfo<SelectionCase>& info) {
                             return "register125_" + Hex4(info.param.registerValue);
                         });

TEST(DeviceImagePages, DisplayModeOneShowsPageOneRegisters) {
    // With mode 1 the active offset comes from register 2015, giving -2015, and the humidity
    // offset from 2215.
    const DATA_QVM image = PagesHoldingTheirOwnNumbers(1).Decoded();
    EXPECT_EQ(image.offset, -2015);
    EXPECT_EQ(image.offsetHu, -2215);
    EXPECT_EQ(image.offset, image.mode1_offset);
    EXPECT_EQ(image.offsetHu, image.mode1_offsetHu);
}

// ---- Fields no register supplies, and fields the decode leaves alone ----

const TextField kNoUseTexts[] = {&DATA_QVM::sens1_ip_address, &DATA_QVM::sens2_ip_address, &DATA_QVM::mac,
                                 &DATA_QVM::ipaddress,        &DATA_QVM::subnet,           &DATA_QVM::gateway};
const NumericField kZeroPorts[] = {&DATA_QVM::sens1_port, &DATA_QVM::sens2_port, &DATA_QVM::ip_port_serv,
                                   &DATA_QVM::ip_port_mdb};
const NumericField kOneStopBit[] = {&DATA_QVM::sens_stop_bit, &DATA_QVM::usb_stop_bit, &DATA_QVM::rs485_stop_bit};

// The fields are first set to other values, so the test shows the decode rewrites them on each
// call and does not only fill them once.
TEST(DeviceImageDecode, SetsFixedValuesEveryTime) {
    DATA_QVM image;
    for (TextField text : kNoUseTexts)
        image.*text = "\"changed\"";
    for (NumericField port : kZeroPorts)
        std::visit([&](auto member) { image.*member = 7; }, port);
    for (NumericField stopBit : kOneStopBit)
        std::visit([&](auto member) { image.*member = 2; }, stopBit);

    // A zero mirror with every group read; none of these fields depends on a register.
    DecodeRegisterMirror(RegisterMirror{}, kEveryGroup, image);

    for (TextField text : kNoUseTexts)
        EXPECT_EQ(image.*text, "\"No Use\"");
    for (NumericField port : kZeroPorts)
        EXPECT_EQ(Read(image, port), 0);
    for (NumericField stopBit : kOneStopBit)
        EXPECT_EQ(Read(image, stopBit), 1);
}

// Temperature 215 shows that the decode ran, while the firmware and model texts set beforehand
// must survive it.
TEST(DeviceImageDecode, LeavesFirmwareAndModelAlone) {
    DATA_QVM image;
    image.firmware = "\"2.10\"";
    image.model = "\"TH-20\"";
    Mirror mirror;
    mirror.Set(0, 215);
    mirror.Set(104, 1);
    DecodeRegisterMirror(mirror.bytes, kEveryGroup, image);
    EXPECT_EQ(image.temperature, 215);
    EXPECT_EQ(image.firmware, "\"2.10\"");
    EXPECT_EQ(image.model, "\"TH-20\"");
}

// ---- The image before the first decode ----

bool IsReading(NumericField field) {
    // Variant equality holds only for the same alternative holding the same member pointer.
    return field == NumericField(&DATA_QVM::temperature) || field == NumericField(&DATA_QVM::humidity);
}

// Every field, through the tables above; the readings hold no reading.
void ExpectZerosAndEmptyTexts(const DATA_QVM& image) {
    // Readings start as kNoReading and every other mapped number starts at 0.
    for (const RegisterCase& c : kRegisterCases)
        EXPECT_EQ(Read(image, c.member), IsReading(c.member) ? kNoReading : 0) << c.field;
    for (const PageFieldCase& f : kPageFields) {
        for (NumericField page : f.pages)
            EXPECT_EQ(Read(image, page), 0) << f.page0Register;
        EXPECT_EQ(Read(image, f.active), 0) << f.page0Register;
    }
    for (NumericField field : kZeroPorts)
        EXPECT_EQ(Read(image, field), 0);
    // Before any decode the stop bits are 0, although a decode sets them to 1.
    for (NumericField field : kOneStopBit)
        EXPECT_EQ(Read(image, field), 0);
    for (TextField text : kNoUseTexts)
        EXPECT_TRUE((image.*text).empty());
    for (TextField text : {&DATA_QVM::stateRe1, &DATA_QVM::stateRe2, &DATA_QVM::firmware, &DATA_QVM::model})
        EXPECT_TRUE((image.*text).empty());
}

TEST(DeviceImageInitial, EveryNumberZeroEveryTextEmptyAndNoReading) {
    // Built over garbage, so a field without an initialiser shows.
    alignas(DATA_QVM) std::byte storage[sizeof(DATA_QVM)];
    // The 0xA5 fill means a member without an initialiser would read as non-zero garbage instead
    // of zero.
    std::memset(storage, 0xA5, sizeof storage);
    // Placement new without parentheses default-initialises, so only the type's own initialisers
    // can clear the garbage.
    const DATA_QVM* image = new (storage) DATA_QVM;
    ExpectZerosAndEmptyTexts(*image);
    // An object built by placement new needs its destructor called by hand; the byte storage
    // itself is freed automatically.
    image->~DATA_QVM();

    // A DeviceImage that has never decoded must hand out the same initial state.
    ExpectZerosAndEmptyTexts(DeviceImage().Snapshot());
}

// ---- The shared image ----

TEST(DeviceImageShared, UpdateChangesFieldsUnderTheLockAndDecodeKeepsVersion) {
    DeviceImage image;
    Mirror mirror;
    // Display mode 2 makes the active fields copy page 2, and register 2030 is page 2's offset,
    // which is -15 here.
    mirror.Set(125, 2);
    mirror.Set(2030, static_cast<std::uint16_t>(-15));
    image.Decode(mirror.bytes, GroupReads::AllRead(kFirstPoll));

    // Update runs the lambda on the shared image and returns its result, here the display mode
    // read under the same lock.
    const std::uint8_t mode = image.Update([](DATA_QVM& d) {
        d.offset = 40;
        return d.display_mode;
    });
    image.Update([](DATA_QVM& d) {
        d.firmware = "\"2.10\"";
        d.model = "\"TH-20\"";
    });
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(image.Snapshot().offset, 40);

    // The second decode overwrites the offset changed by Update with the register's -15, but
    // leaves the version texts set through Update in place.
    image.Decode(mirror.bytes, GroupReads::AllRead(kFirstPoll));
    const DATA_QVM after = image.Snapshot();
    EXPECT_EQ(after.offset, -15);
    EXPECT_EQ(after.firmware, "\"2.10\"");
    EXPECT_EQ(after.model, "\"TH-20\"");
}

TEST(DeviceImageShared, ReadersSeeWholeTextsAndOneDecodeAtATime) {
    // Two register sets that differ in every text they decode to and in the
    // temperature, so a snapshot mixing two decodes shows.
    Mirror relay1On;
    relay1On.Set(0, 100);
    relay1On.Set(104, 1);
    Mirror relay2On;
    relay2On.Set(0, 200);
    relay2On.Set(109, 1);
    // Versions longer than a short-string buffer, so a torn copy would touch freed memory.
    const std::string firmwares[] = {"\"firmware version one\"", "\"firmware version number two\""};
    const std::string models[] = {"\"model name for version one\"", "\"model for two\""};

    DeviceImage image;
    // The first decode and update run before the threads start, so every reader sees a complete
    // state from its first snapshot on.
    image.Decode(relay1On.bytes, GroupReads::AllRead(kFirstPoll));
    image.Update([&](DATA_QVM& d) {
        d.firmware = firmwares[0];
        d.model = models[0];
    });

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> snapshots{0};

    // Alternates between the two register sets, so consecutive decodes always differ in
    // temperature and relay texts.
    std::thread decoder([&] {
        for (int i = 0; !stop; ++i)
            image.Decode(i % 2 == 0 ? relay2On.bytes : relay1On.bytes, GroupReads::AllRead(kFirstPoll));
    });
    // Writes firmware and model as a pair in one Update, so a snapshot with one text from each
    // pair would show a torn update.
    std::thread worker([&] {
        for (int i = 0; !stop; ++i)
            image.Update([&](DATA_QVM& d) {
                d.firmware = firmwares[i % 2];
                d.model = models[i % 2];
            });
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                const DATA_QVM d = image.Snapshot();
                // Temperature 100 must come with relay 1 ON and relay 2 OFF, and 200 with the
                // reverse; anything else mixes two decodes.
                const bool fromRelay1On = d.temperature == 100 && d.stateRe1 == "\"ON\"" && d.stateRe2 == "\"OFF\"";
                const bool fromRelay2On = d.temperature == 200 && d.stateRe1 == "\"OFF\"" && d.stateRe2 == "\"ON\"";
                const bool version = (d.firmware == firmwares[0] && d.model == models[0]) ||
                                     (d.firmware == firmwares[1] && d.model == models[1]);
                bool noUse = true;
                for (TextField text : kNoUseTexts)
                    noUse = noUse && d.*text == "\"No Use\"";
                // Any mixed decode, mismatched version pair or missing "No Use" text counts as
                // bad.
                if (!(fromRelay1On || fromRelay2On) || !version || !noUse)
                    ++bad;
                ++snapshots;
            }
        });

    // 100 ms of concurrent decodes, updates and snapshots; stop is atomic, so every loop sees it
    // and ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    decoder.join();
    worker.join();
    for (std::thread& t : readers)
        t.join();

    EXPECT_EQ(bad, 0);
    // At least one snapshot must have been taken, or bad == 0 would prove nothing.
    EXPECT_GT(snapshots, 0);
}

// ---- What the image knows it has read ----

GroupSet Groups(std::initializer_list<std::string_view> names) {
    // Builds a group set from group names such as "SET_120_125", through the test helper
    // GroupNamed.
    GroupSet groups;
    for (const std::string_view name : names)
        groups.set(test::GroupNamed(name));
    return groups;
}

// The group of a register, from the layout written out above.
std::size_t GroupOfRegister(int reg) {
    // The index in the layout equals the group's index in kRegisterGroups, as the first test
    // checks.
    for (std::size_t g = 0; g < std::size(kMirrorLayout); ++g)
        if (reg >= kMirrorLayout[g].first && reg <= kMirrorLayout[g].last)
            return g;
    // A non-fatal failure: the caller goes on with group 0, and the test is still marked failed.
    ADD_FAILURE() << "register " << reg << " is not polled";
    return 0;
}

// Each field takes its register's bytes only from a poll that read the
// register's group; otherwise it keeps what it held, but for a reading,
// which is then no reading.
TEST_P(DeviceImageRegister, TakenOnlyWhenItsGroupWasRead) {
    const RegisterCase& c = GetParam();
    Mirror mirror;
    mirror.Set(c.reg, c.value);
    const std::size_t group = GroupOfRegister(c.reg);
    const DATA_QVM before = mirror.Decoded();

    Mirror changed;
    // XOR with 0x0101 changes both bytes; for example brlevel 0x0164 becomes 0x0065, so the low
    // byte moves from 100 to 101.
    changed.Set(c.reg, static_cast<std::uint16_t>(c.value ^ 0x0101));
    DATA_QVM missed = before;
    // Every group except this register's is read, so the field keeps its earlier value, and a
    // reading becomes kNoReading.
    DecodeRegisterMirror(changed.bytes, GroupSet(kEveryGroup).reset(group), missed);
    EXPECT_EQ(Read(missed, c.member), IsReading(c.member) ? kNoReading : c.expected);

    DATA_QVM read = before;
    // Only this register's group is read, and that alone must be enough to take the new value.
    DecodeRegisterMirror(changed.bytes, GroupSet().set(group), read);
    EXPECT_EQ(Read(read, c.member), Read(changed.Decoded(), c.member));
}

// Active fields depend on the display-mode group as well as the page group the mode selects; fixed
// and version fields name no group at all.
TEST(DeviceImageSources, EachFieldNamesTheGroupsItComesFrom) {
    using enum FieldSource::Kind;
    const struct {
        const char* name;
        ImageField field;
        std::uint8_t displayMode;
        FieldSource::Kind kind;
        GroupSet groups;
    } cases[] = {
        {"temperature", &DATA_QVM::temperature, 0, Registers, Groups({"0"})},
        {"humidity", &DATA_QVM::humidity, 0, Registers, Groups({"10"})},
        {"relay state", &DATA_QVM::stateRe2, 0, Registers, Groups({"SET_100_116"})},
        {"unit", &DATA_QVM::tunit, 0, Registers, Groups({"SET_1006"})},
        {"a page's own field", &DATA_QVM::mode2_offsetHu, 0, Registers, Groups({"SET_2230_2236"})},
        {"active, page 0", &DATA_QVM::uplimit, 0, Registers, Groups({"SET_120_125", "SET_2000_2006"})},
        {"active, page 1", &DATA_QVM::uplimit, 1, Registers, Groups({"SET_120_125", "SET_2015_2021"})},
        {"active humidity, page 2", &DATA_QVM::dspcolorHu, 2, Registers, Groups({"SET_120_125", "SET_2230_2236"})},
        {"active, mode 3 shows page 0", &DATA_QVM::lolimit, 3, Registers, Groups({"SET_120_125", "SET_2000_2006"})},
        {"fixed text", &DATA_QVM::mac, 0, Fixed, {}},
        {"fixed port", &DATA_QVM::ip_port_mdb, 0, Fixed, {}},
        {"fixed stop bit", &DATA_QVM::usb_stop_bit, 0, Fixed, {}},
        {"firmware", &DATA_QVM::firmware, 0, Version, {}},
        {"model", &DATA_QVM::model, 0, Version, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The display mode matters only for the active fields; mode 3 points at page 0's group, as
        // the decode does.
        const FieldSource source = SourceOf(c.field, c.displayMode);
        EXPECT_EQ(source.kind, c.kind);
        EXPECT_EQ(source.groups, c.groups);
    }
}

// One step of the worker's life: a poll at `at` (after the first) in which
// the named groups failed, made after the port was opened again when asked.
struct PollStep {
    // Time of this poll after the first one; failing lists the names of groups whose read failed
    // in it.
    std::chrono::milliseconds at;
    std::vector<std::string_view> failing;
    bool reopenedBefore = false;
};

// The expected values describe the state at now, after every poll in polls has been run.
struct ReadCase {
    const char* name;
    std::vector<PollStep> polls;
    std::chrono::milliseconds now; // after the first poll
    // Each poll n (from 1) reads temperature 200 + n and upper limit 300 + n.
    std::int32_t uplimit;
    // Expected age of the upper limit's value; temperatureRead is the same for the temperature.
    ReadAge uplimitRead;
    std::int32_t temperature;
    ReadAge temperatureRead;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// StaleFor(3) means stale with 3 s since the last good read.
constexpr ReadAge kFresh{ReadAge::Kind::Fresh};
constexpr ReadAge kUnknown{ReadAge::Kind::Unknown};
constexpr ReadAge StaleFor(int seconds) { return {ReadAge::Kind::Stale, std::chrono::seconds(seconds)}; }

using std::chrono::milliseconds;

// Take "page group failing once": poll 1 at 0 s reads upper limit 301, and poll 2 at 2 s fails
// SET_2000_2006, so 301 stays; at 5.9 s that value counts as stale for 5 whole seconds. After a
// reopen, a value kept but not read again is Unknown.
const ReadCase kReadCases[] = {
    {"never read", {}, milliseconds(0), 0, kUnknown, kNoReading, kUnknown},
    {"page group failing every cycle",
     {{milliseconds(0), {"SET_2000_2006"}}, {milliseconds(2000), {"SET_2000_2006"}}},
     milliseconds(3000),
     0,
     kUnknown,
     202,
     kFresh},
    {"page group failing once",
     {{milliseconds(0), {}}, {milliseconds(2000), {"SET_2000_2006"}}},
     milliseconds(5900),
     301,
     StaleFor(5),
     202,
     kFresh},
    {"page group failing once, then read",
     {{milliseconds(0), {}}, {milliseconds(2000), {"SET_2000_2006"}}, {milliseconds(4000), {}}},
     milliseconds(5000),
     303,
     kFresh,
     203,
     kFresh},
    {"display mode failing: the page is the mode's",
     {{milliseconds(0), {}}, {milliseconds(2000), {"SET_120_125"}}},
     milliseconds(3000),
     302,
     StaleFor(3),
     202,
     kFresh},
    {"temperature failing: no reading, never an old one",
     {{milliseconds(0), {}}, {milliseconds(2000), {"0"}}},
     milliseconds(3000),
     302,
     kFresh,
     kNoReading,
     StaleFor(3)},
    {"reopened, the group not read since",
     {{milliseconds(0), {}}, {milliseconds(2000), {"SET_2000_2006"}, true}},
     milliseconds(3000),
     301,
     kUnknown,
     202,
     kFresh},
    {"reopened and read",
     {{milliseconds(0), {"SET_2000_2006"}}, {milliseconds(2000), {}, true}},
     milliseconds(3000),
     302,
     kFresh,
     202,
     kFresh},
};

class DeviceImageReads : public ::testing::TestWithParam<ReadCase> {};

// The worker's record and the image through a series of polls, as the
// worker runs them.
TEST_P(DeviceImageReads, FieldsKeepTheirLastReadingAndTellHowCurrentItIs) {
    const ReadCase& c = GetParam();
    DeviceImage image;
    GroupReads worker;
    int n = 0;
    for (const PollStep& poll : c.polls) {
        // The port was reopened, so both the worker's record and the image's record of reads are
        // cleared before this poll.
        if (poll.reopenedBefore) {
            worker.Forget();
            image.ForgetReads();
        }
        ++n;
        Mirror mirror;
        // Poll n writes temperature 200 + n and page-0 upper limit 300 + n; register 125 stays 0,
        // so page 0 is the active page.
        mirror.Set(0, static_cast<std::uint16_t>(200 + n));
        mirror.Set(2001, static_cast<std::uint16_t>(300 + n));
        for (std::size_t g = 0; g < kRegisterGroups.size(); ++g) {
            const bool failed = std::find(poll.failing.begin(), poll.failing.end(),
                                          kRegisterGroups[g].name) != poll.failing.end();
            // Every group is recorded at the poll's time, with success unless it is named as
            // failing.
            worker.Record(g, !failed, kFirstPoll + poll.at);
        }
        // The worker's record decides which groups the decode takes, just as in a real poll.
        image.Decode(mirror.bytes, worker);
    }
    const ImageSnapshot now = image.SnapshotWithReads();
    const GroupReads::TimePoint at = kFirstPoll + c.now;
    EXPECT_EQ(now.image.uplimit, c.uplimit);
    // Page 0 is active, so the page field and the active field must hold the same value.
    EXPECT_EQ(now.image.mode0_uplimit, c.uplimit);
    // FieldReadAge combines the field's sources with the recorded reads at the time at to give
    // Fresh, Stale or Unknown.
    EXPECT_EQ(FieldReadAge(&DATA_QVM::uplimit, now.image, now.reads, at), c.uplimitRead);
    EXPECT_EQ(now.image.temperature, c.temperature);
    EXPECT_EQ(FieldReadAge(&DATA_QVM::temperature, now.image, now.reads, at), c.temperatureRead);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceImageReads, ::testing::ValuesIn(kReadCases));

// A fixed value is the device's once anything was read from it; firmware
// and model once its version was.
TEST(DeviceImageReads, FixedValuesAndVersionTexts) {
    DATA_QVM image;
    GroupReads reads;
    const auto age = [&](ImageField field) { return FieldReadAge(field, image, reads, kFirstPoll).kind; };
    // Nothing has been recorded yet, so both the fixed field and the version field are Unknown.
    EXPECT_EQ(age(&DATA_QVM::mac), ReadAge::Kind::Unknown);
    EXPECT_EQ(age(&DATA_QVM::model), ReadAge::Kind::Unknown);

    // A text still empty counts as never read, while two quote marks count as a version that was
    // read.
    image.firmware = "\"\"";
    image.model = "\"\"";
    EXPECT_EQ(age(&DATA_QVM::model), ReadAge::Kind::Fresh) << "an empty version text is read all the same";
    // One good read and one failed read are enough to make the fixed values count as the device's
    // own.
    reads.Record(test::GroupNamed("SET_3000_3002"), true, kFirstPoll);
    reads.Record(test::GroupNamed("0"), false, kFirstPoll);
    EXPECT_EQ(age(&DATA_QVM::mac), ReadAge::Kind::Fresh);
    EXPECT_EQ(age(&DATA_QVM::sens_stop_bit), ReadAge::Kind::Fresh);
}

} // namespace
} // namespace qvm
