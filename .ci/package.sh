#!/usr/bin/env bash
# The Debian package as a user gets it: built from a tree of its own in a temporary folder,
# checked by lintian (no error allowed), then the build tree is moved away and the package is
# installed with apt-get (its dependencies come from its own fields). Against the system
# install: a client with find_package(Sluice), one with pkg-config, a C++ plugin with GCC
# through sluice-plugin.pc; the installed tools stream testsrc and an http clip served from
# this machine, and a relative file: URL. Then the package is purged again, also when a step
# fails. Needs root (or sudo) for apt-get.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/sluice-deb-XXXXXX)
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq
     -o DPkg::Lock::Timeout=300)
server_pid=
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    if dpkg-query -W -f='${Status}' sluice 2>/dev/null | grep -q "install ok installed"; then
        "${apt[@]}" purge sluice >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
step() { echo "package: $*"; }
fail() { echo "package: FAILED: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' sluice 2>/dev/null | grep -q "install ok installed"; then
    fail "a sluice package is installed already; this check installs and purges its own"
fi

step "build the package preset's tree in $work/build"
cmake --preset package -S "$src" -B "$work/build" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "configure"; }
cmake --build "$work/build" -j "$(nproc)" >>"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log"; fail "build"; }
(cd "$work/build" && cpack -G DEB -B "$work/deb" >>"$work/build.log" 2>&1) ||
    { tail -40 "$work/build.log"; fail "cpack"; }
deb=$(ls "$work"/deb/sluice_*.deb)
ddeb=$(ls "$work"/deb/sluice-dbgsym_*.ddeb)

step "lintian: no error"
lintian_ok=true
lintian --fail-on error "$deb" "$ddeb" >"$work/lintian.txt" 2>&1 || lintian_ok=false
grep -v "running with root privileges" "$work/lintian.txt" || true
$lintian_ok || fail "lintian reports errors"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libavformat libavcodec libavutil libstdc++6 libc6; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

step "move the build tree away: nothing of it may be needed from here on"
mv "$work/build" "$work/moved-away"

step "apt-get install ./$(basename "$deb")"
(cd "$work/deb" && "${apt[@]}" install "./$(basename "$deb")" >"$work/apt.log" 2>&1) ||
    { cat "$work/apt.log"; fail "apt-get install"; }
[ "$(dpkg-query -W -f='${Conffiles}' sluice | awk '{print $1}')" = /etc/sluice/Sluice_Plugin.ini ] ||
    fail "/etc/sluice/Sluice_Plugin.ini is not the package's conffile"
for file in /usr/share/doc/sluice/copyright /usr/share/doc/sluice/changelog.gz \
    /usr/share/man/man1/sluice-probe.1.gz /usr/share/bash-completion/completions/sluice-cat; do
    [ -f "$file" ] || fail "not installed: $file"
done
for binary in /usr/bin/sluice-cat /usr/lib/x86_64-linux-gnu/libsluice.so.0; do
    if readelf -d "$binary" | grep -qE "RPATH|RUNPATH"; then fail "$binary has an rpath"; fi
done

cd "$work"  # from here on, nowhere near the source or build tree
mkdir -p client
cp "$src/tests/tools/package/client/CMakeLists.txt" "$src/tests/tools/package/client/client.cpp" \
    client/

step "a client with find_package(Sluice), no path given"
cmake -S client -B client/build >client.log 2>&1 || { cat client.log; fail "client configure"; }
cmake --build client/build >>client.log 2>&1 || { cat client.log; fail "client build"; }
client/build/client

step "a client with pkg-config"
pkg-config --libs sluice | grep -q rpath && fail "sluice.pc gives an rpath: $(pkg-config --libs sluice)"
# shellcheck disable=SC2046
c++ -std=c++17 -o pc-client client/client.cpp -DSLUICE_CONFIG_FILE='"/etc/sluice/Sluice_Plugin.ini"' \
    $(pkg-config --cflags --libs sluice) -pthread
./pc-client

step "a C++ plugin with GCC through sluice-plugin.pc: no GNU-unique symbol"
mkdir -p ticker
cp "$src/examples/kitplugin/ticker.cpp" ticker/
# shellcheck disable=SC2046
g++ -std=c++17 -shared -fPIC -fvisibility=hidden $(pkg-config --cflags sluice-plugin) \
    -o ticker/ticker.so ticker/ticker.cpp -pthread
! readelf -W --dyn-syms ticker/ticker.so | grep -q UNIQUE || fail "GNU-unique symbols in ticker.so"
printf '[Plugins]\nticker = ./ticker.so\n' >ticker/Sluice_Plugin.ini
sluice-probe --config ticker ticker >probe.txt || { cat probe.txt; fail "ticker not served"; }
got=$(sluice-cat --config ticker -o - --quiet --option count=3 --option fps=200 ticker:hello)
[ "$got" = $'tick 0\ntick 1\ntick 2' ] || fail "ticker gave: $got"

step "the installed tools with the installed config: testsrc, quietly"
sluice-probe >probe.txt || { cat probe.txt; fail "not every line of /etc/sluice is served"; }
grep -q "^config /etc/sluice/Sluice_Plugin.ini$" probe.txt || fail "the default config is not /etc's"
sluice-cat --null --frames 20 --option rate=max testsrc:ci 2>cat.txt || { cat cat.txt; fail "testsrc"; }
# The summary: its line of totals and the one track's line, nothing else.
[ "$(wc -l <cat.txt)" -eq 2 ] && head -n 1 cat.txt | grep -q "^sluice-cat: testsrc:ci: 20 frames" &&
    tail -n 1 cat.txt | grep -q "^  TSRC video 640x360: 20 frames" ||
    { cat cat.txt; fail "sluice-cat said more than its summary"; }

step "an http clip from this machine, and a relative file: URL"
mkdir -p www
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=2 \
    -c:v libx264 -g 5 -bf 0 -pix_fmt yuv420p -f mpegts www/clip.ts
python3 -u -m http.server --bind 127.0.0.1 0 --directory www >server.txt 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' server.txt | head -1)
    [ -n "$port" ] && break
    sleep 0.1  # the server's first line, which names its port
done
[ -n "$port" ] || { cat server.txt; fail "no http server"; }
sluice-cat --null --option rate=max "http://127.0.0.1:$port/clip.ts" 2>http.txt ||
    { cat http.txt; fail "the http clip"; }
grep -q "http://127.0.0.1:$port/clip.ts: 20 frames" http.txt || { cat http.txt; fail "http frames"; }
(cd www && sluice-cat --null --option rate=max file:clip.ts) 2>file.txt || { cat file.txt; fail "file:"; }
grep -q "file:clip.ts: 20 frames" file.txt || { cat file.txt; fail "file: frames"; }

step "apt-get purge sluice"
"${apt[@]}" purge sluice >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge"; }
for path in /usr/lib/x86_64-linux-gnu/libsluice.so.0 /usr/bin/sluice-cat /etc/sluice; do
    [ ! -e "$path" ] || fail "left behind: $path"
done
echo "package: all checks passed"
