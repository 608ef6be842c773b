#include "SerialSettingsTarget.h"

#include "DecodeRegisterMirror.h"
#include "IntegerText.h"
#include "RegisterGroups.h"
#include "SettingRegisterWrite.h"
#include "SettingsWrite.h"
#include "VersionText.h"

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace qvm {
namespace {

// A one-run command has no later poll to make up for a reply lost on a
// noisy line: each transaction is tried this often. A write is the same
// register and value each time, so a repeat does no harm. A refusal is an
// answer, and the same request would be refused again: it is not repeated.
constexpr int kAttempts = 3;

} // namespace

SerialSettingsTarget::SerialSettingsTarget(ModbusMaster& link, std::uint8_t slave,
                                           std::chrono::milliseconds replyTimeout)
    : link_(link), slave_(slave), replyTimeout_(replyTimeout) {}

template <class Transaction>
bool SerialSettingsTarget::RunWithRetries(Transaction transaction) {
    for (int n = 0; n < kAttempts; ++n) {
        if (transaction() == kLinkOk)
            return true;
        using enum TransactionOutcome;
        const TransactionOutcome outcome = link_.LastOutcome();
        if (outcome == Exception)
            return false;
        if (outcome == Timeout || outcome == BadCrc || outcome == NotTheAnswer)
            std::this_thread::sleep_for(replyTimeout_);
    }
    return false;
}

SettingsReadout SerialSettingsTarget::Read() {
    const std::string device = "the device at address " + std::to_string(slave_);
    if (!versionRead_) {
        std::array<std::uint8_t, ModbusMaster::kVersionBufferSize> version{};
        // Each of the version's two reads is tried by itself: trying the pair
        // again would meet the same spoilt reply on a line that spoils every
        // other one.
        const auto eachRead = [this](const std::function<std::int32_t()>& once) {
            return RunWithRetries(once) ? kLinkOk : kLinkFailed;
        };
        if (link_.ReadDeviceVersion(slave_, version.data(), eachRead) != kLinkOk)
            throw TargetUnreachable(device + " does not answer (version read)");
        const char* text = reinterpret_cast<const char*>(version.data());
        const VersionText split = SplitVersionText({text, strnlen(text, version.size())});
        image_.Update([&](DATA_QVM& d) {
            d.firmware = split.firmware;
            d.model = split.model;
        });
        versionRead_ = true;
    }
    RegisterMirror mirror{};
    GroupSet read;
    for (std::size_t n = 0; n < kRegisterGroups.size(); ++n) {
        const RegisterGroup& g = kRegisterGroups[n];
        read.set(n, RunWithRetries([&] {
                     return link_.ReadRegisters(mirror.data() + g.mirrorOffset, slave_, g.functionCode,
                                                g.startRegister, g.count);
                 }));
    }
    if (read.none())
        throw TargetUnreachable(device + " does not answer");
    SettingsReadout readout;
    readout.settings = image_.Update([&](DATA_QVM& d) {
        DecodeRegisterMirror(mirror, read, d);
        return d;
    });
    const auto unreadIf = [&](std::string_view key, ImageField field) {
        if ((SourceOf(field, readout.settings.display_mode).groups & ~read).any())
            readout.unread.emplace(key);
    };
    for (const SettingRow& row : SettingRows())
        unreadIf(row.key, ImageFieldOf(row.field));
    for (const LiveReading& live : kLiveReadings)
        unreadIf(live.key, live.field);
    return readout;
}

std::vector<std::string> SerialSettingsTarget::Write(const std::vector<SettingChange>& changes) {
    std::vector<std::string> results;
    for (const SettingChange& change : changes)
        results.push_back(WriteOne(*change.row, change.sendText));
    return results;
}

std::string SerialSettingsTarget::WriteOne(const SettingRow& row, std::string_view sendText) {
    std::optional<std::int32_t> requested;
    try {
        requested = web::RequestedValue(row, sendText);
    } catch (const web::InvalidIntegerValue&) {
        return "the configurator takes no \"" + std::string(sendText) + "\"";
    }
    const RegisterWrite write = image_.UpdateWrites([&](const DATA_QVM& d, WriteStates& states) {
        SettingRegisterWrite planned = PlanSettingWrite(row, requested, d, states, std::chrono::steady_clock::now());
        states.Queued(row, std::move(planned.state));
        states.Sent(planned.write.ticket);
        return planned.write;
    });
    const bool answered =
        RunWithRetries([&] { return link_.WriteSingleRegister(write.WriteValue, slave_, write.WriteRegister); });
    const TransactionOutcome outcome = link_.LastOutcome();
    const std::uint8_t exceptionCode = link_.LastException();
    // The display page a write of display_mode selects stays the one later
    // display values go to, until the write fails.
    image_.UpdateWrites([&](const DATA_QVM&, WriteStates& states) {
        states.Answered(write.ticket, outcome, exceptionCode, std::chrono::steady_clock::now());
    });
    return answered ? std::string() : WriteFailureReason(outcome, exceptionCode);
}

} // namespace qvm
