/*
 * Holds the compile-time table of every writable setting: where each is read and written, how it
 * is shown and entered, and how its register encodes it. The table comes with its display groups,
 * its read-only keys and the order a restore writes the settings in. Static asserts check two
 * things: a paged row has a field for each page and only paged rows have them, and a register
 * group polls each row's register on every page it has. The public functions look rows up, pick a
 * row's register for a display page, and convert between register bytes, readout fields and
 * values, applying the device's habits. A relay's Off/On tenths take their quantity from the relay
 * function's current readout, so that function's value must be in the image before they are
 * judged.
 */
#include "SettingsModel.h"

#include "ModbusProtocol.h"
#include "RegisterGroups.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace qvm {
namespace {

// Indexed by function code; kRelayQuantities below must keep the same order, since RelayQuantity
// reads it by the same index.
constexpr std::array<std::string_view, 6> kRelayFunctions{
    "Thermostat", "Hygrostat", "Temperature Alarm", "Humidity Alarm", "Temperature Switch", "Humidity Switch",
};
// The quantity each relay function switches on, by function code.
constexpr std::array<Quantity, 6> kRelayQuantities{
    Quantity::Temperature, Quantity::Humidity, Quantity::Temperature,
    Quantity::Humidity,    Quantity::Temperature, Quantity::Humidity,
};
constexpr std::array<std::string_view, 3> kParities{"None", "Odd", "Even"};
constexpr std::array<std::string_view, 2> kOnOff{"Off", "On"};
constexpr std::array<std::string_view, 3> kPages{"Page 0", "Page 1", "Page 2"};
constexpr std::array<std::string_view, 2> kUnits{"Celsius", "Fahrenheit"};
constexpr std::array<std::string_view, 2> kBrightnessModes{"Direct", "Automatic"};

// Since kPages has three names, this also fixes kDisplayPageCount at 3, matching the three fields
// OnPages takes.
static_assert(kPages.size() == kDisplayPageCount);

// The letters a register of a choice holds, one per code.
constexpr std::string_view kParityLetters = "NOE";
// Code 0 is written as 'C' and 1 as 'F'; with OtherIsFirst an unknown byte read back counts as
// code 0, Celsius.
constexpr std::string_view kUnitLetters = "CF";
// Read with DigitValue, so only the low four bits of the byte count: the character '1' reads as 1.
constexpr std::string_view kBrightnessDigits = "01";

// A written sensor connection of 1 is kept as 3; any brightness mode but
// Direct reads as Automatic.
constexpr DeviceHabit kConnectionHabit{DeviceHabit::Kind::KeepsAs, 1, 3};
// CodeRead turns any nonzero readout into 1: a readout of 2 shows as Automatic. KeptValue ignores
// this kind, so a written value is sent unchanged.
constexpr DeviceHabit kBrightnessHabit{DeviceHabit::Kind::ReadsNonZeroAs, 0, 1};

constexpr std::string_view kUsbLink =
    "The device then talks on its USB port with the new line settings, and the configurator loses its link to the "
    "device until it reopens the port with them.";
// Shared by all four line-setting cuts, on both ports.
constexpr std::string_view kReopenPort =
    "In the configurator's window, open the serial dialog \"...\", choose the baud rate and parity the device now "
    "uses, confirm with OK, and press Search to reopen the port with the new line settings.";
// WriteOrder tells cuts apart by address, so each row must point at this very constant, the one
// kCutOrder lists.
constexpr LinkCut kUsbBaudCut{"the USB baud code", kUsbLink, kReopenPort};
constexpr LinkCut kUsbParityCut{"the USB parity", kUsbLink, kReopenPort};
constexpr std::string_view kRs485Link =
    "The device then talks on the RS-485 bus with the new line settings at once; every Modbus master on that bus, "
    "the configurator among them when it reaches the device over the bus, loses it until it uses them too.";
constexpr LinkCut kRs485BaudCut{"the RS-485 baud code", kRs485Link, kReopenPort};
constexpr LinkCut kRs485ParityCut{"the RS-485 parity", kRs485Link, kReopenPort};
// Unlike the line-setting cuts, the address cut has its own advice and no port reopening.
constexpr LinkCut kAddressCut{
    "the RS-485 Modbus address",
    "A device on the RS-485 bus then answers only at its new address.",
    "Every Modbus master on that bus has to use the new address. If the configurator reaches the device over that "
    "bus, press Search in its window to find the device at its new address.",
};

// Hints shared by several rows, so their rows name one text.
constexpr std::string_view kDeviceColour = "the device's colour code";
constexpr std::string_view kDeviceColourSetting = "the device's colour setting code";
constexpr std::string_view kDeviceFunction = "the device's function code";
constexpr std::string_view kDeviceBaud = "the device's baud-rate code";
constexpr std::string_view kFollowsRelay = "follows the relay's function";

// What every row has: where it is read, shown and written.
constexpr SettingRow Row(std::string_view key, SettingField field, std::string_view group, std::string_view section,
                         std::string_view label, std::string_view hint, SettingKind kind, int reg, bool paged) {
    // Tenths are a signed 16-bit word; every other kind starts as an unsigned low byte, which
    // Number widens only for Unsigned16.
    return {.key = key,
            .field = field,
            .group = group,
            .section = section,
            .label = label,
            .hint = hint,
            .kind = kind,
            .reg = reg,
            .paged = paged,
            .width = kind == SettingKind::Tenths ? RegisterWidth::Word : RegisterWidth::LowByte,
            .isSigned = kind == SettingKind::Tenths};
}

constexpr SettingRow Tenths(std::string_view key, SettingField field, std::string_view group,
                            std::string_view section, std::string_view label, std::string_view hint, int reg,
                            bool paged, Quantity quantity, TenthsSpan span) {
    SettingRow row = Row(key, field, group, section, label, hint, SettingKind::Tenths, reg, paged);
    row.quantity = quantity;
    row.tenthsSpan = span;
    return row;
}

constexpr SettingRow Number(std::string_view key, SettingField field, std::string_view group,
                            std::string_view section, std::string_view label, std::string_view hint, int reg,
                            bool paged, NumberSpan span) {
    SettingRow row = Row(key, field, group, section, label, hint, SettingKind::Number, reg, paged);
    row.numberSpan = span;
    // SlaveAddress and Byte stay in the low byte; only a 16-bit span takes the whole word, still
    // unsigned.
    if (span == NumberSpan::Unsigned16)
        row.width = RegisterWidth::Word;
    return row;
}

constexpr SettingRow Choice(std::string_view key, SettingField field, std::string_view group,
                            std::string_view section, std::string_view label, int reg, bool paged,
                            std::span<const std::string_view> names, bool sentByName) {
    // A choice carries no hint; sentByName picks whether the form sends the choice's name or its
    // code.
    SettingRow row = Row(key, field, group, section, label, {}, SettingKind::Choice, reg, paged);
    row.names = names;
    row.sentByName = sentByName;
    return row;
}

// Letters switch RegisterValueOf and ValueOfRegister from the plain number to one character per
// code.
constexpr SettingRow With(SettingRow row, std::string_view letters, LetterReading reading) {
    row.letters = letters;
    row.letterReading = reading;
    return row;
}

constexpr SettingRow With(SettingRow row, DeviceHabit habit) {
    row.habit = habit;
    return row;
}

// Kept in page order, since PageFieldOf indexes this array by page number.
constexpr SettingRow OnPages(SettingRow row, SettingField page0, SettingField page1, SettingField page2) {
    row.pageFields = {page0, page1, page2};
    return row;
}

// A setting the readout reads from another register than the one written.
constexpr SettingRow ReadAt(SettingRow row, int readReg) {
    row.readReg = readReg;
    return row;
}

// otherLimit names the partner row's key; side is 1 on the upper limits and -1 on the lower ones
// below.
constexpr SettingRow Paired(SettingRow row, std::string_view otherLimit, int side) {
    row.otherLimit = otherLimit;
    row.limitSide = side;
    return row;
}

// A cut defaults to none, but every Link row below passes one, so WriteOrder moves each of them to
// the end.
constexpr SettingRow Link(SettingRow row, const LinkCut* cut = nullptr) {
    row.linkSetting = true;
    row.linkCut = cut;
    return row;
}

using D = DATA_QVM;
using Q = Quantity;
using T = TenthsSpan;
using N = NumberSpan;
using L = LetterReading;

// The form's order; the count must match the entries, now 43. Paged rows write reg plus page times
// kPageStride.
constexpr std::array<SettingRow, 43> kRows{{
    Choice("display_mode", &D::display_mode, "display", "", "Display page", 125, false, kPages, false),

    OnPages(Tenths("offset", &D::offset, "display", "Temperature", "Temperature offset", "added to the reading", 2000,
                   true, Q::Temperature, T::Offset),
            &D::mode0_offset, &D::mode1_offset, &D::mode2_offset),
    OnPages(Paired(Tenths("uplimit", &D::uplimit, "display", "Temperature", "Upper limit", "", 2001, true,
                          Q::Temperature, T::Limit),
                   "lolimit", 1),
            &D::mode0_uplimit, &D::mode1_uplimit, &D::mode2_uplimit),
    OnPages(Paired(Tenths("lolimit", &D::lolimit, "display", "Temperature", "Lower limit", "", 2002, true,
                          Q::Temperature, T::Limit),
                   "uplimit", -1),
            &D::mode0_lolimit, &D::mode1_lolimit, &D::mode2_lolimit),
    OnPages(Number("dspcolor", &D::dspcolor, "display", "Temperature", "Display colour", kDeviceColour, 2006, true,
                   N::Byte),
            &D::mode0_dspcolor, &D::mode1_dspcolor, &D::mode2_dspcolor),
    OnPages(Number("colortemp", &D::colortemp, "display", "Temperature", "Colour setting", kDeviceColourSetting, 2004,
                   true, N::Byte),
            &D::mode0_colortemp, &D::mode1_colortemp, &D::mode2_colortemp),
    OnPages(Number("nuoflevelcoltemp", &D::nuoflevelcoltemp, "display", "Temperature", "Colour levels",
                   "number of levels", 2005, true, N::Byte),
            &D::mode0_nuoflevelcoltemp, &D::mode1_nuoflevelcoltemp, &D::mode2_nuoflevelcoltemp),
    OnPages(Choice("blinkdisplay", &D::blinkdisplay, "display", "Temperature", "Blinking", 2003, true, kOnOff, false),
            &D::mode0_blinkdisplay, &D::mode1_blinkdisplay, &D::mode2_blinkdisplay),

    OnPages(Tenths("offsetHu", &D::offsetHu, "display", "Humidity", "Humidity offset", "added to the reading", 2200,
                   true, Q::Humidity, T::Offset),
            &D::mode0_offsetHu, &D::mode1_offsetHu, &D::mode2_offsetHu),
    OnPages(Paired(Tenths("uplimitHu", &D::uplimitHu, "display", "Humidity", "Upper limit", "", 2201, true, Q::Humidity,
                          T::Limit),
                   "lolimitHu", 1),
            &D::mode0_uplimitHu, &D::mode1_uplimitHu, &D::mode2_uplimitHu),
    OnPages(Paired(Tenths("lolimitHu", &D::lolimitHu, "display", "Humidity", "Lower limit", "", 2202, true, Q::Humidity,
                          T::Limit),
                   "uplimitHu", -1),
            &D::mode0_lolimitHu, &D::mode1_lolimitHu, &D::mode2_lolimitHu),
    OnPages(Number("dspcolorHu", &D::dspcolorHu, "display", "Humidity", "Display colour", kDeviceColour, 2206, true,
                   N::Byte),
            &D::mode0_dspcolorHu, &D::mode1_dspcolorHu, &D::mode2_dspcolorHu),
    OnPages(Number("colortempHu", &D::colortempHu, "display", "Humidity", "Colour setting", kDeviceColourSetting, 2204,
                   true, N::Byte),
            &D::mode0_colortempHu, &D::mode1_colortempHu, &D::mode2_colortempHu),
    OnPages(Number("nuoflevelcolhum", &D::nuoflevelcolhum, "display", "Humidity", "Colour levels", "number of levels",
                   2205, true, N::Byte),
            &D::mode0_nuoflevelcolhum, &D::mode1_nuoflevelcolhum, &D::mode2_nuoflevelcolhum),
    OnPages(Choice("blinkdisplayHu", &D::blinkdisplayHu, "display", "Humidity", "Blinking", 2203, true, kOnOff, false),
            &D::mode0_blinkdisplayHu, &D::mode1_blinkdisplayHu, &D::mode2_blinkdisplayHu),

    With(Choice("tunit", &D::tunit, "unit", "", "Temperature unit", 1006, false, kUnits, true), kUnitLetters,
         L::OtherIsFirst),

    Choice("rele1_func", &D::rele1_func, "relays", "Relay 1", "Function", 101, false, kRelayFunctions, true),
    Tenths("relay1Off", &D::relay1Off, "relays", "Relay 1", "Off value", kFollowsRelay, 102, false, Q::Relay1,
           T::Limit),
    Tenths("relay1On", &D::relay1On, "relays", "Relay 1", "On value", kFollowsRelay, 103, false, Q::Relay1, T::Limit),
    Choice("relay1_OnOff", &D::relay1_OnOff, "relays", "Relay 1", "Relay", 100, false, kOnOff, false),
    Choice("rele2_func", &D::rele2_func, "relays", "Relay 2", "Function", 106, false, kRelayFunctions, true),
    Tenths("relay2Off", &D::relay2Off, "relays", "Relay 2", "Off value", kFollowsRelay, 107, false, Q::Relay2,
           T::Limit),
    Tenths("relay2On", &D::relay2On, "relays", "Relay 2", "On value", kFollowsRelay, 108, false, Q::Relay2, T::Limit),
    Choice("relay2_OnOff", &D::relay2_OnOff, "relays", "Relay 2", "Relay", 105, false, kOnOff, false),

    With(Number("sens1_connect", &D::sens1_connect, "sensors", "Sensor 1", "Connection",
                "the device's connection code; 1 is kept as 3", 110, false, N::Byte),
         kConnectionHabit),
    Number("sens1_id", &D::sens1_id, "sensors", "Sensor 1", "Sensor id", "", 111, false, N::Byte),
    Number("sens1_function", &D::sens1_function, "sensors", "Sensor 1", "Function", kDeviceFunction, 114, false,
           N::Byte),
    Number("sens1_temp_addr", &D::sens1_temp_addr, "sensors", "Sensor 1", "Temperature register", "", 115, false,
           N::Unsigned16),
    Number("sens1_hum_addr", &D::sens1_hum_addr, "sensors", "Sensor 1", "Humidity register", "", 116, false,
           N::Unsigned16),
    With(Number("sens2_connect", &D::sens2_connect, "sensors", "Sensor 2", "Connection",
                "the device's connection code; 1 is kept as 3", 120, false, N::Byte),
         kConnectionHabit),
    Number("sens2_id", &D::sens2_id, "sensors", "Sensor 2", "Sensor id", "", 121, false, N::Byte),
    Number("sens2_function", &D::sens2_function, "sensors", "Sensor 2", "Function", kDeviceFunction, 122, false,
           N::Byte),
    Number("sens2_temp_addr", &D::sens2_temp_addr, "sensors", "Sensor 2", "Temperature register", "", 123, false,
           N::Unsigned16),
    Number("sens2_hum_addr", &D::sens2_hum_addr, "sensors", "Sensor 2", "Humidity register", "", 124, false,
           N::Unsigned16),
    Number("sens_bdrate", &D::sens_bdrate, "sensors", "Sensor line (both sensors)", "Baud code", kDeviceBaud, 112,
           false, N::Byte),
    With(Choice("sens_parity", &D::sens_parity, "sensors", "Sensor line (both sensors)", "Parity", 113, false,
                kParities, false),
         kParityLetters, L::OtherIsLast),

    Link(Number("addr_rs485", &D::addr_rs485, "ports", "RS-485", "Modbus address", "", 1000, false, N::SlaveAddress),
         &kAddressCut),
    Link(Number("rs485_bdrate", &D::rs485_bdrate, "ports", "RS-485", "Baud code", kDeviceBaud, 1001, false, N::Byte),
         &kRs485BaudCut),
    Link(With(Choice("rs485_parity", &D::rs485_parity, "ports", "RS-485", "Parity", 1003, false, kParities, false),
              kParityLetters, L::OtherIsLast),
         &kRs485ParityCut),
    // The USB port's settings are written to 1004 and 1005, not to the
    // registers 1011 and 1013 that the readout reads.
    Link(ReadAt(Number("usb_bdrate", &D::usb_bdrate, "ports", "USB", "Baud code", kDeviceBaud, 1004, false, N::Byte),
                1011),
         &kUsbBaudCut),
    Link(ReadAt(With(Choice("usb_parity", &D::usb_parity, "ports", "USB", "Parity", 1005, false, kParities, false),
                     kParityLetters, L::OtherIsLast),
                1013),
         &kUsbParityCut),

    With(With(Choice("brmode", &D::brmode, "brightness", "", "Mode", 3000, false, kBrightnessModes, true),
              kBrightnessDigits, L::DigitValue),
         kBrightnessHabit),
    Number("brlevel", &D::brlevel, "brightness", "", "Level", "brightness level", 3001, false, N::Byte),
}};

// A display value has a field on every page; any other setting has its one.
constexpr bool PagesHaveFields() {
    // Each row's three page fields must all be set when the row is paged and all null when it is
    // not. The lambda checks for null whatever member type the variant holds.
    for (const SettingRow& row : kRows)
        for (const SettingField& page : row.pageFields)
            if (row.paged == std::visit([](auto member) { return member == nullptr; }, page))
                return false;
    // offset passes with its three mode fields; tunit passes with none.
    return true;
}
static_assert(PagesHaveFields(), "a display value lacks a page's field, or another setting has one");

// The poll reads every setting's register on every page it has, so that the
// decode can report it.
constexpr bool EveryRowIsPolled() {
    // A paged row is checked on pages 0 to 2, at readReg plus page times kPageStride; any other
    // row only at readReg. A register that MirrorOffsetOf places in no holding-register group
    // stops the build.
    for (const SettingRow& row : kRows)
        for (int page = 0; page < (row.paged ? kDisplayPageCount : 1); ++page)
            if (!MirrorOffsetOf(row.readReg + page * kPageStride, kFcReadHoldingRegisters))
                return false;
    return true;
}
static_assert(EveryRowIsPolled(), "a setting's register is read by no register group");

// The keys match the rows' group strings; only the display group carries a note.
constexpr std::array<SettingGroup, 6> kGroups{{
    {"display", "Display",
     "The values below belong to the selected display page; changing the page loads its values."},
    {"unit", "Unit", ""},
    {"relays", "Relays", ""},
    {"sensors", "External sensors", ""},
    {"ports", "Ports", ""},
    {"brightness", "Brightness", ""},
}};

// Keys shown but never written; no SettingRow exists for them, so no lookup here finds them.
constexpr std::array<ReadOnlySetting, 16> kReadOnly{{
    {"firmware", "Firmware"},
    {"model", "Model"},
    {"bicolor", "Bicolour setting"},
    {"usb_stop_bit", "USB stop bits"},
    {"rs485_stop_bit", "RS-485 stop bits"},
    {"sens_stop_bit", "Sensor line stop bits"},
    {"mac", "MAC address"},
    {"ipaddress", "IP address"},
    {"subnet", "Subnet"},
    {"gateway", "Gateway"},
    {"ip_port_serv", "Server port"},
    {"ip_port_mdb", "Modbus TCP port"},
    {"sens1_ip_address", "Sensor 1 address"},
    {"sens1_port", "Sensor 1 port"},
    {"sens2_ip_address", "Sensor 2 address"},
    {"sens2_port", "Sensor 2 port"},
}};

// The changes that cut the link, in the order a restore makes them: each
// interface's line settings, then the address.
constexpr std::array<const LinkCut*, 5> kCutOrder{&kUsbBaudCut, &kUsbParityCut, &kRs485BaudCut, &kRs485ParityCut,
                                                  &kAddressCut};

// Each row's key: display_mode first, then the rest in the form's order,
// and the changes that cut the link at the very end.
constexpr std::array<std::string_view, kRows.size()> WriteOrder() {
    // Slots a pass never fills stay empty views. That would happen to a row whose cut is missing
    // from kCutOrder, leaving n below the row count.
    std::array<std::string_view, kRows.size()> order{};
    std::size_t n = 0;
    // Each pass walks kRows in table order, so rows keep the form's order within a pass.
    const auto take = [&](auto wanted) {
        for (const SettingRow& row : kRows)
            if (wanted(row))
                order[n++] = row.key;
    };
    // display_mode is the only row this pass takes.
    take([](const SettingRow& r) { return r.key == "display_mode"; });
    // Takes the 37 rows that are neither display_mode nor one of the five cut rows, brmode and
    // brlevel included.
    take([](const SettingRow& r) { return r.key != "display_mode" && r.linkCut == nullptr; });
    // Ends with usb_bdrate, usb_parity, rs485_bdrate, rs485_parity, addr_rs485. After these writes
    // the link may be gone, as the cut texts tell the operator.
    for (const LinkCut* cut : kCutOrder)
        take([cut](const SettingRow& r) { return r.linkCut == cut; });
    return order;
}
// Built at compile time, so the order never has to be computed at run time.
constexpr auto kWriteOrder = WriteOrder();

} // namespace

