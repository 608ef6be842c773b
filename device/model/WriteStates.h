#pragma once

#include "GroupReads.h"
#include "RegisterGroups.h"
#include "SettingsModel.h"
#include "TransactionOutcome.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qvm {

// Where one setting's latest write stands. Only the device moves it on:
// queued (the write queue took it) -> sent -> answered, then confirmed once
// a read that started after the answer reports the written value; or
// failed, with the reason, when the device refused it, the port was not
// open, the write waited too long to be sent, or the device reports another
// value. A write the device did not answer (no reply in time or a spoilt
// one, the port failed during it), or answered with no read reporting it
// back for a while, may still be on the device: it is unconfirmed, with
// that reason, until a read that started after it reports the register,
// which confirms or fails it.
struct WriteState {
    using TimePoint = std::chrono::steady_clock::time_point;
    enum class Phase { Queued, Sent, Answered, Unconfirmed, Confirmed, Failed };

    std::uint64_t ticket = 0; // the write's number, which the queue carries to the worker
    Phase phase = Phase::Queued;
    std::int32_t value = 0; // the readout's value once the device has it
    int page = -1;          // the display page of a display value; -1 for another setting
    std::int32_t reg = 0;   // the register written
    std::uint16_t written = 0;
    // A change that cuts the link: the device's answer to the write is the
    // last the configurator hears of it, so the answer confirms it.
    bool confirmedByAnswer = false;
    TimePoint queued{};
    TimePoint answered{}; // on the worker's clock: when it was answered, or left unanswered
    std::string reason;   // Failed and Unconfirmed only
};

// The latest write of each setting, by key. Not thread-safe: the device
// image keeps it under its lock, so a snapshot carries the readout, the
// read state and the write states of one moment.
class WriteStates {
public:
    using TimePoint = WriteState::TimePoint;

    // A number for a write not yet queued, none given before.
    std::uint64_t NewTicket() { return ++lastTicket_; }
    // The write queue took a write of the row, described by `state` (its
    // ticket, value, page, register, written value and queued time); it
    // replaces the key's earlier state.
    void Queued(const SettingRow& row, WriteState state);
    // The worker took the write to send it.
    void Sent(std::uint64_t ticket);
    // How the device answered it: a write answered in full waits for its
    // read back (a change that cuts the link is confirmed); one not answered
    // (a timeout, a spoilt reply, a port that failed during it) is
    // unconfirmed, and waits
    // for its read back as well; any other outcome fails it.
    // `exceptionCode` is the code of a refusal.
    void Answered(std::uint64_t ticket, TransactionOutcome outcome, std::uint8_t exceptionCode, TimePoint when);
    void Failed(std::uint64_t ticket, std::string reason);
    // The decode of a poll: each answered or unconfirmed write whose
    // register's group was read after the answer (or its absence) is
    // confirmed when the register holds the written value, else failed.
    // `reads` gives when each group's read started.
    void ReadBack(const RegisterMirror& mirror, const GroupReads& reads);
    // Answered writes that no read has reported back for `lifetime` are
    // unconfirmed; an unconfirmed one waits for its read, however long the
    // device is away.
    void Expire(TimePoint now, std::chrono::steady_clock::duration lifetime);

    // The display_mode that a write in progress is about to give the device.
    std::optional<std::int32_t> DisplayModeComing() const;

    const std::map<std::string_view, WriteState>& All() const { return states_; }

private:
    WriteState* Find(std::uint64_t ticket);

    std::map<std::string_view, WriteState> states_;
    std::uint64_t lastTicket_ = 0;
};

// Why a write sent with this outcome is not done: "the device refused:
// illegal data value", "the device did not answer the write", ...
std::string WriteFailureReason(TransactionOutcome outcome, std::uint8_t exceptionCode);

// "queued", "sent", "answered", "unconfirmed", "confirmed", "failed".
std::string_view PhaseName(WriteState::Phase phase);

} // namespace qvm
