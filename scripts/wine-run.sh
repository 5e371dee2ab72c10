#!/usr/bin/env bash
# wine-run.sh <prefix> <program.exe> [arguments...]: runs a cross-built program under Wine in the
# prefix <prefix>, with its exit code. The prefix is made at the first run (a few seconds), under
# a lock, so that programs started side by side by ctest -j wait for it rather than race.
# Wine's own messages are off: a test reads the program's output, not Wine's.
set -euo pipefail
prefix=$1
shift

wine=${SLUICE_WINE:-}
if [ -z "$wine" ]; then
    # Debian puts the 64-bit loader here; /usr/bin/wine is a wrapper that wants wine32.
    for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            wine=$candidate
            break
        fi
    done
fi
if [ -z "$wine" ]; then
    echo "wine-run.sh: no Wine found: install wine and wine64 (scripts/setup.sh)" >&2
    exit 127
fi

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No desktop integration and no Mono/Gecko installers: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$prefix/.sluice-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -f "$prefix/.sluice-ready" ]; then
        "$wine" wineboot --init >/dev/null 2>&1 || true
        # wineboot returns before the server has written the registry: wait for it.
        "${wine%/*}/wineserver" --wait 2>/dev/null || wineserver --wait 2>/dev/null || true
        [ -f "$prefix/system.reg" ] || { echo "wine-run.sh: no Wine prefix at $prefix" >&2; exit 1; }
        touch "$prefix/.sluice-ready"
    fi
    exec 9>&-
fi
# The server is started here, ahead of the program, and stays 10 s after its last program: many
# programs that start side by side then find it running instead of racing to start one, or
# meeting one that is about to exit. A running server makes this a no-op.
wineserver=${wine%/*}/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
if [ -n "$wineserver" ]; then
    "$wineserver" -p10 >/dev/null 2>&1 || true
fi
exec "$wine" "$@"
