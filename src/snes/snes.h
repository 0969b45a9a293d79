// The machine record: owns the components, holds the CPU-side register
// state, and keeps the master clock and the beam (262 lines of 1364 master
// cycles). The beam produces the timed events of a frame: HDMA line steps,
// vertical blank with the NMI flag, the auto-joypad read and IRQ points.
#pragma once
#include <cstddef>
#include <cstdint>

#include "snes/cpu.h"

struct Apu;
struct Ppu;
struct Dma;
struct Cart;
struct SaveLoadStream;

// Master cycles per line, lines per frame, master cycles per frame.
constexpr uint32_t kSnesLineMaster = 1364;
constexpr uint32_t kSnesLinesPerFrame = 262;
constexpr uint32_t kSnesFrameMaster = kSnesLineMaster * kSnesLinesPerFrame;  // 357368
// The line whose start begins vertical blank (lines 0-224 are the active
// display), and the point of every active line where HDMA takes its step.
constexpr uint16_t kSnesVblankLine = 225;
constexpr uint16_t kSnesHdmaPos = 1024;
// The snapshot body version written by this program.
constexpr uint32_t kSnesSaveloadVersion = 10;

struct Snes {
  Cpu *cpu;
  Apu *apu;
  Ppu *ppu;
  Dma *dma;
  Cart *cart;
  uint16_t pad1_state;  // 12-bit button word of port 1, set every frame
  uint16_t pad2_state;
  uint8_t strobe;       // last value of $4016 bit 0
  uint8_t port1_reads;  // serial bits already read (plain pads)
  uint8_t port2_reads;
  uint16_t port1_latch;  // words latched at the strobe
  uint16_t port2_latch;
  uint8_t turbo;       // host fast-forward / frame-skip flag (host only)
  uint32_t wram_port;  // $2181-$2183, always 17 bits
  uint8_t *wram;       // 128 KiB work RAM, lent by the caller of snes_init
  bool nmi_flag;       // RDNMI bit 7
  uint64_t master_clock;
  // --- timing block (96 bytes in snapshots) ---
  uint16_t hpos;  // 0..1363
  uint16_t vpos;  // 0..261
  double apu_owed;
  bool hirq_enabled;
  bool virq_enabled;
  bool nmi_enabled;
  uint16_t htime;
  uint16_t vtime;
  bool in_nmi;
  bool irq_flag;  // TIMEUP bit 7
  uint32_t irq_count;
  uint32_t irq_missed_frames;
  uint16_t irq_missed_vtime;
  bool irq_fired_this_frame;
  uint32_t irq_late_count;
  uint32_t irq_late_key;
  uint16_t irq_late_line;
  uint16_t irq_late_by;
  uint32_t vtime_behind_count;
  uint32_t vtime_behind_key;
  uint8_t reserved[20];
  bool in_vblank;
  bool hdma_beam_off;
  bool auto_joy_enabled;
  uint16_t auto_joy_timer;
  uint8_t wrio_bit7;
  uint8_t multiply_a;
  uint16_t mul_result;
  uint16_t dividend;
  uint16_t div_result;
  // The V-IRQ was switched on after the beam had passed its point: that
  // frame has no V-IRQ (the IRQ is the beam reaching VTIME while enabled),
  // so its picture has no IRQ replay. Kept until the title's draw pass of
  // that frame reads it, past the beam's move into the next frame; the
  // generic driver reads the beam's own record instead. Not in snapshots.
  bool virq_enabled_past_line;
};

// hook(machine, cycles): charges machine work (DMA) to the runtime's clock.
typedef void (*SnesMasterClockChargeHook)(Snes *snes, uint64_t cycles);
// hook(17-bit WRAM address, new byte, source text, previous byte).
typedef void (*SnesWramWriteLogHook)(uint32_t adr, uint8_t val, const char *source, uint8_t prev);

