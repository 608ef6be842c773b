#pragma once

#include "WorkerHost.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace qvm {

// The serial parameters dialog: four drop-down lists for the line's baud
// rate, parity, stop bits and data bits, with Detect (find the device's line
// instead), Cancel and OK.
class TSerialSet : public QDialog {
public:
    // exec()'s result after Detect.
    static constexpr int kDetect = 2;

    explicit TSerialSet(QWidget* mainWindow);

    // Selects the entries with these texts; an empty text selects none.
    void Select(const SerialDialogTexts& texts);
    // The selected entries' texts.
    SerialDialogTexts Texts() const;

    QLabel* Label1;
    QLabel* LabelParity;
    QLabel* LabelStop;
    QLabel* LabelSize;
    QComboBox* ComboBoxBaud;
    QComboBox* ComboBoxParita;
    QComboBox* ComboBoxStop;
    QComboBox* ComboBoxData;
    QPushButton* ButtonDetect;
    QPushButton* Button1;
    QPushButton* Button2;
};

} // namespace qvm
