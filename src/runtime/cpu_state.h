// The 65C816 register file that generated code and the interpreter share,
// and the bus through which both reach guest memory: work RAM, the register
// space (handed to the register router), cartridge coprocessors, SRAM and
// the ROM image.
#pragma once
#include <cstddef>
#include <cstdint>


struct CpuState {
  uint16_t A;  // both halves; in 8-bit mode the low byte is the accumulator
  uint16_t X;
  uint16_t Y;
  uint16_t S;
  uint16_t D;
  uint8_t DB;
  uint8_t PB;
  // Size of the return address the caller pushed before entering the current
  // function: 2 (JSR), 3 (JSL), 0 none; 1 is a legacy marker.
  uint8_t host_return_valid;
  uint8_t P;  // packed status; the mirrors below are the live flags
  // Flag mirrors, one 0/1 byte each, in this order.
  uint8_t m;
  uint8_t x;
  uint8_t e;
  uint8_t n;
  uint8_t v;
  uint8_t z;
  uint8_t c;
  uint8_t i;
  uint8_t d;
  uint8_t open_bus;  // last byte that crossed the data bus
  uint8_t *ram;      // the 128 KiB work RAM
  uint64_t cycles;        // CPU cycles charged by generated code
  uint64_t master_clock;  // guest master clock (master cycles)
  uint64_t bus_time;      // master clock at the start of the current block
};

// The status byte rebuilt from the flag mirrors (the mirrors are the live
// flags; P may be stale between instructions that rebuild it).
inline uint8_t cpu_state_pack_p(const CpuState *c) {
  return (uint8_t)((c->n ? 0x80 : 0) | (c->v ? 0x40 : 0) | (c->m ? 0x20 : 0) | (c->x ? 0x10 : 0) |
                   (c->d ? 0x08 : 0) | (c->i ? 0x04 : 0) | (c->z ? 0x02 : 0) | (c->c ? 0x01 : 0));
}
static_assert(offsetof(CpuState, DB) == 10 && offsetof(CpuState, host_return_valid) == 12 &&
                  offsetof(CpuState, m) == 14 && offsetof(CpuState, d) == 22 &&
                  offsetof(CpuState, open_bus) == 23,
              "CpuState byte fields in their fixed order");
static_assert(sizeof(CpuState) == 56, "CpuState is 56 bytes");

constexpr uint32_t kWramSize = 0x20000;  // bank $7E at 0, bank $7F at $10000

// Store hook for the WRAM window $1E72-$1E79: (address, interpreter pc24).
typedef void (*CpuStageWindowStoreHook)(uint16_t addr, uint32_t pc24);

extern "C" {

extern CpuState g_cpu;
extern uint8_t g_ram[kWramSize];
extern uint8_t *g_rom;
extern uint8_t *g_sram;
extern uint32_t g_sram_size;
extern uint8_t g_memsel;
extern uint64_t g_main_cpu_cycles_estimate;
// What a register access adds to the cycle estimates (every decoded
// register access, and the bridge's direct $3030 read in the Super FX wait
// loop).
constexpr uint64_t kRegAccessEstimate = 256;
extern uint64_t g_apu_pace_cycles_estimate;
extern bool g_fail;
// Clears an off-rails stop (g_fail) and forgets VORNAK_OFFRAILS_STDERR,
// read once per process at the first one (tests).
void cpu_offrails_reset(void);
extern const char *g_last_recomp_func;
extern CpuStageWindowStoreHook g_stage_window_store_hook;

// A = X = Y = D = DB = PB = 0, S = $01FF, P = $34 with M, X, E and I set,
// open bus 0, counters 0, work RAM pointer = `ram`.
void cpu_state_init(CpuState *cpu, uint8_t *ram);

uint8_t cpu_read8(CpuState *cpu, uint8_t bank, uint16_t addr);
uint16_t cpu_read16(CpuState *cpu, uint8_t bank, uint16_t addr);
void cpu_write8(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value);

// As above, after adding the access time of the region to the master clock.
uint8_t cpu_read8_paced(CpuState *cpu, uint8_t bank, uint16_t addr);
uint16_t cpu_read16_paced(CpuState *cpu, uint8_t bank, uint16_t addr);
void cpu_write8_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value);

// Master cycles (6, 8 or 12) of one access at a 24-bit address.
uint32_t cpu_region_speed(uint32_t addr24);
// SRAM byte offset of a guest address, or -1 when it is not SRAM.
int32_t cpu_sram_offset(uint8_t bank, uint16_t addr);

// Host pointer to the byte at a 24-bit ROM address; never null. Without a
// ROM image it points at a block of zero bytes.
uint8_t *RomPtr(uint32_t addr24);
uint8_t *SnesRomPtr(uint32_t addr24);
// (dp),Y-style pointer: 16-bit pointer from WRAM dp/dp+1, data bank of the
// machine's Cpu above it, plus `offs` as a 24-bit sum.
uint8_t *IndirPtrDB(uint8_t dp, uint16_t offs);
// The same for a 3-byte guest long pointer (address low, high, bank).
uint8_t *IndirPtr_Slow(const uint8_t *long_ptr, uint16_t offs);

void SnesEnterNativeMode(void);
void MemCpy(void *dst, const void *src, int32_t len);
// Prints "Unreachable!", marks WRAM $7F:FFFF with 1 and returns 0.
int Unreachable(void);
void cpu_dbg_funcname(const char *name);
void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook hook);

}  // extern "C"

// The machine globals g_snes and g_snes_cpu are declared in snes/snes.h and
// snes/cpu.h.

// The interpreter's current 24-bit pc and the frame counter, for reports
// (0 when the interpreter or the frame runner is not part of the program).
uint32_t cpu_interp_current_pc(void);
int32_t cpu_current_frame(void);
