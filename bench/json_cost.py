#!/usr/bin/env python3
"""What --json costs a dry run: `varsweep --json -n` against `varsweep -n`.

Builds one tree with make_tree.py (by default the L size of run.py with 30%
orphans), then runs the two commands in pairs, the order alternating from
pair to pair, standard output to /dev/null (a dry run to a device keeps a
block, as it would to a file), and prints the median wall time of each and
the median of the pair-by-pair ratios. With valgrind installed, it also
counts the instructions of one run of each under callgrind. Figures are
printed, never judged: the exit status is non-zero only when a run fails or
the two reports disagree on how many files they name.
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
sys.path.insert(0, HERE)

from run import SIZES, make_tree  # noqa: E402

COMMANDS = {"-n": ["-n"], "--json -n": ["--json", "-n"]}


def timed(cmd, cwd):
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        status = subprocess.run(cmd, cwd=cwd, stdout=null).returncode
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit("json_cost.py: %s failed with status %d" % (" ".join(cmd), status))
    return wall


def instructions(cmd, cwd):
    """Instructions of one run under callgrind, or None without valgrind."""
    if shutil.which("valgrind") is None:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.path.join(tmp, "out")] + cmd,
                             cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"Collected : (\d+)", run.stderr)
    if run.returncode != 0 or not m:
        sys.exit("json_cost.py: callgrind failed on %s: %s" % (" ".join(cmd), run.stderr.strip()[-200:]))
    return int(m.group(1))


def files_named(binary, cwd):
    """The would-be deletions each report names: its lines, its records."""
    human = subprocess.run([binary, "-n"], cwd=cwd, capture_output=True, text=True, check=True).stdout
    records = subprocess.run([binary, "--json", "-n"], cwd=cwd, capture_output=True, text=True, check=True).stdout
    return len(re.findall(r"^/.* would be deleted\.$", human, re.M)), records.count('"action":"would_delete"')


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--size", default="L", choices=sorted(SIZES))
    p.add_argument("--orphans", type=float, default=0.3, help="share of orphans (default 0.3)")
    p.add_argument("--pairs", type=int, default=21, help="timed pairs")
    p.add_argument("--warmup", type=int, default=2, help="untimed pairs first")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--work", default=None, help="where the tree goes (default: a new temporary directory)")
    p.add_argument("--varsweep", default=os.path.join(REPO, "build", "release", "varsweep"))
    a = p.parse_args()
    binary = os.path.abspath(a.varsweep)
    if not os.access(binary, os.X_OK):
        sys.exit("json_cost.py: %s not built (cmake --workflow --preset release)" % binary)

    work = tempfile.mkdtemp(prefix="varsweep-json-cost-", dir=a.work)
    try:
        tree = os.path.join(work, "tree")
        counts = make_tree(tree, a.size, a.orphans, a.seed)
        human, records = files_named(binary, tree)
        if human != records or human != counts["orphans"]:
            sys.exit("json_cost.py: -n names %d files, --json -n %d, the tree has %d orphans"
                     % (human, records, counts["orphans"]))
        walls = {name: [] for name in COMMANDS}
        ratios = []
        for pair in range(a.warmup + a.pairs):
            order = list(COMMANDS) if pair % 2 == 0 else list(reversed(COMMANDS))
            got = {name: timed([binary] + COMMANDS[name], tree) for name in order}
            if pair >= a.warmup:
                for name in COMMANDS:
                    walls[name].append(got[name])
                ratios.append(got["--json -n"] / got["-n"])
        counted = {name: instructions([binary] + args, tree) for name, args in COMMANDS.items()}

        print("%s tree, %d%% orphans: %d .lua files, %d orphans; %d pairs after %d warm-up, hot cache"
              % (a.size, round(a.orphans * 100), counts["lua"], counts["orphans"], a.pairs, a.warmup))
        for name in COMMANDS:
            ins = "" if counted[name] is None else ", %.1f M instructions" % (counted[name] / 1e6)
            print("  %-10s median %7.1f ms, best %7.1f ms%s" % (name, statistics.median(walls[name]) * 1000,
                                                             min(walls[name]) * 1000, ins))
        print("  --json -n / -n: wall time %.3f (median of the pairs' ratios; %.3f to %.3f)"
              % (statistics.median(ratios), min(ratios), max(ratios)), end="")
        if counted["-n"] is not None:
            print(", instructions %.2f" % (counted["--json -n"] / counted["-n"]))
        else:
            print(" (no valgrind: no instruction counts)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
