// Generated programs: the sorted dispatch table that maps guest entry
// addresses to generated functions per M/X variant, the guards of generated
// code that runs from work RAM, and the registry of program modules that
// carry these tables.
#pragma once
#include <cstddef>
#include <cstdint>

struct CpuState;

// A generated function: 0 normal return, n > 0 drop n more caller levels,
// 0x40000000 a yield-unwind in progress.
typedef uint32_t (*RecompFunc)(CpuState *cpu);

// One row of a dispatch table; rows sorted by ascending pc, pcs unique.
struct DispatchEntry {
  uint32_t pc;             // 24-bit guest entry address
  RecompFunc variants[4];  // indexed (M << 1) | X; null when absent
  uint8_t inline_arg_bytes;
};
static_assert(sizeof(DispatchEntry) == 48, "DispatchEntry is 48 bytes");

// Guard of generated code whose guest bytes live in work RAM.
struct RamGuard {
  uint32_t pc;      // 24-bit WRAM address ($7E0000-$7FFFFF)
  uint32_t length;  // bytes covered
  uint32_t hash;    // FNV-1a-32 of those bytes when the code was generated
};
static_assert(sizeof(RamGuard) == 12, "RamGuard is 12 bytes");

// The ROM bytes one dispatch row's code was translated from: guest address
// ranges and the CRC-32 of their bytes in order.
struct SourceRange {
  uint32_t pc;      // 24-bit guest address of the first byte
  uint32_t length;  // bytes, all in the bank of pc
};
struct DispatchSource {
  uint32_t pc;      // the row's guest entry address
  uint32_t crc32;   // CRC-32 of the bytes of all ranges, in order
  const SourceRange *ranges;
  uint32_t range_count;
};

struct ProgramModule {
  const char *id;
  const char *description;
  const DispatchEntry *dispatch;
  uint32_t dispatch_count;
  const RamGuard *ram_guards;
  uint32_t ram_guard_count;
  uint32_t rom_size;        // 0 accepts any size
  uint64_t rom_sha256[4];   // 32 digest bytes in digest order
  const char *program_digest;
  const char *build_digest;
  // One source record per dispatch row, same order (null: the rows are not
  // checked against the loaded ROM), and one flag per row that start-up
  // clears where the loaded ROM does not hold the row's bytes (generated
  // code tests it before calling another routine directly).
  const DispatchSource *sources;
  uint32_t source_count;
  uint8_t *dispatch_live;
};
static_assert(sizeof(ProgramModule) == 120, "ProgramModule is 120 bytes");

constexpr uint32_t kProgramModuleMax = 16;

extern "C" {

// The game module's linked tables, searched while no module is selected.
extern const DispatchEntry g_dispatch_table[];
extern const uint32_t g_dispatch_table_count;
extern const RamGuard g_ram_routine_guards[];
extern const uint32_t g_ram_routine_guard_count;

// 1 when added; 0 (with a message on stderr) for a module without id, a
// duplicate id or a full registry.
int snes_program_module_register(const ProgramModule *module);
// Removes a module registered at run time (its kept rows too; an active one
// hands over to the linked tables), so a test can add it again (tests).
void snes_program_module_unregister(const ProgramModule *module);
uint32_t snes_program_module_count(void);
const ProgramModule *snes_program_module_at(uint32_t index);
const ProgramModule *snes_program_module_find(const char *id);
// 1 when the size matches (or the module accepts any) and the SHA-256 of the
// bytes equals the module's digest.
int snes_program_module_rom_matches(const ProgramModule *module, const uint8_t *data, size_t size);
// Makes the module active and installs its tables; null returns to the
// linked tables.
void snes_program_module_select(const ProgramModule *module);
const ProgramModule *snes_program_module_active(void);
// Compares the source bytes of every row with the loaded cartridge, read
// through its ROM map. A row whose bytes differ (or lie outside the ROM) is
// left out of dispatch and its live flag cleared, so its guest code runs in
// the interpreter; the other rows stay. Returns the number of rows left out
// (0 for a module without source records).
uint32_t snes_program_module_check_rom(const ProgramModule *module);

}  // extern "C"
