# Cross-building for 64-bit Windows with Debian's mingw-w64 (POSIX threads):
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Programs link libgcc, libstdc++ and winpthread statically, so they need no DLL beyond Windows'
# own. Build-time tools (the font generator) are built with the host's compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BP_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${BP_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
