/*
 * Decodes a guest CPU access by bank and address: work RAM first, then the register space below
 * $6000 in banks with bit 6 clear, then the cartridge, where cart_row picks coprocessor, SRAM,
 * open bus or ROM. Reads and writes follow the same order and keep cpu->open_bus at the last byte
 * transferred, which open-bus reads then return. The paced variants charge the region's time to
 * master_clock before calling the plain ones. RomPtr and the Indir helpers hand out host pointers
 * instead, skipping the store hooks and the open-bus latch. A ROM lookup that finds nothing sets
 * g_fail but still yields readable memory.
 */
#include "runtime/cpu_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/common_rtl.h"
#include "runtime/interp816.h"
#include "runtime/register_router.h"
#include "runtime/write_log.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/cx4.h"
#include "snes/sdd1.h"
#include "snes/snes.h"

// Weak references: absent, they read as null.
extern "C" {
// The game module's debug hooks: the game module defines them, and unit
// tests of the bus link without one.
void debug_on_wram_write_byte(uint32_t offset, uint8_t prev, uint8_t val) __attribute__((weak));
void debug_on_wram_write_word(uint32_t offset, uint16_t prev, uint16_t val) __attribute__((weak));
}

extern "C" {

CpuState g_cpu;
uint8_t g_ram[kWramSize];
// Null until an image is loaded; rom_base then substitutes the zero block, so go through it rather
// than using this directly.
uint8_t *g_rom;
uint8_t *g_sram;
// cpu_sram_offset uses size - 1 as a bit mask, so this has to be a power of two; 0 means no SRAM.
uint32_t g_sram_size;
uint8_t g_memsel;
uint64_t g_main_cpu_cycles_estimate;
uint64_t g_apu_pace_cycles_estimate;
// Latches at the first off-rails ROM pointer; while it is set, off_rails returns at once and
// reports nothing more.
bool g_fail;
const char *g_last_recomp_func = "(none)";
CpuStageWindowStoreHook g_stage_window_store_hook;

}  // extern "C"

namespace {

// What ROM pointers see when no ROM image is loaded: zero bytes, enough for
// any multi-byte reader.
uint8_t s_no_rom[64];

inline Cart *bus_cart() { return g_snes ? g_snes->cart : nullptr; }

inline uint8_t *rom_base() { return g_rom ? g_rom : s_no_rom; }

inline bool in_window_6000(uint16_t addr) { return addr >= 0x6000 && addr < 0x8000; }

// Judges the first character alone: unset, empty, "0" and "01" all count as off, "1" and "yes" as
// on.
int env_flag_nonzero(const char *name) {
  const char *v = getenv(name);
  return (v && v[0] && v[0] != '0') ? 1 : 0;
}

int s_offrails_report = -1;  // VORNAK_OFFRAILS_STDERR: -1 not read yet

void off_rails(uint32_t addr24) {
  if (g_fail) return;
  if (s_offrails_report < 0) s_offrails_report = env_flag_nonzero("VORNAK_OFFRAILS_STDERR");
  if (s_offrails_report) {
    fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
            addr24 & 0xFFFFFF, g_cpu.PB, g_cpu.DB, g_cpu.S,
            g_last_recomp_func ? g_last_recomp_func : "<none>", cpu_interp_current_pc() & 0xFFFFFF);
  }
  // Set even when reporting is off, since the variable controls the message and not the stop.
  g_fail = true;
}

// CX4 data RAM for $6000-$7FFF of a bank with bit 6 clear, else the ROM map.
uint8_t *cart_map_ptr(Cart *cart, uint8_t bank, uint16_t addr) {
  if (cart->type == kCartCx4 && in_window_6000(addr) && !(bank & 0x40)) {
    // A null from the coprocessor is not final: the lookup falls through to the ordinary ROM map.
    if (uint8_t *p = cx4_ram_ptr(cart->cx4, addr)) return p;
  }
  return cart_getRomPtr(cart, bank, addr);
}

