#!/usr/bin/env bash
# The Debian packages as a user gets them: built from a tree of their own in a temporary folder,
# checked by lintian (--pedantic, and not one tag may show), then the build
# tree is moved away and the packages are installed with apt-get (their dependencies come from
# their own fields). Against the system install: a client with find_package(Sluice), one with
# pkg-config, a C++ plugin with GCC through sluice-plugin.pc and the C plugin of the guide from
# the installed docs; the installed tools stream testsrc (also as H.264 into a file that plays),
# an http clip served from this machine and a relative file: URL through the av plugin. Then the
# packages are purged again, also when a step fails. Needs root (or sudo) for apt-get.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/sluice-deb-XXXXXX)
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq
     -o DPkg::Lock::Timeout=300)
packages=(libsluice0 libsluice-dev sluice-tools sluice-plugin-av)
multiarch=/usr/lib/x86_64-linux-gnu
server_pid=
installed() {  # the packages of ours that dpkg has installed
    for package in "${packages[@]}"; do
        if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            echo "$package"
        fi
    done
}
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    local left
    left=$(installed)
    if [ -n "$left" ]; then
        # shellcheck disable=SC2086
        "${apt[@]}" purge $left >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
step() { echo "package: $*"; }
fail() { echo "package: FAILED: $*" >&2; exit 1; }

if [ -n "$(installed)" ]; then
    fail "sluice packages are installed already ($(installed | xargs)); this check installs and purges its own"
fi

step "build the package preset's tree in $work/build"
cmake --preset package -S "$src" -B "$work/build" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "configure"; }
cmake --build "$work/build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >>"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log"; fail "build"; }
(cd "$work/build" && cpack -G DEB -B "$work/deb" >>"$work/build.log" 2>&1) ||
    { tail -40 "$work/build.log"; fail "cpack"; }
deb() { ls "$work/deb/$1"_*.deb; }
for package in "${packages[@]}"; do
    deb "$package" >/dev/null || fail "cpack made no $package"
done

