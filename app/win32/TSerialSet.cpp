/*
 * Builds and runs the modal serial-parameters dialog from an in-memory template that has no
 * controls. On WM_INITDIALOG, DialogProc stores the TSerialSet pointer in DWLP_USER, Create builds
 * every control in pixels and fills them from what Show stored, and Place centres the dialog over
 * its owner. The radio buttons call ShowChoice, which enables either the line lists or the gateway
 * fields. OK goes through Confirmed, which copies the controls' values into chosen_ and
 * chosenGateway_ before EndDialog, because Show reads those copies only after the dialog's
 * controls are gone.
 */
#include "TSerialSet.h"

#include "FormMetrics.h"
#include "SerialDialogLists.h"
#include "WideText.h"

#include <variant>

namespace qvm {
namespace {

// The gateway's side, right of the lists; the lists keep their places.
constexpr int kGatewayLeft = 262;
constexpr int kGatewayWidth = 226;
// The client width is 262 + 226 + 12 = 500 pixels before scaling.
constexpr int kClientWidth = kGatewayLeft + kGatewayWidth + 12;
constexpr int kClientHeight = 157;
constexpr int kListWidth = 78;
// A drop-down list's height includes its open list.
constexpr int kListHeight = 200;
// Both the template and AdjustWindowRectEx in Place use this style, so the computed frame matches
// the window that is created.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr int kDetectId = 205;
constexpr int kSerialId = 206;
constexpr int kGatewayId = 207;
// Longer than any host name DNS allows, so that the core says why.
constexpr int kHostMaxLength = 300;
constexpr int kPortMaxLength = 10;

// The dialog's template: no controls, which WM_INITDIALOG places in pixels.
#pragma pack(push, 2)
struct EmptyDialog {
    // Packing to 2 places menu, class and title right after the header, as a dialog template
    // needs. Zero menu and class mean no menu and the default dialog class, and the seven title
    // characters hold "Serial" and its terminator.
    DLGTEMPLATE header;
    WORD menu;
    WORD windowClass;
    wchar_t title[7];
};
#pragma pack(pop)

// There is no CBS_SORT, so the list keeps the order of the array.
template <std::size_t N>
HWND List(HWND dialog, int left, int top, const std::array<const char*, N>& entries, int id) {
    HWND list = CreateControl(dialog, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, left, top,
                              kListWidth, kListHeight, id);
    for (const char* entry : entries)
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(entry).c_str()));
    return list;
}

void SelectText(HWND list, const std::string& text) {
    // An empty text skips the search and goes straight to clearing the selection.
    const LRESULT index = text.empty() ? CB_ERR
                                       : SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                      reinterpret_cast<LPARAM>(Wide(text).c_str()));
    // A text that is not found gives -1, which clears the selection, so an unknown preselected
    // value leaves the list blank and SelectedText later returns an empty string.
    SendMessageW(list, CB_SETCURSEL, index == CB_ERR ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(index), 0);
}

std::string SelectedText(HWND list) {
    const LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return {};
    // One extra character leaves room for the terminator. CB_GETLBTEXT returns the length without
    // it, so for "9600" the buffer of 5 is trimmed back to 4.
    std::wstring text(static_cast<std::size_t>(SendMessageW(list, CB_GETLBTEXTLEN, index, 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()))));
    return Narrow(text);
}

HWND Edit(HWND dialog, int left, int top, int width, int maxLength, int id) {
    HWND edit =
        CreateControl(dialog, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, left, top, width, 21, id, WS_EX_CLIENTEDGE);
    // Caps what can be typed: 300 characters for the host and 10 for the port.
    SendMessageW(edit, EM_SETLIMITTEXT, static_cast<WPARAM>(maxLength), 0);
    return edit;
}

