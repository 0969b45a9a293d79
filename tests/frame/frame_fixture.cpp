#include "frame_fixture.h"

#include <cstdio>

#include "runtime/cpu_state.h"
#include "runtime/program_module.h"
#include "runtime/register_router.h"
#include "snes/joypad.h"
#include "snes/snes.h"
#include "support/reset_each_case.h"
#include "support/test_files.h"

TestTitle g_title;

namespace {
// Every case starts as a fresh process would: no machine, no title
// registered, the switches read once per process not read yet and no
// multitap (which a machine reset keeps).
void fresh_runtime() {
  frame_drop_machine();
  RtlRegisterGame(nullptr);
  RtlResetOnceReadSwitches();
  joypad_set_multitap(0, false);
  joypad_set_multitap(1, false);
}
const bool kFreshRuntime = reset_before_each_case(&fresh_runtime);
}  // namespace

namespace {
void test_run_frame() {
  if (g_title.write_port_on_first_frame && g_title.frames_run == 0) WriteReg(0x2140, 0x11);
  if (g_title.extra) g_title.extra();
  g_cpu.master_clock += g_title.master_per_frame;
  g_title.frames_run++;
}
void test_rom_loaded() { g_title.rom_loaded_calls++; }
void test_on_reset() { g_title.reset_calls++; }
}  // namespace

const GameInfo kTestGameInfo = {
    "frametest", test_rom_loaded, test_run_frame, nullptr, nullptr, "save", nullptr, nullptr, nullptr,
    nullptr,     test_on_reset,   0,              0,       nullptr, nullptr, nullptr,
};

std::vector<uint8_t> frame_read_file(const std::string &path) { return test_read_file(path); }

Snes *frame_start_machine() {
  RtlRegisterGame(&kTestGameInfo);
  std::vector<uint8_t> rom = frame_read_file(FRAME_ROM);
  if (rom.empty()) return nullptr;
  return SnesInit(rom.data(), rom.size());
}

void frame_drop_machine() {
  snes_free(g_snes);
  g_snes = nullptr;
  g_rom = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;
}
