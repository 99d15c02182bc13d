#!/bin/bash
# package_test.sh SOURCE BUILD WORK CXX "FLAGS": installs BUILD into WORK/prefix (WORK is made
# afresh), builds and runs the examples against that prefix alone, and checks that the data-stream
# consumer links no SDL, GL or X library and that the core's headers name none; that each component
# installs exactly its public headers, each compiling alone; that the .pc files and targets carry
# C++20; that the package links into a shared library; that a program's own dump tool is built
# from the package in a few lines and lists the program's type by field name. Then builds SOURCE again without the window
# layer, with SDL2, OpenGL, pkg-config and GoogleTest hidden: alone with shared libraries (installed,
# exporting only their API, used, moved, uninstalled: a versioned soname, programs that find their libraries from bin/), and
# as a subproject of another project (add_subdirectory, FetchContent) that installs nothing of ours
# unless asked; last with the tests on and only SDL2, GL and pkg-config hidden, building and
# running the tests that need no window layer.
set -euo pipefail
src=$1 build=$2 work=$3 cxx=$4 flags=$5

# What every program built against the package here is compiled with.
strict="-Wall -Wextra -Wpedantic -Werror $flags"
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

step "each component installs exactly its headers, and each compiles alone, by its new and its old path"
# The public headers under include/blockpuzzle, and the forwarding headers of 1.0's path under
# include/blockpuzzle/compat: the same list.
list_headers() { (cd "$1/include/blockpuzzle" && find . -path ./compat -prune -o -name '*.h' -print | sed 's|^\./||' | sort); }
list_compat() { (cd "$1/include/blockpuzzle/compat" && find . -name '*.h' | sed 's|^\./||' | sort); }
list_headers "$work/core" >"$work/headers-core.txt"
diff -u "$build/package/installed-headers-core.txt" "$work/headers-core.txt" \
  || fail "the datastream component's headers differ from the include folder's (- expected, + installed)"
diff -u "$work/headers-core.txt" <(list_compat "$work/core") \
  || fail "the datastream component's forwarding headers differ from its headers (- headers, + compat)"
list_headers "$prefix" >"$work/headers-installed.txt"
sort "$build/package/installed-headers-core.txt" "$build/package/installed-headers-window.txt" \
  >"$work/headers-expected.txt"
diff -u "$work/headers-expected.txt" "$work/headers-installed.txt" \
  || fail "the installed headers differ from the include folder's (- expected, + installed)"
diff -u "$work/headers-installed.txt" <(list_compat "$prefix") \
  || fail "the installed forwarding headers differ from the headers (- headers, + compat)"
for header in platform/graphics.h platform/input.h platform/system.h; do
  [ ! -e "$work/core/include/blockpuzzle/$header" ] || fail "the datastream component installs $header"
  [ ! -e "$work/core/include/blockpuzzle/compat/$header" ] || fail "the datastream component installs compat/$header"
done
# check_alone PREFIX HEADER-LIST: each header compiles alone against PREFIX with the package's
# two include paths: as "blockpuzzle/<header>" without a word, and as 1.0's "<header>" with the
# note that names its new path (a note: -Werror still compiles it).
check_alone() {
  local header log=$work/check-alone.log
  while read -r header; do
    # shellcheck disable=SC2086  # the flags are words
    echo "#include \"blockpuzzle/$header\"" | "$cxx" -std=c++20 $strict -fsyntax-only \
      -I"$1/include" -I"$1/include/blockpuzzle/compat" -x c++ - >"$log" 2>&1 \
      || { cat "$log"; fail "blockpuzzle/$header does not compile alone against $1"; }
    [ ! -s "$log" ] || { cat "$log"; fail "blockpuzzle/$header is not quiet against $1"; }
    # shellcheck disable=SC2086
    echo "#include \"$header\"" | "$cxx" -std=c++20 $strict -fsyntax-only \
      -I"$1/include" -I"$1/include/blockpuzzle/compat" -x c++ - >"$log" 2>&1 \
      || { cat "$log"; fail "$header (1.0's path) does not compile alone against $1"; }
    grep -qF "\"$header\" is deprecated: include \"blockpuzzle/$header\"" "$log" \
      || { cat "$log"; fail "$header (1.0's path) gives no deprecation note"; }
  done <"$2"
}
check_alone "$work/core" "$work/headers-core.txt"
check_alone "$prefix" "$build/package/installed-headers-window.txt"
# Older programs found the data streams' error through platform/raise.h; for this release they still do.
# BP_ALLOW_DEPRECATED_HEADERS silences the note.
printf '#include "platform/raise.h"\nbp::DataStreamError e(u"x", bp::DataStreamError::Kind::kCutShort);\n' \
  | "$cxx" -std=c++20 $strict -DBP_ALLOW_DEPRECATED_HEADERS -fsyntax-only \
      -I"$work/core/include" -I"$work/core/include/blockpuzzle/compat" -x c++ - >"$work/raise-old.log" 2>&1 \
  || { cat "$work/raise-old.log"; fail "platform/raise.h no longer brings DataStreamError to older programs"; }
