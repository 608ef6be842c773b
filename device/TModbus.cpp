/*
 * Runs the device worker on its own thread: Execute scans the serial ports, then loops serving the
 * operator's search, line sweep or typed-address open, polling the register groups and sending
 * queued single-register writes. Stopping and every fatal error throw WorkerEnds, which unwinds to
 * Execute, where the port is closed and finished_ is set. Values the window owns are copied in and
 * out only inside host_.Synchronize, into the *Copy fields and PortSetup. PortSetup holds the port
 * name, line settings, slave and reply timeout that every open and reopen uses. Pauses wait on
 * stopWake_, so a stop request cuts any of them short.
 */
#include "TModbus.h"

#include "LineSweep.h"
#include "ModbusException.h"
#include "SerialDialogLists.h"
#include "VersionText.h"
#include "WholeNumber.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace qvm {
namespace {

constexpr const char* kCheckConnection = "Please check the device connection\r\nand restart the program";
constexpr const char* kOpenFailed = "Error open port !!!";
constexpr const char* kVersionFailed = "Error read device version !!!";
constexpr const char* kAdapterEchoes = "this adapter echoes what it sends";
constexpr const char* kNoSweepThroughGateway =
    "Detect does not apply to a gateway: its serial side's baud rate and parity are set in the gateway itself";
// The search's probe lands in its place in the mirror.
constexpr int kProbeOffset = *MirrorOffsetOf(kProbeRegister, kFcReadHoldingRegisters);
// The gauge's range once the port scan is over, until a search or sweep sets its own.
constexpr int kGaugeMaximum = 256;

// Ends Execute: a stop was requested, or the worker stopped by error.
struct WorkerEnds {};

// The address box's text as a decimal whole number, low 8 bits kept;
// nothing for any other text.
std::optional<std::uint8_t> SlaveFromText(const std::string& text) {
    // ParseWholeNumber gives nothing for text it cannot read as a number, and the caller then
    // keeps the current slave.
    const auto value = ParseWholeNumber<std::int32_t>(text);
    if (!value)
        return std::nullopt;
    // Narrowing keeps the low 8 bits: 300 becomes 44 and -1 becomes 255.
    return static_cast<std::uint8_t>(*value);
}

// The n-th address a search probes, n from 1: first (when set), then 1 to
// 247 without it.
int SearchAddress(int n, std::uint8_t first) {
    // With no first address, or one past the search range, probes go 1, 2, 3 in order; otherwise,
    // with first 5, n from 1 to 6 gives 5, 1, 2, 3, 4, 6, so each address is probed once.
    if (first == 0 || first > kSearchLastAddress)
        return n;
    if (n == 1)
        return first;
    return n - 1 < first ? n - 1 : n;
}

// Printed unsigned, so a negative value shows as its 32-bit pattern, e.g. -1 as 4294967295.
std::string RegisterNumber(std::int32_t reg) { return std::to_string(static_cast<std::uint32_t>(reg)); }

// "Error write 1003 register !!!"
std::string WriteFailureNaming(std::int32_t reg) { return "Error write " + RegisterNumber(reg) + " register !!!"; }

// "2000, 2002 written" or "2015 not written"; nothing for no register.
std::string RegisterList(const std::vector<std::int32_t>& registers, const char* what) {
    std::string list;
    // The separator goes before every number but the first.
    for (const std::int32_t reg : registers)
        list += (list.empty() ? "" : ", ") + RegisterNumber(reg);
    // An empty list stays empty, without the trailing word, so WritesDone can leave that part out.
    return list.empty() ? list : list + " " + what;
}

// "Writes done: 2000, 2002 written; 2015 not written", so that a restore
// that did not finish leaves a trace in the log.
std::string WritesDone(const std::vector<std::int32_t>& written, const std::vector<std::int32_t>& notWritten) {
    const std::string done = RegisterList(written, "written");
    const std::string failed = RegisterList(notWritten, "not written");
    // The "; " joins only two nonempty parts: a run where every write to 2015 failed gives "Writes
    // done: 2015 not written".
    return "Writes done: " + done + (done.empty() || failed.empty() ? "" : "; ") + failed;
}

} // namespace

