// The game module's registration and tables, the descriptor's prepare-frame
// rule, the widescreen pre-opcode hook, simple HDMA and the presentation
// copy with its BMP dumps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gen/game_rtl.h"
#include "gen/host_contract.h"
#include "gen_fixture.h"
#include "host/apu_lock.h"
#include "host/crc32.h"
#include "host/sha256.h"
#include "host/host_main.h"
#include "host/host_startup.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/renderer.h"
#include "runtime/common_cpu_inf.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/program_module.h"
#include "runtime/recomp_hw.h"
#include "runtime/rtl_savestate.h"
#include "runtime/rtl_sram.h"
#include "runtime/simple_hdma.h"
#include "runtime/tier2_capture.h"
#include "snes/dma.h"
#include "snes/snes.h"
#include "support/reset_each_case.h"
#include "support/scoped_env.h"

extern "C" {
uint32_t I_IRQ_M0X0(CpuState *);
uint32_t I_IRQ_M1X1(CpuState *);
uint32_t bank_00_8388_M1X1(CpuState *);
uint32_t bank_20_8006_M1X1(CpuState *);
extern ProgramModule g_program_module;
}

namespace {

// Each case reads BWK_WS_WIDTH and the BMP dump switches afresh, as a new
// process does at its first picture.
const bool kFreshWidth = reset_before_each_case(&bwk_ws_width_reset);
const bool kFreshBmpDump = reset_before_each_case(&RtlFrameBmpDumpReset);

// Runs first in this process: the static constructors alone registered it.
TEST(GenModule, MainIsRegisteredBeforeMainRuns) {
  const ProgramModule *m = snes_program_module_find("main");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m, &g_program_module);
  EXPECT_STREQ(m->description, "");
  EXPECT_EQ(m->dispatch, g_dispatch_table);
  EXPECT_EQ(m->dispatch_count, 10u);
  EXPECT_EQ(m->ram_guard_count, 1u);
  EXPECT_EQ(m->rom_size, 0x200000u);
  EXPECT_EQ(strlen(m->program_digest), 64u);
  EXPECT_EQ(strlen(m->build_digest), 64u);
  EXPECT_EQ(snes_program_module_active(), nullptr) << "registering must not select the module";
}

// The descriptor expects the ROM the module was generated from, and the
// build's demo cartridge is that ROM, byte for byte: its SHA-256 is the
// module's and the descriptor's, its CRC-32 the descriptor's.
TEST(GenModule, DescriptorExpectsTheDemoCartridgeTheModuleWasMadeFrom) {
  FILE *f = fopen(VORNAK_ROM_DIR "/demo.sfc", "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> rom(4u << 20);
  rom.resize(fread(rom.data(), 1, rom.size(), f));
  fclose(f);
  ASSERT_EQ(rom.size(), 0x200000u);
  uint8_t sha[32];
  sha256_compute(rom.data(), rom.size(), sha);
  char hex[65];
  for (int i = 0; i < 32; ++i) snprintf(hex + 2 * i, 3, "%02x", sha[i]);
  char crc[9];
  snprintf(crc, sizeof crc, "%08x", crc32_compute(rom.data(), rom.size()));
  EXPECT_STREQ(kGameHost.rom_sha256, hex);
  EXPECT_STREQ(kGameHost.rom_crc32, crc);
  EXPECT_EQ(memcmp(g_program_module.rom_sha256, sha, 32), 0);
  EXPECT_EQ(g_program_module.rom_size, rom.size());
}

TEST(GenModule, DispatchTableRowsAndGuard) {
  const uint32_t pcs[10] = {0x008369, 0x008388, 0x00839F, 0x0083A4, 0x0083A9,
                            0x0083AE, 0x038006, 0x0D8006, 0x118006, 0x208006};
  ASSERT_EQ(g_dispatch_table_count, 10u);
  for (uint32_t k = 0; k < 10; k++) {
    EXPECT_EQ(g_dispatch_table[k].pc, pcs[k]);
    EXPECT_EQ(g_dispatch_table[k].inline_arg_bytes, 0);
    EXPECT_NE(g_dispatch_table[k].variants[3], nullptr);
    for (int v = 0; v < 3; v++)
      EXPECT_EQ(g_dispatch_table[k].variants[v] != nullptr, k == 0) << k << " variant " << v;
  }
  EXPECT_EQ(g_dispatch_table[0].variants[0], &I_IRQ_M0X0);
  EXPECT_EQ(g_dispatch_table[9].variants[3], &bank_20_8006_M1X1);
  EXPECT_EQ(g_ram_routine_guards[0].pc, 0xFFFFFFFFu);
  EXPECT_EQ(g_ram_routine_guards[0].length, 0u);
  EXPECT_EQ(g_ram_routine_guards[0].hash, 0u);
}

TEST(GenModule, SecondRegistrationWithTheSameIdIsRefused) {
  ProgramModule copy = g_program_module;
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_program_module_register(&copy), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("duplicate module id 'main'"), std::string::npos) << err;
  EXPECT_EQ(snes_program_module_find("main"), &g_program_module);
}

