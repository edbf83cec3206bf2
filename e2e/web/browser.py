"""The browser side of the web end-to-end tests: the page's folder served on a free local port, and
Chromium driven through driver.mjs (playwright-core under Node), one JSON request a line.

    with Server(page_dir) as server, Driver() as driver:
        with Profile(driver) as profile:               # a fresh profile folder: fresh storage
            tab = profile.tab(server.url("index.html"))
            tab.wait_ready()
            screen = tab.wait_screen(font, is_title)   # the canvas read by the desktop's reader
            tab.press("l")                             # returns once the game has read the key

Like the desktop harness, nothing here waits for time: a key press or a touch returns once the
page's update steps have seen it down and up (window.murkshoal.steps), or once the page sleeps
(window.murkshoal.asleep: it pauses its frames while nothing on its screen can change until the
next input, which wakes it at once); the other waits poll a state (the screen, the console, a
control's text) until it holds or TIMEOUT runs out.

    with Profile(driver, "phone") as profile:        # a phone: touch only, no keyboard
        tab = profile.tab(server.url("index.html"))
        tab.tap("#bar button[data-label=dive]")      # returns once the game has read it
        tab.swipe(*tab.cell_point(30, 10), 40, 0)    # a swipe to the right across the picture
"""
import base64
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from harness import CELL, RESOLUTION, TIMEOUT, Picture, centre_pixel, poll, wait_for_screen  # noqa: E402

_LOG_LINE = re.compile(r"^\s*(\S+):(\d+)  (.*)$")

# Every entry of the page's IndexedDB (its file system's copy, one entry a path: a file's entry
# holds its bytes, a folder's none), read apart from the page: {path: base64 or null}.
_STORED_FILES = """new Promise((resolve, reject) => {
  const open = indexedDB.open(%s);
  open.onerror = () => reject(open.error);
  open.onsuccess = () => {
    const db = open.result;
    if (!db.objectStoreNames.contains('FILE_DATA')) { db.close(); resolve({}); return; }
    const found = {};
    const walk = db.transaction('FILE_DATA', 'readonly').objectStore('FILE_DATA').openCursor();
    walk.onerror = () => reject(walk.error);
    walk.onsuccess = () => {
      const at = walk.result;
      if (!at) { db.close(); resolve(found); return; }
      const bytes = at.value.contents;
      let text = null;
      if (bytes) {
        text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        text = btoa(text);
      }
      found[at.key] = text;
      at.continue();
    };
  };
})"""


class DriverError(RuntimeError):
    """A request the browser could not carry out (a wait that ran out, a control not there)."""


