#!/usr/bin/env python3
"""Browser end-to-end tests: the page built for the browser, served from its folder on a local port
and played in headless Chromium; its canvas read back by the desktop tests' screen reader.

Usage: run_web.py PAGE_FOLDER [--binary PATH/TO/murkshoal] [--screenshot PNG] [TEST_NAME_SUBSTRING | =TEST_NAME ...]
       run_web.py --list
The native binary (default build/murkshoal) draws the desktop screen the page must match and
verifies the recordings the page hands out. --screenshot saves a picture of the page in play.
Prints one line per test and a closing line "N passed, M failed"; exits 1 when any test failed.
--list prints the tests' names, one a line (the build registers each as a test of its own).
"""
import argparse
import base64
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
# The desktop tests' helpers; importing them registers nothing here (their registry is their own).
from run_e2e import (BANNER, BANNER_ROW, BANNER_COLUMN, PILOT_STOPS, REPLAY_LINE, STATUS_ROW, creature_cells,  # noqa: E402
                     diver_cell, expect, expect_in_order, history_rows, hud_shows, is_first_play_screen, is_title,
                     item_cells, leave_title, o2_of, path_to, quiet_screen, status_line, without_replay_line)
from run_e2e import new_game_screen as desktop_new_game_screen  # noqa: E402
from harness import (COLUMNS, RESOLUTION, TIMEOUT, Font, Game, XServer, compare_reduced, list_tests,  # noqa: E402
                     picture_box, poll, run_tests, virtual_pixels)
from browser import Driver, Profile, Server  # noqa: E402

CANVAS = (960, 690)  # 2x the virtual screen: the width of the viewport (chromium.mjs)
JUNK = b"This is no recording.\n" + bytes(range(256))
CUT_RECORDING = b"\x20\x00\x00\x00MSRC\x01"  # a header that ends after 5 of its 32 bytes
FOLDER = "/murkshoal"  # where the page keeps its files (IndexedDB)
JOURNAL = "murkshoal-journal"  # the localStorage item of the files as a closing page left them
JOURNAL_FILES = ("murkshoal.sav", "murkshoal.rec", "murkshoal.turns", "murkshoal.runs")
TWO_RUNS = "2026-01-02T03:04:05Z died 30 2 3 140 7\n2026-01-03T04:05:06Z escaped 200 9 12 2210 8\n"


class Context:
    def __init__(self, driver, server, binary, screenshot):
        self.driver, self.server, self.binary, self.screenshot = driver, server, binary, screenshot
        self.font = Font(os.path.join(ROOT, "data", "font.png"))

    def profile(self, device="desktop"):
        return Profile(self.driver, device)


TESTS = []  # (name, function), run in the order written


def test(function):
    TESTS.append((function.__name__, function))
    return function


# ---- helpers ---------------------------------------------------------------------------------------

def no_page_errors(tab):
    errors = tab.errors()
    expect(not errors, "the page failed:\n" + "\n".join(errors))


def start_on_title(ctx, tab):
    tab.wait_ready()
    return tab.wait_screen(ctx.font, is_title)


def new_game_screen(ctx, tab):
    return leave_title(ctx, tab, start_on_title(ctx, tab))  # a tab takes keys and is read as a window


def play_a_little(ctx, tab, keys=("l", "j", "h", "k", "ArrowRight", "ArrowDown")):
    for key in keys:
        tab.press(key)
    return quiet_screen(ctx, tab)


def dive(ctx, tab, depth):
    tab.press("v")
    return tab.wait_screen(ctx.font, lambda s: hud_shows(s, depth + 10))


def a_game_on_fathom_20(ctx, tab):
    """A new game dived once (which saves it), then some steps that only the save of a tab going
    away keeps; returns the screen it was left on."""
    new_game_screen(ctx, tab)
    dive(ctx, tab, 10)
    return play_a_little(ctx, tab)


def reload_and_resume(ctx, tab, before):
    """Reloads the tab and checks that it resumes the game left (see resumed)."""
    start = len(tab.console())
    tab.reload()
    return resumed(ctx, tab, before, start)


def resumed(ctx, tab, before, start=0):
    """A tab just (re)loaded: the save is loaded (the log says so from its `start`th line on, as the
    desktop's does), the restore message is on screen and the sea is the one left on `before`."""
    start_on_title(ctx, tab)
    tab.wait_for_log("Loaded data from murkshoal.sav", start)
    tab.press("l")
    # Read whole (no "?" for a cell not drawn yet); the message may cover the diver.
    tab.wait_screen(ctx.font, lambda s: s.rows[0].startswith("Welcome to Murk Shoal.")
                    and s.rows[1].startswith("Save game restored.") and s.shows(21, 0, "  O2: "))
    after = quiet_screen(ctx, tab)
    expect(diver_cell(after) == diver_cell(before) and after.rows[1:] == before.rows[1:],
           f"the restored game is not the one left:\n{before.text()}\n-- restored:\n{after.text()}\n"
           f"-- notice: {tab.text('#notice')!r}\n-- console:\n" + "\n".join(tab.console(start)))
    return after


def desktop_first_screen(ctx, seed):
    """The first screen of play that the native game draws for the seed, read under Xvfb."""
    with XServer() as x, Game(x, ctx.binary, ROOT, args=["--seed", str(seed)]) as game:
        desktop_new_game_screen(ctx, game)  # reads with ctx.font alone
        game.wait_screen(ctx.font, lambda s: diver_cell(s) is not None)
        screen = game.settled_screen(ctx.font)
        game.close()
        game.wait_exit()
        return screen


def replay_state(screen):
    """The first word of the replay's line ("REPLAY", "PAUSED", "END"), "" where there is none."""
    row, column, width = REPLAY_LINE
    return (screen.rows[row][column:column + width].split() or [""])[0]


def replay_ended(screen):
    return replay_state(screen) == "END"


def replay_settled(screen):
    """At the end of a replay the game idles on as it did when played: a death's restart prompt
    comes some fifty steps later, and then nothing changes."""
    return replay_ended(screen) and (screen.find("You died.") is None or screen.find("Press 'r' to restart.") is not None)


def desktop_replay_end(ctx, recording):
    """The last screen of the native game's replay of the recording, read under Xvfb."""
    with XServer() as x, Game(x, ctx.binary, ROOT, args=["--replay", recording]) as game:
        game.find_window()
        game.wait_screen(ctx.font, replay_settled)
        screen = game.settled_screen(ctx.font)
        game.press("Escape")
        game.wait_exit()
        return screen


def verify(ctx, path):
    return subprocess.run([ctx.binary, "--verify", path], capture_output=True, text=True, timeout=60)


def journal_of(stored, **files):
    """A journal as the page writes it, of the stored files and the ones given by name (bytes, or
    None for absent), as its JSON text."""
    def entry(name):
        data = files[name] if name in files else stored.get(f"{FOLDER}/{name}")
        return None if data is None else base64.b64encode(data).decode("ascii")
    return json.dumps({"until": 1, "files": {name: entry(name) for name in JOURNAL_FILES}})


def reload_with_journal(ctx, tab, text, why):
    """Reloads a tab left on its title with `text` as the journal, which the page must refuse for
    `why` (a piece of its log line)."""
    tab.set_local_item(JOURNAL, text)
    start = len(tab.console())
    tab.reload()
    start_on_title(ctx, tab)
    lines = poll(lambda: [line for line in tab.messages(start) if "were not put back" in line], TIMEOUT,
                 what="the log line of the journal not put back")
    expect(len(lines) == 1 and why in lines[0] and "no file was changed" in lines[0],
           f"journal {text[:120]!r}: the page's lines:\n" + "\n".join(tab.messages(start)))
    expect(tab.local_item(JOURNAL) is None, f"journal {text[:120]!r} is still kept")


# ---- tests -----------------------------------------------------------------------------------------

