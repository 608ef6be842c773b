#pragma once

#include "FormView.h"
#include "TMainForm.h"
#include "TSerialSet.h"
#include "WindowControls.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace qvm {

// The program's message box for a failure, over parent (none: on its own).
void ShowFailure(QWidget* parent, const std::string& message);

// The main window on Qt Widgets as the form's behaviour sees it: the form's
// widgets, the tray icon with its menu, the serial dialog and the timer.
// Posted operations run as queued invocations on the form.
class QtFormView : public FormView {
public:
    explicit QtFormView(TMainForm& form);

    // Wires the widgets, the tray icon and the close box to the handlers.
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
    void SetTrayMenu(std::vector<TrayMenuItem> items) override;
    void Close() override { form_.close(); }
    SerialDialogAnswer ShowSerialDialog(const SerialDialogTexts& preselected, const GatewayFields& gateway) override;
    bool AskYesNo(const std::string& question) override;
    void ShowReport(const std::string& message) override;
    void StartTicks(std::function<void()> tick) override;
    void KeepServing(std::chrono::milliseconds span) override;
    void Post(std::function<void()> op) override;

    QSystemTrayIcon& TrayIcon() { return trayIcon_; }
    TSerialSet& SerialSet() { return serialSet_; }

private:
    QWidget* Widget(FormControl control) const;

    TMainForm& form_;
    QTimer timer_;
    QMenu popupMenu_;
    QSystemTrayIcon trayIcon_;
    TSerialSet serialSet_;
};

} // namespace qvm
