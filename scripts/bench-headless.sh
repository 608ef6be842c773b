#!/usr/bin/env bash
# The headless program against qvm-sim: the time from launch to Start with
# the device at the remembered address; then polling as it runs for weeks:
# CPU time over SECONDS (default 60) with DEVICES devices on the line
# (default 1: addresses 1 to DEVICES, all polled), peak RSS, the shared
# libraries it maps, and the time from a "/setdata.cgi" answer to the
# register changing in the simulator.
# Loopback and a pseudo-terminal only. Then the headless package's installed
# size and dependencies, when scripts/package.sh has built it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target qvm-configurator qvm-sim

seconds=${1:-60}
devices=${2:-1}
slaves=$(seq -s, 1 "$devices")
bin=build/release
work=$(mktemp -d)
cleanup() {
  [[ -n "${program:-}" ]] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
  [[ -n "${sim:-}" ]] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Address 5 answers too, for the launch to Start with it remembered.
sim_slaves=$slaves
((devices >= 5)) || sim_slaves="$slaves,5"
"$bin/sim/qvm-sim" --link "$work/tty" --steady --slaves "$sim_slaves" >"$work/sim.log" &
sim=$!
for _ in $(seq 50); do [[ -e "$work/tty" ]] && break; sleep 0.1; done

# Launch to Start, three times: the program given only a settings file that
# remembers the port and address 5, which it asks first, pressing Start as
# soon as Start comes on. The window takes the same path, with the
# operator's press of Search besides. The machine's own serial ports are
# left out; each adds the port scan's 0.5 s hold.
for _ in 1 2 3; do
  printf '[PC]\r\nPort=%s\r\nAddress=5\r\n' "$work/tty" >"$work/remembered.INI"
  launched=$(date +%s%N)
  QVM_SERIAL_PORTS='' "$bin/app/qvm-configurator" --headless --settings "$work/remembered.INI" --http-port 0 \
    >"$work/launch.log" 2>&1 &
  program=$!
  for _ in $(seq 6000); do grep -q ' Start http' "$work/launch.log" && break; sleep 0.01; done
  took=$((($(date +%s%N) - launched) / 1000000))
  grep -q ' Start http' "$work/launch.log" || { cat "$work/launch.log"; echo "no Start within 60 s"; exit 1; }
  for _ in $(seq 500); do grep -q 'Search stopped\|device(s) found' "$work/launch.log" && break; sleep 0.01; done
  echo "launch to Start, device at the remembered address: $took ms" \
    "($(grep -o 'Search stopped.*\|[0-9]* device(s) found' "$work/launch.log" | head -1))"
  kill -INT "$program"
  wait "$program" || true
  program=
done

polled_before=$(wc -l <"$work/sim.log")
http_port=$((20000 + RANDOM % 10000))
"$bin/app/qvm-configurator" --headless --port "$work/tty" --slave "$slaves" --http-port "$http_port" \
  --settings "$work/qvm.INI" >"$work/program.log" 2>&1 &
program=$!

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$program/stat"; }

# Polling has begun once the simulator has seen a read of the last device's last group.
# (grep reads the tail through a substitution: ending at its match, it
# must not fail a pipeline by the tail's SIGPIPE.)
for _ in $(seq 600); do grep -q "slave=$devices reg=3000 count=3" <(tail -n +"$((polled_before + 1))" "$work/sim.log") && break; sleep 0.1; done
start_ticks=$(cpu_ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
used_ticks=$(($(cpu_ticks) - start_ticks))
elapsed_ns=$(($(date +%s%N) - start_ns))
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$program/status")
awk -v t="$used_ticks" -v hz="$ticks" -v ns="$elapsed_ns" -v s="$seconds" \
  'BEGIN { printf "CPU over %d s of polling: %.2f s, %.3f %% of one core\n", s, t / hz, 100 * t / hz / (ns / 1e9) }'
echo "peak RSS with $devices device(s): $((peak_kb / 1024)).$(((peak_kb % 1024) * 10 / 1024)) MB"
libraries=$(awk '$6 ~ /\.so/ {print $6}' "/proc/$program/maps" | sort -u)
echo "shared libraries mapped: $(wc -l <<<"$libraries"), Qt among them: $(grep -c libQt <<<"$libraries" || true)"

# Write latency: from the answer to the simulator's line, five times.
post() { # body
  exec 3<>"/dev/tcp/127.0.0.1/$http_port"
  printf 'POST /setdata.cgi HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n%s' \
    "${#1}" "$1" >&3
  head -n1 <&3 >/dev/null
  exec 3<&-
}
for value in 11 12 13 14 15; do
  lines=$(wc -l <"$work/sim.log")
  post "offset:$value"
  answered=$(date +%s%N)
  until grep -q "write fc=6 slave=1 reg=2000 value=$value" <(tail -n +"$((lines + 1))" "$work/sim.log"); do sleep 0.002; done
  echo "write offset:$value reached the device $((($(date +%s%N) - answered) / 1000000)) ms after its answer"
  sleep 0.$((RANDOM % 10))
done

if package=$(ls build/package/qvm-configurator_*.deb 2>/dev/null); then
  echo "$(basename "$package"): installed size $(dpkg-deb -f "$package" Installed-Size) KB;" \
    "depends: $(dpkg-deb -f "$package" Depends)"
else
  echo "no headless package built yet (bash scripts/package.sh) for its size and dependencies"
fi
