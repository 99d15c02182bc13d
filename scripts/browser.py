"""The browser build's page seen from outside: served on 127.0.0.1, opened in headless Chromium,
driven with real input and read back as screenshots through the DevTools protocol. Shared by
scripts/run-web, scripts/bench and the end-to-end tests in tests/e2e/; import it by putting
scripts/ on sys.path (with sys.dont_write_bytecode set, as for bpgame.py).

Python's standard library alone: the protocol runs over Chromium's --remote-debugging-pipe (the
browser reads commands from its file descriptor 3 and writes replies and events to 4, each message
JSON ended by a NUL byte), so no port is opened and no package is needed. The page is served by
http.server (a file:// page may not load its .wasm). Screenshots come as PNG and are decoded here
into bpgame.Image, so the game's board and panel checks work on them unchanged.

    python3 scripts/browser.py SITE_DIR [SECONDS]   serves SITE_DIR and prints its address
"""

import base64
import fcntl
import select
import functools
import gzip
import http.server
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bpgame  # noqa: E402

Failure = bpgame.Failure


# ---- the page server ----

class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript"})

    def log_message(self, *args):  # requests are not news
        pass

    def end_headers(self):
        # Every test loads the page afresh: nothing from a cache of an earlier build.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


class _CompressingHandler(_QuietHandler):
    """Sends the program's files gzip-compressed, as most hosts do: Content-Encoding gzip and the
    compressed length as Content-Length."""

    def send_head(self):
        path = self.translate_path(self.path)
        if not path.endswith((".wasm", ".js")) or not os.path.isfile(path) or \
                "gzip" not in self.headers.get("Accept-Encoding", ""):
            return super().send_head()
        with open(path, "rb") as f:
            body = gzip.compress(f.read())
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)


class _ExtraHandler(_QuietHandler):
    """Serves the pages of `extra` ({"/name.html": text}) beside the folder's files."""

    extra = {}

    def send_head(self):
        page = self.extra.get(self.path.split("?")[0])
        if page is None:
            return super().send_head()
        body = page.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)


class PageServer:
    """Serves `root` on 127.0.0.1 at a free port (or `port`) from a thread of its own; with
    `compress` the program's files gzip-compressed; `extra` pages ({"/name.html": text}) beside
    the folder's."""

    def __init__(self, root, port=0, compress=False, extra=None):
        base = _CompressingHandler if compress else _QuietHandler
        if extra:
            base = type("_Pages", (_ExtraHandler, base), {"extra": dict(extra)})
        handler = functools.partial(base, directory=root)
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        self._server.daemon_threads = True
        self.url = "http://127.0.0.1:%d/" % self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# ---- PNG (what Page.captureScreenshot gives) ----

