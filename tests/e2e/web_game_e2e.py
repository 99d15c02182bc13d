"""End-to-end tests of the browser build: the real page in headless Chromium, with real input
through the DevTools protocol, held to what the Linux build shows.

    web_game_e2e.py SITE CASE [LINUX_BIN]

SITE is the built site (index.html, blockpuzzle.js, blockpuzzle.wasm). CASE is one of:
  board            the Linux build's board case: colours, grid, hover
  select-and-swap  the Linux build's case: the selected block pulses, the swap plays and undoes
  swap-phases      the swap's blocks slide toward each other, hold, and slide back to rest
  pointer-capture  moves outside the canvas count only while a button pressed on it is held
  escape           a repeated Escape counts for nothing; Escape: status 0, the page says the
                   game has ended, the last frame stays
  idle-frame       the idle frame is pixel for pixel the Linux build's (LINUX_BIN/blockpuzzle,
                   run under scripts/with-xvfb) but for the timing figures of the panel
  no-webgl         a browser without WebGL: the page shows the open failure, status -1
Every case also fails on an error in the page's console. Exit status 0 when the case passes; the
reason otherwise.
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "scripts"))
import bpgame as x  # noqa: E402
import browser  # noqa: E402
import game_e2e  # noqa: E402

LinuxGame = x.Game
OPEN_FAILURE = "Unable to open the 800x600 window: "

_games = []  # every page a case opened, for the console check


def web_game(site, **kwargs):
    game = browser.WebGame(site, **kwargs)
    _games.append(game)
    return game


def check_console(game):
    errors = game.browser.errors()
    if errors:
        raise x.Failure("the page's console shows errors: %s" % errors[:5])


def case_escape(site, _linux_bin):
    game, rest = game_e2e.start(site)
    try:
        # A held key's repeats are no presses: an Escape that only repeats ends nothing.
        game.browser.key("Escape", "Escape", 27, kind="down", repeat=True)
        game.browser.key("Escape", "Escape", 27, kind="up")
        time.sleep(0.5)
        game.check_running()
        game_e2e.end_with_escape(game)
        said = game.status_text()
        if said != "The game has ended.":
            raise x.Failure("after Escape the page says %r" % said)
        # The frame loop has stopped and the canvas keeps the last frame: the board, unchanged.
        time.sleep(0.3)
        after = game.screenshot()
        if game_e2e.board_pixels(after) != game_e2e.board_pixels(rest):
            raise x.Failure("the canvas no longer shows the last frame after the game ended")
        check_console(game)
    finally:
        game.stop()


def lit(img, cell, base):
    c = img.pixel(*x.cell_centre(*cell))
    return all(abs(v - min(255, b + 127)) <= 2 for v, b in zip(c, base))


def case_pointer_capture(site, _linux_bin):
    game, rest = game_e2e.start(site)
    try:
        # A page wider than the canvas, so that the pointer can leave it and stay on the page.
        game.browser.call("Emulation.setDeviceMetricsOverride",
                          {"width": 1000, "height": 700, "deviceScaleFactor": 1, "mobile": False})
        cell = (2, 3)
        base = rest.pixel(*x.cell_centre(*cell))
        outside = (900, 100)
        game.move(*x.cell_centre(*cell))
        game.wait_for(lambda img: lit(img, cell, base), "the hovered cell lighting up", 30)
        # Without a button the canvas hears no move outside it: the cell stays lit.
        game.move(*outside)
        time.sleep(0.3)
        if not lit(game.screenshot(), cell, base):
            raise x.Failure("a move outside the canvas without a button held was reported")
        # With the right button (which the game does not read) pressed on the canvas, the moves
        # outside it are reported: the pointer is off the board and no cell is lit.
        game.move(*x.cell_centre(*cell))
        game.browser.mouse("mousePressed", *x.cell_centre(*cell), "right", 2, 1)
        game.browser.mouse("mouseMoved", *outside, "none", 2)
        game.wait_for(lambda img: img.pixel(*x.cell_centre(*cell)) == base,
                      "the cell going dark while the pointer is held outside the canvas", 30)
        game.browser.mouse("mouseReleased", *outside, "right", 0, 1)
        game_e2e.end_with_escape(game)
        check_console(game)
    finally:
        game.stop()


def slide(game, cell, colours):
    """How far the block of `cell` has slid right toward its neighbour, 0 at rest and 34 on the
    neighbour's square, from the middle row of the two squares (a screenshot of that row alone,
    so that many fit in a swap). The two blocks pass each other halfway: the first non-black
    pixel belongs to the left block until then, to the right one afterwards. `colours` are the
    two blocks' colours, left first."""
    ox, oy = x.cell_origin(*cell)
    row = game.browser.screenshot((ox, oy + x.BLOCK_SIZE // 2, x.CELL_PITCH + x.BLOCK_SIZE, 1))
    for d in range(row.width):
        c = row.pixel(d, 0)
        if c in (colours[0], lit_colour(colours[0])):
            return d
        if c in (colours[1], lit_colour(colours[1])):
            return x.CELL_PITCH - d
        if c != (0, 0, 0):
            return None
    return None


def lit_colour(colour):
    """A colour under the hover highlight (half-alpha white added)."""
    return tuple(min(255, v + 127) for v in colour)


def case_swap_phases(site, _linux_bin):
    game, rest = game_e2e.start(site)
    try:
        # Two neighbours of different colours, so that the left one can be told apart.
        row = 7
        column = next(c for c in range(x.COLUMNS - 1)
                      if rest.pixel(*x.cell_centre(c, row)) != rest.pixel(*x.cell_centre(c + 1, row)))
        a, b = (column, row), (column + 1, row)
        colours = (rest.pixel(*x.cell_centre(*a)), rest.pixel(*x.cell_centre(*b)))
        # Screenshots come every few frames; on a loaded machine a swap may show too few of them,
        # and is played again. A slide of the wrong shape fails at once.
        for attempt in range(5):
            game.click(*x.cell_centre(*a))
            # The pointer stays on the second cell, so that the step that reads the click reads
            # it there; its lit cell is told apart by lit_colour.
            game.click(*x.cell_centre(*b))
            seen = []
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                d = slide(game, a, colours)
                if d is None:
                    raise x.Failure("the blocks of %s and %s, %s, are not on their row: %s"
                                    % (a, b, colours, seen))
                seen.append(d)
                if d == 0 and max(seen) > 0:
                    break
            peak = seen.index(max(seen))
            toward = [d for d in seen[:peak + 1] if d > 0]
            back = seen[peak:]
            # Toward the neighbour's square (34 px away), held there for one step, and back to
            # rest; the turn shows as the farthest slide seen.
            if toward != sorted(toward) or back != sorted(back, reverse=True) or back[-1] != 0:
                raise x.Failure("the slide did not go toward, then back to rest: %s" % seen)
            if max(seen) >= x.CELL_PITCH - 8 and len(toward) >= 2 and len(back) >= 3:
                break
            time.sleep(0.7)
        else:
            raise x.Failure("5 swaps showed too little of the slide toward and back; the last: %s"
                            % seen)
        game.move(*x.OFF_BOARD)
        game.wait_for(lambda img: game_e2e.board_pixels(img) == game_e2e.board_pixels(rest),
                      "the board returning to its state before the swap", 30)
        game_e2e.end_with_escape(game)
        check_console(game)
    finally:
        game.stop()


def case_idle_frame(site, linux_bin):
    linux = game_e2e.idle_frame(LinuxGame(os.path.join(linux_bin, "blockpuzzle")))
    web = game_e2e.idle_frame(x.Game(site), check_console)
    game_e2e.require_same_idle_frame(linux, web, "the browser")


def case_no_webgl(site, _linux_bin):
    game = web_game(site, webgl=False)
    try:
        game.browser.wait_until("document.title.indexOf('blockpuzzle: failed') === 0",
                                "the page reporting the failure", 60)
        status, said = game.exit_status(), game.status_text()
        if status != -1:
            raise x.Failure("the page ended with status %s, not -1: %r" % (status, said))
        if OPEN_FAILURE not in said or said.rstrip().endswith(OPEN_FAILURE.rstrip()):
            raise x.Failure("the page says %r, not the open failure with its reason" % said)
        # The text goes to the console too, as standard error would (that one error only).
        errors = game.browser.errors()
        if not any(e.startswith(OPEN_FAILURE) for e in errors):
            raise x.Failure("the console does not show the failure: %s" % errors)
        if any(not e.startswith(OPEN_FAILURE) for e in errors):
            raise x.Failure("the console shows other errors: %s" % errors)
    finally:
        game.stop()


def linux_case(run):
    def case(site, _linux_bin):
        run(site)
        for game in _games:
            check_console(game)
    return case


CASES = {
    "board": linux_case(game_e2e.case_board),
    "select-and-swap": linux_case(game_e2e.case_select_and_swap),
    "swap-phases": case_swap_phases,
    "pointer-capture": case_pointer_capture,
    "escape": case_escape,
    "idle-frame": case_idle_frame,
    "no-webgl": case_no_webgl,
}


class _PageGame(browser.WebGame):
    """The page as bpgame.Game for the Linux cases: made from the site, noted for the console
    check, whose errors are read before the page closes."""

    def __init__(self, site):
        super().__init__(site)
        _games.append(self)

    def stop(self):
        self.browser.pump()
        self.final_errors = self.browser.errors()
        super().stop()
        self.browser.errors = lambda: self.final_errors


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[2] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    site, case = sys.argv[1], sys.argv[2]
    linux_bin = sys.argv[3] if len(sys.argv) == 4 else ""
    x.Game = _PageGame  # the Linux cases, played by the page
    try:
        CASES[case](site, linux_bin)
    except x.Failure as f:
        print("FAILED %s: %s" % (case, f), file=sys.stderr)
        return 1
    print("passed %s" % case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
