#!/usr/bin/env bash
# Builds Sluice and runs the main job: sluice-cat streams the testsrc plugin through the shipped
# config for three seconds, with progress on stderr and a summary at the end. Arguments, if any,
# replace sluice-cat's default ones: bash scripts/run-main.sh --null --frames 10 testsrc:demo
# What the set-up and the build print goes to build/run-main.log, shown only when a step fails;
# on a terminal, one line says which step runs and is gone when the stream starts.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/run-main.log
: >"$log"

on_terminal=false
[ -t 2 ] && on_terminal=true
step() {  # what runs now, on the terminal only
    if $on_terminal; then printf '\r\033[Krun-main: %s' "$1" >&2; fi
}
quietly() {  # command...: its output to the log; on failure the log's end, and out
    if ! "$@" >>"$log" 2>&1; then
        if $on_terminal; then printf '\r\033[K' >&2; fi
        echo "run-main: '$*' failed; the end of $log:" >&2
        tail -n 40 "$log" >&2
        exit 1
    fi
}

step "checking the packages (scripts/setup.sh)"
quietly bash scripts/setup.sh
step "configuring (cmake --preset main)"
quietly cmake --preset main
step "building (cmake --build --preset main)"
quietly cmake --build --preset main -j "$(nproc)"
if $on_terminal; then printf '\r\033[K' >&2; fi

if [ $# -eq 0 ]; then
    set -- --null --duration 3 testsrc:demo
fi
exec build/main/bin/sluice-cat "$@"
