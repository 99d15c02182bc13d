#!/usr/bin/env bash
# The cross-system check of the data-stream format: the Windows build (under Wine) and the Linux
# build write the same sample graph to the same bytes, each reads the other's file back to the
# same graph, and the two dump tools list every corpus file alike.
#
#   exchange_check.sh WINE_RUN PREFIX WINDOWS_BIN LINUX_BIN CORPUS WORK
#
# WINDOWS_BIN and LINUX_BIN hold datastream_exchange(.exe) and datastream-dump(.exe). The Windows
# side is given Windows paths (drive Z: is the root of the Linux file system in a Wine prefix).
set -uo pipefail
if [ $# -ne 6 ]; then
  sed -n '2,/^$/s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi
wine_run=$1 prefix=$2 win=$3 linux=$4 corpus=$5 work=$6
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
windows() { "$wine_run" "$prefix" "$@"; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }

windows "$win/datastream_exchange.exe" write "$(winpath "$work/windows.data")" ||
  fail "the Windows build could not write its graph"
"$linux/datastream_exchange" write "$work/linux.data" || fail "the Linux build could not write its graph"
if cmp "$work/windows.data" "$work/linux.data"; then
  echo "same bytes: $(wc -c <"$work/linux.data") bytes written on each system"
else
  fail "the two systems wrote different bytes"
fi
"$linux/datastream_exchange" check "$work/windows.data" ||
  fail "the Linux build did not read the Windows build's file back to the graph"
windows "$win/datastream_exchange.exe" check "$(winpath "$work/linux.data")" ||
  fail "the Windows build did not read the Linux build's file back to the graph"

# The dump tools: the same listing (a Windows program ends its text lines in CR LF) and the same
# exit status, for well-formed and malformed files alike.
# A name outside ASCII (and outside any code page) must reach the Windows tool intact.
wide="$work/graph-Ünïcødé-日本-😀.data"
cp "$work/linux.data" "$wide"
# The deepest nesting the reader's limits accept (2000 lists, one inside the next): Windows gives a
# main thread 1 MiB of stack, so this lists only if the tool's walks do not depend on it.
deep="$work/nested-2000.data"
python3 - "$deep" <<'PY'
import struct, sys
b = bytearray([1]) + b"QVN.LinkedList.TList\r\n" + struct.pack("<i", 1)
for _ in range(1999):
    b += bytes([1]) + struct.pack("<i", 1)
b[-4:] = struct.pack("<i", 0)
open(sys.argv[1], "wb").write(b)
PY
files=("$corpus"/* "$work/linux.data" "$wide" "$deep")
# Each system names the file its own way; outputs are compared with the names taken out.
unnamed() {  # FILE NAME: FILE's text without CR and without NAME
  tr -d '\r' <"$1" | python3 -c 'import sys; sys.stdout.write(sys.stdin.read().replace(sys.argv[1], "FILE"))' "$2"
}
for f in "${files[@]}"; do
  for mode in text --json --check; do
    args=("$f") wargs=("$(winpath "$f")")
    [ "$mode" = --json ] && args=("$f" --json) wargs=("$(winpath "$f")" --json)
    [ "$mode" = --check ] && args=(--check "$f") wargs=(--check "$(winpath "$f")")
    "$linux/datastream-dump" "${args[@]}" >"$work/l.raw" 2>"$work/l.rawerr"
    ls=$?
    windows "$win/datastream-dump.exe" "${wargs[@]}" >"$work/w.raw" 2>"$work/w.rawerr"
    ws=$?
    name="$(basename "$f") $mode"
    [ "$ls" = "$ws" ] || fail "$name: exit status $ls on Linux, $ws on Windows"
    for stream in raw rawerr; do
      unnamed "$work/l.$stream" "$f" >"$work/l.cmp"
      unnamed "$work/w.$stream" "$(winpath "$f")" >"$work/w.cmp"
      cmp -s "$work/l.cmp" "$work/w.cmp" ||
        fail "$name: the outputs differ: $(diff "$work/l.cmp" "$work/w.cmp" | head -5)"
    done
  done
done
echo "dump listings compared for ${#files[@]} files: text, JSON and --check"

if [ $failures -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "passed"
