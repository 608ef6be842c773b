// The serial dialog's choice of a network gateway: the fields it opens with,
// and the port name (or the reason for none) that what was typed gives.
#include "GatewayChoice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <variant>

namespace qvm {
namespace {

using ::testing::HasSubstr;
using Mode = GatewayName::Mode;

TEST(GatewayChoice, OpensOnThePortInUse) {
    const struct {
        const char* port;
        GatewayFields shown;
    } cases[] = {
        {"", {false, "", "502", Mode::ModbusTcp}},
        {"/dev/ttyUSB0", {false, "", "502", Mode::ModbusTcp}},
        {"tcp://10.0.0.7", {true, "10.0.0.7", "502", Mode::ModbusTcp}},
        {"rtu-tcp://gw.site.example:4001", {true, "gw.site.example", "4001", Mode::RtuOverTcp}},
        {"tcp://[fe80::1]:1502", {true, "fe80::1", "1502", Mode::ModbusTcp}},
        // A hand-edited name that is no gateway opens on the serial line.
        {"rtu-tcp://10.0.0.7", {false, "", "502", Mode::ModbusTcp}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreselectedGatewayFields(c.port), c.shown) << c.port;
}

// ChosenGateway yields a GatewayName or a reason string. Host and port are trimmed, an empty port
// becomes 502 in Modbus TCP mode, and IPv6 hosts get brackets in the text whether typed with them
// or not.
TEST(GatewayChoice, TypedFieldsGiveTheNameThatPortTakes) {
    const struct {
        GatewayFields typed;
        const char* name;
    } cases[] = {
        {{true, "10.0.0.7", "502", Mode::ModbusTcp}, "tcp://10.0.0.7:502"},
        {{true, "10.0.0.7", "", Mode::ModbusTcp}, "tcp://10.0.0.7:502"},
        {{true, " gw-3.site.example ", " 4001\t", Mode::RtuOverTcp}, "rtu-tcp://gw-3.site.example:4001"},
        {{true, "fe80::1", "1502", Mode::ModbusTcp}, "tcp://[fe80::1]:1502"},
        {{true, "[::1]", "502", Mode::RtuOverTcp}, "rtu-tcp://[::1]:502"},
    };
    // Each name must also survive reopening: fields rebuilt from it give the same choice back.
    for (const auto& c : cases) {
        const auto chosen = ChosenGateway(c.typed);
        ASSERT_TRUE(std::holds_alternative<GatewayName>(chosen)) << c.name << ": " << std::get<std::string>(chosen);
        EXPECT_EQ(GatewayText(std::get<GatewayName>(chosen)), c.name);
        // Opened again, the dialog shows what was confirmed.
        EXPECT_EQ(ChosenGateway(PreselectedGatewayFields(c.name)), chosen) << c.name;
    }
}

// An empty port is refused in RtuOverTcp mode, while in Modbus TCP it would default to 502. Ports
// outside 1 to 65535 or with a space, hosts with a slash or control bytes, and an unclosed bracket
// each give their own reason.
TEST(GatewayChoice, FieldsThatGiveNoGatewaySayWhich) {
    const struct {
        GatewayFields typed;
        const char* reason;
    } cases[] = {
        {{true, "", "502", Mode::ModbusTcp}, "Give the gateway's host"},
        {{true, "  ", "502", Mode::ModbusTcp}, "Give the gateway's host"},
        {{true, "10.0.0.7", "", Mode::RtuOverTcp}, "Give the gateway's TCP port"},
        {{true, "10.0.0.7", "0", Mode::ModbusTcp}, "the TCP port is a number from 1 to 65535"},
        {{true, "10.0.0.7", "65536", Mode::RtuOverTcp}, "the TCP port is a number from 1 to 65535"},
        {{true, "10.0.0.7", "50 2", Mode::ModbusTcp}, "the TCP port is a number from 1 to 65535"},
        {{true, "10.0.0.7/x", "502", Mode::ModbusTcp}, "the gateway's host is a name or an address"},
        {{true, "gw\x1b]0;x", "502", Mode::ModbusTcp}, "the gateway's host is a name or an address"},
        {{true, "[::1", "502", Mode::ModbusTcp}, "has no closing ]"},
    };
    for (const auto& c : cases) {
        const auto chosen = ChosenGateway(c.typed);
        ASSERT_TRUE(std::holds_alternative<std::string>(chosen)) << c.typed.host << " " << c.typed.port;
        const std::string& why = std::get<std::string>(chosen);
        EXPECT_THAT(why, HasSubstr(c.reason)) << c.typed.host << " " << c.typed.port;
        // The reason must carry no escape byte even when the typed host held one, so showing it
        // cannot pass a terminal control sequence through.
        EXPECT_EQ(why.find('\x1b'), std::string::npos) << why;
    }
}

} // namespace
} // namespace qvm
