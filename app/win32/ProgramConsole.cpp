#include "ProgramConsole.h"

#include <windows.h>

#include <cstdio>

namespace qvm {
namespace {

bool Redirected(DWORD stream) {
    const HANDLE handle = GetStdHandle(stream);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The C streams that have no redirected handle write to the console.
void ConnectStreams() {
    if (!Redirected(STD_OUTPUT_HANDLE))
        std::freopen("CONOUT$", "w", stdout);
    if (!Redirected(STD_ERROR_HANDLE))
        std::freopen("CONOUT$", "w", stderr);
}

bool HasConsole() { return GetConsoleWindow() != nullptr; }

} // namespace

void UseParentConsole() {
    if (Redirected(STD_OUTPUT_HANDLE) && Redirected(STD_ERROR_HANDLE))
        return;
    if (!HasConsole() && AttachConsole(ATTACH_PARENT_PROCESS))
        ConnectStreams();
}

void UseConsole() {
    UseParentConsole();
    if (Redirected(STD_OUTPUT_HANDLE) && Redirected(STD_ERROR_HANDLE))
        return;
    if (!HasConsole() && AllocConsole())
        ConnectStreams();
}

} // namespace qvm
