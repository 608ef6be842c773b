#pragma once

#include "UniqueFd.h"

#include <cstdint>
#include <vector>

namespace qvm::sim {

// A pipe inside the simulator, through which frames are handed to libmodbus
// or taken from it. Both ends are non-blocking, and are sockets (a stream
// pair) so that libmodbus's TCP backend can use them as well as its RTU one.
struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Pipe MakePipe();

// Everything a non-blocking descriptor has to give right now.
std::vector<std::uint8_t> ReadAvailable(int fd);

} // namespace qvm::sim
