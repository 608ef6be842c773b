#pragma once

#include "FormView.h"
#include "TMainForm.h"
#include "TSerialSet.h"
#include "WindowControls.h"

#include <windows.h>

#include <vector>

namespace qvm {

// The program's message box for a failure, over owner (none: on its own).
void ShowFailure(HWND owner, const std::string& message);

// The main window on Win32 as the form's behaviour sees it: the form's
// controls, the notification-area icon with its menu, the serial dialog and
// the timer.
class Win32FormView : public FormView {
public:
    explicit Win32FormView(TMainForm& form);
    ~Win32FormView() override;
    Win32FormView(const Win32FormView&) = delete;
    Win32FormView& operator=(const Win32FormView&) = delete;

    // Wires the controls, the tray icon and the close box to the handlers.
    void Connect(WindowControls& controls);

    std::string Text(FormControl control) override;
    void SetText(FormControl control, const std::string& text) override;
    void SetItems(FormControl box, const std::vector<std::string>& items) override;
    bool Checked(FormControl control) override;
    void SetChecked(FormControl control, bool checked) override;
    void SetEnabled(FormControl control, bool enabled, const std::string& hint) override;
    void SetProgress(int done, int total) override;
    void AddLogLine(const std::string& text) override { form_.AddLogLine(text); }
    void Place(WindowPlace place) override;
    bool SetTrayIcon(bool present) override;
    void SetTrayMenu(std::vector<TrayMenuItem> items) override { trayMenu_ = std::move(items); }
    void Close() override;
    SerialDialogAnswer ShowSerialDialog(const SerialDialogTexts& preselected, const GatewayFields& gateway) override;
    bool AskYesNo(const std::string& question) override;
    void ShowReport(const std::string& message) override;
    void StartTicks(std::function<void()> tick) override;
    void KeepServing(std::chrono::milliseconds span) override;
    void Post(std::function<void()> op) override { form_.Post(std::move(op)); }

private:
    HWND Control(FormControl control) const;
    // The tray icon's, the taskbar's and the timer's messages.
    bool Message(WindowControls& controls, UINT message, LPARAM lParam);
    void PopupMenu();

    TMainForm& form_;
    TSerialSet serialSet_;
    HICON trayIcon_;
    bool trayShown_ = false;
    std::vector<TrayMenuItem> trayMenu_;
    std::function<void()> tick_;
};

} // namespace qvm
