#!/usr/bin/env bash
# Builds the release configuration and prints the device link's figures:
# CRC, decode, and a register read round trip against qvm-sim, ours beside
# libmodbus as master.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
build/release/bench/link_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"
