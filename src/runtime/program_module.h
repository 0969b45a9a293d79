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
};
static_assert(sizeof(ProgramModule) == 96, "ProgramModule is 96 bytes");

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

}  // extern "C"
