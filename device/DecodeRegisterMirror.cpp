/*
 * Turns the raw bytes of polled registers into the DATA_QVM image, and tells for any image field
 * which polled groups supply it. Three constant tables drive both jobs. kReadings is reset to
 * kNoReading on every decode and refilled only from groups read this poll. In kRegisterMap each
 * register fills one field, and that field keeps its earlier value when its group was not read.
 * kPageLayout holds three page registers per display setting plus an active copy.
 * DecodeRegisterMirror walks the tables in that order, sets the fixed fields, then copies the
 * selected page; SourceOf walks the same tables to name a field's groups.
 */
#include "DecodeRegisterMirror.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

namespace qvm {
namespace {

// A register as received: high byte first.
struct RegisterBytes {
    std::uint8_t hi;
    std::uint8_t lo;
};

// The caller must give an offset whose following byte also lies in the mirror; the two bytes are
// read without a bounds check here.
RegisterBytes RegisterAt(const RegisterMirror& mirror, int mirrorOffset) {
    return {mirror[mirrorOffset], mirror[mirrorOffset + 1]};
}

// Two's complement by hand: hi 0xFF, lo 0x38 gives 65280 + 56 = 65336, which is above 32767, so
// 65336 - 65536 = -200.
std::int32_t Signed16(RegisterBytes r) {
    const std::int32_t v = r.hi * 256 + r.lo;
    return v > 32767 ? v - 65536 : v;
}

// Always 0 to 65535; the sign bit is read as value.
std::int32_t Unsigned16(RegisterBytes r) { return r.hi * 256 + r.lo; }

std::uint8_t LowByte(RegisterBytes r) { return r.lo; }

// The register holds an ASCII digit: '0' (0x30) gives 0, '1' gives 1.
std::uint8_t LowFourBits(RegisterBytes r) { return static_cast<std::uint8_t>(r.lo & 0x0F); }

// Only 'N' gives 0 and only 'O' gives 1. Any other low byte, 'E' or otherwise, gives 2; the high
// byte is ignored.
std::uint8_t ParityLetter(RegisterBytes r) {
    if (r.lo == 'N')
        return 0;
    return r.lo == 'O' ? 1 : 2;
}

// Any byte other than 'F', including zero, counts as unit 0.
std::uint8_t UnitLetter(RegisterBytes r) { return r.lo == 'F' ? 1 : 0; }

// The text keeps its double quotes. Any nonzero low byte counts as on, whatever the high byte
// holds.
std::string OnOffText(RegisterBytes r) { return r.lo != 0 ? "\"ON\"" : "\"OFF\""; }

// Mirror offsets, checked while compiling: a register that no group polls
// does not build.
consteval int Input(int reg) { return MirrorOffsetOf(reg, kFcReadInputRegisters).value(); }
consteval int Holding(int reg) { return MirrorOffsetOf(reg, kFcReadHoldingRegisters).value(); }

template <class T>
using Conversion = T (*)(RegisterBytes);

template <class T>
using Field = T DATA_QVM::*;

// A variant over the three field types, so rows converting to int32, uint8 or string can share one
// array.
template <template <class> class Row>
using ForEveryFieldType = std::variant<Row<std::int32_t>, Row<std::uint8_t>, Row<std::string>>;

// One register, how its bytes convert, and the field that takes the value.
template <class T>
struct RegisterField {
    int mirrorOffset;
    Conversion<T> convert;
    Field<T> field;
    // Worked out from mirrorOffset when the row is built. In the constant tables, an offset
    // outside every polled group makes `.value()` fail during compilation.
    std::size_t group = GroupAt(mirrorOffset).value();

    // Only from the bytes of a group the poll read.
    void Decode(const RegisterMirror& mirror, GroupSet read, DATA_QVM& image) const {
        // When the group was not read, the field is left untouched, so it still holds whatever an
        // earlier poll put there.
        if (read.test(group))
            image.*field = convert(RegisterAt(mirror, mirrorOffset));
    }

    bool Fills(ImageField f) const { return f == ImageField(field); }
};

// The live readings: the temperature and humidity of one poll, never kept
// past it (a reading the poll missed is no reading).
constexpr std::array<RegisterField<std::int32_t>, 2> kReadings{{
    {Input(0), Signed16, &DATA_QVM::temperature},
    {Input(10), Unsigned16, &DATA_QVM::humidity},
}};

// A register map row whose field type follows from its conversion, so a
// conversion cannot be paired with a field of another type.
class MapRow {
public:
    // T is deduced from both the conversion and the field, so a mismatch gives no deduction; being
    // consteval, every row is built while compiling.
    template <class T>
    consteval MapRow(int mirrorOffset, Conversion<T> convert, Field<T> field)
        : row_(RegisterField<T>{mirrorOffset, convert, field}) {}

