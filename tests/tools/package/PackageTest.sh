#!/usr/bin/env bash
# The installed tree and the Debian package, used from outside as a plugin author and a client
# developer would: install, move the tree, build the plugin of docs/plugins.md from that file
# alone and a small client against it, run both through the installed tools, then build the
# Debian package and run sluice-cat from its unpacked contents.
#   PackageTest.sh <build dir> <source dir> <libdir>
set -euo pipefail
build=$1
src=$2
libdir=$3
work=$(mktemp -d /tmp/sluice-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
step() { echo "package: $*"; }

step "install and move the tree"
cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/prefix"
prefix=$work/prefix

step "the plugin of docs/plugins.md, from its file blocks alone"
mkdir -p "$work/ticker"
# A fenced block whose first line is "<comment> file: NAME" becomes the file NAME.
awk -v out="$work/ticker" '
    /^```/ { if (inblock) { inblock = 0; file = ""; next } inblock = 1; first = 1; next }
    inblock && first { first = 0
        if (match($0, /^(\/\/|#|;) file: /)) { file = out "/" substr($0, RLENGTH + 1); next } }
    inblock && file != "" { print > file }
' "$src/docs/plugins.md"
for f in CMakeLists.txt ticker.cpp Sluice_Plugin.ini; do
    [ -s "$work/ticker/$f" ] || { echo "docs/plugins.md gives no $f"; exit 1; }
done
# The guide shows the example that CI builds in the tree, word for word.
diff -u "$src/examples/kitplugin/ticker.cpp" "$work/ticker/ticker.cpp"
cmake -S "$work/ticker" -B "$work/ticker/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/ticker/build" >/dev/null
"$prefix/bin/sluice-probe" --config "$work/ticker" ticker >"$work/probe.txt" ||
    { cat "$work/probe.txt"; exit 1; }
grep -q "verdict  served" "$work/probe.txt"
got=$("$prefix/bin/sluice-cat" --config "$work/ticker" -o - --quiet --option count=3 \
      --option fps=200 ticker:hello)
[ "$got" = $'tick 0\ntick 1\ntick 2' ] || { echo "ticker gave: $got"; exit 1; }

step "a client with find_package(Sluice)"
cmake -S "$src/tests/tools/package/client" -B "$work/client" -DCMAKE_PREFIX_PATH="$prefix" \
    >/dev/null
cmake --build "$work/client" >/dev/null
"$work/client/client"

step "a client with pkg-config"
flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs sluice)
# shellcheck disable=SC2086
c++ -std=c++17 -o "$work/pc-client" "$src/tests/tools/package/client/client.cpp" \
    -DSLUICE_CONFIG_FILE="\"$prefix/share/sluice/Sluice_Plugin.ini\"" $flags -pthread
"$work/pc-client"

step "the Debian package"
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
dpkg-deb -c "$deb" >"$work/contents.txt"
for path in usr/bin/sluice-cat usr/bin/sluice-probe "usr/$libdir/libsluice.so.0" \
    "usr/$libdir/sluice/plugins/testsrc.so" usr/share/sluice/Sluice_Plugin.ini \
    usr/include/sluice/PluginKit.h usr/include/sluice/SluiceMedia.h \
    "usr/$libdir/cmake/Sluice/SluiceConfig.cmake" "usr/$libdir/pkgconfig/sluice.pc"; do
    grep -q "\./$path\$\|\./$path " "$work/contents.txt" || { echo "missing in the package: $path"; exit 1; }
done
dpkg-deb -x "$deb" "$work/unpacked"
"$work/unpacked/usr/bin/sluice-cat" --null --quiet --frames 3 --option rate=max testsrc:deb
echo "package: all checks passed"
