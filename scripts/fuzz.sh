#!/usr/bin/env bash
# Fuzzes with libFuzzer for SECONDS each (default 300): the web front's
# request path (bytes -> parser -> router -> endpoints), then the texts the
# settings commands take (a restore file, a typed value, a printed text).
# Findings land in build/fuzz/.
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
cmake --build --preset fuzz --target request_fuzz settings_text_fuzz
cd build/fuzz
mkdir -p corpus settings-corpus
./tests/fuzz/request_fuzz -max_total_time="${1:-300}" -max_len=4096 -print_final_stats=1 corpus ../../tests/fuzz/corpus
./tests/fuzz/settings_text_fuzz -max_total_time="${1:-300}" -max_len=4096 -print_final_stats=1 settings-corpus \
  ../../tests/fuzz/settings-corpus
