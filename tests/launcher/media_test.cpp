// Media verification against digests taken by independent tools (zlib and
// the coreutils sha256sum/sha1sum), the cartridge sidecar, the hashes, and
// the update check that must not hold up initialisation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_hashes.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher_test_util.h"

namespace {

// Shared by the tests below. Each one that uses it starts with launcher_model_init, so nothing
// relies on what an earlier test left.
LauncherModel g_model;

// The tools print the digest, then blanks and the file name, so the text is cut at the first
// blank. If the tool cannot run, the result is empty and the length checks in SetUp stop the test.
// The name is put in single quotes and must not contain one itself.
std::string tool_digest(const char *tool, const std::string &file) {
  std::string cmd = std::string(tool) + " '" + file + "'";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[256] = {};
  (void)!fgets(buf, sizeof buf, p);
  pclose(p);
  return std::string(buf).substr(0, strcspn(buf, " "));
}

// Takes two digits at a time. An odd last digit is dropped, and std::stoi throws when a pair does
// not start with a hex digit.
std::vector<uint8_t> hex_bytes(const std::string &hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, which a plain char may hold, hence
  // the cast.
  for (char &c : s) c = char(toupper(static_cast<unsigned char>(c)));
  return s;
}

class MediaTest : public LauncherDirTest {
 protected:
  void SetUp() override {
    LauncherDirTest::SetUp();
    rom.resize(4 << 20);
    // The fixed seed gives the same 4 MiB in every run, so a failure can be repeated.
    std::mt19937 rng(29);
    for (auto &b : rom) b = uint8_t(rng());
    std::string data(rom.begin(), rom.end());
    write_text("game.sfc", data);
    // The same data behind 512 zero bytes. All digests are taken from the plain data, so this file
    // only verifies if the launcher leaves those bytes out.
    write_text("headered.smc", std::string(512, '\0') + data);
    crc = uint32_t(crc32(0, rom.data(), uInt(rom.size())));
    std::vector<uint8_t> d = hex_bytes(tool_digest("sha256sum", "game.sfc"));
    ASSERT_EQ(d.size(), 32u);
    memcpy(sha256[0], d.data(), 32);
    sha1 = tool_digest("sha1sum", "game.sfc");
    ASSERT_EQ(sha1.size(), 40u);
    host = snes_host();
    host.rom_crc32 = crc;
    host.rom_crc32_valid = 1;
    // The host gets a pointer to the fixture's array, not a copy, so the array is a member and
    // lives as long as the test.
    host.rom_sha256_list = sha256;
    host.rom_sha256_count = 1;
  }
  std::vector<uint8_t> rom;
  uint32_t crc = 0;
  uint8_t sha256[1][32] = {};
  std::string sha1;
  LauncherHostConfig host;
};

TEST_F(MediaTest, RomVerifiesWithAndWithoutCopierHeader) {
  for (const char *name : {"game.sfc", "headered.smc"}) {
    SCOPED_TRACE(name);
    launcher_model_init(&g_model, nullptr, &host, name);
    // The label is the same for both files, so the 512 extra bytes are not counted. 4 MB times 8
    // bits makes 32 Mbit.
    EXPECT_STREQ(g_model.size_label, "4.00 MB (32 Mbit)");
    EXPECT_STREQ(g_model.display_name, name);
    EXPECT_TRUE(g_model.crc32_ok);
    EXPECT_TRUE(g_model.sha256_ok);
    EXPECT_TRUE(launcher_model_rom_verified(&g_model));
    EXPECT_TRUE(launcher_model_can_launch(&g_model));
    EXPECT_STREQ(launcher_model_effective_rom_path(&g_model), name);
  }
}

TEST_F(MediaTest, CrcOnlyMatchDoesNotLaunch) {
  // A digest of 1 followed by zeros, which does not match the ROM. The CRC still matches, but once
  // a SHA-256 list is given that alone is not enough.
  uint8_t other[1][32] = {{1}};
  host.rom_sha256_list = other;
  launcher_model_init(&g_model, nullptr, &host, "game.sfc");
  EXPECT_TRUE(g_model.crc32_ok);
  EXPECT_FALSE(g_model.sha256_ok);
  EXPECT_FALSE(launcher_model_rom_verified(&g_model));
  EXPECT_FALSE(launcher_model_can_launch(&g_model));
}

TEST_F(MediaTest, NoDigestsIsUnverifiedButLaunchable) {
  LauncherHostConfig plain = snes_host();
  launcher_model_init(&g_model, nullptr, &plain, "game.sfc");
  EXPECT_FALSE(launcher_model_rom_verified(&g_model));
  EXPECT_TRUE(launcher_model_can_launch(&g_model));
  // A patch switched on without a file blocks Play.
  g_model.rom_patch_offered = true;
  // Offering the patch and switching it on without a patch file turns the launchable state checked
  // just before into a blocked one.
  g_model.settings.rom_patch_enabled = 1;
  EXPECT_FALSE(launcher_model_can_launch(&g_model));
}

TEST_F(MediaTest, Sha1ListIgnoresCaseButNotLength) {
  LauncherHostConfig plain = snes_host();
  std::string up = upper(sha1), longer = sha1 + "0";
  // The null entry must be skipped. The second has 41 characters, the first 40 of them correct, so
  // a comparison that stopped after 40 would wrongly accept it.
  const char *list[] = {nullptr, longer.c_str()};
  plain.rom_sha1_list = list;
  plain.rom_sha1_count = 2;
  launcher_model_init(&g_model, nullptr, &plain, "game.sfc");
  EXPECT_STREQ(g_model.sha1_text, sha1.c_str());
  EXPECT_FALSE(g_model.sha1_ok);
  // The entry is changed after the model was set up. Choosing the ROM again is enough for it to be
  // seen, because the list is reached through the host's pointer.
  list[0] = up.c_str();
  launcher_model_set_rom(&g_model, "game.sfc");
  EXPECT_TRUE(g_model.sha1_ok);
  EXPECT_TRUE(launcher_model_rom_verified(&g_model));
}

TEST_F(MediaTest, HashedRangeSkipsHeaders) {
  LauncherHostConfig plain = snes_host();
  // 1536 bytes are 1024 plus a 512-byte copier header, while 1000 bytes have none. An NES file
  // loses its 16-byte header only when data follows it: with 16 bytes in all everything is hashed,
  // with 17 just the last byte.
  struct Row {
    std::string data;
    size_t skip;
  } rows[] = {
      {std::string(1536, 'x'), 512},
      {std::string("NES\x1A", 4) + std::string(12, 'n'), 0},
      {std::string("NES\x1A", 4) + std::string(13, 'n'), 16},
      {std::string(1000, 'y'), 0},
  };
  for (const Row &r : rows) {
    write_text("f.bin", r.data);
    plain.rom_crc32 = crc32(0, reinterpret_cast<const Bytef *>(r.data.data()) + r.skip, uInt(r.data.size() - r.skip));
    plain.rom_crc32_valid = 1;
    launcher_model_init(&g_model, nullptr, &plain, "f.bin");
    EXPECT_TRUE(g_model.crc32_ok) << r.data.size();
  }
}

TEST_F(MediaTest, EmptyOrMissingFileReadsDashes) {
  write_text("empty.sfc", "");
  launcher_model_init(&g_model, nullptr, &host, "empty.sfc");
  EXPECT_STREQ(g_model.size_label, "--");
  EXPECT_FALSE(launcher_model_can_launch(&g_model));
  // A null path clears the choice, unlike the empty file before it, which was chosen but could not
  // be measured.
  launcher_model_set_rom(&g_model, nullptr);
  EXPECT_FALSE(g_model.media_chosen);
  EXPECT_STREQ(g_model.display_name, "(none)");
  // An SBI file belongs to a disc, and none is chosen here, so the answer is a message.
  launcher_model_set_rom(&g_model, "x.sbi");
  EXPECT_STREQ(g_model.error_text, "Select a supported disc first, then select its matching SBI file.");
}

// A FIFO handed over as the ROM, or remembered in rom.cfg, never holds the
// launcher up: it is not measured. A path the launcher cannot hold whole is
// refused with a line and a message, and the media stays as it was.
TEST_F(MediaTest, FifoOrOverlongRomNeverBlocksNorIsCut) {
  ASSERT_EQ(mkfifo("pipe.sfc", 0600), 0);
  launcher_model_init(&g_model, nullptr, &host, "pipe.sfc");
  EXPECT_STREQ(g_model.size_label, "--");
  EXPECT_FALSE(launcher_model_can_launch(&g_model));
  // With a null ROM argument the model takes the path from rom.cfg. It keeps the remembered path
  // but still shows no size for it.
  write_text("rom.cfg", "pipe.sfc\n");
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  EXPECT_STREQ(g_model.media_path, "pipe.sfc");
  EXPECT_STREQ(g_model.size_label, "--");

  write_text("game.sfc", std::string(0x8000, 'x'));
  launcher_model_set_rom(&g_model, "game.sfc");
  // With the "./" and the extension the path is 6 characters longer than the whole buffer,
  // whatever size that has.
  const std::string too_long = "./" + std::string(sizeof g_model.media_path, 'a') + ".sfc";
  testing::internal::CaptureStderr();
  launcher_model_set_rom(&g_model, too_long.c_str());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("launcher: not taking the ROM path"), std::string::npos);
  EXPECT_STREQ(g_model.media_path, "game.sfc");
  EXPECT_STRNE(g_model.error_text, "");
}

