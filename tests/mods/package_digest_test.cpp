// The package image and its digest: the exact bytes of a one-file image,
// element-wise name order, reproducibility, the file and content limits,
// and the flat digest and export entry points.
#include <cstdlib>

#include "host/crc32.h"
#include "mods/mod_runtime_internal.h"
#include "mods_test_util.h"

using namespace modtest;

namespace {

// Low byte first, the order ZIP fields use; each cast to uint8_t drops the bits above its byte.
// Put32 builds on this low half first, so 0x04034B50 comes out as 50 4B 03 04, the letters "PK"
// and then 3 and 4.
void Put16(std::vector<uint8_t> &v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t> &v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// Walks the local headers from the front: a fixed 30 bytes, then the name, then the stored data,
// whose size stands at offset 18. The walk ends at the central directory, where the third
// signature byte is 1 instead of 3. It ignores the extra-field length at offset 28, so it holds
// only for images written without extra fields.
std::vector<std::string> EntryNames(const std::vector<uint8_t> &image) {
  std::vector<std::string> names;
  size_t pos = 0;
  // The size test must come first: it keeps the reads below, up to offset 27, inside the image.
  while (pos + 30 <= image.size() && image[pos] == 'P' && image[pos + 1] == 'K' && image[pos + 2] == 3) {
    const size_t name_len = image[pos + 26] | image[pos + 27] << 8;
    // The top byte is widened before its shift, because 0x80 or more shifted by 24 would not fit
    // an int.
    const size_t size = image[pos + 18] | image[pos + 19] << 8 | image[pos + 20] << 16 | size_t(image[pos + 21]) << 24;
    names.emplace_back(reinterpret_cast<const char *>(&image[pos + 30]), name_len);
    pos += 30 + name_len + size;
  }
  return names;
}

// For trees expected to pack. A failure is recorded but does not stop the calling test, which then
// gets whatever was left in the image.
std::vector<uint8_t> Pack(const fs::path &dir, std::string *error = nullptr) {
  std::vector<uint8_t> image;
  std::string e;
  EXPECT_TRUE(Vornak::zip_store_tree(dir, image, &e)) << e;
  if (error) *error = e;
  return image;
}

}  // namespace

TEST(PackageDigest, ManifestOnlyImageBytes) {
  const fs::path dir = FreshRoot();
  const std::string manifest = "format_version = 1\n";
  WriteText(dir / "manifest.toml", manifest);
  const std::vector<uint8_t> image = Pack(dir);
  const uint32_t crc = crc32_compute(manifest.data(), manifest.size()), n = uint32_t(manifest.size());
  std::vector<uint8_t> want;
  Put32(want, 0x04034B50);
  // Version 20, then flags, method, time and date all 0. Method 0 means stored, so both size
  // fields below hold n; the zero time and date keep file times out of the digest.
  for (uint32_t v : {20u, 0u, 0u, 0u, 0u}) Put16(want, v);
  Put32(want, crc);
  Put32(want, n);
  Put32(want, n);
  Put16(want, 13);
  Put16(want, 0);
  want.insert(want.end(), {'m', 'a', 'n', 'i', 'f', 'e', 's', 't', '.', 't', 'o', 'm', 'l'});
  want.insert(want.end(), manifest.begin(), manifest.end());
  // Taken before the central header is appended, since the end record needs this offset. Here n is
  // 19, so it is 30 + 13 + 19 = 62.
  const uint32_t central = uint32_t(want.size());
  Put32(want, 0x02014B50);
  for (uint32_t v : {20u, 20u, 0u, 0u, 0u, 0u}) Put16(want, v);
  Put32(want, crc);
  Put32(want, n);
  Put32(want, n);
  for (uint32_t v : {13u, 0u, 0u, 0u, 0u}) Put16(want, v);
  Put32(want, 0);
  // Offset of the entry's local header: 0, as the only entry starts the image.
  Put32(want, 0);
  want.insert(want.end(), {'m', 'a', 'n', 'i', 'f', 'e', 's', 't', '.', 't', 'o', 'm', 'l'});
  const uint32_t central_size = uint32_t(want.size()) - central;
  Put32(want, 0x06054B50);
  for (uint32_t v : {0u, 0u, 1u, 1u}) Put16(want, v);
  Put32(want, central_size);
  Put32(want, central);
  Put16(want, 0);
  // With n = 19 this is 62 + 59 + 22 = 143 bytes.
  EXPECT_EQ(image.size(), size_t(30 + 13 + n + 46 + 13 + 22));
  EXPECT_EQ(image, want);
}

TEST(PackageDigest, OrderReproducibilityAndLimits) {
  const fs::path dir = FreshRoot();
  WriteText(dir / "a.b", "dot");
  WriteText(dir / "a" / "b", "slash");
  fs::create_directories(dir / "empty");
  const std::vector<uint8_t> first = Pack(dir);
  // Compared as plain strings, "a.b" would come first, since '.' sorts just below '/'. Compared by
  // path element, "a" is shorter than "a.b" and wins. The empty directory adds no entry.
  EXPECT_EQ(EntryNames(first), (std::vector<std::string>{"a/b", "a.b"}));
  fs::last_write_time(dir / "a.b", fs::last_write_time(dir / "a.b") + std::chrono::hours(1));
  EXPECT_EQ(Pack(dir), first);
  fs::rename(dir / "a.b", dir / "a.c");
  EXPECT_NE(Pack(dir), first);

  std::vector<uint8_t> image;
  std::string error;
  const fs::path none = FreshRoot("_none");
  // A tree holding nothing but a directory still counts as empty.
  fs::create_directories(none / "sub");
  EXPECT_FALSE(Vornak::zip_store_tree(none, image, &error));
  EXPECT_EQ(error, "package directory is empty");
  const fs::path many = FreshRoot("_many");
  // Each temporary stream creates an empty file and closes it within its own statement, so the
  // loop never holds thousands of files open.
  for (int i = 0; i < 4097; ++i) std::ofstream(many / std::to_string(i));
  EXPECT_FALSE(Vornak::zip_store_tree(many, image, &error));
  EXPECT_EQ(error, "package has too many files");
  fs::remove_all(many);
  const fs::path outside = FreshRoot("_outside");
  WriteText(outside / "manifest.toml", "x");
  fs::create_symlink(dir / "a" / "b", outside / "link");
  EXPECT_FALSE(Vornak::zip_store_tree(outside, image, &error));
  // Only the start of the message is compared, as the rest depends on the scratch directory's
  // name.
  EXPECT_EQ(error.rfind("unsafe path in package: ../", 0), 0u) << error;
  // ".." is accepted while the path stays below the root: "a/../b" comes to "b", but "a/../../b"
  // climbs out and "a/.." leaves no name at all.
  EXPECT_TRUE(Vornak::safe_archive_name("a/../b"));
  for (const char *bad : {"../b", "a/../../b", "a/..", "a//", "C:x", "/a", "\\a"}) EXPECT_FALSE(Vornak::safe_archive_name(bad)) << bad;
}

TEST(PackageDigest, FlatDigestAndExport) {
  const fs::path root = FreshRoot();
  Install(root, "pkg", "1.0", FeatureLines("f"));
  Install(root, "pkg", "2.0", FeatureLines("f"));
  char digest[65];
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "", digest, sizeof digest), 0);  // not initialised
  ASSERT_TRUE(Init(root)) << Error();
  // 64 digits need 65 bytes with the terminator; a buffer one byte short is refused and left as an
  // empty string.
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "", digest, 64), 0);
  EXPECT_STREQ(digest, "");
  // No version given: the digest later matches the export of 2.0, so the newer of the two
  // installed versions was taken.
  ASSERT_EQ(snes_mod_runtime_package_digest_c("pkg", nullptr, digest, sizeof digest), 1);
  EXPECT_EQ(strlen(digest), 64u);
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "9.9", nullptr, 0), 0);

  uint8_t *data = nullptr;
  uint32_t size = 0;
  char exported[65], error[128];
  ASSERT_EQ(snes_mod_runtime_export_package_c("pkg", "2.0", &data, &size, exported, sizeof exported, error, sizeof error), 1)
      << error;
  EXPECT_STREQ(exported, digest);
  EXPECT_EQ(HexOf(std::vector<uint8_t>(data, data + size)), std::string(digest));
  snes_mod_runtime_free_blob_c(data);
  struct Row {
    const char *id, *version;
    unsigned digest_size;
    const char *message;
  } rows[] = {
      {nullptr, "1.0", 65, "bad arguments"},
      {"nope", "1.0", 65, "not installed: nope"},
      {"pkg", "3.0", 65, "pkg is not installed at version 3.0"},
      {"pkg", "1.0", 64, "digest buffer too small"},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(snes_mod_runtime_export_package_c(row.id, row.version, &data, &size, exported, row.digest_size, error,
                                                sizeof error),
              0);
    EXPECT_STREQ(error, row.message);
    // On the first row data still holds the freed address, so a null here shows that a refused
    // export clears the pointer itself.
    EXPECT_EQ(data, nullptr);
  }
}
