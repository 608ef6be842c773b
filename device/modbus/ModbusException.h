#pragma once

#include <cstdint>
#include <string>

namespace qvm {

// A Modbus exception code's meaning, for the log and the operator:
// "illegal data value" for 3; "exception code 9" for a code the protocol
// gives no meaning.
std::string ExceptionMeaning(std::uint8_t code);

// 0x0A or 0x0B: a gateway answered for the device behind it, which did not.
bool IsGatewayException(std::uint8_t code);

// "exception 03, illegal data value": the code as it came on the wire and
// what it means.
std::string ExceptionText(std::uint8_t code);

} // namespace qvm
