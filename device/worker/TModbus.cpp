/*
 * Runs the device worker on its own thread. After a start pause it calls ScanPorts, then loops.
 * Each turn it takes operator requests through host_.Synchronize and handles a search, a line
 * sweep or an address from the box. It then runs one PollPlan cycle over the polled devices and
 * sends queued register writes. Each PolledDevice keeps a raw register mirror that
 * DecodeRegisterMirror turns into its DeviceImage. Stopping is cooperative: RequestStop wakes
 * Sleep, CheckStop throws WorkerEnds, and Execute catches it and closes the port. A platform
 * failure closes the port, and each later turn tries to reopen it.
 */
#include "TModbus.h"

#include "DecodeRegisterMirror.h"
#include "ModbusException.h"
#include "NoAnswerReason.h"
#include "PollEstimate.h"
#include "SearchProbe.h"
#include "VersionText.h"
#include "WholeNumber.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace qvm {
namespace {

constexpr const char* kVersionFailed = "Error read device version !!!";
constexpr const char* kAdapterEchoes = "this adapter echoes what it sends";

// Ends Execute: a stop was requested, or the worker stopped by error.
struct WorkerEnds {};

// The address box's text as a decimal whole number, low 8 bits kept;
// nothing for any other text.
std::optional<std::uint8_t> SlaveFromText(const std::string& text) {
    // Only the low byte is kept: "300" gives 44, and "-1" gives 255.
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
    // The word is added only to a non-empty list, so an empty list gives "".
    return list.empty() ? list : list + " " + what;
}

// "Writes done: 2000, 2002 written; 2015 not written", so that a restore
// that did not finish leaves a trace in the log.
std::string WritesDone(const std::vector<std::int32_t>& written, const std::vector<std::int32_t>& notWritten) {
    const std::string done = RegisterList(written, "written");
    const std::string failed = RegisterList(notWritten, "not written");
    // "; " appears only when both parts exist: {2000} written and none failed gives "Writes done:
    // 2000 written".
    return "Writes done: " + done + (done.empty() || failed.empty() ? "" : "; ") + failed;
}

// "1 s", "50 ms".
std::string PauseText(std::chrono::milliseconds pause) {
    // Whole seconds print as seconds, anything else as milliseconds: 2000 gives "2 s", 1500 gives
    // "1500 ms".
    return pause.count() % 1000 == 0 ? std::to_string(pause.count() / 1000) + " s"
                                     : std::to_string(pause.count()) + " ms";
}

// "growing pauses (1 s, 2 s, 4 s ... up to 60 s)"
std::string RetryPauses(const WorkerTiming& t) {
    // The pauses come from the worker's timing, not the plan's state. A 500 ms first pause gives
    // "500 ms, 1 s, 2 s ... up to ...".
    return "growing pauses (" + PauseText(t.absentFirstRetry) + ", " + PauseText(2 * t.absentFirstRetry) + ", " +
           PauseText(4 * t.absentFirstRetry) + " ... up to " + PauseText(t.absentLongestRetry) + ")";
}

} // namespace

// The link's pause requests are met with versionPause, whatever length they ask. They go through
// Sleep, so a stop cuts them short.
TModbus::TModbus(WorkerHost& host, ExchangeArea& exchange, DeviceRoster& roster, WorkerOptions options)
    : host_(host), exchange_(exchange), roster_(roster), options_(std::move(options)),
      // The version read's own pauses; stopping cuts them short.
      link_(port_, [this](std::chrono::milliseconds) { Sleep(options_.timing.versionPause); }),
      plan_({options_.timing.cyclePause, options_.timing.absentFirstRetry, options_.timing.absentLongestRetry}) {
    link_.SetTrace(options_.trace);
    // The callback is handed to the link; when called, it writes the echo notice to the log.
    link_.OnFirstEcho([this] { host_.AppendLog(kAdapterEchoes); });
}

// Stop joins the thread, so Execute cannot run on after the object is gone.
TModbus::~TModbus() { Stop(); }

