#!/usr/bin/env bash
# The settings commands against qvm-sim at 19200 bit/s: the time a backup of
# one device takes from start to file written, and a restore of a backup
# that differs in five settings: its time and the register writes and reads
# on the wire (from the simulator's log). BIN names a build folder that
# holds both programs already (default: the release build, made here).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BIN:-}
if [[ -z "$bin" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target qvm-configurator qvm-sim
  bin=build/release
fi
work=$(mktemp -d)
cleanup() {
  [[ -n "${sim:-}" ]] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/sim/qvm-sim" --link "$work/tty" --steady --baud 19200 >"$work/sim.log" &
sim=$!
for _ in $(seq 50); do [[ -e "$work/tty" ]] && break; sleep 0.1; done
run() { "$bin/app/qvm-configurator" --settings "$work/qvm.INI" --port "$work/tty" "$@"; }
milliseconds() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

start=$(date +%s%N)
run backup "$work/backup.json" >/dev/null
echo "backup of one device at 19200 bit/s: $(milliseconds "$start") ms (goal: under 2000 ms)"

run set uplimit=40 lolimit=5 offsetHu=2 brlevel=3 rele1_func=Thermostat >/dev/null
from=$(wc -l <"$work/sim.log")
start=$(date +%s%N)
run restore "$work/backup.json" >/dev/null
took=$(milliseconds "$start")
log=$(tail -n +"$((from + 1))" "$work/sim.log")
echo "restore of a backup differing in 5 settings: $took ms," \
  "$(grep -c '^write ' <<<"$log") register writes, $(grep -c '^read ' <<<"$log") reads (goal: exactly 5 writes)"
grep '^write ' <<<"$log" | sed 's/^/  /'
