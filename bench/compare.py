#!/usr/bin/env python3
"""CPU seconds per guest frame of snes_run on one or more ROMs.

    bench/compare.py [--frames N] [--runs K] [--base OLD_SNES_RUN] SNES_RUN ROM...

Each run is a whole snes_run process over N frames (default 300); its CPU
time (user + system, from the kernel's accounting of the child) is divided
by N. With --base the old and the new binary run alternately on each ROM,
K times each (default 5), so both see the same machine load; the medians
and their ratio (new / old) are printed. Absolute figures move with the
machine's load; the ratio of a paired run is what to compare.
"""
import argparse
import os
import statistics
import sys


def cpu_seconds(exe, rom, frames):
    """Runs snes_run once; returns its CPU seconds, or None when it failed."""
    argv = [exe, rom, "--frames", str(frames)]
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        pid = os.posix_spawn(exe, argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                           (os.POSIX_SPAWN_DUP2, devnull, 2)])
    finally:
        os.close(devnull)
    _, status, usage = os.wait4(pid, 0)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        return None
    return usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--frames", type=int, default=300)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--base", help="the previous build's snes_run, run alternately with SNES_RUN")
    ap.add_argument("snes_run")
    ap.add_argument("roms", nargs="+")
    args = ap.parse_args()
    if args.frames < 1 or args.runs < 1:
        ap.error("--frames and --runs must be at least 1")
    for exe in [args.snes_run] + ([args.base] if args.base else []):
        if not os.access(exe, os.X_OK):
            ap.error(f"not an executable: {exe}")

    if args.base:
        print(f"{'rom':28} {'old ms/frame':>12} {'new ms/frame':>12} {'new/old':>8}")
    else:
        print(f"{'rom':28} {'ms/frame':>12}")
    failed = False
    for rom in args.roms:
        name = os.path.splitext(os.path.basename(rom))[0]
        old, new = [], []
        for k in range(args.runs):
            print(f"  {name}: run {k + 1} of {args.runs}", end="\r", file=sys.stderr, flush=True)
            if args.base:
                old.append(cpu_seconds(args.base, rom, args.frames))
            new.append(cpu_seconds(args.snes_run, rom, args.frames))
        print(" " * 60, end="\r", file=sys.stderr)
        if None in old or None in new:
            print(f"{name:28} snes_run failed on this ROM")
            failed = True
            continue
        new_ms = statistics.median(new) * 1000.0 / args.frames
        if args.base:
            old_ms = statistics.median(old) * 1000.0 / args.frames
            ratio = new_ms / old_ms if old_ms > 0 else float("nan")
            print(f"{name:28} {old_ms:12.4f} {new_ms:12.4f} {ratio:8.3f}")
        else:
            print(f"{name:28} {new_ms:12.4f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