// link_ is handed port_ and a pause callback that ignores the length asked for and waits
// versionPause through Sleep.
TModbus::TModbus(WorkerHost& host, ExchangeArea& exchange, DeviceImage& image, WorkerOptions options)
    : host_(host), exchange_(exchange), image_(image), options_(std::move(options)),
      // The version read's own pauses; stopping cuts them short.
      link_(port_, [this](std::chrono::milliseconds) { Sleep(options_.timing.versionPause); }) {
    link_.SetTrace(options_.trace);
    // The adapter-echo note is logged when link_ reports its first echo.
    link_.OnFirstEcho([this] { host_.AppendLog(kAdapterEchoes); });
}

// Stops and joins before the members go, as the thread's lambda holds this.
TModbus::~TModbus() { Stop(); }

void TModbus::Start() {
    // The thread captures this, so Stop or the destructor must join it.
    thread_ = std::thread([this] { Execute(); });
}

void TModbus::RequestStop() {
    std::lock_guard lock(stopMutex_);
    // Set under stopMutex_, so a Sleep between its predicate check and its wait cannot miss the
    // wake-up.
    stopRequested_ = true;
    stopWake_.notify_all();
}

void TModbus::Stop() {
    RequestStop();
    // The joinable check lets Stop run when Start never did, or a second time from the destructor.
    if (thread_.joinable())
        thread_.join();
}

void TModbus::Execute() {
    // ServiceLoop never leaves its loop, so the worker ends only through WorkerEnds; other
    // exceptions are not caught here.
    try {
        ScanPorts();
        ServiceLoop();
    } catch (const WorkerEnds&) {
    }
    port_.ClosePort();
    // Set last, after the port is closed.
    finished_ = true;
}

// ---- Start and port scan ----

std::vector<std::string> TModbus::ScanCandidates() const {
    // Extra ports come first, then each listed name not already among them; the cap at
    // kMaxSerialPorts therefore drops listed names before extra ones.
    std::vector<std::string> names = options_.extraPorts;
    for (std::string& name : options_.listPorts()) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    if (names.size() > kMaxSerialPorts)
        names.resize(kMaxSerialPorts);
    return names;
}

void TModbus::ScanPorts() {
    const WorkerTiming& t = options_.timing;
    Pause(t.startPause);
    host_.SetLabel3("Searching...");
    host_.AppendLog("Search for communication ports...");
    const std::vector<std::string> names = ScanCandidates();
    host_.SetGaugeMinimum(1);
    // At least 1, so an empty list still leaves the gauge a valid range starting at 1.
    host_.SetGaugeMaximum(std::max<int>(1, static_cast<int>(names.size())));
    for (std::size_t n = 0; n < names.size(); ++n) {
        // A gateway is listed as given: it connects when it is used. A serial
        // port is tried with the scan's fixed line settings, whatever the
        // configured ones are.
        if (IsGatewayName(names[n])) {
            host_.PortBoxAdd(names[n]);
        } else if (port_.OpenPort(names[n], 9600, 0, 0, 8, t.scanReplyTimeoutMs) == kLinkOk) {
            // A port that opens is held for portHoldPause, then closed so that later opens can
            // take it.
            Pause(t.portHoldPause);
            port_.ClosePort();
            host_.PortBoxAdd(names[n]);
        } else if (const OpenRefusal refusal = port_.LastOpenRefusal();
                   refusal == OpenRefusal::NotPermitted || refusal == OpenRefusal::InUse) {
            // A port that is there but not for this program would otherwise
            // look like no port at all.
            host_.AppendLog(port_.LastOpenError());
        }
        Pause(t.scanStepPause);
        // Progress is n+1, counting from 1 to match the gauge minimum.
        host_.SetGaugeProgress(static_cast<int>(n + 1));
    }
    // The box's text is cleared, then after portSelectPause its first item is selected.
    host_.PortBoxSetText("");
    Pause(t.portSelectPause);
    host_.PortBoxSelectFirst();
    host_.SetGaugeMinimum(1);
    host_.SetGaugeMaximum(kGaugeMaximum);
    host_.SetGaugeProgress(1);
    // Label3 shows the line settings the dialog is set to, not the scan's fixed ones.
    host_.SetLabel3(LineSummary(host_.DialogTexts()));
    const int ports = host_.PortBoxCount();
    host_.AppendLog(std::to_string(ports) + " port(s) found");
    if (ports == 0) {
        host_.AppendLog(kCheckConnection);
        // StopByError throws, so with no port the lines below are never reached.
        StopByError("");
    }
    host_.AppendLog("Select the correct port of the connected\r\ndevice and press 'Search' button");
    host_.EnableSearch(true);
    // Lets the service loop open the typed address once, as soon as PortSetup.Slave, taken from
    // the address box, is nonzero.
    PortPending = 1;
}

