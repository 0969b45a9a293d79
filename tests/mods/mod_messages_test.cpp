// Mods that cannot work say so where the player acts, never silently: a
// package for another ROM dump (refused at install; copied in by hand, left
// out of play with the reason said once, and never turned on), a
// translation table whose source is no hex text (at install and at enable),
// a feature turned off because another one took its plug-in, and a FIFO
// picked as the archive (refused at once, not waited on). Each row is one
// operation of the launcher's provider and the text the launcher then shows.
#include <sys/stat.h>

#include <functional>

#include "mods/mod_runtime_internal.h"
#include "mods/snes_text_plugin.h"
#include "mods_test_util.h"

using namespace modtest;

namespace {

const RecompLauncherCModProvider &P() { return *snes_mod_runtime_launcher_provider_c(); }

void SharedPluginEntry() {}

const std::string kTextClaim = "[[plugin]]\nfeature = \"t\"\nid = \"" + std::string(kSnesTextPluginId) + "\"\n";
const std::string kGoodTable = "[[rom_patch]]\naddress = 0\nsource_hex = \"4142\"\nen = \"xy\"\n";
// Line 3 holds the faulty source: three digits.
const std::string kBadTable = "default_lang = \"en\"\n[[rom_patch]]\nsource_hex = \"414\"\nen = \"xy\"\n";

// Writes a package folder and stores it as <root>/<name>.snesmod.
fs::path Archive(const fs::path &root, const std::string &name, const std::string &manifest,
                 const std::string &table = "") {
  const fs::path dir = root / ("src-" + name);
  WriteText(dir / "manifest.toml", manifest);
  if (!table.empty()) WriteText(dir / kSnesTextPluginTable, table);
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(Vornak::zip_store_tree(dir, image, &error)) << error;
  const fs::path file = root / (name + ".snesmod");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
  return file;
}

int InstallArchive(const fs::path &file) { return P().install(nullptr, file.c_str()); }

struct Row {
  const char *name;
  // Prepares the mods root and performs the operation; returns its result.
  std::function<int(const fs::path &root)> act;
  int result;
  std::function<std::string(const fs::path &root)> message;
  // A line the operation must say exactly once on stderr, when given.
  std::string said = "";
};

// A package for another dump put into the folder by hand, as an older build
// or a file manager would, and the runtime started on it again.
bool HandCopiedOtherDump(const fs::path &root, const std::string &feature_extra) {
  WriteText(root / "packages/o/1.0/manifest.toml",
            Head("o", "1.0", std::string(64, 'f')) + FeatureLines("f", feature_extra) +
                "[[plugin]]\nfeature = \"f\"\nid = \"not.in.this.program\"\n");
  return Init(root);
}

const std::string kOtherDump =
    "Pkg o 1.0 is made for another game or ROM dump (test-game, ROM SHA-256 ffffffffffff...); this game is "
    "test-game, ROM SHA-256 0123456789ab....";

int Count(const std::string &text, const std::string &needle) {
  int n = 0;
  for (size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size()) ++n;
  return n;
}

}  // namespace