[ ! -s "$work/raise-old.log" ] || { cat "$work/raise-old.log"; fail "BP_ALLOW_DEPRECATED_HEADERS does not silence the note"; }

step "the two components together install everything the whole install does"
cmake --install "$build" --prefix "$work/core" --component window >/dev/null || fail "window install"
diff -u <(cd "$prefix" && find . | sort) <(cd "$work/core" && find . | sort) \
  || fail "files outside the datastream and window components (- whole install, + the two)"

step "the core's headers include no SDL, GL or X header"
mapfile -t core_headers < <(find "$prefix/include/blockpuzzle/datastream" "$prefix/include/blockpuzzle/platform" \
                 -path "$prefix/include/blockpuzzle/platform/gl" -prune -o -name '*.h' -print)
[ "${#core_headers[@]}" -gt 10 ] || fail "too few core headers installed: ${#core_headers[@]}"
if grep -nE '#include *[<"](SDL|GL/|X11/|EGL/|windows\.h)' "${core_headers[@]}"; then
  fail "a core header includes a window-system header"
fi

# configure_and_build NAME SOURCE_DIR: an out-of-tree CMake project that knows only the prefix.
# The projects set no C++ standard: the package's targets ask for C++20 themselves.
configure_and_build() {
  local name=$1 dir=$2 against=${3:-$prefix}
  step "configure and build $name against $against"
  cmake -S "$dir" -B "$work/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_PREFIX_PATH="$against" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$strict" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
        >"$work/$name-configure.log" 2>&1 \
    || { cat "$work/$name-configure.log"; fail "configuring $name"; }
  cmake --build "$work/build-$name" -j 2 >"$work/$name-build.log" 2>&1 \
    || { cat "$work/$name-build.log"; fail "building $name"; }
}

configure_and_build consumer "$src/examples/datastream-consumer"
configure_and_build custom "$src/examples/custom-serializer"
configure_and_build window "$src/tests/package/window-consumer"
configure_and_build shared "$src/tests/package/shared-consumer"
configure_and_build dump-tool "$src/tests/package/dump-tool-consumer"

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
"$work/build-custom/custom-serializer" "$work/scores" || fail "custom-serializer exited $?"
"$work/build-custom/custom-serializer-saves" "$work/scores" || fail "custom-serializer-saves exited $?"
"$work/build-window/window-consumer" || fail "window-consumer exited $?"
"$work/build-shared/shared-consumer" || fail "shared-consumer (static libraries in a shared one) exited $?"
"$prefix/bin/datastream-dump" --check "$work/graph.data" >"$work/dump-check.txt" \
  || fail "the installed datastream-dump --check exited $?"

