# Cross-build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the
# posix thread model, which std::thread and std::mutex need). Programs are run under Wine.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SEALDOC_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SEALDOC_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SEALDOC_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SEALDOC_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW tree only; programs (python3, wine64) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SEALDOC_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs need only Windows' own DLLs: the C++ runtime, libgcc and winpthread go in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (and GoogleTest's discovery of their tests) run under Wine.
# Debian's wine64 package keeps its loader out of PATH.
find_program(SEALDOC_WINE64 NAMES wine64 PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SEALDOC_WINE64})
