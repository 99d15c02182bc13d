"""End-to-end tests of the browser build: the real page in headless Chromium, with real input
through the DevTools protocol, held to what the Linux build shows.

    web_game_e2e.py SITE CASE [LINUX_BIN]

SITE is the built site (index.html, blockpuzzle.js, blockpuzzle.wasm). CASE is one of:
  board            the Linux build's board case: colours, grid, hover
  select-and-swap  the Linux build's case: the selected block pulses, the swap plays and undoes
  swap-phases      the swap's blocks slide toward each other, hold, and slide back to rest
  pointer-capture  the lit cell goes dark when the mouse leaves the game and when a touch ends
                   (a quick tap still selects); moves outside the game count only while a button
                   pressed on it is held
  escape           a repeated Escape counts for nothing; Escape: status 0, the page says the
                   game has ended over the whole frame, translucent, in view, the frame whole
                   under it; "Play again" starts the game again with a new board
  idle-frame       the idle frame is pixel for pixel the Linux build's (LINUX_BIN/blockpuzzle,
                   run under scripts/with-xvfb) but for the timing figures of the panel and
                   the page's hint and button over the frame's black corner
  no-webgl         a browser without WebGL: the page says so in a player's words, with advice,
                   status -1, the open failure on the console
  screens          on a table of screens (device pixel ratios, window sizes, maximised 1080p
                   browsers, phones with touch): the game fills the page as far as its shape
                   allows, centred; the frame the Linux build's (LINUX_BIN) pixel for pixel at
                   whole scales, its board everywhere; upright, the board at the full width with
                   the panel under it; hover and tap land on the right cell; buttons >= 44 px
  hidden           the first frames after the page was hidden for 20 s come as fast as any
  embed            the game in an iframe of a host page: no focus taken, the host scrolls with
                   Space; scrolled away (the clock moved on 30 s) and back, and after a clock
                   jump of 10 min, no pass over 20 ms
  from-file        the page opened from a file:// address says it needs a web server
  no-javascript    with JavaScript off the page says so
  lost-context     a lost WebGL context shows on the page, with a restart that restarts
  loading          over a slow link the page shows how much of the game has come
  compressed       behind a server that compresses, progress counts both files to 100 % and
                   never past it
  uncaught-error   an error that nothing catches shows on the page, over the frame, and the
                   game stops
  full-screen      the full-screen button: the game fills the screen, the button says how to
                   leave, the pointer lands, Escape counts
  keyboard         the arrows move the cursor, Enter selects, Space lets go; the page announces
                   it, sparingly
  focus            no focus taken at the start: "Click to play" over the frame, no key heard;
                   a click gives the focus (a ring), a click elsewhere takes it away
  browser-keys     the browser keeps its keys: Ctrl, Alt and Meta combinations, Tab, function keys,
                   keys the game does not play with, and every key while the game has not the
                   focus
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
        # The end is said over the whole frame, in view, and the frame stays whole under its
        # translucent cover: the last frame's board, every cell its colour seen through it.
        cover = element_box(game, "cover")
        if not in_view(game, cover) or not covers(game, cover, (0, 0, 800, 600)):
            raise x.Failure("the end (%s) does not cover the whole frame in view" % (cover,))
        time.sleep(0.3)
        after = game.screenshot()
        box = game.canvas_box()
        said = [element_box(game, e) for e in ("status", "act")]

        def under_words(cell):
            px, py = game.to_page(*x.cell_centre(*cell), box)
            return any(l - 2 <= px <= l + w + 2 and t - 2 <= py <= t + h + 2
                       for l, t, w, h in said)
        for cell in ((c, r) for c in range(x.COLUMNS) for r in range(x.ROWS)):
            if under_words(cell):
                continue
            seen = after.pixel(*x.cell_centre(*cell))
            wanted = through_cover(rest.pixel(*x.cell_centre(*cell)))
            if any(abs(a - b) > 3 for a, b in zip(seen, wanted)):
                raise x.Failure("after the end cell %s shows %s, not %s (its colour through the"
                                " cover)" % (cell, seen, wanted))
        again = element_box(game, "act")
        if not in_view(game, again) or game.browser.evaluate(
                "document.getElementById('act').textContent") != "Play again":
            raise x.Failure("no \"Play again\" in view after the end")
        check_buttons(game, "the end")
        # A new board: the next deal, never the first board again.
        play_again(game, again)
        deal = game.browser.evaluate("new URLSearchParams(location.search).get('deal')")
        board = game_e2e.board_pixels(game.wait_for_board())
        if deal != "1" or board == game_e2e.board_pixels(rest):
            raise x.Failure("\"Play again\" dealt the same board (deal %r)" % deal)
        check_console(game)
    finally:
        game.stop()


# The end's cover: the page's dark colour at this opacity over the frame (web/index.html).
COVER_COLOUR, COVER_ALPHA = (16, 16, 16), 0.62


def through_cover(colour):
    return tuple(round(v * (1 - COVER_ALPHA) + c * COVER_ALPHA)
                 for v, c in zip(colour, COVER_COLOUR))


def lit(img, cell, base, pixel=None):
    c = (pixel or img.pixel)(*x.cell_centre(*cell))
    return all(abs(v - min(255, b + 127)) <= 2 for v, b in zip(c, base))


def case_pointer_capture(site, _linux_bin):
    game, rest = game_e2e.start(site)
    try:
        # A page wider than the game, so that the pointer can leave it and stay on the page.
        box = set_screen(game, (1200, 700, 1, False))
        cell = (2, 3)
        base = rest.pixel(*x.cell_centre(*cell))
        (left, top, width, _), _ = box
        outside = (left + width + 50, top + 100)  # right of the game, on the page
        first = len(x.SELECTED_TEXT)

        def hover_line():
            return panel_text(shot_of(game, box, PANEL_TEXT), "hover", first, 5)

        def selected_line():
            return panel_text(shot_of(game, box, PANEL_TEXT), "selected", first, 5)

        unselected = selected_line()
        game.move(*x.cell_centre(*cell))
        game.wait_for(lambda img: lit(img, cell, base), "the hovered cell lighting up", 30)
        # The mouse leaving the game without a button: the pointer is away, no cell stays lit.
        game.browser.mouse("mouseMoved", *outside)
        game.wait_for(lambda img: img.pixel(*x.cell_centre(*cell)) == base,
                      "the lit cell going dark when the mouse leaves the game", 30)
        time.sleep(0.2)
        away = hover_line()
        # With the right button (which the game does not read) pressed on the game, leaving it
        # is no leave, as a desktop window captures the pointer: the moves outside it are
        # reported where they are, off the board.
        game.move(*x.cell_centre(*cell))
        game.wait_for(lambda img: lit(img, cell, base), "the cell lighting up again", 30)
        game.browser.mouse("mousePressed", *game.to_page(*x.cell_centre(*cell)), "right", 2, 1)
        game.browser.mouse("mouseMoved", *outside, "none", 2)
        game.wait_for(lambda img: img.pixel(*x.cell_centre(*cell)) == base,
                      "the cell going dark while the pointer is held outside the game", 30)
        game.browser.mouse("mouseReleased", *outside, "right", 0, 1)
        # A quick tap (its touch ended within the frame it began) selects the cell under it, and
        # once the touch has ended the pointer is away as after the mouse left.
        set_screen(game, (1200, 700, 1, True))
        game.tap(*x.cell_centre(*cell))
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and (selected_line() == unselected or
                                               hover_line() != away):
            time.sleep(0.05)
        if selected_line() == unselected:
            raise x.Failure("a quick tap on cell %s did not select it" % (cell,))
        if hover_line() != away:
            raise x.Failure("the pointer is not away after the touch ended")
        game.tap(*x.cell_centre(*cell), gesture=True)
        game.wait_for(lambda img: img.pixel(*x.cell_centre(*cell)) == base,
                      "the cell let go and dark after a second tap", 30)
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
    game, _ = game_e2e.start(site)
    try:
        time.sleep(0.5)  # the pointer's step has run and its frame is shown
        box = game.canvas_box()
        web, skip = game.screenshot(box), overlays(game, box)
        game_e2e.end_with_escape(game)
        check_console(game)
    finally:
        game.stop()
    require_same_frame(linux, web, skip, "at 800 x 600")
    if web.board() != linux.board():
        raise x.Failure("the boards differ")


def case_no_webgl(site, _linux_bin):
    game = web_game(site, webgl=False)
    try:
        game.browser.wait_until("document.documentElement.dataset.state === 'failed'",
                                "the page reporting the failure", 60)
        status, said = game.exit_status(), game.status_text()
        if status != -1 or game.browser.evaluate("document.documentElement.dataset.why") \
                != "webgl":
            raise x.Failure("the page ended with status %s, not -1 for WebGL: %r" % (status, said))
        advice = game.browser.evaluate("document.getElementById('detail').textContent")
        require_players_words(game, said + " " + advice)
        if "graphics" not in said or "hardware acceleration" not in advice or \
                "another browser" not in advice:
            raise x.Failure("without WebGL the page says %r, %r: not what is missing and what"
                            " can help" % (said, advice))
        if game.browser.evaluate("!document.getElementById('act').classList.contains('away')"):
            raise x.Failure("without WebGL the page offers a button, which cannot help")
        # The text goes to the console too, as standard error would (that one error only).
        errors = game.browser.errors()
        if not any(e.startswith(OPEN_FAILURE) for e in errors):
            raise x.Failure("the console does not show the failure: %s" % errors)
        if any(not e.startswith(OPEN_FAILURE) for e in errors):
            raise x.Failure("the console shows other errors: %s" % errors)
    finally:
        game.stop()


# ---- the page around the canvas ----

# x, y, w, h in canvas pixels: the status panel's six lines, and its first three (no timing).
PANEL_BOX = (450, 35, 170, 321)
PANEL_TEXT = (450, 35, 170, 46)
WINDOWS = [(640, 480), (800, 600), (1024, 768), (1920, 1080)]
# A maximised browser on a 1080p monitor: the screen less a task bar and the browser's own bars,
# in CSS pixels at the desktop's scale.
MAXIMISED = [(round(1920 / dpr), round(955 / dpr), dpr, False) for dpr in (1, 1.25, 1.5)]
# (width, height, device pixel ratio, touch screen): laptops and desktops, maximised browsers,
# then a phone held upright and on its side.
SCREENS = ([(w, h, dpr, False) for dpr in (1, 1.5, 2, 3) for w, h in WINDOWS] + MAXIMISED
           + [(390, 844, 3, True), (844, 390, 3, True)])


def set_screen(game, screen):
    """Makes the page's screen `screen` and waits until the canvas's box has settled there;
    returns the box (game.canvas_box())."""
    width, height, dpr, touch = screen
    b = game.browser
    b.call("Emulation.setDeviceMetricsOverride",
           {"width": width, "height": height, "deviceScaleFactor": dpr, "mobile": touch})
    b.call("Emulation.setTouchEmulationEnabled", {"enabled": touch, "maxTouchPoints": 5})
    deadline, last, same = time.monotonic() + 10, None, 0
    while time.monotonic() < deadline:
        box = game.canvas_box()
        same = same + 1 if box == last and box[1] == dpr else 0
        if same == 3:
            return box
        last = box
        time.sleep(0.1)
    raise x.Failure("the canvas did not settle on %s: %s" % (screen, last))


def play_again(game, button):
    """Clicks the page's button in `button` (a box) and waits for the page, reloaded, to run the
    game again and draw its board."""
    game.browser.mouse("mousePressed", *box_middle(button), "left", 1, 1)
    game.browser.mouse("mouseReleased", *box_middle(button), "left", 0, 1)
    game.browser.wait_until("document.readyState !== 'complete' ||"
                            " document.documentElement.dataset.state !== 'ended' &&"
                            " document.documentElement.dataset.state !== 'failed'",
                            "the page starting again", 60)
    game.find_window()
    game.move(*x.OFF_BOARD)
    game.wait_for_board()


# What a player must not meet: the program's status codes and the developer's commands.
DEVELOPER_WORDS = ("status", "make ", "run-web", "http.server", "python", "-1", "errno")


def require_players_words(game, said):
    title = game.browser.evaluate("document.title")
    if title != "blockpuzzle":
        raise x.Failure("the title is %r, not the game's name" % title)
    found = [w for w in DEVELOPER_WORDS if w in said.lower()]
    if found:
        raise x.Failure("the page tells the player %s: %r" % (found, said))


def element_box(game, element_id):
    return tuple(game.browser.evaluate(
        "(function () { var r = document.getElementById(%r).getBoundingClientRect();"
        " return [r.left, r.top, r.width, r.height]; })()" % element_id))


def viewport(game):
    return tuple(game.browser.evaluate("[document.documentElement.clientWidth,"
                                       " document.documentElement.clientHeight]"))


def in_view(game, box):
    vw, vh = viewport(game)
    left, top, width, height = box
    return (width > 0 and height > 0 and left >= -0.5 and top >= -0.5
            and left + width <= vw + 0.5 and top + height <= vh + 0.5)


def box_middle(box):
    return box[0] + box[2] / 2, box[1] + box[3] / 2


def covers(game, box, canvas_rect):
    """True when the page box `box` covers the canvas rectangle `canvas_rect` (x, y, w, h)."""
    cx, cy, cw, ch = canvas_rect
    x0, y0 = game.to_page(cx - 0.5, cy - 0.5)
    x1, y1 = game.to_page(cx + cw - 0.5, cy + ch - 0.5)
    left, top, width, height = box
    return left <= x0 + 0.5 and top <= y0 + 0.5 and x1 <= left + width + 0.5 and \
        y1 <= top + height + 0.5


def overlays(game, box):
    """The canvas rectangles that the page covers with its own elements while the game runs:
    the hint and the full-screen button, and the focus ring along the frame's edges."""
    shown = game.browser.evaluate(
        "['hint', 'fullscreen', 'ring'].filter(function (id) { var e = document.getElementById(id);"
        " return e.getClientRects().length > 0 && getComputedStyle(e).display !== 'none'; })")
    (left, top, width, height), _ = box

    def rect(el, et, ew, eh):
        # Two canvas pixels more on each side, for the smoothed edges of a scaled element.
        x0 = max(0, int((el - left) * 800 / width) - 2)
        y0 = max(0, int((et - top) * 600 / height) - 2)
        x1 = min(800, -int(-(el + ew - left) * 800 / width) + 2)
        y1 = min(600, -int(-(et + eh - top) * 600 / height) + 2)
        return (x0, y0, x1 - x0, y1 - y0)
    rects = []
    for element_id in shown:
        el, et, ew, eh = element_box(game, element_id)
        if element_id == "ring":  # a border 3 CSS pixels wide
            rects += [rect(el, et, ew, 3), rect(el, et + eh - 3, ew, 3), rect(el, et, 3, eh),
                      rect(el + ew - 3, et, 3, eh)]
        else:
            rects.append(rect(el, et, ew, eh))
    return [r for r in rects if r[2] > 0 and r[3] > 0]