// ---- Service loop ----

void TModbus::ServiceLoop() {
    for (;;) {
        // Each cycle runs a stop check, takes the operator's requests, does at most one of search,
        // sweep or typed-address open in that priority, then runs a poll or the queued writes.
        CheckStop();
        TakeOperatorRequests();
        if (SearchRequestCopy == 1)
            DeviceSearch();
        else if (DetectRequestCopy == 1)
            LineSettingsSweep();
        else if (PortSetup.Slave != 0 && PortPending == 1)
            AddressBoxOpen();
        Pause(options_.timing.cyclePause);
        // While the device is lost nothing is polled, and a write taken
        // fails at once on the closed port.
        const bool portUsable = !deviceLost_ || TryReopen();
        // Taken before the poll, so a pending write makes the poll skip and goes out first.
        TakeWriteRequest();
        if (portUsable && PollEnabledCopy == 1 && WriteRequestCopy == 0) {
            const PollEnd poll = Poll();
            // DeviceLost has already decoded the mirror with every read forgotten, so nothing more
            // is decoded this cycle.
            if (poll == PollEnd::DeviceLost)
                continue;
            TakeWriteRequest();
            // A write queued during the poll goes out before decoding, and this cycle's mirror is
            // left undecoded; the numbered message names the register.
            if (WriteRequestCopy == 1) {
                WriteQueued(WriteMessage::Numbered);
            } else {
                DecodeRegisterMirror();
                // FullPollDecoded is reported only when every group answered in this poll.
                if (poll == PollEnd::EveryGroupAnswered)
                    exchange_.Link().FullPollDecoded(options_.wallClock());
            }
        } else if (WriteRequestCopy == 1) {
            // Writes go out with the plain message when one was already pending before the poll,
            // when polling is off, or when the port is unusable.
            WriteQueued(WriteMessage::Plain);
        }
    }
}

// ---- Device search ----