@test
def the_title_is_drawn_on_the_canvas_as_on_the_desktop(ctx):
    with ctx.profile() as profile:
        tab = profile.tab(ctx.server.url("index.html"))
        screen = start_on_title(ctx, tab)
        box = tab.box("#screen")
        expect((box["width"], box["height"]) == CANVAS, f"the canvas is {box['width']} x {box['height']} on the page")
        for i in range(5):
            for j, ch in enumerate(BANNER[i]):
                if ch != " ":
                    colour = screen.colours[BANNER_ROW + i][BANNER_COLUMN + j]
                    expect(colour == i + 2, f"banner line {i} drawn in colour {colour}, not {i + 2}")
        expect(screen.shows(13, 2, "Any game key begins: arrows, hjkl, wasd, v r p o u, 0-9.") and
               screen.shows(14, 2, "Press ? for help: the keys and the map symbols."), f"hint:\n{screen.text()}")
        expect_in_order(tab.messages(), ["Starting game.", "No save game found."])
        expect(tab.text("#notice").strip() == "", f"a notice on a fresh page: {tab.text('#notice')!r}")
        no_page_errors(tab)


@test
def a_seeded_game_begins_with_the_desktops_first_screen(ctx):
    seed = 3  # a sea whose first screen shows much of itself, for the picture
    with ctx.profile() as profile:
        tab = profile.tab(ctx.server.url(f"index.html?seed={seed}"))
        new_game_screen(ctx, tab)
        tab.wait_screen(ctx.font, lambda s: diver_cell(s) is not None)
        web = tab.settled_screen(ctx.font)
        expect(f"Seed {seed}." in tab.messages(), "the seed is not logged:\n" + "\n".join(tab.console()))
        if ctx.screenshot:
            play_a_little(ctx, tab)
            tab.screenshot(ctx.screenshot)
        no_page_errors(tab)
    desktop = desktop_first_screen(ctx, seed)
    expect(web == desktop, f"seed {seed} began differently in the page:\n{web.text()}\n-- on the desktop:\n{desktop.text()}")


@test
def help_and_history_open_and_close(ctx):
    with ctx.profile() as profile:
        tab = profile.tab(ctx.server.url("index.html"))
        title = start_on_title(ctx, tab)
        helped = tab.press_until(ctx.font, "?", lambda s: s.find("any key closes this") is not None)
        expect(helped.find("dive one fathom deeper") is not None and helped.find("kraken") is not None,
               f"help lacks the keys or the map symbols:\n{helped.text()}")
        tab.press("l")  # closes the help, stays on the title
        expect(is_title(tab.settled_screen(ctx.font)), "the key that closed the help left the title")
        tab.press("l")
        tab.wait_screen(ctx.font, is_first_play_screen(title))
        before = quiet_screen(ctx, tab)

        history = tab.press_until(ctx.font, "m", lambda s: s.find("Messages (") is not None)
        expect(history.find("Welcome to Murk Shoal.") is not None, f"the history lacks the welcome:\n{history.text()}")
        back = tab.press_until(ctx.font, "Space", lambda s: s.find("Messages (") is None and diver_cell(s) is not None)
        expect(back.rows[1:21] == before.rows[1:21], f"the map changed behind the history:\n{back.text()}")

        helped = tab.press_until(ctx.font, "?", lambda s: s.find("any key closes this") is not None)
        expect(helped.find("This sea: seed") is not None, f"the help in play shows no seed:\n{helped.text()}")
        tab.press("h")  # closes the help and moves nobody
        after = tab.wait_screen(ctx.font, lambda s: s.find("any key closes this") is None and diver_cell(s) is not None)
        expect(diver_cell(after) == diver_cell(before), f"the key that closed the help moved the diver:\n{after.text()}")
        no_page_errors(tab)


@test
def a_reload_or_a_closed_tab_restores_the_game_where_it_was(ctx):
    with ctx.profile() as profile:
        tab = profile.tab(ctx.server.url("index.html"))
        before = a_game_on_fathom_20(ctx, tab)
        after = reload_and_resume(ctx, tab, before)
        expect(hud_shows(after, 20), f"not on fathom 20 after the reload:\n{after.text()}")
        no_page_errors(tab)
        # Closed as a tab is closed, and the page opened again: the steps since are kept too.
        before = play_a_little(ctx, tab, ("j", "l", "k"))
        tab.close()
        resumed(ctx, profile.tab(ctx.server.url("index.html")), before)


@test
def a_recording_downloaded_from_the_page_verifies_on_the_desktop(ctx):
    seed = 9
    with ctx.profile() as profile, tempfile.TemporaryDirectory() as folder:
        tab = profile.tab(ctx.server.url("index.html"))
        title = start_on_title(ctx, tab)
        tab.fill("#seed", str(seed))
        tab.click("#start")
        tab.wait_for_log(f"Seed {seed}.")
        screen = tab.wait_screen(ctx.font, lambda s: is_title(s) or is_first_play_screen(title)(s))
        if is_title(screen):  # the new game waits on its title, as at start
            tab.press("l")
            tab.wait_screen(ctx.font, is_first_play_screen(title))
        play_a_little(ctx, tab)
        dive(ctx, tab, 10)
        play_a_little(ctx, tab, ("h", "k"))
        path = os.path.join(folder, "downloaded.rec")
        name = tab.download("#download", path)
        expect(name.endswith(".rec"), f"the download is named {name!r}")
        result = verify(ctx, path)
        expect(result.returncode == 0 and ": verified: " in result.stdout and f", seed {seed}," in result.stdout,
               f"--verify of the page's recording: status {result.returncode}\n{result.stdout}")
        no_page_errors(tab)


@test
def a_desktop_recording_replays_in_the_page_to_the_desktops_last_screen(ctx):
    recording = os.path.join(ROOT, "tests", "recordings", "restores-many.rec")  # a game closed and restored
    with ctx.profile() as profile:
        tab = profile.tab(ctx.server.url("index.html"))
        start_on_title(ctx, tab)
        tab.upload("#open", recording)
        shown = tab.wait_screen(ctx.font, lambda s: replay_state(s) in ("REPLAY", "PAUSED", "END"))
        if replay_state(shown) == "PAUSED":
            tab.press("Space")
        # Regression (of the test): the first screen at the end was taken, before or after the
        # restart prompt as the machine's load had it.
        web = tab.wait_screen(ctx.font, replay_settled)
        expect(tab.text("#notice").strip() == "", f"a notice over the replay: {tab.text('#notice')!r}")
        no_page_errors(tab)
    desktop = desktop_replay_end(ctx, recording)
    expect(without_replay_line(web) == without_replay_line(desktop),
           f"the replay ended differently in the page:\n{web.text()}\n-- on the desktop:\n{desktop.text()}")


@test
def a_bad_recording_opened_in_the_page_is_refused_in_plain_words(ctx):
    # A bad recording was told as "/opened/notarec.rec: byte 3912: the file ends after 3908 of its
    # 1210068783 bytes": a path of the page's own and a reader's detail.
    with ctx.profile() as profile, tempfile.TemporaryDirectory() as folder:
        tab = profile.tab(ctx.server.url("index.html"))
        title = start_on_title(ctx, tab)
        for name, data in [("junk.rec", JUNK), ("cut.rec", CUT_RECORDING)]:
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(data)
            # The reason the desktop gives for the same file ("PATH: byte N: ..."), which the log keeps.
            desktop = verify(ctx, path)
            expect(desktop.returncode == 1, f"the desktop took {name}:\n{desktop.stdout}")
            reason = desktop.stdout.strip().splitlines()[-1].split(f"{path}: ", 1)[-1]
            start = len(tab.console())
            tab.upload("#open", path)
            notice = tab.wait_text("#notice", lambda t: t.startswith(name))
            expect(notice == f"{name} is not a recording of this game, or it is damaged: it cannot be replayed.",
                   f"{name}: the notice reads {notice!r}")
            poll(lambda: any(line.endswith(f"{name}: {reason}") for line in tab.messages(start)), TIMEOUT,
                 what=f"the log line with the reason {reason!r}")
            tab.wait_steps(2)  # the page goes on
            no_page_errors(tab)
        # Still the page it was: the title, and a key still begins a game; the notice of the file
        # goes with that move.
        tab.wait_screen(ctx.font, is_title)
        tab.press("l")
        tab.wait_screen(ctx.font, is_first_play_screen(title))
        poll(lambda: tab.text("#notice").strip() == "", TIMEOUT, what="the notice of the file to go")


