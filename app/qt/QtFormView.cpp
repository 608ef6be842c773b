/*
 * Adapts the Qt main window to the FormView interface that the form's behaviour drives. Controls
 * are named by FormControl and mapped to the form's widgets through a fixed table, and texts pass
 * through the locale encoding. Operator actions reach the WindowControls handlers once Connect has
 * run. The view owns the tray icon, its menu, the serial dialog and the tick timer, and it holds
 * the form by reference, so the form must outlive it.
 */
#include "QtFormView.h"

#include "LocalText.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>

#include <array>

namespace qvm {
namespace {

using namespace std::chrono_literals;

constexpr auto kTickInterval = 1000ms;

} // namespace

// Runs the event loop for at least span, leaving the operator's input for
// later. Qt's timers may fire a little early, hence the deadline.
void QtFormView::KeepServing(std::chrono::milliseconds span) {
    // The deadline is fixed once, and each round waits only for what is left. Rounding up keeps a
    // sub-millisecond rest from ending early: 0.3 ms left becomes 1 ms and one more round.
    const auto deadline = std::chrono::steady_clock::now() + span;
    for (auto left = span; left > 0ms;
         left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())) {
        QEventLoop loop;
        QTimer::singleShot(left, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

void QtFormView::Post(std::function<void()> op) {
    // The call is queued on the form, so op runs from the event loop after the current handler
    // returns, even when Post is called on the main thread.
    QMetaObject::invokeMethod(&form_, std::move(op), Qt::QueuedConnection);
}

void ShowFailure(QWidget* parent, const std::string& message) {
    QMessageBox::critical(parent, "QVM Configurator", Wide(message));
}

QtFormView::QtFormView(TMainForm& form) : form_(form), serialSet_(&form) {
    // The tool tip copies the form's title as it is at construction.
    trayIcon_.setIcon(form.style()->standardIcon(QStyle::SP_ComputerIcon));
    trayIcon_.setToolTip(form.windowTitle());
    trayIcon_.setContextMenu(&popupMenu_);
    // Debian's default desktop shows no tray icons.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        form.CheckBoxTray->setToolTip("This desktop has no system tray: the window minimises to the task bar instead");
}

// An empty caption makes a separator. Items are appended, so a second call adds to the earlier
// entries.
void QtFormView::SetTrayMenu(std::vector<TrayMenuItem> items) {
    for (TrayMenuItem& item : items) {
        if (item.caption.empty())
            popupMenu_.addSeparator();
        else
            QObject::connect(popupMenu_.addAction(Wide(item.caption)), &QAction::triggered, std::move(item.chosen));
    }
}

// Every handler captures controls by reference, so controls must stay alive as long as the form
// can emit signals or call its hooks.
void QtFormView::Connect(WindowControls& controls) {
    QObject::connect(&trayIcon_, &QSystemTrayIcon::activated,
                     [&controls](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::DoubleClick)
                             controls.ActOpenClick();
                     });

    QObject::connect(form_.Button1, &QPushButton::clicked, [&controls] { controls.Button1Click(); });
    QObject::connect(form_.BtnSearch, &QToolButton::clicked, [&controls] { controls.BtnSearchClick(); });
    QObject::connect(form_.BtnStart, &QToolButton::clicked, [&controls] { controls.BtnStartClick(); });
    // Stop goes through close(), so the close query hook still decides whether the window closes.
    QObject::connect(form_.BtnStop, &QToolButton::clicked, [this] { form_.close(); });
    // The operator's edits and picks only, not the worker's filling of the box.
    QObject::connect(form_.AdrBox->lineEdit(), &QLineEdit::textEdited, [&controls] { controls.AdrBoxChange(); });
    QObject::connect(form_.AdrBox, &QComboBox::textActivated, [&controls] { controls.AdrBoxChange(); });
    QObject::connect(form_.CheckBoxTray, &QCheckBox::toggled, [&controls] { controls.CheckBoxTrayClick(); });
    form_.onPaint = [&controls] { controls.FormPaint(); };
    form_.onLogLink = [&controls] { controls.OpenWebPage(); };
    form_.onAdrBoxEnter = [&controls] { controls.AdrBoxEnter(); };
    form_.onCloseQuery = [&controls] { return controls.FormCloseQuery(); };
}

// The enum's value is the index, so the table's order must follow FormControl. std::array::at
// throws std::out_of_range past the seventh entry.
QWidget* QtFormView::Widget(FormControl control) const {
    const std::array<QWidget*, 7> widgets{form_.PortBox,   form_.AdrBox,       form_.Label3, form_.BtnSearch,
                                          form_.BtnStart, form_.CheckBoxTray, form_.Image1};
    return widgets.at(static_cast<std::size_t>(control));
}

std::string QtFormView::Text(FormControl control) {
    QWidget* widget = Widget(control);
    if (const auto* box = qobject_cast<QComboBox*>(widget))
        return Narrow(box->currentText());
    if (const auto* label = qobject_cast<QLabel*>(widget))
        return Narrow(label->text());
    return Narrow(qobject_cast<QAbstractButton*>(widget)->text());
}

void QtFormView::SetText(FormControl control, const std::string& text) {
    QWidget* widget = Widget(control);
    // Image1 is also a label, so it is tested first and its text becomes its tool tip. Buttons and
    // the check box ignore SetText.
    if (control == FormControl::Image1)
        widget->setToolTip(Wide(text));
    else if (auto* box = qobject_cast<QComboBox*>(widget))
        box->setEditText(Wide(text));
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(Wide(text));
}

// clear() also empties the edit text, so the typed text is saved and put back, even when it is not
// among the new items.
void QtFormView::SetItems(FormControl control, const std::vector<std::string>& items) {
    auto* box = qobject_cast<QComboBox*>(Widget(control));
    const QString text = box->currentText();
    box->clear();
    for (const std::string& item : items)
        box->addItem(Wide(item));
    box->setEditText(text);
}

bool QtFormView::Checked(FormControl control) {
    const auto* button = qobject_cast<QAbstractButton*>(Widget(control));
    return button && button->isChecked();
}

void QtFormView::SetChecked(FormControl control, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(Widget(control)))
        button->setChecked(checked);
}

void QtFormView::SetEnabled(FormControl control, bool enabled, const std::string& hint) {
    QWidget* widget = Widget(control);
    widget->setEnabled(enabled);
    widget->setToolTip(Wide(hint));
}

void QtFormView::SetProgress(int done, int total) {
    // A progress bar ignores a value below its minimum; reset empties it.
    form_.Gauge->setRange(0, std::max(total, 1));
    // For example, total 0 gives a range of 0..1 and an empty bar, while 3 of 8 fills three
    // eighths.
    if (total == 0)
        form_.Gauge->reset();
    else
        form_.Gauge->setValue(done);
}

void QtFormView::Place(WindowPlace place) {
    switch (place) {
    case WindowPlace::Shown:
        form_.showNormal();
        form_.raise();
        form_.activateWindow();
        return;
    case WindowPlace::InTray:
        form_.hide();
        return;
    case WindowPlace::Minimised:
        form_.showMinimized();
        return;
    }
}

// True only when the icon was asked for and a tray exists to show it.
bool QtFormView::SetTrayIcon(bool present) {
    trayIcon_.setVisible(present);
    return present && QSystemTrayIcon::isSystemTrayAvailable();
}

// Loads the dialog, runs it modally and maps its result code. OK returns the line and gateway
// settings, Detect returns empty fields, and Cancel or closing returns a default-constructed
// answer.
SerialDialogAnswer QtFormView::ShowSerialDialog(const SerialDialogTexts& preselected, const GatewayFields& gateway) {
    serialSet_.Select(preselected);
    serialSet_.SelectGateway(gateway);
    switch (serialSet_.exec()) {
    case QDialog::Accepted:
        return {SerialDialogAnswer::Button::Ok, serialSet_.Texts(), serialSet_.Gateway()};
    case TSerialSet::kDetect:
        return {SerialDialogAnswer::Button::Detect, {}, {}};
    default:
        return {};
    }
}

bool QtFormView::AskYesNo(const std::string& question) {
    return QMessageBox::question(&form_, form_.windowTitle(), Wide(question)) == QMessageBox::Yes;
}

void QtFormView::ShowReport(const std::string& message) { ShowFailure(&form_, message); }

// Each call adds one more connection and restarts the timer, so two calls run both ticks.
void QtFormView::StartTicks(std::function<void()> tick) {
    QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
    timer_.start(kTickInterval);
}

} // namespace qvm
