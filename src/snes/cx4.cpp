// The CX4 record: life cycle, the catch-up to the master clock in slices,
// the program cache, DMA, the core's bus and its pending accesses, halt and
// the interrupt line, the snapshot blocks and the diagnostics. The I/O
// registers live in cx4_io.cpp, the instruction set in cx4_instructions.cpp
// and the data ROM in cx4_data_rom.cpp.
#include "snes/cx4.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/saveload_stream.h"
#include "snes/coprocessor_clock.h"

namespace {

// Runs the core on borrowed time: cx4_sync turns elapsed master clock into a cycle budget, and
// slices spend it until it is no longer positive. A slice serves one state, such as a suspend, a
// cache fill, a DMA transfer or a single instruction, and pays through cx4_charge, which also
// moves a pending bus access towards completion. A slice is not interrupted when the budget runs
// out, so the debt carries into the next sync. Fills, DMA and pending accesses all go through
// cx4_bus_read and cx4_bus_write, which decode the 24-bit address.
constexpr uint64_t kCx4Hz = 20000000;
// Most cycles one slice can charge: a full 64 KiB DMA at the slowest waits.
constexpr int64_t kMaxSliceCharge = 65536ll * 16;

// Matches offsets $8000-$FFFF of banks $00-$3F and $80-$BF, and the whole of banks $C0-$FF.
inline bool is_rom(uint32_t a) { return (a & 0x408000) == 0x008000 || (a & 0xC00000) == 0xC00000; }
// Banks $70-$77, lower half only.
inline bool is_sram(uint32_t a) { return (a & 0xF88000) == 0x700000; }
// $6000-$6BFF and its mirror $7000-$7BFF in banks with bit 22 clear; the top 1 KiB of each 4 KiB
// is left to is_io.
inline bool is_data_ram(uint32_t a) { return (a & 0x40E000) == 0x006000 && (a & 0xC00) != 0xC00; }
inline bool is_io(uint32_t a) { return (a & 0x40EC00) == 0x006C00; }

void set_initial_values(Cx4 *c) {
  c->halt = 1;
  c->rom_enable = 1;
  c->rom_waits = 3;
  c->ram_waits = 3;
}

// Moves the whole block in one slice, paying the source wait and then the destination wait for
// each byte. With ROM waits at 3, a copy from ROM to data RAM costs 4 + 1 = 5 cycles a byte, so
// 256 bytes take 1280 and may leave the budget far below zero. A ROM to ROM or SRAM to SRAM pair
// locks the core instead and leaves dma_enable set.
void run_dma(Cx4 *c) {
  for (uint32_t i = 0; i < c->dma_length; i++) {
    const uint32_t src = (c->dma_source + i) & 0xFFFFFF;
    const uint32_t dst = (c->dma_target + i) & 0xFFFFFF;
    if ((is_rom(src) && is_rom(dst)) || (is_sram(src) && is_sram(dst))) {
      c->lock = 1;
      return;
    }
    cx4_charge(c, cx4_bus_wait(c, src));
    const uint8_t b = cx4_bus_read(c, src);
    cx4_charge(c, cx4_bus_wait(c, dst));
    cx4_bus_write(c, dst, b);
  }
  c->dma_enable = 0;
}

// The running page already holds the code at PB: the common case, checked
// here before the full cache logic.
inline bool page_holds_pb(const Cx4 *c) {
  // A page is 256 words, or 512 bytes, and its tag is the 24-bit address it was filled from: PB 3
  // with base $8000 gives $8600.
  return c->page_tag[c->cache_page] == (((uint32_t)c->pb * 512 + c->cache_base) & 0xFFFFFF);
}

// The order of the tests is the priority of the states. Lock masks everything else, and fills and
// DMA come before halt so that a halted core still carries them out. States that merely wait
// charge one cycle, which keeps the loop in cx4_sync moving towards the end of its budget.
void run_slice(Cx4 *c) {
  if (c->lock) {
    cx4_charge(c, 1);
  } else if (c->suspend_enable) {
    // A suspend with a duration is paid at once and ends; with duration 0 it lasts until something
    // else clears suspend_enable.
    if (c->suspend_duration) {
      cx4_charge(c, c->suspend_duration);
      c->suspend_enable = 0;
      c->suspend_duration = 0;
    } else {
      cx4_charge(c, 1);
    }
  } else if (c->cache_enable) {
    cx4_cache(c);
  } else if (c->dma_enable) {
    run_dma(c);
  } else if (c->halt) {
    cx4_charge(c, 1);
  } else if (page_holds_pb(c) || cx4_cache(c)) {
    cx4_execute(c);
  } else {
    cx4_halt(c);
  }
}

// A halted core still counts as busy while a fill, a DMA, a bus access or a suspend is
// outstanding, because those need cycles to finish.
bool idle(const Cx4 *c) {
  return !c->cache_enable && !c->dma_enable && !c->bus_enable && c->halt && !c->lock && !c->suspend_enable;
}

void saveload_words(SaveLoadStream *ss, uint32_t *const *fields, size_t n) {
  for (size_t k = 0; k < n; k++) saveload_u32(ss, fields[k]);
}

// Bounds every loaded field to the width the core gives it.
void sanitise_loaded(Cx4 *c) {
  c->pb &= 0x7FFF;
  c->p &= 0x7FFF;
  c->cache_pb &= 0x7FFF;
  // Indexes the two-entry cache, page_tag and page_lock arrays, so it has to be 0 or 1.
  c->cache_page &= 1;
  uint8_t *flags[] = {&c->n,          &c->z,           &c->c,           &c->v,           &c->i,
                      &c->lock,       &c->halt,        &c->irq_disable, &c->rom_enable,  &c->suspend_enable,
                      &c->cache_enable, &c->page_lock[0], &c->page_lock[1], &c->dma_enable, &c->bus_enable,
                      &c->bus_reading, &c->bus_writing, &c->irq_line};
  for (uint8_t *f : flags) *f &= 1;
  c->rom_waits &= 7;
  c->ram_waits &= 7;
  c->a &= 0xFFFFFF;
  c->mul &= 0xFFFFFFFFFFFFull;
  uint32_t *words[] = {&c->mdr, &c->rom, &c->ram, &c->mar, &c->dpr, &c->page_tag[0], &c->page_tag[1],
                       &c->cache_base, &c->dma_source, &c->dma_target, &c->bus_address};
  for (uint32_t *w : words) *w &= 0xFFFFFF;
  for (uint32_t &r : c->r) r &= 0xFFFFFF;
  // A stack entry is PB (15 bits) above PC (8 bits), 23 bits in all.
  for (uint32_t &e : c->stack) e &= 0x7FFFFF;
  c->remainder %= (uint32_t)kMasterClockHz;
  // A catch-up ends with the budget spent (at most one slice's charge below 0).
  if (c->budget > 0 || c->budget < -kMaxSliceCharge) c->budget = 0;
}

}  // namespace

