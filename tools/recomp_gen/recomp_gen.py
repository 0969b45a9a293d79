#!/usr/bin/env python3
"""Ahead-of-time translator for the cartridge's 65C816 routines.

Reads the per-bank configuration files (bankNN.cfg) and module.cfg, decodes
every configured entry point of the ROM under each requested M/X variant
(following REP/SEP), splits the code into basic blocks, charges each block's
static cycle count and writes one C++ unit per bank, the dispatch table, the
program-module record, an empty stub unit, a block manifest and, on request,
the function header. Beside the dispatch table it records, per entry, the
ROM bytes the entry's code was translated from (guest address ranges and
their CRC-32), so that the program runs that code only over a ROM that holds
the same bytes. Anything it cannot translate faithfully (an opcode
outside its table, an indirect jump it was not told about, code outside the
ROM, conflicting register widths) stops the run with a message and a nonzero
exit status.

Command line:
  recomp_gen.py generate --project-root DIR --rom FILE --cfg-dir DIR
      --out-dir DIR [--funcs-h FILE] [--cfg-roots] [--expected-crc32 HEX]
      [--expected-sha256 HEX] [--manifest FILE] [--json-progress]

Exit status: 0 success, 1 translation or configuration error, 2 usage error,
3 the ROM is not the expected image.
"""

from __future__ import annotations

import argparse
import hashlib
import json
import os
import re
import sys
import zlib
from dataclasses import dataclass, field

GENERATOR_VERSION = "recomp_gen 1"

EXIT_OK = 0
EXIT_ERROR = 1
EXIT_USAGE = 2
EXIT_BAD_ROM = 3

MAX_ROM_SIZE = 16 << 20
VARIANT_NAMES = ("M0X0", "M0X1", "M1X0", "M1X1")


class GenError(Exception):
    """A condition that stops generation (exit status 1)."""


class RomError(Exception):
    """The ROM is not the image the project expects (exit status 3)."""


# ---------------------------------------------------------------------------
# Progress and messages
# ---------------------------------------------------------------------------

class Reporter:
    def __init__(self, json_progress: bool):
        self.json = json_progress

    def _event(self, **members):
        # Compact separators: the launcher finds string members only as
        # "name":"value" with nothing in between.
        print(json.dumps(members, separators=(",", ":")), flush=True)

    def phase(self, name: str, message: str, pct: float):
        if self.json:
            self._event(event="phase", phase=name, message=message, pct=round(pct, 3))
        else:
            print(f"recomp_gen: {message}", flush=True)

    def log(self, message: str):
        if self.json:
            self._event(event="log", message=message)
        else:
            print(f"recomp_gen: {message}", flush=True)

    def error(self, message: str):
        print(f"recomp_gen: error: {message}", file=sys.stderr, flush=True)
        if self.json:
            self._event(event="error", message=f"error: {message}")


# ---------------------------------------------------------------------------
# Configuration
# ---------------------------------------------------------------------------

@dataclass
class Entry:
    bank: int
    addr: int
    name: str | None = None          # alias name; default bank_BB_AAAA
    variants: tuple = ("M1X1",)

    @property
    def pc24(self) -> int:
        return (self.bank << 16) | self.addr

    @property
    def alias(self) -> str:
        return self.name or f"bank_{self.bank:02X}_{self.addr:04X}"

    def variant_name(self, v: str) -> str:
        return f"{self.alias}_{v}"


@dataclass
class Config:
    module_id: str = "main"
    rom_size: int = 0
    mapping: str = "lorom"
    entries: list = field(default_factory=list)
    jumptables: dict = field(default_factory=dict)   # site pc24 -> (table pc24, count)
    texts: list = field(default_factory=list)        # (file name, text) for the build digest


def _parse_hex(tok: str, where: str, bits: int) -> int:
    t = tok[2:] if tok.lower().startswith("0x") else tok.lstrip("$")
    if not re.fullmatch(r"[0-9A-Fa-f]+", t):
        raise GenError(f"{where}: '{tok}' is not a hexadecimal number")
    v = int(t, 16)
    if v >= (1 << bits):
        raise GenError(f"{where}: {tok} does not fit in {bits} bits")
    return v


def _parse_int(tok: str, where: str) -> int:
    try:
        return int(tok, 0)
    except ValueError:
        raise GenError(f"{where}: '{tok}' is not a number") from None


def load_config(cfg_dir: str) -> Config:
    cfg = Config()
    if not os.path.isdir(cfg_dir):
        raise GenError(f"configuration directory {cfg_dir} not found")
    names = sorted(os.listdir(cfg_dir))
    module_path = os.path.join(cfg_dir, "module.cfg")
    if os.path.isfile(module_path):
        text = _read_text(module_path)
        cfg.texts.append(("module.cfg", text))
        for ln, line in _lines(text):
            where = f"module.cfg:{ln}"
            key, *args = line.split()
            if key == "module" and len(args) == 1 and re.fullmatch(r"[A-Za-z0-9_.-]+", args[0]):
                cfg.module_id = args[0]
            elif key == "rom_size" and len(args) == 1:
                cfg.rom_size = _parse_int(args[0], where)
                if not 0 <= cfg.rom_size <= MAX_ROM_SIZE:
                    raise GenError(f"{where}: rom_size out of range")
            elif key == "mapping" and args == ["lorom"]:
                cfg.mapping = "lorom"
            else:
                raise GenError(f"{where}: cannot read '{line}'")
    seen = set()
    for name in names:
        if not re.fullmatch(r"bank[0-9a-fA-F]{2}\.cfg", name):
            continue
        path = os.path.join(cfg_dir, name)
        text = _read_text(path)
        cfg.texts.append((name, text))
        bank = None
        for ln, line in _lines(text):
            where = f"{name}:{ln}"
            key, *args = line.split()
            if key == "bank" and len(args) == 1:
                bank = _parse_hex(args[0], where, 8)
                if bank != int(name[4:6], 16):
                    raise GenError(f"{where}: bank ${bank:02X} does not match the file name")
                continue
            if bank is None:
                raise GenError(f"{where}: 'bank' must come first")
            if key == "entry" and args:
                e = Entry(bank, _parse_hex(args[0], where, 16))
                for opt in args[1:]:
                    k, _, v = opt.partition("=")
                    if k == "name" and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", v):
                        e.name = v
                    elif k == "variants" and v:
                        vs = tuple(v.split(","))
                        if any(x not in VARIANT_NAMES for x in vs) or len(set(vs)) != len(vs):
                            raise GenError(f"{where}: bad variant list '{v}'")
                        e.variants = tuple(x for x in VARIANT_NAMES if x in vs)
                    else:
                        raise GenError(f"{where}: unknown entry option '{opt}'")
                if e.addr < 0x8000:
                    raise GenError(f"{where}: entry ${e.pc24:06X} is not in ROM")
                if e.pc24 in seen:
                    raise GenError(f"{where}: entry ${e.pc24:06X} listed twice")
                seen.add(e.pc24)
                cfg.entries.append(e)
            elif key == "jumptable" and len(args) == 3:
                site = (bank << 16) | _parse_hex(args[0], where, 16)
                table = (bank << 16) | _parse_hex(args[1], where, 16)
                count = _parse_int(args[2], where)
                if not 1 <= count <= 128:
                    raise GenError(f"{where}: jump table size {count} out of range")
                cfg.jumptables[site] = (table, count)
            else:
                raise GenError(f"{where}: cannot read '{line}'")
    if not cfg.entries:
        raise GenError(f"no entry points configured in {cfg_dir}")
    names_seen = set()
    for e in cfg.entries:
        if e.alias in names_seen:
            raise GenError(f"function name {e.alias} used twice")
        names_seen.add(e.alias)
    cfg.entries.sort(key=lambda e: e.pc24)
    return cfg


