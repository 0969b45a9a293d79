// The generic frame driver against small guest programs that check the
// machine the way a console would: vblank polling, open-bus bits of the
// CPU-side registers, STP, direct-page wrap in emulation mode, HDMA line
// timing, the V-IRQ handler counted once per frame, and a runaway handler.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include "ppu/ppu.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/interp_bridge.h"
#include "runtime/simple_hdma.h"
#include "snes/dma.h"
#include "snes/apu.h"
#include "snes/snes.h"
#include "support/decimal_irq_fixture.h"
#include "support/test_files.h"
#include "support/virq_line198_fixture.h"

#include "frame/generic_machine.h"

extern char **environ;

// A wait loop on the NMI flag ($4210) or the vblank bit ($4212) with NMI
// off passes once per frame.
TEST(GenericDriver, VblankPollingLoopsPassOncePerFrame) {
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "$4210" : "$4212");
    GenericMachine m("machine_vblank_poll", {{0x7E0000, mode}});
    m.frames(120);
    EXPECT_EQ(GenericMachine::word(0x10), 120);
  }
}

// NMIs and IRQs taken while the main program is in decimal mode run their
// handlers with I set and D clear (all but the boot frame and the last one
// have both).
TEST(GenericDriver, InterruptsSetIAndClearDecimalMode) {
  GenericMachine m("machine_irq_decimal");
  m.frames(120);
  expect_interrupts_clear_decimal(g_ram, 120 - 2);
}

// A program that stays in emulation mode: NMI and BRK take the emulation
// vectors, push three bytes (S back at $FF after every return, $FB inside
// the NMI after its PHA) and BRK returns behind its signature byte.
static void expect_emulation_mode_interrupts(const uint8_t *ram, int frames) {
  EXPECT_GE(ram[0x10], frames - 2) << "NMIs";
  EXPECT_EQ(ram[0x12], 0) << "returns with S or A wrong";
  EXPECT_EQ(ram[0x14], 0xFB) << "S inside the NMI";
  EXPECT_EQ(ram[0x16], 0) << "native vectors taken";
  EXPECT_GT(ram[0x18], 0) << "BRKs";
}

TEST(GenericDriver, EmulationModeInterruptsPushThreeBytes) {
  GenericMachine m("machine_emu_interrupts");
  m.frames(60);
  expect_emulation_mode_interrupts(g_ram, 60);
}

