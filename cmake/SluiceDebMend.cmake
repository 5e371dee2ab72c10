# Run by cpack after the packages are built (CPACK_POST_BUILD_SCRIPTS): mends what CPack 3.25
# gets wrong in them, each package unpacked, mended and built again.
#   - A -dbgsym package has md5sums with the paths of CPack's staging folder instead of its own,
#     and no doc folder, which dpkg and lintian refuse: it gets md5sums of its own paths and the
#     doc folder of a Debian dbgsym package, a link to its package's (whose copyright covers it).
#     Its debug files keep the binaries' execute bits, which they have no use for.
#   - A package with a library in /usr/lib gets maintainer scripts that call ldconfig, although
#     the package's ldconfig trigger does that already: they go.
#   - Every ELF file keeps the compiler's .comment section, which Debian's tools strip.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.d?deb$")
        continue()
    endif()
    get_filename_component(work "${package}.mend" ABSOLUTE)
    file(REMOVE_RECURSE "${work}")
    execute_process(
        COMMAND bash -c [=[
set -euo pipefail
dpkg-deb -R "$1" "$2"
cd "$2"
name=$(sed -n 's/^Package: //p' DEBIAN/control)
if [[ $name == *-dbgsym ]]; then
    mkdir -p usr/share/doc
    ln -s "${name%-dbgsym}" "usr/share/doc/$name"
    find usr/lib/debug -type f -exec chmod 0644 {} +
else
    find usr -type f -print0 | while IFS= read -r -d '' file; do
        if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = 177ELF ]; then
            objcopy --remove-section=.comment "$file"
        fi
    done
fi
if grep -qs ldconfig DEBIAN/triggers; then
    rm -f DEBIAN/postinst DEBIAN/postrm
fi
find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums
cd ..
dpkg-deb --root-owner-group -Zxz -b "$2" "$1" >/dev/null
]=] mend "${package}" "${work}"
        RESULT_VARIABLE result)
    file(REMOVE_RECURSE "${work}")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "could not mend ${package}")
    endif()
    message(STATUS "mended ${package}")
endforeach()
