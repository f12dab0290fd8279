#!/usr/bin/env python3
"""varsweep against the floor walker and GNU find, on the same trees.

For each size it builds two trees with make_tree.py (nothing to delete, and
30% orphans), then, round after round, runs varsweep, the floor and
`find WTF/Account -iname nomatch` in turn (the order rotates each round) and
reports per tool: median and best wall time, the ratios to the floor and to
find (the median of the round-by-round ratios), peak resident memory, and, from one run under `strace -f -c`, the system calls per
directory walked, unlink calls per file deleted, and stat calls. An orphan
run always works on a fresh hard-link copy of its tree, made and removed
outside the timed part. Times are printed, never judged: the exit status is
non-zero only when a tool fails or deletes the wrong number of files.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

# name: (add-ons, accounts, groups per account, members per group); every
# saved-variables directory holds 100 ".lua" files. Each size has ten times
# the directories and files of the last; "L100k" is "L" with 100,000 add-ons,
# to show what a lookup costs as the index grows.
SIZES = {
    "S": (2000, 1, 3, 3),
    "M": (2000, 4, 4, 6),
    "L": (2000, 10, 9, 11),
    "L100k": (100000, 10, 9, 11),
}
FILES_PER_DIR = 100
STAT_CALLS = ("stat", "lstat", "fstat", "newfstatat", "fstatat64", "statx")
UNLINK_CALLS = ("unlink", "unlinkat")
TIME = "/usr/bin/time"


def make_tree(root, size, orphans, seed):
    addons, accounts, groups, members = SIZES[size]
    out = subprocess.run(
        [sys.executable, os.path.join(HERE, "make_tree.py"), root, "--seed", str(seed),
         "--addons", str(addons), "--accounts", str(accounts), "--groups", str(groups),
         "--members", str(members), "--files", str(FILES_PER_DIR), "--orphans", str(orphans)],
        check=True, capture_output=True, text=True).stdout
    return {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", out)}


def timed(cmd, cwd):
    """Wall seconds of one run, output discarded."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        status = subprocess.run(cmd, cwd=cwd, stdout=null).returncode
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit("run.py: %s failed with status %d in %s" % (cmd[0], status, cwd))
    return wall


