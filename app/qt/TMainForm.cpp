/*
 * Builds the fixed-size main window with widgets at absolute pixel positions and exposes them,
 * with the hooks, for outside wiring. The log's viewport is filtered here: the cursor becomes a
 * hand over links, and a left click on one calls onLogLink. AddLogLine turns the local server
 * address in a line into such a link. Close and paint events go to the hooks, and onCloseQuery can
 * veto closing.
 */
#include "TMainForm.h"

#include "FormFont.h"
#include "FormPictures.h"
#include "LocalText.h"
#include "ServerAddress.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTextCharFormat>
#include <QTextCursor>

namespace qvm {
namespace {

QToolButton* ToolButton(QWidget* bar, int left, const QString& hint, const QIcon& picture) {
    auto* button = new QToolButton(bar);
    // Each button is a 48-pixel square at its left offset, with a 32-pixel icon that stays flat
    // until hovered.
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
    // Enter takes the typed text as it is, adding no entry to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setGeometry(place);
    return box;
}

} // namespace

TMainForm::TMainForm() {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle("QVM Configurator via Modbus RTU");
    setFont(FormFont());
    // Every child below has a hard-coded geometry inside this fixed size.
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
    // Mouse tracking delivers moves with no button pressed, so the cursor can change on hover
    // alone.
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
    // The guard keeps an unwired form from calling an empty std::function, which would throw
    // std::bad_function_call.
    connect(AdrBox->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (onAdrBoxEnter)
            onAdrBoxEnter();
    });

    ToolBar1 = new QWidget(this);
    ToolBar1->setGeometry(271, 200, 172, 48);
    BtnSearch = ToolButton(ToolBar1, 0, "Search", PictureIcon(SearchPicture()));
    BtnStart = ToolButton(ToolBar1, 62, "Start", PictureIcon(StartPicture()));
    BtnStop = ToolButton(ToolBar1, 124, "Exit", PictureIcon(ExitPicture()));
    BtnSearch->setEnabled(false);
    BtnStart->setEnabled(false);

    // Centres the window on the primary screen's available area, and is skipped when there is no
    // screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TMainForm::AddLogLine(const std::string& text) {
    // With an address, the text before it starts a new block, and the address and the rest go onto
    // the end of that block. For example, offset 5 and length 10 in a 20-character line give
    // characters 0 to 4 plain, 5 to 14 linked and 15 to 19 plain.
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
    // Only the log's viewport is handled here; other objects go to the base class.
    if (watched != LogWindow->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        // anchorAt is empty off a link, so the hand shows only over a link's text.
        LogWindow->viewport()->setCursor(
            LogWindow->anchorAt(move->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto* click = static_cast<QMouseEvent*>(event);
        if (click->button() == Qt::LeftButton && !LogWindow->anchorAt(click->position().toPoint()).isEmpty() &&
            onLogLink)
            onLogLink();
    }
    // Returning false lets the log still handle every event, so selection and scrolling keep
    // working.
    return false;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (onCloseQuery && !onCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    // onClose runs only after acceptance, so a vetoed close never reaches it.
    if (onClose)
        onClose();
}

void TMainForm::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (onPaint)
        onPaint();
}

} // namespace qvm
