// The content-variant registry: the availability check's status texts, a
// copier-headed source ROM patched and matched to a module, preparation with
// its save folders, the last-selection file and the registry's refusals.
// The mod runtime is replaced here by a small double whose features are on
// unless named "off" and whose resources are file names in the test folder.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/sha256.h"
#include "mods/mod_runtime.h"
#include "runtime/content_variant.h"
#include "runtime/program_module.h"
#include "runtime/rom_patch.h"
#include "runtime/rtl_sram.h"
#include "runtime/variant_selector.h"
#include "support/reset_each_case.h"

namespace fs = std::filesystem;

// ---- Mod runtime double (replaces every function of the real one) ----
extern "C" void snes_mod_runtime_frame_tick_c(void) {}
extern "C" int snes_mod_runtime_filter_apu_write_c(unsigned, unsigned) { return 0; }
extern "C" unsigned snes_mod_runtime_synthetic_sram_size_c(void) { return 0; }
// A null feature id counts as off, the same as the name "off".
extern "C" int snes_mod_runtime_feature_enabled_c(const char *, const char *feature_id) {
  return feature_id && strcmp(feature_id, "off") != 0;
}
// The resource id itself is handed back as the path, so it is resolved against the current
// directory. That is why tests with ROM files change into their own folder first.
extern "C" int snes_mod_runtime_resource_path_c(const char *, const char *, const char *resource_id, char *buffer,
                                                unsigned buffer_size) {
  // The buffer is emptied before the refusal, so a caller that gets 0 finds an empty string and
  // not old contents.
  if (buffer && buffer_size) buffer[0] = 0;
  if (!resource_id || !strcmp(resource_id, "unchosen")) return 0;
  snprintf(buffer, buffer_size, "%s", resource_id);
  return 1;
}