def require_same_frame(linux, web, skip, where):
    """Raises unless the canvas pixels are the Linux frame's outside the timing lines and the
    rectangles `skip` that the page covers, and the page covers nothing the frame draws."""
    for sx, sy, sw, sh in skip:
        if not x.blank(linux.region(sx, sy, sw, sh)):
            raise x.Failure("%s the page covers the frame's drawing at %s"
                            % (where, (sx, sy, sw, sh)))
    skip = [game_e2e.TIMING_LINES] + skip
    differ = [(px, py) for py in range(linux.height) for px in range(linux.width)
              if not any(sx <= px < sx + sw and sy <= py < sy + sh for sx, sy, sw, sh in skip)
              and web.pixel(px, py) != linux.pixel(px, py)]
    if differ:
        px, py = differ[0]
        raise x.Failure("%s %d canvas pixels differ from the Linux frame, the first at %s: %s, "
                        "not %s" % (where, len(differ), (px, py), web.pixel(px, py),
                                    linux.pixel(px, py)))


def colours(shot, rect, scale):
    """The colours of the device pixels of canvas rectangle `rect` in a device shot."""
    rx, ry, rw, rh = rect
    seen = set()
    for py in range(int(ry * scale), int((ry + rh) * scale)):
        for px in range(int(rx * scale), int((rx + rw) * scale)):
            seen.add(shot.pixel(px, py))
    return seen


