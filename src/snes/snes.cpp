// The machine record: creation, reset, the master clock and the beam with
// its timed events, the A-bus and the snapshot body.
#include "snes/snes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/audio_trace.h"
#include "ppu/ppu.h"
#include "runtime/saveload_stream.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/sdd1.h"

// Work-RAM debug hook of the game module: the game module defines it, and
// programs without the game module (unit tests) link without one, so it is
// referenced weakly and skipped when absent.
extern "C" void debug_on_wram_write_byte(uint32_t adr, uint8_t prev, uint8_t val) __attribute__((weak));

Snes *g_snes = nullptr;

static SnesMasterClockChargeHook s_master_clock_charge_hook = nullptr;
static SnesWramWriteLogHook s_wram_write_log_hook = nullptr;
uint32_t g_snes_beam_hold = 0;
static bool s_raster_irq_beam_off = false;
static uint64_t s_catchup_calls = 0;
static uint64_t s_catchup_cycles_total = 0;
static uint32_t s_saveload_version = kSnesSaveloadVersion;

static constexpr uint16_t kVblankLine = kSnesVblankLine;
static constexpr uint16_t kHdmaPos = kSnesHdmaPos;
static constexpr uint16_t kAutoJoyCycles = 4224;

// ------------------------------------------------------------ life cycle

Snes *snes_init(uint8_t *wram) {
  Snes *snes = static_cast<Snes *>(calloc(1, sizeof(Snes)));
  snes->wram = wram;
  snes->cpu = cpu_init();
  snes->apu = apu_init();
  snes->dma = dma_init(snes);
  snes->ppu = ppu_init();
  snes->cart = cart_init(snes);
  snes->pad1_state = 0;
  snes->pad2_state = 0;
  return snes;
}

void snes_free(Snes *snes) {
  if (!snes) return;
  cpu_free(snes->cpu);
  apu_free(snes->apu);
  dma_free(snes->dma);
  ppu_free(snes->ppu);
  cart_free(snes->cart);
  free(snes);
}

void snes_reset(Snes *snes, bool hard) {
  cart_reset(snes->cart);
  cpu_reset(snes->cpu);
  apu_reset(snes->apu);
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  if (hard && snes->wram) memset(snes->wram, 0, 0x20000);
  snes->hirq_enabled = false;
  snes->virq_enabled = false;
  snes->virq_enabled_past_line = false;
  snes->nmi_enabled = false;
  snes->wram_port = 0;
  snes->hpos = 0;
  snes->vpos = 0;
  snes->apu_owed = 0;
  snes->nmi_flag = false;
  snes->in_nmi = false;
  snes->irq_flag = false;
  snes->in_vblank = false;
  snes->auto_joy_enabled = false;
  snes->auto_joy_timer = 0;
  snes->strobe = 0;
  snes->port1_reads = 0;
  snes->port2_reads = 0;
  snes->port1_latch = 0;
  snes->port2_latch = 0;
  snes->htime = 0x1FF;
  snes->vtime = 0x1FF;
  joypad_reset_state();
  snes->wrio_bit7 = 0;
  snes->multiply_a = 0xFF;
  snes->mul_result = 0xFE01;
  snes->dividend = 0xFFFF;
  snes->div_result = 0x0101;
}

// ----------------------------------------------------------------- hooks

void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook hook) { s_master_clock_charge_hook = hook; }
SnesMasterClockChargeHook snes_master_clock_charge_hook(void) { return s_master_clock_charge_hook; }
void snes_set_wram_write_log_hook(SnesWramWriteLogHook hook) { s_wram_write_log_hook = hook; }

void snes_note_wram_write(uint32_t adr, uint8_t prev, uint8_t val, const char *source) {
  if (s_wram_write_log_hook) s_wram_write_log_hook(adr, val, source, prev);
  if (debug_on_wram_write_byte) debug_on_wram_write_byte(adr, prev, val);
}

