// IPS, IPS32 and BPS in memory, byte for byte, and the patched-ROM cache the
// launcher publishes for Play.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/launcher_hashes.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/patching.h"
#include "launcher_test_util.h"

namespace {

using Bytes = std::string;

// BPS variable-length number.
void bps_number(Bytes &o, uint64_t v) {
  // Seven bits go out per byte, low bits first, and bit 7 marks the last byte. Zero still takes
  // one byte, 0x80.
  for (;;) {
    uint8_t x = v & 0x7F;
    v >>= 7;
    if (!v) {
      o.push_back(char(0x80 | x));
      return;
    }
    o.push_back(char(x));
    // Each further byte stands for at least one, so one comes off before the next round: 128 gives
    // 00, then v drops from 1 to 0 and gives 80. Without this the second byte would be 81, which
    // decodes to 256.
    v--;
  }
}

void le32(Bytes &o, uint32_t v) {
  for (int i = 0; i < 4; i++) o.push_back(char(v >> (8 * i)));
}

uint32_t crc(const Bytes &b) { return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(b.data()), uInt(b.size()))); }

// A BPS patch from source to target with the given action bytes.
Bytes bps(const Bytes &source, const Bytes &target, const Bytes &actions) {
  Bytes p = "BPS1";
  bps_number(p, source.size());
  bps_number(p, target.size());
  // The metadata length is zero, so the actions follow at once.
  bps_number(p, 0);
  p += actions;
  le32(p, crc(source));
  le32(p, crc(target));
  // Taken last, while p already holds the other two checksums, because the final one covers every
  // byte before it.
  le32(p, crc(p));
  return p;
}

// The length is stored less one above the two kind bits, so it must be at least 1; 0 would wrap.
// action(3, 4) is (3 << 2) | 3 = 15, the single byte 0x8F. Kinds 0 to 3 are SourceRead,
// TargetRead, SourceCopy and TargetCopy.
Bytes action(int kind, size_t length) {
  Bytes a;
  bps_number(a, ((length - 1) << 2) | unsigned(kind));
  return a;
}

// The sign sits in the lowest bit with the magnitude above it: rel(1) encodes 2 and rel(-1)
// encodes 3.
Bytes rel(long offset) {
  Bytes a;
  bps_number(a, (uint64_t(offset < 0 ? -offset : offset) << 1) | (offset < 0 ? 1 : 0));
  return a;
}

Bytes be(uint64_t v, int bytes) {
  Bytes o;
  for (int i = bytes - 1; i >= 0; i--) o.push_back(char(v >> (8 * i)));
  return o;
}

// The data must hold 1 to 65535 bytes, since the size field has two bytes and a size of 0 marks a
// run. Offsets take 3 bytes in IPS and 4 in IPS32.
Bytes ips_record(uint64_t offset, const Bytes &data, int width = 3) { return be(offset, width) + be(data.size(), 2) + data; }
Bytes ips_run(uint64_t offset, unsigned length, char fill, int width = 3) {
  return be(offset, width) + be(0, 2) + be(length, 2) + Bytes(1, fill);
}

struct PatchCase {
  const char *name;
  Bytes source, patch;
  bool ok;
  Bytes result;
};