@test
def a_second_tab_waits_and_goes_on_with_the_game_once_the_first_is_closed(ctx):
    with ctx.profile() as profile:
        first = profile.tab(ctx.server.url("index.html"))
        new_game_screen(ctx, first)
        dive(ctx, first, 10)
        before = play_a_little(ctx, first)
        expect(first.text("#notice").strip() == "", f"the first tab has a notice: {first.text('#notice')!r}")

        second = profile.tab(ctx.server.url("index.html"))
        notice = second.wait_text("#notice", lambda t: t.strip())
        expect("another tab" in notice, f"the second tab's notice does not speak of another tab: {notice!r}")
        expect(not (second.state() or {}).get("ready"), "the second tab plays beside the first")
        # Its controls would do nothing while it waits: they do not show (they once looked live).
        shown = [c for c in ("#download", "label[for=open]", "#seed", "#start") if second.visible(c)]
        expect(not shown, f"the waiting tab shows {shown}")
        for key in ("l", "v", "j"):  # nobody's moves: the first tab's game is the one to go on
            second.press(key, unread=True)
        first.close()
        resumed(ctx, second, before)
        expect(second.text("#notice").strip() == "", f"the notice stays: {second.text('#notice')!r}")
        expect(second.visible("#download") and second.visible("#start"), "the controls do not show once the tab plays")
        no_page_errors(second)


@test
def a_journal_that_is_not_whole_changes_no_file(ctx):
    # A journal naming no files deleted the save, the recording, the turn count and the runs.
    with ctx.profile() as profile:
        tab = profile.tab(ctx.server.url("index.html"))
        before = a_game_on_fathom_20(ctx, tab)
        tab.evaluate(f"FS.writeFile('{FOLDER}/murkshoal.runs', {json.dumps(TWO_RUNS)}); web.sync()")
        # Reloaded on the title, which saves nothing as it goes: the files stay as stored below.
        start = len(tab.console())
        tab.reload()
        start_on_title(ctx, tab)
        tab.wait_for_log("Loaded data from murkshoal.sav", start)
        tab.wait_copied()
        expect(tab.local_item(JOURNAL) is None, "the journal of the reload is kept after the copy")
        stored = tab.stored_files()
        missing = [name for name in JOURNAL_FILES if not stored.get(f"{FOLDER}/{name}")]
        expect(not missing, f"not stored: {missing}; stored: {sorted(stored)}")

        whole = json.loads(journal_of(stored))
        def changed(change):
            journal = json.loads(json.dumps(whole))
            change(journal)
            return json.dumps(journal)
        cases = [
            ('{"until":1,"files":{}}', "it does not name murkshoal.sav"),
            ('{"until":1,"files":{"murkshoal.sav":null}}', "it does not name murkshoal.rec"),
            (changed(lambda j: j["files"].pop("murkshoal.runs")), "it does not name murkshoal.runs"),
            (changed(lambda j: j["files"].update({"recordings/2026-01-01-000000-died.rec": None})),
             'it names "recordings/2026-01-01-000000-died.rec", which is none of the page\'s files'),
            (changed(lambda j: j["files"].update({"murkshoal.runs": 5})), "murkshoal.runs is neither its bytes in base64"),
            (changed(lambda j: j["files"].update({"murkshoal.sav": "not*base64"})), "murkshoal.sav is neither"),
            (changed(lambda j: j["files"].update({"murkshoal.rec": whole["files"]["murkshoal.rec"][:-1]})),
             "murkshoal.rec is neither"),
            (changed(lambda j: j.pop("until")), '"until" is not a whole number'),
            (changed(lambda j: j.update({"until": "1"})), '"until" is not a whole number'),
            (changed(lambda j: j.update({"more": {}})), 'it holds "more", which no journal holds'),
            (changed(lambda j: j.update({"files": list(j["files"].values())})), '"files" is not a record'),
            ("[]", "it is not a record"),
            ('{"until":1,"files":', "it is not JSON"),
        ]
        for text, why in cases:
            reload_with_journal(ctx, tab, text, why)
            notice = tab.text("#notice")
            expect(notice.startswith("The copy kept as the page last closed was damaged") and
                   "murkshoal" not in notice, f"journal {text[:120]!r}: the notice reads {notice!r}")
            tab.wait_copied()
            now = tab.stored_files()
            expect(now == stored, f"journal {text[:120]!r} changed the stored files: {sorted(now)}, not {sorted(stored)}")
            no_page_errors(tab)

        # A whole journal is put back as it names: the runs absent on purpose go, the rest stays.
        tab.set_local_item(JOURNAL, journal_of(stored, **{"murkshoal.runs": None}))
        start = len(tab.console())
        tab.reload()
        start_on_title(ctx, tab)
        tab.wait_copied()
        expect(tab.local_item(JOURNAL) is None, "the journal put back is kept after the copy")
        expect(tab.stored_files() == {k: v for k, v in stored.items() if k != f"{FOLDER}/murkshoal.runs"},
               f"the whole journal was not put back as it names: {sorted(tab.stored_files())}")
        expect(tab.text("#notice").strip() == "", f"a notice over a journal put back: {tab.text('#notice')!r}")
        resumed(ctx, tab, before, start)
        no_page_errors(tab)


@test
def a_save_that_cannot_be_written_is_told_on_the_page_and_the_game_plays_on(ctx):
    # A folder at the save's name lost every game of the page with a console line only.
    with ctx.profile() as profile:
        tab = profile.tab(ctx.server.url("index.html"))
        start_on_title(ctx, tab)
        tab.evaluate(f"FS.mkdir('{FOLDER}/murkshoal.sav'); web.sync()")
        tab.wait_copied()
        stored = tab.stored_files()
        expect(f"{FOLDER}/murkshoal.sav" in stored and stored[f"{FOLDER}/murkshoal.sav"] is None,
               f"no folder stored at the save's name: {sorted(stored)}")
        # A journal that would put a save where the folder lies is not put back, in whole: not even
        # its recording.
        reload_with_journal(ctx, tab, journal_of({}, **{"murkshoal.sav": b"\x04\x00\x00\x00save",
                                                        "murkshoal.rec": b"\x04\x00\x00\x00rec!"}),
                            "murkshoal.sav cannot be put back")
        tab.wait_copied()
        expect(tab.stored_files() == stored, f"the journal changed the stored files: {sorted(tab.stored_files())}")

        # The page says at once that this game cannot be kept, and again at each save that fails,
        # in words of its own; the log says what is in the way.
        title = tab.screen(ctx.font)
        notice = tab.wait_text("#notice", lambda t: "cannot be saved" in t)
        expect("lost when the page is closed or reloaded" in notice and "murkshoal" not in notice,
               f"the notice at start reads {notice!r}")
        tab.wait_for_log("The game cannot be saved: murkshoal.sav: it is a folder.")
        start = len(tab.console())
        leave_title(ctx, tab, title)
        expect(tab.text("#notice") == notice, f"the notice went before any save: {tab.text('#notice')!r}")
        dive(ctx, tab, 10)
        tab.wait_for_log("Failed to open murkshoal.sav for save: it is a folder.", start)
        notice = tab.wait_text("#notice", lambda t: "could not be saved" in t)
        expect("murkshoal" not in notice, f"the notice reads {notice!r}")
        # Played on: another dive, and its save fails as the first did.
        start = len(tab.console())
        dive(ctx, tab, 20)
        tab.wait_for_log("Failed to open murkshoal.sav for save: it is a folder.", start)
        expect(tab.text("#notice") == notice, f"the notice after the second save: {tab.text('#notice')!r}")

        # The folder gone, the next save is written, the notice goes and a reload goes on with the game.
        tab.evaluate(f"FS.rmdir('{FOLDER}/murkshoal.sav')")
        dive(ctx, tab, 30)
        poll(lambda: tab.text("#notice").strip() == "", TIMEOUT, what="the notice to go")
        before = play_a_little(ctx, tab)
        after = reload_and_resume(ctx, tab, before)
        expect(hud_shows(after, 40), f"not on fathom 40 after the reload:\n{after.text()}")
        no_page_errors(tab)


# ---- a game carried between the desktop and the page, and a game given up ------------------------

def file_body(path):
    with open(path, "rb") as f:
        return f.read()[4:]


def desktop_game(ctx, args, play, folder=None):
    """The native game run with `args` under Xvfb, in `folder` (else a fresh one); `play(game)` is
    given the run, and the game is closed after it. Returns what `play` returned and the folder."""
    with XServer() as x, Game(x, ctx.binary, ROOT, args=args, workdir=folder) as game:
        result = play(game)
        game.close()
        status = game.wait_exit()
        expect(status == 0, f"the desktop game ended with status {status}:\n{game.log()}")
        return result, game.dir