// Called once per decoded access, so a word costs the same 256 as a byte. An access to $2140
// raises both estimates, one to $4210 just the main one.
inline void note_reg_access(uint16_t addr) {
  g_main_cpu_cycles_estimate += kRegAccessEstimate;
  if (addr >= 0x2140 && addr <= 0x217F) g_apu_pace_cycles_estimate += kRegAccessEstimate;
}

// Hooks after a store to bank $7E or the low mirror.
inline void wram_store_hooks8(uint16_t addr, uint8_t prev, uint8_t val) {
  if (g_stage_window_store_hook && addr >= 0x1E72 && addr <= 0x1E79)
    g_stage_window_store_hook(addr, cpu_interp_current_pc());
  // The hook is a weak symbol, so its address has to be tested before the call.
  if (debug_on_wram_write_byte) debug_on_wram_write_byte(addr, prev, val);
}

inline void wram_store_hooks16(uint16_t addr, uint16_t prev, uint16_t val) {
  // Starts one byte below the window because a word stored at $1E71 also changes $1E72. The hook
  // receives the start address of the store, here $1E71.
  if (g_stage_window_store_hook && addr >= 0x1E71 && addr <= 0x1E79) {
    uint32_t pc = cpu_interp_current_pc();
    g_stage_window_store_hook(addr, pc);
    // Words at these two addresses report both bytes: a store to $1E74 calls the hook with $1E74
    // and then $1E75, under the same pc.
    if (addr == 0x1E74 || addr == 0x1E78) g_stage_window_store_hook((uint16_t)(addr + 1), pc);
  }
  if (debug_on_wram_write_word) debug_on_wram_write_word(addr, prev, val);
}

// Goes through RomPtr, so reading an unmapped address also trips g_fail.
inline uint8_t rom_byte(uint8_t bank, uint16_t addr) {
  return *RomPtr(((uint32_t)bank << 16) | addr);
}

// Which cartridge row of the decoding table a non-WRAM, non-register
// address takes.
enum CartRow { kRowCart, kRowCartWindow, kRowSram, kRowOpenBus, kRowRom };

// The order of the tests is the priority of the mappings. *sram_off is written for kRowSram alone,
// and both cart rows are returned only when cart is non-null, so callers may dereference it there.
inline CartRow cart_row(Cart *cart, uint8_t bank, uint16_t addr, int32_t *sram_off) {
  if (cart) {
    uint8_t t = cart->type;
    // These boards answer for everything outside work RAM and registers, their RAM included, so
    // cpu_sram_offset is never consulted for them.
    if (t == kCartSuperFx || t == kCartSa1) return kRowCart;
    // An armed S-DD1 stream answers reads of its source address.
    if (t == kCartSdd1 && bank >= 0xC0 && addr >= 0x8000 && sdd1_cpu_stream_armed(cart->sdd1)) return kRowCart;
    // Coprocessor windows are tested before SRAM and ROM, which would otherwise claim the same
    // addresses.
    if (t == kCartCx4 && in_window_6000(addr) && !(bank & 0x40)) return kRowCartWindow;
    if ((t == kCartDsp1 || t == kCartDsp1HiRom) && cart_dsp1_register(cart, bank, addr) >= 0) return kRowCartWindow;
  }
  int32_t off = cpu_sram_offset(bank, addr);
  if (off >= 0) {
    *sram_off = off;
    return kRowSram;
  }
  if (cart && cart->type == kCartLoRom && !(bank & 0x40) && in_window_6000(addr)) return kRowOpenBus;
  return kRowRom;
}

// A 16-bit access that starts in a coprocessor window stays there for its
// second byte unless the window ends under it.
inline bool same_window(Cart *cart, uint8_t bank, uint16_t addr) {
  int32_t off = -1;
  // Address $FFFF is excluded because its second byte wraps to $0000 of the bank. For a CX4 word
  // at $00:7FFF the next byte, $8000, is ROM, so this gives false and the caller decodes that byte
  // afresh.
  return addr != 0xFFFF && cart_row(cart, bank, (uint16_t)(addr + 1), &off) == kRowCartWindow;
}

}  // namespace

