#!/bin/bash
# package_test.sh SOURCE BUILD WORK CXX "FLAGS": installs BUILD into WORK/prefix (WORK is made
# afresh), builds and runs the examples against that prefix alone, and checks that the data-stream
# consumer links no SDL, GL or X library and that the core's headers name none.
set -euo pipefail
src=$1 build=$2 work=$3 cxx=$4 flags=$5

fail() { echo "package test: FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

step "cmake --install $build --prefix $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
for f in lib/cmake/blockpuzzle/blockpuzzleConfig.cmake \
         lib/cmake/blockpuzzle/blockpuzzleConfigVersion.cmake \
         lib/pkgconfig/blockpuzzle-datastream.pc \
         include/blockpuzzle/datastream/data_stream.h include/blockpuzzle/platform/stream.h; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done

step "the core alone (--component datastream) holds no window layer"
cmake --install "$build" --prefix "$work/core" --component datastream >/dev/null || fail "core install"
[ -f "$work/core/lib/cmake/blockpuzzle/blockpuzzleConfig.cmake" ] || fail "the core has no package file"
if [ -e "$work/core/include/blockpuzzle/platform/gl" ] || [ -n "$(find "$work/core" -name '*platform_gl*')" ]; then
  fail "the core install holds the window layer"
fi

step "the core's headers include no SDL, GL or X header"
mapfile -t core_headers < <(find "$prefix/include/blockpuzzle/datastream" "$prefix/include/blockpuzzle/platform" \
                 -path "$prefix/include/blockpuzzle/platform/gl" -prune -o -name '*.h' -print)
[ "${#core_headers[@]}" -gt 10 ] || fail "too few core headers installed: ${#core_headers[@]}"
if grep -nE '#include *[<"](SDL|GL/|X11/|EGL/|windows\.h)' "${core_headers[@]}"; then
  fail "a core header includes a window-system header"
fi

# configure_and_build NAME SOURCE_DIR: an out-of-tree CMake project that knows only the prefix.
configure_and_build() {
  local name=$1 dir=$2
  step "configure and build $name against the prefix"
  cmake -S "$dir" -B "$work/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror $flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/$name-configure.log" 2>&1 \
    || { cat "$work/$name-configure.log"; fail "configuring $name"; }
  cmake --build "$work/build-$name" -j 2 >"$work/$name-build.log" 2>&1 \
    || { cat "$work/$name-build.log"; fail "building $name"; }
}

configure_and_build consumer "$src/examples/datastream-consumer"
configure_and_build custom "$src/examples/custom-serializer"
configure_and_build window "$src/tests/package/window-consumer"

step "the version file: 1.0.0, a 2.0 request refused"
mkdir -p "$work/version-probe"
cat >"$work/version-probe/CMakeLists.txt" <<'PROBE'
cmake_minimum_required(VERSION 3.25)
project(version_probe NONE)
find_package(blockpuzzle 1.0 CONFIG REQUIRED)
message(STATUS "blockpuzzle_VERSION=${blockpuzzle_VERSION}")
find_package(blockpuzzle 2.0 CONFIG QUIET NAMES blockpuzzle)
if(blockpuzzle_FOUND)
  message(FATAL_ERROR "a request for 2.0 accepted ${blockpuzzle_VERSION}")
endif()
PROBE
cmake -S "$work/version-probe" -B "$work/build-version-probe" -DCMAKE_PREFIX_PATH="$prefix" \
      >"$work/version-probe.log" 2>&1 || { cat "$work/version-probe.log"; fail "the version probe"; }
grep -q "blockpuzzle_VERSION=1.0.0" "$work/version-probe.log" || fail "the package is not version 1.0.0"
[ "$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --modversion blockpuzzle-datastream)" = 1.0.0 ] \
  || fail "the pkg-config file is not version 1.0.0"

step "run the examples"
"$work/build-consumer/datastream-consumer" "$work/graph.data" || fail "datastream-consumer exited $?"
"$work/build-custom/custom-serializer" || fail "custom-serializer exited $?"
"$work/build-window/window-consumer" || fail "window-consumer exited $?"

step "ldd of the consumer names no SDL, GL or X library"
ldd "$work/build-consumer/datastream-consumer" | tee "$work/consumer-ldd.txt"
if grep -iE 'sdl|libgl|libegl|libx11|libxcb|libxext|wayland|libdrm' "$work/consumer-ldd.txt"; then
  fail "the data-stream consumer links a window-system library"
fi
ldd "$work/build-window/window-consumer" | grep -q -i sdl2 || fail "the window component does not link SDL2"

step "build the consumer through pkg-config alone"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
pc_flags=$(pkg-config --cflags --libs blockpuzzle-datastream) || fail "pkg-config blockpuzzle-datastream"
echo "pkg-config: $pc_flags"
# shellcheck disable=SC2086  # the flags are words
"$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror $flags "$src/examples/datastream-consumer/main.cpp" \
  $pc_flags -o "$work/consumer-pkgconfig" || fail "the pkg-config build"
"$work/consumer-pkgconfig" "$work/graph-pc.data" || fail "the pkg-config consumer exited $?"
cmp "$work/graph.data" "$work/graph-pc.data" || fail "the two consumers wrote different bytes"

echo "package test: ok"
