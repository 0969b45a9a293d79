// Super FX core: lifecycle, catch-up and step loop, instruction cache, ROM and
// RAM buffers, the GSU memory map, the main-CPU registers, hooks, the job log
// and the snapshot block.
#include <cstdlib>
#include <cstring>

#include "runtime/saveload_stream.h"
#include "snes/superfx_internal.h"

namespace {

constexpr uint32_t kDefaultCatchUpCap = 2000000;
// File-wide rather than per instance, so a test that changes it changes catch-up for every
// SuperFx; passing 0 to the setter restores the default.
uint32_t s_catch_up_cap = kDefaultCatchUpCap;

SuperFxJob s_jobs[4096];
// Counts jobs started since the last log reset. The slot is the count & 0xFFF, so job 4096
// overwrites slot 0.
uint32_t s_job_head;

// A power of two has a single bit set, which n & (n - 1) clears: 8 & 7 = 0, but 12 & 11 = 8. Zero
// would pass that test, so it is ruled out first.
bool power_of_two(uint32_t n) { return n && (n & (n - 1)) == 0; }

// Expects zeroed storage: it fills in just the fields whose starting value is not 0.
void set_power_on_values(SuperFx *s) {
  s->vcr = 4;
  s->pipeline = 1;
  s->primary.position = 0xFFFF;
  s->secondary.position = 0xFFFF;
  s->current_address = kNoAddress;
}

void put16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
void put64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t *p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}
uint64_t get64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}

// Takes 12 bytes, so the block at 0x288 ends exactly where the one at 0x294 begins.
void put_pixel_cache(uint8_t *p, const SuperFxPixelCache &c) {
  put16(p, c.position);
  p[2] = c.mask;
  memcpy(p + 3, c.colour, 8);
  p[11] = 0;
}
void get_pixel_cache(const uint8_t *p, SuperFxPixelCache &c) {
  c.position = get16(p);
  c.mask = p[2];
  memcpy(c.colour, p + 3, 8);
}

// The snapshot block: the register file onward, little-endian, reserved bytes 0.
void pack_block(const SuperFx *s, uint8_t *b) {
  // The caller's buffer is uninitialised stack memory; without this the gaps (0x45, 0x47, 0x51 and
  // so on) would carry stray bytes into the save.
  memset(b, 0, kSuperFxSaveBlockBytes);
  // Four bytes per register: value at +0, written flag at +2, +3 left 0. R15 sits at 0x3C and the
  // status register follows at 0x40.
  for (int i = 0; i < 16; i++) {
    put16(b + i * 4, s->r[i]);
    b[i * 4 + 2] = s->r_written[i];
  }
  put16(b + 0x40, s->sfr);
  b[0x42] = s->pbr;
  b[0x43] = s->rombr;
  b[0x44] = s->rambr;
  put16(b + 0x46, s->cbr);
  b[0x48] = s->scbr;
  b[0x49] = s->scmr;
  b[0x4A] = s->colr;
  b[0x4B] = s->por;
  b[0x4C] = s->bramr;
  b[0x4D] = s->vcr;
  b[0x4E] = s->cfgr;
  b[0x4F] = s->clsr;
  b[0x50] = s->pipeline;
  put16(b + 0x52, s->last_ram_address);
  b[0x54] = s->src;
  b[0x55] = s->dst;
  put32(b + 0x58, s->rom_countdown);
  b[0x5C] = s->rom_byte;
  put32(b + 0x60, s->ram_countdown);
  put16(b + 0x64, s->ram_address);
  b[0x66] = s->ram_byte;
  memcpy(b + 0x67, s->cache, 512);
  memcpy(b + 0x267, s->line_valid, kSfxCacheLines);
  put_pixel_cache(b + 0x288, s->primary);
  put_pixel_cache(b + 0x294, s->secondary);
  put64(b + 0x2A0, s->clock);
  // The budget can be negative; the cast keeps its bits and unpack_block casts them back.
  put64(b + 0x2A8, (uint64_t)s->budget);
  b[0x2B0] = s->irq_latch;
}