    void Decode(const RegisterMirror& mirror, GroupSet read, DATA_QVM& image) const {
        std::visit([&](const auto& row) { row.Decode(mirror, read, image); }, row_);
    }

    // The group of the register that fills f; nothing for another field.
    std::optional<std::size_t> GroupOf(ImageField f) const {
        // Returns the group only when this row's field is f; otherwise returns nothing.
        return std::visit([&](const auto& row) { return row.Fills(f) ? std::optional(row.group) : std::nullopt; },
                          row_);
    }

private:
    ForEveryFieldType<RegisterField> row_;
};

// The size 32 must equal the row count. MapRow has no default constructor, so a shorter list does
// not compile.
constexpr std::array<MapRow, 32> kRegisterMap{{
    {Holding(100), LowByte, &DATA_QVM::relay1_OnOff},       {Holding(101), LowByte, &DATA_QVM::rele1_func},
    {Holding(102), Signed16, &DATA_QVM::relay1Off},         {Holding(103), Signed16, &DATA_QVM::relay1On},
    {Holding(104), OnOffText, &DATA_QVM::stateRe1},         {Holding(105), LowByte, &DATA_QVM::relay2_OnOff},
    {Holding(106), LowByte, &DATA_QVM::rele2_func},         {Holding(107), Signed16, &DATA_QVM::relay2Off},
    {Holding(108), Signed16, &DATA_QVM::relay2On},          {Holding(109), OnOffText, &DATA_QVM::stateRe2},
    {Holding(110), LowByte, &DATA_QVM::sens1_connect},      {Holding(111), LowByte, &DATA_QVM::sens1_id},
    {Holding(112), LowByte, &DATA_QVM::sens_bdrate},        {Holding(113), ParityLetter, &DATA_QVM::sens_parity},
    {Holding(114), LowByte, &DATA_QVM::sens1_function},     {Holding(115), Unsigned16, &DATA_QVM::sens1_temp_addr},
    {Holding(116), Unsigned16, &DATA_QVM::sens1_hum_addr},  {Holding(120), LowByte, &DATA_QVM::sens2_connect},
    {Holding(121), LowByte, &DATA_QVM::sens2_id},           {Holding(122), LowByte, &DATA_QVM::sens2_function},
    {Holding(123), Unsigned16, &DATA_QVM::sens2_temp_addr}, {Holding(124), Unsigned16, &DATA_QVM::sens2_hum_addr},
    {Holding(125), LowByte, &DATA_QVM::display_mode},       {Holding(1000), LowByte, &DATA_QVM::addr_rs485},
    {Holding(1001), LowByte, &DATA_QVM::rs485_bdrate},      {Holding(1003), ParityLetter, &DATA_QVM::rs485_parity},
    {Holding(1006), UnitLetter, &DATA_QVM::tunit},          {Holding(1011), LowByte, &DATA_QVM::usb_bdrate},
    {Holding(1013), ParityLetter, &DATA_QVM::usb_parity},   {Holding(3000), LowFourBits, &DATA_QVM::brmode},
    {Holding(3001), LowByte, &DATA_QVM::brlevel},           {Holding(3002), LowByte, &DATA_QVM::bicolor},
}};

// The device keeps three display pages, each 15 registers after the last;
// display_mode selects the one it shows.
constexpr int kPageCount = 3;
// Page 0 at 2000 puts page 1 at 2015 and page 2 at 2030; humidity rows go 2200, 2215, 2230.
constexpr int kPageRegisterStep = 15;
// The group of holding register 125, which holds display_mode; the dereference is checked at
// compile time.
constexpr std::size_t kDisplayModeGroup = *GroupAt(Holding(125));

// One field of the display pages: its register and field in every page, and
// the active display setting that takes the selected page's value.
template <class T>
struct PageField {
    std::array<RegisterField<T>, kPageCount> pages;
    Field<T> active;

    void Decode(const RegisterMirror& mirror, GroupSet read, DATA_QVM& image) const {
        // Every page is decoded, not just the selected one, each only if its own group was read.
        for (const RegisterField<T>& page : pages)
            page.Decode(mirror, read, image);
    }

