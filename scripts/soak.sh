#!/usr/bin/env bash
# A soak run of qvm-configurator --headless against qvm-sim with faults
# injected: MINUTES (default 10, at most 1440) of normal, silent, CRC-garbled,
# stray-byte and unplugged phases under steady web traffic, then checks of
# the program's end, its RSS and descriptors, and every write it accepted.
# The output also goes to build/soak-DATE.log; the exit code is 0 on PASS.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target qvm-configurator qvm-sim qvm-soak

minutes=${1:-10}
log=build/soak-$(date +%Y%m%d-%H%M%S).log
echo "Soak of $minutes min, output also in $log"
build/release/bench/qvm-soak --minutes "$minutes" 2>&1 | tee "$log"
