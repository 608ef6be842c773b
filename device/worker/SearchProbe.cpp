/*
 * Implements a search's question to one address, with a single repeat when a non-echo reply came
 * back spoilt. It also builds up, in ReplyEvidence, the addresses that late replies point at.
 * SlowCandidates later turns these into the list to ask again with a longer timeout.
 */
#include "SearchProbe.h"

#include "ModbusProtocol.h"

#include <algorithm>

namespace qvm {

bool LostOnTheWay(TransactionOutcome outcome) {
    using enum TransactionOutcome;
    // A timeout counts, whatever bytes came; ProbeAddress narrows its repeat to a timeout with
    // some bytes received.
    return outcome == Timeout || outcome == BadCrc || outcome == NotTheAnswer;
}

bool ProbeAddress(ModbusMaster& link, std::uint8_t slave, std::uint8_t* dest, ReplyEvidence& evidence,
                  const std::function<void()>& quietWait) {
    // Every attempt, the repeat included, is recorded in evidence.
    const auto ask = [&] {
        const bool answered = link.ReadRegisters(dest, slave, kFcReadHoldingRegisters, kProbeRegister, 1) == kLinkOk;
        evidence.Record(link);
        return answered;
    };
    bool answered = ask();
    // A late reply answers one of the last two addresses asked before.
    if (link.LastOutcome() == TransactionOutcome::NotTheAnswer && !link.LastReplyWasEcho())
        for (const std::uint8_t earlier : evidence.recentAddresses)
            if (earlier != 0 && evidence.slowAddresses.size() < ReplyEvidence::kMaxSlow &&
                std::find(evidence.slowAddresses.begin(), evidence.slowAddresses.end(), earlier) ==
                    evidence.slowAddresses.end())
                evidence.slowAddresses.push_back(earlier);
    // This is updated after the late-reply check, which must see only the addresses asked before
    // this one. After asking 5 then 6 it holds {6, 5}.
    evidence.recentAddresses = {slave, evidence.recentAddresses[0]};
    // A silent address (nothing received) or an echo is not asked again.
    if (!answered && LostOnTheWay(link.LastOutcome()) && link.LastReceivedCount() > 0 && !link.LastReplyWasEcho()) {
        quietWait();
        answered = ask();
    }
    return answered;
}

// The given address comes first, then the slow ones except it: given 3 and slow {7, 3} give {3,
// 7}.
std::vector<std::uint8_t> SlowCandidates(std::uint8_t given, const ReplyEvidence& evidence) {
    std::vector<std::uint8_t> candidates;
    if (given != 0)
        candidates.push_back(given);
    for (const std::uint8_t a : evidence.slowAddresses)
        if (a != given)
            candidates.push_back(a);
    return candidates;
}

} // namespace qvm
