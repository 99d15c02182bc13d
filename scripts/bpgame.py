"""The blockpuzzle game seen from outside: its board and panel on screen, screenshots of its window
read back as pixels, and the process and window driven with real X input. Shared by scripts/soak,
scripts/run-game and the end-to-end tests in tests/e2e/; import it by putting scripts/ on sys.path
(they set sys.dont_write_bytecode first, so that no __pycache__ lands in the source tree).

Nothing here assumes one build of the game: a game is started from any command (the Linux
executable, or a launcher such as wine64 with an .exe), and its window is found by the process id,
by a pattern of the window's class or name, or both. The tools it calls: xdotool (search, pointer
and key input through the X test extension) and ImageMagick (`import -window W -depth 8` for
screenshots, `convert` to save them). Every wait polls with a deadline and says what it saw when
the deadline passes.
"""

import os
import subprocess
import sys
import time

# ImageMagick's own programs, not anything else of that name earlier on the path.
IMPORT = "/usr/bin/import" if os.path.exists("/usr/bin/import") else "import"
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
XDOTOOL = "xdotool"


class Failure(Exception):
    """Something the game or its window did not do; the text says what was seen."""


class GameExited(Failure):
    """The game ended while it was still expected to run; `status` is its exit status."""

    def __init__(self, status, text):
        super().__init__(text)
        self.status = status


# ---- the board ----
# Cells are (column, row), column 0 at the left, row 0 at the bottom. A resting block is a 32 x 32
# square; cells are 34 px apart, the top-left block's corner at (32, 32).

COLUMNS = ROWS = 12
BLOCK_SIZE = 32
CELL_PITCH = 34
BOARD_LEFT = BOARD_TOP = 32

# The colours of the block colour indices 1..8.
COLOURS = {
    1: (255, 0, 0), 2: (0, 255, 0), 3: (0, 0, 255), 4: (255, 255, 0),
    5: (255, 0, 255), 6: (0, 255, 255), 7: (255, 148, 0), 8: (0, 148, 255),
}
BLOCK_COLOURS = set(COLOURS.values())

# A point inside the window right of the board and below the panel's texts: where the pointer
# goes when it must light no cell.
OFF_BOARD = (700, 500)


def cell_origin(column, row):
    """The top-left corner of a resting block's square."""
    return (BOARD_LEFT + CELL_PITCH * column,
            BOARD_TOP + CELL_PITCH * (ROWS - 1 - row))


def cell_centre(column, row):
    x, y = cell_origin(column, row)
    return x + BLOCK_SIZE // 2, y + BLOCK_SIZE // 2


def cells():
    """Every cell, column by column, each column from row 0 up: the order of Image.board()."""
    return [(c, r) for c in range(COLUMNS) for r in range(ROWS)]


def ring_shown(image, column, row):
    """True when the keyboard cursor's ring, solid white in the 2-px gap around the cell, is drawn
    around (column, row): a pixel of each side is checked."""
    ox, oy = cell_origin(column, row)
    side = [(ox - 1, oy + 16), (ox - 2, oy + 16), (ox + 32, oy + 16), (ox + 33, oy + 16),
            (ox + 16, oy - 1), (ox + 16, oy - 2), (ox + 16, oy + 32), (ox + 16, oy + 33)]
    return all(image.pixel(*p) == (255, 255, 255) for p in side)


def pulsing(colour, base):
    """True when `colour` is `base` drawn at an alpha between 0.5 and 1 over the black background,
    as the selected block pulses."""
    a = max(colour) / 255.0
    return 0.49 <= a <= 1.0 and all(abs(c - b * a) <= 2.5 for c, b in zip(colour, base))


# ---- the status panel ----
# Six lines of the built-in 8 x 16 font, drawn additively at half alpha in white from x = 450;
# each character fills one 8 x 16 cell.

PANEL_LEFT = 450
GLYPH_WIDTH, GLYPH_HEIGHT = 8, 16
PANEL_LINES = {"hover": 35, "selected": 50, "replacing": 65, "update": 300, "render": 315,
               "fps": 340}
SELECTED_TEXT = "Selected Block: "
FPS_TEXT = "FPS: "


def glyph(image, line, index):
    """The pixels of character `index` (from 0) of panel line `line` (a key of PANEL_LINES)."""
    return image.region(PANEL_LEFT + GLYPH_WIDTH * index, PANEL_LINES[line], GLYPH_WIDTH,
                        GLYPH_HEIGHT)


def blank(pixels):
    return all(p == (0, 0, 0) for p in pixels)


