#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace qvm {

// What temperature and humidity hold while there is no valid reading (a
// worker error, or the program closing); the page shows "no reading".
inline constexpr std::int32_t kNoReading = 9999;

// The device image: every reading and setting of the device, named after the
// JSON keys under which the web pages receive them. Texts hold JSON string
// literals, quotes included, so documents can insert them as they are.
// Until the first decode all numbers are 0 and all texts empty, but for
// the readings: no poll has read one yet.
struct DATA_QVM {
    std::int32_t temperature = kNoReading;
    std::int32_t humidity = kNoReading;
    std::string stateRe1;
    std::string stateRe2;
    std::uint8_t tunit{};

    // Active display settings: a copy of the page that display_mode selects.
    std::int32_t offset{};
    std::uint8_t dspcolor{};
    std::int32_t uplimit{};
    std::int32_t lolimit{};
    std::uint8_t colortemp{};
    std::uint8_t nuoflevelcoltemp{};
    std::uint8_t blinkdisplay{};

    std::uint8_t relay1_OnOff{};
    std::uint8_t rele1_func{};
    std::int32_t relay1Off{};
    std::int32_t relay1On{};

    std::int32_t offsetHu{};
    std::uint8_t dspcolorHu{};
    std::int32_t uplimitHu{};
    std::int32_t lolimitHu{};
    std::uint8_t colortempHu{};
    std::uint8_t nuoflevelcolhum{};
    std::uint8_t blinkdisplayHu{};

    std::uint8_t relay2_OnOff{};
    std::uint8_t rele2_func{};
    std::int32_t relay2Off{};
    std::int32_t relay2On{};

    std::int32_t mode0_offset{};
    std::uint8_t mode0_dspcolor{};
    std::int32_t mode0_uplimit{};
    std::int32_t mode0_lolimit{};
    std::uint8_t mode0_colortemp{};
    std::uint8_t mode0_nuoflevelcoltemp{};
    std::uint8_t mode0_blinkdisplay{};
    std::int32_t mode0_offsetHu{};
    std::uint8_t mode0_dspcolorHu{};
    std::int32_t mode0_uplimitHu{};
    std::int32_t mode0_lolimitHu{};
    std::uint8_t mode0_colortempHu{};
    std::uint8_t mode0_nuoflevelcolhum{};
    std::uint8_t mode0_blinkdisplayHu{};

    std::uint8_t sens1_connect{};
    std::uint8_t sens1_id{};
    std::string sens1_ip_address;
    std::int32_t sens1_port{};
    std::uint8_t sens_bdrate{};
    std::uint8_t sens_parity{};
    std::uint8_t sens_stop_bit{};
    std::uint8_t sens1_function{};
    std::int32_t sens1_temp_addr{};
    std::int32_t sens1_hum_addr{};

    std::int32_t mode1_offset{};
    std::uint8_t mode1_dspcolor{};
    std::int32_t mode1_uplimit{};
    std::int32_t mode1_lolimit{};
    std::uint8_t mode1_colortemp{};
    std::uint8_t mode1_nuoflevelcoltemp{};
    std::uint8_t mode1_blinkdisplay{};
    std::int32_t mode1_offsetHu{};
    std::uint8_t mode1_dspcolorHu{};
    std::int32_t mode1_uplimitHu{};
    std::int32_t mode1_lolimitHu{};
    std::uint8_t mode1_colortempHu{};
    std::uint8_t mode1_nuoflevelcolhum{};
    std::uint8_t mode1_blinkdisplayHu{};

    std::uint8_t sens2_connect{};
    std::uint8_t sens2_id{};
    std::string sens2_ip_address;
    std::int32_t sens2_port{};
    std::uint8_t sens2_function{};
    std::int32_t sens2_temp_addr{};
    std::int32_t sens2_hum_addr{};

    std::int32_t mode2_offset{};
    std::uint8_t mode2_dspcolor{};
    std::int32_t mode2_uplimit{};
    std::int32_t mode2_lolimit{};
    std::uint8_t mode2_colortemp{};
    std::uint8_t mode2_nuoflevelcoltemp{};
    std::uint8_t mode2_blinkdisplay{};
    std::int32_t mode2_offsetHu{};
    std::uint8_t mode2_dspcolorHu{};
    std::int32_t mode2_uplimitHu{};
    std::int32_t mode2_lolimitHu{};
    std::uint8_t mode2_colortempHu{};
    std::uint8_t mode2_nuoflevelcolhum{};
    std::uint8_t mode2_blinkdisplayHu{};

    std::uint8_t display_mode{};
    std::uint8_t brmode{};
    std::uint8_t brlevel{};
    std::uint8_t addr_rs485{};
    std::uint8_t usb_bdrate{};
    std::uint8_t usb_parity{};
    std::uint8_t usb_stop_bit{};
    std::uint8_t rs485_bdrate{};
    std::uint8_t rs485_parity{};
    std::uint8_t rs485_stop_bit{};
    std::string mac;
    std::string ipaddress;
    std::string subnet;
    std::string gateway;
    std::int32_t ip_port_serv{};
    std::int32_t ip_port_mdb{};
    std::string firmware;
    std::string model;
    std::uint8_t bicolor{};
};

// One field of the image, whatever its type.
using ImageField = std::variant<std::int32_t DATA_QVM::*, std::uint8_t DATA_QVM::*, std::string DATA_QVM::*>;

} // namespace qvm