// Mirrors pack_block offset by offset, so a field moved in one must move in the other. Pointers,
// sizes and hooks are not in the block and stay as they are; superfx_saveload rebuilds
// current_address afterwards.
void unpack_block(SuperFx *s, const uint8_t *b) {
  for (int i = 0; i < 16; i++) {
    s->r[i] = get16(b + i * 4);
    s->r_written[i] = b[i * 4 + 2];
  }
  s->sfr = get16(b + 0x40);
  s->pbr = b[0x42];
  s->rombr = b[0x43];
  s->rambr = b[0x44];
  s->cbr = get16(b + 0x46);
  s->scbr = b[0x48];
  s->scmr = b[0x49];
  s->colr = b[0x4A];
  s->por = b[0x4B];
  s->bramr = b[0x4C];
  s->vcr = b[0x4D];
  s->cfgr = b[0x4E];
  s->clsr = b[0x4F];
  s->pipeline = b[0x50];
  s->last_ram_address = get16(b + 0x52);
  // The indexes select R0-R15; a damaged state must not index past them.
  s->src = b[0x54] & 15;
  s->dst = b[0x55] & 15;
  s->rom_countdown = get32(b + 0x58);
  s->rom_byte = b[0x5C];
  s->ram_countdown = get32(b + 0x60);
  s->ram_address = get16(b + 0x64);
  s->ram_byte = b[0x66];
  memcpy(s->cache, b + 0x67, 512);
  memcpy(s->line_valid, b + 0x267, kSfxCacheLines);
  get_pixel_cache(b + 0x288, s->primary);
  get_pixel_cache(b + 0x294, s->secondary);
  s->clock = get64(b + 0x2A0);
  s->budget = (int64_t)get64(b + 0x2A8);
  s->irq_latch = b[0x2B0];
}

void start_job(SuperFx *s) {
  s->sfr |= kSfrGo;
  SuperFxJob &job = s_jobs[s_job_head & 0xFFF];
  job.start = s->clock;
  // 0 marks the job as still open; sfx_stop fills in the time only while it finds 0 here.
  job.stop = 0;
  job.pc24 = ((uint32_t)s->pbr << 16) | s->r[15];
  s_job_head++;
  sfx_on_go(s);
}

}  // namespace

// Runs the hook installed at the current instruction address. True when the
// hook redirected the GSU, which ends the step.
bool sfx_run_pc_hook(SuperFx *s) {
  // At most one entry can match, because superfx_set_pc_hook keeps addresses unique; the scan ends
  // at the first hit.
  for (uint16_t i = 0; i < s->hook_count; i++) {
    SuperFxPcHookEntry *e = &s->hooks[i];
    if (e->address != s->current_address) continue;
    // Drops a request left from outside a callback, so only this callback can redirect.
    s->redirect_requested = 0;
    // The callback may add or remove hooks, which can move or reorder the table, so the entry must
    // not be read after this call.
    e->callback(s, e->address, e->user, e);
    if (!s->redirect_requested) return false;
    s->redirect_requested = 0;
    const uint16_t to = s->redirect_address;
    s->current_address = ((uint32_t)s->pbr << 16) | to;
    s->pipeline = sfx_read_opcode(s, to);
    // R15 runs one past the opcode held in the pipeline: a redirect to 0x8000 leaves 0x8001. The
    // bank stays the current PBR.
    s->r[15] = (uint16_t)(to + 1);
    s->r_written[15] = 0;
    return true;
  }
  return false;
}

// ------------------------------------------------------------ lifecycle

SuperFx *superfx_create(uint8_t *rom, uint32_t rom_size, uint8_t *ram, uint32_t ram_size) {
  // Addresses are wrapped with size - 1, which works only for powers of two. The ROM and RAM
  // buffers stay the caller's: their pointers are kept, and superfx_destroy does not free them.
  if (!power_of_two(rom_size) || !power_of_two(ram_size)) return nullptr;
  SuperFx *s = static_cast<SuperFx *>(calloc(1, sizeof(SuperFx)));
  if (!s) return nullptr;
  s->rom = rom;
  s->rom_size = rom_size;
  s->rom_mask = rom_size - 1;
  s->ram = ram;
  s->ram_size = ram_size;
  s->ram_mask = ram_size - 1;
  set_power_on_values(s);
  return s;
}

void superfx_destroy(SuperFx *s) {
  if (!s) return;
  sfx_free_enhancements(s);
  free(s->hooks);
  free(s);
}

