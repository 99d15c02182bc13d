"""Drives the real blockpuzzle executable on an X server with real input (xdotool) and reads its
window back as pixels (ImageMagick's import). Used by the end-to-end tests under scripts/with-xvfb.

Everything waits by polling with a deadline; the deadlines are generous because these tests run on
loaded machines, and each failure says what was seen.
"""

import os
import subprocess
import time

IMPORT = "/usr/bin/import"
XDOTOOL = "xdotool"

# Board geometry: cell (column, row), row 0 at the bottom; a resting block's top-left corner.
def cell_origin(column, row):
    return 32 + 34 * column, 406 - 34 * row


def cell_centre(column, row):
    x, y = cell_origin(column, row)
    return x + 16, y + 16


BLOCK_COLOURS = {
    (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0),
    (255, 0, 255), (0, 255, 255), (255, 148, 0), (0, 148, 255),
}


class Failure(Exception):
    pass


def run(args, timeout=30):
    return subprocess.run(args, capture_output=True, timeout=timeout)


class Image:
    """An RGB screenshot: width, height and a bytes object, rows from the top."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x, y, w, h):
        return [self.pixel(x + i, y + j) for j in range(h) for i in range(w)]

    def board(self):
        """The colours at the 144 block centres, column-major."""
        return [self.pixel(*cell_centre(c, r)) for c in range(12) for r in range(12)]


def parse_ppm(blob):
    # P6, then width, height, maxval separated by whitespace, then one whitespace byte.
    fields, pos = [], 0
    while len(fields) < 4:
        while blob[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not blob[pos:pos + 1].isspace():
            pos += 1
        fields.append(blob[start:pos])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failure("unexpected screenshot format %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    data = blob[pos + 1:pos + 1 + width * height * 3]
    if len(data) != width * height * 3:
        raise Failure("short screenshot: %d bytes for %dx%d" % (len(data), width, height))
    return Image(width, height, data)


class Game:
    """The game process and its window."""

    def __init__(self, binary):
        self.binary = binary
        self.proc = subprocess.Popen([binary], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.window = None

    def find_window(self, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise Failure("the game exited with status %d before showing a window: %s"
                              % (self.proc.returncode, self.proc.stderr.read().decode()))
            r = run([XDOTOOL, "search", "--onlyvisible", "--pid", str(self.proc.pid)])
            ids = r.stdout.split()
            if ids:
                self.window = ids[0].decode()
                return self.window
            time.sleep(0.1)
        raise Failure("no visible window of the game within %d s" % timeout)

    def screenshot(self):
        r = run([IMPORT, "-window", self.window, "-depth", "8", "ppm:-"])
        if r.returncode != 0:
            raise Failure("import failed: %s" % r.stderr.decode())
        return parse_ppm(r.stdout)

    def wait_for(self, condition, what, timeout=60):
        """Screenshots until condition(image) holds; returns that image."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = self.screenshot()
            if condition(last):
                return last
            time.sleep(0.05)
        raise Failure("%s did not happen within %d s; last board centres: %s"
                      % (what, timeout, last.board()[:12] if last else None))

    def wait_for_board(self, timeout=60):
        return self.wait_for(lambda img: all(c in BLOCK_COLOURS for c in img.board()),
                             "a drawn board", timeout)

    # Real input: the pointer is warped into the window and the button and key events go through
    # the X server's test extension, as a user's would. Events are spaced out (see pause) so the
    # toolkit never takes two for an auto-repeat.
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

    @staticmethod
    def pause():
        time.sleep(0.04)

    def wait_exit(self, timeout=60):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the game did not end within %d s" % timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
