// The title's frame driver. The guest CPU runs through the interpreter
// bridge, which enters the translated raster routines wherever the dispatch
// table has them; the picture is drawn afterwards from the end-of-frame PPU
// registers with simple HDMA, and the V-IRQ handler is replayed at its line
// so its mid-picture register writes land where the game meant them.
#include "gen/game_rtl.h"

#include <cstring>

#include "host/present.h"
#include "ppu/ppu.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/simple_hdma.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/snes.h"

namespace {

constexpr uint64_t kFrameMaster = 357368;  // 262 lines of 1364 master cycles
constexpr int kMaxPasses = 64;
constexpr int kLastLine = 224;
constexpr uint16_t kVectorReset = 0xFFFC;

// Where the interrupted main program continues; 0 before the first frame.
uint32_t g_resume_pc;
// PPU register block as it stood before an IRQ handler ran inside the CPU
// frame; the draw pass applies that handler's writes at its line instead.
uint8_t ppu_regs_before_irq[kPpuRegisterBlockSize];

uint16_t read_vector(uint16_t addr) {
  return (uint16_t)(snes_read(g_snes, addr) | (snes_read(g_snes, (uint32_t)addr + 1) << 8));
}


// An NMI or IRQ through the vector of the CPU's mode.
void interrupt_entry(bool nmi) {
  g_resume_pc = interp_bridge_enter_interrupt(&g_cpu, g_resume_pc, interp_bridge_interrupt_handler(&g_cpu, nmi));
}

int irq_line(const Snes *snes) { return snes->virq_enabled ? (int)snes->vtime : -1; }

// The draw pass's IRQ replay runs under a budget of one frame of guest time
// (the bridge says once when a handler overruns it); a handler cut short
// leaves the interrupted program where it was.
void draw_pass_irq_replay() {
  const uint32_t resume = g_resume_pc;
  const uint16_t s = g_cpu.S;
  interp_bridge_lle_took_budget();
  interp_bridge_set_interrupt_budget(g_cpu.master_clock + kFrameMaster);
  interrupt_entry(false);
  interp_bridge_set_interrupt_budget(0);
  if (interp_bridge_lle_took_budget()) {
    g_resume_pc = resume;
    g_cpu.S = s;
  }
}

}  // namespace

extern "C" {

const GameInfo kGameInfo = {
    "brasswick",       // title
    nullptr,           // on_rom_loaded
    GameRunOneFrame,   // run_frame
    GameDrawPpuFrame,  // draw_ppu_frame
    nullptr,           // reserved
    "save",                 // save_stem
    GameResumeSave,         // save_extra_state: the resume record
    GameResumeLoad,         // load_extra_state
    GameResumeAfterLoad,    // after_load
    GameSessionReset,       // driver_reset: a console reset boots again
    nullptr,                // on_reset
    0,                      // tier-2 capture off by default
    0,                      // any snapshot version
    GameResumeRecordBound,  // rollback_extra_bound
    nullptr, nullptr,       // rollback_save, rollback_load
};

void GameRunOneFrame(void) {
  Snes *snes = g_snes;
  if (!snes) return;
  interp_bridge_set_pre_opcode_hook(kGameFireballCullPc, game_widen_fireball_cull);
  const uint64_t deadline = g_cpu.master_clock + kFrameMaster;

  if (g_resume_pc == 0) {
    g_resume_pc = read_vector(kVectorReset);
  } else if (snes->nmi_enabled) {
    snes->in_nmi = true;
    interp_bridge_set_master_deadline(deadline);
    interrupt_entry(true);
    interp_bridge_set_master_deadline(0);
    snes->in_nmi = false;
  }

  for (int pass = 0; pass < kMaxPasses && g_cpu.master_clock < deadline; pass++) {
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_quiescent(&g_cpu, g_resume_pc);
    interp_bridge_set_master_deadline(0);
    if (uint32_t pc = interp_bridge_lle_resume_pc()) g_resume_pc = pc;
    if (snes->irq_flag && !g_cpu.i) {
      // The handler's guest-side effects stay; its PPU writes are undone
      // here and made again by the draw pass at the IRQ's line.
      const uint8_t hdmaen = g_vornak_last_hdmaen;
      if (g_ppu) memcpy(ppu_regs_before_irq, g_ppu, sizeof ppu_regs_before_irq);
      interp_bridge_set_master_deadline(deadline);
      interrupt_entry(false);
      interp_bridge_set_master_deadline(0);
      if (g_ppu) memcpy(g_ppu, ppu_regs_before_irq, sizeof ppu_regs_before_irq);
      g_vornak_last_hdmaen = hdmaen;
    } else if (interp_bridge_lle_took_wai()) {
      break;
    }
  }
}

void GameDrawPpuFrame(void) {
  Snes *snes = g_snes;
  if (!snes || !g_ppu || !snes->dma) return;
  dma_startDma(snes->dma, g_vornak_last_hdmaen, true);
  SimpleHdma hdma[8];
  DmaChannel start;
  for (int ch = 0; ch < 8; ch++) SimpleHdma_Init(&hdma[ch], dma_frameTableChannel(snes->dma, ch, &start));
  // A V-IRQ switched on after the beam had passed its line has no IRQ in
  // that frame, so the frame's picture has no handler's writes either.
  int line_irq = snes->virq_enabled_past_line ? -1 : irq_line(snes);
  snes->virq_enabled_past_line = false;
  for (int line = 0; line <= kLastLine; line++) {
    for (int ch = 0; ch < 8; ch++) SimpleHdma_DoLine(&hdma[ch]);
    ppu_runLine(g_ppu, line);
    if (line == line_irq) {
      snes->irq_flag = true;
      draw_pass_irq_replay();
      snes->irq_flag = false;
      line_irq = irq_line(snes);
    }
  }
}

void GameSessionReset(void) { g_resume_pc = 0; }

uint32_t GameResumePc(void) { return g_resume_pc; }

void GameSetResumePc(uint32_t pc24) { g_resume_pc = pc24 & 0xFFFFFF; }

void game_widen_fireball_cull(CpuState *cpu, uint32_t pc24) {
  (void)pc24;
  if (!cpu || !vornak_desktop_widescreen_enabled()) return;
  const int width = vornak_desktop_frame_width();
  if (width <= 257) return;
  const int a = (width - 256) >> 1;
  const int x = (int)(int8_t)g_ram[0x03C3] * 256 + g_ram[0x03AF];
  const uint8_t f = g_ram[0x03D2];
  uint8_t nf = f;
  if (g_ram[0x68 + (g_ram[0x9E] & 1)] & 0x80) {
    if ((f & 0x0C) == 0x0C && x >= -a) nf = (uint8_t)(f & ~0x04);
  } else {
    if ((f & 0x0F) == 0x0F && x <= a + 255) nf = (uint8_t)(f & ~0x01);
  }
  if (nf != f) g_ram[0x03D2] = nf;
}

void debug_on_block_enter(uint32_t pc24) { (void)pc24; }

void debug_on_wram_write_byte(uint32_t offset, uint8_t prev, uint8_t val) {
  (void)offset;
  (void)prev;
  (void)val;
}

void debug_on_wram_write_word(uint32_t offset, uint16_t prev, uint16_t val) {
  (void)offset;
  (void)prev;
  (void)val;
}

}  // extern "C"