// Views over static arrays, valid for the whole program.
std::span<const SettingRow> SettingRows() { return kRows; }
std::span<const SettingGroup> SettingGroups() { return kGroups; }
std::span<const ReadOnlySetting> ReadOnlySettings() { return kReadOnly; }
std::span<const std::string_view> SettingWriteOrder() { return kWriteOrder; }

// A linear search by exact key; an unknown key gives nullptr. A found pointer points into kRows
// and stays valid.
const SettingRow* FindSettingRow(std::string_view key) {
    const auto row = std::find_if(kRows.begin(), kRows.end(), [&](const SettingRow& r) { return r.key == key; });
    return row == kRows.end() ? nullptr : &*row;
}

// Only pages 0 to 2 are taken: displayMode 2 gives 2, while 3 or 255 falls back to 0.
int SelectedDisplayPage(std::uint8_t displayMode) { return displayMode < kDisplayPageCount ? displayMode : 0; }

// The write register, from reg rather than readReg. uplimit on display mode 1 writes 2001 +
// kPageStride; an unpaged row ignores displayMode.
int RegisterFor(const SettingRow& row, std::uint8_t displayMode) {
    return row.paged ? row.reg + SelectedDisplayPage(displayMode) * kPageStride : row.reg;
}

// Unlike RegisterFor, this does not clamp the page; callers pass 0 to 2.
int ReadRegisterFor(const SettingRow& row, int page) {
    return row.paged ? row.readReg + page * kPageStride : row.readReg;
}