# check_own_dump_tool DIR: the program's own tool (built in DIR) lists, as text and as JSON, and
# checks the program's file, its type's fields by name; the plain tool, without the program's
# types, lists the file as the program's own tool does, by the descriptions the file carries.
check_own_dump_tool() {
  local dir=$1 out
  "$dir/shapes-write" "$work/shapes.data" || fail "shapes-write exited $?"
  out=$("$dir/shapes-dump" "$work/shapes.data") || fail "shapes-dump exited $?"
  echo "$out"
  grep -qF 'object #1 type 1 "Doc.Shape" (tag line)  described version=1 kind=1 x=0.10000000000000001 label="café" visible=false corners=[1, 2, 3]' <<<"$out" \
    || fail "shapes-dump does not list the first shape's fields by name"
  grep -qF '    next: object #2 type 1 "Doc.Shape"  described kind=2 x=0 label="second" visible=true corners=[]' <<<"$out" \
    || fail "shapes-dump does not list the nested shape as the field next"
  out=$("$dir/shapes-dump" --json "$work/shapes.data") || fail "shapes-dump --json exited $?"
  grep -qF '"label":"café","visible":false,"corners":[1,2,3]' <<<"$out" \
    || fail "shapes-dump --json does not give the fields by name: $out"
  out=$("$dir/shapes-dump" --check "$work/shapes.data") || fail "shapes-dump --check exited $?"
  grep -qE '^  Doc\.Shape +2$' <<<"$out" || fail "shapes-dump --check does not read two shapes: $out"
  if "$dir/shapes-dump" >/dev/null 2>"$work/shapes-usage.txt"; then fail "shapes-dump without a file succeeded"; fi
  grep -q '^usage: shapes-dump FILE' "$work/shapes-usage.txt" || fail "the usage does not name shapes-dump"
  local own plain
  own=$("$dir/shapes-dump" "$work/shapes.data")
  plain=$("$2" "$work/shapes.data") || fail "the plain datastream-dump exited $? on the program's file"
  [ "$plain" = "$own" ] || fail "the plain datastream-dump lists the program's file otherwise: $plain"
  # Reading builds objects of the program's types: --check takes the program's own tool.
  if "$2" --check "$work/shapes.data" >/dev/null 2>"$work/shapes-plain.txt"; then
    fail "the plain datastream-dump --check read a type it does not have"
  fi
  grep -qF 'Unrecognized DataType: Doc.Shape (tag line at offset 1)' "$work/shapes-plain.txt" \
    || { cat "$work/shapes-plain.txt"; fail "the plain datastream-dump --check does not name the type"; }
}

step "a program's own dump tool, built from the package in a few lines"
check_own_dump_tool "$work/build-dump-tool" "$prefix/bin/datastream-dump"

step "the score board's own dump tool over the example's files"
board_dump="$work/build-custom/custom-serializer-dump"
out=$("$board_dump" "$work/scores/board.data") || fail "custom-serializer-dump exited $?"
echo "$out"
grep -qF 'object #1 type 1 "Example.Scores.Board" (tag line)  described version=2 title="Weekly best 週間" week={year=2027 number=1} scores=(4 records)' <<<"$out" \
  || fail "custom-serializer-dump does not list the board by field name"
grep -qF 'player: backref -> #3  Example.Scores.Player' <<<"$out" \
  || fail "custom-serializer-dump does not show the shared player as a back reference"
# The file carries its types' descriptions: the plain tool lists it too, the team as a team.
plain=$("$prefix/bin/datastream-dump" "$work/scores/board.data") || fail "datastream-dump of board.data exited $?"
[ "$plain" = "$out" ] || fail "the plain datastream-dump lists board.data otherwise than the board's own tool"
grep -qF 'player: object #5 type 4 "Example.Scores.Team" (tag line)  described version=1 name="Blue" members=["佐藤", "Zoë 🎲"]' <<<"$out" \
  || fail "the team is not listed as a team with its members"
out=$("$board_dump" --json "$work/scores/board.data") || fail "custom-serializer-dump --json exited $?"
grep -qF '"payload":{"version":2,"points":1200,"seconds":95}' <<<"$out" \
  || fail "custom-serializer-dump --json does not give the score's fields by name: $out"
