"""End-to-end tests of the Windows build: blockpuzzle.exe under Wine on a real X server with real
input, held to what the Linux build shows.

    wine_game_e2e.py WINE_RUN PREFIX EXE CASE [LINUX_BIN]   (under scripts/with-xvfb)

WINE_RUN PREFIX EXE runs the program (scripts/wine-run and a ready prefix). CASE is one of:
  window       the X window is the 800 x 600 client area, fixed in size, without a title; a close
               request is ignored (needs LINUX_BIN/gl_xclose_request); Escape ends it with status 0
  board        the Linux build's board case: colours, grid, hover
  select-and-swap  the Linux build's case: the selected block pulses, the swap plays and undoes
  keyboard     the Linux build's case: the arrows, Enter and Space play
  idle-frame   the idle frame is pixel for pixel the Linux build's (LINUX_BIN/blockpuzzle) but
               for the timing figures of the panel
  scaled       the Linux build's scaled case with the desktop at 200 % (LogPixels 192 in PREFIX,
               which the case makes afresh; a screen of at least 2560 x 1440), its frame held to
               the Linux build's idle frame at 100 %
  no-window    without an X display: the reason on standard error, status 255
Exit status 0 when the case passes; the reason otherwise.

PREFIX is for these cases alone and they run one at a time: the programs of a prefix share one
Windows desktop, whose process stays on the X display of the program that started it, and whose
focus follows the last click on any display. Each case starts and ends with no program of the
prefix running (scripts/wine-prefix --stop).

Facts of Wine that the cases rely on: Wine names the X window's class after the .exe; the X window
is the client area; key events go to the window with the focus, and with no window manager a
click gives a window the focus.
"""

import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "scripts"))
import bpgame as x  # noqa: E402
import game_e2e  # noqa: E402

CLASS = "blockpuzzle.exe"


class WineGame(x.Game):
    """The .exe under Wine, found by its window class (the window is not the launcher's)."""

    command = None  # [WINE_RUN, PREFIX]

    def __init__(self, exe):
        # Wine also makes an unmapped 1 x 1 window of that class (its input method window): the
        # search takes visible windows only.
        super().__init__(self.command + [exe], window_pattern="^%s$" % re.escape(CLASS),
                         window_field="classname", match_pid=False)

    def find_window(self, timeout=90):
        return super().find_window(timeout)

    def key(self, name):
        # The focus comes with a click; off the board a click changes nothing in the game.
        self.click(*self.off_board)
        super().key(name)


def window_info(window):
    r = x.run(["xwininfo", "-id", window])
    info = {}
    for line in r.stdout.decode().splitlines():
        if ":" in line:
            key, _, value = line.strip().partition(":")
            info[key.strip()] = value.strip()
    return info


def case_window(exe, linux_bin):
    game = x.Game(exe)
    try:
        game.find_window()
        game.move(*x.OFF_BOARD)
        game.wait_for_board()
        info = window_info(game.window)
        if (info.get("Width"), info.get("Height")) != ("800", "600"):
            raise x.Failure("the client area is %s x %s, not 800 x 600"
                            % (info.get("Width"), info.get("Height")))
        hints = x.run(["xprop", "-id", game.window, "WM_NORMAL_HINTS", "WM_NAME"]).stdout.decode()
        if "minimum size: 800 by 600" not in hints or "maximum size: 800 by 600" not in hints:
            raise x.Failure("the window can be resized: %s" % hints)
        if not re.search(r'^WM_NAME\([A-Z0-9_]+\) = (""|)$', hints, re.M):
            raise x.Failure("the window has a title: %s" % hints)
        closer = os.path.join(linux_bin, "gl_xclose_request")
        r = x.run([closer, game.window])
        if r.returncode != 0:
            raise x.Failure("could not send the close request: %s" % r.stderr.decode())
        time.sleep(1.0)
        if game.proc.poll() is not None or window_info(game.window).get("Map State") != "IsViewable":
            raise x.Failure("a close request closed the window")
        game_e2e.end_with_escape(game)
    finally:
        game.stop()


def case_idle_frame(exe, linux_bin):
    linux = game_e2e.idle_frame(LinuxGame(os.path.join(linux_bin, "blockpuzzle")))
    windows = game_e2e.idle_frame(x.Game(exe))
    game_e2e.require_same_idle_frame(linux, windows, "Windows")


def case_no_window(exe, _linux_bin):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    r = subprocess.run(WineGame.command + [exe], capture_output=True, env=env, timeout=120)
    err = r.stderr.decode(errors="replace")
    if r.returncode != 255:
        raise x.Failure("status %d without a display, not 255; standard error: %r"
                        % (r.returncode, err))
    prefix = "Unable to open the 800x600 window: "
    # A Windows program's text lines end in CR LF.
    if not err.startswith(prefix) or not err.endswith("\r\n") or len(err) <= len(prefix) + 2:
        raise x.Failure("standard error is %r" % err)


def case_scaled(exe, linux_bin):
    unscaled = game_e2e.idle_frame(LinuxGame(os.path.join(linux_bin, "blockpuzzle")))
    wine_run, prefix = WineGame.command
    tools = os.path.dirname(wine_run)
    subprocess.run([os.path.join(tools, "wine-prefix"), prefix], check=True, timeout=300,
                   capture_output=True)
    r = subprocess.run([wine_run, prefix, "reg", "add", r"HKCU\Control Panel\Desktop", "/v",
                        "LogPixels", "/t", "REG_DWORD", "/d", "192", "/f"],
                       capture_output=True, timeout=120)
    if r.returncode != 0:
        raise x.Failure("could not set the prefix's DPI: %s" % r.stderr.decode(errors="replace"))
    subprocess.run([os.path.join(tools, "wine-prefix"), "--stop", prefix], check=True, timeout=60)
    game_e2e.case_scaled(exe, unscaled)


LinuxGame = x.Game
CASES = {
    "window": case_window,
    "board": lambda exe, _: game_e2e.case_board(exe),
    "select-and-swap": lambda exe, _: game_e2e.case_select_and_swap(exe),
    "keyboard": lambda exe, _: game_e2e.case_keyboard(exe),
    "idle-frame": case_idle_frame,
    "no-window": case_no_window,
    "scaled": case_scaled,
}


def main():
    if len(sys.argv) not in (5, 6) or sys.argv[4] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    WineGame.command = [sys.argv[1], sys.argv[2]]
    exe, case = sys.argv[3], sys.argv[4]
    linux_bin = sys.argv[5] if len(sys.argv) == 6 else ""
    x.Game = WineGame  # the Linux cases, played by the .exe
    stop = [os.path.join(os.path.dirname(sys.argv[1]), "wine-prefix"), "--stop", sys.argv[2]]
    subprocess.run(stop, check=True, timeout=60)
    try:
        CASES[case](exe, linux_bin)
    except x.Failure as f:
        print("FAILED %s: %s" % (case, f), file=sys.stderr)
        return 1
    finally:
        subprocess.run(stop, check=True, timeout=60)
    print("passed %s" % case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
