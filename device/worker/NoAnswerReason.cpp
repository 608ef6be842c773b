/*
 * Gathers what failed transactions came back with and turns it into an explanation for the
 * operator. Record sorts each outcome into the evidence's counters; WhyNoDeviceAnswered then walks
 * the causes in order and joins the text of each one the evidence shows. AnswersSlowly phrases a
 * slow reply time rounded to 50 ms.
 */
#include "NoAnswerReason.h"

#include "ModbusException.h"
#include "ModbusMaster.h"

#include <algorithm>
#include <array>

namespace qvm {
namespace {

// The causes in the order of how much the replies prove: a port that went
// away ends every other explanation; a refusal shows a device that hears the
// line; an echo shows the adapter, noise a line that carries bytes.
struct Cause {
    // seen tests the evidence for the cause; text words it, and may quote the evidence's exception
    // codes.
    bool (*seen)(const ReplyEvidence&);
    std::string (*text)(const ReplyEvidence&);
};

// No transaction failed through TCP, so the link is taken as serial; the serial and gateway
// variants of a cause each test this.
bool Serial(const ReplyEvidence& e) { return !e.throughGateway; }

// The table's order fixes the order of the joined texts: the port's fate first, plain silence
// last.
constexpr std::array<Cause, 10> kCauses{{
    {[](const ReplyEvidence& e) { return e.portVanished && Serial(e); },
     [](const ReplyEvidence&) {
         return std::string("the port went away (the adapter was unplugged or its driver failed): plug it in again and "
                            "restart the program");
     }},
    {[](const ReplyEvidence& e) { return e.portVanished && e.throughGateway; },
     [](const ReplyEvidence&) {
         return std::string("the gateway closed the connection: it went off, serves another master, or does not "
                            "speak this mode (tcp:// or rtu-tcp://)");
     }},
    {[](const ReplyEvidence& e) { return e.exceptions > 0; },
     [](const ReplyEvidence& e) {
         return "a device answers, but not as this model: it refused the requests (" + ExceptionText(e.lastException) +
                "); check that it is a QVM device and its address";
     }},
    {[](const ReplyEvidence& e) { return e.gatewayExceptions > 0; },
     [](const ReplyEvidence& e) {
         return "the gateway answers, but no device behind it does (" + ExceptionText(e.lastGatewayException) +
                "): check the line settings set in the gateway, its serial wiring (A/B) and the device's address";
     }},
    {[](const ReplyEvidence& e) { return e.late > 0; },
     [](const ReplyEvidence&) {
         return std::string("a device answers, but later than the search waits: it answers too slowly, or a reply "
                            "came late from another address");
     }},
    {[](const ReplyEvidence& e) { return e.echoes > 0; },
     [](const ReplyEvidence&) {
         return std::string("only our own requests came back: the adapter echoes what it sends, and no device "
                            "answered after it; check the wiring, A/B and the address");
     }},
    {[](const ReplyEvidence& e) { return e.noise > 0 && Serial(e); },
     [](const ReplyEvidence&) {
         return std::string("bytes came back that are not Modbus frames: the line settings (baud rate, parity) differ "
                            "from the device's; try Detect");
     }},
    {[](const ReplyEvidence& e) { return e.noise > 0 && e.throughGateway; },
     [](const ReplyEvidence&) {
         return std::string("bytes came back through the gateway that are not Modbus frames: ") + kGatewayChecks;
     }},
    {[](const ReplyEvidence& e) { return e.silent > 0 && e.throughGateway; },
     [](const ReplyEvidence&) {
         return std::string("the gateway takes the connection, but nothing came back through it: ") + kGatewayChecks;
     }},
    // Last: what is said when nothing at all was recorded.
    {[](const ReplyEvidence& e) { return e.silent > 0 && Serial(e); },
     [](const ReplyEvidence&) {
         return std::string("nothing came back: check the wiring, A/B (swap them), the termination and the device's "
                            "address, or try Detect");
     }},
}};

} // namespace

void ReplyEvidence::Record(const ModbusMaster& link) {
    // Only failed transactions mark the gateway, and the mark stays once set, so one failure over
    // TCP makes every later cause read as through a gateway.
    if (link.LastOutcome() != TransactionOutcome::Ok && link.LastOutcome() != TransactionOutcome::NotSent)
        throughGateway = throughGateway || link.Kind().transport == LinkKind::Transport::Tcp;
    Record(link.LastOutcome(), link.LastReceivedCount(), link.LastReplyWasEcho(), link.LastException());
}

void ReplyEvidence::Record(TransactionOutcome outcome, std::size_t received, bool echo, std::uint8_t exceptionCode) {
    using enum TransactionOutcome;
    switch (outcome) {
    case Ok:
    case NotSent:
        return;
    case NoPort:
    case PlatformFailure:
        // No port and a failed port both count as the port having vanished.
        portVanished = true;
        return;
    case Exception:
        // A gateway's exception codes are kept apart: they speak for the gateway, not for a device
        // behind it.
        if (IsGatewayException(exceptionCode)) {
            ++gatewayExceptions;
            lastGatewayException = exceptionCode;
            return;
        }
        ++exceptions;
        lastException = exceptionCode;
        return;
    case NotTheAnswer:
        // A frame with a good CRC that answers no request of ours but an
        // earlier one.
        if (!echo) {
            ++late;
            return;
        }
        // An echoed frame that answers no request is classed like a timeout, as an echo.
        [[fallthrough]];
    case Timeout:
    case BadCrc:
        // A failure with no bytes is silence, one with bytes that are not an echo is noise; three
        // garbled bytes after a timeout count as noise.
        if (echo)
            ++echoes;
        else if (received == 0)
            ++silent;
        else
            ++noise;
        return;
    }
}

std::string WhyNoDeviceAnswered(const ReplyEvidence& evidence) {
    std::string line;
    for (const Cause& cause : kCauses) {
        if (!cause.seen(evidence))
            continue;
        // The first cause seen gets the lead phrase; each further one is joined after a semicolon.
        line += line.empty() ? "Most likely " : "; also ";
        line += cause.text(evidence);
    }
    // With no cause seen, as when no failure was recorded, the serial silence advice stands.
    return line.empty() ? "Most likely " + kCauses.back().text(evidence) : line;
}

std::string AnswersSlowly(std::int64_t replyMs) {
    // Rounds to the nearest 50 ms, never below 50: 137 gives 150, 10 gives 50.
    const std::int64_t rounded = std::max<std::int64_t>(50, (replyMs + 25) / 50 * 50);
    return "the device answers slowly (about " + std::to_string(rounded) + " ms)";
}

} // namespace qvm
