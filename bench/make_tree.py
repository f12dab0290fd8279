#!/usr/bin/env python3
"""Builds a synthetic host installation for the benchmarks.

The same seed and sizes always give the same tree. Layout, spelled as a
host writes it on disk (so the case-blind lookup of the constant folders is
on the measured path):

  Interface/AddOns/<Name>/                 one folder per installed add-on
  WTF/Account/<Acct>/SavedVariables/       account-level saved variables
  WTF/Account/<Acct>/<Group>/<Member>/SavedVariables/
  WTF/Account/<Acct>/<Group>/<Member>/*.txt, *.wtf   clutter
  .../SavedVariables/<Name>.lua            F per directory, in mixed case
  .../SavedVariables/<Name>.lua.bak        the host's backups, never touched

A share of the ".lua" files in each saved-variables directory are orphans
(no add-on of that name). Prints one line of counts for the driver.
"""

import argparse
import os
import random
import sys

SYLLABLES = ["ka", "lo", "mir", "ten", "vos", "ul", "dra", "pex", "qui", "sor",
             "bel", "nad", "rix", "tum", "gal", "zen", "fo", "wip", "yar", "cho"]
SUFFIXES = ["", "Bar", "Kit", "Log", "Map", "Pad", "Box", "Dex", "Ui", "Core"]


def case_variant(rng, name):
    """The same name in one of the letter cases hosts and add-ons really use."""
    pick = rng.randrange(4)
    if pick == 0:
        return name
    if pick == 1:
        return name.lower()
    if pick == 2:
        return name.upper()
    return "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in name)


def make_names(rng, count, taken):
    """count distinct made-up names, distinct from taken when folded."""
    names = []
    while len(names) < count:
        parts = [rng.choice(SYLLABLES) for _ in range(rng.randrange(2, 5))]
        base = "".join(p.capitalize() for p in parts) + rng.choice(SUFFIXES)
        if rng.random() < 0.3:
            base += "_" + rng.choice(SUFFIXES[1:]) + str(rng.randrange(100))
        folded = base.lower()
        if folded in taken:
            continue
        taken.add(folded)
        names.append(base)
    return names


def touch(path):
    # Empty: the sweep never reads a file, and empty files cost no blocks.
    open(path, "w").close()


def sweep_dir(rng, path, addons, orphans, files, orphan_share, bak_share):
    """One saved-variables directory; returns (lua, orphan) counts written."""
    os.mkdir(path)
    n_orphans = round(files * orphan_share)
    chosen = rng.sample(addons, files - n_orphans) + rng.sample(orphans, n_orphans)
    for name in chosen:
        spelled = case_variant(rng, name)
        touch(os.path.join(path, spelled + ".lua"))
        if rng.random() < bak_share:
            touch(os.path.join(path, spelled + ".lua.bak"))
    return files, n_orphans


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("root", help="directory to create (must not exist)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--addons", type=int, default=2000, help="installed add-on folders")
    p.add_argument("--accounts", type=int, default=10)
    p.add_argument("--groups", type=int, default=9, help="groups per account")
    p.add_argument("--members", type=int, default=11, help="members per group")
    p.add_argument("--files", type=int, default=100, help=".lua files per saved-variables directory")
    p.add_argument("--orphans", type=float, default=0.0, help="share of .lua files that are orphans")
    p.add_argument("--bak", type=float, default=0.5, help="share of .lua files with a .lua.bak")
    a = p.parse_args()

    if a.files > a.addons:
        sys.exit("make_tree: --files cannot exceed --addons (names in one directory are distinct)")
    rng = random.Random(a.seed)
    taken = set()
    addons = make_names(rng, a.addons, taken)
    orphans = make_names(rng, max(a.files, 1), taken)

    os.makedirs(os.path.join(a.root, "Interface", "AddOns"))
    for name in addons:
        os.mkdir(os.path.join(a.root, "Interface", "AddOns", case_variant(rng, name)))
    accounts_dir = os.path.join(a.root, "WTF", "Account")
    os.makedirs(accounts_dir)
    touch(os.path.join(a.root, "WTF", "Config.wtf"))

    dirs = 1  # WTF/Account itself
    sv_dirs = lua = orphaned = 0
    sv_spellings = ["SavedVariables"] * 6 + ["savedvariables", "SAVEDVARIABLES"]

    def add_saved_variables(parent):
        nonlocal dirs, sv_dirs, lua, orphaned
        counts = sweep_dir(rng, os.path.join(parent, rng.choice(sv_spellings)), addons, orphans,
                           a.files, a.orphans, a.bak)
        dirs += 1
        sv_dirs += 1
        lua += counts[0]
        orphaned += counts[1]

    for ai in range(a.accounts):
        acct = os.path.join(accounts_dir, "ACCT%04d%s" % (ai, rng.choice(["", "X", "q"])))
        os.mkdir(acct)
        dirs += 1
        touch(os.path.join(acct, "bindings-cache.wtf"))
        touch(os.path.join(acct, "macros-cache.txt"))
        add_saved_variables(acct)
        for gi in range(a.groups):
            group = os.path.join(acct, "Group %s%02d" % (rng.choice(["North", "south", "EAST"]), gi))
            os.mkdir(group)
            dirs += 1
            for mi in range(a.members):
                member = os.path.join(group, "Member%s%02d" % (rng.choice(["Ash", "birch", "OAK"]), mi))
                os.mkdir(member)
                dirs += 1
                for clutter in ("layout-local.txt", "enabled.txt", "settings-cache.wtf", "chat-cache.txt"):
                    touch(os.path.join(member, clutter))
                add_saved_variables(member)
    # Read by the driver: directories below and including WTF/Account.
    print("addons=%d dirs=%d sv_dirs=%d lua=%d orphans=%d" % (a.addons, dirs, sv_dirs, lua, orphaned))


if __name__ == "__main__":
    main()