def _read_text(path: str) -> str:
    try:
        with open(path, "r", encoding="utf-8") as f:
            return f.read()
    except (OSError, UnicodeDecodeError) as exc:
        raise GenError(f"cannot read {path}: {exc}") from None


def _lines(text: str):
    for i, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if line:
            yield i, line


# ---------------------------------------------------------------------------
# ROM access
# ---------------------------------------------------------------------------

class Rom:
    def __init__(self, data: bytes):
        self.data = data

    def offset(self, pc24: int) -> int:
        bank, addr = pc24 >> 16, pc24 & 0xFFFF
        if bank in (0x7E, 0x7F) or addr < 0x8000:
            raise GenError(f"${pc24:06X} is not a ROM address")
        off = ((bank & 0x7F) << 15) | (addr & 0x7FFF)
        if off >= len(self.data):
            raise GenError(f"${pc24:06X} lies beyond the end of the ROM")
        return off

    def byte(self, pc24: int) -> int:
        return self.data[self.offset(pc24)]

    def word(self, pc24: int) -> int:
        # Both bytes from the same bank (the address wraps within it).
        hi = (pc24 & 0xFF0000) | ((pc24 + 1) & 0xFFFF)
        return self.byte(pc24) | (self.byte(hi) << 8)


def verify_rom(data: bytes, cfg: Config, crc_hex: str | None, sha_hex: str | None):
    if cfg.rom_size and len(data) != cfg.rom_size:
        raise RomError(f"ROM is {len(data)} bytes, expected {cfg.rom_size}")
    if crc_hex:
        want = crc_hex.strip().lower()
        got = f"{zlib.crc32(data) & 0xFFFFFFFF:08x}"
        if want != got:
            raise RomError(f"ROM CRC-32 is {got}, expected {want}")
    if sha_hex:
        want = sha_hex.strip().lower()
        got = hashlib.sha256(data).hexdigest()
        if want != got:
            raise RomError(f"ROM SHA-256 is {got}, expected {want}")


# ---------------------------------------------------------------------------
# Instruction set (the subset the translated routines use)
# ---------------------------------------------------------------------------
# mode: operand form. Sizes: imp/acc 0, imm8/dp/rel8 1, imm_m/imm_x 1 or 2,
# abs/absx/absx_ind/rel16 2, long/longx 3.
# cyc: base cycles with 8-bit registers; +m / +x add one cycle for a 16-bit
# accumulator / index (+2m for read-modify-write memory).

@dataclass(frozen=True)
class Op:
    mnem: str
    mode: str
    cyc: int
    wide: str = ""        # "m", "x", "mm" (rmw), "" none
    kind: str = "op"      # op, branch, bra, jmp, call, jsrx, ret, rti


OPS = {
    0xC2: Op("REP", "imm8", 3), 0xE2: Op("SEP", "imm8", 3),
    0x48: Op("PHA", "imp", 3, "m"), 0xDA: Op("PHX", "imp", 3, "x"),
    0x5A: Op("PHY", "imp", 3, "x"), 0x0B: Op("PHD", "imp", 4),
    0x8B: Op("PHB", "imp", 3), 0x4B: Op("PHK", "imp", 3),
    0x68: Op("PLA", "imp", 4, "m"), 0xFA: Op("PLX", "imp", 4, "x"),
    0x7A: Op("PLY", "imp", 4, "x"), 0x2B: Op("PLD", "imp", 5),
    0xAB: Op("PLB", "imp", 4),
    0xA9: Op("LDA", "imm_m", 2, "m"), 0xAD: Op("LDA", "abs", 4, "m"),
    0xAF: Op("LDA", "long", 5, "m"), 0xA5: Op("LDA", "dp", 3, "m"),
    0xBD: Op("LDA", "absx", 4, "m"), 0xBF: Op("LDA", "longx", 5, "m"),
    0xAE: Op("LDX", "abs", 4, "x"),
    0x8D: Op("STA", "abs", 4, "m"), 0x85: Op("STA", "dp", 3, "m"),
    0x8E: Op("STX", "abs", 4, "x"),
    0x9C: Op("STZ", "abs", 4, "m"), 0x64: Op("STZ", "dp", 3, "m"),
    0x2C: Op("BIT", "abs", 4, "m"),
    0xC9: Op("CMP", "imm_m", 2, "m"), 0xE0: Op("CPX", "imm_x", 2, "x"),
    0x29: Op("AND", "imm_m", 2, "m"), 0x09: Op("ORA", "imm_m", 2, "m"),
    0x4A: Op("LSR", "acc", 2), 0xE8: Op("INX", "imp", 2),
    0xEE: Op("INC", "abs", 6, "mm"),
    0x5B: Op("TCD", "imp", 2), 0xAA: Op("TAX", "imp", 2),
    0x8A: Op("TXA", "imp", 2), 0xEB: Op("XBA", "imp", 3),
    0x10: Op("BPL", "rel8", 2, kind="branch"), 0x30: Op("BMI", "rel8", 2, kind="branch"),
    0x50: Op("BVC", "rel8", 2, kind="branch"), 0x70: Op("BVS", "rel8", 2, kind="branch"),
    0x90: Op("BCC", "rel8", 2, kind="branch"), 0xB0: Op("BCS", "rel8", 2, kind="branch"),
    0xD0: Op("BNE", "rel8", 2, kind="branch"), 0xF0: Op("BEQ", "rel8", 2, kind="branch"),
    0x80: Op("BRA", "rel8", 3, kind="bra"), 0x82: Op("BRL", "rel16", 4, kind="bra"),
    0x4C: Op("JMP", "abs", 3, kind="jmp"),
    0x20: Op("JSR", "abs", 6, kind="call"), 0x22: Op("JSL", "long", 8, kind="call"),
    0xFC: Op("JSR", "absx_ind", 8, kind="jsrx"),
    0x60: Op("RTS", "imp", 6, kind="ret"), 0x6B: Op("RTL", "imp", 6, kind="ret"),
    0x40: Op("RTI", "imp", 7, kind="rti"),
}

BRANCH_COND = {
    "BPL": "!cpu->n", "BMI": "cpu->n", "BVC": "!cpu->v", "BVS": "cpu->v",
    "BCC": "!cpu->c", "BCS": "cpu->c", "BNE": "!cpu->z", "BEQ": "cpu->z",
}


@dataclass
class Insn:
    pc: int               # 24-bit
    opcode: int
    op: Op
    m: int                # static M and X before the instruction
    x: int
    operand: int
    size: int
    target: int | None = None     # branch/jump/call target (24-bit)

    @property
    def cycles(self) -> int:
        c = self.op.cyc
        if self.op.wide == "m" and not self.m:
            c += 1
        elif self.op.wide == "x" and not self.x:
            c += 1
        elif self.op.wide == "mm" and not self.m:
            c += 2
        if self.op.mode == "absx" and not self.x:
            c += 1        # 16-bit index: the extra cycle is always taken
        return c

    @property
    def next_pc(self) -> int:
        return (self.pc & 0xFF0000) | ((self.pc + self.size) & 0xFFFF)


def _operand_size(op: Op, m: int, x: int) -> int:
    return {
        "imp": 0, "acc": 0, "imm8": 1, "dp": 1, "rel8": 1,
        "imm_m": 1 if m else 2, "imm_x": 1 if x else 2,
        "abs": 2, "absx": 2, "absx_ind": 2, "rel16": 2,
        "long": 3, "longx": 3,
    }[op.mode]


