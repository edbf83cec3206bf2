#!/usr/bin/env python3
"""Checks that every #include "..." in src/ goes down the rooms, never up or sideways.

Each folder of src/ is a room; a room may include its own headers and those of the rooms listed
for it below, and nothing else. A room's private header (NAME_local.h) is for that room alone.
docs/architecture.md draws the same picture.

Usage: include_rules.py SRC_FOLDER
Prints each include that breaks the rule and exits 1 when there is any.
"""
import os
import re
import sys

# room: the rooms it may include, besides itself.
ROOMS = {
    "base": [],
    "lib": ["base"],
    "sys": ["base"],
    "world": ["base", "sys", "lib"],
    "game": ["base", "sys", "lib", "world"],
    "interface": ["base", "sys", "lib", "world", "game"],
    "record": ["base", "sys", "game"],
    "session": ["base", "sys", "game", "interface", "record"],
    "playback": ["base", "sys", "game", "interface", "record", "session"],
    "shell": ["base", "sys", "game", "interface", "record", "session", "playback"],
    "desktop": ["base", "sys", "game", "interface", "record", "session", "playback", "shell"],
    "web": ["base", "sys", "game", "interface", "record", "session", "playback", "shell"],
    # The board verifies with playback and ranks by the daily sea; it draws nothing.
    "board": ["base", "sys", "game", "record", "session", "playback"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def room_of(path):
    """The room of a path relative to src/ ("game/turn.cpp" -> "game")."""
    return path.split("/", 1)[0] if "/" in path else None


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    src = os.path.abspath(sys.argv[1])
    broken = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.relpath(os.path.join(folder, name), src)
            room = room_of(path)
            if room not in ROOMS:
                broken.append(f"{path}: not in any room (a folder of src/ named in {os.path.basename(__file__)})")
                continue
            with open(os.path.join(src, path), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if not os.path.exists(os.path.join(src, target)):
                        continue  # a header beside the file or a system header in quotes
                    to = room_of(target)
                    if to != room and to not in ROOMS[room]:
                        broken.append(f"{path}:{number}: the {room} room includes {target} of the {to} room")
                    elif to != room and os.path.basename(target).endswith("_local.h"):
                        broken.append(f"{path}:{number}: {target} is private to the {to} room")
    for line in broken:
        print(line)
    print(f"{len(broken)} includes against the rooms' order")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
