/*
 * Ties the main form to the program core. It turns clicks, key presses and timer ticks into calls
 * on the core and the operator controls. It keeps the Search and Start buttons enabled, or greyed
 * with a reason, from the worker's stage and whether the device was started. The host reports
 * stages through StageReached, and ShowOffer recomputes both buttons each time. Handlers that may
 * throw run inside Reported, which shows the exception's text instead of letting it escape.
 * FormCloseQuery keeps the view serving while the core closes.
 */
#include "WindowControls.h"

#include "GatewayChoice.h"
#include "PrintableText.h"
#include "SerialDialogLists.h"
#include "ServerAddress.h"

#include <exception>
#include <utility>
#include <variant>

namespace qvm {
namespace {

using namespace std::chrono_literals;

// The length of each KeepServing slice while waiting for the close to finish.
constexpr auto kFinishCheck = 20ms;
constexpr const char* kChooseSerialPort =
    "Serial line chosen: choose its port in the port box, or press 'Search' to list the ports";
constexpr const char* kNoPortToDetect =
    "Detect needs a port: type its name in the port box, or press 'Search' to look for ports again";

// Why Search is greyed at a stage; empty when it works.
std::string SearchGreyedBecause(WorkerStage stage, bool started) {
    // Once the device is started, every stage but Stopped greys Search; Stopped falls through to
    // the message at the end.
    if (started && stage != WorkerStage::Stopped)
        return "the device is in use; restart the program to search again";
    switch (stage) {
    case WorkerStage::ScanningPorts:
        return "the ports are being listed; wait for the list";
    case WorkerStage::AwaitingSearch:
        return "";
    case WorkerStage::Searching:
        return "already searching the addresses; wait for the end";
    case WorkerStage::DeviceReadySearching:
        return "still searching the addresses; press Start to use a device found";
    case WorkerStage::Sweeping:
        return "searching every line setting; wait for the end";
    case WorkerStage::DeviceReady:
        return "a device is found; press Start to use it";
    case WorkerStage::Stopped:
        break;
    }
    // Reached only for Stopped.
    return "the device link has stopped (the log says why); restart the program";
}

// Why Start is greyed; empty when it works.
std::string StartGreyedBecause(WorkerStage stage, bool started) {
    // "Already started" takes precedence over every stage.
    if (started)
        return "already started";
    switch (stage) {
    case WorkerStage::AwaitingSearch:
        return "no device found yet; press Search first";
    case WorkerStage::DeviceReadySearching:
    case WorkerStage::DeviceReady:
        return "";
    case WorkerStage::Stopped:
        // Stopped reuses Search's reason, so both buttons give the same one.
        return SearchGreyedBecause(stage, started);
    // Covers ScanningPorts, Searching and Sweeping.
    default:
        return "no device found yet; wait for the search";
    }
}

// For example Hint("Start", "already started") gives "Start: already started"; an empty reason
// leaves just the caption.
std::string Hint(const std::string& caption, const std::string& greyedBecause) {
    return greyedBecause.empty() ? caption : caption + ": " + greyedBecause;
}

} // namespace

WindowControls::WindowControls(ProgramCore& core, FormView& view, OperatorControls::OpenBrowser openBrowser)
    : core_(core), view_(view), openBrowser_(std::move(openBrowser)),
      controls_(
          core.Exchange(), core.Roster(), [&view](const std::string& line) { view.AddLogLine(line); }, openBrowser_),
      host_(view, [this](WorkerStage stage) { StageReached(stage); }) {
    // The entry with an empty caption and no action separates Exit from the others.
    view_.SetTrayMenu({{"Open", [this] { ActOpenClick(); }},
                       {"Open web page", [this] { OpenWebPage(); }},
                       {"", nullptr},
                       {"Exit", [this] { view_.Close(); }}});
    // The icon shows from creation; only a change of the option hides it.
    view_.SetTrayIcon(true);
    view_.SetChecked(FormControl::CheckBoxTray, core.TrayAtStart());
    view_.StartTicks([this] { TimerTimer(); });
    // Sets both buttons from the initial stage before the worker reports any.
    ShowOffer();
}

void WindowControls::StageReached(WorkerStage stage) {
    stage_ = stage;
    ShowOffer();
}

void WindowControls::ShowOffer() {
    const std::string search = SearchGreyedBecause(stage_, controls_.Started());
    const std::string start = StartGreyedBecause(stage_, controls_.Started());
    view_.SetEnabled(FormControl::BtnSearch, search.empty(), Hint("Search", search));
    view_.SetEnabled(FormControl::BtnStart, start.empty(), Hint("Start", start));
}

void WindowControls::Reported(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        view_.ShowReport(e.what());
    }
}

