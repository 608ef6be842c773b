#!/usr/bin/env bash
# Builds the Debian packages and installs them as a user would, one after the
# other, then removes them again. First the headless package alone: no Qt or X
# package may come with it, nor be in its dependencies; it runs ten seconds
# headless on the simulated device with its page answering, mapping no Qt, and
# without --headless names the package that holds the window. Then the
# desktop package: the window program starts (offscreen) as qvm-configurator
# in the same process and closes on SIGTERM. Needs root; a machine that has
# either package installed already is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $(id -u) -ne 0 ]]; then
  echo "install test: skipped (needs root to install the packages)"
  exit 0
fi
for installed in qvm-configurator qvm-configurator-desktop; do
  if dpkg-query -W -f='${Status}' "$installed" 2>/dev/null | grep -q "ok installed"; then
    echo "install test: skipped ($installed is installed on this machine; not touching it)"
    exit 0
  fi
done
scripts/package.sh
headless=$(ls build/package/qvm-configurator_*.deb)
desktop=$(ls build/package/qvm-configurator-desktop_*.deb)
work=$(mktemp -d)
program=
cleanup() {
  if [[ -n "$program" ]]; then
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
  fi
  # Only those installed: apt-get refuses a list naming a package it does not
  # know and then removes none, which would leave the headless one behind.
  local installed=()
  for package in qvm-configurator-desktop qvm-configurator; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" && installed+=("$package")
  done
  ((${#installed[@]} == 0)) || DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${installed[@]}" >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "install test: $*"
  exit 1
}
# Package names of Qt and of X.
toolkit='^(libqt|qt6-|libx11|libxcb|libxext|libgl1|libegl|x11-|xserver-)'

# The headless package alone.
dpkg-query -W -f='${Package}\n' | sort >"$work/before"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$headless" >/dev/null
dpkg-query -W -f='${Package}\n' | sort >"$work/after"
came=$(comm -13 "$work/before" "$work/after")
grep -Ei "$toolkit" <<<"$came" && fail "a Qt or X package came with the headless package:" $came
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
  --no-enhances qvm-configurator | grep -v '^ ' | sort -u)
grep -Ei "$toolkit" <<<"$closure" && fail "the headless package depends on Qt or X"
# Read whole: a grep -q that ends at its match would cut the help's later
# writes short, and pipefail would take the writer's SIGPIPE for a failure.
grep -q -- "--headless" <<<"$(qvm-configurator --help)"
man -w qvm-configurator >/dev/null 2>&1 || test -e /usr/share/man/man1/qvm-configurator.1.gz
set +e
qvm-configurator --http-port 0 2>"$work/window-missing"
status=$?
set -e
[[ $status -eq 2 ]] && grep -q "qvm-configurator-desktop" "$work/window-missing" ||
  fail "without the desktop package, the window's absence is not explained (exit $status): $(cat "$work/window-missing")"

# As an operator would run it: settings in the home folder, pages from /usr/share.
HOME=$work qvm-configurator --headless --demo --slave 1 --http-port 0 >"$work/log" 2>&1 &
program=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*Start http:\/\/localhost:\([0-9]*\) \.\.\.\./\1/p' "$work/log")
  [[ -n "$port" ]] && break
  sleep 0.1
done
[[ -n "$port" ]] || { cat "$work/log"; fail "the program did not start serving"; }
sleep 10
kill -0 "$program"
grep -q libQt "/proc/$program/maps" && fail "the headless program maps Qt"
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /get_temp_hum.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' >&3
answer=$(cat <&3)
exec 3<&-
grep -q '^HTTP/1.1 200' <<<"$answer" && grep -q '"temperature":' <<<"$answer" ||
  { echo "$answer"; fail "/get_temp_hum.cgi did not answer"; }
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' >&3
grep -q '<title>QVM Configurator</title>' <(cat <&3) || fail "the page is not served"
exec 3<&-
kill "$program"
wait "$program"
program=
test -s "$work/.config/qvm-configurator/qvm-configurator.INI"

# Then the desktop package, and the window through the command users type.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$desktop" >/dev/null
dpkg-deb -f "$desktop" Depends | grep -q "qvm-configurator (= " || fail "the desktop package does not depend on qvm-configurator"
test -e /usr/share/applications/qvm-configurator.desktop
window_port=$((20000 + RANDOM % 10000))
HOME=$work QT_QPA_PLATFORM=offscreen qvm-configurator --demo --http-port "$window_port" >"$work/window-log" 2>&1 &
program=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$window_port") 2>/dev/null && break
  sleep 0.1
done
(exec 3<>"/dev/tcp/127.0.0.1/$window_port") 2>/dev/null || { cat "$work/window-log"; fail "the window program did not start serving"; }
[[ $(readlink "/proc/$program/exe") == /usr/bin/qvm-configurator-window ]] ||
  fail "the window runs as $(readlink "/proc/$program/exe"), not as qvm-configurator's own process"
kill "$program"
wait "$program" || { cat "$work/window-log"; fail "the window did not close cleanly on SIGTERM"; }
program=
echo "install test: passed ($(basename "$headless"), $(basename "$desktop"); answered: $(tail -1 <<<"$answer"))"
