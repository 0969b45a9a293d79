// Validation with real files: the resource status rows in order ("ROM size
// is invalid" below; "Cannot read ROM" needs an I/O error), the
// copier-header rule of the file digest, the 64 MiB limit checked without
// reading, the digest memo, target mismatches and plug-in conflicts seen
// from both sides.
#include <fcntl.h>
#include <unistd.h>

#include "mods/mod_runtime_internal.h"
#include "mods_test_util.h"

using namespace modtest;
using Vornak::Resource;

namespace {

// Adding i >> 9 makes each 512-byte block differ from the one before it. With i * 7 alone the
// bytes would repeat every 256, so dropping a 512-byte header would leave the start unchanged.
// Here byte 0 is 0 and byte 512 is 3584 + 1, which truncates to 1.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + (i >> 9));
  return v;
}

// Opening for output truncates an existing file, and the stream closes on return. A caller can
// therefore set the modification time afterwards without a late flush changing it again.
void WriteBytes(const fs::path &p, const std::vector<uint8_t> &bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A size of 0 declares no length: the 4096-byte file below passes with it, while 4097 is refused.
Resource Res(const std::string &format, bool required, int64_t size = 0, const std::string &sha256 = "",
             const std::string &sha1 = "") {
  Resource r;
  r.id = "r";
  r.format = format;
  r.required = required;
  r.size = size;
  r.normalized_sha256 = sha256;
  r.normalized_sha1 = sha1;
  return r;
}

// Does nothing; registration just needs a function address.
void PluginEntry(void) {}

}  // namespace

TEST(Validation, ResourceStatusRows) {
  const fs::path root = FreshRoot();
  const std::vector<uint8_t> rom = Pattern(4096);
  WriteBytes(root / "rom.sfc", rom);
  const std::string good = HexOf(rom), file = (root / "rom.sfc").string(), dir = root.string();
  struct Row {
    Resource r;
    std::string path, status;
    bool ok;
  } rows[] = {
      {Res("folder", true), "", "Required: select a folder", false},
      {Res("", true), "", "Required: select a file", false},
      {Res("", false), "", "Not selected", true},
      {Res("directory", true), file, "Folder not found", false},
      {Res("", true), dir, "File not found", false},
      {Res("", true, 4097), file, "File size does not match", false},
      {Res("", true, 0, good), file, "ROM verified", true},
      {Res("", true, 0, std::string(64, '0')), file, "Wrong ROM: select the original supported version", false},
      {Res("", true, 0, "", std::string(40, '0')), file, "Selected; identity verified at launch", true},
      {Res("", true), file, "Selected", true},
      {Res("folder", true), dir, "Selected", true},
  };
  // The return value and the text are checked separately because a true result covers several
  // states: an optional resource with no path passes as "Not selected", and one with just a SHA-1
  // passes with its identity check left to launch.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.status);
    std::string status;
    EXPECT_EQ(Vornak::validate_resource_file(row.r, row.path, status), row.ok);
    EXPECT_EQ(status, row.status);
  }
}

TEST(Validation, DigestSkipsCopierHeaderAndLimitsSize) {
  const fs::path root = FreshRoot();
  // 1049088 is 1048576 + 512, a 1 MiB image behind a 512-byte header.
  const std::vector<uint8_t> headered = Pattern(1049088), plain = Pattern(1048576);
  WriteBytes(root / "h.sfc", headered);
  WriteBytes(root / "p.sfc", plain);
  std::string hex, error;
  ASSERT_TRUE(Vornak::sha256_file(root / "h.sfc", hex, &error)) << error;
  // The expected digest starts at offset 512, so hashing the whole file would fail here.
  EXPECT_EQ(hex, HexOf(headered, 512));  // tail -c +513 | sha256sum
  ASSERT_TRUE(Vornak::sha256_file(root / "p.sfc", hex, &error)) << error;
  EXPECT_EQ(hex, HexOf(plain));

  // 64 MiB + 1 (sparse): refused by its size, without being read.
  const fs::path big = root / "big.sfc";
  int fd = open(big.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 67108865), 0);
  close(fd);
  std::string status;
  // Size 0 keeps the declared-length check out of the way, so the refusal comes from the limit
  // itself.
  EXPECT_FALSE(Vornak::validate_resource_file(Res("", true, 0, std::string(64, 'a')), big.string(), status));
  EXPECT_EQ(status, "ROM size is invalid");
  fs::remove(big);
}

