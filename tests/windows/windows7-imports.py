#!/usr/bin/python3
"""Checks that Windows executables start on Windows 7 SP1: every DLL they
import ships with Windows 7 (no DLL of the compiler's runtime either: it is
linked in), and no imported function is one that only a later Windows has.
The list of later functions holds those a mingw-w64 build can pull in: the
C++ runtime and winpthreads, Boost.Asio, the window's DPI and theme calls.
Usage: windows7-imports.py PROGRAM.exe..."""
import sys

import pefile

WINDOWS7_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dwmapi.dll", "gdi32.dll",
    "gdiplus.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll", "msvcrt.dll", "mswsock.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll", "version.dll",
    "winmm.dll", "ws2_32.dll",
}

# Functions that Windows 8 or later added to those DLLs; Windows 7 refuses
# to start a program that imports one.
AFTER_WINDOWS7 = {
    # kernel32, Windows 8 and later
    "AddDllDirectory", "CopyFile2", "CreateFile2", "CreateFileMappingFromApp", "CreatePseudoConsole",
    "DeleteSynchronizationBarrier", "EnterSynchronizationBarrier", "GetCurrentPackageId",
    "GetCurrentThreadStackLimits", "GetFirmwareType", "GetOverlappedResultEx", "GetPackageFamilyName",
    "GetProcessMitigationPolicy", "GetSystemCpuSetInformation", "GetSystemTimePreciseAsFileTime",
    "GetThreadDescription", "InitializeSynchronizationBarrier", "IsWow64Process2", "MapViewOfFile3",
    "MapViewOfFileFromApp", "PrefetchVirtualMemory", "QueryUnbiasedInterruptTimePrecise", "RemoveDllDirectory",
    "SetDefaultDllDirectories", "SetProcessMitigationPolicy", "SetThreadDescription", "VirtualAlloc2",
    "WaitOnAddress", "WakeByAddressAll", "WakeByAddressSingle",
    # user32: per-monitor DPI (Windows 8.1, 10) and pointer input (Windows 8)
    "AdjustWindowRectExForDpi", "AreDpiAwarenessContextsEqual", "EnableMouseInPointer",
    "EnableNonClientDpiScaling", "GetAwarenessFromDpiAwarenessContext", "GetDpiForSystem", "GetDpiForWindow",
    "GetDpiFromDpiAwarenessContext", "GetPointerInfo", "GetPointerType", "GetSystemMetricsForDpi",
    "GetThreadDpiAwarenessContext", "IsValidDpiAwarenessContext", "LogicalToPhysicalPointForPerMonitorDPI",
    "PhysicalToLogicalPointForPerMonitorDPI", "SetProcessDpiAwarenessContext", "SetThreadDpiAwarenessContext",
    "SystemParametersInfoForDpi",
    # ws2_32, Windows 8
    "GetAddrInfoExCancel", "GetAddrInfoExOverlappedResult",
}


def imports(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        yield entry.dll.decode().lower(), [i.name.decode() if i.name else f"#{i.ordinal}" for i in entry.imports]


def main(paths):
    faults = []
    for path in paths:
        count = 0
        for dll, functions in imports(path):
            count += len(functions)
            if dll not in WINDOWS7_DLLS:
                faults.append(f"{path} imports {dll}, which Windows 7 does not have")
            faults += [f"{path} imports {name} from {dll}, which Windows 7 does not have"
                       for name in functions if name in AFTER_WINDOWS7]
        if count == 0:
            faults.append(f"{path} imports nothing: not a Windows program?")
        print(f"windows 7 imports: {path}: {count} functions checked")
    return "\n".join(faults) or None


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
