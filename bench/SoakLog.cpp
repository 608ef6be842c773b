/*
 * Prints progress lines stamped with the time since kStart, which is set when this file's statics
 * are initialised.
 */
#include "SoakLog.h"

#include <cstdio>
#include <iostream>
#include <mutex>

namespace qvm::soak {
namespace {

const Clock::time_point kStart = Clock::now();
std::mutex sayMutex;

} // namespace

std::string Stamp() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - kStart).count();
    char text[32];
    // For example, 125 s gives "[02:05]" and 3725 s gives "[1:02:05]".
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "[%02lld:%02lld]", seconds / 60LL, seconds % 60LL);
    else
        std::snprintf(text, sizeof text, "[%lld:%02lld:%02lld]", seconds / 3600LL, seconds / 60LL % 60, seconds % 60LL);
    return text;
}

void Say(std::string_view text) {
    // The lock keeps lines from different threads from interleaving.
    const std::lock_guard lock(sayMutex);
    std::cout << Stamp() << ' ' << text << std::endl;
}

} // namespace qvm::soak
