#pragma once

#include "GatewayChoice.h"
#include "WorkerHost.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace qvm {

// The serial parameters dialog: four drop-down lists for the line's baud
// rate, parity, stop bits and data bits, beside them the choice between the
// serial line and a network gateway (host, port and mode), with Detect
// (find the device's line instead), Cancel and OK. With the gateway chosen
// the lists and Detect are greyed and the dialog says why; OK closes it only
// when the gateway's fields give a gateway, else it says what is wrong.
class TSerialSet : public QDialog {
public:
    // exec()'s result after Detect.
    static constexpr int kDetect = 2;

    explicit TSerialSet(QWidget* mainWindow);

    // Selects the entries with these texts; an empty text selects none.
    void Select(const SerialDialogTexts& texts);
    // The selected entries' texts.
    SerialDialogTexts Texts() const;
    // Shows the port choice and its fields.
    void SelectGateway(const GatewayFields& fields);
    // The port choice and its fields as typed.
    GatewayFields Gateway() const;

    QLabel* Label1;
    QLabel* LabelParity;
    QLabel* LabelStop;
    QLabel* LabelSize;
    QComboBox* ComboBoxBaud;
    QComboBox* ComboBoxParita;
    QComboBox* ComboBoxStop;
    QComboBox* ComboBoxData;
    QRadioButton* RadioSerial;
    QRadioButton* RadioGateway;
    QLineEdit* EditHost;
    QLineEdit* EditPort;
    QComboBox* ComboBoxMode;
    QLabel* LabelReason; // why the lists are greyed, or why OK did not close
    QPushButton* ButtonDetect;
    QPushButton* Button1;
    QPushButton* Button2;

private:
    // The lists and Detect as the port choice allows, the reason shown.
    void ShowChoice();
    void OkClicked();
};

} // namespace qvm
