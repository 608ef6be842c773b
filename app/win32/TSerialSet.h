#pragma once

#include "FormView.h"

#include <windows.h>

namespace qvm {

// The serial parameters dialog: four drop-down lists for the line's baud
// rate, parity, stop bits and data bits, beside them the choice between the
// serial line and a network gateway (host, port and mode), with Detect
// (find the device's line instead), Cancel and OK; modal over the main
// window. With the gateway chosen the lists and Detect are greyed and the
// dialog says why; OK closes it only when the gateway's fields give a
// gateway, else it says what is wrong.
class TSerialSet {
public:
    // Shows the dialog over owner with the entries of these texts selected
    // (an empty text selects none) and the port choice shown; the close box
    // is Cancel.
    SerialDialogAnswer Show(HWND owner, const SerialDialogTexts& preselected, const GatewayFields& gateway);

    HWND ComboBoxBaud = nullptr;
    HWND ComboBoxParita = nullptr;
    HWND ComboBoxStop = nullptr;
    HWND ComboBoxData = nullptr;
    HWND RadioSerial = nullptr;
    HWND RadioGateway = nullptr;
    HWND EditHost = nullptr;
    HWND EditPort = nullptr;
    HWND ComboBoxMode = nullptr;
    HWND LabelReason = nullptr; // why the lists are greyed, or why OK did not close
    HWND ButtonDetect = nullptr;
    HWND Button1 = nullptr; // Cancel
    HWND Button2 = nullptr; // OK

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void Create(HWND dialog);
    SerialDialogTexts Texts() const;
    GatewayFields Gateway() const;
    // The lists and Detect as the port choice allows, the reason shown.
    void ShowChoice();
    // OK: false (the reason shown) when the chosen gateway's fields give none.
    bool Confirmed();

    SerialDialogTexts preselected_;
    GatewayFields preselectedGateway_;
    SerialDialogTexts chosen_;
    GatewayFields chosenGateway_;
};

} // namespace qvm
