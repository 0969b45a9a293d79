#!/usr/bin/env python3
"""Whether two builds run every fixture ROM the same way.

    bench/compare_fixtures.py [--frames N] BASE_SNES_RUN NEW_SNES_RUN ROM...

Each ROM runs N frames (default 300) through both snes_run binaries. The
per-frame work-RAM, register and picture CRCs that snes_run prints and the
audio it writes with --wav must be byte-identical. Prints one line per ROM
that differs and a closing count; exits 1 when any differs or a run failed.
"""
import argparse
import os
import subprocess
import sys
import tempfile


def run(exe, rom, frames, wav):
    """Returns snes_run's standard output and its audio file, or None when it failed."""
    p = subprocess.run([exe, rom, "--frames", str(frames), "--wav", wav],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=os.path.dirname(wav))
    if p.returncode != 0:
        return None
    with open(wav, "rb") as f:
        return p.stdout, f.read()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--frames", type=int, default=300)
    ap.add_argument("base")
    ap.add_argument("new")
    ap.add_argument("roms", nargs="+")
    args = ap.parse_args()
    if args.frames < 1:
        ap.error("--frames must be at least 1")
    base, new_exe = os.path.abspath(args.base), os.path.abspath(args.new)
    same = differ = 0
    with tempfile.TemporaryDirectory() as tmp:
        for rom in args.roms:
            name = os.path.splitext(os.path.basename(rom))[0]
            old = run(base, os.path.abspath(rom), args.frames, os.path.join(tmp, "base.wav"))
            new = run(new_exe, os.path.abspath(rom), args.frames, os.path.join(tmp, "new.wav"))
            if old is None or new is None:
                print(f"FAILED {name}")
                differ += 1
            elif old != new:
                what = "CRCs" if old[0] != new[0] else "audio"
                print(f"DIFFERS {name} ({what})")
                differ += 1
            else:
                same += 1
    print(f"{same} identical, {differ} different")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