// For a paged row the page indexes pageFields unchecked and must be 0 to 2; an unpaged row gives
// its one field for any page.
SettingField PageFieldOf(const SettingRow& row, int page) {
    return row.paged ? row.pageFields[static_cast<std::size_t>(page)] : row.field;
}

// Turns whichever member pointer the variant holds into an ImageField.
ImageField ImageFieldOf(SettingField field) {
    return std::visit([](auto member) -> ImageField { return member; }, field);
}

// Codes 0 to 5 map by table: 3, Humidity Alarm, gives Humidity. Any other code, such as -1 or 6,
// gives Relay1, which RangeOf treats as tenths without a unit.
Quantity RelayQuantity(std::int32_t functionCode) {
    return functionCode >= 0 && functionCode < static_cast<std::int32_t>(kRelayQuantities.size())
               ? kRelayQuantities[static_cast<std::size_t>(functionCode)]
               : Quantity::Relay1;
}

// Only the two relay quantities have a function row; every other quantity gives nullptr.
const SettingRow* RelayFunctionRow(Quantity quantity) {
    switch (quantity) {
    case Quantity::Relay1:
        return FindSettingRow("rele1_func");
    case Quantity::Relay2:
        return FindSettingRow("rele2_func");
    default:
        return nullptr;
    }
}