void superfx_reset(SuperFx *s) {
  if (!s) return;
  // A shallow copy, so the pointers survive the memset. A field that must outlive a reset has to
  // be copied back below; an owned pointer left out would leak. The job log lives outside the
  // struct and is not cleared.
  const SuperFx keep = *s;
  memset(s, 0, sizeof(*s));
  s->rom = keep.rom;
  s->rom_size = keep.rom_size;
  s->rom_mask = keep.rom_size - 1;
  s->ram = keep.ram;
  s->ram_size = keep.ram_size;
  s->ram_mask = keep.ram_size - 1;
  s->hooks = keep.hooks;
  s->hook_count = keep.hook_count;
  s->hook_capacity = keep.hook_capacity;
  s->enhancement_mode = keep.enhancement_mode;
  s->pic_a = keep.pic_a;
  s->pic_b = keep.pic_b;
  s->pic_c = keep.pic_c;
  s->pic_d = keep.pic_d;
  s->replay_copy = keep.replay_copy;
  s->ram_snapshot = keep.ram_snapshot;
  s->extra = keep.extra;
  s->presentation = keep.presentation;
  if (s->presentation) {
    s->presentation->armed = 0;
    s->presentation->run_requested = 0;
  }
  set_power_on_values(s);
}

void superfx_catch_up(SuperFx *s) { sfx_run_catch_up(s, s_catch_up_cap); }

void superfx_set_catch_up_cap_for_test(uint32_t steps) { s_catch_up_cap = steps ? steps : kDefaultCatchUpCap; }

int superfx_is_running(const SuperFx *s) { return s && (s->sfr & kSfrGo) ? 1 : 0; }
int superfx_irq_pending(const SuperFx *s) { return s && s->irq_latch ? 1 : 0; }

void superfx_saveload(SuperFx *s, SaveLoadStream *ss) {
  uint8_t block[kSuperFxSaveBlockBytes], before[kSuperFxSaveBlockBytes];
  // The stream works on a copy, so a failed load leaves the chip state untouched.
  pack_block(s, block);
  memcpy(before, block, sizeof(block));
  saveload_bytes(ss, block, sizeof(block));
  if (saveload_is_saving(ss) || saveload_has_error(ss) || memcmp(before, block, sizeof(block)) == 0) return;
  unpack_block(s, block);
  // Not saved, so it is derived from R15, one past the pipelined opcode: bank 1 with R15 0x8001
  // gives 0x018000. The 16-bit cast makes R15 = 0 wrap to 0xFFFF within the same bank.
  s->current_address = (s->sfr & kSfrGo) ? (((uint32_t)s->pbr << 16) | (uint16_t)(s->r[15] - 1)) : kNoAddress;
  s->redirect_requested = 0;
}

// ------------------------------------------------------------ time, buffers, memory

uint8_t sfx_bus_read(const SuperFx *s, uint32_t a) {
  const uint8_t bank = (uint8_t)(a >> 16);
  // Each of these banks shows 32 KB and address bit 15 is dropped: $01:8005 and $01:0005 both give
  // ROM offset 0x8005.
  if (bank <= 0x3F) return s->rom[((((uint32_t)bank & 0x3F) << 15) | (a & 0x7FFF)) & s->rom_mask];
  if (bank <= 0x5F) return s->rom[a & s->rom_mask];
  if (bank == 0x70 || bank == 0x71) return s->ram[a & s->ram_mask];
  return 0;
}

static void bus_write(SuperFx *s, uint32_t a, uint8_t v) {
  const uint8_t bank = (uint8_t)(a >> 16);
  if (bank == 0x70 || bank == 0x71) s->ram[a & s->ram_mask] = v;
}

static uint32_t ram_buffer_address(const SuperFx *s, uint16_t a) {
  return 0x700000u + ((uint32_t)s->rambr << 16) + a;
}

// Lets n clocks pass for both buffers. A countdown of 0 means idle; a running one is clamped at 0,
// since subtracting more would wrap the unsigned value and the buffer would not finish. The budget
// has no clamp and may go below 0.
void sfx_step_clocks_buffers(SuperFx *s, uint32_t n) {
  if (s->rom_countdown) {
    s->rom_countdown -= n < s->rom_countdown ? n : s->rom_countdown;
    if (!s->rom_countdown) {
      s->sfr &= (uint16_t)~kSfrR;
      // The address is formed when the wait ends, so the byte comes from the ROMBR and R14 of that
      // moment, not of the start.
      s->rom_byte = sfx_bus_read(s, ((uint32_t)s->rombr << 16) | s->r[14]);
    }
  }
  if (s->ram_countdown) {
    s->ram_countdown -= n < s->ram_countdown ? n : s->ram_countdown;
    if (!s->ram_countdown) bus_write(s, ram_buffer_address(s, s->ram_address), s->ram_byte);
  }
  s->budget -= n;
}