def continued_screen(ctx, game, depth):
    """The first screen of a game continued from its recording: no title, the game on `depth`."""
    return game.wait_screen(ctx.font, lambda s: not is_title(s) and hud_shows(s, depth) and diver_cell(s) is not None)


@test
def a_game_begun_on_the_desktop_continued_in_the_page_and_again_on_the_desktop_verifies_as_one(ctx):
    seed = 11
    with tempfile.TemporaryDirectory() as folder:
        def begin(game):
            desktop_new_game_screen(ctx, game)
            for key in ["l", "j"]:
                game.press(key)
            game.press("v")
            game.wait_screen(ctx.font, lambda s: hud_shows(s, 20))
            game.press("h")
            return game.settled_screen(ctx.font)
        left, desktop = desktop_game(ctx, ["--seed", str(seed)], begin, os.path.join(folder, "desktop"))
        first = os.path.join(folder, "first.rec")
        os.rename(os.path.join(desktop, "murkshoal.rec"), first)
        os.remove(os.path.join(desktop, "murkshoal.sav"))  # the game goes to the page

        downloaded = os.path.join(folder, "page.rec")
        with ctx.profile() as profile:
            tab = profile.tab(ctx.server.url("index.html"))
            start_on_title(ctx, tab)
            tab.upload("#continue", first)
            screen = continued_screen(ctx, tab, 20)
            screen = tab.settled_screen(ctx.font)
            expect(screen.rows[:STATUS_ROW] == left.rows[:STATUS_ROW],
                   f"the page did not go on where the desktop stopped:\n{left.text()}\n-- page:\n{screen.text()}")
            expect(any(m.startswith(f"Seed {seed}, going on from its recording after ") for m in tab.messages()),
                   "the page did not log where it went on:\n" + "\n".join(tab.console()))
            play_a_little(ctx, tab, ("k", "l"))
            dive(ctx, tab, 20)
            play_a_little(ctx, tab, ("j",))
            # A game waits here now: another recording is not continued over it.
            tab.upload("#continue", first)
            notice = tab.wait_text("#notice", lambda t: "A game is being played" in t)
            expect("give it up" in notice, f"the notice reads {notice!r}")
            name = tab.download("#download", downloaded)
            expect(name == f"murkshoal-seed-{seed}.rec", f"the download is named {name!r}")
            poll(lambda: "A game is being played" not in tab.text("#notice"), TIMEOUT, what="the notice to go")
            left = quiet_screen(ctx, tab)
            no_page_errors(tab)
        result = verify(ctx, downloaded)
        expect(result.returncode == 0 and f", unfinished, seed {seed}," in result.stdout, f"--verify:\n{result.stdout}")
        expect(file_body(downloaded).startswith(file_body(first)), "the page's recording does not begin with the desktop's")

        def finish(game):
            game.find_window()
            continued_screen(ctx, game, 30)
            for _ in range(30):
                if game.screen(ctx.font).find("You died.") is not None:
                    break
                game.press("v")
            game.wait_screen(ctx.font, lambda s: s.find("You died.") is not None)
        desktop_game(ctx, ["--continue", downloaded], finish, os.path.join(folder, "again"))
        kept = os.listdir(os.path.join(folder, "again", "recordings"))
        expect(len(kept) == 1 and kept[0].endswith("-died.rec"), f"recordings kept: {kept}")
        whole = os.path.join(folder, "again", "recordings", kept[0])
        result = verify(ctx, whole)
        expect(result.returncode == 0 and f", died, seed {seed}," in result.stdout, f"--verify of the whole game:\n{result.stdout}")
        expect(file_body(whole).startswith(file_body(downloaded)), "the desktop's recording does not begin with the page's")


@test
def a_recording_with_no_game_to_go_on_with_is_not_continued_in_the_page(ctx):
    ended = os.path.join(ROOT, "tests", "recordings", "death-drowned.rec")
    with ctx.profile() as profile, tempfile.TemporaryDirectory() as folder:
        junk = os.path.join(folder, "junk.rec")
        with open(junk, "wb") as f:
            f.write(JUNK)
        tab = profile.tab(ctx.server.url("index.html"))
        title = start_on_title(ctx, tab)
        for path, reason in [(junk, verify(ctx, junk).stdout.strip().splitlines()[-1].split(f"{junk}: ", 1)[-1]),
                             (ended, "its game has ended (died): it can be replayed, not continued")]:
            previous = tab.text("#notice")
            tab.upload("#continue", path)
            notice = tab.wait_text("#notice", lambda t: t != previous)
            expect(notice == f"This recording cannot be continued: {os.path.basename(path)}: {reason}.",
                   f"{os.path.basename(path)}: the notice reads {notice!r}")
            tab.wait_steps(2)
            no_page_errors(tab)
        # Still the page's own game, on its title.
        tab.wait_screen(ctx.font, is_title)
        tab.press("l")
        tab.wait_screen(ctx.font, is_first_play_screen(title))


@test
def a_game_given_up_in_the_page_is_abandoned_in_the_runs_file_and_on_the_title(ctx):
    with ctx.profile() as profile, tempfile.TemporaryDirectory() as folder:
        tab = profile.tab(ctx.server.url("index.html"))
        a_game_on_fathom_20(ctx, tab)
        tab.click("#giveup")
        tab.wait_screen(ctx.font, lambda s: s.shows(STATUS_ROW, 14, "Give up this game? Press q again."))
        tab.click("#giveup")
        tab.wait_screen(ctx.font, lambda s: is_title(s) and s.find("abandoned") is not None)
        tab.wait_copied()
        runs = tab.stored_files().get(f"{FOLDER}/murkshoal.runs") or b""
        expect(runs.decode().split()[1:2] == ["abandoned"], f"the runs file holds {runs!r}")
        expect(f"{FOLDER}/murkshoal.sav" not in tab.stored_files(), "the save of the game given up is kept")
        # Its recording, kept as it stands, is what the page gives now, and verifies unfinished.
        path = os.path.join(folder, "abandoned.rec")
        name = tab.download("#download", path)
        expect(name.endswith("-abandoned.rec"), f"the download is named {name!r}")
        result = verify(ctx, path)
        expect(result.returncode == 0 and ", unfinished, " in result.stdout, f"--verify:\n{result.stdout}")
        # No game waits now: a seed starts a new game at once, and the title keeps the run.
        tab.reload()
        expect(start_on_title(ctx, tab).find("abandoned") is not None, "the title forgot the run given up")
        tab.fill("#seed", "5")
        tab.click("#start")
        tab.wait_for_log("Seed 5.")


@test
def notices_go_when_their_cause_is_gone_and_promise_only_what_happens(ctx):
    # "No recording to download yet" stayed after a later download; "seed 8 starts a new game once
    # that game has ended" stayed after it ended, and then 'r' started another sea (and New game
    # was refused: the save the death deleted came back, a file a rename had replaced); help told
    # the page's player to run "murkshoal --seed N".
    with ctx.profile() as profile, tempfile.TemporaryDirectory() as folder:
        tab = profile.tab(ctx.server.url("index.html"))
        title = start_on_title(ctx, tab)
        tab.click("#download")
        tab.wait_text("#notice", lambda t: t == "No recording to download yet: the game has not begun.")
        leave_title(ctx, tab, title)
        poll(lambda: tab.text("#notice").strip() == "", TIMEOUT, what="the notice to go once the game began")

        helped = tab.press_until(ctx.font, "?", lambda s: s.find("any key closes this") is not None)
        expect(helped.find("To share a sea: the Seed field, or ?seed=N in the address.") is not None and
               helped.find("murkshoal --seed") is None, f"the help's way to share a sea:\n{helped.text()}")
        tab.press("Escape")

        tab.fill("#seed", "8")
        tab.click("#start")
        notice = tab.wait_text("#notice", lambda t: "seed 8" in t)
        expect(notice == "A game is being played: New game can start seed 8 once it has ended.", f"the notice reads {notice!r}")
        for _ in range(15):
            if tab.screen(ctx.font).find("You died.") is not None:
                break
            tab.press("v")
        tab.wait_screen(ctx.font, lambda s: s.find("You died.") is not None)
        poll(lambda: tab.text("#notice").strip() == "", TIMEOUT, what="the notice to go once the game ended")
        # What it said holds: New game now starts seed 8.
        start = len(tab.console())
        tab.click("#start")
        tab.wait_for_log("Seed 8.", start)
        expect(tab.text("#notice").strip() == "", f"a notice over the new game: {tab.text('#notice')!r}")
        no_page_errors(tab)