namespace {

fs::path fresh_dir(const std::string &name) {
  fs::path d = fs::current_path() / ("variant_" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

void write_bytes(const fs::path &p, const std::vector<uint8_t> &b) {
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before the next call opens it.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
}

std::string slurp(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  // A missing file reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void digest_of(const std::vector<uint8_t> &b, uint8_t out[32]) { sha256_compute(b.data(), b.size(), out); }

// An IPS patch writing `value` at `offset`.
std::vector<uint8_t> ips_one_byte(uint32_t offset, uint8_t value) {
  // After the "PATCH" mark come a three-byte offset and a two-byte length, both with the high byte
  // first, then the data and the "EOF" mark. Offset 16 is written as 0, 0, 16 and the length 1 as
  // 0, 1.
  return {'P', 'A', 'T', 'C', 'H', (uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset, 0, 1, value,
          'E', 'O', 'F'};
}

// Zeroing the whole struct leaves the optional names empty and the digest flags false, so a test
// sets only the fields that its case is about.
ContentVariant declaration(const char *id, const char *module_id, const char *feature = "f") {
  ContentVariant d;
  memset(&d, 0, sizeof d);
  snprintf(d.id, sizeof d.id, "%s", id);
  snprintf(d.module_id, sizeof d.module_id, "%s", module_id);
  snprintf(d.package_id, sizeof d.package_id, "pkg");
  snprintf(d.feature_id, sizeof d.feature_id, "%s", feature);
  return d;
}

// This has static storage because register and unregister are both given its address, and the
// unregister runs between cases, when a test's locals no longer exist.
ProgramModule g_alt_module;

// Registers module "alt" that accepts exactly `image`.
void register_alt_module(const std::vector<uint8_t> &image) {
  memset(&g_alt_module, 0, sizeof g_alt_module);
  g_alt_module.id = "alt";
  g_alt_module.program_digest = "";
  g_alt_module.build_digest = "";
  uint8_t d[32];
  digest_of(image, d);
  memcpy(g_alt_module.rom_sha256, d, 32);
  ASSERT_EQ(snes_program_module_register(&g_alt_module), 1);
}

// Every case starts as a fresh process would: in the directory the process
// started in, with the default save folder, an empty registry, the
// selector hidden and module "alt" not registered.
const fs::path kStartDir = fs::current_path();
void fresh_variants() {
  // Some tests change into their own folder, and fresh_dir builds on the current path. Without
  // this step the next test's folder would be created inside the previous one.
  fs::current_path(kStartDir);
  RtlSetSaveRoot(nullptr);
  snes_variant_reset_registry();
  snes_variant_selector_reset();
  snes_program_module_unregister(&g_alt_module);
}
// The initialiser installs the reset without any test having to call it. kStartDir is defined
// above it and is therefore set first, since variables in one file are initialised in order.
const bool kFreshVariants = reset_before_each_case(&fresh_variants);

}  // namespace

TEST(Variants, AvailabilityStatusTexts) {
  const fs::path dir = fresh_dir("status");
  fs::current_path(dir);
  std::vector<uint8_t> launched(4096);
  // The byte at 16 is 16 * 7 = 112, or 0x70, so patching it to 0x99 does change the image.
  for (size_t k = 0; k < launched.size(); k++) launched[k] = (uint8_t)(k * 7);
  std::vector<uint8_t> patched = launched;
  patched[16] = 0x99;
  // The module accepts the patched image only, so a variant must name a working patch to become
  // available from the launched ROM.
  register_alt_module(patched);
  write_bytes("good.ips", ips_one_byte(16, 0x99));
  // The record stops after the offset and the first of its two length bytes, so the patch is cut
  // short.
  write_bytes("bad.ips", {'P', 'A', 'T', 'C', 'H', 0, 0, 16, 0});
  // This is a well-formed patch with another value, which gives an image that differs from the
  // module's in one byte.
  write_bytes("other.ips", ips_one_byte(16, 0x98));
  uint8_t wrong[32] = {1};
  uint8_t launched_digest[32];
  digest_of(launched, launched_digest);

  struct Row {
    ContentVariant d;
    const char *status;
  };
  std::vector<Row> rows;
  // This row also names a module that does not exist. Expecting the feature text shows that the
  // feature is checked before the module.
  rows.push_back({declaration("feature-off", "nosuch", "off"), "enable it in Mods"});
  rows.push_back({declaration("no-module", "nosuch"), "module 'nosuch' is not part of this build"});
  {
    ContentVariant d = declaration("unchosen-rom", "alt");
    snprintf(d.source_rom_resource, sizeof d.source_rom_resource, "unchosen");
    rows.push_back({d, "select the required ROM in Mods"});
  }
  {
    ContentVariant d = declaration("missing-rom", "alt");
    // The double returns this name as a chosen path, so the failure comes from the file that is
    // not there, unlike the unchosen ROM above.
    snprintf(d.source_rom_resource, sizeof d.source_rom_resource, "nowhere.sfc");
    rows.push_back({d, "ROM file not found"});
  }
  {
    ContentVariant d = declaration("wrong-source", "alt");
    // No resource is named, so the launched ROM is the source and its digest is what gets
    // compared.
    memcpy(d.source_digest, wrong, 32);
    d.source_digest_present = true;
    rows.push_back({d, "ROM does not match the required image"});
  }
  {
    ContentVariant d = declaration("patch-missing", "alt");
    snprintf(d.patch_file, sizeof d.patch_file, "absent.ips");
    rows.push_back({d, "patch file missing"});
  }
  {
    ContentVariant d = declaration("patch-bad", "alt");
    snprintf(d.patch_file, sizeof d.patch_file, "bad.ips");
    rows.push_back({d, nullptr});  // the patch applier's own text
  }
  {
    ContentVariant d = declaration("patched-wrong", "alt");
    snprintf(d.patch_file, sizeof d.patch_file, "good.ips");
    // The patch itself is the good one and its result would suit the module, so the declared
    // digest is the only thing that can fail.
    memcpy(d.patched_digest, wrong, 32);
    d.patched_digest_present = true;
    rows.push_back({d, "patched ROM does not match its declared digest"});
  }
  {
    ContentVariant d = declaration("module-mismatch", "alt");
    // No digest is declared here, so the wrong byte is first noticed when the image is compared
    // with the module.
    snprintf(d.patch_file, sizeof d.patch_file, "other.ips");
    rows.push_back({d, "image does not match module 'alt'"});
  }
  {
    ContentVariant d = declaration("good", "alt");
    memcpy(d.source_digest, launched_digest, 32);
    d.source_digest_present = true;
    snprintf(d.patch_file, sizeof d.patch_file, "good.ips");
    rows.push_back({d, ""});
  }
  for (Row &r : rows) {
    ASSERT_NE(snes_variant_register_declared(&r.d), nullptr) << r.d.id;
    // Registering a variant does not check it. The status keeps this text until the refresh below.
    EXPECT_STREQ(snes_variant_find(r.d.id)->status, "not yet checked");
  }
  snes_variant_refresh(launched.data(), launched.size());
  uint8_t *img = nullptr;
  size_t img_len = 0;
  // These are the same nine bytes as bad.ips. The length is given as a number because the data
  // contains zero bytes, and the result supplies the text expected for the row without one.
  const int bad_patch = snes_rom_patch_apply(launched.data(), launched.size(), (const uint8_t *)"PATCH\0\0\x10\0", 9,
                                             SNES_ROM_PATCH_SIZE_LIMIT, &img, &img_len);
  for (const Row &r : rows) {
    const ContentVariant *v = snes_variant_find(r.d.id);
    const char *want = r.status ? r.status : snes_rom_patch_status_text(bad_patch);
    EXPECT_STREQ(v->status, want) << r.d.id;
    // An empty status and availability go together: a variant with any text is not available.
    EXPECT_EQ(v->available, want[0] ? 0 : 1) << r.d.id;
  }
  // Without a launched ROM and without a resource there is no source.
  snes_variant_refresh(nullptr, 0);
  EXPECT_STREQ(snes_variant_find("good")->status, "no source ROM");
}

TEST(Variants, CopierHeadedSourceIsHashedAndPatchedWithoutItsHeader) {
  const fs::path dir = fresh_dir("copier");
  fs::current_path(dir);
  std::vector<uint8_t> body(1u << 20);
  // The first byte is 0, so writing 0x42 there makes a real change.
  for (size_t k = 0; k < body.size(); k++) body[k] = (uint8_t)(k ^ (k >> 8));
  std::vector<uint8_t> file(512 + body.size(), 0xEE);
  memcpy(file.data() + 512, body.data(), body.size());
  // 1048576 bytes of ROM and 512 of header make 1049088.
  ASSERT_EQ(file.size(), 1049088u);
  write_bytes("source.sfc", file);
  // Offset 0 means the first byte of the ROM body. Were it counted from the start of the file, the
  // patch would land in the 0xEE header and the result would not match.
  write_bytes("fix.ips", ips_one_byte(0, 0x42));
  std::vector<uint8_t> patched = body;
  patched[0] = 0x42;
  register_alt_module(patched);

  ContentVariant d = declaration("copier", "alt");
  snprintf(d.source_rom_resource, sizeof d.source_rom_resource, "source.sfc");
  // The digest covers the body alone, so hashing the file with its header would refuse this
  // source.
  digest_of(body, d.source_digest);
  d.source_digest_present = true;
  snprintf(d.patch_file, sizeof d.patch_file, "fix.ips");
  digest_of(patched, d.patched_digest);
  d.patched_digest_present = true;
  ASSERT_NE(snes_variant_register_declared(&d), nullptr);

  // The root is set before the preparation, because the variant's folder is made below it.
  RtlSetSaveRoot((dir / "saves").c_str());
  uint8_t *image = nullptr;
  size_t size = 0;
  int is_new = 0;
  char error[160];
  // No launched ROM is passed, so the image can only come from the named resource.
  ASSERT_EQ(snes_variant_prepare("copier", 1, nullptr, 0, &image, &size, &is_new, error, sizeof error), 1) << error;
  EXPECT_EQ(size, body.size());
  EXPECT_EQ(is_new, 1);
  EXPECT_EQ(memcmp(image, patched.data(), size), 0);
  // With is_new set the image is a new allocation that the caller must free. The builtin case
  // below gets its own ROM pointer back with is_new 0 and must not free it.
  free(image);
  // A declared variant always saves in its own folder, profile 1 included.
  EXPECT_EQ(std::string(RtlSaveRoot()), (dir / "saves/variants/copier/p1").string());
  EXPECT_EQ(std::string(snes_variant_active()->id), "copier");
}

TEST(Variants, BuiltinPrepareSaveRootsAndLastSelection) {
  const fs::path dir = fresh_dir("builtin");
  const std::string base = (dir / "saves").string();
  RtlSetSaveRoot(base.c_str());
  ASSERT_NE(snes_variant_register_builtin("base", "Base Game", nullptr, nullptr, 0, 0, 0, 0), nullptr);
  // The name and group are left null here to test their substitutes: the id serves as the display
  // name, and the group becomes "default".
  ASSERT_NE(snes_variant_register_builtin("hard", nullptr, nullptr, nullptr, 1, 0, 0, 0), nullptr);
  EXPECT_STREQ(snes_variant_active()->id, "base");
  EXPECT_STREQ(snes_variant_find("hard")->display_name, "hard");
  EXPECT_STREQ(snes_variant_find("hard")->group, "default");

  const uint8_t rom[16] = {1, 2, 3};
  uint8_t *image = nullptr;
  size_t size = 0;
  // This starts at 1 so that the 0 expected below must have been written by the call.
  int is_new = 1;
  char error[160];
  ASSERT_EQ(snes_variant_prepare("base", 1, rom, sizeof rom, &image, &size, &is_new, error, sizeof error), 1);
  EXPECT_EQ(image, rom);
  EXPECT_EQ(is_new, 0);
  // A builtin in profile 1 saves directly in the root, while profile 2 below gets a folder of its
  // own.
  EXPECT_EQ(std::string(RtlSaveRoot()), base);

  ASSERT_EQ(snes_variant_prepare("base", 2, rom, sizeof rom, &image, &size, &is_new, error, sizeof error), 1);
  EXPECT_EQ(std::string(RtlSaveRoot()), base + "/variants/base/p2");
  EXPECT_TRUE(fs::is_directory(base + "/variants/base/p2"));
  EXPECT_EQ(snes_variant_active_profile(), 2);
  // The selection is stored as two lines, the id and then the profile.
  EXPECT_EQ(slurp(base + "/variants/last-selection.txt"), "base\n2\n");

  char id[128];
  int profile = 0;
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile), 1);
  EXPECT_STREQ(id, "base");
  EXPECT_EQ(profile, 2);

  struct Case {
    const char *text;
    int result, profile;
    const char *id;
  } cases[] = {
      {"gone\n3\n", 0, 3, "gone"},     // removed variant: its profile, no selection
      {"hard\r\n7\n", 1, 1, "hard"},   // profile out of range
      {"hard", 1, 1, "hard"},          // no second line
      {"../x\n2\n", 0, 1, ""},         // malformed id
      {"\n2\n", 0, 1, ""},             // empty id
  };
  for (const Case &c : cases) {
    std::ofstream(base + "/variants/last-selection.txt", std::ios::binary) << c.text;
    EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile), c.result) << c.text;
    EXPECT_EQ(profile, c.profile) << c.text;
    EXPECT_STREQ(id, c.id) << c.text;
    // Loading leaves the file as it was, even when its contents are refused.
    EXPECT_EQ(slurp(base + "/variants/last-selection.txt"), c.text);
  }
  // An id of 200 characters does not fit the 128-byte buffer, and the expected answer is a
  // refusal, not a shortened id.
  std::ofstream(base + "/variants/last-selection.txt") << std::string(200, 'a') << "\n1\n";
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile), 0);

  EXPECT_EQ(snes_variant_prepare("nope", 1, rom, sizeof rom, &image, &size, &is_new, error, sizeof error), 0);
  EXPECT_STREQ(error, "unknown variant");
  // A builtin has no ROM of its own to fall back on, so it cannot be prepared without a launched
  // one.
  EXPECT_EQ(snes_variant_prepare("hard", 1, nullptr, 0, &image, &size, &is_new, error, sizeof error), 0);
  EXPECT_STREQ(error, "no launched ROM");

  char root[128];
  // Profile 9 is brought down to 3 and the null base becomes "saves". The result is the length of
  // the path, 22 characters.
  EXPECT_EQ(snes_variant_save_root(snes_variant_find("hard"), 9, nullptr, root, sizeof root), 22);
  EXPECT_STREQ(root, "saves/variants/hard/p3");
  testing::internal::CaptureStderr();
  // At 96 characters the root is one over the limit. The buffer could hold it, so the refusal
  // comes from the limit of 95 and not from the buffer size.
  EXPECT_EQ(snes_variant_save_root(nullptr, 1, std::string(96, 'r').c_str(), root, sizeof root), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[variant] save root longer than 95"), std::string::npos);
}

