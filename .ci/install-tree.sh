#!/usr/bin/env bash
# The README's install as a newcomer types it: configured with CMake's default generator (Unix
# Makefiles, where every other build here uses Ninja), built, installed into a tree of its own,
# which is then moved; from there, the README's first recording (testsrc's H.264 into an MP4
# file) and a check that it decodes without a word from ffmpeg.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/sluice-tree-XXXXXX)
trap 'rm -rf "$work"' EXIT
step() { echo "install-tree: $*"; }
fail() { echo "install-tree: FAILED: $*" >&2; exit 1; }

step "cmake with the default generator, Release, no tests"
# The generator a newcomer gets: none named, and none from the environment.
(unset CMAKE_GENERATOR; cmake -S "$src" -B "$work/rel" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF) >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "configure"; }
grep -q "^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$" "$work/rel/CMakeCache.txt" ||
    fail "not built with Unix Makefiles: $(grep "^CMAKE_GENERATOR:" "$work/rel/CMakeCache.txt")"
cmake --build "$work/rel" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >>"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log"; fail "build"; }
cmake --install "$work/rel" --prefix "$work/installed" >>"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log"; fail "install"; }
mv "$work/installed" "$work/moved"
for file in share/man/man1/sluice-cat.1.gz share/doc/sluice/changelog.gz \
    share/doc/sluice/examples/plugin/example_plugin.c share/sluice/Sluice_Plugin.ini; do
    [ -f "$work/moved/$file" ] || fail "not installed: $file"
done

step "the moved tree's tools: every line of its config served"
"$work/moved/bin/sluice-probe" >"$work/probe.txt" || { cat "$work/probe.txt"; fail "sluice-probe"; }

step "the README's first recording, from the moved tree"
cd "$work"
"$work/moved/bin/sluice-cat" -o demo.mp4 --duration 5 --option codec=h264 testsrc:demo \
    2>cat.txt || { cat cat.txt; fail "sluice-cat"; }
decoded=$(ffmpeg -nostdin -v error -i demo.mp4 -f null - 2>&1) && [ -z "$decoded" ] ||
    fail "demo.mp4 does not decode cleanly: $decoded"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 demo.mp4)
[ "$frames" = 125 ] || fail "demo.mp4 holds $frames frames, not five seconds at 25 fps"
echo "install-tree: all checks passed"
