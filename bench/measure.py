#!/usr/bin/env python3
"""Times forced compiles against wc -l, sort and the I/O floor on the same
nodelists, prints the benchmark table and the targets. Called by bench/run, which builds the programs
and writes the inputs; see there for the options.

  measure.py --bin DIR --scratch DIR --runs N --plan kelpie:10000,40000 ...

Each size N has its BBS directory SCRATCH/nN (NLINDEX.SL2 and NODELIST.*) and
the index as generated, SCRATCH/nN.NLINDEX.SL2, which is put back before
every run of a program, outside the timing.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GNU_TIME = "/usr/bin/time"


def clean_env():
    env = dict(os.environ)
    env.pop("RIVUV", None)  # the programs would look for CONFIG.SL2 through it
    return env


class Bench:
    def __init__(self, args):
        self.args = args
        self.env = clean_env()
        self.sort_env = dict(self.env, LC_ALL="C")
        self.hyperfine = shutil.which("hyperfine") if args.timer in ("auto", "hyperfine") else None
        if args.timer == "hyperfine" and not self.hyperfine:
            sys.exit("measure: hyperfine not found")
        self.gnu_time = args.memory != "getrusage" and os.access(GNU_TIME, os.X_OK)
        self.console = os.path.join(args.scratch, "console.out")

    # -- one size's files ---------------------------------------------------

    def bbs_dir(self, nodes):
        return os.path.join(self.args.scratch, label(nodes))

    def saved_index(self, nodes):
        return os.path.join(self.args.scratch, label(nodes) + ".NLINDEX.SL2")

    def nodelist(self, nodes):
        d = self.bbs_dir(nodes)
        names = sorted(n for n in os.listdir(d) if n.upper().startswith("NODELIST."))
        return os.path.join(d, names[0])

    def reset(self, nodes):
        """Puts the generated index back and removes whatever a run left."""
        d = self.bbs_dir(nodes)
        for name in os.listdir(d):
            if not (name == "NLINDEX.SL2" or name[:-3].endswith(".") and name[-3:].isdigit()):
                os.remove(os.path.join(d, name))
        shutil.copyfile(self.saved_index(nodes), os.path.join(d, "NLINDEX.SL2"))

    # -- timing -------------------------------------------------------------

    def time_loop(self, argv, cwd, env, prepare=None, stdout_path=os.devnull):
        """Median wall time of argv over the runs, after one warm-up run."""
        times = []
        codes = set()
        for i in range(self.args.runs + 1):
            if prepare:
                prepare()
            with open(stdout_path, "wb") as out:
                start = time.perf_counter()
                rc = subprocess.call(argv, cwd=cwd, env=env, stdout=out,
                                     stderr=subprocess.STDOUT)
                elapsed = time.perf_counter() - start
            codes.add(rc)
            if i > 0:
                times.append(elapsed)
        return statistics.median(times), codes

    def time_hyperfine(self, argv, cwd, env, prepare_argv=None):
        with tempfile.NamedTemporaryFile(suffix=".json", dir=self.args.scratch,
                                         delete=False) as f:
            report = f.name
        cmd = [self.hyperfine, "-N", "--style", "none", "--warmup", "1",
               "--runs", str(self.args.runs), "--export-json", report, "-i"]
        if prepare_argv:
            cmd += ["--prepare", " ".join(prepare_argv)]
        cmd += ["--", " ".join(argv)]
        done = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit("measure: hyperfine failed: " + done.stderr.strip()[-300:])
        with open(report) as f:
            result = json.load(f)["results"][0]
        os.remove(report)
        codes = set(result.get("exit_codes") or [0])
        return result["median"], codes

    def time_command(self, argv, cwd, env, nodes=None):
        prepare = (lambda: self.reset(nodes)) if nodes else None
        if self.hyperfine and " " not in "".join(argv) + cwd + self.args.scratch:
            prepare_argv = None
            if nodes:
                prepare_argv = ["cp", self.saved_index(nodes), os.path.join(cwd, "NLINDEX.SL2")]
            return self.time_hyperfine(argv, cwd, env, prepare_argv)
        return self.time_loop(argv, cwd, env, prepare)

    def spawn_wall(self, argv, cwd, env):
        """Wall time of one run of argv, spawned directly (no shell, no
        interpreter between), its exit code and its CPU (user, system)."""
        with open(os.devnull, "wb") as null:
            here = os.getcwd()
            os.chdir(cwd)
            try:
                start = time.perf_counter()
                pid = os.posix_spawn(argv[0], argv, env,
                                     file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1),
                                                   (os.POSIX_SPAWN_DUP2, null.fileno(), 2)])
                _, status, usage = os.wait4(pid, 0)
                elapsed = time.perf_counter() - start
            finally:
                os.chdir(here)
        return elapsed, os.waitstatus_to_exitcode(status), (usage.ru_utime, usage.ru_stime)

    def interleaved(self, commands):
        """Runs the commands in turn, round after round (one warm-up round
        first), so that a change in the machine's load touches them all
        alike. commands: (name, argv, cwd, env, prepare or None). Returns
        name -> (median wall s, exit codes, median user s, median system s)."""
        walls = {c[0]: [] for c in commands}
        cpu = {c[0]: [] for c in commands}
        codes = {c[0]: set() for c in commands}
        for round_ in range(self.args.runs + 1):
            for name, argv, cwd, env, prepare in commands:
                if prepare:
                    prepare()
                wall, code, used = self.spawn_wall(argv, cwd, env)
                codes[name].add(code)
                if round_ > 0:
                    walls[name].append(wall)
                    cpu[name].append(used)
        return {name: (statistics.median(walls[name]), codes[name],
                       statistics.median(u for u, _ in cpu[name]),
                       statistics.median(s for _, s in cpu[name])) for name in walls}

    # -- memory -------------------------------------------------------------

    def peak_rss(self, argv, cwd):
        """Peak resident set in KiB of one run of argv, and how it was read."""
        if self.gnu_time:
            with tempfile.NamedTemporaryFile(mode="r", dir=self.args.scratch) as report:
                subprocess.call([GNU_TIME, "-v", "-o", report.name] + argv, cwd=cwd,
                                env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
                text = report.read()
            m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
            return (int(m.group(1)) if m else None), "time -v"
        # A fresh interpreter starts the program and reads its children's
        # peak. Linux counts the launcher's own size into a child's peak at
        # exec, so a figure at the launcher's size is a floor, not a reading.
        probe = ("import resource, subprocess, sys\n"
                 "subprocess.call(sys.argv[1:], stdout=subprocess.DEVNULL,"
                 " stderr=subprocess.DEVNULL)\n"
                 "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss,"
                 " resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n")
        out = subprocess.run([sys.executable, "-S", "-c", probe] + argv, cwd=cwd,
                             env=self.env, capture_output=True, text=True).stdout.split()
        child, launcher = int(out[0]), int(out[1])
        return child, ("getrusage" if child > launcher else "getrusage floor")


    def peak_rss_median(self, argv, cwd, nodes=None, runs=3):
        """The median of a few peak readings: a single one wobbles by ~100 KiB."""
        readings = []
        for _ in range(runs):
            if nodes:
                self.reset(nodes)
            readings.append(self.peak_rss(argv, cwd))
        values = [r for r, _ in readings if r is not None]
        how = readings[-1][1]
        return (int(statistics.median(values)) if values else None), how


def label(nodes):
    """The scratch name of a size: nN for a generated list, the name itself
    (real) for the real list."""
    return "n%d" % nodes if isinstance(nodes, int) else nodes


def parse_plan(items):
    plan = []
    for item in items:
        program, sizes = item.split(":")
        plan.append((program, [int(s) if s.isdigit() else s for s in sizes.split(",")]))
    return plan


def size_order(nodes):
    return (0, 0) if not isinstance(nodes, int) else (1, nodes)


def first_host(path):
    """ZONE:NET of the list's first net host, for a lookup."""
    zone = None
    with open(path, "rb") as f:
        for raw in f:
            fields = raw.decode("latin-1").split(",")
            kind = fields[0].strip().lower()
            if kind == "zone" and len(fields) > 1:
                zone = fields[1].strip()
            elif kind == "host" and zone and len(fields) > 1:
                return "%s:%s" % (zone, fields[1].strip())
    return None