def promised_scale(screen, viewport_size):
    """How the page promises to show the whole frame on `screen`: (device pixels per frame
    pixel, exact), exact when that is a whole number, each frame pixel a block of device
    pixels."""
    _, _, dpr, _ = screen
    vw, vh = viewport_size
    fill = min(vw * dpr / 800, vh * dpr / 600)
    whole = int(fill + 1e-9)
    if whole >= 1 and fill <= whole * 1.02:
        return whole, True
    return fill, False


def check_fit(game, screen, box):
    """Raises unless the game fills the screen as far as its shape allows, centred across, at
    the scale the page promises; returns (the scale in device pixels per frame pixel, exact)
    of the whole frame, or (the board's scale, False) held upright."""
    width, height, dpr, touch = screen
    (left, top, w, h), _ = box
    vw, vh = viewport(game)
    if not in_view(game, box[0]):
        raise x.Failure("the game %s is not inside the %s page" % (box[0], (vw, vh)))
    if abs((vw - w) / 2 - left) > 1:
        raise x.Failure("the game %s is not centred in %s" % (box[0], (vw, vh)))
    a = game.arrangement()
    if a["w"] != 800:  # upright: the board at the page's width, the panel under it
        if vh <= vw or w < vw - 2 / dpr:
            raise x.Failure("on %s the game %s does not fill the upright page's width"
                            % (screen, box[0]))
        board = a["pieces"][0]
        cell = x.CELL_PITCH * board[6] / board[2] * w / a["w"]
        if cell < 28:
            raise x.Failure("on %s a cell is %.1f CSS pixels, not 28 or more" % (screen, cell))
        if len(a["pieces"]) < 2 or top + h > vh + 0.5:
            raise x.Failure("on %s the panel is not shown under the board" % (screen,))
        return board[6] / board[2] * w * dpr / a["w"], False
    dw, dh = w * dpr, h * dpr
    if abs(dw * 3 - dh * 4) > 4 * 3:
        raise x.Failure("the frame %s is not 4:3 in %s" % (box[0], (vw, vh)))
    scale, exact = promised_scale(screen, (vw, vh))
    if exact and abs(dw - 800 * scale) > 0.5:
        raise x.Failure("the frame is %.2f device pixels wide, not %d (%d per frame pixel)"
                        % (dw, 800 * scale, scale))
    if dw < min(vw, vh * 4 / 3) * dpr * 0.98 - 4:
        raise x.Failure("the frame %s does not fill the page %s" % (box[0], (vw, vh)))
    return dw / 800, exact


