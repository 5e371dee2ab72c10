#!/usr/bin/env bash
# The Windows zip, used from outside as a client developer would: `cpack -G ZIP`, unpack it
# elsewhere, build a client against it with find_package(Sluice) and the same toolchain, and
# run the client, sluice-cat and sluice-probe from the unpacked tree under Wine.
#   ZipPackageTest.sh <build dir> <source dir> <toolchain file> <emulator> [<emulator args>...]
set -euo pipefail
build=$1
src=$2
toolchain=$3
shift 3
emulator=("$@")  # the build's CMAKE_CROSSCOMPILING_EMULATOR: wine-run.sh and its prefix
work=$(mktemp -d /tmp/sluice-zip-XXXXXX)
trap 'rm -rf "$work"' EXIT
step() { echo "zip: $*"; }

step "cpack -G ZIP"
(cd "$build" && cpack -G ZIP -B "$work/zip" >/dev/null)
zip=$(ls "$work"/zip/*.zip)
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
root=$(ls -d "$work"/unpacked/*/)
root=${root%/}
for path in bin/sluice.dll bin/pluginmanager.dll bin/kivlog.dll bin/sluice-cat.exe \
    bin/sluice-probe.exe lib/libsluice.dll.a lib/sluice/plugins/testsrc.dll \
    share/sluice/Sluice_Plugin.ini include/sluice/Sluice.h include/sluice/PluginKit.h \
    lib/cmake/Sluice/SluiceConfig.cmake; do
    [ -f "$root/$path" ] || { echo "missing in the zip: $path"; exit 1; }
done
# Nothing of the compiler's own: its runtime is linked into each DLL and program.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    x86_64-w64-mingw32-objdump -p "$root/bin/sluice.dll" | grep -qi "DLL Name: $dll" &&
        { echo "sluice.dll needs $dll, which the zip does not ship"; exit 1; }
done

# Each tool carries its manifest: UTF-8 as its ANSI code page, long paths allowed.
for exe in sluice-cat.exe sluice-probe.exe; do
    manifest=$(strings "$root/bin/$exe" | tr -d '\n')
    for setting in '>UTF-8</activeCodePage>' '>true</longPathAware>'; do
        grep -qF "$setting" <<<"$manifest" || { echo "$exe has no manifest with $setting"; exit 1; }
    done
done

step "a client with find_package(Sluice) and the same toolchain"
# Sluice_DIR: a cross toolchain looks for packages only under its own root.
cmake -S "$src/tests/tools/package/client" -B "$work/client" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSluice_DIR="$root/lib/cmake/Sluice" >/dev/null
cmake --build "$work/client" >/dev/null
# Beside the DLLs, where Windows looks for them first.
cp "$work/client/client.exe" "$root/bin/"
"${emulator[@]}" "$root/bin/client.exe"

# The tools go where a user's downloads do, in a folder whose name the ANSI code page cannot
# hold (the client above has its config's path built in, so it stays).
step "sluice-cat and sluice-probe from the unpacked zip, with its own config, moved"
downloads="$work/Téléchargements 下载"
mkdir -p "$downloads"
mv "$root" "$downloads/"
root="$downloads/${root##*/}"
out=$("${emulator[@]}" "$root/bin/sluice-cat.exe" --null --frames 50 testsrc:zip 2>&1) ||
    { echo "$out"; exit 1; }
grep -q "50 frames" <<<"$out" || { echo "$out"; exit 1; }
"${emulator[@]}" "$root/bin/sluice-probe.exe" >"$work/probe.txt" || { cat "$work/probe.txt"; exit 1; }
grep -Eq "testsrc +served" "$work/probe.txt" || { cat "$work/probe.txt"; exit 1; }
echo "zip: all checks passed"