def fps_shows_zero(image):
    """True while the panel reads "FPS: 0", as it does until the first one-second counting window
    has closed. The 0 is recognised by the 0 of "Selected Block: 0,0", so this holds only while
    nothing is selected."""
    zero = glyph(image, "selected", len(SELECTED_TEXT))
    figure = glyph(image, "fps", len(FPS_TEXT))
    return figure == zero and blank(glyph(image, "fps", len(FPS_TEXT) + 1))


# ---- screenshots ----

class Image:
    """An RGB screenshot: width, height and the bytes of its rows from the top."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x, y, w, h):
        return [self.pixel(x + i, y + j) for j in range(h) for i in range(w)]

    def board(self):
        """The colours at the 144 block centres, in the order of cells()."""
        return [self.pixel(*cell_centre(c, r)) for c, r in cells()]

    def differing_pixels(self, other):
        """How many pixels differ from those of `other`, an image of the same size."""
        if (self.width, self.height) != (other.width, other.height):
            raise ValueError("images of %dx%d and %dx%d" % (self.width, self.height, other.width,
                                                            other.height))
        return sum(1 for i in range(0, len(self.data), 3)
                   if self.data[i:i + 3] != other.data[i:i + 3])

    def solid_blocks(self, n, x0=0, y0=0, w=None, h=None):
        """True when every n x n block of the box (x0, y0, w, h of whole blocks, the whole image by
        default) is one colour: a frame scaled by whole pixels, without smoothing."""
        w = self.width - x0 if w is None else w
        h = self.height - y0 if h is None else h
        stride = self.width * 3
        for by in range(y0, y0 + h, n):
            first = self.data[by * stride + x0 * 3:by * stride + (x0 + w) * 3]
            for j in range(1, n):
                row = (by + j) * stride
                if self.data[row + x0 * 3:row + (x0 + w) * 3] != first:
                    return False
            block = [first[k::3 * n] for k in range(3)]
            for i in range(1, n):
                if [first[3 * i + k::3 * n] for k in range(3)] != block:
                    return False
        return True

    def scaled_down(self, x0, y0, w, h, sx, sy):
        """The w x h image that a frame shown at (x0, y0) with sx x sy window pixels per frame
        pixel had: each frame pixel read at the centre of its block."""
        rows = []
        for fy in range(h):
            wy = y0 + int((fy + 0.5) * sy)
            for fx in range(w):
                wx = x0 + int((fx + 0.5) * sx)
                i = (wy * self.width + wx) * 3
                rows.append(self.data[i:i + 3])
        return Image(w, h, b"".join(rows))

    def ppm(self):
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + self.data

    def save(self, path):
        """Writes the image in the format that the file name's extension names (ImageMagick)."""
        r = subprocess.run([CONVERT, "ppm:-", path], input=self.ppm(), capture_output=True,
                           timeout=60)
        if r.returncode != 0:
            raise Failure("could not save %s: %s" % (path, r.stderr.decode().strip()))


