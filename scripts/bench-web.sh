#!/usr/bin/env bash
# Requests per second and p99 latency of the two readout documents with wrk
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
cmake --build --preset release --target web_bench_server

duration=${QVM_BENCH_SECONDS:-10}
work=$(mktemp -d)
chmod 755 "$work" # nginx workers run as nobody
cleanup() {
  [[ -n "${ours:-}" ]] && kill "$ours" 2>/dev/null && wait "$ours" 2>/dev/null
  [[ -f "$work/nginx.pid" ]] && kill "$(cat "$work/nginx.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Our server writes the two documents it serves into $work/docroot first, so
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

run() { # name url
  local out rps p99
  out=$(wrk -t2 -c5 -d"${duration}s" --latency -H "Connection: close" "$2")
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  printf '%-34s %12s req/s   p99 %s\n' "$1" "$rps" "$p99" >&2
  echo "$rps"
}

echo "wrk, 5 connections, Connection: close, ${duration} s each" >&2
for doc in get_temp_hum.cgi get_init_temp_data.cgi; do
  a=$(run "ours  /$doc" "http://127.0.0.1:$our_port/$doc")
  b=$(run "nginx /$doc" "http://127.0.0.1:$nginx_port/$doc")
  awk -v a="$a" -v b="$b" -v d="$doc" 'BEGIN { printf "%-34s %12.3f (ours / nginx)\n", d, a / b }' >&2
done
