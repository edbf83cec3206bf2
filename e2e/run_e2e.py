#!/usr/bin/env python3
"""End-to-end tests: the real game binary, started as a player would start it, under a private Xvfb.

Usage: run_e2e.py PATH/TO/murkshoal REPO_ROOT [TEST_NAME_SUBSTRING ...]
Prints one line per test and a closing line "N passed, M failed"; exits 1 when any test failed.
"""
import os
import sys

# python3-xlib is a Debian package; when another python3 comes first on PATH, use the system one.
try:
    import Xlib  # noqa: F401
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

import re
import signal
import struct
import subprocess
import tempfile
import time
import traceback
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (BACKGROUND, BAR, COLUMNS, ROWS, SAVE_SIZE, Font, Game, XServer, poll,  # noqa: E402
                     sanitizer_environment, save_image)

BANNER = [
    "   __  __            _      ____  _                 _  ",
    "  |  \\/  |_   _ _ __| | __ / ___|| |__   ___   __ _| | ",
    "  | |\\/| | | | | `__| |/ / \\___ \\| `_ \\ / _ \\ / _` | | ",
    "  | |  | | |_| | |  |   <   ___) | | | | (_) | (_| | | ",
    "  |_|  |_|\\__,_|_|  |_|\\_\\ |____/|_| |_|\\___/ \\__,_|_| ",
]
BANNER_ROW, BANNER_COLUMN = 7, 2


class Context:
    def __init__(self, xserver, binary, root):
        self.x, self.binary, self.root = xserver, binary, root
        self.font = Font(os.path.join(root, "data", "font.png"))

    def game(self, **options):
        return Game(self.x, self.binary, self.root, **options)


# ---- test registry -------------------------------------------------------------------------------

TESTS = []


def test():
    """Registers a test."""
    def register(function):
        TESTS.append((function.__name__, function))
        return function
    return register


# ---- helpers ---------------------------------------------------------------------------------------

def is_title(screen):
    return all(screen.rows[BANNER_ROW + i][BANNER_COLUMN:BANNER_COLUMN + 55] == BANNER[i] for i in range(5))


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def expect_in_order(messages, wanted):
    """Each wanted message appears in the log after the previous one."""
    at = 0
    for text in wanted:
        try:
            at = messages.index(text, at) + 1
        except ValueError:
            raise AssertionError(f"log line {text!r} missing or out of order in:\n" + "\n".join(messages)) from None


def start_on_title(ctx, game):
    game.find_window()
    return game.wait_screen(ctx.font, is_title)


def close_and_wait(game):
    game.close()
    status = game.wait_exit()
    expect(status == 0, f"exit status {status}, log:\n{game.log()}")
    expect(game.messages()[-1] == "Closing.", f"the log does not end with 'Closing.':\n{game.log()}")


def leave_title(ctx, game, title):
    game.press("l")
    return game.wait_screen(ctx.font, lambda s: s != title and not is_title(s))


# ---- tests -----------------------------------------------------------------------------------------

@test()
def window_opens_with_the_title_banner(ctx):
    with ctx.game() as game:
        screen = start_on_title(ctx, game)
        expect(game.title() == "Murk Shoal", f"window title {game.title()!r}")
        expect(game.client_size() == (960, 690), f"client area {game.client_size()}")
        for i in range(5):
            for j, ch in enumerate(BANNER[i]):
                if ch != " ":
                    colour = screen.colours[BANNER_ROW + i][BANNER_COLUMN + j]
                    expect(colour == i + 2, f"banner line {i} drawn in colour {colour}, not {i + 2}")
        others = [y for y in range(ROWS) if not BANNER_ROW <= y < BANNER_ROW + 5 and screen.rows[y].strip()]
        expect(not others, f"rows {others} are not blank on the title screen:\n{screen.text()}")
        expect_in_order(game.messages(), [
            "Starting game.", "Initialize GLFW", "Initialize DevIL", "Loading data/font.png.",
            "No save game found.", "Sizeof GameData 1360kb.", "Main loop."])
        expect(any(re.fullmatch(r"Bound to 0 \(\d+\)", m) for m in game.messages()), "no 'Bound to 0 (n)' line")