// Matches exactly and is case-sensitive: "Even" gives 2 but "even" gives nothing. A row without
// names always gives nothing.
std::optional<std::int32_t> CodeOfName(const SettingRow& row, std::string_view name) {
    const auto found = std::find(row.names.begin(), row.names.end(), name);
    if (found == row.names.end())
        return std::nullopt;
    return static_cast<std::int32_t>(found - row.names.begin());
}

// relay1Off with rele1_func read as 1 (Hygrostat) gives Humidity; rows of other quantities keep
// their own.
Quantity QuantityOf(const SettingRow& row, const DATA_QVM& settings) {
    const SettingRow* function = RelayFunctionRow(row.quantity);
    return function ? RelayQuantity(ReadoutValue(*function, settings)) : row.quantity;
}

// tunit 1 gives Fahrenheit and any other value Celsius. The °F bounds convert the °C ones: -50 °C
// is -58 °F, 150 °C is 302 °F, and 20 degrees span 36 °F.
QuantityRange RangeOf(Quantity quantity, std::uint8_t tunit) {
    // Ranges a sensor of this kind can meet, not what the register holds.
    switch (quantity) {
    case Quantity::Temperature:
        return tunit == 1 ? QuantityRange{"°F", -58, 302, -36, 36} : QuantityRange{"°C", -50, 150, -20, 20};
    case Quantity::Humidity:
        return {"%RH", 0, 100, -20, 20};
    default:
        // A relay function without a name: tenths of whatever it switches on.
        return {"", -3276.8, 3276.7, -3276.8, 3276.7};
    }
}

