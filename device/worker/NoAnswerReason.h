#pragma once

#include "TransactionOutcome.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvm {

class ModbusMaster;

// What came back to the requests of a search, a sweep or a version read
// that found no device, so that the log can say why instead of only that
// nothing answered.
struct ReplyEvidence {
    std::uint64_t silent = 0;     // nothing at all came back
    std::uint64_t noise = 0;      // bytes that are no frame answering the request
    std::uint64_t echoes = 0;     // only the request itself came back
    std::uint64_t exceptions = 0; // a device refused the request
    std::uint64_t gatewayExceptions = 0; // a gateway answered that no device behind it did (0x0A, 0x0B)
    std::uint64_t late = 0;       // a whole reply to an earlier request: a device slower than the wait
    std::uint8_t lastException = 0;
    std::uint8_t lastGatewayException = 0;
    bool portVanished = false; // the platform failed the transfer: the port is gone
    // The requests went through a network gateway, whose connection was
    // taken: the causes are the gateway's mode and serial side, not an
    // adapter or Detect.
    bool throughGateway = false;
    // The addresses asked just before a late reply came: one of them
    // answers, more slowly than the search waits (at most kMaxSlow).
    static constexpr std::size_t kMaxSlow = 4;
    std::vector<std::uint8_t> slowAddresses;
    std::array<std::uint8_t, 2> recentAddresses{}; // the last two asked, the latest first

    // Counts the master's last transaction; a success counts nothing.
    void Record(const ModbusMaster& link);
    void Record(TransactionOutcome outcome, std::size_t received, bool echo, std::uint8_t exceptionCode);
};

// What to check when a gateway takes the connection and no device answers
// through it.
inline constexpr const char* kGatewayChecks =
    "check the mode (tcp:// or rtu-tcp://), the line settings set in the gateway, its serial wiring (A/B) and the "
    "device's address";

// Why no device answered, in one line that names the most likely cause
// first and then the others the replies showed. The window, the headless
// log and the commands all give these words.
std::string WhyNoDeviceAnswered(const ReplyEvidence& evidence);

// "the device answers slowly (about 300 ms)", for a reply that came only
// within the longer reply timeout of the poll; rounded to 50 ms.
std::string AnswersSlowly(std::int64_t replyMs);

} // namespace qvm
