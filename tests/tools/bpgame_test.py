#!/usr/bin/env python3
"""Tests of scripts/bpgame.py's parts that need no X server: the board geometry, PPM reading and
the reading of the panel's frame-rate figure. The window and input parts run in the end-to-end
tests (tests/e2e/), the soak and `make run`."""
import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "scripts"))
import bpgame  # noqa: E402


def black(width=800, height=600):
    return bpgame.Image(width, height, bytearray(width * height * 3))


def paint(image, x, y, pattern, colour=(127, 127, 127)):
    """Sets the pixels marked '#' in pattern (rows of text) with their top-left corner at (x, y)."""
    for j, row in enumerate(pattern):
        for i, mark in enumerate(row):
            if mark == "#":
                k = ((y + j) * image.width + x + i) * 3
                image.data[k:k + 3] = bytes(colour)


ZERO = ["..###...", ".##.##..", "##...##.", "##.#.##.", "##...##.", ".##.##..", "..###..."]
NINE = [".#####..", "##...##.", ".######.", ".....##.", "....##..", ".####..."]


class GeometryTest(unittest.TestCase):
    def test_cells_on_screen(self):
        # (cell, top-left corner of its resting block, its centre)
        table = [((0, 0), (32, 406), (48, 422)), ((11, 11), (406, 32), (422, 48)),
                 ((0, 11), (32, 32), (48, 48)), ((4, 7), (168, 168), (184, 184)),
                 ((5, 7), (202, 168), (218, 184))]
        for cell, origin, centre in table:
            with self.subTest(cell=cell):
                self.assertEqual(bpgame.cell_origin(*cell), origin)
                self.assertEqual(bpgame.cell_centre(*cell), centre)

    def test_board_reads_the_centres_column_by_column(self):
        image = black()
        for n, (c, r) in enumerate(bpgame.cells()):
            x, y = bpgame.cell_centre(c, r)
            image.data[(y * 800 + x) * 3:(y * 800 + x) * 3 + 3] = bytes((c, r, n % 256))
        self.assertEqual(image.board(), [(c, r, n) for n, (c, r) in enumerate(bpgame.cells())])
        self.assertEqual(bpgame.cells()[:2], [(0, 0), (0, 1)])
        self.assertEqual(len(bpgame.cells()), 144)

    def test_a_pulsing_block(self):
        self.assertTrue(bpgame.pulsing((128, 74, 0), (255, 148, 0)))
        self.assertFalse(bpgame.pulsing((100, 58, 0), (255, 148, 0)))  # below half alpha
        self.assertFalse(bpgame.pulsing((128, 128, 0), (255, 148, 0)))  # another colour


class PpmTest(unittest.TestCase):
    def test_round_trip_and_header_spacing(self):
        image = black(3, 2)
        paint(image, 2, 1, ["#"], (1, 2, 3))
        for blob in (image.ppm(), b"P6 3\n\n2  255\n" + bytes(image.data)):
            read = bpgame.parse_ppm(blob)
            self.assertEqual((read.width, read.height), (3, 2))
            self.assertEqual(read.pixel(2, 1), (1, 2, 3))
            self.assertEqual(read.differing_pixels(image), 0)

    def test_refused(self):
        good = black(3, 2).ppm()
        for what, blob in [("short data", good[:-1]), ("ASCII PPM", b"P3\n3 2\n255\n"),
                           ("16-bit samples", b"P6\n3 2\n65535\n" + bytes(36)),
                           ("no header", b""), ("cut header", b"P6\n3 ")]:
            with self.subTest(what):
                with self.assertRaises(bpgame.Failure):
                    bpgame.parse_ppm(blob)

    def test_differing_pixels(self):
        a, b = black(10, 10), black(10, 10)
        paint(b, 1, 1, ["##", "#."])
        self.assertEqual(a.differing_pixels(b), 3)


class FpsFigureTest(unittest.TestCase):
    def panel(self, figures):
        """A panel whose "Selected Block: " line reads 0,0 and whose FPS figure has the glyphs in
        `figures`."""
        image = black()
        zero_x = bpgame.PANEL_LEFT + 8 * len(bpgame.SELECTED_TEXT)
        paint(image, zero_x, bpgame.PANEL_LINES["selected"] + 2, ZERO)
        paint(image, zero_x + 16, bpgame.PANEL_LINES["selected"] + 2, ZERO)
        for n, pattern in enumerate(figures):
            paint(image, bpgame.PANEL_LEFT + 8 * (len(bpgame.FPS_TEXT) + n),
                  bpgame.PANEL_LINES["fps"] + 2, pattern)
        return image

    def test_zero_only_while_the_figure_is_a_lone_zero(self):
        table = [("FPS: 0", self.panel([ZERO]), True), ("FPS: 9", self.panel([NINE]), False),
                 ("FPS: 90", self.panel([NINE, ZERO]), False),
                 ("no panel drawn yet", black(), True)]
        for what, image, zero in table:
            with self.subTest(what):
                self.assertEqual(bpgame.fps_shows_zero(image), zero)


if __name__ == "__main__":
    unittest.main()