// A routine entered with the call stack full: its push is dropped, so its
// prologue and its tail-call take must leave level 63, another function's,
// as it was.
TEST(GenModule, RoutineAboveTheStackDepthLeavesTheInnermostLevel) {
  ASSERT_TRUE(gen_boot_demo());
  WatchdogFrameStart();
  for (int k = 0; k < kRecompStackDepth; k++) {
    g_cpu.S = (uint16_t)(0x1F00 - 2 * k);
    RecompStackPush("level");
  }
  ASSERT_EQ(g_recomp_stack_top, kRecompStackDepth);
  const uint16_t level63_s = g_cpu_entry_s[63];
  g_cpu.S = 0x0100;  // JSR frame: return address $8123 + 1
  g_ram[0x0101] = 0x23;
  g_ram[0x0102] = 0x81;
  g_cpu.host_return_valid = 2;
  cpu_tailcall_inherit_return_context(0x0100, 2);
  g_cpu.PB = g_cpu.DB = 0;
  g_cpu.m = g_cpu.x = 1;
  g_snes->irq_flag = false;  // TIMEUP clear: the split returns at once
  EXPECT_EQ(bank_00_8388_M1X1(&g_cpu), 0u);
  EXPECT_EQ(g_cpu.S, 0x0102);
  EXPECT_EQ(g_recomp_stack_top, kRecompStackDepth);
  EXPECT_EQ(g_recomp_stack_overflow, 0u);
  EXPECT_EQ(g_cpu_entry_s[63], level63_s);
  EXPECT_FALSE(g_cpu_entry_tailcall[63]);
  EXPECT_TRUE(g_cpu_entry_s_valid[63]);
}

int s_spc_resets;
uint32_t s_lock_depth_at_spc_reset;
void count_spc_reset(DesktopSpcPlayer *) {
  s_spc_resets++;
  s_lock_depth_at_spc_reset = apu_lock_depth();
}

// RtlReset's audio step resets the host's SPC player object, when one
// exists, under the audio lock.
TEST(GenModule, ResetResetsTheSpcPlayerUnderTheAudioLock) {
  ASSERT_TRUE(gen_boot_demo());
  EXPECT_EQ(kGameHost.create_spc_player, nullptr) << "this title makes none";
  s_spc_resets = 0;
  RtlReset(1);
  EXPECT_EQ(s_spc_resets, 0);
  static void (*ops[3])(DesktopSpcPlayer *) = {nullptr, nullptr, count_spc_reset};
  static DesktopSpcPlayer player = {ops};
  g_spc_player = &player;
  RtlReset(1);
  g_spc_player = nullptr;
  EXPECT_EQ(s_spc_resets, 1);
  EXPECT_GE(s_lock_depth_at_spc_reset, 1u);
  EXPECT_EQ(apu_lock_depth(), 0u);
}

TEST(GenModule, LookupsByFlagsMirrorAndWorkRam) {
  ASSERT_TRUE(gen_boot_demo());
  CpuState c = g_cpu;
  for (int m = 0; m < 2; m++)
    for (int x = 0; x < 2; x++) {
      c.m = (uint8_t)m;
      c.x = (uint8_t)x;
      EXPECT_NE(_cpu_dispatch_lookup(&c, 0x008369), nullptr);
      EXPECT_EQ(_cpu_dispatch_lookup(&c, 0x008388) != nullptr, m == 1 && x == 1);
    }
  c.m = c.x = 1;
  EXPECT_EQ(_cpu_dispatch_lookup(&c, 0x008388), &bank_00_8388_M1X1);
  EXPECT_EQ(cpu_dispatch_has_entry(&c, 0x808388), 1) << "FastROM mirror";
  EXPECT_EQ(cpu_dispatch_has_entry(&c, 0x7E0000), 0);
  EXPECT_EQ(_cpu_dispatch_lookup(&c, 0x7E0000), nullptr);
  EXPECT_EQ(_cpu_dispatch_lookup(&c, 0x008389), nullptr);
}

