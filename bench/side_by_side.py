#!/usr/bin/env python3
"""Times two builds of the game side by side, in interleaved runs, and prints the medians.

Usage: bench/side_by_side.py BEFORE AFTER [--rounds N] [--batch DIR] [--instructions] WHAT...

BEFORE and AFTER are build folders (each with murkshoal and murkshoal_bench). WHAT is any of:

  astar   A* query as the game makes it against libtcod's, in murkshoal_bench (BM_AstarQuery,
          BM_LibtcodQuery): the ratio of each build's medians
  verify  `murkshoal --verify -j 1` over the batch of bench_batch.cpp (made first if missing);
          the verdicts of both builds must agree but for the times
  tiny    `murkshoal --verify` of the smallest kept recording (tests/recordings/death-drowned.rec)
  jobs    `murkshoal --verify -j N` over the batch, N = 1, 2, 4, ... up to the cores this process
          may run on, for both builds: the speed-up over one job and its share of N
  ceiling what the machine allows N verifiers at once, for AFTER: N separate `--verify -j 1`
          processes over the batch at once against one alone (the machine's share of N), beside
          `--verify -j N` over the batch N times over (the same work in one process) and over the
          batch once (the figure of `jobs`); and the process's own start and exit (`--verify` of a
          file that is not there), which no thread shares
  start   the game's start to its first frame under a private Xvfb (with python3-xlib, as the
          end-to-end tests): from the start of the process to the answer of the first ping of its
          window, which the frame loop gives (in a fresh folder, so a new game is built)

Runs alternate between the builds, BEFORE first in odd rounds and AFTER first in even ones, so
that a machine that gets busier or quieter meanwhile weighs on both alike. --instructions adds
valgrind's instruction counts (callgrind) of the verify and tiny runs, which the machine's load
does not move.
"""
import argparse
import glob
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TINY = os.path.join(REPO, "tests", "recordings", "death-drowned.rec")
TIME_FIELD = re.compile(r", \d+\.\d+ s\.$")


def interleaved(rounds, before, after, run):
    """run(build) -> seconds, for both builds in alternating order; the lists of times."""
    times = {before: [], after: []}
    for r in range(rounds):
        for build in ((before, after) if r % 2 == 0 else (after, before)):
            times[build].append(run(build))
    return times[before], times[after]


def wall(command, cwd=None, env=None, check=True):
    started = time.perf_counter()
    subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=check)
    return time.perf_counter() - started


def report(what, before_times, after_times, unit="ms", scale=1000.0):
    b, a = statistics.median(before_times), statistics.median(after_times)
    print(f"{what}: before {b * scale:.2f} {unit}, after {a * scale:.2f} {unit} "
          f"(medians of {len(before_times)}), after/before {a / b:.3f}")


def batch_files(args):
    folder = args.batch
    files = sorted(glob.glob(os.path.join(folder, "*.rec")))
    if len(files) < 200:
        env = dict(os.environ, MURKSHOAL_BENCH_BATCH=folder)
        subprocess.run([os.path.join(args.after, "murkshoal_bench"), "--benchmark_filter=^BM_VerifyFolder/jobs:1/",
                        "--benchmark_min_time=0"], env=env, stdout=subprocess.DEVNULL, check=True)
        files = sorted(glob.glob(os.path.join(folder, "*.rec")))
        if len(files) < 200:
            sys.exit(f"the batch in {folder} has {len(files)} recordings, not 200")
    return files