def decode_at(rom: Rom, pc: int, m: int, x: int) -> Insn:
    opcode = rom.byte(pc)
    op = OPS.get(opcode)
    if op is None:
        raise GenError(f"untranslatable opcode ${opcode:02X} at ${pc:06X}")
    n = _operand_size(op, m, x)
    operand = 0
    for i in range(n):
        b = rom.byte((pc & 0xFF0000) | ((pc + 1 + i) & 0xFFFF))
        operand |= b << (8 * i)
    ins = Insn(pc, opcode, op, m, x, operand, 1 + n)
    bank = pc & 0xFF0000
    if op.mode == "rel8":
        d = operand - 0x100 if operand & 0x80 else operand
        ins.target = bank | ((pc + 2 + d) & 0xFFFF)
    elif op.mode == "rel16":
        d = operand - 0x10000 if operand & 0x8000 else operand
        ins.target = bank | ((pc + 3 + d) & 0xFFFF)
    elif op.kind in ("jmp",) or (op.kind == "call" and op.mode == "abs"):
        ins.target = bank | operand
    elif op.kind == "call" and op.mode == "long":
        ins.target = operand
    return ins


# ---------------------------------------------------------------------------
# Function discovery and block splitting
# ---------------------------------------------------------------------------

@dataclass
class Block:
    start: int
    insns: list

    @property
    def cycles(self) -> int:
        return sum(i.cycles for i in self.insns)


@dataclass
class Func:
    entry: Entry
    variant: str
    blocks: list              # sorted by address
    yield_mark: bool

    @property
    def name(self) -> str:
        return self.entry.variant_name(self.variant)


def decode_function(rom: Rom, entry_pc: int, m: int, x: int, jumptables: dict) -> list:
    """Follows control flow from entry_pc; returns blocks sorted by address."""
    insns: dict[int, Insn] = {}
    leaders = {entry_pc}
    work = [(entry_pc, m, x)]
    while work:
        pc, cm, cx = work.pop()
        while True:
            if pc in insns:
                have = insns[pc]
                if (have.m, have.x) != (cm, cx):
                    raise GenError(
                        f"${pc:06X} is reached with M{cm}X{cx} and with M{have.m}X{have.x}")
                break
            ins = decode_at(rom, pc, cm, cx)
            insns[pc] = ins
            k = ins.op.kind
            if ins.op.mnem == "REP":
                cm = 0 if ins.operand & 0x20 else cm
                cx = 0 if ins.operand & 0x10 else cx
            elif ins.op.mnem == "SEP":
                cm = 1 if ins.operand & 0x20 else cm
                cx = 1 if ins.operand & 0x10 else cx
            if k == "branch":
                leaders.add(ins.target)
                leaders.add(ins.next_pc)
                work.append((ins.target, cm, cx))
            elif k in ("bra", "jmp"):
                leaders.add(ins.target)
                work.append((ins.target, cm, cx))
                break
            elif k == "call":
                leaders.add(ins.next_pc)
            elif k == "jsrx":
                if ins.pc not in jumptables:
                    raise GenError(
                        f"indirect call JSR (${ins.operand:04X},X) at ${ins.pc:06X} has no jump table")
                leaders.add(ins.next_pc)
            elif k in ("ret", "rti"):
                break
            pc = ins.next_pc
    # Overlapping decodes (a jump into the middle of an instruction) cannot be
    # expressed as native control flow.
    ends = sorted(insns)
    for a, b in zip(ends, ends[1:]):
        if (a & 0xFFFF) + insns[a].size > (b & 0xFFFF) and (a >> 16) == (b >> 16):
            raise GenError(f"instructions at ${a:06X} and ${b:06X} overlap")
    for t in leaders:
        if t not in insns:
            raise GenError(f"jump target ${t:06X} is not an instruction")
    blocks = []
    cur = None
    for pc in ends:
        ins = insns[pc]
        if pc in leaders or cur is None or cur.insns[-1].next_pc != pc:
            cur = Block(pc, [])
            blocks.append(cur)
        cur.insns.append(ins)
        if ins.op.kind in ("branch", "bra", "jmp", "call", "jsrx", "ret", "rti"):
            cur = None
    return blocks


def has_wait_loop(blocks: list) -> bool:
    """A block that polls an I/O register ($2000-$5FFF) and branches back to
    its own start: the routine waits on hardware and gets the yield mark."""
    for b in blocks:
        last = b.insns[-1]
        if last.op.kind != "branch" or last.target != b.start:
            continue
        for i in b.insns:
            if i.op.mode == "abs" and i.op.mnem in ("LDA", "BIT", "LDX") and 0x2000 <= i.operand < 0x6000:
                return True
    return False


def translate(rom: Rom, cfg: Config) -> list:
    funcs = []
    for e in cfg.entries:
        for v in e.variants:
            m, x = int(v[1]), int(v[3])
            blocks = decode_function(rom, e.pc24, m, x, cfg.jumptables)
            funcs.append(Func(e, v, blocks, has_wait_loop(blocks)))
    return funcs


@dataclass
class Source:
    """The ROM bytes one entry's code was translated from: guest address
    ranges (start, length; each inside one bank) and the CRC-32 of their
    bytes in order. The runtime compares them with the loaded ROM and runs
    the entry in the interpreter where they differ."""
    ranges: list
    crc32: int


def entry_sources(rom: Rom, cfg: Config, funcs: list) -> dict:
    """Source record per entry pc24: every decoded instruction of all its
    variants plus the jump tables whose words became direct calls."""
    spans: dict[int, set] = {}
    for f in funcs:
        covered = spans.setdefault(f.entry.pc24, set())
        for b in f.blocks:
            for ins in b.insns:
                bank = ins.pc & 0xFF0000
                for k in range(ins.size):
                    covered.add(bank | ((ins.pc + k) & 0xFFFF))
                if ins.op.kind == "jsrx":
                    table, count = cfg.jumptables[ins.pc]
                    for k in range(2 * count):
                        covered.add((table & 0xFF0000) | ((table + k) & 0xFFFF))
    out = {}
    for pc, covered in spans.items():
        ranges = []
        for a in sorted(covered):
            if ranges and ranges[-1][0] + ranges[-1][1] == a and (a & 0xFFFF) != 0:
                ranges[-1][1] += 1
            else:
                ranges.append([a, 1])
        crc = 0
        for start, length in ranges:
            crc = zlib.crc32(bytes(rom.byte((start & 0xFF0000) | ((start + k) & 0xFFFF))
                                   for k in range(length)), crc)
        out[pc] = Source([tuple(r) for r in ranges], crc & 0xFFFFFFFF)
    return out


# ---------------------------------------------------------------------------
# C++ emission
# ---------------------------------------------------------------------------

