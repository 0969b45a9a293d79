// Register ports, save-state block, rollback residue, write log and raster
// recorder of the PPU.
#include <gtest/gtest.h>

#include <string>

#include "ppu_test_util.h"
#include "runtime/saveload_stream.h"

namespace {

// Drives the PPU through its bus registers and checks the results in the fields of Ppu. Each test
// builds its own PPU; writes go through W and reads through R, so latches and flip-flops move as
// they would for a running program. Snapshot tests pass whole states through Save and Load, which
// share one routine with the direction chosen by the stream. The write log, the raster recorder
// and the VRAM observer live outside the Ppu, so tests that use them clear them first and detach
// what they installed.
uint8_t R(Ppu *p, uint16_t reg) { return ppu_read(p, reg); }
// Setting the address also fills the VRAM read latch, so the first $2139 read after it returns the
// low byte of the addressed word, not stale data.
void SetAddr(Ppu *p, uint16_t a) {
  W(p, 0x2116, a & 0xFF);
  W(p, 0x2117, a >> 8);
}

TEST(PpuPorts, VramPortIncrementModesAndReadLatch) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  // Increment after the high byte: $2118 keeps the address, $2119 advances.
  W(p, 0x2115, 0x80);
  SetAddr(p, 0x1000);
  W(p, 0x2118, 0x34);
  EXPECT_EQ(p->vramAddr, 0x1000);
  W(p, 0x2119, 0x12);
  EXPECT_EQ(p->vramAddr, 0x1001);
  EXPECT_EQ(p->vram[0x1000], 0x1234);
  // Bits 0-1 = 3 step by 128 like 2.
  W(p, 0x2115, 0x03);
  EXPECT_EQ(p->vramIncrement, 128);
  W(p, 0x2115, 0x02);
  EXPECT_EQ(p->vramIncrement, 128);
  W(p, 0x2115, 0x01);
  EXPECT_EQ(p->vramIncrement, 32);
  // Increment after the low byte.
  W(p, 0x2115, 0x00);
  SetAddr(p, 0x2000);
  W(p, 0x2118, 0xAA);
  EXPECT_EQ(p->vramAddr, 0x2001);
  EXPECT_EQ(p->vram[0x2000] & 0xFF, 0xAA);
  // Address is 15 bits in VRAM: the top bit wraps.
  SetAddr(p, 0xFFFF);
  W(p, 0x2118, 0x55);
  EXPECT_EQ(p->vram[0x7FFF] & 0xFF, 0x55);

  // Read latch: with increment on high, two $2139 reads return the same byte
  // and the address stays.
  p->vram[0x0300] = 0xBEEF;
  // Differs from the word at $0300 in both bytes, so the reads below show which word the latch
  // holds.
  p->vram[0x0301] = 0xCAFE;
  W(p, 0x2115, 0x80);
  SetAddr(p, 0x0300);
  EXPECT_EQ(R(p, 0x2139), 0xEF);
  EXPECT_EQ(R(p, 0x2139), 0xEF);
  EXPECT_EQ(p->vramAddr, 0x0300);
  EXPECT_EQ(R(p, 0x213A), 0xBE);  // refills from $0300 and advances
  EXPECT_EQ(p->vramAddr, 0x0301);
  // The refill takes the word at the current address before advancing. The read above therefore
  // left $0300 in the latch again, and this one returns 0xBE once more, then loads 0xCAFE from
  // $0301. That is why the next $2139 read gives 0xFE.
  EXPECT_EQ(R(p, 0x213A), 0xBE);
  EXPECT_EQ(R(p, 0x2139), 0xFE);
}

// Bits 2-3 of $2115 rotate the low 8, 9 or 10 address bits left by three. For 0x0123 the byte
// lands at 0x0119, 0x011C and 0x011A in turn.
TEST(PpuPorts, VramRemapModes) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  struct Case {
    uint8_t vmain;
    uint16_t addr, expect;
  } cases[] = {
      {0x04, 0x0123, (0x0123 & 0xFF00) | ((0x0123 << 3) & 0xF8) | ((0x0123 >> 5) & 7)},
      {0x08, 0x0123, (0x0123 & 0xFE00) | ((0x0123 << 3) & 0x1F8) | ((0x0123 >> 6) & 7)},
      {0x0C, 0x0123, (0x0123 & 0xFC00) | ((0x0123 << 3) & 0x3F8) | ((0x0123 >> 7) & 7)},
  };
  for (const Case &c : cases) {
    // Clears what the previous mode stored, so a match can only come from this round's write.
    std::memset(p->vram, 0, sizeof(p->vram));
    W(p, 0x2115, c.vmain);
    SetAddr(p, c.addr);
    W(p, 0x2118, 0x77);
    EXPECT_EQ(p->vram[c.expect] & 0xFF, 0x77) << std::hex << (int)c.vmain;
  }
}

