"""End-to-end harness: runs the real game binary under a private Xvfb and reads its window.

    with XServer() as x:
        font = Font("data/font.png")
        with Game(x, binary, repo_root) as game:      # fresh working directory with data/font.png
            game.wait_for_log("Main loop.")
            screen = game.wait_screen(font, lambda s: "|" in s.rows[8])
            game.press("l")                              # returns once the game has read the key
            game.close()                                 # WM_DELETE_WINDOW, as a window manager does
            assert game.wait_exit() == 0

A screen is read like a terminal: the window is cut into the 60 x 23 glyph cells of the virtual
screen (at the letter-box's scale and offset) and each cell is matched against the font sheet,
giving its character, colour number and whether it is the dimmed "remembered" variant.

Nothing here waits for time to pass. The game's window answers the window manager's ping
(_NET_WM_PING) in the same event poll that reads its keys, once per pass of its frame loop, and
every pass runs at least one update step and draws before it polls: so when the answer to a ping
sent after a key event comes back, the game has read that event, and each further answer marks at
least one more update step, drawn (Game.wait_steps). A game with nothing on its screen that could
change waits for input instead, and answers there: every step it would run then changes nothing. press() holds a key until an update step has
seen it down and returns once the game has seen it up again, whatever the machine's speed.
Needs python3-xlib (with the XTEST extension), Xvfb and Mesa's software OpenGL.
"""
import datetime
import itertools
import math
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

from Xlib import X, XK, display, error
from Xlib.ext import xtest
from Xlib.protocol import event

from pngread import read_png

RESOLUTION = (480, 345)
CELL = (8, 15)
COLUMNS, ROWS = 60, 23
BACKGROUND = (30, 35, 39)
BAR = (23, 20, 27)
NUM_COLOURS = 7
WATER = 7  # the colour number the reader gives open water's dot (not one of the sheet's seven)
ROCK, SEAWEED = 8, 9  # ... and rock's stipple and seaweed's fronds
# The map's own cells of the sheet: (row, character read, colour number); column 66 holds the
# cell in view, 67 the remembered one.
MAP_CELLS = ((0, ".", WATER), (1, "#", ROCK), (2, "~", SEAWEED))
MAP_COLUMNS = ((66, False), (67, True))
SAVE_FILE = "murkshoal.sav"
SAVE_SIZE = 1393344

_STRIP = 32  # rows of pixels per GetImage request
# How long a wait for a state may take before the test fails: generous, since a sanitizer build on
# a busy machine may run ten times slower than a Release build on a quiet one. A passing test never
# waits this long; only a failing one does.
TIMEOUT = 30
_LOG_LINE = re.compile(r"^\s*(\S+):(\d+)  (.*)$")


def picture_box(width, height):
    """(left, top, width, height) of the picture of the virtual screen in a window of that size, as
    the game lays it out: as large as fits keeping its shape, centred, filling the window's width
    or height (the other side rounded down), or at the whole scale below where that falls short by
    a glyph pixel or less; nothing (a width of 0) in a window smaller than one screen."""
    rx, ry = RESOLUTION
    if width < rx or height < ry:
        return width // 2, height // 2, 0, 0
    if width * ry <= height * rx:
        w, h = width, width * ry // rx
    else:
        w, h = height * rx // ry, height
    scale = w // rx
    if w - scale * rx <= scale:  # a whole scale, or one short of filling by a glyph pixel or less
        w, h = rx * scale, ry * scale
    return (width - w) // 2, (height - h) // 2, w, h


def centre_pixel(start, size, count, virtual):
    """The window pixel, along one axis, whose centre shows the middle of virtual pixel `virtual`
    of `count`, in a picture `size` pixels long from `start`: at a whole scale the middle of its
    square, between whole scales the middle of its block, never one of its blended edges once the
    scale is 2 or more."""
    return start + ((2 * virtual + 1) * size) // (2 * count)


def scale_of(width, height):
    """The scale the picture shows at in a window of that size (0 when nothing shows)."""
    return picture_box(width, height)[2] / RESOLUTION[0]


