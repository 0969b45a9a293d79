#include "runtime_fixture.h"

#include <cstring>

#include "runtime/common_cpu_inf.h"
#include "runtime/recomp_hw.h"

std::vector<RtWramHookCall> g_rt_wram_hooks;

// The frame counter and the game module's debug hooks, as the frame runner
// and the game module provide them in the program.
extern "C" {
int32_t snes_frame_counter = 1;
void debug_on_wram_write_byte(uint32_t offset, uint8_t prev, uint8_t val) {
  g_rt_wram_hooks.push_back({false, offset, prev, val});
}
void debug_on_wram_write_word(uint32_t offset, uint16_t prev, uint16_t val) {
  g_rt_wram_hooks.push_back({true, offset, prev, val});
}
}

void rt_make_machine(int type, int sram_size) {
  rt_drop_machine();
  // A complete machine (CPU-side registers, PPU, DMA, APU) over g_ram, so
  // register accesses reach the real register router and its owners.
  Snes *snes = snes_init(g_ram);
  snes_reset(snes, false);
  std::vector<uint8_t> rom(0x20000);
  for (uint32_t i = 0; i < rom.size(); i++) rom[i] = rt_rom_byte(i);
  cart_load(snes->cart, type, rom.data(), (uint32_t)rom.size(), sram_size);
  g_snes = snes;
  g_rom = snes->cart->rom;
  g_sram = snes->cart->sram;
  g_sram_size = snes->cart->sram ? snes->cart->sram_size : 0;
}

void rt_drop_machine() {
  snes_free(g_snes);
  g_snes = nullptr;
  g_rom = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;
}

void rt_reset_cpu() {
  memset(g_ram, 0, sizeof g_ram);
  cpu_state_init(&g_cpu, g_ram);
  g_memsel = 0;
  cpu_offrails_reset();
  while (g_recomp_stack_top > 0) RecompStackPop();  // no routine left on the stack
  cpu_unresolved_reset();
  cpu_ram_guard_reports_reset();
  g_rt_wram_hooks.clear();
}