void snes_beam_hold(uint32_t value) { g_snes_beam_hold = value; }
void snes_set_hdma_beam_enabled(Snes *snes, bool on) {
  if (snes) snes->hdma_beam_off = !on;
}
void snes_set_raster_irq_beam_enabled(bool on) { s_raster_irq_beam_off = !on; }

// ------------------------------------------------------------------ beam

// The IRQ point of the current settings: false when there is none.
static bool irq_point(const Snes *snes, uint32_t *p) {
  if (snes->hirq_enabled) {
    uint32_t pp = (uint32_t)snes->htime * 4;
    if (pp > 1363) return false;
    *p = pp;
    return true;
  }
  if (snes->virq_enabled) {
    *p = 0;
    return true;
  }
  return false;
}

bool snes_irq_point_passed(const Snes *snes) {
  uint32_t p;
  if (!snes->virq_enabled || !irq_point(snes, &p)) return false;
  return snes->vpos > snes->vtime || (snes->vpos == snes->vtime && snes->hpos > p);
}

static bool irq_point_on_line(const Snes *snes, uint16_t line) {
  if (snes->hirq_enabled && !snes->virq_enabled) return true;
  return line == snes->vtime;
}

static void start_auto_joypad(Snes *snes) {
  snes->auto_joy_timer = kAutoJoyCycles;
  joypad_auto_read(snes);
}

static void count_down_auto_joy(Snes *snes, uint32_t cycles) {
  if (snes->auto_joy_timer) snes->auto_joy_timer = cycles >= snes->auto_joy_timer ? 0 : (uint16_t)(snes->auto_joy_timer - cycles);
}

// Advances the beam by up to n master cycles; returns the cycles advanced
// (fewer than n only when an IRQ point was reached).
static uint32_t advance_beam(Snes *snes, uint32_t n) {
  uint32_t done = 0;
  const bool hdma_on = !snes->hdma_beam_off;
  while (done < n) {
    uint32_t end = kSnesLineMaster;
    if (snes->vpos <= 224 && snes->hpos < kHdmaPos) end = kHdmaPos;
    uint32_t stretch = end - snes->hpos;
    if (stretch > n - done) stretch = n - done;

    if (snes->vpos == kVblankLine && snes->hpos == 0 && snes->auto_joy_enabled) start_auto_joypad(snes);
    count_down_auto_joy(snes, stretch);

    uint32_t p;
    if (!s_raster_irq_beam_off && irq_point(snes, &p) && irq_point_on_line(snes, snes->vpos)) {
      if (p >= snes->hpos && p < snes->hpos + stretch) {
        uint32_t adv = p + 1 - snes->hpos;
        snes->hpos = (uint16_t)(p + 1);
        done += adv;
        snes->irq_flag = true;
        snes->irq_fired_this_frame = true;
        snes->irq_count++;
        snes->in_vblank = snes->vpos > 224;
        return done;
      }
      if (p < snes->hpos && !snes->irq_fired_this_frame) {
        uint32_t key = ((uint32_t)snes->vpos << 16) | p;
        if (key != snes->irq_late_key) {
          snes->irq_late_key = key;
          snes->irq_late_count++;
          snes->irq_late_line = snes->vpos;
          snes->irq_late_by = (uint16_t)(snes->hpos - p);
        }
      }
    }

    snes->hpos = (uint16_t)(snes->hpos + stretch);
    done += stretch;
    if (hdma_on && snes->hpos == kHdmaPos && snes->vpos <= 224) dma_doHdma(snes->dma);
    if (snes->hpos >= kSnesLineMaster) {
      snes->hpos = 0;
      snes->vpos++;
      if (snes->vpos == kVblankLine) {
        snes->nmi_flag = true;
      } else if (snes->vpos >= kSnesLinesPerFrame) {
        snes->vpos = 0;
        snes->nmi_flag = false;
        if (hdma_on) dma_initHdma(snes->dma);
        if ((snes->hirq_enabled || snes->virq_enabled) && !snes->irq_fired_this_frame) {
          snes->irq_missed_frames++;
          snes->irq_missed_vtime = snes->vtime;
        }
        snes->irq_fired_this_frame = false;
        dma_noteFrameStart(snes->dma);
      }
    }
  }
  snes->in_vblank = snes->vpos > 224;
  return done;
}

