#!/usr/bin/env python3
"""Times forced compiles against wc -l and sort on the same nodelists and
prints the benchmark table. Called by bench/run, which builds the programs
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

    # The viewer on the index the OS/2 build made of the first size (the
    # real list when there is one): the whole check, and one lookup.
    problems_before = len(problems)
    view = os.path.join(os.path.abspath(args.bin), "kelpieview")
    view_key = sizes[0]
    check = lookup = None
    if os.access(view, os.X_OK) and ("kelpieos2", view_key) in by and by[("kelpieos2", view_key)][3]:
        d = bench.bbs_dir(view_key)
        bench.reset(view_key)
        subprocess.call([os.path.join(os.path.abspath(args.bin), "kelpieos2"), "-F"], cwd=d,
                        env=bench.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check, codes = bench.time_command([view, "--check"], d, bench.env)
        if codes != {0}:
            problems.append("kelpieview --check: exit codes %s" % sorted(codes))
        host = first_host(bench.nodelist(view_key))
        if host:
            lookup, codes = bench.time_command([view, host], d, bench.env)
            if codes != {0}:
                problems.append("kelpieview %s: exit codes %s" % (host, sorted(codes)))
        print("kelpieview on %s: --check median %s s, lookup %s median %s s"
              % (label(view_key), fmt(check, 4), host, fmt(lookup, 4)))
        bench.reset(view_key)
    for p in problems[problems_before:]:
        print("problem: " + p)

    def ratio(a, b):
        return a / b if a is not None and b else None

    def limit(text, value, bound):
        target(text, None if value is None else value <= bound,
               "-" if value is None else "%.2fx" % value)

    def median_of(program, nodes):
        row = by.get((program, nodes))
        return row[3] if row else None

    print()
    real = "real" if ("kelpieos2", "real") in by else None
    os2_real = median_of("kelpieos2", real)
    if real:
        limit("kelpieos2 1996 list / sort (at most 0.5x)", ratio(os2_real, text_cost[real][1]), 0.5)
        limit("kelpieos2 1996 list / wc -l (at most 4x)", ratio(os2_real, text_cost[real][0]), 4)
        limit("kelpie / kelpieos2, 1996 list (at most 1.1x)",
              ratio(median_of("kelpie", real), os2_real), 1.1)
    else:
        print("target: the 1996 list's targets: n/a (no real list)")
    big = max((n for n in sizes if isinstance(n, int)), default=None)
    if big and big >= 200000:
        limit("kelpieos2 %d / sort (at most 0.3x)" % big,
              ratio(median_of("kelpieos2", big), text_cost[big][1]), 0.3)
    limit("kelpieos2 160k / 40k (at most 4.2x)",
          ratio(median_of("kelpieos2", 160000), median_of("kelpieos2", 40000)), 4.2)
    limit("kelpieview --check / its compile (at most 1.5x)",
          ratio(check, median_of("kelpieos2", view_key)), 1.5)
    limit("kelpieview lookup / true (at most 1.2x)", ratio(lookup, start_cost), 1.2)
    dos_40 = by.get(("kelpie", 40000))
    os2_160 = by.get(("kelpieos2", 160000))
    if dos_40 and dos_40[4] is not None:
        target("kelpie 40k peak RSS above baseline < 1 MiB", dos_40[4] < 1024,
               "%d KiB" % dos_40[4])
    if os2_160 and os2_160[4] is not None:
        target("kelpieos2 160k peak RSS above baseline < 4 MiB", os2_160[4] < 4096,
               "%d KiB" % os2_160[4])
    print("memory: compare the RSS+ column with the same table of the previous build;"
          " no figure may grow")
    if any("floor" in r[8] for r in rows) or not bench.gnu_time:
        print("note: getrusage counts the launching interpreter's size into the child's peak,"
              " so a figure at that size says nothing; install 'time' (apt-get install time)"
              " for the RSS column")
    return 0


if __name__ == "__main__":
    sys.exit(main())
