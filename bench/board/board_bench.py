#!/usr/bin/env python3
"""The board's speed, on this machine, on loopback only; every run is bounded and stops by itself.

1. Submissions verified per second: the same recordings verified by `murkshoal --verify -j N`
   and submitted to a board with N verifiers (2N clients at once); the board's rate over
   --verify's is the figure (the aim: at least 0.8).
2. Ranking reads: a day of 10,000 runs (the runs the board took, then rows put straight into its
   database up to that number), read by CLIENTS concurrent clients with kept-alive connections for
   SECONDS seconds or REQUESTS requests (bench/board/board_load.cpp); the 99th percentile of the
   answers' latency is the figure (the aim: under 20 ms).

Both on SQLite and on PostgreSQL (a server of the bench's own, as the tests make it).

Usage: board_bench.py BUILD_FOLDER [--databases sqlite,postgresql] [--runs N] [--idle N] [--jobs N]
                      [--clients N] [--seconds S] [--requests N] [--day-runs N]
"""
import argparse
import datetime
import json
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "board"))
import run_board  # noqa: E402  (the tests' board and PostgreSQL fixtures)


def submit_all(board, files, clients):
    """Submits every file with `clients` at once; returns (seconds, accepted)."""
    queue = list(files)
    lock = threading.Lock()
    accepted = [0]

    def work(k):
        while True:
            with lock:
                if not queue:
                    return
                path = queue.pop()
            status, _, answer = board.submit(run_board.read(path), f"Bench {k}", "t" * 20 + f"{k:04d}")
            if status == 201:
                with lock:
                    accepted[0] += 1
            elif status != 503:
                raise RuntimeError(f"{path}: {status} {answer}")
            else:
                with lock:
                    queue.append(path)
                time.sleep(0.05)
    started = time.monotonic()
    threads = [threading.Thread(target=work, args=(k,)) for k in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.monotonic() - started, accepted[0]


def fill_sqlite(path, day, count):
    db = sqlite3.connect(path, timeout=30)
    have = db.execute("SELECT COUNT(*) FROM runs WHERE day = ?", (day,)).fetchone()[0]
    rng = random.Random(7)
    now = int(time.time() * 1000)
    db.executemany("INSERT OR IGNORE INTO players(name_key, name, token_hash, created) VALUES (?, ?, ?, ?)",
                   [(f"filler {k}", f"Filler {k}", "0" * 64, now) for k in range(500)])
    rows = []
    for i in range(have, count):
        rows.append((day, f"filler {i % 500}", int(rng.random() < 0.05), rng.randint(0, 5), rng.randrange(10, 201, 10),
                     rng.randint(20, 5000), 0, rng.randint(0, 3), 0, f"filler-{i}", "filler", now + i, b"filler"))
    db.executemany("INSERT INTO runs(day, name_key, escaped, doubloons, deepest, turns, steps, restores, seed, hash, "
                   "verdict, submitted, recording) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
    db.execute("INSERT INTO days(day, runs) VALUES (?, ?) ON CONFLICT(day) DO UPDATE SET runs = excluded.runs",
               (day, count))
    db.commit()
    db.close()


def fill_postgres(pg, day, count):
    sql = f"""
INSERT INTO players(name_key, name, token_hash, created)
  SELECT 'filler ' || k, 'Filler ' || k, repeat('0', 64), 0 FROM generate_series(0, 499) k ON CONFLICT DO NOTHING;
INSERT INTO runs(day, name_key, escaped, doubloons, deepest, turns, steps, restores, seed, hash, verdict, submitted,
                 recording)
  SELECT '{day}', 'filler ' || (i % 500), (random() < 0.05)::int, floor(random() * 6)::int,
         (1 + floor(random() * 20)::int) * 10, 20 + floor(random() * 5000)::int, 0, floor(random() * 4)::int, 0,
         'filler-' || i, 'filler', i, 'filler'::bytea
  FROM generate_series((SELECT COUNT(*) FROM runs WHERE day = '{day}'), {count - 1}) i;
INSERT INTO days(day, runs) VALUES ('{day}', {count}) ON CONFLICT (day) DO UPDATE SET runs = excluded.runs;
ANALYZE runs;
"""
    subprocess.run(["psql", "-q", "-h", pg.socket, "-U", "board", "-d", "board", "-v", "ON_ERROR_STOP=1", "-c", sql],
                   check=True, stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--databases", default="sqlite,postgresql")
    parser.add_argument("--runs", type=int, default=120)
    parser.add_argument("--idle", type=int, default=20000, help="idle steps after each key of a recorded game")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--requests", type=int, default=2000000)
    parser.add_argument("--day-runs", type=int, default=10000)
    parser.add_argument("--pause-ms", type=int, default=0, help="each reading client's pause between its requests")
    args = parser.parse_args()
    ctx = run_board.Context(os.path.abspath(args.build))
    load = os.path.join(ctx.build, "board_load")
    scratch = ctx.scratch()
    figures = {"machine": {"cores": os.cpu_count()}, "jobs": args.jobs}
    try:
        day = datetime.datetime.now(datetime.timezone.utc).date()
        files = subprocess.run([ctx.maker, os.path.join(scratch, "runs"), str(run_board.daily_seed(day)), str(args.runs),
                                "--kind", "long", "--idle", str(args.idle)], check=True, capture_output=True,
                               text=True).stdout.split()
        started = time.monotonic()
        subprocess.run([ctx.game, "--verify", "-j", str(args.jobs)] + files, check=True, stdout=subprocess.DEVNULL)
        verify_seconds = time.monotonic() - started
        figures["verify"] = {"recordings": len(files), "seconds": round(verify_seconds, 3),
                             "per_second": round(len(files) / verify_seconds, 1)}
        print(f"murkshoal --verify -j {args.jobs}: {len(files)} recordings in {verify_seconds:.2f} s, "
              f"{len(files) / verify_seconds:.1f} a second", flush=True)
        for kind in args.databases.split(","):
            pg = run_board.Postgres(os.path.join(scratch, kind)) if kind == "postgresql" else None
            if pg:
                os.makedirs(os.path.join(scratch, kind))
                os.chmod(os.path.join(scratch, kind), 0o755)
                pg.start()
            try:
                database = pg.address() if pg else os.path.join(scratch, "board.db")
                options = ["--verifiers", str(args.jobs), "--queue", str(4 * args.jobs), "--http-threads",
                           str(args.clients + 56), "--connections-per-address", str(args.clients + 50),
                           "--submissions-per-minute", "1000000", "--submission-burst", "1000000"]
                with run_board.Board(ctx, database, *options) as board:
                    seconds, accepted = submit_all(board, files, 2 * args.jobs)
                    rate = accepted / seconds
                    figures[kind] = {"submissions": {"accepted": accepted, "seconds": round(seconds, 3),
                                                     "per_second": round(rate, 1),
                                                     "of_verify": round(rate / figures["verify"]["per_second"], 2)}}
                    print(f"{kind}: {accepted} submissions verified and stored in {seconds:.2f} s, {rate:.1f} a second, "
                          f"{rate / figures['verify']['per_second']:.2f} of --verify's", flush=True)
                    if pg:
                        fill_postgres(pg, day.isoformat(), args.day_runs)
                    else:
                        fill_sqlite(database, day.isoformat(), args.day_runs)
                    total = board.day(day.isoformat(), limit=1)["total"]
                    out = subprocess.run([load, str(board.port), f"/api/days/{day.isoformat()}", str(args.clients),
                                          str(args.requests), str(args.seconds), str(args.pause_ms)],
                                         capture_output=True, text=True,
                                         timeout=args.seconds + 120)
                    reads = json.loads(out.stdout)
                    reads["day_runs"] = total
                    figures[kind]["reads"] = reads
                    print(f"{kind}: ranking of a day of {total} runs (100 rows a page), {args.clients} clients "
                          f"(pausing {args.pause_ms} ms): "
                          f"{reads['per_second']:.0f} a second, p50 {reads['p50_ms']:.2f} ms, p99 {reads['p99_ms']:.2f} ms, "
                          f"max {reads['max_ms']:.1f} ms, {reads['failed']} failed", flush=True)
            finally:
                if pg:
                    pg.stop()
        print(json.dumps(figures, indent=1))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
