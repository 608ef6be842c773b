// The Windows window's ties to the desktop, under Wine: the tray icon comes
// back when the taskbar is created anew (Explorer restarted), and the window
// lets go of the console it was started from.
#include "ProgramConsole.h"
#include "ProgramCore.h"
#include "TMainForm.h"
#include "Win32FormView.h"
#include "WindowControls.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <filesystem>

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

} // namespace
} // namespace qvm
