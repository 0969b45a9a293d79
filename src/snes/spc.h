// The SPC700 core: an instruction-at-a-time interpreter. spc_runOpcode runs
// one whole instruction and returns its cycle count; the APU step lets that
// many cycles pass before the next one. Every memory access goes through
// the APU's bus (apu_cpuRead / apu_cpuWrite), so the I/O registers at
// $F0-$FF see every read and write, including the read a store makes of its
// destination before writing it.
#pragma once
#include <cstddef>
#include <cstdint>

struct Apu;
struct SaveLoadStream;

constexpr size_t kSpcSnapshotBytes = 15;

struct Spc {
  Apu *apu;
  uint8_t a, x, y, sp;  // stack at $0100 + sp
  uint16_t pc;
  // PSW flags, one byte each (0/1).
  uint8_t c, z, v, n, i, h, p, b;
  uint8_t stopped;     // set by SLEEP or STOP
  uint8_t cyclesUsed;  // cycle count of the instruction being executed
};

extern "C" {

Spc *spc_init(Apu *apu);
void spc_free(Spc *spc);
// Registers and flags 0, pc from the reset vector at $FFFE.
void spc_reset(Spc *spc);
// a, x, y, sp, pc (little-endian), c, z, v, n, i, h, p, b, stopped.
void spc_saveload(Spc *spc, SaveLoadStream *ss);
// Runs one instruction; returns its cycles (1 while stopped).
uint8_t spc_runOpcode(Spc *spc);
// Runs instructions back to back from the APU's current cycle: the first
// always, then another while the cycles used so far are at most `last` (the
// latest offset at which one may begin) and the core is not stopped. While
// each runs, the APU's apuCycles holds its first cycle; afterwards apuCycles
// is back at the start. Returns the cycles used. Call it with the core
// running.
uint32_t spc_runStretch(Spc *spc, uint32_t last);

// Timer polling: at pc the core waits in "MOV A/X/Y,$FD-$FF; BEQ" back to
// that MOV, a loop that changes nothing while the timer's counter reads 0.
// Returns the timer (0-2) it polls and its cycles per pass in *cycles, or
// -1 (also while the instruction trace is on).
int spc_pollLoopTimer(const Spc *spc, uint32_t *cycles);
// The state after one or more passes of that loop that read 0: the register
// and N, Z as the MOV leaves them, pc back at the MOV.
void spc_pollLoopPassed(Spc *spc);

// Port polling: at pc the core waits in "CMP $F4-$F7,#imm; BNE" back to the
// CMP, or in "MOV A/X/Y,$F4-$F7; BNE or BEQ" back to the MOV, and the port's
// present value keeps it there: each pass reads the port and changes nothing
// but the flags (and the MOV's register) while the port keeps that value.
// Returns the port (0-3) and the cycles per pass in *cycles, or -1 (also
// while the instruction trace is on).
int spc_pollLoopPort(const Spc *spc, uint32_t *cycles);
// The state after one or more passes of that loop: the register and flags as
// the last pass leaves them, pc back at the loop's first instruction.
void spc_pollLoopPortPassed(Spc *spc);

// PSW as pushed: N V P B H I Z C from bit 7 down.
uint8_t spc_getPsw(const Spc *spc);
void spc_setPsw(Spc *spc, uint8_t psw);

// Memory-to-memory ADC and SBC: read src, read dst, write the result to dst.
void spc_adcm(Spc *spc, uint16_t dst, uint16_t src);
void spc_sbcm(Spc *spc, uint16_t dst, uint16_t src);

// Base cycle count of an opcode (a taken conditional branch adds 2).
uint8_t spc_opcodeCycles(uint8_t opcode);

// Drops the instruction trace (VORNAK_SPC_TRACE, read once per process) and
// its switch, so the next instruction reads the variable again (tests).
void spc_traceReset(void);

}  // extern "C"
