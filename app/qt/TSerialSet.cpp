#include "TSerialSet.h"

#include "FormFont.h"
#include "SerialDialogLists.h"

namespace qvm {
namespace {

template <std::size_t N>
QComboBox* List(QWidget* dialog, int left, int top, const std::array<const char*, N>& entries) {
    auto* list = new QComboBox(dialog);
    list->setGeometry(left, top, 78, 21);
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
    button->setAutoDefault(false);
    return button;
}

void SelectText(QComboBox* list, const std::string& text) {
    list->setCurrentIndex(text.empty() ? -1 : list->findText(QString::fromStdString(text)));
}

} // namespace

TSerialSet::TSerialSet(QWidget* mainWindow) : QDialog(mainWindow) {
    setWindowTitle("Serial");
    setFont(FormFont());
    setFixedSize(254, 157);

    Label1 = Caption(this, "Baud rate:", 32, 16);
    LabelParity = Caption(this, "Parity:", 144, 16);
    LabelStop = Caption(this, "Stop bits:", 32, 62);
    LabelSize = Caption(this, "Data:", 144, 62);
    ComboBoxBaud = List(this, 32, 35, kBaudEntries);
    ComboBoxParita = List(this, 144, 35, kParityEntries);
    ComboBoxStop = List(this, 32, 81, kStopEntries);
    ComboBoxData = List(this, 144, 81, kDataEntries);
    ButtonDetect = Button(this, "Detect", 16);
    ButtonDetect->setToolTip("Find the device whatever its line settings");
    Button1 = Button(this, "Cancel", 99);
    Button2 = Button(this, "OK", 182);
    connect(ButtonDetect, &QPushButton::clicked, this, [this] { done(kDetect); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);

    setTabOrder(ComboBoxBaud, ComboBoxParita);
    setTabOrder(ComboBoxParita, ComboBoxStop);
    setTabOrder(ComboBoxStop, ComboBoxData);
    setTabOrder(ComboBoxData, ButtonDetect);
    setTabOrder(ButtonDetect, Button1);
    setTabOrder(Button1, Button2);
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

} // namespace qvm
