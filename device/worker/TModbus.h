#pragma once

#include "DATAREAD.h"
#include "DeviceRoster.h"
#include "ExchangeArea.h"
#include "GroupReads.h"
#include "LinkStatistics.h"
#include "ModbusMaster.h"
#include "NoAnswerReason.h"
#include "PollPlan.h"
#include "PortLink.h"
#include "RegisterGroups.h"
#include "SerialPortList.h"
#include "WorkerHost.h"
#include "WorkerTiming.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvm {

struct WorkerOptions {
    // Scanned before the machine's own serial devices (the program's --port).
    std::vector<std::string> extraPorts;
    // The machine's serial devices; tests replace it to see only their own port.
    std::function<std::vector<std::string>()> listPorts = [] { return ListSerialPorts(); };
    // Probed first in a device search, so that it heads the address box and
    // is chosen when it answers (the address last started with); 0: none.
    std::uint8_t firstAddress = 0;
    // A search that finds several devices polls them all (the window, and
    // the headless program's --slave all); else only the first.
    bool pollEveryFound = false;
    // Polled besides the device found or opened (the headless program's
    // --slave 1,5,9 beyond its first address).
    std::vector<std::uint8_t> moreSlaves;
    WorkerTiming timing;
    // Receives every frame sent and received (the program's --trace).
    ModbusMaster::Trace trace;
    // The time of day a fully answered poll is decoded at, for the link state.
    std::function<std::chrono::system_clock::time_point()> wallClock = [] {
        return std::chrono::system_clock::now();
    };
    // When each register group was read, for how current the image is.
    std::function<GroupReads::TimePoint()> clock = [] { return std::chrono::steady_clock::now(); };
    // Asks the operator, on the main thread, whether a search that found
    // nothing goes on with the line-settings sweep. Empty: never asked, the
    // search ends as it always has.
    std::function<bool(const std::string& question)> offerSweep;
    // An operator is there to try again: a scan that found no port, or a
    // search or sweep that found no device or could not open the port,
    // waits for Search instead of ending the worker.
    bool searchAgain = false;
    // Keeps the line setting a sweep found as the one in use (the settings
    // file), on the main thread; returns why it could not, or "".
    std::function<std::string(const LineSettings&)> keepLine;
};

// The worker thread: scans the serial ports, waits for the operator, searches
// the slave addresses, reads the device's version, then polls the devices
// on the line as its PollPlan says: each cycle the readings of every present
// device, the settings groups of all in turn in the time left. Each device
// has its own register mirror and group reads, decoded on the main thread
// into its own image in the roster; whether it answers is kept in the
// roster too. A device that gives nothing at all is absent, logged once,
// and asked again after growing pauses until it answers, logged once; its
// version is read again then, as when it was first seen.
//
// The search's first device is the one chosen (the documents answer for
// it); the address box chooses another listed device, and an address typed
// there that is not listed joins the poll.
//
// A write waiting at a cycle's start takes that cycle (no poll in it); one
// that comes during the poll is made right after it. Either way every write
// waiting in the queue goes back to back (at most WriteQueue::kCapacity),
// each to the device it names, and an answered write's group is read back
// from that device first in the next cycle. A write still queued
// WorkerTiming::writeLifetime after it was accepted is dropped and reported
// as failed, never sent later.
// Each write's state in the image follows it: sent, answered (or failed
// with the reason: an exception, no answer, the port lost), and confirmed
// or failed by the first decode of a poll that started after the answer;
// one answered and not read back within writeLifetime fails.
//
// After a poll or write whose reply came spoilt or did not answer it, the
// worker waits one more reply timeout before its next request, so that a
// late reply arrives and is discarded instead of being read as the next
// request's answer. A read (a group, the version) that failed so is then
// asked once more in the same cycle, and only a second failure is
// reported, so that a noisy line that spoils one reply in a few still reads
// every group. A poll's read that got nothing at all is not asked again
// and not waited after: its device is absent, and the others go on. A
// write is not repeated. The device search keeps its pace:
// each probe asks another address, which tells the replies apart; only a
// probe whose reply came spoilt is asked again. A search that finds nothing
// asks the remembered (or the address box's) address once more with the
// poll's reply timeout, for a device that answers slowly, and then logs why
// nothing answered, from what came back (NoAnswerReason.h).
//
// A failed group's live reading is served as no reading at once; the
// readings of the groups that were read are served whatever the others did.
//
// The worker talks to the device only through the transactions
// (ModbusMaster), whose framing uses the port as its link; the worker itself
// opens, scans and closes ports. The first time a request comes back as its own echo, the
// log says "this adapter echoes what it sends".
//
// A device lost while the port is in use (the platform fails a transfer)
// closes the port; each later cycle tries to reopen it with the same
// settings, and a write taken while it is closed fails at once.
//
// The worker records for each register group whether its latest read
// succeeded and when it last did, and the decode takes only the groups the
// poll read, so the image never passes an old or never-read value for the
// device's current one. A lost port makes every group's latest read a
// failure at once; opening the port (a search, an address-box open, a
// reopen) starts again from never-read.
//
// The line-settings sweep (LineSweep.h) runs on the operator's detect
// request, or after a search that found nothing when the operator accepts
// the offer; it ends as a search does, on the line setting it found.
//
// The worker reports its transactions, the device it found and each fully
// answered poll to the exchange area's LinkMonitor, and the end of each
// write it took to the write queue. A run of more than one queued write ends
// with one log line naming the registers written and those not written.
class TModbus {
public:
    TModbus(WorkerHost& host, ExchangeArea& exchange, DeviceRoster& roster, WorkerOptions options = {});
    ~TModbus(); // Stop()
    TModbus(const TModbus&) = delete;
    TModbus& operator=(const TModbus&) = delete;