# ---- a storage that refuses the game -----------------------------------------------------------------

FULL = 1  # bytes of quota: the browser's storage takes nothing more
STORAGE_NOTICE_S = 5  # a copy refused is told within this
# Fills localStorage to the last few bytes, as another page of the site could.
FILL_LOCAL_STORAGE = """(() => {
  let n = 0;
  for (let size = 1 << 20; size >= 8; size >>= 1) {
    const chunk = 'x'.repeat(size);
    for (;;) { try { localStorage.setItem('filler-' + n++, chunk); } catch (err) { break; } }
  }
  return n;
})()"""


def stored_save(tab):
    return tab.stored_files().get(f"{FOLDER}/murkshoal.sav")


def storage_notice(tab):
    return tab.wait_text("#notice", lambda t: t.startswith("Your browser"), timeout=STORAGE_NOTICE_S)


@test
def a_full_storage_is_told_at_once_and_the_game_survives_a_reload_from_the_local_copy(ctx):
    # A full storage lost the game without a word: the copy's abort was never heard, the notice
    # stayed empty and IndexedDB held nothing.
    with ctx.profile() as profile:
        tab = profile.tab(ctx.server.url("index.html"))
        title = start_on_title(ctx, tab)
        tab.set_quota(FULL)
        start = len(tab.console())
        leave_title(ctx, tab, title)
        dive(ctx, tab, 10)
        notice = storage_notice(tab)
        expect(notice.startswith("Your browser refused to keep the game: its storage is full.") and
               "A copy is kept for now: download the game to keep it." in notice and tab.visible("#notice-action"),
               f"the notice reads {notice!r}")
        expect(tab.text("#notice-action") == "Download the game", f"the notice offers {tab.text('#notice-action')!r}")
        poll(lambda: any(m.startswith("Could not keep the files in the browser's storage: ") for m in tab.messages(start)),
             TIMEOUT, what="the log line of the refused copy")
        expect(stored_save(tab) is None, "IndexedDB took the save after all")
        expect(tab.local_item(JOURNAL) is not None, "no copy in localStorage")

        # The reload finds the game in the copy, and keeps the copy while the storage is full.
        before = play_a_little(ctx, tab)
        reload_and_resume(ctx, tab, before)
        storage_notice(tab)
        expect(tab.local_item(JOURNAL) is not None, "the copy in localStorage went while the storage is full")

        # Room again: the next copy is taken, the notice goes and so does the copy.
        tab.set_quota(1 << 33)
        dive(ctx, tab, 20)
        poll(lambda: tab.text("#notice").strip() == "" and tab.local_item(JOURNAL) is None, TIMEOUT,
             what="the notice and the copy in localStorage to go")
        expect(stored_save(tab), "IndexedDB holds no save once it has room")
        no_page_errors(tab)


@test
def with_both_stores_full_the_page_says_the_game_cannot_be_kept_and_offers_it_for_download(ctx):
    # With localStorage full too, the reload said "No save game found" and started a new game,
    # and the page never told the player.
    seed = 5
    with ctx.profile() as profile, tempfile.TemporaryDirectory() as folder:
        tab = profile.tab(ctx.server.url(f"index.html?seed={seed}"))
        title = start_on_title(ctx, tab)
        tab.evaluate(FILL_LOCAL_STORAGE)
        tab.set_quota(FULL)
        start = len(tab.console())
        leave_title(ctx, tab, title)
        dive(ctx, tab, 10)
        notice = storage_notice(tab)
        expect(notice == "Your browser's storage is full, even for a copy: the game cannot be kept. Download it to keep it."
               and tab.visible("#notice-action"), f"the notice reads {notice!r}")
        poll(lambda: any(m.startswith("The files could not be put in localStorage: ") for m in tab.messages(start)),
             TIMEOUT, what="the log line of the refused localStorage copy")
        path = os.path.join(folder, "kept.rec")
        tab.download("#notice-action", path)
        result = verify(ctx, path)
        expect(result.returncode == 0 and f", seed {seed}," in result.stdout,
               f"--verify of the game offered: status {result.returncode}\n{result.stdout}")
        no_page_errors(tab)


@test
def a_copy_that_never_finishes_is_told_and_tried_again(ctx):
    # A copy whose answer never came left the page waiting on it for good, and silent.
    with ctx.profile() as profile:
        tab = profile.tab(ctx.server.url("index.html"))
        title = start_on_title(ctx, tab)
        tab.evaluate("window.answering = IDBFS.reconcile; IDBFS.reconcile = () => {}")
        leave_title(ctx, tab, title)
        dive(ctx, tab, 10)
        notice = tab.wait_text("#notice", lambda t: t.startswith("Your browser"), timeout=STORAGE_NOTICE_S + 5)
        expect(notice.startswith("Your browser's storage did not answer. A copy is kept for now"),
               f"the notice reads {notice!r}")
        expect(tab.local_item(JOURNAL) is not None, "no copy in localStorage")
        # The storage answers again: a later try takes the game, and the notice goes.
        tab.evaluate("IDBFS.reconcile = window.answering")
        poll(lambda: tab.text("#notice").strip() == "" and stored_save(tab), TIMEOUT, what="the copy tried again")
        poll(lambda: tab.local_item(JOURNAL) is None, TIMEOUT, what="the copy in localStorage to go")
        no_page_errors(tab)


# ---- touch: a phone, with no keyboard ---------------------------------------------------------------

# The eight ways of a swipe, as (dx, dy) on the map, and the screen's step for each.
WAYS = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
SWIPE = 40  # CSS pixels a finger is drawn across the picture


def bar_key(tab, label, replay=False):
    """A tap on the bar's button of that name (dive, rise, pick up, ..., 1 to 5, Esc, help)."""
    tab.tap(f"#{'replay' if replay else 'game'}-keys button[data-label='{label}']")


def touch_screen(ctx, tab):
    """The screen once the page has done all a touch made it do."""
    tab.settle()
    return tab.screen(ctx.font)


def swipe_from_diver(tab, screen, way):
    x, y = tab.cell_point(*diver_cell(screen))
    tab.swipe(x, y, way[0] * SWIPE, way[1] * SWIPE)


def open_way(screen, exclude=()):
    """A way of the eight, not one of `exclude`, whose next cell from the diver is open water, or
    None; a diagonal first when `exclude` holds only straight ways, and the other way round."""
    x, y = diver_cell(screen)
    open_ways = [(dx, dy) for dx, dy in WAYS if (dx, dy) not in exclude and 1 <= y + dy <= 20 and
                 0 <= x + dx < COLUMNS and screen.rows[y + dy][x + dx] == "."]
    diagonal_done = any(dx and dy for dx, dy in exclude)
    open_ways.sort(key=lambda w: bool(w[0] and w[1]) == diagonal_done)
    return open_ways[0] if open_ways else None