NumberRange RangeOf(NumberSpan span) {
    switch (span) {
    case NumberSpan::Unsigned16:
        // The whole unsigned word.
        return {0, 65535, "a 16-bit register on the device"};
    case NumberSpan::SlaveAddress:
        // A byte too, but a device at 0 or above the last address no longer
        // answers.
        return {1, kSearchLastAddress, "the addresses a Modbus device can have"};
    default:
        return {0, 255, "one byte on the device"};
    }
}

// Reads the member from the image, widened to int32.
std::int32_t FieldValueIn(SettingField field, const DATA_QVM& image) {
    return std::visit([&](auto member) -> std::int32_t { return image.*member; }, field);
}

// static_cast narrows value to the member's type, so a value the type cannot hold is not stored
// unchanged.
void StoreInField(SettingField field, std::int32_t value, DATA_QVM& image) {
    std::visit(
        [&](auto member) {
            using Value = std::remove_reference_t<decltype(image.*member)>;
            image.*member = static_cast<Value>(value);
        },
        field);
}

// Always the row's own field, never one of its page fields.
std::int32_t ReadoutValue(const SettingRow& row, const DATA_QVM& image) { return FieldValueIn(row.field, image); }

// Gives what value becomes once held in the row's field, without an image; DATA_QVM{} only names
// the member's type. For a one-byte unsigned member, 256 gives 0.
std::int32_t FieldValue(const SettingRow& row, std::int32_t value) {
    return std::visit(
        [&](auto member) -> std::int32_t {
            using Value = std::remove_reference_t<decltype(DATA_QVM{}.*member)>;
            return static_cast<Value>(value);
        },
        row.field);
}

