#!/usr/bin/env bash
# The Windows installer under Wine, as an administrator deploys it: a silent
# install of an older version, then of this one over it, which replaces the
# program and its pages in place and keeps the settings file, the Start menu
# entry and the one Add/Remove Programs entry; the installed program runs
# headless from its console twin (qvm-configurator.com) and answers the live
# readings, and while it runs the installer and the uninstaller refuse to
# touch it; a silent uninstall removes all of that
# and leaves the operator's settings files.
# On a Windows older than 7, the installer refuses and installs nothing.
# Usage: installer.sh INSTALLER.exe VERSION PROGRAM.exe   (WINEPREFIX set)
# PROGRAM is the qvm-configurator.exe that the installer holds, with its
# console twin qvm-configurator.com beside it.
set -euo pipefail
installer=$1 version=$2 program=$3
console=${program%.exe}.com
source=$(cd "$(dirname "$0")/../.." && pwd)
wine=$source/cmake/wine-run.sh
folder="$WINEPREFIX/drive_c/Program Files/QVM Configurator"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/QVM Configurator.lnk"
uninstallKeys='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
key="$uninstallKeys\\QVM Configurator"
pid=
cleanup() { [[ -n $pid ]] && kill "$pid" 2>/dev/null || true; }
trap cleanup EXIT
fail() {
  echo "installer: $*" >&2
  exit 1
}
# Wine's reg ends its lines with CR LF.
registry() { "$wine" reg query "$@" 2>/dev/null | tr -d '\r'; }
installedVersion() { registry "$key" /v DisplayVersion | grep -o '[0-9][0-9.]*$' || true; }

# An older release to upgrade from: built from the same script, with an
# older version number, a program of other bytes (this one with a trailing
# mark, which Windows ignores) and a page that this version no longer has.
older=$WINEPREFIX/older
mkdir -p "$older"
{ cat "$program"; echo older; } >"$older/qvm-configurator.exe"
{ cat "$console"; echo older; } >"$older/qvm-configurator.com"
echo '<p>retired</p>' >"$older/retired.html"
cat >"$older/web-files.nsh" <<EOF
!macro InstallWebFiles
  SetOutPath "\$INSTDIR\\Web"
  File "$older/retired.html"
!macroend
!macro RemoveWebFiles
  Delete "\$INSTDIR\\Web\\retired.html"
  RMDir "\$INSTDIR\\Web"
!macroend
EOF
[[ $installer == *-win64.exe ]] && arch=x64 || arch=x86
makensis -V1 -DVERSION=0.0.1 -DARCH=$arch -DPROGRAM="$older/qvm-configurator.exe" \
  -DCONSOLE_PROGRAM="$older/qvm-configurator.com" \
  -DICON="$source/app/win32/qvm-configurator.ico" -DPUBLISHER=Tests -DCOPYRIGHT=None \
  -DWEB_FILES="$older/web-files.nsh" -DOUT_FILE="$older/setup.exe" "$source/packaging/windows/qvm-configurator.nsi"

# On a Windows older than 7 (Wine told to be Vista) it refuses.
"$wine" reg add 'HKCU\Software\Wine' /v Version /d vista /f >/dev/null
code=0
"$wine" "$installer" /S || code=$?
"$wine" reg delete 'HKCU\Software\Wine' /v Version /f >/dev/null
[[ $code == 2 && ! -e $folder/qvm-configurator.exe ]] || fail "on Windows Vista the installer ended with exit code $code, not 2"
echo "installer: on Windows Vista it refuses with exit code 2"

"$wine" "$older/setup.exe" /S
[[ -f $folder/Web/retired.html && $(installedVersion) == 0.0.1 ]] || fail "the older version did not install"
# A technician's settings file beside the program.
printf '[PC]\r\nParity=0\r\n' >"$folder/qvm-configurator.INI"

"$wine" "$installer" /S
cmp -s "$folder/qvm-configurator.exe" "$program" && cmp -s "$folder/qvm-configurator.com" "$console" ||
  fail "the upgrade left the older program"
[[ -f $folder/Web/index.html && ! -e $folder/Web/retired.html && -f $folder/uninstall.exe ]] ||
  fail "the upgrade did not replace the pages: $(ls -R "$folder")"