#ifdef VORNAK_SNES_RUN
// Runs snes_run on a fixture ROM for `frames` frames and returns the file
// it wrote for `flag` (--wram or --wav; empty when it failed).
static std::vector<uint8_t> snes_run_output(const std::string &rom_name, int frames, const std::string &flag_name) {
  const std::string path = std::string(VORNAK_BINARY_DIR) + "/" + rom_name + "." + flag_name.substr(2);
  remove(path.c_str());
  std::string exe = VORNAK_SNES_RUN, rom = std::string(VORNAK_ROM_DIR) + "/" + rom_name + ".sfc";
  std::string flag_frames = "--frames", count = std::to_string(frames), flag = flag_name, out = path;
  char *argv[] = {exe.data(), rom.data(), flag_frames.data(), count.data(), flag.data(), out.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (spawned != 0) return {};
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return test_read_file(path);
}

static std::vector<uint8_t> snes_run_wram(const std::string &rom_name, int frames) {
  return snes_run_output(rom_name, frames, "--wram");
}

// snes_run's sound follows the frames' master cycles as the desktop host's
// does: 534 S-DSP frames per guest frame, for a program that never writes
// the sound ports and for one that writes a port every frame.
TEST(GenericDriver, SnesRunWavHas534FramesPerGuestFrame) {
  for (const char *rom : {"machine_vblank_poll", "machine_virq_count"}) {
    SCOPED_TRACE(rom);
    const int frames = 120;
    std::vector<uint8_t> wav = snes_run_output(rom, frames, "--wav");
    ASSERT_GT(wav.size(), 44u);
    const double per_frame = (double)(wav.size() - 44) / 4 / frames;
    EXPECT_NEAR(per_frame, 534.0, 1.0);
  }
}

// snes_run drives the same generic driver: the $4210 wait counts 300
// vblanks in 300 frames.
TEST(GenericDriver, SnesRunCountsOneVblankPerFrame) {
  std::vector<uint8_t> ram = snes_run_wram("machine_vblank_poll", 300);
  ASSERT_EQ(ram.size(), (size_t)kWramSize);
  EXPECT_EQ(ram[0x10] | ram[0x11] << 8, 300);
}

TEST(GenericDriver, SnesRunEmulationModeInterruptsPushThreeBytes) {
  std::vector<uint8_t> ram = snes_run_wram("machine_emu_interrupts", 60);
  ASSERT_EQ(ram.size(), (size_t)kWramSize);
  expect_emulation_mode_interrupts(ram.data(), 60);
}

TEST(GenericDriver, SnesRunVirqEnabledAtLine198CountsFromZero) {
  std::vector<uint8_t> ram = snes_run_wram("machine_virq_enable_line198", 12);
  ASSERT_EQ(ram.size(), (size_t)kWramSize);
  expect_virq_counts_from_zero(ram.data(), 12);
}

TEST(GenericDriver, SnesRunInterruptsSetIAndClearDecimalMode) {
  std::vector<uint8_t> ram = snes_run_wram("machine_irq_decimal", 120);
  ASSERT_EQ(ram.size(), (size_t)kWramSize);
  expect_interrupts_clear_decimal(ram.data(), 120 - 2);
}
#endif

// The NMI fires when vertical blank begins, while the program still waits
// for it, not in the middle of the work it does after the wait: a handler
// that does not save A never lands inside an EOR ($34) check. A pass starts
// at every vblank and runs into the next frame; the boot frame's vblank
// brings the NMI too.
TEST(GenericDriver, NmiFiresAtVblankWhileTheProgramWaits) {
  GenericMachine m("machine_nmi_vblank_eor");
  const int frames = 30, checks = 400;
  m.frames(frames);
  EXPECT_EQ(GenericMachine::word(0x12), 0) << "checks failed";
  const int passes = GenericMachine::word(0x14);
  EXPECT_EQ(passes, frames - 1);
  EXPECT_GE(GenericMachine::word(0x10), passes * checks) << "checks passed";
  EXPECT_LT(GenericMachine::word(0x10), (passes + 1) * checks) << "checks passed";
  EXPECT_EQ(g_ram[0x16], frames) << "NMIs";
}

// The picture of a frame is drawn from the state the beam left at line 225,
// before the NMI prepared the next frame: after frame n (n NMIs, the boot
// frame's included) the backdrop shows NMI n - 1's colour, while the live
// CGRAM keeps NMI n's for the next picture. The program waits in WAI, which
// only the NMI ends.
TEST(GenericDriver, PictureIsTheFrameBeforeItsNmi) {
  GenericMachine m("machine_nmi_picture");
  for (int n = 1; n <= 6; n++) {
    SCOPED_TRACE("frame " + std::to_string(n));
    m.frames(1);
    ASSERT_EQ(g_ram[0x10], n) << "NMIs";
    EXPECT_EQ(g_ram[0x12], n) << "wake-ups from WAI";
    const int shown = n - 1;
    EXPECT_EQ(m.at(128, 100), (uint32_t)((shown << 3) | (shown >> 2)) << 16);
    EXPECT_EQ(g_ppu->cgram[0], n);
  }
}

// The undriven bits of $4210-$4212 read as the operand's high byte $42.
TEST(GenericDriver, UndrivenRegisterBitsReadTheOpenBus) {
  GenericMachine m("machine_open_bus");
  m.frames(1);
  EXPECT_EQ(g_ram[0x20] & 0x40, 0x40) << "V after BIT $4210";
  EXPECT_EQ(g_ram[0x21] & 0x7F, 0x42) << "$4210: version 2, bits 4-6 open bus";
  EXPECT_EQ(g_ram[0x22], 0x42) << "$4211: no IRQ, bits 0-6 open bus";
  EXPECT_EQ(g_ram[0x23] & 0x3E, 0x02) << "$4212: bits 1-5 open bus";
}

// After STP nothing runs, interrupts included, until the driver is reset;
// the frames still take their time.
TEST(GenericDriver, StpHaltsUntilReset) {
  GenericMachine m("machine_stp");
  m.frames(5);
  EXPECT_EQ(g_ram[0x10], 0) << "code after STP ran";
  EXPECT_EQ(g_ram[0x11], 0) << "NMI handler ran";
  EXPECT_EQ(g_ram[0x12], 0) << "IRQ handler ran";
  EXPECT_EQ(g_cpu.master_clock, 5ull * kSnesFrameMaster);
  snes_generic_frame_driver_reset();
  m.frames(1);  // boots again and stops at the same STP
  EXPECT_EQ(g_ram[0x10], 0);
}

// The V-IRQ handler runs once per frame in the CPU frame; the draw pass's
// replay at its line keeps only its PPU writes, so work RAM counts one per
// frame and the APU port holds that count, not the replay's.
TEST(GenericDriver, VirqHandlerCountsOncePerFrame) {
  GenericMachine m("machine_virq_count");
  m.frames(120);
  EXPECT_EQ(g_ram[0x20], 120);
  Apu *apu = g_snes->apu;
  ASSERT_NE(apu, nullptr);
  apu_runUntilPortQueueEmpty(apu, 1 << 20);
  EXPECT_EQ(apu->cpuToSpc[0], 120);
}

// V-IRQ enabled after the beam has passed VTIME raises nothing in that
// frame, in the NMI handler (vertical blank) or in the main program later
// in the picture: the IRQs over 120 frames are one fewer than the NMIs.
// The boot frame has its NMI, so mode 0 enables in the boot frame's vblank.
TEST(GenericDriver, VirqEnabledPastItsLineWaitsForTheNextFrame) {
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "enabled in the NMI" : "enabled at line 150");
    GenericMachine m("machine_virq_late_enable", {{0x7E0000, mode}});
    m.frames(120);
    ASSERT_EQ(g_ram[0x24], 1) << "enabled once";
    EXPECT_EQ(g_ram[0x22], 120) << "NMIs (the boot frame's included)";
    EXPECT_EQ(g_ram[0x20], 119) << "IRQs";
  }
}