if "$board_dump" --check --allow Example.Scores.Board,Example.Scores.Score,Example.Scores.Player,Example.Scores.Team \
    "$work/scores/untrusted.data" 2>"$work/untrusted.txt"; then
  fail "custom-serializer-dump --check --allow read the untrusted file"
fi
grep -qF 'DataType QVN.Bank.TBank at offset 1 is not one this stream accepts' "$work/untrusted.txt" \
  || { cat "$work/untrusted.txt"; fail "custom-serializer-dump --allow does not refuse the bank"; }
# A save's data stream: the board, then the replay, whose serializer is written by hand and so has
# no description to list: both tools list the board and stop at the replay, pointing the way.
tail -c +21 "$work/scores/scores.save" >"$work/save-stream.data"
if "$board_dump" "$work/save-stream.data" >"$work/save-stream.txt" 2>"$work/save-stream.err"; then
  fail "custom-serializer-dump listed the hand-written replay"
fi
grep -qF '"Example.Scores.Board" (tag line)  described version=2 title="Club"' "$work/save-stream.txt" \
  || { cat "$work/save-stream.txt"; fail "custom-serializer-dump does not list the save's board"; }
grep -qF 'Unrecognized DataType: Example.Scores.Replay' "$work/save-stream.err" \
  && grep -q 'A dump tool of your own' "$work/save-stream.err" \
  || { cat "$work/save-stream.err"; fail "the dump tool does not stop at the replay and point the way"; }

step "ldd of the consumer names no SDL, GL or X library"
ldd "$work/build-consumer/datastream-consumer" | tee "$work/consumer-ldd.txt"
if grep -iE 'sdl|libgl|libegl|libx11|libxcb|libxext|wayland|libdrm' "$work/consumer-ldd.txt"; then
  fail "the data-stream consumer links a window-system library"
fi
ldd "$work/build-window/window-consumer" >"$work/window-ldd.txt"
grep -q -i sdl2 "$work/window-ldd.txt" || fail "the window component does not link SDL2"

step "build the consumer through pkg-config alone"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
pc_flags=$(pkg-config --cflags --libs blockpuzzle-datastream) || fail "pkg-config blockpuzzle-datastream"
echo "pkg-config: $pc_flags"
case " $pc_flags " in *" -std=c++20 "*) ;; *) fail "the .pc file does not ask for C++20" ;; esac
# No -std of our own: the compiler's default (C++17 for g++ 12) gives way to the .pc's.
# shellcheck disable=SC2086  # the flags are words
"$cxx" $strict "$src/examples/datastream-consumer/main.cpp" \
  $pc_flags -o "$work/consumer-pkgconfig" || fail "the pkg-config build"
"$work/consumer-pkgconfig" "$work/graph-pc.data" || fail "the pkg-config consumer exited $?"
cmp "$work/graph.data" "$work/graph-pc.data" || fail "the two consumers wrote different bytes"
pc_window=$(pkg-config --cflags --libs blockpuzzle-window) || fail "pkg-config blockpuzzle-window"
echo "pkg-config window: $pc_window"
# shellcheck disable=SC2086  # the flags are words
"$cxx" $strict "$src/tests/package/window-consumer/main.cpp" \
  $pc_window -o "$work/window-pkgconfig" || fail "the pkg-config build of the window consumer"
"$work/window-pkgconfig" || fail "the pkg-config window consumer exited $?"
step "a program written to 1.0's include paths compiles, with a note, through CMake and pkg-config"
# The consumer example as 1.0 had it: "platform/bank.h" for "blockpuzzle/platform/bank.h".
old_consumer=$work/old-path-consumer
rm -rf "$old_consumer" && cp -r "$src/examples/datastream-consumer" "$old_consumer"
sed -i 's|#include "blockpuzzle/|#include "|' "$old_consumer/main.cpp"
grep -q '#include "platform/bank.h"' "$old_consumer/main.cpp" || fail "the old-path consumer was not made"
for log in "$work/consumer-build.log" "$work/custom-build.log"; do
  if grep -F 'is deprecated' "$log"; then fail "a program of the new paths meets a deprecation note"; fi
