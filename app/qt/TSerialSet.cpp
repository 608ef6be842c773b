/*
 * Builds the serial dialog at fixed positions: four line-setting lists on the left, and on the
 * right a choice between serial line and gateway with host, port and mode. ShowChoice enables one
 * side and disables the other on every toggle and after each preset. Select and SelectGateway load
 * values before exec, and Texts and Gateway read them back afterwards. OK accepts only when the
 * gateway is not chosen or its fields pass ChosenGateway; otherwise the reason is shown and the
 * dialog stays open.
 */
#include "TSerialSet.h"

#include "FormFont.h"
#include "LocalText.h"
#include "SerialDialogLists.h"

#include <variant>

namespace qvm {
namespace {

// The gateway's side, right of the lists; the lists keep their places.
constexpr int kGatewayLeft = 262;
constexpr int kGatewayWidth = 226;
// Longer than any host name DNS allows, so that the core says why.
constexpr int kHostMaxLength = 300;
constexpr int kPortMaxLength = 10;

template <std::size_t N>
QComboBox* List(QWidget* dialog, int left, int top, const std::array<const char*, N>& entries) {
    auto* list = new QComboBox(dialog);
    list->setGeometry(left, top, 78, 21);
    // Entries are added in array order, so an entry's index equals its position in the array.
    for (const char* entry : entries)
        list->addItem(entry);
    return list;
}

QLabel* Caption(QWidget* dialog, const char* text, int left, int top) {
    auto* label = new QLabel(text, dialog);
    label->move(left, top);
    return label;
}

QPushButton* Button(QWidget* dialog, const char* caption, int left) {
    auto* button = new QPushButton(caption, dialog);
    button->setGeometry(left, 120, 55, 25);
    // With auto-default off, a button does not become the dialog's default merely by taking focus.
    button->setAutoDefault(false);
    return button;
}

QLineEdit* Edit(QWidget* dialog, int left, int top, int width, int maxLength) {
    auto* edit = new QLineEdit(dialog);
    edit->setGeometry(left, top, width, 21);
    edit->setMaxLength(maxLength);
    return edit;
}

void SelectText(QComboBox* list, const std::string& text) {
    // An empty text clears the selection. A text not in the list also gives -1, because findText
    // returns -1 for no exact match.
    list->setCurrentIndex(text.empty() ? -1 : list->findText(QString::fromStdString(text)));
}

} // namespace

TSerialSet::TSerialSet(QWidget* mainWindow) : QDialog(mainWindow) {
    setWindowTitle("Serial");
    setFont(FormFont());
    // Width is the gateway side's right edge plus a margin: 262 + 226 + 12 = 500 pixels.
    setFixedSize(kGatewayLeft + kGatewayWidth + 12, 157);

    Label1 = Caption(this, "Baud rate:", 32, 16);
    LabelParity = Caption(this, "Parity:", 144, 16);
    LabelStop = Caption(this, "Stop bits:", 32, 62);
    LabelSize = Caption(this, "Data:", 144, 62);
    ComboBoxBaud = List(this, 32, 35, kBaudEntries);
    ComboBoxParita = List(this, 144, 35, kParityEntries);
    ComboBoxStop = List(this, 32, 81, kStopEntries);
    ComboBoxData = List(this, 144, 81, kDataEntries);

    RadioSerial = new QRadioButton("Serial line", this);
    RadioSerial->setGeometry(kGatewayLeft, 8, 100, 18);
    RadioGateway = new QRadioButton("Network gateway", this);
    RadioGateway->setGeometry(kGatewayLeft + 104, 8, kGatewayWidth - 104, 18);
    Caption(this, "Host:", kGatewayLeft, 30);
    EditHost = Edit(this, kGatewayLeft + 40, 28, kGatewayWidth - 40, kHostMaxLength);
    EditHost->setPlaceholderText("name or IP address");
    Caption(this, "Port:", kGatewayLeft, 58);
    EditPort = Edit(this, kGatewayLeft + 40, 56, 50, kPortMaxLength);
    ComboBoxMode = new QComboBox(this);
    ComboBoxMode->setGeometry(kGatewayLeft + 100, 56, kGatewayWidth - 100, 21);
    for (const GatewayName::Mode mode : kGatewayModes)
        ComboBoxMode->addItem(ModeText(mode));
    LabelReason = new QLabel(this);
    LabelReason->setGeometry(kGatewayLeft, 82, kGatewayWidth, 36);
    LabelReason->setWordWrap(true);
    LabelReason->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    ButtonDetect = Button(this, "Detect", 16);
    Button1 = Button(this, "Cancel", 99);
    Button2 = Button(this, "OK", 182);
    // Detect ends exec with kDetect rather than Accepted or Rejected, so the caller can tell it
    // apart.
    connect(ButtonDetect, &QPushButton::clicked, this, [this] { done(kDetect); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button2, &QPushButton::clicked, this, [this] { OkClicked(); });
    // Only the gateway button is watched; the two radio buttons share a parent and exclude each
    // other, so switching either way toggles it.
    connect(RadioGateway, &QRadioButton::toggled, this, [this] { ShowChoice(); });

    setTabOrder(ComboBoxBaud, ComboBoxParita);
    setTabOrder(ComboBoxParita, ComboBoxStop);
    setTabOrder(ComboBoxStop, ComboBoxData);
    setTabOrder(ComboBoxData, RadioSerial);
    setTabOrder(RadioSerial, RadioGateway);
    setTabOrder(RadioGateway, EditHost);
    setTabOrder(EditHost, EditPort);
    setTabOrder(EditPort, ComboBoxMode);
    setTabOrder(ComboBoxMode, ButtonDetect);
    setTabOrder(ButtonDetect, Button1);
    setTabOrder(Button1, Button2);
    // Starts on the serial line with matching enabled states before any preset arrives.
    RadioSerial->setChecked(true);
    ShowChoice();
}

void TSerialSet::Select(const SerialDialogTexts& texts) {
    SelectText(ComboBoxBaud, texts.baud);
    SelectText(ComboBoxParita, texts.parity);
    SelectText(ComboBoxStop, texts.stopBits);
    SelectText(ComboBoxData, texts.dataBits);
}

SerialDialogTexts TSerialSet::Texts() const {
    return {ComboBoxBaud->currentText().toStdString(), ComboBoxParita->currentText().toStdString(),
            ComboBoxData->currentText().toStdString(), ComboBoxStop->currentText().toStdString()};
}

void TSerialSet::SelectGateway(const GatewayFields& fields) {
    (fields.chosen ? RadioGateway : RadioSerial)->setChecked(true);
    EditHost->setText(Wide(fields.host));
    EditPort->setText(Wide(fields.port));
    // Any mode other than the first entry of kGatewayModes selects the second list entry.
    ComboBoxMode->setCurrentIndex(fields.mode == kGatewayModes[0] ? 0 : 1);
    ShowChoice();
}

GatewayFields TSerialSet::Gateway() const {
    // An index of -1, meaning no selection, reads as the first mode.
    const int mode = ComboBoxMode->currentIndex();
    return {RadioGateway->isChecked(), Narrow(EditHost->text()), Narrow(EditPort->text()),
            kGatewayModes.at(mode < 0 ? 0 : static_cast<std::size_t>(mode))};
}

void TSerialSet::ShowChoice() {
    const bool gateway = RadioGateway->isChecked();
    // Line settings and Detect apply only to a serial line, and host, port and mode only to a
    // gateway, so exactly one set is enabled.
    for (QWidget* line : {static_cast<QWidget*>(ComboBoxBaud), static_cast<QWidget*>(ComboBoxParita),
                          static_cast<QWidget*>(ComboBoxStop), static_cast<QWidget*>(ComboBoxData),
                          static_cast<QWidget*>(ButtonDetect)})
        line->setEnabled(!gateway);
    for (QWidget* field :
         {static_cast<QWidget*>(EditHost), static_cast<QWidget*>(EditPort), static_cast<QWidget*>(ComboBoxMode)})
        field->setEnabled(gateway);
    ButtonDetect->setToolTip(gateway ? kNoDetectThroughGateway : "Find the device whatever its line settings");
    // This label is also where OkClicked writes a refusal, so switching the choice replaces any
    // earlier refusal.
    LabelReason->setText(gateway ? kLinesSetInGateway : "");
}

void TSerialSet::OkClicked() {
    // With the serial line chosen, OK accepts at once. For a gateway, a string in ChosenGateway's
    // result is the refusal, which is shown while the dialog stays open.
    if (const GatewayFields fields = Gateway(); fields.chosen) {
        const auto chosen = ChosenGateway(fields);
        if (const auto* why = std::get_if<std::string>(&chosen)) {
            LabelReason->setText(Wide(*why));
            return;
        }
    }
    accept();
}

} // namespace qvm