void TModbus::DeviceSearch() {
    // Cleared first, so one request runs one search.
    SearchRequestCopy = 0;
    TakePortForSearch();
    OpenPortSetup();
    // The adapter is described once per port name, not on every search.
    if (PortSetup.PortName != describedPort_) {
        describedPort_ = PortSetup.PortName;
        if (const std::string adapter = DescribeAdapter(describedPort_); !adapter.empty())
            host_.AppendLog(adapter);
    }

    host_.AppendLog("Search for connected devices...");
    host_.AdrBoxClear();
    host_.SetGaugeMinimum(1);
    host_.SetGaugeMaximum(kSearchLastAddress);
    host_.SetGaugeProgress(0);
    // Each of the addresses 1 to kSearchLastAddress is probed once, in SearchAddress's order, with
    // the search's short reply timeout; a reply lands in the probe's place in RegisterMirror.
    for (int n = 1; n <= kSearchLastAddress; ++n) {
        CheckStop();
        const int a = SearchAddress(n, options_.firstAddress);
        if (link_.ReadRegisters(RegisterMirror.data() + kProbeOffset, static_cast<std::uint8_t>(a),
                                kFcReadHoldingRegisters, kProbeRegister, 1) == kLinkOk)
            host_.AdrBoxAdd(std::to_string(a));
        host_.SetGaugeProgress(n);
    }
    host_.AdrBoxSelectFirst();
    host_.SetGaugeProgress(0);
    // Reads the first found address back from the box into PortSetup.Slave.
    TakeOperatorRequests();

    const int devices = host_.AdrBoxCount();
    if (devices == 0) {
        host_.AppendLog(kCheckConnection);
        // With no device the sweep is offered; if it is declined or not offered, the worker stops.
        if (SweepAccepted()) {
            LineSettingsSweep();
            // The sweep either opens the found device or stops the worker itself.
            return;
        }
        host_.EnableSearch(false);
        StopByError("");
    }
    host_.AppendLog(std::to_string(devices) + " device(s) found");
    OpenFoundDevice();
}

void TModbus::TakePortForSearch() {
    // Cleared so that a typed-address open does not follow the search.
    PortPending = 0;
    // A port left open by an address-box open (or a lost one) is the same
    // exclusive port the search is about to open.
    port_.ClosePort();
    // The search takes over from any reopen attempts of a lost port.
    deviceLost_ = false;
    // Port name and line are taken fresh from the port box and exchange_, while PortSetup.Slave is
    // left as it is.
    TakePortSetup(options_.timing.searchReplyTimeoutMs);
}

void TModbus::OpenFoundDevice() {
    // The port is reopened after reopenPause with the longer device reply timeout, 1000 ms by
    // default against 150 ms for the search.
    port_.ClosePort();
    Pause(options_.timing.reopenPause);
    PortSetup.ReplyTimeout = options_.timing.deviceReplyTimeoutMs;
    OpenPortSetup();
    // ReadVersion stops the worker if the device does not answer.
    ReadVersion();
    host_.AppendLog("Press 'Start' button for setting device");
    host_.EnableSearch(false);
    host_.EnableStart(true);
}

// ---- Line-settings sweep: the device whatever its baud rate, parity and address ----

bool TModbus::SweepAccepted() {
    // No sweep is offered without an offerSweep callback, and none through a gateway.
    if (!options_.offerSweep || IsGatewayName(PortSetup.PortName))
        return false;
    const LineSettings line = PortLine();
    // The length of a silent sweep, with each line timed by its own reply timeout, rounded up to
    // whole minutes for the question.
    const auto minutes = std::chrono::ceil<std::chrono::minutes>(
        SilentSweepDuration(line, [this](const LineSettings& l) { return SweepReplyTimeout(l); }));
    const std::string question = "No device answers at " + LineSummary(PreselectedDialogTexts(line)) +
                                 ". Search every line setting? (at most about " + std::to_string(minutes.count()) +
                                 " minutes)";
    bool accepted = false;
    // The question is asked on the main thread; Synchronize returns only after it has been
    // answered, so accepted is set by the time it is read.
    host_.Synchronize([&] { accepted = options_.offerSweep(question); });
    return accepted;
}