def shot_of(game, box, rect):
    """Canvas pixels of the canvas rectangle `rect` only (a small screenshot), as a function of
    canvas coordinates."""
    _, dpr = box
    rx, ry, rw, rh = rect
    a = game.arrangement()
    # The rectangle's corners on the page, through the piece of the arrangement that shows it.
    x0, y0 = game.to_page(rx - 0.5, ry - 0.5, box, a)
    x1, y1 = game.to_page(rx + rw - 0.5, ry + rh - 0.5, box, a)
    clip = (round(x0 * dpr) / dpr, round(y0 * dpr) / dpr, round((x1 - x0) * dpr) / dpr,
            round((y1 - y0) * dpr) / dpr)
    shot = game.browser.screenshot(clip)

    def pixel(px, py):
        return shot.pixel(min(shot.width - 1, int((px - rx + 0.5) * shot.width / rw)),
                          min(shot.height - 1, int((py - ry + 0.5) * shot.height / rh)))
    return pixel


def neighbourhood(cell):
    c, r = cell
    return [(i, j) for i in (c - 1, c, c + 1) for j in (r - 1, r, r + 1)
            if 0 <= i < x.COLUMNS and 0 <= j < x.ROWS]


def panel_text(pixel, line, first, count):
    ly = x.PANEL_LINES[line]
    return [pixel(x.PANEL_LEFT + i, ly + j) for i in range(first * 8, (first + count) * 8)
            for j in range(16)]


def check_pointing(game, box, screen, cell, rest):
    """The pointer (mouse, or a tap on a touch screen) one canvas pixel inside the corner of
    `cell`'s block lights that cell and no neighbour (a tap: marks it, lit or selected); a tap
    also selects it, and a second tap (as touch events alone) lets it go."""
    touch = screen[3]
    ox, oy = x.cell_origin(*cell)
    near = neighbourhood(cell)
    c0, r0 = min(near)
    c1, r1 = max(near)
    x0, y0 = x.cell_origin(c0, r1)
    x1, y1 = x.cell_origin(c1, r0)
    area = (x0, y0, x1 + x.BLOCK_SIZE - x0, y1 + x.BLOCK_SIZE - y0)

    def lit_alone(pixel):
        for other in near:
            colour, base = pixel(*x.cell_centre(*other)), rest.pixel(*x.cell_centre(*other))
            if (other == cell) != (colour != base):
                return False
        return touch or lit(None, cell, rest.pixel(*x.cell_centre(*cell)), pixel)

    def wait(condition, what):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            game.check_running()
            if condition():
                return
            time.sleep(0.05)
        raise x.Failure("on %s, %s did not happen" % (screen, what))

    where = (ox + 1, oy + 1)
    first = len(x.SELECTED_TEXT)
    unselected = panel_text(shot_of(game, box, PANEL_TEXT), "selected", first, 5)
    if touch:
        game.tap(*where)
    else:
        game.move(*where)
    wait(lambda: lit_alone(shot_of(game, box, area)),
         "pointing at (%d, %d) lighting cell %s alone" % (where + (cell,)))
    if not touch:
        return
    # The tapped cell is selected (and the pointer away once the touch has ended).

    def selected():
        return panel_text(shot_of(game, box, PANEL_TEXT), "selected", first, 5) != unselected
    wait(selected, "a tap selecting cell %s" % (cell,))
    game.tap(*where, gesture=True)
    wait(lambda: panel_text(shot_of(game, box, PANEL_TEXT), "selected", first, 5) == unselected,
         "a second tap on cell %s letting it go" % (cell,))


def check_buttons(game, screen):
    """Raises unless every button in view is at least 44 CSS pixels each way."""
    small = game.browser.evaluate(
        "Array.prototype.filter.call(document.querySelectorAll('button'), function (b) {"
        " var r = b.getBoundingClientRect(); return r.width > 0 && (r.width < 44 ||"
        " r.height < 44); }).map(function (b) { return b.id; })")
    if small:
        raise x.Failure("on %s the buttons %s are smaller than 44 CSS pixels" % (screen, small))


def case_screens(site, linux_bin):
    linux = game_e2e.idle_frame(LinuxGame(os.path.join(linux_bin, "blockpuzzle")))
    game, _ = game_e2e.start(site)
    try:
        for i, screen in enumerate(SCREENS):
            print("screen %s" % (screen,), flush=True)
            box = set_screen(game, screen)
            scale, exact = check_fit(game, screen, box)
            if screen in MAXIMISED and box[0][3] < 0.9 * viewport(game)[1]:
                raise x.Failure("on %s the game is %.0f of the page's %d CSS pixels high"
                                % (screen, box[0][3], viewport(game)[1]))
            check_buttons(game, screen)
            game.move(*x.OFF_BOARD)
            time.sleep(0.3)
            if game.arrangement()["w"] != 800:
                pixel = shot_of(game, box, (32, 32, 406, 406))
                for cell in ((c, r) for c in range(x.COLUMNS) for r in range(x.ROWS)):
                    if pixel(*x.cell_centre(*cell)) != linux.pixel(*x.cell_centre(*cell)):
                        raise x.Failure("on %s the board's cell %s is %s, not the Linux build's"
                                        " %s" % (screen, cell, pixel(*x.cell_centre(*cell)),
                                                 linux.pixel(*x.cell_centre(*cell))))
            else:
                shot, box = game.device_shot()
                frame = browser.canvas_pixels(shot)
                if exact:
                    # Each frame pixel is a block of device pixels: the frame is the Linux one,
                    # and the panel's text has its two colours alone (no smoothing).
                    require_same_frame(linux, frame, overlays(game, box), "on %s" % (screen,))
                    seen = colours(shot, PANEL_TEXT, scale)
                    if len(seen) > 2:
                        raise x.Failure("on %s the panel's text shows %d colours, not 2: smoothed"
                                        % (screen, len(seen)))
                elif frame.board() != linux.board():
                    raise x.Failure("on %s the board is not the Linux build's" % (screen,))
            check_pointing(game, box, screen, (i * 5 % 12, i * 7 % 12), linux)
        check_console(game)
    finally:
        game.stop()


