# Building for the browser (wasm32) with Debian's Emscripten:
#   cmake -S . -B build-web -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
# Emscripten's own platform file does the compiler set-up; this file adds what this machine needs:
# node to run the test programs, Debian's node modules for the link's JavaScript optimiser, and
# JavaScript-based C++ exceptions (the only kind this Emscripten's prebuilt libraries support).
# Build-time tools (the font generator) are built with the host's compiler.
set(BP_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "Emscripten's installation")
include(${BP_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# An optimised link runs JavaScript passes under node that need `acorn`, which Debian installs
# as a node module of its own (node-acorn) outside node's default search path.
set(BP_NODE_MODULES /usr/share/nodejs CACHE PATH "Debian's node modules (node-acorn)")
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=${BP_NODE_MODULES})

# Test programs run under node. Emscripten's default emulator flags are refused by node 20, and
# node's own fetch would shadow the program's file loading.
find_program(BP_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BP_NODE} --no-experimental-fetch
    CACHE STRING "Runs the wasm test programs" FORCE)

set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions -sALLOW_MEMORY_GROWTH=1")
