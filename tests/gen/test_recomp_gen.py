"""Tests of the ahead-of-time code generator (tools/recomp_gen).

The demo cartridge's manifest is compared with the golden block table; small
hand-made ROM images exercise M/X tracking, block splitting and the refusal
paths through the generator's command line.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get(
    "VORNAK_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
GEN_DIR = os.path.join(SOURCE_DIR, "tools", "recomp_gen")
GEN = os.path.join(GEN_DIR, "recomp_gen.py")
DEMO_ROM = os.environ.get("VORNAK_DEMO_ROM", "")
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden_blocks.tsv")

sys.path.insert(0, GEN_DIR)
import recomp_gen  # noqa: E402


def run_gen(*args, cwd=None):
    return subprocess.run([sys.executable, GEN, "generate", *args], cwd=cwd,
                          capture_output=True, text=True, timeout=120)


def read_golden():
    table = {}
    with open(GOLDEN, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            func, addr, cyc = line.split("\t")
            table.setdefault(func, []).append((addr, int(cyc)))
    return table


def read_manifest(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            func, variant, addr, cyc = line.rstrip("\n").split("\t")
            table.setdefault((func, variant), []).append((addr, int(cyc)))
    return table


def rom_with(code_at, size=0x8000):
    """A LoROM image of `size` bytes filled with $FF, with code placed at
    bank-0 addresses: code_at = {addr: bytes}."""
    data = bytearray(b"\xFF" * size)
    for addr, code in code_at.items():
        off = addr - 0x8000
        data[off:off + len(code)] = code
    return bytes(data)


class Project:
    """A throw-away project tree: recomp/ configs and a ROM file."""

    def __init__(self, rom, bank00_lines, module_lines=("module main", "rom_size 0")):
        self.root = tempfile.mkdtemp(prefix="recomp_gen_test_")
        os.makedirs(os.path.join(self.root, "recomp"))
        with open(os.path.join(self.root, "recomp", "module.cfg"), "w") as f:
            f.write("\n".join(module_lines) + "\n")
        with open(os.path.join(self.root, "recomp", "bank00.cfg"), "w") as f:
            f.write("bank 00\n" + "\n".join(bank00_lines) + "\n")
        with open(os.path.join(self.root, "game.sfc"), "wb") as f:
            f.write(rom)

    def run(self, *extra):
        return run_gen("--project-root", self.root, "--rom", "game.sfc", "--cfg-dir", "recomp",
                       "--out-dir", "out", *extra)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


@unittest.skipUnless(os.path.isfile(DEMO_ROM), "demo ROM not built")
class DemoRomTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="recomp_gen_demo_")
        cls.result = run_gen("--project-root", SOURCE_DIR, "--rom", DEMO_ROM, "--cfg-dir", "recomp",
                             "--out-dir", cls.out, "--funcs-h", os.path.join(cls.out, "funcs.h"),
                             "--cfg-roots", "--json-progress")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def source(self, name):
        with open(os.path.join(self.out, name), encoding="utf-8") as f:
            return f.read()

    def test_generation_succeeds_with_progress_events(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        events = [json.loads(l) for l in self.result.stdout.splitlines() if l.startswith("{")]
        self.assertTrue(events)
        self.assertTrue(all(e["event"] in ("phase", "log") for e in events))
        # The launcher finds members only written as "name":"value".
        self.assertIn('{"event":"phase","phase":"config"', self.result.stdout)
        self.assertEqual(events[-1]["pct"], 1.0)
        for name in ("bank00_v2.cpp", "bank03_v2.cpp", "bank0d_v2.cpp", "bank11_v2.cpp",
                     "bank20_v2.cpp", "dispatch_v2.cpp", "module_v2.cpp", "gen_stubs.cpp",
                     "rom_identity.h", "block_manifest.tsv", "funcs.h"):
            self.assertTrue(os.path.isfile(os.path.join(self.out, name)), name)

    def test_manifest_matches_golden_blocks(self):
        golden = read_golden()
        manifest = read_manifest(os.path.join(self.out, "block_manifest.tsv"))
        self.assertEqual({f for f, _ in manifest}, set(golden))
        variants = {}
        for (func, variant), blocks in manifest.items():
            variants.setdefault(func, []).append(variant)
            self.assertEqual(blocks, golden[func], f"{func} {variant}")
        self.assertEqual(sorted(variants["I_IRQ"]), ["M0X0", "M0X1", "M1X0", "M1X1"])
        for func, vs in variants.items():
            if func != "I_IRQ":
                self.assertEqual(vs, ["M1X1"], func)

    def test_dispatch_table_rows(self):
        src = self.source("dispatch_v2.cpp")
        rows = re.findall(r"\{0x([0-9A-F]{6})u, \{([^}]*)\}, 0\}", src)
        self.assertEqual([r[0] for r in rows],
                         ["008369", "008388", "00839F", "0083A4", "0083A9", "0083AE",
                          "038006", "0D8006", "118006", "208006"])
        self.assertEqual(rows[0][1], "I_IRQ_M0X0, I_IRQ_M0X1, I_IRQ_M1X0, I_IRQ_M1X1")
        self.assertEqual(rows[6][1], "nullptr, nullptr, nullptr, bank_03_8006_M1X1")
        self.assertIn("g_dispatch_table_count = 10;", src)
        self.assertIn("{0xFFFFFFFFu, 0, 0}", src)
        self.assertIn("g_ram_routine_guard_count = 1;", src)

    def test_source_records_cover_the_decoded_bytes(self):
        """Each row records the ROM bytes it was translated from; the CRC-32
        is over those bytes as the demo image holds them."""
        import zlib
        src = self.source("dispatch_v2.cpp")
        ranges = [(int(a, 16), int(n)) for a, n in
                  re.findall(r"^    \{0x([0-9A-F]{6})u, (\d+)\},$", src, re.M)]
        rows = re.findall(r"\{0x([0-9A-F]{6})u, 0x([0-9A-F]{8})u, &g_dispatch_source_ranges\[(\d+)\], (\d+)\}", src)
        self.assertEqual(len(rows), 10)
        with open(DEMO_ROM, "rb") as f:
            rom = f.read()

        def lorom(pc):
            return ((pc >> 16) & 0x7F) << 15 | (pc & 0x7FFF)

        by_pc = {}
        for pc, crc, first, count in rows:
            mine = ranges[int(first):int(first) + int(count)]
            data = b"".join(rom[lorom(a):lorom(a) + n] for a, n in mine)
            self.assertEqual(zlib.crc32(data), int(crc, 16), pc)
            by_pc[pc] = mine
        # The IRQ handler's record takes in its jump table; bank $03's covers
        # the JMP at $8006 and the split it reaches, through the final RTL.
        self.assertEqual(by_pc["008369"], [(0x00835F, 0x8388 - 0x835F)])
        self.assertEqual(by_pc["038006"], [(0x038006, 3), (0x038508, 0x38)])
        self.assertIn("uint8_t g_dispatch_live[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};", src)
        mod = self.source("module_v2.cpp")
        self.assertIn("g_program_module.sources = g_dispatch_sources;", mod)
        self.assertIn("g_program_module.dispatch_live = g_dispatch_live;", mod)
        # Direct calls between routines test the callee's flag.
        self.assertIn("(g_dispatch_live[6] && cpu->m == 1 && cpu->x == 1) ? bank_03_8006_M1X1(cpu)",
                      self.source("bank00_v2.cpp"))

    def test_scheduler_yield_mark_on_wait_loop_routines_only(self):
        marked = set()
        for bank in ("00", "03", "0d", "11", "20"):
            src = self.source(f"bank{bank}_v2.cpp")
            for m in re.finditer(r'extern "C" uint32_t (\w+)\(CpuState \*cpu\) \{\n(?:.*\n){3}  if \(([^\n]*)\) \{', src):
                if "interp_bridge_in_lle_scheduler" in m.group(2):
                    marked.add(m.group(1))
        self.assertEqual(marked, {"bank_00_8388_M1X1", "bank_03_8006_M1X1", "bank_0D_8006_M1X1",
                                  "bank_11_8006_M1X1", "bank_20_8006_M1X1"})

    def test_module_record(self):
        src = self.source("module_v2.cpp")
        self.assertIn('g_program_module.id = "main";', src)
        self.assertIn("g_program_module.rom_size = 0x200000u;", src)
        digests = re.findall(r'_digest = "([0-9a-f]{64})";', src)
        self.assertEqual(len(digests), 2)
        import hashlib
        with open(DEMO_ROM, "rb") as f:
            sha = hashlib.sha256(f.read()).digest()
        words = [int(w, 16) for w in re.findall(r"0x([0-9A-F]{16})ull", src)]
        self.assertEqual(b"".join(w.to_bytes(8, "little") for w in words), sha)

    def test_rom_identity_is_the_roms_digests(self):
        import hashlib
        import zlib
        with open(DEMO_ROM, "rb") as f:
            data = f.read()
        src = self.source("rom_identity.h")
        self.assertIn(f'#define VORNAK_GENERATED_ROM_SHA256 "{hashlib.sha256(data).hexdigest()}"', src)
        self.assertIn(f'#define VORNAK_GENERATED_ROM_CRC32 "{zlib.crc32(data) & 0xFFFFFFFF:08x}"', src)

    def test_regeneration_is_stable(self):
        before = {n: self.source(n) for n in os.listdir(self.out)}
        again = run_gen("--project-root", SOURCE_DIR, "--rom", DEMO_ROM, "--cfg-dir", "recomp",
                        "--out-dir", self.out, "--funcs-h", os.path.join(self.out, "funcs.h"))
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual({n: self.source(n) for n in os.listdir(self.out)}, before)

    def test_generated_sources_compile(self):
        bridge = os.path.join(SOURCE_DIR, "src", "runtime", "interp_bridge.h")
        if not os.path.isfile(bridge):
            self.skipTest("interpreter bridge header not present yet")
        cxx = os.environ.get("VORNAK_CXX") or "c++"
        for name in sorted(os.listdir(self.out)):
            if name.endswith(".cpp"):
                r = subprocess.run([cxx, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
                                    "-I", os.path.join(SOURCE_DIR, "src"), os.path.join(self.out, name)],
                                   capture_output=True, text=True, timeout=240)
                self.assertEqual(r.returncode, 0, f"{name}:\n{r.stderr[:4000]}")

    def test_wrong_rom_digest_exits_3(self):
        r = run_gen("--project-root", SOURCE_DIR, "--rom", DEMO_ROM, "--cfg-dir", "recomp",
                    "--out-dir", self.out, "--expected-sha256", "00" * 32, "--json-progress")
        self.assertEqual(r.returncode, 3)
        self.assertIn("ROM verification failed", r.stderr)
        r = run_gen("--project-root", SOURCE_DIR, "--rom", DEMO_ROM, "--cfg-dir", "recomp",
                    "--out-dir", self.out, "--expected-crc32", "00000000")
        self.assertEqual(r.returncode, 3)


class DecodeTest(unittest.TestCase):
    """M/X tracking and block splitting on small snippets."""

    def blocks(self, code, m=1, x=1, entry=0x8000, tables=None):
        rom = recomp_gen.Rom(rom_with({entry: bytes(code)}))
        return recomp_gen.decode_function(rom, entry, m, x, tables or {})

    def test_rep_sep_change_immediate_sizes_and_cycles(self):
        code = [0xC2, 0x30,        # REP #$30
                0xA9, 0x34, 0x12,  # LDA #$1234 (16-bit)
                0xE0, 0x00, 0x01,  # CPX #$0100 (16-bit)
                0x48,              # PHA (16-bit)
                0xE2, 0x20,        # SEP #$20
                0xA9, 0x12,        # LDA #$12 (8-bit)
                0x29, 0x0F,        # AND #$0F
                0xDA,              # PHX (X still 16-bit)
                0xE2, 0x10,        # SEP #$10
                0xE0, 0x05,        # CPX #$05 (8-bit)
                0x60]              # RTS
        (b,) = self.blocks(code)
        sizes = [i.size for i in b.insns]
        self.assertEqual(sizes, [2, 3, 3, 1, 2, 2, 2, 1, 2, 2, 1])
        self.assertEqual([i.cycles for i in b.insns], [3, 3, 3, 4, 3, 2, 2, 4, 3, 2, 6])
        self.assertEqual(b.cycles, 35)

    def test_variant_flags_decide_operand_width(self):
        code = [0xA9, 0x01, 0x60]   # as M1: LDA #$01 / RTS
        (b,) = self.blocks(code, m=1, x=1)
        self.assertEqual(len(b.insns), 2)
        code16 = [0xA9, 0x01, 0x00, 0x60]
        (b,) = self.blocks(code16, m=0, x=1)
        self.assertEqual([i.size for i in b.insns], [3, 1])
        self.assertEqual(b.cycles, 3 + 6)

    def test_block_split_at_branches_targets_and_calls(self):
        code = [0xAD, 0x11, 0x42,        # 8000 LDA $4211
                0x10, 0x0B,              # 8003 BPL $8010
                0x2C, 0x12, 0x42,        # 8005 BIT $4212   (wait loop)
                0x50, 0xFB,              # 8008 BVC $8005
                0x22, 0x06, 0x80, 0x03,  # 800A JSL $038006
                0x80, 0x00,              # 800E BRA $8010
                0x60]                    # 8010 RTS
        blocks = self.blocks(code)
        self.assertEqual([(b.start, b.cycles) for b in blocks],
                         [(0x8000, 6), (0x8005, 6), (0x800A, 8), (0x800E, 3), (0x8010, 6)])
        self.assertTrue(recomp_gen.has_wait_loop(blocks))

    def test_jmp_is_followed_and_unreached_bytes_are_not_decoded(self):
        code = [0x4C, 0x05, 0x80,   # 8000 JMP $8005
                0x00, 0x00,         # 8003 never reached (BRK would be refused)
                0x6B]               # 8005 RTL
        blocks = self.blocks(code)
        self.assertEqual([(b.start, b.cycles) for b in blocks], [(0x8000, 3), (0x8005, 6)])
        self.assertFalse(recomp_gen.has_wait_loop(blocks))

    def test_conflicting_widths_at_a_join_are_refused(self):
        code = [0xF0, 0x02,   # 8000 BEQ $8004
                0xC2, 0x20,   # 8002 REP #$20
                0x60]         # 8004 RTS reached as M1 and as M0
        with self.assertRaisesRegex(recomp_gen.GenError, r"\$008004 is reached with"):
            self.blocks(code)


class RefusalTest(unittest.TestCase):
    """Code the generator cannot translate stops it with a message and exit 1."""

    CASES = [
        # (name, code at $8000, extra config lines, expected message)
        ("opcode", [0xA9, 0x01, 0x00], [], r"untranslatable opcode \$00 at \$008002"),
        ("indirect jump", [0x6C, 0x00, 0x90], [], r"untranslatable opcode \$6C at \$008000"),
        ("indirect call without table", [0xFC, 0x00, 0x90, 0x60], [],
         r"indirect call JSR \(\$9000,X\) at \$008000 has no jump table"),
        ("jump into an instruction", [0xAD, 0x60, 0x80, 0x80, 0xFC], [],
         r"instructions at \$008000 and \$008001 overlap"),
        ("jump out of ROM", [0x4C, 0x00, 0x10], [], r"\$001000 is not a ROM address"),
        ("table site mismatch", [0xFC, 0x00, 0x90, 0x60], ["jumptable 8000 9002 1"],
         r"jump table at \$008000 does not match the instruction operand"),
    ]

    def test_refusals(self):
        for name, code, extra, pattern in self.CASES:
            with self.subTest(name):
                p = Project(rom_with({0x8000: bytes(code), 0x9000: b"\x10\x90\x60"}),
                            ["entry 8000"] + extra)
                try:
                    r = p.run("--json-progress")
                    self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                    self.assertRegex(r.stderr, "recomp_gen: error: " + pattern)
                    errors = [json.loads(l) for l in r.stdout.splitlines()
                              if l.startswith("{") and '"event":"error"' in l]
                    self.assertEqual(len(errors), 1)
                    self.assertFalse(os.path.exists(p.path("out")))
                finally:
                    p.close()

    def test_bad_configuration_lines(self):
        for lines, pattern in [
            (["entry 7000"], r"not in ROM"),
            (["entry 8000 variants=M2X1"], r"bad variant list"),
            (["entry 8000", "entry 8000"], r"listed twice"),
            (["frobnicate 1"], r"cannot read"),
        ]:
            with self.subTest(lines=lines):
                p = Project(rom_with({0x8000: b"\x60"}), lines)
                try:
                    r = p.run()
                    self.assertEqual(r.returncode, 1)
                    self.assertRegex(r.stderr, pattern)
                finally:
                    p.close()

    def test_size_mismatch_and_empty_image_are_wrong_dumps(self):
        for rom, module in [(rom_with({0x8000: b"\x60"}), ("module main", "rom_size 0x10000")),
                            (b"", ("module main", "rom_size 0"))]:
            p = Project(rom, ["entry 8000"], module_lines=module)
            try:
                r = p.run()
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertIn("ROM verification failed", r.stderr)
            finally:
                p.close()

    def test_small_program_generates_alias_with_interpreter_fallback(self):
        p = Project(rom_with({0x8000: b"\x22\x00\x80\x00\x60"}), ["entry 8000"])  # JSL $008000 / RTS
        try:
            r = p.run()
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(p.path("out", "bank00_v2.cpp")) as f:
                src = f.read()
            self.assertIn("return (uint32_t)interp_tier_dispatch(cpu, 0x008000u);", src)
            self.assertIn("(g_dispatch_live[0] && cpu->m == 1 && cpu->x == 1) ? bank_00_8000_M1X1(cpu) : "
                          "interp_tier_run_call_frame(cpu, 0x008000u, (((uint32_t)caller_pb << 16) | 0x8000u), 3, nullptr)",
                          src)
        finally:
            p.close()


if __name__ == "__main__":
    unittest.main()
