#pragma once

#include "GatewayChoice.h"
#include "WorkerHost.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qvm {

// The main window's controls that the form's behaviour reads or sets.
enum class FormControl { PortBox, AdrBox, Label3, BtnSearch, BtnStart, CheckBoxTray, Image1 };

// Where the window is.
enum class WindowPlace { Shown, InTray, Minimised };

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
    GatewayFields gateway;   // the port choice, on OK; a chosen gateway's fields give one (ChosenGateway)
};

// A main window as the form's behaviour drives it: what only a toolkit can
// do. Each desktop front end implements it; the tests' fake implements it
// with plain values. Main thread only, but for Post.
class FormView {
public:
    virtual ~FormView() = default;

    // A box's or a label's text, as shown or typed.
    virtual std::string Text(FormControl control) = 0;
    // A box's or a label's text; for Image1 its tool tip.
    virtual void SetText(FormControl control, const std::string& text) = 0;
    // A box's list; its text stays as it is.
    virtual void SetItems(FormControl box, const std::vector<std::string>& items) = 0;
    virtual bool Checked(FormControl control) = 0;
    virtual void SetChecked(FormControl control, bool checked) = 0;
    // Enabled or greyed, with the tool tip to show, which says why when greyed.
    virtual void SetEnabled(FormControl control, bool enabled, const std::string& hint) = 0;
    // The gauge; a total of 0 empties it.
    virtual void SetProgress(int done, int total) = 0;
    // One line at the end of the log window; the local server address in it
    // (LocalServerAddressIn) is a link that opens the browser there.
    virtual void AddLogLine(const std::string& text) = 0;

    // Shown is normal, raised and active; InTray hides the window.
    virtual void Place(WindowPlace place) = 0;
    // Shows or removes the tray icon; true when it is shown, which a
    // desktop without a tray never does.
    virtual bool SetTrayIcon(bool present) = 0;
    // The tray icon's menu, in this order; set once.
    virtual void SetTrayMenu(std::vector<TrayMenuItem> items) = 0;
    // Closes the window as its close box does (the close sequence).
    virtual void Close() = 0;

    // Shows the serial parameters dialog modally with its lists and its
    // port choice preselected. OK with the gateway chosen closes it only when
    // its fields give a gateway; else the dialog shows why and stays.
    virtual SerialDialogAnswer ShowSerialDialog(const SerialDialogTexts& preselected, const GatewayFields& gateway) = 0;
    // Asks a question modally with Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& question) = 0;
    // The standard exception report: shows a failure's message.
    virtual void ShowReport(const std::string& message) = 0;

    // Calls tick once a second from now on.
    virtual void StartTicks(std::function<void()> tick) = 0;
    // Keeps the window painted and the posted operations running for span,
    // taking no operator input meanwhile.
    virtual void KeepServing(std::chrono::milliseconds span) = 0;
    // Any thread: runs op on the main thread after every one posted before.
    virtual void Post(std::function<void()> op) = 0;
};

} // namespace qvm