    // Copies from the image, not the mirror. If the page's group went unread this poll, the value
    // copied is the one left from an earlier poll.
    void Select(int page, DATA_QVM& image) const { image.*active = image.*(pages[page].field); }

    // The groups that fill f when `page` is selected; none for another field.
    GroupSet GroupsOf(ImageField f, int page) const {
        GroupSet groups;
        // The active field depends on two groups: the one with display_mode and the selected
        // page's. For example, offset with page 2 gives the groups of registers 125 and 2030.
        if (f == ImageField(active))
            groups.set(kDisplayModeGroup).set(pages[page].group);
        // Each page field reports only its own register's group, whatever page is selected.
        for (const RegisterField<T>& p : pages)
            if (p.Fills(f))
                groups.set(p.group);
        return groups;
    }
};

class PageRow {
public:
    // Example: page0Register 2001 yields registers 2001, 2016 and 2031, all with one conversion.
    template <class T>
    consteval PageRow(int page0Register, Conversion<T> convert, Field<T> page0, Field<T> page1, Field<T> page2,
                      Field<T> active)
        : row_(PageField<T>{{{{Holding(page0Register), convert, page0},
                              {Holding(page0Register + kPageRegisterStep), convert, page1},
                              {Holding(page0Register + 2 * kPageRegisterStep), convert, page2}}},
                            active}) {}

    void Decode(const RegisterMirror& mirror, GroupSet read, DATA_QVM& image) const {
        std::visit([&](const auto& row) { row.Decode(mirror, read, image); }, row_);
    }

    void Select(int page, DATA_QVM& image) const {
        std::visit([&](const auto& row) { row.Select(page, image); }, row_);
    }

