#!/usr/bin/env python3
"""Checks capture files the way the outside generator reads them.

    check_capture_json.py MANIFEST [JOURNAL]

Every journal line and the manifest must parse as JSON, carry the schema
string of their kind and keep the header's and rows' keys in order. Prints
"ok" and exits 0, or prints the first problem and exits 1.
"""
import json
import sys

HEADER = ["schema", "capture_id", "rom_title", "sequence", "identity"]
IDENTITY = ["rom_sha256", "module_id", "program_digest", "build_digest", "generation_digest", "mapper"]
ROW = ["site_pc24", "target_pc24", "entry_mx", "emulation", "site_kind", "fallback_reason",
       "observed_hits", "completed_hits", "yielded_hits", "pending_hits", "bail_hits", "sequence",
       "first_frame", "last_frame"]
MANIFEST = HEADER + ["total_tier_hits", "distinct_sites", "overflowed_tuples", "journal_write_failures",
                     "discoveries", "ram_routines_overflow", "ram_routines", "dropped_cost_samples", "costs",
                     "checkpoint_complete"]
RAM = ["entry_pc24", "likely_len", "terminated", "hash", "hits", "first_frame", "first_caller", "entry_mx",
       "emulation", "nondeterministic", "bytes"]
COST = ["record_kind", "site_pc24", "processor", "target_pc24", "entry_mx", "emulation",
        "interpreted_instructions", "guest_cycles"]


def fail(msg):
    print(msg)
    sys.exit(1)


def keys(obj, expected, what):
    if list(obj.keys()) != expected:
        fail("%s keys %s, expected %s" % (what, list(obj.keys()), expected))


def check_header(obj, word, what):
    if obj.get("schema") != "vornak tier2 %s v2" % word:
        fail("%s schema %r" % (what, obj.get("schema")))
    keys(obj["identity"], IDENTITY, what + " identity")


def main():
    manifest_path = sys.argv[1]
    with open(manifest_path, encoding="utf-8") as f:
        m = json.load(f)
    check_header(m, "coverage", "manifest")
    keys(m, MANIFEST, "manifest")
    for row in m["discoveries"]:
        keys(row, ROW, "manifest row")
    for r in m["ram_routines"]:
        keys(r, RAM, "ram routine")
    for c in m["costs"]:
        keys(c, COST, "cost")
    if len(sys.argv) > 2:
        with open(sys.argv[2], encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                try:
                    j = json.loads(line)
                except ValueError as e:
                    fail("journal line %d: %s" % (n, e))
                check_header(j, "discovery", "journal line %d" % n)
                keys(j, HEADER + ["row"], "journal line %d" % n)
                keys(j["row"], ROW, "journal row %d" % n)
    print("ok")


if __name__ == "__main__":
    main()
