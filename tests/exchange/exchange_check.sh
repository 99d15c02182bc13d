#!/usr/bin/env bash
# The cross-system check of the data-stream format: a cross build (Windows under Wine, or the
# browser build under node) and the Linux build write the same sample graph to the same bytes,
# each reads the other's file back to the same graph, and the two dump tools list every corpus
# file alike (text, JSON and --check: the same output and the same exit status).
#
#   exchange_check.sh SYSTEM CROSS_BIN LINUX_BIN CORPUS WORK RUNNER...
#
# SYSTEM is windows or web. CROSS_BIN holds the cross build's datastream_exchange and
# datastream-dump (.exe for windows; .js with their .wasm for web, built to reach the build
# machine's files), LINUX_BIN the Linux programs of the same names. RUNNER is the command that
# runs a cross-built program (the build's cross-compiling emulator: scripts/wine-run PREFIX, or
# node with its flags). What differs between the two is here alone: a Windows program is given
# Windows paths (drive Z: is the root of the Linux file system in a Wine prefix), prints them so,
# and ends its text lines in CR LF.
set -uo pipefail
if [ $# -lt 6 ]; then
  sed -n '2,/^$/s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi
system=$1 cross=$2 linux=$3 corpus=$4 work=$5
shift 5
runner=("$@")
case "$system" in
  windows)
    what="the Windows build" suffix=.exe
    native() { printf 'Z:%s' "${1//\//\\}"; }
    ;;
  web)
    what="the browser build" suffix=.js
    native() { printf '%s' "$1"; }
    ;;
  *)
    echo "exchange_check.sh: SYSTEM must be windows or web, not $system" >&2
    exit 2
    ;;
esac
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
run_cross() {  # PROGRAM ARGS...: the cross build's PROGRAM under its runner
  local program=$1
  shift
  "${runner[@]}" "$cross/$program$suffix" "$@"
}

run_cross datastream_exchange write "$(native "$work/cross.data")" ||
  fail "$what could not write its graph"
"$linux/datastream_exchange" write "$work/linux.data" || fail "the Linux build could not write its graph"
if cmp "$work/cross.data" "$work/linux.data"; then
  echo "same bytes: $(wc -c <"$work/linux.data") bytes written on each system"
else
  fail "the two systems wrote different bytes"
fi
"$linux/datastream_exchange" check "$work/cross.data" ||
  fail "the Linux build did not read the file of $what back to the graph"
run_cross datastream_exchange check "$(native "$work/linux.data")" ||
  fail "$what did not read the Linux build's file back to the graph"

# A name outside ASCII (and outside any code page) must reach the other tool intact.
wide="$work/graph-Ünïcødé-日本-😀.data"
cp "$work/linux.data" "$wide"
# Nesting far past what any system's stack would hold in native recursion (100,000 lists, one
# inside the next: lists take no stack per level, record_format.h), listed alike by both tools.
deep="$work/nested-100000.data"
python3 - "$deep" <<'PY'
import struct, sys
b = bytearray([1]) + b"QVN.LinkedList.TList\r\n" + struct.pack("<i", 1)
for _ in range(99999):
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
  nf=$(native "$f")
  for mode in text --json --check; do
    case $mode in
      text) args=("$f") cargs=("$nf") ;;
      --json) args=("$f" --json) cargs=("$nf" --json) ;;
      --check) args=(--check "$f") cargs=(--check "$nf") ;;
    esac
    "$linux/datastream-dump" "${args[@]}" >"$work/l.out" 2>"$work/l.err"
    ls=$?
    run_cross datastream-dump "${cargs[@]}" >"$work/c.out" 2>"$work/c.err"
    cs=$?
    name="$(basename "$f") $mode"
    before=$failures
    [ "$ls" = "$cs" ] || fail "$name: exit status $ls on Linux, $cs in $what"
    for stream in out err; do
      unnamed "$work/l.$stream" "$f" >"$work/l.cmp"
      unnamed "$work/c.$stream" "$nf" >"$work/c.cmp"
      cmp -s "$work/l.cmp" "$work/c.cmp" ||
        fail "$name: the outputs differ: $(diff "$work/l.cmp" "$work/c.cmp" | head -5)"
    done
    if [ $failures -ne $before ] && [ "$system" = windows ]; then
      # Who faulted, ours or Wine's: the whole standard error, then the same run once more with
      # Wine's trace of exceptions and processes (the failure stands either way).
      echo "$what's standard error, whole:" >&2
      cat "$work/c.err" >&2
      WINEDEBUG=+seh,+process,err+all run_cross datastream-dump "${cargs[@]}" >/dev/null \
        2>"$work/trace.txt"
      echo "run again with Wine's trace (status $?): exceptions, processes, errors:" >&2
      grep -E 'Unhandled|dispatch_exception code|NtCreateUserProcess|:err:' "$work/trace.txt" \
        | head -20 >&2
    fi
  done
done
echo "dump listings compared for ${#files[@]} files: text, JSON and --check"

if [ $failures -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "passed"
