#!/usr/bin/env bash
# The C plugin of docs/plugins.md, as its reader builds it from what is installed: the guide's
# compile command (the first sh block of its section "A plugin in C") run in a folder with a copy
# of the installed example_plugin.c, with pkg-config as the caller set it up; the plugin listed in
# a config of that folder, served by sluice-probe, and streamed by sluice-cat.
#   CPluginFromDocs.sh <installed doc folder> <work folder> <folder of the tools, or "" for PATH>
set -euo pipefail
docs=$1
work=$2
bin=${3:+$3/}
mkdir -p "$work"
cp "$docs/examples/plugin/example_plugin.c" "$work/"
awk '/^## A plugin in C$/ { section = 1; next }
     /^## / { section = 0 }
     section && !done && /^```sh$/ { inblock = 1; next }
     inblock && /^```$/ { inblock = 0; done = 1; next }
     inblock { print }' "$docs/plugins.md" >"$work/build.sh"
grep -q example_plugin.c "$work/build.sh" || { echo "plugins.md gives no compile command"; exit 1; }
(cd "$work" && bash -e build.sh) || { cat "$work/build.sh"; echo "the guide's command failed"; exit 1; }
printf '[Plugins]\nexample = ./libexample_plugin.so\n' >"$work/Sluice_Plugin.ini"
"${bin}sluice-probe" --config "$work" example >"$work/probe.txt" || { cat "$work/probe.txt"; exit 1; }
grep -q "verdict  served" "$work/probe.txt" || { cat "$work/probe.txt"; exit 1; }
got=$("${bin}sluice-cat" --config "$work" -o - --quiet --option count=3 --option fps=200 example:hi)
[ "$got" = $'example 0\nexample 1\nexample 2' ] || { echo "the C plugin gave: $got"; exit 1; }
# Stopped from a thread of the tool's while it runs: the plugin's thread is joined.
"${bin}sluice-cat" --config "$work" --null --quiet --frames 5 --option fps=1000 example:hi
echo "the C plugin of the guide: built from the installed docs, served and streamed"