TEST(LauncherPatching, FormatTable) {
  const Bytes src = "0123456789";
  const Bytes big(0x80000, 's');
  // The source ends at 0x80000 and the record starts at 0x100000, so 0x80000 zero bytes lie
  // between them.
  Bytes gap = big + Bytes(0x80000, '\0') + "ab";
  const Bytes ips_one = "PATCH" + ips_record(2, "xy");
  const Bytes target = "abababX";
  // Two literal bytes, a four-byte copy from target offset 0, then one literal: 2 + 4 + 1 = 7. The
  // copy's last two bytes are ones it has just written, so it must run byte by byte; a block copy
  // of the range would read them too early.
  const Bytes copy_actions = action(1, 2) + "ab" + action(3, 4) + rel(0) + action(1, 1) + "X";
  // The spare byte goes in before the footer is computed, so all three checksums still match and
  // the action stream itself has to be refused.
  Bytes extra = bps("", target, copy_actions + Bytes(1, '\x80'));
  Bytes headered = Bytes(512, 'h') + src;
  // With the ten-byte source, a run at 14 adds four zeros and a record at 12 adds two before its
  // data. The offset 0x454F46 is the bytes "EOF", so it reads as the end marker. In the TargetCopy
  // case at the write position one byte is written and rel(1) points at offset 1, which does not
  // exist yet.
  const PatchCase cases[] = {
      {"PATCHEOF copies", src, "PATCHEOF", true, src},
      {"record without EOF", src, ips_one, true, "01xy456789"},
      {"record and EOF", src, ips_one + "EOF", true, "01xy456789"},
      {"bytes after EOF ignored", src, ips_one + "EOF" + be(4, 3), true, "01xy456789"},
      {"gap to 0x100000 zero-filled", big, "PATCH" + ips_record(0x100000, "ab") + "EOF", true, gap},
      {"offset spelled EOF ends the patch", src, "PATCH" + ips_record(0x454F46, "zz") + "EOF", true, src},
      {"run of length 0 extends to its offset", src, "PATCH" + ips_run(14, 0, 'q') + "EOF", true,
       src + Bytes(4, '\0')},
      {"run fills", src, "PATCH" + ips_run(1, 3, 'r'), true, "0rrr456789"},
      {"truncated record", src, "PATCH" + be(1, 3) + be(4, 2) + "ab", false, ""},
      {"IPS32 with EEOF", src, "IPS32" + ips_record(12, "Z", 4) + "EEOF", true, src + Bytes(2, '\0') + "Z"},
      {"IPS32 offset past the limit", src, "IPS32" + ips_record(0xFFFFFFF0, "Z", 4), false, ""},
      {"short IPS32", src, "IPS32" + be(1, 3), false, ""},
      {"unknown magic", src, "PATCX" + ips_record(0, "a"), false, ""},
      {"IPS into an empty source", "", "PATCH" + ips_record(3, "k"), true, Bytes(3, '\0') + "k"},
      {"BPS overlapping TargetCopy", "", bps("", target, copy_actions), true, target},
      {"BPS SourceRead and SourceCopy", src, bps(src, "0123012", action(0, 4) + action(2, 3) + rel(0)), true,
       "0123012"},
      {"BPS TargetCopy at the write position", "",
       bps("", "aaaa", action(1, 1) + "a" + action(3, 3) + rel(1)), false, ""},
      {"BPS one extra byte before the footer", "", extra, false, ""},
      {"BPS for a headerless ROM on a headered one", headered, bps(src, "0123", action(0, 4)), false, ""},
      {"BPS wrong source", "9123456789", bps(src, "0123", action(0, 4)), false, ""},
  };
  for (const PatchCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Null beforehand, so the check in the failure branch shows that a refused patch hands back no
    // buffer.
    uint8_t *out = nullptr;
    size_t length = 0;
    bool ok = rom_patch_apply(reinterpret_cast<const uint8_t *>(c.source.data()), c.source.size(),
                              reinterpret_cast<const uint8_t *>(c.patch.data()), c.patch.size(), &out, &length);
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      // Built from pointer and length because several results contain zero bytes.
      EXPECT_EQ(Bytes(reinterpret_cast<char *>(out), length), c.result);
      free(out);
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t *>("IPS32"), 5), 2);
  EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t *>("BPS1"), 4), 3);
  // A null pointer with a nonzero length must give 0, so the pointer has to be tested before the
  // length is relied on.
  EXPECT_EQ(ips_detect_format(nullptr, 9), 0);
}

// ---- The patched-ROM cache ----

class PatchCacheTest : public LauncherDirTest {
 protected:
  void SetUp() override {
    LauncherDirTest::SetUp();
    rom = Bytes(4096, 'R');
    write_text("game.sfc", rom);
    uint8_t d[20];
    lanthorn_sha1_compute(rom.data(), rom.size(), d);
    lanthorn_sha1_hex(d, rom_sha1);
    // The host settings point into this fixture's own array, so the digest stays valid for as long
    // as the test runs.
    sha1_list[0] = rom_sha1;
    std::filesystem::create_directory("cache");
    host = snes_host();
    host.rom_patch_offered = 1;
    host.rom_sha1_list = sha1_list;
    host.rom_sha1_count = 1;
    host.patch_cache_dir = "cache";
  }
  // Fill in the host fields before calling this, as the model is initialised from them here. It
  // also records the patch digest that cache_file() needs, and can be called again within a test.
  void start(const Bytes &patch) {
    write_text("fix.ips", patch);
    uint8_t d[20];
    lanthorn_sha1_compute(patch.data(), patch.size(), d);
    lanthorn_sha1_hex(d, patch_sha1);
    launcher_model_init(&m, nullptr, &host, "game.sfc");
    launcher_model_set_rom_patch(&m, "fix.ips");
  }
  std::string cache_file() const { return std::string("cache/") + rom_sha1 + "-" + patch_sha1 + ".sfc"; }
  Bytes rom;
  char rom_sha1[41], patch_sha1[41];
  const char *sha1_list[1];
  LauncherHostConfig host;
  // Shared by the tests of this class, so each one initialises it again before use.
  static LauncherModel m;
};
LauncherModel PatchCacheTest::m;