TEST(Variants, RegistryRefusals) {
  const fs::path dir = fresh_dir("refusals");
  fs::current_path(dir);
  ASSERT_NE(snes_variant_register_builtin("main-game", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_variant_register_builtin("main-game", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  // A declared variant may replace another declared one, as v5 shows below, but not a builtin with
  // the same id.
  ContentVariant clash = declaration("main-game", "alt");
  EXPECT_EQ(snes_variant_register_declared(&clash), nullptr);
  // Ids and save keys become folder names below the save root, so one that climbs out of it has to
  // be refused.
  ContentVariant evil = declaration("../evil", "alt");
  EXPECT_EQ(snes_variant_register_declared(&evil), nullptr);
  // The id is acceptable in this case and the next, which leaves the save key as the only reason
  // for the refusal.
  ContentVariant evil_key = declaration("fine", "alt");
  snprintf(evil_key.save_key, sizeof evil_key.save_key, "..");
  EXPECT_EQ(snes_variant_register_declared(&evil_key), nullptr);
  ContentVariant absolute = declaration("fine", "alt");
  snprintf(absolute.save_key, sizeof absolute.save_key, "/tmp/x");
  EXPECT_EQ(snes_variant_register_declared(&absolute), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[variant] duplicate builtin id 'main-game'"), std::string::npos) << err;
  EXPECT_NE(err.find("[variant] package variant 'main-game' collides with the title's builtin variant; ignored"),
            std::string::npos);
  EXPECT_EQ(snes_variant_count(), 1u);
  // The refused registrations must not have created any folder either.
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_FALSE(fs::exists(dir.parent_path() / "evil"));

  // These 31 variants and the builtin fill the registry's 32 places.
  for (int k = 1; k < 32; k++) {
    char name[8];
    snprintf(name, sizeof name, "v%d", k);
    ContentVariant d = declaration(name, "alt");
    ASSERT_NE(snes_variant_register_declared(&d), nullptr) << k;
  }
  testing::internal::CaptureStderr();
  ContentVariant extra = declaration("v32", "alt");
  EXPECT_EQ(snes_variant_register_declared(&extra), nullptr);
  // The limit is shared, so a builtin is dropped for lack of room just like a declared variant.
  EXPECT_EQ(snes_variant_register_builtin("b33", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  const std::string full = testing::internal::GetCapturedStderr();
  EXPECT_NE(full.find("[variant] registry full (32); 'v32' dropped\n"), std::string::npos) << full;
  EXPECT_NE(full.find("[variant] registry full (32); 'b33' dropped\n"), std::string::npos) << full;

  // Replacing a declared variant keeps its place; clearing keeps the builtin active.
  ContentVariant again = declaration("v5", "alt");
  snprintf(again.display_name, sizeof again.display_name, "Five");
  ASSERT_NE(snes_variant_register_declared(&again), nullptr);
  EXPECT_STREQ(snes_variant_at(5)->display_name, "Five");
  snes_variant_clear_declared();
  EXPECT_EQ(snes_variant_count(), 1u);
  EXPECT_STREQ(snes_variant_active()->id, "main-game");
}
