#!/usr/bin/env bash
# Builds the Debian package, installs it with apt, runs the installed program
# (--help, then ten seconds headless on the simulated device with its page
# answering) and removes the package again. Needs root; a machine that has
# the package installed already is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $(id -u) -ne 0 ]]; then
  echo "install test: skipped (needs root to install the package)"
  exit 0
fi
if dpkg-query -W -f='${Status}' qvm-configurator 2>/dev/null | grep -q "ok installed"; then
  echo "install test: skipped (qvm-configurator is installed on this machine; not touching it)"
  exit 0
fi
scripts/package.sh
package=$(ls build/package/qvm-configurator_*.deb)
work=$(mktemp -d)
program=
cleanup() {
  if [[ -n "$program" ]]; then
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
  fi
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq qvm-configurator >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$package" >/dev/null
qvm-configurator --help | grep -q -- "--headless"
man -w qvm-configurator >/dev/null 2>&1 || test -e /usr/share/man/man1/qvm-configurator.1.gz

# As an operator would run it: settings in the home folder, pages from /usr/share.
HOME=$work qvm-configurator --headless --demo --slave 1 --http-port 0 >"$work/log" 2>&1 &
program=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*Start http:\/\/localhost:\([0-9]*\) \.\.\.\./\1/p' "$work/log")
  [[ -n "$port" ]] && break
  sleep 0.1
done
[[ -n "$port" ]] || { cat "$work/log"; echo "install test: the program did not start serving"; exit 1; }
sleep 10
kill -0 "$program"
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /get_temp_hum.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' >&3
answer=$(cat <&3)
exec 3<&-
grep -q '^HTTP/1.1 200' <<<"$answer" && grep -q '"temperature":' <<<"$answer" ||
  { echo "$answer"; echo "install test: /get_temp_hum.cgi did not answer"; exit 1; }
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' >&3
grep -q '<title>QVM Configurator</title>' <(cat <&3) || { echo "install test: the page is not served"; exit 1; }
exec 3<&-
kill "$program"
wait "$program"
program=
test -s "$work/.config/qvm-configurator/qvm-configurator.INI"
echo "install test: passed ($(basename "$package"); answered: $(tail -1 <<<"$answer"))"