// The descriptor and the title's frame hooks as the host and the runtime
// use them: the window and launcher titles with the default geometry and
// rate; save slots named after the save stem; capture off by default; a
// snapshot that carries the resume point; and the widescreen picture width
// the host's frame preparation gets from the title's hook.
TEST(GenModule, DescriptorAndFrameHooksAtWork) {
  ASSERT_EQ(kGameHost.game_info, &kGameInfo);
  g_game = &kGameHost;
  host_derive_titles_and_rate();
  EXPECT_STREQ(g_window_title, "Brasswick");
  EXPECT_STREQ(g_launcher_title, "Brasswick \xE2\x80\x94 Launcher");
  EXPECT_EQ(g_snes_width, 256);
  EXPECT_EQ(g_snes_height, 224);
  EXPECT_DOUBLE_EQ(g_simulation_hz, 60.098811862);

  ASSERT_TRUE(gen_boot_demo());
  EXPECT_EQ(g_rtl_game_info, kGameHost.game_info);
  char path[256];
  ASSERT_TRUE(RtlSaveSlotPath(3, path, sizeof path));
  EXPECT_EQ(std::string(path), std::string(RtlSaveRoot()) + "/save3.sav");
  EXPECT_EQ(tier2_capture_enabled(), 0);
  EXPECT_STREQ(tier2_capture_setting_source(), "default");

  gen_run_frames(3);
  const uint32_t resume = GameResumePc();
  ASSERT_NE(resume, 0u);
  std::vector<uint8_t> snap(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_EQ(RtlSaveSnapshotToMemory(snap.data(), snap.size()), snap.size());
  GameSetResumePc(0x00FFF0);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
  EXPECT_EQ(GameResumePc(), resume);

  ScopedEnv no_width("BWK_WS_WIDTH", nullptr);
  bwk_ws_width_reset();
  const bool widescreen = g_config.Widescreen;
  g_config.Widescreen = true;
  const RendererFuncs funcs = g_renderer_funcs;
  g_renderer_funcs = {};
  g_renderer_funcs.GetOutputSize = [](int *w, int *h) {
    *w = 1920;
    *h = 1080;
    return true;
  };
  PreparePpuFrame();
  EXPECT_EQ(g_snes_width, 340);
  EXPECT_EQ(g_snes_height, 224);
  EXPECT_EQ(g_ws_extra, 42);
  g_config.Widescreen = widescreen;
  PreparePpuFrame();  // back to the picture size the later cases start with
  g_renderer_funcs = funcs;
  g_game = nullptr;
}

TEST(GenModule, PrepareFrameWidthTable) {
  struct {
    const char *env;
    int ws, w, h, want;
  } rows[] = {
      {"300", 0, 640, 480, 300}, {"301", 0, 640, 480, 300}, {"abc", 1, 1920, 1080, 256},
      {"9999", 0, 0, 0, 512},    {"255", 1, 1920, 1080, 256}, {"512", 0, 0, 0, 512},
      {nullptr, 1, 1920, 1080, 340}, {nullptr, 1, 640, 480, 256}, {nullptr, 1, 3840, 1080, 512},
      {nullptr, 1, 0, 0, 256},   {nullptr, 1, 1920, 0, 256}, {nullptr, 0, 1920, 1080, 256},
      {nullptr, 1, 1366, 768, 340}, {"99999999999999999999", 0, 0, 0, 512}, {"-5", 0, 0, 0, 256},
  };
  for (auto &r : rows)
    EXPECT_EQ(bwk_frame_width_for(r.env, r.ws, r.w, r.h), r.want)
        << (r.env ? r.env : "(unset)") << " ws=" << r.ws << " " << r.w << "x" << r.h;
}

// The hook reads BWK_WS_WIDTH at its first picture and keeps that value
// for the rest of the process.
TEST(GenModule, PrepareFrameHookReadsTheEnvironment) {
  ScopedEnv width("BWK_WS_WIDTH", "301");
  int32_t w = 0;
  int32_t h = 0;
  bwk_prepare_frame(0, 0, &w, &h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 224);
  width.set("BWK_WS_WIDTH", "400");
  bwk_prepare_frame(0, 0, &w, &h);
  EXPECT_EQ(w, 300) << "read once";
}

TEST(GenModule, FireballCullWidening) {
  CpuState c{};
  auto setup = [](int x, uint8_t flags, bool left) {
    g_ram[0x9E] = 0;
    g_ram[0x68] = left ? 0x80 : 0x00;
    g_ram[0x03C3] = (uint8_t)((x >> 8) & 0xFF);
    g_ram[0x03AF] = (uint8_t)(x & 0xFF);
    g_ram[0x03D2] = flags;
  };
  // Width 256: nothing changes.
  g_config.Widescreen = true;
  g_snes_width = 256;
  setup(-20, 0x0C, true);
  game_widen_fireball_cull(&c, kGameFireballCullPc);
  EXPECT_EQ(g_ram[0x03D2], 0x0C);
  // Width 320, half margin 32.
  g_snes_width = 320;
  setup(-20, 0x0C, true);
  game_widen_fireball_cull(&c, kGameFireballCullPc);
  EXPECT_EQ(g_ram[0x03D2], 0x08);
  setup(-40, 0x0C, true);
  game_widen_fireball_cull(&c, kGameFireballCullPc);
  EXPECT_EQ(g_ram[0x03D2], 0x0C);
  setup(280, 0x0F, false);
  game_widen_fireball_cull(&c, kGameFireballCullPc);
  EXPECT_EQ(g_ram[0x03D2], 0x0E);
  setup(300, 0x0F, false);
  game_widen_fireball_cull(&c, kGameFireballCullPc);
  EXPECT_EQ(g_ram[0x03D2], 0x0F);
  // Widescreen off: nothing changes.
  g_config.Widescreen = false;
  setup(-20, 0x0C, true);
  game_widen_fireball_cull(&c, kGameFireballCullPc);
  EXPECT_EQ(g_ram[0x03D2], 0x0C);
  game_widen_fireball_cull(nullptr, kGameFireballCullPc);
}

// ---- simple HDMA --------------------------------------------------------

struct HdmaFixture : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(gen_boot_demo()); }
  DmaChannel Channel(uint16_t table, uint8_t mode, uint8_t breg, bool indirect = false) {
    DmaChannel ch{};
    ch.hdmaActive = true;
    ch.aBank = 0x7E;
    ch.aAdr = table;
    ch.mode = mode;
    ch.bAdr = breg;
    ch.indirect = indirect;
    ch.indBank = 0x7E;
    return ch;
  }
  // WH0 ($2126) after each of `lines` steps; -1 when nothing was written
  // (the register is preset to $A5, a value the tables never carry).
  std::vector<int> Steps(SimpleHdma &h, int lines) {
    std::vector<int> out;
    for (int k = 0; k < lines; k++) {
      g_ppu->wh0 = 0xA5;
      SimpleHdma_DoLine(&h);
      out.push_back(g_ppu->wh0 == 0xA5 ? -1 : g_ppu->wh0);
    }
    return out;
  }
};

