#!/usr/bin/env bash
# The real window under X: client size, a drawn frame in a screenshot, pointer position, clicks
# and keys counted once per press (a held key once) from real X input events, a close request
# reported and nothing more, and EndProgram's exit.
#   window_test.sh PROBE CLOSE_REQUEST    (inside scripts/with-xvfb, which provides DISPLAY)
set -uo pipefail
probe=$1
close_request=$2
out=$(mktemp)
shot=$(mktemp --suffix=.ppm)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -f "$out" "$shot"
}
trap cleanup EXIT

. "$(dirname "$0")/window_checks.sh"  # fail, check_client_size, wait_for_frame, check_keys

lines() { cat "$out"; }
# Waits up to 60 s for a line matching the pattern in the probe's output.
wait_for() {
  local deadline=$((SECONDS + 60))
  while [ $SECONDS -lt $deadline ]; do
    lines | grep -qx "$1" && return 0
    kill -0 "$pid" 2>/dev/null || fail "probe ended while waiting for '$1'"
    sleep 0.02
  done
  fail "no '$1' within 60 s"
}

"$probe" >"$out" 2>&1 &
pid=$!
wait_for 'window [0-9][0-9]*'
win=$(sed -n 's/^window //p' "$out" | head -n 1)
[ "$win" != 0 ] || fail "the probe could not name its X window"

# Client size and mapping.
deadline=$((SECONDS + 60))
until xwininfo -id "$win" 2>/dev/null | grep -q 'Map State: IsViewable'; do
  [ $SECONDS -lt $deadline ] || fail "window $win never became viewable"
  sleep 0.05
done
check_client_size

wait_for_frame

# Pointer position in client coordinates.
xdotool mousemove --window "$win" 123 234
wait_for 'pointer 123 234'

# Three clicks, each counted once.
for _ in 1 2 3; do
  xdotool click --window "$win" 1
  sleep 0.05
done
wait_for 'clicks 3'

# While the button is held the pointer is captured and may leave the window.
xdotool mousedown --window "$win" 1
sleep 0.05
xdotool mousemove --window "$win" 850 650
wait_for 'pointer 850 650'
xdotool mouseup --window "$win" 1
wait_for 'clicks 4'

# Escape twice, seen once per press.
for _ in 1 2; do
  xdotool key --window "$win" Escape
  sleep 0.05
done
wait_for 'key 27 2'
# Held for a second through the X server's test extension (to the window under the pointer),
# whose auto-repeat then sends repeats: seen once more.
xdotool keydown Escape
sleep 1
xdotool keyup Escape
wait_for 'key 27 3'

# Nothing counted twice once things settle.
sleep 0.3
grep -qx 'clicks 5' "$out" && fail "a click was counted twice"
grep -qx 'key 27 4' "$out" && fail "an Escape was counted twice, or a held one repeated"

# Letters, digits, arrows and the other keys, in the platform's codes.
check_keys xdotool key --window "$win"

# A close request is reported, once, and nothing more: the window stays and input still arrives.
"$close_request" "$win" || fail "could not send the close request"
wait_for 'closes 1'
xdotool mousemove --window "$win" 321 123
wait_for 'pointer 321 123'
xwininfo -id "$win" >/dev/null 2>&1 || fail "window $win went away after a close request"
grep -qx 'closes 2' "$out" && fail "a close request was counted twice"

# Q ends the probe through EndProgram: status 0 and the window gone.
xdotool key --window "$win" q
wait "$pid"
status=$?
pid=""
[ $status -eq 0 ] || fail "EndProgram exited with $status"
grep -qx bye "$out" || fail "the probe did not see Q"
if xwininfo -id "$win" >/dev/null 2>&1; then fail "window $win still exists after EndProgram"; fi
echo "window test passed"
