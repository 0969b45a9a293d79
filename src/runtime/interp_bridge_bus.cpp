// The interpreter bridge's bus callbacks: route every interpreted access to
// the CPU bus, time it for the master clock, keep the APU in step around
// APU-port traffic, serve LoROM program bytes directly, and maintain the
// progress counters and the small cache of register values from which the
// run core judges whether the guest is only spinning. Also the APU flush
// and the cooperative yield of the poll gates.
#include <cstdio>
#include <cstring>

#include "host/apu_lock.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_clock.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/write_log.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/snes.h"

extern "C" {
uint64_t g_interp_bridge_write_epoch;
}

namespace bridge {

uint64_t s_interp_continuous_read_epoch;
uint64_t s_interp_dynamic_progress_epoch;
int s_interp_bus_timing_active;
uint32_t s_interp_bus_cycles;
uint64_t s_interp_bus_master;
uint64_t s_apu_pending_master;
StepNotes s_step_handed;
uint8_t s_step_out_of_line;
uint8_t s_stores_unwatched;
DynamicSlot s_bridge_dynamic_values[64];
DirectPages s_direct;

namespace {

// What the direct-page table was built from.
struct DirectKey {
  const Snes *snes;
  const Cart *cart;
  const uint8_t *rom, *cart_sram, *sram;
  uint32_t rom_length, sram_size;
  uint8_t type;
  const Sa1 *sa1;
  const uint64_t *clock_source;
  uint64_t sa1_rom_key;  // the chip's bank registers the ROM pages follow
  bool operator==(const DirectKey &) const = default;
};
DirectKey s_direct_key;
bool s_direct_built;

DirectKey direct_key() {
  const Snes *snes = g_snes;
  const Cart *cart = snes ? snes->cart : nullptr;
  if (!cart) return DirectKey{snes, nullptr, nullptr, nullptr, g_sram, 0, g_sram_size, 0, nullptr, nullptr, 0};
  uint64_t sa1_rom_key = 0;
  if (cart->sa1) memcpy(&sa1_rom_key, cart->sa1->pagesRomKey, sizeof sa1_rom_key);
  return DirectKey{snes,       cart,      cart->rom,          cart->sram, g_sram, cart->rom_length, g_sram_size,
                   cart->type, cart->sa1, cart->clock_source, sa1_rom_key};
}

// The page's ROM bytes when every byte of it decodes to the ROM row, else null.
const uint8_t *rom_page(Cart *cart, uint8_t bank, uint16_t addr) {
  const uint32_t size = cart->rom_length;
  if (cart->type == kCartLoRom && addr >= 0x8000) {
    // The LoROM program-byte rule of bridge_bus_read, page by page.
    if (size < 0x1000 || (size & (size - 1))) return nullptr;
    const uint32_t off = ((((uint32_t)bank << 15) & 0x3F8000) | (addr & 0x7FFF)) & (size - 1);
    return cart->rom + off;
  }
  const uint16_t last = (uint16_t)(addr | 0xFFF);
  if (cpu_sram_offset(bank, addr) >= 0 || cpu_sram_offset(bank, last) >= 0) return nullptr;
  const uint8_t *p = cart_getRomPtr(cart, bank, addr);
  if (!p || cart_getRomPtr(cart, bank, last) != p + 0xFFF) return nullptr;
  return p;
}

// A ROM page of an SA-1 cartridge for the main CPU: the memory controller's
// ROM ($8000-$FFFF of banks $00-$3F/$80-$BF, banks $C0-$FF) where the whole
// page is contiguous in the image, except the page of banks $00/$80 whose
// vector bytes the chip may replace. Null otherwise.
const uint8_t *sa1_rom_page(Sa1 *sa1, uint8_t bank, uint16_t addr) {
  const bool rom = (!(bank & 0x40) && addr >= 0x8000) || bank >= 0xC0;
  if (!rom || ((bank & 0x7F) == 0 && addr == 0xF000)) return nullptr;
  const uint8_t *p = sa1_cpu_memory_ptr(sa1, bank, addr);
  if (!p || sa1_cpu_memory_ptr(sa1, bank, (uint16_t)(addr | 0xFFF)) != p + 0xFFF) return nullptr;
  return p;
}

// The chip's ROM mapping changed (a bank register write, a reset or a
// snapshot load): the table is built again, at once when a run uses it.
void direct_pages_sa1_rom_changed(void *) {
  s_direct_built = false;
  if (s_direct.on) direct_pages_refresh();
}

// The battery-RAM pages of a plain LoROM or HiROM cartridge whose SRAM
// holds whole 4 KiB pages (a smaller or odd size mirrors inside a page).
void direct_sram_pages_build(const DirectKey &key) {
  if ((key.type != kCartLoRom && key.type != kCartHiRom) || !g_sram || g_sram_size < 0x1000 ||
      (g_sram_size & (g_sram_size - 1)))
    return;
  for (uint32_t page = 0; page < kDirectPages; page++) {
    const uint8_t bank = (uint8_t)(page >> 4);
    const uint16_t addr = (uint16_t)(page << 12);
    // The registers and the low work-RAM mirror come before the cartridge.
    if (!(bank & 0x40) && addr < 0x6000) continue;
    if ((bank & 0xFE) == 0x7E) continue;
    const int32_t off = cpu_sram_offset(bank, addr);
    if (off < 0) continue;
    s_direct.sram[page] = g_sram + off;
    s_direct.flags[page] = bank >= 0xC0 ? kDirectFastRom : 0;  // cpu_region_speed's rows
  }
}

void mark_idle_banks() {
  for (uint32_t page = 0; page < kDirectPages; page++)
    if (is_idle_shortcut_bank((uint8_t)(page >> 4))) s_direct.flags[page] |= kDirectIdleBank;
}

void direct_pages_build(const DirectKey &key) {
  memset(s_direct.read, 0, sizeof s_direct.read);
  memset(s_direct.sram, 0, sizeof s_direct.sram);
  memset(s_direct.flags, 0, sizeof s_direct.flags);
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  s_direct.last_bus_address = cart ? &cart->last_bus_address : &s_direct.no_cart_bus_address;
  Sa1 *const sa1 = cart && key.type == kCartSa1 ? cart->sa1 : nullptr;
  s_direct.sa1 = sa1;
  if (sa1) {
    static const uint64_t no_clock = 0;
    s_direct.sa1_now = cart->clock_source ? cart->clock_source : &no_clock;
    sa1_set_rom_map_listener(sa1, direct_pages_sa1_rom_changed, nullptr);
  }
  // Other cartridge types map registers, coprocessors or tracked reads into
  // these banks: they take the bus.
  if (!cart || (key.type != kCartLoRom && key.type != kCartHiRom && !sa1)) return;
  for (uint32_t page = 0; page < (uint32_t)kDirectPages; page++) {
    const uint8_t bank = (uint8_t)(page >> 4);
    const uint16_t addr = (uint16_t)((page & 15) << 12);
    if (bank == 0x7E || bank == 0x7F) {
      s_direct.read[page] = g_ram + ((uint32_t)(bank & 1) << 16) + addr;
      continue;
    }
    if (!cart->rom || !cart->rom_length) continue;
    if (sa1) {
      if (const uint8_t *p = sa1_rom_page(sa1, bank, addr)) {
        s_direct.read[page] = p;
        s_direct.flags[page] = (uint8_t)(kDirectSa1Rom | (bank >= 0x80 ? kDirectFastRom : 0));
      }
      continue;
    }
    if (!(bank & 0x40) && addr < 0x8000) continue;  // low mirror, registers, $6000 window
    s_direct.read[page] = rom_page(cart, bank, addr);
    s_direct.flags[page] = bank >= 0x80 ? kDirectFastRom : 0;
  }
  direct_sram_pages_build(key);
  mark_idle_banks();
}

inline bool is_apu_port(uint16_t addr) { return addr >= 0x2140 && addr <= 0x217F; }
// $4200-$43FF: a DMA started by a write there may write the APU ports.
inline bool may_start_dma(uint16_t addr) { return (addr & 0xFE00) == 0x4200; }

// Addresses whose reads count towards the continuous-read epoch and the
// dynamic-read cache.
inline bool tracked(uint32_t addr24) {
  uint8_t bank = (uint8_t)(addr24 >> 16);
  uint16_t a = (uint16_t)addr24;
  if (bank & 0x40) {
    if (!(g_snes && g_snes->cart && g_snes->cart->type == kCartSdd1)) return false;
  }
  return a < 0x2000 || (a >= 0x2134 && a <= 0x217F) || (a >= 0x3000 && a <= 0x32FF) ||
         a == 0x4016 || a == 0x4017 || a == 0x4212;
}

// Tracked for the word hook: the register part only.
inline bool tracked_reg(uint16_t a) {
  return (a >= 0x2134 && a <= 0x217F) || (a >= 0x3000 && a <= 0x32FF) || a == 0x4016 ||
         a == 0x4017 || a == 0x4212;
}

inline void count_access(uint32_t addr24) {
  if (s_interp_bus_timing_active) {
    s_interp_bus_cycles++;
    s_interp_bus_master += cpu_region_speed(addr24);
  }
}

void sync_apu_after_port_write() {
  if (!g_snes || !g_snes->apu) return;
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
}

// An SA-1 cartridge with its chip hands its APU time to the frame timeline
// while that timeline runs.
bool sa1_timeline_handoff() {
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  return cart && cart->type == kCartSa1 && cart->sa1 && rtl_apu_frame_timeline_active();
}

}  // namespace

void direct_pages_refresh() {
  const DirectKey key = direct_key();
  if (!s_direct_built || !(key == s_direct_key)) {
    direct_pages_build(key);
    s_direct_key = key;
    s_direct_built = true;
  }
}

void apu_flush_or_discard(CpuState *cpu) {
  if (s_apu_ledger.open) apu_ledger_close();
  if (config().noapu) {
    s_apu_pending_master = 0;
    return;
  }
  if (s_apu_pending_master) bridge_apu_flush(cpu);
  else apu_settle(cpu);
}

void apu_settle_deferred() {
  RtlApuLock();
  snes_settleApu(g_snes);
  RtlApuUnlock();
}

// Whether a flush may keep its APU cycles back (snes_catchupApuDeferred):
// nothing can look at the APU before the run core settles them. The flush
// takes the catch-up path and the sync after it runs nothing: no SA-1 frame
// timeline, the port queue not anchored (the guest-cycle sync and the
// timeline hand-off need the anchor), the interpreter driving the APU (the
// router's own catch-up adds nothing then). An HDMA channel aimed at the
// APU ports could reach them at any line step, so not with one of those.
// Everything else that reaches the APU goes through a settle first: port
// accesses, $4200-$43FF writes (DMA), hooks, gates, bounces and every exit.
bool s_quiet_flush_off;  // tests: every flush runs its cycles

static bool apu_unobserved(const Snes *snes) {
  return !s_quiet_flush_off && snes && snes->apu && !snes->apu->anchored && g_interp_apu_driving && snes->cart &&
         snes->cart->type != kCartSa1 && !(snes->dma && dma_hdma_reaches_apu(snes->dma));
}

// Whether a flush that only syncs the APU to the clock may wait for the
// settle: an SA-1 cartridge on its frame timeline (the chip never reaches
// the APU ports), with no HDMA channel aimed at them. The rest that reaches
// the APU settles first, as above.
static bool apu_sync_unobserved(const Snes *snes) {
  return !s_quiet_flush_off && sa1_timeline_handoff() && snes->apu && !(snes->dma && dma_hdma_reaches_apu(snes->dma));
}

QuietApuLedger s_apu_ledger;

bool apu_ledger_open(CpuState *cpu) {
  Snes *snes = g_snes;
  // What apu_unobserved reads changes only through something that settles
  // first (a port write anchors the queue, a $4200-$43FF write changes the
  // HDMA channels, a bounce or the end of a run changes who drives the APU,
  // the frame driver changes the timeline between runs): while the ledger
  // is open or cycles are kept back it still holds.
  if (snes_apuDeferredCycles() || (!config().noapu && apu_unobserved(snes))) {
    s_apu_ledger = {true, false, snes->apu_owed, 0, 0, g_apu_last_sync_master, 0};
    return true;
  }
  if (!config().noapu && apu_sync_unobserved(snes)) {
    s_apu_ledger = {true, true, 0, 0, 0, g_apu_last_sync_master, g_cpu.master_clock};
    return true;
  }
  apu_flush_or_discard(cpu);
  return false;
}

void apu_ledger_close() {
  QuietApuLedger &l = s_apu_ledger;
  l.open = false;
  if (l.sync_only) {
    RtlApuLock();
    g_apu_last_sync_master = l.last_sync_master;
    rtl_sync_apu_to_master_locked(l.sync_master);
    RtlApuUnlock();
    return;
  }
  if (Snes *snes = g_snes) snes->apu_owed = l.owed;
  g_apu_last_sync_master = l.last_sync_master;
  snes_bookApuDeferred(l.cycles, l.calls);
}

}  // namespace bridge