void snes_nudge_beam(Snes *snes, uint32_t cycles) {
  while (cycles) {
    uint32_t stretch = kSnesLineMaster - snes->hpos;
    if (stretch > cycles) stretch = cycles;
    if (snes->vpos == kVblankLine && snes->hpos == 0 && snes->auto_joy_enabled) start_auto_joypad(snes);
    count_down_auto_joy(snes, stretch);
    snes->hpos = (uint16_t)(snes->hpos + stretch);
    cycles -= stretch;
    if (snes->hpos >= kSnesLineMaster) {
      snes->hpos = 0;
      snes->vpos++;
      if (snes->vpos == kVblankLine) {
        snes->nmi_flag = true;
      } else if (snes->vpos >= kSnesLinesPerFrame) {
        snes->vpos = 0;
        snes->nmi_flag = false;
        snes->irq_fired_this_frame = false;
        dma_noteFrameStart(snes->dma);
      }
    }
  }
  snes->in_vblank = snes->vpos > 224;
}

uint32_t snes_advance_master_cycles(Snes *snes, uint32_t n) {
  uint32_t r = advance_beam(snes, n);
  snes->master_clock += r;
  return r;
}

// How far the beam can move from where it stands while advance_beam would
// only move hpos and count the auto-joypad timer down: a step shorter than
// this stays inside the current stretch of the line (before the HDMA point
// or the line's end), reaches no IRQ point (one behind the beam must already
// be noted, or the IRQ fired this frame) and starts no auto-joypad read.
// 0 when the next step may do more.
static inline uint32_t quiet_room(const Snes *snes) {
  if (snes->vpos == kVblankLine && snes->hpos == 0) return 0;
  const uint32_t end = (snes->vpos <= 224 && snes->hpos < kHdmaPos) ? kHdmaPos : kSnesLineMaster;
  if (snes->hpos >= end) return 0;
  uint32_t room = end - snes->hpos;
  uint32_t p;
  if (!s_raster_irq_beam_off && (snes->hirq_enabled || snes->virq_enabled) && irq_point(snes, &p) &&
      irq_point_on_line(snes, snes->vpos)) {
    if (p >= snes->hpos) {
      if (p - snes->hpos + 1 < room) room = p - snes->hpos + 1;  // up to and onto the point
    } else if (!snes->irq_fired_this_frame &&
               (((uint32_t)snes->vpos << 16) | p) != snes->irq_late_key) {
      return 0;
    }
  }
  return room;
}

// quiet_room carried on past the stops at which advance_beam would only move
// the beam on as well, while no raster IRQ can fire: the end of a line that
// starts neither the vertical blank nor a new frame, and the HDMA point when
// the beam's HDMA has nothing to run (off, or no channel on). What it
// depends on changes only with register writes and the frame driver.
static uint32_t quiet_room_past_idle_stops(const Snes *snes, uint32_t room) {
  uint32_t p;
  if (!s_raster_irq_beam_off && irq_point(snes, &p)) return room;
  const uint32_t line = snes->vpos, h = snes->hpos;
  const bool hdma_idle = snes->hdma_beam_off || !snes->dma || !dma_hdma_any_on(snes->dma);
  if (hdma_idle || line >= kVblankLine) {
    // Up to the vertical blank's start or the new frame.
    const uint32_t until = line < kVblankLine ? kVblankLine : kSnesLinesPerFrame;
    return (until - line) * kSnesLineMaster - h;
  }
  // Up to the next HDMA point, on this line or the next, or to the vertical
  // blank's start when that comes first.
  if (h < kHdmaPos) return room;
  return line + 1 < kVblankLine ? kSnesLineMaster - h + kHdmaPos : kSnesLineMaster - h;
}

// The beam in stretches, for a sync that may meet an event on the way.
static __attribute__((noinline)) uint32_t sync_in_stretches(Snes *snes, uint64_t diff) {
  uint32_t last = 0;
  while (diff) {
    uint32_t chunk = diff > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)diff;
    last = advance_beam(snes, chunk);
    snes->master_clock += last;
    diff -= last;
    if (last < chunk) break;
  }
  return last;
}

