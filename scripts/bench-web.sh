#!/usr/bin/env bash
# Requests per second and p99 latency of the two readout documents and the
# metrics with wrk
# (5 connections, "Connection: close"), side by side with nginx serving the
# same bytes as static files with keep-alive off. Loopback only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
missing=()
for p in wrk nginx-light; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
cmake --preset release >/dev/null
cmake --build --preset release --target web_bench_server metrics_bench

# The time to build one /metrics answer, and its size.
build/release/bench/metrics_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

duration=${QVM_BENCH_SECONDS:-10}
rounds=${QVM_BENCH_ROUNDS:-3}
work=$(mktemp -d)
chmod 755 "$work" # nginx workers run as nobody
cleanup() {
  [[ -n "${ours:-}" ]] && kill "$ours" 2>/dev/null && wait "$ours" 2>/dev/null
  [[ -f "$work/nginx.pid" ]] && kill "$(cat "$work/nginx.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Our server writes the documents it serves into $work/docroot first, so
# nginx sends exactly the same bytes.
mkdir -p "$work/docroot"
build/release/bench/web_bench_server --dump "$work/docroot" >"$work/ours.port" &
ours=$!
for _ in $(seq 50); do [[ -s "$work/ours.port" ]] && break; sleep 0.1; done
our_port=$(head -n1 "$work/ours.port")

# A port below the ephemeral range, so wrk's own closed connections cannot hold it.
start_nginx() { # port
  cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 256; }
http {
  access_log off;
  keepalive_timeout 0;
  default_type text/html;
  server {
    listen 127.0.0.1:$1;
    root $work/docroot;
  }
}
CONF
  nginx -c "$work/nginx.conf" 2>/dev/null
}
for _ in $(seq 10); do
  nginx_port=$((20000 + RANDOM % 10000))
  start_nginx "$nginx_port" && break
done
sleep 0.5

# One wrk run: prints "requests-per-second p99".
run() { # url
  wrk -t2 -c5 -d"${duration}s" --latency -H "Connection: close" "$1" |
    awk '/Requests\/sec/ {rps = $2} $1 == "99%" {p99 = $2} END {print rps, p99}'
}

median() { sort -g | awk '{v[NR] = $0} END {print v[int((NR + 1) / 2)]}'; }

echo "wrk, 5 connections, Connection: close, ${duration} s a run, median of $rounds alternating runs"
echo "one /metrics answer: $(wc -c <"$work/docroot/metrics") bytes of body"
for doc in get_temp_hum.cgi get_init_temp_data.cgi metrics; do
  ours_runs=() nginx_runs=()
  for _ in $(seq "$rounds"); do
    ours_runs+=("$(run "http://127.0.0.1:$our_port/$doc")")
    nginx_runs+=("$(run "http://127.0.0.1:$nginx_port/$doc")")
  done
  a=$(printf '%s\n' "${ours_runs[@]}" | cut -d' ' -f1 | median)
  b=$(printf '%s\n' "${nginx_runs[@]}" | cut -d' ' -f1 | median)
  printf '%-26s ours  %10.0f req/s  p99 %s\n' "/$doc" "$a" "$(printf '%s\n' "${ours_runs[@]}" | cut -d' ' -f2 | tr '\n' ' ')"
  printf '%-26s nginx %10.0f req/s  p99 %s\n' "" "$b" "$(printf '%s\n' "${nginx_runs[@]}" | cut -d' ' -f2 | tr '\n' ' ')"
  awk -v a="$a" -v b="$b" 'BEGIN { printf "%-26s ours / nginx = %.3f\n", "", a / b }'
done
