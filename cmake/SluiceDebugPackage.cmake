# Run by cpack after the packages are built (CPACK_POST_BUILD_SCRIPTS): mends sluice-dbgsym.
# CPack 3.25 writes the md5sums of a .ddeb with the paths of its staging folder instead of the
# package's own, and gives it no doc folder; dpkg and lintian then refuse it. The package is
# unpacked, given md5sums of its own paths and the doc folder of a Debian dbgsym package (a link
# to sluice's, whose copyright covers it), and built again.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
        continue()
    endif()
    get_filename_component(work "${package}.mend" ABSOLUTE)
    file(REMOVE_RECURSE "${work}")
    execute_process(
        COMMAND bash -c [=[
set -euo pipefail
dpkg-deb -R "$1" "$2"
cd "$2"
find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums
mkdir -p usr/share/doc
ln -s sluice usr/share/doc/sluice-dbgsym
cd ..
dpkg-deb --root-owner-group -Zxz -b "$2" "$1" >/dev/null
]=] mend "${package}" "${work}"
        RESULT_VARIABLE result)
    file(REMOVE_RECURSE "${work}")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "could not mend ${package}")
    endif()
    message(STATUS "mended ${package}: md5sums of its own paths, doc folder")
endforeach()