// advance_beam over `cycles` below quiet_room_past_idle_stops: the beam moves
// along, and the line ends on the way only take it to the next line.
static void move_beam_across_idle_lines(Snes *snes, uint32_t cycles) {
  count_down_auto_joy(snes, cycles);
  const uint32_t pos = snes->hpos + cycles;
  snes->vpos = (uint16_t)(snes->vpos + pos / kSnesLineMaster);
  snes->hpos = (uint16_t)(pos % kSnesLineMaster);
  snes->in_vblank = snes->vpos > 224;
  snes->master_clock += cycles;
}

uint32_t snes_sync_master_clock_general(Snes *snes, uint64_t target) {
  if (g_snes_beam_hold) return g_snes_beam_hold;
  if (target <= snes->master_clock) {
    snes->master_clock = target;
    return 0;
  }
  uint64_t diff = target - snes->master_clock;
  // The same results as advance_beam.
  if (const uint32_t room = quiet_room(snes); room && diff < quiet_room_past_idle_stops(snes, room)) {
    move_beam_across_idle_lines(snes, (uint32_t)diff);
    return (uint32_t)diff;
  }
  return sync_in_stretches(snes, diff);
}

uint64_t snes_sync_quiet_until(const Snes *snes) {
  if (g_snes_beam_hold) return 0;
  const uint32_t room = quiet_room(snes);
  return room ? snes->master_clock + quiet_room_past_idle_stops(snes, room) : 0;
}

static uint32_t clamp32(int64_t v) {
  if (v < 0) return 0;
  return v > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)v;
}

static int64_t lines_until(uint16_t from, uint16_t to) {
  return ((int64_t)to - (int64_t)from + kSnesLinesPerFrame) % kSnesLinesPerFrame;
}

uint32_t snes_master_clocks_until_line(const Snes *snes, uint32_t line) {
  if (!snes || line > 261) return 0;
  if (snes->vpos == line && snes->hpos == 0) return 0;
  int64_t lines = lines_until(snes->vpos, (uint16_t)line);
  if (lines == 0) lines = kSnesLinesPerFrame;
  return clamp32(lines * kSnesLineMaster - snes->hpos);
}

uint32_t snes_master_clocks_until_irq(const Snes *snes) {
  if (!snes || snes->irq_flag) return 0;
  uint32_t p;
  if (!irq_point(snes, &p)) return 0;
  const int64_t h = snes->hpos;
  if (snes->hirq_enabled && !snes->virq_enabled) return clamp32(h < p ? p - h : p - h + kSnesLineMaster);
  if (snes->vtime > 261) return 0;
  if (snes->hirq_enabled) {
    if (snes->vpos == snes->vtime) return clamp32(h < p ? p - h : p - h + kSnesFrameMaster);
    return clamp32(lines_until(snes->vpos, snes->vtime) * kSnesLineMaster + p - h);
  }
  if (snes->vpos == snes->vtime) return clamp32(kSnesFrameMaster - h);
  return clamp32(lines_until(snes->vpos, snes->vtime) * kSnesLineMaster - h);
}

uint32_t snes_master_clocks_until_hdma_claims(const Snes *snes, int ch) {
  const Dma *dma = snes->dma;
  const DmaChannel &c = dma->channel[ch & 7];
  if (!c.hdmaActive) return UINT32_MAX;
  // With the beam's HDMA off (the picture's HDMA is drawn apart) the table
  // is taken to run through every line.
  const bool runs = snes->hdma_beam_off || ((dma->hdma_pending_init >> (ch & 7)) & 1) || !c.hdmaDone;
  if (runs && snes->vpos <= 224 && snes->hpos < kHdmaPos) return kHdmaPos - snes->hpos;
  if (runs && snes->vpos < 224) return kSnesLineMaster - snes->hpos + kHdmaPos;
  return snes_master_clocks_until_line(snes, 0);
}