done
# shellcheck disable=SC2086  # the flags are words
"$cxx" $strict "$old_consumer/main.cpp" $pc_flags -o "$work/consumer-old-pkgconfig" \
  >"$work/old-pkgconfig.log" 2>&1 || { cat "$work/old-pkgconfig.log"; fail "the old-path pkg-config build"; }
grep -qF '"platform/bank.h" is deprecated: include "blockpuzzle/platform/bank.h"' "$work/old-pkgconfig.log" \
  || { cat "$work/old-pkgconfig.log"; fail "the old-path pkg-config build gives no deprecation note"; }
"$work/consumer-old-pkgconfig" "$work/graph-old-pc.data" || fail "the old-path pkg-config consumer exited $?"
cmp "$work/graph.data" "$work/graph-old-pc.data" || fail "the old-path consumer wrote other bytes"
unset PKG_CONFIG_PATH
configure_and_build old-consumer "$old_consumer"
grep -qF '"datastream/module_startup.h" is deprecated' "$work/old-consumer-build.log" \
  || { cat "$work/old-consumer-build.log"; fail "the old-path CMake build gives no deprecation note"; }
"$work/build-old-consumer/datastream-consumer" "$work/graph-old.data" || fail "the old-path consumer exited $?"
cmp "$work/graph.data" "$work/graph-old.data" || fail "the old-path CMake consumer wrote other bytes"

