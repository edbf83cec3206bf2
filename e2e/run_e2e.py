#!/usr/bin/env python3
"""End-to-end tests: the real game binary, started as a player would start it, under a private Xvfb.

Usage: run_e2e.py PATH/TO/murkshoal REPO_ROOT [TEST_NAME_SUBSTRING | =TEST_NAME ...]
       run_e2e.py --list
Prints one line per test and a closing line "N passed, M failed"; exits 1 when any test failed.
--list prints the tests' names, one a line (the build registers each as a test of its own).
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

import datetime
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

from Xlib import X  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (BACKGROUND, BAR, COLUMNS, RESOLUTION, ROWS, SAVE_SIZE, TIMEOUT, Font, Game, XServer,  # noqa: E402
                     compare_reduced, list_tests, picture_box, poll, run_tests, sanitizer_environment, save_image,
                     virtual_pixels)

BANNER = [
    "   __  __            _      ____  _                 _  ",
    "  |  \\/  |_   _ _ __| | __ / ___|| |__   ___   __ _| | ",
    "  | |\\/| | | | | `__| |/ / \\___ \\| `_ \\ / _ \\ / _` | | ",
    "  | |  | | |_| | |  |   <   ___) | | | | (_) | (_| | | ",
    "  |_|  |_|\\__,_|_|  |_|\\_\\ |____/|_| |_|\\___/ \\__,_|_| ",
]
BANNER_ROW, BANNER_COLUMN = 7, 2
FIXED_SEA = 2  # the sea of the games that ask for no other


class Context:
    def __init__(self, xserver, binary, root):
        self.x, self.binary, self.root = xserver, binary, root
        self.font = Font(os.path.join(root, "data", "font.png"))

    def game(self, clock_sea=False, **options):
        """The game in a fresh folder plays a fixed sea unless the test asks for arguments of its
        own, a folder or a save, or for a sea dealt by the clock: a sea dealt by the clock now and
        then puts a creature beside the diver or the diver under the message lines, and a test
        that reads the screen must not pass or fail by the hour."""
        if not clock_sea and not options.get("args") and options.get("workdir") is None and options.get("save") is None:
            options["args"] = ["--seed", str(FIXED_SEA)]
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


def is_first_play_screen(title):
    """The whole first frame of play after `title`: a read taken while the window was being drawn
    over would differ from the title too. A restored game's two message lines may cover a diver on
    the map's top row; they are drawn last, so the frame is whole when they show."""
    return lambda s: (s != title and not is_title(s) and s.shows(21, 0, "  O2: ")
                      and (any("@" in row for row in s.rows[1:21]) or s.rows[1].startswith("Save game restored."))
                      and not any("?" in row for row in s.rows[1:21]))


def leave_title(ctx, game, title):
    game.press("l")
    return game.wait_screen(ctx.font, is_first_play_screen(title))


# ---- tests -----------------------------------------------------------------------------------------

@test()
def window_opens_with_the_title_banner(ctx):
    with ctx.game(clock_sea=True) as game:  # a plain start, whose log lines are checked
        screen = start_on_title(ctx, game)
        expect(game.title() == "Murk Shoal", f"window title {game.title()!r}")
        expect(game.client_size() == (960, 690), f"client area {game.client_size()}")
        for i in range(5):
            for j, ch in enumerate(BANNER[i]):
                if ch != " ":
                    colour = screen.colours[BANNER_ROW + i][BANNER_COLUMN + j]
                    expect(colour == i + 2, f"banner line {i} drawn in colour {colour}, not {i + 2}")
        # Besides the banner only the hint under it (no runs are recorded in a fresh folder).
        others = [y for y in range(ROWS) if not BANNER_ROW <= y < BANNER_ROW + 8 and screen.rows[y].strip()]
        expect(not others, f"rows {others} are not blank on the title screen:\n{screen.text()}")
        expect(screen.shows(13, 2, "Any game key begins: arrows, hjkl, wasd, v r p o u, 0-9.") and
               screen.shows(14, 2, "Press ? for help: the keys and the map symbols."), f"hint:\n{screen.text()}")
        expect_in_order(game.messages(), [
            "Starting game.", "Keeping files in the working folder.", "Initialize GLFW", "Initialize DevIL", "Loading data/font.png.",
            "No save game found.", "Sizeof GameData 1360kb.", "Main loop."])
        expect(any(re.fullmatch(r"Bound to 0 \(\d+\)", m) for m in game.messages()), "no 'Bound to 0 (n)' line")


@test()
def unmapped_key_stays_on_title_and_mapped_key_leaves(ctx):
    with ctx.game() as game:
        title = start_on_title(ctx, game)
        for key in ("F2", "space", "Return"):
            game.press(key)  # returns once the game has read the key
        expect(is_title(game.settled_screen(ctx.font)), "a key outside the key map left the title screen")
        leave_title(ctx, game, title)
        close_and_wait(game)


@test()
def resized_window_shows_the_picture_as_large_as_fits_and_bars_what_is_left(ctx):
    with ctx.game() as game:
        start_on_title(ctx, game)
        cases = [
            # Three screens high: the whole scale 3, 240 columns of bar left and right. Rows 0 and
            # 22 of the virtual screen are blank on the title: the picture's edges show the
            # background.
            ((1920, 1035), [((0, 30), BAR), ((239, 30), BAR), ((240, 30), BACKGROUND), ((1679, 30), BACKGROUND),
                            ((1680, 30), BAR), ((1919, 30), BAR), ((300, 0), BACKGROUND), ((300, 1034), BACKGROUND)]),
            # Full HD: 3.13 times, the picture fills the height, 1502 wide from column 209.
            ((1920, 1080), [((0, 30), BAR), ((208, 30), BAR), ((209, 30), BACKGROUND), ((1710, 30), BACKGROUND),
                            ((1711, 30), BAR), ((1919, 30), BAR), ((300, 0), BACKGROUND), ((300, 1079), BACKGROUND)]),
        ]
        for size, probes in cases:
            game.resize(*size)
            # The next frame adapts: the banner reads at the new size's layout.
            poll(lambda: game.client_size() == size, TIMEOUT, what="the resize")
            game.wait_screen(ctx.font, is_title)
            picture = game.picture()
            wrong = [(xy, picture.pixel(*xy), want) for xy, want in probes if picture.pixel(*xy) != want]
            expect(not wrong, f"{size}: letter-box pixels (position, seen, wanted): {wrong}")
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
        # On screen (the window's own picture is undefined where it is covered).
        poll(lambda: screen.root.get_image(480, 345, 1, 1, X.ZPixmap, 0xFFFFFFFF).data[:3] == b"\xff\xff\xff",
             TIMEOUT, what="the cover over the window")
        cover.destroy()
        d.sync()
        game.wait_screen(ctx.font, is_title)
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
        result = subprocess.run([ctx.binary], cwd=workdir, env=env, capture_output=True, text=True, timeout=TIMEOUT)
    lines = result.stdout.strip().splitlines()
    expect(result.returncode == 1, f"exit status {result.returncode}")
    expect(lines and lines[-1].endswith("  Failed to initialize GLFW"), f"last line {lines[-1:]}")


@test()
def idle_title_screen_does_not_spin_a_core(ctx):
    with ctx.game() as game:
        start_on_title(ctx, game)
        before, started = game.cpu_seconds(), time.monotonic()
        time.sleep(2.0)  # real time on purpose: the CPU the idle game uses over two seconds
        share = (game.cpu_seconds() - before) / (time.monotonic() - started)
        # A loop that never waits uses a whole core; an idle window waits for input and draws
        # nothing (bench/desktop_idle.py measures it: well under one per cent of one).
        expect(share < 0.10, f"{share:.1%} of a core while idle on the title screen")
        close_and_wait(game)



# ---- hostile files ---------------------------------------------------------------------------------