void WindowControls::FormCreate(WorkerOptions options) {
    // The worker's sweep question is put to the operator as a yes/no dialog.
    options.offerSweep = [this](const std::string& question) { return view_.AskYesNo(question); };
    options.searchAgain = true;
    Reported([this, &options] {
        core_.Create(host_, std::move(options));
        // The server address is set only after Create, which decides the HTTP port.
        controls_.SetServerAddress(LocalServerAddress(core_.HttpPort()));
        for (const std::string& note : core_.StartNotes())
            view_.AddLogLine(note);
    });
    // Outside Reported, so the window is shown even when Create throws.
    view_.Place(WindowPlace::Shown);
}

// The worker takes the new line, or the gateway, when it next opens the
// port. Detect leaves the line as it is: the sweep tries it first and keeps
// the one it finds. A gateway leaves the line as it is too: it sets its
// serial side itself.
void WindowControls::Button1Click() {
    Reported([this] {
        // The port box is read before the dialog, so the Detect checks and the gateway clearing
        // use the text it held then.
        const std::string port = view_.Text(FormControl::PortBox);
        const SerialDialogAnswer answer =
            view_.ShowSerialDialog(PreselectedDialogTexts(core_.Exchange().Line()), PreselectedGatewayFields(port));
        switch (answer.button) {
        case SerialDialogAnswer::Button::Cancel:
            return;
        case SerialDialogAnswer::Button::Detect:
            // The checks run in order: search offered, port not empty, port not a gateway; only
            // when all pass is Detect requested.
            if (!SearchOffered())
                view_.AddLogLine(Hint("Detect", SearchGreyedBecause(stage_, controls_.Started())));
            else if (port.empty())
                view_.AddLogLine(kNoPortToDetect);
            else if (IsGatewayName(port))
                view_.AddLogLine(kNoDetectThroughGateway);
            else
                core_.Exchange().RequestDetect();
            return;
        case SerialDialogAnswer::Button::Ok:
            break;
        }
        // A gateway choice skips the line settings entirely.
        if (answer.gateway.chosen) {
            ChooseGateway(answer.gateway);
            return;
        }
        // A gateway name left in the port box is cleared, so the operator must pick a serial port
        // for the chosen line.
        if (IsGatewayName(port)) {
            view_.SetText(FormControl::PortBox, "");
            view_.AddLogLine(kChooseSerialPort);
        }
        const LineSettings line = ChosenLine(answer.texts);
        core_.Exchange().SetLine(line);
        view_.SetText(FormControl::Label3, LineSummary(answer.texts));
        // Saved last: if saving throws, the line is already in use and the label already shows it.
        core_.SaveLine(line);
    });
}

void WindowControls::ChooseGateway(const GatewayFields& fields) {
    const auto chosen = ChosenGateway(fields);
    // ChosenGateway gives either the reason for a refusal or a gateway name.
    if (const auto* why = std::get_if<std::string>(&chosen)) {
        view_.AddLogLine(*why);
        return;
    }
    const GatewayName& gateway = std::get<GatewayName>(chosen);
    const std::string name = GatewayText(gateway);
    view_.SetText(FormControl::PortBox, name);
    view_.AddLogLine("Port " + PrintableText(name) + " (" + ModeText(gateway.mode) + ")" +
                     (SearchOffered() ? ": press 'Search' to find the devices behind it" : ""));
    core_.RememberPort(name);
}

