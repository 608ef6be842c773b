#!/usr/bin/env bash
# Fuzzes the web front's request path (bytes -> parser -> router -> endpoints)
# with libFuzzer for SECONDS (default 300). Findings land in build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
missing=()
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/corpus
cd build/fuzz
./tests/fuzz/request_fuzz -max_total_time="${1:-300}" -max_len=4096 -print_final_stats=1 corpus ../../tests/fuzz/corpus