void TModbus::LineSettingsSweep() {
    DetectRequestCopy = 0;
    // Checked on the port box's text, because PortSetup is taken from that box only after this.
    if (IsGatewayName(host_.PortBoxText())) {
        host_.AppendLog(kNoSweepThroughGateway);
        return;
    }
    TakePortForSearch();
    // The sweep starts from the line settings in exchange_, which TakePortForSearch has just put
    // into PortSetup.
    const LineSettings first = PortLine();

    host_.AppendLog("Search every line setting on " + PortSetup.PortName + "...");
    host_.AdrBoxClear();
    host_.SetGaugeMinimum(0);
    host_.SetGaugeMaximum(SweepProbeCount(first));
    host_.SetGaugeProgress(0);
    const auto found = RunLineSweep(
        first, PortSetup.Slave,
        {.useLine =
             [this](const LineSettings& line, int number, int count) {
                 host_.AppendLog("Trying " + LineSummary(PreselectedDialogTexts(line)) + " (" + std::to_string(number) +
                                 " of " + std::to_string(count) + ")...");
                 // For each line setting the port is closed and reopened with that line and a
                 // reply timeout fitted to it.
                 port_.ClosePort();
                 SetPortLine(line);
                 PortSetup.ReplyTimeout = SweepReplyTimeout(line);
                 OpenPortSetup();
             },
         .probe =
             [this](std::uint8_t slave) {
                 // A stop request ends the sweep between probes.
                 CheckStop();
                 return link_.ReadRegisters(RegisterMirror.data() + kProbeOffset, slave, kFcReadHoldingRegisters,
                                            kProbeRegister, 1) == kLinkOk;
             },
         .progress = [this](int done) { host_.SetGaugeProgress(done); },
         .secondPass =
             [this] { host_.AppendLog("No device at the likely addresses; trying every address 1-247..."); }});
    host_.SetGaugeProgress(0);
    // StopByError throws, so found is dereferenced below only when the sweep succeeded.
    if (!found) {
        host_.AppendLog("No device answers on " + PortSetup.PortName + " at any of " +
                        std::to_string(SweepLines(first).size()) + " line settings (" + kBaudEntries.front() + " to " +
                        kBaudEntries.back() + " bit/s, parity none, odd and even), addresses 1 to 247");
        host_.AppendLog(kCheckConnection);
        host_.EnableSearch(false);
        StopByError("");
    }
    host_.AdrBoxAdd(std::to_string(found->slave));
    host_.AdrBoxSelectFirst();
    // Reads the found slave back from the box into PortSetup.Slave, as after a search.
    TakeOperatorRequests();
    // exchange_'s line becomes the found one, so a later search or typed-address open starts from
    // it.
    KeepFoundLine(found->line);
    host_.AppendLog("Device found at " + LineSummary(PreselectedDialogTexts(found->line)) + ", address " +
                    std::to_string(found->slave));
    OpenFoundDevice();
}

std::int32_t TModbus::SweepReplyTimeout(const LineSettings& line) const {
    const WorkerTiming& t = options_.timing;
    // With sweepWaitsForTheWire set, the timeout is derived from the search timeout and the line;
    // otherwise every line gets the plain search timeout.
    return t.sweepWaitsForTheWire ? SweepReplyTimeoutMs(t.searchReplyTimeoutMs, line) : t.searchReplyTimeoutMs;
}

void TModbus::KeepFoundLine(const LineSettings& line) {
    // exchange_ is updated first, so later TakePortSetup calls use this line even when keepLine is
    // absent or fails.
    exchange_.SetLine(line);
    host_.SetLabel3(LineSummary(PreselectedDialogTexts(line)));
    if (!options_.keepLine)
        return;
    std::string failure;
    // keepLine runs on the main thread; a nonempty result is a failure text, and it is logged.
    host_.Synchronize([&] { failure = options_.keepLine(line); });
    if (!failure.empty())
        host_.AppendLog(failure);
}

// ---- Address-box open: the operator typed an address instead of searching ----

void TModbus::AddressBoxOpen() {
    // Cleared so the open runs only once; nothing but ScanPorts sets it again.
    PortPending = 0;
    // Uses the port box, exchange_'s line and the typed slave, with the address-open reply
    // timeout.
    TakePortSetup(options_.timing.addressOpenReplyTimeoutMs);
    OpenPortSetup();
    ReadVersion();
}

void TModbus::TakePortSetup(std::int32_t replyTimeoutMs) {
    PortSetup.PortName = host_.PortBoxText();
    SetPortLine(exchange_.Line());
    PortSetup.ReplyTimeout = replyTimeoutMs;
}