    // Runs Execute on a thread of its own.
    void Start();
    // Asks the worker to stop: it ends within one pause step or one
    // transaction, closing its port. Does not wait.
    void RequestStop();
    // RequestStop, then waits for the end. The host must keep answering
    // Synchronize meanwhile (or no longer wait in it for its main thread).
    void Stop();
    // Execute has returned (stopped on request or by error).
    bool Finished() const { return finished_; }

    LinkStatistics Statistics() const { return exchange_.Link().State().statistics; }

private:
    // Ends a search or sweep that found nothing, back to waiting for the operator.
    struct SearchEnds {};
    // How a failed write is reported: a write taken after a poll names its
    // register ("Error write 1003 register !!!"), one taken at the start of
    // a cycle does not ("Error write register !!!").
    enum class WriteMessage { Plain, Numbered };
    enum class PollEnd { Done, DeviceLost };
    // What the worker keeps of each device it polls.
    struct PolledDevice {
        std::uint8_t slave = 0;
        std::shared_ptr<DeviceImage> image;
        qvm::RegisterMirror mirror{};
        GroupReads reads;
        DevicePresence presence;
        bool decoded = true; // nothing read since its last decode
    };
    // A version read that timed out is asked again with the poll's longer
    // reply timeout (after an address-box open), or not (after a search,
    // which already uses it).
    enum class VersionRetry { AtOnce, Slowly };

    void Execute();

    // Ends the worker when no port was found and no one can search again.
    void ScanPorts();
    std::vector<std::string> ScanCandidates() const;
    void ServiceLoop();
    // The operator's Search: a device search on the port chosen, or with no
    // port chosen (and an operator to retry), a new port scan.
    void SearchRequested();
    void DeviceSearch();
    // Closes the port and takes the port and line to search with.
    void TakePortForSearch();
    // After a search found nothing: the sweep when the operator wants it.
    bool SweepAccepted();
    void LineSettingsSweep();
    std::int32_t SweepReplyTimeout(const LineSettings& line) const;
    // The line setting found becomes the one in use, as if chosen in the
    // serial dialog.
    void KeepFoundLine(const LineSettings& line);
    // The end of a search that found a device: reopen, version, Start.
    void OpenFoundDevice();
    void AddressBoxOpen();
    void TakePortSetup(std::int32_t replyTimeoutMs);
    void SetPortLine(const LineSettings& line);
    LineSettings PortLine() const;
    // Opens the port as PortSetup says; false (logged why) when it cannot.
    bool OpenedPortSetup();
    // Ends the worker when the port cannot be opened.
    void OpenPortSetup();
    // Ends the search when the port cannot be opened.
    void OpenPortForSearch();
    // A search or sweep that found nothing (error empty) or could not open
    // the port: back to waiting for Search when an operator can retry,
    // else the worker ends. why, when given, says what came back.
    [[noreturn]] void SearchFailed(const std::string& error, const std::string& why = {});
    // A port just opened: nothing is known yet of what the device holds.
    void ForgetReads();
    void ReadVersion(VersionRetry retry);
    // One cycle of the plan's transactions.
    PollEnd PollCycle();
    // At the start of polling, and when the devices polled change: what
    // refresh each gets on this line.
    void LogRefresh();
    // Makes one of the plan's transactions and tells the plan how it ended.
    TransactionOutcome PollStep(const PollPlan::Step& step);
    // A group of the device into its mirror; a failure is reported unless
    // the read is an absent device's try.
    TransactionOutcome ReadGroup(PolledDevice& device, std::size_t group, bool reported);
    TransactionOutcome ReadPolledVersion(PolledDevice& device);
    // The version text of slave into VersionBuffer, each read asked again
    // when lost on the way (also when nothing came, if askSilentAgain).
    TransactionOutcome ReadVersionText(std::uint8_t slave, bool askSilentAgain);
    void StoreVersion(DeviceImage& image);
    void StoppedAnswering(PolledDevice& device);
    void AnswersAgain(PolledDevice& device);
    void Answered(PolledDevice& device);
    // Sleeps until the plan's next cycle (while polling) or a cycle's pause.
    void WaitForCycle();
    // Every queued write, each failure reported with the given message.
    void WriteQueued(WriteMessage message);
    // Takes and makes one write; WriteRegisterCopy names its register.
    TransactionOutcome RegisterWrite(WriteMessage message);
    // Reports and forgets the writes queued longer than their lifetime.
    void DropExpiredWrites();

