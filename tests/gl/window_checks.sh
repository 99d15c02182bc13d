# Checks of the probe's window (tests/gl/window_probe.cpp) shared by window_test.sh and
# tests/windows/wine_input_test.sh, sourced by both. The sourcing script sets `out` (the probe's
# output), `shot` (a file for screenshots) and, before the window checks, `win` (its X window).

checks_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

fail() {
  echo "FAIL: $*" >&2
  echo "--- probe output:" >&2
  cat "$out" >&2
  exit 1
}

# The client area is 800 x 600.
check_client_size() {
  local info
  info=$(xwininfo -id "$win")
  echo "$info" | grep -q '^ *Width: 800$' || fail "client width is not 800: $info"
  echo "$info" | grep -q '^ *Height: 600$' || fail "client height is not 600: $info"
}

pixel() {  # x y: "r g b" of the screenshot
  python3 -B "$checks_root/scripts/bpgame.py" pixel "$shot" "$1" "$2" 2>/dev/null
}

# Waits up to 60 s for a shown frame: red inside the rectangle at (10, 20) 30 x 40, black outside.
wait_for_frame() {
  local deadline=$((SECONDS + 60))
  while :; do
    if import -window "$win" -depth 8 "ppm:$shot" 2>/dev/null &&
      [ "$(pixel 25 40)" = "255 0 0" ] && [ "$(pixel 5 5)" = "0 0 0" ] &&
      [ "$(pixel 40 60)" = "0 0 0" ]; then
      return
    fi
    [ $SECONDS -lt $deadline ] || fail "screenshot never showed the frame (25,40: $(pixel 25 40))"
    sleep 0.1
  done
}

# Real key presses, sent by the command given (`xdotool key --window W` or `xdotool key`), each
# counted once as the platform's code: letters as lower case (with Shift too), digits, space,
# both Enter keys, Backspace, Tab, Delete, the arrows. Function keys, modifiers, punctuation and
# the keypad's number keys without Num Lock count as nothing. The same presses give the same
# lines on every window system. Uses the sourcing script's `wait_for` and `lines` (the probe's
# output lines).
check_keys() {
  local press name code
  local -a counted=(a:97 z:122 0:48 9:57 space:32 Return:13 BackSpace:8 Tab:9 Delete:127
                    Left:263 Up:265 Right:262 Down:264)
  for press in "${counted[@]}"; do
    name=${press%%:*} code=${press##*:}
    "$@" "$name"
    wait_for "key $code 1"
    sleep 0.05
  done
  "$@" KP_Enter
  wait_for "key 13 2"
  for name in F1 comma Shift_L Control_L KP_Left KP_Delete; do
    "$@" "$name"
    sleep 0.05
  done
  "$@" shift+a
  wait_for "key 97 2"
  sleep 0.3
  local seen expected
  seen=$(lines | grep '^key ' | grep -v '^key 27 ' | sort)
  expected=$({
    for press in "${counted[@]}"; do echo "key ${press##*:} 1"; done
    echo "key 13 2"
    echo "key 97 2"
  } | sort)
  [ "$seen" = "$expected" ] || fail "keys counted: $(echo $seen); expected: $(echo $expected)"
}
