/*
 * Builds the main window with plain Win32: registers its class, sizes and centres it on the work
 * area, creates the log, serial port, ID and tool-button controls at 96-dpi positions scaled to
 * the screen, and attaches their tooltips. Messages go through WindowProc to Handle, which turns
 * commands, paints, close requests and destruction into calls on the form's hooks. Other threads
 * hand work to the main thread through Post, which queues a function under a mutex and posts
 * kWorkerMessage; RunPosted then runs the queue on the window's thread. The log keeps at most
 * kLogLines lines and reports clicks on the local server address through onLogLink.
 */
#include "TMainForm.h"

#include "FormMetrics.h"
#include "PicturePainter.h"
#include "PictureShapes.h"
#include "ServerAddress.h"
#include "WideText.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace qvm {
namespace {

constexpr wchar_t kWindowClass[] = L"QvmConfiguratorMainForm";
// Wakes the main thread for the worker's queued operations.
constexpr UINT kWorkerMessage = WM_APP + 1;
// The program's icon in its resources.
constexpr int kProgramIcon = 1;
// The client area, in pixels at 96 dots per inch.
constexpr int kClientWidth = 451;
constexpr int kClientHeight = 253;
// A combo box's height includes its drop-down list.
constexpr int kDropDownHeight = 160;
// ToolBar1 at 271, 200: 48 x 48 buttons at 0, 62 and 124, 14 apart.
constexpr int kToolBarLeft = 271;
constexpr int kToolBarTop = 200;
constexpr int kToolButtonSize = 48;
// Drawn into a 48-pixel button, a 32-pixel picture leaves 8 pixels on each side.
constexpr int kToolPictureSize = 32;

void RegisterWindowClass() {
    // Registered once per process by the static's initialiser; DefWindowProcW serves until the
    // constructor swaps in WindowProc.
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kProgramIcon));
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = kWindowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        return RegisterClassExW(&windowClass);
    }();
    (void)atom;
}

// "\n" and "\r\n" both end a line; the edit control wants "\r\n".
std::wstring EditLines(const std::string& text) {
    // Every CR is dropped and every LF gets one put back before it, so "a\r\nb\nc" becomes
    // "a\r\nb\r\nc" and a lone CR vanishes.
    std::wstring lines;
    for (wchar_t c : Wide(text)) {
        if (c == L'\r')
            continue;
        if (c == L'\n')
            lines += L'\r';
        lines += c;
    }
    return lines;
}

} // namespace