bool snes_next_irq_master(const Snes *snes, uint64_t now, uint64_t *out) {
  if (!snes || !out) return false;
  uint32_t p;
  if (!irq_point(snes, &p)) return false;
  uint64_t dist;
  if (snes->hirq_enabled && !snes->virq_enabled) {
    dist = p >= snes->hpos ? p - snes->hpos : kSnesLineMaster - snes->hpos + p;
  } else if (snes->vpos == snes->vtime && p >= snes->hpos) {
    dist = p - snes->hpos;
  } else {
    dist = kSnesLineMaster - snes->hpos;
    uint16_t line = snes->vpos;
    bool found = false;
    for (uint32_t i = 0; i < kSnesLinesPerFrame; i++) {
      line = (uint16_t)((line + 1) % kSnesLinesPerFrame);
      if (line == snes->vtime) {
        found = true;
        break;
      }
      dist += kSnesLineMaster;
    }
    if (!found) return false;
    dist += p;
  }
  *out = now + dist;
  return true;
}

// ------------------------------------------------------------ APU catch-up

namespace {
// APU cycles already paid off apu_owed by snes_catchupApuDeferred and not
// run yet (snes_settleApu runs them).
uint64_t s_apu_deferred_cycles;

// The part of apu_owed a catch-up runs now: everything above 10000 is
// dropped, below 1 nothing runs. Updates the owed count and the statistics.
uint64_t take_owed_cycles(Snes *snes) {
  uint64_t run = 0;
  if (snes->apu_owed > 10000.0) {
    snes->apu_owed = 10000.0;
    run = 10000;
  } else if (snes->apu_owed >= 1.0) {
    run = (uint64_t)snes->apu_owed;
  }
  s_catchup_calls++;
  s_catchup_cycles_total += run;
  snes->apu_owed -= (double)run;
  if (snes->apu_owed < 0) snes->apu_owed = 0;
  return run;
}

void run_apu_cycles(Snes *snes, uint64_t n) {
  audio_trace_set_producer(1);
  apu_runCycles(snes->apu, n);
  audio_trace_set_producer(0);
}
}  // namespace

void snes_catchupApu(Snes *snes) {
  // Deferred cycles come first: they were owed before these.
  const uint64_t run = s_apu_deferred_cycles + take_owed_cycles(snes);
  s_apu_deferred_cycles = 0;
  run_apu_cycles(snes, run);
}

void snes_catchupApuDeferred(Snes *snes, uint32_t catchups) {
  if (!catchups) return;
  s_apu_deferred_cycles += take_owed_cycles(snes);
  // Each later catch-up finds apu_owed in [0, 1) (the first one leaves it
  // there, the cap included) and runs nothing: it only counts.
  s_catchup_calls += catchups - 1;
}

void snes_settleApu(Snes *snes) {
  if (!s_apu_deferred_cycles) return;
  const uint64_t run = s_apu_deferred_cycles;
  s_apu_deferred_cycles = 0;
  run_apu_cycles(snes, run);
}

uint64_t snes_apuDeferredCycles(void) { return s_apu_deferred_cycles; }

void snes_bookApuDeferred(uint64_t cycles, uint64_t calls) {
  s_apu_deferred_cycles += cycles;
  s_catchup_cycles_total += cycles;
  s_catchup_calls += calls;
}

void snes_catchup_stats(uint64_t *calls_out, uint64_t *cycles_out) {
  if (calls_out) *calls_out = s_catchup_calls;
  if (cycles_out) *cycles_out = s_catchup_cycles_total;
}

// ------------------------------------------------------------------ A-bus

uint8_t snes_read(Snes *snes, uint32_t adr) {
  uint8_t bank = (uint8_t)(adr >> 16);
  uint16_t off = (uint16_t)adr;
  if (bank == 0x7E || bank == 0x7F) return snes->wram[adr & 0x1FFFF];
  if (bank & 0x40) return cart_read(snes->cart, bank, off);
  if (off < 0x2000) return snes->wram[off];
  if (off >= 0x2100 && off < 0x2200) return snes_readBBus(snes, (uint8_t)off);
  if (off == 0x4016 || off == 0x4017) return joypad_read_port(snes, off & 1);
  if (off >= 0x4200 && off < 0x4220) return snes_readReg(snes, off);
  if (off >= 0x4300 && off < 0x4380) return dma_read(snes->dma, off);
  return cart_read(snes->cart, bank, off);
}