using namespace bridge;

// The out-of-line rests of the byte accesses of interp_bridge_bus.h (the
// short paths there serve the direct pages and the low work-RAM mirror).
// These and the two word hooks are the only places where an interpreted
// access reaches the machine (cpu_read8/16, cpu_write8/16, the APU flush);
// each first folds the step's packed bus time into the instruction's totals.
__attribute__((noinline)) uint8_t bridge::bus_read_rest(CpuState *cpu, uint32_t addr24) {
  enter_bus_rest(cpu);
  uint8_t bank = (uint8_t)(addr24 >> 16);
  uint16_t a = (uint16_t)addr24;
  if (a >= 0x8000 && (bank & 0xFE) != 0x7E && g_snes) {
    Cart *cart = g_snes->cart;
    if (cart && cart->type == kCartLoRom && cart->rom && cart->rom_length) {
      count_access(addr24);
      cart->last_bus_address = addr24;
      uint32_t off = (((uint32_t)bank << 15) & 0x3F8000) | (a & 0x7FFF);
      uint32_t size = cart->rom_length;
      off = (size & (size - 1)) ? off % size : off & (size - 1);
      uint8_t v = cart->rom[off];
      cpu->open_bus = v;
      return v;
    }
  }
  count_access(addr24);
  clock_settle();  // the machine is read: bring its beam to the clock
  if (tracked(addr24)) {
    if (is_apu_port(a) && !(bank & 0x40)) apu_flush_or_discard(cpu);
    s_interp_continuous_read_epoch++;
    uint8_t v = cpu_read8(cpu, bank, a);
    cache_value(addr24, v);
    return v;
  }
  return cpu_read8(cpu, bank, a);
}

