#!/usr/bin/env bash
# The Windows installer under Wine, as an administrator deploys it: a silent
# install puts the program, its pages, a Start menu entry and an uninstaller
# entry in place; the installed program runs headless and answers the live
# readings; a silent uninstall removes all of that and leaves the operator's
# settings file.
# Usage: installer.sh INSTALLER.exe VERSION   (WINEPREFIX set)
set -euo pipefail
installer=$1 version=$2
wine=/usr/lib/wine/wine64
folder="$WINEPREFIX/drive_c/Program Files/QVM Configurator"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/QVM Configurator.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QVM Configurator'
pid=
cleanup() { [[ -n $pid ]] && kill "$pid" 2>/dev/null || true; }
trap cleanup EXIT
fail() {
  echo "installer: $*" >&2
  exit 1
}

"$wine" "$installer" /S
[[ -f $folder/qvm-configurator.exe && -f $folder/Web/index.html && -f $folder/uninstall.exe ]] ||
  fail "the program and its pages are not under Program Files"
[[ -f $shortcut ]] || fail "no Start menu entry"
"$wine" reg query "$key" /v DisplayVersion 2>/dev/null | grep -q "$version" ||
  fail "no uninstaller entry with version $version in Add/Remove Programs"
echo "installer: a silent install put the program, its pages, a Start menu entry and version $version in place"

httpPort=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# Job control, so that the program does not ignore SIGINT as a script's
# background command does.
set -m
"$wine" "$folder/qvm-configurator.exe" --headless --port COM5 --slave 1 --http-port "$httpPort" >"$WINEPREFIX/installed.log" 2>&1 &
pid=$!
answer=
for _ in $(seq 60); do
  answer=$(curl -s "http://127.0.0.1:$httpPort/get_temp_hum.cgi") && [[ $answer == *temperature* ]] && break
  sleep 0.5
done
[[ $answer == *temperature* ]] || fail "the installed program did not answer: $(cat "$WINEPREFIX/installed.log")"
echo "installer: the installed program answers /get_temp_hum.cgi: ${answer:0:50}"
# Ctrl+C, as the console delivers it: the close sequence writes the settings.
kill -INT "$pid"
wait "$pid" || fail "the installed program ended with exit code $?"
pid=
settings=$(find "$folder" "$WINEPREFIX/drive_c/users" -iname 'qvm-configurator.INI' | head -1)
[[ -n $settings ]] || fail "the installed program wrote no settings file"

"$wine" "$folder/uninstall.exe" /S
# The uninstaller runs from a copy of itself, which the call does not wait
# for; it removes itself last.
for _ in $(seq 120); do
  [[ -e $folder/uninstall.exe ]] || break
  sleep 0.5
done
sleep 1
[[ ! -e $folder/qvm-configurator.exe && ! -e $folder/Web && ! -e $folder/uninstall.exe ]] ||
  fail "the uninstall left the program behind: $(ls -R "$folder")"
[[ ! -e $shortcut ]] || fail "the uninstall left the Start menu entry"
! "$wine" reg query "$key" >/dev/null 2>&1 || fail "the uninstall left the Add/Remove Programs entry"
[[ -f $settings ]] || fail "the uninstall removed the settings file"
echo "installer: a silent uninstall removed the program and left the settings file ${settings#"$WINEPREFIX/"}"