def png_chunk(kind, data):
    """One PNG chunk: length, kind, data and CRC."""
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_header_only(width, height):
    """A PNG file that announces width x height pixels of 8-bit RGBA but holds almost no image data:
    a few hundred bytes that a decoder would blow up into width * height * 4 bytes."""
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(bytes(4096))) \
        + png_chunk(b"IEND", b"")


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
        expect_in_order(game.messages(), ["Failed to open murkshoal.sav for load: it is a FIFO.",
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
            status = game.wait_exit(timeout=TIMEOUT)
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


class DiverDied(TimeoutError):
    """The screen waited for will never come: the diver died."""


def quiet_screen(ctx, game):
    """Clears the message lines (Escape costs no turn) and reads the map with nothing over it;
    raises DiverDied when the run has ended in a death instead."""
    game.press("Escape")
    screen = game.wait_screen(ctx.font, lambda s: (not s.rows[0].strip() and diver_cell(s) is not None)
                              or s.find("You died.") is not None)
    if diver_cell(screen) is None:
        raise DiverDied(f"the diver died:\n{screen.text()}")
    return screen


def o2_of(screen):
    """The diver's O2 as the status rows show it ("  O2:  97/100")."""
    return int(screen.rows[21][6:9])


def hud_shows(screen, depth):
    return screen.shows(21, 0, "  O2: ") and screen.shows(22, 48, f"fathoms: {depth}")


@test()
def new_game_shows_the_welcome_and_the_status_lines(ctx):
    # A fixed sea: in a sea dealt by the clock a creature beside the diver may strike before its
    # first turn, and the O2 would read less than full.
    with ctx.game(args=["--seed", "2"]) as game:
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
            quiet_screen(ctx, game)
            write_png(shot, game.picture())
        close_and_wait(game)


@test()
def arrow_keys_and_hjkl_move_the_diver(ctx):
    with arg_game(ctx, ["--seed", "5"]) as game:  # one fixed sea: the same walls on every run
        new_game_screen(ctx, game)
        moved = 0
        for key, (dx, dy) in list(STEPS.items()) * 2:
            before = quiet_screen(ctx, game)
            x, y = diver_cell(before)
            target = before.rows[y + dy][x + dx] if 1 <= y + dy <= 20 and 0 <= x + dx < COLUMNS else "#"
            game.press(key)
            if target in " .~":  # open water or seaweed, nobody there: the diver steps in first
                after = game.wait_screen(ctx.font, lambda s: diver_cell(s) not in (None, (x, y)))
                expect(diver_cell(after) == (x + dx, y + dy),
                       f"{key} moved the diver from {(x, y)} to {diver_cell(after)}:\n{after.text()}")
                moved += 1
            elif target == "#":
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
        poll(lambda: os.path.exists(game.save_path()), TIMEOUT, what="the save written by the dive")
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
        game.wait_screen(ctx.font, lambda s: s.find("Press 'r' to restart.") is not None)
        game.press("r")
        # The welcome can show a frame before the new fathom is first seen (the map is still blank
        # then; the slower sanitizer build shows such a frame for longer): wait for the diver.
        game.wait_screen(ctx.font, lambda s: s.rows[0].startswith("Welcome to Murk Shoal.") and hud_shows(s, 10)
                         and diver_cell(s) is not None)
        close_and_wait(game)


# ---- the screens around the game ---------------------------------------------------------------

ITEM_GLYPHS = "&=$"
MOVE_KEYS = {(0, -1): "k", (1, 0): "l", (0, 1): "j", (-1, 0): "h"}


def item_cells(screen):
    return [(x, y) for y in range(1, 21) for x in range(COLUMNS)
            if screen.rows[y][x] in ITEM_GLYPHS and screen.colours[y][x] in range(7)]


def path_to(screen, targets):
    """The keys that walk the diver to the nearest of targets through water and seaweed, or None."""
    start = diver_cell(screen)
    if start is None or not targets:
        return None
    seen, frontier = {start: None}, [start]
    while frontier:
        nxt = []
        for cell in frontier:
            if cell in targets:
                keys = []
                while seen[cell] is not None:
                    cell, key = seen[cell]
                    keys.append(key)
                return keys[::-1]
            for (dx, dy), key in MOVE_KEYS.items():
                x, y = cell[0] + dx, cell[1] + dy
                if 1 <= y <= 20 and 0 <= x < COLUMNS and (x, y) not in seen and \
                        (screen.rows[y][x] in ".~" or (x, y) in targets):
                    seen[(x, y)] = (cell, key)
                    nxt.append((x, y))
        frontier = nxt
    return None


def unexplored(screen):
    """Water cells next to a cell never seen: where to look for more."""
    cells = set()
    for y in range(1, 21):
        for x in range(COLUMNS):
            if screen.rows[y][x] == "." and any(
                    1 <= y + dy <= 20 and 0 <= x + dx < COLUMNS and screen.rows[y + dy][x + dx] == " "
                    for dx, dy in MOVE_KEYS):
                cells.add((x, y))
    return cells


def walk_onto_an_item(ctx, game, deadline=None):
    """Swims to an item in view, looking about and diving deeper while none is; returns the cell
    the diver then stands on with the item, or None when the game ended or nine fathoms of thirty
    strokes each found none (or, when given, a time.monotonic() deadline passed first)."""
    for _ in range(9):
        for _ in range(30):
            if deadline is not None and time.monotonic() > deadline:
                return None
            screen = quiet_screen(ctx, game)
            keys = path_to(screen, set(item_cells(screen)))
            towards_item = keys is not None
            if not towards_item:
                keys = path_to(screen, unexplored(screen))
            if not keys:
                break
            x, y = diver_cell(screen)
            dx, dy = STEPS[keys[0]]
            game.press(keys[0])  # the step it takes is on the screen when press returns
            if diver_cell(game.screen(ctx.font)) != (x + dx, y + dy):
                continue  # a creature in the way took the blow, or the diver died; look again
            if towards_item and len(keys) == 1:
                return x + dx, y + dy
        game.press("v")
    return None


def save_bytes(game):
    if not os.path.exists(game.save_path()):
        return None
    with open(game.save_path(), "rb") as f:
        return f.read()


@test()
def title_shows_its_hint_and_help_opens_and_closes_there(ctx):
    with ctx.game() as game:
        title = start_on_title(ctx, game)
        expect(title.find("Any game key begins") is not None and title.find("Press ? for help") is not None,
               f"no hint on the title:\n{title.text()}")
        game.press("slash")
        helped = game.wait_screen(ctx.font, lambda s: s.find("any key closes this") is not None)
        expect(helped.find("dive one fathom deeper") is not None and helped.find("kraken") is not None
               and helped.find(". z kp5") is not None and helped.find("wait a turn where you are") is not None,
               f"help lacks the keys or the map symbols:\n{helped.text()}")
        # A game key closes the help and does not leave the title.
        game.press("l")
        expect(is_title(game.settled_screen(ctx.font)), "a key that closed the help left the title")
        # Space and Enter are no game keys: the title stays.
        for key in ("space", "Return", "F2"):
            game.press(key)
        expect(is_title(game.settled_screen(ctx.font)), "a key outside the game's key map left the title")
        game.press("F1")
        game.wait_screen(ctx.font, lambda s: s.find("any key closes this") is not None)
        game.press("space")
        game.wait_screen(ctx.font, is_title)
        leave_title(ctx, game, title)
        close_and_wait(game)


@test()
def help_in_play_takes_no_turn_and_leaves_the_save_alone(ctx):
    with ctx.game() as game:
        new_game_screen(ctx, game)
        game.press("v")
        game.wait_screen(ctx.font, lambda s: hud_shows(s, 20))
        poll(lambda: save_bytes(game), TIMEOUT, what="the save written by the dive")
        before_save = save_bytes(game)
        before = quiet_screen(ctx, game)
        game.press("slash")
        help_screen = game.wait_screen(ctx.font, lambda s: s.find("any key closes this") is not None)
        seed = re.search(r"Seed (\d+)\.", "\n".join(game.messages()))
        expect(seed is not None and help_screen.find(f"This sea: seed {seed.group(1)}") is not None,
               f"the help does not show the logged seed:\n{help_screen.text()}")
        game.press("h")  # closes the help, moves nobody
        after = game.settled_screen(ctx.font)
        expect(diver_cell(after) == diver_cell(before), f"the key that closed the help moved the diver:\n{after.text()}")
        expect(after.rows[1:21] == before.rows[1:21], f"the map changed behind the help:\n{after.text()}")
        expect(save_bytes(game) == before_save, "the help changed the save")
        close_and_wait(game)


@test()
def history_keeps_more_than_one_screen_of_messages(ctx):
    with ctx.game() as game:
        new_game_screen(ctx, game)
        for _ in range(13):  # each round says two lines: the prompt and "Nevermind."
            game.press("o")
            game.press("0")
        game.wait_screen(ctx.font, lambda s: s.shows(1, 0, "Nevermind."))
        game.press("m")
        history = game.wait_screen(ctx.font, lambda s: s.find("Messages (") is not None)
        count = int(history.rows[0].split("Messages (")[1].split(")")[0])
        expect(count >= 27, f"the history holds {count} messages:\n{history.text()}")
        expect(history.rows[21].startswith("Nevermind.") and history.rows[20].startswith("Drop which item 1-5?"),
               f"the newest is not last:\n{history.text()}")
        game.press("Up")
        older = game.wait_screen(ctx.font, lambda s: s.rows[21].startswith("Drop which item"))
        expect(older.find("Messages (") is not None, "scrolling closed the history")
        for _ in range(count):
            game.press("Up")
        oldest = game.wait_screen(ctx.font, lambda s: s.rows[1].startswith("Welcome to Murk Shoal."))
        expect(oldest.find("Messages (") is not None, "scrolled out of the history")
        game.press("space")
        back = game.wait_screen(ctx.font, lambda s: diver_cell(s) is not None)
        expect(back.find("Messages (") is None, "the history did not close")
        close_and_wait(game)


@test()
def a_new_games_history_holds_only_that_games_messages(ctx):
    """The history opens with the new game's welcome, and nothing said before it in the program."""
    with ctx.game() as game:
        new_game_screen(ctx, game)
        game.press("m")
        history = game.wait_screen(ctx.font, lambda s: s.find("Messages (") is not None)
        count = int(history.rows[0].split("Messages (")[1].split(")")[0])
        lines = [row.strip() for row in history.rows[1:22] if row.strip()]
        expect(count == len(lines) and lines[:1] == ["Welcome to Murk Shoal."]
               and lines.count("Welcome to Murk Shoal.") == 1,
               f"the history holds {count} messages, not this game's alone:\n{history.text()}")
        game.press("space")
        back = game.wait_screen(ctx.font, lambda s: diver_cell(s) is not None)
        expect(back.find("Messages (") is None, "the history did not close")
        close_and_wait(game)


@test()
def items_underfoot_read_as_the_diver_and_the_slot_panel_names_them(ctx):
    # Seas whose first view holds an item two strokes from the diver; the next one is tried only
    # if a walk goes wrong.
    cell = None
    for seed in (5, 13, 21):
        game = arg_game(ctx, ["--seed", str(seed)])
        game.__enter__()
        new_game_screen(ctx, game)
        try:
            cell = walk_onto_an_item(ctx, game)
        except TimeoutError:
            cell = None
        if cell is not None:
            break
        game.__exit__(None, None, None)
    expect(cell is not None, "no item reached in three seeded seas")
    with game:
        screen = game.screen(ctx.font)
        x, y = cell
        expect(screen.rows[y][x] == "@" and not screen.mixed[y][x], f"the diver on an item does not read '@'")
        game.move_mouse(x, y)
        game.wait_screen(ctx.font, lambda s: s.rows[22][28:48].strip() == "you")
        game.press("p")
        game.wait_screen(ctx.font, lambda s: s.find("You pick up") is not None or s.find("You pick") is not None)
        game.press("o")
        panel = game.wait_screen(ctx.font, lambda s: s.find("Drop which item?") is not None)
        row, column = panel.find("Drop which item?")
        slot1 = panel.rows[row + 1][column:].rstrip()
        expect(re.match(r"1: (inky|azure|pearl|seaweed|barnacled|golden|coral) (conch|charm|doubloon)", slot1),
               f"slot 1 not named: {slot1!r}\n{panel.text()}")
        expect(panel.rows[row + 2][column:].startswith("2: -"), f"empty slot 2 not shown:\n{panel.text()}")
        game.press("Escape")
        game.wait_screen(ctx.font, lambda s: s.find("Drop which item?") is None)
        game.press("u")
        panel = game.wait_screen(ctx.font, lambda s: s.find("Use which item?") is not None)
        expect(panel.find(slot1) is not None, f"the use panel lacks {slot1!r}:\n{panel.text()}")
        # Keys of the screens do nothing while the game waits for a slot.
        game.press("slash")
        expect(game.settled_screen(ctx.font).find("any key closes this") is None, "help opened at a prompt")
        game.press("Escape")
        game.wait_screen(ctx.font, lambda s: s.find("Use which item?") is None)
        quiet = quiet_screen(ctx, game)
        # The hover line names rock, water and what is remembered.
        for (cx, cy) in [(cx, cy) for cy in range(1, 21) for cx in range(COLUMNS) if quiet.rows[cy][cx] == "#"][:1]:
            game.move_mouse(cx, cy)
            game.wait_screen(ctx.font, lambda s: s.rows[22][28:48].strip().startswith("rock"))
        close_and_wait(game)


@test()
def water_in_view_remembered_and_unseen_differ(ctx):
    with arg_game(ctx, ["--seed", "5"]) as game:  # one fixed sea: the same walls on every run
        new_game_screen(ctx, game)
        # Swim about until one screen shows water in view, water remembered and cells never seen.
        runs = ["hhhhh", "kkkkk", "lllll", "jjjjj"] * 4
        kinds, screen = set(), None
        for keys in [""] + runs:
            for key in keys:
                game.press(key)
            screen = quiet_screen(ctx, game)
            kinds = {screen.water(y, x) for y in range(1, 21) for x in range(COLUMNS)}
            unseen = any(screen.rows[y][x] == " " for y in range(1, 21) for x in range(COLUMNS))
            if {"view", "remembered"} <= kinds and unseen:
                break
        expect({"view", "remembered"} <= kinds and unseen, f"water kinds seen: {kinds}\n{screen.text()}")
        # In view and remembered, the dot is drawn in two different colours.
        view = next((y, x) for y in range(1, 21) for x in range(COLUMNS) if screen.water(y, x) == "view")
        kept = next((y, x) for y in range(1, 21) for x in range(COLUMNS) if screen.water(y, x) == "remembered")
        expect(screen.rows[view[0]][view[1]] == "." and screen.rows[kept[0]][kept[1]] == ".", "water is not a dot")
        close_and_wait(game)


MESSAGE_OVER_MAP = "No item in slot 3. Nevermind."  # the second message line: over map row 0


def walk_towards_the_top_left(ctx, game, moves=40):
    """Swims towards the map's top rows on the left, where the second message line lies."""
    for _ in range(moves):
        screen = quiet_screen(ctx, game)
        under = [x for x in range(len(MESSAGE_OVER_MAP)) if screen.rows[1][x] != " "]
        if under:
            return screen, under
        near = {(x, y) for y in range(1, 5) for x in range(len(MESSAGE_OVER_MAP)) if screen.rows[y][x] == "."}
        keys = path_to(screen, near)
        if not keys:
            frontier = unexplored(screen)
            top = min((y for _, y in frontier), default=None)
            keys = path_to(screen, {(x, y) for x, y in frontier if y == top}) if top is not None else None
        if not keys:
            return screen, []
        for key in keys[:4]:
            game.press(key)
    return quiet_screen(ctx, game), []


@test()
def messages_over_the_map_read_whole(ctx):
    # A creature may kill the diver on its way up: then the same walk in another sea.
    for attempt in range(4):
        with arg_game(ctx, ["--seed", str(4242 + attempt)]) as game:
            new_game_screen(ctx, game)
            try:
                for _ in range(9):
                    quiet, under = walk_towards_the_top_left(ctx, game)
                    if under:
                        break
                    game.press("v")  # a new fathom, another chance
            except TimeoutError:
                if attempt < 3 and game.screen(ctx.font).find("You died.") is not None:
                    continue
                raise
            expect(under, "the cave never reached the top rows on the left")
            game.press("o")
            game.press("3")
            screen = game.wait_screen(ctx.font, lambda s: s.rows[0].startswith("Drop which item"))
            screen = game.wait_screen(ctx.font, lambda s: s.rows[1].startswith(MESSAGE_OVER_MAP))
            expect(not any(screen.mixed[1][:len(MESSAGE_OVER_MAP)]),
                   f"the map shows through the message: {screen.rows[1]!r} over {quiet.rows[1]!r}")
            close_and_wait(game)
            return


@test()
def keypad_diagonals_move_the_diver_diagonally(ctx):
    with arg_game(ctx, ["--seed", "5"]) as game:  # one fixed sea: the same walls on every run
        new_game_screen(ctx, game)
        moved = 0
        for key, (dx, dy) in [("KP_7", (-1, -1)), ("KP_9", (1, -1)), ("KP_1", (-1, 1)), ("KP_3", (1, 1)),
                              ("Home", (-1, -1)), ("Next", (1, 1)), ("Prior", (1, -1)), ("End", (-1, 1))] * 2:
            before = quiet_screen(ctx, game)
            x, y = diver_cell(before)
            if not (1 <= y + dy <= 20 and 0 <= x + dx < COLUMNS) or before.rows[y + dy][x + dx] not in ".~":
                continue
            game.press(key)
            after = game.wait_screen(ctx.font, lambda s: diver_cell(s) not in (None, (x, y)))
            expect(diver_cell(after) == (x + dx, y + dy),
                   f"{key} moved the diver from {(x, y)} to {diver_cell(after)}:\n{after.text()}")
            moved += 1
        expect(moved >= 2, f"only {moved} diagonal steps had open water ahead")
        close_and_wait(game)


def dive_until_dead(ctx, game):
    """Dives until the diver drowns (each change of fathom costs 10 O2); returns the screen of the death."""
    for _ in range(12):
        if game.screen(ctx.font).find("You died.") is not None:
            break
        game.press("v")  # returns once the game has read it
    return game.wait_screen(ctx.font, lambda s: s.find("You died.") is not None)


def runs_lines(game):
    path = os.path.join(game.dir, "murkshoal.runs")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


@test()
def a_death_shows_the_summary_records_the_run_and_the_title_lists_it(ctx):
    with ctx.game() as game:
        new_game_screen(ctx, game)
        screen = dive_until_dead(ctx, game)
        for text in ("Deepest fathom reached: ", "Level 1, experience", "Doubloons carried: 0", "Diver turns: "):
            expect(screen.find(text) is not None, f"summary lacks {text!r}:\n{screen.text()}")
        lines = poll(lambda: runs_lines(game), TIMEOUT, what="the runs file")
        expect(len(lines) == 1 and re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ died \d+ 0 1 \d+ \d+$", lines[0]),
               f"runs file: {lines}")
        seed = lines[0].split()[6]
        expect(screen.find(f"seed {seed}") is not None, f"the summary lacks the seed {seed}:\n{screen.text()}")
        deepest = lines[0].split()[2]
        expect(screen.find(f"Deepest fathom reached: {deepest}") is not None, "summary and file disagree")
        close_and_wait(game)
        # A damaged line is skipped; the title lists the run.
        with open(os.path.join(game.dir, "murkshoal.runs"), "a") as f:
            f.write("garbage line\n\x00\xff\n")
        with ctx.game(workdir=game.dir) as again:
            title = start_on_title(ctx, again)
            expect(title.find("Best runs") is not None and title.find(f"died      {int(deepest):7d}  0   1") is not None,
                   f"the title does not list the run:\n{title.text()}")
            expect("Skipped 2 unreadable lines of murkshoal.runs." in again.messages(), "damaged lines not logged")
            close_and_wait(again)


@test()
def an_escape_shows_the_summary_and_records_the_run(ctx):
    with ctx.game() as game:
        new_game_screen(ctx, game)
        game.press("l")
        game.press("r")
        game.wait_screen(ctx.font, lambda s: s.find("Press 'R'ise again to escape.") is not None)
        game.press("r")
        screen = game.wait_screen(ctx.font, lambda s: s.find("You left the sea.") is not None)
        expect(screen.find("You remain poor till your dying day.") is not None, f"no verdict:\n{screen.text()}")
        expect(screen.find("Deepest fathom reached: 10") is not None and screen.find("Doubloons carried: 0") is not None,
               f"summary:\n{screen.text()}")
        lines = poll(lambda: runs_lines(game), TIMEOUT, what="the runs file")
        expect(re.match(r"^\S+ escaped 10 0 1 \d+ \d+$", lines[-1]), f"runs file: {lines}")
        game.wait_screen(ctx.font, lambda s: s.find("Press 'r' to restart.") is not None)
        game.press("r")
        screen = game.wait_screen(ctx.font, lambda s: s.rows[0].startswith("Welcome to Murk Shoal."))
        expect(screen.find("You left the sea.") is None, "the summary outlived the new game")
        close_and_wait(game)


@test()
def an_unwritable_runs_file_changes_nothing_else(ctx):
    with ctx.game() as game:
        os.makedirs(os.path.join(game.dir, "murkshoal.runs"))  # a folder where the file should be
        new_game_screen(ctx, game)
        game.press("r")
        game.wait_screen(ctx.font, lambda s: s.find("Press 'R'ise again to escape.") is not None)
        game.press("r")
        game.wait_screen(ctx.font, lambda s: s.find("You left the sea.") is not None)
        poll(lambda: any(m.startswith("Could not open murkshoal.runs") for m in game.messages()), TIMEOUT,
             what="the logged failure")
        game.wait_screen(ctx.font, lambda s: s.find("Press 'r' to restart.") is not None)
        game.press("r")
        game.wait_screen(ctx.font, lambda s: s.rows[0].startswith("Welcome to Murk Shoal."))
        close_and_wait(game)


@test()
def an_installed_game_runs_from_anywhere_and_keeps_its_files_in_the_data_folder(ctx):
    build = os.path.dirname(ctx.binary)
    if not os.path.exists(os.path.join(build, "cmake_install.cmake")):
        raise AssertionError(f"{build} is not a CMake build folder")
    with tempfile.TemporaryDirectory(prefix="murkshoal-install-") as scratch:
        prefix, elsewhere, xdg = (os.path.join(scratch, d) for d in ("prefix", "elsewhere", "xdg"))
        os.makedirs(elsewhere)
        done = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True)
        expect(done.returncode == 0, f"cmake --install failed:\n{done.stdout}{done.stderr}")
        for path in ("bin/murkshoal", "share/murkshoal/font.png", "share/applications/murkshoal.desktop",
                     "share/icons/hicolor/64x64/apps/murkshoal.png"):
            expect(os.path.exists(os.path.join(prefix, path)), f"{path} not installed")
        env = ctx.x.environment()
        env["XDG_DATA_HOME"] = xdg
        game = Game(ctx.x, os.path.join(prefix, "bin", "murkshoal"), ctx.root, with_font=False, workdir=elsewhere)
        with game.start(env=env):
            title = start_on_title(ctx, game)
            leave_title(ctx, game, title)
            close_and_wait(game)
        data = os.path.join(xdg, "murkshoal")
        expect(f"Keeping files in {data}." in game.messages(), f"log:\n{game.log()}")
        expect(os.path.exists(os.path.join(data, "murkshoal.sav")), "no save in the data folder")
        expect(oct(os.stat(data).st_mode & 0o777) == oct(0o700), "the data folder is not private")
        expect(not os.path.exists(os.path.join(elsewhere, "murkshoal.sav")), "a save in the working folder")
        # A relative XDG_DATA_HOME is not used: the home folder's is.
        env["XDG_DATA_HOME"] = "relative"
        env["HOME"] = os.path.join(scratch, "home")
        again = Game(ctx.x, os.path.join(prefix, "bin", "murkshoal"), ctx.root, with_font=False, workdir=elsewhere)
        with again.start(env=env):
            start_on_title(ctx, again)
            close_and_wait(again)
        home_data = os.path.join(scratch, "home", ".local", "share", "murkshoal")
        expect(os.path.exists(os.path.join(home_data, "murkshoal.sav")), f"log:\n{again.log()}")

# ---- seeds, recordings, replay and verification -------------------------------------------------

# Row, column and width of the replay's line: its state and speed ("PAUSED  1x"), then the diver's
# turn, the fathom and how far it has played ("T19    F12   45%"), over the live game's depth.
REPLAY_LINE = (22, 34, 26)


def arg_game(ctx, args, **options):
    """A run of the game with command-line arguments."""
    return ctx.game(args=args, **options)


def replay_line_shows(screen, text):
    """The replay's line begins with exactly text (a window not drawn yet reads as "?" everywhere)."""
    row, column, _ = REPLAY_LINE
    return screen.rows[row][column:column + len(text)] == text


def replay_turn(screen):
    """The diver's turn the replay's line shows, or None."""
    row, column, width = REPLAY_LINE
    found = re.search(r"\bT(\d+)\s", screen.rows[row][column:column + width])
    return int(found.group(1)) if found else None


NEW_GAME_OFFER = "r: a new game"


def without_replay_line(screen):
    """The screen's rows without the replay's line: what a live game showed at that point (the
    end-of-run summary included, less its offer of a new game, which a replay does not make)."""
    row, column, width = REPLAY_LINE
    rows = list(screen.rows)
    rows[row] = rows[row][:column] + " " * width + rows[row][column + width:]
    return [r.replace(NEW_GAME_OFFER, " " * len(NEW_GAME_OFFER)) for r in rows]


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
            screens.append(game.settled_screen(ctx.font))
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
            again.wait_screen(ctx.font, lambda s: s.find("Press 'r' to restart.") is not None)
            final = again.settled_screen(ctx.font)
            close_and_wait(again)

        kept = [f for f in os.listdir(os.path.join(workdir, "recordings"))]
        expect(len(kept) == 1 and kept[0].endswith("-died.rec"), f"recordings kept: {kept}")
        expect(not os.path.exists(os.path.join(workdir, "murkshoal.rec")), "the live recording outlived the game")
        recording = os.path.join(workdir, "recordings", kept[0])

        result = subprocess.run([ctx.binary, "--verify", recording], capture_output=True, text=True, timeout=60)
        expect(result.returncode == 0 and ": verified: " in result.stdout and ", died, seed 7," in result.stdout,
               f"--verify: status {result.returncode}\n{result.stdout}")

        before = listing(workdir)
        # Started paused, the replay takes its speed before anything plays, however fast it runs.
        with arg_game(ctx, ["--replay", recording, "--paused"], workdir=workdir) as replay:
            replay.find_window()
            start = replay.wait_screen(ctx.font, lambda s: replay_line_shows(s, "PAUSED  1x"))
            for key, line in [("plus", "PAUSED  2x"), ("plus", "PAUSED  4x"), ("plus", "PAUSED  8x"),
                              ("plus", "PAUSED 16x"), ("minus", "PAUSED  8x")]:
                replay.press_until(ctx.font, key, lambda s: replay_line_shows(s, line))
            paused = replay.settled_screen(ctx.font)
            expect(without_replay_line(paused) == without_replay_line(start),
                   f"a paused replay played:\n{start.text()}\n--\n{paused.text()}")
            replay.press("space")
            shown = replay.wait_screen(ctx.font, lambda s: without_replay_line(s) == without_replay_line(final))
            expect(replay_line_shows(shown, "END     8x"), f"replay line: {shown.rows[22]!r}")
            replay.press_until(ctx.font, "space", lambda s: replay_line_shows(s, "PAUSED  8x"))
            replay.press("Escape")
            status = replay.wait_exit()
            expect(status == 0, f"replay exit status {status}:\n{replay.log()}")
        after = listing(workdir)
        expect(after == before, f"the replay wrote a file: {sorted(set(after) ^ set(before))}")


@test()
def a_replay_jumps_to_the_turn_before_the_death_steps_back_one_turn_and_home(ctx):
    # The kept game of seed 42, whose diver drowns in its 21st turn on fathom 13, as its story tells:
    # "turn 19 (step 38): fathom 12", "turn 20 (step 40): fathom 13", "turn 21 (step 42): died".
    recording = os.path.join(ctx.root, "tests", "recordings", "death-drowned.rec")
    result = subprocess.run([ctx.binary, "--verify", "--events", recording], capture_output=True, text=True,
                            timeout=TIMEOUT)
    story = re.findall(r"death-drowned\.rec: turn (\d+) \(step (\d+)\): (.+)$", result.stdout, re.M)
    expect(result.returncode == 0 and story[-3:] == [("19", "38", "fathom 12"), ("20", "40", "fathom 13"),
                                                      ("21", "42", "died")],
           f"--verify --events: status {result.returncode}\n{result.stdout}")
    expect(len(result.stdout.splitlines()) == 1 + len(story), f"--verify --events:\n{result.stdout}")
    with arg_game(ctx, ["--replay", recording, "--paused"]) as replay:
        replay.find_window()
        # It opens on its first step, as playing from the start shows it: the diver and its view.
        first = replay.wait_screen(ctx.font, lambda s: replay_line_shows(s, "PAUSED  1x T0 "))
        expect(diver_cell(first) is not None, f"the replay opens with no diver:\n{first.text()}")
        replay.press_until(ctx.font, "End", lambda s: replay_line_shows(s, "PAUSED  1x T21 "))
        before_death = replay.press_until(ctx.font, "d", lambda s: replay_turn(s) == 20)
        expect(replay_line_shows(before_death, "PAUSED  1x T20    F13 "), f"after d: {before_death.rows[22]!r}")
        expect(diver_cell(before_death) is not None, f"the diver is gone a turn before its death:\n{before_death.text()}")
        back = replay.press_until(ctx.font, "Left", lambda s: replay_turn(s) == 19)
        expect(replay_line_shows(back, "PAUSED  1x T19    F12 "), f"after Left: {back.rows[22]!r}")
        # Where the diver stood a turn earlier: the same screen as turn 19 reached from the start,
        # one turn at a time.
        home = replay.press_until(ctx.font, "Home", lambda s: replay_turn(s) == 0)
        expect(home == first, f"Home is not the first screen:\n{home.text()}\n--\n{first.text()}")
        for turn in range(1, 20):
            onward = replay.press_until(ctx.font, "Right", lambda s, t=turn: replay_turn(s) == t)
        expect(onward == back, f"turn 19 by Right differs from turn 19 by Left:\n{onward.text()}\n--\n{back.text()}")
        expect(diver_cell(onward) == diver_cell(back), f"the diver at {diver_cell(back)}, by Right at {diver_cell(onward)}")
        turned = replay.press_until(ctx.font, "Right", lambda s: replay_turn(s) == 20)
        expect(turned == before_death, f"turn 20 by Right differs from turn 20 by d:\n{turned.text()}")
        # The bottom row is the recording from end to end: its middle is half of it played.
        replay.click(30, 22)
        half = replay.wait_screen(ctx.font, lambda s: replay_turn(s) not in (None, 20))
        expect(half.rows[22].rstrip().endswith(" 50%"), f"a click on the middle: {half.rows[22]!r}")
        replay.press_until(ctx.font, "bracketright", lambda s: "%" in s.rows[22] and replay_turn(s) != replay_turn(half))
        # Escape closes the list of keys; with the list closed it ends the replay.
        listed = replay.press_until(ctx.font, "question", lambda s: s.shows(3, 3, "Replay keys"))
        closed = replay.press_until(ctx.font, "Escape", lambda s: not s.shows(3, 3, "Replay keys"))
        expect(replay.process.poll() is None and replay_turn(closed) == replay_turn(listed),
               f"Escape over the list of keys did more than close it:\n{closed.text()}\n{replay.log()}")
        replay.press("Escape")
        status = replay.wait_exit()
        expect(status == 0, f"replay exit status {status}:\n{replay.log()}")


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
        # A file that is not a recording at all is refused as --verify refuses it, before any window.
        text = os.path.join(workdir, "notes.txt")
        with open(text, "w") as f:
            f.write("hello, this is not a recording\n")
        result = subprocess.run([ctx.binary, "--verify", text], capture_output=True, text=True, timeout=TIMEOUT)
        reason = result.stdout.strip().split("  ", 1)[-1].strip()
        expect(result.returncode == 1 and reason.startswith(text + ": byte "), f"--verify: {result.returncode}\n{result.stdout}")
        with arg_game(ctx, ["--replay", text]) as game:
            status = game.wait_exit()
            expect(status == 1 and reason in game.messages() and "Initialize GLFW" not in game.messages(),
                   f"--replay of a text file: status {status}\n{game.log()}")
        for args, reason in [(["--seed", "x"], "Bad argument --seed"),
                             (["--paused"], "--paused goes with --replay"),
                             (["--replay", path, "--paused", "--paused"], "Bad argument --paused"),
                             (["--events"], "Bad argument --events"),
                             (["--verify", "--events"], "--verify needs a recording")]:
            result = subprocess.run([ctx.binary, *args], capture_output=True, text=True, timeout=TIMEOUT)
            expect(result.returncode == 2 and reason in result.stdout, f"{args}: status {result.returncode}\n{result.stdout}")
        # Regression: --help was a bad argument (status 2). It tells the options, opens no window.
        for args in (["--help"], ["-h"], ["--seed", "5", "--help"]):
            result = subprocess.run([ctx.binary, *args], capture_output=True, text=True, timeout=TIMEOUT)
            expect(result.returncode == 0 and result.stdout.startswith("Usage: murkshoal") and "--verify FILE..." in
                   result.stdout and "Initialize GLFW" not in result.stdout, f"{args}: {result.returncode}\n{result.stdout}")


def write_png(path, picture):
    """Writes a screenshot as an 8-bit RGB PNG (zlib only)."""
    raw = bytearray()
    for y in range(picture.height):
        raw.append(0)
        for x in range(picture.width):
            raw.extend(picture.pixel(x, y))
    header = struct.pack(">IIBBBBB", picture.width, picture.height, 8, 2, 0, 0, 0)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + png_chunk(b"IEND", b""))