__attribute__((noinline)) void bridge::bus_write_rest(CpuState *cpu, uint32_t addr24, uint8_t value) {
  enter_bus_rest(cpu);
  uint8_t bank = (uint8_t)(addr24 >> 16);
  uint16_t a = (uint16_t)addr24;
  count_access(addr24);
  // A battery-RAM store (here while the write log is on) looks at neither
  // the beam nor the refresh: the clock may stay behind across it.
  if (!(s_direct.on && s_direct.sram[addr24 >> 12])) clock_settle();
  g_interp_bridge_write_epoch++;
  const Config &cfg = config();
  bool reg_diag = cfg.regwrite_diag && !(bank & 0x40) && a >= 0x2100 && a <= 0x43FF;
  if (reg_diag) fprintf(stderr, "[regwrite] -> $%04X = %02X\n", a, value);
  if (is_apu_port(a) && !(bank & 0x40)) {
    apu_flush_or_discard(cpu);
    cpu_write8(cpu, bank, a, value);
    sync_apu_after_port_write();
    if (cfg.apu_port_diag) {
      static uint32_t n;
      if (n < 131072) {
        n++;
        fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", a, value,
                (unsigned long long)cpu->master_clock);
      }
    }
  } else {
    if (!(bank & 0x40) && may_start_dma(a)) apu_settle(cpu);
    cpu_write8(cpu, bank, a, value);
  }
  if (reg_diag) fprintf(stderr, "[regwrite]    $%04X done\n", a);
}