    // The synchronised calls.
    void PostError();
    void TakeOperatorRequests();
    void TakeWriteRequest();
    void TakeWriteData();
    // Each device read since its last decode (or every one) decodes its mirror.
    void DecodeRegisterMirror(bool everyDevice = false);
    // The device found or opened is the one at PortSetup.Slave: the roster
    // lists it (with the others the options poll) and chooses it.
    void ListPolledDevices();
    void ListSlaves(const std::vector<std::uint8_t>& slaves);
    // The address box chose another device while devices are listed: it is
    // chosen, and joins the poll when it is not listed.
    void FollowAddressBox();
    PolledDevice* Polled(std::uint8_t slave);
    // The image that follows a write to slave: its device's, else the chosen one.
    std::shared_ptr<DeviceImage> WriteImage(std::uint8_t slave) const;

    // Makes a transaction with the device and counts how it ended.
    TransactionOutcome Transaction(const std::function<void()>& call);
    // A read: a transaction, made once more after the wait for a late reply
    // when its request or reply was lost or spoilt on the line; when nothing
    // at all came, only if askSilentAgain.
    TransactionOutcome ReadAskingAgain(const std::function<void()>& call, bool askSilentAgain = true);
    // Nothing at all came back in the last transaction.
    bool Silent(TransactionOutcome outcome) const;
    // ProbeAddress on the port in use; stopping cuts its wait short.
    bool Probe(std::uint8_t slave, ReplyEvidence& evidence);
    // After a search that found nothing: the port reopened with the poll's
    // reply timeout and slave asked once more; logs how long a device that
    // answers now took. The port stays open with that timeout.
    bool AnswersSlowly(std::uint8_t slave, ReplyEvidence& evidence);
    // A group's read failed: a live reading it holds is no longer the
    // device's, whatever the other groups brought.
    void ServeNoReadingOf(DeviceImage& image, std::size_t group);
    // After a transaction the device refused: logs what it refused and why.
    void LogRefusal(TransactionOutcome outcome, const std::string& what);
    // After a poll or write transaction that timed out or got a reply that
    // does not answer it: lets a late reply arrive before the next request
    // discards it. An exception is an answer: nothing comes late.
    void LetLateReplyPass(TransactionOutcome outcome);
    // After a poll or write transaction: when the platform failed the
    // transfer, closes the port, logs the loss once and returns true.
    bool DeviceLost(TransactionOutcome outcome);
    // Once a cycle while the device is lost; logs its return.
    bool TryReopen();
    [[noreturn]] void StopByError(std::string text);

    // Waits, returning early when a stop is requested.
    void Sleep(std::chrono::milliseconds duration);
    // Sleep, then end the worker if a stop was requested.
    void Pause(std::chrono::milliseconds duration);
    void CheckStop();
    bool StopRequested() const;

    WorkerHost& host_;
    ExchangeArea& exchange_;
    DeviceRoster& roster_;
    WorkerOptions options_;

    PortLink port_;     // PortHandle: a serial port or a gateway; the framing's link
    ModbusMaster link_; // its framings hold FrameBuffer
    DATAREAD PortSetup;
    std::uint8_t SearchRequestCopy = 0;
    std::uint8_t DetectRequestCopy = 0;
    std::uint8_t WriteRequestCopy = 0;
    std::uint8_t PollEnabledCopy = 0;
    qvm::RegisterMirror RegisterMirror{}; // the search's probes land here
    std::int32_t WriteValueCopy = 0;
    std::int32_t WriteRegisterCopy = 0;
    std::uint64_t WriteTicketCopy = 0;
    std::uint8_t WriteSlaveCopy = 0;
    std::string WorkerErrorText;
    std::uint8_t PortPending = 0;
    std::array<std::uint8_t, ModbusMaster::kVersionBufferSize> VersionBuffer{};

    PollPlan plan_;
    std::vector<PolledDevice> polled_; // in the plan's order
    std::vector<std::uint8_t> found_;  // by the latest search or sweep
    std::size_t refreshLogged_ = 0;    // for this many devices
    bool deviceLost_ = false;
    std::string describedPort_; // the port whose adapter the log has named
    std::string announcedGateway_; // the gateway whose connect the log has told
    std::string reopenFailure_;    // why the last reopen failed, as logged

    mutable std::mutex stopMutex_;
    std::condition_variable stopWake_;
    bool stopRequested_ = false;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace qvm
