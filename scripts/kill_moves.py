#!/usr/bin/env python3
"""Kills `kestrane trash` and `kestrane put-back` with SIGKILL at random
moments on a volume (a unionfs-fuse mount, say) and counts where each item
was left.

    scripts/kill_moves.py KESTRANE VOLUME [--runs 300] [--seed 1]

VOLUME is the top folder of a mounted volume on another device than HOME,
so that its own .Trash-<uid> is used. Each run makes a fresh file or folder
under VOLUME/kill-moves, and either moves it to the Trash with a kill at a
random moment, or moves it there first and puts it back with a kill. Then
every name on the volume that holds the item is found, and the run is
counted by what it left:

  lost                    under no name, or only in the Trash without its record
  in place / in the Trash the item under its own name, or in the Trash with its record
  placeholder             the item under a name.<tag>.tmp beside where it was or was going
  second name             the item under more than one name
  record without entry    a record in info/ whose entry in files/ is gone

A run can count under several kinds. Nothing but "lost" is a fault.
"""

import argparse
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

TAG = re.compile(r"\.[0-9a-f]{16}\.tmp$")


def holds(path, mark):
    """Whether the entry at path is the item whose mark is `mark`."""
    try:
        if os.path.isdir(path) and not os.path.islink(path):
            with open(os.path.join(path, "mark")) as f:
                return f.read() == mark
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path) as f:
                return f.read() == mark
    except OSError:
        pass
    return False


def names_of(volume, mark):
    found = []
    for folder, dirs, files in os.walk(volume):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if holds(path, mark):
                found.append(path)
        # A folder item's own files are not names of it.
        dirs[:] = [d for d in dirs if not holds(os.path.join(folder, d), mark)]
    return found


def make(path, folder, mark):
    if folder:
        os.mkdir(path)
        with open(os.path.join(path, "mark"), "w") as f:
            f.write(mark)
    else:
        with open(path, "w") as f:
            f.write(mark)


def run_timed(argv, env):
    start = time.monotonic()
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kestrane")
    ap.add_argument("volume")
    ap.add_argument("--runs", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    env = dict(os.environ)
    volume = os.path.abspath(args.volume)
    work = os.path.join(volume, "kill-moves")
    os.makedirs(work, exist_ok=True)
    trash = os.path.join(volume, ".Trash-%d" % os.getuid())
    files, info = os.path.join(trash, "files"), os.path.join(trash, "info")

    # How long a whole run and a bare start take: kills fall between them.
    probe = os.path.join(work, "probe")
    make(probe, False, "probe")
    full = run_timed([args.kestrane, "trash", probe], env)
    for leftover in names_of(volume, "probe"):
        os.unlink(leftover)
    for n in os.listdir(info):
        if n.startswith("probe"):
            os.unlink(os.path.join(info, n))
    bare = statistics.median(run_timed([args.kestrane, "-V"], env) for _ in range(5))
    print("a whole trash run %.1f ms, a bare start %.1f ms" % (full * 1000, bare * 1000))

    counts = {k: 0 for k in ("lost", "in place", "in the Trash", "placeholder", "second name",
                             "record without entry", "killed after it ended")}
    by_way = {"trash": 0, "put-back": 0}
    for i in range(args.runs):
        folder = i % 2 == 1
        way = "trash" if i % 4 < 2 else "put-back"
        by_way[way] += 1
        mark = "item %d" % i
        name = "item-%d" % i
        original = os.path.join(work, name)
        make(original, folder, mark)
        if way == "trash":
            argv = [args.kestrane, "trash", original]
        else:
            out = subprocess.run([args.kestrane, "trash", original], env=env, capture_output=True, text=True)
            if out.returncode != 0:
                print("run %d: could not prepare: %s" % (i, out.stderr.strip()))
                continue
            argv = [args.kestrane, "put-back", out.stdout.strip(), original]
        delay = rng.uniform(bare * 0.5, full)
        child = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        ended = child.poll() is not None
        if not ended:
            child.send_signal(signal.SIGKILL)
        child.wait()
        if ended:
            counts["killed after it ended"] += 1

        names = names_of(volume, mark)
        in_trash = [p for p in names if os.path.dirname(p) == files]
        recorded = [p for p in in_trash if os.path.isfile(os.path.join(info, os.path.basename(p) + ".trashinfo"))]
        outside = [p for p in names if os.path.dirname(p) != files]
        if not names or (not outside and not recorded):
            counts["lost"] += 1
            print("run %d (%s, %s): LOST; names: %s" % (i, way, "folder" if folder else "file", names))
        if original in names:
            counts["in place"] += 1
        if recorded:
            counts["in the Trash"] += 1
        if any(TAG.search(os.path.basename(p)) for p in names):
            counts["placeholder"] += 1
        if len(names) > 1:
            counts["second name"] += 1
        orphans = [n for n in os.listdir(info)
                   if n.endswith(".trashinfo") and not os.path.lexists(os.path.join(files, n[:-len(".trashinfo")]))]
        if orphans:
            counts["record without entry"] += 1
        # A clean volume for the next run.
        for p in names:
            if os.path.isdir(p) and not os.path.islink(p):
                shutil.rmtree(p)
            else:
                os.unlink(p)
        for n in orphans:
            os.unlink(os.path.join(info, n))
        for p in in_trash:
            record = os.path.join(info, os.path.basename(p) + ".trashinfo")
            if os.path.exists(record):
                os.unlink(record)

    print("runs: %d (%d trash, %d put-back)" % (args.runs, by_way["trash"], by_way["put-back"]))
    for k, v in counts.items():
        print("  %-24s %d" % (k, v))
    return 1 if counts["lost"] else 0


if __name__ == "__main__":
    sys.exit(main())
