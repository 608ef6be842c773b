#pragma once

#include "FormView.h"
#include "OperatorControls.h"
#include "ProgramCore.h"
#include "WindowWorkerHost.h"

#include <functional>
#include <string>

namespace qvm {

// The operator's side of the main window, whatever draws it: Search, Start,
// Exit, the address box, the serial dialog, the tray option, the one-second
// tick with its hide countdown, the close sequence, and what the worker
// shows (WindowWorkerHost). Every greyed button's tool tip says why it is
// greyed. Every failure of a handler goes to the view's standard report, the
// rest of that handler is skipped.
class WindowControls {
public:
    static constexpr int kHideTicks = 7;

    // Checks the tray option as stored, gives the tray icon its menu (Open,
    // Open web page, Exit) and starts the view's ticks.
    WindowControls(ProgramCore& core, FormView& view, OperatorControls::OpenBrowser openBrowser);

    // The worker's host, for the worker's options.
    WindowWorkerHost& Host() { return host_; }
    // The window's server address, once the server runs.
    void SetServerAddress(std::string address) { controls_.SetServerAddress(std::move(address)); }

    // The creation step: starts the server and the worker, then shows the
    // window. The worker asks through the view whether a search that found
    // nothing goes on with the line-settings sweep, and after a search that
    // found nothing waits for Search again. A server that cannot start is
    // reported; no worker starts then, and the window still shows.
    void FormCreate(WorkerOptions options);
    void Button1Click();
    void BtnSearchClick();
    void BtnStartClick();
    void AdrBoxChange();
    // Enter in the address box: the button that works (Start, else Search)
    // is pressed; with neither, the log says why.
    void AdrBoxEnter();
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
    WorkerStage Stage() const { return stage_; }

private:
    // To the tray when the option is on and a tray exists, else minimised.
    void HideWindow();
    // The serial dialog's OK with the gateway chosen: the port box names it,
    // and the settings file keeps it.
    void ChooseGateway(const GatewayFields& fields);
    void Reported(const std::function<void()>& handler);
    void StageReached(WorkerStage stage);
    // Search and Start as the stage and Start allow, each greyed one saying why.
    void ShowOffer();
    bool SearchOffered() const { return stage_ == WorkerStage::AwaitingSearch; }
    bool StartOffered() const {
        return (stage_ == WorkerStage::DeviceReady || stage_ == WorkerStage::DeviceReadySearching) &&
               !controls_.Started();
    }

    ProgramCore& core_;
    FormView& view_;
    OperatorControls::OpenBrowser openBrowser_;
    OperatorControls controls_;
    WindowWorkerHost host_;
    WorkerStage stage_ = WorkerStage::ScanningPorts;
    int hideCountdown_ = -1;
    bool closing_ = false;
};

} // namespace qvm
