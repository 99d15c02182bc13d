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
files=("$corpus"/* "$work/linux.data")
for f in "${files[@]}"; do
  for mode in "" --json; do
    "$linux/datastream-dump" "$f" $mode >"$work/l.out" 2>"$work/l.err"
    ls=$?
    windows "$win/datastream-dump.exe" "$(winpath "$f")" $mode >"$work/w.raw" 2>"$work/w.rawerr"
    ws=$?
    tr -d '\r' <"$work/w.raw" >"$work/w.out"
    tr -d '\r' <"$work/w.rawerr" >"$work/w.err"
    name="$(basename "$f") ${mode:-text}"
    [ "$ls" = "$ws" ] || fail "$name: exit status $ls on Linux, $ws on Windows"
    cmp -s "$work/l.out" "$work/w.out" || fail "$name: the listings differ: $(diff "$work/l.out" "$work/w.out" | head -5)"
    # An error names the file as each system spelled it; the rest of the message must agree.
    sed "s|$f||" "$work/l.err" >"$work/l.msg"
    sed "s|$(winpath "$f" | sed 's/\\/\\\\/g')||" "$work/w.err" >"$work/w.msg"
    cmp -s "$work/l.msg" "$work/w.msg" || fail "$name: the errors differ: $(cat "$work/l.err") / $(cat "$work/w.err")"
  done
done
echo "dump listings compared for ${#files[@]} files, text and JSON"

if [ $failures -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "passed"