// The first $2122 write only fills a latch; the second commits the whole word and advances the
// index. Reads also take low byte then high byte, but the high byte loses bit 15, so a stored
// 0xFFFF reads back as 0xFF, 0x7F.
TEST(PpuPorts, CgramPortKeepsBit15AndReadMasksIt) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  p->cgram[5] = 0x1111;
  W(p, 0x2121, 5);
  W(p, 0x2122, 0xFF);
  EXPECT_EQ(p->cgram[5], 0x1111);  // one write changes nothing
  W(p, 0x2122, 0xFF);
  EXPECT_EQ(p->cgram[5], 0xFFFF);
  EXPECT_EQ(p->cgramAddr, 6);
  W(p, 0x2121, 5);
  EXPECT_EQ(R(p, 0x213B), 0xFF);
  EXPECT_EQ(R(p, 0x213B), 0x7F);
  EXPECT_EQ(p->cgramAddr, 6);
}

// oamAddr counts words and oamHigh selects the table, so 512 byte writes run through the 256 low
// words and then carry into the high table with oamAddr back at 0.
TEST(PpuPorts, OamPortWalksLowThenHighTable) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  W(p, 0x2102, 0);
  W(p, 0x2103, 0);
  for (int i = 0; i < 512; i++) W(p, 0x2104, (uint8_t)i);
  // Bytes 0 and 1 form the first word, low byte first: 0x00 and 0x01 give 0x0100.
  EXPECT_EQ(p->oam[0], 0x0100);
  EXPECT_EQ(p->oam[255], (uint16_t)((511 & 0xFF) << 8 | (510 & 0xFF)));
  EXPECT_EQ(p->oamHigh, 1);
  EXPECT_EQ(p->oamAddr, 0);
  // In the high table the 32 bytes repeat every 16 addresses.
  for (int i = 0; i < 64; i++) W(p, 0x2104, (uint8_t)(0x80 + i));
  // 64 bytes went into 32 cells, so bytes 32-63 replaced bytes 0-31: the first cell holds 0xA0 and
  // the last 0xBF.
  EXPECT_EQ(p->highOam[0], 0x80 + 32);
  EXPECT_EQ(p->highOam[31], 0x80 + 63);
  EXPECT_EQ(p->oamAddr, 32);
  EXPECT_EQ(p->oamHigh, 1);
  // The remaining 448 bytes are 224 words; 32 + 224 = 256 wraps the address to 0 and returns to
  // the low table.
  for (int i = 64; i < 512; i++) W(p, 0x2104, 0);
  EXPECT_EQ(p->oamAddr, 0);
  EXPECT_EQ(p->oamHigh, 0);
  // $2103 bit 0 selects the high table directly; reads walk the same way.
  p->highOam[2] = 0x5A;
  p->highOam[3] = 0xA5;
  // Word address 1 in the high table means bytes 2 and 3, which is where the two markers were
  // placed.
  W(p, 0x2102, 1);
  W(p, 0x2103, 1);
  EXPECT_EQ(R(p, 0x2138), 0x5A);
  EXPECT_EQ(R(p, 0x2138), 0xA5);
  EXPECT_EQ(p->oamAddr, 2);
  // Vblank reload of the OAM port from OAMADDL/OAMADDH.
  W(p, 0x2102, 9);
  W(p, 0x2103, 0);
  // Moves the port away from its programmed address and leaves it halfway through a word, so the
  // reload has to restore both the address and the flip-flop.
  p->oamAddr = 40;
  p->oamSecond = 1;
  ppu_handleVblank(p);
  EXPECT_EQ(p->oamAddr, 9);
  EXPECT_EQ(p->oamSecond, 0);
}

