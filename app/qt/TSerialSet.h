#pragma once

#include "LineSettings.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <string>

namespace qvm {

// The serial parameters dialog: four drop-down lists for the line's baud
// rate, parity, stop bits and data bits, with Cancel and OK.
class TSerialSet : public QDialog {
public:
    explicit TSerialSet(QWidget* mainWindow);

    // Selects the entries that show line: an unlisted baud rate selects
    // "9600", unlisted data bits "8"; a parity or stop-bits code with no
    // entry leaves that list without a selection.
    void Preselect(const LineSettings& line);
    // The line the selected entries give; an unselected parity or stop-bits
    // list gives 255.
    LineSettings Chosen() const;
    // The lists' texts as "19200,Even,8,1": baud, parity, data bits, stop bits.
    std::string LineSummary() const;

    QLabel* Label1;
    QLabel* LabelParity;
    QLabel* LabelStop;
    QLabel* LabelSize;
    QComboBox* ComboBoxBaud;
    QComboBox* ComboBoxParita;
    QComboBox* ComboBoxStop;
    QComboBox* ComboBoxData;
    QPushButton* Button1;
    QPushButton* Button2;
};

} // namespace qvm
