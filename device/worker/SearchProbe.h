#pragma once

#include "ModbusMaster.h"
#include "NoAnswerReason.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace qvm {

// The request or its reply was lost or spoilt on the line: asking again may
// help. A refusal is the device's answer, and a lost port stays lost.
bool LostOnTheWay(TransactionOutcome outcome);

// A search's question to one address: does a device answer there (holding
// register kProbeRegister, into dest, two bytes)? What came back goes into
// evidence. A probe whose reply came spoilt on the line is asked once more
// after quietWait (which lets a late reply pass); a silent address is not,
// or a search of an empty line would take three times as long.
bool ProbeAddress(ModbusMaster& link, std::uint8_t slave, std::uint8_t* dest, ReplyEvidence& evidence,
                  const std::function<void()>& quietWait);

// After a search that found nothing: the addresses worth asking once more
// with a longer reply timeout: the given one (0: none) and those a late
// reply points at, each once.
std::vector<std::uint8_t> SlowCandidates(std::uint8_t given, const ReplyEvidence& evidence);

} // namespace qvm
