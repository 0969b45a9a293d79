/*
 * Boots a ROM image into the process-wide machine, runs and draws its frames, and turns the
 * outcome into values that tests can compare. Booting has to come first, because drawing and state
 * capture go through the machine globals. Captured states are plain copies, so one stays valid
 * while the machine is reloaded and run again for the other.
 */
#include "gen_fixture.h"

#include <cstdio>
#include <cstring>

#include "gen/game_rtl.h"
#include "ppu/ppu_internal.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "snes/snes.h"
#include "support/test_files.h"

namespace {
std::vector<uint8_t> s_rom;
uint32_t s_pixels[256 * 240];
}  // namespace

bool gen_boot_demo() { return gen_boot_rom(test_read_rom("demo")); }

bool gen_boot_rom(const std::vector<uint8_t> &rom) {
  // The static copy keeps the bytes handed to SnesInit alive after the caller's vector is gone;
  // gen_boot_demo passes a temporary.
  s_rom = rom;
  if (s_rom.empty()) return false;
  RtlRegisterGame(&kGameInfo);
  // The title's frame driver state and the register write log (kept by
  // frame number) outlive a machine; a new machine boots from its reset
  // vector with an empty log, as the first one of a process does.
  GameSessionReset();
  ppu_wlog_clear_for_tests();
  if (!SnesInit(s_rom.data(), s_rom.size())) return false;
  PpuBeginDrawing(g_ppu, reinterpret_cast<uint8_t *>(s_pixels), 256 * 4, 1);
  return true;
}

void gen_run_frames(int frames) {
  for (int i = 0; i < frames; i++) {
    RtlRunFrame(0);
    GameDrawPpuFrame();
  }
}

uint32_t *gen_pixels() { return s_pixels; }

GenMachineState gen_capture_state() {
  GenMachineState s{};
  const CpuState &c = g_cpu;
  s.A = c.A;
  s.X = c.X;
  s.Y = c.Y;
  s.S = c.S;
  s.D = c.D;
  s.DB = c.DB;
  s.PB = c.PB;
  s.P = c.P;
  // The order here gives the index in a "flag mirror" message: 0 is m, 5 is z, 8 is d.
  const uint8_t fl[9] = {c.m, c.x, c.e, c.n, c.v, c.z, c.c, c.i, c.d};
  memcpy(s.flags, fl, sizeof fl);
  s.wram.assign(g_ram, g_ram + kWramSize);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(g_ppu);
  s.ppu_regs.assign(p, p + 64);
  const uint8_t *m = reinterpret_cast<const uint8_t *>(g_ppu->cgram);
  // One run of 66592 bytes starting at cgram, crossing into the members behind it, so the
  // comparison depends on the field order of Ppu.
  s.ppu_mem.assign(m, m + 512 + 512 + 32 + 0x10000);
  s.irq_flag = g_snes->irq_flag;
  s.virq_enabled = g_snes->virq_enabled;
  s.nmi_enabled = g_snes->nmi_enabled;
  s.vtime = g_snes->vtime;
  return s;
}

// Returns a description of the first mismatch, or an empty string if the states are equal.
// Registers and flags are compared before memory.
std::string gen_state_diff(const GenMachineState &a, const GenMachineState &b) {
  char t[160];
#define CMP(f)                                                                      \
  if (a.f != b.f) {                                                                 \
    snprintf(t, sizeof t, #f ": %X vs %X", (unsigned)a.f, (unsigned)b.f);           \
    return t;                                                                       \
  }
  CMP(A) CMP(X) CMP(Y) CMP(S) CMP(D) CMP(DB) CMP(PB) CMP(P)
  CMP(irq_flag) CMP(virq_enabled) CMP(nmi_enabled) CMP(vtime)
#undef CMP
  for (int k = 0; k < 9; k++)
    if (a.flags[k] != b.flags[k]) {
      snprintf(t, sizeof t, "flag mirror %d: %u vs %u", k, a.flags[k], b.flags[k]);
      return t;
    }
  auto first = [&](const std::vector<uint8_t> &x, const std::vector<uint8_t> &y, const char *what) {
    // Only x's length bounds the walk, so y must be at least as long; gen_capture_state gives both
    // the same sizes.
    for (size_t k = 0; k < x.size(); k++)
      if (x[k] != y[k]) {
        snprintf(t, sizeof t, "%s byte $%zX: %02X vs %02X", what, k, x[k], y[k]);
        return std::string(t);
      }
    return std::string();
  };
  std::string d = first(a.wram, b.wram, "WRAM");
  if (d.empty()) d = first(a.ppu_regs, b.ppu_regs, "PPU register image");
  if (d.empty()) d = first(a.ppu_mem, b.ppu_mem, "PPU memory");
  return d;
}

std::vector<PpuWlogEntry> gen_wlog_of_frame(int32_t frame) {
  static PpuWlogEntry buf[131072];
  int evicted = 0;
  uint32_t n = ppu_wlog_collect(frame, buf, 131072, &evicted);
  return std::vector<PpuWlogEntry>(buf, buf + n);
}

void GenWlogTail::begin() {
  int16_t line = 0;
  ppu_wlog_position(&frame_, &line);
  // The next frame is counted too, so a run may cross one frame boundary.
  for (int k = 0; k < 2; k++) count_[k] = gen_wlog_of_frame(frame_ + k).size();
}

std::vector<std::pair<uint16_t, uint8_t>> GenWlogTail::end() {
  std::vector<std::pair<uint16_t, uint8_t>> out;
  for (int k = 0; k < 2; k++) {
    std::vector<PpuWlogEntry> log = gen_wlog_of_frame(frame_ + k);
    // With 12 entries counted at begin and 15 now, entries 12 to 14 are taken.
    for (size_t i = count_[k]; i < log.size(); i++) out.push_back({log[i].reg, log[i].value});
  }
  return out;
}
