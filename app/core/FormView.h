#pragma once

#include "WorkerHost.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvm {

// The main window's controls that the form's behaviour reads or sets.
enum class FormControl { AdrBox, BtnStart, CheckBoxTray, Label3 };

// One entry of the tray icon's menu; an empty caption is a separator.
struct TrayMenuItem {
    std::string caption;
    std::function<void()> chosen;
};

// How the operator closed the serial parameters dialog.
struct SerialDialogAnswer {
    enum class Button { Cancel, Ok, Detect };
    Button button = Button::Cancel;
    SerialDialogTexts texts; // the lists' texts, on OK
};

// A main window as the form's behaviour drives it, in the form's own terms.
// Each desktop front end implements it over its toolkit; the tests' fake
// implements it with plain values. Main thread only.
class FormView {
public:
    virtual ~FormView() = default;

    virtual std::string Text(FormControl control) = 0;
    virtual void SetText(FormControl control, const std::string& text) = 0;
    virtual bool Checked(FormControl control) = 0;
    virtual void SetChecked(FormControl control, bool checked) = 0;
    virtual void SetEnabled(FormControl control, bool enabled) = 0;
    // One line at the end of the log window; the local server address in it
    // (LocalServerAddressIn) is a link that opens the browser there.
    virtual void AddLogLine(const std::string& text) = 0;

    // Shown normally, raised and active.
    virtual void Show() = 0;
    // Hidden in the system tray.
    virtual void Hide() = 0;
    virtual void Minimise() = 0;
    virtual void SetTrayIcon(bool present) = 0;
    virtual bool TrayAvailable() = 0;
    // The tray icon's menu, in this order; set once.
    virtual void SetTrayMenu(std::vector<TrayMenuItem> items) = 0;
    // Closes the window as its close box does (the close sequence).
    virtual void Close() = 0;

    // Shows the serial parameters dialog modally with its lists preselected.
    virtual SerialDialogAnswer ShowSerialDialog(const SerialDialogTexts& preselected) = 0;
    // Asks a question modally with Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& question) = 0;
    // The standard exception report: shows a failure's message.
    virtual void ShowReport(const std::string& message) = 0;

    // Calls tick once a second from now on.
    virtual void StartTicks(std::function<void()> tick) = 0;
    // Keeps the window painted for span, answering none of the worker's
    // synchronised calls and taking no operator input.
    virtual void Pause(std::chrono::milliseconds span) = 0;
    // Serves the worker's calls until done holds.
    virtual void ServeUntil(const std::function<bool()>& done) = 0;
};

} // namespace qvm
