#!/usr/bin/env python3
"""The board's tests: real murkshoal-board processes on free loopback ports, on a scratch SQLite
file or on a PostgreSQL server of the test's own (initdb in a scratch folder, run as an
unprivileged user, on a Unix socket, stopped at the end), driven over HTTP.

Usage: run_board.py BUILD_FOLDER [TEST_NAME_SUBSTRING | =TEST_NAME ...]
       run_board.py --list
BUILD_FOLDER holds murkshoal-board, murkshoal and board_make_runs. Prints one line per test and a
closing line "N passed, M failed"; exits 1 when any test failed. Every request goes to 127.0.0.1;
every loop of requests is bounded in count and in time.
"""
import os
import sys

# The end-to-end tests' helpers (e2e/harness.py) read windows through python3-xlib, a Debian
# package; when another python3 comes first on PATH, use the system one.
try:
    import Xlib  # noqa: F401
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

import datetime
import hashlib
import http.client
import json
import pwd
import re
import select
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "e2e"))
from harness import daily_seed, expect, list_tests, poll, run_tests  # noqa: E402  (the end-to-end tests' own)

TOKEN_A = "a" * 24 + "-token-of-alice"
TOKEN_B = "b" * 24 + "-token-of-bob"
TIMEOUT = 60


# ---- the daily sea (its seed: harness.daily_seed, as sys/daily.h documents it) -------------------------

def today():
    return datetime.datetime.now(datetime.timezone.utc).date()


