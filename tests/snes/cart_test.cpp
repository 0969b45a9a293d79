/*
 * Builds SNES ROM images in memory, with header fields chosen per case, and checks how they are
 * scored, loaded and mapped. The bytes go to readHeader for the score alone, to snes_loadRom for
 * type choice, refusals and size rounding, or to cart_load, which is handed the type and SRAM size
 * directly so that no header scoring is involved. Many loader decisions are checked through the
 * printed text, so a captured stream must be collected before it is captured again. One test swaps
 * a title held outside any cartridge and has to put it back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "snes_test_support.h"

namespace {

// The defaults describe a plain LoROM header that scores 47, so a case names only the fields it
// changes. Designated initialisers must follow the declaration order, which matters when adding a
// field.
struct HeaderSpec {
  // Offset of the title's first byte in the image. It must be at least 1, because the subtype goes
  // one byte before it, and the image must reach at least 62 bytes past it for the reset vector.
  uint32_t pos;
  const char *title = "TEST CART";
  uint8_t map = 0x20;
  uint8_t chipset = 0x00;
  uint8_t ram = 0x00;
  uint8_t region = 0x01;
  uint8_t maker = 0x01;
  uint8_t subtype = 0x00;  // $FFBF-style byte before the header
  bool checksum_ok = true;
  uint16_t vector = 0x8000;
  uint8_t opcode = 0x78;  // first opcode of the reset routine
};

// Writes the header over bytes already in the image, so it has to run after any pattern fill.
// There are no bounds checks on the header itself; the caller picks an offset that fits.
void put_header(std::vector<uint8_t> &img, const HeaderSpec &h) {
  uint8_t *p = img.data() + h.pos;
  // The title field is 21 bytes padded with spaces. A longer title would run into the map byte
  // that follows.
  memset(p, ' ', 21);
  memcpy(p, h.title, strlen(h.title));
  p[21] = h.map;
  p[22] = h.chipset;
  p[23] = 0x08;
  p[24] = h.ram;
  p[25] = h.region;
  p[26] = h.maker;
  p[27] = 0;
  // A valid pair adds up to 0xFFFF. The complement is zero here, so 0xFFFF passes and 0x1234 does
  // not.
  uint16_t sum = h.checksum_ok ? 0xFFFF : 0x1234;
  uint16_t cpl = h.checksum_ok ? 0x0000 : 0x0000;
  p[28] = (uint8_t)cpl;
  p[29] = (uint8_t)(cpl >> 8);
  p[30] = (uint8_t)sum;
  p[31] = (uint8_t)(sum >> 8);
  // Offset 60 from the header is the reset vector: $7FC0 + 60 = $7FFC, stored low byte first.
  p[60] = (uint8_t)h.vector;
  p[61] = (uint8_t)(h.vector >> 8);
  p[-1] = h.subtype;
  // Turns the vector into an image offset relative to the 32 KiB block that holds the header. With
  // vector $8000, a header at $7FC0 gives offset 0, one at $FFC0 gives 0x8000, and one at $81C0
  // gives 0x200, just past a 512-byte copier header.
  int64_t t = (int64_t)h.pos - 0x7FC0 + (h.vector & 0x7FFF);
  // A vector below $8000 does not point into ROM, so no opcode is planted for it.
  if (h.vector >= 0x8000 && t >= 0 && (size_t)t < img.size()) img[t] = h.opcode;
}

// Headers are written in list order over a filler of 0xEA, so where two overlap the later one
// wins. The filler also means that a header position left unwritten holds 0xEA in its fields
// rather than zeros.
std::vector<uint8_t> image_with(size_t size, std::initializer_list<HeaderSpec> headers) {
  std::vector<uint8_t> img(size, 0xEA);
  for (const HeaderSpec &h : headers) put_header(img, h);
  return img;
}

// Owns one cartridge attached to an otherwise zeroed machine. Declaring it inside a loop gives
// each pass a new cartridge, so nothing carries over from the previous case.
struct CartHarness {
  Snes snes{};
  CartHarness() { snes.cart = cart_init(&snes); }
  ~CartHarness() { cart_free(snes.cart); }
  Cart *cart() { return snes.cart; }
};

}  // namespace

TEST(CartHeader, ScoreTermsAndVectorBelow8000) {
  std::vector<uint8_t> img = image_with(65536, {{.pos = 0x7FC0}});
  CartHeader h;
  readHeader(img.data(), img.size(), 0x7FC0, &h);
  // -5 + map $20 (+10) + chips (+7) + region (+7) + checksum (+14) + vector (+8) + SEI (+6)
  EXPECT_EQ(h.score, 47);
  EXPECT_EQ(h.cartTypeDecided, kCartLoRom);
  // The padding is kept in the decoded name: 9 characters of title and 12 spaces.
  EXPECT_STREQ(h.name, "TEST CART            ");

  HeaderSpec low{.pos = 0x7FC0, .vector = 0x7000};
  img = image_with(65536, {low});
  img[0x7000] = 0x78;  // must not be read as the first opcode
  readHeader(img.data(), img.size(), 0x7FC0, &h);
  // The low vector loses its own +8 and the +6 for SEI, and costs a further 20, which leaves 13.
  EXPECT_EQ(h.score, 47 - 8 - 6 - 20);

  // Non-printable title bytes are sanitised.
  img = image_with(65536, {{.pos = 0x7FC0}});
  img[0x7FC0] = 0x01;
  readHeader(img.data(), img.size(), 0x7FC0, &h);
  EXPECT_EQ(h.name[0], '.');
}

// Each image goes through the full loader, and the chosen type is checked twice: as the number
// printed and as the type stored in the cartridge.
TEST(CartLoad, TypeDecisionTable) {
  struct Case {
    const char *what;
    std::vector<uint8_t> img;
    bool ok;
    int type;  // printed cartridge type (also when refused for lack of a coprocessor)
  };
  std::vector<Case> cases;
  // 32 KiB is the smallest size accepted, and it has no room for a header at $FFC0.
  cases.push_back({"32 KiB LoROM", image_with(32768, {{.pos = 0x7FC0}}), true, 1});
  // The bad checksum and an opcode other than SEI pull the $7FC0 header's score down, so the one
  // at $FFC0 is taken and the result is HiROM.
  cases.push_back({"HiROM header at $FFC0 wins",
                   image_with(65536, {{.pos = 0x7FC0, .checksum_ok = false, .opcode = 0xFF},
                                      {.pos = 0xFFC0, .map = 0x21}}),
                   true, 2});
  // Both headers carry map $21, yet the expected type is LoROM: on a tie the position taken
  // decides, not the map byte.
  cases.push_back({"equal scores pick $7FC0",
                   image_with(65536, {{.pos = 0x7FC0, .map = 0x21}, {.pos = 0xFFC0, .map = 0x21}}), true, 1});
  // The high nibble of the chipset byte selects the coprocessor: 1 in 0x13 here, 3 in 0x35 for the
  // next case.
  cases.push_back({"Super FX nibble", image_with(65536, {{.pos = 0x7FC0, .chipset = 0x13}}), true, 3});
  cases.push_back({"SA-1 nibble", image_with(65536, {{.pos = 0x7FC0, .chipset = 0x35}}), true, 7});
  // Chipset nibble $F means a custom chip, which the subtype byte then tells apart: 0x10 gives
  // type 4, while 0x20 in the next case falls back to type 1. Maker 0x33 marks the header as
  // having that extended part.
  cases.push_back({"CX4 subtype", image_with(65536, {{.pos = 0x7FC0, .chipset = 0xF3, .maker = 0x33, .subtype = 0x10}}),
                   true, 4});
  cases.push_back({"unmodelled custom chip keeps LoROM",
                   image_with(65536, {{.pos = 0x7FC0, .chipset = 0xF3, .maker = 0x33, .subtype = 0x20}}), true, 1});
  cases.push_back({"DSP-1 LoROM", image_with(65536, {{.pos = 0x7FC0, .map = 0x20, .chipset = 0x03}}), true, 5});
  // This board is accepted by its title. The same map and chipset bytes under another title are
  // refused, as Dsp1HiRomTitleSeam shows.
  cases.push_back({"DSP-1 HiROM title",
                   image_with(65536, {{.pos = 0xFFC0, .title = "SUPER BASES LOADED 2", .map = 0x31, .chipset = 0x05}}),
                   true, 6});
  // Chipset 0x00 alone would mean a plain ROM board, so type 8 can come only from the title.
  cases.push_back({"STAR OCEAN is S-DD1 whatever its chipset",
                   image_with(65536, {{.pos = 0x7FC0, .title = "STAR OCEAN", .chipset = 0x00}}), true, 8});
  cases.push_back({"S-DD1 by nibble and extended header",
                   image_with(65536, {{.pos = 0x7FC0, .chipset = 0x45, .maker = 0x33}}), true, 8});
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    CartHarness h;
    testing::internal::CaptureStdout();
    bool ok = snes_loadRom(&h.snes, c.img.data(), c.img.size());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, c.ok);
    // The newline in the search text closes the number, so an expected 1 cannot match a longer
    // number that starts with 1.
    EXPECT_NE(out.find("-> cartType=" + std::to_string(c.type) + "\n"), std::string::npos) << out;
    if (ok) {
      EXPECT_EQ(h.cart()->type, c.type);
    } else {
      EXPECT_EQ(h.cart()->type, kCartNone);  // refused: cartridge left as it was
      EXPECT_EQ(h.cart()->rom, nullptr);
    }
  }
}

// Loads a good image first, then tries three bad ones on the same cartridge. A loader that freed
// or replaced the ROM before finishing its checks would fail at the end.
TEST(CartLoad, RefusalsLeaveTheCartridgeAsItWas) {
  CartHarness h;
  std::vector<uint8_t> good = image_with(32768, {{.pos = 0x7FC0}});
  ASSERT_TRUE(snes_loadRom(&h.snes, good.data(), good.size()));
  // Kept to compare the address later: an unchanged pointer means the buffer was not reallocated
  // by a refused load.
  uint8_t *rom = h.cart()->rom;

  // One byte short of the 32 KiB minimum.
  std::vector<uint8_t> tiny(32767, 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(snes_loadRom(&h.snes, tiny.data(), tiny.size()));
  // The whole of stdout is compared, so the size check has to come before anything else is
  // printed.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to load rom: rom to small (32767 bytes)\n");

  // Map $31 with chipset $05 asks for a DSP board, but the default title is not the accepted one.
  std::vector<uint8_t> nec = image_with(65536, {{.pos = 0x7FC0, .map = 0x31, .chipset = 0x05}});
  testing::internal::CaptureStdout();
  EXPECT_FALSE(snes_loadRom(&h.snes, nec.data(), nec.size()));
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "Failed to load rom: unsupported NEC DSP board (map=31, cartridge type=05)\n"),
            std::string::npos);

  // One byte over 16 MiB. The header is valid, so the size is what causes the refusal, and this
  // message goes to stderr instead of stdout.
  std::vector<uint8_t> huge((16u << 20) + 1, 0xEA);
  put_header(huge, {.pos = 0x7FC0});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_loadRom(&h.snes, huge.data(), huge.size()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[snes_load]"), std::string::npos);

  EXPECT_EQ(h.cart()->rom, rom);
  EXPECT_EQ(h.cart()->type, kCartLoRom);
}

// Shows that the title is what admits a DSP-1 HiROM board: one image is refused, then recognised
// as type 6 once its title is made the accepted one.
TEST(CartLoad, Dsp1HiRomTitleSeam) {
  std::vector<uint8_t> img = image_with(65536, {{.pos = 0xFFC0, .title = "OTHER GAME", .map = 0x31, .chipset = 0x05}});
  CartHarness h;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(snes_loadRom(&h.snes, img.data(), img.size()));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("unsupported NEC DSP board"), std::string::npos);
  // The setter takes no cartridge, so the override outlives this harness and would affect later
  // tests if it stayed.
  cart_set_dsp1_hirom_title_for_test("OTHER GAME");
  testing::internal::CaptureStdout();
  snes_loadRom(&h.snes, img.data(), img.size());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("-> cartType=6"), std::string::npos);
  // Null brings back the built-in title, whose length of 21 fills the header's title field
  // exactly.
  cart_set_dsp1_hirom_title_for_test(nullptr);
  EXPECT_EQ(strlen(cart_dsp1_hirom_title()), 21u);
}

TEST(CartLoad, CopierHeaderAndMirroring) {
  // 1 MiB + 512 with its best header at $81C0: 1 MiB from offset 512, no mirroring.
  {
    std::vector<uint8_t> img((1u << 20) + 512);
    // The i * 7 term repeats every 256 bytes, so the block number is added to make 32 KiB blocks
    // differ. Without it, a copy taken from the wrong block would compare equal.
    for (size_t i = 0; i < img.size(); i++) img[i] = (uint8_t)(i * 7 + (i >> 15));
    // $81C0 is $7FC0 moved up by the 512 bytes of copier header. Written after the fill, which
    // would otherwise erase it.
    put_header(img, {.pos = 0x81C0});
    CartHarness h;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(snes_loadRom(&h.snes, img.data(), img.size()));
    testing::internal::GetCapturedStdout();
    // Both lengths leave out the 512 bytes. What remains is already a power of two, so they are
    // equal.
    EXPECT_EQ(h.cart()->rom_length, 1u << 20);
    EXPECT_EQ(h.cart()->rom_file_length, 1u << 20);
    EXPECT_EQ(0, memcmp(h.cart()->rom, img.data() + 512, 1u << 20));
  }
  // 3 MiB: the last 1 MiB repeats. 160 KiB: 32 KiB, then 64 KiB repeat.
  for (auto [size, pow2] : {std::pair<size_t, uint32_t>{3u << 20, 4u << 20}, {160u << 10, 256u << 10}}) {
    std::vector<uint8_t> img(size);
    // 13 is odd, so the 96 blocks of the 3 MiB image start at different values and a misplaced
    // mirror shows up.
    for (size_t i = 0; i < size; i++) img[i] = (uint8_t)((i >> 15) * 13 + i);
    put_header(img, {.pos = 0x7FC0});
    CartHarness h;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(snes_loadRom(&h.snes, img.data(), img.size()));
    testing::internal::GetCapturedStdout();
    const uint8_t *rom = h.cart()->rom;
    // rom_length is rounded up to the next power of two, while rom_file_length keeps the size
    // given: 160 KiB becomes 256 KiB and 3 MiB becomes 4 MiB.
    EXPECT_EQ(h.cart()->rom_length, pow2);
    EXPECT_EQ(h.cart()->rom_file_length, size);
    EXPECT_EQ(0, memcmp(rom, img.data(), size));
    if (size == (3u << 20)) {
      EXPECT_EQ(0, memcmp(rom + (3u << 20), img.data() + (2u << 20), 1u << 20));
    } else {
      // 160 KiB is 128 + 32. The odd 32 KiB at 128 is repeated at 160 to make 64 KiB, and that 64
      // KiB is then repeated at 192 to reach 256.
      EXPECT_EQ(0, memcmp(rom + (160u << 10), img.data() + (128u << 10), 32u << 10));
      EXPECT_EQ(0, memcmp(rom + (192u << 10), rom + (128u << 10), 64u << 10));
    }
  }
}

// The RAM byte n asks for 1 KiB shifted left by n: 3 gives 8 KiB and 9 gives 512 KiB. 0x0A would
// be 1 MiB, which is over the limit, so the load still succeeds but with no SRAM and a warning.
// Chipset 0x00 has no RAM, so its RAM byte is ignored.
TEST(CartLoad, SramSizing) {
  struct S {
    uint8_t chipset, ram;
    uint32_t expect;
  };
  // No plug-in asked for SRAM here, so the synthetic size is 0.
  for (S s : {S{0x02, 0x03, 8192}, S{0x02, 0x09, 512u << 10}, S{0x02, 0x0A, 0}, S{0x01, 0x00, 0}, S{0x00, 0x03, 0}}) {
    SCOPED_TRACE(testing::Message() << "chipset " << int(s.chipset) << " ram " << int(s.ram));
    std::vector<uint8_t> img = image_with(32768, {{.pos = 0x7FC0, .chipset = s.chipset, .ram = s.ram}});
    CartHarness h;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(snes_loadRom(&h.snes, img.data(), img.size()));
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.cart()->sram_size, s.expect);
    // The pointer is null exactly when the size is 0, so either can be tested for the presence of
    // SRAM.
    EXPECT_EQ(h.cart()->sram != nullptr, s.expect != 0);
    EXPECT_EQ(err.find("more than 512 KiB") != std::string::npos, s.ram == 0x0A);
  }
}

TEST(CartLoad, AssembledFixtures) {
  struct F {
    const char *file;
    int type;
    uint32_t length;
  };
  for (F f : {F{"snes_lorom.sfc", kCartLoRom, 32768}, F{"snes_map_hirom.sfc", kCartHiRom, 65536}}) {
    SCOPED_TRACE(f.file);
    std::vector<uint8_t> rom = read_rom_fixture(f.file);
    // An empty vector means the fixture could not be read; the test stops here instead of
    // reporting a loader failure.
    ASSERT_FALSE(rom.empty());
    CartHarness h;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(snes_loadRom(&h.snes, rom.data(), rom.size()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(h.cart()->type, f.type);
    EXPECT_EQ(h.cart()->rom_length, f.length);
    EXPECT_EQ(h.cart()->sram_size, 8192u);
    // The reset vector reads back through the map.
    EXPECT_EQ(cart_read(h.cart(), 0x00, 0xFFFC) | (cart_read(h.cart(), 0x00, 0xFFFD) << 8), 0x8000);
    EXPECT_EQ(cart_read(h.cart(), 0x00, 0x8000), 0x78);  // SEI
  }
}

// LoROM maps each bank's upper half to the next 32 KiB of ROM, so $01:8000 is offset 0x8000. Banks
// from $70 give SRAM in their lower half when the cartridge has some.
TEST(CartMap, LoRomSramWindow) {
  std::vector<uint8_t> img = image_with(65536, {{.pos = 0x7FC0}});
  img[0] = 0x11;
  img[0x8000] = 0x22;
  CartHarness h;
  cart_load(h.cart(), kCartLoRom, img.data(), (uint32_t)img.size(), 0);
  // Bank $70 starts at 0x70 * 0x8000 = 0x380000, which wraps to offset 0 in a 64 KiB image.
  EXPECT_EQ(cart_read(h.cart(), 0x70, 0x0000), 0x11);  // no SRAM: ROM mirror
  EXPECT_EQ(cart_read(h.cart(), 0x01, 0x8000), 0x22);
  EXPECT_EQ(cart_read(h.cart(), 0x00, 0x6000), 0x00);  // not ROM
  // Loads again on the same cartridge, now with 8 KiB of SRAM, which takes over the window that
  // read as ROM above.
  cart_load(h.cart(), kCartLoRom, img.data(), (uint32_t)img.size(), 8192);
  // Written through bank $F0 and read back through $70 to show that the upper banks mirror the
  // lower ones.
  cart_write(h.cart(), 0xF0, 0x0000, 0x5C);
  EXPECT_EQ(h.cart()->sram[0], 0x5C);
  EXPECT_EQ(cart_read(h.cart(), 0x70, 0x0000), 0x5C);
  EXPECT_EQ(cart_read(h.cart(), 0x70, 0x2000), 0x5C);  // 8 KiB mirrors
  cart_write(h.cart(), 0x01, 0x8000, 0x99);            // ROM is never written
  EXPECT_EQ(cart_read(h.cart(), 0x01, 0x8000), 0x22);
}

TEST(CartMap, HiRomSramWindow) {
  std::vector<uint8_t> img(65536);
  // Mixing in the high byte makes the offsets used below hold values that cannot be mistaken for
  // SRAM: 0x6000 holds 0x60 and 0x6001 holds 0x61.
  for (size_t i = 0; i < img.size(); i++) img[i] = (uint8_t)(i ^ (i >> 8));
  CartHarness h;
  cart_load(h.cart(), kCartHiRom, img.data(), (uint32_t)img.size(), 8192);
  cart_write(h.cart(), 0x00, 0x6000, 0x77);
  EXPECT_EQ(h.cart()->sram[0], 0x77);
  EXPECT_EQ(cart_read(h.cart(), 0x20, 0x6000), 0x77);
  // An SRAM byte not yet written reads as zero; the ROM at that offset would give 0x61.
  EXPECT_EQ(cart_read(h.cart(), 0xA0, 0x6001), 0x00);
  // The SRAM window belongs to the system banks. Bank $40 is ROM over its full 64 KiB, even at
  // $6000.
  EXPECT_EQ(cart_read(h.cart(), 0x40, 0x6000), img[0x6000]);
  EXPECT_EQ(cart_read(h.cart(), 0xC0, 0x1234), img[0x1234]);
}

// Where cart_getRomPtr gives a pointer, the byte behind it must be the one cart_read returns,
// since callers may use either path. A null pointer is allowed and means the address has to be
// read the slow way.
TEST(CartMap, RomPointerAgreesWithReadsOverASweep) {
  std::vector<uint8_t> lo = read_rom_fixture("snes_lorom.sfc");
  std::vector<uint8_t> hi = read_rom_fixture("snes_map_hirom.sfc");
  ASSERT_FALSE(lo.empty());
  ASSERT_FALSE(hi.empty());
  struct T {
    int type;
    std::vector<uint8_t> *img;
    int sram;
  };
  for (T t : {T{kCartLoRom, &lo, 0}, T{kCartLoRom, &lo, 8192}, T{kCartHiRom, &hi, 8192}, T{kCartHiRom, &hi, 0},
              T{kCartSuperFx, &lo, 65536}}) {
    SCOPED_TRACE(testing::Message() << "type " << t.type << " sram " << t.sram);
    CartHarness h;
    cart_load(h.cart(), t.type, t.img->data(), (uint32_t)t.img->size(), t.sram);
    int with_ptr = 0;
    for (int bank = 0; bank < 256; bank++) {
      // An odd step of 1009 gives 65 offsets per bank and keeps changing the low byte, so the
      // samples do not all fall on page starts.
      for (uint32_t off = 0; off < 0x10000; off += 0x3F1) {
        uint8_t *p = cart_getRomPtr(h.cart(), (uint8_t)bank, (uint16_t)off);
        // Banks $7E and $7F are the console's work RAM, so no cartridge pointer may be given for
        // them.
        if (bank == 0x7E || bank == 0x7F) {
          EXPECT_EQ(p, nullptr);
          continue;
        }
        if (!p) continue;
        with_ptr++;
        // The range is asserted before the pointer is followed, so a bad one ends the test instead
        // of reading outside the ROM.
        ASSERT_GE(p, h.cart()->rom);
        ASSERT_LT(p, h.cart()->rom + h.cart()->rom_length);
        ASSERT_EQ(*p, cart_read(h.cart(), (uint8_t)bank, (uint16_t)off)) << bank << ":" << off;
      }
    }
    // Guards against a sweep that passes because nearly all the pointers were null.
    EXPECT_GT(with_ptr, 1000);
  }
}

// Super FX boards give ROM pointers (HDMA tables and code read through
// them): 32 KiB pages from $8000 in banks $00-$3F, 64 KiB pages in $40-$5F,
// none for the registers, the RAM window and the game-pak RAM banks.
TEST(CartMap, SuperFxRomPointers) {
  std::vector<uint8_t> img(0x100000);
  for (size_t i = 0; i < img.size(); i++) img[i] = (uint8_t)(i * 7 + (i >> 16));
  CartHarness h;
  cart_load(h.cart(), kCartSuperFx, img.data(), (uint32_t)img.size(), 65536);
  Cart *c = h.cart();
  EXPECT_EQ(cart_getRomPtr(c, 0x00, 0x8000), c->rom);
  EXPECT_EQ(cart_getRomPtr(c, 0x01, 0x8000), c->rom + 0x8000);
  EXPECT_EQ(cart_getRomPtr(c, 0x80, 0x8123), c->rom + 0x0123);
  // Bank $41 is the second 64 KiB page: 0x10000 + 0x2345 = 0x12345.
  EXPECT_EQ(cart_getRomPtr(c, 0x41, 0x2345), c->rom + 0x12345);
  EXPECT_EQ(cart_getRomPtr(c, 0xC0, 0x0000), c->rom);
  for (uint16_t off : {0x0000, 0x3000, 0x3100, 0x6000, 0x7FFF}) EXPECT_EQ(cart_getRomPtr(c, 0x00, off), nullptr) << off;
  for (uint8_t bank : {0x70, 0x71, 0xF0, 0xF1}) EXPECT_EQ(cart_getRomPtr(c, bank, 0x1234), nullptr) << (int)bank;
}

// The DSP-1 registers sit where the board maps them: LoROM boards of up to
// 1 MiB at $30-$3F:$8000-$FFFF (DR below $C000), larger LoROM boards at
// $60-$6F:$0000-$7FFF (DR below $4000), HiROM boards at $00-$1F:$6000-$7FFF
// (DR below $7000); the upper banks mirror. Outside the window the board's
// ROM answers, and the window has no ROM pointer.
TEST(CartMap, Dsp1RegisterWindowsByBoard) {
  struct Case {
    int type;
    uint32_t rom;
    uint8_t bank;
    uint16_t off;
    // Expected register: 0 for DR, 1 for the status register, -1 for an address outside the
    // window.
    int reg;
  };
  // The addresses sit on either side of each edge. On the 512 KiB board $30:BFFF is still DR and
  // $30:C000 is status, while bank $2F is outside; at 2 MiB the window leaves bank $30 and appears
  // at $60.
  const Case cases[] = {
      {kCartDsp1, 0x80000, 0x30, 0x8000, 0},  {kCartDsp1, 0x80000, 0x3F, 0xBFFF, 0},
      {kCartDsp1, 0x80000, 0x30, 0xC000, 1},  {kCartDsp1, 0x80000, 0xB5, 0xFFFF, 1},
      {kCartDsp1, 0x80000, 0x2F, 0x8000, -1}, {kCartDsp1, 0x80000, 0x40, 0x8000, -1},
      {kCartDsp1, 0x80000, 0x00, 0x6000, -1}, {kCartDsp1, 0x80000, 0x30, 0x6000, -1},
      {kCartDsp1, 0x80000, 0x60, 0x0000, -1}, {kCartDsp1, 0x200000, 0x60, 0x0000, 0},
      {kCartDsp1, 0x200000, 0x6F, 0x3FFF, 0}, {kCartDsp1, 0x200000, 0x60, 0x4000, 1},
      {kCartDsp1, 0x200000, 0xE3, 0x7FFF, 1}, {kCartDsp1, 0x200000, 0x60, 0x8000, -1},
      {kCartDsp1, 0x200000, 0x30, 0x8000, -1}, {kCartDsp1, 0x200000, 0x70, 0x0000, -1},
      {kCartDsp1HiRom, 0x200000, 0x00, 0x6000, 0}, {kCartDsp1HiRom, 0x200000, 0x9F, 0x6FFF, 0},
      {kCartDsp1HiRom, 0x200000, 0x1F, 0x7000, 1}, {kCartDsp1HiRom, 0x200000, 0x20, 0x6000, -1},
      {kCartDsp1HiRom, 0x200000, 0x30, 0x8000, -1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "type " << k.type << " rom " << std::hex << k.rom << " $" << (int)k.bank
                                    << ":" << k.off);
    std::vector<uint8_t> img(k.rom, 0xA5);
    CartHarness h;
    cart_load(h.cart(), k.type, img.data(), (uint32_t)img.size(), 0);
    EXPECT_EQ(cart_dsp1_register(h.cart(), k.bank, k.off), k.reg);
    if (k.reg >= 0) {
      EXPECT_EQ(cart_getRomPtr(h.cart(), k.bank, k.off), nullptr);
    }
  }
  // The status register answers its window: RQM (bit 7) set while the chip
  // waits for a command.
  std::vector<uint8_t> img(0x80000, 0xA5);
  CartHarness h;
  cart_load(h.cart(), kCartDsp1, img.data(), (uint32_t)img.size(), 0);
  EXPECT_EQ(cart_read(h.cart(), 0x30, 0xC000) & 0x80, 0x80);
  EXPECT_EQ(cart_read(h.cart(), 0x00, 0x8000), 0xA5);
}

// ---- region byte ------------------------------------------------------------

// The region codes a header may carry are 0-20 ($00-$14); they score +7 and
// 21 and above do not. PAL consoles are codes 2-12 (Europe to Indonesia) and
// 17 (Australia); Korea (13), Canada (15), Brazil (16, PAL-M at 60 Hz) and
// the codes above 17 are not.
TEST(CartHeader, RegionCodeBoundaries) {
  struct Case {
    uint8_t region;
    // 47 is the full score of the default header; 40 is the same without the +7 for a known
    // region.
    int score;
    bool pal;
  } cases[] = {
      {0, 47, false},  {1, 47, false},  {2, 47, true},   {12, 47, true},  {13, 47, false},
      {15, 47, false}, {16, 47, false}, {17, 47, true},  {18, 47, false}, {20, 47, false},
      {21, 40, false}, {22, 40, false}, {0xFF, 40, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.region));
    std::vector<uint8_t> img = image_with(65536, {{.pos = 0x7FC0, .region = c.region}});
    CartHeader h;
    readHeader(img.data(), img.size(), 0x7FC0, &h);
    EXPECT_EQ(h.region, c.region);
    EXPECT_EQ(h.score, c.score);
    EXPECT_EQ(h.pal, c.pal);
  }
}
