// 65C816 interpreter: executes guest code one instruction at a time over a
// bus that its owner supplies as callbacks. The interpreter never touches
// machine state directly; every memory access goes through `read`/`write`
// or, for 16-bit operands, the optional word hooks.
//
// Two owners exist: the interpreter bridge (main CPU; builds the record
// itself, installs both word hooks, BRK hook on) and the SA-1 (created with
// interp816_init, no word hooks, BRK hook off).
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

extern "C" {

// Byte read of the 24-bit address `adr` (bank in bits 16-23).
typedef uint8_t (*Interp816ReadFn)(void *mem, uint32_t adr);
// Byte write.
typedef void (*Interp816WriteFn)(void *mem, uint32_t adr, uint8_t val);
// Optional 16-bit read hook: receives the low-byte and high-byte addresses of
// the operand; returns true (and stores *out) when it served the access.
typedef bool (*Interp816ReadWordFn)(void *mem, uint32_t adrl, uint32_t adrh, uint16_t *out);
// Optional 16-bit write hook. `reversed` is true for the write-back of a
// read-modify-write instruction (hardware order: high byte first).
// Returns true when it served the access.
typedef bool (*Interp816WriteWordFn)(void *mem, uint32_t adrl, uint32_t adrh, uint16_t val, bool reversed);

// The interpreter instance. Field order is part of the interface (owners
// build it field by field). Flags and states are bytes holding 0 or 1.
struct Interp816 {
  void *mem;                       // opaque context, first argument of every callback
  Interp816ReadFn read;
  Interp816WriteFn write;
  Interp816ReadWordFn readWord;    // may be null
  Interp816WriteWordFn writeWord;  // may be null
  uint16_t a;   // accumulator C (A is its low byte)
  uint16_t x;
  uint16_t y;
  uint16_t sp;  // stack pointer S
  uint16_t pc;
  uint16_t dp;  // direct page register D
  uint8_t pb;   // program bank
  uint8_t db;   // data bank
  uint8_t c, z, v, n, i, d, xf, mf, e;  // carry, zero, overflow, negative, IRQ disable,
                                        // decimal, index width X, memory width M, emulation
  uint8_t irqWanted;         // IRQ line as set by the owner; cleared when the IRQ is taken
  uint8_t nmiWanted;         // pending NMI; cleared when taken
  uint8_t waiting;           // set by WAI
  uint8_t stopped;           // set by STP
  uint8_t brk_hook_enabled;  // 1: BRK is a one-byte no-op the owner acts on; 0: full BRK
  uint8_t cycles;            // CPU cycles of the last instruction or interrupt entry
};

// Size of the serialised form written by interp816_saveload.
enum { kInterp816SavedSize = 28 };

// Base cycle counts per opcode (extra cycles are added at run time).
extern const int32_t cyclesPerOpcode[256];

// Allocates an instance with every field cleared, `mem`/`read`/`write` set
// and the BRK hook on. Null when allocation fails. Not runnable before
// interp816_reset (or a load, or the owner filling the registers).
Interp816 *interp816_init(void *mem, Interp816ReadFn read, Interp816WriteFn write);
void interp816_free(Interp816 *cpu);
// Power-on state: emulation mode, 8-bit registers, I set, S = $0100, PC from
// the reset vector $00FFFC. Keeps the BRK hook switch.
void interp816_reset(Interp816 *cpu);
// Null instance is ignored.
void interp816_set_brk_hook_enabled(Interp816 *cpu, bool enabled);
// Saves or loads the 28-byte block (registers, flags, interrupt requests,
// waiting, stopped, BRK switch). `cycles` and the callbacks are not part of it.
void interp816_saveload(Interp816 *cpu, SaveLoadStream *ss);
// P byte: bit 7 N, 6 V, 5 M, 4 X, 3 D, 2 I, 1 Z, 0 C.
uint8_t interp816_getFlags(const Interp816 *cpu);
// Sets the flags from a P byte; in emulation mode forces M = X = 1 and S into
// page 1; with X = 1 clears the high bytes of X and Y.
void interp816_setFlags(Interp816 *cpu, uint8_t p);

// Internal steps, exposed for the run interface and tests: execute one
// already fetched opcode (PC points behind it; adds its extra cycles to
// `cycles`), and perform an IRQ (nmi = false) or NMI entry.
void interp816_doOpcode(Interp816 *cpu, uint8_t opcode);
void interp816_doInterrupt(Interp816 *cpu, bool nmi);

// ---- Run interface -------------------------------------------------------

// One step: nothing (stopped or waiting; returns 1), an NMI or IRQ entry
// (returns 8) or one instruction (returns its cycles).
int interp816_runOpcode(Interp816 *cpu);

// 24-bit address of the opcode being executed (set before execution).
extern uint32_t g_interp816_cur_pc;

// Process-wide counters, shared by every instance.
uint64_t interp816_insns_total(void);
uint64_t interp816_cycles_total(void);
// Counters per code page (index = bank * 256 + page); 0 above $FFFF.
uint64_t interp816_page_insns(uint32_t index);
uint64_t interp816_page_cycles(uint32_t index);
uint32_t interp816_page_count(void);

// Diagnostics (VORNAK_PHASE_MS PC sampler, VORNAK_INTERP_OPCODE_HIST timing
// histogram): print to stderr and clear.
void interp816_perf_dump(void);
void interp816_opcode_hist_dump(void);
// Forgets both switches (read again at the next step) and the samples taken,
// as a fresh process starts.
void interp816_reset_diag_switches(void);

}  // extern "C"
