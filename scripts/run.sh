#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and runs the
# program. With no device named (QVM_PORT=/dev/ttyUSB0 names one), it starts
# the simulated QVM device and talks to that.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

bin=build/release
if [[ -n "${QVM_PORT:-}" ]]; then
  exec "$bin/app/qvm-configurator" --port "$QVM_PORT" "$@"
fi

workdir=$(mktemp -d)
"$bin/sim/qvm-sim" --link "$workdir/ttyQVM" >"$workdir/sim.log" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$workdir"' EXIT
for _ in $(seq 50); do [[ -e "$workdir/ttyQVM" ]] && break; sleep 0.1; done
"$bin/app/qvm-configurator" --port "$workdir/ttyQVM" "$@"
