// How the worker finds its device: the port scan, the search of the
// addresses, the line-settings sweep, an address typed in the address box,
// and the port set up for each of them.
#include "TModbus.h"

#include "LineSweep.h"
#include "NoAnswerReason.h"
#include "SearchProbe.h"
#include "SerialDialogLists.h"

#include <algorithm>
#include <optional>

namespace qvm {
namespace {

// Shown when the port scan finds nothing and no new search is offered, and by SearchFailed when a
// failed search ends the worker without an error text.
constexpr const char* kCheckConnection = "Please check the device connection\r\nand restart the program";
// The closing prompt of SearchFailed whenever the operator may search again.
constexpr const char* kSearchAgain = "Please check the device connection\r\nand press 'Search' again";
constexpr const char* kTypePort =
    "No port found: type the port's name and press 'Search',\r\nor press 'Search' to look for ports again";
constexpr const char* kSelectPort = "Select the correct port of the connected\r\ndevice and press 'Search' button";
constexpr const char* kOpenFailed = "Error open port !!!";
constexpr const char* kNoSweepThroughGateway =
    "Detect does not apply to a gateway: its serial side's baud rate and parity are set in the gateway itself";
// The search's probe lands in its place in the mirror.
constexpr int kProbeOffset = *MirrorOffsetOf(kProbeRegister, kFcReadHoldingRegisters);

// The n-th address a search probes, n from 1: first (when set), then 1 to
// 247 without it.
int SearchAddress(int n, std::uint8_t first) {
    // With no first address, or one past kSearchLastAddress, the order is plain: n is the address.
    if (first == 0 || first > kSearchLastAddress)
        return n;
    if (n == 1)
        return first;
    // Below first the address is n - 1; from first on it is n, so first is skipped. For example,
    // with first 5: n 1 gives 5, n 2 gives 1, n 5 gives 4 and n 6 gives 6. Each address 1 to 247
    // is probed once.
    return n - 1 < first ? n - 1 : n;
}

} // namespace

// ---- Start and port scan ----

std::vector<std::string> TModbus::ScanCandidates() const {
    // The configured extra ports come first and keep their order; listed ports are appended only
    // when not already named. Because of this order, cutting the list to kMaxSerialPorts drops
    // listed ports before extra ones.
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
    host_.SetStage(WorkerStage::ScanningPorts);
    host_.SetLineSummary("Searching...");
    host_.AppendLog("Search for communication ports...");
    const std::vector<std::string> names = ScanCandidates();
    // At least 1, so that an empty list still gives the gauge a nonzero total.
    const int total = std::max<int>(1, static_cast<int>(names.size()));
    std::vector<std::string> found;
    for (std::size_t n = 0; n < names.size(); ++n) {
        // A gateway is listed as given: it connects when it is used. A serial
        // port is tried with the scan's fixed line settings, whatever the
        // configured ones are.
        if (IsGatewayName(names[n])) {
            found.push_back(names[n]);
        } else if (port_.OpenPort(names[n], 9600, 0, 0, 8, t.scanReplyTimeoutMs) == kLinkOk) {
            Pause(t.portHoldPause);
            // The port is closed again so that a later search can open it with the real line
            // settings.
            port_.ClosePort();
            found.push_back(names[n]);
        } else if (const OpenRefusal refusal = port_.LastOpenRefusal();
                   refusal == OpenRefusal::NotPermitted || refusal == OpenRefusal::InUse) {
            // A port that is there but not for this program would otherwise
            // look like no port at all.
            host_.AppendLog(port_.LastOpenError());
        }
        Pause(t.scanStepPause);
        host_.SetProgress(static_cast<int>(n + 1), total);
    }
    // This pause comes between the last probe and handing the list to the host.
    Pause(t.portSelectPause);
    host_.SetPorts(found);
    host_.SetProgress(0, 0);
    // After the scan's "Searching...", the summary goes back to the configured line settings.
    host_.SetLineSummary(LineSummary(PreselectedDialogTexts(exchange_.Line())));
    host_.AppendLog(std::to_string(found.size()) + " port(s) found");
    if (found.empty() && !options_.searchAgain) {
        host_.AppendLog(kCheckConnection);
        // No port was found, and the operator is not offered a new search.
        StopByError("");
    }
    host_.Prompt(found.empty() ? kTypePort : kSelectPort);
    host_.SetStage(WorkerStage::AwaitingSearch);
    // PortPending is 1 only when a port was found; a search or address-box open sets it back to 0.
    PortPending = found.empty() ? 0 : 1;
}

// ---- Device search ----

void TModbus::SearchRequested() {
    // The request is cleared before the work starts, so a Search pressed during the search is not
    // lost.
    SearchRequestCopy = 0;
    // No port to search on: the operator asks for the ports again.
    if (options_.searchAgain && host_.PortText().empty())
        ScanPorts();
    else
        DeviceSearch();
}

void TModbus::DeviceSearch() {
    host_.SetStage(WorkerStage::Searching);
    // The port is closed and then reopened with the search's short reply timeout, so that 247
    // silent addresses take little time.
    TakePortForSearch();
    OpenPortForSearch();
    // The adapter is described only when the port name differs from the last one described.
    if (PortSetup.PortName != describedPort_) {
        describedPort_ = PortSetup.PortName;
        if (const std::string adapter = DescribeAdapter(describedPort_); !adapter.empty())
            host_.AppendLog(adapter);
    }

    host_.AppendLog("Search for connected devices...");
    std::vector<std::string> found;
    host_.SetAddresses(found, false);
    host_.SetProgress(0, kSearchLastAddress);
    ReplyEvidence evidence;
    // The loop ends early once the evidence shows that the port itself disappeared, because
    // further probes would fail the same way.
    for (int n = 1; n <= kSearchLastAddress && !evidence.portVanished; ++n) {
        // CheckStop runs before each address, so a stop takes effect within one probe.
        CheckStop();
        const int a = SearchAddress(n, options_.firstAddress);
        if (Probe(static_cast<std::uint8_t>(a), evidence)) {
            found.push_back(std::to_string(a));
            host_.SetAddresses(found, false);
        }
        host_.SetProgress(n, kSearchLastAddress);
    }
    // If nothing answered within the short timeout, a few candidates are tried again with the
    // device's longer timeout. The first address is preferred as the hint, then the configured
    // slave.
    if (found.empty() && !evidence.portVanished) {
        const std::uint8_t given = options_.firstAddress != 0 ? options_.firstAddress : PortSetup.Slave;
        for (const std::uint8_t a : SlowCandidates(given, evidence))
            if (AnswersSlowly(a, evidence))
                found.push_back(std::to_string(a));
    }
    // The list is final here, so the box is told to pick its entry.
    host_.SetAddresses(found, true);
    host_.SetProgress(0, 0);
    TakeOperatorRequests();

    if (found.empty()) {
        const std::string why = WhyNoDeviceAnswered(evidence);
        // The offer is the way on, and the reason what to answer it by; the
        // advice to restart comes only when there is none.
        const bool offered = options_.offerSweep && !evidence.portVanished;
        // When a sweep is offered, the reason is logged before the question; otherwise it goes to
        // SearchFailed below, so it is logged only once.
        if (offered)
            host_.AppendLog(why);
        if (offered && SweepAccepted()) {
            LineSettingsSweep();
            return;
        }
        // SearchFailed does not return on any path (it ends in a throw), so the lines below run
        // only when at least one address answered.
        SearchFailed("", offered ? "" : why);
    }
    host_.AppendLog(std::to_string(found.size()) + " device(s) found");
    found_.clear();
    for (const std::string& a : found)
        found_.push_back(static_cast<std::uint8_t>(std::stoi(a)));
    OpenFoundDevice();
}

void TModbus::TakePortForSearch() {
    PortPending = 0;
    // A port left open by an address-box open (or a lost one) is the same
    // exclusive port the search is about to open.
    port_.ClosePort();
    deviceLost_ = false;
    TakePortSetup(options_.timing.searchReplyTimeoutMs);
}

void TModbus::OpenFoundDevice() {
    // The search timeout is replaced by the device timeout for normal work, which needs a close
    // and a reopen.
    port_.ClosePort();
    Pause(options_.timing.reopenPause);
    PortSetup.ReplyTimeout = options_.timing.deviceReplyTimeoutMs;
    // Unlike OpenPortForSearch, a failure here stops the worker by error instead of offering
    // another search.
    OpenPortSetup();
    ReadVersion(VersionRetry::AtOnce);
    host_.Prompt("Press 'Start' button for setting device");
    host_.SetStage(WorkerStage::DeviceReady);
}

// ---- Line-settings sweep: the device whatever its baud rate, parity and address ----

bool TModbus::SweepAccepted() {
    // A gateway is never swept, and without an offer callback there is no one to ask.
    if (!options_.offerSweep || IsGatewayName(PortSetup.PortName))
        return false;
    const LineSettings line = PortLine();
    // The estimate uses the same per-line timeout as the sweep, so the minutes shown match a sweep
    // in which nothing answers. The value is rounded up to whole minutes.
    const auto minutes = std::chrono::ceil<std::chrono::minutes>(
        SilentSweepDuration(line, [this](const LineSettings& l) { return SweepReplyTimeout(l); }));
    const std::string question = "No device answers at " + LineSummary(PreselectedDialogTexts(line)) +
                                 ". Search every line setting? (at most about " + std::to_string(minutes.count()) +
                                 " minutes)";
    bool accepted = false;
    // The operator is asked on the main thread. Synchronize returns only after the call finishes,
    // so accepted is set when it is read.
    host_.Synchronize([&] { accepted = options_.offerSweep(question); });
    return accepted;
}

void TModbus::LineSettingsSweep() {
    DetectRequestCopy = 0;
    // This check uses the host's port text, because PortSetup is not yet taken from it at this
    // point.
    if (IsGatewayName(host_.PortText())) {
        host_.AppendLog(kNoSweepThroughGateway);
        return;
    }
    host_.SetStage(WorkerStage::Sweeping);
    TakePortForSearch();
    // The configured line, set by TakePortForSearch, is where the sweep starts.
    const LineSettings first = PortLine();
    ReplyEvidence evidence;

    host_.AppendLog("Search every line setting on " + PortSetup.PortName + "...");
    host_.SetAddresses({}, false);
    const int total = SweepProbeCount(first);
    host_.SetProgress(0, total);
    const auto found = RunLineSweep(
        first, PortSetup.Slave,
        {.useLine =
             [this](const LineSettings& line, const SweepPlace& place) {
                 host_.AppendLog("Trying " + LineSummary(PreselectedDialogTexts(line)) + " (" + SweepPlaceText(place) +
                                 ")...");
                 // Each line setting needs the port closed and reopened with that setting and its
                 // own reply timeout. A failed open ends the sweep through SearchFailed.
                 port_.ClosePort();
                 SetPortLine(line);
                 PortSetup.ReplyTimeout = SweepReplyTimeout(line);
                 OpenPortForSearch();
             },
         .replyTimeoutMs = [this](const LineSettings& line) { return SweepReplyTimeout(line); },
         .probe =
             [this, &evidence](std::uint8_t slave) {
                 // A stop request is checked before every probe of every line.
                 CheckStop();
                 return Probe(slave, evidence);
             },
         .progress = [this, total](int done) { host_.SetProgress(done, total); },
         .secondPass =
             [this] { host_.AppendLog("No device at the likely addresses; trying every address 1-247..."); }});
    host_.SetProgress(0, 0);
    // SearchFailed throws, so found is dereferenced below only when it holds a value.
    if (!found) {
        host_.AppendLog("No device answers on " + PortSetup.PortName + " at any of " +
                        std::to_string(SweepLines(first).size()) + " line settings (" + kBaudEntries.front() + " to " +
                        kBaudEntries.back() + " bit/s, parity none, odd and even), addresses 1 to 247");
        SearchFailed("", WhyNoDeviceAnswered(evidence));
    }
    host_.SetAddresses({std::to_string(found->slave)}, true);
    found_ = {found->slave};
    TakeOperatorRequests();
    // The exchange keeps the line that answered, so later port setups open with it.
    KeepFoundLine(found->line);
    host_.AppendLog("Device found at " + LineSummary(PreselectedDialogTexts(found->line)) + ", address " +
                    std::to_string(found->slave));
    OpenFoundDevice();
}

std::int32_t TModbus::SweepReplyTimeout(const LineSettings& line) const {
    const WorkerTiming& t = options_.timing;
    // With sweepWaitsForTheWire set, slower baud rates get longer timeouts through
    // SweepReplyTimeoutMs; without it every line waits the plain search timeout.
    return t.sweepWaitsForTheWire ? SweepReplyTimeoutMs(t.searchReplyTimeoutMs, line) : t.searchReplyTimeoutMs;
}

void TModbus::KeepFoundLine(const LineSettings& line) {
    // The exchange and the summary take the line even when there is no keepLine callback.
    exchange_.SetLine(line);
    host_.SetLineSummary(LineSummary(PreselectedDialogTexts(line)));
    if (!options_.keepLine)
        return;
    std::string failure;
    // keepLine runs on the main thread. A non-empty result is a failure text; it is only logged,
    // and the device found is still used.
    host_.Synchronize([&] { failure = options_.keepLine(line); });
    if (!failure.empty())
        host_.AppendLog(failure);
}

// ---- Address-box open: the operator typed an address instead of searching ----

void TModbus::AddressBoxOpen() {
    // Any earlier search result is dropped; the typed address is opened with its own reply timeout
    // and its version is read with retries.
    PortPending = 0;
    found_.clear();
    TakePortSetup(options_.timing.addressOpenReplyTimeoutMs);
    OpenPortSetup();
    ReadVersion(VersionRetry::Slowly);
}

void TModbus::TakePortSetup(std::int32_t replyTimeoutMs) {
    // The port name is read from the host on every setup, so a name the operator typed or a
    // gateway's new name takes effect.
    PortSetup.PortName = host_.PortText();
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
    return {PortSetup.LineBaud, PortSetup.LineParity, PortSetup.LineStopBits, PortSetup.LineDataBits};
}

bool TModbus::OpenedPortSetup() {
    if (port_.OpenPort(PortSetup.PortName, PortSetup.LineBaud, PortSetup.LineParity, PortSetup.LineStopBits,
                       PortSetup.LineDataBits, PortSetup.ReplyTimeout) != kLinkOk) {
        host_.AppendLog(port_.LastOpenError());
        return false;
    }
    // A gateway's connected text is logged once per port name, not on every reopen.
    if (const std::string connected = port_.ConnectedText();
        PortSetup.PortName != announcedGateway_ && !connected.empty()) {
        announcedGateway_ = PortSetup.PortName;
        host_.AppendLog(connected);
    }
    // After each successful open, the reads are forgotten, so no reading from before the reopen
    // counts as fresh.
    ForgetReads();
    return true;
}

void TModbus::OpenPortSetup() {
    if (!OpenedPortSetup())
        StopByError(kOpenFailed);
}

void TModbus::OpenPortForSearch() {
    if (!OpenedPortSetup())
        SearchFailed(kOpenFailed);
}

void TModbus::SearchFailed(const std::string& error, const std::string& why) {
    // Without searchAgain, the failure ends the worker: the advice is logged only when there is no
    // error text, then the reason.
    if (!options_.searchAgain) {
        if (error.empty())
            host_.AppendLog(kCheckConnection);
        if (!why.empty())
            host_.AppendLog(why);
        StopByError(error);
    }
    // With searchAgain, the port is freed for the next search, and SearchEnds unwinds to wherever
    // the worker waits for the operator.
    port_.ClosePort();
    if (!error.empty())
        host_.AppendLog(error);
    if (!why.empty())
        host_.AppendLog(why);
    host_.Prompt(kSearchAgain);
    throw SearchEnds{};
}

void TModbus::ForgetReads() {
    for (PolledDevice& d : polled_) {
        d.reads.Forget();
        d.image->ForgetReads();
    }
    // The chosen device's image is cleared in addition to those of the polled devices.
    roster_.Chosen().image->ForgetReads();
}

bool TModbus::Probe(std::uint8_t slave, ReplyEvidence& evidence) {
    // The reply lands in the register mirror at the probe register's place. The callback passed to
    // ProbeAddress waits one reply timeout of the current port setup.
    return ProbeAddress(link_, slave, RegisterMirror.data() + kProbeOffset, evidence,
                        [this] { Sleep(std::chrono::milliseconds(PortSetup.ReplyTimeout)); });
}

bool TModbus::AnswersSlowly(std::uint8_t slave, ReplyEvidence& evidence) {
    // The port is reopened only when its timeout differs from the device timeout, so only the
    // first slow candidate pays for a reopen.
    if (PortSetup.ReplyTimeout != options_.timing.deviceReplyTimeoutMs) {
        port_.ClosePort();
        PortSetup.ReplyTimeout = options_.timing.deviceReplyTimeoutMs;
        OpenPortSetup();
    }
    const GroupReads::TimePoint sent = options_.clock();
    if (Probe(slave, evidence)) {
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(options_.clock() - sent);
        // The qualified name calls the free function that words the delay, not this member.
        host_.AppendLog("Address " + std::to_string(slave) + ": " + qvm::AnswersSlowly(took.count()));
        return true;
    }
    return false;
}

} // namespace qvm