void WindowControls::BtnSearchClick() {
    // Ignored unless Search is offered at the current stage.
    if (SearchOffered())
        core_.Exchange().RequestSearch();
}

void WindowControls::BtnStartClick() {
    Reported([this] {
        // If Start throws, the buttons and the window stay as they were, and Reported shows why.
        controls_.Start(view_.Text(FormControl::AdrBox));
        ShowOffer();
        HideWindow();
    });
}

void WindowControls::AdrBoxChange() {
    Reported([this] { controls_.AddressChanged(view_.Text(FormControl::AdrBox)); });
}

// Enter acts as Start when Start is offered, else as Search, else logs why Start is greyed.
void WindowControls::AdrBoxEnter() {
    if (StartOffered())
        BtnStartClick();
    else if (SearchOffered())
        BtnSearchClick();
    else
        view_.AddLogLine(Hint("Start", StartGreyedBecause(stage_, controls_.Started())));
}

void WindowControls::TimerTimer() {
    // The close serves the view's events while it runs, so ticks can arrive then; they are
    // skipped.
    if (closing_)
        return;
    // A true result shows the window and cancels any pending hide.
    if (controls_.Tick()) {
        hideCountdown_ = -1;
        view_.Place(WindowPlace::Shown);
    }
    if (const auto told = controls_.DeviceTold()) {
        view_.AddLogLine(*told);
        view_.SetText(FormControl::Image1, *told);
    }
    // Runs on every tick once the device is started.
    if (controls_.Started())
        Reported([this] { core_.RememberFoundDevice(); });
    // -1 means no hide is pending. After ActOpenClick sets N, the next N ticks count down to 0 and
    // the tick after that hides the window, N + 1 ticks in all.
    if (hideCountdown_ > 0) {
        --hideCountdown_;
    } else if (hideCountdown_ == 0) {
        hideCountdown_ = -1;
        HideWindow();
    }
}

void WindowControls::ActOpenClick() {
    // Opening from the tray shows the window and arms the countdown, so it hides again by itself.
    hideCountdown_ = kHideTicks;
    view_.Place(WindowPlace::Shown);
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
    // Each repaint while started rearms the countdown, putting off a pending hide; before Start it
    // does nothing.
    if (controls_.Started())
        hideCountdown_ = kHideTicks;
}

bool WindowControls::FormCloseQuery() {
    // A second close request during the close is refused.
    if (closing_)
        return false;
    closing_ = true;
    bool closed = false;
    Reported([this, &closed] {
        // The window repaints and the worker's other calls still apply in
        // the pause, but its synchronised calls wait.
        const auto pause = [this](std::chrono::milliseconds span) {
            // Hold makes the worker's synchronised calls wait during the pause while the view
            // keeps serving.
            host_.Hold();
            view_.KeepServing(span);
            host_.Release();
        };
        const auto serveUntil = [this](const std::function<bool()>& done) {
            while (!done())
                view_.KeepServing(kFinishCheck);
        };
        // The tray option is passed so the core can act on it as it closes.
        core_.Close(view_.Checked(FormControl::CheckBoxTray), {pause, serveUntil});
        closed = true;
    });
    // Cleared even when Close threw, so the window can be closed again; closed stays false in that
    // case and the close is refused.
    closing_ = false;
    return closed;
}

void WindowControls::HideWindow() {
    // The window goes to the tray only when the option is on and the icon can be shown; otherwise
    // it is minimised.
    if (view_.Checked(FormControl::CheckBoxTray) && view_.SetTrayIcon(true))
        view_.Place(WindowPlace::InTray);
    else
        view_.Place(WindowPlace::Minimised);
}

} // namespace qvm
