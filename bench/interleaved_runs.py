#!/usr/bin/env python3
"""Times whole runs of several commands in turn (A B C A B C ...), so that whatever the machine
does meanwhile falls on all of them alike, and prints each one's wall times as a distribution:
runs, min, median, max. Before each timed run the prepare command runs, then the script waits
PAUSE seconds: 0 gives runs back to back, a few seconds lets the machine settle between runs (on a
virtual machine that reports free pages to its host, long enough for the last run's freed memory
to be handed back).

    interleaved_runs.py [--runs N] [--warmup N] [--pause SECONDS] [--prepare COMMAND]
                        [--json PATH] NAME=COMMAND ...

Commands run under /bin/sh -c. Exits 1 when a command fails (its status and standard error are
printed), 2 on wrong arguments.
"""
import argparse
import json
import statistics
import subprocess
import sys
import time


def run(command):
    started = time.perf_counter()
    done = subprocess.run(["/bin/sh", "-c", command], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - started
    if done.returncode != 0:
        raise RuntimeError(f"{command!r} exited with status {done.returncode}: "
                           f"{done.stderr.strip()}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--warmup", type=int, default=0, help="untimed rounds first")
    parser.add_argument("--pause", type=float, default=0.0)
    parser.add_argument("--prepare", default="")
    parser.add_argument("--json")
    parser.add_argument("commands", nargs="+", metavar="NAME=COMMAND")
    args = parser.parse_args()
    commands = []
    for given in args.commands:
        name, sep, command = given.partition("=")
        if not sep or not name or not command:
            parser.error(f"not NAME=COMMAND: {given!r}")
        commands.append((name, command))

    times = {name: [] for name, _ in commands}
    try:
        for round_number in range(args.warmup + args.runs):
            for name, command in commands:
                if args.prepare:
                    subprocess.run(["/bin/sh", "-c", args.prepare], check=True)
                if args.pause:
                    time.sleep(args.pause)
                elapsed = run(command)
                if round_number >= args.warmup:
                    times[name].append(elapsed)
    except (RuntimeError, subprocess.CalledProcessError) as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1

    width = max(len(name) for name in times)
    for name, seconds in times.items():
        print(f"  {name:<{width}}  min {min(seconds):6.3f} s   median "
              f"{statistics.median(seconds):6.3f} s   max {max(seconds):6.3f} s   "
              f"({len(seconds)} runs)")
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"pause": args.pause, "times": times}, out)
    return 0


sys.exit(main())