TEST(ModMessages, EveryRefusalAndSideEffectIsSaid) {
  ASSERT_EQ(snes_mod_register_activation_plugin("messages.shared.plugin", SharedPluginEntry), 1);
  const std::string other_sha(64, 'f');
  const std::string shared_claim = "[[plugin]]\nfeature = \"f\"\nid = \"messages.shared.plugin\"\n";
  const Row rows[] = {
      {"other ROM at install",
       [&](const fs::path &root) {
         return InstallArchive(Archive(root, "o", Head("o", "1.0", other_sha) + FeatureLines("f", "default_enabled = true\n")));
       },
       0,
       [](const fs::path &) {
         return std::string("Pkg o 1.0 is made for another game or ROM dump (test-game, ROM SHA-256 ffffffffffff...); "
                            "this game is test-game, ROM SHA-256 0123456789ab.... Not installed.");
       }},
      {"bad hex source at install",
       [&](const fs::path &root) {
         return InstallArchive(Archive(root, "tr", Head("tr", "1.0") + FeatureLines("t") + kTextClaim, kBadTable));
       },
       0,
       [](const fs::path &) {
         return std::string("Feature t: tr.snesmod/translation.toml line 3: the source_hex value is not hex text, so "
                            "that patch would never apply");
       }},
      {"bad hex source at enable",
       [&](const fs::path &root) {
         if (!InstallArchive(Archive(root, "tr", Head("tr", "1.0") + FeatureLines("t") + kTextClaim, kGoodTable)))
           return -1;
         WriteText(root / "packages/tr/1.0" / kSnesTextPluginTable, kBadTable);
         return P().feature_enable(nullptr, "tr", "t", 1);
       },
       0,
       [](const fs::path &root) {
         return "Feature t: " + (root / "packages/tr/1.0" / kSnesTextPluginTable).string() +
                " line 3: the source_hex value is not hex text, so that patch would never apply";
       }},
      {"a rival claim turned off",
       [&](const fs::path &root) {
         Install(root, "a", "1.0", FeatureLines("f", "default_enabled = true\n") + shared_claim);
         Install(root, "b", "1.0", FeatureLines("f") + shared_claim);
         if (!Init(root)) return -1;
         const int result = P().feature_enable(nullptr, "b", "f", 1);
         EXPECT_EQ(snes_mod_runtime_feature_enabled_c("a", "f"), 0);
         EXPECT_EQ(snes_mod_runtime_feature_enabled_c("b", "f"), 1);
         return result;
       },
       1,
       [](const fs::path &) {
         return std::string("Feature f (Pkg a) was turned off: it claims the trusted plugin messages.shared.plugin, which "
                            "Feature f now uses.");
       }},
      {"other ROM copied by hand, on by default: PLAY goes ahead without it",
       [&](const fs::path &root) {
         if (!HandCopiedOtherDump(root, "default_enabled = true\n")) return -1;
         const int result = P().commit(nullptr, nullptr);
         EXPECT_EQ(snes_mod_runtime_feature_enabled_c("o", "f"), 0);
         // The Mods page keeps the player's tick and shows why it is off.
         RecompLauncherCModFeature f{};
         for (int i = 0; i < P().feature_count(nullptr); ++i)
           if (P().feature_get(nullptr, i, &f) && std::string(f.package_id) == "o") break;
         EXPECT_EQ(std::string(f.package_id) + " " + f.status + " " + std::to_string(f.enabled), "o Needs attention 1");
         RecompLauncherCModDiagnostic d{};
         EXPECT_EQ(P().diagnostic_get(nullptr, "o", "f", 0, &d), 1);
         EXPECT_EQ(std::string(d.message), "This feature does not support the selected stock ROM.");
         EXPECT_NE(ReadText(root / "state.toml").find("package_id = \"o\"\nid = \"f\"\nenabled = true\n"),
                   std::string::npos);
         return result;
       },
       1, [](const fs::path &) { return std::string(); },
       "mods: " + kOtherDump + " Its features are off for this run; the game starts without them.\n"},
      {"other ROM copied by hand, ticked",
       [&](const fs::path &root) {
         if (!HandCopiedOtherDump(root, "")) return -1;
         const int result = P().feature_enable(nullptr, "o", "f", 1);
         EXPECT_EQ(snes_mod_runtime_feature_enabled_c("o", "f"), 0);
         return result;
       },
       0, [](const fs::path &) { return kOtherDump + " Its features cannot be turned on here."; }},
      {"a FIFO picked as the archive",
       [&](const fs::path &root) {
         if (mkfifo((root / "pipe.snesmod").c_str(), 0600) != 0) return -1;
         return InstallArchive(root / "pipe.snesmod");
       },
       0, [](const fs::path &root) { return "cannot read " + (root / "pipe.snesmod").string() + ": not a regular file"; }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path root = FreshRoot();
    ASSERT_TRUE(Init(root)) << Error();
    testing::internal::CaptureStderr();
    EXPECT_EQ(row.act(root), row.result);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(P().error(nullptr)), row.message(root));
    if (!row.said.empty()) {
      EXPECT_EQ(Count(said, row.said), 1) << said;
    }
  }
}

TEST(ModMessages, RefusedInstallsLeaveNothingBehind) {
  const fs::path root = FreshRoot();
  ASSERT_TRUE(Init(root)) << Error();
  EXPECT_EQ(InstallArchive(Archive(root, "o", Head("o", "1.0", std::string(64, 'e')) + FeatureLines("f"))), 0);
  EXPECT_EQ(InstallArchive(Archive(root, "tr", Head("tr", "1.0") + FeatureLines("t") + kTextClaim, kBadTable)), 0);
  EXPECT_FALSE(fs::exists(root / "packages/o"));
  EXPECT_FALSE(fs::exists(root / "packages/tr"));
  for (const auto &e : fs::directory_iterator(root))
    EXPECT_NE(e.path().filename().string().rfind(".staging-", 0), 0u) << e.path();
  // A good table installs, and a package-wide enable checks it too.
  ASSERT_EQ(InstallArchive(Archive(root, "tr", Head("tr", "1.0") + FeatureLines("t") + kTextClaim, kGoodTable)), 1)
      << Error();
  WriteText(root / "packages/tr/1.0" / kSnesTextPluginTable, "not a key\n");
  EXPECT_EQ(P().enable(nullptr, "tr", 1), 0);
  EXPECT_EQ(std::string(P().error(nullptr)),
            "Feature t: " + (root / "packages/tr/1.0" / kSnesTextPluginTable).string() + ": invalid translation line 1");
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("tr", "t"), 0);
}
