/*
 * Turns a device image's settings into the settings readout. One constant table gives, for each
 * key, the member of DATA_QVM it reads and the form its value takes. That same table, in the same
 * order, drives GetInitTempData and is handed to other code through SettingsReadoutPairs. The
 * table's order is the document's order, so moving a row moves the key in the answer. The three
 * shared sensor-line rows repeat under each sensor with the same members, so both copies always
 * show one value.
 */
#include "SettingsReadout.h"

#include "JsonPairs.h"

#include <array>

namespace qvm::web {
namespace {

using enum ValueForm;

// The sensor line's three keys appear twice, once in each sensor's group,
// with the same fields: the device has one sensor line for both sensors.
constexpr std::array<JsonPair, 62> kPairs{{
    {"offset", &DATA_QVM::offset, Signed},
    {"tunit", &DATA_QVM::tunit, Byte},
    {"dspcolor", &DATA_QVM::dspcolor, Byte},
    {"uplimit", &DATA_QVM::uplimit, Signed},
    {"lolimit", &DATA_QVM::lolimit, Signed},
    {"colortemp", &DATA_QVM::colortemp, Byte},
    {"nuoflevelcoltemp", &DATA_QVM::nuoflevelcoltemp, Byte},
    {"blinkdisplay", &DATA_QVM::blinkdisplay, Byte},
    {"rele1_func", &DATA_QVM::rele1_func, Byte},
    {"relay1Off", &DATA_QVM::relay1Off, Signed},
    {"relay1On", &DATA_QVM::relay1On, Signed},
    {"relay1_OnOff", &DATA_QVM::relay1_OnOff, Byte},
    {"offsetHu", &DATA_QVM::offsetHu, Signed},
    {"dspcolorHu", &DATA_QVM::dspcolorHu, Byte},
    {"uplimitHu", &DATA_QVM::uplimitHu, Signed},
    {"lolimitHu", &DATA_QVM::lolimitHu, Signed},
    {"colortempHu", &DATA_QVM::colortempHu, Byte},
    {"nuoflevelcolhum", &DATA_QVM::nuoflevelcolhum, Byte},
    {"blinkdisplayHu", &DATA_QVM::blinkdisplayHu, Byte},
    {"rele2_func", &DATA_QVM::rele2_func, Byte},
    {"relay2Off", &DATA_QVM::relay2Off, Signed},
    {"relay2On", &DATA_QVM::relay2On, Signed},
    {"relay2_OnOff", &DATA_QVM::relay2_OnOff, Byte},
    {"sens1_connect", &DATA_QVM::sens1_connect, Byte},
    {"sens1_id", &DATA_QVM::sens1_id, Byte},
    {"sens1_ip_address", &DATA_QVM::sens1_ip_address, Text},
    {"sens1_port", &DATA_QVM::sens1_port, Unsigned},
    {"sens_bdrate", &DATA_QVM::sens_bdrate, Byte},
    {"sens_parity", &DATA_QVM::sens_parity, Byte},
    {"sens_stop_bit", &DATA_QVM::sens_stop_bit, Byte},
    {"sens1_function", &DATA_QVM::sens1_function, Byte},
    {"sens1_temp_addr", &DATA_QVM::sens1_temp_addr, Unsigned},
    {"sens1_hum_addr", &DATA_QVM::sens1_hum_addr, Unsigned},
    {"sens2_connect", &DATA_QVM::sens2_connect, Byte},
    {"sens2_id", &DATA_QVM::sens2_id, Byte},
    {"sens2_ip_address", &DATA_QVM::sens2_ip_address, Text},
    {"sens2_port", &DATA_QVM::sens2_port, Unsigned},
    {"sens_bdrate", &DATA_QVM::sens_bdrate, Byte},
    {"sens_parity", &DATA_QVM::sens_parity, Byte},
    {"sens_stop_bit", &DATA_QVM::sens_stop_bit, Byte},
    {"sens2_function", &DATA_QVM::sens2_function, Byte},
    {"sens2_temp_addr", &DATA_QVM::sens2_temp_addr, Unsigned},
    {"sens2_hum_addr", &DATA_QVM::sens2_hum_addr, Unsigned},
    {"display_mode", &DATA_QVM::display_mode, Byte},
    {"brmode", &DATA_QVM::brmode, Byte},
    {"brlevel", &DATA_QVM::brlevel, Byte},
    {"addr_rs485", &DATA_QVM::addr_rs485, Byte},
    {"usb_bdrate", &DATA_QVM::usb_bdrate, Byte},
    {"usb_parity", &DATA_QVM::usb_parity, Byte},
    {"usb_stop_bit", &DATA_QVM::usb_stop_bit, Byte},
    {"rs485_bdrate", &DATA_QVM::rs485_bdrate, Byte},
    {"rs485_parity", &DATA_QVM::rs485_parity, Byte},
    {"rs485_stop_bit", &DATA_QVM::rs485_stop_bit, Byte},
    {"mac", &DATA_QVM::mac, Text},
    {"ipaddress", &DATA_QVM::ipaddress, Text},
    {"subnet", &DATA_QVM::subnet, Text},
    {"gateway", &DATA_QVM::gateway, Text},
    {"ip_port_serv", &DATA_QVM::ip_port_serv, Unsigned},
    {"ip_port_mdb", &DATA_QVM::ip_port_mdb, Unsigned},
    {"firmware", &DATA_QVM::firmware, DeviceText},
    {"model", &DATA_QVM::model, DeviceText},
    {"bicolor", &DATA_QVM::bicolor, Byte},
}};
// Evaluated while compiling: if FormsFitFields rejects the table, the build fails instead of the
// readout going wrong at run time.
static_assert(FormsFitFields(kPairs));

} // namespace

// JsonDocument is given kPairs as it stands, so the answer carries all 62 pairs with the duplicate
// sensor-line keys kept. The image comes by reference: a caller that needs the values of one
// moment must pass a copy taken at that moment, as GetSettingsSnapshot does with its snapshot.
std::string GetInitTempData(const DATA_QVM& image) { return JsonDocument(image, kPairs); }

// The span views kPairs itself, a constant at namespace scope, so it stays valid for the whole run
// and nothing is copied.
std::span<const JsonPair> SettingsReadoutPairs() { return kPairs; }

} // namespace qvm::web