# ---- readability: the map's own look, the window's least size, lines that fit -----------------------

from harness import ROCK, SEAWEED, daily_seed  # noqa: E402


def map_cells(screen, char):
    """(column, row, colour number, remembered) of every map cell that reads as char."""
    return [(x, y, screen.colours[y][x], screen.remembered[y][x]) for y in range(1, 21) for x in range(COLUMNS)
            if screen.rows[y][x] == char]


SEAWEED_SEEDS = (5, 7, 13, 21, 42)


@test()
def rock_and_seaweed_are_drawn_in_a_look_no_creature_item_or_message_has(ctx):
    # The reader knows rock and seaweed only by their own cells of the sheet (a stipple and two
    # fronds in colours of their own); the font's '#' and '~' in any text colour would read as
    # that colour's number instead. Seas whose first view holds seaweed; the next is tried if not.
    seen = None
    for seed in SEAWEED_SEEDS:
        with arg_game(ctx, ["--seed", str(seed)]) as game:
            new_game_screen(ctx, game)
            screen = quiet_screen(ctx, game)
            close_and_wait(game)
        if any(not dim for *_, dim in map_cells(screen, "~")):
            seen = screen
            break
    expect(seen is not None, f"no seaweed in view in seas {SEAWEED_SEEDS}")
    rock, weed = map_cells(seen, "#"), map_cells(seen, "~")
    expect(any(not dim for *_, dim in rock), f"no rock in view:\n{seen.text()}")
    wrong = [cell for cell in rock if cell[2] != ROCK] + [cell for cell in weed if cell[2] != SEAWEED]
    expect(not wrong, f"map cells not in their own look (column, row, colour, remembered): {wrong}\n{seen.text()}")


