#include "WindowProgram.h"

#include "BrowserLauncher.h"
#include "CyanDuskStyle.h"
#include "DemoSimulator.h"
#include "ProgramCore.h"
#include "ProgramWorkerOptions.h"
#include "QtFormView.h"
#include "TMainForm.h"
#include "TerminationSignals.h"
#include "WindowControls.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace qvm {
namespace {

// Start-up, the message loop and the close; returns the exit code.
int Serve(QApplication& application, TerminationSignals& termination, const CommandLine& commandLine,
          const std::filesystem::path& executable) {
    std::unique_ptr<DemoSimulator> demo;
    if (commandLine.demo) {
        try {
            demo = std::make_unique<DemoSimulator>(executable);
        } catch (const std::exception& e) {
            ShowFailure(nullptr, e.what());
            return 1;
        }
    }
    const std::string port = demo ? demo->PortPath().string() : commandLine.port;

    ProgramCore core(commandLine, executable);
    TMainForm form;
    QtFormView view(form);
    // Not QDesktopServices: the browser it starts would inherit the web
    // server's sockets and hold the page's port after the program has ended.
    WindowControls controls(core, view, BrowserOpener([&form](const std::string& line) { form.AddLogLine(line); }));
    view.Connect(controls);
    form.onClose = [&application] { application.quit(); };
    // SIGINT and SIGTERM close the window as its close box does.
    const auto taker = termination.OnRequest([&form] {
        QMetaObject::invokeMethod(
            &form, [&form] { form.close(); }, Qt::QueuedConnection);
    });
    if (demo)
        form.AddLogLine("Demo: simulated QVM device on " + port);
    controls.FormCreate(ProgramWorkerOptions(port, core, commandLine, controls.Host()));
    application.exec();
    return 0;
}

} // namespace

int RunWindow(int& argc, char** argv, const CommandLine& commandLine, const std::filesystem::path& executable) {
    // Before any thread starts, so that every thread inherits the blocked signals.
    TerminationSignals termination;
    QApplication application(argc, argv);
    // The window may hide in the tray while a message box closes; only the
    // close sequence ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!ApplyCyanDusk(application))
        std::fputs("qvm-configurator: the Cyan Dusk style needs Qt's Fusion style; using the default look\n", stderr);
    // A start that fails (a settings file that cannot be used, a server
    // refused) ends with a failure, as the headless program's does.
    try {
        return Serve(application, termination, commandLine, executable);
    } catch (const std::exception& e) {
        ShowFailure(nullptr, e.what());
    } catch (...) {
        ShowFailure(nullptr, {});
    }
    return 1;
}

} // namespace qvm