// A V-IRQ at line 100 enabled at line 198 of the boot frame comes first at
// line 100 of the next frame; the boot frame's vertical blank already brings
// the NMI, so the IRQ count stored at each NMI runs 0, 1, 2, ...
TEST(GenericDriver, VirqEnabledAtLine198OfTheBootFrameCountsFromZero) {
  GenericMachine m("machine_virq_enable_line198");
  m.frames(12);
  EXPECT_EQ(g_ram[0x22], 12) << "NMIs, the boot frame's included";
  expect_virq_counts_from_zero(g_ram, 12);
}

// The S-DSP writes 534 frames per guest frame, also for a program that
// never touches the sound ports (the APU then runs on its own).
TEST(GenericDriver, SoundChipWrites534FramesPerGuestFrame) {
  for (const char *rom : {"machine_vblank_poll", "pictures_tone"}) {
    SCOPED_TRACE(rom);
    GenericMachine m(rom);
    m.frames(2);
    const uint64_t before = g_snes->apu->apuCycles;
    m.frames(60);
    EXPECT_EQ(g_snes->apu->apuCycles - before, 60u * 534 * 32) << "one S-DSP frame every 32 APU cycles";
  }
}

// The draw pass replays the V-IRQ handler only in frames whose CPU frame
// had the IRQ: the frame in which the V-IRQ is enabled past its line draws
// no handler's writes, the next one does.
TEST(GenericDriver, VirqEnabledPastItsLineLeavesThatFramesPictureAlone) {
  GenericMachine m("pictures_virq_late");
  int f = 0;
  for (; f < 20 && g_ram[0x10] == 0; f++) m.frames(1);
  ASSERT_EQ(g_ram[0x10], 1) << "the program enabled the V-IRQ";
  EXPECT_GE(g_ram[0x12], 150);
  EXPECT_LE(g_ram[0x12], 224);
  EXPECT_EQ(m.at(128, 200), 0u) << "the frame of the enable";
  m.frames(1);
  EXPECT_EQ(m.at(128, 200), 0xFF0000u) << "the next frame";
}