@test()
def window_cannot_be_made_smaller_than_one_virtual_screen(ctx):
    with ctx.game() as game:
        start_on_title(ctx, game)
        hints = game.window.get_wm_normal_hints()
        expect((hints.min_width, hints.min_height) == (480, 345),
               f"size limits the window manager is given: {hints.min_width} x {hints.min_height}")
        # Without a window manager here, nothing keeps to the limits but the game itself: made
        # smaller, the window asks back for the least size that holds one virtual screen.
        for asked, kept in (((400, 300), (480, 345)), ((300, 900), (480, 900)), ((1000, 200), (1000, 345))):
            game.resize(*asked)
            poll(lambda: game.client_size() == kept, TIMEOUT, what=f"{kept} after a resize to {asked}")
            game.wait_screen(ctx.font, is_title)
            expect(game.process.poll() is None, "the game stopped while the window was resized")
        game.resize(960, 690)
        poll(lambda: game.client_size() == (960, 690), TIMEOUT, what="the window back at 960 x 690")
        game.wait_screen(ctx.font, is_title)
        close_and_wait(game)


@test()
def title_best_runs_show_their_longest_seed_whole(ctx):
    game = ctx.game()
    with open(os.path.join(game.dir, "murkshoal.runs"), "w") as f:
        f.write("2026-12-15T13:40:02Z escaped 200 5 12 9999999 4294967295\n"
                "2026-12-16T08:00:00Z died 200 4 9 123456 -\n"
                "2026-12-17T08:00:00Z abandoned 200 4 9 123456 4294967295\n")
    with game:
        title = start_on_title(ctx, game)
        expect(title.shows(16, 2, "Best runs") and title.shows(16, 26, "fathoms  $ lvl   turns       seed") and
               title.shows(17, 2, "1. 2026-12-15 escaped       200  5  12 9999999 4294967295") and
               title.shows(18, 2, "2. 2026-12-16 died          200  4   9  123456    unknown") and
               title.shows(19, 2, "3. 2026-12-17 abandoned     200  4   9  123456 4294967295"),
               f"the best runs do not show whole:\n{title.text()}")
        close_and_wait(game)


# ---- the files beside the save, the seeded start, signals while closing ------------------------

def play_dives_and_close(ctx, game, dives):
    """A new game dived `dives` fathoms down (each dive saves), then closed (which saves again)."""
    new_game_screen(ctx, game)
    for depth in range(10, 10 * (dives + 1), 10):
        game.press("v")
        game.wait_screen(ctx.font, lambda s, d=depth: hud_shows(s, d + 10))
    close_and_wait(game)


def framed(body):
    return struct.pack("<I", len(body)) + body


def live_recording_body(game):
    """The body of the recording beside the save (without its size field)."""
    with open(os.path.join(game.dir, "murkshoal.rec"), "rb") as f:
        return f.read()[4:]


RECORD_HEADER = 17  # magic, version, seed, rules fingerprint


@test()
def a_seeded_start_over_a_saved_game_is_refused_and_the_game_kept(ctx):
    # Regression: `--seed 42` closed at the title replaced a saved game of two dives with its own.
    with ctx.game() as first:
        play_dives_and_close(ctx, first, 2)
        saved = save_bytes(first)
        with arg_game(ctx, ["--seed", "42"], workdir=first.dir) as seeded:
            status = seeded.wait_exit()
            expect(status == 2, f"exit status {status}, log:\n{seeded.log()}")
            expect(any(m.startswith("A saved game waits in murkshoal.sav. Start murkshoal without --seed to play it on")
                       for m in seeded.messages()), f"no line naming how to go on:\n{seeded.log()}")
            expect("Initialize GLFW" not in seeded.messages(), "a window was opened")
        expect(save_bytes(first) == saved, "the seeded start changed the save")
        with ctx.game(workdir=first.dir) as again:
            screen = new_game_screen(ctx, again)
            expect(screen.find("Save game restored.") is not None and hud_shows(screen, 30),
                   f"the two-dive game is not back:\n{screen.text()}")
            close_and_wait(again)


def todays_seed():
    """The daily sea of today (UTC): its date and seed."""
    day = datetime.datetime.now(datetime.timezone.utc).date()
    return day.isoformat(), daily_seed(day)


@test()
def the_daily_sea_is_named_on_its_title_and_waits_for_a_saved_game(ctx):
    day, seed = todays_seed()
    with arg_game(ctx, ["--daily"]) as game:
        title = start_on_title(ctx, game)
        expect(title.rows[12].strip() == f"Daily sea of {day}", f"the title does not name the day:\n{title.text()}")
        expect(f"Seed {seed}." in game.messages(), f"the seed is not today's {seed}:\n{game.log()}")
        close_and_wait(game)
    # Under the rule of --seed: never over a game that waits to be played on.
    with ctx.game() as first:
        play_dives_and_close(ctx, first, 1)
        saved = save_bytes(first)
        with arg_game(ctx, ["--daily"], workdir=first.dir) as daily:
            status = daily.wait_exit()
            expect(status == 2, f"exit status {status}, log:\n{daily.log()}")
            expect(any(m.startswith("A saved game waits in murkshoal.sav. Start murkshoal without --daily to play it on")
                       and f"Daily sea of {day}, seed {seed}" in m for m in daily.messages()),
                   f"no line naming how to go on:\n{daily.log()}")
        expect(save_bytes(first) == saved, "the daily start changed the save")


SIGNAL_PAIRS = [
    # (what the case stands for, the signals, seconds between them)
    ("two signals 5 ms apart", [signal.SIGTERM, signal.SIGINT], 0.005),
    ("a closed terminal: SIGHUP, then SIGTERM", [signal.SIGHUP, signal.SIGTERM], 0.005),
    ("Ctrl-C held down: SIGINT every 2 ms", [signal.SIGINT] * 30, 0.002),
]


@test()
def later_stop_signals_never_cut_the_save_short(ctx):
    # Regression: a second signal within some 20 ms of the first ended the game before it saved.
    for what, signals, gap in SIGNAL_PAIRS:
        with ctx.game() as game:
            new_game_screen(ctx, game)
            game.press("v")
            game.wait_screen(ctx.font, lambda s: hud_shows(s, 20))
            saves = game.messages().count("Saved data to murkshoal.sav")
            for i, sig in enumerate(signals):
                if i:
                    time.sleep(gap)
                if game.process.poll() is None:
                    game.process.send_signal(sig)
            status = game.wait_exit()
            messages = game.messages()
            expect(status == 0, f"{what}: exit status {status}, log:\n{game.log()}")
            # Two signals pending at once are delivered lowest number first, whichever was sent
            # first: the line names one of them, once.
            caught = [m for m in messages if m.startswith("Caught signal ")]
            expect(len(caught) == 1 and caught[0] in
                   {f"Caught signal {int(sig)} ({signal.strsignal(sig)}), closing." for sig in signals},
                   f"{what}: not one line for the signals:\n{game.log()}")
            expect(messages[-1] == "Closing." and messages.count("Saved data to murkshoal.sav") == saves + 1,
                   f"{what}: no save on the way out:\n{game.log()}")
            expect(len(save_bytes(game)) == SAVE_SIZE + 4, f"{what}: the save is not whole")


