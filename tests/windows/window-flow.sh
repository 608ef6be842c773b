#!/usr/bin/env bash
# The Windows window driven as an operator would, under Wine on an X display
# (xvfb-run), against its own qvm-sim linked as COM8 of the Wine prefix:
# the window shows with its caption, "..." opens the serial dialog, the scan
# lists the port (Search works on it), Search finds the device (Start turns
# green), Enter in the address box presses Start and polling begins, a web
# write reaches the simulator, and Exit ends the program with exit code 0
# after the close pause.
# With QVM_SHOTS set, the serial dialog and the main window after the Search
# are saved there as serial-dialog.png and main-window.png.
# Usage: window-flow.sh PROGRAM.exe QVM-SIM   (WINEPREFIX and DISPLAY set)
set -euo pipefail
program=$1 qvmSim=$2
com=COM8
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
simLog=$work/sim.log
pid= sim=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  [[ -n $sim ]] && kill "$sim" 2>/dev/null
  rm -f "$WINEPREFIX/dosdevices/${com,,}"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "window-flow: $*" >&2
  [[ -z ${QVM_SHOTS:-} ]] || timeout 10 import -window root "$QVM_SHOTS/failure.png"
  exit 1
}
source "$(dirname "$0")/x-windows.sh"
# A pixel of the main window's client area, as ImageMagick names its colour,
# taken from the screen (Wine may map more than one X window for it).
pixel() {
  eval "$(xdotool getwindowgeometry --shell "$main")"
  timeout 10 import -window root -crop "1x1+$((X + $1))+$((Y + $2))" png:- |
    convert png:- -format '%[pixel:p{0,0}]' info:
}
coloured() { [[ "$(pixel "$1" "$2")" == "$3" ]]; }
# Clicks at a point of the main window's client area (Wine maps the client
# area as the X window).
click() { xdotool mousemove --window "$main" "$1" "$2" click 1; }
live() { curl -s "http://127.0.0.1:$httpPort/get_temp_hum.cgi"; }
simSays() { grep -q "$1" "$simLog"; }

"$qvmSim" --link "$work/${com,,}" --steady >"$simLog" 2>&1 &
sim=$!
await 10 test -e "$work/${com,,}"
ln -sfn "$work/${com,,}" "$WINEPREFIX/dosdevices/${com,,}"

# No parity: the search and the polling open the port one after the other,
# and on a pseudo-terminal Wine refuses a second change to odd or even parity.
printf '[PC]\r\nParity=0\r\n' >"$work/qvm.INI"
httpPort=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
launch() {
  "$wine" "$program" --port "$com" --http-port "$httpPort" --settings "Z:$work/qvm.INI" &
  pid=$!
  await 30 shown '^QVM Configurator via Modbus RTU$'
  main=$(window '^QVM Configurator via Modbus RTU$')
}
# Runs the close action, then checks that the program ended with exit code 0
# no sooner than the close pause.
closes() {
  local start status=0 elapsed
  start=$(date +%s%N)
  "$@"
  wait "$pid" || status=$?
  pid=
  elapsed=$((($(date +%s%N) - start) / 1000000))
  [[ $status == 0 ]] || fail "exit code $status"
  ((elapsed >= 2000)) || fail "closed after $elapsed ms, before the close pause"
  echo "window-flow: $* ends the program with exit code 0 after $elapsed ms"
}
exitButton() { click 419 224; }

launch
echo "window-flow: the window shows with its caption"
# A click may come before the window takes input.
sleep 2
closes exitButton

launch

# "..." (the group "Serial port:" at 271, 64; the button at 128, 25, 22 x 22).
# A click may come before the window takes input: clicked again until the
# dialog shows.
clickUntil() {
  local x=$1 y=$2
  shift 2
  click "$x" "$y"
  sleep 1
  "$@"
}
await 10 clickUntil 410 100 shown '^Serial$'
[[ -z ${QVM_SHOTS:-} ]] || timeout 10 import -window "$(window '^Serial$')" "$QVM_SHOTS/serial-dialog.png"
xdotool key --window "$(window '^Serial$')" Escape
await 10 gone '^Serial$'
echo "window-flow: \"...\" opens the serial dialog, Escape closes it"

# The tool buttons' pictures are greyed while disabled: the Search glass
# turns cyan once the scan has listed the port and enabled Search, the Start
# triangle green once the search has found the device and read its version.
await 60 coloured 292 221 'srgb(0,96,110)'
click 295 224
await 120 coloured 355 224 'srgb(70,200,110)'
simSays 'read fc=3 slave=1 reg=8000' || fail "the search did not read the version from $com"
echo "window-flow: Search finds the device on $com"
[[ -z ${QVM_SHOTS:-} ]] || timeout 10 import -window "$main" "$QVM_SHOTS/main-window.png"

polls() { grep -c 'read fc=4' "$simLog" || true; }
before=$(polls)
polling() { (($(polls) > before)); }
# Enter in the address box ("ID:" at 271, 8; the box at 8, 18) presses
# Start, the one button that works now.
click 300 36
xdotool key --window "$main" Return
await 30 polling
await 10 eval 'live | grep -q "\"temperature\":235"'
echo "window-flow: Enter in the address box starts, and polling begins: $(live | cut -c1-60)"

curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/x-www-form-urlencoded' \
  --data 'offset:-15' "http://127.0.0.1:$httpPort/setdata.cgi" | grep -q 200 || fail "the write was refused"
await 20 simSays 'write fc=6 slave=1 reg=2000 value=65521'
echo "window-flow: a web write reaches the simulator"

# Start minimised the window, which Wine without a window manager leaves on
# the screen but takes no more clicks on: Alt+F4, as the close box.
altF4() { xdotool key --window "$main" alt+F4; }
closes altF4