def case_hidden(site, _linux_bin):
    game = web_game(site, tabs=True)
    game.find_window()
    game.move(*x.OFF_BOARD)
    game.wait_for_board()
    b = game.browser
    try:
        # The absence is simulated: the page's clock, what the game's clock reads, jumps on by
        # 20 s while the page is hidden behind another one.
        b.evaluate("(function () { var now = performance.now.bind(performance);"
                   " window.bpRealNow = now; window.bpAway = 0;"
                   " performance.now = function () { return now() + window.bpAway; }; })()")
        other = b.call("Target.createTarget", {"url": "about:blank"}, session=False)
        b.wait_until("document.visibilityState === 'hidden'", "the page being hidden", 30)
        b.evaluate("window.bpAway = 20000")
        # The game's passes and the time they took, now (while hidden: no pass runs) and at each
        # frame after the page shows again.
        b.evaluate("(function () {"
                   " window.bpFrames = [[Module._bp_passes(), Module._bp_pass_ms()]];"
                   " function frame() { window.bpFrames.push([Module._bp_passes(),"
                   " Module._bp_pass_ms()]); if (window.bpFrames.length < 12)"
                   " requestAnimationFrame(frame); }"
                   " requestAnimationFrame(frame); })()")
        b.call("Target.closeTarget", {"targetId": other["targetId"]}, session=False)
        b.call("Target.activateTarget", {"targetId": b.target}, session=False)
        b.call("Page.bringToFront")
        b.wait_until("window.bpFrames.length >= 12", "frames after the page showed again", 60)
        time.sleep(0.5)
        frames = b.evaluate("window.bpFrames")
        took = [(ms1 - ms0) / (n1 - n0) for (n0, ms0), (n1, ms1) in zip(frames, frames[1:])
                if n1 > n0]
        if not took or max(took) >= 20:
            raise x.Failure("after 20 s hidden the first passes took %s ms (at most 20 wanted)"
                            % ["%.1f" % t for t in took])
        game.check_running()
        game_e2e.end_with_escape(game)
        check_console(game)
    finally:
        game.stop()


def pass_times(evaluate, frames=12):
    """Starts recording, at each of the next `frames` frames of the page that `evaluate` (a
    Browser.evaluate) speaks to, the game's passes and their time so far."""
    evaluate("window.bpFrames = [[Module._bp_passes(), Module._bp_pass_ms()]];"
             " (function () { function frame() { window.bpFrames.push([Module._bp_passes(),"
             " Module._bp_pass_ms()]); if (window.bpFrames.length < %d)"
             " requestAnimationFrame(frame); } requestAnimationFrame(frame); })()" % frames)


def longest_pass(evaluate, frames=12, what="frames"):
    """Waits for the recording of pass_times and returns the longest mean pass of a frame in
    ms."""
    deadline = time.monotonic() + 60
    while evaluate("window.bpFrames.length") < frames:
        if time.monotonic() > deadline:
            raise x.Failure("%s did not come within 60 s" % what)
        time.sleep(0.05)
    recorded = evaluate("window.bpFrames")
    took = [(ms1 - ms0) / (n1 - n0) for (n0, ms0), (n1, ms1) in zip(recorded, recorded[1:])
            if n1 > n0]
    if not took:
        raise x.Failure("no pass ran in %d %s" % (frames, what))
    return max(took)


# A host page of another site (localhost, the game on 127.0.0.1) with the game in an iframe,
# below the fold of a long article.
HOST_PAGE = """<!doctype html><html lang="en"><head><meta charset="utf-8">
<title>A host page</title></head><body style="margin: 0; font: 16px sans-serif">
<p style="height: 200px; margin: 0">An article with the game in it.</p>
<iframe id="embed" src="%sindex.html" width="640" height="480"
  style="border: 0; display: block"></iframe>
<div style="height: 4000px">More of the article.</div></body></html>"""


def case_embed(site, _linux_bin):
    with browser.PageServer(site) as server, browser.Browser() as b:
        host = browser.PageServer(site, extra={"/host.html": HOST_PAGE % server.url})
        try:
            embed_in(b, host.url.replace("127.0.0.1", "localhost") + "host.html", server.url)
        finally:
            host.close()