TEST_F(PatchCacheTest, PublishedUnderBothDigestsAndRewrittenTheSame) {
  start("PATCH" + ips_record(0, "HI") + "EOF");
  ASSERT_TRUE(launcher_model_prepare_rom_patch(&m)) << m.patch_status;
  EXPECT_STREQ(m.patch_status, "Patch prepared and checksum-verified.");
  EXPECT_EQ(launcher_model_effective_rom_path(&m), cache_file());
  Bytes patched = "HI" + rom.substr(2);
  EXPECT_EQ(read_text(cache_file()), patched);
  EXPECT_EQ(read_text("game.sfc"), rom);
  char crc_text[9];
  snprintf(crc_text, sizeof crc_text, "%08x", crc(patched));
  EXPECT_STREQ(m.settings.patched_crc32, crc_text);
  EXPECT_STREQ(m.settings.patched_from, "game.sfc");

  // The second run finds its own output already in place and must still succeed with the same
  // bytes.
  ASSERT_TRUE(launcher_model_prepare_rom_patch(&m));
  EXPECT_EQ(read_text(cache_file()), patched);
  EXPECT_FALSE(std::filesystem::exists(cache_file() + ".tmp"));
}

TEST_F(PatchCacheTest, WrongSourceIsRejected) {
  // The patch expects 4096 bytes, the same size as the ROM, so the size cannot give the mismatch
  // away and the checksum has to.
  start(bps(Bytes(4096, 'X'), "T", action(1, 1) + "T"));
  EXPECT_FALSE(launcher_model_prepare_rom_patch(&m));
  EXPECT_STREQ(m.patch_status, "Patch rejected: wrong source, invalid data, or checksum failure.");
  EXPECT_STREQ(launcher_model_effective_rom_path(&m), "game.sfc");
}

TEST_F(PatchCacheTest, UnwritableTmpKeepsTheEarlierCacheFile) {
  start("PATCH" + ips_record(0, "HI") + "EOF");
  write_text(cache_file(), "earlier");
  // A directory under the temporary name keeps a file from being written there, which forces the
  // failure before the earlier cache file is replaced.
  std::filesystem::create_directory(cache_file() + ".tmp");
  EXPECT_FALSE(launcher_model_prepare_rom_patch(&m));
  EXPECT_STREQ(m.patch_status, "Could not write the patched-ROM cache.");
  EXPECT_EQ(read_text(cache_file()), "earlier");
  EXPECT_TRUE(std::filesystem::is_directory(cache_file() + ".tmp"));
}

TEST_F(PatchCacheTest, PreconditionsAndToggles) {
  start("PATCHEOF");
  launcher_model_set_rom_patch(&m, "");
  EXPECT_EQ(m.settings.rom_patch_enabled, 0);
  launcher_model_toggle_rom_patch(&m);
  EXPECT_STREQ(m.patch_status, "Select a patch file first.");
  EXPECT_TRUE(launcher_model_prepare_rom_patch(&m));  // no patch: the ROM boots as it is
  EXPECT_STREQ(m.settings.patched_from, "game.sfc");

  // The CRC set below matches the ROM, yet preparation is refused: without the SHA-1 list a CRC
  // match is not enough to patch.
  host.rom_sha1_list = nullptr;
  host.rom_crc32 = crc(rom);
  host.rom_crc32_valid = 1;
  start("PATCHEOF");
  EXPECT_FALSE(launcher_model_prepare_rom_patch(&m));
  EXPECT_STREQ(m.patch_status, "The source ROM must verify before applying a patch.");

  // With the list back the source verifies again, so the refusal now comes from the digest
  // expected of the patched result.
  host.rom_sha1_list = sha1_list;
  host.patched_rom_sha1 = "0000000000000000000000000000000000000000";
  start("PATCHEOF");
  EXPECT_FALSE(launcher_model_prepare_rom_patch(&m));
  EXPECT_STREQ(m.patch_status, "This executable was built for a different patch release.");
}

TEST_F(PatchCacheTest, Msu1PatchIsWrittenBesideAndSelected) {
  write_text("msu1.ips", "PATCH" + ips_record(1, "M") + "EOF");
  host.msu1_patch_offered = 1;
  host.msu1_patch_path = "msu1.ips";
  host.rom_crc32 = crc(rom);
  host.rom_crc32_valid = 1;
  // start() is not used here, so patch_sha1 is unset and cache_file() must not be called.
  launcher_model_init(&m, nullptr, &host, "game.sfc");
  ASSERT_TRUE(m.msu1_patch_offer);
  launcher_model_apply_msu1_patch(&m);
  EXPECT_STREQ(m.media_path, "game.msu1.sfc");
  // The record replaces offset 1 alone, hence "RM" and then the ROM from its third byte.
  EXPECT_EQ(read_text("game.msu1.sfc"), "RM" + rom.substr(2));
  EXPECT_FALSE(m.msu1_patch_offer);
}

}  // namespace
