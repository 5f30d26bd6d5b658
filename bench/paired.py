#!/usr/bin/env python3
"""Times two commands in turn, A B A B ..., after one warm-up run of each, so that a
drift in the machine's speed during the run touches both alike. Writes every run's
wall and CPU seconds, and the ratio B/A of each pair's wall times, as JSON.
  bench/paired.py [--before '<command>'] <runs> <json out> '<command A>' '<command B>'
--before names a command run, untimed, before every run of A or B (to remove their
output files, say). Each command is split as a shell splits words and runs without a shell; its output
is thrown away. A command that fails stops the run."""
import json
import os
import shlex
import statistics
import subprocess
import sys
import time


before = []


def timed(argv):
    if before:
        subprocess.run(before, check=True)
    start = time.monotonic()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{argv[0]} failed with status {child.returncode}")
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime}


def main():
    args = sys.argv[1:]
    if args[0] == "--before":
        before.extend(shlex.split(args[1]))
        args = args[2:]
    runs, out, a, b = int(args[0]), args[1], shlex.split(args[2]), shlex.split(args[3])
    timed(a)
    timed(b)
    pairs = [(timed(a), timed(b)) for _ in range(runs)]
    result = {
        "a": [p[0] for p in pairs],
        "b": [p[1] for p in pairs],
        "ratio_b_over_a": [p[1]["wall"] / p[0]["wall"] for p in pairs],
    }
    for side in ("a", "b"):
        result[side + "_median_wall"] = statistics.median(r["wall"] for r in result[side])
        result[side + "_median_cpu"] = statistics.median(r["cpu"] for r in result[side])
    result["median_ratio_b_over_a"] = statistics.median(result["ratio_b_over_a"])
    with open(out, "w") as f:
        json.dump(result, f, indent=1)


main()