// Over the middle of the owner.
void Place(HWND dialog, HWND owner) {
    // The client size is scaled first, then the caption and borders are added to get the outer
    // size.
    RECT frame{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
    AdjustWindowRectEx(&frame, kStyle, FALSE, WS_EX_DLGMODALFRAME);
    RECT under{};
    GetWindowRect(owner, &under);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // For an owner spanning 100..900 and a dialog 520 wide, left is (100 + 900 - 520) / 2 = 240.
    SetWindowPos(dialog, nullptr, (under.left + under.right - width) / 2, (under.top + under.bottom - height) / 2,
                 width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

SerialDialogAnswer TSerialSet::Show(HWND owner, const SerialDialogTexts& preselected, const GatewayFields& gateway) {
    preselected_ = preselected;
    preselectedGateway_ = gateway;
    // No extended style, zero controls, and zero position and size; Place sets the real ones.
    EmptyDialog empty{{kStyle, 0, 0, 0, 0, 0, 0}, 0, 0, L"Serial"};
    // this travels as lParam to WM_INITDIALOG. The result is the id that DialogProc passed to
    // EndDialog.
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &empty.header, owner,
                                                   &TSerialSet::DialogProc, reinterpret_cast<LPARAM>(this));
    if (result == IDOK)
        return {SerialDialogAnswer::Button::Ok, chosen_, chosenGateway_};
    if (result == kDetectId)
        return {SerialDialogAnswer::Button::Detect, {}, {}};
    // Any other result, such as Cancel or the close box, gives the default answer.
    return {};
}

INT_PTR CALLBACK TSerialSet::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* set = reinterpret_cast<TSerialSet*>(lParam);
        // Messages that arrive before WM_INITDIALOG find no pointer and are refused at the check
        // below.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        set->Create(dialog);
        Place(dialog, GetWindow(dialog, GW_OWNER));
        SetFocus(set->ComboBoxBaud);
        // FALSE keeps the focus set just above; TRUE would let the system move focus to the first
        // control.
        return FALSE;
    }
    auto* set = reinterpret_cast<TSerialSet*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (!set || message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case kSerialId:
    case kGatewayId:
        // The auto radio button has already moved its check, so ShowChoice only reads it.
        set->ShowChoice();
        return TRUE;
    case IDOK:
        // A rejected OK keeps the dialog open, with the reason shown in LabelReason.
        if (!set->Confirmed())
            return TRUE;
        break;
    case IDCANCEL:
    case kDetectId:
        break;
    default:
        return FALSE;
    }
    // The control's id becomes the result that Show maps to an answer.
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
}

