/*
 * Formats a device image as nine labelled lines of terminal text (device, reading, both relays,
 * display, both sensors, ports, brightness) with a single snprintf into a fixed 1024-byte buffer.
 */
#include "ImageReport.h"

#include <cstdio>

namespace qvm {

std::string DescribeImage(const DATA_QVM& d) {
    char text[1024];
    // The arguments must follow the format's placeholders one for one, in order and type; adding a
    // field means editing both together. A nonzero tunit prints the unit as "F", zero as "C".
    std::snprintf(
        text, sizeof text,
        "device       firmware %s, model %s\n"
        "reading      temperature %d, humidity %d, unit %s\n"
        "relay 1      state %s, function %u, off %d, on %d, on/off %u\n"
        "relay 2      state %s, function %u, off %d, on %d, on/off %u\n"
        "display      page %u: offset %d, limits %d..%d, colour %u | humidity offset %d, limits %d..%d, colour %u\n"
        "sensor 1     connect %u, id %u, function %u, registers %d/%d\n"
        "sensor 2     connect %u, id %u, function %u, registers %d/%d\n"
        "ports        RS-485 address %u, baud code %u, parity %u | USB baud code %u, parity %u | sensors %u, %u\n"
        "brightness   mode %u, level %u\n",
        d.firmware.c_str(), d.model.c_str(), d.temperature, d.humidity, d.tunit ? "F" : "C", d.stateRe1.c_str(),
        d.rele1_func, d.relay1Off, d.relay1On, d.relay1_OnOff, d.stateRe2.c_str(), d.rele2_func, d.relay2Off,
        d.relay2On, d.relay2_OnOff, d.display_mode, d.offset, d.lolimit, d.uplimit, d.dspcolor, d.offsetHu, d.lolimitHu,
        d.uplimitHu, d.dspcolorHu, d.sens1_connect, d.sens1_id, d.sens1_function, d.sens1_temp_addr, d.sens1_hum_addr,
        d.sens2_connect, d.sens2_id, d.sens2_function, d.sens2_temp_addr, d.sens2_hum_addr, d.addr_rs485,
        d.rs485_bdrate, d.rs485_parity, d.usb_bdrate, d.usb_parity, d.sens_bdrate, d.sens_parity, d.brmode, d.brlevel);
    // The string is built from the buffer up to its terminating zero; snprintf writes at most 1023
    // characters plus that zero, so a longer report comes back cut short.
    return text;
}

} // namespace qvm