// Only KeepsAs applies: a written connection of 1 gives 3, and any other value passes through.
std::int32_t KeptValue(const SettingRow& row, std::int32_t value) {
    return row.habit.kind == DeviceHabit::Kind::KeepsAs && value == row.habit.written ? row.habit.kept : value;
}

// Only ReadsNonZeroAs applies: a brightness readout of 2 gives 1, and 0 stays 0.
std::int32_t CodeRead(const SettingRow& row, std::int32_t readout) {
    return row.habit.kind == DeviceHabit::Kind::ReadsNonZeroAs && readout != 0 ? row.habit.kept : readout;
}

// Rows without letters send the value itself.
std::int32_t RegisterValueOf(const SettingRow& row, std::int32_t value) {
    if (row.letters.empty())
        return value;
    // Codes past the last letter clamp to it: parity 2 or 7 both send 'E'. A negative value casts
    // to a huge size_t and clamps the same way.
    const auto index = std::min(static_cast<std::size_t>(value), row.letters.size() - 1);
    return static_cast<unsigned char>(row.letters[index]);
}

// hi is only read for a word register; letter and byte rows go by lo alone.
std::int32_t ValueOfRegister(const SettingRow& row, std::uint8_t hi, std::uint8_t lo) {
    if (!row.letters.empty()) {
        if (row.letterReading == LetterReading::DigitValue)
            return lo & 0x0F;
        const std::size_t place = row.letters.find(static_cast<char>(lo));
        if (place != std::string_view::npos)
            return static_cast<std::int32_t>(place);
        // An unknown byte reads as the last code with OtherIsLast (parity: 2, Even) and otherwise
        // as 0 (unit: Celsius).
        return row.letterReading == LetterReading::OtherIsLast ? static_cast<std::int32_t>(row.letters.size()) - 1 : 0;
    }
    if (row.width == RegisterWidth::LowByte)
        return lo;
    const std::int32_t word = hi * 256 + lo;
    // Only tenths are signed: hi 0xFF and lo 0xFB give 65531, so -5, shown as -0.5. An Unsigned16
    // row keeps 65531.
    return row.isSigned && word > 32767 ? word - 65536 : word;
}

} // namespace qvm
