#!/usr/bin/env bash
# The main job as a new user runs it: `bash scripts/run-main.sh` prints the progress and the
# summary and nothing else, no warning on its first run (the shipped config lists only what the
# main build makes), however much of build/main is there already.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp /tmp/sluice-main-XXXXXX)
trap 'rm -f "$out"' EXIT
bash scripts/run-main.sh >"$out" 2>&1 || { cat "$out"; echo "main job: failed" >&2; exit 1; }
# The summary is its line of totals and then a line per track.
summary='^sluice-cat: testsrc:demo: [0-9]+ frames \([0-9]+ key\), .* ended: duration reached$'
track='^  TSRC video [0-9]+x[0-9]+: [0-9]+ frames \([0-9]+ key\), '
progress='^frames [0-9]+  key [0-9]+  '
if ! tail -n 2 "$out" | head -n 1 | grep -qE "$summary" || ! tail -n 1 "$out" | grep -qE "$track" ||
    grep -vE "$progress" "$out" | grep -vE "$track" | grep -vqE "$summary"; then
    echo "main job: more than the progress and the summary:" >&2
    cat "$out" >&2
    exit 1
fi
echo "main job: $(wc -l <"$out") lines, the progress and the summary alone"