# ---- processes ---------------------------------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Board:
    """A murkshoal-board process on a port it chose itself (--port 0), read from its first line."""

    def __init__(self, ctx, database, *extra):
        self.ctx = ctx
        self.database = database
        self.extra = list(extra)
        self.process = None
        self.port = None
        self.log = []

    def start(self):
        self.process = subprocess.Popen([self.ctx.board, "--port", "0", "--database", self.database] + self.extra,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.process.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        expect(m, f"the board did not start: {line!r}{self.process.stdout.read() if self.process.poll() is not None else ''}")
        self.port = int(m.group(1))
        threading.Thread(target=self._drain, daemon=True).start()
        return self

    def _drain(self):
        for line in self.process.stdout:
            self.log.append(line)

    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def kill9(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # ---- requests ----

    def request(self, method, path, body=None, headers=None, timeout=TIMEOUT):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            data = r.read()
            return r.status, dict(r.getheaders()), data
        finally:
            c.close()

    def get_json(self, path):
        status, _, data = self.request("GET", path)
        return status, json.loads(data)

    def submit(self, data, name="Alice", token=TOKEN_A):
        status, headers, body = self.request("POST", "/api/runs", body=data,
                                             headers={"X-Player-Name": name, "Authorization": "Bearer " + token,
                                                      "Content-Type": "application/octet-stream"})
        return status, headers, json.loads(body)

    def day(self, day, limit=1000):
        status, answer = self.get_json(f"/api/days/{day}?limit={limit}")
        expect(status == 200, f"the ranking of {day} answered {status}: {answer}")
        return answer


class Postgres:
    """A PostgreSQL server of the test's own: initdb in a scratch folder as an unprivileged user,
    listening on a Unix socket only; stopped (and its folder removed) at the end."""

    def __init__(self, scratch):
        self.root = os.path.join(scratch, "pg")
        self.data = os.path.join(self.root, "data")
        self.socket = os.path.join(self.root, "socket")
        self.user = None
        self.started = False

    def _as_user(self, argv):
        if os.getuid() != 0:
            return argv
        return ["runuser", "-u", self.user, "--"] + argv

    @staticmethod
    def _bin():
        for version in ("17", "16", "15", "14", "13"):
            path = f"/usr/lib/postgresql/{version}/bin"
            if os.path.exists(os.path.join(path, "initdb")):
                return path
        raise AssertionError("no PostgreSQL server is installed (scripts/install-deps installs postgresql)")

    def start(self):
        bindir = self._bin()
        os.makedirs(self.socket)
        os.makedirs(self.data)
        if os.getuid() == 0:
            # The server refuses to run as root: it runs as a system user, made if there is none.
            for name in ("postgres", "murkshoal-pg"):
                try:
                    pwd.getpwnam(name)
                    self.user = name
                    break
                except KeyError:
                    pass
            if self.user is None:
                subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "murkshoal-pg"],
                               check=True)
                self.user = "murkshoal-pg"
            entry = pwd.getpwnam(self.user)
            for folder in (os.path.dirname(self.root), self.root, self.socket, self.data):
                os.chmod(folder, 0o755 if folder != self.data else 0o700)
                os.chown(folder, entry.pw_uid, entry.pw_gid)
        subprocess.run(self._as_user([os.path.join(bindir, "initdb"), "-D", self.data, "-A", "trust", "-U", "board",
                                      "--no-sync", "-E", "UTF8"]),
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # pg_ctl starts the server and waits for it, and stops it again whoever runs this script.
        self.pg_ctl = os.path.join(bindir, "pg_ctl")
        options = "-k " + self.socket + " -c listen_addresses= -c max_connections=200"
        subprocess.run(self._as_user([self.pg_ctl, "-D", self.data, "-l", os.path.join(self.root, "server.log"), "-o",
                                      options, "-w", "-t", "60", "start"]),
                       check=True, stdout=subprocess.DEVNULL)
        self.started = True
        subprocess.run(self._as_user([os.path.join(bindir, "createdb"), "-h", self.socket, "-U", "board", "board"]), check=True)
        return self

    def address(self):
        return f"postgresql:///board?host={self.socket}&user=board"

    def stop(self):
        if getattr(self, "started", False):
            subprocess.run(self._as_user([self.pg_ctl, "-D", self.data, "-m", "fast", "-w", "-t", "60", "stop"]),
                           stdout=subprocess.DEVNULL)
            self.started = False

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class Context:
    def __init__(self, build):
        self.build = build
        self.board = os.path.join(build, "murkshoal-board")
        self.game = os.path.join(build, "murkshoal")
        self.maker = os.path.join(build, "board_make_runs")

    def scratch(self):
        folder = tempfile.mkdtemp(prefix="murkshoal-board-")
        os.chmod(folder, 0o755)
        return folder

    def runs(self, folder, seed, count, kind="died", first=0):
        """The paths of `count` recorded games of sea `seed`, each a game of its own."""
        out = subprocess.run([self.maker, folder, str(seed), str(count), "--first", str(first), "--kind", kind],
                             check=True, capture_output=True, text=True).stdout
        return out.split()


def read(path):
    with open(path, "rb") as f:
        return f.read()


TESTS = []


def test(function):
    TESTS.append((function.__name__, function))
    return function


def in_scratch(function):
    """Runs the test with a scratch folder, removed after."""
    def run(ctx):
        folder = ctx.scratch()
        try:
            function(ctx, folder)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    run.__name__ = function.__name__
    return run


def ranked_in_order(rows):
    """True when the rows stand as the board ranks: escaped first, more doubloons, deeper, fewer
    turns, the earlier submission (the smaller id)."""
    keys = [(-(r["result"] == "escaped"), -r["doubloons"], -r["deepest"], r["turns"], r["id"]) for r in rows]
    return keys == sorted(keys) and [r["rank"] for r in rows] == list(range(1, len(rows) + 1))


# ---- tests ----------------------------------------------------------------------------------------

@test
@in_scratch
def daily_seed_is_the_documented_function(ctx, folder):
    with Board(ctx, os.path.join(folder, "board.db")) as board:
        status, days = board.get_json("/api/days")
        expect(status == 200, f"/api/days answered {status}")
        day = datetime.date.fromisoformat(days["today"])
        expect(abs((day - today()).days) <= 1, f"the board's today is {day}")
        expect(days["todaySeed"] == daily_seed(day), f"today's seed {days['todaySeed']} is not {daily_seed(day)}")
        expect(days["yesterdaySeed"] == daily_seed(day - datetime.timedelta(days=1)), "yesterday's seed differs")
        expect(board.day("2026-12-20")["seed"] == daily_seed(datetime.date(2026, 12, 20)) == 2612696376,
               "the seed of 2026-12-20 differs")


@test
@in_scratch
def accepts_ranks_and_serves_runs(ctx, folder):
    seed = daily_seed(today())
    files = ctx.runs(folder, seed, 6)
    restored = ctx.runs(folder, seed, 1, kind="restored")[0]
    with Board(ctx, os.path.join(folder, "board.db")) as board:
        accepted = {}
        for i, path in enumerate(files + [restored]):
            name, token = ("Alice", TOKEN_A) if i % 2 == 0 else ("Bob the 2nd", TOKEN_B)
            status, _, answer = board.submit(read(path), name, token)
            expect(status == 201 and answer["accepted"], f"{path} was refused: {status} {answer}")
            expect(answer["verdict"].startswith("recording: verified: ") and f"seed {seed}," in answer["verdict"],
                   f"the verdict is not the verifier's: {answer['verdict']}")
            expect(answer["rank"] >= 1 and answer["day"] == today().isoformat(), f"bad answer {answer}")
            accepted[answer["id"]] = path
        ranking = board.day(today().isoformat())
        rows = ranking["rows"]
        expect(ranking["total"] == len(accepted) == len(rows), f"the day holds {ranking['total']} runs")
        expect(ranked_in_order(rows), f"the ranking is out of order: {rows}")
        expect({r["name"] for r in rows} == {"Alice", "Bob the 2nd"}, "names differ")
        restored_rows = [r for r in rows if accepted[r["id"]] == restored]
        expect(restored_rows and restored_rows[0]["restores"] == 1, f"the restore is not shown: {restored_rows}")
        # Every run's recording as submitted, which the desktop verifies again.
        for row in rows:
            status, headers, data = board.request("GET", f"/api/runs/{row['id']}.rec")
            expect(status == 200 and data == read(accepted[row["id"]]), f"run {row['id']} is not the file submitted")
            path = os.path.join(folder, f"got-{row['id']}.rec")
            with open(path, "wb") as f:
                f.write(data)
        verified = subprocess.run([ctx.game, "--verify"] + [os.path.join(folder, f"got-{r['id']}.rec") for r in rows],
                                  capture_output=True, text=True)
        expect(verified.returncode == 0, f"the downloaded runs do not verify:\n{verified.stdout}")
        # Paging through the ranking gives the same rows.
        page = board.day(today().isoformat(), limit=2)
        expect([r["id"] for r in page["rows"]] == [r["id"] for r in rows[:2]], "the first page differs")
        status, second = board.get_json(f"/api/days/{today().isoformat()}?offset=2&limit=2")
        expect([r["id"] for r in second["rows"]] == [r["id"] for r in rows[2:4]], "the second page differs")
        status, days = board.get_json("/api/days")
        expect(days["days"] == [{"day": today().isoformat(), "runs": len(rows)}], f"the days listed: {days['days']}")
    # The runs are in the file: a board started again on it serves the same ranking.
    with Board(ctx, os.path.join(folder, "board.db")) as again:
        expect(again.day(today().isoformat())["rows"] == rows, "the ranking differs after a restart")


def _page(board, day, offset=None, limit=None):
    """The raw bytes of a ranking page as the board answers them (the default page: 100 rows, which
    the board keeps answered while the day's count stays)."""
    query = "&".join(f"{k}={v}" for k, v in (("offset", offset), ("limit", limit)) if v is not None)
    status, _, data = board.request("GET", f"/api/days/{day}" + ("?" + query if query else ""))
    expect(status == 200, f"the ranking of {day} answered {status}: {data[:200]!r}")
    return data


def _page_from_the_file(database, day, offset=0, limit=100):
    """The page's bytes as the board writes them, built here from the SQLite file itself."""
    db = sqlite3.connect(database)
    try:
        total = (db.execute("SELECT runs FROM days WHERE day = ?", (day,)).fetchone() or (0,))[0]
        rows = db.execute("SELECT runs.id, players.name, escaped, doubloons, deepest, turns, restores, submitted "
                          "FROM runs JOIN players ON players.name_key = runs.name_key WHERE day = ? ORDER BY escaped "
                          "DESC, doubloons DESC, deepest DESC, turns ASC, runs.id ASC LIMIT ? OFFSET ?",
                          (day, limit, offset)).fetchall()
    finally:
        db.close()
    seed = daily_seed(datetime.date.fromisoformat(day))
    out = [f'{{"rank":{offset + i + 1},"id":{r[0]},"name":{json.dumps(r[1])},'
           f'"result":"{"escaped" if r[2] else "died"}","doubloons":{r[3]},"deepest":{r[4]},"turns":{r[5]},'
           f'"restores":{r[6]},"submitted":{r[7]}}}' for i, r in enumerate(rows)]
    return (f'{{"day":"{day}","seed":{seed},"total":{total},"offset":{offset},"rows":[' + ",".join(out) + "]}").encode()


@test
@in_scratch
def a_ranking_read_again_holds_the_run_accepted_just_before(ctx, folder):
    # A ranking the board answered before must not be answered again once a run is stored: the
    # run accepted shows in the very next read, through this board or another writer of the file.
    seed = daily_seed(today())
    files = ctx.runs(folder, seed, 6)
    database = os.path.join(folder, "board.db")
    day = today().isoformat()
    with Board(ctx, database) as board:
        expect(json.loads(_page(board, day))["total"] == 0, "an empty day has runs")
        for i, path in enumerate(files[:4]):
            before = _page(board, day)
            expect(_page(board, day) == before, "the same ranking read twice differs")
            status, _, answer = board.submit(read(path), ["Ann", "Ben"][i % 2], [TOKEN_A, TOKEN_B][i % 2])
            expect(status == 201, f"{path} was refused: {status} {answer}")
            after = json.loads(_page(board, day))
            expect(after["total"] == i + 1 and answer["id"] in [r["id"] for r in after["rows"]],
                   f"run {answer['id']} accepted is not in the next read: {after}")
            second = json.loads(_page(board, day, offset=1, limit=1))
            expect(second["total"] == i + 1, f"another page of the day is behind: {second}")
        # Every page the board answers is the bytes it builds from the database, kept or not.
        for offset, limit in ((None, None), (0, 2), (1, 2), (3, 1), (0, 1000), (9, 5)):
            wanted = _page_from_the_file(database, day, offset or 0, limit or 100)
            expect(_page(board, day, offset, limit) == wanted, f"page {offset} {limit} differs from the file's")
            expect(_page(board, day, offset, limit) == wanted, f"page {offset} {limit} differs when answered again")
        # Another process writing the file (as a second board would): the next read has its run.
        kept = _page(board, day)
        with Board(ctx, database) as second:
            status, _, answer = second.submit(read(files[4]), "Ann", TOKEN_A)
            expect(status == 201, f"the second board refused a run: {status} {answer}")
        fresh = _page(board, day)
        expect(fresh != kept and answer["id"] in [r["id"] for r in json.loads(fresh)["rows"]],
               "a run the other board stored is not in the next read")
        expect(fresh == _page_from_the_file(database, day), "the page differs from the file's")


def _forged(data, at, value):
    """The file with byte `at` (counted from the file's start; negative from its end) set to `value`."""
    b = bytearray(data)
    b[at] = value
    return bytes(b)


@test
@in_scratch
def refuses_what_is_not_a_run_and_stores_nothing(ctx, folder):
    # A game is refused when it is junk, forged, of another sea or rules, unfinished or begun
    # other than new; a request when its name, token or size is wrong. Nothing of it is kept.
    seed = daily_seed(today())
    good = read(ctx.runs(folder, seed, 1)[0])
    old = read(ctx.runs(folder, daily_seed(today() - datetime.timedelta(days=3)), 1)[0])
    unfinished = read(ctx.runs(folder, seed, 1, kind="unfinished")[0])
    nobegin = read(ctx.runs(folder, seed, 1, kind="nobegin")[0])
    not_daily = read(os.path.join(ROOT, "tests", "recordings", "death-drowned.rec"))
    other_rules = _forged(good, 4 + 9, good[4 + 9] ^ 0x55)  # a byte of the rules fingerprint
    # The END token's doubloons (its tag, result, doubloons ...): a forged end of the game.
    end = good.rfind(b"\xc5")
    forged_end = _forged(good, end + 2, 5)
    cases = [
        ("junk", b"This is no recording.\n" * 10, {}, 422, "does not verify", 1),
        ("cut short", good[:len(good) // 2], {}, 422, "does not verify", 1),
        ("forged end", forged_end, {}, 422, "does not verify", 1),
        ("other rules", other_rules, {}, 422, "other rules", 3),
        ("another day's sea", old, {}, 422, "daily sea of " + (today() - datetime.timedelta(days=3)).isoformat(), 1),
        ("not a daily sea", not_daily, {}, 422, "not of a daily sea", 1),
        ("unfinished", unfinished, {}, 422, "has not ended", 1),
        ("not begun new", nobegin, {}, 422, "does not begin with its new game", 1),
        ("markup name", good, {"name": "<b>x</b>"}, 400, "letters", 1),
        ("quote in name", good, {"name": "Bob'); DROP TABLE runs"}, 400, "letters", 1),
        ("long name", good, {"name": "x" * 25}, 400, "1 to 24", 1),
        ("empty name", good, {"name": ""}, 400, "1 to 24", 1),
        ("short token", good, {"token": "abc"}, 400, "16 to 128", 1),
        ("token of markup", good, {"token": "<script>alert(1)</script>"}, 400, "token", 1),
    ]
    with Board(ctx, os.path.join(folder, "board.db"), "--submissions-per-minute", "1000", "--submission-burst", "1000") as board:
        for what, data, who, status, words, code in cases:
            got, _, answer = board.submit(data, who.get("name", "Alice"), who.get("token", TOKEN_A))
            expect(got == status and not answer["accepted"], f"{what}: answered {got} {answer}")
            expect(words in answer["reason"], f"{what}: the reason does not say so: {answer['reason']}")
            expect(answer["status"] == code, f"{what}: status {answer['status']}, not {code}")
            if status == 422 and what not in ("junk", "cut short"):
                expect(answer["verdict"].startswith("recording: "), f"{what}: no verdict: {answer}")
        expect(board.day(today().isoformat())["total"] == 0, "a refused submission was stored")
        # The good run is taken once: again it is a duplicate, and its name is Alice's token's.
        got, _, answer = board.submit(good)
        expect(got == 201, f"the good run was refused: {answer}")
        got, _, answer = board.submit(good)
        expect(got == 409 and "submitted before" in answer["reason"], f"a duplicate: {got} {answer}")
        second = read(ctx.runs(folder, seed, 1, first=1)[0])
        got, _, answer = board.submit(second, "alice", TOKEN_B)
        expect(got == 403 and "belongs to another" in answer["reason"], f"another token's name: {got} {answer}")
        expect(board.day(today().isoformat())["total"] == 1, "a refused submission was stored")
        # Requests that are wrong before any body is read.
        status, _, data = board.request("POST", "/api/runs", body=None,
                                        headers={"X-Player-Name": "Alice", "Authorization": "Bearer " + TOKEN_A,
                                                 "Content-Length": str(9 << 20)})
        expect(status == 413, f"a body over 8 MB answered {status}")
        status, _, data = board.request("GET", "/api/days/2026-02-30")
        expect(status == 400, f"a day that does not exist answered {status}")
        status, _, data = board.request("GET", "/api/days/2026-12-20?limit=100000")
        expect(status == 400, f"a limit past 1000 answered {status}")
        status, _, data = board.request("GET", "/api/runs/999999.rec")
        expect(status == 404, f"a missing run answered {status}")
        status, _, data = board.request("GET", "/api/../../etc/passwd")
        expect(status in (400, 404), f"a path out of the board answered {status}")
        # Names are text in the answers: the JSON escapes what a page would read as markup.
        expect(b"<" not in board.request("GET", f"/api/days/{today().isoformat()}")[2], "markup in a ranking")


def _slow_request(port, head, trickle, gap, limit):
    """Sends `head`, then `trickle` one byte every `gap` seconds; returns (seconds taken, the answer)."""
    started = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port), timeout=limit)
    answer = b""
    try:
        s.sendall(head)
        s.settimeout(gap)
        for byte in trickle:
            if time.monotonic() - started > limit:
                break
            try:
                s.sendall(bytes([byte]))
            except OSError:
                break
            try:
                got = s.recv(4096)
                if not got:
                    break
                answer += got
                break
            except socket.timeout:
                pass
        s.settimeout(limit)
        try:
            while True:
                got = s.recv(4096)
                if not got:
                    break
                answer += got
        except OSError:
            pass
    finally:
        s.close()
    return time.monotonic() - started, answer


@test
@in_scratch
def slow_clients_are_cut_off_and_others_served(ctx, folder):
    # A client trickling its request (head or body) holds its connection for the time limit at most.
    with Board(ctx, os.path.join(folder, "board.db"), "--request-seconds", "2") as board:
        body_head = (b"POST /api/runs HTTP/1.1\r\nHost: x\r\nX-Player-Name: Slow\r\nAuthorization: Bearer " +
                     TOKEN_A.encode() + b"\r\nContent-Length: 2000\r\n\r\n")
        results = {}

        def slow(kind, head, trickle):
            results[kind] = _slow_request(board.port, head, trickle, 0.4, 15)
        threads = [threading.Thread(target=slow, args=("body", body_head, b"x" * 2000)),
                   threading.Thread(target=slow, args=("head", b"GET /api/days HTTP/1.1\r\n", b"X-Long: " + b"y" * 2000))]
        for t in threads:
            t.start()
        # Meanwhile the board answers others at once.
        time.sleep(0.5)
        t0 = time.monotonic()
        status, _ = board.get_json("/api/days")
        expect(status == 200 and time.monotonic() - t0 < 1.0, "the board did not answer beside the slow clients")
        for t in threads:
            t.join(20)
        for kind in ("body", "head"):
            took, answer = results[kind]
            expect(took < 6, f"a slow {kind} held its connection {took:.1f} s")
            expect(b" 408 " in answer.split(b"\r\n")[0], f"a slow {kind} was answered {answer[:200]!r}")
        expect(board.day(today().isoformat())["total"] == 0, "a slow submission was stored")


@test
@in_scratch
def submissions_and_connections_are_limited_per_address(ctx, folder):
    with Board(ctx, os.path.join(folder, "board.db"), "--submissions-per-minute", "6", "--submission-burst", "3",
               "--connections-per-address", "4") as board:
        answers = []
        deadline = time.monotonic() + 30
        for _ in range(12):  # a burst of submissions from one address
            if time.monotonic() > deadline:
                break
            status, headers, answer = board.submit(b"junk" * 10)
            answers.append((status, headers.get("Retry-After")))
        statuses = [s for s, _ in answers]
        expect(statuses[:3] == [422] * 3, f"the first three were not verified: {statuses}")
        expect(all(s == 429 for s in statuses[3:]), f"the rest were not limited: {statuses}")
        expect(all(r and int(r) >= 1 for s, r in answers if s == 429), f"no Retry-After: {answers}")
        # Reads are not limited by submissions.
        expect(board.get_json("/api/days")[0] == 200, "reads were limited")
        # Open connections: the fifth from one address is refused at once.
        held = [socket.create_connection(("127.0.0.1", board.port), timeout=5) for _ in range(4)]
        try:
            time.sleep(0.3)
            extra = socket.create_connection(("127.0.0.1", board.port), timeout=5)
            extra.settimeout(5)
            got = extra.recv(4096)
            extra.close()
            expect(b" 429 " in got.split(b"\r\n")[0], f"a fifth connection was answered {got[:120]!r}")
        finally:
            for s in held:
                s.close()
        poll(lambda: board.get_json("/api/days")[0] == 200, 10, what="the board to serve once the connections closed")


def _submit_from(board, forwarded, data=b"junk" * 10):
    """A submission with X-Forwarded-For headers as given (None: no such header); (status, answer)."""
    headers = [("X-Player-Name", "Alice"), ("Authorization", "Bearer " + TOKEN_A)]
    headers += [("X-Forwarded-For", value) for value in ([] if forwarded is None else
                                                          [forwarded] if isinstance(forwarded, str) else forwarded)]
    c = http.client.HTTPConnection("127.0.0.1", board.port, timeout=TIMEOUT)
    try:
        c.putrequest("POST", "/api/runs")
        for key, value in headers:
            c.putheader(key, value)
        c.putheader("Content-Length", str(len(data)))
        c.endheaders(data)
        r = c.getresponse()
        return r.status, json.loads(r.read())
    finally:
        c.close()


@test
@in_scratch
def forwarded_for_is_not_trusted_by_default(ctx, folder):
    # A client writes X-Forwarded-For as it likes: unless told, the board counts its socket's peer.
    with Board(ctx, os.path.join(folder, "board.db"), "--submissions-per-minute", "6", "--submission-burst", "3",
               "--connections-per-address", "4") as board:
        statuses = [_submit_from(board, f"198.51.100.{i}")[0] for i in range(5)]
        expect(statuses == [422, 422, 422, 429, 429], f"addresses the client wrote were believed: {statuses}")


@test
@in_scratch
def behind_a_balancer_the_limits_count_the_forwarded_client(ctx, folder):
    # Every connection comes from the balancer: the client is the last address of X-Forwarded-For,
    # the one the balancer appended; what the client wrote before it counts for nothing.
    with Board(ctx, os.path.join(folder, "board.db"), "--trust-forwarded-for", "--submissions-per-minute", "6",
               "--submission-burst", "3", "--connections-per-address", "4") as board:
        cases = [
            ("203.0.113.5", 422), ("10.9.9.9, 203.0.113.5", 422), (["1.1.1.1", "2.2.2.2,203.0.113.5"], 422),
            ("203.0.113.5", 429),  # its burst of three is spent, whatever came before the last entry
            ("203.0.113.5, 203.0.113.6", 422),  # another client
            ("2001:db8::1", 422), ("2001:DB8:0::1", 422), ("2001:db8::1", 422), ("2001:db8:0:0::1", 429),
        ]
        for forwarded, status in cases:
            got, answer = _submit_from(board, forwarded)
            expect(got == status, f"X-Forwarded-For {forwarded!r} answered {got} {answer}, not {status}")
        for forwarded in ("not an address", "203.0.113.5, ", "203.0.113.5:8080", "203.0.113.5 203.0.113.7"):
            got, answer = _submit_from(board, forwarded)
            expect(got == 400 and "X-Forwarded-For is not an IP address" in answer["reason"],
                   f"X-Forwarded-For {forwarded!r} answered {got} {answer}")
        # No header: a request to the board itself (the balancer's own), counted on its peer.
        statuses = [_submit_from(board, None)[0] for _ in range(4)]
        expect(statuses == [422, 422, 422, 429], f"requests without the header: {statuses}")
        # More connections from the balancer than one address may hold are all served.
        held = [http.client.HTTPConnection("127.0.0.1", board.port, timeout=TIMEOUT) for _ in range(8)]
        try:
            for c in held:
                c.request("GET", "/api/days", headers={"X-Forwarded-For": "198.51.100.1"})
                r = c.getresponse()
                r.read()
                expect(r.status == 200, f"a connection of the balancer's answered {r.status}")
        finally:
            for c in held:
                c.close()
    # A client's requests being served at once count as its open connections: four submissions
    # held (their bodies not sent), the fifth request is refused, another client is served.
    with Board(ctx, os.path.join(folder, "board.db"), "--trust-forwarded-for", "--connections-per-address", "4",
               "--submissions-per-minute", "1000", "--submission-burst", "1000", "--request-seconds", "20") as board:
        head = ("POST /api/runs HTTP/1.1\r\nHost: x\r\nX-Player-Name: Slow\r\nAuthorization: Bearer " + TOKEN_B +
                "\r\nX-Forwarded-For: 192.0.2.44\r\nContent-Length: 4000\r\n\r\n").encode()
        def hold():
            s = socket.create_connection(("127.0.0.1", board.port), timeout=TIMEOUT)
            s.sendall(head)
            return s
        slow = []
        try:
            slow = [hold() for _ in range(4)]

            def fifth():
                # A held request the board refused (a probe before it took its place) is sent again.
                for i, s in enumerate(slow):
                    if select.select([s], [], [], 0)[0]:
                        s.close()
                        slow[i] = hold()
                status, _, data = board.request("GET", "/api/days", headers={"X-Forwarded-For": "192.0.2.44"})
                return (status, data) if status != 200 else None
            status, data = poll(fifth, TIMEOUT, what="the fifth request of a client holding four")
            expect(status == 429 and b"Too many requests from your address at once." in data,
                   f"the fifth request answered {status} {data[:200]!r}")
            status, _, _ = board.request("GET", "/api/days", headers={"X-Forwarded-For": "192.0.2.45"})
            expect(status == 200, f"another client beside it answered {status}")
        finally:
            for s in slow:
                s.close()
        poll(lambda: board.request("GET", "/api/days", headers={"X-Forwarded-For": "192.0.2.44"})[0] == 200, TIMEOUT,
             what="the client's requests to be let go once its connections closed")


@test
@in_scratch
def verification_is_bounded_in_time_and_in_number(ctx, folder):
    seed = daily_seed(today())
    files = ctx.runs(folder, seed, 8)
    # A time limit no playback meets: refused, in the verifier's words.
    with Board(ctx, os.path.join(folder, "slow.db"), "--verify-seconds", "0.1", "--verifiers", "1") as board:
        long = read(ctx.runs(folder, seed, 1, kind="long")[0])
        status, _, answer = board.submit(long)
        expect(status == 422 and "took longer" in answer["verdict"], f"a slow playback: {status} {answer}")
    # One verifier and no waiting place: submissions at once beyond it are told to come back.
    with Board(ctx, os.path.join(folder, "busy.db"), "--verifiers", "1", "--queue", "1",
               "--submissions-per-minute", "1000", "--submission-burst", "1000") as board:
        longs = [read(p) for p in ctx.runs(folder, seed, 6, kind="long", first=10)]
        results = []

        def send(data):
            results.append(board.submit(data))
        threads = [threading.Thread(target=send, args=(d,)) for d in longs]
        for t in threads:
            t.start()
        for t in threads:
            t.join(TIMEOUT)
        statuses = sorted(r[0] for r in results)
        expect(201 in statuses and 503 in statuses, f"six at once on one verifier answered {statuses}")
        expect(all(r[1].get("Retry-After") for r in results if r[0] == 503), "a 503 without Retry-After")
        expect(board.day(today().isoformat())["total"] == statuses.count(201), "the day does not hold what was accepted")
        del files


def _kill_mid_submission(ctx, folder, database):
    # A board killed with SIGKILL while submissions stream in keeps every run it answered as
    # accepted, and nothing half-stored: each stored run is a whole recording that verifies.
    seed = daily_seed(today())
    files = ctx.runs(folder, seed, 60)
    by_hash = {hashlib.sha256(read(p)).hexdigest(): p for p in files}
    board = Board(ctx, database, "--submissions-per-minute", "100000", "--submission-burst", "100000").start()
    accepted = {}
    lock = threading.Lock()
    stop = threading.Event()

    def stream(part):
        for i, path in enumerate(part):
            if stop.is_set():
                return
            try:
                status, _, answer = board.submit(read(path), f"Killer {i % 3}", f"{'k' * 20}{i % 3:04d}")
            except (OSError, http.client.HTTPException, ValueError):
                return  # the board died under it
            if status == 201:
                with lock:
                    accepted[answer["id"]] = path
    threads = [threading.Thread(target=stream, args=(files[k::4],)) for k in range(4)]
    for t in threads:
        t.start()
    poll(lambda: len(accepted) >= 12, TIMEOUT, what="some runs to be accepted")
    board.kill9()
    stop.set()
    for t in threads:
        t.join(TIMEOUT)
    with Board(ctx, database) as again:
        rows = again.day(today().isoformat())["rows"]
        ids = {r["id"] for r in rows}
        expect(set(accepted) <= ids, f"accepted runs were lost: {sorted(set(accepted) - ids)}")
        for row in rows:
            status, _, data = again.request("GET", f"/api/runs/{row['id']}.rec")
            digest = hashlib.sha256(data).hexdigest()
            expect(status == 200 and digest in by_hash and data == read(by_hash[digest]),
                   f"run {row['id']} is not a whole recording that was sent")
            if row["id"] in accepted:
                expect(by_hash[digest] == accepted[row["id"]], f"run {row['id']} holds another recording")
        # What the board did not answer can be sent again: it is taken once, or found already taken.
        rest = [p for p in files if hashlib.sha256(read(p)).hexdigest() not in
                {hashlib.sha256(read(accepted[i])).hexdigest() for i in accepted}][:3]
        for path in rest:
            status, _, answer = again.submit(read(path), "Killer 0", "k" * 20 + "0000")
            expect(status in (201, 409), f"a run sent again after the kill: {status} {answer}")
    return len(accepted), len(rows)


@test
@in_scratch
def kill_mid_submission_sqlite(ctx, folder):
    _kill_mid_submission(ctx, folder, os.path.join(folder, "board.db"))


@test
@in_scratch
def kill_mid_submission_postgres(ctx, folder):
    with Postgres(folder) as pg:
        _kill_mid_submission(ctx, folder, pg.address())


@test
@in_scratch
def two_boards_share_one_postgres(ctx, folder):
    seed = daily_seed(today())
    files = ctx.runs(folder, seed, 10)
    with Postgres(folder) as pg, Board(ctx, pg.address()) as one, Board(ctx, pg.address()) as two:
        for i, path in enumerate(files):
            board = one if i % 2 == 0 else two
            status, _, answer = board.submit(read(path), ["Ann", "Ben"][i % 3 % 2], [TOKEN_A, TOKEN_B][i % 3 % 2])
            expect(status == 201, f"board {1 + i % 2} refused {path}: {status} {answer}")
        day = today().isoformat()
        a, b = one.day(day), two.day(day)
        expect(a == b and a["total"] == len(files), f"the boards rank differently:\n{a}\n{b}")
        expect(ranked_in_order(a["rows"]), "the shared ranking is out of order")
        # Each board keeps the rankings it answered; a run accepted through either is in the very
        # next read from both, the other board's and its own.
        later = ctx.runs(folder, seed, 2, first=60)
        for taker, other, path in ((one, two, later[0]), (two, one, later[1])):
            kept = _page(one, day)
            expect(_page(two, day) == kept, "the boards answer the same page differently")
            status, _, answer = taker.submit(read(path), "Ann", TOKEN_A)
            expect(status == 201, f"a run was refused: {status} {answer}")
            for board, which in ((other, "the other board"), (taker, "the board that took it")):
                page = json.loads(_page(board, day))
                expect(answer["id"] in [r["id"] for r in page["rows"]] and page["total"] == json.loads(kept)["total"] + 1,
                       f"run {answer['id']} is not in the next read from {which}: {page}")
        expect(_page(one, day) == _page(two, day), "the boards answer the same page differently")
        # What one board took, the other refuses: the same recording, a name of another token.
        status, _, answer = two.submit(read(files[0]), "Ann", TOKEN_A)
        expect(status == 409, f"a recording the other board took: {status} {answer}")
        extra = ctx.runs(folder, seed, 2, first=50)
        status, _, answer = one.submit(read(extra[0]), "ann", TOKEN_B)
        expect(status == 403, f"a name the other board gave away: {status} {answer}")
        # A new name claimed through both boards at once goes to one token only.
        results = []
        claims = [threading.Thread(target=lambda b, p, t: results.append(b.submit(read(p), "Race", t)[0]),
                                   args=(board, path, token))
                  for board, path, token in ((one, extra[0], TOKEN_A), (two, extra[1], TOKEN_B))]
        for t in claims:
            t.start()
        for t in claims:
            t.join(TIMEOUT)
        expect(sorted(results) == [201, 403], f"two tokens claiming one name at once: {results}")


@test
@in_scratch
def submit_from_the_desktop(ctx, folder):
    seed = daily_seed(today())
    files = ctx.runs(folder, seed, 2)
    home = os.path.join(folder, "home")
    os.makedirs(home)
    junk = os.path.join(folder, "junk.rec")
    with open(junk, "wb") as f:
        f.write(b"no recording")

    def submit(*args):
        return subprocess.run([ctx.game, "--submit"] + list(args), cwd=home, capture_output=True, text=True, timeout=120)
    with Board(ctx, os.path.join(folder, "board.db")) as board:
        first = submit(board.url(), files[0])
        expect(first.returncode == 2 and "--name" in first.stdout, f"no name given the first time: {first.stdout}")
        done = submit(board.url(), "--name", "Desk Top", files[0])
        expect(done.returncode == 0 and f"{files[0]}: accepted: run 1 of the daily sea of {today().isoformat()}, rank 1"
               in done.stdout, f"the submission: {done.returncode} {done.stdout}")
        player = read(os.path.join(home, "murkshoal.player")).decode()
        expect(os.stat(os.path.join(home, "murkshoal.player")).st_mode & 0o077 == 0, "the token file is readable by others")
        # The name and token are kept: the next submission needs no --name; a refused file sets
        # the status, in the order given.
        mixed = submit(board.url(), files[1], junk, files[0])
        lines = [line for line in mixed.stdout.splitlines() if ".rec: " in line]
        expect(mixed.returncode == 1 and len(lines) == 3, f"a mixed submission: {mixed.returncode} {mixed.stdout}")
        expect(": accepted: run 2" in lines[0] and "does not verify" in lines[1] and "submitted before" in lines[2],
               f"the verdicts: {mixed.stdout}")
        expect(read(os.path.join(home, "murkshoal.player")).decode() == player, "the token changed")
        rows = board.day(today().isoformat())["rows"]
        expect({r["name"] for r in rows} == {"Desk Top"} and len(rows) == 2, f"the day: {rows}")
    # Regression: a name the board refuses was kept for every later submission.
    bad = submit("http://127.0.0.1:9", "--name", "Zo\u00eb <x>", files[1])
    expect(bad.returncode == 2 and '--name "Zo\u00eb <x>" is not a name for the board' in bad.stdout,
           f"a bad name: {bad.returncode} {bad.stdout}")
    expect(read(os.path.join(home, "murkshoal.player")).decode() == player, "the bad name was kept")
    # A board behind TLS is reached by https:// (here a board that speaks none: no handshake).
    tls = submit(f"https://127.0.0.1:{free_port()}", files[1])
    expect(tls.returncode == 4 and "could not be reached" in tls.stdout, f"https: {tls.returncode} {tls.stdout}")
    # A board that cannot be reached: the file is left as it is and the status says so.
    port = free_port()
    before = read(files[1])
    gone = submit(f"http://127.0.0.1:{port}", files[1])
    expect(gone.returncode == 4 and "could not be reached" in gone.stdout and "submitted again" in gone.stdout,
           f"an unreachable board: {gone.returncode} {gone.stdout}")
    expect(read(files[1]) == before, "the file was touched")


@test
@in_scratch
def serves_the_page(ctx, folder):
    page = os.path.join(folder, "page")
    os.makedirs(page)
    with open(os.path.join(page, "index.html"), "w") as f:
        f.write("<!DOCTYPE html><title>Murk Shoal</title>")
    # Regression: the whole folder was served, and the page's folder is often the build's.
    for other in ("CMakeCache.txt", "libmurkshoal_core.a"):
        with open(os.path.join(page, other), "w") as f:
            f.write("not the page's")
    with Board(ctx, os.path.join(folder, "board.db"), "--page", page) as board:
        status, headers, data = board.request("GET", "/")
        expect(status == 200 and b"Murk Shoal" in data, f"the page: {status} {data[:80]!r}")
        expect(headers.get("X-Content-Type-Options") == "nosniff", f"headers: {headers}")
        status, headers, data = board.request("GET", "/index.html")
        expect(status == 200 and b"Murk Shoal" in data and headers.get("Content-Type", "").startswith("text/html"),
               f"index.html: {status} {headers}")
        for path in ("/../board.db", "/CMakeCache.txt", "/libmurkshoal_core.a", "/board.js"):
            status, _, data = board.request("GET", path)
            expect(status in (400, 404) and b"not the page's" not in data, f"{path} answered {status}")


def main():
    args = sys.argv[1:]
    if args == ["--list"]:
        return list_tests(TESTS)
    if not args:
        print(__doc__)
        return 2
    ctx = Context(os.path.abspath(args[0]))
    return run_tests(TESTS, ctx, args[1:], "board")


if __name__ == "__main__":
    sys.exit(main())