@test
def a_phone_plays_a_game_by_touch_alone_and_its_recording_verifies(ctx):
    # A phone or tablet could not leave the title: taps, double taps and swipes did nothing, and
    # there were no buttons for the keys.
    seed = 240  # a sea with an item in view from the start, some strokes away, and no creature hunting the diver
    with ctx.profile("phone") as profile, tempfile.TemporaryDirectory() as folder:
        tab = profile.tab(ctx.server.url(f"index.html?seed={seed}"))
        title = start_on_title(ctx, tab)
        expect(tab.visible("#game-keys button[data-label=dive]") and not tab.visible("#replay-keys button"),
               "the phone has no bar of the game's keys")
        # Regression: the title of a phone, which has no keyboard, told of the keyboard's keys alone.
        expect(title.shows(13, 2, "Tap the screen to begin, or a key of the bar below.") and
               title.shows(14, 2, "The bar's help shows the keys and the map symbols."),
               f"the phone's title:\n{title.text()}")
        # A tap on the title is the wait key, a game key: it begins the game.
        tab.tap("#screen")
        tab.wait_screen(ctx.font, is_first_play_screen(title))
        bar_key(tab, "Esc")
        screen = touch_screen(ctx, tab)

        # A tap on a remembered cell travels there: onto the item in view.
        items = [cell for cell in item_cells(screen) if path_to(screen, {cell})]
        expect(items, f"no item in view:\n{screen.text()}")
        tab.tap_at(*tab.cell_point(*items[0]))
        screen = touch_screen(ctx, tab)
        expect(diver_cell(screen) == items[0] and status_line(screen) == "Stopped: an item lies here.",
               f"the tap on the item at {items[0]} did not travel there:\n{screen.text()}")

        # The item is picked up and, after some exploring, used from the bar; a conch is aimed
        # with a swipe.
        bar_key(tab, "pick up")
        screen = touch_screen(ctx, tab)
        expect(screen.find("picked up") is not None and re.search(r" 1:[&=] ", screen.rows[21]),
               f"nothing picked up into slot 1:\n{screen.text()}")
        # Exploring swims on from there until something stops it.
        bar_key(tab, "explore")
        explored = touch_screen(ctx, tab)
        expect(diver_cell(explored) != diver_cell(screen) and status_line(explored) in PILOT_STOPS,
               f"exploring did not swim:\n{explored.text()}")

        bar_key(tab, "use")
        tab.wait_screen(ctx.font, lambda s: s.find("Use which item 1-5?") is not None)
        bar_key(tab, "1")
        screen = touch_screen(ctx, tab)
        if screen.find("in which direction?") is not None:
            swipe_from_diver(tab, screen, (1, 0))
            screen = touch_screen(ctx, tab)
            expect(screen.find("You fired") is not None, f"the swipe did not fire the conch:\n{screen.text()}")
        else:
            expect(screen.find("put on") is not None, f"the item was not used:\n{screen.text()}")

        # A swipe steps its way, the diagonals too.
        bar_key(tab, "Esc")
        screen = touch_screen(ctx, tab)
        moved = set()
        for _ in range(8):
            way = open_way(screen, exclude=moved)
            if way is None:
                break
            before = diver_cell(screen)
            swipe_from_diver(tab, screen, way)
            screen = touch_screen(ctx, tab)
            if diver_cell(screen) == (before[0] + way[0], before[1] + way[1]):
                moved.add(way)
        expect(any(dx and dy for dx, dy in moved) and any(not (dx and dy) for dx, dy in moved),
               f"the swipes moved the diver only {sorted(moved)}:\n{screen.text()}")

        # A tap on the diver waits a turn: five of them, and the O2 runs down where the diver is.
        bar_key(tab, "Esc")
        before = touch_screen(ctx, tab)
        for _ in range(5):
            tab.tap_at(*tab.cell_point(*diver_cell(before)))
        after = touch_screen(ctx, tab)
        expect(diver_cell(after) == diver_cell(before) and o2_of(after) < o2_of(before),
               f"tapping the diver did not wait:\n{before.text()}\n-- after:\n{after.text()}")

        # A dive, then more until the diver drowns.
        bar_key(tab, "dive")
        screen = touch_screen(ctx, tab)
        expect(hud_shows(screen, 20), f"the dive did not go down:\n{screen.text()}")
        for _ in range(30):
            if screen.find("You died.") is not None:
                break
            bar_key(tab, "dive")
            screen = touch_screen(ctx, tab)
        expect(screen.find("You died.") is not None, f"the diver did not drown:\n{screen.text()}")

        path = os.path.join(folder, "phone.rec")
        tab.download("#download", path, touch=True)
        result = verify(ctx, path)
        expect(result.returncode == 0 and ", died, " in result.stdout and f"seed {seed}," in result.stdout,
               f"--verify of the phone's recording: status {result.returncode}\n{result.stdout}")
        no_page_errors(tab)


def boxes_apart(a, b):
    return a["x"] + a["width"] <= b["x"] + 0.01 or b["x"] + b["width"] <= a["x"] + 0.01 or \
        a["y"] + a["height"] <= b["y"] + 0.01 or b["y"] + b["height"] <= a["y"] + 0.01


def whole_picture_shown(ctx, tab, touch):
    """Checks that the picture lies whole in the window at the largest scale of the screen's pixels
    that the stage holds (never below 1), clear of the controls, the notice and (on a touch screen)
    the bar; returns its box."""
    view = tab.viewport()
    ratio = tab.evaluate("window.devicePixelRatio")
    canvas = tab.box("#screen")
    slack = 1 / ratio  # a screen pixel: at 2.625 to the CSS pixel, boxes round to the screen's pixels
    inside = lambda b: b["x"] >= -slack and b["y"] >= -slack and b["x"] + b["width"] <= view["width"] + slack and \
        b["y"] + b["height"] <= view["height"] + slack
    area = _free_area(tab)
    wanted = max(picture_box(*area)[2], 480) / ratio
    expect(inside(canvas) and (abs(canvas["width"] - wanted) < 0.01 or canvas["width"] * ratio < 480),
           f"the picture at {canvas} (wanted {wanted} wide) in a window of {view}")
    parts = ["#top", "#notices"] + (["#bar"] if touch else [])
    for part in parts:
        box = tab.box(part)
        expect(inside(box) and boxes_apart(box, canvas), f"{part} at {box} and the picture at {canvas} in {view}")
    expect(tab.visible("#bar") == touch, f"the bar is {'not ' if touch else ''}shown")
    return canvas


@test
def the_whole_picture_fits_every_window_and_notices_leave_it_alone(ctx):
    # At 200 % zoom the bottom row was cut in half; a notice wrapped the controls and dropped the
    # picture from scale 2 to 1 (1100 x 740, ?seed=abc); a phone laid the page out at 980 px.
    cases = [  # window, touch, the least width of the picture there (CSS pixels)
        ("desktop-1100x740", False, 960),
        ("desktop-zoom-200", False, 240),
        ("phone", True, 320),
        ("phone-landscape", True, 320),
        ("phone-320x480", True, 240),
        ("phone-2.625", True, 960 / 2.625),
        ("tablet", True, 720),
    ]
    for device, touch, width in cases:
        with ctx.profile(device) as profile:
            tab = profile.tab(ctx.server.url("index.html"))
            tab.wait_ready()
            canvas = whole_picture_shown(ctx, tab, touch)
            shown = round(canvas["width"] * tab.evaluate("window.devicePixelRatio"))
            readable = shown % 480 == 0 or shown >= 960  # a scale the screen reader reads
            title = tab.wait_screen(ctx.font, is_title) if readable else None
            expect(canvas["width"] >= width - 0.01, f"{device}: the picture is {canvas['width']} wide, not {width} or more")
            # The bottom rows read whole once a game shows them (read where the screen reader can:
            # at a whole scale, or 2 and more; the box above holds the picture inside at any).
            if touch:
                tab.tap("#screen")
            else:
                tab.press("l")
            if readable:
                screen = tab.wait_screen(ctx.font, is_first_play_screen(title))
                expect(hud_shows(screen, 10), f"{device}: the status lines are not whole:\n{screen.text()}")
            no_page_errors(tab)
        # A notice takes its own box: the picture keeps its place and its scale.
        with ctx.profile(device) as profile:
            tab = profile.tab(ctx.server.url("index.html?seed=abc"))
            tab.wait_ready()
            notice = tab.wait_text("#notice", lambda t: "A seed is a whole number" in t)
            expect(whole_picture_shown(ctx, tab, touch) == canvas,
                   f"{device}: with the notice {notice!r} the picture is at {tab.box('#screen')}, not {canvas}")


@test
def a_window_resized_while_the_page_sleeps_gets_the_picture_at_its_new_scale(ctx):
    # The page sleeps while nothing on its screen can change: a resize must wake it.
    with ctx.profile() as profile:
        tab = profile.tab(ctx.server.url("index.html"))
        start_on_title(ctx, tab)
        for width, height in [(700, 500), (1500, 1200), (1100, 800)]:
            tab.settle()
            tab.resize(width, height)
            shown = tuple(picture_box(*_free_area(tab))[2:])
            poll(lambda: (tab.box("#screen")["width"], tab.box("#screen")["height"]) == shown, TIMEOUT,
                 what=f"the picture at {shown} in a window of {width} x {height}")
            # A scale between 1 and 2 blends pixels the screen reader needs whole.
            if shown[0] % 480 == 0 or shown[0] >= 960:
                expect(is_title(tab.wait_screen(ctx.font, is_title)), "the title is not drawn whole")
        no_page_errors(tab)