@test()
def unmapped_key_stays_on_title_and_mapped_key_leaves(ctx):
    with ctx.game() as game:
        title = start_on_title(ctx, game)
        game.press("F1")
        time.sleep(0.4)  # some twenty update steps
        expect(is_title(game.screen(ctx.font)), "F1 left the title screen")
        leave_title(ctx, game, title)
        close_and_wait(game)


@test()
def resized_window_is_letterboxed_at_scale_3(ctx):
    with ctx.game() as game:
        start_on_title(ctx, game)
        game.resize(1920, 1080)
        # The next frame adapts: the banner is read back at scale 3 from (240, 22).
        poll(lambda: game.client_size() == (1920, 1080), 5, what="the resize")
        game.wait_screen(ctx.font, is_title)
        picture = game.picture()
        # Bars: 240 columns left and right, 22 rows at the top, 23 at the bottom; rows 0 and 22 of
        # the virtual screen are blank on the title, so the screen's edges show the background.
        probes = [((0, 30), BAR), ((239, 30), BAR), ((240, 30), BACKGROUND), ((1679, 30), BACKGROUND),
                  ((1680, 30), BAR), ((1919, 30), BAR), ((300, 0), BAR), ((300, 21), BAR), ((300, 22), BACKGROUND),
                  ((300, 1056), BACKGROUND), ((300, 1057), BAR), ((300, 1079), BAR)]
        wrong = [(xy, picture.pixel(*xy), want) for xy, want in probes if picture.pixel(*xy) != want]
        expect(not wrong, f"letter-box pixels (position, seen, wanted): {wrong}")

        # Smaller than the virtual screen: the scale is 0 and the bars cover the whole window;
        # the picture comes back once the window is large enough again.
        game.resize(400, 300)
        corners = [(0, 0), (399, 0), (200, 150), (0, 299), (399, 299)]
        poll(lambda: game.client_size() == (400, 300) and
             all(game.picture().pixel(*xy) == BAR for xy in corners), 5, what="a window full of bars")
        expect(game.process.poll() is None, "the game stopped while the window was too small")
        game.resize(960, 690)
        game.wait_screen(ctx.font, is_title)
        close_and_wait(game)


@test()
def window_uncovered_by_another_is_drawn_again(ctx):
    # An unchanged frame is not swapped again; the window system's refresh request must still
    # bring the picture back where another window lay over it.
    with ctx.game() as game:
        start_on_title(ctx, game)
        d = ctx.x.display
        screen = d.screen()
        cover = screen.root.create_window(0, 0, 960, 690, 0, screen.root_depth, background_pixel=screen.white_pixel,
                                          override_redirect=True)
        cover.map()
        d.sync()
        time.sleep(0.2)
        cover.destroy()
        d.sync()
        game.wait_screen(ctx.font, is_title, timeout=3)
        close_and_wait(game)


@test()
def close_request_ends_with_status_0(ctx):
    with ctx.game() as game:
        start_on_title(ctx, game)
        close_and_wait(game)


@test()
def closing_with_a_living_diver_writes_the_save(ctx):
    with ctx.game() as game:
        start_on_title(ctx, game)
        close_and_wait(game)
        expect(os.path.exists(game.save_path()), "no murkshoal.sav after closing")
        with open(game.save_path(), "rb") as f:
            data = f.read()
        expect(len(data) == SAVE_SIZE + 4, f"murkshoal.sav is {len(data)} bytes")
        expect(data[:8] == bytes.fromhex("C0421500CAF40000"), f"murkshoal.sav begins {data[:8].hex(' ')}")


