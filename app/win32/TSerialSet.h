#pragma once

#include "WorkerHost.h"

#include <windows.h>

#include <optional>

namespace qvm {

// The serial parameters dialog: four drop-down lists for the line's baud
// rate, parity, stop bits and data bits, with Cancel and OK; modal over the
// main window.
class TSerialSet {
public:
    // Shows the dialog over owner with the entries of these texts selected
    // (an empty text selects none); the selected texts on OK, nothing on
    // Cancel or the close box.
    std::optional<SerialDialogTexts> Show(HWND owner, const SerialDialogTexts& preselected);

    HWND ComboBoxBaud = nullptr;
    HWND ComboBoxParita = nullptr;
    HWND ComboBoxStop = nullptr;
    HWND ComboBoxData = nullptr;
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