@test()
def timeout_stops_the_game_and_the_game_is_saved(ctx):
    # `timeout` sends SIGTERM to the game and then to its whole process group: two signals at once.
    game = ctx.game()
    game.binary, game.args = shutil.which("timeout"), ["3", ctx.binary]
    with game.start(env=sanitizer_environment(ctx.binary, ctx.x.environment())):
        status = game.wait_exit(timeout=20)
        expect(status == 124, f"timeout's status {status}, log:\n{game.log()}")
        expect("Caught signal 15 (Terminated), closing." in game.messages() and game.messages()[-1] == "Closing.",
               f"no closing on the signal:\n{game.log()}")
        expect(len(save_bytes(game) or b"") == SAVE_SIZE + 4, "no whole save")


@test()
def a_huge_recording_beside_the_save_neither_freezes_the_start_nor_fills_memory(ctx):
    # Regression: 50 MB of one-step runs beside a save froze the window for half a minute at start
    # and took 3.8 GB before "This game is not recorded".
    with ctx.game() as first:
        start_on_title(ctx, first)
        close_and_wait(first)
        header = live_recording_body(first)[:RECORD_HEADER]
        with open(os.path.join(first.dir, "murkshoal.rec"), "wb") as f:
            f.write(framed(header + b"\xC2\x00" + bytes(50 * 1000 * 1000)))
        with ctx.game(workdir=first.dir) as again:
            title = start_on_title(ctx, again)
            expect("This game is not recorded: murkshoal.rec: byte 8388608: longer than the largest recording "
                   "(8388608 bytes)." in again.messages(), f"log:\n{again.log()}")
            with open(f"/proc/{again.process.pid}/status") as f:
                peak = int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1)) // 1024
            # Refused by its size, unread: nothing like a record per token, nor the file itself.
            expect(peak < 200, f"{peak} MB at the peak")
            screen = leave_title(ctx, again, title)
            expect(screen.find("Save game restored.") is not None, f"not restored:\n{screen.text()}")
            close_and_wait(again)


@test()
def a_recording_of_restores_is_refused_at_once_and_a_replay_of_many_stops_on_a_signal(ctx):
    # Regression: 2 MB of restores after a save point kept --verify busy for over a minute and froze
    # --replay so that SIGTERM took half a minute.
    with ctx.game() as first:
        start_on_title(ctx, first)
        close_and_wait(first)  # the recording: its header and the save point of the close
        body = live_recording_body(first)
        save_point = body[RECORD_HEADER:]
        restores = os.path.join(first.dir, "restores.rec")
        with open(restores, "wb") as f:
            f.write(framed(body + b"\xC3\x00" * 1000 * 1000))
        result = subprocess.run([ctx.binary, "--verify", restores], capture_output=True, text=True, timeout=60,
                                env=sanitizer_environment(ctx.binary, dict(os.environ)))
        expect(result.returncode == 1 and "a restore with no save right before it" in result.stdout,
               f"--verify: status {result.returncode}\n{result.stdout}")
        with arg_game(ctx, ["--replay", restores], workdir=first.dir) as replay:
            status = replay.wait_exit()
            expect(status == 1 and "a restore with no save right before it" in replay.log(), f"--replay: {status}")
        # As many starts of the program as the format allows, each closed at once: a valid recording
        # whose replay restores the game again and again.
        starts = os.path.join(first.dir, "starts.rec")
        with open(starts, "wb") as f:
            f.write(framed(body + (b"\xC3\x00" + save_point) * 9999))
        with arg_game(ctx, ["--replay", starts], workdir=first.dir) as replay:
            replay.find_window()
            replay.wait_screen(ctx.font, lambda s: s.shows(REPLAY_LINE[0], REPLAY_LINE[1], "REPLAY"))
            replay.process.send_signal(signal.SIGTERM)
            status = replay.wait_exit(timeout=5)
            expect(status == 0 and "Caught signal 15 (Terminated), closing." in replay.messages(),
                   f"--replay: status {status}\n{replay.log()}")


@test()
def an_ended_game_in_a_read_only_folder_is_not_played_again(ctx):
    # Regression: in a folder made read-only after the last save, the escape or death could not
    # delete the save, and the next start restored the game that had ended. Root writes anywhere,
    # so the player here is "nobody".
    def as_nobody(game):
        game.binary, game.args = shutil.which("setpriv"), ["--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                                           ctx.binary]
        return game.start(env=sanitizer_environment(ctx.binary, ctx.x.environment()))

    first = ctx.game()
    os.chown(first.dir, 65534, 65534)
    with as_nobody(first):
        play_dives_and_close(ctx, first, 1)
        os.chmod(first.dir, 0o555)
        try:
            again = ctx.game(workdir=first.dir)
            with as_nobody(again):
                new_game_screen(ctx, again)
                dive_until_dead(ctx, again)
                poll(lambda: "Saved data to murkshoal.rec in place" in again.messages(), 5, what="the recording marked")
                expect(any(m.startswith("Failed to delete murkshoal.sav: Permission denied") for m in again.messages()),
                       f"log:\n{again.log()}")
                close_and_wait(again)
            third = ctx.game(workdir=first.dir)
            with as_nobody(third):
                title = start_on_title(ctx, third)
                expect("Save is of a game that has ended, ignoring." in third.messages(), f"log:\n{third.log()}")
                screen = leave_title(ctx, third, title)
                expect(screen.find("Save game restored.") is None and hud_shows(screen, 10),
                       f"the ended game came back:\n{screen.text()}")
                close_and_wait(third)
        finally:
            os.chmod(first.dir, 0o755)


# ---- explore, travel and the danger line ----------------------------------------------------------

STATUS_ROW = 22
CREATURE_GLYPHS = set("atwsmcOdHKo")
PILOT_STOPS = {"A creature came into view.", "Stopped: a new message.", "O2 is low: swim on by hand.",
               "Stopped: an item lies here.", "The way is blocked.", "Stopped.", "Nothing left to explore.",
               "You can't see.", "You cannot remember the way in this darkness.", "You have not seen that place."}
HUNTED = re.compile(r"An? [a-z]+ (is hunting|can reach) you\.")
GUARDED = re.compile(r"An? [a-z]+ guards the way\.")
DANGER_LINE = re.compile(r"an? \w+: O2 \d+, str \d+(, hunting you|, can reach you|, following you|, fleeing, follows|, fleeing)?")


def status_line(screen):
    """The free part of the second status line (the hover, or why the pilot stopped), with the
    level and the experience it takes the place of for a longer text."""
    return re.sub(r"^(lvl: +\d+)? *(xp: \d+/\d+)?", "", screen.rows[STATUS_ROW][:48].strip()).strip()


def pilot_stopped(screen):
    """Why the pilot stopped, as the status line says, or None."""
    text = status_line(screen)
    return text if text in PILOT_STOPS or HUNTED.fullmatch(text) or GUARDED.fullmatch(text) else None


def creature_cells(screen):
    return [(x, y) for y in range(1, 21) for x in range(COLUMNS)
            if (screen.rows[y][x] in CREATURE_GLYPHS or (screen.rows[y][x] == "@" and screen.colours[y][x] != DIVER_COLOUR))
            and not screen.remembered[y][x]]


def click_away(game, column, row):
    """Clicks a cell, then takes the pointer off the map so that the hover says nothing."""
    game.click(column, row)
    game.move_mouse(0, 0)


def caught_under_way(ctx, game, start, stop):
    """Starts the pilot with start(), then stops it with stop() at once; True when that caught the
    pilot still under way ("Stopped." stands on the status line). A pilot may stop on its own
    first (and the key then clears its text), so the pair is tried up to five times."""
    for _ in range(5):
        start()
        stop()
        if status_line(game.settled_screen(ctx.font, steps=4)) == "Stopped.":
            return True
    return False


@test()
def explore_and_travel_swim_stop_on_any_key_show_the_danger_and_verify(ctx):
    # One fixed sea whose first screen shows open water around the diver and no creature coming
    # at it.
    with arg_game(ctx, ["--seed", "7"]) as game:
        screen = new_game_screen(ctx, game)
        start = diver_cell(screen)
        game.move_mouse(0, 0)  # off the map: the hover says nothing

        # A click on a map cell travels there and stops on it: one some strokes away, through water.
        screen = quiet_screen(ctx, game)
        water = [(x, y) for y in range(1, 21) for x in range(COLUMNS)
                 if screen.rows[y][x] == "." and len(path_to(screen, {(x, y)}) or []) == 3]
        expect(water, f"no water three strokes away:\n{screen.text()}")
        target = water[0]
        for _ in range(3):  # again after a creature that came into view stopped it
            click_away(game, *target)
            screen = game.wait_screen(ctx.font, lambda s: diver_cell(s) == target or pilot_stopped(s))
            if diver_cell(screen) == target or status_line(screen) != "A creature came into view.":
                break
        expect(diver_cell(screen) == target, f"travel did not reach {target}:\n{screen.text()}")
        settled = game.settled_screen(ctx.font, steps=4)
        expect(diver_cell(settled) == target and status_line(settled) == "", f"travel went on:\n{settled.text()}")
        # A key stops travel too.
        far = max(((x, y) for y in range(1, 21) for x in range(COLUMNS) if settled.rows[y][x] == "."),
                  key=lambda c: abs(c[0] - target[0]) + abs(c[1] - target[1]))
        expect(caught_under_way(ctx, game, lambda: click_away(game, *far), lambda: game.press("Escape")),
               "no key caught travel under way")

        # Any key or click stops exploring at once and does nothing else (the unit tests show that
        # the game never sees it); tried again when exploring stopped on its own first.
        expect(caught_under_way(ctx, game, lambda: game.press("x"), lambda: game.press("space")),
               "no key caught exploring under way")
        expect(caught_under_way(ctx, game, lambda: game.press("x"), lambda: click_away(game, 0, 0)),
               "no click caught exploring under way")
        expect(caught_under_way(ctx, game, lambda: game.press("x"), lambda: game.press("h")),
               "no game key caught exploring under way")

        # Exploring on stops for a creature: said on the status line, not on the log.
        for _ in range(20):
            screen = game.press_until(ctx.font, "x", lambda s: pilot_stopped(s))
            stop = pilot_stopped(screen)
            if stop == "A creature came into view." or HUNTED.fullmatch(stop):
                break
        here = diver_cell(screen)
        expect(here is not None and here != start, f"exploring did not move the diver:\n{screen.text()}")
        expect(stop == "A creature came into view." or HUNTED.fullmatch(stop), f"not a creature's stop:\n{screen.text()}")
        expect(screen.find(stop)[0] == STATUS_ROW, "the stop was posted to the log")

        # The hover over a creature in view gives its danger line, whole.
        cells = creature_cells(screen)
        expect(cells, f"no creature in view after the stop:\n{screen.text()}")
        game.move_mouse(*cells[0])
        game.wait_screen(ctx.font, lambda s: DANGER_LINE.fullmatch(status_line(s)))
        game.move_mouse(0, 0)

        # Waiting ('.', 'z', keypad 5) passes turns where the diver is: the O2 runs down, one point
        # in five turns, and the diver stays.
        before = game.settled_screen(ctx.font)
        here = diver_cell(before)
        for key in ("period", "z", "KP_5") * 5:
            game.press(key)
        after = game.settled_screen(ctx.font)
        expect(diver_cell(after) == here and o2_of(after) <= o2_of(before) - 3,
               f"waiting moved the diver or took no time:\n{before.text()}\n{after.text()}")

        # The game played so leaves a recording that verifies: one that waited, so version 3.
        dive_until_dead(ctx, game)
        game.wait_screen(ctx.font, lambda s: s.find("Press 'r' to restart.") is not None)
        close_and_wait(game)
        kept = os.listdir(os.path.join(game.dir, "recordings"))
        expect(len(kept) == 1, f"recordings kept: {kept}")
        result = subprocess.run([ctx.binary, "--verify", os.path.join(game.dir, "recordings", kept[0])],
                                capture_output=True, text=True, timeout=60)
        expect(result.returncode == 0 and ", died, seed 7," in result.stdout,
               f"--verify: status {result.returncode}\n{result.stdout}")
        with open(os.path.join(game.dir, "recordings", kept[0]), "rb") as f:
            expect(f.read(9)[8] == 3, "a recording that waited is not version 3")


# ---- a resumed recording's generator -------------------------------------------------------------

SAVE_POINT_GENERATOR = 125  # bytes: the last token of a game closed alive is its save point, whose generator ends it


@test()
def a_recording_whose_generator_its_seed_does_not_give_is_not_gone_on_with(ctx):
    # Regression: one bit flipped in the last save point's generator beside the save, and the game
    # went on from it, recording what --verify refused; a generator of zeros lost the diver at the
    # next dive, wrote a death nobody died to the runs file, and the next start restored a save
    # with no diver. The game now goes on unrecorded, says why once, and writes nothing false.
    cases = [
        ("one bit flipped", lambda g: g[:28] + bytes([g[28] ^ 0x10]) + g[29:],
         lambda spoiled: "This game is not recorded: its generator at the save is not the one its seed gives after "),
        ("all zeros", lambda g: bytes(len(g)),
         lambda spoiled: f"This game is not recorded: murkshoal.rec: byte {len(spoiled) - 1}: "
                         "a generator state no generator can be in."),
    ]
    for what, spoil, why in cases:
        with ctx.game() as first:
            play_dives_and_close(ctx, first, 1)
            path = os.path.join(first.dir, "murkshoal.rec")
            with open(path, "rb") as f:
                recording = f.read()
            spoiled = recording[:-SAVE_POINT_GENERATOR] + spoil(recording[-SAVE_POINT_GENERATOR:])
            with open(path, "wb") as f:
                f.write(spoiled)
            with ctx.game(workdir=first.dir) as again:
                screen = new_game_screen(ctx, again)
                expect(screen.find("Save game restored.") is not None and hud_shows(screen, 20),
                       f"{what}: the game is not back:\n{screen.text()}")
                told = [m for m in again.messages() if m.startswith("This game is not recorded")]
                expect(len(told) == 1 and told[0].startswith(why(spoiled)), f"{what}: log:\n{again.log()}")
                expect(not any("going on after" in m for m in again.messages()), f"{what}: resumed:\n{again.log()}")
                for depth in (20, 30):
                    again.press("v")
                    again.wait_screen(ctx.font, lambda s, d=depth: hud_shows(s, d + 10) or s.find("You died.") is not None)
                quiet_screen(ctx, again)  # the diver is on the map
                close_and_wait(again)
            expect(runs_lines(first) == [], f"{what}: runs written: {runs_lines(first)}")
            expect(not os.path.exists(os.path.join(first.dir, "recordings")), f"{what}: a recording was kept")
            with open(path, "rb") as f:
                expect(f.read() == spoiled, f"{what}: the recording beside the save was written")
            with ctx.game(workdir=first.dir) as third:
                screen = new_game_screen(ctx, third)
                expect(screen.find("Save game restored.") is not None and hud_shows(screen, 40),
                       f"{what}: the diver's game is not back:\n{screen.text()}")
                quiet_screen(ctx, third)
                close_and_wait(third)


# ---- long replays, a recording the game differs from, the end of a replayed run ------------------

def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def kept_recording(ctx, name):
    """The body (without its size field) of a recorded game of tests/recordings."""
    with open(os.path.join(ctx.root, "tests", "recordings", name), "rb") as f:
        return f.read()[4:]


def padded_recording(body, idle_steps):
    """The recording `body` with a wait of `idle_steps` update steps with no key held right after
    the step that left the title (its first token, BEGIN: 0xC2 and a varint): a long run of key
    code 0 (0xC0, 0, a varint). It plays as the game did, only longer."""
    at = RECORD_HEADER
    assert body[at] == 0xC2, "a recording begins with BEGIN"
    at += 1
    while body[at] & 0x80:
        at += 1
    at += 1
    return body[:at] + b"\xC0\x00" + varint(idle_steps) + body[at:]


def verified_seconds(ctx, path):
    """The time --verify takes to play a recording through, as it tells it."""
    result = subprocess.run([ctx.binary, "--verify", path], capture_output=True, text=True, timeout=120,
                            env=sanitizer_environment(ctx.binary, dict(os.environ)))
    found = re.search(r": verified: .*, ([0-9.]+) s\.$", result.stdout.strip())
    expect(result.returncode == 0 and found, f"--verify: status {result.returncode}\n{result.stdout}")
    return float(found.group(1))


def replay_percent(screen):
    row, column, width = REPLAY_LINE
    found = re.search(r"(\d+)%", screen.rows[row][column:column + width])
    return int(found.group(1)) if found else None


@test()
def a_jump_in_a_very_long_replay_answers_a_close_and_a_signal_at_once(ctx):
    # Regression: End in a replay of 20 million steps froze the window: a close or SIGTERM waited.
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "long.rec")
        with open(path, "wb") as f:
            f.write(framed(padded_recording(kept_recording(ctx, "death-drowned.rec"), 19_999_000)))
        # Playing it through is the least a jump to its end could take.
        played = verified_seconds(ctx, path)
        for how in ("the window closed", "SIGTERM"):
            with arg_game(ctx, ["--replay", path, "--paused"], workdir=folder) as replay:
                replay.find_window()
                replay.wait_screen(ctx.font, lambda s: replay_line_shows(s, "PAUSED  1x T0 "))
                replay.press("End")
                # The jump tells how far it has come, and the window goes on drawing meanwhile.
                jumping = replay.wait_screen(ctx.font, lambda s: replay_line_shows(s, "JUMP "))
                later = replay.wait_screen(ctx.font, lambda s: replay_line_shows(s, "JUMP ") and s != jumping)
                done = replay_percent(later)
                asked = time.monotonic()
                if how == "SIGTERM":
                    replay.process.send_signal(signal.SIGTERM)
                else:
                    replay.close()
                status = replay.wait_exit(timeout=TIMEOUT)
                took = time.monotonic() - asked
                expect(status == 0 and replay.messages()[-1] == "Closing.", f"{how}: status {status}\n{replay.log()}")
                # What the jump had left to play would have taken at least this long.
                left = played * (100 - done) / 100
                expect(took < left / 2, f"{how}: the replay took {took:.2f} s to close, in a jump {done}% of the way "
                                        f"with at least {left:.2f} s of play left")