extern "C" {

// The one machine of the process (null until the runtime creates it).
extern Snes *g_snes;

Snes *snes_init(uint8_t *wram);
void snes_free(Snes *snes);
void snes_reset(Snes *snes, bool hard);

// Beam and master clock.
uint32_t snes_advance_master_cycles(Snes *snes, uint32_t n);
// While non-zero (snes_beam_hold), every sync leaves the beam and the
// clock as they are and returns this value.
extern uint32_t g_snes_beam_hold;
// Moves the beam and the clock `cycles` along the line where nothing lies
// on the way but the auto-joypad timer's count.
static inline void snes_move_beam_along(Snes *snes, uint32_t cycles) {
  if (snes->auto_joy_timer)
    snes->auto_joy_timer = cycles >= snes->auto_joy_timer ? 0 : (uint16_t)(snes->auto_joy_timer - cycles);
  snes->hpos = (uint16_t)(snes->hpos + cycles);
  snes->in_vblank = snes->vpos > 224;
  snes->master_clock += cycles;
}
// snes_sync_master_clock with every event on the way looked at.
uint32_t snes_sync_master_clock_general(Snes *snes, uint64_t target);
// Brings the beam and the machine's master clock to `target` (a target
// behind the clock only sets the clock); returns the master cycles the
// beam moved in its last stretch (fewer than asked when it stopped at an IRQ
// point). The interpreter syncs after every instruction, so the common
// case is inline: a few cycles along the line with no raster IRQ switched
// on, before the HDMA point or the line's end, and not the vertical-blank
// start where the auto-joypad read begins. It does what the general case
// does there.
static inline uint32_t snes_sync_master_clock(Snes *snes, uint64_t target) {
  const uint64_t now = snes->master_clock;
  if (target > now && !(g_snes_beam_hold | snes->hirq_enabled | snes->virq_enabled)) {
    const uint32_t h = snes->hpos;
    const uint32_t end = (snes->vpos <= 224 && h < kSnesHdmaPos) ? kSnesHdmaPos : kSnesLineMaster;
    const uint64_t diff = target - now;
    if (h < end && diff < end - h && (h != 0 || snes->vpos != kSnesVblankLine)) {
      snes_move_beam_along(snes, (uint32_t)diff);
      return (uint32_t)diff;
    }
  }
  return snes_sync_master_clock_general(snes, target);
}
// The master clock below which every snes_sync_master_clock from the present
// state only moves the beam along (no HDMA step, IRQ point, vertical blank,
// new frame or auto-joypad start on the way; a line end or an HDMA point
// with nothing to run only moves it on), so several such syncs add up to
// one; 0 when the next sync may do more. Lets a caller leave the beam behind
// while nothing reads it.
uint64_t snes_sync_quiet_until(const Snes *snes);
void snes_beam_hold(uint32_t value);
uint32_t snes_master_clocks_until_line(const Snes *snes, uint32_t line);
uint32_t snes_master_clocks_until_irq(const Snes *snes);
bool snes_next_irq_master(const Snes *snes, uint64_t now, uint64_t *out);
// True when the V-IRQ's point (line VTIME, at HTIME with the H-IRQ on too)
// lies behind the beam in the current frame.
bool snes_irq_point_passed(const Snes *snes);
// Master cycles from the beam to where HDMA next takes DMA channel `ch`
// (its next line step while the channel runs in this frame's lines, else
// the next frame's set-up); UINT32_MAX when the channel has no HDMA.
uint32_t snes_master_clocks_until_hdma_claims(const Snes *snes, int ch);
void snes_set_hdma_beam_enabled(Snes *snes, bool on);
void snes_set_raster_irq_beam_enabled(bool on);
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook hook);
void snes_set_wram_write_log_hook(SnesWramWriteLogHook hook);

// APU catch-up of owed cycles (caller holds RtlApuLock).
void snes_catchupApu(Snes *snes);
// The same accounting of apu_owed as snes_catchupApu, with the cycles kept
// back instead of run: an APU nobody observes until then reaches the same
// state when snes_settleApu (or the next snes_catchupApu) runs them all at
// once, since it runs the same cycles in the same order. Callers hold
// RtlApuLock for the settle as for a catch-up.
// `catchups` catch-ups in a row, as that many snes_catchupApu calls would
// account them.
void snes_catchupApuDeferred(Snes *snes, uint32_t catchups = 1);
void snes_settleApu(Snes *snes);
uint64_t snes_apuDeferredCycles(void);
// Books `calls` deferred catch-ups whose accounting of apu_owed was done by
// the caller (who leaves apu_owed as they did): `cycles` paid off and kept
// back, counted as those catch-ups would have counted them.
void snes_bookApuDeferred(uint64_t cycles, uint64_t calls);
void snes_catchup_stats(uint64_t *calls_out, uint64_t *cycles_out);

// A-bus, 24-bit address.
uint8_t snes_read(Snes *snes, uint32_t adr);
void snes_write(Snes *snes, uint32_t adr, uint8_t val);

// Snapshot body.
void snes_saveload(Snes *snes, SaveLoadStream *ss);
void snes_saveload_set_version(uint32_t v);
uint32_t snes_saveload_get_version(void);

// Loads a ROM image into the machine's cartridge (header scoring, type,
// mirroring, SRAM size). False (with a message) when refused.
bool snes_loadRom(Snes *snes, const uint8_t *data, size_t length);

}  // extern "C"

// Internal to the machine: notifications after a work-RAM byte write made
// through the machine's buses (write-log hook, then the game's debug hook).
void snes_note_wram_write(uint32_t adr, uint8_t prev, uint8_t val, const char *source);
// Internal: a write to WMDATA ($2180): the byte at the WRAM port's address,
// then the port steps (17 bits). Inline for the DMA's byte loop.
inline void snes_write_wmdata(Snes *snes, uint8_t val) {
  const uint32_t a = snes->wram_port & 0x1FFFF;
  const uint8_t prev = snes->wram[a];
  snes->wram[a] = val;
  snes_note_wram_write(a, prev, val, "wmdata");
  snes->wram_port = (a + 1) & 0x1FFFF;
}
// Internal: the installed charge hook (null when none).
SnesMasterClockChargeHook snes_master_clock_charge_hook(void);
// Internal: the $4212 nudge: moves the beam 64 master cycles forward without
// touching master_clock and with only the vblank/auto-joypad events.
void snes_nudge_beam(Snes *snes, uint32_t cycles);