void sfx_charge_cached_fetch_buffers(SuperFx *s) { sfx_step_clocks_buffers(s, sfx_cached_cost(s)); }

void sfx_wait_rom(SuperFx *s) {
  if (s->rom_countdown) sfx_step_clocks(s, s->rom_countdown);
}
void sfx_wait_ram(SuperFx *s) {
  if (s->ram_countdown) sfx_step_clocks(s, s->ram_countdown);
}

// Also restarts a fetch in progress: the full access time begins again and the R flag stays set
// until it has passed.
void sfx_start_rom_buffer(SuperFx *s) {
  s->sfr |= kSfrR;
  s->rom_countdown = sfx_access_cost(s);
}

void sfx_store8(SuperFx *s, uint16_t address, uint8_t value) {
  // The buffer holds a single byte, so the previous store must land before its address and value
  // are replaced. The new byte reaches RAM only when its own countdown ends.
  sfx_wait_ram(s);
  s->ram_address = address;
  s->ram_byte = value;
  s->ram_countdown = sfx_access_cost(s);
}

void sfx_store16(SuperFx *s, uint16_t address, uint16_t value) {
  sfx_store8(s, address, (uint8_t)value);
  sfx_step_clocks(s, sfx_access_cost(s));
  // The high byte goes to the other half of the aligned pair: 0x1000 pairs with 0x1001, and a
  // store to 0x1001 puts its high byte at 0x1000.
  sfx_store8(s, address ^ 1, (uint8_t)(value >> 8));
}

uint8_t sfx_load8(SuperFx *s, uint16_t address) {
  // A store still in the buffer must land first, or a load from the same address would return the
  // old byte.
  sfx_wait_ram(s);
  return sfx_bus_read(s, ram_buffer_address(s, address));
}

uint16_t sfx_load16(SuperFx *s, uint16_t address) {
  const uint8_t lo = sfx_load8(s, address);
  return (uint16_t)(lo | (sfx_load8(s, address ^ 1) << 8));
}

void sfx_invalidate_cache(SuperFx *s) { memset(s->line_valid, 0, kSfxCacheLines); }

uint8_t sfx_read_opcode_uncached(SuperFx *s, uint16_t pc) {
  const uint16_t offset = (uint16_t)(pc - s->cbr);
  if (offset <= 511) {
    const int line = offset >> 4;
    const uint32_t base = ((uint32_t)s->pbr << 16) | ((s->cbr + (offset & 0xFFF0)) & 0xFFF0);
    // One miss fills the whole 16-byte line and pays for 16 accesses; the line is marked valid
    // only once it is complete.
    for (int i = 0; i < 16; i++) {
      sfx_step_clocks(s, sfx_access_cost(s));
      s->cache[(offset & 0xFFF0) + i] = sfx_bus_read(s, base + i);
    }
    s->line_valid[line] = 1;
    return s->cache[offset];
  }
  // An opcode fetched outside the cache needs the same memory as a pending buffer access, so that
  // access finishes first.
  if (s->pbr <= 0x5F) sfx_wait_rom(s);
  else sfx_wait_ram(s);
  sfx_step_clocks(s, sfx_access_cost(s));
  return sfx_bus_read(s, ((uint32_t)s->pbr << 16) | pc);
}

// ------------------------------------------------------------ stop

void sfx_stop(SuperFx *s) {
  // Runs before anything is cleared, so it still sees the Go flag, registers and budget as the job
  // left them.
  sfx_on_stop(s);
  if (!(s->cfgr & 0x80)) {
    s->irq_latch = 1;
    s->sfr |= kSfrIrq;
  }
  if (s_job_head) {
    SuperFxJob &job = s_jobs[(s_job_head - 1) & 0xFFF];
    // The clock less the budget not yet spent: clock 1000 with 200 left gives 800. An overspent
    // budget counts as 0.
    if (job.stop == 0) job.stop = s->clock - (uint64_t)(s->budget > 0 ? s->budget : 0);
  }
  s->pipeline = 1;
  s->current_address = kNoAddress;
  s->sfr &= (uint16_t)~(kSfrGo | kSfrAlt1 | kSfrAlt2 | kSfrB);
  s->src = s->dst = 0;
}