TEST(PpuPorts, ScrollAndMode7Latches) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  // $210D feeds two registers at once: the Mode 7 offset receives the full 0x1234, while the BG1
  // scroll keeps ten bits, 0x234.
  W(p, 0x210D, 0x34);
  W(p, 0x210D, 0x12);
  EXPECT_EQ(p->m7hofs, 0x1234);
  EXPECT_EQ(p->bgHofs[0], ((0x12 << 8) | (0x34 & 0xF8) | (0x34 & 7)) & 0x3FF);
  W(p, 0x2111, 0xFF);
  W(p, 0x2111, 0x03);
  EXPECT_EQ(p->bgHofs[2], 0x3FF);
  W(p, 0x2112, 0x10);
  W(p, 0x2112, 0x01);
  EXPECT_EQ(p->bgVofs[2], 0x110);
  W(p, 0x211B, 0x00);
  W(p, 0x211B, 0x01);
  W(p, 0x211C, 0x00);
  W(p, 0x211C, 0xFE);  // M7B = -512
  EXPECT_EQ(p->m7a, 0x100);
  EXPECT_EQ(p->m7b, -512);
  // Signed product M7A * (M7B >> 8) = 256 * -2 = -512.
  int32_t prod = (int32_t)(R(p, 0x2134) | (R(p, 0x2135) << 8) | (R(p, 0x2136) << 16));
  // The three result bytes are joined without sign extension, so -512 appears as its 24-bit two's
  // complement 0xFFFE00 and not as a negative int.
  EXPECT_EQ(prod, 0xFFFE00);
  // Bits 5-7 choose which of red, green and blue take the 5-bit intensity. 0xE0 sets all three;
  // 0x40 below changes green alone and leaves the others at 7.
  W(p, 0x2132, 0xE0 | 7);
  EXPECT_EQ(p->fixedColor, Bgr(7, 7, 7));
  W(p, 0x2132, 0x40 | 31);
  EXPECT_EQ(p->fixedColor, Bgr(7, 31, 7));
  // Registers above $2133 are not written; reads below $2134 return 0.
  W(p, 0x2134, 0xFF);
  EXPECT_EQ(R(p, 0x2100), 0);
}

TEST(PpuPorts, CounterLatchAndStatusReads) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  p->hCounter = 0x1AB;
  p->vCounter = 0x105;
  p->countersLatched = 1;
  EXPECT_EQ(R(p, 0x213C), 0xAB);
  EXPECT_EQ(R(p, 0x213C), 0x01);
  // Only the low half is read here, so the $213D flip-flop is left pointing at the high half.
  // Without the reset by $213F, the later read would return 0x01 instead of 0x05.
  EXPECT_EQ(R(p, 0x213D), 0x05);
  EXPECT_EQ(R(p, 0x213F) & 0x40, 0x40);
  EXPECT_EQ(R(p, 0x213F) & 0x40, 0);  // cleared by the previous read
  EXPECT_EQ(R(p, 0x213D), 0x05);      // flip-flop was reset
  EXPECT_EQ(R(p, 0x213E), 0x01);
  p->timeOver = 1;
  p->rangeOver = 1;
  // 0xC1 is the time-over flag 0x80, the range-over flag 0x40 and the 0x01 seen above.
  EXPECT_EQ(R(p, 0x213E), 0xC1);
}

// Runs the serialiser twice. The first pass has no buffer and only advances the position, which
// gives the size; the second starts again at zero and fills a buffer of exactly that size.
std::vector<uint8_t> Save(Ppu *p) {
  SaveLoadMemStream s;
  saveload_mem_init(&s, nullptr, 0, true);
  ppu_saveload(p, &s.base);
  std::vector<uint8_t> buf(s.position);
  saveload_mem_init(&s, buf.data(), buf.size(), true);
  ppu_saveload(p, &s.base);
  // A non-fatal check is required because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  EXPECT_FALSE(s.error);
  return buf;
}

// The false argument turns the same ppu_saveload call into a read, so saving and loading cannot
// disagree about field order.
void Load(Ppu *p, std::vector<uint8_t> &buf) {
  SaveLoadMemStream s;
  saveload_mem_init(&s, buf.data(), buf.size(), false);
  ppu_saveload(p, &s.base);
  EXPECT_FALSE(s.error);
}

