#!/usr/bin/env bash
# Runs a Windows executable under Wine in the prefix WINEPREFIX (by default
# one in the temporary folder), booting the prefix on first use. A 32-bit
# prefix (WINEARCH=win32, as a 32-bit Windows) runs under the 32-bit loader
# of the package wine32, a 64-bit one under wine64, which hands 32-bit
# programs to wine32 itself. Wine's own messages stay out of the test output.
set -euo pipefail
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/qvm-wine-$(id -u)}
if [[ ${WINEARCH:-} == win32 ]] || grep -qsx '#arch=win32' "$WINEPREFIX/system.reg"; then
    wine=/usr/lib/wine/wine
else
    wine=/usr/lib/wine/wine64
fi
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    mkdir -p "$WINEPREFIX"
    # Two tests started together must not boot the same prefix twice.
    flock "$WINEPREFIX/.boot.lock" bash -c \
        '[[ -f $WINEPREFIX/system.reg ]] || "$0" wineboot -i >/dev/null 2>&1' "$wine"
fi
exec "$wine" "$@"