extern "C" {

void cpu_offrails_reset(void) {
  g_fail = false;
  s_offrails_report = -1;
}

void cpu_state_init(CpuState *cpu, uint8_t *ram) {
  cpu->A = cpu->X = cpu->Y = cpu->D = 0;
  cpu->DB = cpu->PB = 0;
  cpu->host_return_valid = 0;
  cpu->S = 0x01FF;
  // $34 is M ($20), X ($10) and I ($04), matching the mirrors set below; change both together. E
  // has no bit in P.
  cpu->P = 0x34;
  cpu->m = 1;
  cpu->x = 1;
  cpu->e = 1;
  cpu->n = cpu->v = cpu->z = cpu->c = 0;
  cpu->i = 1;
  cpu->d = 0;
  cpu->open_bus = 0;
  cpu->ram = ram;
  cpu->cycles = 0;
  cpu->master_clock = 0;
  cpu->bus_time = 0;
}

uint8_t cpu_read8(CpuState *cpu, uint8_t bank, uint16_t addr) {
  Cart *cart = bus_cart();
  // The cartridge is told of the access before decoding, so it also sees accesses that end in work
  // RAM or registers.
  if (cart) cart_note_cpu_bus(cart, bank, addr);
  uint8_t v;
  if (bank == 0x7E) {
    v = g_ram[addr];
  } else if (bank == 0x7F) {
    v = g_ram[0x10000 + addr];
  } else if (!(bank & 0x40) && addr < 0x6000) {
    if (addr < 0x2000) {
      v = g_ram[addr];
    } else {
      note_reg_access(addr);
      v = ReadRegOpenBus(addr, cpu->open_bus);
    }
  } else {
    int32_t off = -1;
    switch (cart_row(cart, bank, addr, &off)) {
      case kRowCart:
      case kRowCartWindow: v = cart_read(cart, bank, addr); break;
      case kRowSram: v = g_sram[off]; break;
      // Returns early: nothing drove the bus, so the latch keeps its old value.
      case kRowOpenBus: return cpu->open_bus;
      default: v = rom_byte(bank, addr); break;
    }
  }
  cpu->open_bus = v;
  return v;
}

uint16_t cpu_read16(CpuState *cpu, uint8_t bank, uint16_t addr) {
  Cart *cart = bus_cart();
  // Wraps within the bank: the second byte of a word at $7E:FFFF comes from $7E:0000, not from
  // $7F:0000.
  uint16_t addr1 = (uint16_t)(addr + 1);
  if (bank == 0x7E || bank == 0x7F) {
    if (cart) cart_note_cpu_bus(cart, bank, addr);
    uint32_t base = bank == 0x7F ? 0x10000 : 0;
    uint8_t lo = g_ram[base + addr], hi = g_ram[base + addr1];
    cpu->open_bus = hi;
    return (uint16_t)(lo | (hi << 8));
  }
  if (!(bank & 0x40) && addr < 0x6000) {
    if (addr < 0x2000) {
      if (cart) cart_note_cpu_bus(cart, bank, addr);
      uint8_t lo = g_ram[addr];
      uint8_t hi;
      if (addr == 0x1FFF) {
        // The low byte is on the bus when $2000 is read, so it must be latched first for cpu_read8
        // to pass on as open bus.
        cpu->open_bus = lo;
        hi = cpu_read8(cpu, bank, 0x2000);
      } else {
        hi = g_ram[addr1];
        cpu->open_bus = hi;
      }
      return (uint16_t)(lo | (hi << 8));
    }
    if (cart) cart_note_cpu_bus(cart, bank, addr);
    note_reg_access(addr);
    // The APU port range is read as one word through the router; other registers are read as two
    // separate bytes.
    if (addr >= 0x2140 && addr <= 0x217F) {
      uint16_t v = ReadRegWord(addr);
      cpu->open_bus = (uint8_t)(v >> 8);
      return v;
    }
    uint8_t lo = ReadRegOpenBus(addr, cpu->open_bus);
    // The low byte just read serves as open bus for the high one, so the two reads cannot be
    // swapped.
    uint8_t hi = ReadRegOpenBus(addr1, lo);
    cpu->open_bus = hi;
    return (uint16_t)(lo | (hi << 8));
  }
  if (cart) cart_note_cpu_bus(cart, bank, addr);
  int32_t off = -1;
  uint8_t lo, hi;
  switch (cart_row(cart, bank, addr, &off)) {
    case kRowCart:
      lo = cart_read(cart, bank, addr);
      // Each byte is announced just before its own transfer, unlike work RAM, where one notice
      // covers the word.
      cart_note_cpu_bus(cart, bank, addr1);
      hi = cart_read(cart, bank, addr1);
      break;
    case kRowCartWindow: {
      // The type is remembered because the second byte may stay in the window only if the first
      // access left the board type unchanged; otherwise it is decoded from scratch.
      uint8_t type = cart->type;
      lo = cart_read(cart, bank, addr);
      if (cart->type == type && same_window(cart, bank, addr)) {
        cart_note_cpu_bus(cart, bank, addr1);
        hi = cart_read(cart, bank, addr1);
      } else {
        return (uint16_t)(lo | (cpu_read8(cpu, bank, addr1) << 8));
      }
      break;
    }
    case kRowSram: {
      lo = g_sram[off];
      int32_t off1 = cpu_sram_offset(bank, addr1);
      // The word runs off the end of SRAM, as at $70:7FFF on LoROM, where $70:8000 is ROM.
      // cpu_read8 latches that byte itself, hence the direct return.
      if (off1 < 0) return (uint16_t)(lo | (cpu_read8(cpu, bank, addr1) << 8));
      hi = g_sram[off1];
      break;
    }
    case kRowOpenBus: {
      // Both bytes are decoded separately since the second may be mapped: at $00:7FFF the low byte
      // is open bus and the high byte comes from ROM at $00:8000.
      uint8_t l = cpu_read8(cpu, bank, addr);
      return (uint16_t)(l | (cpu_read8(cpu, bank, addr1) << 8));
    }
    default: {
      // The image byte after the mapped one; the ROM buffer's zeroed guard
      // tail (or the no-ROM block) keeps this inside the allocation.
      const uint8_t *p = RomPtr(((uint32_t)bank << 16) | addr);
      lo = p[0];
      hi = p[1];
      break;
    }
  }
  cpu->open_bus = hi;
  return (uint16_t)(lo | (hi << 8));
}

void cpu_write8(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  // Logged before anything changes, and for dropped writes too.
  wlog_bus_write(cpu, bank, addr, value, 1);
  Cart *cart = bus_cart();
  if (cart) cart_note_cpu_bus(cart, bank, addr);
  cpu->open_bus = value;
  // Bank $7E and the low mirror share offsets into g_ram, so both use the same hooks with the
  // plain 16-bit address.
  if (bank == 0x7E || (!(bank & 0x40) && addr < 0x2000)) {
    uint8_t prev = g_ram[addr];
    g_ram[addr] = value;
    wram_store_hooks8(addr, prev, value);
    return;
  }
  if (bank == 0x7F) {
    uint32_t off = 0x10000u + addr;
    uint8_t prev = g_ram[off];
    g_ram[off] = value;
    if (debug_on_wram_write_byte) debug_on_wram_write_byte(off, prev, value);
    return;
  }
  if (!(bank & 0x40) && addr < 0x6000) {
    note_reg_access(addr);
    WriteReg(addr, value);
    return;
  }
  int32_t off = -1;
  switch (cart_row(cart, bank, addr, &off)) {
    case kRowCart:
    case kRowCartWindow: cart_write(cart, bank, addr, value); break;
    case kRowSram: g_sram[off] = value; break;
    default: break;  // open-bus window and ROM: dropped
  }
}

void cpu_write16(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  uint8_t lo = (uint8_t)value, hi = (uint8_t)(value >> 8);
  uint16_t addr1 = (uint16_t)(addr + 1);
  bool wram_bank = bank == 0x7E || bank == 0x7F;
  bool low_mirror = !wram_bank && !(bank & 0x40) && addr < 0x2000;
  // A word that leaves work RAM (bank wrap, or $1FFF into the registers)
  // is two byte writes.
  if ((wram_bank && addr == 0xFFFF) || (low_mirror && addr == 0x1FFF)) {
    // Returns before the word-sized log call below, as each cpu_write8 logs its own byte.
    cpu_write8(cpu, bank, addr, lo);
    cpu_write8(cpu, bank, addr1, hi);
    return;
  }
  wlog_bus_write(cpu, bank, addr, value, 2);
  Cart *cart = bus_cart();
  if (cart) cart_note_cpu_bus(cart, bank, addr);
  cpu->open_bus = hi;
  if (bank == 0x7E || low_mirror) {
    // The split above has removed $FFFF and $1FFF, so addr1 is the adjacent byte here. The old
    // word is taken before the store because the hooks need it.
    uint16_t prev = (uint16_t)(g_ram[addr] | (g_ram[addr1] << 8));
    g_ram[addr] = lo;
    g_ram[addr1] = hi;
    wram_store_hooks16(addr, prev, value);
    return;
  }
  if (bank == 0x7F) {
    uint32_t off = 0x10000u + addr;
    uint16_t prev = (uint16_t)(g_ram[off] | (g_ram[off + 1] << 8));
    g_ram[off] = lo;
    g_ram[off + 1] = hi;
    if (debug_on_wram_write_word) debug_on_wram_write_word(off, prev, value);
    return;
  }
  if (!(bank & 0x40) && addr < 0x6000) {
    note_reg_access(addr);
    WriteRegWord(addr, value);
    cpu->open_bus = hi;
    return;
  }
  int32_t off = -1;
  switch (cart_row(cart, bank, addr, &off)) {
    case kRowCart:
      cart_write(cart, bank, addr, lo);
      cart_note_cpu_bus(cart, bank, addr1);
      cart_write(cart, bank, addr1, hi);
      break;
    case kRowCartWindow: {
      uint8_t type = cart->type;
      cart_write(cart, bank, addr, lo);
      // Same rule as in cpu_read16: the high byte stays in the window only if the board type still
      // matches and the next address still decodes there.
      if (cart->type == type && same_window(cart, bank, addr)) {
        cart_note_cpu_bus(cart, bank, addr1);
        cart_write(cart, bank, addr1, hi);
      } else {
        cpu_write8(cpu, bank, addr1, hi);
      }
      break;
    }
    case kRowSram: {
      g_sram[off] = lo;
      int32_t off1 = cpu_sram_offset(bank, addr1);
      // The high byte has left SRAM, so cpu_write8 routes it, which also logs it as a write of its
      // own.
      if (off1 < 0)
        cpu_write8(cpu, bank, addr1, hi);
      else
        g_sram[off1] = hi;
      break;
    }
    default: break;  // open-bus window and ROM: dropped
  }
  cpu->open_bus = hi;
}

// g_memsel speeds up $80-$BF from $8000 and all of $C0-$FF: with it set, $80:8000 costs 6 while
// $00:8000 stays at 8.
uint32_t cpu_region_speed(uint32_t addr24) {
  uint8_t bank = (uint8_t)(addr24 >> 16);
  uint16_t addr = (uint16_t)addr24;
  if (bank >= 0x40 && bank < 0x80) return 8;
  if (bank >= 0xC0) return g_memsel ? 6 : 8;
  if (addr >= 0x8000) return (bank >= 0x80 && g_memsel) ? 6 : 8;
  if (addr < 0x2000) return 8;
  if (addr < 0x4000) return 6;
  if (addr < 0x4200) return 12;
  if (addr < 0x6000) return 6;
  return 8;
}

// `kind` must be a string literal, since it is pasted into the format. Each use reads the variable
// once and keeps the answer; any value turns logging on, even "0".
#define PACE_LOG(kind, bank, addr, sp)                                                       \
  do {                                                                                       \
    static const bool log_on = getenv("VORNAK_PACELOG") != nullptr;                          \
    if (__builtin_expect(log_on, 0))                                                         \
      fprintf(stderr, "[pace] f=%d " kind " b=$%02X a=$%04X sp=%u\n", cpu_current_frame(),   \
              (unsigned)(bank), (unsigned)(addr), (unsigned)(sp));                           \
  } while (0)

static inline uint32_t speed_at(uint8_t bank, uint16_t addr) {
  return cpu_region_speed(((uint32_t)bank << 16) | addr);
}

uint8_t cpu_read8_paced(CpuState *cpu, uint8_t bank, uint16_t addr) {
  uint32_t sp = speed_at(bank, addr);
  // The clock moves before the access, so whatever reads master_clock during it finds this access
  // already charged.
  cpu->master_clock += sp;
  PACE_LOG("r8", bank, addr, sp);
  return cpu_read8(cpu, bank, addr);
}

uint16_t cpu_read16_paced(CpuState *cpu, uint8_t bank, uint16_t addr) {
  // Each byte is priced at its own address: a word at $00:1FFF costs 8 + 6 = 14. The second
  // address wraps within the bank, as in cpu_read16.
  uint32_t sp = speed_at(bank, addr) + speed_at(bank, (uint16_t)(addr + 1));
  cpu->master_clock += sp;
  PACE_LOG("r16", bank, addr, sp);
  return cpu_read16(cpu, bank, addr);
}

void cpu_write8_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  uint32_t sp = speed_at(bank, addr);
  cpu->master_clock += sp;
  PACE_LOG("w8", bank, addr, sp);
  cpu_write8(cpu, bank, addr, value);
}