// Handlers that never return cost a budget of guest time per replay, not
// the bridge's step cap, and say so once.
TEST(GenericDriver, RunawayHandlersStayWithinTheirBudget) {
  interp_bridge_reset_switches();  // the note is said once per process: none said yet
  testing::internal::CaptureStderr();
  GenericMachine m("machine_runaway");
  const uint64_t steps = g_interp_bridge_steps;
  m.frames(5);
  const std::string err = testing::internal::GetCapturedStderr();
  // One frame of guest time is about 18,000 steps of a three-cycle branch
  // (NMI replay plus draw replay per frame); the step cap alone would be
  // 2,000,000 per replay.
  EXPECT_LT(g_interp_bridge_steps - steps, 5u * 2 * 40000);
  const std::string line = "did not return within its budget";
  const size_t at = err.find(line);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "said once";
}

// HDMA for picture row y transfers in the horizontal blank before that row
// is drawn: a window table for rows 16-207 covers exactly those rows, and
// brightness set through INIDISP scales the colour as the register says.
TEST(GenericDriver, HdmaTakesEffectOnTheRowsItsTableNames) {
  GenericMachine m("pictures_hdma_lines");
  m.frames(3);
  const uint32_t red = 0xFF0000, dim_red = (uint32_t)(255 * (7 + 1) / 16) << 16;
  struct Row {
    int y;
    uint32_t rgb;
  };
  for (const Row &r : {Row{15, 0}, Row{16, red}, Row{99, red}, Row{100, dim_red}, Row{207, dim_red},
                       Row{208, 0}})
    EXPECT_EQ(m.at(128, r.y), r.rgb) << "row " << r.y;
}

// A general DMA on an HDMA channel in the middle of the picture moves the
// channel's $43x2/3, not the table that frame's HDMA reads: every frame
// draws the same brightness split, although the table start at line 225
// points behind the DMA's bytes.
TEST(GenericDriver, GeneralDmaOnAnHdmaChannelLeavesThePictureAsItWas) {
  GenericMachine m("pictures_hdma_gdma");
  m.frames(3);
  const uint32_t red = 0xFF0000, dim_red = (uint32_t)(255 * (7 + 1) / 16) << 16;
  std::vector<uint32_t> before = m.pixels;
  for (int f = 0; f < 3; f++) {
    SCOPED_TRACE(f);
    m.frames(1);
    EXPECT_EQ(m.at(128, 99), red);
    EXPECT_EQ(m.at(128, 100), dim_red);
    EXPECT_EQ(m.at(128, 200), dim_red);
    EXPECT_TRUE(m.pixels == before) << "the picture changed from the frame before";
    before = m.pixels;
  }
}

// Transfer mode 4 writes its four bytes to B-bus registers +0, +1, +2, +3.
TEST(GenericDriver, SimpleHdmaModeFourWritesFourRegisters) {
  GenericMachine m("machine_open_bus");
  const uint8_t table[] = {0x01, 0x11, 0x22, 0x33, 0x44, 0x00};
  memcpy(g_ram + 0x3000, table, sizeof table);
  DmaChannel ch{};
  ch.hdmaActive = true;
  ch.aBank = 0x7E;
  ch.aAdr = 0x3000;
  ch.mode = 4;
  ch.bAdr = 0x26;
  SimpleHdma h;
  SimpleHdma_Init(&h, &ch);
  SimpleHdma_DoLine(&h);
  EXPECT_EQ(g_ppu->wh0, 0x11);
  EXPECT_EQ(g_ppu->wh1, 0x22);
  EXPECT_EQ(g_ppu->wh2, 0x33);
  EXPECT_EQ(g_ppu->wh3, 0x44);
}