// The memo goes by size and modification time, not content. Changing byte 100 while keeping both
// returns the remembered digest, and moving the time by 5 seconds forces a new hash, which no
// longer matches.
TEST(Validation, SameSizeSameTimeRewriteStaysVerified) {
  const fs::path root = FreshRoot();
  const fs::path file = root / "rom.sfc";
  std::vector<uint8_t> rom = Pattern(8192);
  WriteBytes(file, rom);
  const auto mtime = fs::last_write_time(file);
  const Resource r = Res("", true, 0, HexOf(rom));
  std::string status;
  ASSERT_TRUE(Vornak::validate_resource_file(r, file.string(), status));
  rom[100] ^= 0xFF;
  WriteBytes(file, rom);
  // Must follow the rewrite, which stamps the file with a new time.
  fs::last_write_time(file, mtime);
  EXPECT_TRUE(Vornak::validate_resource_file(r, file.string(), status));
  EXPECT_EQ(status, "ROM verified");
  fs::last_write_time(file, mtime + std::chrono::seconds(5));
  EXPECT_FALSE(Vornak::validate_resource_file(r, file.string(), status));
}

TEST(Validation, TargetsResourcesAndMirroredPluginConflicts) {
  ASSERT_EQ(snes_mod_register_activation_plugin("shared.plugin", PluginEntry), 1);
  const fs::path root = FreshRoot();
  const std::string claim = "[[plugin]]\nfeature = \"f\"\nid = \"shared.plugin\"\n";
  Install(root, "a", "1.0", FeatureLines("f", "default_enabled = true\n") + claim);
  // The resource sets neither a format nor a required key, yet a file is demanded below, so
  // required is the default.
  Install(root, "b", "1.0", FeatureLines("f", "default_enabled = true\n") + claim +
                                "[[resource]]\nfeature = \"f\"\nid = \"need\"\nlabel = \"Need\"\n");
  // The digest of 64 f's makes c target another ROM. Feature z is not enabled by default and
  // yields no diagnostic.
  fs::path other = root / "packages" / "c" / "1.0";
  WriteText(other / "manifest.toml", Head("c", "1.0", std::string(64, 'f')) +
                                         FeatureLines("x", "default_enabled = true\n") +
                                         "[[plugin]]\nfeature = \"x\"\nid = \"shared.plugin\"\n" +
                                         FeatureLines("y", "default_enabled = true\n") + FeatureLines("z"));
  ASSERT_TRUE(Init(root)) << Error();
  Vornak::Runtime &rt = Vornak::state();
  // Init succeeds even though the resulting plan is refused.
  EXPECT_FALSE(rt.valid);
  std::vector<std::string> seen;
  for (const auto &d : rt.diagnostics)
    seen.push_back(d.package_id + "/" + d.feature_id + " " + d.key + " [" + d.related_package_id + "] " + d.message);
  // Order matters in this comparison. The conflict is reported on b first, then mirrored onto a.
  // Feature c/x claims the same plug-in but gets just the target message, so mismatched features
  // stay out of the conflict check.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "b/f resource:need [] Required: select a file",
                      "b/f plugin:shared.plugin [a] Two enabled features claim the same trusted plugin.",
                      "a/f plugin:shared.plugin [b] Two enabled features claim the same trusted plugin.",
                      "c/x target:test-game [] This feature does not support the selected stock ROM.",
                      "c/y target:test-game [] This feature does not support the selected stock ROM.",
                  }));
  // The first claimant, a, keeps the plug-in; b's claim adds no second entry.
  ASSERT_EQ(rt.resolved_plugins.size(), 1u);
  EXPECT_EQ(rt.resolved_plugins[0].package_id, "a");

  // The other dump's features are named but left out of the plan: off for
  // this run, and once a, b are off they alone do not refuse play.
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("c", "x"), 0);
  const RecompLauncherCModProvider &P = *snes_mod_runtime_launcher_provider_c();
  ASSERT_EQ(P.feature_enable(nullptr, "a", "f", 0), 1);
  ASSERT_EQ(P.feature_enable(nullptr, "b", "f", 0), 1);
  EXPECT_TRUE(rt.valid);
  // Five diagnostics less b's two and a's one leave those of c/x and c/y.
  EXPECT_EQ(rt.diagnostics.size(), 2u);
  EXPECT_TRUE(rt.resolved_plugins.empty());
}