step "lintian --pedantic: not one tag"
lintian_ok=true
lintian --pedantic --fail-on error,warning,pedantic "$work"/deb/*.deb "$work"/deb/*.ddeb \
    >"$work/lintian.txt" 2>&1 || lintian_ok=false
grep -v "running with root privileges" "$work/lintian.txt" || true
$lintian_ok || fail "lintian reports tags"

step "the split: each package holds its part and needs the others' as it should"
depends() { dpkg-deb -f "$(deb "$1")" Depends; }
contents() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}' | sed 's|^\.||'; }
version=$(dpkg-deb -f "$(deb libsluice0)" Version)
for library in libavformat libavcodec libavutil; do
    grep -q "$library" <<<"$(depends sluice-plugin-av)" || fail "sluice-plugin-av does not need $library"
    ! grep -q "$library" <<<"$(depends libsluice0)" || fail "libsluice0 needs $library"
done
for package in libsluice-dev sluice-tools sluice-plugin-av; do
    grep -q "libsluice0 (= $version)" <<<"$(depends $package)" || fail "$package: $(depends $package)"
done
grep -q "sluice-plugin-av (= $version)" <<<"$(depends sluice-tools)" ||
    fail "sluice-tools does not need the av plugin that its config lists"
contents libsluice0 | grep -qx "$multiarch/sluice/libkivlog.so.1.0.0" ||
    fail "libsluice0 has no private libkivlog: $(contents libsluice0 | xargs)"
! contents libsluice0 | grep -E "^$multiarch/lib(kivlog|pluginmanager)" ||
    fail "platform libraries in the multiarch folder itself"
contents libsluice-dev | grep -qx "$multiarch/libsluice.so" || fail "libsluice-dev has no libsluice.so"
contents sluice-tools | grep -qx "$multiarch/sluice/plugins/testsrc.so" || fail "testsrc is not with the tools"

step "move the build tree away: nothing of it may be needed from here on"
mv "$work/build" "$work/moved-away"

step "apt-get install ./*.deb (all four packages)"
(cd "$work/deb" && "${apt[@]}" install ./*.deb >"$work/apt.log" 2>&1) ||
    { cat "$work/apt.log"; fail "apt-get install"; }
[ "$(dpkg-query -W -f='${Conffiles}' sluice-tools | awk '{print $1}')" = /etc/sluice/Sluice_Plugin.ini ] ||
    fail "/etc/sluice/Sluice_Plugin.ini is not sluice-tools' conffile"
for file in /usr/share/doc/libsluice0/copyright /usr/share/doc/sluice-tools/changelog.gz \
    /usr/share/man/man1/sluice-probe.1.gz /usr/share/bash-completion/completions/sluice-cat \
    /usr/share/doc/libsluice-dev/plugins.md /usr/share/doc/libsluice-dev/examples/plugin/example_plugin.c; do
    [ -f "$file" ] || fail "not installed: $file"
done
# Only the library has an rpath, to its private folder, and only relative to itself.
[ "$(readelf -d $multiarch/libsluice.so.0 | sed -n 's/.*RUNPATH.*\[\(.*\)\]/\1/p')" = '$ORIGIN/sluice' ] ||
    fail "libsluice.so.0: $(readelf -d $multiarch/libsluice.so.0 | grep -E 'RPATH|RUNPATH')"
for binary in /usr/bin/sluice-cat /usr/bin/sluice-probe; do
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
cp /usr/share/doc/libsluice-dev/examples/kitplugin/ticker.cpp ticker/
# shellcheck disable=SC2046
g++ -std=c++17 -shared -fPIC -fvisibility=hidden $(pkg-config --cflags sluice-plugin) \
    -o ticker/ticker.so ticker/ticker.cpp -pthread
! readelf -W --dyn-syms ticker/ticker.so | grep -q UNIQUE || fail "GNU-unique symbols in ticker.so"
printf '[Plugins]\nticker = ./ticker.so\n' >ticker/Sluice_Plugin.ini
sluice-probe --config ticker ticker >probe.txt || { cat probe.txt; fail "ticker not served"; }
got=$(sluice-cat --config ticker -o - --quiet --option count=3 --option fps=200 ticker:hello)
[ "$got" = $'tick 0\ntick 1\ntick 2' ] || fail "ticker gave: $got"

step "the C plugin of docs/plugins.md, built from the installed docs"
bash "$src/tests/tools/package/CPluginFromDocs.sh" /usr/share/doc/libsluice-dev cplugin "" ||
    fail "the C plugin of the guide"

step "the installed tools with the installed config: testsrc, quietly"
sluice-probe >probe.txt || { cat probe.txt; fail "not every line of /etc/sluice is served"; }
grep -q "^config /etc/sluice/Sluice_Plugin.ini$" probe.txt || fail "the default config is not /etc's"
sluice-cat --null --frames 20 --option rate=max testsrc:ci 2>cat.txt || { cat cat.txt; fail "testsrc"; }
# The summary: its line of totals and the one track's line, nothing else.
[ "$(wc -l <cat.txt)" -eq 2 ] && head -n 1 cat.txt | grep -q "^sluice-cat: testsrc:ci: 20 frames" &&
    tail -n 1 cat.txt | grep -q "^  TSRC video 640x360: 20 frames" ||
    { cat cat.txt; fail "sluice-cat said more than its summary"; }

step "a first recording: testsrc's H.264 into an MP4 file that decodes without a word"
sluice-cat --quiet -o demo.mp4 --frames 50 --option codec=h264 --option rate=max testsrc:demo ||
    fail "the recording"
decoded=$(ffmpeg -nostdin -v error -i demo.mp4 -f null - 2>&1) && [ -z "$decoded" ] ||
    fail "demo.mp4 does not decode cleanly: $decoded"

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

step "apt-get purge ${packages[*]}"
"${apt[@]}" purge "${packages[@]}" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge"; }
for path in $multiarch/libsluice.so.0 $multiarch/sluice /usr/bin/sluice-cat /etc/sluice \
    /usr/include/sluice /usr/share/doc/libsluice-dev; do
    [ ! -e "$path" ] || fail "left behind: $path"
done
echo "package: all checks passed"