void TModbus::Start() {
    thread_ = std::thread([this] { Execute(); });
}

// The flag is set under the same mutex Sleep waits on, so a waiting Sleep cannot miss the wake-up.
void TModbus::RequestStop() {
    std::lock_guard lock(stopMutex_);
    stopRequested_ = true;
    stopWake_.notify_all();
}

// Safe to call twice: after the join, joinable is false.
void TModbus::Stop() {
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

// A WorkerEnds thrown at any depth lands here. The port is closed either way, and finished_ is set
// last.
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
    // One pass is one turn of the worker: stop check, operator requests, address box, one operator
    // action, wait, poll, writes.
    for (;;) {
        CheckStop();
        TakeOperatorRequests();
        FollowAddressBox();
        try {
            // One action a turn: a search wins over a sweep, which wins over an address from the
            // box. A SearchEnds only returns the stage to awaiting a search.
            if (SearchRequestCopy == 1)
                SearchRequested();
            else if (DetectRequestCopy == 1)
                LineSettingsSweep();
            else if (PortSetup.Slave != 0 && PortPending == 1)
                AddressBoxOpen();
        } catch (const SearchEnds&) {
            host_.SetStage(WorkerStage::AwaitingSearch);
        }
        WaitForCycle();
        // While the device is lost nothing is polled, and a write taken
        // fails at once on the closed port.
        const bool portUsable = !deviceLost_ || TryReopen();
        TakeWriteRequest();
        // A waiting write skips this turn's poll and goes out as a Plain write below. A poll with
        // no write waiting is followed by any write that came in meanwhile, which goes out as a
        // Numbered write.
        if (portUsable && PollEnabledCopy == 1 && WriteRequestCopy == 0) {
            // A lost port skips the writes; the next turn waits a pause and tries to reopen.
            if (PollCycle() == PollEnd::DeviceLost)
                continue;
            TakeWriteRequest();
            if (WriteRequestCopy == 1)
                WriteQueued(WriteMessage::Numbered);
        } else if (WriteRequestCopy == 1) {
            WriteQueued(WriteMessage::Plain);
        }
    }
}

