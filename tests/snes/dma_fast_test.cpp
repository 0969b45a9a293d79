// A general DMA run whole (dma_cycle) against the same transfer moved unit
// by unit with its timer (dma_doDma): every byte, every register, the PPU
// register write log and the machine state at the end must agree, over
// sources that are plain memory and sources that are not, on LoROM, HiROM
// and Super FX boards.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"
#include "snes/superfx.h"
#include "snes_test_support.h"

namespace {

// One general DMA channel as its registers will be set. In ctrl the low three bits are the
// transfer mode, 0x08 fixes the source, 0x10 makes it count down and 0x80 reverses the direction
// to B-bus to A-bus. A size of 0 means 65536 bytes.
struct Channel {
  int ch;
  uint8_t ctrl, badr;
  uint32_t src;
  uint16_t size;
};

struct Case {
  const char *what;
  const char *rom;  // fixture image, or null for a machine without a cartridge
  std::vector<Channel> channels;
  uint8_t hdma = 0;  // channels also running HDMA
  // Has an effect only with a Super FX cartridge; run ignores it on other machines.
  bool gsu_holds_bus = false;
  uint8_t vmain = 0x80;  // $2115: VRAM address step, its trigger and the remap
};

using LogEntry = std::tuple<int32_t, int16_t, uint16_t, uint8_t, uint8_t>;

// What is compared between the two runs. The save-state bytes cover the machine as a whole, and
// the other fields add logs and DMA bookkeeping so that a difference in them is reported
// separately.
struct Outcome {
  std::vector<uint8_t> body;
  std::vector<LogEntry> ppu_log;
  std::vector<std::pair<uint16_t, uint8_t>> apu_writes;
  uint8_t frame_valid;
  std::vector<uint16_t> frame_adr;
  std::vector<uint8_t> frame_bank;
  uint32_t unit_timer;
  bool busy;
};

// Builds a machine with fixed contents, performs the case's transfers in one of the two ways and
// collects the result. Setup is the same for both values of whole, so any difference in the
// outcome comes from the DMA path.
Outcome run(const Case &c, bool whole) {
  TestMachine m;
  Snes *s = m.snes;
  if (c.rom) {
    std::vector<uint8_t> img = read_rom_fixture(c.rom);
    EXPECT_TRUE(snes_loadRom(s, img.data(), img.size()));
  }
  // The i >> 9 term shifts the pattern every 512 bytes, so a transfer that takes a wrong page
  // gives different data.
  for (size_t i = 0; i < m.wram.size(); i++) m.wram[i] = (uint8_t)(i * 7 + (i >> 9));
  if (s->cart && s->cart->sram)
    for (uint32_t i = 0; i < s->cart->sram_size; i++) s->cart->sram[i] = (uint8_t)(i * 13 + 5);
  // The odd multiplier gives each of the 0x8000 words a different value, so VRAM reads from a
  // wrong address are noticed.
  for (int i = 0; i < 0x8000; i++) s->ppu->vram[i] = (uint16_t)(i * 0x1F3 + 1);
  // Puts the GSU in possession of the cartridge's ROM and RAM. GO is set straight in the status
  // field, and the program itself is not started through its registers.
  if (c.gsu_holds_bus && s->cart && s->cart->superfx) {
    SuperFx *sfx = s->cart->superfx;
    superfx_cpu_write_io(sfx, 0x303A, 0x18);  // RON and RAN
    sfx->sfr |= 0x20;                         // GO
  }
  // Starts the PPU ports at nonzero addresses: VRAM word $1234, CGRAM entry $10 and OAM address
  // $20. A path that restarted from zero would end with different memory.
  snes_writeBBus(s, 0x15, c.vmain);
  snes_writeBBus(s, 0x16, 0x34);
  snes_writeBBus(s, 0x17, 0x12);
  snes_writeBBus(s, 0x21, 0x10);
  snes_writeBBus(s, 0x02, 0x20);
  // The WMDATA port starts 0x1000 bytes before the end of the 128 KiB work RAM. The 0x1000-byte
  // LoROM case ends exactly there, and the 65536-byte case runs past it.
  s->wram_port = 0x1F000;
  uint8_t mask = 0;
  for (const Channel &ch : c.channels) {
    // Each channel has 16 register addresses, so channel 2 starts at $4320.
    const uint16_t base = (uint16_t)(0x4300 + ch.ch * 16);
    snes_write(s, base + 0, ch.ctrl);
    snes_write(s, base + 1, ch.badr);
    snes_write(s, base + 2, (uint8_t)ch.src);
    snes_write(s, base + 3, (uint8_t)(ch.src >> 8));
    snes_write(s, base + 4, (uint8_t)(ch.src >> 16));
    snes_write(s, base + 5, (uint8_t)ch.size);
    snes_write(s, base + 6, (uint8_t)(ch.size >> 8));
    mask |= (uint8_t)(1 << ch.ch);
  }
  Dma *dma = s->dma;
  // HDMA is armed first and the frame start noted next, so the table addresses recorded are those
  // from before the general DMA touches the same channel.
  if (c.hdma) dma_startDma(dma, c.hdma, true);
  dma_noteFrameStart(dma);
  // Both logs are emptied after the setup writes, so they hold just what the transfer itself
  // wrote.
  g_test_apu_writes.clear();
  ppu_wlog_clear_for_tests();
  dma_startDma(dma, mask, false);
  if (whole) {
    // The first call has to do the whole job and report it; the second has to find nothing left to
    // do.
    EXPECT_TRUE(dma_cycle(dma));
    EXPECT_FALSE(dma_cycle(dma));
  } else {
    while (dma->gpBusy) dma_doDma(dma);
  }
  Outcome o;
  o.body = save_bytes([&](SaveLoadStream *ss) { snes_saveload(s, ss); });
  o.apu_writes = g_test_apu_writes;
  // Sized to the log's full capacity for collection, then cut to the number of entries returned.
  std::vector<PpuWlogEntry> log(kPpuWlogSize);
  log.resize(ppu_wlog_collect(ppu_wlog_current_frame(), log.data(), (uint32_t)log.size(), nullptr));
  // Copied into tuples because these compare field by field with ==.
  for (const PpuWlogEntry &e : log) o.ppu_log.emplace_back(e.frame, e.line, e.reg, e.value, e.source);
  o.frame_valid = dma->frameTableValid;
  for (int i = 0; i < 8; i++) {
    // A slot whose valid bit is clear is recorded as 0, so leftover values in unused slots cannot
    // make the runs differ.
    o.frame_adr.push_back((dma->frameTableValid >> i) & 1 ? dma->frameTableAdr[i] : 0);
    o.frame_bank.push_back((dma->frameTableValid >> i) & 1 ? dma->frameTableBank[i] : 0);
  }
  o.unit_timer = dma->unitTimer;
  o.busy = dma->gpBusy;
  return o;
}

}  // namespace

