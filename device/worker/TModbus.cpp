#include "TModbus.h"

#include "DecodeRegisterMirror.h"
#include "ModbusException.h"
#include "NoAnswerReason.h"
#include "PrintableText.h"
#include "SearchProbe.h"
#include "VersionText.h"
#include "WholeNumber.h"

#include <cstring>
#include <optional>
#include <utility>

namespace qvm {
namespace {

constexpr const char* kVersionFailed = "Error read device version !!!";
constexpr const char* kAdapterEchoes = "this adapter echoes what it sends";

// Ends Execute: a stop was requested, or the worker stopped by error.
struct WorkerEnds {};

// The address box's text as a decimal whole number, low 8 bits kept;
// nothing for any other text.
std::optional<std::uint8_t> SlaveFromText(const std::string& text) {
    const auto value = ParseWholeNumber<std::int32_t>(text);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::string RegisterNumber(std::int32_t reg) { return std::to_string(static_cast<std::uint32_t>(reg)); }

// "Error write 1003 register !!!"
std::string WriteFailureNaming(std::int32_t reg) { return "Error write " + RegisterNumber(reg) + " register !!!"; }

// "2000, 2002 written" or "2015 not written"; nothing for no register.
std::string RegisterList(const std::vector<std::int32_t>& registers, const char* what) {
    std::string list;
    for (const std::int32_t reg : registers)
        list += (list.empty() ? "" : ", ") + RegisterNumber(reg);
    return list.empty() ? list : list + " " + what;
}

// "Writes done: 2000, 2002 written; 2015 not written", so that a restore
// that did not finish leaves a trace in the log.
std::string WritesDone(const std::vector<std::int32_t>& written, const std::vector<std::int32_t>& notWritten) {
    const std::string done = RegisterList(written, "written");
    const std::string failed = RegisterList(notWritten, "not written");
    return "Writes done: " + done + (done.empty() || failed.empty() ? "" : "; ") + failed;
}

} // namespace

TModbus::TModbus(WorkerHost& host, ExchangeArea& exchange, DeviceRoster& roster, WorkerOptions options)
    : host_(host), exchange_(exchange), roster_(roster), image_(roster.Chosen().image), options_(std::move(options)),
      // The version read's own pauses; stopping cuts them short.
      link_(port_, [this](std::chrono::milliseconds) { Sleep(options_.timing.versionPause); }) {
    link_.SetTrace(options_.trace);
    link_.OnFirstEcho([this] { host_.AppendLog(kAdapterEchoes); });
}

TModbus::~TModbus() { Stop(); }

void TModbus::Start() {
    thread_ = std::thread([this] { Execute(); });
}

void TModbus::RequestStop() {
    std::lock_guard lock(stopMutex_);
    stopRequested_ = true;
    stopWake_.notify_all();
}

void TModbus::Stop() {
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

void TModbus::Execute() {
    try {
        Pause(options_.timing.startPause);
        ScanPorts();
        ServiceLoop();
    } catch (const WorkerEnds&) {
    }
    port_.ClosePort();
    finished_ = true;
}

// ---- Service loop ----

void TModbus::ServiceLoop() {
    for (;;) {
        CheckStop();
        TakeOperatorRequests();
        try {
            if (SearchRequestCopy == 1)
                SearchRequested();
            else if (DetectRequestCopy == 1)
                LineSettingsSweep();
            else if (PortSetup.Slave != 0 && PortPending == 1)
                AddressBoxOpen();
        } catch (const SearchEnds&) {
            host_.SetStage(WorkerStage::AwaitingSearch);
        }
        Pause(options_.timing.cyclePause);
        // While the device is lost nothing is polled, and a write taken
        // fails at once on the closed port.
        const bool portUsable = !deviceLost_ || TryReopen();
        if (portUsable && PollEnabledCopy == 1)
            FollowChosenDevice();
        TakeWriteRequest();
        if (portUsable && PollEnabledCopy == 1 && WriteRequestCopy == 0) {
            const GroupReads::TimePoint pollStarted = options_.clock();
            const PollEnd poll = Poll();
            if (poll == PollEnd::DeviceLost)
                continue;
            TellSilentGateway(pollStarted);
            TakeWriteRequest();
            if (WriteRequestCopy == 1) {
                WriteQueued(WriteMessage::Numbered);
            } else {
                DecodeRegisterMirror();
                if (poll == PollEnd::EveryGroupAnswered)
                    exchange_.Link().FullPollDecoded(options_.wallClock());
            }
        } else if (WriteRequestCopy == 1) {
            WriteQueued(WriteMessage::Plain);
        }
    }
}

// ---- Version read and split ----

void TModbus::ReadVersion(VersionRetry retry) {
    if (!VersionRead(retry))
        StopByError(kVersionFailed);
}

bool TModbus::VersionRead(VersionRetry retry) {
    Pause(options_.timing.versionPause);
    // The read fills only as many bytes as the device sends.
    VersionBuffer.fill(0);
    // Each of its two reads is asked again by itself: asking the pair again
    // would meet the same spoilt second reply on a line that spoils every
    // other one.
    const auto read = [this] {
        link_.ReadDeviceVersion(PortSetup.Slave, VersionBuffer.data(), [this](const std::function<std::int32_t()>& once) {
            return ReadAskingAgain([&] { once(); }) == TransactionOutcome::Ok ? kLinkOk : kLinkFailed;
        });
        return link_.LastOutcome();
    };
    TransactionOutcome outcome = read();
    ReplyEvidence evidence;
    // A device slower than the address box's reply timeout still answers
    // the poll's.
    if (outcome == TransactionOutcome::Timeout && retry == VersionRetry::Slowly &&
        PortSetup.ReplyTimeout < options_.timing.deviceReplyTimeoutMs) {
        evidence.Record(link_);
        if (AnswersSlowly(PortSetup.Slave, evidence))
            outcome = read();
    }
    if (outcome != TransactionOutcome::Ok) {
        evidence.Record(link_);
        host_.AppendLog(WhyNoDeviceAnswered(evidence));
        return false;
    }
    CheckStop();
    const char* text = reinterpret_cast<const char*>(VersionBuffer.data());
    const VersionText version = SplitVersionText({text, strnlen(text, VersionBuffer.size())});
    ListPolledDevice();
    image_->Update([&](DATA_QVM& d) {
        d.firmware = version.firmware;
        d.model = version.model;
    });
    exchange_.Link().DeviceFound(PortSetup.PortName, PortSetup.Slave);
    return true;
}

void TModbus::FollowChosenDevice() {
    if (PortSetup.Slave == polledSlave_)
        return;
    // The model, firmware and settings shown must be the polled device's own.
    ListPolledDevice();
    const LinkState link = exchange_.Link().State();
    if (link.portName != PortSetup.PortName || link.slave != PortSetup.Slave) {
        ForgetReads();
        if (!VersionRead(VersionRetry::AtOnce)) {
            image_->Update([](DATA_QVM& d) {
                d.firmware.clear();
                d.model.clear();
            });
            WorkerErrorText = kVersionFailed;
            PostError();
        }
    }
    polledSlave_ = PortSetup.Slave;
    exchange_.Link().DevicePolled(PortSetup.PortName, PortSetup.Slave);
}

// ---- Poll ----

TModbus::PollEnd TModbus::Poll() {
    PollEnd end = PollEnd::EveryGroupAnswered;
    // A read asked twice that got nothing at all either time: the device is
    // silent, not the line noisy, and asking each later group twice would
    // only double how long a silent poll takes. An answer ends it.
    bool silent = false;
    for (std::size_t n = 0; n < kRegisterGroups.size(); ++n) {
        const RegisterGroup& g = kRegisterGroups[n];
        CheckStop();
        // A poll of a silent device outlasts a write's lifetime many times.
        DropExpiredWrites();
        WorkerErrorText = FailureMessage(g);
        // A write is the device's once a read that started after its answer reports it.
        const GroupReads::TimePoint started = options_.clock();
        const auto read = [&] {
            link_.ReadRegisters(RegisterMirror.data() + g.mirrorOffset, PortSetup.Slave, g.functionCode,
                                g.startRegister, g.count);
        };
        const TransactionOutcome outcome = silent ? Transaction(read) : ReadAskingAgain(read);
        if (!silent)
            silent = outcome == TransactionOutcome::Timeout && link_.LastReceivedCount() == 0;
        else if (outcome == TransactionOutcome::Ok || outcome == TransactionOutcome::Exception)
            silent = false;
        groupReads_.Record(n, outcome == TransactionOutcome::Ok, started);
        if (outcome != TransactionOutcome::Ok) {
            ServeNoReadingOf(n);
            PostError();
            LogRefusal(outcome, "the read of " + std::string(g.name));
            end = PollEnd::SomeGroupFailed;
        }
        LetLateReplyPass(outcome);
        if (DeviceLost(outcome))
            return PollEnd::DeviceLost;
    }
    return end;
}

// ---- Register writes ----

void TModbus::WriteQueued(WriteMessage message) {
    std::vector<std::int32_t> written;
    std::vector<std::int32_t> notWritten;
    for (std::size_t n = 0; n < WriteQueue::kCapacity && WriteRequestCopy == 1; ++n) {
        const TransactionOutcome outcome = RegisterWrite(message);
        (outcome == TransactionOutcome::Ok ? written : notWritten).push_back(WriteRegisterCopy);
        if (DeviceLost(outcome))
            break;
        TakeWriteRequest();
    }
    if (written.size() + notWritten.size() > 1)
        host_.AppendLog(WritesDone(written, notWritten));
}

TransactionOutcome TModbus::RegisterWrite(WriteMessage message) {
    CheckStop();
    WriteRequestCopy = 0;
    TakeWriteData();
    const TransactionOutcome outcome =
        Transaction([this] { link_.WriteSingleRegister(WriteValueCopy, WriteSlaveCopy, WriteRegisterCopy); });
    exchange_.Writes().Finished(outcome == TransactionOutcome::Ok);
    const std::uint8_t exceptionCode = link_.LastException();
    const GroupReads::TimePoint answered = options_.clock();
    WriteImage(WriteSlaveCopy)->UpdateWrites([&](const DATA_QVM&, WriteStates& states) {
        states.Answered(WriteTicketCopy, outcome, exceptionCode, answered);
    });
    if (outcome != TransactionOutcome::Ok) {
        WorkerErrorText =
            message == WriteMessage::Numbered ? WriteFailureNaming(WriteRegisterCopy) : "Error write register !!!";
        PostError();
        LogRefusal(outcome, "the write of register " + RegisterNumber(WriteRegisterCopy));
    }
    LetLateReplyPass(outcome);
    return outcome;
}

void TModbus::DropExpiredWrites() {
    const auto lifetime = options_.timing.writeLifetime;
    const std::string reason = "not sent within " +
                               std::to_string(std::chrono::ceil<std::chrono::seconds>(lifetime).count()) +
                               " s: the device did not take writes";
    const std::vector<qvm::RegisterWrite> expired = exchange_.Writes().TakeExpired(lifetime);
    const GroupReads::TimePoint now = options_.clock();
    for (const qvm::RegisterWrite& w : expired)
        WriteImage(w.slave)->UpdateWrites(
            [&](const DATA_QVM&, WriteStates& states) { states.Failed(w.ticket, reason); });
    for (const RosterDevice& device : roster_.Devices())
        device.image->UpdateWrites([&](const DATA_QVM&, WriteStates& states) { states.Expire(now, lifetime); });
    for (const qvm::RegisterWrite& w : expired) {
        WorkerErrorText = WriteFailureNaming(w.WriteRegister);
        PostError();
    }
}

// ---- Synchronised calls ----

void TModbus::PostError() {
    host_.Synchronize([this] { exchange_.PostError(WorkerErrorText); });
}

void TModbus::TakeOperatorRequests() {
    host_.Synchronize([this] {
        SearchRequestCopy = exchange_.TakeSearchRequest() ? 1 : 0;
        DetectRequestCopy = exchange_.TakeDetectRequest() ? 1 : 0;
        PollEnabledCopy = exchange_.PollEnabled() ? 1 : 0;
        // A text that is no number keeps the slave in use.
        if (const auto slave = SlaveFromText(host_.AddressText()))
            PortSetup.Slave = *slave;
    });
}

void TModbus::TakeWriteRequest() {
    DropExpiredWrites();
    host_.Synchronize([this] { WriteRequestCopy = exchange_.Writes().WriteRequest() ? 1 : 0; });
}

void TModbus::TakeWriteData() {
    host_.Synchronize([this] {
        WriteTicketCopy = 0;
        if (const auto write = exchange_.Writes().Take()) {
            WriteValueCopy = write->WriteValue;
            WriteRegisterCopy = write->WriteRegister;
            WriteTicketCopy = write->ticket;
            WriteSlaveCopy = write->slave != 0 ? write->slave : PortSetup.Slave;
            WriteImage(WriteSlaveCopy)->UpdateWrites([&](const DATA_QVM&, WriteStates& states) { states.Sent(write->ticket); });
        }
    });
}

void TModbus::DecodeRegisterMirror() {
    host_.Synchronize([this] { image_->Decode(RegisterMirror, groupReads_); });
}

void TModbus::ListPolledDevice() {
    roster_.SetSlaves({PortSetup.Slave});
    roster_.Choose(PortSetup.Slave);
    image_ = roster_.Chosen().image;
}

std::shared_ptr<DeviceImage> TModbus::WriteImage(std::uint8_t slave) const {
    const std::optional<RosterDevice> device = roster_.Device(slave);
    return device ? device->image : image_;
}

// ---- Link state ----

TransactionOutcome TModbus::Transaction(const std::function<void()>& call) {
    call();
    const TransactionOutcome outcome = link_.LastOutcome();
    exchange_.Link().Record(outcome, options_.clock());
    return outcome;
}

TransactionOutcome TModbus::ReadAskingAgain(const std::function<void()>& call) {
    const TransactionOutcome outcome = Transaction(call);
    if (!LostOnTheWay(outcome))
        return outcome;
    LetLateReplyPass(outcome);
    CheckStop();
    return Transaction(call);
}

void TModbus::ServeNoReadingOf(std::size_t group) {
    image_->Update([group](DATA_QVM& d) {
        for (std::int32_t DATA_QVM::*reading : {&DATA_QVM::temperature, &DATA_QVM::humidity})
            if (SourceOf(ImageField(reading), d.display_mode).groups.test(group))
                d.*reading = kNoReading;
    });
}

void TModbus::LogRefusal(TransactionOutcome outcome, const std::string& what) {
    if (outcome == TransactionOutcome::Exception)
        host_.AppendLog("The device refused " + what + ": " + ExceptionText(link_.LastException()));
}

void TModbus::LetLateReplyPass(TransactionOutcome outcome) {
    if (LostOnTheWay(outcome))
        Sleep(std::chrono::milliseconds(PortSetup.ReplyTimeout));
}

bool TModbus::DeviceLost(TransactionOutcome outcome) {
    // Only the platform fails a transfer on a working port: the device hung
    // up or went away (a USB adapter pulled out). A bad reply does not count.
    if (outcome != TransactionOutcome::PlatformFailure)
        return false;
    port_.ClosePort();
    deviceLost_ = true;
    host_.AppendLog("Port " + PortSetup.PortName + " lost, trying to reopen...");
    // Until the port is back no group is read: the readings go at once and
    // the settings turn stale, instead of passing for current ones.
    groupReads_.Forget();
    DecodeRegisterMirror();
    return true;
}

void TModbus::TellSilentGateway(GroupReads::TimePoint pollStarted) {
    if (port_.Kind().transport != LinkKind::Transport::Tcp)
        return;
    const auto lastAnswer = exchange_.Link().State().lastAnswer;
    if (lastAnswer && *lastAnswer >= pollStarted) {
        silentGatewayTold_ = false;
        return;
    }
    if (std::exchange(silentGatewayTold_, true))
        return;
    host_.AppendLog("Gateway " + PrintableText(PortSetup.PortName) +
                    ": the connection stands, but nothing answers through it; " + kGatewayChecks);
}

bool TModbus::TryReopen() {
    if (port_.OpenPort(PortSetup.PortName, PortSetup.LineBaud, PortSetup.LineParity, PortSetup.LineStopBits,
                       PortSetup.LineDataBits, PortSetup.ReplyTimeout) != kLinkOk) {
        // Each reason once: a gateway down for an hour is one line, not one a cycle.
        if (port_.LastOpenError() != reopenFailure_) {
            reopenFailure_ = port_.LastOpenError();
            host_.AppendLog(reopenFailure_);
        }
        return false;
    }
    reopenFailure_.clear();
    deviceLost_ = false;
    ForgetReads();
    host_.AppendLog("Port " + PortSetup.PortName + " reopened");
    return true;
}

void TModbus::StopByError(std::string text) {
    port_.ClosePort();
    host_.SetStage(WorkerStage::Stopped);
    WorkerErrorText = std::move(text);
    PostError();
    throw WorkerEnds{};
}

// ---- Pauses and stopping ----

bool TModbus::StopRequested() const {
    std::lock_guard lock(stopMutex_);
    return stopRequested_;
}

void TModbus::Sleep(std::chrono::milliseconds duration) {
    std::unique_lock lock(stopMutex_);
    stopWake_.wait_for(lock, duration, [this] { return stopRequested_; });
}

void TModbus::Pause(std::chrono::milliseconds duration) {
    Sleep(duration);
    CheckStop();
}

void TModbus::CheckStop() {
    if (StopRequested())
        throw WorkerEnds{};
}

} // namespace qvm