def parse_png(blob):
    """A bpgame.Image from an 8-bit, non-interlaced RGB or RGBA PNG (alpha dropped)."""
    if blob[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("not a PNG: %r" % blob[:16])
    pos, idat, header = 8, [], None
    while pos < len(blob):
        length, kind = struct.unpack(">I4s", blob[pos:pos + 8])
        body = blob[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise Failure("PNG of depth %d, colour type %d, interlace %d" % (depth, colour, interlace))
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b, c = prev[i], prev[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    if channels == 4:
        rgb = bytearray()
        for line in rows:
            for i in range(0, stride, 4):
                rgb += line[i:i + 3]
    else:
        rgb = b"".join(bytes(r) for r in rows)
    return bpgame.Image(width, height, bytes(rgb))


# ---- the browser ----

def find_chromium(tabs=False):
    """The headless shell, or with `tabs` the whole browser run headless: only there is a page
    behind another tab hidden (document.visibilityState, no frames)."""
    for name in (("chromium",) if tabs else ("chromium-headless-shell", "chromium")):
        path = shutil.which(name)
        if path:
            return path
    raise Failure("no chromium-headless-shell or chromium on the path")


def chromium_flags(user_data_dir, webgl=True, frame_rate_limit=True):
    """Headless, software WebGL (SwiftShader: no GPU needed), an 800 x 600 view at one device pixel
    per CSS pixel, a fresh profile, and nothing that talks to the network on its own."""
    flags = [
        "--headless", "--remote-debugging-pipe", "--user-data-dir=" + user_data_dir,
        "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
        "--window-size=800,600", "--force-device-scale-factor=1", "--hide-scrollbars",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-default-apps", "--disable-extensions", "--no-first-run",
        "--no-default-browser-check", "--mute-audio", "--disable-breakpad",
        # A page in the background would get its frames throttled.
        "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
    ]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    if not webgl:
        flags += ["--disable-webgl", "--disable-3d-apis"]
    if not frame_rate_limit:
        flags += ["--disable-frame-rate-limit", "--disable-gpu-vsync"]
    return flags


class Browser:
    """Headless Chromium with one page, spoken to over the DevTools pipe.

    Events the page sends (console messages, exceptions) are kept in `console` as (level, text)
    and in `exceptions` as texts.
    """

    def __init__(self, webgl=True, frame_rate_limit=True, size=(800, 600), tabs=False):
        self._profile = tempfile.mkdtemp(prefix="bp-chromium-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        # The browser's ends above 4 first, so that placing them at 3 and 4 in the child never
        # overwrites one with the other.
        high_r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
        high_w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
        os.close(to_browser_r)
        os.close(from_browser_w)

        def child_fds():
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        flags = chromium_flags(self._profile, webgl, frame_rate_limit)
        self._log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([find_chromium(tabs)] + flags + ["about:blank"],
                                     stdin=subprocess.DEVNULL, stdout=self._log,
                                     stderr=self._log, preexec_fn=child_fds, pass_fds=(3, 4))
        os.close(high_r)
        os.close(high_w)
        self._next_id = 0
        self._buffer = b""
        self._events = []
        self.console, self.exceptions = [], []
        self.session = None
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.call("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True}, session=False)
        self.session = attached["sessionId"]
        self.target = target["targetId"]
        for domain in ("Page", "Runtime", "Log"):
            self.call(domain + ".enable")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": size[0], "height": size[1], "deviceScaleFactor": 1, "mobile": False})

    # -- the protocol --

    def _send(self, message):
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._to_browser, data):]

    def _receive(self, deadline):
        while b"\0" not in self._buffer:
            if time.monotonic() > deadline:
                raise Failure("the browser did not answer in time")
            if self.proc.poll() is not None:
                raise Failure("the browser exited with status %d: %s"
                              % (self.proc.returncode, self.log_text()[-2000:]))
            ready, _, _ = select.select([self._from_browser], [], [], 0.5)
            if ready:
                chunk = os.read(self._from_browser, 1 << 20)
                if not chunk:
                    raise Failure("the browser closed its end of the pipe")
                self._buffer += chunk
        message, _, self._buffer = self._buffer.partition(b"\0")
        return json.loads(message)

    def _note(self, event):
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in params["args"])
            self.console.append((params["type"], text))
        elif method == "Runtime.exceptionThrown":
            d = params["exceptionDetails"]
            self.exceptions.append(d.get("exception", {}).get("description", d.get("text")))
        elif method == "Log.entryAdded":
            e = params["entry"]
            self.console.append((e["level"], e.get("text", "")))
        self._events.append(event)

    def call(self, method, params=None, session=True, timeout=60):
        """Sends one command and returns its result; raises Failure with the browser's error."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if isinstance(session, str):  # another target's session (a frame of the page's own)
            message["sessionId"] = session
        elif session and self.session:
            message["sessionId"] = self.session
        self._send(message)
        deadline = time.monotonic() + timeout
        while True:
            reply = self._receive(deadline)
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise Failure("%s: %s" % (method, reply["error"].get("message")))
                return reply.get("result", {})
            self._note(reply)

    def pump(self, seconds=0.0):
        """Takes in the events that arrive within `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            left = max(0.0, deadline - time.monotonic())
            if b"\0" not in self._buffer:
                ready, _, _ = select.select([self._from_browser], [], [], left)
                if not ready:
                    return
                chunk = os.read(self._from_browser, 1 << 20)
                if not chunk:
                    return
                self._buffer += chunk
            while b"\0" in self._buffer:
                message, _, self._buffer = self._buffer.partition(b"\0")
                self._note(json.loads(message))
            if time.monotonic() >= deadline:
                return

    # -- the page --

    def navigate(self, url):
        self.call("Page.navigate", {"url": url})

    def evaluate(self, expression, session=True, context=None):
        """The value of `expression` in the page (or in the execution context `context` of one
        of its frames, frame_context())."""
        params = {"expression": expression, "returnByValue": True}
        if context is not None:
            params["contextId"] = context
        result = self.call("Runtime.evaluate", params, session=session)
        if "exceptionDetails" in result:
            raise Failure("%s raised %s" % (expression, result["exceptionDetails"].get("text")))
        return result["result"].get("value")

    # What Runtime.evaluate answers while the page is between two documents (a reload, a
    # navigation): the question is asked again of the next one.
    NAVIGATING = ("Inspected target navigated or closed", "Execution context was destroyed",
                  "Cannot find context with specified id")

    def wait_until(self, expression, what, timeout=60, session=True):
        """Asks `expression` until it is true. While the page is between documents, or so early
        in a new one that the expression cannot be evaluated yet (no root element, a script not
        run yet), it raises in the page: that counts as not yet, and the last such error is told
        if the time runs out."""
        deadline = time.monotonic() + timeout
        raised = None
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(expression, session)
            except Failure as e:
                if not any(n in str(e) for n in self.NAVIGATING):
                    raised = str(e)
                value = None
            if value:
                return value
            time.sleep(0.05)
        raise Failure("%s did not happen within %d s (title %r%s)"
                      % (what, timeout, self.evaluate("document.title"),
                         "; last: " + raised if raised else ""))

    def frame_context(self, origin, timeout=60):
        """The id of the main execution context of the page's frame from `origin` (an iframe of
        another site), once it exists."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for e in reversed(self._events):
                c = e.get("params", {}).get("context", {})
                if e.get("method") == "Runtime.executionContextCreated" and \
                        c.get("origin") == origin.rstrip("/") and \
                        c.get("auxData", {}).get("isDefault"):
                    return c["id"]
            self.pump(0.1)
        raise Failure("no frame from %s within %d s" % (origin, timeout))

    def screenshot(self, clip=(0, 0, 800, 600)):
        x, y, w, h = clip
        if w <= 0 or h <= 0:  # the browser would never answer
            raise Failure("a screenshot of the empty rectangle %s" % (clip,))
        shot = self.call("Page.captureScreenshot",
                         {"format": "png", "fromSurface": True,
                          "clip": {"x": x, "y": y, "width": w, "height": h, "scale": 1}})
        blob = base64.b64decode(shot["data"])
        pw, ph = struct.unpack(">II", blob[16:24])  # the PNG's own size, in device pixels
        if pw * ph > 500000 and shutil.which(bpgame.CONVERT):  # large: decoded natively
            r = subprocess.run([bpgame.CONVERT, "png:-", "ppm:-"], input=blob,
                               capture_output=True, timeout=120)
            if r.returncode == 0:
                return bpgame.parse_ppm(r.stdout)
        return parse_png(blob)

    def mouse(self, kind, x, y, button="none", buttons=0, clicks=0):
        self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": button,
                                               "buttons": buttons, "clickCount": clicks})

    def key(self, key, code, key_code, kind="both", repeat=False, modifiers=0, text=None):
        """Key down then up (or one of them) of the key with KeyboardEvent.key `key`, .code `code`
        and the legacy key code `key_code` (27 for Escape); `modifiers` held: Alt 1, Ctrl 2,
        Meta 4, Shift 8. With `text` the key types it too (a key press as a keyboard makes it,
        whose default action, such as Space scrolling the page, follows)."""
        params = {"key": key, "code": code, "windowsVirtualKeyCode": key_code,
                  "nativeVirtualKeyCode": key_code, "autoRepeat": repeat,
                  "modifiers": modifiers}
        if kind in ("both", "down"):
            down = dict(params, type="keyDown", text=text) if text else \
                dict(params, type="rawKeyDown")
            self.call("Input.dispatchKeyEvent", down)
        if kind in ("both", "up"):
            self.call("Input.dispatchKeyEvent", dict(params, type="keyUp"))

    def log_text(self):
        """What the browser process wrote to its standard output and error."""
        self._log.seek(0)
        return self._log.read().decode(errors="replace")

    def errors(self):
        """Console errors and uncaught exceptions seen so far."""
        self.pump()
        return [t for level, t in self.console if level in ("error", "assert")] + self.exceptions

    def close(self):
        if self.proc.poll() is None:
            try:
                self.call("Browser.close", session=False, timeout=10)
            except Failure:
                pass
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self._profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# ---- the game's page ----

CANVAS = (800, 600)  # the game's frame in canvas pixels


def canvas_pixels(shot):
    """The 800 x 600 canvas pixels of a screenshot of the canvas's box at any size: the device
    pixel under the middle of each canvas pixel (the shot itself when it is 800 x 600)."""
    cw, ch = CANVAS
    if (shot.width, shot.height) == CANVAS:
        return shot
    xs = [min(shot.width - 1, int((x + 0.5) * shot.width / cw)) * 3 for x in range(cw)]
    rows = []
    for y in range(ch):
        sy = min(shot.height - 1, int((y + 0.5) * shot.height / ch))
        row = memoryview(shot.data)[sy * shot.width * 3:(sy + 1) * shot.width * 3]
        rows.append(bytes(b for i in xs for b in row[i:i + 3]))
    return bpgame.Image(cw, ch, b"".join(rows))

# True once the game's page has left its loading (a page between documents has no root element).
STARTED = ("(function () { var e = document.documentElement;"
           " return !!e && !!e.dataset.state && e.dataset.state !== 'loading'; })()")


class WebGame(bpgame.Screen):
    """The game's page in a Browser, with the interface of bpgame.Game that the end-to-end cases
    use (move, click, key, screenshot, wait_for, wait_for_board, wait_exit, stop), so that the
    Linux cases play it unchanged. The page's root element carries its state: data-state
    "loading", "running", "ended" or "failed", data-why and data-status (the exit status).
    find_window gives the game the focus as a player does, with a click on its "Click to play"
    cover (`focus=False`: the page is left as it came)."""

    poll_seconds = 0.03
    KEYS = {"Escape": ("Escape", "Escape", 27), "space": (" ", "Space", 32)}

    def __init__(self, site, webgl=True, frame_rate_limit=True, page="index.html", tabs=False,
                 server=None):
        self.server = server or PageServer(site)
        self.browser = Browser(webgl=webgl, frame_rate_limit=frame_rate_limit, tabs=tabs)
        self.browser.navigate(self.server.url + page)
        self.window = "page"
        self._held = 0
        self.x = self.y = 0

    # bpgame.Game's interface
    def find_window(self, timeout=60, focus=True):
        self.browser.wait_until(STARTED, "the game starting", timeout)
        self.check_running()
        if focus:
            self.take_focus()
        return self.window

    def take_focus(self):
        """Clicks the middle of the "Click to play" cover and waits for the game to have the
        focus."""
        left, top, width, height = self.browser.evaluate(
            "(function () { var r = document.getElementById('cover').getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height]; })()")
        middle = (left + width / 2, top + height / 2)
        self.browser.mouse("mousePressed", *middle, "left", 1, 1)
        self.browser.mouse("mouseReleased", *middle, "left", 0, 1)
        self.browser.wait_until("document.activeElement === document.getElementById('game')"
                                " && document.getElementById('cover').classList.contains("
                                "'away')", "the game taking the focus", 10)

    def state(self):
        return self.browser.evaluate("document.documentElement.dataset.state")

    def title(self):
        return self.browser.evaluate("document.title")

    def status_text(self):
        return self.browser.evaluate("document.getElementById('status').textContent")

    def check_running(self):
        state = self.state()
        if state != "running":
            raise bpgame.GameExited(self.exit_status(), "the page is %s: %s"
                                    % (state, self.status_text()))

    def exit_status(self):
        code = self.browser.evaluate("document.documentElement.dataset.status")
        try:
            return int(code)
        except (TypeError, ValueError):
            return None

    def stderr_text(self):
        return self.status_text()

    # The page may show the canvas at any place and size: positions are canvas pixels, mapped
    # through the canvas's box (read from the page), and screenshots come back in canvas pixels.

    def canvas_box(self):
        """The game's box on the page in CSS pixels (left, top, width, height) and the page's
        device pixel ratio: the whole frame's, 4:3 (on an upright screen the page shows the
        board and the panel apart; see arrangement())."""
        left, top, width, height, dpr = self.browser.evaluate(
            "(function () { var r = document.getElementById('game').getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height, window.devicePixelRatio]; })()")
        return (left, top, width, height), dpr

    def arrangement(self):
        """The page's arrangement of the frame: {"w", "h", "pieces"}, each piece the frame's
        source rectangle and its place in the game's box (web/index.html)."""
        return self.browser.evaluate("Module.bpArrangement()")

    def to_page(self, x, y, box=None, arrangement=None):
        """The page position (CSS pixels) of the middle of canvas pixel (x, y), through the
        piece of the arrangement that shows it (the first; the whole frame's box when the
        pixel is shown nowhere)."""
        (left, top, width, height), _ = box or self.canvas_box()
        a = arrangement or self.arrangement()
        for sx, sy, sw, sh, dx, dy, dw, dh in a["pieces"]:
            if sx <= x < sx + sw and sy <= y < sy + sh:
                ax, ay = dx + (x + 0.5 - sx) * dw / sw, dy + (y + 0.5 - sy) * dh / sh
                return left + ax * width / a["w"], top + ay * height / a["h"]
        sx, sy, sw, sh, dx, dy, dw, dh = a["pieces"][0]
        ax, ay = dx + (x + 0.5 - sx) * dw / sw, dy + (y + 0.5 - sy) * dh / sh
        return left + ax * width / a["w"], top + ay * height / a["h"]

    def device_shot(self, box=None):
        """A screenshot of the canvas's box in the page's device pixels, with the box it shows."""
        box = box or self.canvas_box()
        (left, top, width, height), dpr = box
        # The box's corners lie on device pixels; CSS layout rounds them to 1/64 px.
        x0, y0 = round(left * dpr) / dpr, round(top * dpr) / dpr
        w, h = round(width * dpr) / dpr, round(height * dpr) / dpr
        return self.browser.screenshot((x0, y0, w, h)), box

    def screenshot(self, box=None):
        """The frame's 800 x 600 pixels as the page shows them: through the pieces of its
        arrangement (black where no piece shows the frame)."""
        a = self.arrangement()
        shot, _ = self.device_shot(box)
        if a["pieces"] == [[0, 0, CANVAS[0], CANVAS[1], 0, 0, CANVAS[0], CANVAS[1]]]:
            return canvas_pixels(shot)
        cw, ch = CANVAS
        frame = bytearray(cw * ch * 3)
        for sx, sy, sw, sh, dx, dy, dw, dh in a["pieces"]:
            for y in range(sy, sy + sh):
                py = min(shot.height - 1,
                         int((dy + (y - sy + 0.5) * dh / sh) * shot.height / a["h"]))
                for x in range(sx, sx + sw):
                    px = min(shot.width - 1,
                             int((dx + (x - sx + 0.5) * dw / sw) * shot.width / a["w"]))
                    at = (py * shot.width + px) * 3
                    frame[(y * cw + x) * 3:(y * cw + x) * 3 + 3] = shot.data[at:at + 3]
        return bpgame.Image(cw, ch, bytes(frame))

    def move(self, x, y):
        self.x, self.y = x, y
        self.browser.mouse("mouseMoved", *self.to_page(x, y), buttons=self._held)
        self.pause()

    def press(self, x, y):
        self.x, self.y = x, y
        self._held = 1
        self.browser.mouse("mousePressed", *self.to_page(x, y), "left", 1, 1)

    def release(self, x, y):
        self.x, self.y = x, y
        self._held = 0
        self.browser.mouse("mouseReleased", *self.to_page(x, y), "left", 0, 1)

    def tap(self, x, y, gesture=False):
        """A tap of one finger on canvas pixel (x, y) (touch emulation on): touch events, with
        the pointer events that come of them; with `gesture` a tap gesture, which the browser
        delivers as touch events alone."""
        px, py = self.to_page(x, y)
        if gesture:
            self.browser.call("Input.synthesizeTapGesture",
                              {"x": px, "y": py, "gestureSourceType": "touch"})
        else:
            point = [{"x": px, "y": py, "id": 1}]
            self.browser.call("Input.dispatchTouchEvent",
                              {"type": "touchStart", "touchPoints": point})
            self.browser.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        self.x, self.y = x, y
        self.pause()

    def click(self, x, y):
        self.move(x, y)
        self.press(x, y)
        self.release(x, y)
        self.pause()

    def key(self, name):
        key, code, key_code = self.KEYS[name]
        self.browser.key(key, code, key_code)
        self.pause()

    @staticmethod
    def pause():
        time.sleep(0.04)

    def wait_exit(self, timeout=60):
        self.browser.wait_until("['ended', 'failed'].indexOf("
                                "document.documentElement.dataset.state) >= 0",
                                "the game ending", timeout)
        return self.exit_status()

    def stop(self):
        self.browser.close()
        self.server.close()


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    seconds = float(argv[2]) if len(argv) == 3 else None
    with PageServer(argv[1]) as server:
        print(server.url, flush=True)
        try:
            if seconds is None:
                while True:
                    time.sleep(3600)
            time.sleep(seconds)
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
