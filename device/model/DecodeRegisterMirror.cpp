#include "DecodeRegisterMirror.h"

#include "SettingsModel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qvm {
namespace {

// A register as received: high byte first.
struct RegisterBytes {
    std::uint8_t hi;
    std::uint8_t lo;
};

RegisterBytes RegisterAt(const RegisterMirror& mirror, int mirrorOffset) {
    return {mirror[mirrorOffset], mirror[mirrorOffset + 1]};
}

std::int32_t Signed16(RegisterBytes r) {
    const std::int32_t v = r.hi * 256 + r.lo;
    return v > 32767 ? v - 65536 : v;
}

std::int32_t Unsigned16(RegisterBytes r) { return r.hi * 256 + r.lo; }

std::uint8_t LowByte(RegisterBytes r) { return r.lo; }

std::string OnOffText(RegisterBytes r) { return r.lo != 0 ? "\"ON\"" : "\"OFF\""; }

// Mirror offsets, checked while compiling: a register that no group polls
// does not build.
consteval int Input(int reg) { return MirrorOffsetOf(reg, kFcReadInputRegisters).value(); }
consteval int Holding(int reg) { return MirrorOffsetOf(reg, kFcReadHoldingRegisters).value(); }

template <class T>
using Conversion = T (*)(RegisterBytes);

template <class T>
using Field = T DATA_QVM::*;

// One register that no setting of the model owns, how its bytes convert,
// and the field that takes the value.
template <class T>
struct RegisterField {
    int mirrorOffset;
    Conversion<T> convert;
    Field<T> field;
    std::size_t group = GroupAt(mirrorOffset).value();

