#include "WindowProgram.h"

#include "BrowserLauncher.h"
#include "DemoSimulator.h"
#include "PicturePainter.h"
#include "ProgramCore.h"
#include "ProgramWorkerOptions.h"
#include "TMainForm.h"
#include "Win32FormView.h"
#include "WindowControls.h"

#include <commctrl.h>

namespace qvm {
namespace {

// Start-up, the message loop and the close.
void Serve(const CommandLine& commandLine, const std::filesystem::path& executable) {
    // Windows has no simulated device: its constructor says so, and the
    // report shows it.
    if (commandLine.demo)
        DemoSimulator{executable};
    ProgramCore core(commandLine, executable);
    TMainForm form;
    Win32FormView view(form);
    WindowControls controls(core, view, BrowserOpener([&form](const std::string& line) { form.AddLogLine(line); }));
    view.Connect(controls);
    form.onClose = [] { PostQuitMessage(0); };
    controls.FormCreate(ProgramWorkerOptions(commandLine.port, core, commandLine, controls.Host()));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab and the arrow keys move between the controls.
        if (IsDialogMessageW(form.Handle(), &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

int RunWindow(const CommandLine& commandLine, const std::filesystem::path& executable) {
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                       ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    GdiplusSession gdiplus;
    // A start that fails (a settings file that cannot be used, a server
    // refused) ends with a failure, as the headless program's does.
    try {
        Serve(commandLine, executable);
        return 0;
    } catch (const std::exception& e) {
        ShowFailure(nullptr, e.what());
    } catch (...) {
        ShowFailure(nullptr, {});
    }
    return 1;
}

} // namespace qvm
