// Generic frame driver: boot policy, the frame's interpreter passes with the
// NMI replayed at the start of vertical blank and IRQs between passes; the
// draw function renders the picture lines from the state kept at line 225
// with simple HDMA, replaying the V-IRQ handler at its line so that its
// register writes reach the picture from that line on (only those: the
// handler already ran in the CPU frame).
#include "runtime/generic_frame_driver.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "ppu/ppu.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "host/apu_lock.h"
#include "runtime/rtl_savestate.h"
#include "runtime/saveload_stream.h"
#include "runtime/simple_hdma.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/snes.h"

namespace {

constexpr uint64_t kFrameMaster = 357368;
constexpr int kMaxPasses = 64;
constexpr int kLastLine = 224;
constexpr uint16_t kVblankLine = 225;

uint32_t s_resume_pc;
// The guest executed STP: no instruction and no interrupt until a reset.
bool s_stopped;
// The guest executed WAI and no interrupt has woken it yet.
bool s_waiting;
GenericBootPolicy s_boot;
GameInfo s_game_info;
char s_title[64] = "variant";

uint16_t read_vector(uint16_t addr) {
  return (uint16_t)(snes_read(g_snes, addr) | (snes_read(g_snes, (uint32_t)addr + 1) << 8));
}
uint16_t irq_handler() { return interp_bridge_interrupt_handler(&g_cpu, 0); }
uint16_t nmi_handler() { return interp_bridge_interrupt_handler(&g_cpu, 1); }


// Whether the run just made ended at STP; the processor then stays stopped.
bool note_stp() {
  if (interp_bridge_lle_took_stp()) s_stopped = true;
  return s_stopped;
}

// Every replay runs under a budget of one frame of guest time, so a handler
// that never returns costs that much, not the bridge's step cap; it then
// continues from where it stood in the next pass or frame.
void replay_interrupt(uint16_t vector, uint64_t deadline) {
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_set_interrupt_budget(g_cpu.master_clock + kFrameMaster);
  s_waiting = false;  // an interrupt ends WAI
  s_resume_pc = interp_bridge_enter_interrupt(&g_cpu, s_resume_pc, vector);
  interp_bridge_set_interrupt_budget(0);
  interp_bridge_set_master_deadline(0);
  note_stp();
}

// What the draw pass's V-IRQ replay must leave as it found: work RAM, the
// CPU registers, the resume pc and the APU ports. Its PPU writes stay. The
// copy of work RAM is static: the draw pass allocates nothing.
struct ReplayRestorePoint {
  uint8_t wram[kWramSize];
  CpuState regs;
  uint32_t resume_pc;
  ApuPortMark ports;
};
ReplayRestorePoint s_restore_point;

uint8_t *work_ram(Snes *snes) { return snes->wram ? snes->wram : g_ram; }

void take_restore_point(Snes *snes) {
  memcpy(s_restore_point.wram, work_ram(snes), kWramSize);
  s_restore_point.regs = g_cpu;
  s_restore_point.resume_pc = s_resume_pc;
  if (snes->apu) {
    RtlApuLock();
    apu_port_mark(snes->apu, &s_restore_point.ports);
    RtlApuUnlock();
  }
}

// Back to the restore point; the clocks keep the time the replay took.
void return_to_restore_point(Snes *snes) {
  memcpy(work_ram(snes), s_restore_point.wram, kWramSize);
  CpuState regs = s_restore_point.regs;
  regs.cycles = g_cpu.cycles;
  regs.master_clock = g_cpu.master_clock;
  regs.bus_time = g_cpu.bus_time;
  g_cpu = regs;
  s_resume_pc = s_restore_point.resume_pc;
  if (snes->apu) {
    RtlApuLock();
    apu_port_rollback(snes->apu, &s_restore_point.ports);
    RtlApuUnlock();
  }
}

// The V-IRQ handler replayed at its line while drawing, whatever the I flag:
// it stands for the raster interrupt the CPU frame could not place.
void replay_raster_irq(Snes *snes) {
  take_restore_point(snes);
  snes->irq_flag = true;
  interp_bridge_set_interrupt_budget(g_cpu.master_clock + kFrameMaster);
  interp_bridge_enter_interrupt(&g_cpu, s_resume_pc, irq_handler());
  interp_bridge_set_interrupt_budget(0);
  interp_bridge_lle_took_stp();  // a replay does not stop the processor
  snes->irq_flag = false;
  return_to_restore_point(snes);
}

// ---- The picture's state ------------------------------------------------
// A frame's picture is drawn after the CPU frame, but the NMI at line 225
// and the vertical-blank work after it already prepare the next frame. So
// what the picture is drawn from is kept when the beam reaches line 225,
// before the NMI: the guest-written PPU state (registers and memories), the
// DMA channels and HDMA enables that HDMA reads, and the V-IRQ settings.
// The draw swaps it in and swaps the live state back afterwards; what the
// draw itself produced and the guest may read (the sprite overflow flags,
// the interlace field) stays.
constexpr size_t kPpuMemoriesOffset = offsetof(Ppu, cgram);
constexpr size_t kPpuMemoriesSize = offsetof(Ppu, vram) + sizeof(Ppu::vram) - kPpuMemoriesOffset;

struct PictureState {
  uint8_t ppu_registers[kPpuRegisterBlockSize];
  uint8_t ppu_memories[kPpuMemoriesSize];
  Dma dma;
  uint8_t hdmaen;
  bool virq_enabled;
  uint16_t vtime;
  bool irq_fired;  // the beam reached an IRQ point in the frame's lines
};
// Kept at line 225, and the live state parked while the picture is drawn
// (static: the frame allocates nothing).
PictureState s_picture, s_parked;
bool s_picture_kept;
// The master clock the kept picture belongs to: the end of its frame (and
// of its draw). A loaded state or a reset moves the clock away from it, and
// the picture then comes from the live state.
uint64_t s_picture_clock;

// The memories (64 KiB of VRAM and the rest) mostly stand as they were a
// frame ago, or as the kept picture left them: they are compared before
// they are copied, which reads them once instead of writing them again.
void copy_memories(uint8_t *dst, const uint8_t *src) {
  if (memcmp(dst, src, kPpuMemoriesSize) != 0) memcpy(dst, src, kPpuMemoriesSize);
}

void keep_state(PictureState *out, const Snes *snes, const Ppu *ppu) {
  memcpy(out->ppu_registers, ppu, kPpuRegisterBlockSize);
  copy_memories(out->ppu_memories, reinterpret_cast<const uint8_t *>(ppu) + kPpuMemoriesOffset);
  out->dma = *snes->dma;
  out->hdmaen = g_vornak_last_hdmaen;
  out->virq_enabled = snes->virq_enabled;
  out->vtime = snes->vtime;
  out->irq_fired = snes->irq_fired_this_frame;
}

void put_state(const PictureState *in, Snes *snes, Ppu *ppu) {
  memcpy(ppu, in->ppu_registers, kPpuRegisterBlockSize);
  copy_memories(reinterpret_cast<uint8_t *>(ppu) + kPpuMemoriesOffset, in->ppu_memories);
  *snes->dma = in->dma;
  g_vornak_last_hdmaen = in->hdmaen;
  snes->virq_enabled = in->virq_enabled;
  snes->vtime = in->vtime;
}

void keep_picture(const Snes *snes) {
  if (!snes->ppu || !snes->dma) return;
  keep_state(&s_picture, snes, snes->ppu);
  s_picture_kept = true;
}

bool picture_is_current(const Snes *snes) {
  return s_picture_kept && snes->ppu && snes->dma && g_cpu.master_clock == s_picture_clock;
}

// Back to the live state after drawing the kept picture, with the draw's
// outputs.
void return_to_live_state(Snes *snes) {
  Ppu *ppu = snes->ppu;
  const uint8_t time_over = ppu->timeOver, range_over = ppu->rangeOver, field = ppu->field;
  put_state(&s_parked, snes, ppu);
  ppu->timeOver = time_over;
  ppu->rangeOver = range_over;
  ppu->field = field;
}

// ---- The frame's steps --------------------------------------------------
// The guest only waits (a polling loop that no longer changes anything, or
// WAI): nothing it can see changes before the next beam event, so the clock
// moves there at once instead of interpreting the wait: the IRQ point or
// `until`, which is the start of vertical blank (the NMI flag and the
// vblank bit rise, the NMI comes) or the frame's deadline.
void idle_to_next_event(Snes *snes, uint64_t until) {
  uint64_t target = until;
  uint64_t irq = 0;
  if (!snes->irq_flag && snes_next_irq_master(snes, snes->master_clock, &irq) && irq + 1 < target)
    target = irq + 1;
  interp_bridge_idle_until(&g_cpu, target);
}

// The NMI at the start of vertical blank, when it is enabled.
void replay_nmi(Snes *snes, uint64_t deadline) {
  if (!snes->nmi_enabled) return;
  snes->in_nmi = true;
  replay_interrupt(nmi_handler(), deadline);
  snes->in_nmi = false;
}

bool irq_pending(const Snes *snes) {
  return snes->irq_flag || cart_coprocessor_irq_pending(snes->cart);
}

// One frame's bounds and how far it got.
struct Frame {
  uint64_t deadline;   // the frame's end
  uint64_t vblank;     // where the beam reaches line 225
  bool before_vblank;  // vblank is still ahead
  // Where the current stretch of guest work ends.
  uint64_t until() const { return before_vblank ? vblank : deadline; }
};

// The frame ends at the next boundary of the machine's 357368-cycle frame
// grid rather than a whole frame after wherever this one starts: the draw
// pass's interrupt replay and each pass's overshoot would otherwise move
// every later frame against the beam, so vertical blank would begin at any
// line and the idle shortcuts (which read the frame phase from the master
// clock) would disagree with plain interpretation.
Frame frame_bounds() {
  Frame f{};
  f.deadline = (g_cpu.master_clock / kFrameMaster + 1) * kFrameMaster;
  f.vblank = f.deadline - kFrameMaster + (uint64_t)kVblankLine * kSnesLineMaster;
  f.before_vblank = true;
  return f;
}

// The boot frame starts at the reset vector, or at the boot policy's entry
// after its pokes. Its vertical blank brings the NMI like every other
// frame's when the program has enabled it by then, as on the console.
void boot_guest(Snes *snes) {
  s_resume_pc = read_vector(0xFFFC);
  for (uint32_t k = 0; k < s_boot.poke_count && k < 8; k++)
    snes_write(snes, s_boot.pokes[k].address & 0xFFFFFF, s_boot.pokes[k].value);
  if (s_boot.entry_pc) s_resume_pc = s_boot.entry_pc & 0xFFFFFF;
  if (s_boot.poke_count || s_boot.entry_pc)
    fprintf(stderr, "[frame-driver] boot policy: %u poke(s), entry $%06X\n",
            (unsigned)s_boot.poke_count, (unsigned)s_resume_pc);
}

// The beam reached line 225: the picture of the frame is kept, and the NMI
// comes as on the console, while a program that waits for vertical blank
// still waits, not in the middle of the work it does after the wait.
void begin_vblank(Snes *snes, Frame *f) {
  f->before_vblank = false;
  keep_picture(snes);
  replay_nmi(snes, f->deadline);
}

// WAI: nothing runs until an interrupt comes. An IRQ wakes it with I set
// too (the program then goes on without the handler); the start of
// vertical blank wakes it only with the NMI.
void wait_for_interrupt(Snes *snes, const Frame &f) {
  if (!irq_pending(snes)) {
    const bool nmi_ahead = f.before_vblank && snes->nmi_enabled;
    idle_to_next_event(snes, nmi_ahead ? f.vblank : f.deadline);
  } else if (g_cpu.i) {
    s_waiting = false;
  } else {
    replay_interrupt(irq_handler(), f.deadline);
  }
}

// One quiescent run of the guest up to vblank or the frame's end, then what
// ended it: a pending IRQ is taken, WAI starts waiting, and a guest that
// only polls moves on to the next event.
void run_pass(Snes *snes, const Frame &f) {
  interp_bridge_lle_took_wai();
  interp_bridge_lle_took_quiescent();
  interp_bridge_set_master_deadline(f.until());
  interp_bridge_run_until_quiescent(&g_cpu, s_resume_pc);
  interp_bridge_set_master_deadline(0);
  if (uint32_t pc = interp_bridge_lle_resume_pc()) s_resume_pc = pc;
  if (note_stp()) return;
  if (irq_pending(snes) && !g_cpu.i) {
    replay_interrupt(irq_handler(), f.deadline);
  } else if (interp_bridge_lle_took_wai()) {
    // WAI does not hold while an IRQ is pending (here with I set): the
    // guest goes on, and a WAI loop only spins until the next event.
    if (irq_pending(snes)) idle_to_next_event(snes, f.until());
    else s_waiting = true;
  } else if (interp_bridge_lle_took_quiescent()) {
    idle_to_next_event(snes, f.until());
  }
}

// ---- The picture ---------------------------------------------------------
// Lines 0 to 224 with simple HDMA from the tables the frame started with,
// and the V-IRQ handler replayed at its line. `irq_fired` says whether the
// CPU frame had the IRQ at all: a V-IRQ enabled once the beam had passed
// its line comes only in the next frame, so its picture has none.
void draw_lines(Snes *snes, bool irq_fired) {
  dma_startDma(snes->dma, g_vornak_last_hdmaen, true);
  SimpleHdma hdma[8];
  DmaChannel start;
  for (int ch = 0; ch < 8; ch++) SimpleHdma_Init(&hdma[ch], dma_frameTableChannel(snes->dma, ch, &start));
  int irq_line = (snes->virq_enabled && irq_fired && !s_stopped) ? (int)snes->vtime : -1;
  for (int line = 0; line <= kLastLine; line++) {
    // HDMA transfers in the horizontal blank before a line is drawn: the
    // frame's first transfer precedes line 1, the picture's first row, so
    // line 0 (never shown) gets none.
    if (line > 0)
      for (int ch = 0; ch < 8; ch++) SimpleHdma_DoLine(&hdma[ch]);
    if (line == irq_line) {
      replay_raster_irq(snes);
      irq_line = (snes->virq_enabled && !s_stopped) ? (int)snes->vtime : -1;
    }
    ppu_runLine(g_ppu, line);
  }
}

// ---- Save states -----------------------------------------------------------
// The machine alone does not say where the interrupted program stands: every
// snapshot also carries the driver's record (the resume address, the WAI and
// STP states, and the CPU's execution state), and a load puts it back once
// the whole snapshot was read. A snapshot without the record (written before
// the driver kept one) leaves the program running as it was.
constexpr uint32_t kDriverRecordTag = 0x52444647u;  // "GFDR"
// Tag, resume address, flags, the execution-state length word and residue,
// and room for a coprocessor clock.
constexpr size_t kDriverRecordBound = 16 + kRtlResidueSize + 64;
constexpr uint32_t kRecordStopped = 1, kRecordWaiting = 2;

// The record of the last loaded snapshot, installed by after_load_driver.
struct LoadedRecord {
  bool have;
  uint32_t resume_pc;
  uint32_t flags;
};
LoadedRecord s_loaded;

void save_driver_record(SaveLoadStream *ss) {
  // Every load saves the machine first (its undo copy); a record picked up
  // before that belongs to no load.
  s_loaded.have = false;
  uint32_t words[2] = {s_resume_pc, (s_stopped ? kRecordStopped : 0) | (s_waiting ? kRecordWaiting : 0)};
  RtlSaveResumeRecord(ss, kDriverRecordTag, words, 2);
}

void load_driver_record(SaveLoadStream *ss, int) {
  uint32_t words[2] = {0, 0};
  if (!RtlLoadResumeRecord(ss, kDriverRecordTag, words, 2,
                           "[frame-driver] snapshot ends with bytes that are not the driver's record; refused\n"))
    return;
  s_loaded = {true, words[0] & 0xFFFFFF, words[1]};
}

void after_load_driver(int) {
  if (!s_loaded.have) return;
  s_loaded.have = false;
  RtlApplyExecutionState();
  s_resume_pc = s_loaded.resume_pc;
  s_stopped = (s_loaded.flags & kRecordStopped) != 0;
  s_waiting = (s_loaded.flags & kRecordWaiting) != 0;
}

size_t driver_record_bound() { return kDriverRecordBound; }

}  // namespace