uint8_t bridge::bus_read_thunk(void *mem, uint32_t addr24) { return bus_read((CpuState *)mem, addr24); }
void bridge::bus_write_thunk(void *mem, uint32_t addr24, uint8_t value) {
  bus_write((CpuState *)mem, addr24, value);
}

extern "C" {

uint8_t bridge_bus_read(CpuState *cpu, uint32_t addr24) { return bus_read(cpu, addr24); }
void bridge_bus_write(CpuState *cpu, uint32_t addr24, uint8_t value) { bus_write(cpu, addr24, value); }

int bridge_bus_read_word(CpuState *cpu, uint32_t lo, uint32_t hi, uint16_t *out) {
  enter_bus_rest(cpu);
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  uint8_t bank = (uint8_t)(lo >> 16);
  uint16_t a = (uint16_t)lo;
  if (hi != lo + 1 || a < 0x2000 || a > 0x5FFE || (bank & 0x40)) return 0;
  count_access(lo);
  count_access(hi);
  clock_settle();
  bool t_lo = tracked_reg(a), t_hi = tracked_reg((uint16_t)(a + 1));
  if ((t_lo || t_hi) && is_apu_port(a)) apu_flush_or_discard(cpu);
  uint16_t v = cpu_read16(cpu, bank, a);
  if (t_lo || t_hi) {
    s_interp_continuous_read_epoch++;
    cache_value(lo, (uint8_t)v);
    cache_value(hi, (uint8_t)(v >> 8));
    if (a == 0x2140 && config().apu_port_diag) {
      static uint32_t n;
      static uint16_t prev;
      static bool have;
      if ((!have || v != prev) && n < 256) {
        n++;
        fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", v,
                (unsigned long long)cpu->master_clock, (unsigned long long)s_apu_pending_master);
      }
      have = true;
      prev = v;
    }
  }
  *out = v;
  return 1;
}

