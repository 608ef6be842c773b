#pragma once

#include "OperatorControls.h"
#include "ProgramCore.h"
#include "TMainForm.h"
#include "TSerialSet.h"

#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>

namespace qvm {

// The operator's side of the main window: Search, Start, Exit, the address
// box, the tray option and icon, the one-second timer with its hide
// countdown, and the close sequence. Every failure of a handler goes to the
// standard report, the rest of that handler is skipped.
class WindowControls {
public:
    // The standard exception report: shows a failure's message.
    using Report = std::function<void(const QString&)>;

    // Shows the dialog modally; true when it closed with OK.
    using ShowDialog = std::function<bool(TSerialSet&)>;

    static constexpr int kHideTicks = 7;

    WindowControls(ProgramCore& core, TMainForm& form, Report report, OperatorControls::OpenBrowser openBrowser);

    // The window's server address, once the server runs.
    void SetServerAddress(std::string address) { controls_.SetServerAddress(std::move(address)); }

    // In place of the modal showing, for the tests.
    void SetShowDialog(ShowDialog show) { showDialog_ = std::move(show); }

    // The creation step: starts the server and the worker, then shows the
    // window. A server that cannot start is reported; no worker starts then,
    // and the window still shows.
    void FormCreate(WorkerOptions options);
    void Button1Click();
    void BtnSearchClick();
    void BtnStartClick();
    void AdrBoxChange();
    void TimerTimer();
    void ActOpenClick();
    void CheckBoxTrayClick();
    void FormPaint();
    // The close sequence; false when the close was abandoned.
    bool FormCloseQuery();

    int HideCountdown() const { return hideCountdown_; }
    const OperatorControls& Controls() const { return controls_; }
    QSystemTrayIcon& TrayIcon() { return trayIcon_; }
    TSerialSet& SerialSet() { return serialSet_; }

private:
    // To the tray when the option is on and a tray exists, else minimised.
    void HideWindow();
    void ShowWindow();
    void Reported(const std::function<void()>& handler);

    ProgramCore& core_;
    TMainForm& form_;
    Report report_;
    OperatorControls controls_;
    QTimer timer_;
    QMenu popupMenu_;
    QSystemTrayIcon trayIcon_;
    TSerialSet serialSet_;
    ShowDialog showDialog_;
    int hideCountdown_ = -1;
    bool closing_ = false;
};

} // namespace qvm