[[ -f $shortcut ]] || fail "no Start menu entry after the upgrade"
[[ $(installedVersion) == "$version" ]] || fail "Add/Remove Programs shows version $(installedVersion), not $version"
entries=$(registry "$uninstallKeys" | grep -c 'QVM Configurator$')
[[ $entries == 1 ]] || fail "$entries entries in Add/Remove Programs"
registry "$key" /v Publisher | grep 'QVM Configurator developers' >/dev/null || fail "no publisher in Add/Remove Programs"
size=$(registry "$key" /v EstimatedSize | grep -o '0x[0-9a-f]*$')
((size * 1024 >= $(stat -c %s "$program"))) || fail "Add/Remove Programs estimates $((size)) KB"
[[ $(cat "$folder/qvm-configurator.INI") == $'[PC]\r\nParity=0\r' ]] || fail "the upgrade changed the settings file"
echo "installer: version $version installed over 0.0.1 in place: program and pages replaced, one Add/Remove entry ($((size)) KB), Start menu entry and settings file kept"

httpPort=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# Job control, so that the program does not ignore SIGINT as a script's
# background command does. The console twin holds its own file open, which
# the installer and the uninstaller look for too.
set -m
"$wine" "$folder/qvm-configurator.com" --headless --port COM5 --slave 1 --http-port "$httpPort" >"$WINEPREFIX/installed.log" 2>&1 &
pid=$!
answer=
for _ in $(seq 60); do
  answer=$(curl -s "http://127.0.0.1:$httpPort/get_temp_hum.cgi") && [[ $answer == *temperature* ]] && break
  sleep 0.5
done
[[ $answer == *temperature* ]] || fail "the installed program did not answer: $(cat "$WINEPREFIX/installed.log")"
echo "installer: the installed program answers /get_temp_hum.cgi: ${answer:0:50}"

# While it runs: exit code 2 and nothing changed. The uninstaller runs in
# place (_?=), so that the call waits for it and returns its exit code; from
# a batch file, as Wine would quote the folder's blank on the command line.
code=0
"$wine" "$installer" /S || code=$?
[[ $code == 2 ]] || fail "the installer over the running program ended with exit code $code, not 2"
printf '"C:\\Program Files\\QVM Configurator\\uninstall.exe" /S _?=C:\\Program Files\\QVM Configurator\r\nexit /b %%ERRORLEVEL%%\r\n' \
  >"$WINEPREFIX/drive_c/uninstall-in-place.bat"
code=0
"$wine" cmd /c 'C:\uninstall-in-place.bat' >/dev/null || code=$?
[[ $code == 2 ]] || fail "the uninstaller ended with exit code $code, not 2, while the program ran"
[[ -f $folder/qvm-configurator.exe && -f $folder/Web/index.html && -f $shortcut ]] &&
  registry "$key" >/dev/null || fail "the installer or uninstaller changed the running program's files"
echo "installer: while the program runs, the installer and the uninstaller refuse with exit code 2"

# Ctrl+C, as the console delivers it: the close sequence writes the settings.
kill -INT "$pid"
wait "$pid" || fail "the installed program ended with exit code $?"
pid=
settings=$(find "$WINEPREFIX/drive_c/users" -iname 'qvm-configurator.INI' | head -1)
[[ -n $settings ]] || fail "the installed program wrote no settings file"

"$wine" "$folder/uninstall.exe" /S
# The uninstaller runs from a copy of itself, which the call does not wait
# for; it removes itself last.
for _ in $(seq 120); do
  [[ -e $folder/uninstall.exe ]] || break
  sleep 0.5
done
sleep 1
[[ ! -e $folder/qvm-configurator.exe && ! -e $folder/qvm-configurator.com && ! -e $folder/Web && ! -e $folder/uninstall.exe ]] ||
  fail "the uninstall left the program behind: $(ls -R "$folder")"
[[ ! -e $shortcut ]] || fail "the uninstall left the Start menu entry"
! registry "$key" >/dev/null || fail "the uninstall left the Add/Remove Programs entry"
[[ -f $settings && -f $folder/qvm-configurator.INI ]] || fail "the uninstall removed a settings file"
echo "installer: a silent uninstall removed the program and left the settings files ${settings#"$WINEPREFIX/"} and beside the program"