TMainForm::TMainForm() {
    RegisterWindowClass();
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
    // Grows the scaled client size by the caption and borders, so the client area itself is 451 x
    // 253 at 96 dpi.
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    RECT desktop{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Centred in the work area, the desktop without the taskbar.
    window_ = CreateWindowExW(0, kWindowClass, L"QVM Configurator via Modbus RTU", style,
                              desktop.left + (desktop.right - desktop.left - width) / 2,
                              desktop.top + (desktop.bottom - desktop.top - height) / 2, width, height, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    // The form pointer is stored before the procedure is swapped in, so WindowProc always finds
    // it; messages sent during CreateWindowExW went to DefWindowProcW.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TMainForm::WindowProc));
    CreateControls();
}

TMainForm::~TMainForm() {
    // WM_CLOSE may already have destroyed the window; destroying it here still sends WM_DESTROY,
    // and so onClose.
    if (IsWindow(window_))
        DestroyWindow(window_);
    // The tool-button icons belong to the form, as BM_SETIMAGE does not pass their ownership to
    // the buttons.
    for (HICON icon : icons_)
        DestroyIcon(icon);
}

void TMainForm::CreateControls() {
    Image1 = CreateControl(window_, L"STATIC", L"", SS_OWNERDRAW, 343, 8, 100, 50, kImage1);
    Gauge = CreateControl(window_, PROGRESS_CLASSW, L"", 0, 271, 169, 172, 10, 0);
    // Unthemed, so that the bar takes its colour.
    SetWindowTheme(Gauge, L"", L"");
    SendMessageW(Gauge, PBM_SETBARCOLOR, 0, RGB(0, 0, 255));
    // Range 1 to 256, the bar starting at its empty end.
    SendMessageW(Gauge, PBM_SETRANGE32, 1, 256);
    SendMessageW(Gauge, PBM_SETPOS, 1, 0);

    // A group's controls are the window's own, placed inside the group, so
    // that their notifications reach the window.
    GroupBox1 = CreateControl(window_, L"BUTTON", L"Log window:", BS_GROUPBOX, 8, 8, 257, 240, 0);
    // Starts with this text; AddLogLine puts each new line after a line break.
    LogWindow = CreateControl(window_, L"EDIT", L"Web settings v. 1.05",
                              ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, 8 + 16, 8 + 18,
                              225, 183, kLogWindow, WS_EX_CLIENTEDGE);
    // A limit of 0 lifts the edit control's default text limit.
    SendMessageW(LogWindow, EM_SETLIMITTEXT, 0, 0);
    // Subclassed to see button releases for link clicks; the form's pointer rides along as the
    // subclass data.
    SetWindowSubclass(LogWindow, &TMainForm::LogWindowProc, 0, reinterpret_cast<DWORD_PTR>(this));
    CheckBoxTray = CreateControl(window_, L"BUTTON", L"Minimize to System Tray", BS_AUTOCHECKBOX | WS_TABSTOP, 8 + 35,
                                 8 + 212, 150, 17, kCheckBoxTray);

    GroupBox2 = CreateControl(window_, L"BUTTON", L"Serial port:", BS_GROUPBOX, 271, 64, 172, 89, 0);
    Label3 = CreateControl(window_, L"STATIC", L"19200, E,8,1", SS_LEFT, 271 + 16, 64 + 63, 145, 13, kLabel3);
    PortBox = CreateControl(window_, L"COMBOBOX", L"", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
                            271 + 8, 64 + 25, 97, kDropDownHeight, kPortBox);
    Button1 = CreateControl(window_, L"BUTTON", L"...", BS_PUSHBUTTON | WS_TABSTOP, 271 + 128, 64 + 25, 22, 22,
                            kButton1);

    GroupBox3 = CreateControl(window_, L"BUTTON", L"ID:", BS_GROUPBOX, 271, 8, 66, 50, 0);
    AdrBox = CreateControl(window_, L"COMBOBOX", L"", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
                           271 + 8, 8 + 18, 48, kDropDownHeight, kAdrBox);
    // The ID box starts at 0.
    SetWindowTextW(AdrBox, L"0");

    const auto toolButton = [this](int left, const Picture& picture, Control id) {
        HWND button = CreateControl(window_, L"BUTTON", L"", BS_PUSHBUTTON | BS_ICON | WS_TABSTOP,
                                    kToolBarLeft + left, kToolBarTop, kToolButtonSize, kToolButtonSize, id);
        // Drawn at the scaled 32 pixels and kept in icons_ for the destructor to release.
        icons_.push_back(PictureIcon(picture, Scaled(kToolPictureSize)));
        SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icons_.back()));
        return button;
    };
    BtnSearch = toolButton(0, SearchPicture(), kBtnSearch);
    BtnStart = toolButton(62, StartPicture(), kBtnStart);
    BtnStop = toolButton(124, ExitPicture(), kBtnStop);
    // Search and Start start greyed; their hints then come from the window-area tool.
    EnableWindow(BtnSearch, FALSE);
    EnableWindow(BtnStart, FALSE);

    tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Each control's two tools are registered with empty text first; SetHint then fills both.
    for (HWND control : {Button1, BtnSearch, BtnStart, BtnStop}) {
        for (TOOLINFOW tool : HintTools(control)) {
            tool.lpszText = const_cast<wchar_t*>(L"");
            SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
    SetHint(Button1, "Parameters...");
    SetHint(BtnSearch, "Search");
    SetHint(BtnStart, "Start");
    SetHint(BtnStop, "Exit");
}

// Two tools for each control: the control's own, and its place on the
// window, which takes over when the control is greyed, as a greyed control
// gets no mouse messages and its window does.
std::array<TOOLINFOW, 2> TMainForm::HintTools(HWND control) const {
    std::array<TOOLINFOW, 2> tools{};
    for (TOOLINFOW& tool : tools) {
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = window_;
    }
    tools[0].uFlags |= TTF_IDISHWND;
    tools[0].uId = reinterpret_cast<UINT_PTR>(control);
    // The window-area tool is keyed by the control's id, the control's own by its handle.
    tools[1].uId = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    GetWindowRect(control, &tools[1].rect);
    // From screen coordinates to the window's client coordinates, which a tool rectangle uses.
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&tools[1].rect), 2);
    return tools;
}