def fmt(x, digits=2, width=0):
    if x is None:
        return "-".rjust(width)
    return ("%.*f" % (digits, x)).rjust(width)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--scratch", required=True, type=os.path.abspath)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--timer", choices=["auto", "loop", "hyperfine"], default="auto")
    ap.add_argument("--memory", choices=["auto", "getrusage"],
                    default=os.environ.get("MEMORY", "auto"),
                    help="getrusage: do without /usr/bin/time even where it is (MEMORY=)")
    ap.add_argument("--plan", nargs="+", required=True)
    ap.add_argument("--floor", help="the I/O floor program")
    ap.add_argument("--peak-baseline", help="peak memory figures to compare with")
    ap.add_argument("--peak-record", help="write this run's peak memory figures here")
    args = ap.parse_args()
    bench = Bench(args)
    plan = parse_plan(args.plan)
    sizes = sorted({n for _, ns in plan for n in ns}, key=size_order)

    timer = "hyperfine" if bench.hyperfine else "own loop (perf_counter around each process)"
    print("timing: median of %d runs after 1 warm-up, %s" % (args.runs, timer))
    if not bench.gnu_time:
        print("memory: not through %s (Debian package 'time'); reading getrusage instead"
              % GNU_TIME)

    # Starting a process at all, which every figure below includes.
    start_cost, _ = bench.time_command(["true"], args.scratch, bench.env)
    print("process start (true): median %.4f s" % start_cost)

    # What a sysop would run instead, on the same text.
    text_cost = {}
    for n in sizes:
        path = bench.nodelist(n)
        wc, wc_codes = bench.time_command(["wc", "-l", path], bench.bbs_dir(n), bench.env)
        srt, sort_codes = bench.time_command(["sort", "-t,", "-k5,5", path], bench.bbs_dir(n),
                                             bench.sort_env)
        text_cost[n] = (wc, srt)

    empty = os.path.join(args.scratch, "empty")
    os.makedirs(empty, exist_ok=True)
    rows = []
    problems = []
    peaks = {}  # (program, size) -> the compile's own peak RSS in KiB
    for program, ns in plan:
        exe = os.path.join(os.path.abspath(args.bin), program)
        # The stop-at-once run: no index in the directory, nothing to do.
        bench.peak_rss([exe], empty)  # warm
        base_rss, base_how = bench.peak_rss_median([exe], empty)
        how = base_how
        subprocess.call([exe], cwd=empty, env=bench.env, stdout=open(bench.console, "wb"))
        if "not found" not in open(bench.console, "rb").read().decode("latin-1"):
            problems.append("%s: the empty-directory run did not stop at once" % program)
        previous = None
        for n in ns:
            d = bench.bbs_dir(n)
            bench.reset(n)
            rc = subprocess.call([exe, "-F"], cwd=d, env=bench.env,
                                 stdout=open(bench.console, "wb"), stderr=subprocess.STDOUT)
            console = open(bench.console, "rb").read().decode("latin-1")
            m = re.search(r"(\d+) nodes processed", console)
            indexed = int(m.group(1)) if m else None
            if rc != 0 or indexed is None:
                last = console.strip().splitlines()[-1:] or [""]
                problems.append("%s at %s nodes: exit %d, %s" % (program, n, rc,
                                                                 last[0].strip()[:60]))
                rows.append((program, n, None, None, None, None, None, None, how))
                previous = None
                continue
            median, codes = bench.time_command([exe, "-F"], d, bench.env, nodes=n)
            if codes != {0}:
                problems.append("%s at %s nodes: exit codes %s in the timed runs"
                                % (program, n, sorted(codes)))
            rss, how = bench.peak_rss_median([exe, "-F"], d, nodes=n)
            if rss is not None and "floor" not in how:
                peaks[(program, str(n))] = rss
            above = None
            if rss is not None and base_rss is not None and "floor" not in how + base_how:
                above = rss - base_rss
            wc, srt = text_cost[n]
            growth = median / previous if previous and isinstance(n, int) else None
            rows.append((program, n, indexed, median, above, median / wc, median / srt, growth,
                         how))
            previous = median if isinstance(n, int) else None
        bench.reset(ns[-1])
        print("%s: stop-at-once run peak RSS %s KiB (%s)" % (program, base_rss, base_how))

    print()
    header = "%-10s %7s %7s %9s %9s %9s %8s %8s %7s" % (
        "program", "nodes", "indexed", "median s", "RSS+ KiB", "wc -l s", "/wc", "/sort",
        "growth")
    print(header)
    print("-" * len(header))
    for program, n, indexed, median, above, r_wc, r_sort, growth, how in rows:
        wc, srt = text_cost[n]
        print("%-10s %7s %7s %9s %9s %9s %8s %8s %7s" % (
            program, n, indexed if indexed is not None else "failed", fmt(median, 4),
            above if above is not None else "-", fmt(wc, 4), fmt(r_wc), fmt(r_sort),
            fmt(growth)))
    print()
    print("sort -t, -k5,5 (LC_ALL=C) median s: " +
          ", ".join("%s nodes %.4f" % (n, text_cost[n][1]) for n in sizes))
    for p in problems:
        print("problem: " + p)

    # The targets, as information: a benchmark reports, it does not fail.
    by = {(r[0], r[1]): r for r in rows}

    def target(text, ok, value):
        state = "n/a" if ok is None else ("met" if ok else "NOT met")
        print("target: %-52s %-12s %s" % (text, value, state))

    def ratio(a, b):
        return a / b if a is not None and b else None

    def limit(text, value, bound):
        target(text, None if value is None else value <= bound,
               "-" if value is None else "%.2fx" % value)

    # The targets' ratios come from interleaved runs: every command once per
    # round, round after round, so that the machine's load touches them all
    # alike. The compile is set against the I/O floor (bench/io_floor.cc: the
    # text read once, an index's bytes written beside the old one, one
    # fdatasync, the rename, the directory's fsync), sort and wc -l; the
    # viewer's check against its compile and a lookup against true.
    bindir = os.path.abspath(args.bin)
    kelpieos2 = os.path.join(bindir, "kelpieos2")
    kelpie = os.path.join(bindir, "kelpie")
    view = os.path.join(bindir, "kelpieview")
    floor = args.floor if args.floor and os.access(args.floor, os.X_OK) else None
    if not floor:
        print("note: no I/O floor program (bench/io_floor.cc, target io_floor): its target is left out")

    def interleaved_set(nodes, with_dos, with_view):
        d = bench.bbs_dir(nodes)
        bench.reset(nodes)
        subprocess.call([kelpieos2, "-F"], cwd=d, env=bench.env, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        index_bytes = os.path.getsize(os.path.join(d, "NLINDEX.SL2"))
        listing = bench.nodelist(nodes)
        reset = lambda: bench.reset(nodes)
        commands = [("kelpieos2", [kelpieos2, "-F"], d, bench.env, reset)]
        if with_view:
            commands.append(("check", [view, "--check"], d, bench.env, None))
            address = "2:292/854" if nodes == "real" else first_host(listing)
            commands.append(("lookup", [view, address], d, bench.env, None))
            commands.append(("true", [shutil.which("true") or "/bin/true"], d, bench.env, None))
        if with_dos:
            commands.append(("kelpie", [kelpie, "-F"], d, bench.env, reset))
        if floor:
            floor_dir = os.path.join(args.scratch, "floor-" + label(nodes))
            os.makedirs(floor_dir, exist_ok=True)
            commands.append(("floor", [floor, listing, os.path.join(floor_dir, "NLINDEX.SL2"),
                                       str(index_bytes)], floor_dir, bench.env, None))
        sort = shutil.which("sort")
        wc = shutil.which("wc")
        commands.append(("sort", [sort, "-t,", "-k5,5", listing], d, bench.sort_env, None))
        commands.append(("wc", [wc, "-l", listing], d, bench.env, None))
        result = bench.interleaved(commands)
        bench.reset(nodes)
        print()
        print("interleaved, %s nodes (index %d bytes), %d rounds after 1 warm-up:"
              % (label(nodes), index_bytes, args.runs))
        print("  %-10s %10s %10s %10s" % ("command", "median s", "user s", "system s"))
        for name, (wall, codes, user, system) in result.items():
            if codes != {0}:
                problems.append("%s on %s nodes: exit codes %s" % (name, label(nodes), sorted(codes)))
            print("  %-10s %10.4f %10.4f %10.4f" % (name, wall, user, system))
        return {name: r[0] for name, r in result.items()}

    problems_before = len(problems)
    real = "real" if "real" in sizes else None
    key = real or sizes[0]
    have_dos = ("kelpie", key) in by
    first = interleaved_set(key, have_dos, os.access(view, os.X_OK))
    big = max((n for n in sizes if isinstance(n, int)), default=None)
    large = interleaved_set(big, False, False) if big and big >= 200000 and \
        ("kelpieos2", big) in by else None
    for p in problems[problems_before:]:
        print("problem: " + p)

    what = "1996 list" if real else "%s nodes" % label(key)
    print()
    limit("kelpieos2 -F, %s, / the I/O floor (at most 2.0x)" % what,
          ratio(first.get("kelpieos2"), first.get("floor")), 2.0)
    limit("kelpieos2 -F, %s, / sort (at most 0.4x)" % what,
          ratio(first.get("kelpieos2"), first.get("sort")), 0.4)
    if large:
        limit("kelpieos2 -F, %d nodes, / sort (at most 0.3x)" % big,
              ratio(large.get("kelpieos2"), large.get("sort")), 0.3)
    limit("kelpie / kelpieos2, %s (median of %d interleaved, at most 1.1x)" % (what, args.runs),
          ratio(first.get("kelpie"), first.get("kelpieos2")), 1.1)
    limit("kelpieview --check / the compile (at most 1.5x)",
          ratio(first.get("check"), first.get("kelpieos2")), 1.5)
    limit("a lookup / true (at most 1.2x)", ratio(first.get("lookup"), first.get("true")), 1.2)
    print("for information: kelpieos2 -F, %s, / wc -l %s" % (
        what, fmt(ratio(first.get("kelpieos2"), first.get("wc")))))

    # Peak memory: no figure above the one recorded before this round of
    # work (bench/peak-memory.txt; --peak-record writes today's). The
    # compile's own peak, not the RSS+ column: the stop-at-once run maps
    # more or fewer of the program's pages as its code moves, by 64 KiB at
    # a time, which moves RSS+ with no change in what the compile holds.
    if args.peak_record:
        with open(args.peak_record, "w") as f:
            f.write("# program nodes peak-RSS-KiB (of kelpie -F / kelpieos2 -F, /usr/bin/time -v)\n")
            for (program, n), above in sorted(peaks.items()):
                f.write("%s %s %d\n" % (program, n, above))
        print("peak memory figures written to %s" % args.peak_record)
    recorded = {}
    if args.peak_baseline and os.path.exists(args.peak_baseline):
        for line in open(args.peak_baseline):
            parts = line.split()
            if len(parts) == 3 and not line.startswith("#"):
                recorded[(parts[0], parts[1])] = int(parts[2])
    compared = [(k, peaks[k], recorded[k]) for k in sorted(peaks) if k in recorded]
    if compared:
        # A reading wobbles by up to a page table's worth; 64 KiB is taken as the noise.
        higher = [(k, now, then) for k, now, then in compared if now > then + 64]
        worst = max(now - then for _, now, then in compared)
        target("peak memory no higher than recorded (%d figures, +64 KiB noise)" % len(compared),
               not higher, "%+d KiB" % worst)
        for (program, n), now, then in higher:
            print("  higher: %s %s nodes %d KiB, recorded %d KiB" % (program, n, now, then))
    else:
        target("peak memory no higher than recorded", None, "-")
    if any("floor" in r[8] for r in rows) or not bench.gnu_time:
        print("note: getrusage counts the launching interpreter's size into the child's peak,"
              " so a figure at that size says nothing; install 'time' (apt-get install time)"
              " for the RSS column")
    return 0


if __name__ == "__main__":
    sys.exit(main())
