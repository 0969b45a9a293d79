#!/usr/bin/env python3
"""Writes the committed subset of the 65C816 single-instruction vectors.

Takes a few evenly spaced cases from every OP.e.json / OP.n.json file of the
full outside set and writes each selection, unchanged case by case, as
OP.m.json.gz (gzip with a fixed time stamp, so the output is reproducible).

    make_subset.py <full vector directory> <output directory> [cases per file]
"""
import gzip
import json
import os
import sys


def pick(cases, count):
    if len(cases) <= count:
        return cases
    return [cases[i * len(cases) // count] for i in range(count)]


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    src, dst = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) == 4 else 10
    os.makedirs(dst, exist_ok=True)
    names = sorted(n for n in os.listdir(src) if n.endswith(".json"))
    if not names:
        sys.stderr.write("make_subset: no vector files in %s\n" % src)
        return 1
    for name in names:
        with open(os.path.join(src, name), encoding="utf-8") as f:
            cases = json.load(f)
        text = json.dumps(pick(cases, count), separators=(",", ":")).encode()
        out = os.path.join(dst, name + ".gz")
        with open(out, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) as gz:
            gz.write(text)
    print("make_subset: %d files, %d cases each, in %s" % (len(names), count, dst))
    return 0


if __name__ == "__main__":
    sys.exit(main())