void TMainForm::SetHint(HWND control, const std::string& text) {
    // wide must stay alive through both sends, which read the text from it.
    std::wstring wide = Wide(text);
    for (TOOLINFOW tool : HintTools(control)) {
        tool.lpszText = wide.data();
        SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

LRESULT CALLBACK TMainForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The user data set in the constructor; while it is null, messages fall back to
    // DefWindowProcW.
    auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return form ? form->Handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK TMainForm::LogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR form) {
    // Removed on the control's last message, so the subclass does not outlive the control.
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(window, &TMainForm::LogWindowProc, 0);
    // The edit's own handling runs first, so on a button release the click's selection is final
    // when LogLinkAt reads it.
    const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    auto* self = reinterpret_cast<TMainForm*>(form);
    if (message == WM_LBUTTONUP && self->onLogLink && self->LogLinkAt(lParam))
        self->onLogLink();
    return result;
}

bool TMainForm::LogLinkAt(LPARAM point) const {
    // A click that selected text is no click on a link.
    DWORD first = 0;
    DWORD last = 0;
    SendMessageW(LogWindow, EM_GETSEL, reinterpret_cast<WPARAM>(&first), reinterpret_cast<LPARAM>(&last));
    if (first != last)
        return false;
    // EM_CHARFROMPOS packs the character index in the low word and the line number in the high
    // word.
    const auto place = static_cast<DWORD>(SendMessageW(LogWindow, EM_CHARFROMPOS, 0, point));
    const auto line = static_cast<WPARAM>(HIWORD(place));
    const auto lineStart = static_cast<int>(SendMessageW(LogWindow, EM_LINEINDEX, line, 0));
    // EM_LINELENGTH takes a character index, hence lineStart rather than the line number.
    const auto length = static_cast<int>(SendMessageW(LogWindow, EM_LINELENGTH, lineStart, 0));
    // EM_GETLINE takes the buffer's size in its first word.
    std::wstring text(static_cast<std::size_t>(std::max(length, 1)), L'\0');
    // An empty line still needs room for that size word, hence at least one character; EM_GETLINE
    // returns the count copied, which resize keeps.
    text[0] = static_cast<wchar_t>(text.size());
    text.resize(
        static_cast<std::size_t>(SendMessageW(LogWindow, EM_GETLINE, line, reinterpret_cast<LPARAM>(text.data()))));
    const auto link = LocalServerAddressIn(Narrow(text));
    // The character's index comes in 16 bits: only its distance from the
    // line's start counts, and a line is far shorter than 65536 characters.
    const auto column = static_cast<std::size_t>((LOWORD(place) - static_cast<unsigned>(lineStart)) & 0xFFFFu);
    // With the address at offset 10 and 21 long, columns 10 to 30 count as on the link and column
    // 31 does not.
    return link && column >= link->offset && column < link->offset + link->length;
}

LRESULT TMainForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Posted by Post after it has queued an operation.
    case kWorkerMessage:
        RunPosted();
        return 0;
    case WM_COMMAND:
        Command(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // Begin and end paint validate the region before onPaint runs; the controls paint
        // themselves.
        BeginPaint(window_, &paint);
        EndPaint(window_, &paint);
        if (onPaint)
            onPaint();
        return 0;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Only Image1 is drawn here; any other owner-drawn item falls to DefWindowProcW.
        if (item->CtlID != kImage1)
            break;
        FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
        PaintPicture(item->hDC, DevicePicture(), item->rcItem);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC:
        // The read-only log keeps the white of a text field.
        if (reinterpret_cast<HWND>(lParam) == LogWindow) {
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_CLOSE:
        // onCloseQuery may refuse with false; without a hook the window closes at once.
        if (!onCloseQuery || onCloseQuery())
            DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        // No PostQuitMessage here; ending the message loop is left to onClose.
        if (onClose)
            onClose();
        return 0;
    default:
        // onMessage sees every message not handled above; true means it took it, and
        // DefWindowProcW is skipped.
        if (onMessage && onMessage(message, wParam, lParam))
            return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void TMainForm::Command(WORD id, WORD code) {
    if (!onControl)
        return;
    // The message loop's IsDialogMessage turns Enter into IDOK.
    if (id == IDOK) {
        // Enter counts only when the focus is in the ID box's edit field, whose parent is the
        // combo box.
        if (GetFocus() && GetParent(GetFocus()) == AdrBox)
            onControl(kAdrBoxEnter);
        return;
    }
    if (id == kAdrBox) {
        // The operator's edits and picks only, not the worker's filling of the
        // box. A picked entry is not yet the box's text when it is announced.
        if (code == CBN_SELCHANGE) {
            const auto index = SendMessageW(AdrBox, CB_GETCURSEL, 0, 0);
            // One more character for the terminating null that CB_GETLBTEXT writes; resize keeps
            // only the characters it reports.
            std::wstring item(static_cast<std::size_t>(SendMessageW(AdrBox, CB_GETLBTEXTLEN, index, 0)) + 1, L'\0');
            item.resize(static_cast<std::size_t>(
                SendMessageW(AdrBox, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(item.data()))));
            SetWindowTextW(AdrBox, item.c_str());
            onControl(kAdrBox);
        } else if (code == CBN_EDITCHANGE) {
            onControl(kAdrBox);
        }
        return;
    }
    // The group boxes have id 0 and never reach onControl; a control's id doubles as its Control
    // value.
    if (code == BN_CLICKED && (id == kButton1 || id == kBtnSearch || id == kBtnStart || id == kBtnStop ||
                               id == kCheckBoxTray))
        onControl(static_cast<Control>(id));
}

void TMainForm::AddLogLine(const std::string& text) {
    const int length = GetWindowTextLengthW(LogWindow);
    // Caret to the end, so the replacement appends.
    SendMessageW(LogWindow, EM_SETSEL, length, length);
    // The break goes before the text, so the first line follows the initial text without a blank
    // line between.
    const std::wstring line = L"\r\n" + EditLines(text);
    SendMessageW(LogWindow, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
    const auto lines = SendMessageW(LogWindow, EM_GETLINECOUNT, 0, 0);
    if (lines > kLogLines) {
        const auto cut = SendMessageW(LogWindow, EM_LINEINDEX, lines - kLogLines, 0);
        SendMessageW(LogWindow, EM_SETSEL, 0, cut);
        SendMessageW(LogWindow, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
        const int end = GetWindowTextLengthW(LogWindow);
        // Caret back to the end, so EM_SCROLLCARET shows the newest line.
        SendMessageW(LogWindow, EM_SETSEL, end, end);
    }
    SendMessageW(LogWindow, EM_SCROLLCARET, 0, 0);
}

void TMainForm::Post(std::function<void()> op) {
    {
        // Callable from other threads: the queue is guarded by postedMutex_, released before
        // PostMessageW.
        const std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(op));
    }
    // One message per operation; RunPosted runs the whole queue, so a later message may find it
    // empty and return at once.
    PostMessageW(window_, kWorkerMessage, 0, 0);
}

// One at a time, so that an operation that runs a message loop of its own
// leaves the later ones in order.
void TMainForm::RunPosted() {
    for (;;) {
        std::function<void()> op;
        {
            const std::lock_guard lock(postedMutex_);
            if (posted_.empty())
                return;
            // Taken out under the lock and run after it is released, so an operation may Post
            // more, and they join the same run.
            op = std::move(posted_.front());
            posted_.pop_front();
        }
        op();
    }
}

} // namespace qvm