def embed_in(b, host_url, game_origin):
    b.navigate(host_url)
    frame = b.frame_context(game_origin)

    def inner(expression):
        return b.evaluate(expression, context=frame)
    deadline = time.monotonic() + 60
    while not inner(browser.STARTED):
        if time.monotonic() > deadline:
            raise x.Failure("the game did not start in the host page's iframe")
        time.sleep(0.1)
    if inner("document.documentElement.dataset.state") != "running":
        raise x.Failure("the game in the iframe is %s" % inner("document.body.innerText"))
    time.sleep(0.5)
    # No focus taken: the host keeps it, and its Space scrolls it.
    if not b.evaluate("document.activeElement === document.body") or \
            inner("document.hasFocus()"):
        raise x.Failure("the game took the host page's focus")
    b.key(" ", "Space", 32, text=" ")
    b.wait_until("window.scrollY > 0", "the host page scrolling with Space", 10)
    # Scrolled out of view the iframe gets no frames; its clock (what the game's clock reads)
    # moves on 30 s meanwhile, and its first passes back are as short as any.
    inner("(function () { var now = performance.now.bind(performance); window.bpAway = 0;"
          " performance.now = function () { return now() + window.bpAway; }; })()")
    b.evaluate("window.scrollTo(0, 3000)")
    time.sleep(0.5)
    passes = inner("Module._bp_passes()")
    time.sleep(0.5)
    if inner("Module._bp_passes()") != passes:
        raise x.Failure("the iframe scrolled out of view still gets frames: the case tests"
                        " nothing")
    inner("window.bpAway = 30000")
    pass_times(inner)
    b.evaluate("window.scrollTo(0, 0)")
    longest = longest_pass(inner, what="frames after the iframe came back into view")
    print("the longest pass back in view after 30 s: %.2f ms" % longest)
    if longest > 20:
        raise x.Failure("back in view after 30 s a pass took %.1f ms (at most 20 wanted)"
                        % longest)
    # A jump of the clock while in view (a debugger, a throttled frame): 10 minutes.
    time.sleep(0.3)
    pass_times(inner)
    inner("window.bpAway += 600000")
    longest = longest_pass(inner, what="frames after the clock jumped")
    print("the longest pass after a clock jump of 10 min: %.2f ms" % longest)
    if longest > 20:
        raise x.Failure("after the clock jumped 10 min a pass took %.1f ms (at most 20 wanted)"
                        % longest)
    if inner("document.documentElement.dataset.state") != "running":
        raise x.Failure("the game in the iframe is no longer running")
    if b.errors():
        raise x.Failure("the page's console shows errors: %s" % b.errors()[:5])


def case_focus(site, _linux_bin):
    game = web_game(site)
    b = game.browser
    try:
        game.find_window(focus=False)
        game.move(*x.OFF_BOARD)
        time.sleep(0.5)
        box = game.canvas_box()
        # No focus taken: "Click to play" over the frame, no ring, no key heard.
        cover = element_box(game, "cover")
        if b.evaluate("document.activeElement !== document.body") or \
                game.status_text() != "Click to play" or not in_view(game, cover) or \
                not covers(game, cover, (0, 0, 800, 600)):
            raise x.Failure("at the start the page says %r at %s, the focus on %s"
                            % (game.status_text(), cover,
                               b.evaluate("document.activeElement.id")))
        if b.evaluate("document.getElementById('ring').classList.contains('on')"):
            raise x.Failure("a focus ring without the focus")
        game.key("Escape")
        time.sleep(0.5)
        game.check_running()
        # A click on the cover over a cell gives the game the focus (a ring) and selects
        # nothing.
        where = game.to_page(*x.cell_centre(4, 4))
        b.mouse("mousePressed", *where, "left", 1, 1)
        b.mouse("mouseReleased", *where, "left", 0, 1)
        b.wait_until("document.activeElement === document.getElementById('game') &&"
                     " document.getElementById('ring').classList.contains('on') &&"
                     " document.getElementById('cover').classList.contains('away')",
                     "the game taking the focus, with a ring, on a click", 10)
        # Nothing selected: no block pulses (the pointer off the board, every frame the same).
        game.move(*x.OFF_BOARD)
        rest = game.wait_for_board()
        for _ in range(10):
            time.sleep(0.1)
            if game_e2e.board_pixels(game.screenshot()) != game_e2e.board_pixels(rest):
                raise x.Failure("the click that gave the focus also selected a block")
        # The focus elsewhere (the full-screen button): the cover again. Shift+Tab moves the
        # focus back to the game.
        b.evaluate("document.getElementById('fullscreen').focus()")
        b.wait_until("document.getElementById('status').textContent === 'Click to play' &&"
                     " !document.getElementById('cover').classList.contains('away')",
                     "\"Click to play\" once the focus went elsewhere", 10)
        b.key("Tab", "Tab", 9, modifiers=8)
        b.wait_until("document.activeElement === document.getElementById('game')",
                     "Shift+Tab giving the game the focus", 10)
        game_e2e.end_with_escape(game)
        check_console(game)
    finally:
        game.stop()


def case_keyboard(site, _linux_bin):
    game, rest = game_e2e.start(site)
    b = game.browser
    try:
        box = game.canvas_box()
        first = len(x.SELECTED_TEXT)

        def line(name):
            return panel_text(shot_of(game, box, PANEL_TEXT), name, first, 5)

        def press(key, code, key_code):
            b.key(key, code, key_code)
            time.sleep(0.06)
        b.evaluate("window.bpSaid = []; new MutationObserver(function () {"
                   " window.bpSaid.push(document.getElementById('live').textContent); })"
                   ".observe(document.getElementById('live'), {childList: true,"
                   " characterData: true, subtree: true})")
        unselected = line("selected")
        # The cursor starts on the top-left cell; the arrows move it as the hover does.
        press("ArrowRight", "ArrowRight", 39)
        press("ArrowDown", "ArrowDown", 40)
        cell = (1, x.ROWS - 2)
        base = rest.pixel(*x.cell_centre(*cell))
        game.wait_for(lambda img: lit(img, cell, base), "the cursor's cell %s lit" % (cell,), 30)
        # Enter selects as a click does; the page says so through its live region.
        press("Enter", "Enter", 13)
        deadline = time.monotonic() + 20
        while line("selected") == unselected and time.monotonic() < deadline:
            time.sleep(0.05)
        if line("selected") == unselected:
            raise x.Failure("Enter did not select the cursor's cell")
        b.wait_until("window.bpSaid.some(function (t) { return /Selected/.test(t); })",
                     "the selection announced", 10)
        # Space on the same cell lets it go. A burst of moves is said once or twice, not at
        # every key.
        press(" ", "Space", 32)
        b.evaluate("window.bpSaid = []")
        start = time.monotonic()
        for _ in range(8):
            b.key("ArrowRight", "ArrowRight", 39)
        span = time.monotonic() - start
        time.sleep(1.0)
        said = b.evaluate("window.bpSaid")
        # What comes within a quarter second is said once (a loaded machine may spread the
        # keys over more of them).
        if not said or len(said) >= 8 or len(said) > max(3, 2 + int(span / 0.25)):
            raise x.Failure("8 quick moves in %.2f s were announced %d times: %s"
                            % (span, len(said), said))
        game_e2e.end_with_escape(game)
        check_console(game)
    finally:
        game.stop()


