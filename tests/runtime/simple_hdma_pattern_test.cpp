// The draw pass's HDMA writes each line's bytes in the console's transfer
// patterns: mode 0 one register, 1 two registers, 2 and 6 one register
// twice, 3 and 7 two registers twice each, 4 four registers, 5 two registers
// alternating twice (p, p+1, p, p+1). Each table entry holds exactly the
// mode's bytes, so the next entry's line count follows them.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"
#include "runtime/simple_hdma.h"
#include "runtime_fixture.h"
#include "snes/dma.h"

namespace {

using Write = std::pair<uint16_t, uint8_t>;

}  // namespace

TEST(SimpleHdmaPattern, EveryModeWritesItsRegistersInOrder) {
  // B-bus register offsets per mode, as the console's DMA unit sends them.
  const std::vector<int> patterns[8] = {
      {0}, {0, 1}, {0, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0}, {0, 0, 1, 1},
  };
  rt_reset_cpu();
  rt_make_machine(1, 0);
  g_ppu = g_snes->ppu;
  for (uint8_t mode = 0; mode < 8; mode++) {
    SCOPED_TRACE(mode);
    const std::vector<int> &offsets = patterns[mode];
    // Two one-line entries, then the end of the table.
    std::vector<uint8_t> table = {0x01};
    for (size_t k = 0; k < offsets.size(); k++) table.push_back((uint8_t)(0x11 * (k + 1)));
    table.push_back(0x01);
    for (size_t k = 0; k < offsets.size(); k++) table.push_back((uint8_t)(0xA0 + k));
    table.push_back(0x00);
    memcpy(g_ram + 0x3000, table.data(), table.size());

    DmaChannel ch{};
    ch.hdmaActive = true;
    ch.aBank = 0x7E;
    ch.aAdr = 0x3000;
    ch.mode = mode;
    ch.bAdr = 0x26;  // WH0: $2126-$2129 are plain byte registers
    SimpleHdma h;
    SimpleHdma_Init(&h, &ch);
    ppu_wlog_clear_for_tests();
    for (int line = 0; line < 3; line++) SimpleHdma_DoLine(&h);
    EXPECT_EQ(h.table, nullptr) << "the zero count ends the channel";

    std::vector<Write> want;
    for (size_t k = 0; k < offsets.size(); k++) want.push_back({(uint16_t)(0x2126 + offsets[k]), (uint8_t)(0x11 * (k + 1))});
    for (size_t k = 0; k < offsets.size(); k++) want.push_back({(uint16_t)(0x2126 + offsets[k]), (uint8_t)(0xA0 + k)});
    std::vector<PpuWlogEntry> log(64);
    log.resize(ppu_wlog_collect(ppu_wlog_current_frame(), log.data(), (uint32_t)log.size(), nullptr));
    std::vector<Write> got;
    for (const PpuWlogEntry &e : log) {
      got.push_back({e.reg, e.value});
      EXPECT_EQ(e.source, 2) << "written as HDMA";
    }
    EXPECT_EQ(got, want);
  }
  g_ppu = nullptr;
  rt_drop_machine();
}
