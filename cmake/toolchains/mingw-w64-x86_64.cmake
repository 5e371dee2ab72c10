# Cross-builds Sluice for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, so
# std::thread and std::mutex work), and runs the programs it builds under Wine: ctest and
# gtest_discover_tests go through CMAKE_CROSSCOMPILING_EMULATOR and need no change.
# scripts/wine-run.sh starts each program in the Wine prefix <build>/wineprefix, which it makes
# at its first run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SLUICE_MINGW_TRIPLE x86_64-w64-mingw32)
# The -posix compilers: the -win32 ones have no std::thread before GCC 13.
set(CMAKE_C_COMPILER ${SLUICE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SLUICE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SLUICE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SLUICE_MINGW_TRIPLE})
# The target's pkg-config, which knows of no Linux package (FFmpeg above all).
set(PKG_CONFIG_EXECUTABLE ${SLUICE_MINGW_TRIPLE}-pkg-config CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# printf and its kin are mingw-w64's C99 ones (%zu, %lld), not the system's older ones; and
# the POSIX names mingw-w64 declares on request (gmtime_r) are there.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 -D_POSIX_C_SOURCE=200809L")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 -D_POSIX_C_SOURCE=200809L")

# The compiler's own DLLs (libstdc++, libgcc, winpthread) are linked in, so that a program, a
# plugin or the zip runs without them beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# A list: the wrapper, then its first argument. Wine maps / to drive Z:, so the absolute paths
# the build hands a program (plugins, configs) reach it as they are.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