TEST_F(HdmaFixture, RepeatAndPlainEntries) {
  const uint8_t table[] = {0x83, 0x11, 0x22, 0x33, 0x03, 0x44, 0x00};
  memcpy(g_ram + 0x3000, table, sizeof table);
  DmaChannel ch = Channel(0x3000, 0, 0x26);
  SimpleHdma h;
  SimpleHdma_Init(&h, &ch);
  std::vector<int> want = {0x11, 0x22, 0x33, 0x44, -1, -1, -1, -1};
  EXPECT_EQ(Steps(h, 8), want);
  EXPECT_EQ(h.table, nullptr) << "a zero line count ends the channel";
}

TEST_F(HdmaFixture, ZeroCountEndsAtOnceAndInactiveChannelsStayIdle) {
  g_ram[0x3100] = 0x00;
  DmaChannel ch = Channel(0x3100, 0, 0x26);
  SimpleHdma h;
  SimpleHdma_Init(&h, &ch);
  EXPECT_EQ(Steps(h, 2), (std::vector<int>{-1, -1}));
  EXPECT_EQ(h.table, nullptr);
  ch.hdmaActive = false;
  SimpleHdma_Init(&h, &ch);
  EXPECT_EQ(h.table, nullptr);
}

TEST_F(HdmaFixture, IndirectAddressStraddlingTheEndOfWorkRamEndsTheChannel) {
  // Table in bank $7F at $FFFE: the count fits, the address bytes do not.
  g_ram[0x1FFFE] = 0x01;
  g_ram[0x1FFFF] = 0x00;
  DmaChannel ch = Channel(0xFFFE, 0, 0x26, true);
  ch.aBank = 0x7F;
  SimpleHdma h;
  SimpleHdma_Init(&h, &ch);
  EXPECT_EQ(Steps(h, 1), (std::vector<int>{-1}));
  EXPECT_EQ(h.table, nullptr);
}