void snes_write(Snes *snes, uint32_t adr, uint8_t val) {
  uint8_t bank = (uint8_t)(adr >> 16);
  uint16_t off = (uint16_t)adr;
  if (bank == 0x7E || bank == 0x7F) {
    uint32_t a = adr & 0x1FFFF;
    uint8_t prev = snes->wram[a];
    snes->wram[a] = val;
    snes_note_wram_write(a, prev, val, "snes_write");
  } else if (!(bank & 0x40)) {
    if (off < 0x2000) {
      uint8_t prev = snes->wram[off];
      snes->wram[off] = val;
      snes_note_wram_write(off, prev, val, "snes_write_mirror");
    } else if (off >= 0x2100 && off < 0x2200) {
      snes_writeBBus(snes, (uint8_t)off, val);
    } else if ((off >= 0x4200 && off < 0x4220) || off == 0x4016) {
      snes_writeReg(snes, off, val);
    } else if (off >= 0x4300 && off < 0x4380) {
      dma_write(snes->dma, off, val);
      if (snes->cart && snes->cart->sdd1) sdd1_dma_channel_write(snes->cart->sdd1, off, val);
    }
  }
  cart_write(snes->cart, bank, off, val);
}

// --------------------------------------------------------- snapshot body

void snes_saveload_set_version(uint32_t v) { s_saveload_version = v ? v : kSnesSaveloadVersion; }
uint32_t snes_saveload_get_version(void) { return s_saveload_version; }

static void zero_bytes(SaveLoadStream *ss, size_t n) {
  uint8_t z[20] = {};
  saveload_bytes(ss, z, n);
}

// The 96-byte timing block, field by field in its fixed layout.
static void timing_saveload(Snes *s, SaveLoadStream *ss) {
  saveload_u16(ss, &s->hpos);
  saveload_u16(ss, &s->vpos);
  zero_bytes(ss, 4);
  uint64_t owed;
  memcpy(&owed, &s->apu_owed, 8);
  saveload_u64(ss, &owed);
  memcpy(&s->apu_owed, &owed, 8);
  saveload_bool(ss, &s->hirq_enabled);
  saveload_bool(ss, &s->virq_enabled);
  saveload_bool(ss, &s->nmi_enabled);
  zero_bytes(ss, 1);
  saveload_u16(ss, &s->htime);
  saveload_u16(ss, &s->vtime);
  saveload_bool(ss, &s->in_nmi);
  saveload_bool(ss, &s->irq_flag);
  zero_bytes(ss, 2);
  saveload_u32(ss, &s->irq_count);
  saveload_u32(ss, &s->irq_missed_frames);
  saveload_u16(ss, &s->irq_missed_vtime);
  saveload_bool(ss, &s->irq_fired_this_frame);
  zero_bytes(ss, 1);
  saveload_u32(ss, &s->irq_late_count);
  saveload_u32(ss, &s->irq_late_key);
  saveload_u16(ss, &s->irq_late_line);
  saveload_u16(ss, &s->irq_late_by);
  saveload_u32(ss, &s->vtime_behind_count);
  saveload_u32(ss, &s->vtime_behind_key);
  zero_bytes(ss, 20);
  saveload_bool(ss, &s->in_vblank);
  saveload_bool(ss, &s->hdma_beam_off);
  saveload_bool(ss, &s->auto_joy_enabled);
  zero_bytes(ss, 1);
  saveload_u16(ss, &s->auto_joy_timer);
  saveload_u8(ss, &s->wrio_bit7);
  saveload_u8(ss, &s->multiply_a);
  saveload_u16(ss, &s->mul_result);
  saveload_u16(ss, &s->dividend);
  saveload_u16(ss, &s->div_result);
  zero_bytes(ss, 2);
}