// ------------------------------------------------------------ main-CPU side

uint8_t superfx_cpu_read_io(SuperFx *s, uint16_t address) {
  // The registers repeat every 0x400 bytes, so 0x3430 reads as 0x3030.
  const uint16_t a = (uint16_t)(0x3000 + (address & 0x3FF));
  if (a == 0x3030) return (uint8_t)s->sfr;  // first: the CPU's wait loops poll it
  if (a <= 0x301F) {
    const uint16_t v = s->r[(a >> 1) & 15];
    return (a & 1) ? (uint8_t)(v >> 8) : (uint8_t)v;
  }
  if (a >= 0x3100) return s->cache[((a - 0x3100) + s->cbr) & 0x1FF];
  switch (a) {
    // Reading the high status byte acknowledges the interrupt. The value is taken before the flag
    // is cleared, so the CPU still sees it once.
    case 0x3031: {
      const uint8_t v = (uint8_t)(s->sfr >> 8);
      s->sfr &= (uint16_t)~kSfrIrq;
      s->irq_latch = 0;
      return v;
    }
    case 0x3034: return s->pbr;
    case 0x3036: return s->rombr;
    case 0x303B: return s->vcr;
    case 0x303C: return s->rambr;
    case 0x303E: return (uint8_t)s->cbr;
    case 0x303F: return (uint8_t)(s->cbr >> 8);
    default: return 0;
  }
}

void superfx_cpu_write_io(SuperFx *s, uint16_t address, uint8_t value) {
  const uint16_t a = (uint16_t)(0x3000 + (address & 0x3FF));
  if (a <= 0x301F) {
    const int n = (a >> 1) & 15;
    // Replaces one half and keeps the other: 0x56 written to the odd address turns 0x1234 into
    // 0x5634.
    s->r[n] = (a & 1) ? (uint16_t)((s->r[n] & 0x00FF) | (value << 8)) : (uint16_t)((s->r[n] & 0xFF00) | value);
    s->r_written[n] = 1;
    if (n == 14) sfx_start_rom_buffer(s);
    // Only the high byte of R15 starts the GSU, so the low byte must be written before it.
    if (a == 0x301F) start_job(s);
    return;
  }
  if (a >= 0x3100) {
    const uint32_t i = ((a - 0x3100) + s->cbr) & 0x1FF;
    s->cache[i] = value;
    // A line becomes valid when its last byte is written, so an upload has to write that byte
    // after the other 15.
    if ((i & 0xF) == 0xF) s->line_valid[i >> 4] = 1;
    return;
  }
  switch (a) {
    case 0x3030: {
      const bool was_running = s->sfr & kSfrGo;
      s->sfr = (uint16_t)((s->sfr & 0xFF00) | value);
      // Only a change of Go from 1 to 0 drops the cache, hence the old flag is sampled before the
      // write.
      if (was_running && !(value & kSfrGo)) {
        s->cbr = 0;
        sfx_invalidate_cache(s);
      }
      break;
    }
    case 0x3031: s->sfr = (uint16_t)((s->sfr & 0x00FF) | (value << 8)); break;
    case 0x3033: s->bramr = value & 1; break;
    case 0x3034:
      s->pbr = value & 0x7F;
      // Lines are identified by their offset from CBR alone, so those of the old bank would
      // otherwise be taken for the new one.
      sfx_invalidate_cache(s);
      break;
    case 0x3037: s->cfgr = value & 0xA0; break;
    case 0x3038: s->scbr = value; break;
    case 0x3039: s->clsr = value & 1; break;
    case 0x303A: s->scmr = value & 0x3F; break;
    default: break;
  }
}

static const uint8_t kVectorTable[16] = {0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x00, 0x01,
                                         0x00, 0x01, 0x08, 0x01, 0x00, 0x01, 0x0C, 0x01};

// While the GSU runs it holds the ROM (SCMR RON) or the RAM (RAN): the CPU
// then reads the vector table, or the open bus.
const uint8_t *superfx_cpu_rom_ptr(const SuperFx *s, uint32_t offset) {
  if ((s->sfr & kSfrGo) && (s->scmr & 0x10)) return nullptr;
  return s->rom + (offset & s->rom_mask);
}