def daily_seed(day):
    """The seed of a datetime.date's daily sea, computed from the function src/sys/daily.h documents."""
    x = 0xDA170000 | (day - datetime.date(1970, 1, 1)).days
    x ^= x >> 16
    x = (x * 0x7FEB352D) & 0xFFFFFFFF
    x ^= x >> 15
    x = (x * 0x846CA68B) & 0xFFFFFFFF
    x ^= x >> 16
    return x


def expect(condition, message):
    """Fails the test with `message` unless `condition` holds."""
    if not condition:
        raise AssertionError(message)


def poll(predicate, timeout, interval=0.05, what="condition"):
    """Calls predicate until it returns something true; returns it or raises TimeoutError."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def wait_for_screen(read, predicate, timeout=TIMEOUT):
    """Calls read() until predicate(screen) holds and returns that screen; a timeout's error shows
    the last screen read."""
    last = [None]

    def look():
        last[0] = read()
        return last[0] if predicate(last[0]) else None

    try:
        return poll(look, timeout, what="the expected screen")
    except TimeoutError as e:
        raise TimeoutError(f"{e}; last screen:\n{last[0].text() if last[0] else '(none)'}") from None


def run_tests(tests, ctx, wanted, kind):
    """Runs each registered (name, function) whose name contains one of `wanted` (every one when
    it is empty; a wanted "=NAME" takes that test alone), one line each; returns the exit status (1
    when any failed, or when nothing was run). A test's failure is reported and the run goes on."""
    passed = failed = 0
    started = time.monotonic()
    for name, function in tests:
        if wanted and not any(name == w[1:] if w.startswith("=") else w in name for w in wanted):
            continue
        t0 = time.monotonic()
        try:
            function(ctx)
            detail = None
        except Exception:
            detail = traceback.format_exc()
        took = time.monotonic() - t0
        if detail is not None:
            failed += 1
            print(f"FAIL  {name} ({took:.1f} s)\n{detail}")
        else:
            passed += 1
            print(f"ok    {name} ({took:.1f} s)")
        sys.stdout.flush()
    print(f"{kind} run took {time.monotonic() - started:.1f} s")
    print(f"{passed} passed, {failed} failed")
    if passed + failed == 0:
        print(f"no {kind} test is named {' or '.join(wanted)}")
        return 1
    return 1 if failed else 0


def list_tests(tests):
    """Prints the registered tests' names, one a line: the build makes a test of each."""
    for name, _ in tests:
        print(name)
    return 0


# ---- the X server ------------------------------------------------------------------------------

class XServer:
    """A private Xvfb on a free display number (chosen by Xvfb itself through -displayfd)."""

    def __init__(self, width=2048, height=1200):
        self.size = (width, height)
        self.process = None
        self.name = None
        self.display = None
        self._tokens = itertools.count(1)  # the ping's timestamp field, to tell its answer apart

    def ping(self, window, died, deadline):
        """Sends window a _NET_WM_PING and returns True once its answer comes back, or False as
        soon as died() says the program has exited; raises TimeoutError after `deadline`
        (a time.monotonic() value)."""
        d = self.display
        protocols, ping = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("_NET_WM_PING")
        token = next(self._tokens) & 0xFFFFFFFF
        message = event.ClientMessage(window=window, client_type=protocols,
                                      data=(32, [ping, token, window.id, 0, 0]))
        # A window already gone (the key closed the game) is no error: died() tells.
        window.send_event(message, event_mask=X.NoEventMask, onerror=error.CatchError())
        d.flush()
        while True:
            while d.pending_events():
                answer = d.next_event()
                if answer.type == X.ClientMessage and answer.client_type == protocols and \
                        answer.data[1][0] == ping and answer.data[1][1] == token:
                    return True
            if died():
                return False
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the game did not answer a ping: its frame loop is stuck")
            select.select([d.fileno()], [], [], min(left, 0.1))

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        self.display = display.Display(self.name)
        if not self.display.has_extension("XTEST"):
            raise RuntimeError("the X server has no XTEST extension")
        # The game answers a ping by sending it to the root window, for the window manager's
        # substructure masks: selecting one of them on the root receives the answers.
        self.display.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        # A key held while a slow game reads it must not repeat.
        self.display.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)
        self.display.sync()
        return self

    def __exit__(self, *exc):
        if self.display is not None:
            self.display.close()
        if self.process is not None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()

    def autorepeat(self, on):
        """The server's repeat of held keys on or off (off as the server starts: a key held while a
        slow game reads it must not repeat)."""
        self.display.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOn if on else X.AutoRepeatModeOff)
        self.display.sync()

    def remap(self, keysyms):
        """A layout of the keyboard's own for as long as the context lasts: {keycode: (keysym name
        unshifted, keysym name with Shift)}, each key keeping its place (its XKB key name), as a
        player's layout puts other letters on the same keys.

            with x.remap({game.keycode("w"): ("z", "Z")}):   # the key of a US w types z"""
        server = self

        class Remapped:
            def __enter__(self):
                d = server.display
                first = d.display.info.min_keycode
                count = d.display.info.max_keycode - first + 1
                self.saved = [list(entry) for entry in d.get_keyboard_mapping(first, count)]
                mapping = [list(entry) for entry in self.saved]
                for code, (plain, shifted) in keysyms.items():
                    entry = mapping[code - first]
                    syms = [XK.string_to_keysym(plain), XK.string_to_keysym(shifted)]
                    mapping[code - first] = syms + [0] * (len(entry) - 2)
                d.change_keyboard_mapping(first, mapping)
                d.sync()
                self.first = first
                return self

            def __exit__(self, *exc):
                server.display.change_keyboard_mapping(self.first, self.saved)
                server.display.sync()

        return Remapped()

    def environment(self):
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(DISPLAY=self.name, LIBGL_ALWAYS_SOFTWARE="1")
        return env


