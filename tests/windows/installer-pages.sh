#!/usr/bin/env bash
# The Windows installer's pages under Wine on an X display (xvfb-run), as a
# user goes through them with the Enter key: the welcome page, the folder,
# the install, and the finish page whose "Run QVM Configurator" starts the
# installed program, whose window then shows. A silent uninstall clears the
# prefix again.
# Usage: installer-pages.sh INSTALLER.exe VERSION   (WINEPREFIX and DISPLAY set)
set -euo pipefail
installer=$1 version=$2
wine=$(cd "$(dirname "$0")/../.." && pwd)/cmake/wine-run.sh
folder="$WINEPREFIX/drive_c/Program Files/QVM Configurator"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/QVM Configurator.lnk"
setup= program=
cleanup() {
  [[ -n $setup ]] && kill "$setup" 2>/dev/null
  [[ -n $program ]] && press "$program" alt+F4
  return 0
}
trap cleanup EXIT
fail() {
  echo "installer-pages: $*" >&2
  exit 1
}
source "$(dirname "$0")/x-windows.sh"
# xdotool's complaint about Xvfb's input focus stays out of the log.
press() { xdotool key --window "$1" "$2" 2>/dev/null; }
installed() { [[ -f $shortcut && -f $folder/uninstall.exe ]]; }

"$wine" "$installer" &
setup=$!
await 60 shown "QVM Configurator $version Setup"
pages=$(window "QVM Configurator $version Setup")
# Next on the welcome page, Install on the folder's.
press "$pages" Return
sleep 1
press "$pages" Return
await 60 installed
# The shortcut is the install's last step; then the finish page shows.
sleep 2
press "$pages" Return
await 30 shown "QVM Configurator via Modbus RTU"
program=$(window "QVM Configurator via Modbus RTU")
wait "$setup" || fail "the installer ended with exit code $?"
setup=
echo "installer-pages: welcome, folder, install and finish; \"Run QVM Configurator\" opened the program's window"

# Alt+F4, as the close box: the close sequence (2 s) before the uninstall.
press "$program" alt+F4
program=
await 20 gone "QVM Configurator via Modbus RTU"
"$wine" "$folder/uninstall.exe" /S
await 60 test ! -e "$folder/uninstall.exe"
