// S-DD1: decompressor tables and edge cases, MMC and LoROM window maps,
// register arming, the snapshot block, and the fixture cartridge run through
// snes_run and in process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dsp1/child_process.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/rtl_savestate.h"
#include "runtime/saveload_stream.h"
#include "snes/cart.h"
#include "snes/sdd1.h"
#include "snes/snes.h"
#include "support/test_files.h"

namespace {

constexpr uint32_t kPacked = 0xC0C000;      // the fixture's packed block
// With ROM offset 0 mapped at $C0:0000, the address $C0:C000 is offset 0xC000, so the two
// constants must change together. The fixture tests use the offset both to decode the block and to
// fetch its raw bytes.
constexpr uint32_t kPackedOffset = 0xC000;  // its ROM offset

// Runs the Python decoder as a child process and returns its output as hex text, two digits per
// decoded byte, so 256 bytes give 512 characters. A failed child is only a non-fatal failure here,
// and whatever it printed is still returned, so the caller has to check the length.
std::string reference_decode(const std::string &rom_path, uint32_t offset, uint32_t length) {
  ChildResult r = run_child({"/usr/bin/python3", std::string(VORNAK_SOURCE_DIR) + "/tests/sdd1/sdd1_reference.py",
                             "decode", rom_path, std::to_string(offset), std::to_string(length)});
  EXPECT_EQ(r.status, 0);
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// Lower-case digits without separators, the form the reference text is compared in. The three-byte
// buffer holds two digits and the terminating zero.
std::string hex(const uint8_t *p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

std::vector<uint8_t> save_block(Sdd1 *s) {
  // The 16 spare bytes give a block that has outgrown its declared size room to show up as a wrong
  // position; the resize below then trims the blob to what was written.
  std::vector<uint8_t> blob(kSdd1SaveloadBytes + 16);
  SaveLoadMemStream m;
  saveload_mem_init(&m, blob.data(), blob.size(), true);
  sdd1_saveload(s, &m.base);
  EXPECT_EQ(m.position, kSdd1SaveloadBytes);
  blob.resize(m.position);
  return blob;
}

// The blob is taken by value, so the stream works on a copy and the caller can load the same block
// again.
void load_block(Sdd1 *s, std::vector<uint8_t> blob) {
  SaveLoadMemStream m;
  saveload_mem_init(&m, blob.data(), blob.size(), false);
  sdd1_saveload(s, &m.base);
  EXPECT_FALSE(saveload_has_error(&m.base));
}

// A chip over 8 MiB of ROM whose every byte tells its own MiB.
struct ChipOverRom {
  std::vector<uint8_t> rom = std::vector<uint8_t>(8u << 20);
  Sdd1 *s;
  ChipOverRom() {
    // The high digit is the MiB number, 0 to 7, and the low digit the last four address bits:
    // offset 0x500003 holds 0x53.
    for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)((i >> 20) * 16 + (i & 15));
    s = sdd1_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
    sdd1_reset(s);
  }
  ~ChipOverRom() { sdd1_destroy(s); }
};

}  // namespace

TEST(Sdd1Decompressor, TablesZerosAndShortSources) {
  const uint8_t want[16] = {0, 0, 1, 0, 3, 1, 2, 0, 7, 3, 5, 1, 6, 2, 4, 0};
  for (int i = 0; i < 16; i++) EXPECT_EQ(run_count_table[i], want[i]) << i;
  EXPECT_EQ(evolution_table[32].next_mps, 24);

  // The output starts as 0xAA so that a byte the decoder failed to write can't pass for a decoded
  // zero.
  std::vector<uint8_t> zeros(64, 0), out(4096, 0xAA);
  sdd1_decompress(out.data(), zeros.data(), (uint32_t)zeros.size(), 4096);
  EXPECT_EQ(out, std::vector<uint8_t>(4096, 0));

  // A 16-byte source asked for 4096 bytes: the decoder runs on zeros past it
  // (the heap block is exactly 16 bytes, so a sanitizer sees any overread).
  for (uint8_t head : {0x00, 0x50, 0xA0, 0xF0}) {
    std::vector<uint8_t> src(16);
    // Seeding with the head value keeps each case's source the same on every run.
    std::mt19937 rng(head);
    for (uint8_t &b : src) b = (uint8_t)rng();
    // Only the top four bits of the first byte are forced, to 0, 5, 10 or 15; the low four stay
    // random.
    src[0] = (uint8_t)(head | (src[0] & 0x0F));
    std::vector<uint8_t> a(4096), b(4096);
    sdd1_decompress(a.data(), src.data(), 16, 4096);
    std::vector<uint8_t> padded(src);
    // Here the zeros really are in the source, so equal outputs show that running off the end of
    // the short one counts as reading zeros.
    padded.resize(8192, 0);
    sdd1_decompress(b.data(), padded.data(), (uint32_t)padded.size(), 4096);
    EXPECT_EQ(a, b) << (int)head;
  }
}

TEST(Sdd1Chip, MmcAndLoRomWindow) {
  ChipOverRom c;
  struct Case {
    uint32_t address;
    int32_t offset;
  };
  // After a reset the four 1 MiB windows from $C0, $D0, $E0 and $F0 show ROM banks 0 to 3;
  // $CF:FFFF is the last byte of the first window.
  for (const Case &k : {Case{0xC00000, 0x000000}, Case{0xD00000, 0x100000}, Case{0xE00000, 0x200000},
                        Case{0xF00000, 0x300000}, Case{0xCFFFFF, 0x0FFFFF}}) {
    EXPECT_EQ(sdd1_mmc_offset(c.s, k.address), k.offset) << std::hex << k.address;
  }
  // $4807 picks the bank behind $F0:0000, so 5 gives 5 * 0x100000, and the byte at offset 3 there
  // reads 0x53.
  sdd1_write(c.s, 0x4807, 0x05);
  EXPECT_EQ(sdd1_mmc_offset(c.s, 0xF00000), 0x500000);
  EXPECT_EQ(sdd1_mmc_read(c.s, 0xF00003), 0x53);
  sdd1_write(c.s, 0x4807, 0xFF);  // stored and $8F; bank 15 lies past the ROM
  EXPECT_EQ(sdd1_read(c.s, 0x4807), 0x8F);
  EXPECT_EQ(sdd1_mmc_offset(c.s, 0xF00000), -1);
  EXPECT_EQ(sdd1_mmc_read(c.s, 0xF00000), 0);

  // A LoROM bank holds 32 KiB, so bank $20 begins at 0x20 * 0x8000 = 0x100000. Setting bit 7 of
  // $4805 folds it back onto offset 0.
  EXPECT_EQ(sdd1_lorom_window_offset(c.s, 0x20, 0x8000), 0x100000);
  sdd1_write(c.s, 0x4805, 0x80);
  EXPECT_EQ(sdd1_lorom_window_offset(c.s, 0x20, 0x8000), 0x000000);
  EXPECT_EQ(sdd1_lorom_window_offset(c.s, 0xA0, 0x8000), 0x000000);  // $4807 bit 7 is set as well
  // The window covers neither addresses below $8000 nor bank $40, and -1 reports that.
  EXPECT_EQ(sdd1_lorom_window_offset(c.s, 0x00, 0x7FFF), -1);
  EXPECT_EQ(sdd1_lorom_window_offset(c.s, 0x40, 0x8000), -1);

  // Registers with bit 3 set are not the chip's.
  sdd1_write(c.s, 0x4808, 0x12);
  // Had the chip ignored bit 3, the write to $4808 would have landed in $4800 and read back as
  // 0x12.
  EXPECT_EQ(sdd1_read(c.s, 0x4800), 0);
  EXPECT_EQ(sdd1_read(c.s, 0x4808), 0);
  sdd1_reset(c.s);
  EXPECT_EQ(sdd1_read(c.s, 0x4805), 1);
  EXPECT_EQ(sdd1_read(c.s, 0x4807), 3);
}

TEST(Sdd1Chip, DmaDeliversItsSizeThenClearsTheTrigger) {
  ChipOverRom c;
  sdd1_write(c.s, 0x4800, 0x04);
  sdd1_dma_init(c.s, 2, 0xC01234, 512);  // not triggered: nothing starts
  EXPECT_FALSE(sdd1_dma_active(c.s, 2));
  // A transfer starts only if the channel's bit, 1 << 2 = 0x04, is set in both $4800 and $4801
  // when the init call comes, so the init is repeated after the trigger.
  sdd1_write(c.s, 0x4801, 0x04);
  sdd1_dma_init(c.s, 2, 0xC01234, 512);
  std::vector<uint8_t> got;
  while (sdd1_dma_active(c.s, 2)) got.push_back(sdd1_dma_get_byte(c.s, 2));
  EXPECT_EQ(got.size(), 512u);
  EXPECT_EQ(sdd1_read(c.s, 0x4801), 0);
  std::vector<uint8_t> want(512);
  // Decoding the same source straight into a buffer gives the expected bytes without going through
  // the channel state.
  EXPECT_EQ(sdd1_decompress_to_buf(c.s, 0xC01234, 512, want.data(), 512), 512u);
  EXPECT_EQ(got, want);
  EXPECT_EQ(sdd1_dma_src_addr(c.s, 2), 0xC01234u);
  // Channels run from 0 to 7; a number beyond them yields address 0.
  EXPECT_EQ(sdd1_dma_src_addr(c.s, 9), 0u);
}

TEST(Sdd1Chip, SnapshotRoundTripsAndTwoLoadsStreamAlike) {
  ChipOverRom c;
  // Registers $4332 to $4336 give channel 3 the source $D0:8000, low byte first, and a size of
  // 0x0040 = 64 bytes.
  sdd1_dma_channel_write(c.s, 0x4332, 0x00);
  sdd1_dma_channel_write(c.s, 0x4333, 0x80);
  sdd1_dma_channel_write(c.s, 0x4334, 0xD0);
  sdd1_dma_channel_write(c.s, 0x4335, 0x40);
  sdd1_dma_channel_write(c.s, 0x4336, 0x00);
  sdd1_write(c.s, 0x4806, 0x07);
  // 0x09 enables channels 0 and 3, while the 0x08 written next triggers channel 3 alone.
  sdd1_write(c.s, 0x4800, 0x09);
  sdd1_write(c.s, 0x4801, 0x08);
  sdd1_dma_init(c.s, 0, 0xE00000, 0);  // channel 0 is not triggered
  uint8_t first;
  ASSERT_TRUE(sdd1_cpu_read(c.s, 0xD08000, &first));  // mid-stream when saved
  const std::vector<uint8_t> block = save_block(c.s);
  EXPECT_EQ(block[0], 0x09);
  EXPECT_EQ(block[1], 0x08);
  EXPECT_EQ(block[4], 0x07);

  // Loads the block, writes channel 3's registers again and reads until the chip stops answering,
  // which returns everything the stream delivers after a load.
  auto stream_after_load = [&](Sdd1 *s) {
    load_block(s, block);
    // The CPU-read records come from the DMA registers, as the cartridge
    // rebuilds them after a load.
    const uint8_t regs[5] = {0x00, 0x80, 0xD0, 0x40, 0x00};
    for (int r = 0; r < 5; r++) sdd1_dma_channel_write(s, (uint16_t)(0x4332 + r), regs[r]);
    std::vector<uint8_t> out;
    uint8_t v;
    while (sdd1_cpu_read(s, 0xD08000, &v)) out.push_back(v);
    return out;
  };
  Sdd1 *other = sdd1_create(c.rom.data(), (uint32_t)c.rom.size(), nullptr, 0);
  const std::vector<uint8_t> a = stream_after_load(other);
  EXPECT_EQ(save_block(other).size(), kSdd1SaveloadBytes);
  // The first pass has drained the stream on this chip, so the second load must bring back the
  // trigger and leave nothing of the old stream behind.
  const std::vector<uint8_t> b = stream_after_load(other);
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[0], first);  // an interrupted stream restarts from its source
  sdd1_destroy(other);

