#pragma once

#include "FormView.h"
#include "OperatorControls.h"
#include "ProgramCore.h"

#include <functional>
#include <string>

namespace qvm {

// The operator's side of the main window, whatever draws it: Search, Start,
// Exit, the address box, the serial dialog, the tray option, the one-second
// tick with its hide countdown, and the close sequence. Every failure of a
// handler goes to the view's standard report, the rest of that handler is
// skipped.
class WindowControls {
public:
    static constexpr int kHideTicks = 7;

    // Checks the tray option as stored, gives the tray icon its menu (Open,
    // Open web page, Exit) and starts the view's ticks.
    WindowControls(ProgramCore& core, FormView& view, OperatorControls::OpenBrowser openBrowser);

    // The window's server address, once the server runs.
    void SetServerAddress(std::string address) { controls_.SetServerAddress(std::move(address)); }

    // The creation step: starts the server and the worker on host, then
    // shows the window. The worker asks through the view whether a search
    // that found nothing goes on with the line-settings sweep. A server that cannot start is reported; no worker
    // starts then, and the window still shows.
    void FormCreate(WorkerHost& host, WorkerOptions options);
    void Button1Click();
    void BtnSearchClick();
    void BtnStartClick();
    void AdrBoxChange();
    void TimerTimer();
    void ActOpenClick();
    // Tray menu "Open web page", and a click on the address in the log:
    // the browser opens on the server's real address.
    void OpenWebPage();
    void CheckBoxTrayClick();
    void FormPaint();
    // The close sequence; false when the close was abandoned. No tick runs
    // until it has ended.
    bool FormCloseQuery();

    int HideCountdown() const { return hideCountdown_; }
    const OperatorControls& Controls() const { return controls_; }

private:
    // To the tray when the option is on and a tray exists, else minimised.
    void HideWindow();
    void Reported(const std::function<void()>& handler);

    ProgramCore& core_;
    FormView& view_;
    OperatorControls::OpenBrowser openBrowser_;
    OperatorControls controls_;
    int hideCountdown_ = -1;
    bool closing_ = false;
};

} // namespace qvm
