/*
 * Checks how the launcher finds a ROM and verifies it. A path on the command line is taken first,
 * then the one remembered in rom.cfg, then the user's pick, and the file is compared by SHA-256 or
 * CRC32 without its copier header. Each test builds a RomEnv with its own directory, generates its
 * ROM files there, and replaces the warning box and, where needed, the picker with functions that
 * record their calls. The hooks, the recorded boxes and the queued picks are global, so a test
 * sets those it depends on before it resolves.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "host/crc32.h"
#include "host/host_paths.h"
#include "host/launcher.h"
#include "host/launcher_cache.h"
#include "host/launcher_picker.h"
#include "host/rom_image_verify.h"
#include "host/sha256.h"
#include "host_test_util.h"

namespace {

// Warning boxes end up here as "title|text" instead of on the screen, so tests can count them and
// compare their wording.
std::vector<std::string> g_boxes;
void record_box(const char *title, const char *text) {
  g_boxes.push_back(std::string(title) + "|" + text);
}

// A temporary directory that also stands in for the executable's directory,
// so rom.cfg is written there.
struct RomEnv {
  std::string dir;
  // The override names a file "game" that is never created; only its directory matters, as the
  // place of rom.cfg. Clearing g_boxes keeps the counts of one test out of the next.
  RomEnv() {
    dir = host_temp_dir();
    vornak_set_exe_path_override((dir + "/game").c_str());
    vornak_set_warning_box_hook(record_box);
    g_boxes.clear();
  }
  std::string make_rom(const std::string &name, size_t size, uint8_t seed) {
    std::string data(size, '\0');
    // The pattern repeats exactly for a given seed, and another seed gives other bytes and so
    // another digest. Seed 4 starts 4, 135, 10, the last being 266 cut to a byte.
    for (size_t i = 0; i < size; i++) data[i] = char((i * 131 + seed) & 0xFF);
    std::string p = dir + "/" + name;
    host_write_file(p, data);
    return p;
  }
  std::string rom_cfg() const { return host_read_file(dir + "/rom.cfg"); }
};

// The caller passes the header length as skip, 512 or 0, and it must not exceed the file size, or
// the length passed on would wrap around.
std::vector<uint8_t> sha_of_file(const std::string &p, size_t skip) {
  std::string d = host_read_file(p);
  std::vector<uint8_t> out(32);
  sha256_compute(d.data() + skip, d.size() - skip, out.data());
  return out;
}

std::string hex(const std::vector<uint8_t> &d) {
  std::string s;
  char b[3];
  // The buffer holds two digits and the terminator; the comma joins both steps into the body of
  // the loop.
  for (uint8_t v : d) snprintf(b, sizeof b, "%02x", v), s += b;
  return s;
}

// Digest computed by the system's sha256sum over the file from byte 513 on.
std::string tail_sha256sum(const std::string &path) {
  // tail counts bytes from 1, so +513 leaves out exactly the 512 header bytes. The path stands in
  // single quotes and must not contain one itself.
  std::string cmd = "tail -c +513 '" + path + "' | sha256sum";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[128] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  // sha256sum prints a file name after the digest, so only the first 64 characters are kept. If
  // the command fails, the result is shorter and the caller's length check reports it.
  return std::string(buf, n).substr(0, 64);
}

// Runs the SHA-256 resolver as main would and hands back its path, its return value and both
// output streams. A null expected pointer means that no digest is required.
int resolve(std::vector<const char *> argv, std::string *out, const uint8_t *expected,
            std::string *err = nullptr, std::string *stdout_text = nullptr) {
  std::vector<char *> v;
  for (const char *a : argv) v.push_back(const_cast<char *>(a));
  char buf[1024];
  // googletest allows one capture per stream at a time, so a test must not have its own running
  // when it calls this.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  int r = vornak_launcher_resolve_rom_sha256(int(v.size()), v.data(), buf, sizeof buf, expected);
  std::string o = testing::internal::GetCapturedStdout();
  std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  if (stdout_text) *stdout_text = o;
  *out = buf;
  return r;
}

// Picker stand-in: hands out the queued paths one per call, then cancels.
std::vector<std::string> g_picks;
// Counts every call, cancelled ones included, so a test can tell whether the picker was reached
// and how often.
int g_pick_calls;
int queued_picker(char *out, size_t size) {
  g_pick_calls++;
  if (g_picks.empty()) return 0;
  snprintf(out, size, "%s", g_picks.front().c_str());
  g_picks.erase(g_picks.begin());
  return 1;
}

}  // namespace

TEST(RomImage, CopierHeaderIsSkipped) {
  RomEnv env;
  // The two sizes differ only in the excess over 2 MiB: 512 extra bytes are taken as a copier
  // header and skipped, while 1024 belong to the image and stay.
  std::string headered = env.make_rom("h.sfc", 2 * 1024 * 1024 + 512, 1);
  std::string whole = env.make_rom("w.sfc", 2 * 1024 * 1024 + 1024, 2);
  RomImage img;
  ASSERT_TRUE(rom_image_load(headered.c_str(), &img));
  EXPECT_EQ(img.size, 2u * 1024 * 1024);
  // The image pointer lies inside the loaded contents, so it is valid only until rom_image_free
  // and the digest has to be computed before that.
  EXPECT_EQ(img.data, img.contents + 512);
  uint8_t d[32];
  sha256_compute(img.data, img.size, d);
  rom_image_free(&img);
  std::string system_digest = tail_sha256sum(headered);
  ASSERT_EQ(system_digest.size(), 64u);
  // The comparison with the system's tool is independent; sha_of_file uses the same sha256_compute
  // and would repeat any mistake in it.
  EXPECT_EQ(hex(std::vector<uint8_t>(d, d + 32)), system_digest);
  std::vector<uint8_t> want = sha_of_file(headered, 512);
  EXPECT_TRUE(vornak_rom_verify_sha256(headered.c_str(), want.data()));

  ASSERT_TRUE(rom_image_load(whole.c_str(), &img));
  EXPECT_EQ(img.size, 2u * 1024 * 1024 + 1024);
  EXPECT_EQ(img.data, img.contents);
  rom_image_free(&img);
  std::vector<uint8_t> whole_sha = sha_of_file(whole, 0);
  EXPECT_TRUE(vornak_rom_verify_sha256(whole.c_str(), whole_sha.data()));
  std::string data = host_read_file(headered);
  // The CRC check leaves out the header too, so the expected value is computed from byte 512 on.
  EXPECT_TRUE(vornak_rom_verify_crc32(headered.c_str(), crc32_compute(data.data() + 512, data.size() - 512)));
  EXPECT_TRUE(g_boxes.empty());
}

// The file a verification loaded is handed over once, for its own path, with
// the digest of its image; a verification without an expectation keeps none.
TEST(RomImage, VerifiedFileIsHandedOverOnceForItsPath) {
  RomEnv env;
  std::string headered = env.make_rom("h.sfc", 64 * 1024 + 512, 3);
  std::string other = env.make_rom("o.sfc", 64 * 1024, 4);
  std::vector<uint8_t> want = sha_of_file(headered, 512);
  uint8_t *contents = nullptr;
  size_t size = 0;
  uint8_t digest[32];
  ASSERT_TRUE(vornak_rom_verify_sha256(headered.c_str(), want.data()));
  // Asking for another path fails but does not use up the kept file, which the next call still
  // receives.
  EXPECT_FALSE(rom_image_take_verified(other.c_str(), &contents, &size, digest));
  ASSERT_TRUE(rom_image_take_verified(headered.c_str(), &contents, &size, digest));
  // The contents are the whole file with its header, while the digest covers only the image behind
  // the header.
  EXPECT_EQ(std::string((const char *)contents, size), host_read_file(headered));
  EXPECT_EQ(std::vector<uint8_t>(digest, digest + 32), want);
  // Taking the file passes ownership of the buffer to the caller, who releases it with free.
  free(contents);
  EXPECT_FALSE(rom_image_take_verified(headered.c_str(), &contents, &size, digest));

  // A mismatch still hands over what was hashed (a named file runs anyway).
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vornak_rom_verify_sha256(other.c_str(), want.data()));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(rom_image_take_verified(other.c_str(), &contents, &size, digest));
  EXPECT_EQ(std::vector<uint8_t>(digest, digest + 32), sha_of_file(other, 0));
  free(contents);

  ASSERT_TRUE(vornak_rom_verify_sha256(headered.c_str(), want.data()));
  // The call without an expectation succeeds and also drops the file kept by the line before it,
  // so the take below finds nothing.
  EXPECT_TRUE(vornak_rom_verify_sha256(headered.c_str(), nullptr));
  EXPECT_FALSE(rom_image_take_verified(headered.c_str(), &contents, &size, digest));
}

TEST(RomImage, FailuresAndMismatchTexts) {
  RomEnv env;
  RomImage img;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(rom_image_load((env.dir + "/missing.sfc").c_str(), &img));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] Cannot open '" + env.dir + "/missing.sfc'\n");
  // A failed load leaves contents null, so no buffer is left to release.
  EXPECT_EQ(img.contents, nullptr);
  std::string empty = env.make_rom("empty.sfc", 0, 0);
  EXPECT_FALSE(rom_image_load(empty.c_str(), &img));
  EXPECT_FALSE(rom_image_load(env.dir.c_str(), &img));  // a directory
  EXPECT_FALSE(vornak_rom_is_readable(env.dir.c_str()));
  EXPECT_FALSE(vornak_rom_is_readable((env.dir + "/missing.sfc").c_str()));
  // Unreadable files fail verification without a box.
  uint8_t zero[32] = {};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vornak_rom_verify_sha256((env.dir + "/missing.sfc").c_str(), zero));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(g_boxes.empty());

  std::string rom = env.make_rom("r.sfc", 4096, 3);
  std::string got = hex(sha_of_file(rom, 0));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vornak_rom_verify_sha256(rom.c_str(), zero));
  std::string text = "ROM SHA-256 mismatch.\n\nExpected:\n" + std::string(64, '0') +
                     "\n\nGot:\n" + got + "\n\nPlease select the correct ROM file.";
  // The same text goes to stderr with a prefix and into the box under the title "Wrong ROM".
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] " + text + "\n");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Wrong ROM|" + text);

  std::string data = host_read_file(rom);
  uint32_t crc = crc32_compute(data.data(), data.size());
  char want[200];
  // The CRC is shown as eight upper-case digits with leading zeros, unlike the lower-case SHA-256
  // text.
  snprintf(want, sizeof want,
           "ROM CRC32 mismatch.\n\nExpected: 12345678\nGot:      %08X\n\nPlease select the "
           "correct ROM file.",
           crc);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vornak_rom_verify_crc32(rom.c_str(), 0x12345678));
  testing::internal::GetCapturedStderr();
  // The box from the SHA-256 mismatch is still in the list, so the newest entry is the one to
  // compare.
  EXPECT_EQ(g_boxes.back(), std::string("Wrong ROM|") + want);
  EXPECT_TRUE(vornak_rom_verify_crc32(rom.c_str(), 0));  // no expectation

  // The match against a list.
  std::vector<uint8_t> sha = sha_of_file(rom, 0);
  uint8_t list[2][32] = {};
  memcpy(list[1], sha.data(), 32);
  // The result is the index of the matching entry, here 1, and not a plain yes or no; -1 stands
  // for no match.
  EXPECT_EQ(vornak_rom_match_sha256(rom.c_str(), list, 2), 1);
  testing::internal::CaptureStderr();
  // A count of 1 ends the search before the matching second entry.
  EXPECT_EQ(vornak_rom_match_sha256(rom.c_str(), list, 1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] ROM SHA-256 " + got + " matches no known hash.\n");
}

TEST(RomResolve, NamedWrongRomIsAcceptedWithWarningAndRemembered) {
  RomEnv env;
  std::string rom = env.make_rom("named.sfc", 8192, 4);
  uint8_t expected[32] = {1};
  std::string out, err, so;
  // An argument that starts with a dash is passed over, and the path after it is taken as the ROM.
  // Because the user named the file, a wrong digest only warns and the call still succeeds.
  ASSERT_TRUE(resolve({"game", "-x", "", rom.c_str()}, &out, expected, &err, &so));
  EXPECT_EQ(out, rom);
  EXPECT_EQ(g_boxes.size(), 1u);  // the box once
  EXPECT_NE(err.find("[Launcher] Warning: SHA-256 mismatch for '" + rom +
                     "' - continuing anyway\n"),
            std::string::npos);
  EXPECT_EQ(so, "[Launcher] ROM: " + rom + "\n");
  // rom.cfg is the host's to write once the ROM has loaded.
  EXPECT_EQ(access((env.dir + "/rom.cfg").c_str(), F_OK), -1);
  // A relative name is made absolute.
  chdir(env.dir.c_str());
  std::vector<uint8_t> sha = sha_of_file(rom, 0);
  ASSERT_TRUE(resolve({"game", "named.sfc"}, &out, sha.data()));
  EXPECT_EQ(out, host_cwd() + "/named.sfc");
  // The count is still the one from the first call: a matching ROM raises no box.
  EXPECT_EQ(g_boxes.size(), 1u);
}

TEST(RomResolve, CachedPathWithCrlfIsUsedWhenItMatches) {
  RomEnv env;
  std::string rom = env.make_rom("cached.sfc", 8192, 5);
  host_write_file(env.dir + "/rom.cfg", rom + "\r\n");
  char buf[1024];
  ASSERT_TRUE(vornak_rom_cache_read(buf, sizeof buf));
  EXPECT_EQ(std::string(buf), rom);
  vornak_set_rom_picker(queued_picker);
  g_pick_calls = 0;
  std::vector<uint8_t> sha = sha_of_file(rom, 0);
  std::string out;
  ASSERT_TRUE(resolve({"game"}, &out, sha.data()));
  EXPECT_EQ(out, rom);
  EXPECT_EQ(g_pick_calls, 0);
  EXPECT_EQ(env.rom_cfg(), rom + "\r\n");  // left as it was
  // An empty rom.cfg counts as no cached path; a null or empty path is not written.
  host_write_file(env.dir + "/rom.cfg", "\r\n");
  EXPECT_FALSE(vornak_rom_cache_read(buf, sizeof buf));
  EXPECT_FALSE(vornak_rom_cache_write(""));
  EXPECT_FALSE(vornak_rom_cache_write(nullptr));
}

TEST(RomResolve, PickerRepeatsUntilTheRightRom) {
  RomEnv env;
  std::string wrong1 = env.make_rom("w1.sfc", 4096, 6);
  std::string wrong2 = env.make_rom("w2.sfc", 4096, 7);
  // The right ROM carries a header, so a pick is matched by the digest of its image, which is why
  // sha_of_file skips 512 bytes below.
  std::string right = env.make_rom("right.sfc", 4096 + 512, 8);
  std::string stale = env.make_rom("stale.sfc", 4096, 9);
  host_write_file(env.dir + "/rom.cfg", stale + "\n");  // cached, but the wrong dump
  std::vector<uint8_t> sha = sha_of_file(right, 512);
  vornak_set_rom_picker(queued_picker);
  // A fourth path stays in the queue behind the right one; exactly three calls show that the
  // search stops at the match.
  g_picks = {wrong1, wrong2, right, wrong1};
  g_pick_calls = 0;
  std::string out;
  ASSERT_TRUE(resolve({"game"}, &out, sha.data()));
  EXPECT_EQ(out, right);
  EXPECT_EQ(g_pick_calls, 3);
  EXPECT_EQ(g_boxes.size(), 3u);  // the stale cache and the two wrong picks
  EXPECT_EQ(env.rom_cfg(), stale + "\n");  // not replaced before the pick has loaded
}

TEST(RomResolve, CancelEndsWithoutRom) {
  RomEnv env;
  vornak_set_rom_picker(queued_picker);
  g_picks.clear();
  g_pick_calls = 0;
  uint8_t expected[32] = {};
  std::string out, err;
  EXPECT_FALSE(resolve({"game"}, &out, expected, &err));
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "[Launcher] No ROM selected - exiting.\n");
  EXPECT_EQ(g_pick_calls, 1);
  EXPECT_EQ(access((env.dir + "/rom.cfg").c_str(), F_OK), -1);
}

TEST(RomResolve, NoDialogAvailableCountsAsCancel) {
  RomEnv env;
  vornak_set_rom_picker(nullptr);
  ScopedEnv no_display("DISPLAY", nullptr);
  no_display.unset("WAYLAND_DISPLAY");
  uint8_t expected[32] = {};
  std::string out, err;
  EXPECT_FALSE(resolve({"game"}, &out, expected, &err));
  EXPECT_EQ(err, "[Launcher] No file dialog is available.\n[Launcher] No ROM selected - exiting.\n");
}

TEST(RomResolve, WithoutExpectationEveryFileIsAccepted) {
  RomEnv env;
  std::string out, err;
  std::string missing = env.dir + "/not_there.sfc";
  // A null expectation skips verification altogether, so even a path to a file that does not exist
  // is returned; the cached path further down is treated alike.
  ASSERT_TRUE(resolve({"game", missing.c_str()}, &out, nullptr, &err));
  EXPECT_EQ(out, missing);
  EXPECT_EQ(err, "");  // nothing was hashed or opened
  host_write_file(env.dir + "/rom.cfg", missing + "\n");
  ASSERT_TRUE(resolve({"game"}, &out, nullptr));
  EXPECT_EQ(out, missing);
}

TEST(RomResolve, CrcAndListVariants) {
  RomEnv env;
  std::string rom = env.make_rom("c.sfc", 4096, 10);
  std::string data = host_read_file(rom);
  char *argv[] = {const_cast<char *>("game"), const_cast<char *>(rom.c_str())};
  char buf[1024];
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // The expected CRC is not that of the file, but the ROM is named on the command line, so the
  // call warns and succeeds.
  EXPECT_TRUE(vornak_launcher_resolve_rom(2, argv, buf, sizeof buf, 0xDEADBEEF));
  testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Launcher] Warning: CRC mismatch for '" + rom + "' - continuing anyway\n"),
            std::string::npos);

  // The list variant: an unreadable pick is refused, a readable one that
  // matches nothing is loaded with a warning.
  vornak_set_rom_picker(queued_picker);
  // The first path does not exist and is refused, which costs a second call; the readable file
  // that follows is accepted although it is not in the list.
  g_picks = {env.dir + "/gone.sfc", rom};
  g_pick_calls = 0;
  remove((env.dir + "/rom.cfg").c_str());
  uint8_t list[1][32] = {};
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // The argument count is 1, so the ROM path still present in argv is not looked at, and with no
  // rom.cfg the search goes to the picker.
  EXPECT_TRUE(vornak_launcher_resolve_rom_sha256_multi(1, argv, buf, sizeof buf, list, 1));
  testing::internal::GetCapturedStdout();
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(buf), rom);
  EXPECT_EQ(g_pick_calls, 2);
  EXPECT_NE(err.find("[Launcher] '" + env.dir + "/gone.sfc' is not readable - pick again.\n"),
            std::string::npos);
  EXPECT_NE(err.find("[Launcher] Warning: '" + rom +
                     "' is not a recognized ROM for this build - loading anyway; the game may "
                     "misbehave.\n"),
            std::string::npos);
}

// rom.cfg keeps a path of any length: a 2000-byte one comes back whole into
// a buffer that holds it, and is refused with one line (never cut to another
// path) by a smaller one. A path with a line break is not written, a failed
// write says so, and a FIFO in place of rom.cfg is not waited on.
TEST(RomCache, LongPathsFailedWritesAndSpecialFiles) {
  RomEnv env;
  std::string cfg = env.dir + "/rom.cfg";
  // The fill is whatever is left after the directory and the slash, which makes the path exactly
  // 2000 bytes whatever the directory's length.
  std::string longest = env.dir + "/" + std::string(2000 - env.dir.size() - 1, 'r');
  ASSERT_EQ(longest.size(), 2000u);
  ASSERT_TRUE(vornak_rom_cache_write(longest.c_str()));
  std::vector<char> big(4096);
  ASSERT_TRUE(vornak_rom_cache_read(big.data(), big.size()));
  EXPECT_EQ(std::string(big.data()), longest);
  // The "x" lets the check after the refused read tell a buffer that was cleared from one that was
  // left alone.
  char small[1024] = "x";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vornak_rom_cache_read(small, sizeof small));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] The ROM path in " + cfg +
                " is 2000 bytes long, more than the 1023 this program takes; not using it\n");
  EXPECT_STREQ(small, "");

  testing::internal::CaptureStderr();
  // rom.cfg holds the path as one line, so a path with a line break could not be read back whole.
  // The refusal comes before any writing, and the earlier path is still there afterwards.
  EXPECT_FALSE(vornak_rom_cache_write((env.dir + "/a\nb.sfc").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] Warning: the ROM path holds a line break; it is not remembered in " + cfg + "\n");
  EXPECT_EQ(env.rom_cfg(), longest + "\n");

  ASSERT_EQ(unlink(cfg.c_str()), 0);
  // A directory at that path makes the write fail whatever rights the test runs with; removed
  // permissions would not stop root.
  ASSERT_EQ(mkdir(cfg.c_str(), 0755), 0);  // a folder where rom.cfg belongs
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vornak_rom_cache_write("/roms/game.sfc"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] Warning: could not write " + cfg + "; the ROM will not be remembered\n");

  ASSERT_EQ(rmdir(cfg.c_str()), 0);
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a reader
  // that did not look at the file type without blocking would hang the test.
  ASSERT_EQ(mkfifo(cfg.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vornak_rom_cache_read(small, sizeof small));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] Not reading the remembered ROM from " + cfg + ": not a regular file\n");
}
