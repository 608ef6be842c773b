#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the simulator need.
# Quick when everything is there already: apt is only called for what is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache
  libmodbus-dev libboost1.81-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  mbpoll
  # the transparent gateway of the RTU-over-TCP tests
  socat
  qt6-base-dev
  dpkg-dev help2man file
  chromium
  # promtool and a real Prometheus server for the metrics tests
  prometheus
)
# Further packages a caller needs besides these (the Windows build's tools).
packages+=("$@")
# The browser tests run on Node; a machine that has it from elsewhere keeps it.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
