#!/usr/bin/env bash
# Each tool's manual page: man renders it without a warning, and it names every option that the
# tool's --help lists, so that the two never drift apart.
#   ManPageTest.sh <man folder> <bin folder> <completion script>
set -euo pipefail
man_dir=$1
bin=$2
# shellcheck disable=SC1090
source "$3"
failures=0
[ -f "$man_dir/sluice-probe.1" ] || { echo "FAIL: no $man_dir/sluice-probe.1"; exit 1; }
for page in "$man_dir"/*.1; do
    tool=$(basename "$page" .1)
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
    if [ -n "$warnings" ]; then
        echo "FAIL: $page: $warnings"
        failures=$((failures + 1))
    fi
    text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | col -b)
    options=$(_sluice_options "$bin/$tool" | sed 's/=$//')
    [ -n "$options" ] || { echo "FAIL: $bin/$tool --help lists no option"; failures=$((failures + 1)); }
    for option in $options; do
        if ! grep -qE -- "(^|[ ,])$option([ ,=]|\$)" <<<"$text"; then
            echo "FAIL: $page does not name $option, which '$tool --help' lists"
            failures=$((failures + 1))
        fi
    done
done
[ "$failures" -eq 0 ] || exit 1
echo "man pages: render cleanly and name every option"
