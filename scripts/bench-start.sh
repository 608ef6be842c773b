#!/usr/bin/env bash
# Launch to Start: the headless program given only a settings file that
# remembers qvm-sim's port and address 5 (devices at 1 and 5), from its
# launch to its Start, which it presses as soon as Start comes on; then the
# same with nothing remembered but the port. The window takes the same path, with the
# operator's press of Search besides. RUNS (default 5) launches each; the
# machine's own serial ports are left out, each of which adds the scan's
# 0.5 s hold. Loopback and a pseudo-terminal only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target qvm-configurator qvm-sim

runs=${1:-5}
bin=build/release
work=$(mktemp -d)
cleanup() {
  [[ -n "${program:-}" ]] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
  [[ -n "${sim:-}" ]] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/sim/qvm-sim" --link "$work/tty" --steady --slaves 1,5 >"$work/sim.log" &
sim=$!
for _ in $(seq 50); do [[ -e "$work/tty" ]] && break; sleep 0.1; done
mkdir "$work/locks"

# One launch: prints the milliseconds from launch to Start, and the line
# saying where the search stopped.
launch() { # settings-text [program options]
  printf '%b' "$1" >"$work/qvm.INI"
  shift
  local started
  started=$(date +%s%N)
  QVM_SERIAL_PORTS='' QVM_LOCK_DIR="$work/locks" "$bin/app/qvm-configurator" --headless --settings "$work/qvm.INI" \
    --http-port 0 "$@" >"$work/program.log" 2>&1 &
  program=$!
  for _ in $(seq 6000); do grep -q ' Start http' "$work/program.log" && break; sleep 0.01; done
  local took=$((($(date +%s%N) - started) / 1000000))
  grep -q ' Start http' "$work/program.log" || { cat "$work/program.log"; echo "no Start within 60 s"; exit 1; }
  for _ in $(seq 500); do grep -q 'Search stopped\|device(s) found' "$work/program.log" && break; sleep 0.01; done
  echo "  Start after $took ms; $(grep -o 'Search stopped.*\|[0-9]* device(s) found' "$work/program.log" | head -1)"
  kill -INT "$program"
  wait "$program" || true
  program=
}

echo "Device at the remembered address 5:"
for _ in $(seq "$runs"); do launch "[PC]\r\nPort=$work/tty\r\nAddress=5\r\n"; done
echo "Nothing remembered, the port given (the device at 1 answers the first probe):"
for _ in $(seq "$runs"); do launch "" --port "$work/tty"; done