def peak_rss(cmd, cwd):
    """Peak resident memory (KiB) of one run, as GNU time reports it, and the
    run's standard output. Not taken from the timed runs: a child forked from
    this interpreter starts with the interpreter's pages counted."""
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss:
        run = subprocess.run([TIME, "-f", "%M", "-o", rss.name] + cmd, cwd=cwd, capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("run.py: %s failed with status %d in %s" % (cmd[0], run.returncode, cwd))
        return int(rss.read().split()[-1]), run.stdout


def strace_counts(cmd, cwd):
    """Calls per system call name for one run; None when it cannot be traced
    (a container may forbid it), and the table then goes without counts."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
        run = subprocess.run(["strace", "-f", "-c", "-o", log.name] + cmd, cwd=cwd,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        counts = {}
        for line in log.read().splitlines():
            parts = line.split()
            # "% time  seconds  usecs/call  calls  [errors]  syscall"
            if len(parts) >= 5 and re.match(r"^[\d.]+$", parts[0]) and parts[-1] != "total":
                counts[parts[-1]] = int(parts[3])
    if run.returncode != 0 or not counts:
        print("run.py: cannot trace %s: %s" % (cmd[0], run.stderr.strip()[-200:]), file=sys.stderr)
        return None
    return counts


def deleted_from(out):
    m = re.search(r"^(\d+) files deleted\.$", out, re.M)
    return int(m.group(1)) if m else -1


class Copies:
    """Fresh hard-link copies of a tree, one per run, made outside the timing."""

    def __init__(self, master, work):
        self.master = master
        self.work = work
        self.current = None

    def fresh(self):
        self.drop()
        self.current = tempfile.mkdtemp(dir=self.work, prefix="copy-")
        os.rmdir(self.current)
        subprocess.run(["cp", "-al", self.master, self.current], check=True)
        return self.current

    def drop(self):
        if self.current is not None:
            shutil.rmtree(self.current)
            self.current = None


def measure(tools, tree, counts, orphans, runs, warmup, work, baseline):
    """Rows of figures for each tool on one tree."""
    copies = Copies(tree, work) if orphans else None
    walls = {name: [] for name in tools}
    order = list(tools)
    for round_no in range(warmup + runs):
        for name in order:
            # find deletes nothing: it walks the tree itself.
            cwd = copies.fresh() if copies and name != "find" else tree
            wall = timed(tools[name], cwd)
            if round_no >= warmup:
                walls[name].append(wall)
        order = order[1:] + order[:1]

    # Directories each tool walks: the account tree (WTF/Account and all below
    # it) and, for the two sweepers, the add-ons directory.
    rows = {}
    for name, cmd in tools.items():
        cwd = copies.fresh() if copies and name != "find" else tree
        calls = strace_counts(cmd, cwd)
        cwd = copies.fresh() if copies and name != "find" else tree
        rss, out = peak_rss(cmd, cwd)
        expect = counts["orphans"] if name != "find" else None
        if expect is not None and deleted_from(out) != expect:
            sys.exit("run.py: %s deleted %d files, expected %d, in %s" % (name, deleted_from(out), expect, cwd))
        base = baseline[name]
        traced = calls is not None and base is not None
        if not traced:
            calls, base = {}, {}
        dirs_walked = counts["dirs"] + (0 if name == "find" else 1)
        base_dirs = 1 + (0 if name == "find" else 1)
        unlinks = sum(calls.get(c, 0) for c in UNLINK_CALLS)
        other = sum(calls.values()) - unlinks - sum(base.values())
        rows[name] = {
            "median": statistics.median(walls[name]),
            "best": min(walls[name]),
            "walls": walls[name],
            "rss": rss,
            "per_dir": other / max(dirs_walked - base_dirs, 1),
            "per_del": unlinks / counts["orphans"] if counts["orphans"] and name != "find" else None,
            "stats": sum(calls.get(c, 0) for c in STAT_CALLS) - sum(base.get(c, 0) for c in STAT_CALLS),
            "opens": calls.get("openat", 0) - base.get("openat", 0),
            "dirs": dirs_walked - base_dirs,
            "traced": traced,
        }
    if copies:
        copies.drop()
    return rows


def print_table(title, rows, counts):
    print()
    print("%s: %d add-ons, %d directories (%d saved-variables), %d .lua files, %d orphans"
          % (title, counts["addons"], counts["dirs"], counts["sv_dirs"], counts["lua"], counts["orphans"]))
    print("  %-9s %10s %8s %8s %8s %9s %8s %11s %10s %9s"
          % ("tool", "median ms", "best ms", "/floor", "/find", "peak MiB", "sys/dir", "unlink/del", "stat calls",
             "opens/dir"))
    def ratio(r, to):
        # The median of the ratios round by round: the tools of one round ran
        # back to back, so a burst of load elsewhere on the machine spoils one
        # ratio, not the whole median.
        return statistics.median(a / b for a, b in zip(r["walls"], rows[to]["walls"]))

    for name, r in rows.items():
        if r["traced"]:
            counted = "%8.2f %11s %10d %9.2f" % (r["per_dir"], "-" if r["per_del"] is None else "%.2f" % r["per_del"],
                                               r["stats"], r["opens"] / r["dirs"])
        else:
            counted = "%8s %11s %10s %9s" % ("?", "?", "?", "?")
        print("  %-9s %10.1f %8.1f %8.2f %8.2f %9.1f %s"
              % (name, r["median"] * 1000, r["best"] * 1000, ratio(r, "floor"), ratio(r, "find"), r["rss"] / 1024,
                 counted))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sizes", default="S,M,L,L100k", help="comma-separated, from " + ",".join(SIZES))
    p.add_argument("--scenarios", default="none,orphans",
                   help="comma-separated: none (nothing to delete), orphans (30%% orphans)")
    p.add_argument("--runs", type=int, default=15, help="timed runs per tool and tree")
    p.add_argument("--warmup", type=int, default=2, help="untimed runs first")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--work", default=None, help="where the trees go (default: a new temporary directory)")
    p.add_argument("--varsweep", default=os.path.join(REPO, "build", "release", "varsweep"))
    p.add_argument("--floor", default=os.path.join(REPO, "build", "release", "bench", "varsweep_floor"))
    a = p.parse_args()

    sizes = a.sizes.split(",")
    for s in sizes:
        if s not in SIZES:
            sys.exit("run.py: unknown size %s" % s)
    for tool in (a.varsweep, a.floor):
        if not os.access(tool, os.X_OK):
            sys.exit("run.py: %s not built (cmake --workflow --preset release)" % tool)
    for prog in ("strace", "find", "cp", TIME):
        if shutil.which(prog) is None:
            sys.exit("run.py: needs %s (Debian: apt-get install strace findutils coreutils time)" % prog)

    work = tempfile.mkdtemp(prefix="varsweep-bench-", dir=a.work)
    try:
        tools = {"varsweep": [os.path.abspath(a.varsweep)], "floor": [os.path.abspath(a.floor)],
                 "find": [shutil.which("find"), "WTF/Account", "-iname", "nomatch"]}
        # What each tool costs on an installation with nothing in it (start-up,
        # the constant folders), taken off every count below.
        empty = os.path.join(work, "empty")
        # One add-on: with none the tool stops before the accounts.
        os.makedirs(os.path.join(empty, "Interface", "AddOns", "Base"))
        os.makedirs(os.path.join(empty, "WTF", "Account"))
        baseline = {name: strace_counts(cmd, empty) for name, cmd in tools.items()}

        print("varsweep benchmark: %d timed runs per tool after %d warm-up, hot cache" % (a.runs, a.warmup))
        print("/floor, /find: median of the per-round ratios of wall times;")
        print("sys/dir: system calls per directory walked, start-up and unlinks not counted;")
        print("unlink/del: unlink calls per file deleted; opens/dir: openat calls per directory")
        for size in sizes:
            for scenario in a.scenarios.split(","):
                orphans = {"none": 0.0, "orphans": 0.3}[scenario]
                if size == "L100k" and orphans:
                    continue
                tree = os.path.join(work, "%s-%d" % (size, round(orphans * 100)))
                counts = make_tree(tree, size, orphans, a.seed)
                rows = measure(tools, tree, counts, orphans, a.runs, a.warmup, work, baseline)
                title = "%s, %s" % (size, "30% orphans" if orphans else "nothing to delete")
                print_table(title, rows, counts)
                sys.stdout.flush()
                shutil.rmtree(tree)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