// ------------------------------------------------------------- core bus

uint8_t cx4_bus_read(Cx4 *c, uint32_t a) {
  a &= 0xFFFFFF;
  if (is_rom(a)) {
    if (!c->cart_rom || !c->cart_rom_size) return 0;
    // Drops address bit 15 so that 32 KiB halves pack together: $018000 becomes offset $8000. The
    // modulo mirrors a smaller image, and the size test above keeps it from dividing by zero.
    return c->cart_rom[((((a >> 1) & 0x1F8000) | (a & 0x7FFF))) % c->cart_rom_size];
  }
  if (is_sram(a)) {
    if (!c->cart_sram || !c->cart_sram_size) return 0;
    // The low three bank bits pick a 32 KiB block: $710010 becomes offset $8010 before wrapping to
    // the SRAM size.
    return c->cart_sram[((((a >> 16) & 7) << 15) | (a & 0x7FFF)) % c->cart_sram_size];
  }
  if (is_data_ram(a)) return c->data_ram[a & 0xFFF];
  if (is_io(a)) return cx4_io_read(c, (uint16_t)(0x7C00 + (a & 0x3FF)));
  return 0;
}

void cx4_bus_write(Cx4 *c, uint32_t a, uint8_t v) {
  a &= 0xFFFFFF;
  if (is_rom(a)) return;
  if (is_sram(a)) {
    if (c->cart_sram && c->cart_sram_size)
      c->cart_sram[((((a >> 16) & 7) << 15) | (a & 0x7FFF)) % c->cart_sram_size] = v;
    return;
  }
  if (is_data_ram(a)) c->data_ram[a & 0xFFF] = v;
  else if (is_io(a)) cx4_io_write(c, (uint16_t)(0x7C00 + (a & 0x3FF)), v);
}

// The settings count extra cycles, so a setting of 3 costs 4. Data RAM, I/O and unmapped addresses
// cost 1.
uint32_t cx4_bus_wait(const Cx4 *c, uint32_t a) {
  if (is_rom(a)) return c->rom_waits + 1u;
  if (is_sram(a)) return c->ram_waits + 1u;
  return 1;
}

