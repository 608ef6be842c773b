#include "WindowControls.h"

#include "SerialDialogLists.h"
#include "ServerAddress.h"

#include <exception>
#include <utility>

namespace qvm {

WindowControls::WindowControls(ProgramCore& core, FormView& view, OperatorControls::OpenBrowser openBrowser)
    : core_(core), view_(view), openBrowser_(std::move(openBrowser)),
      controls_(
          core.Exchange(), core.Image(), [&view](const std::string& line) { view.AddLogLine(line); }, openBrowser_) {
    view_.SetTrayMenu({{"Open", [this] { ActOpenClick(); }},
                       {"Open web page", [this] { OpenWebPage(); }},
                       {"", nullptr},
                       {"Exit", [this] { view_.Close(); }}});
    // The icon shows from creation; only a change of the option hides it.
    view_.SetTrayIcon(true);
    view_.SetChecked(FormControl::CheckBoxTray, core.TrayAtStart());
    view_.StartTicks([this] { TimerTimer(); });
}

void WindowControls::Reported(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        view_.ShowReport(e.what());
    }
}

void WindowControls::FormCreate(WorkerHost& host, WorkerOptions options) {
    options.offerSweep = [this](const std::string& question) { return view_.AskYesNo(question); };
    Reported([this, &host, &options] {
        core_.Create(host, std::move(options));
        controls_.SetServerAddress(LocalServerAddress(core_.HttpPort()));
        for (const std::string& note : core_.StartNotes())
            view_.AddLogLine(note);
    });
    view_.Show();
}

// The worker takes the new line when it next opens the port. Detect leaves
// the line as it is: the sweep tries it first and keeps the one it finds.
void WindowControls::Button1Click() {
    Reported([this] {
        const SerialDialogAnswer answer = view_.ShowSerialDialog(PreselectedDialogTexts(core_.Exchange().Line()));
        switch (answer.button) {
        case SerialDialogAnswer::Button::Cancel:
            return;
        case SerialDialogAnswer::Button::Detect:
            core_.Exchange().RequestDetect();
            return;
        case SerialDialogAnswer::Button::Ok:
            break;
        }
        const LineSettings line = ChosenLine(answer.texts);
        core_.Exchange().SetLine(line);
        view_.SetText(FormControl::Label3, LineSummary(answer.texts));
        core_.SaveLine(line);
    });
}

void WindowControls::BtnSearchClick() { core_.Exchange().RequestSearch(); }

void WindowControls::BtnStartClick() {
    Reported([this] {
        controls_.Start(view_.Text(FormControl::AdrBox));
        view_.SetEnabled(FormControl::BtnStart, false);
        HideWindow();
    });
}

void WindowControls::AdrBoxChange() {
    Reported([this] { controls_.AddressChanged(view_.Text(FormControl::AdrBox)); });
}

void WindowControls::TimerTimer() {
    if (closing_)
        return;
    if (controls_.Tick()) {
        hideCountdown_ = -1;
        view_.Show();
    }
    if (controls_.Started())
        Reported([this] { core_.RememberFoundDevice(); });
    if (hideCountdown_ > 0) {
        --hideCountdown_;
    } else if (hideCountdown_ == 0) {
        hideCountdown_ = -1;
        HideWindow();
    }
}

void WindowControls::ActOpenClick() {
    hideCountdown_ = kHideTicks;
    view_.Show();
}

void WindowControls::OpenWebPage() {
    if (core_.HttpPort() == 0) {
        view_.ShowReport("The web server did not start, so there is no page to open; restart the program once "
                         "the cause shown at start-up is mended.");
        return;
    }
    if (openBrowser_)
        openBrowser_(LocalServerAddress(core_.HttpPort()));
}

void WindowControls::CheckBoxTrayClick() { view_.SetTrayIcon(view_.Checked(FormControl::CheckBoxTray)); }

void WindowControls::FormPaint() {
    if (controls_.Started())
        hideCountdown_ = kHideTicks;
}

bool WindowControls::FormCloseQuery() {
    if (closing_)
        return false;
    closing_ = true;
    bool closed = false;
    Reported([this, &closed] {
        core_.Close(view_.Checked(FormControl::CheckBoxTray),
                    {[this](std::chrono::milliseconds span) { view_.Pause(span); },
                     [this](const std::function<bool()>& done) { view_.ServeUntil(done); }});
        closed = true;
    });
    closing_ = false;
    return closed;
}

void WindowControls::HideWindow() {
    if (view_.Checked(FormControl::CheckBoxTray) && view_.TrayAvailable())
        view_.Hide();
    else
        view_.Minimise();
}

} // namespace qvm
