/*
 * Presents TMainForm to the form's behaviour as a FormView. Connect points the form's hooks at
 * WindowControls, and Message takes the extra messages: TaskbarCreated, WM_TIMER and the tray
 * icon's callback. Control maps each FormControl to one of the form's window handles through a
 * fixed array, and the getters and setters act on that handle. trayShown_ changes only when the
 * shell call succeeds, and the destructor removes the tray icon and stops the timer. KeepServing
 * pumps every message except keyboard and mouse input for a given span.
 */
#include "Win32FormView.h"

#include "WideText.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <map>

namespace qvm {
namespace {

using namespace std::chrono_literals;

constexpr UINT kTrayMessage = WM_APP + 2;
constexpr UINT kTrayIconId = 1;
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTickInterval = 1000;
constexpr int kProgramIcon = 1;

} // namespace

// Runs the window's messages for at least span, leaving the operator's
// keyboard and mouse input for later.
void Win32FormView::KeepServing(std::chrono::milliseconds span) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    // Rounding up means 0.4 ms left becomes a 1 ms wait, not 0, so the loop does not spin with
    // zero timeouts.
    for (auto left = span; left > 0ms;
         left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())) {
        MSG message;
        // The PM_QS flags leave keyboard and mouse input in the queue.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_PAINT | PM_QS_SENDMESSAGE)) {
            if (message.message == WM_QUIT) {
                // Posting it again lets the outer message loop still see the quit and end.
                PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // QS_INPUT is absent, so input does not wake the wait; QS_TIMER lets the ticks run during
        // it.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()),
                                  QS_POSTMESSAGE | QS_PAINT | QS_SENDMESSAGE | QS_TIMER);
    }
}

namespace {

NOTIFYICONDATAW TrayData(HWND window, HICON icon) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kTrayIconId;
    data.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = icon;
    // The tip copies the window's title, cut to fit szTip. The same window and uID let NIM_DELETE
    // find the icon that NIM_ADD created.
    GetWindowTextW(window, data.szTip, static_cast<int>(std::size(data.szTip)));
    return data;
}

} // namespace

void ShowFailure(HWND owner, const std::string& message) {
    MessageBoxW(owner, Wide(message).c_str(), L"QVM Configurator", MB_OK | MB_ICONERROR);
}

Win32FormView::Win32FormView(TMainForm& form)
    : form_(form),
      trayIcon_(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                              LR_DEFAULTCOLOR))) {
    // Falls back to the system's stock icon when resource 1 cannot be loaded at small-icon size.
    if (!trayIcon_)
        trayIcon_ = LoadIconW(nullptr, MAKEINTRESOURCEW(32512)); // IDI_APPLICATION
}

Win32FormView::~Win32FormView() {
    SetTrayIcon(false);
    KillTimer(form_.Handle(), kTimerId);
}

void Win32FormView::Connect(WindowControls& controls) {
    // Stop closes the window through the close query. Ids with no entry, such as kLogWindow, are
    // ignored by the find below.
    const std::map<TMainForm::Control, std::function<void()>> handlers{
        {TMainForm::kButton1, [&controls] { controls.Button1Click(); }},
        {TMainForm::kBtnSearch, [&controls] { controls.BtnSearchClick(); }},
        {TMainForm::kBtnStart, [&controls] { controls.BtnStartClick(); }},
        {TMainForm::kBtnStop, [this] { Close(); }},
        {TMainForm::kCheckBoxTray, [&controls] { controls.CheckBoxTrayClick(); }},
        {TMainForm::kAdrBox, [&controls] { controls.AdrBoxChange(); }},
        {TMainForm::kAdrBoxEnter, [&controls] { controls.AdrBoxEnter(); }},
    };
    // The map is copied into the hook, but controls is captured by reference and must outlive the
    // form's hooks.
    form_.onControl = [handlers](TMainForm::Control control) {
        if (const auto handler = handlers.find(control); handler != handlers.end())
            handler->second();
    };
    form_.onMessage = [this, &controls](UINT message, WPARAM, LPARAM lParam) {
        return Message(controls, message, lParam);
    };
    form_.onPaint = [&controls] { controls.FormPaint(); };
    form_.onLogLink = [&controls] { controls.OpenWebPage(); };
    form_.onCloseQuery = [&controls] { return controls.FormCloseQuery(); };
}

bool Win32FormView::Message(WindowControls& controls, UINT message, LPARAM lParam) {
    // Explorer sends it to every top-level window when it starts again, its
    // notification area empty: an icon that was shown has to be added anew.
    static const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    if (message == taskbarCreated) {
        // Clearing the flag first keeps SetTrayIcon from skipping the add as no change.
        if (trayShown_) {
            trayShown_ = false;
            SetTrayIcon(true);
        }
        return true;
    }
    if (message == WM_TIMER) {
        // A tick that arrives before StartTicks finds tick_ empty and does nothing.
        if (tick_)
            tick_();
        return true;
    }
    if (message != kTrayMessage)
        return false;
    // The low word of the callback's lParam is the mouse message on the icon.
    if (LOWORD(lParam) == WM_LBUTTONDBLCLK)
        controls.ActOpenClick();
    else if (LOWORD(lParam) == WM_RBUTTONUP || LOWORD(lParam) == WM_CONTEXTMENU)
        PopupMenu();
    return true;
}