HELPERS = """\
// Status byte <-> flag mirrors. The mirrors are the live flags.
static inline void cpu_p_to_mirrors(CpuState *cpu) {
  const uint8_t p = cpu->P;
  cpu->m = (p >> 5) & 1;
  cpu->x = (p >> 4) & 1;
  cpu->i = (p >> 2) & 1;
  cpu->d = (p >> 3) & 1;
  cpu->n = (p >> 7) & 1;
  cpu->v = (p >> 6) & 1;
  cpu->z = (p >> 1) & 1;
  cpu->c = p & 1;
}

static inline uint8_t cpu_mirrors_to_p(CpuState *cpu) {
  const uint8_t p = (uint8_t)((cpu->c ? 0x01 : 0) | (cpu->z ? 0x02 : 0) | (cpu->i ? 0x04 : 0) |
                              (cpu->d ? 0x08 : 0) | (cpu->x ? 0x10 : 0) | (cpu->m ? 0x20 : 0) |
                              (cpu->v ? 0x40 : 0) | (cpu->n ? 0x80 : 0));
  cpu->P = p;
  return p;
}

// A write of the accumulator: only the low byte while the m mirror is set.
static inline void cpu_write_a_m(CpuState *cpu, uint16_t value) {
  if (cpu->m)
    cpu->A = (uint16_t)((cpu->A & 0xFF00) | (value & 0xFF));
  else
    cpu->A = value;
}
"""

INCLUDES = """\
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runtime/cpu_state.h"
#include "runtime/recomp_hw.h"
#include "runtime/common_cpu_inf.h"
#include "runtime/interp_bridge.h"
"""

RATE = "((g_memsel && cpu->PB >= 0x80) ? 6u : 8u)"


def _label(pc: int) -> str:
    return f"L_{pc:06X}"


def _nz(width16: bool, expr: str, into_p: bool) -> list:
    mask = "0x8000" if width16 else "0x80"
    lines = [f"cpu->n = ({expr} & {mask}) ? 1 : 0;", f"cpu->z = ({expr}) == 0 ? 1 : 0;"]
    if into_p:
        lines.append("cpu->P = (uint8_t)((cpu->P & 0x7D) | (cpu->n ? 0x80 : 0) | (cpu->z ? 0x02 : 0));")
    return lines


