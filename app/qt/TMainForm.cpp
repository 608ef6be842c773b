#include "TMainForm.h"

#include "FormFont.h"
#include "FormPictures.h"
#include "LocalText.h"
#include "SerialDialogLists.h"
#include "ServerAddress.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTextCharFormat>
#include <QTextCursor>

namespace qvm {
namespace {

QToolButton* ToolButton(QWidget* bar, int left, const QString& hint, const QIcon& picture) {
    auto* button = new QToolButton(bar);
    button->setGeometry(left, 0, 48, 48);
    button->setToolTip(hint);
    button->setIcon(picture);
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    return button;
}

QComboBox* EditableBox(QWidget* parent, const QRect& place) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setGeometry(place);
    return box;
}

} // namespace

TMainForm::TMainForm(ExchangeArea& exchange)
    : exchange_(exchange), calls_([this](std::function<void()> op) { Post(std::move(op)); }) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle("QVM Configurator via Modbus RTU");
    setFont(FormFont());
    setFixedSize(451, 253);

    Image1 = new QLabel(this);
    Image1->setGeometry(343, 8, 100, 50);
    Image1->setScaledContents(true);
    Image1->setPixmap(PicturePixmap(DevicePicture()));

    Gauge = new QProgressBar(this);
    Gauge->setGeometry(271, 169, 172, 10);
    Gauge->setRange(1, 256);
    Gauge->setValue(1);
    Gauge->setTextVisible(false);
    QPalette bar = Gauge->palette();
    bar.setColor(QPalette::Highlight, Qt::blue);
    Gauge->setPalette(bar);

    GroupBox1 = new QGroupBox("Log window:", this);
    GroupBox1->setGeometry(8, 8, 257, 240);
    LogWindow = new QPlainTextEdit(GroupBox1);
    LogWindow->setGeometry(16, 18, 225, 183);
    LogWindow->setReadOnly(true);
    LogWindow->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LogWindow->setMaximumBlockCount(kLogLines);
    LogWindow->setPlainText("Web settings v. 1.05");
    LogWindow->viewport()->setMouseTracking(true);
    LogWindow->viewport()->installEventFilter(this);
    CheckBoxTray = new QCheckBox("Minimize to System Tray", GroupBox1);
    CheckBoxTray->setGeometry(35, 212, 150, 17);

    GroupBox2 = new QGroupBox("Serial port:", this);
    GroupBox2->setGeometry(271, 64, 172, 89);
    Label3 = new QLabel("19200, E,8,1", GroupBox2);
    Label3->setGeometry(16, 63, 145, 13);
    PortBox = EditableBox(GroupBox2, QRect(8, 25, 97, 21));
    Button1 = new QPushButton("...", GroupBox2);
    Button1->setGeometry(128, 25, 22, 22);
    Button1->setToolTip("Parameters...");

    GroupBox3 = new QGroupBox("ID:", this);
    GroupBox3->setGeometry(271, 8, 66, 50);
    AdrBox = EditableBox(GroupBox3, QRect(8, 18, 48, 21));
    AdrBox->setEditText("0");

    ToolBar1 = new QWidget(this);
    ToolBar1->setGeometry(271, 200, 172, 48);
    BtnSearch = ToolButton(ToolBar1, 0, "Search", PictureIcon(SearchPicture()));
    BtnStart = ToolButton(ToolBar1, 62, "Start", PictureIcon(StartPicture()));
    BtnStop = ToolButton(ToolBar1, 124, "Exit", PictureIcon(ExitPicture()));
    BtnSearch->setEnabled(false);
    BtnStart->setEnabled(false);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TMainForm::AddLogLine(const std::string& text) {
    const auto link = LocalServerAddressIn(text);
    if (!link) {
        LogWindow->appendPlainText(Wide(text));
        return;
    }
    LogWindow->appendPlainText(Wide(text.substr(0, link->offset)));
    const QString address = Wide(text.substr(link->offset, link->length));
    QTextCharFormat linkFormat;
    linkFormat.setAnchor(true);
    linkFormat.setAnchorHref(address);
    linkFormat.setForeground(LogWindow->palette().link());
    linkFormat.setFontUnderline(true);
    QTextCursor end(LogWindow->document());
    end.movePosition(QTextCursor::End);
    end.insertText(address, linkFormat);
    // The plain format again, for the rest of the line and the lines after it.
    end.insertText(Wide(text.substr(link->offset + link->length)), QTextCharFormat());
    end.setCharFormat(QTextCharFormat());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched != LogWindow->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        LogWindow->viewport()->setCursor(
            LogWindow->anchorAt(move->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto* click = static_cast<QMouseEvent*>(event);
        if (click->button() == Qt::LeftButton && !LogWindow->anchorAt(click->position().toPoint()).isEmpty() &&
            onLogLink)
            onLogLink();
    }
    return false;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (onCloseQuery && !onCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    if (onClose)
        onClose();
}

void TMainForm::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (onPaint)
        onPaint();
}

void TMainForm::Post(std::function<void()> op) { QMetaObject::invokeMethod(this, std::move(op), Qt::QueuedConnection); }

template <class R>
R TMainForm::Answer(const std::function<R()>& read) {
    R value{};
    QMetaObject::invokeMethod(
        this, [&] { value = read(); }, Qt::BlockingQueuedConnection);
    return value;
}

// Queued rather than blocking, so that a hold can keep the call back while
// the worker waits for it.
void TMainForm::Synchronize(const std::function<void()>& call) { calls_.Synchronize(call); }

void TMainForm::AppendLog(const std::string& text) {
    Post([this, text] {
        QString lines = Wide(text);
        lines.replace("\r\n", "\n");
        LogWindow->appendPlainText(lines);
    });
}

void TMainForm::SetLabel3(const std::string& text) {
    Post([this, text] { Label3->setText(Wide(text)); });
}

void TMainForm::PortBoxAdd(const std::string& item) {
    Post([this, item] { PortBox->addItem(Wide(item)); });
}

void TMainForm::PortBoxSetText(const std::string& text) {
    Post([this, text] { PortBox->setEditText(Wide(text)); });
}

void TMainForm::PortBoxSelectFirst() {
    Post([this] { PortBox->setCurrentIndex(PortBox->count() > 0 ? 0 : -1); });
}

std::string TMainForm::PortBoxText() {
    return Answer<std::string>([this] { return Narrow(PortBox->currentText()); });
}

int TMainForm::PortBoxCount() {
    return Answer<int>([this] { return PortBox->count(); });
}

void TMainForm::AdrBoxClear() {
    Post([this] {
        AdrBox->clear();
        AdrBox->clearEditText();
    });
}

void TMainForm::AdrBoxAdd(const std::string& item) {
    Post([this, item] { AdrBox->addItem(Wide(item)); });
}

void TMainForm::AdrBoxSelectFirst() {
    Post([this] { AdrBox->setCurrentIndex(AdrBox->count() > 0 ? 0 : -1); });
}

int TMainForm::AdrBoxCount() {
    return Answer<int>([this] { return AdrBox->count(); });
}

// Called only inside a synchronised call, that is on the main thread.
std::string TMainForm::AdrBoxText() { return Narrow(AdrBox->currentText()); }

void TMainForm::SetGaugeMinimum(int value) {
    Post([this, value] { Gauge->setMinimum(value); });
}

void TMainForm::SetGaugeMaximum(int value) {
    Post([this, value] { Gauge->setMaximum(value); });
}

void TMainForm::SetGaugeProgress(int value) {
    Post([this, value] {
        // A progress bar ignores a value below its minimum; reset empties it.
        if (value < Gauge->minimum())
            Gauge->reset();
        else
            Gauge->setValue(value);
    });
}

void TMainForm::EnableSearch(bool enabled) {
    Post([this, enabled] { BtnSearch->setEnabled(enabled); });
}

void TMainForm::EnableStart(bool enabled) {
    Post([this, enabled] { BtnStart->setEnabled(enabled); });
}

SerialDialogTexts TMainForm::DialogTexts() {
    return Answer<SerialDialogTexts>([this] { return PreselectedDialogTexts(exchange_.Line()); });
}

} // namespace qvm
