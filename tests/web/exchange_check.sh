#!/usr/bin/env bash
# The cross-system check of the data-stream format for the browser build: the build under node
# and the Linux build write the same sample graph to the same bytes, each reads the other's file
# back to the same graph, and the two dump tools list every corpus file alike.
#
#   exchange_check.sh NODE WEB_BIN LINUX_BIN CORPUS WORK
#
# WEB_BIN holds datastream_exchange.js and datastream-dump.js (with their .wasm), built to reach
# the build machine's files under node; LINUX_BIN the Linux programs of the same names.
set -uo pipefail
if [ $# -ne 5 ]; then
  sed -n '2,/^$/s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi
node=$1 web=$2 linux=$3 corpus=$4 work=$5
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
browser() { "$node" --no-experimental-fetch "$@"; }

browser "$web/datastream_exchange.js" write "$work/web.data" ||
  fail "the browser build could not write its graph"
"$linux/datastream_exchange" write "$work/linux.data" || fail "the Linux build could not write its graph"
if cmp "$work/web.data" "$work/linux.data"; then
  echo "same bytes: $(wc -c <"$work/linux.data") bytes written on each system"
else
  fail "the two systems wrote different bytes"
fi
"$linux/datastream_exchange" check "$work/web.data" ||
  fail "the Linux build did not read the browser build's file back to the graph"
browser "$web/datastream_exchange.js" check "$work/linux.data" ||
  fail "the browser build did not read the Linux build's file back to the graph"

# The dump tools: the same listing and the same exit status, for well-formed and malformed files.
files=("$corpus"/* "$work/linux.data")
for f in "${files[@]}"; do
  for mode in text --json --check; do
    args=("$f")
    [ "$mode" = --json ] && args=("$f" --json)
    [ "$mode" = --check ] && args=(--check "$f")
    "$linux/datastream-dump" "${args[@]}" >"$work/l.out" 2>"$work/l.err"
    ls=$?
    browser "$web/datastream-dump.js" "${args[@]}" >"$work/w.out" 2>"$work/w.err"
    ws=$?
    name="$(basename "$f") $mode"
    [ "$ls" = "$ws" ] || fail "$name: exit status $ls on Linux, $ws in the browser build"
    for stream in out err; do
      cmp -s "$work/l.$stream" "$work/w.$stream" ||
        fail "$name: the outputs differ: $(diff "$work/l.$stream" "$work/w.$stream" | head -5)"
    done
  done
done
echo "dump listings compared for ${#files[@]} files: text, JSON and --check"

if [ $failures -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "passed"
