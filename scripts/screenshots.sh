#!/usr/bin/env bash
# Takes docs/main-window.png (after a Search against the simulated device)
# and docs/serial-dialog.png from the real windows on a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
missing=()
for package in xvfb xdotool imagemagick; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
cmake --preset release >/dev/null
cmake --build --preset release

work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x500x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
program=
cleanup() {
  # The program closes as from its close box, then the display goes.
  if [[ -n "$program" ]]; then
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null || true
  fi
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime"
export DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work/runtime

# Polls every half second until the command succeeds; fails after $1 seconds.
await() {
  local seconds=$1
  shift
  for ((i = 0; i < seconds * 2; i++)); do
    "$@" && return 0
    sleep 0.5
  done
  echo "screenshots: timed out waiting for: $*" >&2
  return 1
}
window() { xdotool search --name "$1" 2>/dev/null | head -1; }
shown() { [[ -n "$(window "$1")" ]]; }
# Whether a pixel of a window has a colour, as ImageMagick names it.
coloured() { [[ "$(import -window "$1" png:- | convert png:- -format "%[pixel:p{$2,$3}]" info:)" == "$4" ]]; }

await 10 test -e "/tmp/.X11-unix/X${display#:}"
build/release/app/qvm-configurator --demo --http-port 0 --settings "$work/qvm.INI" &
program=$!
await 20 shown '^QVM Configurator'
main=$(window '^QVM Configurator')

# The icons are painted in colour and greyed out while disabled: the Search
# handle turns cyan once the port scan has enabled Search, the Start
# triangle green once the search has found the device.
await 30 coloured "$main" 303 232 "srgb(120,220,235)"
xdotool mousemove --window "$main" 295 224 click 1
xdotool mousemove 0 0
await 120 coloured "$main" 356 224 "srgb(70,200,110)"
mkdir -p docs
import -window "$main" docs/main-window.png

# The "..." button of the serial port group opens the dialog.
xdotool mousemove --window "$main" 410 100 click 1
xdotool mousemove 0 0
await 10 shown '^Serial$'
sleep 1
import -window "$(window '^Serial$')" docs/serial-dialog.png
echo "screenshots: docs/main-window.png docs/serial-dialog.png"