    // Only from the bytes of a group the poll read.
    void Decode(const RegisterMirror& mirror, GroupSet read, DATA_QVM& image) const {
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

// The values the readout carries that no write changes.
constexpr std::array<RegisterField<std::string>, 2> kRelayStates{{
    {Holding(104), OnOffText, &DATA_QVM::stateRe1},
    {Holding(109), OnOffText, &DATA_QVM::stateRe2},
}};
constexpr std::array<RegisterField<std::uint8_t>, 1> kReadOnlyBytes{{
    {Holding(3002), LowByte, &DATA_QVM::bicolor},
}};

// Where the poll puts a setting's register: its place in the mirror and
// its group.
struct PolledRegister {
    int mirrorOffset = 0;
    std::size_t group = 0;
};

PolledRegister Polled(int reg) {
    const int offset = MirrorOffsetOf(reg, kFcReadHoldingRegisters).value();
    return {offset, GroupAt(offset).value()};
}

// A setting of the model as the decode reads it: the register of each
// display page it has (one for a setting that is not paged).
struct SettingSource {
    const SettingRow* row;
    std::array<PolledRegister, kDisplayPageCount> pages;
    int pageCount;

    void Decode(const RegisterMirror& mirror, GroupSet read, DATA_QVM& image) const {
        for (int page = 0; page < pageCount; ++page) {
            const PolledRegister& r = pages[static_cast<std::size_t>(page)];
            if (!read.test(r.group))
                continue;
            const RegisterBytes bytes = RegisterAt(mirror, r.mirrorOffset);
            StoreInField(PageFieldOf(*row, page), ValueOfRegister(*row, bytes.hi, bytes.lo), image);
        }
    }

    // The active display setting takes the selected page's value.
    void Select(int page, DATA_QVM& image) const {
        if (row->paged)
            StoreInField(row->field, FieldValueIn(PageFieldOf(*row, page), image), image);
    }

    // The groups that fill f when `page` is selected; none for another field.
    GroupSet GroupsOf(ImageField f, int page, std::size_t displayModeGroup) const {
        GroupSet groups;
        if (f == ImageFieldOf(row->field)) {
            if (row->paged)
                groups.set(displayModeGroup);
            groups.set(pages[static_cast<std::size_t>(row->paged ? page : 0)].group);
        }
        for (int p = 0; row->paged && p < pageCount; ++p)
            if (f == ImageFieldOf(PageFieldOf(*row, p)))
                groups.set(pages[static_cast<std::size_t>(p)].group);
        return groups;
    }
};

// Every setting of the model, in the model's order (the model makes sure
// that the poll reads each of their registers).
const std::vector<SettingSource>& SettingSources() {
    static const std::vector<SettingSource> sources = [] {
        std::vector<SettingSource> all;
        for (const SettingRow& row : SettingRows()) {
            SettingSource source{&row, {}, row.paged ? kDisplayPageCount : 1};
            for (int page = 0; page < source.pageCount; ++page)
                source.pages[static_cast<std::size_t>(page)] = Polled(ReadRegisterFor(row, page));
            all.push_back(source);
        }
        return all;
    }();
    return sources;
}

std::size_t DisplayModeGroup() {
    static const std::size_t group = Polled(FindSettingRow("display_mode")->readReg).group;
    return group;
}

// Fields that no register supplies; the web pages still expect them.
constexpr std::string_view kNoUse = "\"No Use\"";
constexpr std::array kNoUseTexts{&DATA_QVM::sens1_ip_address, &DATA_QVM::sens2_ip_address, &DATA_QVM::mac,
                                 &DATA_QVM::ipaddress,        &DATA_QVM::subnet,           &DATA_QVM::gateway};
constexpr std::array kZeroPorts{&DATA_QVM::sens1_port, &DATA_QVM::sens2_port, &DATA_QVM::ip_port_serv,
                                &DATA_QVM::ip_port_mdb};
constexpr std::array kOneStopBit{&DATA_QVM::sens_stop_bit, &DATA_QVM::usb_stop_bit, &DATA_QVM::rs485_stop_bit};

void SetFixedValues(DATA_QVM& image) {
    for (auto text : kNoUseTexts)
        image.*text = kNoUse;
    for (auto port : kZeroPorts)
        image.*port = 0;
    for (auto stopBit : kOneStopBit)
        image.*stopBit = 1;
}

template <class Table>
bool HoldsField(const Table& fields, ImageField field) {
    return std::any_of(fields.begin(), fields.end(), [&](auto member) { return field == ImageField(member); });
}

template <class Table>
void DecodeEach(const Table& fields, const RegisterMirror& mirror, GroupSet read, DATA_QVM& image) {
    for (const auto& field : fields)
        field.Decode(mirror, read, image);
}

template <class Table>
void AddGroupsOf(const Table& fields, ImageField field, GroupSet& groups) {
    for (const auto& f : fields)
        if (f.Fills(field))
            groups.set(f.group);
}

} // namespace

void DecodeRegisterMirror(const RegisterMirror& mirror, GroupSet read, DATA_QVM& image) {
    for (const RegisterField<std::int32_t>& reading : kReadings)
        image.*reading.field = kNoReading;
    DecodeEach(kReadings, mirror, read, image);
    DecodeEach(kRelayStates, mirror, read, image);
    DecodeEach(kReadOnlyBytes, mirror, read, image);
    DecodeEach(SettingSources(), mirror, read, image);
    SetFixedValues(image);

    const int page = SelectedDisplayPage(image.display_mode);
    for (const SettingSource& source : SettingSources())
        source.Select(page, image);
}

FieldSource SourceOf(ImageField field, std::uint8_t displayMode) {
    using enum FieldSource::Kind;
    GroupSet groups;
    AddGroupsOf(kReadings, field, groups);
    AddGroupsOf(kRelayStates, field, groups);
    AddGroupsOf(kReadOnlyBytes, field, groups);
    const std::size_t displayModeGroup = DisplayModeGroup();
    for (const SettingSource& source : SettingSources())
        groups |= source.GroupsOf(field, SelectedDisplayPage(displayMode), displayModeGroup);
    if (groups.any())
        return {Registers, groups};
    if (HoldsField(kNoUseTexts, field) || HoldsField(kZeroPorts, field) || HoldsField(kOneStopBit, field))
        return {Fixed, {}};
    return {Version, {}};
}

} // namespace qvm