// In the keyboard order: the four lists, the port choice and its fields,
// Detect, Cancel, OK.
void TSerialSet::Create(HWND dialog) {
    CreateControl(dialog, L"STATIC", L"Baud rate:", SS_LEFT, 32, 16, 70, 13, -1);
    CreateControl(dialog, L"STATIC", L"Parity:", SS_LEFT, 144, 16, 70, 13, -1);
    CreateControl(dialog, L"STATIC", L"Stop bits:", SS_LEFT, 32, 62, 70, 13, -1);
    CreateControl(dialog, L"STATIC", L"Data:", SS_LEFT, 144, 62, 70, 13, -1);
    ComboBoxBaud = List(dialog, 32, 35, kBaudEntries, 201);
    ComboBoxParita = List(dialog, 144, 35, kParityEntries, 202);
    ComboBoxStop = List(dialog, 32, 81, kStopEntries, 203);
    ComboBoxData = List(dialog, 144, 81, kDataEntries, 204);
    // WS_GROUP starts the radio group so the arrow keys move between the two buttons; the WS_GROUP
    // on the Host label ends it.
    RadioSerial = CreateControl(dialog, L"BUTTON", L"Serial line", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP,
                                kGatewayLeft, 8, 100, 18, kSerialId);
    RadioGateway = CreateControl(dialog, L"BUTTON", L"Network gateway", BS_AUTORADIOBUTTON, kGatewayLeft + 104, 8,
                                 kGatewayWidth - 104, 18, kGatewayId);
    CreateControl(dialog, L"STATIC", L"Host:", SS_LEFT | WS_GROUP, kGatewayLeft, 32, 38, 13, -1);
    EditHost = Edit(dialog, kGatewayLeft + 40, 28, kGatewayWidth - 40, kHostMaxLength, 208);
    CreateControl(dialog, L"STATIC", L"Port:", SS_LEFT, kGatewayLeft, 60, 38, 13, -1);
    EditPort = Edit(dialog, kGatewayLeft + 40, 56, 50, kPortMaxLength, 209);
    ComboBoxMode = CreateControl(dialog, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                                 kGatewayLeft + 100, 56, kGatewayWidth - 100, kListHeight, 210);
    for (const GatewayName::Mode mode : kGatewayModes)
        SendMessageW(ComboBoxMode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(ModeText(mode)).c_str()));
    LabelReason = CreateControl(dialog, L"STATIC", L"", SS_LEFT, kGatewayLeft, 82, kGatewayWidth, 36, -1);
    ButtonDetect =
        CreateControl(dialog, L"BUTTON", L"Detect", BS_PUSHBUTTON | WS_TABSTOP, 16, 120, 55, 25, kDetectId);
    Button1 = CreateControl(dialog, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 99, 120, 55, 25, IDCANCEL);
    Button2 = CreateControl(dialog, L"BUTTON", L"OK", BS_PUSHBUTTON | WS_TABSTOP, 182, 120, 55, 25, IDOK);
    SelectText(ComboBoxBaud, preselected_.baud);
    SelectText(ComboBoxParita, preselected_.parity);
    SelectText(ComboBoxStop, preselected_.stopBits);
    SelectText(ComboBoxData, preselected_.dataBits);
    SendMessageW(preselectedGateway_.chosen ? RadioGateway : RadioSerial, BM_SETCHECK, BST_CHECKED, 0);
    SetWindowTextW(EditHost, Wide(preselectedGateway_.host).c_str());
    SetWindowTextW(EditPort, Wide(preselectedGateway_.port).c_str());
    // The list holds the modes in kGatewayModes order, so index 0 is the first mode and any other
    // mode selects 1.
    SendMessageW(ComboBoxMode, CB_SETCURSEL, preselectedGateway_.mode == kGatewayModes[0] ? 0 : 1, 0);
    // Runs last so the enabled controls and the reason match the radio button checked above.
    ShowChoice();
}

void TSerialSet::ShowChoice() {
    const bool gateway = SendMessageW(RadioGateway, BM_GETCHECK, 0, 0) == BST_CHECKED;
    for (HWND line : {ComboBoxBaud, ComboBoxParita, ComboBoxStop, ComboBoxData, ButtonDetect})
        EnableWindow(line, !gateway);
    for (HWND field : {EditHost, EditPort, ComboBoxMode})
        EnableWindow(field, gateway);
    // Choosing the serial line clears the label, which also removes a reason left by a rejected
    // OK.
    SetWindowTextW(LabelReason, gateway ? Wide(kLinesSetInGateway).c_str() : L"");
}

bool TSerialSet::Confirmed() {
    const GatewayFields fields = Gateway();
    // Only the gateway is validated; with the serial line chosen, OK always closes, even when a
    // list has no selection.
    if (fields.chosen) {
        const auto chosen = ChosenGateway(fields);
        // The string alternative of ChosenGateway's result is the reason the fields give no
        // gateway.
        if (const auto* why = std::get_if<std::string>(&chosen)) {
            SetWindowTextW(LabelReason, Wide(*why).c_str());
            return false;
        }
    }
    // Copied here because the controls are destroyed once EndDialog returns.
    chosen_ = Texts();
    chosenGateway_ = fields;
    return true;
}

GatewayFields TSerialSet::Gateway() const {
    const LRESULT mode = SendMessageW(ComboBoxMode, CB_GETCURSEL, 0, 0);
    // CB_ERR, meaning no selection, maps to the first mode, the same as index 0.
    return {SendMessageW(RadioGateway, BM_GETCHECK, 0, 0) == BST_CHECKED, Narrow(WindowText(EditHost)),
            Narrow(WindowText(EditPort)), kGatewayModes.at(mode == 1 ? 1 : 0)};
}

SerialDialogTexts TSerialSet::Texts() const {
    return {SelectedText(ComboBoxBaud), SelectedText(ComboBoxParita), SelectedText(ComboBoxData),
            SelectedText(ComboBoxStop)};
}

} // namespace qvm