// Waits until the plan's next cycle, at most one cycle pause. A cycle due in 300 ms waits 300 ms;
// one already due waits 0.
void TModbus::WaitForCycle() {
    const auto pause = options_.timing.cyclePause;
    // A lost port is tried again once a pause.
    if (PollEnabledCopy != 1 || polled_.empty() || deviceLost_) {
        Pause(pause);
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(plan_.NextCycle() - options_.clock());
    Pause(std::clamp(left, std::chrono::milliseconds(0), pause));
}

// ---- Version read and split ----

void TModbus::ReadVersion(VersionRetry retry) {
    // On failure StopByError throws, so the lines after the check run only when the version was
    // read.
    Pause(options_.timing.versionPause);
    // Each of its two reads is asked again by itself: asking the pair again
    // would meet the same spoilt second reply on a line that spoils every
    // other one.
    TransactionOutcome outcome = ReadVersionText(PortSetup.Slave, true);
    ReplyEvidence evidence;
    // A device slower than the address box's reply timeout still answers
    // the poll's.
    if (outcome == TransactionOutcome::Timeout && retry == VersionRetry::Slowly &&
        PortSetup.ReplyTimeout < options_.timing.deviceReplyTimeoutMs) {
        evidence.Record(link_);
        if (AnswersSlowly(PortSetup.Slave, evidence))
            outcome = ReadVersionText(PortSetup.Slave, true);
    }
    // evidence may hold two records here, the first from the slow attempt.
    if (outcome != TransactionOutcome::Ok) {
        evidence.Record(link_);
        host_.AppendLog(WhyNoDeviceAnswered(evidence));
        StopByError(kVersionFailed);
    }
    CheckStop();
    // The version just read is stored into the chosen device's image, which ListPolledDevices sets
    // up.
    ListPolledDevices();
    StoreVersion(*roster_.Chosen().image);
    exchange_.Link().DeviceFound(PortSetup.PortName, PortSetup.Slave);
}

TransactionOutcome TModbus::ReadVersionText(std::uint8_t slave, bool askSilentAgain) {
    // The read fills only as many bytes as the device sends.
    VersionBuffer.fill(0);
    // Each of the version's reads goes through ReadAskingAgain separately. The value returned by
    // once is not used; the outcome comes from the link.
    link_.ReadDeviceVersion(slave, VersionBuffer.data(), [&](const std::function<std::int32_t()>& once) {
        return ReadAskingAgain([&] { once(); }, askSilentAgain) == TransactionOutcome::Ok ? kLinkOk : kLinkFailed;
    });
    return link_.LastOutcome();
}

void TModbus::StoreVersion(DeviceImage& image) {
    const char* text = reinterpret_cast<const char*>(VersionBuffer.data());
    // strnlen bounds the text to the buffer, even when it holds no terminating zero.
    const VersionText version = SplitVersionText({text, strnlen(text, VersionBuffer.size())});
    image.Update([&](DATA_QVM& d) {
        d.firmware = version.firmware;
        d.model = version.model;
    });
}

// ---- Poll ----

TModbus::PollEnd TModbus::PollCycle() {
    // Logs only when the number of polled devices has changed since the last log.
    LogRefresh();
    bool readingsRead = false;
    bool readingsDecoded = false;
    while (const std::optional<PollPlan::Step> step = plan_.Next(options_.clock())) {
        CheckStop();
        // A cycle with a silent device outlasts a write's lifetime.
        DropExpiredWrites();
        // The readings are served as soon as they are all read, before an
        // absent device's try and the settings.
        using Kind = PollPlan::Step::Kind;
        // The readings are decoded once, at the first step that is neither a version nor a
        // reading, such as a retry or a setting. A cycle with only readings is decoded at the end.
        if (step->kind == Kind::Version || (step->kind == Kind::Group && kReadingGroups.test(step->group))) {
            readingsRead = true;
        } else if (readingsRead && !readingsDecoded) {
            DecodeRegisterMirror();
            readingsDecoded = true;
        }
        // A platform failure ends the cycle at once; ServiceLoop then skips the writes.
        if (DeviceLost(PollStep(*step)))
            return PollEnd::DeviceLost;
    }
    DecodeRegisterMirror();
    // FullPollDecoded is reported only when every group of the chosen device was last read with
    // success.
    if (const PolledDevice* chosen = Polled(roster_.Chosen().slave); chosen && chosen->reads.Succeeded().all())
        exchange_.Link().FullPollDecoded(options_.wallClock());
    return PollEnd::Done;
}

void TModbus::LogRefresh() {
    // A baud of zero or less gives no estimate.
    if (polled_.size() == refreshLogged_ || PortSetup.LineBaud <= 0)
        return;
    refreshLogged_ = polled_.size();
    // Any stop-bit value other than 2 counts as 1. 8 data bits, parity and 1 stop give 1+8+1+1 =
    // 11 bits a character.
    const int stopBits = PortSetup.LineStopBits == 2 ? 2 : 1;
    const LineModel line{.baud = PortSetup.LineBaud,
                         .bitsPerCharacter = 1 + PortSetup.LineDataBits + (PortSetup.LineParity != 0) + stopBits,
                         .replyTimeout = std::chrono::milliseconds(PortSetup.ReplyTimeout)};
    const WorkerTiming& t = options_.timing;
    host_.AppendLog(RefreshLine(polled_.size(), line, {t.cyclePause, t.absentFirstRetry, t.absentLongestRetry}));
}

TransactionOutcome TModbus::PollStep(const PollPlan::Step& step) {
    using Kind = PollPlan::Step::Kind;
    // The slave is always in polled_: ListSlaves lists the plan and polled_ from the same roster.
    PolledDevice& device = *Polled(step.slave);
    const TransactionOutcome outcome = step.kind == Kind::Version
                                           ? ReadPolledVersion(device)
                                           : ReadGroup(device, step.group, step.kind == Kind::Group);
    // Anything neither answered nor silent is Spoilt, such as a bad CRC or a timeout after some
    // bytes. A refusal counts as an answer, since the device spoke.
    PollPlan::Reply reply = PollPlan::Reply::Spoilt;
    if (outcome == TransactionOutcome::Ok || outcome == TransactionOutcome::Exception) {
        reply = PollPlan::Reply::Answered;
        Answered(device);
    } else if (Silent(outcome)) {
        reply = PollPlan::Reply::Silent;
    }
    switch (plan_.Done(step, reply, options_.clock())) {
    case PollPlan::Change::StoppedAnswering:
        StoppedAnswering(device);
        break;
    case PollPlan::Change::AnswersAgain:
        AnswersAgain(device);
        break;
    case PollPlan::Change::None:
        break;
    }
    return outcome;
}

TransactionOutcome TModbus::ReadGroup(PolledDevice& device, std::size_t group, bool reported) {
    const RegisterGroup& g = kRegisterGroups[group];
    // Set before the read, so PostError below posts this group's failure message.
    WorkerErrorText = FailureMessage(g);
    // A write is the device's once a read that started after its answer reports it.
    const GroupReads::TimePoint started = options_.clock();
    const auto read = [&] {
        link_.ReadRegisters(device.mirror.data() + g.mirrorOffset, device.slave, g.functionCode, g.startRegister,
                            g.count);
    };
    // An absent device's try is one request: whether it is back.
    const TransactionOutcome outcome = reported ? ReadAskingAgain(read, false) : Transaction(read);
    device.reads.Record(group, outcome == TransactionOutcome::Ok, started);
    device.decoded = false;
    // Readings that depend on a failed group show kNoReading instead of keeping old values.
    if (outcome != TransactionOutcome::Ok) {
        ServeNoReadingOf(*device.image, group);
        if (reported) {
            PostError();
            LogRefusal(outcome, "the read of " + std::string(g.name));
        }
    }
    // A silent outcome has already waited the whole timeout, so no further wait is added.
    if (!Silent(outcome))
        LetLateReplyPass(outcome);
    return outcome;
}

TransactionOutcome TModbus::ReadPolledVersion(PolledDevice& device) {
    const TransactionOutcome outcome = ReadVersionText(device.slave, false);
    if (outcome == TransactionOutcome::Ok)
        StoreVersion(*device.image);
    else if (!Silent(outcome))
        LetLateReplyPass(outcome);
    return outcome;
}

void TModbus::Answered(PolledDevice& device) {
    device.presence.lastAnswer = options_.clock();
    roster_.SetPresence(device.slave, device.presence);
}

void TModbus::StoppedAnswering(PolledDevice& device) {
    // Nothing it held is current any more: its readings go, its settings turn stale.
    const GroupReads::TimePoint now = options_.clock();
    // Every group is recorded as failed.
    for (std::size_t g = 0; g < kRegisterGroups.size(); ++g)
        device.reads.Record(g, false, now);
    device.decoded = false;
    device.presence.absentSince = options_.wallClock();
    roster_.SetPresence(device.slave, device.presence);
    host_.AppendLog("Address " + std::to_string(device.slave) + " stopped answering: asking it again after " +
                    RetryPauses(options_.timing));
}

void TModbus::AnswersAgain(PolledDevice& device) {
    device.presence.absentSince.reset();
    roster_.SetPresence(device.slave, device.presence);
    host_.AppendLog("Address " + std::to_string(device.slave) + " answers again");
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
    // Cleared first, so WriteQueued's loop ends unless TakeWriteRequest finds another write.
    WriteRequestCopy = 0;
    TakeWriteData();
    const TransactionOutcome outcome =
        Transaction([this] { link_.WriteSingleRegister(WriteValueCopy, WriteSlaveCopy, WriteRegisterCopy); });
    exchange_.Writes().Finished(outcome == TransactionOutcome::Ok);
    // Only a successful write to a holding register held in the mirror queues a read-back of its
    // group.
    if (outcome == TransactionOutcome::Ok)
        if (const auto offset = MirrorOffsetOf(WriteRegisterCopy, kFcReadHoldingRegisters))
            plan_.ReadSoon(WriteSlaveCopy, *GroupAt(*offset));
    const std::uint8_t exceptionCode = link_.LastException();
    const GroupReads::TimePoint answered = options_.clock();
    // WriteImage falls back to the chosen device's image for a slave not in the roster.
    WriteImage(WriteSlaveCopy)->UpdateWrites([&](const DATA_QVM&, WriteStates& states) {
        states.Answered(WriteTicketCopy, outcome, exceptionCode, answered);
    });
    if (outcome != TransactionOutcome::Ok) {
        WorkerErrorText =
            message == WriteMessage::Numbered ? WriteFailureNaming(WriteRegisterCopy) : "Error write register !!!";
        PostError();
        LogRefusal(outcome, "the write of register " + RegisterNumber(WriteRegisterCopy));
    }
    // Waits only for lost or spoilt outcomes, so a refusal is followed straight by the next
    // request.
    LetLateReplyPass(outcome);
    return outcome;
}

void TModbus::DropExpiredWrites() {
    const auto lifetime = options_.timing.writeLifetime;
    // The lifetime is rounded up: 1500 ms reads "2 s".
    const std::string reason = "not sent within " +
                               std::to_string(std::chrono::ceil<std::chrono::seconds>(lifetime).count()) +
                               " s: the device did not take writes";
    // Expired writes are marked failed, then every device's write states expire. One error is
    // posted per expired write.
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

// The *Copy fields are the worker's snapshot of the exchange, taken while synchronized.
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

void TModbus::FollowAddressBox() {
    // The box is followed only once polling has begun, and only for a new nonzero address.
    if (polled_.empty() || PortSetup.Slave == 0 || PortSetup.Slave == roster_.Chosen().slave)
        return;
    if (!Polled(PortSetup.Slave)) {
        std::vector<std::uint8_t> slaves = plan_.Slaves();
        slaves.push_back(PortSetup.Slave);
        ListSlaves(slaves);
    }
    // The link names the device before the documents answer for it.
    exchange_.Link().DeviceFound(PortSetup.PortName, PortSetup.Slave);
    roster_.Choose(PortSetup.Slave);
}

void TModbus::TakeWriteRequest() {
    DropExpiredWrites();
    host_.Synchronize([this] { WriteRequestCopy = exchange_.Writes().WriteRequest() ? 1 : 0; });
}

void TModbus::TakeWriteData() {
    host_.Synchronize([this] {
        // With no write taken, the ticket stays 0. A write with slave 0 goes to the box's address.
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

void TModbus::DecodeRegisterMirror(bool everyDevice) {
    // everyDevice decodes all devices; otherwise only those read since their last decode. All end
    // marked decoded.
    host_.Synchronize([this, everyDevice] {
        for (PolledDevice& d : polled_) {
            if (everyDevice || !d.decoded)
                d.image->Decode(d.mirror, d.reads);
            d.decoded = true;
        }
    });
}

void TModbus::ListPolledDevices() {
    // The box's address comes first, then the found ones (when enabled), then moreSlaves.
    // SetSlaves keeps a duplicate at its first place, so the box's address always leads.
    std::vector<std::uint8_t> slaves = options_.pollEveryFound ? found_ : std::vector<std::uint8_t>{};
    slaves.insert(slaves.begin(), PortSetup.Slave);
    for (const std::uint8_t more : options_.moreSlaves)
        slaves.push_back(more);
    ListSlaves(slaves);
    roster_.Choose(PortSetup.Slave);
    // Its version has just been read.
    plan_.Done({PortSetup.Slave, PollPlan::Step::Kind::Version, 0}, PollPlan::Reply::Answered, options_.clock());
    Answered(*Polled(PortSetup.Slave));
}

// polled_ is rebuilt in the roster's order. Kept entries are moved, keeping their mirror and
// reads, and earlier pointers into polled_ become invalid.
void TModbus::ListSlaves(const std::vector<std::uint8_t>& slaves) {
    plan_.SetSlaves(slaves);
    roster_.SetSlaves(plan_.Slaves());
    std::vector<PolledDevice> polled;
    for (const RosterDevice& d : roster_.Devices()) {
        PolledDevice* kept = Polled(d.slave);
        if (kept) {
            polled.push_back(std::move(*kept));
        } else {
            polled.emplace_back();
            polled.back().slave = d.slave;
            polled.back().image = d.image;
        }
    }
    polled_ = std::move(polled);
}

TModbus::PolledDevice* TModbus::Polled(std::uint8_t slave) {
    const auto at =
        std::find_if(polled_.begin(), polled_.end(), [slave](const PolledDevice& d) { return d.slave == slave; });
    return at == polled_.end() ? nullptr : &*at;
}

std::shared_ptr<DeviceImage> TModbus::WriteImage(std::uint8_t slave) const {
    const std::optional<RosterDevice> device = roster_.Device(slave);
    return device ? device->image : roster_.Chosen().image;
}

// ---- Link state ----

TransactionOutcome TModbus::Transaction(const std::function<void()>& call) {
    // Every outcome is recorded with the link state, including the second try of ReadAskingAgain.
    call();
    const TransactionOutcome outcome = link_.LastOutcome();
    exchange_.Link().Record(outcome, options_.clock());
    return outcome;
}

TransactionOutcome TModbus::ReadAskingAgain(const std::function<void()>& call, bool askSilentAgain) {
    const TransactionOutcome outcome = Transaction(call);
    // At most two transactions. A silence is asked again only with askSilentAgain, and refusals
    // and platform failures never are.
    if (!LostOnTheWay(outcome) || (!askSilentAgain && Silent(outcome)))
        return outcome;
    LetLateReplyPass(outcome);
    CheckStop();
    return Transaction(call);
}

bool TModbus::Silent(TransactionOutcome outcome) const {
    // A timeout with any byte received is spoilt, not silent.
    return outcome == TransactionOutcome::Timeout && link_.LastReceivedCount() == 0;
}

void TModbus::ServeNoReadingOf(DeviceImage& image, std::size_t group) {
    image.Update([group](DATA_QVM& d) {
        // Only readings that take their value from this group, in the current display mode, are
        // cleared.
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

// Returns true only for a platform failure; it then closes the port and forgets every device's
// reads.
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
    for (PolledDevice& d : polled_)
        d.reads.Forget();
    DecodeRegisterMirror(true);
    return true;
}

bool TModbus::TryReopen() {
    // Reopens with the same port settings. On failure, each distinct error text is logged once.
    if (port_.OpenPort(PortSetup.PortName, PortSetup.LineBaud, PortSetup.LineParity, PortSetup.LineStopBits,
                       PortSetup.LineDataBits, PortSetup.ReplyTimeout) != kLinkOk) {
        // Each reason once: a gateway down for an hour is one line, not one a cycle.
        if (port_.LastOpenError() != reopenFailure_) {
            reopenFailure_ = port_.LastOpenError();
            host_.AppendLog(reopenFailure_);
        }
        return false;
    }
    // Clearing the last error lets the same error be logged again after a later loss.
    reopenFailure_.clear();
    deviceLost_ = false;
    ForgetReads();
    host_.AppendLog("Port " + PortSetup.PortName + " reopened");
    return true;
}

// Never returns: it ends Execute through WorkerEnds once the error is posted.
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

// Returns early on a stop request but does not throw; Pause adds the throw.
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
