#!/usr/bin/env bash
# The Win32 window under Wine with real X input, through the same probe as the SDL window's test
# (tests/gl/window_probe.cpp): client size, a drawn frame, the pointer in client coordinates, each
# click and each key counted once in the platform's codes (a held key's repeats not at all), the
# pointer followed outside the window while a button is held, close requests reported and
# nothing more, EndProgram's exit.
#
#   wine_input_test.sh WINE_PREFIX_SCRIPT WINE_RUN PREFIX PROBE.exe CLOSE_REQUEST
#                                          (inside scripts/with-xvfb, which provides DISPLAY)
#
# Under Wine the X window is the client area; input goes through the X server's test extension as
# a user's would (Wine ignores events sent to a window directly), and keys go to the window with
# the focus, which a click gives it. The prefix is the game cases' (one program at a time).
set -uo pipefail
wine_prefix=$1 wine_run=$2 prefix=$3 probe=$4 close_request=$5
out=$(mktemp)
shot=$(mktemp --suffix=.ppm)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  "$wine_prefix" --stop "$prefix"
  rm -f "$out" "$shot"
}
trap cleanup EXIT

. "$(dirname "$0")/../gl/window_checks.sh"  # fail, check_client_size, wait_for_frame, check_keys

# The probe's output without the CR of its Windows line ends.
lines() { tr -d '\r' <"$out"; }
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
pause() { sleep 0.05; }

"$wine_prefix" --stop "$prefix"
"$wine_run" "$prefix" "$probe" >"$out" 2>&1 &
pid=$!
wait_for 'window [0-9][0-9]*'
class=$(basename "$probe")
deadline=$((SECONDS + 60))
win=""
until [ -n "$win" ]; do
  win=$(xdotool search --onlyvisible --classname "$class" 2>/dev/null | head -n 1)
  [ $SECONDS -lt $deadline ] || fail "no visible X window of class $class"
  sleep 0.05
done
check_client_size

wait_for_frame

# Pointer position in client coordinates. (Windows reports a move when a window appears under
# the pointer, so the probe may already have seen one.)
xdotool mousemove --window "$win" 123 234
wait_for 'pointer 123 234'

# Three clicks, each counted once (the first also gives the window the focus).
for _ in 1 2 3; do
  xdotool click 1
  pause
done
wait_for 'clicks 3'

# While the button is held the pointer is captured and may leave the window.
xdotool mousedown 1
pause
xdotool mousemove --window "$win" 850 650
wait_for 'pointer 850 650'
xdotool mouseup 1
wait_for 'clicks 4'
xdotool mousemove --window "$win" 200 100
wait_for 'pointer 200 100'

# Escape twice, seen once per press; then held for a second, seen once more.
for _ in 1 2; do
  xdotool key Escape
  pause
done
wait_for 'key 27 2'
xdotool keydown Escape
sleep 1
xdotool keyup Escape
wait_for 'key 27 3'

# Nothing counted twice once things settle.
sleep 0.3
lines | grep -qx 'clicks 5' && fail "a click was counted twice"
lines | grep -qx 'key 27 4' && fail "an Escape was counted twice, or a held one repeated"

# Letters, digits, arrows and the other keys, in the same codes as from SDL.
check_keys xdotool key

# A close request (a window manager's close box, then Alt+F4) is reported, once each, and
# nothing more: the window stays and input still arrives.
"$close_request" "$win" || fail "could not send the close request"
wait_for 'closes 1'
xdotool key alt+F4
wait_for 'closes 2'
xdotool mousemove --window "$win" 321 123
wait_for 'pointer 321 123'
xwininfo -id "$win" >/dev/null 2>&1 || fail "window $win went away after a close request"
lines | grep -qx 'closes 3' && fail "a close request was counted twice"

# Q ends the probe through EndProgram: status 0 and the window gone.
xdotool key q
wait "$pid"
status=$?
pid=""
[ $status -eq 0 ] || fail "EndProgram exited with $status"
lines | grep -qx bye || fail "the probe did not see Q"
if xwininfo -id "$win" >/dev/null 2>&1; then fail "window $win still exists after EndProgram"; fi
echo "wine input test passed"
