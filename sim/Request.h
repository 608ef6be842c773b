#pragma once

#include "RegisterMap.h"

#include <cstdint>
#include <string>

namespace qvm::sim {

// What a request frame asks for, read from a frame libmodbus has checked.
struct Request {
    int slave;
    int function;
    int reg;    // functions 3, 4, 6
    int count;  // registers touched: the read count, 1 for a write
    int value;  // function 6
    bool known; // function 3, 4 or 6
    bool write; // function 6
    RegisterKind kind;
};

Request ReadRequest(const std::uint8_t* frame);

// The report line for a request, before its outcome:
// "read fc=3 slave=1 reg=1000 count=1", "write fc=6 slave=1 reg=1004 value=5",
// or "request fc=16 slave=1" for a function the device does not serve.
std::string Describe(const Request& request);

} // namespace qvm::sim