// The 40-byte timing block of older bodies (read only). Fields it does not
// carry become 0.
static void timing_load_legacy(Snes *s, SaveLoadStream *ss) {
  uint8_t b[40];
  saveload_bytes(ss, b, sizeof(b));
  if (saveload_has_error(ss)) return;
  auto u16 = [&](int o) { return (uint16_t)(b[o] | (b[o + 1] << 8)); };
  memset(&s->hpos, 0, sizeof(Snes) - offsetof(Snes, hpos));
  s->hpos = u16(0);
  s->vpos = u16(2);
  uint64_t owed = 0;
  for (int i = 0; i < 8; i++) owed |= (uint64_t)b[8 + i] << (8 * i);
  memcpy(&s->apu_owed, &owed, 8);
  s->hirq_enabled = b[16] != 0;
  s->virq_enabled = b[17] != 0;
  s->nmi_enabled = b[18] != 0;
  s->htime = u16(20);
  s->vtime = u16(22);
  s->in_nmi = b[24] != 0;
  s->irq_flag = b[25] != 0;
  s->in_vblank = b[26] != 0;
  s->auto_joy_enabled = b[27] != 0;
  s->auto_joy_timer = u16(28);
  s->mul_result = u16(32);
  s->dividend = u16(34);
  s->div_result = u16(36);
}

// Values restored from a stream that the beam uses as positions or masks are
// checked; an impossible beam position fails the load.
static void validate_timing(Snes *s, SaveLoadStream *ss) {
  if (s->hpos >= kSnesLineMaster || s->vpos >= kSnesLinesPerFrame) {
    fprintf(stderr, "[snes] save state has an impossible beam position (line %u, position %u)\n", s->vpos, s->hpos);
    saveload_set_error(ss);
    s->hpos = 0;
    s->vpos = 0;
  }
  s->htime &= 0x1FF;
  s->vtime &= 0x1FF;
  if (!std::isfinite(s->apu_owed) || s->apu_owed < 0) s->apu_owed = 0;
}

void snes_saveload(Snes *snes, SaveLoadStream *ss) {
  const uint32_t version = s_saveload_version;
  const bool loading = !saveload_is_saving(ss);
  cpu_saveload(snes->cpu, ss);
  apu_saveload(snes->apu, ss);

  bool legacy_dma = false;
  if (version <= 7) {
    uint8_t tag[8];
    static const uint8_t kPpuTag[8] = {'P', 'P', 'U', '0', 0x60, 0x04, 0x01, 0x00};  // "PPU0", 66656
    legacy_dma = saveload_look_ahead(ss, 216, tag, 8) == 1 && memcmp(tag, kPpuTag, 8) == 0;
  }
  dma_saveload(snes->dma, ss);
  ppu_saveload(snes->ppu, ss);
  cart_saveload(snes->cart, ss);
  if (legacy_dma) {
    if (version >= 6) timing_load_legacy(snes, ss);
  } else if (version >= 6) {
    timing_saveload(snes, ss);
  }
  if (loading && version >= 6) validate_timing(snes, ss);

  saveload_bytes(ss, snes->wram, 0x20000);
  saveload_u32(ss, &snes->wram_port);
  if (loading) snes->wram_port &= 0x1FFFF;
  if (version >= 7) {
    saveload_u8(ss, &snes->strobe);
    saveload_u8(ss, &snes->port1_reads);
    saveload_u8(ss, &snes->port2_reads);
    saveload_u16(ss, &snes->port1_latch);
    saveload_u16(ss, &snes->port2_latch);
    if (loading) snes->strobe &= 1;
  } else if (loading) {
    snes->strobe = 0;
    snes->port1_reads = snes->port2_reads = 0;
    snes->port1_latch = snes->port2_latch = 0;
  }
  if (version >= 8) joypad_saveload(ss);
  if (version >= 10) {
    saveload_bool(ss, &snes->nmi_flag);
  } else if (loading) {
    snes->nmi_flag = false;
  }
  snes->cpu->e = 0;
}