@test()
def next_start_restores_the_save(ctx):
    with ctx.game() as first:
        start_on_title(ctx, first)
        close_and_wait(first)
        with ctx.game(workdir=first.dir) as second:
            title = start_on_title(ctx, second)
            messages = second.messages()
            expect("Loaded data from murkshoal.sav" in messages, f"no load in the log:\n{second.log()}")
            rejected = [m for m in messages if "ignoring" in m or m == "No save game found."]
            expect(not rejected, f"the save was rejected: {rejected}")
            screen = leave_title(ctx, second, title)
            expect(screen.shows(0, 0, "Welcome to Murk Shoal.") and screen.shows(1, 0, "Save game restored."),
                   f"no welcome and restore messages:\n{screen.text()}")
            close_and_wait(second)


REJECTED_SAVES = [
    ("wrong_magic", save_image(magic=0x1234), "Save appears to be corrupt, ignoring."),
    ("version_1", save_image(version=1), "Save version incompatible, ignoring."),
    # Right magic and version, but an image no game could have produced (all zero).
    ("failing_validation", save_image(), "Save appears to be corrupt, ignoring."),
]


def _rejected_save_test(name, image, line):
    def run(ctx):
        with ctx.game(save=image) as game:
            title = start_on_title(ctx, game)
            expect_in_order(game.messages(), ["Loaded data from murkshoal.sav", line, "Main loop."])
            expect("Save game restored." not in game.messages(), "restored anyway")
            screen = leave_title(ctx, game, title)
            expect(screen.shows(0, 0, "Welcome to Murk Shoal.") and not screen.find("restored"),
                   f"not a new game:\n{screen.text()}")
            close_and_wait(game)
    run.__name__ = f"save_rejected_{name}_gives_a_new_game"
    return run


for _case in REJECTED_SAVES:
    test()(_rejected_save_test(*_case))


@test()
def missing_font_runs_one_frame_and_exits_with_status_0(ctx):
    with ctx.game(with_font=False) as game:
        status = game.wait_exit()
        expect(status == 0, f"exit status {status}")
        expect_in_order(game.messages(), ["Loading data/font.png.", "Failed to load spritesheet.", "Main loop.",
                                          "Closing."])
        expect(game.messages()[-1] == "Closing.", f"log does not end with 'Closing.':\n{game.log()}")


