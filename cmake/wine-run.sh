#!/usr/bin/env bash
# Runs a Windows executable under Wine in the prefix WINEPREFIX (by default
# one in the temporary folder), booting the prefix on first use. Wine's own
# messages stay out of the test output.
set -euo pipefail
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/qvm-wine-$(id -u)}
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    mkdir -p "$WINEPREFIX"
    # Two tests started together must not boot the same prefix twice.
    flock "$WINEPREFIX/.boot.lock" bash -c \
        '[[ -f $WINEPREFIX/system.reg ]] || /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1'
fi
exec /usr/lib/wine/wine64 "$@"