# ---- the sanitizer build ---------------------------------------------------------------------------

_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
_DRIVER_DIRS = ["/usr/lib/x86_64-linux-gnu/dri", "/usr/lib64/dri", "/usr/lib/dri"]
_asan_runtime = {}


def _asan_runtime_of(binary):
    """The AddressSanitizer runtime the binary is linked with, or None for an ordinary build."""
    if binary not in _asan_runtime:
        found = None
        try:
            out = subprocess.run(["ldd", binary], capture_output=True, text=True, timeout=10).stdout
            match = re.search(r"^\s*libasan\.so\S*\s+=>\s+(\S+)", out, re.M)
            found = match.group(1) if match else None
        except (OSError, subprocess.SubprocessError):
            pass
        _asan_runtime[binary] = found
    return _asan_runtime[binary]


def sanitizer_environment(binary, env):
    """env for running binary: unchanged for an ordinary build. For an AddressSanitizer build, leak
    checking with the system-library suppressions of lsan.supp, and Mesa's software driver loaded
    for the whole run (after the sanitizer runtime, which must come first), so that the blocks its
    globals hold are still seen as reachable at exit."""
    runtime = _asan_runtime_of(binary)
    if runtime is None:
        return env
    env = dict(env)
    preload = [runtime] + [os.path.join(d, "swrast_dri.so") for d in _DRIVER_DIRS
                           if os.path.exists(os.path.join(d, "swrast_dri.so"))][:1]
    env["LD_PRELOAD"] = " ".join(preload + ([env["LD_PRELOAD"]] if env.get("LD_PRELOAD") else []))
    env["ASAN_OPTIONS"] = ":".join(filter(None, ["detect_leaks=1", env.get("ASAN_OPTIONS")]))
    env["LSAN_OPTIONS"] = ":".join(filter(None, [f"suppressions={_SUPPRESSIONS}", "print_suppressions=0",
                                                 env.get("LSAN_OPTIONS")]))
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    return env


# ---- the font sheet and the screen reader --------------------------------------------------------