void cpu_write16_paced(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  uint32_t sp = speed_at(bank, addr) + speed_at(bank, (uint16_t)(addr + 1));
  cpu->master_clock += sp;
  PACE_LOG("w16", bank, addr, sp);
  cpu_write16(cpu, bank, addr, value);
}

int32_t cpu_sram_offset(uint8_t bank, uint16_t addr) {
  Cart *cart = bus_cart();
  if (!g_sram_size || !g_sram || !cart) return -1;
  uint32_t mask = g_sram_size - 1;
  // LoROM SRAM window; DSP-1 LoROM and CX4 boards map their battery RAM
  // there as the cartridge does.
  auto lorom_window = [&]() -> int32_t {
    const uint8_t b = bank & 0x7F;
    // Banks $F0-$FD mirror $70-$7D. Bank $71, address $0123 gives $8123, which an 8 KiB SRAM (mask
    // $1FFF) folds to $0123.
    if (b >= 0x70 && b <= 0x7D && addr < 0x8000) return (int32_t)((((uint32_t)(bank & 0x0F) << 15) | addr) & mask);
    return -1;
  };
  switch (cart->type) {
    case kCartLoRom:
    case kCartCx4: return lorom_window();
    case kCartSdd1:  // banks $F0-$FF are MMC ROM on this board
      return bank < 0x80 ? lorom_window() : -1;
    case kCartDsp1:
    case kCartDsp1HiRom:
      // Matches banks $20-$3F and $A0-$BF. The bank does not enter the offset, so all of them show
      // the same 8 KiB.
      if (in_window_6000(addr) && (bank & 0x60) == 0x20) return (int32_t)((addr & 0x1FFFu) & mask);
      return cart->type == kCartDsp1 ? lorom_window() : -1;
    case kCartHiRom:
      // Each bank adds 8 KiB: $21:6010 gives $42010, which a 32 KiB SRAM (mask $7FFF) folds to
      // $2010.
      if (!(bank & 0x40) && in_window_6000(addr))
        return (int32_t)((((uint32_t)(bank & 0x3F) << 13) | (addr & 0x1FFFu)) & mask);
      return -1;
    default: return -1;
  }
}

