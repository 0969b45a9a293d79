/*
 * Maps a guest program address to a translated function, or passes it to the interpreter when none
 * may run. A binary search finds the address's row, the live M and X flags pick one of its four
 * variants, and targets in work RAM must also match a hash of the bytes they were translated from.
 * Failing that, the same ROM byte seen through the other half of the bank space is tried. The
 * selected program decides which tables are searched, and the entry points differ mainly in stack
 * handling and in what a miss does.
 */
#include "runtime/common_cpu_inf.h"

#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "snes/cart.h"
#include "snes/snes.h"

extern "C" {
uint64_t g_dispatch_found1;
uint64_t g_dispatch_found0;
}

namespace {

const DispatchEntry *s_table;  // null: the linked tables
uint32_t s_count;
// The linked tables' rows as start-up checked them against the loaded ROM
// (null: the linked table as it is).
const DispatchEntry *s_linked_rows;
uint32_t s_linked_count;
const RamGuard *s_guards;
uint32_t s_guard_count;
// Gives a table pointer that is not null but has no rows, so that "nothing translated" differs
// from "use the linked table".
const DispatchEntry s_empty_table[1] = {};

// Rate limit of the RAM-guard messages: 32 rows shared by both messages.
constexpr int kRateRows = 32;
struct RateRow {
  uint32_t pc;
  uint64_t hits;
};
RateRow s_rate[kRateRows];
int s_rate_fill;

inline void current_table(const DispatchEntry **t, uint32_t *n) {
  // A selected program wins over the checked linked rows, which in turn win over the linked table
  // itself.
  if (s_table) {
    *t = s_table;
    *n = s_count;
  } else if (s_linked_rows) {
    *t = s_linked_rows;
    *n = s_linked_count;
  } else {
    *t = g_dispatch_table;
    *n = g_dispatch_table_count;
  }
}

inline void current_guards(const RamGuard **g, uint32_t *n) {
  // Checked linked rows still use the linked guards; only a selected program brings its own.
  if (s_table) {
    *g = s_guards;
    *n = s_guard_count;
  } else {
    *g = g_ram_routine_guards;
    *n = g_ram_routine_guard_count;
  }
}

const DispatchEntry *find_entry(uint32_t pc) {
  const DispatchEntry *t;
  uint32_t n;
  current_table(&t, &n);
  if (!t) return nullptr;
  // The rows must be sorted by ascending pc. An empty table skips the loop and gives null.
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    uint32_t v = t[mid].pc;
    if (v == pc) return &t[mid];
    if (v < pc)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

const RamGuard *find_guard(uint32_t pc) {
  const RamGuard *g;
  uint32_t n;
  current_guards(&g, &n);
  if (!g) return nullptr;
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    uint32_t v = g[mid].pc;
    if (v == pc) return &g[mid];
    if (v < pc)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

// Dropping 17 bits leaves 0x3F for both $7E and $7F banks. The target must already be masked to 24
// bits.
inline bool is_wram_target(uint32_t target) { return (target >> 17) == (0x7E >> 1); }

// M is bit 1 and X is bit 0, so M set with X clear selects variant 2.
inline int variant_index(const CpuState *cpu) { return ((cpu->m ? 1 : 0) << 1) | (cpu->x ? 1 : 0); }

inline Cart *current_cart() { return g_snes ? g_snes->cart : nullptr; }

// FNV-1a-32 of live WRAM bytes from `pc`, wrapping inside its 64 KiB bank.
// With `bus` the reads are reported to the cartridge and left as open bus.
uint32_t wram_hash(uint32_t pc, uint32_t length, bool bus) {
  uint32_t h = 0x811C9DC5u;
  uint8_t bank = (uint8_t)(pc >> 16);
  // Bank $7F starts 0x10000 bytes into g_ram. Two bytes from $7FFFFF are read at offsets 0x1FFFF
  // and 0x10000, as the 16-bit address wraps.
  uint32_t base = (pc & 0x10000);
  uint16_t addr = (uint16_t)pc;
  Cart *cart = bus ? current_cart() : nullptr;
  for (uint32_t k = 0; k < length; k++) {
    uint16_t a = (uint16_t)(addr + k);
    uint8_t b = g_ram[base + a];
    if (bus) {
      if (cart) cart_note_cpu_bus(cart, bank, a);
      g_cpu.open_bus = b;
    }
    h ^= b;
    h *= 16777619u;
  }
  return h;
}

uint64_t rate_count(uint32_t pc) {
  for (int k = 0; k < s_rate_fill; k++)
    if (s_rate[k].pc == pc) return ++s_rate[k].hits;
  if (s_rate_fill < kRateRows) {
    s_rate[s_rate_fill].pc = pc;
    s_rate[s_rate_fill].hits = 1;
    return s_rate[s_rate_fill++].hits;
  }
  // With all 32 rows taken, further addresses share the first row's count, so its messages thin
  // out for them too.
  return ++s_rate[0].hits;
}

inline bool is_pow2(uint64_t v) { return v && !(v & (v - 1)); }

// True when the guard of a WRAM target refuses its compiled body.
bool ram_guard_blocks(uint32_t pc) {
  const RamGuard *g = find_guard(pc);
  if (g) {
    // The check reads through the bus even when it then refuses, so it changes the guest's
    // open-bus value.
    uint32_t got = wram_hash(pc, g->length, true);
    if (got == g->hash) return false;
    uint64_t n = rate_count(pc);
    if (is_pow2(n)) {
      fprintf(stderr,
              "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected "
              "FNV %08X, got %08X); running interpreter floor [x%llu]\n",
              pc, g->hash, got, (unsigned long long)n);
      fflush(stderr);
    }
    return true;
  }
  // A translated body in RAM without a guard cannot be checked against the live bytes, so it is
  // refused.
  uint64_t n = rate_count(pc);
  if (is_pow2(n)) {
    fprintf(stderr,
            "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running "
            "interpreter floor [x%llu]\n",
            pc, (unsigned long long)n);
    fflush(stderr);
  }
  return true;
}

// Usable variant of an entry for the live flags, or null.
RecompFunc usable(const DispatchEntry *e, uint32_t target, int idx, bool guard) {
  if (!e) return nullptr;
  RecompFunc fn = e->variants[idx];
  if (!fn) return nullptr;
  if (guard && is_wram_target(target) && ram_guard_blocks(target)) return nullptr;
  return fn;
}

// Exact entry, else the FastROM mirror: the function to call, or null.
RecompFunc lookup_with_mirror(CpuState *cpu, uint32_t target) {
  RecompFunc fn = _cpu_dispatch_lookup(cpu, target);
  if (fn) return fn;
  if (!dispatch_has_rom_mirror(target)) return nullptr;
  // No guard is needed here: the mirror test has already ruled out the RAM banks.
  return usable(find_entry(target ^ 0x800000), target ^ 0x800000, variant_index(cpu), false);
}

uint32_t to_interp_popped(CpuState *cpu, uint32_t target, uint32_t site, uint16_t stack_value) {
  g_dispatch_found0++;
  cpu->host_return_valid = 0;
  cpu->PB = (uint8_t)(target >> 16);
  return interp_tier_dispatch_popped_return(cpu, target, site, stack_value);
}

uint32_t abandon(CpuState *cpu, uint32_t target, uint16_t stack_value) {
  g_dispatch_found0++;
  // No row exists for the target, so the stack pointer goes back to the caller's value and nothing
  // runs.
  cpu->S = stack_value;
  cpu->PB = (uint8_t)(target >> 16);
  return 0;
}

uint32_t call_found(CpuState *cpu, RecompFunc fn, uint8_t hrv) {
  g_dispatch_found1++;
  cpu->host_return_valid = hrv;
  return fn(cpu);
}

}  // namespace

extern "C" {

void cpu_select_program(const DispatchEntry *table, uint32_t count, const RamGuard *guards,
                        uint32_t guard_count) {
  // The pointers are kept, not copied, so the tables must outlive the selection. A null table
  // clears everything and returns to the linked program.
  s_table = table;
  s_count = table ? count : 0;
  s_guards = table ? guards : nullptr;
  s_guard_count = (table && guards) ? guard_count : 0;
}

void cpu_select_interpreted_program(void) { cpu_select_program(s_empty_table, 0, nullptr, 0); }

void cpu_restrict_linked_program(const DispatchEntry *rows, uint32_t count) {
  // Rows with a count of zero become the empty table, which still hides the linked one.
  s_linked_rows = rows ? (count ? rows : s_empty_table) : nullptr;
  s_linked_count = rows ? count : 0;
}

RecompFunc _cpu_dispatch_lookup(CpuState *cpu, uint32_t target) {
  target &= 0xFFFFFF;
  return usable(find_entry(target), target, variant_index(cpu), true);
}

int dispatch_has_rom_mirror(uint32_t target) {
  // Bit 22 rules out banks $40-$7F and $C0-$FF, and the next test the lower half of a bank. What
  // remains is a pair such as $008000 and $808000.
  if (target & 0xFF400000u) return 0;
  uint16_t addr = (uint16_t)target;
  if (addr < 0x8000) return 0;
  Cart *cart = current_cart();
  if (!cart) return 1;
  uint8_t bank = (uint8_t)(target >> 16);
  uint8_t *a = cart_getRomPtr(cart, bank, addr);
  uint8_t *b = cart_getRomPtr(cart, bank ^ 0x80, addr);
  // Both banks must lead to the same byte of the image; equal contents at different offsets do not
  // count.
  return a && a == b;
}

int cpu_dispatch_has_entry(CpuState *cpu, uint32_t target) {
  // This is no pure query: for a RAM target the guard runs, with its open-bus effect, refusal
  // count and messages.
  return lookup_with_mirror(cpu, target & 0xFFFFFF) != nullptr;
}

uint32_t cpu_dispatch_pc_from(CpuState *cpu, uint32_t target, uint16_t stack_value, uint32_t site) {
  target &= 0xFFFFFF;
  int idx = variant_index(cpu);
  const DispatchEntry *e = find_entry(target);
  if (e) {
    if (RecompFunc fn = usable(e, target, idx, true)) {
      cpu->PB = (uint8_t)(target >> 16);
      return call_found(cpu, fn, 0);
    }
    // A row exists but its variant is missing or its guard refuses: the address is known code, so
    // the interpreter takes it.
    if (!dispatch_has_rom_mirror(target)) return to_interp_popped(cpu, target, site, stack_value);
  } else if (!dispatch_has_rom_mirror(target)) {
    return abandon(cpu, target, stack_value);
  }
  const DispatchEntry *me = find_entry(target ^ 0x800000);
  if (RecompFunc fn = usable(me, target ^ 0x800000, idx, false)) {
    // The program bank stays the one the guest jumped to, although the function came from the
    // mirror's row.
    cpu->PB = (uint8_t)(target >> 16);
    return call_found(cpu, fn, 0);
  }
  // A row on either side sends the target to the interpreter; with neither, the jump is abandoned.
  if (me || e) return to_interp_popped(cpu, target, site, stack_value);
  return abandon(cpu, target, stack_value);
}

uint32_t cpu_dispatch_pc(CpuState *cpu, uint32_t target, uint16_t stack_value) {
  return cpu_dispatch_pc_from(cpu, target, stack_value, 0xFFFFFF);
}

uint32_t cpu_dispatch_call_pc(CpuState *cpu, uint32_t target, uint32_t jsr_pc) {
  target &= 0xFFFFFF;
  // As JSR does, this pushes the address of its own last byte, high byte first. A call at $8000
  // stores $80 at S and $02 at S - 1. Both paths below rely on this frame.
  uint16_t ret = (uint16_t)(jsr_pc + 2);
  cpu_write8(cpu, 0, cpu->S, (uint8_t)(ret >> 8));
  cpu_write8(cpu, 0, (uint16_t)(cpu->S - 1), (uint8_t)ret);
  cpu->S = (uint16_t)(cpu->S - 2);
  if (RecompFunc fn = lookup_with_mirror(cpu, target)) return call_found(cpu, fn, 2);
  g_dispatch_found0++;
  return interp_tier_run_call(cpu, target, jsr_pc & 0xFFFFFF);
}

uint32_t cpu_dispatch_call_pc_pushed(CpuState *cpu, uint32_t target, uint32_t return_pc,
                                     uint8_t frame_size, uint32_t *final_return_pc) {
  target &= 0xFFFFFF;
  // The return address is already on the stack here. final_return_pc goes only to the interpreter,
  // so a translated call leaves it unwritten.
  if (RecompFunc fn = lookup_with_mirror(cpu, target)) return call_found(cpu, fn, frame_size);
  g_dispatch_found0++;
  return interp_tier_run_call_frame(cpu, target, return_pc & 0xFFFFFF, frame_size, final_return_pc);
}

uint32_t cpu_dispatch_pc_paired(CpuState *cpu, uint32_t target, uint8_t frame_size) {
  target &= 0xFFFFFF;
  if (RecompFunc fn = lookup_with_mirror(cpu, target)) return call_found(cpu, fn, frame_size);
  // There is no interpreter fallback: a miss is counted and gives 0, with S and PB unchanged.
  g_dispatch_found0++;
  return 0;
}

uint8_t cpu_dispatch_inline_arg_bytes(uint32_t target) {
  target &= 0xFFFFFF;
  const DispatchEntry *e = find_entry(target);
  if (!e && dispatch_has_rom_mirror(target)) e = find_entry(target ^ 0x800000);
  return e ? e->inline_arg_bytes : 0;
}

const char *cpu_dispatch_entry_reason(uint32_t target, int variant_index_arg) {
  target &= 0xFFFFFF;
  const DispatchEntry *e = find_entry(target);
  if (!e && dispatch_has_rom_mirror(target)) e = find_entry(target ^ 0x800000);
  if (!e) return "missing_entry";
  if (!e->variants[variant_index_arg & 3]) return "missing_exact_variant";
  if (!is_wram_target(target)) return "compiled_entry_available_check_policy";
  const RamGuard *g = find_guard(target);
  if (!g) return "ram_guard_missing";
  // Hashed without bus reporting, so asking for a reason does not disturb the running guest.
  if (wram_hash(target, g->length, false) != g->hash) return "ram_guard_mismatch";
  return "compiled_entry_available_check_policy";
}

int cpu_aot_rom_mapping_matches(uint32_t target, uint32_t image_offset, int n) {
  if (n < 1 || n > 4) return 0;
  Cart *cart = current_cart();
  if (!cart || !cart->rom || !cart->rom_length) return 0;
  // Written as a subtraction so that a large image_offset cannot overflow the sum.
  if (image_offset >= cart->rom_length || cart->rom_length - image_offset < (uint32_t)n) return 0;
  uint8_t bank = (uint8_t)(target >> 16);
  for (int k = 0; k < n; k++) {
    uint8_t *p = cart_getRomPtr(cart, bank, (uint16_t)(target + k));
    if (p != cart->rom + image_offset + k) return 0;
  }
  return 1;
}

// Only the fill count matters, since rows are rewritten when they are taken again.
void cpu_ram_guard_reports_reset(void) { s_rate_fill = 0; }

void cpu_dispatch_found_totals(uint64_t *hits, uint64_t *misses) {
  if (hits) *hits = g_dispatch_found1;
  if (misses) *misses = g_dispatch_found0;
}

int cpu_dispatch_log_count(void) { return 0; }

const void *cpu_dispatch_log_at(int index) {
  (void)index;
  return nullptr;
}

void CpuDispatchLogDumpJson(FILE *f) {
  // The text ends in a comma, so the caller must write another member after it.
  if (f) fprintf(f, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}

}  // extern "C"
