#!/usr/bin/env bash
# Builds the Debian package: build/package/qvm-configurator_VERSION_ARCH.deb.
# Install it with: apt install ./build/package/qvm-configurator_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset package >/dev/null
cmake --build --preset package
(cd build/package && cpack -G DEB >/dev/null)
ls build/package/qvm-configurator_*.deb