// An access completes once the cycles charged reach bus_pending: with 4 pending, a charge of 1
// leaves 3 and a further charge of 3 finishes it. A read replaces all of MDR with the
// zero-extended byte. A write takes the low byte of MDR at completion, so a change to MDR while it
// is pending alters what is stored.
void cx4_bus_advance(Cx4 *c, uint32_t n) {
  if (c->bus_pending > n) {
    c->bus_pending = (uint8_t)(c->bus_pending - n);
    return;
  }
  c->bus_enable = 0;
  c->bus_pending = 0;
  if (c->bus_reading) {
    c->mdr = cx4_bus_read(c, c->bus_address);
    c->bus_reading = 0;
  } else if (c->bus_writing) {
    cx4_bus_write(c, c->bus_address, (uint8_t)c->mdr);
    c->bus_writing = 0;
  }
}

// Tries the current page, then the other one, and fills only when neither holds the address. The
// fill goes to the other page, or to the current one if the other is locked. With both locked it
// returns false with cache_page back at its old value, and callers that need the code halt the
// core.
bool cx4_cache(Cx4 *c) {
  const uint32_t address = ((uint32_t)c->pb * 512 + c->cache_base) & 0xFFFFFF;
  // A page already holding the address ends the fill too: a fill request
  // left standing would be retried by every slice without charging time.
  if (c->page_tag[c->cache_page] == address) {
    c->cache_enable = 0;
    return true;
  }
  c->cache_page ^= 1;
  if (c->page_tag[c->cache_page] == address) {
    c->cache_enable = 0;
    return true;
  }
  if (c->page_lock[c->cache_page]) {
    c->cache_page ^= 1;
    if (c->page_lock[c->cache_page]) {
      c->cache_enable = 0;
      return false;
    }
  }
  c->page_tag[c->cache_page] = address;
  uint16_t *page = c->cache[c->cache_page];
  for (uint32_t k = 0; k < 256; k++) {
    const uint32_t a = (address + 2 * k) & 0xFFFFFF;
    // One wait is charged per 16-bit word, not per byte: at ROM waits of 3 a full page costs 256 *
    // 4 = 1024 cycles.
    cx4_charge(c, cx4_bus_wait(c, a));
    page[k] = (uint16_t)(cx4_bus_read(c, a) | (cx4_bus_read(c, (a + 1) & 0xFFFFFF) << 8));
  }
  c->cache_enable = 0;
  return true;
}

void cx4_halt(Cx4 *c) {
  c->halt = 1;
  if (!c->irq_disable) {
    c->i = 1;
    c->irq_line = 1;
  }
}

// ------------------------------------------------------------- life cycle

