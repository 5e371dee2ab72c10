#!/usr/bin/env bash
# Counts instructions under callgrind: per forwarded call (through the object and directly) and
# per create/destroy cycle (the library's and the floor's). Writes one "key value" line per
# figure, instructions per operation, to OUT (standard output by default); bench/run.sh puts
# them into the table.
#   bench/callgrind.sh path/to/sluice-bench-instructions [OUT]
set -euo pipefail
driver=${1:?usage: bench/callgrind.sh path/to/sluice-bench-instructions [OUT]}
out=${2:-/dev/stdout}
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Collection starts off: the driver switches it on around each measured loop and dumps the
# loop's counts under "key/iterations", one file per dump.
if ! valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$dir/counts" \
    "$driver" >"$dir/driver.log" 2>&1; then
    cat "$dir/driver.log" >&2
    exit 1
fi
awk '/^desc: Trigger: Client Request: / { split($5, key, "/") }
     /^totals: / { printf "%s %.2f\n", key[1], $2 / key[2] }' "$dir"/counts.* | sort >"$out"