class Server:
    """The page's folder served read-only by Python's static file server on a free port."""

    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.process = None
        self.port = None

    def __enter__(self):
        if not os.path.isfile(os.path.join(self.folder, "index.html")):
            raise FileNotFoundError(f"{self.folder} holds no index.html: build the page first (scripts/web --build-only)")
        # Port 0: the server picks a free port and says which on its first line.
        self.process = subprocess.Popen(
            [sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", self.folder],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"port (\d+)", line)
        if not match:
            self.process.kill()
            raise RuntimeError(f"the static server did not start: {line!r}")
        self.port = int(match.group(1))
        return self

    def url(self, path=""):
        return f"http://127.0.0.1:{self.port}/{path}"

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()


class Driver:
    """One Node process running driver.mjs, which runs Chromium."""

    def __init__(self):
        self.process = None
        self._ids = 0

    def __enter__(self):
        self.process = subprocess.Popen(["node", os.path.join(HERE, "driver.mjs")], cwd=HERE,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        return self

    def __exit__(self, *exc):
        try:
            self.process.stdin.write(json.dumps({"op": "quit"}) + "\n")
            self.process.stdin.close()
            self.process.wait(TIMEOUT)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()

    def call(self, op, timeout=TIMEOUT, **arguments):
        """Carries out one request and returns its value; raises DriverError when it failed."""
        self._ids += 1
        request = dict(arguments, id=self._ids, op=op, timeout=timeout)
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        # Every request bounds its own waits by `timeout`; this bound is for a driver that hangs.
        deadline = time.monotonic() + timeout + TIMEOUT
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise DriverError(f"the browser driver did not answer {op!r}")
            line = self.process.stdout.readline()
            if not line:
                raise DriverError(f"the browser driver exited (status {self.process.wait()}) during {op!r}")
            answer = json.loads(line)
            if answer.get("id") == self._ids:
                break
        if not answer["ok"]:
            raise DriverError(f"{op}: {answer['error']}")
        return answer.get("value")  # an undefined value (a call that returns nothing) has no key


class Profile:
    """A browser on a profile folder of its own, removed afterwards: its storage starts empty, and
    its tabs share it as tabs of one browser do. `device` names its window (chromium.mjs, DEVICES)."""

    def __init__(self, driver, device="desktop"):
        self.driver = driver
        self.device = device
        self.folder = tempfile.mkdtemp(prefix="murkshoal-web-")
        self.id = None

    def __enter__(self):
        self.id = self.driver.call("context", profile=self.folder, device=self.device)
        return self

    def __exit__(self, *exc):
        try:
            if self.id is not None:
                self.driver.call("closeContext", context=self.id)
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)

    def tab(self, url):
        return Tab(self.driver, self.driver.call("page", context=self.id, url=url))


class Tab:
    """One page of the game."""

    def __init__(self, driver, page):
        self.driver, self.page = driver, page

    def _call(self, op, **arguments):
        return self.driver.call(op, page=self.page, **arguments)

    # -- the page's own state
    def state(self):
        """window.murkshoal ({steps, frames, ready}), or None before the page made it."""
        return self._call("state")

    def wait_ready(self, timeout=TIMEOUT):
        return poll(lambda: (self.state() or {}).get("ready"), timeout, what="window.murkshoal.ready")

    def wait_steps(self, steps=1, timeout=TIMEOUT):
        """Returns once `steps` more update steps have run and been drawn."""
        self._call("steps", steps=steps, timeout=timeout)

    def reload(self):
        self._call("reload")

    def close(self):
        self._call("closePage")

    # -- the console
    def console(self, start=0):
        """The console lines from the `start`th on, across reloads."""
        return self._call("console", **{"from": start})["lines"]

    def errors(self):
        """Uncaught page errors and crashes so far."""
        return self._call("console")["errors"]

    def messages(self, start=0):
        """The log lines' message texts, in order, from the `start`th line on (the desktop log's
        source file and line stripped where a line carries them)."""
        found = []
        for line in self.console(start):
            match = _LOG_LINE.match(line)
            found.append(match.group(3) if match else line.strip())
        return found

    def wait_for_log(self, message, start=0, timeout=TIMEOUT):
        return poll(lambda: message in self.messages(start), timeout, what=f"console line {message!r}")

    # -- the canvas
    def picture(self, selector="#screen"):
        shot = self._call("canvas", selector=selector)
        picture = Picture(shot["width"], shot["height"], base64.b64decode(shot["rgba"]))
        picture.box = shot["box"]
        # The canvas is the picture, with no margins of its own: laid out over all of it.
        picture.layout = (0, 0, shot["width"], shot["height"])
        return picture

    def screen(self, font):
        return self.picture().read_screen(font)

    def wait_screen(self, font, predicate, timeout=TIMEOUT):
        """Reads the canvas until predicate(screen) holds; returns that screen."""
        return wait_for_screen(lambda: self.screen(font), predicate, timeout)

    def settled_screen(self, font, steps=1):
        """The screen once `steps` more update steps have run: for checking that something did not
        happen."""
        self.wait_steps(steps)
        return self.screen(font)

    # -- input and the controls
    def press(self, key, timeout=TIMEOUT, unread=False):
        """One key press (a playwright key name: "l", "ArrowUp", "?", "Escape", "Space"), held
        until an update step has read it down and released until two more have read it up; with
        `unread`, pressed and let go at once, for a page whose program does not run."""
        self._call("press", key=key, timeout=timeout, unread=unread)

    def press_until(self, font, key, predicate, timeout=TIMEOUT):
        self.press(key, timeout)
        return self.wait_screen(font, predicate, timeout)

    def keys(self, events):
        """Key events sent as a keyboard sends them (driver.mjs's `keys`): dicts of type, key, code
        and optionally repeat, shiftKey and `after` (milliseconds after the one before). Returns
        once they are sent; the game reads them at its next update steps."""
        self._call("keys", events=events)

    def key_down(self, key):
        """A key (a playwright key name) put down through the browser's keyboard; put down again
        while down, it reaches the page as the browser's repeat of the held key."""
        self._call("keyDown", key=key)

    def key_up(self, key):
        self._call("keyUp", key=key)

    def key_tap(self, key, code, after=0, shift=False):
        """The two events of a key pressed and let go, as keys() takes them."""
        return [{"type": "keydown", "key": key, "code": code, "shiftKey": shift, "after": after},
                {"type": "keyup", "key": key, "code": code, "shiftKey": shift}]

    def click_cell(self, column, row):
        """A left click on the middle of the virtual screen's cell (column, row), as the canvas
        shows it now; returns once two update steps have run after it."""
        box = self.box("#screen")
        w, h = round(box["width"]), round(box["height"])
        x = box["x"] + centre_pixel(0, w, RESOLUTION[0], column * CELL[0] + CELL[0] // 2) + 0.5
        y = box["y"] + centre_pixel(0, h, RESOLUTION[1], row * CELL[1] + CELL[1] // 2) + 0.5
        self._call("mouseClick", x=x, y=y)
        self.wait_steps(2)
        self._call("mouseMove", x=1, y=1)  # off the canvas: the hover says nothing

    def text(self, selector):
        return self._call("text", selector=selector) or ""

    def wait_text(self, selector, predicate, timeout=TIMEOUT):
        """The control's text once predicate(text) holds for a non-empty text."""
        def look():
            text = self.text(selector)
            return text if text and predicate(text) else None

        return poll(look, timeout, what=f"the text of {selector}")

    def box(self, selector):
        return self._call("box", selector=selector)

    def fill(self, selector, value):
        self._call("fill", selector=selector, value=value)

    def click(self, selector):
        self._call("click", selector=selector)

    def download(self, selector, path, touch=False):
        """Clicks the control (taps it, with `touch`), saves the file it hands over to `path`;
        returns its offered name."""
        return self._call("download", selector=selector, path=path, touch=touch)["name"]

    def upload(self, selector, path, tap=None):
        """Gives the file input `selector` the file; with `tap`, through the chooser that a tap on
        that element opens."""
        self._call("upload", selector=selector, path=path, tap=tap)

    # -- touch
    def tap(self, selector):
        """A tap on the element's middle; returns once the page has read it."""
        self._call("touch", selector=selector)

    def tap_at(self, x, y):
        """A tap at (x, y), in CSS pixels; returns once the page has read it."""
        self._call("touch", x=x, y=y)

    def swipe(self, x, y, dx, dy):
        """A finger put down at (x, y) and drawn (dx, dy) CSS pixels across; returns once read."""
        self._call("touch", x=x, y=y, dx=dx, dy=dy)

    def cell_point(self, column, row):
        """The middle of the virtual screen's cell (column, row) on the page, in CSS pixels."""
        box = self.box("#screen")
        scale = box["width"] / RESOLUTION[0]
        return box["x"] + (column * CELL[0] + CELL[0] / 2) * scale, box["y"] + (row * CELL[1] + CELL[1] / 2) * scale

    def settle(self, timeout=TIMEOUT):
        """Returns once the page sleeps: nothing on its screen changes until the next input."""
        self._call("settle", timeout=timeout)

    def visible(self, selector):
        return self._call("visible", selector=selector)

    def viewport(self, width=None, height=None):
        """The viewport's size; given a width and a height, the viewport resized to them."""
        if width is None:
            return self._call("viewport")
        return self._call("viewport", width=width, height=height)

    def resize(self, width, height):
        self._call("resize", width=width, height=height)

    def set_quota(self, size):
        """The browser's storage quota for the page, in bytes (through the DevTools protocol)."""
        self._call("quota", bytes=size)

    def screenshot(self, path):
        self._call("screenshot", path=os.path.abspath(path))

    def evaluate(self, expression):
        return self._call("evaluate", expression=expression)

    # -- the page's storage
    def wait_copied(self, timeout=TIMEOUT):
        """Returns once the page copies nothing to the browser's storage and has nothing waiting to
        be copied (window.murkshoal.copying): one frame first (the page woken for it, should it
        sleep), in which the program starts the copy of whatever changed before it."""
        self.evaluate("web.wake()")
        self.wait_steps(1, timeout)
        poll(lambda: (self.state() or {}).get("copying") is False, timeout, what="the copy to the browser's storage")

    def stored_files(self, folder="/murkshoal"):
        """What the browser's storage holds for the page's files under `folder` (its IndexedDB,
        read apart from the page): {path: bytes, or None for a folder}."""
        found = self.evaluate(_STORED_FILES % json.dumps(folder))
        return {path: None if data is None else base64.b64decode(data) for path, data in found.items()}

    def local_item(self, key):
        """The page's localStorage item (None when there is none)."""
        return self.evaluate(f"localStorage.getItem({json.dumps(key)})")

    def set_local_item(self, key, value):
        self.evaluate(f"localStorage.setItem({json.dumps(key)}, {json.dumps(value)})")