def case_compressed(site, _linux_bin):
    files = ("blockpuzzle.wasm", "blockpuzzle.js")
    sizes = {n: os.path.getsize(os.path.join(site, n)) for n in files}
    with open(os.path.join(site, "index.html")) as f:
        page = f.read()
    written = "var SIZES = {\"blockpuzzle.wasm\": %d, \"blockpuzzle.js\": %d};" % (
        sizes["blockpuzzle.wasm"], sizes["blockpuzzle.js"])
    if written not in page:
        raise x.Failure("the page does not carry the files' sizes (%s)" % written)
    with browser.PageServer(site, compress=True) as server, browser.Browser() as b:
        # A slow link, so that the progress shows many steps on the way.
        b.call("Network.enable")
        b.call("Network.emulateNetworkConditions",
               {"offline": False, "latency": 20, "downloadThroughput": 50000,
                "uploadThroughput": 50000})
        b.navigate(server.url + "index.html")
        seen = []
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            try:
                said = b.evaluate("(function () { var e = document.getElementById('status');"
                                  " return [e ? e.textContent : '',"
                                  " document.documentElement.dataset.state || ''] })()")
            except x.Failure:
                continue
            if said[1] and said[1] != "loading":
                break
            if not seen or seen[-1] != said[0]:
                seen.append(said[0])
            time.sleep(0.02)
        if b.evaluate("document.documentElement.dataset.state") != "running":
            raise x.Failure("the game did not start behind a compressing server: %s" % seen[-3:])
        percents = [int(t.split()[-2]) for t in seen if t.endswith(" %")]
        if not percents or max(percents) > 100 or percents != sorted(percents):
            raise x.Failure("the progress read %s" % seen)
        if len([p for p in percents if 0 < p < 100]) < 3:
            raise x.Failure("the progress showed too few steps: %s" % seen)
        if b.evaluate("document.documentElement.dataset.loaded") != "100":
            raise x.Failure("the progress ended at %s %%, not 100 %%: not every file counted"
                            % b.evaluate("document.documentElement.dataset.loaded"))
        encoded = [e["params"]["response"]["url"] for e in b._events
                   if e.get("method") == "Network.responseReceived"
                   and e["params"]["response"]["headers"].get("Content-Encoding") == "gzip"]
        if sorted(u.rsplit("/", 1)[-1] for u in encoded) != sorted(files):
            raise x.Failure("the server did not compress both files: %s" % encoded)
        if b.errors():
            raise x.Failure("the page's console shows errors: %s" % b.errors()[:5])


def case_from_file(site, _linux_bin):
    with browser.Browser() as b:
        b.navigate("file://" + os.path.join(os.path.abspath(site), "index.html"))
        b.wait_until("document.documentElement.dataset.why === 'file'", "the page saying so", 30)
        said = b.evaluate("document.getElementById('status').textContent + ' ' +"
                          " document.getElementById('detail').textContent")
        if "web server" not in said or any(w in said for w in DEVELOPER_WORDS):
            raise x.Failure("from a file the page says %r, not that it needs a web server, in a"
                            " player's words" % said)
        b.wait_until("(function () { var r = document.getElementById('cover')"
                     ".getBoundingClientRect(); return r.width > 0 && r.right <= innerWidth"
                     " && r.bottom <= innerHeight && r.top >= 0; })()", "the text in view", 10)
        if b.errors():
            raise x.Failure("the page's console shows errors: %s" % b.errors()[:5])


def case_no_javascript(site, _linux_bin):
    with browser.PageServer(site) as server, browser.Browser() as b:
        b.call("Emulation.setScriptExecutionDisabled", {"value": True})
        b.navigate(server.url + "index.html")
        b.wait_until("document.readyState === 'complete'", "the page loading", 30)
        said = b.evaluate("(function () { var d = document.querySelector('noscript div');"
                          " if (!d) return null; var r = d.getBoundingClientRect();"
                          " return r.width > 0 && r.right <= innerWidth && r.bottom <= innerHeight"
                          " ? d.textContent : null; })()")
        if not said or "JavaScript" not in said:
            raise x.Failure("without JavaScript the page says %r in view" % said)
        if b.errors():
            raise x.Failure("the page's console shows errors: %s" % b.errors()[:5])


def case_lost_context(site, _linux_bin):
    game, _ = game_e2e.start(site)
    try:
        game.browser.evaluate("document.getElementById('canvas').getContext('webgl')"
                              ".getExtension('WEBGL_lose_context').loseContext()")
        game.browser.wait_until("document.documentElement.dataset.why === 'context-lost'",
                                "the page saying the context is lost", 30)
        cover, restart = element_box(game, "cover"), element_box(game, "act")
        if not in_view(game, cover) or not covers(game, cover, (0, 0, 800, 600)):
            raise x.Failure("the lost context is not told over the canvas in view: %s" % (cover,))
        if not in_view(game, restart):
            raise x.Failure("no restart in view")
        play_again(game, restart)
        check_console(game)
    finally:
        game.stop()


def case_loading(site, _linux_bin):
    with browser.PageServer(site) as server, browser.Browser() as b:
        # A slow link: the WebAssembly takes seconds to come, and the page counts it in.
        b.call("Network.enable")
        b.call("Network.emulateNetworkConditions",
               {"offline": False, "latency": 20, "downloadThroughput": 60000,
                "uploadThroughput": 60000})
        b.navigate(server.url + "index.html")
        said = b.wait_until("(function () { var e = document.getElementById('status');"
                            " var t = e ? e.textContent : '';"
                            " return /[0-9]+ %/.test(t) && t; })()",
                            "the loading's progress shown", 30)
        if not said.startswith("Loading the game... "):
            raise x.Failure("while loading the page says %r" % said)
        b.call("Network.emulateNetworkConditions",
               {"offline": False, "latency": 0, "downloadThroughput": -1,
                "uploadThroughput": -1})
        b.wait_until("document.documentElement.dataset.state === 'running'", "the game starting",
                     60)
        if b.errors():
            raise x.Failure("the page's console shows errors: %s" % b.errors()[:5])