@test()
def without_a_display_start_up_fails_with_status_1(ctx):
    env = sanitizer_environment(ctx.binary, {k: v for k, v in os.environ.items()
                                             if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
    with tempfile.TemporaryDirectory() as workdir:
        result = subprocess.run([ctx.binary], cwd=workdir, env=env, capture_output=True, text=True, timeout=10)
    lines = result.stdout.strip().splitlines()
    expect(result.returncode == 1, f"exit status {result.returncode}")
    expect(lines and lines[-1].endswith("  Failed to initialize GLFW"), f"last line {lines[-1:]}")


@test()
def idle_title_screen_does_not_spin_a_core(ctx):
    with ctx.game() as game:
        start_on_title(ctx, game)
        before, started = game.cpu_seconds(), time.monotonic()
        time.sleep(2.0)
        share = (game.cpu_seconds() - before) / (time.monotonic() - started)
        # A loop that never waits uses a whole core; the paced loop that skips unchanged frames
        # about one or two per cent of one.
        expect(share < 0.10, f"{share:.1%} of a core while idle on the title screen")
        close_and_wait(game)



# ---- hostile files ---------------------------------------------------------------------------------

def png_header_only(width, height):
    """A PNG file that announces width x height pixels of 8-bit RGBA but holds almost no image data:
    a few hundred bytes that a decoder would blow up into width * height * 4 bytes."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(4096))) \
        + chunk(b"IEND", b"")


def _fifo(path):
    os.mkfifo(path)


BAD_FONTS = [
    # (name, how the file is made, the reason logged)
    ("20000_square", lambda p: _write(p, png_header_only(20000, 20000)),
     "20000 x 20000 pixels, larger than a sheet may be (4096 x 4096)"),
    ("24000_square", lambda p: _write(p, png_header_only(24000, 24000)),
     "24000 x 24000 pixels, larger than a sheet may be (4096 x 4096)"),
    ("fifo", _fifo, "not a regular file"),
    ("not_a_png", lambda p: _write(p, b"this is no picture\n" * 10), "not a PNG image"),
    ("cut_short", lambda p: _write(p, png_header_only(520, 315)[:45]), "the PNG image cannot be decoded"),
]


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def _bad_font_test(name, make, reason):
    def run(ctx):
        game = ctx.game(with_font=False)
        os.makedirs(os.path.join(game.dir, "data"))
        make(os.path.join(game.dir, "data", "font.png"))
        with game:
            status = game.wait_exit()
            expect(status == 0, f"exit status {status}, log:\n{game.log()}")
            lines = [m for m in game.messages() if m.startswith("Cannot use data/font.png as a sprite sheet: ")]
            expect(len(lines) == 1 and reason in lines[0], f"no reason {reason!r} in the log:\n{game.log()}")
            expect_in_order(game.messages(), ["Loading data/font.png.", lines[0], "Failed to load spritesheet.",
                                              "Main loop.", "Saved data to murkshoal.sav", "Closing."])
    run.__name__ = f"font_{name}_is_refused_with_its_reason_and_the_game_closes"
    return run


for _case in BAD_FONTS:
    test()(_bad_font_test(*_case))


@test()
def fifo_at_the_save_name_is_no_save_and_closing_saves(ctx):
    game = ctx.game()
    os.mkfifo(game.save_path())
    with game:
        start_on_title(ctx, game)
        expect_in_order(game.messages(), ["Failed to open murkshoal.sav for load: not a regular file.",
                                          "No save game found.", "Main loop."])
        close_and_wait(game)
        with open(game.save_path(), "rb") as f:
            expect(len(f.read()) == SAVE_SIZE + 4, "the save written over the FIFO is not whole")


@test()
def linked_save_is_restored_and_saved_through_the_link(ctx):
    with ctx.game() as first:
        start_on_title(ctx, first)
        close_and_wait(first)
        synced = os.path.join(first.dir, "synced")
        os.mkdir(synced)
        os.rename(first.save_path(), os.path.join(synced, "murkshoal.sav"))
        os.symlink(os.path.join("synced", "murkshoal.sav"), first.save_path())
        with open(os.path.join(synced, "murkshoal.sav"), "rb") as f:
            before = f.read()
        with ctx.game(workdir=first.dir) as second:
            new_game_screen(ctx, second)
            expect("Loaded data from murkshoal.sav" in second.messages(), f"not restored:\n{second.log()}")
            second.press("v")  # a dive saves
            second.wait_screen(ctx.font, lambda s: hud_shows(s, 20))
            close_and_wait(second)
        expect(os.path.islink(first.save_path()), "the link was replaced by a file")
        with open(os.path.join(synced, "murkshoal.sav"), "rb") as f:
            after = f.read()
        expect(len(after) == SAVE_SIZE + 4 and after != before, "the linked save was not updated")
        expect(sorted(os.listdir(synced)) == ["murkshoal.sav"], f"left in the folder: {os.listdir(synced)}")


# ---- signals ---------------------------------------------------------------------------------------

@test()
def stop_signals_close_like_the_window_and_save_the_diver(ctx):
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        with ctx.game() as game:
            new_game_screen(ctx, game)
            game.press("v")  # down to fathom 20: a save that the signal's save must replace
            game.wait_screen(ctx.font, lambda s: hud_shows(s, 20))
            game.press("r")
            game.wait_screen(ctx.font, lambda s: hud_shows(s, 10))
            saves = game.messages().count("Saved data to murkshoal.sav")
            game.process.send_signal(sig)
            status = game.wait_exit(timeout=5)
            expect(status == 0, f"{sig.name}: exit status {status}, log:\n{game.log()}")
            messages = game.messages()
            expect(messages[-1] == "Closing.", f"{sig.name}: the log does not end with 'Closing.':\n{game.log()}")
            expect(f"Caught signal {int(sig)} ({signal.strsignal(sig)}), closing." in messages,
                   f"{sig.name}: no line for the signal:\n{game.log()}")
            expect(messages.count("Saved data to murkshoal.sav") == saves + 1, f"{sig.name}: no save on the way out")
            if sig == signal.SIGHUP:
                with ctx.game(workdir=game.dir) as again:
                    screen = new_game_screen(ctx, again)
                    expect(screen.find("Save game restored.") is not None and hud_shows(screen, 10),
                           f"not restored after {sig.name}:\n{screen.text()}")
                    close_and_wait(again)


@test()
def a_log_pipe_closed_early_does_not_cost_the_game(ctx):
    # Regression: the first log line written into a closed pipe (`murkshoal | head -1`) killed
    # the game with SIGPIPE before it could save.
    game = ctx.game()
    game.start(stdout=subprocess.PIPE)
    game.process.stdout.close()
    with game:
        game.find_window()
        game.wait_screen(ctx.font, is_title)
        game.press("v")  # leaves the title
        game.wait_screen(ctx.font, lambda s: hud_shows(s, 10))
        game.press("v")  # a dive logs and saves
        game.wait_screen(ctx.font, lambda s: hud_shows(s, 20))
        game.close()
        status = game.wait_exit()
        expect(status == 0, f"exit status {status}")
        expect(os.path.exists(game.save_path()), "no save after closing")


@test()
def second_stop_signal_ends_the_game_at_once(ctx):
    with ctx.game() as game:
        start_on_title(ctx, game)
        # Two different signals, so that the kernel cannot merge them into one.
        game.process.send_signal(signal.SIGTERM)
        game.process.send_signal(signal.SIGINT)
        status = game.wait_exit(timeout=5)
        expect(status in (-signal.SIGTERM, -signal.SIGINT), f"exit status {status}, log:\n{game.log()}")
        expect("Closing." not in game.messages(), "closed normally after the second signal")
        # Killed in the middle of a save, only the temporary file can be partial; the save is
        # either absent (none was written yet) or whole.
        if os.path.exists(game.save_path()):
            with open(game.save_path(), "rb") as f:
                expect(len(f.read()) == SAVE_SIZE + 4, "a partial save file")


# ---- playing ---------------------------------------------------------------------------------------

DIVER_COLOUR = 6   # coral; the merfolk's "@" is azure
STEPS = {"Up": (0, -1), "Right": (1, 0), "Down": (0, 1), "Left": (-1, 0),
         "k": (0, -1), "l": (1, 0), "j": (0, 1), "h": (-1, 0)}


def diver_cell(screen):
    """(column, row) of the diver's glyph on the map rows, or None."""
    for y in range(1, 21):
        for x in range(COLUMNS):
            if screen.rows[y][x] == "@" and screen.colours[y][x] == DIVER_COLOUR:
                return x, y
    return None


def new_game_screen(ctx, game):
    title = start_on_title(ctx, game)
    return leave_title(ctx, game, title)


def quiet_screen(ctx, game):
    """Clears the message lines (Escape costs no turn) and reads the map with nothing over it."""
    game.press("Escape")
    return game.wait_screen(ctx.font, lambda s: not s.rows[0].strip() and diver_cell(s) is not None)


def hud_shows(screen, depth):
    return screen.shows(21, 0, "  O2: ") and screen.shows(22, 48, f"fathoms: {depth}")


@test()
def new_game_shows_the_welcome_and_the_status_lines(ctx):
    with ctx.game() as game:
        screen = new_game_screen(ctx, game)
        expect(screen.rows[0].startswith("Welcome to Murk Shoal."), f"row 0:\n{screen.text()}")
        expect(screen.shows(21, 0, "  O2: 100/100") and screen.shows(21, 14, "str: 4"), f"row 21: {screen.rows[21]!r}")
        expect(screen.shows(22, 0, " lvl:  1       xp: 0/4") and screen.shows(22, 48, "fathoms: 10"),
               f"row 22: {screen.rows[22]!r}")
        expect(diver_cell(screen) is not None, f"no diver on the map:\n{screen.text()}")
        shot = os.environ.get("MURKSHOAL_SCREENSHOT")
        if shot:
            # A few steps into the game, for the README.
            for key in ["l", "l", "j", "j", "h"]:
                game.press(key)
                time.sleep(0.15)
            game.press("Escape")
            time.sleep(0.3)
            write_png(shot, game.picture())
        close_and_wait(game)


@test()
def arrow_keys_and_hjkl_move_the_diver(ctx):
    with ctx.game() as game:
        new_game_screen(ctx, game)
        moved = 0
        for key, (dx, dy) in list(STEPS.items()) * 2:
            before = quiet_screen(ctx, game)
            x, y = diver_cell(before)
            target = before.rows[y + dy][x + dx] if 1 <= y + dy <= 20 and 0 <= x + dx < COLUMNS else "#"
            game.press(key)
            if target in " ~":  # open water or seaweed, nobody there: the diver steps in first
                after = game.wait_screen(ctx.font, lambda s: diver_cell(s) not in (None, (x, y)), timeout=5)
                expect(diver_cell(after) == (x + dx, y + dy),
                       f"{key} moved the diver from {(x, y)} to {diver_cell(after)}:\n{after.text()}")
                moved += 1
            elif target == "#":
                time.sleep(0.2)
                after = quiet_screen(ctx, game)
                expect(diver_cell(after) == (x, y), f"{key} moved the diver into rock:\n{after.text()}")
        expect(moved >= 4, f"only {moved} of 16 steps had open water ahead")
        close_and_wait(game)


@test()
def diving_saves_and_a_restart_of_the_program_restores_the_depth(ctx):
    with ctx.game() as game:
        new_game_screen(ctx, game)
        game.press("v")
        game.wait_screen(ctx.font, lambda s: hud_shows(s, 20))
        poll(lambda: os.path.exists(game.save_path()), 5, what="the save written by the dive")
        expect("Saved data to murkshoal.sav" in game.messages(), "the dive logged no save")
        close_and_wait(game)
        with ctx.game(workdir=game.dir) as again:
            screen = new_game_screen(ctx, again)
            expect(screen.find("Save game restored.") is not None, f"no restore message:\n{screen.text()}")
            expect(hud_shows(screen, 20), f"not on fathom 20 after the restart:\n{screen.text()}")
            close_and_wait(again)


@test()
def rising_twice_from_the_top_escapes_and_r_starts_again(ctx):
    with ctx.game() as game:
        new_game_screen(ctx, game)
        # Down and back up, so that a save exists for the escape to delete.
        game.press("v")
        game.wait_screen(ctx.font, lambda s: hud_shows(s, 20))
        game.press("r")
        game.wait_screen(ctx.font, lambda s: hud_shows(s, 10))
        expect(os.path.exists(game.save_path()), "no save after changing fathom")
        game.press("r")
        game.wait_screen(ctx.font, lambda s: s.find("You are just under the surface.") is not None
                         and s.find("Press 'R'ise again to escape.") is not None)
        game.press("r")
        screen = game.wait_screen(ctx.font, lambda s: s.find("You escaped with 0 golden doubloons.") is not None)
        expect(screen.find("You remain poor till your dying day.") is not None, f"no verdict:\n{screen.text()}")
        expect(not screen.rows[21].strip() and not screen.rows[22].strip(), "status lines still drawn without a diver")
        expect(not os.path.exists(game.save_path()), "the save survived the escape")
        # About 50 update steps (under a second) later the prompt appears.
        game.wait_screen(ctx.font, lambda s: s.find("Press 'r' to restart.") is not None, timeout=5)
        game.press("r")
        # The welcome can show a frame before the new fathom is first seen (the map is still blank
        # then; the slower sanitizer build shows such a frame for longer): wait for the diver.
        game.wait_screen(ctx.font, lambda s: s.rows[0].startswith("Welcome to Murk Shoal.") and hud_shows(s, 10)
                         and diver_cell(s) is not None)
        close_and_wait(game)


# ---- seeds, recordings, replay and verification -------------------------------------------------

REPLAY_LINE = (22, 34, 10)  # row, column and width of the replay's state and speed


class ArgGame(Game):
    """A run of the game with command-line arguments."""

    def __init__(self, *a, args=(), **k):
        super().__init__(*a, **k)
        self.args = list(args)

    def start(self, env=None):
        with open(self.log_path, "ab") as log:
            self.process = subprocess.Popen([self.binary] + self.args, cwd=self.dir, stdout=log,
                                            stderr=subprocess.STDOUT,
                                            env=env if env is not None else self.x.environment())
        return self


def arg_game(ctx, args, **options):
    return ArgGame(ctx.x, ctx.binary, ctx.root, args=args, **options)


def without_replay_line(screen):
    row, column, width = REPLAY_LINE
    rows = list(screen.rows)
    rows[row] = rows[row][:column] + " " * width + rows[row][column + width:]
    return rows


def listing(folder):
    """The files the game may have written in its folder (not the font the harness copies, nor logs)."""
    return sorted((os.path.relpath(os.path.join(d, f), folder), os.path.getmtime(os.path.join(d, f)))
                  for d, _, files in os.walk(folder) for f in files
                  if not f.startswith("stdout-") and os.path.basename(d) != "data")


@test()
def a_seeded_game_shows_the_same_first_screen_twice(ctx):
    screens = []
    for _ in range(2):
        with arg_game(ctx, ["--seed", "42"]) as game:
            new_game_screen(ctx, game)
            # The first screen once the creatures due before the diver have played (in the first
            # update step of the game): from then on it waits for a key.
            game.wait_screen(ctx.font, lambda s: diver_cell(s) is not None)
            time.sleep(0.2)
            screens.append(game.screen(ctx.font))
            expect("Seed 42." in game.messages(), f"the seed is not logged:\n{game.log()}")
            close_and_wait(game)
    expect(screens[0] == screens[1], f"two games of seed 42 began differently:\n{screens[0].text()}\n--\n{screens[1].text()}")
    with ctx.game() as game:
        start_on_title(ctx, game)
        expect(any(re.fullmatch(r"Seed \d+\.", m) for m in game.messages()), "a game's time seed is not logged")
        close_and_wait(game)


def dive_and_wait(ctx, game, depth):
    """Presses v; returns the new screen once the diver is one fathom deeper or gone."""
    game.press("v")
    return game.wait_screen(ctx.font, lambda s: hud_shows(s, depth + 10) or not s.rows[21].strip())


@test()
def a_game_closed_restored_and_played_to_death_verifies_and_replays_to_its_last_screen(ctx):
    with arg_game(ctx, ["--seed", "7"]) as game:
        new_game_screen(ctx, game)
        for key in ["l", "j", "h", "k"]:
            game.press(key)
            time.sleep(0.1)
        dive_and_wait(ctx, game, 10)
        close_and_wait(game)
        workdir = game.dir
        expect(os.path.exists(os.path.join(workdir, "murkshoal.rec")), "no recording beside the save")

        with ctx.game(workdir=workdir) as again:
            screen = new_game_screen(ctx, again)
            expect(screen.find("Save game restored.") is not None, f"not restored:\n{screen.text()}")
            expect("Seed 7, going on after" in " ".join(again.messages()), f"the recording was not resumed:\n{again.log()}")
            depth = 20
            for _ in range(30):
                screen = dive_and_wait(ctx, again, depth)
                if not screen.rows[21].strip():
                    break
                depth += 10
            final = again.wait_screen(ctx.font, lambda s: s.find("Press 'r' to restart.") is not None)
            time.sleep(0.3)
            final = again.screen(ctx.font)
            close_and_wait(again)

        kept = [f for f in os.listdir(os.path.join(workdir, "recordings"))]
        expect(len(kept) == 1 and kept[0].endswith("-died.rec"), f"recordings kept: {kept}")
        expect(not os.path.exists(os.path.join(workdir, "murkshoal.rec")), "the live recording outlived the game")
        recording = os.path.join(workdir, "recordings", kept[0])

        result = subprocess.run([ctx.binary, "--verify", recording], capture_output=True, text=True, timeout=60)
        expect(result.returncode == 0 and ": verified: " in result.stdout and ", died, seed 7," in result.stdout,
               f"--verify: status {result.returncode}\n{result.stdout}")

        before = listing(workdir)
        with arg_game(ctx, ["--replay", recording], workdir=workdir) as replay:
            replay.find_window()
            shown = replay.wait_screen(ctx.font, lambda s: s.shows(REPLAY_LINE[0], REPLAY_LINE[1], "REPLAY  1x"))
            for _ in range(4):
                replay.press("plus")
                time.sleep(0.1)  # released long enough for a sample to see it up
            replay.wait_screen(ctx.font, lambda s: s.shows(REPLAY_LINE[0], REPLAY_LINE[1], "REPLAY 16x") or
                               s.shows(REPLAY_LINE[0], REPLAY_LINE[1], "END    16x"))
            replay.press("minus")
            time.sleep(0.1)
            replay.press("space")
            shown = replay.wait_screen(ctx.font, lambda s: s.shows(REPLAY_LINE[0], REPLAY_LINE[1], "PAUSED  8x"))
            replay.press("space")
            shown = replay.wait_screen(ctx.font, lambda s: without_replay_line(s) == without_replay_line(final),
                                       timeout=30)
            expect(shown.shows(REPLAY_LINE[0], REPLAY_LINE[1], "END     8x"), f"replay line: {shown.rows[22]!r}")
            replay.press("Escape")
            status = replay.wait_exit()
            expect(status == 0, f"replay exit status {status}:\n{replay.log()}")
        after = listing(workdir)
        expect(after == before, f"the replay wrote a file: {sorted(set(after) ^ set(before))}")


@test()
def bad_recordings_are_named_with_their_byte_and_refused(ctx):
    with tempfile.TemporaryDirectory() as workdir:
        path = os.path.join(workdir, "broken.rec")
        with open(path, "wb") as f:
            f.write(b"\x20\x00\x00\x00MSRC\x01")
        result = subprocess.run([ctx.binary, "--verify", path], capture_output=True, text=True, timeout=30)
        expect(result.returncode == 1 and "broken.rec: byte 9: the file ends after 5 of its 32 bytes" in result.stdout,
               f"--verify of a cut file: status {result.returncode}\n{result.stdout}")
        with arg_game(ctx, ["--replay", path]) as game:
            status = game.wait_exit()
            expect(status == 1 and "broken.rec: byte 9" in game.log(), f"--replay: status {status}\n{game.log()}")
        result = subprocess.run([ctx.binary, "--seed", "x"], capture_output=True, text=True, timeout=10)
        expect(result.returncode == 2 and "Bad argument --seed" in result.stdout, f"--seed x: {result.stdout}")


def write_png(path, picture):
    """Writes a screenshot as an 8-bit RGB PNG (zlib only)."""
    import struct
    import zlib
    raw = bytearray()
    for y in range(picture.height):
        raw.append(0)
        for x in range(picture.width):
            raw.extend(picture.pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", picture.width, picture.height, 8, 2, 0, 0, 0)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


# ---- runner -----------------------------------------------------------------------------------------

def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, root, wanted = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3:]
    passed = failed = 0
    started = time.monotonic()
    with XServer() as xserver:
        ctx = Context(xserver, binary, root)
        for name, function in TESTS:
            if wanted and not any(w in name for w in wanted):
                continue
            t0 = time.monotonic()
            try:
                function(ctx)
                outcome, detail = "ok", ""
            except Exception:  # a test's failure is reported, and the run goes on
                outcome, detail = "FAIL", traceback.format_exc()
            took = time.monotonic() - t0
            if outcome == "FAIL":
                failed += 1
                print(f"FAIL  {name} ({took:.1f} s)\n{detail}")
            else:
                passed += 1
                print(f"ok    {name} ({took:.1f} s)")
            sys.stdout.flush()
    print(f"end-to-end run took {time.monotonic() - started:.1f} s")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