uint8_t *RomPtr(uint32_t addr24) {
  addr24 &= 0xFFFFFF;
  uint8_t bank = (uint8_t)(addr24 >> 16);
  uint16_t addr = (uint16_t)addr24;
  if (Cart *cart = bus_cart()) {
    uint8_t *p = cart_map_ptr(cart, bank, addr);
    if (bank == 0x7E || bank == 0x7F) {
      // A work RAM bank is no place for a ROM pointer, so g_fail is set even if the cartridge
      // returned a mapping.
      off_rails(addr24);
      return p ? p : rom_base();
    }
    if (p) return p;
  }
  off_rails(addr24);
  return rom_base();
}

uint8_t *SnesRomPtr(uint32_t addr24) { return RomPtr(addr24); }

// Work RAM for banks $7E/$7F and the low mirror of every other bank,
// else the cartridge's map (null when unmapped).
static uint8_t *indirect_target(uint32_t sum, bool *mapped) {
  uint8_t bank = (uint8_t)(sum >> 16);
  uint16_t addr = (uint16_t)sum;
  *mapped = true;
  // Masking to 17 bits puts bank $7E at 0 and bank $7F at $10000.
  if (bank == 0x7E || bank == 0x7F) return g_ram + (sum & 0x1FFFF);
  if (addr < 0x2000) return g_ram + addr;
  *mapped = false;
  return nullptr;
}