def case_uncaught_error(site, _linux_bin):
    game, _ = game_e2e.start(site)
    try:
        game.browser.evaluate("setTimeout(function () { null.f(); }, 0)")
        game.browser.wait_until("document.documentElement.dataset.why === 'error'",
                                "the page saying the game stopped", 30)
        said = game.status_text()
        detail = game.browser.evaluate("document.getElementById('detail').textContent")
        cover = element_box(game, "cover")
        if "stopped" not in said or "null" not in detail or not in_view(game, cover) or \
                not covers(game, cover, (0, 0, 800, 600)):
            raise x.Failure("the error is not told over the frame in view: %r (%r) at %s"
                            % (said, detail, cover))
        require_players_words(game, said)
        # The game has stopped: no pass runs under the message.
        passes = game.browser.evaluate("Module._bp_passes()")
        time.sleep(0.5)
        if game.browser.evaluate("Module._bp_passes()") != passes:
            raise x.Failure("the game runs on under the error's message")
    finally:
        game.stop()


def case_full_screen(site, _linux_bin):
    game, rest = game_e2e.start(site)
    try:
        button = element_box(game, "fullscreen")
        if not in_view(game, button):
            raise x.Failure("no full-screen button in view: %s" % (button,))
        game.browser.mouse("mousePressed", *box_middle(button), "left", 1, 1)
        game.browser.mouse("mouseReleased", *box_middle(button), "left", 0, 1)
        game.browser.wait_until("document.fullscreenElement !== null", "full screen", 10)
        said = game.browser.wait_until(
            "document.getElementById('fullscreen').textContent === 'Exit full screen' &&"
            " document.getElementById('fullscreen').textContent", "the button saying how to"
            " leave full screen", 10)
        # The same rules on the whole screen: the game fills it, the pointer lands, the keys
        # count.
        vw, vh = viewport(game)
        box = set_screen(game, (vw, vh, 1, False))
        check_fit(game, (vw, vh, 1, False), box)
        check_buttons(game, (vw, vh, 1, False))
        check_pointing(game, box, (vw, vh, 1, False), (3, 9), rest)
        if said != "Exit full screen":
            raise x.Failure("in full screen the button says %r" % said)
        game_e2e.end_with_escape(game)
        check_console(game)
    finally:
        game.stop()


# (key, code, legacy key code, modifiers): keys the browser keeps whatever has the focus.
BROWSER_KEYS = [
    ("f", "KeyF", 70, 2), ("d", "KeyD", 68, 2), ("l", "KeyL", 76, 2), ("p", "KeyP", 80, 2),
    ("s", "KeyS", 83, 2), ("r", "KeyR", 82, 2), ("+", "Equal", 187, 2), ("f", "KeyF", 70, 4),
    ("ArrowLeft", "ArrowLeft", 37, 1), ("Tab", "Tab", 9, 0), ("Tab", "Tab", 9, 8),
    ("F5", "F5", 116, 0), ("F11", "F11", 122, 0), ("F12", "F12", 123, 0),
]
# Keys the game plays with: taken while it has the focus, the browser's otherwise.
GAME_KEYS = [(" ", "Space", 32, 0), ("ArrowDown", "ArrowDown", 40, 0), ("Enter", "Enter", 13, 0)]
# Keys the game does not play with: the page's whatever has the focus.
OTHER_KEYS = [("a", "KeyA", 65, 0), ("PageDown", "PageDown", 34, 0), ("5", "Digit5", 53, 0),
              ("Backspace", "Backspace", 8, 0)]


def case_browser_keys(site, _linux_bin):
    game, _ = game_e2e.start(site)
    b = game.browser
    try:
        b.evaluate("window.bpKeys = []; window.addEventListener('keydown', function (e) {"
                   " window.bpKeys.push([e.key, e.defaultPrevented]); })")

        def taken(keys, focus):
            """[key, defaultPrevented] of each key, pressed with `focus` run before it."""
            seen = []
            for key, code, key_code, modifiers in keys:
                b.evaluate(focus + "; window.bpKeys = []")
                b.key(key, code, key_code, modifiers=modifiers)
                b.wait_until("window.bpKeys.length >= 1", "the key %r arriving" % key, 10)
                seen.append(b.evaluate("window.bpKeys[0]"))
            return seen
        on_game = "document.getElementById('game').focus()"
        seen = taken(BROWSER_KEYS + OTHER_KEYS, on_game)
        if any(prevented for _, prevented in seen):
            raise x.Failure("the page took browser keys: %s" % [k for k, p in seen if p])
        seen = taken(GAME_KEYS, on_game)
        if not all(prevented for _, prevented in seen):
            raise x.Failure("the game left the keys it plays with to the browser: %s" % seen)
        seen = taken(GAME_KEYS + [("Escape", "Escape", 27, 0)], "document.activeElement.blur()")
        if any(prevented for _, prevented in seen):
            raise x.Failure("keys were taken while the game had not the focus: %s" % seen)
        time.sleep(0.5)
        game.check_running()  # and Escape did not end the game
        # A click on the "Click to play" cover gives the game the focus back: Escape ends it.
        game.take_focus()
        game_e2e.end_with_escape(game)
        check_console(game)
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
    "screens": case_screens,
    "hidden": case_hidden,
    "from-file": case_from_file,
    "no-javascript": case_no_javascript,
    "lost-context": case_lost_context,
    "browser-keys": case_browser_keys,
    "loading": case_loading,
    "compressed": case_compressed,
    "embed": case_embed,
    "focus": case_focus,
    "keyboard": case_keyboard,
    "uncaught-error": case_uncaught_error,
    "full-screen": case_full_screen,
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