@test()
def a_replay_stops_where_the_game_differs_from_its_recording_and_says_so(ctx):
    # Regression: a recording changed in one bit replayed as if it had ended, saying nothing.
    with tempfile.TemporaryDirectory() as folder:
        changed = bytearray(kept_recording(ctx, "death-drowned.rec"))
        changed[120] ^= 0x08  # the key held in one step: the next key instead
        path = os.path.join(folder, "changed.rec")
        with open(path, "wb") as f:
            f.write(framed(bytes(changed)))
        result = subprocess.run([ctx.binary, "--verify", path], capture_output=True, text=True, timeout=TIMEOUT)
        words = result.stdout.strip().split(f"{path}: ", 1)[-1]
        expect(result.returncode == 1 and words.startswith("step 30: the game record differs from the recording ("),
               f"--verify: status {result.returncode}\n{result.stdout}")
        with arg_game(ctx, ["--replay", path, "--paused"], workdir=folder) as replay:
            replay.find_window()
            replay.wait_screen(ctx.font, lambda s: replay_line_shows(s, "PAUSED  1x T0 "))
            differs = replay.press_until(ctx.font, "End", lambda s: replay_line_shows(s, "DIFFERS"))
            expect(replay_line_shows(differs, "DIFFERS at T15    F6   71%"), f"the line: {differs.rows[22]!r}")
            expect(f"Replay: {words}" in replay.messages(), f"the difference is not in the log:\n{replay.log()}")
            # Nothing plays on from there: the game is no longer the recorded one.
            replay.press("space")
            still = replay.settled_screen(ctx.font, steps=30)
            expect(still == differs, f"the replay went on past the difference:\n{still.text()}")
            replay.press("Escape")
            status = replay.wait_exit()
            expect(status == 0, f"replay exit status {status}:\n{replay.log()}")


@test()
def a_replayed_escape_ends_on_the_end_of_run_panel(ctx):
    # Regression: the last screen of a replayed death or escape lacked the live game's panel.
    recording = os.path.join(ctx.root, "tests", "recordings", "escape-with-doubloons.rec")
    with arg_game(ctx, ["--replay", recording, "--paused"]) as replay:
        replay.find_window()
        replay.wait_screen(ctx.font, lambda s: replay_line_shows(s, "PAUSED  1x T0 "))
        end = replay.press_until(ctx.font, "End", lambda s: replay_line_shows(s, "PAUSED  1x T285 "))
        expect(end.shows(5, 1, "You left the sea.") and end.shows(13, 1, "Diver turns: 285"),
               f"no end-of-run panel:\n{end.text()}")
        before = replay.press_until(ctx.font, "d", lambda s: replay_turn(s) == 284)
        expect(not before.shows(5, 1, "You left the sea."), f"the panel before the end:\n{before.text()}")
        replay.press("Escape")
        expect(replay.wait_exit() == 0, f"replay:\n{replay.log()}")


# ---- a game carried in from its recording, and a game given up -----------------------------------

def file_body(path):
    """A record file's body, without its size field."""
    with open(path, "rb") as f:
        return f.read()[4:]


def verified_turns(ctx, path):
    """--verify's line for the recording: (diver turns, the line), or (None, the output)."""
    result = subprocess.run([ctx.binary, "--verify", path], capture_output=True, text=True, timeout=60)
    found = re.search(r": verified: \d+ steps, (\d+) diver turns, ", result.stdout)
    return (int(found.group(1)) if found and result.returncode == 0 else None), result.stdout


def refusal_of(ctx, path):
    """The reason --verify gives for a recording it refuses, as "PATH: reason"."""
    result = subprocess.run([ctx.binary, "--verify", path], capture_output=True, text=True, timeout=60)
    expect(result.returncode != 0, f"--verify took {path}:\n{result.stdout}")
    return f"{path}: " + result.stdout.strip().splitlines()[-1].split(f"{path}: ", 1)[-1]


@test()
def a_game_continued_from_its_recording_goes_on_where_it_stopped_and_verifies_as_one(ctx):
    with arg_game(ctx, ["--seed", "7"]) as game:
        new_game_screen(ctx, game)
        for key in ["l", "j"]:
            game.press(key)
        dive_and_wait(ctx, game, 10)
        for key in ["h", "k"]:
            game.press(key)
        left = game.settled_screen(ctx.font)
        close_and_wait(game)
        workdir = game.dir
        carried = os.path.join(workdir, "carried.rec")
        shutil.copy(os.path.join(workdir, "murkshoal.rec"), carried)
        saved = save_bytes(game)

        # While its save waits here, the game is played on from the save: --continue is refused,
        # as --seed is, before a window opens, and nothing changes.
        with arg_game(ctx, ["--continue", carried], workdir=workdir) as refused:
            status = refused.wait_exit()
            expect(status == 2, f"exit status {status}, log:\n{refused.log()}")
            expect(any(m.startswith("A saved game waits in murkshoal.sav. Start murkshoal without --continue to play it on")
                       for m in refused.messages()), f"no line naming how to go on:\n{refused.log()}")
            expect("Initialize GLFW" not in refused.messages(), "a window was opened")
        expect(save_bytes(game) == saved, "the refused --continue changed the save")

        os.remove(game.save_path())  # the game is carried elsewhere
        with arg_game(ctx, ["--continue", carried], workdir=workdir) as on:
            on.find_window()
            # No title: the game as it was left, its messages and the diver where they were.
            screen = on.wait_screen(ctx.font, lambda s: not is_title(s) and hud_shows(s, 20) and diver_cell(s) is not None)
            screen = on.settled_screen(ctx.font)
            expect(screen == left, f"the continued game is not the one left:\n{left.text()}\n-- continued:\n{screen.text()}")
            expect(any(m.startswith("Seed 7, going on from its recording after ") for m in on.messages()) and
                   f"Continuing the game of {carried}." in on.messages(), f"log:\n{on.log()}")
            depth = 20
            for _ in range(30):
                screen = dive_and_wait(ctx, on, depth)
                if not screen.rows[21].strip():
                    break
                depth += 10
            on.wait_screen(ctx.font, lambda s: s.find("Press 'r' to restart.") is not None)
            close_and_wait(on)

        kept = os.listdir(os.path.join(workdir, "recordings"))
        expect(len(kept) == 1 and kept[0].endswith("-died.rec"), f"recordings kept: {kept}")
        recording = os.path.join(workdir, "recordings", kept[0])
        turns, line = verified_turns(ctx, recording)
        expect(turns is not None and ", died, seed 7," in line, f"--verify of the continued game:\n{line}")
        expect(file_body(recording).startswith(file_body(carried)), "the continued recording does not begin with the carried one")
        # The run counts every turn of the one game, the carried ones too.
        lines = runs_lines(game)
        expect(len(lines) == 1 and lines[0].split()[1] == "died" and int(lines[0].split()[5]) == turns,
               f"runs file {lines}, --verify: {line}")


