// The Windows window's ties to the desktop, under Wine: the tray icon comes
// back when the taskbar is created anew (Explorer restarted), the window
// lets go of the console it was started from, and the serial dialog's
// gateway choice.
#include "ProgramConsole.h"
#include "ProgramCore.h"
#include "TMainForm.h"
#include "TSerialSet.h"
#include "Win32FormView.h"
#include "WindowControls.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <string>

namespace qvm {
namespace {

namespace fs = std::filesystem;

// The window's tray icon as the shell knows it: whether a change to it is
// taken, which fails for an icon the shell does not hold.
bool ShellHoldsIcon(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_TIP;
    wcscpy(data.szTip, L"QVM Configurator");
    return Shell_NotifyIconW(NIM_MODIFY, &data);
}

void DeleteIcon(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    Shell_NotifyIconW(NIM_DELETE, &data);
}

TEST(Win32Front, TrayIconIsAddedAgainWhenTheTaskbarIsCreatedAnew) {
    const fs::path folder = fs::temp_directory_path() / ("qvm-win32-front-" + std::to_string(GetCurrentProcessId()));
    CommandLine commandLine;
    commandLine.settings = folder / "qvm.INI";
    ProgramCore core(commandLine, folder / "qvm-configurator.exe");
    TMainForm form;
    Win32FormView view(form);
    WindowControls controls(core, view, nullptr);
    view.Connect(controls);
    if (!view.SetTrayIcon(true))
        GTEST_SKIP() << "this desktop has no notification area";
    ASSERT_TRUE(ShellHoldsIcon(form.Handle()));

    // What a restarted Explorer leaves: an empty notification area, and its
    // broadcast to every top-level window.
    DeleteIcon(form.Handle());
    ASSERT_FALSE(ShellHoldsIcon(form.Handle()));
    SendMessageW(form.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);

    EXPECT_TRUE(ShellHoldsIcon(form.Handle()));
    EXPECT_TRUE(view.SetTrayIcon(true));
    fs::remove_all(folder);
}

TEST(Win32Front, WindowLetsGoOfTheConsoleItWasStartedFrom) {
    // A console of its own stands for the command prompt's.
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    ASSERT_FALSE(AllocConsole()) << "a process holds one console at most";

    ReleaseConsole();

    EXPECT_TRUE(AllocConsole()) << "no console held any more";
    FreeConsole();
}

// What the operator does in the dialog, run inside its modal loop by a
// thread timer; the dialog is found through its OK button.
TSerialSet* shownSet = nullptr;
struct DialogSeen {
    bool linesGreyed = false;
    std::wstring refusal;
    bool stayedOpen = false;
} seen;

std::wstring Text(HWND control) {
    wchar_t text[256]{};
    GetWindowTextW(control, text, 256);
    return text;
}

void CALLBACK OperateDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    TSerialSet& set = *shownSet;
    HWND dialog = GetParent(set.Button2);
    SendMessageW(set.RadioSerial, BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(set.RadioGateway, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(set.RadioGateway), BN_CLICKED),
                 reinterpret_cast<LPARAM>(set.RadioGateway));
    seen.linesGreyed =
        !IsWindowEnabled(set.ComboBoxBaud) && !IsWindowEnabled(set.ButtonDetect) && IsWindowEnabled(set.EditHost);
    SetWindowTextW(set.EditHost, L"10.0.0.7");
    SetWindowTextW(set.EditPort, L"");
    SendMessageW(set.ComboBoxMode, CB_SETCURSEL, 1, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(set.Button2));
    seen.refusal = Text(set.LabelReason);
    seen.stayedOpen = IsWindow(dialog) != FALSE;
    SetWindowTextW(set.EditPort, L"4001");
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(set.Button2));
}

TEST(Win32Front, SerialDialogChoosesANetworkGatewayAndSaysWhyOkDidNotClose) {
    TMainForm form;
    if (!form.Handle())
        GTEST_SKIP() << "no display to show the dialog on";
    TSerialSet set;
    shownSet = &set;
    SetTimer(nullptr, 0, 10, OperateDialog);
    const SerialDialogAnswer answer =
        set.Show(form.Handle(), {"19200", "Even", "8", "1"}, PreselectedGatewayFields(""));

    EXPECT_TRUE(seen.linesGreyed);
    EXPECT_TRUE(seen.stayedOpen) << "OK without a port for RTU over TCP";
    EXPECT_NE(seen.refusal.find(L"Give the gateway's TCP port"), std::wstring::npos);
    EXPECT_EQ(answer.button, SerialDialogAnswer::Button::Ok);
    EXPECT_EQ(answer.gateway, (GatewayFields{true, "10.0.0.7", "4001", GatewayName::Mode::RtuOverTcp}));
    EXPECT_EQ(answer.texts, (SerialDialogTexts{"19200", "Even", "8", "1"}));
}

} // namespace
} // namespace qvm