class Font:
    """The glyph masks and the fourteen text colours of the font sheet."""

    def __init__(self, path):
        width, _, rows = read_png(path)
        self.glyphs = {}  # mask (tuple of 120 bools) -> character
        for code in range(32, 128):
            col, row = (code - 32) % 32, (code - 32) // 32
            mask = tuple(rows[row * CELL[1] + y][((col * CELL[0]) + x) * 4 + 3] > 0
                         for y in range(CELL[1]) for x in range(CELL[0]))
            self.glyphs.setdefault(mask, chr(code))  # blank glyphs all read as a space
        self.colours = {}  # rgb -> (colour number, remembered)
        for colour in range(NUM_COLOURS):
            for remembered in (False, True):
                rgb = self._first_opaque(rows, width, 3 * colour, 32 if remembered else 0)
                self.colours[rgb] = (colour, remembered)
        # The map's cells: open water's dot reads as '.', rock as '#' and seaweed as '~', each in a
        # colour number of its own, dimmer when remembered. They must match no glyph and no text
        # colour, or the reader (and a player) would take them for one.
        text_glyphs, text_colours = set(self.glyphs), set(self.colours)
        for row, char, colour in MAP_CELLS:
            for col, remembered in MAP_COLUMNS:
                cell = [tuple(rows[row * CELL[1] + y][(col * CELL[0] + x) * 4:(col * CELL[0] + x) * 4 + 4])
                        for y in range(CELL[1]) for x in range(CELL[0])]
                mask = tuple(px[3] > 0 for px in cell)
                rgb = next(px[:3] for px in cell if px[3] == 255)
                if mask in text_glyphs or rgb in text_colours:
                    raise ValueError(f"the sheet's {char!r} map cell looks like a glyph or a text colour")
                self.glyphs[mask] = char
                self.colours[rgb] = (colour, remembered)

    @staticmethod
    def _first_opaque(rows, width, cell_row, first_col):
        for y in range(cell_row * CELL[1], (cell_row + 3) * CELL[1]):
            for x in range(first_col * CELL[0], min(width, (first_col + 32) * CELL[0])):
                px = rows[y][x * 4:x * 4 + 4]
                if px[3] == 255:
                    return tuple(px[:3])
        raise ValueError("a colour block of the font sheet is empty")


class Screen:
    """The virtual screen as text: rows[y][x] is a character ('?' for an unknown cell),
    colours[y][x] its colour number (-1 for a blank cell or a colour not in the sheet; WATER for
    open water's dot, read as '.'), remembered[y][x] True for the dimmed glyphs of remembered map
    cells."""

    def __init__(self, rows, colours, remembered, mixed=None):
        self.rows, self.colours, self.remembered = rows, colours, remembered
        # mixed[y][x]: the cell shows ink of more than one colour (one glyph showing through another)
        self.mixed = mixed or [[False] * COLUMNS for _ in rows]

    def text(self):
        return "\n".join(self.rows)

    def water(self, row, column):
        """'view', 'remembered' or None: what open water's dot says of the cell."""
        if self.colours[row][column] != WATER:
            return None
        return "remembered" if self.remembered[row][column] else "view"

    # A message drawn over a map glyph of its own colour (the rock's azure, say) leaves a cell that
    # matches no single glyph; the reader gives "?" there, and the text queries let it stand for
    # any character.
    @staticmethod
    def _matches(line, column, text, blank_is_wild):
        if column + len(text) > len(line):
            return False
        for i, ch in enumerate(text):
            seen = line[column + i]
            if seen == "?" or seen == ch or (blank_is_wild and ch == " "):
                continue
            return False
        return True

    def find(self, needle):
        """(row, column) of the first occurrence of needle, or None; as in shows(), a space in
        needle matches anything."""
        for y, line in enumerate(self.rows):
            for x in range(len(line) - len(needle) + 1):
                if self._matches(line, x, needle, True):
                    return y, x
        return None

    def shows(self, row, column, text):
        """True when the non-space characters of text stand at (row, column) onwards; a space in
        text matches anything, since a space drawn over another glyph leaves that glyph visible."""
        return self._matches(self.rows[row], column, text, True)

    def __eq__(self, other):
        return isinstance(other, Screen) and (self.rows, self.colours) == (other.rows, other.colours)

    def __repr__(self):
        return "Screen(\n" + self.text() + "\n)"