uint8_t *IndirPtrDB(uint8_t dp, uint16_t offs) {
  uint16_t ptr = (uint16_t)(g_ram[dp] | (g_ram[dp + 1] << 8));
  uint8_t db = g_snes_cpu ? g_snes_cpu->db : g_cpu.DB;
  // The offset carries into the bank: data bank $7E, pointer $FFF0 and offset $20 give $7F:0010.
  // The sum wraps at 24 bits.
  uint32_t sum = ((((uint32_t)db << 16) | ptr) + offs) & 0xFFFFFF;
  bool ram;
  uint8_t *p = indirect_target(sum, &ram);
  return ram ? p : RomPtr(sum);
}

uint8_t *IndirPtr_Slow(const uint8_t *long_ptr, uint16_t offs) {
  uint32_t base = (uint32_t)long_ptr[0] | ((uint32_t)long_ptr[1] << 8) | ((uint32_t)long_ptr[2] << 16);
  uint32_t sum = (base + offs) & 0xFFFFFF;
  bool ram;
  uint8_t *p = indirect_target(sum, &ram);
  if (ram) return p;
  if (Cart *cart = bus_cart()) {
    if (uint8_t *q = cart_map_ptr(cart, (uint8_t)(sum >> 16), (uint16_t)sum)) return q;
  }
  off_rails(sum);
  return rom_base();
}

void SnesEnterNativeMode(void) {
  // Acts on the machine's Cpu, not on g_cpu, and does nothing when there is none.
  Cpu *c = g_snes_cpu;
  if (!c) return;
  c->e = 0;
  c->sp = 0x01FF;
  c->dp = 0;
  c->i = 1;
  c->d = 0;
  // Clearing both flags selects 16-bit index registers and accumulator.
  c->xf = 0;
  c->mf = 0;
}

void MemCpy(void *dst, const void *src, int32_t len) {
  // A zero or negative length copies nothing; without the test a negative one would become a huge
  // size_t. The blocks must not overlap.
  if (len > 0) memcpy(dst, src, (size_t)len);
}

int Unreachable(void) {
  fputs("Unreachable!", stdout);
  g_ram[0x1FFFF] = 1;
  return 0;
}

void cpu_dbg_funcname(const char *name) { (void)name; }

void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook hook) {
  g_stage_window_store_hook = hook;
}

}  // extern "C"

uint32_t cpu_interp_current_pc(void) { return g_interp816_cur_pc; }

int32_t cpu_current_frame(void) { return snes_frame_counter; }