class Emitter:
    def __init__(self, cfg: Config, rom: Rom, funcs: list):
        self.cfg = cfg
        self.rom = rom
        self.funcs = funcs
        self.by_pc = {e.pc24: e for e in cfg.entries}
        self.row_of = {e.pc24: k for k, e in enumerate(cfg.entries)}
        self.sources = entry_sources(rom, cfg, funcs)

    # -- operands ---------------------------------------------------------
    def _ea(self, ins: Insn) -> tuple:
        """(bank expr, addr expr, setup lines) for a memory operand."""
        op = ins.op
        if op.mode == "abs":
            return "cpu->DB", f"0x{ins.operand:04X}", []
        if op.mode == "long":
            return f"0x{ins.operand >> 16:02X}", f"0x{ins.operand & 0xFFFF:04X}", []
        if op.mode == "dp":
            setup = [f"const uint16_t ea = (uint16_t)(cpu->D + 0x{ins.operand:02X});",
                     f"if (cpu->D & 0xFF) {{ cpu->cycles += 1; cpu->master_clock += {RATE}; }}"]
            return "0", "ea", setup
        if op.mode in ("absx", "longx"):
            base = (("cpu->DB" if op.mode == "absx" else None), ins.operand)
            if op.mode == "absx":
                setup = [f"const uint32_t base = ((uint32_t)cpu->DB << 16) | 0x{ins.operand:04X}u;"]
            else:
                setup = [f"const uint32_t base = 0x{ins.operand:06X}u;"]
            setup.append("const uint32_t ea = (base + cpu->X) & 0xFFFFFF;")
            if op.mode == "absx" and ins.x and op.mnem in ("LDA",):
                setup.append(f"if ((base ^ ea) & 0xFFFF00) {{ cpu->cycles += 1; cpu->master_clock += {RATE}; }}")
            del base
            return "(uint8_t)(ea >> 16)", "(uint16_t)ea", setup
        raise GenError(f"no memory operand for {op.mnem} at ${ins.pc:06X}")

    def _read(self, ins: Insn, wide: bool) -> tuple:
        bank, addr, setup = self._ea(ins)
        fn = "cpu_read16" if wide else "cpu_read8"
        return setup, f"{fn}(cpu, {bank}, {addr})"

    # -- calls ------------------------------------------------------------
    def _callee_expr(self, target: int, site_expr: str, nbytes: int, target_expr: str | None = None) -> str:
        e = self.by_pc.get(target)
        fallback = (f"interp_tier_run_call_frame(cpu, {target_expr or f'0x{target:06X}u'}, "
                    f"{site_expr}, {nbytes}, nullptr)")
        if e is None:
            return fallback
        # The callee's code runs only while start-up found its ROM bytes.
        live = f"g_dispatch_live[{self.row_of[target]}]"
        conds = []
        for v in e.variants:
            m, x = v[1], v[3]
            conds.append((f"({live} && cpu->m == {m} && cpu->x == {x})", f"{e.variant_name(v)}(cpu)"))
        expr = fallback
        for cond, call in reversed(conds):
            expr = f"{cond} ? {call} : {expr}"
        # Normalise mirror truth values: they are 0/1 bytes.
        return expr

    def _push8(self, expr: str) -> list:
        return [f"cpu_write8(cpu, 0, cpu->S, (uint8_t)({expr}));", "cpu->S = (uint16_t)(cpu->S - 1);"]

    def _push16(self, expr: str) -> list:
        return [f"cpu_write16(cpu, 0, (uint16_t)(cpu->S - 1), (uint16_t)({expr}));",
                "cpu->S = (uint16_t)(cpu->S - 2);"]

    def _pull8(self, var: str) -> list:
        return ["cpu->S = (uint16_t)(cpu->S + 1);", f"const uint8_t {var} = cpu_read8(cpu, 0, cpu->S);"]

    def _pull16(self, var: str) -> list:
        return [f"const uint16_t {var} = cpu_read16(cpu, 0, (uint16_t)(cpu->S + 1));",
                "cpu->S = (uint16_t)(cpu->S + 2);"]

    def _site(self, pc: int) -> str:
        return f"(((uint32_t)cpu->PB << 16) | 0x{pc & 0xFFFF:04X}u)"

    # -- one instruction --------------------------------------------------
    def insn(self, ins: Insn) -> list:
        op, mn = ins.op, ins.op.mnem
        m16 = not ins.m
        x16 = not ins.x
        L: list = []
        if mn in ("REP", "SEP"):
            if mn == "REP":
                L.append(f"cpu->P = (uint8_t)(cpu_mirrors_to_p(cpu) & ~0x{ins.operand:02X});")
                L.append("cpu_p_to_mirrors(cpu);")
            else:
                L.append(f"cpu->P = (uint8_t)(cpu_mirrors_to_p(cpu) | 0x{ins.operand:02X});")
                L.append("cpu_p_to_mirrors(cpu);")
                if ins.operand & 0x10:
                    L.append("if (cpu->x) { cpu->X &= 0xFF; cpu->Y &= 0xFF; }")
        elif mn == "PHA":
            L += self._push16("cpu->A") if m16 else self._push8("cpu->A")
        elif mn in ("PHX", "PHY"):
            r = "cpu->X" if mn == "PHX" else "cpu->Y"
            L += self._push16(r) if x16 else self._push8(r)
        elif mn == "PHD":
            L += self._push16("cpu->D")
        elif mn == "PHB":
            L += self._push8("cpu->DB")
        elif mn == "PHK":
            L += self._push8("cpu->PB")
        elif mn == "PLA":
            L += self._pull16("v") if m16 else self._pull8("v")
            L.append("cpu_write_a_m(cpu, v);")
            L += _nz(m16, "v", True)
        elif mn in ("PLX", "PLY"):
            r = "cpu->X" if mn == "PLX" else "cpu->Y"
            L += self._pull16("v") if x16 else self._pull8("v")
            L.append(f"{r} = cpu->x ? (uint16_t)(v & 0xFF) : (uint16_t)v;")
            L += _nz(x16, "v", True)
        elif mn == "PLD":
            L += self._pull16("v")
            L.append("cpu->D = v;")
            L += _nz(True, "v", True)
        elif mn == "PLB":
            L += self._pull8("v")
            L.append("cpu->DB = v;")
            L += _nz(False, "v", True)
        elif mn == "LDA":
            if op.mode == "imm_m":
                L.append(f"const uint16_t v = 0x{ins.operand:0{4 if m16 else 2}X};")
            else:
                setup, rd = self._read(ins, m16)
                L += setup
                L.append(f"const uint16_t v = {rd};")
            L.append("cpu_write_a_m(cpu, v);")
            L += _nz(m16, "v", True)
        elif mn == "LDX":
            setup, rd = self._read(ins, x16)
            L += setup
            L.append(f"const uint16_t v = {rd};")
            L.append("cpu->X = cpu->x ? (uint16_t)(v & 0xFF) : v;")
            L += _nz(x16, "v", True)
        elif mn in ("STA", "STX", "STZ"):
            wide = x16 if mn == "STX" else m16
            val = {"STA": "cpu->A", "STX": "cpu->X", "STZ": "0"}[mn]
            bank, addr, setup = self._ea(ins)
            L += setup
            if wide:
                L.append(f"cpu_write16(cpu, {bank}, {addr}, (uint16_t)({val}));")
            else:
                L.append(f"cpu_write8(cpu, {bank}, {addr}, (uint8_t)({val}));")
        elif mn == "BIT":
            setup, rd = self._read(ins, m16)
            L += setup
            L.append(f"const uint16_t v = {rd};")
            top = 15 if m16 else 7
            mask = "0xFFFF" if m16 else "0xFF"
            L.append(f"cpu->n = (v >> {top}) & 1;")
            L.append(f"cpu->v = (v >> {top - 1}) & 1;")
            L.append(f"cpu->z = ((cpu->A & v & {mask}) == 0) ? 1 : 0;")
        elif mn in ("CMP", "CPX"):
            wide = x16 if mn == "CPX" else m16
            reg = "cpu->X" if mn == "CPX" else "cpu->A"
            mask = "0xFFFF" if wide else "0xFF"
            L.append(f"const uint32_t r = {reg} & {mask};")
            L.append(f"const uint32_t d = (r - 0x{ins.operand:X}u) & {mask};")
            L.append(f"cpu->c = r >= 0x{ins.operand:X}u ? 1 : 0;")
            L += _nz(wide, "d", False)
        elif mn in ("AND", "ORA"):
            mask = "0xFFFF" if m16 else "0xFF"
            sym = "&" if mn == "AND" else "|"
            L.append(f"const uint16_t v = (uint16_t)((cpu->A {sym} 0x{ins.operand:X}) & {mask});")
            L.append("cpu_write_a_m(cpu, v);")
            L += _nz(m16, "v", False)
        elif mn == "LSR":
            mask = "0xFFFF" if m16 else "0xFF"
            L.append(f"const uint16_t r = cpu->A & {mask};")
            L.append("cpu->c = r & 1;")
            L.append("const uint16_t v = (uint16_t)(r >> 1);")
            L.append("cpu_write_a_m(cpu, v);")
            L += _nz(m16, "v", False)
        elif mn == "INX":
            mask = "0xFFFF" if x16 else "0xFF"
            L.append(f"const uint16_t v = (uint16_t)((cpu->X + 1) & {mask});")
            L.append("cpu->X = cpu->x ? (uint16_t)(v & 0xFF) : v;")
            L += _nz(x16, "v", False)
        elif mn == "INC":
            bank, addr, setup = self._ea(ins)
            L += setup
            if m16:
                L.append(f"const uint16_t v = (uint16_t)(cpu_read16(cpu, {bank}, {addr}) + 1);")
                L.append(f"cpu_write16(cpu, {bank}, {addr}, v);")
            else:
                L.append(f"const uint8_t v = (uint8_t)(cpu_read8(cpu, {bank}, {addr}) + 1);")
                L.append(f"cpu_write8(cpu, {bank}, {addr}, v);")
            L += _nz(m16, "v", False)
        elif mn == "TCD":
            L.append("cpu->D = cpu->A;")
            L += _nz(True, "cpu->D", True)
        elif mn == "TAX":
            mask = "0xFFFF" if x16 else "0xFF"
            L.append(f"const uint16_t v = cpu->A & {mask};")
            L.append("cpu->X = cpu->x ? (uint16_t)(cpu->A & 0xFF) : cpu->A;")
            L += _nz(x16, "v", True)
        elif mn == "TXA":
            mask = "0xFFFF" if m16 else "0xFF"
            L.append("cpu_write_a_m(cpu, cpu->X);")
            L.append(f"const uint16_t v = cpu->A & {mask};")
            L += _nz(m16, "v", True)
        elif mn == "XBA":
            L.append("cpu->A = (uint16_t)((cpu->A >> 8) | (cpu->A << 8));")
            L.append("const uint16_t v = cpu->A & 0xFF;")
            L += _nz(False, "v", False)
        elif op.kind == "branch":
            L.append(f"if ({BRANCH_COND[mn]}) {{")
            L.append(f"  cpu->cycles += 1;")
            L.append(f"  cpu->master_clock += {RATE};")
            L.append(f"  goto {_label(ins.target)};")
            L.append("}")
        elif op.kind in ("bra", "jmp"):
            L.append(f"goto {_label(ins.target)};")
        elif op.kind == "call":
            jsl = mn == "JSL"
            nbytes = 3 if jsl else 2
            ret = (ins.pc + ins.size - 1) & 0xFFFF
            if jsl:
                L += self._push8("cpu->PB")
            L += self._push8(f"0x{ret >> 8:02X}")
            L += self._push8(f"0x{ret & 0xFF:02X}")
            L.append("const uint8_t caller_pb = cpu->PB;")
            target = ins.target
            if jsl:
                L.append(f"cpu->PB = 0x{target >> 16:02X};")
            L.append(f"cpu->host_return_valid = {nbytes};")
            site = f"(((uint32_t)caller_pb << 16) | 0x{ins.pc & 0xFFFF:04X}u)"
            if jsl:
                texpr = None
                callee_pc = target
            else:
                texpr = f"(((uint32_t)caller_pb << 16) | 0x{target & 0xFFFF:04X}u)"
                callee_pc = target
            L.append(f"const uint32_t r = {self._callee_expr(callee_pc, site, nbytes, texpr)};")
            L.append("cpu->PB = caller_pb;")
            L.append("if (r != 0) {")
            L.append("  RecompStackPop();")
            L.append("  return r - 1;")
            L.append("}")
        elif op.kind == "jsrx":
            table, count = self.cfg.jumptables[ins.pc]
            if table != ((ins.pc & 0xFF0000) | ins.operand):
                raise GenError(f"jump table at ${ins.pc:06X} does not match the instruction operand")
            ret = (ins.pc + 2) & 0xFFFF
            L += self._push8(f"0x{ret >> 8:02X}")
            L += self._push8(f"0x{ret & 0xFF:02X}")
            L.append("const uint8_t caller_pb = cpu->PB;")
            L.append("cpu->host_return_valid = 2;")
            site = f"(((uint32_t)caller_pb << 16) | 0x{ins.pc & 0xFFFF:04X}u)"
            L.append("uint32_t r;")
            L.append("switch (cpu->X) {")
            for k in range(count):
                t = self.rom.word((table & 0xFF0000) | ((table + 2 * k) & 0xFFFF))
                tpc = (ins.pc & 0xFF0000) | t
                texpr = f"(((uint32_t)caller_pb << 16) | 0x{t:04X}u)"
                L.append(f"  case {2 * k}:")
                L.append(f"    r = {self._callee_expr(tpc, site, 2, texpr)};")
                L.append("    break;")
            L.append("  default: {")
            L.append(f"    const uint16_t t = cpu_read16(cpu, caller_pb, (uint16_t)(0x{ins.operand:04X} + cpu->X));")
            L.append(f"    r = interp_tier_run_call_frame(cpu, ((uint32_t)caller_pb << 16) | t, {site}, 2, nullptr);")
            L.append("    break;")
            L.append("  }")
            L.append("}")
            L.append("cpu->PB = caller_pb;")
            L.append("if (r != 0) {")
            L.append("  RecompStackPop();")
            L.append("  return r - 1;")
            L.append("}")
        elif op.kind == "ret":
            L += self._return(ins)
        elif op.kind == "rti":
            L += self._pull8("p")
            L.append("cpu->P = p;")
            L.append("cpu_p_to_mirrors(cpu);")
            L.append("if (cpu->x) { cpu->X &= 0xFF; cpu->Y &= 0xFF; }")
            L.append("cpu->S = (uint16_t)(cpu->S + (cpu->e ? 2 : 3));")
            L.append("RecompStackPop();")
            L.append("return 0;")
        else:
            raise GenError(f"no translation for {mn} at ${ins.pc:06X}")
        return L

    def _return(self, ins: Insn) -> list:
        k = 3 if ins.op.mnem == "RTL" else 2
        L = ["const uint16_t s_ret = cpu->S;"]
        L += self._pull8("lo")
        L += self._pull8("hi")
        if k == 3:
            L += self._pull8("bank")
        else:
            L.append("const uint8_t bank = cpu->PB;")
        L.append("const uint32_t t = ((((uint32_t)hi << 8 | lo) + 1) & 0xFFFF) | ((uint32_t)bank << 16);")
        L.append("const uint16_t s_after = cpu->S;")
        L.append(f"const uint32_t site = {self._site(ins.pc)};")
        L.append(f"const uint16_t s_cont = (uint16_t)(entry_s + {k});")
        L.append("(void)s_after;")
        L += [
            "if (s_ret == entry_s) {",
            f"  if (entry_kind == {k} && t == expected_ret) {{",
            "    RecompStackPop();",
            "    return 0;",
            "  }",
            "  RecompStackPop();",
            f"  if (entry_kind == {k} && !cpu_dispatch_has_entry(cpu, t))",
            "    return (uint32_t)interp_tier_dispatch_rewritten_return(cpu, t, site);",
            "  return (uint32_t)cpu_dispatch_pc_from(cpu, t, s_cont, site);",
            "}",
            "const int skip = cpu_resolve_ancestor_skip(s_ret);",
            "if (skip >= 0) {",
            "  RecompStackPop();",
            "  return (uint32_t)skip;",
            "}",
            "if (interp_bridge_return_targets_owner(s_ret, s_after)) {",
            "  RecompStackPopYield();",
            "  return (uint32_t)interp_bridge_lle_yield_unwind(cpu, t);",
            "}",
            "const bool ret_above = (int16_t)(uint16_t)(s_ret - entry_s) > 0;",
            "if (interp_bridge_has_direct_paired_bounce() && (ret_above || s_after == entry_s)) {",
            "  RecompStackPop();",
            "  return (uint32_t)interp_tier_dispatch_rewritten_return(cpu, t, site);",
            "}",
            "if (ret_above) {",
            "  RecompStackPop();",
            "  return (uint32_t)cpu_dispatch_pc_from(cpu, t, s_cont, site);",
            "}",
            "if (s_after != entry_s && (int16_t)(uint16_t)(s_after - entry_s) > 0) {",
            "  RecompStackPop();",
            "  return (uint32_t)interp_tier_dispatch_rewritten_return(cpu, t, site);",
            "}",
            "if (!cpu_dispatch_has_entry(cpu, t)) {",
            "  RecompStackPop();",
            "  return (uint32_t)interp_tier_dispatch_popped_return(cpu, t, site, s_cont);",
            "}",
            "RecompStackPop();",
            "return (uint32_t)cpu_dispatch_pc_from(cpu, t, s_cont, site);",
        ]
        return L

    # -- one function -----------------------------------------------------
    def function(self, f: Func) -> list:
        e = f.entry
        name = f.name
        out = [f"static const char k_{name}_name[] = \"{name}\";", "",
               f"extern \"C\" uint32_t {name}(CpuState *cpu) {{",
               f"  g_last_recomp_func = k_{name}_name;",
               f"  RecompStackPush(k_{name}_name);",
               f"  cpu_dbg_funcname(k_{name}_name);"]
        cond = "interp_bridge_lle_master_deadline_reached(cpu)"
        if f.yield_mark:
            cond += " || interp_bridge_in_lle_scheduler()"
        out += [f"  if ({cond}) {{",
                "    RecompStackPopYield();",
                f"    return (uint32_t)interp_bridge_lle_yield_unwind(cpu, ((uint32_t)cpu->PB << 16) | 0x{e.addr:04X}u);",
                "  }",
                "  uint16_t entry_s = cpu->S;",
                "  uint8_t entry_kind = cpu->host_return_valid;",
                "  if (cpu_take_tailcall_return_context(&entry_s, &entry_kind))",
                "    cpu->host_return_valid = entry_kind;",
                "  uint32_t expected_ret = 0xFFFFFFFFu;",
                "  if (entry_kind == 2 || entry_kind == 3) {",
                "    const uint8_t lo = cpu_read8(cpu, 0, (uint16_t)(entry_s + 1));",
                "    const uint8_t hi = cpu_read8(cpu, 0, (uint16_t)(entry_s + 2));",
                "    const uint8_t bank = entry_kind == 3 ? cpu_read8(cpu, 0, (uint16_t)(entry_s + 3)) : cpu->PB;",
                "    expected_ret = ((((uint32_t)hi << 8 | lo) + 1) & 0xFFFF) | ((uint32_t)bank << 16);",
                "  }",
                "  // A push made past the stack's depth owns no level: leave the innermost alone.",
                "  if (g_recomp_stack_top > 0 && g_recomp_stack_overflow == 0)",
                "    g_cpu_entry_s[g_recomp_stack_top - 1] = entry_s;",
                "  (void)expected_ret;"]
        used = {i.target for b in f.blocks for i in b.insns if i.op.kind in ("branch", "bra", "jmp")}
        if f.blocks[0].start != e.pc24:
            out.append(f"  goto {_label(e.pc24)};")
            used.add(e.pc24)
        for b in f.blocks:
            head = f"{_label(b.start)}:  //" if b.start in used else "  //"
            out += [f"{head} block {b.start >> 16:02X}:{b.start & 0xFFFF:04X}, {b.cycles} cycles",
                    "  WatchdogCheck();",
                    "  if (interp_bridge_lle_master_deadline_reached(cpu)) {",
                    "    RecompStackPopYield();",
                    f"    return (uint32_t)interp_bridge_lle_yield_unwind(cpu, ((uint32_t)cpu->PB << 16) | 0x{b.start & 0xFFFF:04X}u);",
                    "  }",
                    f"  cpu->cycles += {b.cycles};",
                    "  cpu->bus_time = cpu->master_clock;",
                    f"  cpu->master_clock += {b.cycles}u * {RATE};"]
            for ins in b.insns:
                body = self.insn(ins)
                out.append(f"  {{  // {ins.pc >> 16:02X}:{ins.pc & 0xFFFF:04X} {disasm(ins)}")
                out += ["    " + l for l in body]
                out.append("  }")
        last = f.blocks[-1].insns[-1]
        if last.op.kind not in ("ret", "rti", "bra", "jmp"):
            # Falling off the last decoded block cannot happen: every path ends
            # in a return or a jump. Keep the compiler informed.
            out.append("  return 0;")
        out.append("}")
        out.append("")
        return out

    def alias(self, e: Entry) -> list:
        out = [f"static const char k_{e.alias}_alias[] = \"{e.alias}\";", "",
               f"extern \"C\" uint32_t {e.alias}(CpuState *cpu) {{",
               "  uint32_t r = 0;",
               "  switch ((cpu->m ? 2 : 0) | (cpu->x ? 1 : 0)) {"]
        for i, v in enumerate(VARIANT_NAMES):
            if v in e.variants:
                out += [f"    case {i}:", f"      r = {e.variant_name(v)}(cpu);", "      break;"]
        if len(e.variants) < 4:
            out += ["    default:", f"      return (uint32_t)interp_tier_dispatch(cpu, 0x{e.pc24:06X}u);"]
        out += ["  }",
                "  if (r != 0) {",
                f"    fprintf(stderr, \"[recomp] non-local-return SKIP_%d leaked past void alias %s\\n\", (int)r, k_{e.alias}_alias);",
                "    abort();",
                "  }",
                "  return 0;",
                "}", ""]
        return out

    def declarations(self, exclude_bank: int | None = None) -> list:
        out = []
        for e in self.cfg.entries:
            if e.bank == exclude_bank:
                continue
            for v in e.variants:
                out.append(f"uint32_t {e.variant_name(v)}(CpuState *cpu);")
        return out

    def bank_unit(self, bank: int) -> str:
        out = [f"// Translated 65C816 code of ROM bank ${bank:02X}. Generated by {GENERATOR_VERSION}; do not edit.",
               INCLUDES, HELPERS]
        decl = self.declarations(exclude_bank=bank)
        own = [f"uint32_t {f.name}(CpuState *cpu);" for f in self.funcs if f.entry.bank == bank]
        own += [f"uint32_t {e.alias}(CpuState *cpu);" for e in self.cfg.entries if e.bank == bank]
        out.append("extern \"C\" {")
        out += decl + own
        out.append("extern uint8_t g_dispatch_live[];")
        out.append("}")
        out.append("")
        for f in self.funcs:
            if f.entry.bank == bank:
                out += self.function(f)
        for e in self.cfg.entries:
            if e.bank == bank:
                out += self.alias(e)
        return "\n".join(out)

    def dispatch_unit(self) -> str:
        out = [f"// Dispatch table and RAM-routine guards. Generated by {GENERATOR_VERSION}; do not edit.",
               "#include <cstdint>", "",
               "#include \"runtime/cpu_state.h\"",
               "#include \"runtime/program_module.h\"", "",
               "extern \"C\" {"]
        out += self.declarations()
        out.append("")
        out.append("extern const DispatchEntry g_dispatch_table[] = {")
        for e in self.cfg.entries:
            ptrs = ", ".join(e.variant_name(v) if v in e.variants else "nullptr" for v in VARIANT_NAMES)
            out.append(f"    {{0x{e.pc24:06X}u, {{{ptrs}}}, 0}},")
        out.append("};")
        out.append(f"extern const uint32_t g_dispatch_table_count = {len(self.cfg.entries)};")
        out.append("")
        out.append("// No generated code runs from work RAM: one placeholder row that matches no address.")
        out.append("extern const RamGuard g_ram_routine_guards[] = {")
        out.append("    {0xFFFFFFFFu, 0, 0},")
        out.append("};")
        out.append("extern const uint32_t g_ram_routine_guard_count = 1;")
        out.append("")
        out.append("// The ROM bytes each row was translated from (guest address, length) and the")
        out.append("// CRC-32 of those bytes in order. Start-up compares them with the loaded ROM.")
        out.append("extern const SourceRange g_dispatch_source_ranges[] = {")
        first = {}
        n = 0
        for e in self.cfg.entries:
            first[e.pc24] = n
            for start, length in self.sources[e.pc24].ranges:
                out.append(f"    {{0x{start:06X}u, {length}}},")
                n += 1
        out.append("};")
        out.append("extern const DispatchSource g_dispatch_sources[] = {")
        for e in self.cfg.entries:
            src = self.sources[e.pc24]
            out.append(f"    {{0x{e.pc24:06X}u, 0x{src.crc32:08X}u, &g_dispatch_source_ranges[{first[e.pc24]}], "
                       f"{len(src.ranges)}}},")
        out.append("};")
        out.append("")
        out.append("// 1 while a row's code may run; start-up clears the rows whose bytes the")
        out.append("// loaded ROM does not hold. Direct calls between routines test it too.")
        ones = ", ".join("1" for _ in self.cfg.entries)
        out.append(f"uint8_t g_dispatch_live[{len(self.cfg.entries)}] = {{{ones}}};")
        out.append("}")
        out.append("")
        return "\n".join(out)

    def module_unit(self, rom_sha: bytes, program_digest: str, build_digest: str) -> str:
        words = [int.from_bytes(rom_sha[i:i + 8], "little") for i in range(0, 32, 8)]
        wtxt = ", ".join(f"0x{w:016X}ull" for w in words)
        return "\n".join([
            f"// Program-module record. Generated by {GENERATOR_VERSION}; do not edit.",
            "#include <cstdint>",
            "#include <cstring>", "",
            "#include \"runtime/program_module.h\"", "",
            "extern \"C\" {",
            "extern const DispatchEntry g_dispatch_table[];",
            "extern const uint32_t g_dispatch_table_count;",
            "extern const RamGuard g_ram_routine_guards[];",
            "extern const uint32_t g_ram_routine_guard_count;",
            "extern const DispatchSource g_dispatch_sources[];",
            "extern uint8_t g_dispatch_live[];",
            "ProgramModule g_program_module;",
            "int snes_program_module_register_generated(void);",
            "}", "",
            "// SHA-256 of the ROM image the code was generated from, as four",
            "// little-endian words (the raw digest bytes in order in memory).",
            f"static const uint64_t k_rom_sha256_words[4] = {{{wtxt}}};",
            "",
            "extern \"C\" int snes_program_module_register_generated(void) {",
            f"  g_program_module.id = \"{self.cfg.module_id}\";",
            "  g_program_module.description = \"\";",
            "  g_program_module.dispatch = g_dispatch_table;",
            "  g_program_module.dispatch_count = g_dispatch_table_count;",
            "  g_program_module.ram_guards = g_ram_routine_guards;",
            "  g_program_module.ram_guard_count = g_ram_routine_guard_count;",
            f"  g_program_module.rom_size = 0x{self.cfg.rom_size:X}u;",
            "  static_assert(sizeof(g_program_module.rom_sha256) == sizeof(k_rom_sha256_words), \"digest size\");",
            "  std::memcpy(g_program_module.rom_sha256, k_rom_sha256_words, sizeof(k_rom_sha256_words));",
            f"  g_program_module.program_digest = \"{program_digest}\";",
            f"  g_program_module.build_digest = \"{build_digest}\";",
            "  g_program_module.sources = g_dispatch_sources;",
            "  g_program_module.source_count = g_dispatch_table_count;",
            "  g_program_module.dispatch_live = g_dispatch_live;",
            "  return snes_program_module_register(&g_program_module);",
            "}", "",
            "// Registers the module among the static constructors, before main.",
            "static const int s_program_module_registered = snes_program_module_register_generated();",
            "",
        ])

    def rom_identity_header(self, rom_sha_hex: str, rom_crc_hex: str) -> str:
        """The digests of the ROM the code was generated from, as the texts the
        title's descriptor expects (lower-case hex): a regeneration from
        another dump carries that dump's identity into the build."""
        return "\n".join([
            f"// Identity of the ROM image the code was generated from. Generated by {GENERATOR_VERSION}; do not edit.",
            "#pragma once", "",
            "// SHA-256 (64 hex digits) and CRC-32 (8 hex digits) of the whole image.",
            f"#define VORNAK_GENERATED_ROM_SHA256 \"{rom_sha_hex}\"",
            f"#define VORNAK_GENERATED_ROM_CRC32 \"{rom_crc_hex}\"",
            "",
        ])

    def funcs_header(self) -> str:
        out = [f"// Generated function declarations. Generated by {GENERATOR_VERSION}; do not edit.",
               "#pragma once", "#include <cstdint>", "", "struct CpuState;", "", "extern \"C\" {"]
        for e in self.cfg.entries:
            for v in e.variants:
                out.append(f"uint32_t {e.variant_name(v)}(CpuState *cpu);")
            out.append(f"uint32_t {e.alias}(CpuState *cpu);")
        out.append("}")
        out.append("")
        return "\n".join(out)