@test
def a_phone_replays_a_recording_with_the_replays_own_buttons(ctx):
    recording = os.path.join(ROOT, "tests", "recordings", "restores-many.rec")
    with ctx.profile("phone") as profile:
        tab = profile.tab(ctx.server.url("index.html"))
        start_on_title(ctx, tab)
        canvas = tab.box("#screen")
        # Through the file chooser a tap on the control opens.
        tab.upload("#open", recording, tap="label[for=open]")
        tab.wait_screen(ctx.font, lambda s: replay_state(s) in ("REPLAY", "PAUSED", "END"))
        expect(tab.visible("#replay-keys button[data-label=pause]") and not tab.visible("#game-keys button"),
               "the replay's buttons do not show while it plays")
        expect(tab.box("#screen") == canvas, f"the replay's buttons moved the picture to {tab.box('#screen')}")
        # Each button is the replay's key: End jumps to the end (and pauses), Home to the start.
        bar_key(tab, "end", replay=True)
        tab.wait_screen(ctx.font, lambda s: replay_state(s) == "PAUSED" and s.rows[22].endswith("100%"))
        bar_key(tab, "start", replay=True)
        tab.wait_screen(ctx.font, lambda s: replay_state(s) == "PAUSED" and s.rows[22].endswith(" 0%"))
        bar_key(tab, "pause", replay=True)
        tab.wait_screen(ctx.font, lambda s: replay_state(s) == "REPLAY")
        bar_key(tab, "stop", replay=True)
        tab.wait_screen(ctx.font, is_title)
        expect(tab.visible("#game-keys button[data-label=dive]") and not tab.visible("#replay-keys button"),
               "the game's buttons do not come back after the replay")
        no_page_errors(tab)


# ---- runner -----------------------------------------------------------------------------------------

class PageBoard:
    """murkshoal-board (beside the native binary) serving the page's folder and a scratch SQLite
    file on a free loopback port, stopped and removed at the end."""

    def __init__(self, ctx):
        self.binary = os.path.join(os.path.dirname(ctx.binary), "murkshoal-board")
        self.page = ctx.server.folder
        self.scratch = None
        self.process = None

    def __enter__(self):
        self.scratch = tempfile.mkdtemp(prefix="murkshoal-page-board-")
        self.start(0)
        return self

    def start(self, port):
        self.process = subprocess.Popen([self.binary, "--port", str(port), "--database",
                                         os.path.join(self.scratch, "board.db"), "--page", self.page],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        expect(match, f"the board did not start: {line!r}")
        self.port = int(match.group(1))

    def kill(self):
        """The board gone at once, as a machine that loses its network or its power."""
        self.process.kill()
        self.process.wait()

    def url(self, path=""):
        return f"http://127.0.0.1:{self.port}/{path}"

    def day(self, day):
        import urllib.request
        with urllib.request.urlopen(self.url(f"api/days/{day}"), timeout=TIMEOUT) as answer:
            return json.load(answer)

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)


def _today():
    return datetime.datetime.now(datetime.timezone.utc).date().isoformat()


def _daily_game_to_death(ctx, tab, name, waits=0, on_title=None):
    """Today's sea played in the page served by a board, under `name`: `waits` turns waited (games
    of their own, not the same recording twice), then down and down until the air runs out (each
    change of fathom costs 10 O2). `on_title` runs on the daily sea's title, before the first key.
    Returns the screen that tells of the death."""
    start_on_title(ctx, tab)
    poll(lambda: tab.evaluate("window.murkshoalBoard && window.murkshoalBoard.served"), TIMEOUT,
         what="the board panel to find its board")
    tab.fill("#board-name", name)
    tab.click("#board-save")
    tab.click("#board-today")
    title = tab.wait_screen(ctx.font, lambda s: is_title(s) and s.rows[12].strip() == f"Daily sea of {_today()}")
    if on_title:
        on_title()
    leave_title(ctx, tab, title)
    for _ in range(waits):
        tab.press("z")
    for _ in range(40):
        screen = tab.settled_screen(ctx.font)
        if any("You died." in row for row in screen.rows):
            return screen
        tab.press("v")
    expect(False, "the diver did not die diving")


@test
def todays_sea_played_in_a_page_served_by_a_board_is_ranked_and_replays_from_it(ctx):
    today = _today()
    with PageBoard(ctx) as board, ctx.profile() as profile:
        tab = profile.tab(board.url("index.html"))
        died = _daily_game_to_death(ctx, tab, "Web Diver")
        expect(any(f"Daily sea of {today} (seed " in row for row in died.rows), f"the summary:\n{died.text()}")
        poll(lambda: tab.evaluate("window.murkshoalBoard.submitted") >= 1, TIMEOUT,
             what=f"the game to be submitted (status: {tab.text('#board-status')!r})")
        rows = board.day(today)["rows"]
        expect(len(rows) == 1 and rows[0]["name"] == "Web Diver" and rows[0]["result"] == "died", f"the board holds {rows}")
        tab.wait_text("#board-ranking", lambda t: "Web Diver" in t)
        tab.click("#board-ranking tbody tr")
        poll(lambda: tab.evaluate("window.scrollY") == 0, TIMEOUT, what="the page to scroll back to the game")
        shown = tab.wait_screen(ctx.font, lambda s: replay_state(s) in ("REPLAY", "PAUSED", "END"))
        if replay_state(shown) == "PAUSED":
            tab.press("Space")
        tab.wait_screen(ctx.font, replay_ended)
        # Markup from the board is text: a name is shown as written, never as elements.
        expect(tab.evaluate("document.querySelectorAll('#board-ranking b, #board-ranking script').length") == 0,
               "elements in the ranking")


@test
def a_daily_game_that_ends_while_the_board_is_away_is_kept_and_submitted_when_it_is_back(ctx):
    today = _today()
    with PageBoard(ctx) as board, ctx.profile() as profile:
        tab = profile.tab(board.url("index.html"))
        port = board.port
        # The game plays on in the page, with no board to reach.
        _daily_game_to_death(ctx, tab, "Away Diver", on_title=board.kill)
        tab.wait_text("#board-status", lambda t: "could not be reached" in t and "kept" in t)
        expect(tab.evaluate("window.murkshoalBoard.submitted") == 0, "a game was counted as submitted")
        # The board back where it was; the page, opened again, submits the game it kept.
        board.start(port)
        tab.reload()
        poll(lambda: tab.evaluate("window.murkshoalBoard && window.murkshoalBoard.submitted") == 1, TIMEOUT,
             what=f"the kept game to be submitted (status: {tab.text('#board-status')!r})")
        rows = board.day(today)["rows"]
        expect(len(rows) == 1 and rows[0]["name"] == "Away Diver" and rows[0]["result"] == "died",
               f"the board holds {rows}")
        # Taken once: opened again, the page submits nothing more.
        tab.reload()
        poll(lambda: tab.evaluate("window.murkshoalBoard && window.murkshoalBoard.served"), TIMEOUT,
             what="the board panel to find its board again")
        tab.wait_text("#board-ranking", lambda t: "Away Diver" in t)
        expect(len(board.day(today)["rows"]) == 1, "the game was submitted twice")


@test
def a_daily_game_refused_for_a_name_already_taken_is_kept_and_goes_under_the_next_name(ctx):
    # Regression: a name another player's token held was accepted by the panel; the game that
    # ended was refused for it and never sent again, whatever name was chosen after.
    today = _today()
    with PageBoard(ctx) as board:
        with ctx.profile() as first:
            tab = first.tab(board.url("index.html"))
            _daily_game_to_death(ctx, tab, "Taken Name")
            poll(lambda: tab.evaluate("window.murkshoalBoard.submitted") == 1, TIMEOUT, what="the first game on the board")
        with ctx.profile() as second:
            tab = second.tab(board.url("index.html"))
            _daily_game_to_death(ctx, tab, "Taken Name", waits=2)
            tab.wait_text("#board-status", lambda t: "belongs to another player" in t and "Choose another name" in t)
            expect(tab.evaluate("window.murkshoalBoard.submitted") == 0, "the refused game was counted as submitted")
            tab.fill("#board-name", "Second Diver")
            tab.click("#board-save")
            poll(lambda: tab.evaluate("window.murkshoalBoard.submitted") == 1, TIMEOUT,
                 what=f"the kept game under the new name (status: {tab.text('#board-status')!r})")
        rows = board.day(today)["rows"]
        expect(sorted(r["name"] for r in rows) == ["Second Diver", "Taken Name"], f"the board holds {rows}")


# ---- keys as a player types them, the picture as large as the window --------------------------------

ARROW_DOWN = {"type": "keydown", "key": "ArrowDown", "code": "ArrowDown"}