// Pins the byte layout, so moving or resizing a field fails here. After an 8-byte header and the
// registers, the memories follow without gaps: CGRAM at 72 (512 bytes), OAM at 584 (512), the high
// table at 1096 (32) and VRAM at 1128 (65536).
TEST(PpuSnapshot, BlockSizeOffsetsAndRoundTrip) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  W(p, 0x2100, 0x8F);
  W(p, 0x2105, 0x09);
  W(p, 0x210D, 0x21);
  W(p, 0x210D, 0x03);
  W(p, 0x211B, 0x40);
  W(p, 0x211B, 0xFF);
  W(p, 0x2132, 0x9F);
  W(p, 0x2130, 0x02);
  W(p, 0x2131, 0x41);
  SetColor(p, 0, 0x7C1F);
  p->oam[0] = 0xABCD;
  p->highOam[0] = 0x5A;
  p->vram[0] = 0x1357;
  p->vram[0x7FFF] = 0x2468;
  std::vector<uint8_t> a = Save(p);
  // Must be fatal, as the checks below index up to the last VRAM byte.
  ASSERT_EQ(a.size(), (size_t)kPpuSnapshotSize);
  EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "PPU0");
  // The stored length leaves out the 8-byte header: 1128 + 65536 - 8 = 66656.
  EXPECT_EQ(a[4] | a[5] << 8 | a[6] << 16 | a[7] << 24, 66656);
  EXPECT_EQ(a[8], 0x8F);                           // INIDISP
  EXPECT_EQ(a[12], 0x09);                          // BGMODE
  EXPECT_EQ(a[22] | a[23] << 8, p->bgHofs[0]);     // BG1HOFS
  EXPECT_EQ(a[38] | a[39] << 8, 0xFF40);           // M7A
  EXPECT_EQ(a[54] | a[55] << 8, 31 << 10);         // fixed colour
  // These two bytes are in the reverse of register order: $2131 comes before $2130.
  EXPECT_EQ(a[70], 0x41);                          // CGADSUB
  EXPECT_EQ(a[71], 0x02);                          // CGWSEL
  EXPECT_EQ(a[72] | a[73] << 8, 0x7C1F);           // CGRAM
  EXPECT_EQ(a[584] | a[585] << 8, 0xABCD);         // OAM
  EXPECT_EQ(a[1096], 0x5A);                        // high table
  EXPECT_EQ(a[1128] | a[1129] << 8, 0x1357);       // VRAM
  EXPECT_EQ(a[1128 + 65534] | a[1128 + 65535] << 8, 0x2468);

  PpuPtr qq = MakePpu();
  Ppu *q = qq.get();
  q->vramAddr = 0x4444;  // port state is not part of the block
  Load(q, a);
  EXPECT_EQ(q->vramAddr, 0x4444);
  // A load that alters memory counts as one change for the whole block, however many words differ.
  EXPECT_EQ(q->vramChanges, 1u);
  EXPECT_EQ(q->oamChanges, 1u);
  std::vector<uint8_t> b = Save(q);
  EXPECT_EQ(a, b);
  // Loading the same content again changes no counter.
  Load(q, a);
  EXPECT_EQ(q->vramChanges, 1u);
  EXPECT_EQ(q->oamChanges, 1u);
}

// Oversized fields are cut to their register width and do not make the load fail: 0xFFFF becomes
// 0x3FF for the scroll and 0x1FFF for M7X, which is kept without sign extension.
TEST(PpuSnapshot, OutOfRangeValuesAreMaskedOnLoad) {
  PpuPtr pp = MakePpu();
  std::vector<uint8_t> a = Save(pp.get());
  a[22] = 0xFF;
  a[23] = 0xFF;  // BG1HOFS beyond 10 bits
  a[46] = 0xFF;
  a[47] = 0xFF;  // M7X beyond 13 bits
  Load(pp.get(), a);
  EXPECT_EQ(pp->bgHofs[0], 0x3FF);
  EXPECT_EQ(pp->m7x, 0x1FFF);
}