def disasm(ins: Insn) -> str:
    op, mode = ins.op, ins.op.mode
    v = ins.operand
    if mode in ("imp",):
        return op.mnem
    if mode == "acc":
        return f"{op.mnem} A"
    if mode in ("imm8", "imm_m", "imm_x"):
        return f"{op.mnem} #${v:0{2 * (ins.size - 1)}X}"
    if mode == "dp":
        return f"{op.mnem} ${v:02X}"
    if mode == "abs":
        return f"{op.mnem} ${v:04X}"
    if mode == "absx":
        return f"{op.mnem} ${v:04X},X"
    if mode == "long":
        return f"{op.mnem} ${v:06X}"
    if mode == "longx":
        return f"{op.mnem} ${v:06X},X"
    if mode == "absx_ind":
        return f"{op.mnem} (${v:04X},X)"
    if mode in ("rel8", "rel16"):
        return f"{op.mnem} ${ins.target & 0xFFFF:04X}"
    return op.mnem


def manifest_text(funcs: list) -> str:
    lines = ["# function\tvariant\taddress\tcycles"]
    for f in funcs:
        for b in f.blocks:
            lines.append(f"{f.entry.alias}\t{f.variant}\t{b.start >> 16:02X}:{b.start & 0xFFFF:04X}\t{b.cycles}")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------
