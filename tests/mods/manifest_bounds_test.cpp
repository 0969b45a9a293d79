// Manifests are outside input: a manifest larger than the reader takes, or
// one with more tables of a kind than it takes, is refused with a sentence
// that says which limit; up to the limits every duplicate and
// cross-reference check stays linear, so a manifest at every limit reads
// at once (the test's own timeout stops a quadratic reader).
#include "mods/mod_runtime_internal.h"
#include "mods_test_util.h"

using namespace modtest;

namespace {

std::string Features(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "[[feature]]\nid=\"f" + std::to_string(i) + "\"\nname=\"F\"\n";
  return text;
}

bool Read(const fs::path &file, std::string *error) {
  Vornak::Package package;
  return Vornak::read_manifest(file, package, error);
}

}  // namespace

TEST(ManifestBounds, OversizedAndOvercrowdedManifestsAreRefused) {
  const fs::path root = FreshRoot();
  struct Case {
    const char *name;
    std::string body;
    std::string error;  // empty: accepted
  } cases[] = {
      // 100,000 features: 3.7 MB of text.
      {"huge", Features(100000), "larger than 1048576 bytes"},
      {"features", Features(4097), "manifest has more than 4096 [[feature]] tables"},
      {"plugins", Features(1) + [] {
         std::string t;
         for (int i = 0; i < 4097; ++i) t += "[[plugin]]\nfeature=\"f0\"\nid=\"p" + std::to_string(i) + "\"\n";
         return t;
       }(), "manifest has more than 4096 [[plugin]] tables"},
      {"choices", Features(1) + "[[option]]\nfeature=\"f0\"\nid=\"o\"\nlabel=\"O\"\ntype=\"choice\"\ndefault=\"c0\"\n" + [] {
         std::string t;
         for (int i = 0; i < 4097; ++i) t += "[[option.choice]]\nvalue=\"c" + std::to_string(i) + "\"\nlabel=\"C\"\n";
         return t;
       }(), "manifest has more than 4096 [[option.choice]] tables"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = root / c.name / "manifest.toml";
    WriteText(file, Head("pkg", "1.0") + c.body);
    std::string error;
    EXPECT_FALSE(Read(file, &error));
    if (c.error.rfind("larger", 0) == 0) EXPECT_EQ(error, "cannot open manifest: " + file.string() + ": " + c.error);
    else EXPECT_EQ(error, c.error);
  }
}

TEST(ManifestBounds, AManifestAtEveryLimitReadsAndStillFindsDuplicates) {
  const fs::path root = FreshRoot();
  std::string body = Features(4096);
  for (int i = 0; i < 4096; ++i) {
    const std::string n = std::to_string(i);
    body += "[[plugin]]\nfeature=\"f" + n + "\"\nid=\"p" + n + "\"\n";
    body += "[[resource]]\nfeature=\"f" + n + "\"\nid=\"r\"\nlabel=\"R\"\n";
  }
  const fs::path file = root / "full" / "manifest.toml";
  WriteText(file, Head("pkg", "1.0") + body);
  Vornak::Package package;
  std::string error;
  ASSERT_TRUE(Vornak::read_manifest(file, package, &error)) << error;
  EXPECT_EQ(package.features.size(), 4096u);
  EXPECT_EQ(package.features[4095].plugins, std::vector<std::string>{"p4095"});
  EXPECT_EQ(package.resources.size(), 4096u);

  // The first feature id taken again at the very end is still a duplicate,
  // and a claim on the last of many features still finds it.
  WriteText(file, Head("pkg", "1.0") + Features(4095) + "[[feature]]\nid=\"f0\"\nname=\"Again\"\n");
  EXPECT_FALSE(Read(file, &error));
  EXPECT_EQ(error, "manifest has an invalid or duplicate feature");
  WriteText(file, Head("pkg", "1.0") + Features(4096) + "[[resource]]\nfeature=\"f1\"\nid=\"r\"\nlabel=\"R\"\n" +
                      "[[resource]]\nfeature=\"f1\"\nid=\"r\"\nlabel=\"R\"\n");
  EXPECT_FALSE(Read(file, &error));
  EXPECT_EQ(error, "manifest has an invalid resource");
}

// The catalog refuses the 100,000-feature package at start-up as one
// failed package; the others load.
TEST(ManifestBounds, CatalogSkipsTheOversizedPackage) {
  const fs::path root = FreshRoot();
  Install(root, "huge", "1.0", Features(100000));
  Install(root, "fine", "1.0", Features(1));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Init(root)) << Error();
  const std::string err = testing::internal::GetCapturedStderr();
  const fs::path manifest = root / "packages/huge/1.0/manifest.toml";
  EXPECT_NE(err.find("mods: package huge/1.0 not loaded: cannot open manifest: " + manifest.string() +
                     ": larger than 1048576 bytes\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(snes_mod_runtime_have_package_c("fine", nullptr, nullptr, 0), 1);
  EXPECT_EQ(snes_mod_runtime_have_package_c("huge", nullptr, nullptr, 0), -1);
}