@test()
def continue_refuses_a_recording_with_no_game_to_go_on_with_and_names_why(ctx):
    ended = os.path.join(ctx.root, "tests", "recordings", "death-drowned.rec")
    with tempfile.TemporaryDirectory() as folder:
        junk = os.path.join(folder, "junk.rec")
        with open(junk, "wb") as f:
            f.write(b"This is no recording.\n")
        missing = os.path.join(folder, "missing.rec")
        for path, reason in [(junk, refusal_of(ctx, junk)), (missing, refusal_of(ctx, missing)),
                             (ended, f"{ended}: its game has ended (died): it can be replayed, not continued")]:
            with arg_game(ctx, ["--continue", path]) as game:
                status = game.wait_exit()
                expect(status == 1 and f"Cannot continue: {reason}." in game.messages(),
                       f"{path}: status {status}, not refused with {reason!r}:\n{game.log()}")
                expect("Initialize GLFW" not in game.messages(), f"{path}: a window was opened")
                written = [name for name, _ in listing(game.dir)]
                expect(written == [], f"{path}: files written: {written}")
    for args, reason in [(["--continue"], "Bad argument --continue"),
                         (["--continue", ended, "--seed", "3"], "--continue goes alone"),
                         (["--replay", ended, "--continue", ended], "--continue goes alone")]:
        result = subprocess.run([ctx.binary, *args], capture_output=True, text=True, timeout=TIMEOUT)
        expect(result.returncode == 2 and reason in result.stdout, f"{args}: status {result.returncode}\n{result.stdout}")


@test()
def q_twice_gives_the_game_up_as_abandoned_and_a_new_game_waits_on_the_title(ctx):
    with ctx.game() as game:
        new_game_screen(ctx, game)
        game.press("l")
        dive_and_wait(ctx, game, 10)
        expect(os.path.exists(game.save_path()), "the dive did not save")
        game.press("q")
        game.wait_screen(ctx.font, lambda s: s.shows(STATUS_ROW, 14, "Give up this game? Press q again."))
        expect(runs_lines(game) == [] and os.path.exists(game.save_path()), "one q gave the game up")
        game.press("Escape")  # any other key takes the question back
        game.wait_screen(ctx.font, lambda s: s.find("Give up this game?") is None and diver_cell(s) is not None)
        game.press("q")
        game.wait_screen(ctx.font, lambda s: s.shows(STATUS_ROW, 14, "Give up this game? Press q again."))
        game.press("q")
        title = game.wait_screen(ctx.font, lambda s: is_title(s) and s.find("abandoned") is not None)
        lines = poll(lambda: runs_lines(game), TIMEOUT, what="the runs file")
        expect(len(lines) == 1 and re.match(rf"^\S+ abandoned 20 0 1 (\d+) {FIXED_SEA}$", lines[0]), f"runs file: {lines}")
        expect(title.shows(17, 2, "1. ") and title.find(f"abandoned {20:7d} {0:2d} {1:3d}") is not None,
               f"the title does not list the run:\n{title.text()}")
        expect(not os.path.exists(game.save_path()), "the save of the game given up is still there")
        expect("The game was given up." in game.messages(), f"log:\n{game.log()}")
        kept = os.listdir(os.path.join(game.dir, "recordings"))
        expect(len(kept) == 1 and kept[0].endswith("-abandoned.rec"), f"recordings kept: {kept}")
        turns, line = verified_turns(ctx, os.path.join(game.dir, "recordings", kept[0]))
        expect(turns == int(lines[0].split()[5]) and f", unfinished, seed {FIXED_SEA}," in line,
               f"--verify of the game given up:\n{line}")
        # The new game begins as any does.
        leave_title(ctx, game, title)


# ---- exploring you can trust: no loops, no walking into danger, the short way -------------------------

KEYPAD = {(-1, -1): "KP_7", (0, -1): "KP_8", (1, -1): "KP_9", (-1, 0): "KP_4", (1, 0): "KP_6",
          (-1, 1): "KP_1", (0, 1): "KP_2", (1, 1): "KP_3"}
OPEN_MAP = "~.&=$"  # cells the diver can swim into, as the screen shows them (an item lies on water)


def around(cell):
    return [(cell[0] + dx, cell[1] + dy) for dy in (-1, 0, 1) for dx in (-1, 0, 1) if (dx, dy) != (0, 0)]


def on_map(cell):
    return 0 <= cell[0] < COLUMNS and 1 <= cell[1] <= 20


def frontier_reached(screen):
    """The remembered cells a flood of the diver's steps (eight ways, into any cell but rock)
    reaches over the remembered map that have a never-seen cell beside them: where a flood of the
    diver's moves goes on beyond what the map holds."""
    start = diver_cell(screen)
    seen, queue, frontier = {start}, [start], []
    for cell in queue:
        for n in around(cell):
            if not on_map(n) or n in seen:
                continue
            char = screen.rows[n[1]][n[0]]
            if char == " ":
                frontier.append(cell)
            elif char != "#":  # water, seaweed, an item, a creature
                seen.add(n)
                queue.append(n)
    return frontier


def strike_or_wait(ctx, game, screen):
    """As a player does with a creature coming at the diver: strikes one beside the diver that the
    hover says hunts it (the keypad's eight ways), or lets a turn pass for it to come; neither
    moves the diver. The pointer goes back off the map."""
    here = diver_cell(screen)
    key = "period"
    for cell in (c for c in creature_cells(screen) if here and c in around(here)):
        game.move_mouse(*cell)
        if status_line(game.wait_screen(ctx.font, lambda s: DANGER_LINE.fullmatch(status_line(s)))).endswith("hunting you"):
            key = KEYPAD[(cell[0] - here[0], cell[1] - here[1])]
            break
    game.move_mouse(0, 0)
    game.press(key)
    after = game.settled_screen(ctx.font)
    expect(diver_cell(after) in (here, None), f"a blow or a wait moved the diver:\n{after.text()}")


def explore_until_it_stops_for_good(ctx, game, most=200):
    """Presses x again after every stop, as a player: when it will not go for a creature coming at
    the diver, or one came into view, the player strikes a creature beside the diver (the keypad's
    eight ways) or lets a turn pass; neither moves the diver. Returns the stops in order; the last
    is why it stopped for good ("Nothing left to explore.", low O2, a death, or a press that changed
    nothing twice running)."""
    game.move_mouse(0, 0)  # off the map: the hover says nothing
    stops, idle = [], 0
    for _ in range(most):
        before = game.settled_screen(ctx.font)
        game.press("x")
        screen = game.wait_screen(ctx.font, lambda s: pilot_stopped(s) or s.find("You died.") is not None)
        if screen.find("You died.") is not None:
            stops.append("You died.")
            break
        stop = pilot_stopped(screen)
        stops.append(stop)
        if stop in ("Nothing left to explore.", "O2 is low: swim on by hand."):
            break
        if HUNTED.fullmatch(stop):
            strike_or_wait(ctx, game, screen)
            idle = 0
            continue
        idle = idle + 1 if (diver_cell(screen), screen.rows[21]) == (diver_cell(before), before.rows[21]) else 0
        if idle >= 2:
            break
    return stops


def replay_never_goes_back_without_news(ctx, game):
    """Replays the game's recording (written beside the save on close) one turn of the diver at a
    time and checks that the diver never went back to a cell it had left without something new on
    the screen between (a map cell seen for the first time, a creature or an item appearing, an
    item stood on). The
    player's own keys in it (blows, waits) never move the diver, so every move is the pilot's."""
    recording = os.path.join(game.dir, "murkshoal.rec")
    with ctx.game(workdir=game.dir, args=["--replay", recording, "--paused"]) as replay:
        replay.find_window()
        replay.wait_screen(ctx.font, lambda s: replay_line_shows(s, "PAUSED  1x T0 "))
        last = replay_turn(replay.press_until(ctx.font, "End", lambda s: replay_line_shows(s, "PAUSED")
                                               and (replay_turn(s) or 0) > 0))
        replay.press_until(ctx.font, "Home", lambda s: replay_turn(s) == 0)
        ever, glyphs, left, at = set(), set(), set(), None
        for turn in range(1, last + 1):
            screen = replay.press_until(ctx.font, "Right", lambda s, t=turn: replay_turn(s) == t)
            cells = {(x, y) for y in range(1, 21) for x in range(COLUMNS) if screen.rows[y][x] != " "}
            shown = {(x, y, screen.rows[y][x]) for y in range(1, 21) for x in range(COLUMNS)
                     if screen.rows[y][x] in ITEM_GLYPHS or screen.rows[y][x] in CREATURE_GLYPHS}
            news = bool(cells - ever) or bool(shown - glyphs)
            ever |= cells
            here = diver_cell(screen)
            # An item stood on is news too (exploring goes to it and stops there): the diver's cell
            # showed one the turn before.
            news = news or any((x, y) == here and glyph in ITEM_GLYPHS for x, y, glyph in glyphs)
            glyphs = shown
            if here is None:  # under a line of the log
                continue
            if at is not None and here != at:
                left.add(at)
                expect(here not in left, f"turn {turn}: back on {here} with nothing new since it left:\n{screen.text()}")
            at = here
            if news:
                left = set()
        replay.press("Escape")
        replay.wait_exit()
    return last


# The seas of players' games: one whose diver stepped to and fro between two cells while a whitebait
# showed from one of them, one where exploring missed a pocket and a charm (the fights of these two
# may leave the diver short of air before the end, and exploring stop for good there), and two it
# explores to the end.
EXPLORED_SEAS = (("1797698323", False), ("42", False), ("7", True), ("2", True))


def _explored_sea_test(seed, to_the_end):
    def run(ctx):
        with arg_game(ctx, ["--seed", seed]) as game:
            title = start_on_title(ctx, game)
            game.press("Escape")  # leaves the title and takes no turn: the first is exploring's
            game.wait_screen(ctx.font, is_first_play_screen(title))
            stops = explore_until_it_stops_for_good(ctx, game)
            # A sea whose fights leave the diver short of air may still be explored to the end,
            # as the player's keys fall between the pilot's steps on a slower or faster machine.
            ended = {"Nothing left to explore."} if to_the_end else {"Nothing left to explore.", "O2 is low: swim on by hand."}
            expect(stops[-1] in ended, f"seed {seed}: it stopped for good with {stops[-1]!r}: {stops}")
            screen = quiet_screen(ctx, game)
            frontier = frontier_reached(screen)
            expect(not to_the_end or not frontier,
                   f"seed {seed}: cells it can reach border the unknown at {frontier}:\n{screen.text()}")
            close_and_wait(game)
            turns = replay_never_goes_back_without_news(ctx, game)
            expect(turns > 30, f"seed {seed}: only {turns} turns")
    run.__name__ = f"seed_{seed}_explored_with_x_until_it_stops_for_good_never_goes_round_in_circles" + \
        ("_and_sees_all_it_can_reach" if to_the_end else "")
    return run


for _seed, _to_the_end in EXPLORED_SEAS:
    test()(_explored_sea_test(_seed, _to_the_end))


@test()
def a_click_a_diagonal_line_away_travels_there_in_the_fewest_turns(ctx):
    with arg_game(ctx, ["--seed", "7"]) as game:
        screen = new_game_screen(ctx, game)
        screen = quiet_screen(ctx, game)
        x, y = diver_cell(screen)
        # A remembered cell of open water four steps off along a diagonal (or less, where the map
        # ends first), every cell of the line open water: as many turns as the larger distance.
        target = None
        for dx, dy in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
            for length in (4, 3):
                line = [(x + dx * i, y + dy * i) for i in range(1, length + 1)]
                if all(on_map(c) and screen.rows[c[1]][c[0]] == "." for c in line):
                    target, steps = line[-1], length
                    break
            if target:
                break
        expect(target, f"no open diagonal line from the diver:\n{screen.text()}")
        click_away(game, *target)
        screen = game.wait_screen(ctx.font, lambda s: diver_cell(s) == target or pilot_stopped(s))
        expect(diver_cell(screen) == target, f"travel did not reach {target}:\n{screen.text()}")
        dives = 0
        while game.screen(ctx.font).find("You died.") is None and dives < 12:
            game.press("v")
            dives += 1
        summary = game.wait_screen(ctx.font, lambda s: s.find("Diver turns: ") is not None)
        row, column = summary.find("Diver turns: ")
        turns = int(summary.rows[row][column + 13:].split()[0])
        expect(turns == steps + dives, f"{turns} turns for {steps} steps of travel and {dives} dives")
        close_and_wait(game)


