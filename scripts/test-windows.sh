#!/usr/bin/env bash
# Builds the program for Windows with mingw-w64 and runs its tests under Wine,
# in a throw-away Wine prefix. The serial tests talk to qvm-sim (built
# natively) through its pseudo-terminals linked as COM5 (a simulator that
# answers), COM6 (one that never answers) and COM9 (one behind an adapter
# that echoes); then qvm-configurator.exe
# --headless runs as an operator would run it, and the settings commands
# from a batch file through its console twin qvm-configurator.com, driven
# by a native test that links its own simulator as COM7; the window is driven with xdotool on Xvfb
# against a simulator on COM8. The tests run the checked Debug build; the
# release programs for 64-bit and 32-bit Windows, which the installers hold
# (each an .exe and its .com), get their version resource and their imports checked, and the 64-bit
# installer is taken through its pages, then installs, upgrades and
# uninstalls silently. Where the machine runs 32-bit x86 code, the 32-bit
# program and installer run the same way in a 32-bit prefix. Installs
# mingw-w64, wine64 (and wine32), nsis, xvfb, xdotool and imagemagick with
# apt when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Linux build's packages too: qvm-sim is built natively.
# Wine's X11 driver loads the X extension libraries and draws with Wine's
# own fonts, all only recommended by its packages; xvfb-run needs xauth.
scripts/install-deps.sh g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 googletest nsis \
  xvfb xauth xdotool imagemagick curl python3 python3-pefile \
  fonts-wine libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxfixes3

# Whether this machine runs 32-bit x86 programs, which some virtual machines
# do not: a 32-bit Linux program of three instructions tells. Where it does,
# Debian's wine32, from its i386 architecture, runs the 32-bit program.
runs32bit() {
  local probe
  probe=$(mktemp -d)
  printf '.globl _start\n_start:\n movl $1, %%eax\n xorl %%ebx, %%ebx\n int $0x80\n' |
    as --32 -o "$probe/exit.o" - && ld -m elf_i386 -o "$probe/exit" "$probe/exit.o" && "$probe/exit" 2>/dev/null
  local status=$?
  rm -rf "$probe"
  return $status
}
wine32=false
if runs32bit; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  scripts/install-deps.sh wine32
  wine32=true
fi

cmake --preset test >/dev/null
cmake --build --preset test --target qvm-sim link_bench windows_program_test
cmake --preset windows >/dev/null
cmake --build --preset windows
# What is shipped: the optimised programs and their installers.
for preset in windows-release windows-release-i686; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset
done
version=$(sed -n 's/^project(qvm_configurator VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
program64=build/windows-release/app/qvm-configurator.exe
program32=build/windows-release-i686/app/qvm-configurator.exe
for program in $program64 $program32 ${program64%.exe}.com ${program32%.exe}.com; do
  tests/windows/version-resource.py "$program" "$version"
done
tests/windows/windows7-imports.py $program64 $program32 ${program64%.exe}.com ${program32%.exe}.com

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for prefix in "$work"/prefix*; do
    WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1

# Each simulator's terminal, linked as a COM port of the prefix.
sim() {
  local com=$1
  shift
  build/test/sim/qvm-sim --link "$work/$com" "$@" >"$work/$com.log" 2>&1 &
  sims+=($!)
  for _ in $(seq 100); do
    [[ -e $work/$com ]] && break
    sleep 0.05
  done
  [[ -e $work/$com ]] || { echo "qvm-sim for $com did not start:"; cat "$work/$com.log"; exit 1; }
  ln -s "$work/$com" "$WINEPREFIX/dosdevices/${com,,}"
}
sim COM5
sim COM6 --fault silent
sim COM9 --echo

# A wineserver that stays up for the whole run, so each test process starts
# in a fraction of a second. Started once the COM ports are linked, and its
# helper processes by a wineboot of their own: started by a test, they would
# hold its output open.
/usr/lib/wine/wineserver -w
# Its error output stays out of the log: killed at the end, it lists every
# object still open.
/usr/lib/wine/wineserver -p 2>/dev/null
/usr/lib/wine/wine64 wineboot >/dev/null 2>&1

export QVM_WINE_COM=COM5 QVM_WINE_SILENT_COM=COM6 QVM_WINE_ECHO_COM=COM9
ctest --preset windows --output-on-failure | tee "$work/ctest.log"
# The serial tests skip without what this script provides; here they must run.
if grep -q 'Win32SerialTest.*\*\*\*Skipped' "$work/ctest.log"; then
  echo "The serial tests did not run under Wine" >&2
  exit 1
fi

# The window's tray icon lives in Wine's notification area, and the serial
# dialog is shown, both of which need a display: the ctest run above has
# none and skips those tests; here they must run.
xvfb-run -a -s '-screen 0 1024x768x24' cmake/wine-run.sh build/windows/tests/win32_front_test.exe \
  --gtest_filter='Win32Front.TrayIcon*:Win32Front.SerialDialog*' | tee "$work/tray.log"
if grep -q 'SKIPPED \]' "$work/tray.log"; then
  echo "The tray icon or serial dialog test did not run under Wine" >&2
  exit 1
fi

QVM_WINDOWS_PROGRAM=$PWD/build/windows/app/qvm-configurator.exe build/test/tests/windows_program_test

# The window, driven with the mouse on a virtual X display, against a
# simulator of its own; then the release installer, page by page and
# silently.
timed() {
  local start=$SECONDS
  "$@"
  echo "($((SECONDS - start)) s)"
}
timed xvfb-run -a -s '-screen 0 1024x768x24' \
  tests/windows/window-flow.sh build/windows/app/qvm-configurator.exe build/test/sim/qvm-sim
timed xvfb-run -a -s '-screen 0 1024x768x24' \
  tests/windows/installer-pages.sh "build/windows-release/QVM-Configurator-$version-win64.exe" "$version"
timed tests/windows/installer.sh "build/windows-release/QVM-Configurator-$version-win64.exe" "$version" $program64

# For information: one register read through the simulator, under Wine and
# natively (Wine adds its own cost).
cmake/wine-run.sh build/windows/tests/serial_port_win32_test.exe --gtest_filter='*ReadsTheSimulators*' |
  grep 'round trip'
build/test/bench/link_bench --benchmark_filter=BM_RoundTripOurs 2>/dev/null | grep RoundTrip

# The 32-bit program on a 32-bit Windows: headless and the settings
# commands against the simulator, then its installer, as above.
if $wine32; then
  export WINEPREFIX=$work/prefix32 WINEARCH=win32
  cmake/wine-run.sh wineboot >/dev/null 2>&1
  ln -s "$work/COM5" "$WINEPREFIX/dosdevices/com5"
  # The server the boot started goes first: a second one would not start.
  # Then the lasting server's helper processes, by a boot of their own, as
  # in the 64-bit prefix.
  /usr/lib/wine/wineserver -w
  /usr/lib/wine/wineserver -p 2>/dev/null
  cmake/wine-run.sh wineboot >/dev/null 2>&1
  QVM_WINDOWS_PROGRAM=$PWD/$program32 build/test/tests/windows_program_test \
    --gtest_filter='*SlaveOption*:*SettingsCommands*'
  timed tests/windows/installer.sh "build/windows-release-i686/QVM-Configurator-$version-win32.exe" "$version" $program32
else
  echo "SKIPPED: the 32-bit program under Wine: this machine runs no 32-bit x86 code; the 32-bit program and installer are built and checked above"
fi