@test
def a_held_arrow_walks_and_keys_faster_than_the_steps_all_arrive_in_order(ctx):
    with ctx.profile() as profile:
        tab = profile.tab(ctx.server.url("index.html?seed=5"))  # ten cells of seaweed and water below the diver
        new_game_screen(ctx, tab)
        start = diver_cell(quiet_screen(ctx, tab))
        # Regression: a second of the browser's repeats of the down arrow moved the diver once.
        # The browser's own keyboard, the key held: each time put down again, a repeat.
        for _ in range(9):
            tab.key_down("ArrowDown")
            tab.wait_steps(3)
        tab.wait_screen(ctx.font, lambda s: (diver_cell(s) or (0, 0))[1] >= start[1] + 4)
        walked = tab.settled_screen(ctx.font, steps=4)
        # A repeat let go before its step is dropped with the key: the diver stops where it stands.
        tab.keys([dict(ARROW_DOWN, repeat=True), dict(ARROW_DOWN, type="keyup")])
        tab.key_up("ArrowDown")
        stopped = tab.settled_screen(ctx.font, steps=20)
        expect(diver_cell(stopped) == diver_cell(walked) and diver_cell(stopped)[0] == start[0],
               f"the diver went on after the key was let go:\n{walked.text()}\n{stopped.text()}")

        # Twenty presses 5 ms apart, and the history key after them: every use asked and cancelled.
        events = []
        for key, code in [("u", "KeyU"), ("9", "Digit9")] * 10 + [("m", "KeyM")]:
            events += tab.key_tap(key, code, after=5)
        tab.keys(events)
        history = tab.wait_screen(ctx.font, lambda s: s.find("Messages (") is not None)
        expect(history_rows(history)[-20:] == ["Use which item 1-5?", "Nevermind."] * 10,
               f"the presses reached the game otherwise:\n{history.text()}")
        tab.press("Escape")
        # u and 1 in one instant: the 1 answers the prompt the u opened.
        tab.keys(tab.key_tap("u", "KeyU") + tab.key_tap("1", "Digit1"))
        tab.wait_screen(ctx.font, lambda s: s.find("No item in slot 1. Nevermind.") is not None)
        no_page_errors(tab)


@test
def on_french_and_german_keyboards_letters_are_the_letters_typed(ctx):
    with ctx.profile() as profile:
        tab = profile.tab(ctx.server.url("index.html?seed=5"))
        new_game_screen(ctx, tab)
        tab.press("ArrowDown")  # onto seaweed, with the water it started on above
        before = quiet_screen(ctx, tab)
        x, y = diver_cell(before)
        # Regression: z, on the key a US keyboard has w on (French) or y on (German), moved the
        # diver up or did nothing. It waits: ten turns pass where the diver is.
        tab.keys((tab.key_tap("z", "KeyW", after=20) + tab.key_tap("z", "KeyY", after=20)) * 5)
        waited = tab.wait_screen(ctx.font, lambda s: o2_of(s) <= o2_of(before) - 2)
        expect(diver_cell(waited) == (x, y), f"z moved the diver:\n{before.text()}\n{waited.text()}")
        # The French w, where a US keyboard has z: up.
        tab.keys(tab.key_tap("w", "KeyZ"))
        tab.wait_screen(ctx.font, lambda s: diver_cell(s) == (x, y - 1))
        # Regression: m did nothing, and ? opened the history (French: Shift and the key a US
        # keyboard has m on; German: Shift and the one after 0).
        tab.keys(tab.key_tap(",", "KeyM"))
        expect(tab.settled_screen(ctx.font, steps=4).find("Messages (") is None, "a comma opened the history")
        tab.keys(tab.key_tap("m", "Semicolon"))
        tab.wait_screen(ctx.font, lambda s: s.find("Messages (") is not None)
        tab.press("Escape")
        for code in ("KeyM", "Minus"):
            tab.keys(tab.key_tap("?", code, shift=True))
            tab.wait_screen(ctx.font, lambda s: s.find("any key closes this") is not None)
            tab.press("Escape")
        # The digit row's & (French) is 1 where the game wants a digit.
        tab.keys(tab.key_tap("u", "KeyU") + tab.key_tap("&", "Digit1"))
        tab.wait_screen(ctx.font, lambda s: s.find("No item in slot 1. Nevermind.") is not None)
        no_page_errors(tab)


def _free_area(tab):
    """The stage the layout leaves the picture, in the screen's own pixels (as page.js counts it)."""
    return tab.evaluate("(() => { const r = document.getElementById('stage').getBoundingClientRect();"
                        " const q = window.devicePixelRatio || 1;"
                        " const span = (a, b) => Math.max(0, Math.floor(b * q + 1e-6) - Math.ceil(a * q - 1e-6));"
                        " return [span(r.left, r.right), span(r.top, r.bottom)]; })()")


def _expect_filled(ctx, tab, size, shown, row_step=1):
    """Resizes the viewport and checks the canvas: as large as the free area holds, filling its
    height or width to within one glyph pixel, and the reduction of `shown` pixel for pixel."""
    tab.viewport(*size)
    area = _free_area(tab)
    left, top, w, h = picture_box(*area)
    poll(lambda: (lambda b: (round(b["width"]), round(b["height"])) == (w, h))(tab.box("#screen")), TIMEOUT,
         what=f"the canvas laid out for {area}")
    tab.wait_steps(2)
    scale = w / RESOLUTION[0]
    expect(h == area[1] or w == area[0], f"{size}: the canvas is {w} x {h} in a free area of {area}")
    faults, told = compare_reduced(tab.picture(), shown, row_step=row_step)
    expect(faults == 0, f"{size}: {faults} pixels differ from the reduction of the screen at scale {scale:.3f}:\n"
                        + "\n".join(told))


@test
def the_canvas_fills_the_page_between_whole_scales_with_even_strokes(ctx):
    # Regression: in a 1366 x 657 window the page showed the screen at scale 1, a fifth of it.
    with ctx.profile() as profile:
        tab = profile.tab(ctx.server.url("index.html?seed=2"))
        new_game_screen(ctx, tab)
        quiet_screen(ctx, tab)
        shown = virtual_pixels(tab.picture())  # at 2 in the tests' viewport, pixel for pixel
        _expect_filled(ctx, tab, (1366, 657), shown)
        _expect_filled(ctx, tab, (3840, 2160), shown, row_step=3)

        # A click on a cell at a scale between whole ones travels to that very cell.
        tab.viewport(1100, 800)
        screen = tab.wait_screen(ctx.font, lambda s: diver_cell(s) is not None)
        water = [(x, y) for y in range(1, 21) for x in range(COLUMNS)
                 if screen.rows[y][x] == "." and len(path_to(screen, {(x, y)}) or []) == 3]
        expect(water, f"no water three strokes away:\n{screen.text()}")
        creatures = creature_cells(screen) or [diver_cell(screen)]
        target = max(water, key=lambda c: min(abs(c[0] - x) + abs(c[1] - y) for x, y in creatures))
        tab.click_cell(*target)
        screen = tab.wait_screen(ctx.font, lambda s: diver_cell(s) == target or status_line(s) in PILOT_STOPS)
        expect(diver_cell(screen) == target, f"travel did not reach {target}:\n{screen.text()}")

        # The control beside the canvas puts the page on the whole screen, and back.
        tab.click("#fullscreen")
        poll(lambda: tab.evaluate("document.fullscreenElement !== null"), TIMEOUT, what="the page on the whole screen")
        tab.wait_text("#fullscreen", lambda t: t == "Leave full screen")
        tab.click("#fullscreen")
        poll(lambda: tab.evaluate("document.fullscreenElement === null"), TIMEOUT, what="the page back in its window")
        no_page_errors(tab)


def main():
    if sys.argv[1:] == ["--list"]:
        return list_tests(TESTS)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("page", help="the folder holding index.html (build-web)")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "murkshoal"))
    parser.add_argument("--screenshot", help="save a picture of the page in play to this PNG file")
    parser.add_argument("wanted", nargs="*", help="run only tests whose name contains one of these")
    options = parser.parse_intermixed_args()
    with Server(options.page) as server, Driver() as driver:
        return run_tests(TESTS, Context(driver, server, os.path.abspath(options.binary), options.screenshot),
                         options.wanted, "browser")

if __name__ == "__main__":
    sys.exit(main())
