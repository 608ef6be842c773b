/*
 * Sorts each transaction's result into at most one failure counter, none on success.
 */
#include "LinkStatistics.h"

#include "SerialPort.h"

namespace qvm {

void LinkStatistics::Record(std::int32_t result, bool portWasOpen, bool linkBroken) {
    ++requests;
    if (result == kLinkOk)
        return;
    // A port closed before the transaction counts as noPort whatever the result; a short reply on
    // an open port is a timeout.
    if (!portWasOpen || result == kLinkNoPort)
        ++noPort;
    else if (result == kLinkShort)
        ++timeouts;
    else if (linkBroken)
        ++platformFailures;
    else
        ++badReplies;
}

double LinkStatistics::LossPercent() const {
    return requests == 0 ? 0.0 : 100.0 * static_cast<double>(Errors()) / static_cast<double>(requests);
}

} // namespace qvm
