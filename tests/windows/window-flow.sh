#!/usr/bin/env bash
# The Windows window driven as an operator would, under Wine on an X display
# (xvfb-run), against qvm-sim linked as a COM port of the Wine prefix:
# the window shows with its caption, "..." opens the serial dialog, the scan
# lists the port (Search works on it), Search finds the device (Start turns
# green), Start begins polling, a web write reaches the simulator, and Exit
# ends the program with exit code 0 after the close pause.
# Usage: window-flow.sh PROGRAM.exe COM SIM_LOG   (WINEPREFIX and DISPLAY set)
set -euo pipefail
program=$1 com=$2 simLog=$3
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "window-flow: $*" >&2
  [[ -n ${QVM_SHOTS:-} ]] && import -window root "$QVM_SHOTS/failure.png"
  exit 1
}
# Polls every half second until the command succeeds; fails after $1 seconds.
await() {
  local seconds=$1
  shift
  for ((i = 0; i < seconds * 2; i++)); do
    "$@" && return 0
    sleep 0.5
  done
  fail "timed out waiting for: $*"
}
window() { xdotool search --name "$1" 2>/dev/null | head -1; }
shown() { [[ -n "$(window "$1")" ]]; }
gone() { [[ -z "$(window "$1")" ]]; }
# A pixel of the main window, as ImageMagick names its colour.
pixel() { import -window "$main" png:- | convert png:- -format "%[pixel:p{$1,$2}]" info:; }
coloured() { [[ "$(pixel "$1" "$2")" == "$3" ]]; }
# Clicks at a point of the main window's client area (Wine maps the client
# area as the X window).
click() { xdotool mousemove --window "$main" "$1" "$2" click 1; }
live() { curl -s "http://127.0.0.1:$httpPort/get_temp_hum.cgi"; }
simSays() { grep -q "$1" "$simLog"; }

# No parity: the search and the polling open the port one after the other,
# and on a pseudo-terminal Wine refuses a second change to odd or even parity.
printf '[PC]\r\nParity=0\r\n' >"$work/qvm.INI"
httpPort=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$wine" "$program" --port "$com" --http-port "$httpPort" --settings "Z:$work/qvm.INI" &
pid=$!

await 30 shown '^QVM Configurator via Modbus RTU$'
main=$(window '^QVM Configurator via Modbus RTU$')
echo "window-flow: the window shows with its caption"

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
[[ -n ${QVM_SHOTS:-} ]] && import -window "$(window '^Serial$')" "$QVM_SHOTS/serial-dialog.png"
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
[[ -n ${QVM_SHOTS:-} ]] && import -window "$main" "$QVM_SHOTS/main-window.png"

polls() { grep -c 'read fc=4' "$simLog" || true; }
before=$(polls)
click 357 224
await 30 test "$(polls)" -gt "$before"
await 10 eval 'live | grep -q "\"temperature\":235"'
echo "window-flow: Start begins polling: $(live | cut -c1-60)"

curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/x-www-form-urlencoded' \
  --data 'offset:-15' "http://127.0.0.1:$httpPort/setdata.cgi" | grep -q 200 || fail "the write was refused"
await 20 simSays 'write fc=6 slave=1 reg=2000 value=65521'
echo "window-flow: a web write reaches the simulator"

# Start minimised the window; Exit is on it.
xdotool windowmap "$main" windowactivate "$main" 2>/dev/null || true
start=$(date +%s%N)
click 419 224
status=0
wait "$pid" || status=$?
pid=
elapsed=$((($(date +%s%N) - start) / 1000000))
[[ $status == 0 ]] || fail "exit code $status"
((elapsed >= 2000)) || fail "closed after $elapsed ms, before the close pause"
echo "window-flow: Exit ends the program with exit code 0 after $elapsed ms"
