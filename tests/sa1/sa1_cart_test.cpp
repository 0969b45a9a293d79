// The SA-1 fixture cartridge started through SnesInit and run frame by
// frame through the generic frame driver: the answers the SA-1 computes,
// the IRQ through the replaced vector, one NMI per frame, snapshots, and
// the fast paths of both processors against their generic steps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp816_count.h"
#include "runtime/interp_bridge.h"
#include "runtime/rtl_savestate.h"
#include "runtime/saveload_stream.h"
#include "sa1_test_util.h"
#include "snes/cart.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes.h"
#include "support/generic_boot.h"
#include "support/saved_machine.h"
#include "support/test_files.h"

namespace {

// Fixture data addresses ($00:xxxx) and their ROM offsets.
constexpr uint32_t kBitsTable = 0xE000 - 0x8000;
constexpr uint32_t kDmaTable = 0xE020 - 0x8000;
constexpr uint32_t kType2Pixels = 0xE040 - 0x8000;
constexpr uint32_t kBitmapData = 0xE080 - 0x8000;

struct Machine {
  std::vector<uint8_t> rom;
  Sa1 *sa1 = nullptr;
};

Machine start() {
  Machine m;
  m.rom = test_read_rom("sa1_fixture");
  EXPECT_FALSE(m.rom.empty());
  Snes *snes = boot_generic_driver("sa1", m.rom);
  EXPECT_NE(snes, nullptr);
  if (snes && snes->cart) {
    EXPECT_EQ(snes->cart->type, kCartSa1);
    m.sa1 = snes->cart->sa1;
  }
  EXPECT_NE(m.sa1, nullptr);
  return m;
}

// One frame and the line that describes it.
std::string run_frame() {
  RtlRunFrame(0);
  const CpuState &c = g_cpu;
  char line[160];
  snprintf(line, sizeof line, "wram %08X A=%04X X=%04X Y=%04X S=%04X PB=%02X sa1 %08X", crc32_compute(g_ram, kWramSize),
           c.A, c.X, c.Y, c.S, c.PB, crc32_compute(g_snes->cart->sa1->iram, 2048));
  return line;
}

uint64_t wram_le(uint32_t a, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v |= (uint64_t)g_ram[a + i] << (8 * i);
  return v;
}

TEST(Sa1Cart, FixtureAnswersInWorkRam) {
  Machine m = start();
  ASSERT_NE(m.sa1, nullptr);
  for (int f = 0; f < 10; f++) run_frame();
  EXPECT_EQ(g_ram[0x0322], 1) << "main program did not finish";
  EXPECT_GT(sa1_instructions_executed(m.sa1), 0u);
  // Arithmetic.
  EXPECT_EQ(wram_le(0x0200, 4), 0xFFFFF448u);
  EXPECT_EQ(wram_le(0x0204, 4), 0x0001FFFCu);
  EXPECT_EQ(wram_le(0x0208, 4), 0u);
  EXPECT_EQ(wram_le(0x020C, 5), 0xFFFFFFFFFFull);
  EXPECT_EQ(g_ram[0x0211], 0x80);
  EXPECT_EQ(wram_le(0x0212, 5), 5u);
  EXPECT_EQ(g_ram[0x0217], 0x80);
  // Bit reader: six windows with n = 4, then one after a fixed advance of 3.
  const uint8_t *table = &m.rom[kBitsTable];
  auto window = [&](uint32_t bit) {
    const uint32_t v = table[bit / 8] | table[bit / 8 + 1] << 8 | table[bit / 8 + 2] << 16;
    return (v >> (bit % 8)) & 0xFFFF;
  };
  for (int k = 0; k < 6; k++) EXPECT_EQ(wram_le(0x0220 + 2 * k, 2), window(4 * k)) << k;
  EXPECT_EQ(wram_le(0x022C, 2), window(6 * 4 + 3));
  // DMA: ROM -> I-RAM and ROM -> BW-RAM.
  EXPECT_EQ(0, memcmp(&g_ram[0x0480], &m.rom[kDmaTable], 16));
  EXPECT_EQ(0, memcmp(&g_ram[0x0490], &m.rom[kDmaTable], 16));
  // Type 2, 4 bpp: four rows of the first tile.
  std::vector<uint8_t> bitmap(16 * 4, 0);
  for (unsigned y = 0; y < 4; y++)
    for (unsigned x = 0; x < 8; x++) {
      const unsigned bit = (y * 8 + x) * 4;
      bitmap[bit / 8] |= (uint8_t)((m.rom[kType2Pixels + y * 8 + x] & 15) << (bit % 8));
    }
  const std::vector<uint8_t> type2 = reference_tiles(bitmap, 1, 4, 2);
  EXPECT_EQ(0, memcmp(&g_ram[0x0400], type2.data(), 64));
  // Type 1, 2 bpp, two tiles wide.
  const std::vector<uint8_t> bm(&m.rom[kBitmapData], &m.rom[kBitmapData] + 32);
  const std::vector<uint8_t> type1 = reference_tiles(bm, 2, 2, 1);
  EXPECT_EQ(0, memcmp(&g_ram[0x0300], type1.data(), 32));
  // The IRQ came once through the replaced vector, with $2300 = $C0 + 5.
  EXPECT_EQ(g_ram[0x0320], 0xC5);
  EXPECT_EQ(g_ram[0x0323], 1);
  EXPECT_EQ(g_ram[0x0329], 0);
  EXPECT_EQ(g_ram[0x0328], 0x06);
}

TEST(Sa1Cart, OneNmiPerFrameForAThousandFrames) {
  Machine m = start();
  ASSERT_NE(m.sa1, nullptr);
  for (int f = 0; f < 100 && g_ram[0x0322] == 0; f++) run_frame();
  ASSERT_EQ(g_ram[0x0322], 1);
  for (int f = 0; f < 1000; f++) {
    run_frame();
    // The NMI was sent at the start of the frame; its handler has returned.
    ASSERT_EQ(m.sa1->cpu->sp, 0x07FF) << "frame " << f;
    ASSERT_EQ(m.sa1->iram[0x140] | m.sa1->iram[0x141] << 8, wram_le(0x0326, 2)) << "frame " << f;
  }
  EXPECT_GE(wram_le(0x0326, 2), 1000u);
}

TEST(Sa1Cart, SnapshotAndRollbackRunOnAsTheStraightRun) {
  Machine m = start();
  ASSERT_NE(m.sa1, nullptr);
  for (int f = 0; f < 50; f++) run_frame();
  // A save state: the snapshot and the execution state (the main CPU's
  // clock, which the SA-1's own clock runs against).
  SavedMachine saved;
  ASSERT_NO_FATAL_FAILURE(save_machine(&saved));
  std::vector<std::string> straight;
  for (int f = 50; f < 100; f++) straight.push_back(run_frame());
  const std::vector<uint8_t> wram_straight(g_ram, g_ram + kWramSize);

  ASSERT_NO_FATAL_FAILURE(load_saved_state(saved));
  for (int f = 50; f < 100; f++) ASSERT_EQ(run_frame(), straight[f - 50]) << "snapshot, frame " << f + 1;
  EXPECT_EQ(0, memcmp(g_ram, wram_straight.data(), kWramSize));

  ASSERT_NO_FATAL_FAILURE(load_saved_rollback(saved));
  for (int f = 50; f < 100; f++) ASSERT_EQ(run_frame(), straight[f - 50]) << "rollback, frame " << f + 1;
  EXPECT_EQ(0, memcmp(g_ram, wram_straight.data(), kWramSize));
}

// One frame, then the whole machine: its snapshot and the main CPU's clock.
std::string frame_state() {
  const std::string frame = run_frame();
  std::vector<uint8_t> snap(RtlSaveSnapshotToMemory(nullptr, 0));
  EXPECT_EQ(RtlSaveSnapshotToMemory(snap.data(), snap.size()), snap.size());
  char line[96];
  snprintf(line, sizeof line, "snapshot %08X clock %llu cycles %llu", crc32_compute(snap.data(), snap.size()),
           (unsigned long long)g_cpu.master_clock, (unsigned long long)g_cpu.cycles);
  return frame + " " + line;
}

// The main CPU's compiled step, lean steps and direct ROM pages, with the
// SA-1's compiled step and host pages, against both processors on the
// generic step over their bus callbacks (the diagnostic path, which reads
// every main-CPU cartridge byte through the cartridge): frame by frame the
// same machine, through the handshakes, the IRQ, the type-1 conversion and
// the NMI loop.
TEST(Sa1Cart, FastPathsRunAsTheGenericSteps) {
  constexpr int kFrames = 40;
  // Each run starts from the bridge's progress counters and read cache at
  // zero (they are process-wide and go into the snapshot's execution record).
  std::vector<std::string> fast;
  {
    Machine m = start();
    ASSERT_NE(m.sa1, nullptr);
    interp_bridge_reset_dynamic_cache();
    for (int f = 0; f < kFrames; f++) fast.push_back(frame_state());
  }
  ASSERT_EQ(interp816_count::s_diag_active, 0) << "the diagnostic switches are read by now and off";
  interp816_count::s_diag_active = 1;
  Machine m = start();
  interp_bridge_reset_dynamic_cache();
  for (int f = 0; f < kFrames && m.sa1; f++) {
    const std::string generic = frame_state();
    if (generic != fast[f]) {
      ADD_FAILURE() << "frame " << f + 1 << "\n fast    " << fast[f] << "\n generic " << generic;
      break;
    }
  }
  EXPECT_EQ(interp816_count::s_diag_active, 1);
  interp816_count::s_diag_active = 0;
  EXPECT_EQ(g_ram[0x0322], 1) << "the main program finished";
}

// The run core leaves the SA-1's catch-ups for later while it counts in its
// loop and the main CPU copies with MVN: frame by frame the same machine as
// with every catch-up run at once.
TEST(Sa1Cart, DeferredCatchUpsRunAsImmediateOnes) {
  constexpr int kFrames = 60;
  std::vector<std::string> states[2];
  for (int mode = 0; mode < 2; mode++) {
    sa1_set_catch_up_deferral_for_tests(mode == 0);
    Machine m = start();
    ASSERT_NE(m.sa1, nullptr);
    interp_bridge_reset_dynamic_cache();
    for (int f = 0; f < kFrames; f++) states[mode].push_back(frame_state());
  }
  sa1_set_catch_up_deferral_for_tests(true);
  for (int f = 0; f < kFrames; f++) ASSERT_EQ(states[0][f], states[1][f]) << "frame " << f + 1;
  EXPECT_EQ(g_ram[0x0322], 1) << "the main program finished";
}

// With the APU following the master cycles (the desktop host's timing), the
// run core's flushes that only sync the APU to the clock wait for the next
// point that can observe the APU: frame by frame the same machine and the
// same sound output as with every flush syncing at once.
TEST(Sa1Cart, HostTimingApuSyncsWaitingForTheSettleRunAsImmediateOnes) {
  constexpr int kFrames = 30;
  std::vector<std::string> states[2];
  RtlEnableExtendedFrameTiming();
  for (int mode = 0; mode < 2; mode++) {
    interp_bridge_set_apu_quiet_flush_for_tests(mode == 0);
    Machine m = start();
    ASSERT_NE(m.sa1, nullptr);
    interp_bridge_reset_dynamic_cache();
    for (int f = 0; f < kFrames; f++) {
      const Dsp *dsp = g_snes->apu->dsp;
      char line[96];
      const std::string state = frame_state();
      snprintf(line, sizeof line, " apu %llu ring %u %08X", (unsigned long long)g_snes->apu->apuCycles,
               dsp->ringWrite, crc32_compute(dsp->ring, sizeof dsp->ring));
      states[mode].push_back(state + line);
    }
  }
  interp_bridge_set_apu_quiet_flush_for_tests(true);
  g_extended_frame_timing = false;
  for (int f = 0; f < kFrames; f++) ASSERT_EQ(states[0][f], states[1][f]) << "frame " << f + 1;
  EXPECT_GT(g_snes->apu->dsp->ringWrite, 0u) << "the APU ran and made sound frames";
}

// The main CPU's ROM through the bridge's direct pages follows the bank
// registers as soon as they are written, within one run: an image of 2 MiB
// (the fixture in the first 32 KiB, a pattern in the second MiB) read at
// $20:8000 and $C0:8000 before and after $2221 / $2220 change. (The same
// program on the generic step over the bus gives the same answers.)
TEST(Sa1Cart, DirectRomPagesFollowTheBankRegisters) {
  std::vector<uint8_t> image = test_read_rom("sa1_fixture");
  ASSERT_EQ(image.size(), 0x8000u);
  image.resize(2u << 20, 0);
  for (uint32_t i = 0x100000; i < image.size(); i++) image[i] = (uint8_t)(i * 7 + (i >> 12) + 3);
  image[0x8000] = 0x5A;  // $C0:8000 with bank 0
  // At $00:D000 (free in the fixture): a few instructions so the chip stands
  // at the bus time, then each read stored to $7E:0100 and on; STP ends the run.
  const std::vector<uint8_t> code = {
      0xEA, 0xEA, 0xEA,        // nop x 3
      0xAF, 0x00, 0x80, 0x20,  // lda $208000
      0x8F, 0x00, 0x01, 0x7E,  // sta $7E0100
      0xA9, 0x80,              // lda #$80: region 1 in use, bank 0
      0x8F, 0x21, 0x22, 0x00,  // sta $002221
      0xAF, 0x00, 0x80, 0x20,  // lda $208000
      0x8F, 0x01, 0x01, 0x7E,  // sta $7E0101
      0xAF, 0x00, 0x80, 0xC0,  // lda $C08000
      0x8F, 0x02, 0x01, 0x7E,  // sta $7E0102
      0xA9, 0x01,              // lda #$01: bank 1 for banks $C0-$CF (region 0 of banks $00-$1F stays unmapped)
      0x8F, 0x20, 0x22, 0x00,  // sta $002220
      0xAF, 0x00, 0x80, 0xC0,  // lda $C08000
      0x8F, 0x03, 0x01, 0x7E,  // sta $7E0103
      0xDB,                    // stp
  };
  std::copy(code.begin(), code.end(), image.begin() + 0x5000);
  Snes *snes = boot_generic_driver("sa1", image);
  ASSERT_TRUE(snes && snes->cart && snes->cart->sa1);
  ASSERT_EQ(snes->cart->rom_length, 2u << 20);
  const uint8_t *rom = snes->cart->rom;
  memset(g_ram, 0, 0x200);
  interp_bridge_run(&g_cpu, 0x00D000);
  EXPECT_EQ(interp_bridge_lle_took_stp(), 1);
  EXPECT_EQ(g_ram[0x0100], rom[0x100000]) << "region 1 unmapped: the second MiB";
  EXPECT_EQ(g_ram[0x0101], rom[0]) << "region 1 through bank 0";
  EXPECT_EQ(g_ram[0x0102], 0x5A) << "banks $C0-$CF through bank 0";
  EXPECT_EQ(g_ram[0x0103], rom[0x108000]) << "banks $C0-$CF through bank 1";
  EXPECT_NE(rom[0x100000], rom[0]);
  EXPECT_NE(rom[0x108000], 0x5A);
}

}  // namespace