void TModbus::SetPortLine(const LineSettings& line) {
    PortSetup.LineBaud = line.BaudRate;
    PortSetup.LineParity = line.ParityCode;
    PortSetup.LineStopBits = line.StopBitsCode;
    PortSetup.LineDataBits = line.DataBits;
}

LineSettings TModbus::PortLine() const {
    // The reverse of SetPortLine, field for field.
    return {PortSetup.LineBaud, PortSetup.LineParity, PortSetup.LineStopBits, PortSetup.LineDataBits};
}

void TModbus::OpenPortSetup() {
    // Any failure to open is fatal: the platform's reason is logged and the worker stops.
    if (port_.OpenPort(PortSetup.PortName, PortSetup.LineBaud, PortSetup.LineParity, PortSetup.LineStopBits,
                       PortSetup.LineDataBits, PortSetup.ReplyTimeout) != kLinkOk) {
        host_.AppendLog(port_.LastOpenError());
        StopByError(kOpenFailed);
    }
    if (const std::string connected = port_.ConnectedText();
        PortSetup.PortName != announcedGateway_ && !connected.empty()) {
        announcedGateway_ = PortSetup.PortName;
        host_.AppendLog(connected);
    }
    // Every fresh open forgets past group reads, so readings from before the open are not passed
    // off as current.
    ForgetReads();
}

void TModbus::ForgetReads() {
    groupReads_.Forget();
    image_.ForgetReads();
}

// ---- Version read and split ----

void TModbus::ReadVersion() {
    Pause(options_.timing.versionPause);
    // The read fills only as many bytes as the device sends.
    VersionBuffer.fill(0);
    // A version read that fails for any reason stops the worker, with Search disabled.
    if (Transaction([this] { link_.ReadDeviceVersion(PortSetup.Slave, VersionBuffer.data()); }) !=
        TransactionOutcome::Ok) {
        host_.EnableSearch(false);
        StopByError(kVersionFailed);
    }
    CheckStop();
    const char* text = reinterpret_cast<const char*>(VersionBuffer.data());
    // strnlen stops at the buffer's end, so a version text with no terminating zero stays inside
    // VersionBuffer.
    const VersionText version = SplitVersionText({text, strnlen(text, VersionBuffer.size())});
    image_.Update([&](DATA_QVM& d) {
        d.firmware = version.firmware;
        d.model = version.model;
    });
    // exchange_ learns the port and slave only after the version is in the image.
    exchange_.Link().DeviceFound(PortSetup.PortName, PortSetup.Slave);
}

// ---- Poll ----

