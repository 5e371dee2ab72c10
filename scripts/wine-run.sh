#!/usr/bin/env bash
# wine-run.sh <prefix> <program.exe> [arguments...]: runs a cross-built program under Wine in the
# prefix <prefix>, with its exit code. The prefix is made at the first run (a few seconds), and
# the server started, under a lock, so that programs started side by side by ctest -j wait for
# them rather than race.
# Wine's own messages are off: a test reads the program's output, not Wine's. A start that Wine
# gives up at once is tried again (below).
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
        "$wine" wineboot --init >/dev/null 2>&1 9>&- || true
        # wineboot returns before the server has written the registry: wait for it.
        "${wine%/*}/wineserver" --wait 2>/dev/null || wineserver --wait 2>/dev/null || true
        [ -f "$prefix/system.reg" ] || { echo "wine-run.sh: no Wine prefix at $prefix" >&2; exit 1; }
        touch "$prefix/.sluice-ready"
    fi
    exec 9>&-
fi
# The server is started here, ahead of the program, under the prefix's lock, and stays a minute
# after its last program; the first program of a new server (which also starts Wine's own
# services) runs under the lock too. Programs that ctest -j starts side by side then meet a
# server that is up and settled, never one that is being started, is starting its services or is
# about to exit. With a server running this costs one failed start (about 5 ms).
wineserver=${wine%/*}/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
if [ -n "$wineserver" ]; then
    exec 9>"$prefix.lock"
    flock 9
    # Neither the server nor the services it starts may keep the lock's descriptor.
    if "$wineserver" -p60 >/dev/null 2>&1 9>&-; then
        "$wine" cmd /c exit >/dev/null 2>&1 9>&- || true
    fi
    exec 9>&-
fi
# Now and then (about one start in two thousand here, under ctest -j) Wine gives up on a start
# within a few milliseconds, with exit code 1 and not a word: the program never ran, since a
# start under Wine takes 60 ms at the least. Such a start is tried again, twice at most, and
# counted in <prefix>.retries; any other result, a failure included, is the program's own.
for attempt in 1 2 3; do
    started=$(date +%s%N)
    set +e
    "$wine" "$@"
    status=$?
    set -e
    elapsed_ms=$((($(date +%s%N) - started) / 1000000))
    if [ "$status" -eq 0 ] || [ "$elapsed_ms" -ge 30 ] || [ "$attempt" -eq 3 ]; then
        exit "$status"
    fi
    echo "$(date -u +%FT%TZ) ${elapsed_ms} ms, exit $status: $*" >>"$prefix.retries"
done
