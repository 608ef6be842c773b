#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qvm {

// The texts the serial parameters dialog's four lists show, e.g. "19200",
// "Even", "8", "1".
struct SerialDialogTexts {
    std::string baud;
    std::string parity;
    std::string dataBits;
    std::string stopBits;

    bool operator==(const SerialDialogTexts&) const = default;
};

// Where the worker is, for what a front offers the operator: Search works
// only while the worker waits for it, Start once a device has told its
// version, also while the search goes on listing the others.
enum class WorkerStage {
    ScanningPorts,  // from the start until the ports are listed
    AwaitingSearch, // the operator's Search (or Detect, or an address) next
    Searching,      // probing the addresses on the port
    Sweeping,       // probing every line setting
    // A device found by the search told its version: Start ends the search
    // and uses the address chosen, while the search probes the rest.
    DeviceReadySearching,
    DeviceReady, // a device told its version; Start next
    Stopped,     // ended by error; the log says why
};

// The address the address box shows once its list is set.
enum class AddressChoice {
    None,  // none yet: the box is emptied
    First, // the first of the list
    Kept,  // what the operator chose or typed stays
};

// The worker's one way into its front: its synchronised calls, what it
// shows of its work, and the two texts the operator gives it. Implemented
// by the window's core, the headless host and the tests' recording fake.
//
// Everything is called on the worker thread, AddressText only inside a
// Synchronize call. An implementation applies the calls on its main thread
// in the order they are made and answers PortText before returning.
class WorkerHost {
public:
    virtual ~WorkerHost() = default;

    // Runs call on the main thread and returns when it has finished.
    virtual void Synchronize(const std::function<void()>& call) = 0;

    // A text with CR LF inside makes two lines.
    virtual void AppendLog(const std::string& text) = 0;
    // A line that tells the operator what to do next; a front without an
    // operator says what it does instead.
    virtual void Prompt(const std::string& text) = 0;
    // The line settings in use, "19200,Even,8,1", or what the worker does.
    virtual void SetLineSummary(const std::string& text) = 0;
    // The ports the scan found; the first becomes the port chosen. With
    // none, what the operator typed stays.
    virtual void SetPorts(const std::vector<std::string>& ports) = 0;
    // The port chosen is now known by another name (a gateway found
    // speaking its other mode): the port box shows it, and a search opens it.
    virtual void SetPortText(const std::string& port) = 0;
    // The addresses that answered so far, and which one the box shows.
    virtual void SetAddresses(const std::vector<std::string>& addresses, AddressChoice choice) = 0;
    // How far long work has come; a total of 0 empties the gauge.
    virtual void SetProgress(int done, int total) = 0;
    virtual void SetStage(WorkerStage stage) = 0;

    // The port chosen or typed, the one a search opens.
    virtual std::string PortText() = 0;
    // The address chosen or typed.
    virtual std::string AddressText() = 0;
};

} // namespace qvm