TModbus::PollEnd TModbus::Poll() {
    // Groups are read in kRegisterGroups order; a failed group marks the poll SomeGroupFailed
    // while the rest are still read, but a lost port ends the poll at once.
    PollEnd end = PollEnd::EveryGroupAnswered;
    for (std::size_t n = 0; n < kRegisterGroups.size(); ++n) {
        const RegisterGroup& g = kRegisterGroups[n];
        CheckStop();
        // A poll of a silent device outlasts a write's lifetime many times.
        DropExpiredWrites();
        // Set before the read, so the PostError below posts this group's own failure message.
        WorkerErrorText = g.failureMessage;
        // A write is the device's once a read that started after its answer reports it.
        const GroupReads::TimePoint started = options_.clock();
        const TransactionOutcome outcome = Transaction([&] {
            link_.ReadRegisters(RegisterMirror.data() + g.mirrorOffset, PortSetup.Slave, g.functionCode,
                                g.startRegister, g.count);
        });
        // Each group's result is recorded with the time its read started.
        groupReads_.Record(n, outcome == TransactionOutcome::Ok, started);
        if (outcome != TransactionOutcome::Ok) {
            PostError();
            LogRefusal(outcome, "the read of " + std::string(GroupName(g)));
            end = PollEnd::SomeGroupFailed;
        }
        // After a timeout, a bad CRC or a wrong answer, one more reply timeout passes before the
        // next read.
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
    // At most WriteQueue::kCapacity writes are sent per call, and only while one is pending; each
    // RegisterWrite call takes one write from the queue.
    for (std::size_t n = 0; n < WriteQueue::kCapacity && WriteRequestCopy == 1; ++n) {
        const TransactionOutcome outcome = RegisterWrite(message);
        (outcome == TransactionOutcome::Ok ? written : notWritten).push_back(WriteRegisterCopy);
        // A lost port ends the run, and writes not yet taken stay queued.
        if (DeviceLost(outcome))
            break;
        TakeWriteRequest();
    }
    // A single write gets no summary, because RegisterWrite has already posted its failure.
    if (written.size() + notWritten.size() > 1)
        host_.AppendLog(WritesDone(written, notWritten));
}

TransactionOutcome TModbus::RegisterWrite(WriteMessage message) {
    CheckStop();
    // Cleared before taking, and set again by the TakeWriteRequest that follows in WriteQueued.
    WriteRequestCopy = 0;
    TakeWriteData();
    const TransactionOutcome outcome =
        Transaction([this] { link_.WriteSingleRegister(WriteValueCopy, PortSetup.Slave, WriteRegisterCopy); });
    // Writes().Finished, the ticket's state and the error post all follow this one outcome.
    exchange_.Writes().Finished(outcome == TransactionOutcome::Ok);
    const std::uint8_t exceptionCode = link_.LastException();
    // The answer time lets a later read that started after it confirm the write.
    const GroupReads::TimePoint answered = options_.clock();
    image_.UpdateWrites([&](const DATA_QVM&, WriteStates& states) {
        states.Answered(WriteTicketCopy, outcome, exceptionCode, answered);
    });
    if (outcome != TransactionOutcome::Ok) {
        // The numbered message, used on the poll path, names the register, as in "Error write 1003
        // register !!!".
        WorkerErrorText =
            message == WriteMessage::Numbered ? WriteFailureNaming(WriteRegisterCopy) : "Error write register !!!";
        PostError();
        LogRefusal(outcome, "the write of register " + RegisterNumber(WriteRegisterCopy));
    }
    LetLateReplyPass(outcome);
    return outcome;
}

void TModbus::DropExpiredWrites() {
    // A 2500 ms lifetime, for example, reads "not sent within 3 s", rounded up to whole seconds.
    const auto lifetime = options_.timing.writeLifetime;
    const std::string reason = "not sent within " +
                               std::to_string(std::chrono::ceil<std::chrono::seconds>(lifetime).count()) +
                               " s: the device did not take writes";
    // Expired writes leave the queue and their tickets fail with reason, then WriteStates.Expire
    // runs with now and the lifetime.
    const std::vector<qvm::RegisterWrite> expired = exchange_.Writes().TakeExpired(lifetime);
    const GroupReads::TimePoint now = options_.clock();
    image_.UpdateWrites([&](const DATA_QVM&, WriteStates& states) {
        for (const qvm::RegisterWrite& w : expired)
            states.Failed(w.ticket, reason);
        states.Expire(now, lifetime);
    });
    for (const qvm::RegisterWrite& w : expired) {
        // Each dropped write posts its own error naming the register.
        WorkerErrorText = WriteFailureNaming(w.WriteRegister);
        PostError();
    }
}

// ---- Synchronised calls ----

void TModbus::PostError() {
    // exchange_.PostError runs on the main thread with the current WorkerErrorText.
    host_.Synchronize([this] { exchange_.PostError(WorkerErrorText); });
}

void TModbus::TakeOperatorRequests() {
    host_.Synchronize([this] {
        // Search and detect requests are taken, so each is served once; the poll flag is only
        // read.
        SearchRequestCopy = exchange_.TakeSearchRequest() ? 1 : 0;
        DetectRequestCopy = exchange_.TakeDetectRequest() ? 1 : 0;
        PollEnabledCopy = exchange_.PollEnabled() ? 1 : 0;
        // A text that is no number keeps the slave in use.
        if (const auto slave = SlaveFromText(host_.AdrBoxText()))
            PortSetup.Slave = *slave;
    });
}

void TModbus::TakeWriteRequest() {
    DropExpiredWrites();
    // Expired writes are dropped first, so they never count as pending.
    host_.Synchronize([this] { WriteRequestCopy = exchange_.Writes().WriteRequest() ? 1 : 0; });
}

void TModbus::TakeWriteData() {
    host_.Synchronize([this] {
        // Ticket 0 marks that nothing was taken.
        WriteTicketCopy = 0;
        if (const auto write = exchange_.Writes().Take()) {
            WriteValueCopy = write->WriteValue;
            WriteRegisterCopy = write->WriteRegister;
            WriteTicketCopy = write->ticket;
            // The write is marked Sent as it leaves the queue, within the same main-thread call.
            image_.UpdateWrites([&](const DATA_QVM&, WriteStates& states) { states.Sent(write->ticket); });
        }
    });
}

void TModbus::DecodeRegisterMirror() {
    // Decoded on the main thread together with groupReads_, the record of each group's reads.
    host_.Synchronize([this] { image_.Decode(RegisterMirror, groupReads_); });
}

// ---- Link state ----

TransactionOutcome TModbus::Transaction(const std::function<void()>& call) {
    // Every device exchange goes through here: the call runs, and link_'s last outcome is both
    // returned and recorded in exchange_'s link state.
    call();
    const TransactionOutcome outcome = link_.LastOutcome();
    exchange_.Link().Record(outcome);
    return outcome;
}

void TModbus::LogRefusal(TransactionOutcome outcome, const std::string& what) {
    // Only a Modbus exception reply is logged here, with the text for the device's exception code.
    if (outcome == TransactionOutcome::Exception)
        host_.AppendLog("The device refused " + what + ": " + ExceptionText(link_.LastException()));
}

void TModbus::LetLateReplyPass(TransactionOutcome outcome) {
    using enum TransactionOutcome;
    // Uses Sleep, not Pause, so a stop request cuts the wait short without throwing here.
    if (outcome == Timeout || outcome == BadCrc || outcome == NotTheAnswer)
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
    // Decoding with every read forgotten puts the loss into the image at once.
    DecodeRegisterMirror();
    return true;
}

bool TModbus::TryReopen() {
    // Reopens with PortSetup exactly as it was when the port was lost.
    if (port_.OpenPort(PortSetup.PortName, PortSetup.LineBaud, PortSetup.LineParity, PortSetup.LineStopBits,
                       PortSetup.LineDataBits, PortSetup.ReplyTimeout) != kLinkOk) {
        // Each reason once: a gateway down for an hour is one line, not one a cycle.
        if (port_.LastOpenError() != reopenFailure_) {
            reopenFailure_ = port_.LastOpenError();
            host_.AppendLog(reopenFailure_);
        }
        return false;
    }
    // Clearing the remembered reason lets the next loss log its reason again.
    reopenFailure_.clear();
    deviceLost_ = false;
    // Reads from before the loss are forgotten, as after any open.
    ForgetReads();
    host_.AppendLog("Port " + PortSetup.PortName + " reopened");
    return true;
}

void TModbus::StopByError(std::string text) {
    // Closes the port, posts text as the error and throws WorkerEnds; it never returns, so a
    // caller's following lines run only on the success path.
    port_.ClosePort();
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
    // Waits up to duration and returns early once a stop is requested, without throwing.
    stopWake_.wait_for(lock, duration, [this] { return stopRequested_; });
}

void TModbus::Pause(std::chrono::milliseconds duration) {
    // Pause is Sleep plus a stop check, so a stop request ends the worker right after the wait.
    Sleep(duration);
    CheckStop();
}

void TModbus::CheckStop() {
    if (StopRequested())
        throw WorkerEnds{};
}

} // namespace qvm
