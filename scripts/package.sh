#!/usr/bin/env bash
# Builds the Debian packages in build/package/:
#   qvm-configurator_VERSION_ARCH.deb          the headless program (no Qt, no X)
#   qvm-configurator-desktop_VERSION_ARCH.deb  its window, which needs the first
# Install with: apt install ./build/package/qvm-configurator_*.deb
# and, for the window: apt install ./build/package/qvm-configurator-desktop_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset package >/dev/null
cmake --build --preset package
# Packages of an earlier version would match the names below as well.
rm -f build/package/*.deb
(cd build/package && cpack -G DEB >/dev/null)
ls build/package/qvm-configurator_*.deb build/package/qvm-configurator-desktop_*.deb
