#pragma once

#include <functional>
#include <string>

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

// The worker's one way into the window: its synchronised calls and the
// controls it drives. Implemented by the desktop window, the headless host
// and the tests' recording fake.
//
// Synchronize and the control operations are called on the worker thread,
// AdrBoxText only inside a Synchronize call. An implementation applies the
// operations on its main thread in the order they are called and answers the
// ones returning a value before returning.
class WorkerHost {
public:
    virtual ~WorkerHost() = default;

    // Runs call on the main thread and returns when it has finished.
    virtual void Synchronize(const std::function<void()>& call) = 0;

    // A text with CR LF inside makes two lines.
    virtual void AppendLog(const std::string& text) = 0;
    virtual void SetLabel3(const std::string& text) = 0;

    virtual void PortBoxAdd(const std::string& item) = 0;
    virtual void PortBoxSetText(const std::string& text) = 0;
    virtual void PortBoxSelectFirst() = 0;
    virtual std::string PortBoxText() = 0;
    virtual int PortBoxCount() = 0;

    virtual void AdrBoxClear() = 0;
    virtual void AdrBoxAdd(const std::string& item) = 0;
    virtual void AdrBoxSelectFirst() = 0;
    virtual int AdrBoxCount() = 0;
    virtual std::string AdrBoxText() = 0;

    // Each change is shown at once.
    virtual void SetGaugeMinimum(int value) = 0;
    virtual void SetGaugeMaximum(int value) = 0;
    virtual void SetGaugeProgress(int value) = 0;

    virtual void EnableSearch(bool enabled) = 0;
    virtual void EnableStart(bool enabled) = 0;

    virtual SerialDialogTexts DialogTexts() = 0;
};

} // namespace qvm