extern "C" {

const GameInfo *snes_generic_frame_driver_game_info(const char *title) {
  memset(&s_game_info, 0, sizeof s_game_info);
  if (title && title[0]) snprintf(s_title, sizeof s_title, "%s", title);
  s_game_info.title = s_title;
  s_game_info.run_frame = snes_generic_frame_driver_run_frame;
  s_game_info.draw_ppu_frame = snes_generic_frame_driver_draw_ppu_frame;
  s_game_info.save_stem = "save";
  s_game_info.driver_reset = snes_generic_frame_driver_reset;
  s_game_info.save_extra_state = save_driver_record;
  s_game_info.load_extra_state = load_driver_record;
  s_game_info.after_load = after_load_driver;
  s_game_info.rollback_extra_bound = driver_record_bound;
  return &s_game_info;
}

void snes_generic_frame_driver_set_boot_policy(const GenericBootPolicy *policy) {
  if (!policy) {
    memset(&s_boot, 0, sizeof s_boot);
    return;
  }
  s_boot = *policy;
  if (s_boot.poke_count > 8) s_boot.poke_count = 8;
}

GenericBootPolicy snes_generic_frame_driver_boot_policy(void) { return s_boot; }

void snes_generic_frame_driver_reset(void) {
  s_resume_pc = 0;
  s_stopped = false;
  s_waiting = false;
  s_picture_kept = false;
}

uint32_t snes_generic_frame_driver_resume_pc(void) { return s_resume_pc; }

void snes_generic_frame_driver_run_frame(void) {
  Snes *snes = g_snes;
  if (!snes) return;
  Frame frame = frame_bounds();
  interp_bridge_lle_took_stp();
  s_picture_kept = false;
  if (!s_stopped) {
    if (s_resume_pc == 0) boot_guest(snes);
    for (int pass = 0; pass < kMaxPasses && g_cpu.master_clock < frame.deadline && !s_stopped; pass++) {
      if (frame.before_vblank && g_cpu.master_clock >= frame.vblank) begin_vblank(snes, &frame);
      else if (s_waiting) wait_for_interrupt(snes, frame);
      else run_pass(snes, frame);
    }
  }
  if (s_stopped) interp_bridge_idle_until(&g_cpu, frame.deadline);
  s_picture_clock = g_cpu.master_clock;
}

void snes_generic_frame_driver_draw_ppu_frame(void) {
  Snes *snes = g_snes;
  if (!snes || !g_ppu || !snes->dma) return;
  const bool kept = picture_is_current(snes);
  if (kept) {
    keep_state(&s_parked, snes, snes->ppu);
    put_state(&s_picture, snes, snes->ppu);
  }
  // The live state (after a load or a reset) does not know whether the
  // frame had its IRQ; the replay then follows the V-IRQ settings alone.
  draw_lines(snes, kept ? s_picture.irq_fired : true);
  if (kept) {
    return_to_live_state(snes);
    s_picture_clock = g_cpu.master_clock;
  }
}

}  // extern "C"