TEST(DmaWhole, SameMachineAsUnitByUnit) {
  // Many sizes are odd and many sources start near a boundary. The first case reads 0x301 bytes
  // from $7E1F00, so it crosses $2000 and ends with a single byte for $2118. The bank-wrap case
  // reads $7F0001, $7F0000, $7FFFFF and $7FFFFE. The last three cases run while the GSU holds the
  // buses.
  const std::vector<Case> cases = {
      {"mode 1 to VRAM across work-RAM pages", nullptr, {{2, 0x01, 0x18, 0x7E1F00, 0x0301}}},
      {"VRAM low port, step 32 after the low byte", nullptr, {{2, 0x00, 0x18, 0x7E0F00, 0x0181}}, 0, false, 0x01},
      {"VRAM high port, remapped, step 128", nullptr, {{2, 0x00, 0x19, 0x7E0F00, 0x0181}}, 0, false, 0x8F},
      {"mode 1 to VRAM remapped, step after the low byte", nullptr, {{2, 0x01, 0x18, 0x7E0F00, 0x0203}}, 0, false, 0x04},
      {"mode 1 from $2117 (one port not VRAM data)", nullptr, {{2, 0x01, 0x17, 0x7E0F00, 0x0040}}},
      {"mode 1 to VRAM, a page ending inside a word", nullptr, {{2, 0x01, 0x18, 0x7E1F81, 0x0201}}},
      {"mode 1 to VRAM, remapped, a page ending inside a word", nullptr, {{2, 0x01, 0x18, 0x7E1F81, 0x0103}}, 0, false,
       0x88},
      {"mode 1 to the BG1 scroll latches", nullptr, {{2, 0x01, 0x0D, 0x7E0F10, 0x0123}}},
      {"mode 4 to the colour math registers, $2134 up ignored", nullptr, {{2, 0x04, 0x30, 0x7E0F10, 0x0013}}},
      {"mode 2 decrementing to CGADD across pages", nullptr, {{2, 0x12, 0x21, 0x7E0180, 0x0181}}},
      {"mode 4 across the PPU and APU ports", nullptr, {{2, 0x04, 0x3E, 0x7E0F10, 0x0013}}},
      {"low mirror into the B-bus registers", nullptr, {{0, 0x00, 0x80, 0x0020F8, 0x0010}}},
      {"low mirror $1FF0 into unmapped $2000", "snes_lorom.sfc", {{0, 0x00, 0x80, 0x001FF0, 0x0020}}},
      {"fixed source to CGRAM", nullptr, {{1, 0x08, 0x22, 0x7E0005, 0x0007}}},
      {"decrement across pages", nullptr, {{3, 0x11, 0x18, 0x7E0102, 0x0205}}},
      {"decrement wraps in the bank", nullptr, {{0, 0x10, 0x80, 0x7F0001, 0x0004}}},
      {"mode 2 to OAM", nullptr, {{4, 0x02, 0x04, 0x7E3000, 0x0221}}},
      {"mode 3", nullptr, {{5, 0x03, 0x1B, 0x7E2000, 0x0013}}},
      {"mode 4 to the APU ports", nullptr, {{6, 0x04, 0x40, 0x7E2222, 0x000B}}},
      {"mode 5", nullptr, {{7, 0x05, 0x18, 0x7E4444, 0x0107}}},
      {"mode 6", nullptr, {{0, 0x06, 0x22, 0x7E5555, 0x0009}}},
      {"mode 7", nullptr, {{1, 0x07, 0x18, 0x7EFFF0, 0x0031}}},
      {"size 0 moves 65536 bytes", nullptr, {{0, 0x00, 0x80, 0x7F0000, 0x0000}}},
      {"B to A from VRAM reads", nullptr, {{2, 0x81, 0x39, 0x7E4000, 0x0101}}},
      {"B to A from WMDATA", nullptr, {{2, 0x80, 0x80, 0x7E6000, 0x0040}}},
      {"B to A decrement to the low mirror", nullptr, {{2, 0x90, 0x80, 0x000110, 0x0120}}},
      {"three channels lowest first", nullptr,
       {{5, 0x01, 0x18, 0x7E0400, 0x0100}, {1, 0x00, 0x80, 0x7E0800, 0x0081}, {3, 0x08, 0x22, 0x7E0900, 0x0011}}},
      {"HDMA channel keeps its frame table", nullptr, {{2, 0x01, 0x18, 0x7E1000, 0x0100}}, 0x04},
      {"HDMA channel, fixed source", nullptr, {{2, 0x08, 0x18, 0x7E1000, 0x0010}}, 0x04},
      {"LoROM ROM wraps to the low mirror", "snes_lorom.sfc", {{0, 0x01, 0x18, 0x00FF80, 0x0100}}},
      {"LoROM upper banks", "snes_lorom.sfc", {{0, 0x00, 0x80, 0x808000, 0x1000}}},
      {"LoROM below $8000 in bank $40", "snes_lorom.sfc", {{0, 0x00, 0x80, 0x407F00, 0x0200}}},
      {"HiROM bank $C0 wraps", "snes_map_hirom.sfc", {{0, 0x01, 0x18, 0xC0FFF0, 0x0020}}},
      {"HiROM system bank ROM and RAM window", "snes_map_hirom.sfc", {{0, 0x00, 0x80, 0x007F80, 0x0100}}},
      {"Super FX game-pak RAM", "superfx_fixture.sfc", {{0, 0x01, 0x18, 0x700000, 0x0800}}},
      {"Super FX RAM, 64 KiB to INIDISP", "superfx_fixture.sfc", {{0, 0x00, 0x00, 0x700000, 0x0000}}},
      {"Super FX RAM window and registers", "superfx_fixture.sfc", {{0, 0x00, 0x80, 0x002F80, 0x0100}}},
      {"Super FX RAM window to ROM", "superfx_fixture.sfc", {{0, 0x00, 0x80, 0x007F80, 0x0100}}},
      {"Super FX ROM banks", "superfx_fixture.sfc", {{0, 0x00, 0x80, 0x40FF00, 0x0200}}},
      {"Super FX buses held by the GSU", "superfx_fixture.sfc",
       {{0, 0x00, 0x80, 0x700000, 0x0100}, {1, 0x01, 0x18, 0x008000, 0x0100}}, 0, true},
      {"Super FX buses held: ROM bank pages, fixed RAM, to CGRAM", "superfx_fixture.sfc",
       {{0, 0x00, 0x22, 0x40FF80, 0x0180}, {1, 0x08, 0x80, 0x711234, 0x0030}}, 0, true},
      {"Super FX buses held: unmapped to RAM window, decrement into the registers", "superfx_fixture.sfc",
       {{0, 0x00, 0x80, 0x005FC0, 0x0080}, {2, 0x10, 0x80, 0x003140, 0x0180}}, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each call makes its own machine, so the second run does not see memory changed by the first.
    const Outcome a = run(c, true), b = run(c, false);
    // Compared as a bool, so a mismatch does not print two complete save states.
    EXPECT_TRUE(a.body == b.body);
    EXPECT_EQ(a.apu_writes, b.apu_writes);
    EXPECT_TRUE(a.ppu_log == b.ppu_log) << a.ppu_log.size() << " entries against " << b.ppu_log.size();
    EXPECT_EQ(a.frame_valid, b.frame_valid);
    EXPECT_EQ(a.frame_adr, b.frame_adr);
    EXPECT_EQ(a.frame_bank, b.frame_bank);
    // Checked against zero rather than against each other, since two runs that both stopped early
    // could still agree.
    EXPECT_EQ(a.unit_timer, 0u);
    EXPECT_EQ(b.unit_timer, 0u);
    EXPECT_FALSE(a.busy);
    EXPECT_FALSE(b.busy);
  }
}
