#!/usr/bin/env bash
# Installs what is needed, builds the checked configuration and runs every
# test; then the Windows program, built with mingw-w64 and tested under Wine;
# then, as root, the package's install test, and a two-minute soak run of the
# release build against the simulator with faults injected.
set -euo pipefail
cd "$(dirname "$0")/.."
# A clone in another folder finds what an earlier one put in the compiler
# cache: paths below the clone are hashed relative to it, and the build
# folder itself is not hashed (the debug information then names the folder
# of the build that filled the cache).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
scripts/install-deps.sh
cmake --preset test >/dev/null
cmake --build --preset test
ctest --preset test
scripts/test-windows.sh
scripts/install-test.sh
scripts/soak.sh 2