TEST(PpuSnapshot, ResidueRoundTripNormalisesFlags) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  p->oamAddr = 7;
  p->oamHigh = 1;
  p->historyLine = 123;
  p->historyX[5] = -300;
  p->historyKey[127] = 0xDEADBEEF;
  p->historyValid[3] = 0x81;
  p->hold[9] = 4;
  uint8_t buf[kPpuResidueSize];
  ppu_rb_residue_get(p, buf);
  // Flag bytes other than 0 and 1 must come back as 1. oamSecond was 0 in the source PPU, so its 1
  // below comes from these edits.
  buf[1] = 9;
  buf[2] = 200;
  PpuPtr qq = MakePpu();
  ppu_rb_residue_set(qq.get(), buf);
  EXPECT_EQ(qq->oamAddr, 7);
  EXPECT_EQ(qq->oamHigh, 1);
  EXPECT_EQ(qq->oamSecond, 1);
  EXPECT_EQ(qq->historyLine, 123);
  EXPECT_EQ(qq->historyX[5], -300);
  EXPECT_EQ(qq->historyKey[127], 0xDEADBEEFu);
  EXPECT_EQ(qq->historyValid[3], 0x81);
  EXPECT_EQ(qq->hold[9], 4);
  ppu_rb_residue_get(nullptr, buf);  // ignored
  ppu_rb_residue_set(qq.get(), nullptr);
}

TEST(PpuReset, KeepsHostBindingsOnly) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  // Only the pointer is compared and no line is run, so four bytes are enough.
  uint8_t rows[4];
  PpuBeginDrawing(p, rows, 1024, 9);
  PpuSetExtraSpace(p, 300);
  EXPECT_EQ(p->extraMax, 272);
  W(p, 0x2100, 0x0F);
  p->vram[5] = 1;
  ppu_reset(p);
  EXPECT_EQ(p->outRows, rows);
  EXPECT_EQ(p->outPitch, 1024u);
  EXPECT_EQ(p->renderFlags, 9u);
  EXPECT_EQ(p->inidisp, 0);
  EXPECT_EQ(p->vram[5], 0);
  EXPECT_EQ(p->extraMax, 0);
  // Reset is more than a zero fill: the VRAM step, the history line and the history switch start
  // from nonzero values.
  EXPECT_EQ(p->vramIncrement, 1);
  EXPECT_EQ(p->historyLine, -1);
  EXPECT_EQ(p->historyEnabled, 1);
}

TEST(PpuWriteLog, CollectAttributesWritesAfterTheLastLineToTheNextFrame) {
  ppu_wlog_clear_for_tests();
  int32_t frame = 10;
  // The log reads the frame number through this pointer, so changing the local variable later
  // moves the log to frame 11 without another call.
  ppu_wlog_set_frame_override(&frame);
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  TestFrame f;
  PpuBeginDrawing(p, reinterpret_cast<uint8_t *>(f.pixels.data()), TestFrame::kPitchPixels * 4, 1);
  for (int line = 0; line <= 224; line++) {
    if (line == 100) {
      // Entries carry the value this global has at the time of the write; it goes back to 0 so
      // that later writes are not tagged as well.
      g_ppu_wlog_src = 2;
      W(p, 0x2100, 0x0F);  // logged at line 100 of frame 10
      g_ppu_wlog_src = 0;
    }
    ppu_runLine(p, line);
  }
  W(p, 0x2105, 0x01);  // after drawing frame 10: belongs to frame 11
  W(p, 0x2118, 0x01);  // data ports are not logged
  frame = 11;
  ppu_wlog_note_reg(0x420C, 0x03);  // before the line driver starts frame 11: line 0
  PpuWlogEntry out[8];
  int evicted = -1;
  uint32_t n = ppu_wlog_collect(10, out, 8, &evicted);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(out[0].reg, 0x2100);
  EXPECT_EQ(out[0].line, 100);  // written before the call for line 100
  EXPECT_EQ(out[0].source, 2);
  EXPECT_EQ(evicted, 0);
  n = ppu_wlog_collect(11, out, 8, &evicted);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(out[0].reg, 0x2105);
  EXPECT_EQ(out[0].frame, 11);
  // Line -1 marks a write made after the previous picture was finished but before the new frame
  // began.
  EXPECT_EQ(out[0].line, -1);
  EXPECT_EQ(out[1].reg, 0x420C);
  EXPECT_EQ(out[1].line, 0);
  EXPECT_EQ(ppu_wlog_collect(11, out, 0, nullptr), 0u);
  EXPECT_EQ(ppu_wlog_collect(11, out, 1, nullptr), 1u);
  // Overflow the ring inside frame 11: older entries of the frame are lost.
  for (int i = 0; i < kPpuWlogSize + 10; i++) ppu_wlog_note_reg(0x2101, 0);
  n = ppu_wlog_collect(11, out, 8, &evicted);
  // The count is limited by the caller's array, while the evicted flag tells that the ring wrapped
  // inside the requested frame and the list is incomplete.
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(evicted, 1);
  // Detaches the pointer before the local frame variable goes out of scope.
  ppu_wlog_set_frame_override(nullptr);
}

