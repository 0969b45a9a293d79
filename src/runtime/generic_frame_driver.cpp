// Generic frame driver: boot policy, NMI and IRQ replay and the frame's
// interpreter passes; the draw function renders the picture lines from the
// end-of-frame registers with simple HDMA, replaying the V-IRQ handler at its
// line so that its register writes reach the picture from that line on (only
// those: the handler already ran in the CPU frame).
#include "runtime/generic_frame_driver.h"

#include <cstdio>
#include <cstring>

#include "ppu/ppu.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "host/apu_lock.h"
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
GenericBootPolicy s_boot;
GameInfo s_game_info;
char s_title[64] = "variant";

uint16_t read_vector(uint16_t addr) {
  return (uint16_t)(snes_read(g_snes, addr) | (snes_read(g_snes, (uint32_t)addr + 1) << 8));
}


// Whether the run just made ended at STP; the processor then stays stopped.
bool note_stp() {
  if (interp_bridge_lle_took_stp()) s_stopped = true;
  return s_stopped;
}

// Every replay runs under a budget of one frame of guest time, so a handler
// that never returns costs that much, not the bridge's step cap; it then
// continues from where it stood in the next pass or frame.
void replay_interrupt(uint16_t vector) {
  interp_bridge_set_interrupt_budget(g_cpu.master_clock + kFrameMaster);
  s_resume_pc = interp_bridge_enter_interrupt(&g_cpu, s_resume_pc, vector);
  interp_bridge_set_interrupt_budget(0);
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
  interp_bridge_enter_interrupt(&g_cpu, s_resume_pc, read_vector(0xFFEE));
  interp_bridge_set_interrupt_budget(0);
  interp_bridge_lle_took_stp();  // a replay does not stop the processor
  snes->irq_flag = false;
  return_to_restore_point(snes);
}

// The guest only waits (a polling loop that no longer changes anything, or
// WAI): nothing it can see changes before the next beam event, so the clock
// moves there at once instead of interpreting the wait: the IRQ point, the
// start of vertical blank (the NMI flag and the vblank bit rise; WAI does
// not wake for it here, the NMI is replayed at the frame's start), or the
// frame's deadline.
void idle_to_next_event(Snes *snes, uint64_t deadline, bool in_wai) {
  uint64_t target = deadline;
  const uint64_t beam = snes->master_clock;
  if (!in_wai && snes->vpos < kVblankLine) {
    const uint64_t edge = beam + snes_master_clocks_until_line(snes, kVblankLine);
    if (edge < target) target = edge;
  }
  uint64_t irq = 0;
  if (!snes->irq_flag && snes_next_irq_master(snes, beam, &irq) && irq + 1 < target) target = irq + 1;
  interp_bridge_idle_until(&g_cpu, target);
}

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
}

uint32_t snes_generic_frame_driver_resume_pc(void) { return s_resume_pc; }

void snes_generic_frame_driver_run_frame(void) {
  Snes *snes = g_snes;
  if (!snes) return;
  // The frame ends at the next boundary of the machine's 357368-cycle frame
  // grid rather than a whole frame after wherever this one starts: the draw
  // pass's interrupt replay and each pass's overshoot would otherwise move
  // every later frame against the beam, so the NMI would be replayed at any
  // line and the idle shortcuts (which read the frame phase from the master
  // clock) would disagree with plain interpretation.
  const uint64_t deadline = (g_cpu.master_clock / kFrameMaster + 1) * kFrameMaster;
  interp_bridge_lle_took_stp();
  if (s_stopped) {
    interp_bridge_idle_until(&g_cpu, deadline);
    return;
  }

  if (s_resume_pc == 0) {
    s_resume_pc = read_vector(0xFFFC);
    for (uint32_t k = 0; k < s_boot.poke_count && k < 8; k++)
      snes_write(snes, s_boot.pokes[k].address & 0xFFFFFF, s_boot.pokes[k].value);
    if (s_boot.entry_pc) s_resume_pc = s_boot.entry_pc & 0xFFFFFF;
    if (s_boot.poke_count || s_boot.entry_pc)
      fprintf(stderr, "[frame-driver] boot policy: %u poke(s), entry $%06X\n",
              (unsigned)s_boot.poke_count, (unsigned)s_resume_pc);
  } else if (snes->nmi_enabled) {
    snes->in_nmi = true;
    interp_bridge_set_master_deadline(deadline);
    replay_interrupt(read_vector(0xFFEA));
    interp_bridge_set_master_deadline(0);
    snes->in_nmi = false;
  }

  for (int pass = 0; pass < kMaxPasses && g_cpu.master_clock < deadline && !s_stopped; pass++) {
    interp_bridge_lle_took_wai();
    interp_bridge_lle_took_quiescent();
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_quiescent(&g_cpu, s_resume_pc);
    interp_bridge_set_master_deadline(0);
    if (uint32_t pc = interp_bridge_lle_resume_pc()) s_resume_pc = pc;
    if (note_stp()) break;
    if ((snes->irq_flag || cart_coprocessor_irq_pending(snes->cart)) && !g_cpu.i) {
      interp_bridge_set_master_deadline(deadline);
      replay_interrupt(read_vector(0xFFEE));
      interp_bridge_set_master_deadline(0);
      continue;
    }
    const bool wai = interp_bridge_lle_took_wai() != 0;
    if (wai || interp_bridge_lle_took_quiescent()) idle_to_next_event(snes, deadline, wai);
  }
  if (s_stopped) interp_bridge_idle_until(&g_cpu, deadline);
}

void snes_generic_frame_driver_draw_ppu_frame(void) {
  Snes *snes = g_snes;
  if (!snes || !g_ppu || !snes->dma) return;
  dma_startDma(snes->dma, g_vornak_last_hdmaen, true);
  SimpleHdma hdma[8];
  for (int ch = 0; ch < 8; ch++) SimpleHdma_Init(&hdma[ch], &snes->dma->channel[ch]);
  int irq_line = (snes->virq_enabled && !s_stopped) ? (int)snes->vtime : -1;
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

}  // extern "C"
