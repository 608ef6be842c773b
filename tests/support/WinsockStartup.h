#pragma once

#include <winsock2.h>

#include <system_error>

namespace qvm::test {

// Winsock serves no socket call before WSAStartup; once per process is enough.
inline void StartWinsock() {
    static const int failure = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (failure != 0)
        throw std::system_error(failure, std::system_category(), "WSAStartup");
}

} // namespace qvm::test