# Output
# ---------------------------------------------------------------------------

def write_file(path: str, text: str) -> bool:
    """Writes through a temporary file and a rename; leaves an identical file
    untouched so that builds do not redo work. Returns True when written."""
    data = text.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except OSError:
        pass
    d = os.path.dirname(path)
    if d:
        os.makedirs(d, exist_ok=True)
    tmp = path + ".tmp"
    try:
        with open(tmp, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except OSError as exc:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise GenError(f"cannot write {path}: {exc}") from None
    return True


def generate(args, rep: Reporter) -> int:
    root = args.project_root
    if not os.path.isdir(root):
        raise GenError(f"project root {root} not found")

    def at_root(p):
        return p if os.path.isabs(p) else os.path.join(root, p)

    rep.phase("config", "Reading configuration", 0.0)
    cfg = load_config(at_root(args.cfg_dir))

    rep.phase("verify", "Verifying ROM", 0.1)
    rom_path = at_root(args.rom)
    try:
        with open(rom_path, "rb") as f:
            data = f.read(MAX_ROM_SIZE + 1)
    except OSError as exc:
        raise GenError(f"cannot read ROM {rom_path}: {exc}") from None
    if not data or len(data) > MAX_ROM_SIZE:
        raise RomError(f"ROM image size {len(data)} is outside 1..{MAX_ROM_SIZE} bytes")
    verify_rom(data, cfg, args.expected_crc32, args.expected_sha256)
    rom = Rom(data)

    rep.phase("translate", "Translating code", 0.3)
    funcs = translate(rom, cfg)
    rep.log(f"{len(funcs)} functions, {sum(len(f.blocks) for f in funcs)} blocks")

    rep.phase("emit", "Writing sources", 0.7)
    em = Emitter(cfg, rom, funcs)
    out_dir = at_root(args.out_dir)
    units = {}
    for bank in sorted({e.bank for e in cfg.entries}):
        units[f"bank{bank:02x}_v2.cpp"] = em.bank_unit(bank)
    units["dispatch_v2.cpp"] = em.dispatch_unit()
    h = hashlib.sha256()
    for name in sorted(units):
        h.update(name.encode() + b"\0" + units[name].encode() + b"\0")
    program_digest = h.hexdigest()
    b = hashlib.sha256()
    b.update(GENERATOR_VERSION.encode() + b"\0" + program_digest.encode() + b"\0")
    for name, text in cfg.texts:
        b.update(name.encode() + b"\0" + text.encode() + b"\0")
    build_digest = b.hexdigest()
    units["module_v2.cpp"] = em.module_unit(hashlib.sha256(data).digest(), program_digest, build_digest)
    units["rom_identity.h"] = em.rom_identity_header(hashlib.sha256(data).hexdigest(),
                                                     f"{zlib.crc32(data) & 0xFFFFFFFF:08x}")
    units["gen_stubs.cpp"] = "// Intentionally empty: no stubs are needed by the generated code.\n"
    for name, text in units.items():
        write_file(os.path.join(out_dir, name), text)
    manifest = at_root(args.manifest) if args.manifest else os.path.join(out_dir, "block_manifest.tsv")
    write_file(manifest, manifest_text(funcs))
    if args.funcs_h:
        write_file(at_root(args.funcs_h), em.funcs_header())
    rep.phase("done", "Generation complete", 1.0)
    return EXIT_OK


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        print(f"recomp_gen: error: {message}", file=sys.stderr)
        sys.exit(EXIT_USAGE)


def main(argv=None) -> int:
    p = _Parser(prog="recomp_gen", description="Translate the cartridge's configured 65C816 routines to C++.")
    sub = p.add_subparsers(dest="command", required=True)
    g = sub.add_parser("generate", help="verify the ROM and write the generated sources")
    g.add_argument("--project-root", default=".")
    g.add_argument("--rom", required=True)
    g.add_argument("--cfg-dir", default="recomp")
    g.add_argument("--out-dir", default="src/gen")
    g.add_argument("--funcs-h")
    g.add_argument("--cfg-roots", action="store_true",
                   help="the configured entries are the translation roots (always the case here)")
    g.add_argument("--expected-crc32")
    g.add_argument("--expected-sha256")
    g.add_argument("--manifest", help="block manifest path (default: <out-dir>/block_manifest.tsv)")
    g.add_argument("--json-progress", action="store_true")
    args = p.parse_args(argv)
    rep = Reporter(args.json_progress)
    try:
        return generate(args, rep)
    except RomError as exc:
        rep.error(f"ROM verification failed: {exc}")
        return EXIT_BAD_ROM
    except GenError as exc:
        rep.error(str(exc))
        return EXIT_ERROR


if __name__ == "__main__":
    sys.exit(main())