extern "C" {

// Borrows the ROM and SRAM, which must outlive the record; a null pointer forces its size to 0.
// The data ROM stays zero until it is synthesised.
Cx4 *cx4_create(const uint8_t *rom, uint32_t rom_size, uint8_t *sram, uint32_t sram_size) {
  Cx4 *c = static_cast<Cx4 *>(calloc(1, sizeof(Cx4)));
  if (!c) return nullptr;
  c->cart_rom = rom;
  c->cart_rom_size = rom ? rom_size : 0;
  c->cart_sram = sram;
  c->cart_sram_size = sram ? sram_size : 0;
  set_initial_values(c);
  return c;
}

void cx4_destroy(Cx4 *c) { free(c); }

// Clears the running state but keeps the cartridge bindings, the data ROM, the run ring and the
// statistics.
void cx4_reset(Cx4 *c) {
  if (!c) return;
  memset(c->cache, 0, sizeof c->cache);
  memset(c->data_ram, 0, sizeof c->data_ram);
  c->pb = 0;
  c->pc = 0;
  c->n = c->z = c->c = c->v = c->i = 0;
  c->a = 0;
  c->p = 0;
  c->mul = 0;
  c->mdr = c->rom = c->ram = c->mar = c->dpr = 0;
  memset(c->r, 0, sizeof c->r);
  c->lock = c->halt = c->irq_disable = c->rom_enable = 0;
  memset(c->vectors, 0, sizeof c->vectors);
  c->suspend_enable = c->suspend_duration = 0;
  c->cache_enable = c->cache_page = 0;
  c->page_lock[0] = c->page_lock[1] = 0;
  c->page_tag[0] = c->page_tag[1] = 0;
  c->cache_base = 0;
  c->cache_pb = 0;
  c->cache_pc = 0;
  c->dma_enable = 0;
  c->dma_source = c->dma_target = 0;
  c->dma_length = 0;
  c->bus_enable = c->bus_reading = c->bus_writing = c->bus_pending = 0;
  c->bus_address = 0;
  memset(c->stack, 0, sizeof c->stack);
  c->irq_line = 0;
  c->budget = 0;
  c->remainder = 0;
  c->last_clock = 0;
  // Has to come last, as it sets halt and rom_enable again after the clearing above.
  set_initial_values(c);
}

// A nested call returns at once while in_sync is set. last_clock is updated even when the clock
// has not advanced, so a clock that moved backwards becomes the new base without charging time.
void cx4_sync(Cx4 *c, uint64_t now) {
  if (!c || c->in_sync) return;
  const uint64_t prev = c->last_clock;
  c->last_clock = now;
  if (prev >= now) return;
  c->budget += (int64_t)coprocessor_clock_convert(now - prev, kCx4Hz, &c->remainder);
  if (c->budget <= 0) return;
  if (idle(c)) {
    c->budget = 0;  // idle time is not banked for a later start
    return;
  }
  c->in_sync = 1;
  // Slices that charge at least one cycle need no more passes than the budget, so the extra 4096
  // are for slices that charge nothing. A budget of 1000 allows 5096 passes.
  int64_t guard = c->budget + 4096;
  for (;;) {
    guard--;
    // Bitwise OR merges the five rare states into one test ahead of the common path.
    if (c->halt | c->lock | c->suspend_enable | c->cache_enable | c->dma_enable) {
      run_slice(c);
    } else if (page_holds_pb(c) || cx4_cache(c)) {
      cx4_execute(c);  // the running core's slice, without the state checks
    } else {
      cx4_halt(c);
    }
    if (c->budget <= 0 || guard == 0) break;
  }
  if (guard == 0) {
    static int s_guard_reports;
    if (!s_guard_reports++) fprintf(stderr, "[cx4] sync guard tripped — DSP is not converging\n");
    c->budget = 0;
  }
  c->in_sync = 0;
}

// Each 4 KiB half of $6000-$7FFF shows the same data RAM and registers: $7123 reads
// data_ram[$123]. The data RAM path does not advance the core, so a caller needing current
// contents syncs first.
uint8_t cx4_read(Cx4 *c, uint16_t address) {
  if (!c || address < 0x6000 || address >= 0x8000) return 0;
  if ((address & 0xFFF) < 0xC00) return c->data_ram[address & 0xFFF];
  return cx4_io_read(c, (uint16_t)(0x7C00 + (address & 0x3FF)));
}

void cx4_write(Cx4 *c, uint16_t address, uint8_t value) {
  if (!c || address < 0x6000 || address >= 0x8000) return;
  if ((address & 0xFFF) < 0xC00) c->data_ram[address & 0xFFF] = value;
  else cx4_io_write(c, (uint16_t)(0x7C00 + (address & 0x3FF)), value);
}

// The pointer leads into the record itself and dies with it; register addresses give null because
// they have no plain storage.
uint8_t *cx4_ram_ptr(Cx4 *c, uint16_t address) {
  if (!c || address < 0x6000 || address >= 0x8000 || (address & 0xFFF) >= 0xC00) return nullptr;
  return &c->data_ram[address & 0xFFF];
}

int cx4_owns_bus(const Cx4 *c) { return c && (c->cache_enable || c->dma_enable || c->bus_enable) ? 1 : 0; }

// Maps the low six address bits onto the registers from $7F40, so $FFEE reads $7F6E.
uint8_t cx4_read_vector_override(Cx4 *c, uint16_t address) {
  return c ? cx4_io_read(c, (uint16_t)(0x7F40 + (address & 0x3F))) : 0;
}

int cx4_irq_pending(const Cx4 *c) { return c ? c->irq_line : 0; }
void cx4_irq_acknowledge(Cx4 *c) {
  if (c) c->irq_line = 0;
}
int cx4_locked(const Cx4 *c) { return c ? c->lock : 0; }

// The call order is the snapshot layout and adds up to kCx4SaveloadBytes (4337), so a field can't
// be moved or resized without breaking stored snapshots. Reserved bytes are written as zero and
// ignored on load. The data ROM, bindings, diagnostics and last_clock are not in this block.
void cx4_saveload(Cx4 *c, SaveLoadStream *ss) {
  if (!c || !ss) return;
  uint8_t reserved[4] = {};
  saveload_u16_array(ss, &c->cache[0][0], 512);
  saveload_bytes(ss, c->data_ram, sizeof c->data_ram);
  saveload_u16(ss, &c->pb);
  saveload_u8(ss, &c->pc);
  uint8_t *flags[] = {&c->n, &c->z, &c->c, &c->v, &c->i};
  for (uint8_t *f : flags) saveload_u8(ss, f);
  saveload_u32(ss, &c->a);
  saveload_u16(ss, &c->p);
  saveload_bytes(ss, reserved, 2);
  saveload_u64(ss, &c->mul);
  uint32_t *const regs[] = {&c->mdr, &c->rom, &c->ram, &c->mar, &c->dpr};
  saveload_words(ss, regs, 5);
  for (uint32_t &r : c->r) saveload_u32(ss, &r);
  saveload_bytes(ss, reserved, 4);
  uint8_t *io[] = {&c->lock, &c->halt, &c->irq_disable, &c->rom_enable};
  for (uint8_t *f : io) saveload_u8(ss, f);
  saveload_bytes(ss, c->vectors, 32);
  uint8_t *io2[] = {&c->rom_waits,    &c->ram_waits,  &c->suspend_enable, &c->suspend_duration,
                    &c->cache_enable, &c->cache_page, &c->page_lock[0],   &c->page_lock[1]};
  for (uint8_t *f : io2) saveload_u8(ss, f);
  saveload_u32(ss, &c->page_tag[0]);
  saveload_u32(ss, &c->page_tag[1]);
  saveload_u32(ss, &c->cache_base);
  saveload_u16(ss, &c->cache_pb);
  saveload_u8(ss, &c->cache_pc);
  saveload_bytes(ss, reserved, 1);
  saveload_u8(ss, &c->dma_enable);
  saveload_bytes(ss, reserved, 3);
  saveload_u32(ss, &c->dma_source);
  saveload_u32(ss, &c->dma_target);
  saveload_u16(ss, &c->dma_length);
  saveload_bytes(ss, reserved, 2);
  uint8_t *bus[] = {&c->bus_enable, &c->bus_reading, &c->bus_writing, &c->bus_pending};
  for (uint8_t *f : bus) saveload_u8(ss, f);
  saveload_u32(ss, &c->bus_address);
  for (uint32_t &e : c->stack) saveload_u32(ss, &e);
  saveload_u8(ss, &c->irq_line);
  saveload_i64(ss, &c->budget);
  saveload_u32(ss, &c->remainder);
  if (!saveload_is_saving(ss)) sanitise_loaded(c);
}

void cx4_saveload_clock(Cx4 *c, SaveLoadStream *ss) {
  if (!c || !ss) return;
  saveload_u64(ss, &c->last_clock);
}

// ------------------------------------------------------------- diagnostics

uint32_t cx4_run_ring_count(const Cx4 *c) { return c ? c->run_ring_count : 0; }

// Writes the newest entries, oldest first, as 12-byte records in host byte order, so out needs 12
// * max bytes. The count runs past the ring size: at 5000 entries with max 100, copying starts at
// slot 4900 & 0xFFF = 804.
uint32_t cx4_run_ring_copy(const Cx4 *c, uint8_t *out, uint32_t max) {
  if (!c || !out || !max) return 0;
  uint32_t n = c->run_ring_count;
  if (n > max) n = max;
  if (n > 4096) n = 4096;
  for (uint32_t k = 0; k < n; k++) {
    const Cx4RunRingEntry &e = c->run_ring[(c->run_ring_count - n + k) & 0xFFF];
    uint8_t *o = out + 12 * k;
    memcpy(o, &e.sequence, 4);
    memcpy(o + 4, &e.pb, 2);
    o[6] = e.pc;
    o[7] = 0;
    memcpy(o + 8, &e.cache_base, 4);
  }
  return n;
}

uint64_t cx4_instructions_executed(const Cx4 *c) { return c ? c->instructions : 0; }
uint32_t cx4_rdrom_hits(const Cx4 *c) { return c ? c->rdrom_reads : 0; }
uint32_t cx4_rdrom_block_hits(const Cx4 *c, int quarter) {
  return (c && quarter >= 0 && quarter < 4) ? c->rdrom_quarters[quarter] : 0;
}
uint32_t cx4_rdrom_distinct(const Cx4 *c) {
  if (!c) return 0;
  uint32_t n = 0;
  for (uint32_t w : c->rdrom_map) n += (uint32_t)__builtin_popcount(w);
  return n;
}
void cx4_rdrom_index_range(const Cx4 *c, uint32_t *lowest_out, uint32_t *highest_out) {
  // Index 0 is a valid lowest value, so a separate flag tells whether there was any read.
  const bool any = c && c->rdrom_any;
  if (lowest_out) *lowest_out = any ? c->rdrom_lowest : 0;
  if (highest_out) *highest_out = any ? c->rdrom_highest : 0;
}

}  // extern "C"