TEST(PpuRaster, RecordsInsideThePictureAndReplays) {
  ppu_wlog_clear_for_tests();
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  W(p, 0x2100, 0x0F);
  ppu_rasterBegin(p);
  ppu_rasterRecord(0x2100, 0, 0x05);  // line 0 changes the base
  ppu_rasterRecord(0x2105, 10, 0x01); // not a tracked register
  ppu_rasterRecord(0x212C, 10, 0x13);
  ppu_rasterRecord(0x420C, 20, 0x02);
  for (int i = 0; i < 300; i++) ppu_rasterRecord(0x2131, 30, (uint8_t)i);  // beyond 256 are dropped
  char small[16];
  int len = ppu_rasterDebugDump(small, sizeof(small));
  // A dump that does not fit is cut to the buffer size less one for the terminator, and the cut
  // length is returned.
  EXPECT_EQ(len, 15);
  EXPECT_EQ(std::strlen(small), 15u);
  char big[256 * 48 + 256];
  len = ppu_rasterDebugDump(big, sizeof(big));
  EXPECT_EQ((size_t)len, std::strlen(big));
  EXPECT_NE(std::string(big).find("\"count\":256"), std::string::npos);
  EXPECT_NE(std::string(big).find("\"inidisp\":\"0x05\""), std::string::npos);
  EXPECT_EQ(ppu_rasterDebugDump(big, 0), 0);

  W(p, 0x212C, 0x00);
  EXPECT_NE(ppu_rasterRenderBegin(p), 0);
  EXPECT_EQ(p->inidisp, 0x05);
  EXPECT_EQ(ppu_rasterApplyLine(p, 15), 1);
  EXPECT_EQ(p->tm, 0x13);
  uint8_t hdmaen = 0;
  EXPECT_EQ(ppu_rasterTakeHdmaen(&hdmaen), 0);
  ppu_rasterApplyLine(p, 20);
  EXPECT_EQ(ppu_rasterTakeHdmaen(&hdmaen), 1);
  EXPECT_EQ(hdmaen, 0x02);
  EXPECT_EQ(ppu_rasterApplyLine(p, 224), 256);
  EXPECT_EQ(g_ppu_wlog_src, 0);
  ppu_wlog_clear_for_tests();
}

}  // namespace

namespace {

// The hook has no context argument, so its results must go to a global, which the test empties
// before use.
std::vector<std::pair<uint32_t, uint8_t>> g_vram_log;
void LogVram(uint32_t byte_address, uint8_t value) { g_vram_log.push_back({byte_address, value}); }

TEST(PpuPorts, VramObserverSeesEveryDataPortByte) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  g_vram_log.clear();
  ppu_set_vram_write_log_hook(LogVram);
  W(p, 0x2115, 0x80);
  W(p, 0x2116, 0x10);
  W(p, 0x2117, 0x00);
  W(p, 0x2118, 0xAA);
  W(p, 0x2119, 0xBB);
  ppu_set_vram_write_log_hook(nullptr);
  // With the hook removed this write is not observed, yet vramChanges still counts it: three
  // changes against two log entries.
  W(p, 0x2118, 0xCC);
  ASSERT_EQ(g_vram_log.size(), 2u);
  // The observer receives byte addresses: word 0x10 becomes 0x20 for the low byte and 0x21 for the
  // high byte.
  EXPECT_EQ(g_vram_log[0], (std::pair<uint32_t, uint8_t>{0x20, 0xAA}));
  EXPECT_EQ(g_vram_log[1], (std::pair<uint32_t, uint8_t>{0x21, 0xBB}));
  EXPECT_EQ(p->vramChanges, 3u);
  EXPECT_FALSE(ppu_checkOverscan(p));
  W(p, 0x2133, 0x04);
  EXPECT_TRUE(ppu_checkOverscan(p));
}

}  // namespace