const uint8_t *superfx_cpu_ram_ptr(const SuperFx *s, uint32_t offset) {
  if ((s->sfr & kSfrGo) && (s->scmr & 0x08)) return nullptr;
  return s->ram + (offset & s->ram_mask);
}

uint8_t superfx_cpu_read_rom(SuperFx *s, uint32_t offset, uint8_t) {
  const uint8_t *p = superfx_cpu_rom_ptr(s, offset);
  return p ? *p : kVectorTable[offset & 0xF];
}

uint8_t superfx_cpu_read_ram(SuperFx *s, uint32_t offset, uint8_t open_bus) {
  const uint8_t *p = superfx_cpu_ram_ptr(s, offset);
  return p ? *p : open_bus;
}

void superfx_cpu_write_ram(SuperFx *s, uint32_t offset, uint8_t value) { s->ram[offset & s->ram_mask] = value; }

// ------------------------------------------------------------ hooks and registers

int superfx_set_pc_hook(SuperFx *s, uint32_t address, SuperFxPcHook callback, uint64_t user) {
  if (!s) return 0;
  address &= 0xFFFFFF;
  for (uint16_t i = 0; i < s->hook_count; i++) {
    if (s->hooks[i].address != address) continue;
    if (callback) {
      s->hooks[i].callback = callback;
      s->hooks[i].user = user;
    } else {
      // The last entry fills the hole, so removal does not keep the table's order.
      s->hooks[i] = s->hooks[--s->hook_count];
    }
    return 1;
  }
  if (!callback) return 1;
  if (s->hook_count == s->hook_capacity) {
    // The count is 16-bit: stop at 65535 entries rather than wrap it.
    if (s->hook_capacity == 0xFFFF) return 0;
    // Computed in 32 bits, since 32768 doubled would wrap to 0 in 16; the result 65536 is then
    // held to 65535.
    const uint32_t grown = s->hook_capacity ? (uint32_t)s->hook_capacity * 2 : 8;
    const uint16_t capacity = (uint16_t)(grown > 0xFFFF ? 0xFFFF : grown);
    void *p = realloc(s->hooks, (size_t)capacity * sizeof(SuperFxPcHookEntry));
    // On failure realloc leaves the old table intact, so the existing hooks keep working.
    if (!p) return 0;
    s->hooks = static_cast<SuperFxPcHookEntry *>(p);
    s->hook_capacity = capacity;
  }
  s->hooks[s->hook_count++] = SuperFxPcHookEntry{address, callback, user};
  return 1;
}

void superfx_clear_pc_hooks(SuperFx *s) {
  if (s) s->hook_count = 0;
}

// Only records the request; sfx_run_pc_hook acts on it after the callback returns, so the last
// call within one callback wins.
void superfx_hook_redirect(SuperFx *s, uint16_t address) {
  if (!s) return;
  s->redirect_requested = 1;
  s->redirect_address = address;
}

uint16_t superfx_reg(const SuperFx *s, int n) { return s->r[n & 15]; }

void superfx_set_reg(SuperFx *s, int n, uint16_t value) {
  s->r[n & 15] = value;
  // Like a CPU write, setting R14 starts a ROM fetch. Setting R15 here does not start a job.
  if ((n & 15) == 14) sfx_start_rom_buffer(s);
}

uint8_t superfx_ram_peek(const SuperFx *s, uint16_t address) {
  // A byte still in the store buffer is not in RAM yet, so it is answered from the buffer without
  // letting time pass.
  if (s->ram_countdown && s->ram_address == address) return s->ram_byte;
  return s->ram[((((uint32_t)s->rambr << 16) & 0x10000) | address) & s->ram_mask];
}

int superfx_job_log(SuperFxJob *out, int max) {
  if (!out || max <= 0) return 0;
  uint32_t n = s_job_head < 4096 ? s_job_head : 4096;
  if ((uint32_t)max < n) n = (uint32_t)max;
  // Copies the newest n jobs, oldest first: with 5000 started and n = 10, the first is job 4990,
  // in slot 894.
  for (uint32_t i = 0; i < n; i++) out[i] = s_jobs[(s_job_head - n + i) & 0xFFF];
  return (int)n;
}

// The slots need no clearing because start_job rewrites each one it uses. A job running across the
// reset gets no stop time unless another has started since.
void superfx_job_log_reset() { s_job_head = 0; }