// The menu's command n is its item n - 1; 0 is no choice.
void Win32FormView::PopupMenu() {
    HMENU menu = CreatePopupMenu();
    // An empty caption becomes a separator. With three items, choosing the second returns command
    // 2, which runs trayMenu_[1].
    for (std::size_t n = 0; n < trayMenu_.size(); ++n) {
        if (trayMenu_[n].caption.empty())
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING, n + 1, Wide(trayMenu_[n].caption).c_str());
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    // The menu closes when the operator clicks elsewhere only if the window
    // is in the foreground.
    SetForegroundWindow(form_.Handle());
    // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND to the window.
    const auto chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                         cursor.x, cursor.y, 0, form_.Handle(), nullptr));
    DestroyMenu(menu);
    // Command 0, an id beyond the list, or an item with no action does nothing.
    if (chosen > 0 && chosen <= trayMenu_.size() && trayMenu_[chosen - 1].chosen)
        trayMenu_[chosen - 1].chosen();
}

// WM_CLOSE passes through onCloseQuery, so the handler can keep the window open.
void Win32FormView::Close() { SendMessageW(form_.Handle(), WM_CLOSE, 0, 0); }

HWND Win32FormView::Control(FormControl control) const {
    // The order must follow FormControl's values; at() throws std::out_of_range for any index past
    // 6.
    const std::array<HWND, 7> controls{form_.PortBox,  form_.AdrBox,       form_.Label3, form_.BtnSearch,
                                       form_.BtnStart, form_.CheckBoxTray, form_.Image1};
    return controls.at(static_cast<std::size_t>(control));
}

std::string Win32FormView::Text(FormControl control) { return Narrow(WindowText(Control(control))); }

void Win32FormView::SetText(FormControl control, const std::string& text) {
    // Image1's text is its tool tip, not its window text.
    if (control == FormControl::Image1)
        form_.SetHint(form_.Image1, text);
    else
        SetWindowTextW(Control(control), Wide(text).c_str());
}

void Win32FormView::SetItems(FormControl box, const std::vector<std::string>& items) {
    HWND control = Control(box);
    // CB_RESETCONTENT also clears the edit text, so the typed address is saved and restored around
    // the refill.
    const std::wstring text = WindowText(control);
    SendMessageW(control, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items) {
        const std::wstring wide = Wide(item);
        SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    SetWindowTextW(control, text.c_str());
}

bool Win32FormView::Checked(FormControl control) {
    return SendMessageW(Control(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32FormView::SetChecked(FormControl control, bool checked) {
    // Only the tray check box can be set; any other control is ignored.
    if (control == FormControl::CheckBoxTray)
        SendMessageW(Control(control), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32FormView::SetEnabled(FormControl control, bool enabled, const std::string& hint) {
    EnableWindow(Control(control), enabled);
    form_.SetHint(Control(control), hint);
}

void Win32FormView::SetProgress(int done, int total) {
    // With total 0, the range is 0..1 and the position 0, so the bar shows empty.
    SendMessageW(form_.Gauge, PBM_SETRANGE32, 0, std::max(total, 1));
    SendMessageW(form_.Gauge, PBM_SETPOS, total == 0 ? 0 : done, 0);
    // Repaints the bar now instead of waiting for a queued WM_PAINT.
    UpdateWindow(form_.Gauge);
}

void Win32FormView::Place(WindowPlace place) {
    switch (place) {
    case WindowPlace::Shown:
        ShowWindow(form_.Handle(), IsIconic(form_.Handle()) ? SW_RESTORE : SW_SHOW);
        SetForegroundWindow(form_.Handle());
        return;
    case WindowPlace::InTray:
        ShowWindow(form_.Handle(), SW_HIDE);
        return;
    case WindowPlace::Minimised:
        ShowWindow(form_.Handle(), SW_MINIMIZE);
        return;
    }
}

bool Win32FormView::SetTrayIcon(bool present) {
    if (present != trayShown_) {
        NOTIFYICONDATAW data = TrayData(form_.Handle(), trayIcon_);
        // A failed shell call leaves trayShown_ unchanged, so the return value is the icon's
        // actual state.
        trayShown_ = Shell_NotifyIconW(present ? NIM_ADD : NIM_DELETE, &data) ? present : trayShown_;
    }
    return trayShown_;
}

SerialDialogAnswer Win32FormView::ShowSerialDialog(const SerialDialogTexts& preselected, const GatewayFields& gateway) {
    return serialSet_.Show(form_.Handle(), preselected, gateway);
}

bool Win32FormView::AskYesNo(const std::string& question) {
    return MessageBoxW(form_.Handle(), Wide(question).c_str(), L"QVM Configurator via Modbus RTU",
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void Win32FormView::ShowReport(const std::string& message) { ShowFailure(form_.Handle(), message); }

void Win32FormView::StartTicks(std::function<void()> tick) {
    tick_ = std::move(tick);
    // SetTimer with the same id replaces the running timer, so a second call restarts the
    // one-second ticks instead of adding another timer.
    SetTimer(form_.Handle(), kTimerId, kTickInterval, nullptr);
}

} // namespace qvm
