#pragma once

#include <cstdint>

namespace qvm::test {

// A socket listening on a free port of 127.0.0.1, so that no one else can
// take it; the port is free again once this is gone.
class TakenPort {
public:
    // Throws std::system_error when no port can be taken.
    TakenPort();
    ~TakenPort();
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    std::intptr_t socket_; // a descriptor, or a Winsock SOCKET
    std::uint16_t port_ = 0;
};

} // namespace qvm::test
