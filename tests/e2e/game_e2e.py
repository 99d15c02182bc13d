"""End-to-end tests of the blockpuzzle executable on a real X server with real input.

    game_e2e.py BINARY CASE      (run under scripts/with-xvfb, which provides DISPLAY)

CASE is one of: board (with a close request, which the game ignores; gl_xclose_request is
beside BINARY), select-and-swap, same-board, keyboard (the arrows, Enter and Space), scaled (the
desktop at 200 %, Xft.dpi 192, on a screen of at least 2560 x 1440: the window, a click, full
screen). Exit status 0 when the case passes; the
reason otherwise.
"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "scripts"))
import bpgame as x  # noqa: E402

OFF_BOARD = x.OFF_BOARD  # inside the window, right of the board and below the panel
BOARD_BOX = (0, 0, 446, 446)  # the board with its grid; the panel's figures change every second


def board_pixels(img):
    return img.region(*BOARD_BOX)


def start(binary):
    game = x.Game(binary)
    game.find_window()
    game.move(*OFF_BOARD)
    return game, game.wait_for_board()


def end_with_escape(game):
    game.key("Escape")
    status = game.wait_exit()
    if status != 0:
        raise x.Failure("Escape ended the game with status %d, not 0: %s"
                        % (status, game.stderr_text()))


# x, y, w, h: the "Update", "Render" and "FPS" lines, whose figures differ from run to run.
TIMING_LINES = (450, 300, 350, 56)


def idle_frame(game, check=None):
    """The frame `game` (not yet started) shows at rest with the pointer off the board, after which
    Escape ends it; `check(game)`, when given, runs after the exit and before the game stops."""
    try:
        game.find_window()
        game.move(*OFF_BOARD)
        game.wait_for_board()
        time.sleep(0.5)  # the pointer's step has run and its frame is shown
        img = game.screenshot()
        end_with_escape(game)
        if check:
            check(game)
        return img
    finally:
        game.stop()


def require_same_idle_frame(linux, other, system):
    """Raises unless the idle frame of `system` is the Linux build's, pixel for pixel, outside the
    timing lines, with the same board."""
    if (other.width, other.height) != (linux.width, linux.height):
        raise x.Failure("frames of %dx%d (%s) and %dx%d (Linux)"
                        % (other.width, other.height, system, linux.width, linux.height))
    tx, ty, tw, th = TIMING_LINES
    differ = [(px, py) for py in range(linux.height) for px in range(linux.width)
              if not (tx <= px < tx + tw and ty <= py < ty + th)
              and other.pixel(px, py) != linux.pixel(px, py)]
    if differ:
        px, py = differ[0]
        raise x.Failure("%d pixels differ from the Linux frame, the first at %s: %s, not %s"
                        % (len(differ), (px, py), other.pixel(px, py), linux.pixel(px, py)))
    if other.board() != linux.board():
        raise x.Failure("the boards differ")


def case_board(binary, close_request=None):
    """The board, its grid and the hover; with `close_request` (the gl_xclose_request program),
    also a close request, which the game ignores."""
    game, img = start(binary)
    try:
        colours = img.board()
        bad = [(i // 12, i % 12, c) for i, c in enumerate(colours) if c not in x.BLOCK_COLOURS]
        if bad:
            raise x.Failure("block centres not in the colour table: %s" % bad[:5])
        if len(set(colours)) < 6:
            raise x.Failure("a random board of 144 blocks shows only %s" % set(colours))
        # Grid: half-alpha white added to black is grey; brighter where two lines cross.
        for px in [(30, 48), (31, 48), (439, 300), (438, 300), (216, 30), (216, 439), (64, 100)]:
            r, g, b = img.pixel(*px)
            if not (r == g == b and 100 <= r <= 160):
                raise x.Failure("grid pixel %s is %s, not grey" % (px, (r, g, b)))
        r, g, b = img.pixel(31, 31)
        if not (r == g == b and r >= 240):
            raise x.Failure("grid crossing (31, 31) is %s, not bright grey" % ((r, g, b),))
        for px in [(29, 200), (440, 200), (216, 29), (216, 440), (50, 440)]:
            if img.pixel(*px) != (0, 0, 0):
                raise x.Failure("pixel %s outside the grid is %s, not black" % (px, img.pixel(*px)))

        # Hover: the cell under the pointer gets half-alpha white added.
        cell = x.cell_centre(4, 7)
        before = img.pixel(*cell)
        game.move(*cell)
        lit = tuple(min(255, c + 127) for c in before)
        img = game.wait_for(lambda i: all(abs(a - b) <= 2 for a, b in zip(i.pixel(*cell), lit)),
                            "the hovered cell %s brightening to %s" % (cell, lit), 30)
        neighbour = x.cell_centre(5, 7)
        unlit = img.pixel(*neighbour)
        if unlit not in x.BLOCK_COLOURS:
            raise x.Failure("the cell next to the hovered one is lit too: %s" % (unlit,))

        if close_request:
            # A close request (a window manager's close box) is ignored: the game goes on.
            r = x.run([close_request, game.window])
            if r.returncode != 0:
                raise x.Failure("could not send the close request: %s" % r.stderr.decode())
            game.move(*neighbour)
            lit = tuple(min(255, c + 127) for c in unlit)
            game.wait_for(
                lambda i: all(abs(a - b) <= 2 for a, b in zip(i.pixel(*neighbour), lit)),
                "the game hovering %s after a close request" % (neighbour,), 30)
        end_with_escape(game)
    finally:
        game.stop()


def case_select_and_swap(binary):
    game, rest = start(binary)
    try:
        a, b = (4, 7), (5, 7)
        full = rest.pixel(*x.cell_centre(*a))

        # A clicked block pulses: its alpha swings between 0.5 and 1 over black.
        game.click(*x.cell_centre(*a))
        game.move(*OFF_BOARD)

        def scaled(img, low, high):
            c = img.pixel(*x.cell_centre(*a))
            return low <= max(c) <= high and all(abs(v - w * max(c) / 255) <= 3
                                                 for v, w in zip(c, full))

        game.wait_for(lambda img: scaled(img, 120, 225),
                      "the selected block %s dimming (full colour %s)" % (a, full), 30)
        game.wait_for(lambda img: scaled(img, 240, 255),
                      "the selected block %s brightening again" % (a,), 30)

        # A click on the neighbour plays the swap: both blocks leave part of their resting
        # squares black (a square at rest is never black: not pulsing, not lit). A screenshot can
        # miss the 500-ms animation on a loaded machine, so the swap is replayed until one
        # catches it.
        def uncovered(img, cell):
            ox, oy = x.cell_origin(*cell)
            return (0, 0, 0) in img.region(ox, oy, 32, 32)

        for cell in (a, b):
            if uncovered(rest, cell):
                raise x.Failure("the square of %s has black pixels at rest" % (cell,))
        caught = False
        for attempt in range(8):
            if attempt:
                game.click(*x.cell_centre(*a))
            game.click(*x.cell_centre(*b))
            game.move(*OFF_BOARD)
            deadline = time.monotonic() + 0.4
            while not caught and time.monotonic() < deadline:
                img = game.screenshot()
                caught = uncovered(img, a) and uncovered(img, b)
            if caught:
                break
            time.sleep(0.7)  # let this swap end before the next one
        if not caught:
            raise x.Failure("no screenshot showed both blocks moved during 8 swaps")

        # Afterwards the board is exactly as it was: the blocks never trade places.
        game.move(*OFF_BOARD)
        game.wait_for(lambda img: board_pixels(img) == board_pixels(rest),
                      "the board returning to its state before the swap", 30)
        end_with_escape(game)
    finally:
        game.stop()


def case_keyboard(binary):
    """Keyboard play: the arrows move a ringed cursor from the top-left cell, Enter selects, Space
    on a neighbour swaps; nothing of the cursor shows before a key is used; Escape still ends the
    game with status 0."""
    game, rest = start(binary)
    try:
        if any(x.ring_shown(rest, c, r) for c, r in x.cells()):
            raise x.Failure("a cursor ring is drawn before any key was used")

        def at(cell):
            def shown(img):
                lit = tuple(min(255, c + 127) for c in rest.pixel(*x.cell_centre(*cell)))
                return x.ring_shown(img, *cell) and all(
                    abs(a - b) <= 2 for a, b in zip(img.pixel(*x.cell_centre(*cell)), lit))
            return shown

        game.key("Right")  # gives the window the focus; the cursor starts at the top-left cell
        game.wait_for(at((1, 11)), "the cursor ringing and lighting cell (1, 11)", 30)
        game.press("Down")
        game.press("Down")
        img = game.wait_for(at((1, 9)), "the cursor moving down to (1, 9)", 30)
        if x.ring_shown(img, 1, 11):
            raise x.Failure("the ring stayed on (1, 11) after the cursor left it")

        zero = x.glyph(img, "replacing", len("Replacing?: 0,"))  # SwapState 0: no swap yet
        full = rest.pixel(*x.cell_centre(1, 9))
        game.press("Return")
        game.press("Right")
        game.wait_for(lambda i: x.pulsing(i.pixel(*x.cell_centre(1, 9)), full)
                      and max(i.pixel(*x.cell_centre(1, 9))) < 230,
                      "the block selected with Enter at (1, 9) pulsing", 30)
        game.press("space")  # (2, 9), beside the selected cell: the swap
        game.wait_for(lambda i: x.glyph(i, "replacing", len("Replacing?: 0,")) != zero,
                      "the panel showing the swap that Space began", 30)
        # Afterwards the blocks are back and still, the selection gone, the cursor on (2, 9).
        game.wait_for(lambda i: at((2, 9))(i) and i.pixel(*x.cell_centre(1, 9)) == full,
                      "the swap ending with the cursor on (2, 9)", 30)
        end_with_escape(game)
    finally:
        game.stop()


def case_scaled(binary, unscaled=None, scale_desktop=None):
    """On a desktop scaled to 200 % the window is 1600 x 1200, every frame pixel a solid 2 x 2
    block, the frame read back at one pixel per block is `unscaled` (the idle frame at 100 %) but
    for the timing figures, and a click lands on its cell; F11 fills the screen with the frame as
    far as 4:3 allows, between black bars, a click lands there too, and Alt+Enter brings the
    window back. The desktop is
    scaled by `scale_desktop()` once `unscaled` has been taken."""
    if scale_desktop:
        scale_desktop()
    game = x.Game(binary)
    try:
        game.off_board = (2 * OFF_BOARD[0], 2 * OFF_BOARD[1])  # window pixels: twice the frame's
        game.find_window()
        game.move(*game.off_board)
        game.wait_for(lambda i: all(c in x.BLOCK_COLOURS for c in
                                    i.scaled_down(0, 0, 800, 600, 2, 2).board()),
                      "a drawn board at twice the size", 60)
        time.sleep(0.5)  # the pointer's step has run and its frame is shown
        size = x.window_size(game.window)
        if size != (1600, 1200):
            raise x.Failure("the window at 200 %% is %s x %s, not 1600 x 1200" % size)
        img = game.screenshot()
        if not img.solid_blocks(2):
            raise x.Failure("the frame at 200 % is not made of solid 2 x 2 blocks")
        frame = img.scaled_down(0, 0, 800, 600, 2, 2)
        if unscaled is not None:
            require_same_idle_frame(unscaled, frame, "the window at 200 %")

        # A click at the window's pixel of a cell selects that cell: its block pulses.
        cell = (4, 7)
        cx, cy = x.cell_centre(*cell)
        full = frame.pixel(cx, cy)
        game.click(2 * cx, 2 * cy)
        game.move(2 * 700, 2 * 500)
        game.wait_for(lambda i: x.pulsing(i.pixel(2 * cx, 2 * cy), full)
                      and max(i.pixel(2 * cx, 2 * cy)) < 230,
                      "the clicked block %s pulsing" % (cell,), 30)
        game.click(2 * cx, 2 * cy)  # the selected cell again: cleared
        game.move(2 * 700, 2 * 500)
        game.wait_for(lambda i: i.pixel(2 * cx, 2 * cy) == full,
                      "the block %s still again after a second click" % (cell,), 30)

        # Full screen: the largest 4:3 box of the screen, centred; black bars beside it.
        screen = x.run(["xdpyinfo"]).stdout.decode()
        sw, sh = [int(v) for v in
                  screen.split("dimensions:")[1].split("pixels")[0].strip().split("x")]
        game.key("F11")
        game.off_board = (sw - 1, sh - 1)  # a bar's pixel, once in full screen
        game.wait_for(lambda i: (i.width, i.height) == (sw, sh), "the window filling the screen",
                      30)
        vh = sh if sw * 3 >= sh * 4 else sw * 3 // 4
        vw = vh * 4 // 3
        vx, vy = (sw - vw) // 2, (sh - vh) // 2
        scale = vh / 600
        img = game.wait_for(lambda i: i.scaled_down(vx, vy, 800, 600, scale, scale).board()
                            == frame.board(), "the board filling the full screen", 30)
        bars = [(vx // 2, sh // 2), (sw - 1 - vx // 2, sh // 2)] if vx else \
            [(sw // 2, vy // 2), (sw // 2, sh - 1 - vy // 2)]
        for p in bars:
            if img.pixel(*p) != (0, 0, 0):
                raise x.Failure("the bar at %s is %s, not black" % (p, img.pixel(*p)))
        # A click in full screen lands on its cell too.
        cell = (9, 2)
        fx, fy = x.cell_centre(*cell)
        wx, wy = vx + int(fx * scale), vy + int(fy * scale)
        full = img.pixel(wx, wy)
        game.click(wx, wy)
        game.move(sw - 1, sh - 1)
        game.wait_for(lambda i: x.pulsing(i.pixel(wx, wy), full) and max(i.pixel(wx, wy)) < 230,
                      "the block %s clicked in full screen pulsing" % (cell,), 30)
        game.key("alt+Return")  # the other toggle; no Enter of the game's (the cursor stays away)
        img = game.wait_for(lambda i: (i.width, i.height) == (1600, 1200),
                            "the window coming back from full screen at 1600 x 1200", 30)
        game.off_board = (2 * OFF_BOARD[0], 2 * OFF_BOARD[1])
        time.sleep(0.3)
        img = game.screenshot().scaled_down(0, 0, 800, 600, 2, 2)
        if any(x.ring_shown(img, c, r) for c, r in x.cells()):
            raise x.Failure("Alt+Enter reached the game as Enter: the keyboard cursor shows")
        end_with_escape(game)
    finally:
        game.stop()


def case_scaled_linux(binary):
    unscaled = idle_frame(x.Game(binary))
    case_scaled(binary, unscaled, lambda: subprocess.run(
        ["xrdb", "-merge"], input=b"Xft.dpi: 192\n", check=True, timeout=30))


def case_same_board(binary):
    boards = []
    for _ in range(2):
        game, img = start(binary)
        try:
            boards.append(board_pixels(img))
            end_with_escape(game)
        finally:
            game.stop()
    if boards[0] != boards[1]:
        raise x.Failure("two runs drew different boards")


def case_board_with_close_request(binary):
    # The Linux build's tests build gl_xclose_request beside the game.
    case_board(binary, os.path.join(os.path.dirname(os.path.abspath(binary)), "gl_xclose_request"))


CASES = {"board": case_board_with_close_request, "select-and-swap": case_select_and_swap,
         "same-board": case_same_board, "keyboard": case_keyboard, "scaled": case_scaled_linux}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        CASES[sys.argv[2]](sys.argv[1])
    except x.Failure as f:
        print("FAILED %s: %s" % (sys.argv[2], f), file=sys.stderr)
        return 1
    print("passed %s" % sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
