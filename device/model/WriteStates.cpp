/*
 * Keeps each setting's latest write and moves it through its phases as the queue, the worker and
 * the decode report on it. Events find a write by its ticket, so an event for a write whose key
 * has since been queued again is ignored. ReadBack, on each decoded poll, settles answered and
 * unconfirmed writes against the register mirror; Expire turns answers left too long without a
 * read into unconfirmed ones.
 */
#include "WriteStates.h"

#include "ModbusException.h"

#include <array>
#include <utility>

namespace qvm {
namespace {

using Phase = WriteState::Phase;

constexpr std::array<std::pair<Phase, std::string_view>, 6> kPhaseNames{{
    {Phase::Queued, "queued"},
    {Phase::Sent, "sent"},
    {Phase::Answered, "answered"},
    {Phase::Unconfirmed, "unconfirmed"},
    {Phase::Confirmed, "confirmed"},
    {Phase::Failed, "failed"},
}};

// A write without a usable answer that may still have reached the device:
// the request may have gone out whole.
bool MayHaveReached(TransactionOutcome outcome) {
    // The outcomes left out (a refusal, no port, not sent) make Answered fail the write outright.
    return outcome == TransactionOutcome::Timeout || outcome == TransactionOutcome::PlatformFailure ||
           outcome == TransactionOutcome::BadCrc || outcome == TransactionOutcome::NotTheAnswer;
}

} // namespace

std::string WriteFailureReason(TransactionOutcome outcome, std::uint8_t exceptionCode) {
    switch (outcome) {
    case TransactionOutcome::Exception:
        return "the device refused: " + ExceptionMeaning(exceptionCode);
    case TransactionOutcome::PlatformFailure:
        return "the port was lost during the write";
    case TransactionOutcome::NoPort:
    case TransactionOutcome::NotSent:
        return "the port was not open: the write was not sent";
    default:
        return "the device did not answer the write";
    }
}

std::string_view PhaseName(Phase phase) {
    for (const auto& [known, name] : kPhaseNames)
        if (known == phase)
            return name;
    return {};
}

void WriteStates::Queued(const SettingRow& row, WriteState state) {
    state.phase = Phase::Queued;
    // A change that cuts the link cannot be read back, so its answer alone will confirm it.
    state.confirmedByAnswer = row.linkCut != nullptr;
    state.reason.clear();
    // Drops any earlier write of this setting still in progress.
    states_[row.key] = std::move(state);
}

WriteState* WriteStates::Find(std::uint64_t ticket) {
    for (auto& [key, state] : states_)
        if (state.ticket == ticket)
            return &state;
    return nullptr;
}

void WriteStates::Sent(std::uint64_t ticket) {
    if (WriteState* state = Find(ticket); state && state->phase == Phase::Queued)
        state->phase = Phase::Sent;
}

void WriteStates::Answered(std::uint64_t ticket, TransactionOutcome outcome, std::uint8_t exceptionCode,
                           TimePoint when) {
    WriteState* state = Find(ticket);
    // Ignores an answer for a replaced write, or for one no longer in Sent.
    if (!state || state->phase != Phase::Sent)
        return;
    if (outcome != TransactionOutcome::Ok) {
        state->phase = MayHaveReached(outcome) ? Phase::Unconfirmed : Phase::Failed;
        state->reason = WriteFailureReason(outcome, exceptionCode);
        state->answered = when;
        return;
    }
    state->phase = state->confirmedByAnswer ? Phase::Confirmed : Phase::Answered;
    state->answered = when;
}

void WriteStates::Failed(std::uint64_t ticket, std::string reason) {
    // A Confirmed write stays confirmed; any other phase, even one already Failed, takes the new
    // reason.
    if (WriteState* state = Find(ticket); state && state->phase != Phase::Confirmed) {
        state->phase = Phase::Failed;
        state->reason = std::move(reason);
    }
}

void WriteStates::ReadBack(const RegisterMirror& mirror, const GroupReads& reads) {
    for (auto& [key, state] : states_) {
        if (state.phase != Phase::Answered && state.phase != Phase::Unconfirmed)
            continue;
        // A register outside the mirror's holding-register reads is never read back, so its write
        // keeps its phase here.
        const std::optional<int> offset = MirrorOffsetOf(state.reg, kFcReadHoldingRegisters);
        if (!offset)
            continue;
        const std::size_t group = *GroupAt(*offset);
        const std::optional<TimePoint> started = reads.LastRead(group);
        // Only a successful read that started strictly after the answer can show the write; one
        // started earlier may have read the register before the device applied it.
        if (!reads.Succeeded().test(group) || !started || *started <= state.answered)
            continue;
        // The mirror keeps the high byte first: 0x01, 0x2C hold 300.
        const auto holds = static_cast<std::uint16_t>(mirror[*offset] << 8 | mirror[*offset + 1]);
        if (holds == state.written) {
            state.phase = Phase::Confirmed;
            continue;
        }
        const std::string register_ = "register " + std::to_string(state.reg) + " holds " + std::to_string(holds) +
                                      ", not " + std::to_string(state.written);
        // An unconfirmed write keeps its first reason, such as no answer, and adds the register's
        // value to it.
        state.reason = state.phase == Phase::Unconfirmed ? state.reason + ", and " + register_
                                                         : "the device answered the write, but " + register_;
        state.phase = Phase::Failed;
    }
}

void WriteStates::Expire(TimePoint now, std::chrono::steady_clock::duration lifetime) {
    for (auto& [key, state] : states_)
        if (state.phase == Phase::Answered && now - state.answered > lifetime) {
            state.phase = Phase::Unconfirmed;
            state.reason = "the device answered the write, but no read has reported it back";
        }
}

std::optional<std::int32_t> WriteStates::DisplayModeComing() const {
    const auto found = states_.find("display_mode");
    if (found == states_.end())
        return std::nullopt;
    const Phase phase = found->second.phase;
    // Only phases still on the way report the coming mode; once confirmed the readout shows it,
    // and an unconfirmed or failed write may never have taken.
    if (phase == Phase::Queued || phase == Phase::Sent || phase == Phase::Answered)
        return found->second.value;
    return std::nullopt;
}

} // namespace qvm
