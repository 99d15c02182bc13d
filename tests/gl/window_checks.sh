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
