#!/usr/bin/env python3
"""The desktop game's cost while nothing happens, measured by hand (not a test):

    python3 bench/desktop_idle.py [build/murkshoal] [--seconds S]

Starts the game under a private Xvfb (Mesa's software OpenGL, as the end-to-end tests run it) in a
fresh folder, waits for the title, then reads the CPU time the game's process (user and system,
all its threads) and the X server used over S seconds (default 10) of the idle title, and again of
a game waiting for the diver's key with the pointer resting over the window. The share of one
core each used is printed; an idle game should stay under 1 %.
"""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "e2e"))
from harness import Font, Game, XServer  # noqa: E402
from run_e2e import is_first_play_screen, is_title  # noqa: E402


def cpu_of(pid):
    """User plus system CPU seconds of a process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(what, game, server_pid, seconds):
    game_before, server_before, started = cpu_of(game.process.pid), cpu_of(server_pid), time.monotonic()
    time.sleep(seconds)  # real time on purpose: what the idle game costs over it
    took = time.monotonic() - started
    game_share = (cpu_of(game.process.pid) - game_before) / took
    server_share = (cpu_of(server_pid) - server_before) / took
    print(f"  {what}, {took:.1f} s: the game {game_share:.2%} of a core, the X server {server_share:.2%}")
    return game_share


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?", default=os.path.join(ROOT, "build", "murkshoal"))
    parser.add_argument("--seconds", type=float, default=10.0)
    options = parser.parse_args()
    font = Font(os.path.join(ROOT, "data", "font.png"))
    with XServer() as x, Game(x, options.binary, ROOT, args=["--seed", "7"]) as game:
        game.find_window()
        title = game.wait_screen(font, is_title)
        print(f"Idle cost of {options.binary} under Xvfb:")
        shares = [measure("the title", game, x.process.pid, options.seconds)]
        game.press("l")
        game.wait_screen(font, is_first_play_screen(title))
        shares.append(measure("a game waiting for a key", game, x.process.pid, options.seconds))
        game.close()
        game.wait_exit()
    return 0 if max(shares) < 0.01 else 1


if __name__ == "__main__":
    sys.exit(main())
