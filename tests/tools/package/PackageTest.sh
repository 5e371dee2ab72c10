#!/usr/bin/env bash
# The installed movable tree, used from outside as a plugin author and a client developer would:
# install, move the tree, build the plugin of docs/plugins.md from that file alone and a small
# client against it, run both through the installed tools; a C++ plugin with GCC through
# sluice-plugin.pc, and the C plugin of the guide from the installed docs. (The Debian packages,
# a system install, are .ci/package.sh's.)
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
# The platform libraries are the library's own: in its private folder, not beside it.
for library in libkivlog.so.1 libpluginmanager.so.1; do
    [ -e "$prefix/$libdir/sluice/$library" ] || { echo "not in $libdir/sluice: $library"; exit 1; }
    [ ! -e "$prefix/$libdir/$library" ] || { echo "in $libdir itself: $library"; exit 1; }
done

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

step "a C++ plugin with GCC through pkg-config: no GNU-unique symbol, so it can unload"
flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags sluice-plugin)
# shellcheck disable=SC2086
g++ -std=c++17 -shared -fPIC -fvisibility=hidden $flags -o "$work/ticker-pc.so" \
    "$src/examples/kitplugin/ticker.cpp" -pthread
if readelf -W --dyn-syms "$work/ticker-pc.so" | grep -q UNIQUE; then
    echo "GNU-unique symbols in a plugin built with sluice-plugin.pc:"
    readelf -W --dyn-syms "$work/ticker-pc.so" | grep UNIQUE
    exit 1
fi
step "the C plugin of docs/plugins.md, from the installed docs"
PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" bash "$src/tests/tools/package/CPluginFromDocs.sh" \
    "$prefix/share/doc/sluice" "$work/cplugin" "$prefix/bin"
echo "package: all checks passed"