# What is hidden from the builds below: GoogleTest, SDL2, OpenGL and pkg-config itself (so SDL2
# cannot be found through it either), and any package of another prefix.
no_window=(-DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
           -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
hidden=("${no_window[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
export PKG_CONFIG_LIBDIR=$work/no-pkgconfig PKG_CONFIG_PATH=

step "the core alone: no window layer, no tests, shared libraries, SDL2/GL/GoogleTest hidden"
alone=$work/build-alone
cmake -S "$src" -B "$alone" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
      -DBP_WINDOW=OFF -DBP_TESTS=OFF -DBUILD_SHARED_LIBS=ON "${hidden[@]}" \
      >"$work/alone-configure.log" 2>&1 || { cat "$work/alone-configure.log"; fail "configuring the core alone"; }
cmake --build "$alone" -j 4 >"$work/alone-build.log" 2>&1 \
  || { cat "$work/alone-build.log"; fail "building the core alone"; }
cmake --install "$alone" --prefix "$work/alone-prefix" >"$work/alone-install.log" \
  || fail "installing the core alone"
[ -f "$work/alone-prefix/lib/libbp_datastream.so" ] && [ -f "$work/alone-prefix/lib/libbp_platform.so" ] \
  || fail "BUILD_SHARED_LIBS=ON installed no shared libraries"
[ -z "$(find "$work/alone-prefix" -name '*.a' -o -path '*platform/gl*')" ] \
  || fail "the core alone installed static libraries or the window layer"
[ -x "$work/alone-prefix/bin/datastream-dump" ] || fail "datastream-dump was not installed into bin/"
# Shared libraries export their API alone: no serializer class, payload description or record walk.
exported=$(nm -D --defined-only -C "$work/alone-prefix/lib/libbp_datastream.so" "$work/alone-prefix/lib/libbp_platform.so")
if grep -E 'T(Bank|List|Pixmap|Image)DataType|PayloadDescription|PayloadSink|RecordHandler|TMapNode' <<<"$exported"; then
  fail "a shared library exports the library's insides"
fi
grep -q 'bp::TDataStream::WithStream' <<<"$exported" || fail "libbp_datastream.so does not export TDataStream"
configure_and_build shared-alone "$src/tests/package/shared-consumer" "$work/alone-prefix"
"$work/build-shared-alone/shared-consumer" || fail "shared-consumer over shared libraries exited $?"
# Over the shared libraries the program's descriptions and the tool meet in one libbp_datastream.
configure_and_build dump-tool-alone "$src/tests/package/dump-tool-consumer" "$work/alone-prefix"
check_own_dump_tool "$work/build-dump-tool-alone" "$work/alone-prefix/bin/datastream-dump"

step "the shared libraries carry a versioned soname"
for lib in bp_platform bp_datastream; do
  real=$work/alone-prefix/lib/lib$lib.so.1.0.0
  [ -f "$real" ] && [ ! -L "$real" ] || fail "lib$lib.so.1.0.0 was not installed"
  for link in "lib$lib.so.1" "lib$lib.so"; do
    [ -L "$work/alone-prefix/lib/$link" ] && [ "$(readlink -f "$work/alone-prefix/lib/$link")" = "$real" ] \
      || fail "$link is not a link to lib$lib.so.1.0.0"
  done
  soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib.so.1.0.0 has the soname '$soname', not lib$lib.so.1"
done
readelf -d "$work/build-shared-alone/shared-consumer" "$work/build-shared-alone/libgraphsave.so" \
  | grep -q 'NEEDED.*\[libbp_datastream\.so\.1\]' || fail "a consumer does not load libbp_datastream.so.1"

step "the installed datastream-dump loads the package's shared libraries, from where it is, after a move too"
# The program needs libbp_datastream.so.1 (the linker drops a library it calls nothing of, so
# libbp_platform.so.1 comes as that library's own need), and the loader finds both in ../lib.
dump_needs=$(readelf -d "$work/alone-prefix/bin/datastream-dump")
grep -qF "(NEEDED)             Shared library: [libbp_datastream.so.1]" <<<"$dump_needs" \
  || { echo "$dump_needs"; fail "the installed datastream-dump does not load libbp_datastream.so.1"; }
readelf -d "$work/alone-prefix/lib/libbp_datastream.so.1" \
  | grep -qF "(NEEDED)             Shared library: [libbp_platform.so.1]" \
  || fail "libbp_datastream.so.1 does not load libbp_platform.so.1"
grep -Eq '(RUNPATH|RPATH).*\[\$ORIGIN/\.\./lib\]' <<<"$dump_needs" \
  || { echo "$dump_needs"; fail "the installed datastream-dump has no run path to ../lib"; }
# The copy is run with the first prefix out of the way, so it can only have loaded its own.
mkdir -p "$work/moved"
cp -a "$work/alone-prefix" "$work/moved/prefix"
check_dump_loads_own() {  # PREFIX: its datastream-dump starts and loads both libraries from PREFIX/lib
  local p=$1 lib
  env -u LD_LIBRARY_PATH "$p/bin/datastream-dump" --check "$work/graph.data" >"$work/dump-alone.txt" 2>&1 \
    || { cat "$work/dump-alone.txt"; fail "$p/bin/datastream-dump does not start"; }
  grep -q '^records ' "$work/dump-alone.txt" || { cat "$work/dump-alone.txt"; fail "$p/bin/datastream-dump --check printed no summary"; }
  env -u LD_LIBRARY_PATH ldd "$p/bin/datastream-dump" >"$work/dump-ldd.txt"
  for lib in libbp_datastream.so.1 libbp_platform.so.1; do
    found=$(sed -n "s|^[[:space:]]*$lib => \(.*\) (0x.*|\1|p" "$work/dump-ldd.txt")
    [ -n "$found" ] && [ "$(readlink -f "$found")" = "$(readlink -f "$p/lib/$lib")" ] \
      || { cat "$work/dump-ldd.txt"; fail "$p/bin/datastream-dump does not load $lib from $p/lib"; }
  done
}
check_dump_loads_own "$work/alone-prefix"
mv "$work/alone-prefix" "$work/alone-prefix.away"
check_dump_loads_own "$work/moved/prefix"
mv "$work/alone-prefix.away" "$work/alone-prefix"

step "uninstall removes what was installed"
cmake --build "$alone" --target uninstall >"$work/uninstall.log" 2>&1 \
  || { cat "$work/uninstall.log"; fail "the uninstall target"; }
left=$(find "$work/alone-prefix" -type f -o -type l)
[ -z "$left" ] || fail "uninstall left files behind: $left"
[ ! -e "$work/alone-prefix/include/blockpuzzle" ] || fail "uninstall left include/blockpuzzle"

# A parent that sets nothing: the subproject builds without the window layer (SDL2 is hidden) and
# installs nothing of its own into the parent's install unless the parent sets BP_INSTALL.
for how in add_subdirectory FetchContent; do
  if [ $how = FetchContent ]; then shared=ON install=ON; else shared=OFF install=OFF; fi
  step "as a subproject through $how (BUILD_SHARED_LIBS=$shared, BP_INSTALL=$install), SDL2/GL/GoogleTest hidden"
  sub=$work/build-sub-$how
  if [ $install = ON ]; then asked=(-DBP_INSTALL=ON); else asked=(); fi
  cmake -S "$src/tests/package/subproject" -B "$sub" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" -DHOW=$how -DBP_SOURCE="$src" \
        -DBUILD_SHARED_LIBS=$shared "${asked[@]}" "${hidden[@]}" >"$work/sub-$how-configure.log" 2>&1 \
    || { cat "$work/sub-$how-configure.log"; fail "configuring the subproject through $how"; }
  cmake --build "$sub" -j 4 >"$work/sub-$how-build.log" 2>&1 \
    || { cat "$work/sub-$how-build.log"; fail "building the subproject through $how"; }
  "$sub/subproject-probe" || fail "the subproject's program exited $?"
  cmake --install "$sub" --prefix "$work/sub-$how-prefix" >"$work/sub-$how-install.log" 2>&1 \
    || { cat "$work/sub-$how-install.log"; fail "installing the parent of the subproject"; }
  ours=$(cd "$work/sub-$how-prefix" && find . \( -type f -o -type l \) ! -path ./bin/subproject-probe | sort)
  if [ $install = OFF ]; then
    [ -z "$ours" ] || fail "the parent's install holds files of the subproject: $ours"
  else
    for f in ./lib/cmake/blockpuzzle/blockpuzzleConfig.cmake ./lib/libbp_datastream.so.1 \
             ./include/blockpuzzle/datastream/data_stream.h; do
      grep -qxF "$f" <<<"$ours" || fail "BP_INSTALL=ON: the parent's install lacks $f"
    done
  fi
done

# The data-stream tests on a machine without SDL2 and GL: the window layer off, the tests on,
# GoogleTest found; the core's, the data streams' and the dump tool's tests build and pass, and no
# test of the window layer or the game is there.
step "the tests without the window layer (SDL2, GL and pkg-config hidden)"
windowless=$work/build-windowless
cmake -S "$src" -B "$windowless" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
      -DBP_WINDOW=OFF "${no_window[@]}" >"$work/windowless-configure.log" 2>&1 \
  || { cat "$work/windowless-configure.log"; fail "configuring the tests without the window layer"; }
cmake --build "$windowless" -j 4 >"$work/windowless-build.log" 2>&1 \
  || { cat "$work/windowless-build.log"; fail "building the tests without the window layer"; }
ctest --test-dir "$windowless" -N >"$work/windowless-tests.txt" || fail "listing the windowless tests"
for t in platform_tests datastream_tests datastream_dump_tests datastream_check_tests \
         reliability_stream_tests format_doc_tests datastream_fuzz_smoke; do
  grep -qE "Test +#[0-9]+: $t([. ]|$)" "$work/windowless-tests.txt" || fail "no $t without the window layer"
done
if grep -E 'Test +#[0-9]+: (gl_|game_|app_|reliability_clock|reliability_soak|package_install)' \
     "$work/windowless-tests.txt"; then
  fail "a test of the window layer or the game is built without it"
fi
ctest --test-dir "$windowless" -j 4 >"$work/windowless-ctest.log" 2>&1 \
  || { grep -E 'tests passed|Failed|\*\*\*' "$work/windowless-ctest.log"; fail "the windowless tests"; }
grep 'tests passed' "$work/windowless-ctest.log"

echo "package test: ok"