class Picture:
    """A screenshot of a window: pixel(x, y) gives (r, g, b). The data is 4 bytes a pixel, as the X
    server's byte order lays them out, or RGBA (byte_order None) as a browser's canvas is read."""

    def __init__(self, width, height, data, byte_order=None):
        self.width, self.height, self.data = width, height, data
        if byte_order is None:
            self._rgb_at = (0, 1, 2)
        else:
            self._rgb_at = (2, 1, 0) if byte_order == X.LSBFirst else (1, 2, 3)

    def laid_out(self):
        """(left, top, width, height) of the virtual screen's picture in this one: as the game lays
        it out in a window of this size, or `layout` where it was given (a canvas is the picture
        itself)."""
        return getattr(self, "layout", None) or picture_box(self.width, self.height)

    def pixel(self, x, y):
        at = (y * self.width + x) * 4
        r, g, b = self._rgb_at
        return self.data[at + r], self.data[at + g], self.data[at + b]

    def read_screen(self, font):
        """The screen as text, each virtual pixel read at the centre of what shows it: at a whole
        scale or, between whole scales, at 2 or more (where each virtual pixel keeps a pixel of its
        own colour at its middle)."""
        left, top, w, h = self.laid_out()
        if w == 0:
            raise ValueError("the window is smaller than the virtual screen")
        if w % RESOLUTION[0] != 0 and w < 2 * RESOLUTION[0]:
            raise ValueError(f"the picture shows at {w / RESOLUTION[0]:.2f}: a scale between 1 and 2 blends pixels "
                             "that a screen reader would need whole")
        xs = [centre_pixel(left, w, RESOLUTION[0], x) for x in range(RESOLUTION[0])]
        ys = [centre_pixel(top, h, RESOLUTION[1], y) for y in range(RESOLUTION[1])]
        rows, colours, remembered, mixed = [], [], [], []
        for cy in range(ROWS):
            line, line_colours, line_remembered, line_mixed = [], [], [], []
            for cx in range(COLUMNS):
                pixels = [self.pixel(xs[cx * CELL[0] + x], ys[cy * CELL[1] + y])
                          for y in range(CELL[1]) for x in range(CELL[0])]
                char, rgb = _decode_cell(font, pixels)
                colour, dim = font.colours.get(rgb, (-1, False))
                line.append(char)
                line_colours.append(colour)
                line_remembered.append(dim)
                line_mixed.append(len({p for p in pixels if p != BACKGROUND}) > 1)
            rows.append("".join(line))
            colours.append(line_colours)
            remembered.append(line_remembered)
            mixed.append(line_mixed)
        return Screen(rows, colours, remembered, mixed)


def virtual_pixels(picture):
    """The virtual screen's own pixels, rows of (r, g, b), read from a picture shown at a whole
    scale (each virtual pixel a square of whole pixels)."""
    left, top, w, h = picture.laid_out()
    if w == 0 or w % RESOLUTION[0] != 0:
        raise ValueError(f"the picture shows at {w / RESOLUTION[0]:.2f}, not at a whole scale")
    xs = [centre_pixel(left, w, RESOLUTION[0], x) for x in range(RESOLUTION[0])]
    return [[picture.pixel(x, centre_pixel(top, h, RESOLUTION[1], y)) for x in xs] for y in range(RESOLUTION[1])]


