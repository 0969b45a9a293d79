// Generic frame driver: boot policy, NMI and IRQ replay and the frame's
// interpreter passes; the draw function renders the picture lines from the
// end-of-frame registers with simple HDMA, replaying the V-IRQ handler at its
// line so that its register writes reach the picture from that line on.
#include "runtime/generic_frame_driver.h"

#include <cstdio>
#include <cstring>

#include "ppu/ppu.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/simple_hdma.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/snes.h"

namespace {

constexpr uint64_t kFrameMaster = 357368;
constexpr int kMaxPasses = 64;
constexpr int kLastLine = 224;

uint32_t s_resume_pc;
GenericBootPolicy s_boot;
GameInfo s_game_info;
char s_title[64] = "variant";

uint16_t read_vector(uint16_t addr) {
  return (uint16_t)(snes_read(g_snes, addr) | (snes_read(g_snes, (uint32_t)addr + 1) << 8));
}


void replay_interrupt(uint16_t vector) {
  s_resume_pc = interp_bridge_enter_interrupt(&g_cpu, s_resume_pc, vector);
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

void snes_generic_frame_driver_reset(void) { s_resume_pc = 0; }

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

  for (int pass = 0; pass < kMaxPasses && g_cpu.master_clock < deadline; pass++) {
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_quiescent(&g_cpu, s_resume_pc);
    interp_bridge_set_master_deadline(0);
    if (uint32_t pc = interp_bridge_lle_resume_pc()) s_resume_pc = pc;
    if ((snes->irq_flag || cart_coprocessor_irq_pending(snes->cart)) && !g_cpu.i) {
      interp_bridge_set_master_deadline(deadline);
      replay_interrupt(read_vector(0xFFEE));
      interp_bridge_set_master_deadline(0);
      continue;
    }
    if (interp_bridge_lle_took_wai()) break;
  }
}

void snes_generic_frame_driver_draw_ppu_frame(void) {
  Snes *snes = g_snes;
  if (!snes || !g_ppu || !snes->dma) return;
  dma_startDma(snes->dma, g_vornak_last_hdmaen, true);
  SimpleHdma hdma[8];
  for (int ch = 0; ch < 8; ch++) SimpleHdma_Init(&hdma[ch], &snes->dma->channel[ch]);
  int irq_line = snes->virq_enabled ? (int)snes->vtime : -1;
  for (int line = 0; line <= kLastLine; line++) {
    for (int ch = 0; ch < 8; ch++) SimpleHdma_DoLine(&hdma[ch]);
    if (line == irq_line) {
      // Replayed whatever the I flag, with no deadline: the handler stands
      // for the raster interrupt that the CPU frame could not place.
      snes->irq_flag = true;
      replay_interrupt(read_vector(0xFFEE));
      snes->irq_flag = false;
      irq_line = snes->virq_enabled ? (int)snes->vtime : -1;
    }
    ppu_runLine(g_ppu, line);
  }
}

}  // extern "C"