TEST_F(MediaTest, CommitRemembersOnlyAMatchingRom) {
  // The old text is a marker: a ROM that fails its digest must leave this file alone and must not
  // create the second one either.
  write_text("bin/rom.cfg", "before\n");
  uint8_t other[1][32] = {{1}};
  host.rom_sha256_list = other;
  launcher_model_init(&g_model, nullptr, &host, "game.sfc");
  launcher_model_commit(&g_model, nullptr);
  EXPECT_EQ(read_text("bin/rom.cfg"), "before\n");
  EXPECT_FALSE(std::filesystem::exists("rom.cfg"));

  host.rom_sha256_list = sha256;
  launcher_model_init(&g_model, nullptr, &host, "game.sfc");
  launcher_model_commit(&g_model, nullptr);
  // The ROM was given by its relative name, but the full path is stored, so it can still be found
  // from another working directory.
  EXPECT_EQ(read_text("bin/rom.cfg"), path("game.sfc") + "\n");
  EXPECT_EQ(read_text("rom.cfg"), path("game.sfc") + "\n");
}

TEST(LauncherHashes, PublishedCheckValues) {
  EXPECT_EQ(lanthorn_crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(lanthorn_crc32_compute("", 0), 0u);
  uint8_t d[20];
  // 40 hex digits and the terminating zero.
  char hex[41];
  lanthorn_sha1_compute("abc", 3, d);
  lanthorn_sha1_hex(d, hex);
  EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
  // 55, 56 and 64 bytes take the one- and two-block padding paths; the
  // stream form agrees with the one-shot form for any split.
  for (size_t n : {55u, 56u, 64u, 1000u}) {
    std::string data(n, 'q');
    uint8_t whole[32], streamed[32];
    lanthorn_sha256_compute(data.data(), n, whole);
    LauncherSha256Stream s;
    launcher_sha256_begin(&s);
    // Seven bytes leave the first block partly filled, so the second call has to continue in the
    // middle of it.
    launcher_sha256_add(&s, data.data(), 7);
    launcher_sha256_add(&s, data.data() + 7, n - 7);
    launcher_sha256_end(&s, streamed);
    EXPECT_EQ(memcmp(whole, streamed, 32), 0) << n;
  }
  // 56 bytes plus the 0x80 byte and the 8-byte length make 65, one more than a block, so the
  // padding runs into a second one.
  lanthorn_sha1_compute(std::string(56, 'a').data(), 56, d);
  lanthorn_sha1_hex(d, hex);
  EXPECT_STREQ(hex, "c2db330f6083854c99d4b5bfb6e8f29f201be699");
}

// ---- Update check ----

std::atomic<bool> g_release{false};
std::atomic<int> g_calls{0};

// Waits until the test sets g_release, so it has to run on another thread than
// launcher_model_init, which would otherwise never return. That is also why the flag and the
// counter are atomic.
int held_update_check(char *installed, size_t icap, char *latest, size_t lcap) {
  g_calls++;
  while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  snprintf(installed, icap, "1.2.0");
  snprintf(latest, lcap, "1.3.0");
  return 1;
}

int ready_toolchain() { return 1; }

TEST(LauncherUpdateCheck, InitReturnsWhileTheCheckIsHeld) {
  LauncherHostConfig host = snes_host();
  host.codegen_offered = 1;
  host.toolchain_step_offered = 1;
  host.toolchain_ready = ready_toolchain;
  host.toolchain_update_check = held_update_check;
  // Must be false before the init below starts the check, or the check could finish before the
  // test looks at the waiting state.
  g_release = false;
  g_calls = 0;
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  EXPECT_TRUE(g_model.setup_needed);
  EXPECT_EQ(g_model.setup_step, 1);
  EXPECT_FALSE(launcher_model_poll_update_check(&g_model));
  EXPECT_STREQ(g_model.latest_version, "");

  // The release has to come before the join, which would otherwise wait forever for the held
  // check.
  g_release = true;
  launcher_update_check_join();
  EXPECT_EQ(g_calls.load(), 1);
  // The first poll after the check ends takes the result into the model and returns true. The poll
  // at the end returns false, as each result is reported once.
  EXPECT_TRUE(launcher_model_poll_update_check(&g_model));
  EXPECT_STREQ(g_model.installed_version, "1.2.0");
  EXPECT_STREQ(g_model.latest_version, "1.3.0");
  EXPECT_TRUE(g_model.update_available);
  // With the toolchain ready the setup stood at step 1. The update that was found puts it back to
  // step 0.
  EXPECT_EQ(g_model.setup_step, 0);
  EXPECT_FALSE(launcher_model_poll_update_check(&g_model));
}

}  // namespace