TEST_F(HdmaFixture, IndirectDataAndWriteLogSource) {
  const uint8_t table[] = {0x01, 0x00, 0x32, 0x00};  // one line, data at $7E:3200
  memcpy(g_ram + 0x3000, table, sizeof table);
  g_ram[0x3200] = 0x5A;
  DmaChannel ch = Channel(0x3000, 0, 0x26, true);
  SimpleHdma h;
  SimpleHdma_Init(&h, &ch);
  EXPECT_EQ(Steps(h, 1), (std::vector<int>{0x5A}));
  int32_t frame = 0;
  int16_t line = 0;
  ppu_wlog_position(&frame, &line);
  std::vector<PpuWlogEntry> log = gen_wlog_of_frame(frame);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().reg, 0x2126);
  EXPECT_EQ(log.back().value, 0x5A);
  EXPECT_EQ(log.back().source, 2);
  EXPECT_EQ(g_ppu_wlog_src, 0);
}

// ---- presentation copy ----------------------------------------------------

TEST(GenPresent, CopiesRowsAndWritesTheBmpSeries) {
  char dir[] = "/tmp/gen_bmp_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ScopedEnv bmp("VORNAK_FRAME_BMP_DIR", dir);
  bmp.set("VORNAK_FRAME_BMP_STEP", "10");
  const int w = 4, rows = 3;
  uint32_t src[w * rows];
  for (int k = 0; k < w * rows; k++) src[k] = 0xFF000000u | (uint32_t)k;
  std::vector<uint32_t> dst(8 * rows, 0xDEADBEEF);
  for (int f = 0; f <= 20; f++) {
    snes_frame_counter = f;
    RtlWidescreenPresent(reinterpret_cast<uint8_t *>(dst.data()), 8 * 4, src, w, rows);
  }
  for (int y = 0; y < rows; y++) {
    for (int x = 0; x < w; x++) EXPECT_EQ(dst[y * 8 + x], src[y * w + x]);
    EXPECT_EQ(dst[y * 8 + w], 0xDEADBEEFu) << "bytes beyond the row width stay";
  }
  for (int f : {0, 10, 20}) {
    char path[256];
    snprintf(path, sizeof path, "%s/frame_%06d.bmp", dir, f);
    FILE *fp = fopen(path, "rb");
    ASSERT_NE(fp, nullptr) << path;
    uint8_t hdr[54];
    ASSERT_EQ(fread(hdr, 1, 54, fp), 54u);
    uint32_t px[w * rows];
    ASSERT_EQ(fread(px, 4, w * rows, fp), (size_t)(w * rows));
    fclose(fp);
    EXPECT_EQ(hdr[0], 'B');
    EXPECT_EQ(hdr[1], 'M');
    uint32_t size, height;
    memcpy(&size, hdr + 2, 4);
    memcpy(&height, hdr + 22, 4);
    EXPECT_EQ(size, 54u + w * rows * 4);
    EXPECT_EQ((int32_t)height, -rows);
    EXPECT_EQ(hdr[28], 32);
    EXPECT_EQ(memcmp(px, src, sizeof px), 0);
    unlink(path);
  }
  char other[256];
  snprintf(other, sizeof other, "%s/frame_000005.bmp", dir);
  EXPECT_NE(access(other, F_OK), 0);
  rmdir(dir);
}

}  // namespace