def _taps(size, count, scale):
    """For each of `size` pixels along one axis of a picture reduced from `count` virtual pixels
    drawn at `scale`: the two virtual pixels the linear filter mixes at its centre and the weight of
    the second, as OpenGL and a canvas sample a texture (texel centres at half texels)."""
    texels = count * scale
    taps = []
    for x in range(size):
        p = (x + 0.5) * texels / size - 0.5
        first = math.floor(p)
        a, b = min(max(first, 0), texels - 1), min(max(first + 1, 0), texels - 1)
        taps.append((a // scale, b // scale, p - first))
    return taps


# The coarsest weights a linear filter may give its texels: sixteenths (the software renderers
# of headless browsers weigh so; OpenGL drivers by 256ths).
FILTER_STEP = 1 / 16


def compare_reduced(picture, virtual, tolerance=2, row_step=1):
    """Faults of a picture shown between whole scales, against the virtual screen `virtual`
    (virtual_pixels) reduced as the game reduces it: drawn at the next whole scale above and
    reduced with linear filtering. A pixel that shows one virtual pixel alone must have exactly its
    colour (so that strokes stay even and sharp); a pixel at an edge between two (at most one row
    or column at each edge), the linear mix of their colours, to within `tolerance` a channel and
    the filter's coarsest weights (FILTER_STEP). Every `row_step`th row is checked. Returns
    (faults, a few of them described)."""
    left, top, w, h = picture.laid_out()
    scale = w // RESOLUTION[0] + 1
    xtaps, ytaps = _taps(w, RESOLUTION[0], scale), _taps(h, RESOLUTION[1], scale)
    r_at, g_at, b_at = picture._rgb_at
    faults, told = 0, []
    for y in range(0, h, row_step):
        va, vb, fy = ytaps[y]
        upper, lower = virtual[va], virtual[vb]
        start = ((top + y) * picture.width + left) * 4
        data = picture.data[start:start + w * 4]
        for x in range(w):
            xa, xb, fx = xtaps[x]
            got = (data[x * 4 + r_at], data[x * 4 + g_at], data[x * 4 + b_at])
            if va == vb and xa == xb:
                if got != upper[xa]:
                    faults += 1
                    if len(told) < 5:
                        told.append(f"pixel ({left + x}, {top + y}) is {got}, not {upper[xa]}")
                continue
            corners = (upper[xa], upper[xb], lower[xa], lower[xb])
            blended_axes = (xa != xb) + (va != vb)
            want, allowed = [], []
            for c in range(3):
                top_mix = corners[0][c] + (corners[1][c] - corners[0][c]) * fx
                bottom_mix = corners[2][c] + (corners[3][c] - corners[2][c]) * fx
                want.append(top_mix + (bottom_mix - top_mix) * fy)
                spread = max(k[c] for k in corners) - min(k[c] for k in corners)
                allowed.append(tolerance + spread * FILTER_STEP * blended_axes)
            if any(abs(got[c] - want[c]) > allowed[c] for c in range(3)):
                faults += 1
                if len(told) < 5:
                    told.append(f"pixel ({left + x}, {top + y}) of an edge is {got}, not about "
                                f"{tuple(round(v) for v in want)}")
    return faults, told


def _decode_cell(font, pixels):
    """(character, ink colour) of one cell's 8 x 15 pixels; '?' when no glyph fits.

    A glyph drawn over another (a message over the map) leaves its own pixels whole in its own
    colour, so when the cell holds several colours the largest one-colour glyph is the one on top."""
    ink = {rgb for rgb in pixels if rgb != BACKGROUND}
    if not ink:
        return " ", None
    if len(ink) == 1:
        rgb = next(iter(ink))
        return font.glyphs.get(tuple(p != BACKGROUND for p in pixels), "?"), rgb
    best = ("?", None, 0)
    for rgb in ink:
        mask = tuple(p == rgb for p in pixels)
        char = font.glyphs.get(mask)
        if char is not None and sum(mask) > best[2]:
            best = (char, rgb, sum(mask))
    return best[0], best[1]


# ---- the game ------------------------------------------------------------------------------------

class Game:
    """One run of the game binary in a fresh working directory (removed afterwards).

    with_font=False leaves data/font.png out; save=bytes puts a murkshoal.sav in place first."""

    def __init__(self, xserver, binary, repo_root, with_font=True, save=None, workdir=None, args=()):
        self.x, self.binary = xserver, os.path.abspath(binary)
        self.args = list(args)  # command-line arguments
        self.own_dir = workdir is None
        self.dir = workdir or tempfile.mkdtemp(prefix="murkshoal-e2e-")
        if with_font:
            os.makedirs(os.path.join(self.dir, "data"), exist_ok=True)
            shutil.copy(os.path.join(repo_root, "data", "font.png"), os.path.join(self.dir, "data", "font.png"))
        if save is not None:
            with open(self.save_path(), "wb") as f:
                f.write(save)
        # Each run keeps its own log, also when a later run shares the working directory.
        handle, self.log_path = tempfile.mkstemp(prefix="stdout-", suffix=".log", dir=self.dir)
        os.close(handle)
        self.process = None
        self.window = None

    def __enter__(self):
        if self.process is None:
            self.start()
        return self

    def __exit__(self, *exc):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, env=None, stdout=None):
        """Starts the binary; its log goes to the run's log file unless `stdout` says otherwise."""
        with open(self.log_path, "ab") as log:
            env = sanitizer_environment(self.binary, env if env is not None else self.x.environment())
            self.process = subprocess.Popen([self.binary, *self.args], cwd=self.dir, stdout=stdout if stdout is not None else log,
                                            stderr=subprocess.STDOUT, env=env)
        return self

    # -- the log
    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def messages(self):
        """The message texts of the log lines, in order (source file and line stripped)."""
        found = []
        for line in self.log().splitlines():
            match = _LOG_LINE.match(line)
            if match:
                found.append(match.group(3))
        return found

    def wait_for_log(self, message, timeout=TIMEOUT):
        return poll(lambda: message in self.messages() or self._died(), timeout, what=f"log line {message!r}") \
            and message in self.messages()

    def _died(self):
        return self.process.poll() is not None

    # -- the window
    def find_window(self, timeout=TIMEOUT):
        """The game's top-level window (matched by its _NET_WM_PID), once it is viewable."""
        d = self.x.display
        pid_atom = d.intern_atom("_NET_WM_PID")

        def look():
            if self._died():
                raise RuntimeError(f"the game exited with status {self.process.returncode}:\n{self.log()}")
            for child in d.screen().root.query_tree().children:
                try:
                    prop = child.get_full_property(pid_atom, X.AnyPropertyType)
                    if prop and prop.value[0] == self.process.pid and \
                            child.get_attributes().map_state == X.IsViewable:
                        return child
                except error.BadWindow:
                    continue
            return None

        self.window = poll(look, timeout, what="the game window")
        return self.window

    def title(self):
        return self.window.get_wm_name()

    def client_size(self):
        geometry = self.window.get_geometry()
        return geometry.width, geometry.height

    def resize(self, width, height):
        self.window.configure(width=width, height=height)
        self.x.display.sync()

    def picture(self):
        width, height = self.client_size()
        # In strips: python3-xlib takes seconds over one reply of several megabytes. The server is
        # held meanwhile, so that a frame the game puts up between two strips cannot tear the read.
        d = self.x.display
        d.grab_server()
        try:
            strips = [self.window.get_image(0, y, width, min(_STRIP, height - y), X.ZPixmap, 0xFFFFFFFF).data
                      for y in range(0, height, _STRIP)]
        finally:
            d.ungrab_server()
            d.flush()
        return Picture(width, height, b"".join(strips), self.x.display.display.info.image_byte_order)

    def screen(self, font):
        return self.picture().read_screen(font)

    def wait_screen(self, font, predicate, timeout=TIMEOUT):
        """Reads the screen until predicate(screen) holds; returns that screen."""
        return wait_for_screen(lambda: self.screen(font), predicate, timeout)

    # -- keeping step with the game
    def wait_steps(self, steps=1, timeout=TIMEOUT):
        """Returns True once the game has read every key and window event sent before the call and
        then run at least `steps` update steps and drawn the frame after them (a screenshot taken
        now shows it); False when the game exited meanwhile (a key that closes it)."""
        deadline = time.monotonic() + timeout
        # The first answer: the events are read. Each one after it: one more pass of the frame
        # loop, which runs one update step or more and draws before it polls again.
        for _ in range(steps + 1):
            if not self.x.ping(self.window, self._died, deadline):
                return False
        return True

    # -- input and closing
    def press(self, key, hold=None, timeout=TIMEOUT):
        """Presses and releases one key, given by its X keysym name ('l', 'F1', 'Escape', ...) or
        its keycode.

        The key is held until the game has read it down, and released until two more update steps
        have run (one plays the press, the next rests): each press is one key press to the game,
        and its effect on the step that played it is on the screen when press() returns. False
        when the game exited on the key. `hold` is ignored (kept for callers written when a press
        was timed)."""
        d = self.x.display
        keycode = key if isinstance(key, int) else self.keycode(key)
        self.window.set_input_focus(X.RevertToParent, X.CurrentTime, onerror=error.CatchError())
        xtest.fake_input(d, X.KeyPress, keycode)
        d.sync()
        seen = self.wait_steps(1, timeout)
        xtest.fake_input(d, X.KeyRelease, keycode)
        d.sync()
        return seen and self.wait_steps(2, timeout)

    def keycode(self, key):
        """The keycode of an X keysym name ('l', 'Down', 'question', ...) in the server's layout."""
        keycode = self.x.display.keysym_to_keycode(XK.string_to_keysym(key))
        if keycode == 0:
            raise ValueError(f"no keycode for {key!r}")
        return keycode

    def key_down(self, key):
        """Puts a key down (an X keysym name or a keycode) and leaves it down: with the server's
        autorepeat on (autorepeat()), the server repeats it as a held key."""
        d = self.x.display
        self.window.set_input_focus(X.RevertToParent, X.CurrentTime, onerror=error.CatchError())
        xtest.fake_input(d, X.KeyPress, key if isinstance(key, int) else self.keycode(key))
        d.sync()

    def key_up(self, key):
        d = self.x.display
        xtest.fake_input(d, X.KeyRelease, key if isinstance(key, int) else self.keycode(key))
        d.sync()

    def send_keys(self, keys, apart_ms=0, shift=False):
        """Presses and releases each key of `keys` (X keysym names or keycodes), each press
        `apart_ms` milliseconds after the last as the server plays them (XTEST's delay), with Shift
        held throughout when `shift`; returns once the game has read every one of them (the
        presses may still wait their turn in the game's queue)."""
        d = self.x.display
        self.window.set_input_focus(X.RevertToParent, X.CurrentTime, onerror=error.CatchError())
        shift_code = self.keycode("Shift_L")
        if shift:
            xtest.fake_input(d, X.KeyPress, shift_code)
        for key in keys:
            code = key if isinstance(key, int) else self.keycode(key)
            xtest.fake_input(d, X.KeyPress, code, time=apart_ms)
            xtest.fake_input(d, X.KeyRelease, code)
        if shift:
            xtest.fake_input(d, X.KeyRelease, shift_code)
        d.sync()
        return self.wait_steps(1)

    def press_until(self, font, key, predicate, timeout=TIMEOUT):
        """Presses key, then reads the screen until predicate(screen) holds; returns that screen."""
        self.press(key, timeout=timeout)
        return self.wait_screen(font, predicate, timeout)

    def settled_screen(self, font, steps=1):
        """The screen once the game has run `steps` more update steps: for checking that something
        did not happen (a key that must change nothing), which no wait for a state can show."""
        self.wait_steps(steps)
        return self.screen(font)

    def move_mouse(self, column, row):
        """Puts the pointer on the middle of the virtual screen's cell (column, row)."""
        d = self.x.display
        width, height = self.client_size()
        left, top, w, h = picture_box(width, height)
        origin = self.window.translate_coords(d.screen().root, 0, 0)
        x = -origin.x + centre_pixel(left, w, RESOLUTION[0], column * CELL[0] + CELL[0] // 2)
        y = -origin.y + centre_pixel(top, h, RESOLUTION[1], row * CELL[1] + CELL[1] // 2)
        xtest.fake_input(d, X.MotionNotify, x=x, y=y)
        d.sync()

    def click(self, column, row, timeout=TIMEOUT):
        """Clicks the left button on the middle of the virtual screen's cell (column, row) and
        returns once the game has read the click and run an update step after it (False when the
        game exited meanwhile)."""
        self.move_mouse(column, row)
        d = self.x.display
        xtest.fake_input(d, X.ButtonPress, 1)
        xtest.fake_input(d, X.ButtonRelease, 1)
        d.sync()
        return self.wait_steps(2, timeout)

    def close(self):
        """Asks the window to close the way a window manager does (WM_DELETE_WINDOW)."""
        d = self.x.display
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        message = event.ClientMessage(window=self.window, client_type=protocols,
                                      data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        self.window.send_event(message, event_mask=X.NoEventMask)
        d.sync()

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"the game did not exit within {timeout} s") from None

    # -- files and resources
    def save_path(self):
        return os.path.join(self.dir, SAVE_FILE)

    def cpu_seconds(self):
        """User plus system CPU time the game has used so far."""
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def save_image(magic=0xF4CA, version=0, size=SAVE_SIZE):
    """A save file: the 4-byte little-endian size, then a record of zeros with magic and version."""
    record = bytearray(size)
    record[0:4] = magic.to_bytes(2, "little") + version.to_bytes(2, "little")
    return size.to_bytes(4, "little") + bytes(record)