int bridge_bus_write_word(CpuState *cpu, uint32_t lo, uint32_t hi, uint16_t value, int high_first) {
  enter_bus_rest(cpu);
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  uint8_t bank = (uint8_t)(lo >> 16);
  uint16_t a = (uint16_t)lo;
  if (high_first || hi != lo + 1 || a < 0x2000 || a > 0x5FFE || (bank & 0x40)) return 0;
  count_access(lo);
  count_access(hi);
  clock_settle();
  g_interp_bridge_write_epoch++;
  if (is_apu_port(a)) {
    apu_flush_or_discard(cpu);
    cpu_write16(cpu, bank, a, value);
    sync_apu_after_port_write();
    if (config().apu_port_diag) {
      static uint32_t n;
      if (n < 131072) {
        n++;
        fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", a, value,
                (unsigned long long)cpu->master_clock);
      }
    }
  } else {
    if (may_start_dma(a)) apu_settle(cpu);
    cpu_write16(cpu, bank, a, value);
  }
  return 1;
}

void interp_bridge_reset_dynamic_cache(void) {
  for (auto &s : s_bridge_dynamic_values) s = DynamicSlot{};
  g_interp_bridge_write_epoch = 0;
  s_interp_continuous_read_epoch = 0;
  s_interp_dynamic_progress_epoch = 0;
}

void bridge_apu_flush(CpuState *cpu) {
  if (s_apu_ledger.open) apu_ledger_close();
  if (config().noapu) {
    s_apu_pending_master = 0;
    return;
  }
  if (!s_apu_pending_master) return;
  Snes *snes = g_snes;
  if (sa1_timeline_handoff() || (rtl_apu_extended_frame_timing() && snes && snes->apu &&
                                 snes->apu->anchored && rtl_apu_frame_timeline_active())) {
    RtlApuLock();
    snes_settleApu(snes);
    g_apu_last_sync_master = cpu->master_clock;
    rtl_sync_apu_to_cpu_locked();
    RtlApuUnlock();
    s_apu_pending_master = 0;
    return;
  }
  if (!snes) {
    s_apu_pending_master = 0;
    return;
  }
  RtlApuLock();
  snes->apu_owed += (double)s_apu_pending_master * kApuPerMaster;
  g_apu_last_sync_master = cpu->master_clock;
  snes_catchupApu(snes);
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
  s_apu_pending_master = 0;
}

void bridge_cooperative_yield(CpuState *cpu, Interp816 *it, uint32_t resume_pc24, int32_t sched) {
  if (sched != 0) {
    s_lle_resume_pc24 = resume_pc24 & 0xFFFFFF;
  } else {
    s_lle_unwind_active = 1;
    s_lle_unwind_pc24 = resume_pc24 & 0xFFFFFF;
    s_lle_unwind_is_deadline = 0;
    s_lle_unwind_owner_depth = s_interp_bridge_depth - 1;
  }
  if (it) sync_interp_to_cpu(it, cpu);
  apu_flush_or_discard(cpu);
}

}  // extern "C"

InterpBridgeEpochs interp_bridge_epochs(void) {
  return {g_interp_bridge_write_epoch, s_interp_continuous_read_epoch,
          s_interp_dynamic_progress_epoch, s_apu_pending_master};
}

void interp_bridge_set_apu_pending_master(uint64_t master) { s_apu_pending_master = master; }

void interp_bridge_set_apu_quiet_flush_for_tests(bool on) { bridge::s_quiet_flush_off = !on; }
