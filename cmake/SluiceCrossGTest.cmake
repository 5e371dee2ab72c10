# GoogleTest for a cross build: the target system has no GoogleTest package, so Debian's
# sources (libgtest-dev puts them under /usr/src/googletest) are built with the cross compiler,
# under the names find_package(GTest) gives: GTest::gtest and GTest::gtest_main.
include_guard(GLOBAL)

set(SLUICE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built with the cross compiler")
if(NOT EXISTS ${SLUICE_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources at ${SLUICE_GTEST_SOURCE_DIR}: install libgtest-dev "
                        "(scripts/setup.sh) or set SLUICE_GTEST_SOURCE_DIR")
endif()

# Static, without GoogleMock, and none of its install rules in Sluice's package. Its own code is
# not ours to hold to our warning set.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(sluice_saved_shared ${BUILD_SHARED_LIBS})
set(BUILD_SHARED_LIBS OFF)
add_subdirectory(${SLUICE_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set(BUILD_SHARED_LIBS ${sluice_saved_shared})
foreach(library gtest gtest_main)
    if(NOT TARGET GTest::${library})
        add_library(GTest::${library} ALIAS ${library})
    endif()
endforeach()
