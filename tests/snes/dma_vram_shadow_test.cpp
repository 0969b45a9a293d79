// The widescreen world-tile shadow follows VRAM however the words arrive: a
// general DMA to $2118/$2119 lands in it exactly as the same words written
// through the ports.
#include <gtest/gtest.h>

#include <vector>

#include "ppu/ppu.h"
#include "ppu/ws_shadow.h"
#include "snes_test_support.h"

namespace {

// BG1 map at VRAM word $0000 (narrow); the shadow's world 40 rows down, so
// map row 3 holds world row 67.
constexpr uint16_t kMapWord = 3 * 32 + 5;
constexpr int kWorldColumn = 5, kWorldRow = 67;
constexpr int kWords = 8;

enum class Upload { kPorts, kDma };

// `kWords` map words reach VRAM by `how`; the shadow must hold them.
void upload_and_check_shadow(Upload how) {
  TestMachine m;
  Snes *s = m.snes;
  WsShadowReset();
  WsShadowSetWorld(0, 0, 40 * 8);
  WsShadowFrame(s->ppu);
  EXPECT_TRUE(WsShadowWatchesVram());

  std::vector<uint16_t> words(kWords);
  for (int i = 0; i < kWords; i++) words[i] = (uint16_t)(0x2100 + i * 0x0111);
  snes_writeBBus(s, 0x15, 0x80);  // step after the high byte
  snes_writeBBus(s, 0x16, kMapWord & 0xFF);
  snes_writeBBus(s, 0x17, kMapWord >> 8);
  if (how == Upload::kPorts) {
    for (uint16_t w : words) {
      snes_writeBBus(s, 0x18, (uint8_t)w);
      snes_writeBBus(s, 0x19, (uint8_t)(w >> 8));
    }
  } else {
    for (int i = 0; i < kWords; i++) {
      m.wram[0x1000 + 2 * i] = (uint8_t)words[i];
      m.wram[0x1001 + 2 * i] = (uint8_t)(words[i] >> 8);
    }
    const uint8_t regs[] = {0x01, 0x18, 0x00, 0x10, 0x7E, (uint8_t)(2 * kWords), 0x00};  // mode 1 from $7E:1000
    for (int r = 0; r < 7; r++) snes_write(s, (uint16_t)(0x4320 + r), regs[r]);
    dma_startDma(s->dma, 0x04, false);
    EXPECT_TRUE(dma_cycle(s->dma));
  }
  for (int i = 0; i < kWords; i++) EXPECT_EQ(s->ppu->vram[kMapWord + i], words[i]) << i;

  std::vector<uint16_t> got(kWords, 0xFFFF);
  for (int i = 0; i < kWords; i++) EXPECT_EQ(WsShadowLookupWorldTile(0, kWorldColumn + i, kWorldRow, &got[i]), 1) << i;
  // Leave no active layer behind.
  WsShadowFrame(s->ppu);
  WsShadowReset();
  EXPECT_EQ(got, words);
}

TEST(DmaVramShadow, DmaToVramReachesTheShadowAsPortWritesDo) {
  for (Upload how : {Upload::kPorts, Upload::kDma}) {
    SCOPED_TRACE(how == Upload::kPorts ? "port writes" : "general DMA");
    upload_and_check_shadow(how);
  }
}

}  // namespace
