#include "saves_title.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/apu_lock.h"
#include "ppu/ppu.h"
#include "runtime/audio_render.h"
#include "runtime/cpu_state.h"
#include "runtime/interp816.h"
#include "runtime/rtl_savestate.h"
#include "runtime/rtl_sram.h"
#include "runtime/saveload_stream.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes.h"
#include "support/reset_each_case.h"
#include "support/test_files.h"

namespace {

// Every case starts with the save folder a fresh process has.
void default_save_root() { RtlSetSaveRoot(nullptr); }
const bool kDefaultSaveRoot = reset_before_each_case(&default_save_root);

Interp816 *s_cpu = nullptr;
uint8_t s_started = 0;
std::vector<uint8_t> s_rom;
GameInfo s_info;

uint8_t bus_read(void *, uint32_t adr) { return cpu_read8(&g_cpu, uint8_t(adr >> 16), uint16_t(adr)); }
void bus_write(void *, uint32_t adr, uint8_t v) { cpu_write8(&g_cpu, uint8_t(adr >> 16), uint16_t(adr), v); }

void title_run_frame() {
  const uint64_t deadline = (g_cpu.master_clock / kSnesFrameMaster + 1) * kSnesFrameMaster;
  if (!s_started) {
    interp816_reset(s_cpu);
    s_started = 1;
  } else if (g_snes->nmi_enabled) {
    s_cpu->nmiWanted = 1;
  }
  while (g_cpu.master_clock < deadline) {
    if ((s_cpu->waiting && !s_cpu->nmiWanted && !s_cpu->irqWanted) || s_cpu->stopped) break;
    int c = interp816_runOpcode(s_cpu);
    g_cpu.master_clock += uint64_t(c) * 8;
    snes_sync_master_clock(g_snes, g_cpu.master_clock);
  }
  if (g_cpu.master_clock < deadline) g_cpu.master_clock = deadline;
  snes_sync_master_clock(g_snes, g_cpu.master_clock);
}

void title_save_extra(SaveLoadStream *ss) {
  interp816_saveload(s_cpu, ss);
  saveload_u8(ss, &s_started);
  RtlSaveExecutionState(ss);
}

void title_load_extra(SaveLoadStream *ss, int) {
  interp816_saveload(s_cpu, ss);
  saveload_u8(ss, &s_started);
  RtlLoadExecutionState(ss);
}

void title_after_load(int) { RtlApplyExecutionState(); }

// Interpreter only: the clocks and queues then come back only through a
// rollback blob's residue.
void title_save_cpu_only(SaveLoadStream *ss) {
  interp816_saveload(s_cpu, ss);
  saveload_u8(ss, &s_started);
}
void title_load_cpu_only(SaveLoadStream *ss, int) { title_save_cpu_only(ss); }

uint64_t fnv(const void *p, size_t n, uint64_t h = 1469598103934665603ull) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

}  // namespace

GameInfo *saves_game_info() { return &s_info; }

void saves_title_cpu_only(GameInfo *gi) {
  gi->save_extra_state = title_save_cpu_only;
  gi->load_extra_state = title_load_cpu_only;
  gi->after_load = nullptr;
}

bool saves_boot(const char *rom_name, void (*tweak)(GameInfo *)) {
  s_rom.clear();
  if (rom_name) {
    s_rom = saves_read_file(std::string(VORNAK_ROM_DIR) + "/" + rom_name);
    if (s_rom.empty()) return false;
  }
  memset(&s_info, 0, sizeof s_info);
  s_info.title = "saves";
  s_info.run_frame = title_run_frame;
  s_info.save_extra_state = title_save_extra;
  s_info.load_extra_state = title_load_extra;
  s_info.after_load = title_after_load;
  if (tweak) tweak(&s_info);
  RtlRegisterGame(&s_info);
  if (!s_cpu) s_cpu = interp816_init(nullptr, bus_read, bus_write);
  // A new machine starts at its reset vector with the audio renderer
  // priming, as the first one of a process does.
  s_started = 0;
  RtlApuLock();
  rtl_audio_render_reset_to_start();
  RtlApuUnlock();
  snes_free(g_snes);  // the machine of an earlier boot
  return SnesInit(s_rom.data(), s_rom.size()) != nullptr;
}

FrameHash saves_hash() {
  FrameHash h{};
  h.wram = fnv(g_ram, sizeof g_ram);
  h.vram = fnv(g_snes->ppu->vram, sizeof g_snes->ppu->vram);
  h.aram = fnv(g_snes->apu->ram, sizeof g_snes->apu->ram);
  const Dsp *d = g_snes->apu->dsp;
  uint64_t r = fnv(&d->ringWrite, 4);
  for (uint32_t i = d->ringRead; i != d->ringWrite; i++) r = fnv(&d->ring[i % kDspRingFrames], 4, r);
  h.ring = r;
  return h;
}

void saves_drain_audio() {
  Dsp *d = g_snes->apu->dsp;
  dsp_advance(d, dsp_available(d));
}

FrameHash saves_frame() {
  RtlRunFrame(0);
  FrameHash h = saves_hash();
  saves_drain_audio();
  return h;
}

uint64_t saves_machine_hash() {
  size_t n = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<uint8_t> buf(n);
  RtlSaveSnapshotToMemory(buf.data(), buf.size());
  // The execution residue in the title's extra state holds the machine and
  // CPU clocks as well, so this covers them.
  return fnv(buf.data(), buf.size()) ^ fnv(&g_cpu, offsetof(CpuState, ram));
}

std::vector<uint8_t> saves_read_file(const std::string &path) { return test_read_file(path); }

void saves_write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string saves_temp_dir(const char *name) {
  // A directory left by an earlier run whose process had the same id would
  // hand this test its files: start empty.
  std::string d = std::string("saves_tmp_") + name + "_" + std::to_string(getpid());
  std::error_code ec;
  std::filesystem::remove_all(d, ec);
  mkdir(d.c_str(), 0777);
  return d;
}

