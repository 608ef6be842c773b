#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and runs the
# program without a window on http://localhost:8080 (Ctrl+C ends it). With
# no device named (QVM_PORT=/dev/ttyUSB0 names one), it starts the simulated
# QVM device and talks to that.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

program=build/release/app/qvm-configurator
if [[ -n "${QVM_PORT:-}" ]]; then
  exec "$program" --headless --port "$QVM_PORT" --http-port 8080 "$@"
fi
exec "$program" --headless --demo --http-port 8080 "$@"
