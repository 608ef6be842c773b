#include "ProgramConsole.h"

#include <windows.h>

#include <cstdio>

namespace qvm {
namespace {

bool Redirected(DWORD stream) {
    const HANDLE handle = GetStdHandle(stream);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Takes a console, the parent's or else (allocate) one of its own; the C
// streams that were not redirected write to it.
void TakeConsole(bool allocate) {
    if (GetConsoleWindow())
        return;
    const bool output = Redirected(STD_OUTPUT_HANDLE);
    const bool error = Redirected(STD_ERROR_HANDLE);
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && !(allocate && AllocConsole()))
        return;
    if (!output)
        std::freopen("CONOUT$", "w", stdout);
    if (!error)
        std::freopen("CONOUT$", "w", stderr);
}

} // namespace

void UseParentConsole() {
    if (!Redirected(STD_OUTPUT_HANDLE) || !Redirected(STD_ERROR_HANDLE))
        TakeConsole(false);
}

// A console without a window of its own (Wine's, on the terminal it was
// started from) counts too; without any, FreeConsole does nothing.
void ReleaseConsole() { FreeConsole(); }

// Also with redirected output: Ctrl+C and Ctrl+Break reach a program only
// through a console.
void UseConsole() { TakeConsole(true); }

// GetConsoleOutputCP gives 0 without a console.
Utf8ConsoleOutput::Utf8ConsoleOutput() : previous_(GetConsoleOutputCP()) {
    if (previous_ != 0 && previous_ != CP_UTF8)
        SetConsoleOutputCP(CP_UTF8);
}

Utf8ConsoleOutput::~Utf8ConsoleOutput() {
    if (previous_ != 0 && previous_ != CP_UTF8)
        SetConsoleOutputCP(previous_);
}

} // namespace qvm