def parse_ppm(blob):
    """An Image from a binary PPM (P6) with 8-bit samples."""
    # P6, then width, height and maxval separated by whitespace, then one whitespace byte.
    fields, pos = [], 0
    while len(fields) < 4:
        while blob[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while pos < len(blob) and not blob[pos:pos + 1].isspace():
            pos += 1
        if pos == start:
            raise Failure("short screenshot header %r" % blob[:40])
        fields.append(blob[start:pos])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failure("unexpected screenshot format %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    data = blob[pos + 1:pos + 1 + width * height * 3]
    if len(data) != width * height * 3:
        raise Failure("short screenshot: %d bytes for %dx%d" % (len(data), width, height))
    return Image(width, height, data)


def run(args, timeout=30):
    return subprocess.run(args, capture_output=True, timeout=timeout)


def screenshot(window):
    """The window's client area as an Image."""
    r = run([IMPORT, "-window", window, "-depth", "8", "ppm:-"])
    if r.returncode != 0:
        raise Failure("import failed: %s" % r.stderr.decode().strip())
    return parse_ppm(r.stdout)


# ---- windows ----

def window_size(window):
    """The window's (width, height) as the X server has it."""
    out = run(["xwininfo", "-id", window]).stdout.decode()
    size = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Width", "Height"):
            size[key] = int(value)
    return size.get("Width"), size.get("Height")


def find_window(pid=None, pattern=None, field="class", proc=None, timeout=60):
    """The id of the first visible window that belongs to process `pid` and whose `field`
    ("class", "classname" or "name") matches the regular expression `pattern`; either may be None,
    not both. Polls until the deadline; when `proc` (a Popen) ends first, raises GameExited."""
    if pid is None and pattern is None:
        raise ValueError("find_window needs a process id or a window pattern")
    args = [XDOTOOL, "search", "--all", "--onlyvisible"]
    if pid is not None:
        args += ["--pid", str(pid)]
    if pattern is not None:
        args += ["--" + field, pattern]
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc is not None and proc.poll() is not None:
            raise GameExited(proc.returncode, "the game exited with status %d before showing a "
                             "window" % proc.returncode)
        ids = run(args).stdout.split()
        if ids:
            return ids[0].decode()
        time.sleep(0.1)
    raise Failure("no visible window of the game within %d s" % timeout)


# ---- the game ----

class Screen:
    """Waiting on what a game shows, for any game seen through screenshots: a subclass gives
    check_running() (raises once the game has ended) and screenshot() (a bpgame.Image)."""

    poll_seconds = 0.05  # between screenshots

    def wait_for(self, condition, what, timeout=60):
        """Screenshots until condition(image) holds; returns that image."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            self.check_running()
            last = self.screenshot()
            if condition(last):
                return last
            time.sleep(self.poll_seconds)
        raise Failure("%s did not happen within %d s; last board centres: %s"
                      % (what, timeout, last.board()[:12] if last else None))

    def wait_for_board(self, timeout=60):
        """The first screenshot in which every block centre shows a block colour."""
        return self.wait_for(lambda img: all(c in BLOCK_COLOURS for c in img.board()),
                             "a drawn board", timeout)


class Game(Screen):
    """A running game and, once find_window() has found it, its window.

    `command` is the argument list that starts the game (or one executable's path). The window is
    the visible one of the started process, unless `match_pid` is False (a launcher whose window
    belongs to another process); `window_pattern` then, or in addition, matches the window's
    `window_field`. `env`, `stdout` and `stderr` go to subprocess.Popen; with stderr=PIPE, a
    failure includes what the game wrote there.
    """

    def __init__(self, command, window_pattern=None, window_field="class", match_pid=True,
                 env=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
        self.command = [command] if isinstance(command, str) else list(command)
        self.window_pattern, self.window_field = window_pattern, window_field
        self.match_pid = match_pid
        self.proc = subprocess.Popen(self.command, env=env, stdout=stdout, stderr=stderr)
        self.window = None
        # A window point where a click lights and selects nothing (a window scaled or in full
        # screen has it elsewhere).
        self.off_board = OFF_BOARD

    def stderr_text(self):
        """What the game wrote to standard error, once it has ended (with stderr=PIPE)."""
        if self.proc.stderr is None or self.proc.poll() is None:
            return ""
        return self.proc.stderr.read().decode(errors="replace").strip()

    def check_running(self):
        if self.proc.poll() is not None:
            text = "the game exited with status %d" % self.proc.returncode
            said = self.stderr_text()
            raise GameExited(self.proc.returncode, text + (": " + said if said else ""))

    def find_window(self, timeout=60):
        try:
            self.window = find_window(self.proc.pid if self.match_pid else None,
                                      self.window_pattern, self.window_field, self.proc, timeout)
        except GameExited as e:
            said = self.stderr_text()
            raise GameExited(e.status, str(e) + (": " + said if said else "")) from None
        return self.window

    def screenshot(self):
        return screenshot(self.window)

    def move(self, x, y):
        run([XDOTOOL, "mousemove", "--window", self.window, str(x), str(y)])
        self.pause()

    def click(self, x, y):
        self.move(x, y)
        run([XDOTOOL, "click", "1"])
        self.pause()

    def key(self, name):
        run([XDOTOOL, "windowfocus", self.window])
        self.pause()
        run([XDOTOOL, "key", name])
        self.pause()

    def press(self, name):
        """Presses key `name` in the window that has the focus (after key() has given it)."""
        run([XDOTOOL, "key", name])
        self.pause()

    @staticmethod
    def pause():
        time.sleep(0.04)

    def wait_exit(self, timeout=60):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the game did not end within %d s" % timeout) from None

    def stop(self):
        """Kills the game if it still runs."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def main(argv):
    """`bpgame.py pixel FILE X Y` prints the "r g b" of one pixel of a PPM screenshot, for the
    shell-script tests."""
    if len(argv) == 5 and argv[1] == "pixel":
        with open(argv[2], "rb") as f:
            print(*parse_ppm(f.read()).pixel(int(argv[3]), int(argv[4])))
        return 0
    print("usage: bpgame.py pixel FILE X Y", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
