#pragma once

#include "FormView.h"

#include <windows.h>

namespace qvm {

// The serial parameters dialog: four drop-down lists for the line's baud
// rate, parity, stop bits and data bits, with Detect (find the device's line
// instead), Cancel and OK; modal over the main window.
class TSerialSet {
public:
    // Shows the dialog over owner with the entries of these texts selected
    // (an empty text selects none); the close box is Cancel.
    SerialDialogAnswer Show(HWND owner, const SerialDialogTexts& preselected);

    HWND ComboBoxBaud = nullptr;
    HWND ComboBoxParita = nullptr;
    HWND ComboBoxStop = nullptr;
    HWND ComboBoxData = nullptr;
    HWND ButtonDetect = nullptr;
    HWND Button1 = nullptr; // Cancel
    HWND Button2 = nullptr; // OK

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void Create(HWND dialog);
    SerialDialogTexts Texts() const;

    SerialDialogTexts preselected_;
    SerialDialogTexts chosen_;
};

} // namespace qvm