    GroupSet GroupsOf(ImageField f, int page) const {
        return std::visit([&](const auto& row) { return row.GroupsOf(f, page); }, row_);
    }

private:
    ForEveryFieldType<PageField> row_;
};

// In register order, which is not the order of the fields within a page.
constexpr std::array<PageRow, 14> kPageLayout{{
    {2000, Signed16, &DATA_QVM::mode0_offset, &DATA_QVM::mode1_offset, &DATA_QVM::mode2_offset, &DATA_QVM::offset},
    {2001, Signed16, &DATA_QVM::mode0_uplimit, &DATA_QVM::mode1_uplimit, &DATA_QVM::mode2_uplimit, &DATA_QVM::uplimit},
    {2002, Signed16, &DATA_QVM::mode0_lolimit, &DATA_QVM::mode1_lolimit, &DATA_QVM::mode2_lolimit, &DATA_QVM::lolimit},
    {2003, LowByte, &DATA_QVM::mode0_blinkdisplay, &DATA_QVM::mode1_blinkdisplay, &DATA_QVM::mode2_blinkdisplay,
     &DATA_QVM::blinkdisplay},
    {2004, LowByte, &DATA_QVM::mode0_colortemp, &DATA_QVM::mode1_colortemp, &DATA_QVM::mode2_colortemp,
     &DATA_QVM::colortemp},
    {2005, LowByte, &DATA_QVM::mode0_nuoflevelcoltemp, &DATA_QVM::mode1_nuoflevelcoltemp,
     &DATA_QVM::mode2_nuoflevelcoltemp, &DATA_QVM::nuoflevelcoltemp},
    {2006, LowByte, &DATA_QVM::mode0_dspcolor, &DATA_QVM::mode1_dspcolor, &DATA_QVM::mode2_dspcolor,
     &DATA_QVM::dspcolor},
    {2200, Signed16, &DATA_QVM::mode0_offsetHu, &DATA_QVM::mode1_offsetHu, &DATA_QVM::mode2_offsetHu,
     &DATA_QVM::offsetHu},
    {2201, Signed16, &DATA_QVM::mode0_uplimitHu, &DATA_QVM::mode1_uplimitHu, &DATA_QVM::mode2_uplimitHu,
     &DATA_QVM::uplimitHu},
    {2202, Signed16, &DATA_QVM::mode0_lolimitHu, &DATA_QVM::mode1_lolimitHu, &DATA_QVM::mode2_lolimitHu,
     &DATA_QVM::lolimitHu},
    {2203, LowByte, &DATA_QVM::mode0_blinkdisplayHu, &DATA_QVM::mode1_blinkdisplayHu, &DATA_QVM::mode2_blinkdisplayHu,
     &DATA_QVM::blinkdisplayHu},
    {2204, LowByte, &DATA_QVM::mode0_colortempHu, &DATA_QVM::mode1_colortempHu, &DATA_QVM::mode2_colortempHu,
     &DATA_QVM::colortempHu},
    {2205, LowByte, &DATA_QVM::mode0_nuoflevelcolhum, &DATA_QVM::mode1_nuoflevelcolhum,
     &DATA_QVM::mode2_nuoflevelcolhum, &DATA_QVM::nuoflevelcolhum},
    {2206, LowByte, &DATA_QVM::mode0_dspcolorHu, &DATA_QVM::mode1_dspcolorHu, &DATA_QVM::mode2_dspcolorHu,
     &DATA_QVM::dspcolorHu},
}};

// Fields that no register supplies; the web pages still expect them.
constexpr std::string_view kNoUse = "\"No Use\"";
// These arrays deduce their element type from the member pointers, so every entry in one array
// must point to a member of the same type.
constexpr std::array kNoUseTexts{&DATA_QVM::sens1_ip_address, &DATA_QVM::sens2_ip_address, &DATA_QVM::mac,
                                 &DATA_QVM::ipaddress,        &DATA_QVM::subnet,           &DATA_QVM::gateway};
constexpr std::array kZeroPorts{&DATA_QVM::sens1_port, &DATA_QVM::sens2_port, &DATA_QVM::ip_port_serv,
                                &DATA_QVM::ip_port_mdb};
constexpr std::array kOneStopBit{&DATA_QVM::sens_stop_bit, &DATA_QVM::usb_stop_bit, &DATA_QVM::rs485_stop_bit};

// These fields are overwritten on every decode, so they hold these values after each call whatever
// they held before.
void SetFixedValues(DATA_QVM& image) {
    for (auto text : kNoUseTexts)
        image.*text = kNoUse;
    for (auto port : kZeroPorts)
        image.*port = 0;
    for (auto stopBit : kOneStopBit)
        image.*stopBit = 1;
}

// Only 1 and 2 select their own page; 0 and any other value, such as 7, fall back to page 0.
int SelectedPage(std::uint8_t displayMode) { return displayMode == 1 || displayMode == 2 ? displayMode : 0; }

template <class Table>
bool HoldsField(const Table& fields, ImageField field) {
    return std::any_of(fields.begin(), fields.end(), [&](auto member) { return field == ImageField(member); });
}

} // namespace

void DecodeRegisterMirror(const RegisterMirror& mirror, GroupSet read, DATA_QVM& image) {
    for (const RegisterField<std::int32_t>& reading : kReadings) {
        // The reset comes first so that a reading whose group missed this poll shows kNoReading
        // instead of the previous value.
        image.*reading.field = kNoReading;
        reading.Decode(mirror, read, image);
    }
    for (const MapRow& row : kRegisterMap)
        row.Decode(mirror, read, image);
    SetFixedValues(image);
    for (const PageRow& row : kPageLayout)
        row.Decode(mirror, read, image);

    // Reads display_mode only after kRegisterMap has decoded it, so a fresh value from this poll
    // takes effect at once; if its group was unread, the earlier value decides.
    const int page = SelectedPage(image.display_mode);
    // Selection runs only after every page row is decoded, so active fields take this poll's page
    // values.
    for (const PageRow& row : kPageLayout)
        row.Select(page, image);
}

// Collects the groups from all three tables. displayMode chooses which page's group the active
// fields report, using the same rule as the decode.
FieldSource SourceOf(ImageField field, std::uint8_t displayMode) {
    using enum FieldSource::Kind;
    GroupSet groups;
    for (const RegisterField<std::int32_t>& reading : kReadings)
        if (reading.Fills(field))
            groups.set(reading.group);
    for (const MapRow& row : kRegisterMap)
        if (const auto group = row.GroupOf(field))
            groups.set(*group);
    for (const PageRow& row : kPageLayout)
        groups |= row.GroupsOf(field, SelectedPage(displayMode));
    if (groups.any())
        return {Registers, groups};
    // Fields no polled register fills are Fixed only if SetFixedValues writes them.
    if (HoldsField(kNoUseTexts, field) || HoldsField(kZeroPorts, field) || HoldsField(kOneStopBit, field))
        return {Fixed, {}};
    // Any field that no table lists falls here.
    return {Version, {}};
}

} // namespace qvm