  // Garbage blocks load to sane values.
  std::vector<uint8_t> junk(kSdd1SaveloadBytes, 0xFF);
  Sdd1 *j = sdd1_create(c.rom.data(), (uint32_t)c.rom.size(), nullptr, 0);
  load_block(j, junk);
  // Loading masks the bank registers as a write does: 0xFF becomes 0x8F. The loop after this must
  // also end, so a junk block can't leave a channel active for good.
  EXPECT_EQ(sdd1_read(j, 0x4804), 0x8F);
  while (sdd1_dma_active(j, 5)) sdd1_dma_get_byte(j, 5);
  sdd1_destroy(j);
}

TEST(Sdd1Cart, FixtureStreamsDecompressedBlocksInSnesRun) {
  const std::string rom = std::string(VORNAK_ROM_DIR) + "/sdd1_fixture.sfc";
  // The process id keeps test runs in the same directory from overwriting each other's dump, which
  // is deleted once read.
  const std::string wram = "sdd1_fixture_" + std::to_string(getpid()) + ".wram";
  ChildResult r = run_child({snes_run_path(), rom, "--frames", "4", "--wram", wram});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("-> cartType=8\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
  size_t lines = 0;
  for (size_t p = r.out.find("[snes_load]"); p != std::string::npos; p = r.out.find("[snes_load]", p + 1)) lines++;
  EXPECT_EQ(lines, 1u);
  std::vector<uint8_t> ram = test_read_file(wram);
  unlink(wram.c_str());
  ASSERT_EQ(ram.size(), kWramSize);
  EXPECT_EQ(ram[0xF0], 1);
  const std::string want = reference_decode(rom, kPackedOffset, 256);
  // 256 bytes make 512 digits; stopping here keeps a failed reference run from being compared as
  // if it were data.
  ASSERT_EQ(want.size(), 512u);
  EXPECT_EQ(hex(&ram[0x2000], 256), want);  // decompressing DMA
  EXPECT_EQ(hex(&ram[0x2200], 256), want);  // CPU-read stream
  const std::vector<uint8_t> image = test_read_file(rom);
  EXPECT_EQ(hex(&ram[0x2100], 256), hex(&image[kPackedOffset], 256));  // plain DMA
  EXPECT_EQ(ram[0x10], 0);  // $4801 after the DMA
  EXPECT_EQ(ram[0x11], 0);  // $4801 after the stream
  EXPECT_EQ(ram[0x12], image[kPackedOffset]);
}

TEST(Sdd1Cart, InProcessMapsSnapshotAndRollbackFits) {
  std::vector<uint8_t> rom = test_read_rom("sdd1_fixture");
  RtlRegisterGame(snes_generic_frame_driver_game_info("sdd1"));
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  for (int i = 0; i < 2; i++) RtlRunFrame(0);
  Cart *cart = g_snes->cart;
  ASSERT_EQ(cart->type, kCartSdd1);
  ASSERT_NE(cart->sdd1, nullptr);
  EXPECT_EQ(cpu_read8(&g_cpu, 0xC0, 0xC001), rom[kPackedOffset + 1]);
  // The pointer has to lead into the cartridge's own ROM buffer, not the vector passed to
  // SnesInit. A register address such as $00:4800 has no ROM behind it and gives null.
  EXPECT_EQ(cart_getRomPtr(cart, 0xC0, 0xC000), cart->rom + kPackedOffset);
  EXPECT_EQ(cart_getRomPtr(cart, 0x00, 0x4800), nullptr);

  // The bound is asked for before saving and must cover the whole snapshot, chip state included;
  // the load then gets exactly the n bytes written.
  std::vector<uint8_t> buf(RtlRollbackSnapshotBound());
  const size_t n = RtlRollbackSaveToMemory(buf.data(), buf.size());
  ASSERT_GT(n, 0u);
  EXPECT_LE(n, RtlRollbackSnapshotBound());
  EXPECT_TRUE(RtlRollbackLoadFromMemory(buf.data(), n));
}

// The loader refuses no coprocessor cartridge whose chip this program has:
// each loads with one "[snes_load]" line naming its type and runs.
TEST(CartLoader, EveryModelledCoprocessorCartridgeLoadsAndRuns) {
  struct Case {
    const char *fixture;
    int type;
  };
  for (const Case &c : {Case{"superfx_fixture", 3}, Case{"cx4_fixture", 4}, Case{"dsp1_commands", 5}, Case{"sa1_fixture", 7},
                        Case{"sdd1_fixture", 8}}) {
    ChildResult r = run_child({snes_run_path(), std::string(VORNAK_ROM_DIR) + "/" + c.fixture + ".sfc", "--frames", "2"});
    EXPECT_EQ(r.status, 0) << c.fixture;
    size_t lines = 0;
    for (size_t p = r.out.find("[snes_load]"); p != std::string::npos; p = r.out.find("[snes_load]", p + 1)) lines++;
    EXPECT_EQ(lines, 1u) << c.fixture << "\n" << r.out;
    // The newline ends the number, so type 5 can't match a line that says 50.
    EXPECT_NE(r.out.find("-> cartType=" + std::to_string(c.type) + "\n"), std::string::npos) << r.out;
    // Finding frame 2 in the output shows that the run got to the last of the two frames asked
    // for, beyond merely loading.
    EXPECT_NE(r.out.find("frame 2 "), std::string::npos) << r.out;
  }
}