@test()
def explore_refuses_with_a_hunter_in_view_and_under_darkness_and_a_click_on_the_unknown_says_so(ctx):
    # Seed 2: exploring from the start meets a turtle that comes at the diver, and stops; pressed
    # again, it does not start while the turtle is in view.
    with arg_game(ctx, ["--seed", "2"]) as game:
        new_game_screen(ctx, game)
        game.move_mouse(0, 0)
        screen = game.press_until(ctx.font, "x", lambda s: pilot_stopped(s))
        expect(status_line(screen) == "A turtle is hunting you.", f"exploring met no hunter:\n{screen.text()}")
        start = diver_cell(screen)
        screen = game.press_until(ctx.font, "x", lambda s: pilot_stopped(s))
        expect(status_line(screen) == "A turtle is hunting you." and diver_cell(screen) == start,
               f"exploring with a hunter in view:\n{screen.text()}")
        unseen = next((x, y) for y in range(1, 21) for x in range(COLUMNS) if screen.rows[y][x] == " ")
        game.click(*unseen)
        screen = game.wait_screen(ctx.font, lambda s: status_line(s) == "You have not seen that place.")
        expect(diver_cell(screen) == start, "the click on the unknown moved the diver")
        close_and_wait(game)
    # Seed 79: a charm two steps from the start darkens the fathom once worn.
    with arg_game(ctx, ["--seed", "79"]) as game:
        new_game_screen(ctx, game)
        game.move_mouse(0, 0)
        screen = game.press_until(ctx.font, "x", lambda s: pilot_stopped(s))
        expect(status_line(screen) == "Stopped: an item lies here.", f"exploring passed the charm by:\n{screen.text()}")
        for key in ("p", "u", "1"):
            game.press(key)
        game.wait_screen(ctx.font, lambda s: s.find("You put on ") is not None)
        screen = game.press_until(ctx.font, "x", lambda s: pilot_stopped(s))
        expect(status_line(screen) == "You cannot remember the way in this darkness.",
               f"exploring under darkness:\n{screen.text()}")
        expect(screen.rows[STATUS_ROW][47] == " " and screen.rows[STATUS_ROW][:2].strip() == "",
               f"the line runs into the depth or stands against the level: {screen.rows[STATUS_ROW]!r}")
        close_and_wait(game)


@test()
def an_item_seen_and_left_shows_dimmed_and_the_hover_names_it(ctx):
    # Seed 79: exploring goes to the charm it sees first and stops on it; going on, it leaves it
    # out of view, where the map keeps it, dimmed.
    with arg_game(ctx, ["--seed", "79"]) as game:
        new_game_screen(ctx, game)
        game.move_mouse(0, 0)
        screen = game.press_until(ctx.font, "x", lambda s: pilot_stopped(s))
        expect(status_line(screen) == "Stopped: an item lies here.", f"exploring passed the charm by:\n{screen.text()}")
        charm = diver_cell(screen)
        for _ in range(150):
            screen = game.press_until(ctx.font, "x", lambda s: pilot_stopped(s))
            if screen.remembered[charm[1]][charm[0]] and screen.rows[charm[1]][charm[0]] == "=":
                break
            if HUNTED.fullmatch(status_line(screen)) or status_line(screen) == "A creature came into view.":
                strike_or_wait(ctx, game, screen)
        expect(screen.rows[charm[1]][charm[0]] == "=" and screen.remembered[charm[1]][charm[0]],
               f"the charm left behind at {charm} is not drawn dimmed:\n{screen.text()}")
        game.move_mouse(*charm)
        screen = game.wait_screen(ctx.font, lambda s: status_line(s).endswith("charm (remembered)"))
        expect(re.fullmatch(r"an? \w+ charm \(remembered\)", status_line(screen)), status_line(screen))
        expect(screen.rows[STATUS_ROW][47] == " ", f"the hover runs into the depth: {screen.rows[STATUS_ROW]!r}")
        close_and_wait(game)


# ---- runner -----------------------------------------------------------------------------------------

# ---- keys as a player types them, the picture as large as the window --------------------------------

def history_rows(screen):
    """The lines the history screen shows, oldest first, blank rows left out."""
    return [row.strip() for row in screen.rows[1:22] if row.strip()]


@test()
def a_held_arrow_walks_fast_keys_all_arrive_in_order_and_the_game_verifies(ctx):
    # One fixed sea whose diver has ten cells of seaweed and water below its start.
    with arg_game(ctx, ["--seed", "5"]) as game:
        new_game_screen(ctx, game)
        start = diver_cell(quiet_screen(ctx, game))
        # Regression: the down arrow held with the server's repeat on moved the diver one cell.
        ctx.x.autorepeat(True)
        try:
            game.key_down("Down")
            game.wait_screen(ctx.font, lambda s: (diver_cell(s) or (0, 0))[1] >= start[1] + 4)
            game.key_up("Down")
        finally:
            ctx.x.autorepeat(False)
        stopped = game.settled_screen(ctx.font, steps=4)
        later = game.settled_screen(ctx.font, steps=30)
        expect(diver_cell(later) == diver_cell(stopped) and diver_cell(stopped)[0] == start[0],
               f"the diver went on after the key was let go, from {start}:\n{stopped.text()}\n{later.text()}")

        # Regression: keys 20 ms apart were lost. Twenty presses 5 ms apart, faster than the update
        # steps, and the history key after them: every use asked and cancelled, in order.
        game.send_keys(["u", "9"] * 10 + ["m"], apart_ms=5)
        history = game.wait_screen(ctx.font, lambda s: s.find("Messages (") is not None)
        expect(history_rows(history)[-20:] == ["Use which item 1-5?", "Nevermind."] * 10,
               f"the presses reached the game otherwise:\n{history.text()}")
        game.press("Escape")
        # u and 1 in one instant: the 1 answers the prompt the u opened.
        game.send_keys(["u", "1"])
        game.wait_screen(ctx.font, lambda s: s.find("No item in slot 1. Nevermind.") is not None)

        # The game played with held and fast keys records what each step read, and verifies.
        dive_until_dead(ctx, game)
        game.wait_screen(ctx.font, lambda s: s.find("Press 'r' to restart.") is not None)
        close_and_wait(game)
        kept = os.listdir(os.path.join(game.dir, "recordings"))
        expect(len(kept) == 1, f"recordings kept: {kept}")
        result = subprocess.run([ctx.binary, "--verify", os.path.join(game.dir, "recordings", kept[0])],
                                capture_output=True, text=True, timeout=60)
        expect(result.returncode == 0 and ", died, seed 5," in result.stdout,
               f"--verify: status {result.returncode}\n{result.stdout}")


@test()
def on_a_french_keyboard_letters_are_the_letters_typed(ctx):
    with arg_game(ctx, ["--seed", "5"]) as game:
        new_game_screen(ctx, game)
        game.press("Down")  # onto seaweed, with the water it started on above
        before = quiet_screen(ctx, game)
        x, y = diver_cell(before)
        expect(before.rows[y - 1][x] in ".~ ", f"no water above the diver:\n{before.text()}")
        us = {name: game.keycode(name) for name in ("q", "w", "a", "z", "semicolon", "m", "1")}
        # The keys of an AZERTY keyboard, each where a US keyboard has another.
        azerty = {us["q"]: ("a", "A"), us["a"]: ("q", "Q"), us["w"]: ("z", "Z"), us["z"]: ("w", "W"),
                  us["semicolon"]: ("m", "M"), us["m"]: ("comma", "question"), us["1"]: ("ampersand", "1")}
        with ctx.x.remap(azerty):
            # Regression: z, where a US keyboard has w, moved the diver up. It waits: five turns
            # pass where the diver is (one point of O2).
            for _ in range(5):
                game.press(us["w"])
            waited = quiet_screen(ctx, game)
            expect(diver_cell(waited) == (x, y) and o2_of(waited) <= o2_of(before) - 1,
                   f"z did not wait five turns:\n{before.text()}\n{waited.text()}")
            game.press(us["z"])  # w, where a US keyboard has z: up
            game.wait_screen(ctx.font, lambda s: diver_cell(s) == (x, y - 1))
            # Regression: m did nothing, and the key where a US keyboard has m opened the history.
            game.press(us["m"])  # a comma
            expect(game.settled_screen(ctx.font, steps=4).find("Messages (") is None, "a comma opened the history")
            game.press_until(ctx.font, us["semicolon"], lambda s: s.find("Messages (") is not None)
            game.press("Escape")
            game.send_keys([us["m"]], shift=True)  # ?
            game.wait_screen(ctx.font, lambda s: s.find("any key closes this") is not None)
            game.press("Escape")
            # The digit row's & is 1 where the game wants a digit.
            game.send_keys(["u", us["1"]])
            game.wait_screen(ctx.font, lambda s: s.find("No item in slot 1. Nevermind.") is not None)
        close_and_wait(game)


def _picture_extent(picture):
    """(left, top, right, bottom) of what is not bar in the picture, through its middle row and
    column (the screen's edges show the background on the title and a quiet game screen)."""
    mid_y, mid_x = picture.height // 2, picture.width // 2
    xs = [x for x in range(picture.width) if picture.pixel(x, mid_y) != BAR]
    ys = [y for y in range(picture.height) if picture.pixel(mid_x, y) != BAR]
    return xs[0], ys[0], xs[-1] + 1, ys[-1] + 1


def _expect_filled(game, size, shown, row_step=1):
    """Resizes the window to `size` and checks the picture: as large as fits, filling the window's
    height or width to within one glyph pixel, each glyph pixel the block of whole pixels of
    `shown`'s colour that the reduction gives, with at most one blended row or column at its
    edges (compare_reduced)."""
    game.resize(*size)
    poll(lambda: game.client_size() == size, TIMEOUT, what=f"the window at {size}")
    left, top, w, h = picture_box(*size)

    def laid_out():  # drawn at the new size: bars in the margins, the picture where it belongs
        picture = game.picture()
        return picture if _picture_extent(picture) == (left, top, left + w, top + h) else None

    picture = poll(laid_out, TIMEOUT, what=f"the picture laid out for {size}")
    scale = w / RESOLUTION[0]
    expect(h == size[1] or w == size[0], f"{size}: the picture is {w} x {h}")
    expect(abs(w / RESOLUTION[0] - h / RESOLUTION[1]) * RESOLUTION[1] < scale, f"{size}: {w} x {h} is out of shape")
    faults, told = compare_reduced(picture, shown, row_step=row_step)
    expect(faults == 0, f"{size}: {faults} pixels differ from the reduction of the screen at scale {scale:.3f}:\n"
                        + "\n".join(told))


@test()
def the_picture_fills_the_window_between_whole_scales_with_even_strokes(ctx):
    # Regression: a 1366 x 657 window showed the screen at scale 1, a quarter of it; at 3840 x 2160
    # at scale 6, three quarters. A sea whose first screen shows much of itself.
    with arg_game(ctx, ["--seed", "2"]) as game:
        new_game_screen(ctx, game)
        quiet_screen(ctx, game)
        shown = virtual_pixels(game.picture())  # at 2, pixel for pixel
        _expect_filled(game, (1366, 657), shown)

        # A click on a cell at a scale between whole ones travels to that very cell.
        game.resize(1100, 800)
        poll(lambda: game.client_size() == (1100, 800), TIMEOUT, what="the window at 1100 x 800")
        screen = game.wait_screen(ctx.font, lambda s: diver_cell(s) is not None)
        water = [(x, y) for y in range(1, 21) for x in range(COLUMNS)
                 if screen.rows[y][x] == "." and len(path_to(screen, {(x, y)}) or []) == 3]
        expect(water, f"no water three strokes away:\n{screen.text()}")
        creatures = creature_cells(screen) or [diver_cell(screen)]
        target = max(water, key=lambda c: min(abs(c[0] - x) + abs(c[1] - y) for x, y in creatures))
        click_away(game, *target)
        screen = game.wait_screen(ctx.font, lambda s: diver_cell(s) == target or status_line(s) in PILOT_STOPS)
        expect(diver_cell(screen) == target, f"travel did not reach {target}:\n{screen.text()}")
        close_and_wait(game)

    with XServer(3840, 2160) as large:
        with Game(large, ctx.binary, ctx.root, args=["--seed", str(FIXED_SEA)]) as game:
            game.find_window()
            game.wait_screen(ctx.font, is_title)
            shown = virtual_pixels(game.picture())
            _expect_filled(game, (3840, 2160), shown, row_step=2)
            game.wait_screen(ctx.font, is_title)  # read at 6.26
            close_and_wait(game)


@test()
def f11_puts_the_game_on_the_whole_screen_and_back(ctx):
    with ctx.game() as game:
        start_on_title(ctx, game)
        # F11 is no key of the game: the title stands, on the whole screen (at 3.48) and back.
        game.press("F11")
        poll(lambda: game.client_size() == ctx.x.size, TIMEOUT, what="the window on the whole screen")
        expect(is_title(game.settled_screen(ctx.font, steps=2)), "F11 left the title")
        game.press("F11")
        poll(lambda: game.client_size() == (960, 690), TIMEOUT, what="the window back at 960 x 690")
        expect(is_title(game.settled_screen(ctx.font, steps=2)), "F11 left the title")
        close_and_wait(game)


def main():
    if sys.argv[1:] == ["--list"]:
        return list_tests(TESTS)
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, root, wanted = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3:]
    with XServer() as xserver:
        return run_tests(TESTS, Context(xserver, binary, root), wanted, "end-to-end")

if __name__ == "__main__":
    sys.exit(main())
