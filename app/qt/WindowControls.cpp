/*
 * Connects the main window's buttons, address box, tray option, tray icon and tray menu to the
 * program core and the operator controls, and drives a one-second timer. Each handler runs inside
 * Reported, so an exception becomes a report and the rest of that handler is skipped. Each tick
 * asks the operator controls whether to bring the window up, and counts hideCountdown_ down to
 * hide it again; opening from the tray, and painting once started, reload that countdown. Closing
 * goes through FormCloseQuery, which serves no readings for a pause, stops the server and the
 * worker, waits for the worker, then saves the tray option.
 */
#include "WindowControls.h"

#include "ServerAddress.h"
#include "SettingsFile.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QStyle>

#include <chrono>
#include <exception>
#include <utility>

namespace qvm {
namespace {

using namespace std::chrono_literals;

// Each timeout runs TimerTimer once, so the hide countdown counts in seconds.
constexpr auto kTimerInterval = 1000ms;
// The close pause: browsers polling the live readings get 9999 meanwhile.
constexpr auto kClosePause = 2000ms;
// The polling step while waiting for the worker to end; short, so the close finishes soon after
// the worker does.
constexpr auto kFinishCheck = 20ms;

// Runs the event loop for at least span, leaving the operator's input for
// later. Qt's timers may fire a little early, hence the deadline.
void KeepServing(std::chrono::milliseconds span) {
    // If a timer fires early, left is recomputed from the deadline and rounded up, so 3.2 ms still
    // left becomes 4 ms and another round runs; the loop ends only once the deadline has passed.
    const auto deadline = std::chrono::steady_clock::now() + span;
    for (auto left = span; left > 0ms;
         left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())) {
        QEventLoop loop;
        // With loop as the timer's context, a pending timeout is dropped when the round's loop is
        // destroyed.
        QTimer::singleShot(left, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        // Clicks and keys stay queued until after the span, while timers, paints and posted calls
        // still run.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

} // namespace

WindowControls::WindowControls(ProgramCore& core, TMainForm& form, Report report,
                               OperatorControls::OpenBrowser openBrowser)
    : core_(core), form_(form), report_(std::move(report)),
      controls_(
          core.Exchange(), core.Image(), [&form](const std::string& line) { form.AddLogLine(line); },
          std::move(openBrowser)),
      serialSet_(&form), showDialog_([](TSerialSet& dialog) { return dialog.exec() == QDialog::Accepted; }) {
    // Loads the dialog with the exchange's current line, so its first showing starts from the
    // settings in use.
    serialSet_.Preselect(core.Exchange().Line());

    trayIcon_.setIcon(form.style()->standardIcon(QStyle::SP_ComputerIcon));
    trayIcon_.setToolTip(form.windowTitle());
    // Exit goes through the form's close, so it passes through the close sequence in
    // FormCloseQuery.
    QObject::connect(popupMenu_.addAction("Open"), &QAction::triggered, [this] { ActOpenClick(); });
    popupMenu_.addSeparator();
    QObject::connect(popupMenu_.addAction("Exit"), &QAction::triggered, [this] { form_.close(); });
    trayIcon_.setContextMenu(&popupMenu_);
    QObject::connect(&trayIcon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            ActOpenClick();
    });
    trayIcon_.show();

    QObject::connect(form.Button1, &QPushButton::clicked, [this] { Button1Click(); });
    QObject::connect(form.BtnSearch, &QToolButton::clicked, [this] { BtnSearchClick(); });
    QObject::connect(form.BtnStart, &QToolButton::clicked, [this] { BtnStartClick(); });
    // Stop closes as Exit does; the worker is stopped by the close sequence, not here.
    QObject::connect(form.BtnStop, &QToolButton::clicked, [this] { form_.close(); });
    // The operator's edits and picks only, not the worker's filling of the box.
    QObject::connect(form.AdrBox->lineEdit(), &QLineEdit::textEdited, [this] { AdrBoxChange(); });
    QObject::connect(form.AdrBox, &QComboBox::textActivated, [this] { AdrBoxChange(); });
    QObject::connect(form.CheckBoxTray, &QCheckBox::toggled, [this] { CheckBoxTrayClick(); });
    form.onPaint = [this] { FormPaint(); };
    form.onCloseQuery = [this] { return FormCloseQuery(); };

    // The icon shows from creation; only a change of the option hides it.
    form.CheckBoxTray->setChecked(core.TrayAtStart());

    QObject::connect(&timer_, &QTimer::timeout, [this] { TimerTimer(); });
    // Started after every connection, so the first tick finds the window fully wired.
    timer_.start(kTimerInterval);
}

// Only std::exception is caught; its message is read as local 8-bit text, and any other exception
// passes on to the caller.
void WindowControls::Reported(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        report_(QString::fromLocal8Bit(e.what()));
    }
}

void WindowControls::FormCreate(WorkerOptions options) {
    Reported([this, &options] {
        // If Create throws, the server address and start warning are skipped, but form_.show()
        // below still runs, being outside Reported.
        core_.Create(form_, std::move(options));
        controls_.SetServerAddress(LocalServerAddress(core_.HttpPort()));
        if (core_.StartWarning())
            form_.AddLogLine(*core_.StartWarning());
    });
    form_.show();
}

// The worker takes the new line when it next opens the port.
void WindowControls::Button1Click() {
    Reported([this] {
        serialSet_.Preselect(core_.Exchange().Line());
        // Cancel leaves the exchange, the label and the saved line untouched.
        if (!showDialog_(serialSet_))
            return;
        const LineSettings line = serialSet_.Chosen();
        core_.Exchange().SetLine(line);
        form_.Label3->setText(QString::fromStdString(serialSet_.LineSummary()));
        // Saved last: if saving throws, the exchange and the label already carry the new line for
        // this run.
        core_.SaveLine(line);
    });
}

void WindowControls::BtnSearchClick() { core_.Exchange().RequestSearch(); }

void WindowControls::BtnStartClick() {
    Reported([this] {
        // If Start throws, the button stays enabled and the window stays up, as the steps after it
        // are skipped.
        controls_.Start(form_.AdrBox->currentText().toLocal8Bit().toStdString());
        form_.BtnStart->setEnabled(false);
        HideWindow();
    });
}

void WindowControls::AdrBoxChange() {
    Reported([this] { controls_.AddressChanged(form_.AdrBox->currentText().toLocal8Bit().toStdString()); });
}

void WindowControls::TimerTimer() {
    // A true Tick brings the window up and cancels any pending hide.
    if (controls_.Tick()) {
        hideCountdown_ = -1;
        ShowWindow();
    }
    // -1 means no hide pending; a positive count drops one per tick and 0 hides: from 2 it goes 1,
    // 0, then hides on the third tick.
    if (hideCountdown_ > 0) {
        --hideCountdown_;
    } else if (hideCountdown_ == 0) {
        hideCountdown_ = -1;
        HideWindow();
    }
}

void WindowControls::ActOpenClick() {
    hideCountdown_ = kHideTicks;
    ShowWindow();
}

void WindowControls::CheckBoxTrayClick() { trayIcon_.setVisible(form_.CheckBoxTray->isChecked()); }

void WindowControls::FormPaint() {
    // Once started, each repaint restarts the countdown, so the window stays up kHideTicks ticks
    // past its last paint.
    if (controls_.Started())
        hideCountdown_ = kHideTicks;
}

// The pause keeps the event loop running, so the window repaints and the
// worker's control operations still apply, but its synchronised calls are
// held back: no decode replaces the 9999 the browsers are getting.
bool WindowControls::FormCloseQuery() {
    // A close asked for during the sequence's own event loops is refused, as the first one is
    // still running.
    if (closing_)
        return false;
    closing_ = true;
    bool closed = false;
    // If any step throws, closed stays false and the window stays open; closing_ is reset, so a
    // later close tries again.
    Reported([this, &closed] {
        ServeNoReadings(core_.Image());
        form_.HoldWorkerCalls();
        KeepServing(kClosePause);
        form_.ReleaseWorkerCalls();
        core_.StopServer();
        core_.RequestWorkerStop();
        // The wait keeps the event loop running, so operations the worker posts while winding down
        // still run.
        while (!core_.WorkerFinished())
            KeepServing(kFinishCheck);
        // Only reached once the worker has finished; an earlier failure leaves the option unsaved.
        core_.SaveTray(form_.CheckBoxTray->isChecked());
        closed = true;
    });
    closing_ = false;
    return closed;
}

void WindowControls::HideWindow() {
    if (form_.CheckBoxTray->isChecked() && QSystemTrayIcon::isSystemTrayAvailable())
        form_.hide();
    else
        form_.showMinimized();
}

void WindowControls::ShowWindow() {
    form_.showNormal();
    form_.raise();
    form_.activateWindow();
}

} // namespace qvm