def job_counts():
    cores = len(os.sched_getaffinity(0))
    return sorted({n for n in (1, 2, 4, 8, cores // 2, cores) if 1 <= n <= cores})


def verdicts(build, files):
    out = subprocess.run([os.path.join(build, "murkshoal"), "--verify", "--events", "-j", "4", *files],
                         capture_output=True, text=True).stdout
    # The source prefix moves with the code around the log line; the time with the machine.
    return [TIME_FIELD.sub(".", line.split("  ", 1)[-1]) for line in out.splitlines()]


def instructions(build, command_tail):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                        os.path.join(build, "murkshoal"), *command_tail],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(out) as f:
            return int(re.search(r"^summary: (\d+)", f.read(), re.M).group(1))


def do_astar(args):
    ratios = {args.before: [], args.after: []}
    medians = {args.before: ([], []), args.after: ([], [])}

    def run(build):
        out = subprocess.run([os.path.join(build, "murkshoal_bench"), "--benchmark_filter=BM_AstarQuery$|BM_LibtcodQuery",
                              "--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"], capture_output=True, text=True, check=True).stdout
        found = dict(re.findall(r"^BM_(AstarQuery|LibtcodQuery)_median\s+([\d.]+) ns", out, re.M))
        ours, theirs = float(found["AstarQuery"]), float(found["LibtcodQuery"])
        ratios[build].append(ours / theirs)
        medians[build][0].append(ours)
        medians[build][1].append(theirs)
        return 0.0

    interleaved(args.rounds, args.before, args.after, run)
    for name, build in (("before", args.before), ("after", args.after)):
        ours, theirs = medians[build]
        print(f"astar {name}: ours {statistics.median(ours):.0f} ns, libtcod {statistics.median(theirs):.0f} ns per "
              f"query; ours/libtcod median {statistics.median(ratios[build]):.3f} "
              f"(rounds: {', '.join(f'{r:.3f}' for r in ratios[build])})")


def do_verify(args):
    files = batch_files(args)
    if verdicts(args.before, files) != verdicts(args.after, files):
        sys.exit("the two builds' verdicts differ")
    print(f"verify: {len(files)} files, the verdicts and stories of both builds agree")
    b, a = interleaved(args.rounds, args.before, args.after,
                       lambda build: wall([os.path.join(build, "murkshoal"), "--verify", "-j", "1", *files]))
    report(f"verify -j 1 of {len(files)} files", b, a)
    if args.instructions:
        ib, ia = (instructions(build, ["--verify", "-j", "1", *files]) for build in (args.before, args.after))
        print(f"verify -j 1 instructions: before {ib:,}, after {ia:,}, after/before {ia / ib:.3f}")


def do_tiny(args):
    b, a = interleaved(args.rounds * 4, args.before, args.after,
                       lambda build: wall([os.path.join(build, "murkshoal"), "--verify", TINY]))
    report("verify of " + os.path.basename(TINY), b, a)
    if args.instructions:
        ib, ia = (instructions(build, ["--verify", TINY]) for build in (args.before, args.after))
        print(f"tiny verify instructions: before {ib:,}, after {ia:,}, after/before {ia / ib:.3f}")


def do_jobs(args):
    files = batch_files(args)
    counts = job_counts()
    times = {(build, n): [] for build in (args.before, args.after) for n in counts}
    for r in range(args.rounds):
        for n in (counts if r % 2 == 0 else counts[::-1]):
            for build in ((args.before, args.after) if r % 2 == 0 else (args.after, args.before)):
                times[build, n].append(wall([os.path.join(build, "murkshoal"), "--verify", "-j", str(n), *files]))
    for name, build in (("before", args.before), ("after", args.after)):
        one = statistics.median(times[build, 1])
        for n in counts:
            t = statistics.median(times[build, n])
            print(f"verify -j {n:2d} of {len(files)} files, {name}: {t * 1000:.1f} ms, {one / t:.2f} x one job, "
                  f"{one / t / n:.2f} of {n}")


def processes_at_once(command, n):
    """Starts n copies of command together; the seconds until the last has exited."""
    started = time.perf_counter()
    running = [subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for _ in range(n)]
    for p in running:
        if p.wait() != 0:
            raise RuntimeError(f"{command[0]} exited with {p.returncode}")
    return time.perf_counter() - started


def do_ceiling(args):
    files = batch_files(args)
    counts = [n for n in job_counts() if n > 1]
    game = os.path.join(args.after, "murkshoal")
    nothing = os.path.join(args.batch, "not-there.rec")
    runs = {"one": lambda n: wall([game, "--verify", "-j", "1", *files]),
            "start": lambda n: wall([game, "--verify", nothing], check=False),  # refused: exit status 1
            "processes": lambda n: processes_at_once([game, "--verify", "-j", "1", *files], n),
            "threads": lambda n: wall([game, "--verify", "-j", str(n), *(files * n)]),
            "batch": lambda n: wall([game, "--verify", "-j", str(n), *files])}
    times = {(what, n): [] for what in runs for n in counts}
    for r in range(args.rounds):
        for n in (counts if r % 2 == 0 else counts[::-1]):
            for what in (list(runs) if r % 2 == 0 else list(runs)[::-1]):
                times[what, n].append(runs[what](n))
    median = lambda what, n: statistics.median(times[what, n])
    one = statistics.median(t for n in counts for t in times["one", n])
    start = statistics.median(t for n in counts for t in times["start", n])
    print(f"verify -j 1 of {len(files)} files: {one * 1000:.1f} ms; a process's start and exit alone: "
          f"{start * 1000:.1f} ms (medians of {args.rounds * len(counts)})")
    for n in counts:
        machine = n * one / median("processes", n)
        threads = n * one / median("threads", n)
        batch = one / median("batch", n)
        print(f"N = {n:2d}: {n} processes at once {machine / n:.2f} of {n} (the machine's ceiling); "
              f"-j {n} over the batch {n} times {threads / n:.2f} of {n} ({threads / machine:.2f} of the ceiling); "
              f"-j {n} over the batch {batch / n:.2f} of {n}, "
              f"{(one - start) / (median('batch', n) - start) / n:.2f} without the process's start and exit")


def do_start(args):
    sys.path.insert(0, os.path.join(REPO, "e2e"))
    import harness  # the end-to-end tests' X server and window reader
    from Xlib import X, error

    with harness.XServer() as xserver:
        d = xserver.display
        pid_atom = d.intern_atom("_NET_WM_PID")

        def window_of(pid):
            for child in d.screen().root.query_tree().children:
                try:
                    prop = child.get_full_property(pid_atom, X.AnyPropertyType)
                    if prop and prop.value[0] == pid and child.get_attributes().map_state == X.IsViewable:
                        return child
                except error.BadWindow:
                    continue
            return None

        def run(build):
            folder = tempfile.mkdtemp(prefix="murkshoal-start-")
            os.makedirs(os.path.join(folder, "data"))
            shutil.copy(os.path.join(REPO, "data", "font.png"), os.path.join(folder, "data", "font.png"))
            started = time.perf_counter()
            game = subprocess.Popen([os.path.join(os.path.abspath(build), "murkshoal")], cwd=folder,
                                    env=xserver.environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                window = None
                while window is None:
                    if game.poll() is not None:
                        raise RuntimeError("the game exited before its first frame")
                    window = window_of(game.pid)
                    if window is None:
                        time.sleep(0.001)
                xserver.ping(window, lambda: game.poll() is not None, time.monotonic() + 30)
                return time.perf_counter() - started
            finally:
                game.kill()
                game.wait()
                shutil.rmtree(folder, ignore_errors=True)

        b, a = interleaved(args.rounds * 2, args.before, args.after, run)
    report("start to first frame", b, a)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("what", nargs="+", choices=["astar", "verify", "tiny", "jobs", "ceiling", "start"])
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--batch", default=os.environ.get("MURKSHOAL_BENCH_BATCH") or
                        os.path.join(tempfile.gettempdir(), "murkshoal-bench-batch"))
    parser.add_argument("--instructions", action="store_true")
    args = parser.parse_args()
    for what in args.what:
        globals()["do_" + what](args)


if __name__ == "__main__":
    main()
