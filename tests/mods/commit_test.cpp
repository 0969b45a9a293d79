// Commit before play: the ROM identity (a copier-headed ROM accepted, only
// checked for real packages), the MSU-1 pack handed over in VORNAK_MSU1
// (the player's own value kept when no pack is chosen),
// and the content variants declared to the runtime's registry.
#include <cstdlib>

#include "mods/mod_runtime_internal.h"
#include "mods_test_util.h"
#include "runtime/content_variant.h"

using namespace modtest;

namespace {

// Takes mod packages from manifest text to a commit and checks what that leaves behind: the return
// code, the error text, VORNAK_MSU1 and the variant registry. The first three cases write their
// packages under a fresh root before Init, which reads them, and then work through the provider or
// the registry. The last one fills the runtime's state by hand and publishes from it. That state
// and the environment belong to the process, so a case must clear or restore what it relies on.
// MsuFeature's folder resource is not required, so its feature can be on with no pack chosen.
std::string MsuFeature(const std::string &id, bool on) {
  return FeatureLines(id, on ? "default_enabled = true\n" : "") + "[[resource]]\nfeature = \"" + id +
         "\"\nid = \"msu\"\nlabel = \"MSU-1 pack\"\nformat = \"folder\"\nidentity = \"snes.msu1.pack\"\nrequired = false\n";
}

}  // namespace

TEST(Commit, HeaderedRomAcceptedWrongRomRefused) {
  const fs::path root = FreshRoot();
  std::vector<uint8_t> rom(32768);
  // Mixing in the high byte makes each 256-byte page differ from the others.
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i ^ (i >> 8));
  std::vector<uint8_t> headered(512, 0xEE);
  headered.insert(headered.end(), rom.begin(), rom.end());
  std::ofstream(root / "game.smc", std::ios::binary).write(reinterpret_cast<const char *>(headered.data()), headered.size());
  std::ofstream(root / "other.sfc", std::ios::binary) << "not the game";
  // The digest covers the 32768 bare bytes, while game.smc is 512 bytes longer, so it can match
  // only if the header is left out of the hash.
  const std::string sha = HexOf(rom);
  fs::path dir = root / "packages" / "p" / "1.0";
  // The manifest and Init get the same digest, so a mismatch below can only come from the ROM
  // file.
  WriteText(dir / "manifest.toml", Head("p", "1.0", sha) + FeatureLines("f"));
  ASSERT_TRUE(Init(root, sha)) << Error();
  const RecompLauncherCModProvider &P = *snes_mod_runtime_launcher_provider_c();
  // Nothing but the built-in feature: a wrong ROM still starts.
  EXPECT_EQ(snes_mod_runtime_commit_c((root / "other.sfc").c_str()), 1) << Error();
  ASSERT_EQ(P.feature_enable(nullptr, "p", "f", 1), 1);
  // The same file that passed above is refused now that a package's feature is on.
  EXPECT_EQ(snes_mod_runtime_commit_c((root / "other.sfc").c_str()), 0);
  EXPECT_EQ(Error(), "The selected ROM does not match this mod catalog target.");
  // A file that cannot be opened gets its own message, not the mismatch one.
  EXPECT_EQ(snes_mod_runtime_commit_c((root / "missing.sfc").c_str()), 0);
  EXPECT_EQ(Error(), "cannot open " + (root / "missing.sfc").string());
  EXPECT_EQ(snes_mod_runtime_commit_c((root / "game.smc").c_str()), 1) << Error();
  // With null arguments the commit succeeds even though the feature is still on.
  EXPECT_EQ(P.commit(nullptr, nullptr), 1);
}

TEST(Commit, MsuPackFromTheLowerPackageId) {
  const fs::path root = FreshRoot();
  // Both folders must exist before a commit, which refuses a chosen pack whose folder is absent.
  fs::create_directories(root / "msu_a");
  fs::create_directories(root / "msu_b");
  Install(root, "a.msu", "1.0", MsuFeature("f", true));
  Install(root, "b.msu", "1.0", MsuFeature("f", true));
  ASSERT_TRUE(Init(root)) << Error();
  const RecompLauncherCModProvider &P = *snes_mod_runtime_launcher_provider_c();
  // Set before the first commit, so that it counts as the player's own value.
  setenv("VORNAK_MSU1", "auto", 1);
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << Error();
  ASSERT_NE(getenv("VORNAK_MSU1"), nullptr);  // no pack chosen: the player's own value stays
  EXPECT_EQ(std::string(getenv("VORNAK_MSU1")), "auto");
  // The feature of a.msu is also on but has no folder, and that must not keep the pack of b.msu
  // from being used.
  ASSERT_EQ(P.feature_resource_set_path(nullptr, "b.msu", "f", "msu", (root / "msu_b").c_str()), 1);
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << Error();
  ASSERT_NE(getenv("VORNAK_MSU1"), nullptr);
  EXPECT_EQ(std::string(getenv("VORNAK_MSU1")), (root / "msu_b").string());
  // Now both have a pack, and "a.msu" sorts before "b.msu", so msu_a replaces msu_b.
  ASSERT_EQ(P.feature_resource_set_path(nullptr, "a.msu", "f", "msu", (root / "msu_a").c_str()), 1);
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << Error();
  EXPECT_EQ(std::string(getenv("VORNAK_MSU1")), (root / "msu_a").string());
  // Setting a path does not check the folder; the commit does. It fails outright and does not fall
  // back to the good pack of b.msu.
  ASSERT_EQ(P.feature_resource_set_path(nullptr, "a.msu", "f", "msu", (root / "gone").c_str()), 1);
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 0);
  EXPECT_EQ(Error(), "Folder not found");
  // With both packs switched off again, the value from before the first
  // pack comes back.
  ASSERT_EQ(P.feature_enable(nullptr, "a.msu", "f", 0), 1);
  ASSERT_EQ(P.feature_enable(nullptr, "b.msu", "f", 0), 1);
  // The saved value has to survive the change from one pack to the other: saved anew at each
  // commit, it would now be a pack's folder.
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << Error();
  ASSERT_NE(getenv("VORNAK_MSU1"), nullptr);
  EXPECT_EQ(std::string(getenv("VORNAK_MSU1")), "auto");
  // Later cases in this process would otherwise inherit the variable.
  unsetenv("VORNAK_MSU1");
}

TEST(Commit, DeclaredVariantReachesTheRegistry) {
  const fs::path root = FreshRoot();
  // Ending in "ab" makes the last byte 0xAB, which shows both the digit order and that all 32
  // bytes were decoded.
  const std::string src_sha = std::string(63, 'a') + "b", patched = std::string(64, 'c');
  const fs::path dir = Install(
      root, "var", "1.0",
      FeatureLines("f", "default_enabled = true\n") +
          "[[external_rom]]\nfeature = \"f\"\nid = \"src\"\nlabel = \"Source\"\nsha256 = \"" + src_sha + "\"\nrequired = false\n"
          "[[external_rom]]\nfeature = \"f\"\nid = \"src2\"\nlabel = \"Source\"\nrequired = false\n"
          "[[patch]]\nfeature = \"f\"\nid = \"pt\"\nfile = \"patches\\\\hack.bps\"\ntarget_sha256 = \"" + patched + "\"\n"
          "[[variant]]\nfeature = \"f\"\nid = \"hack\"\ndisplay_name = \"Hack\"\nmodule = \"main\"\nsource_rom = \"src\"\n"
          "patch = \"pt\"\nselector_group = \"mods\"\nselector_order = 3\nselector_wram = \"0x10=0x01\"\n"
          "boot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8\"\nboot_entry = 0x8000\n"
          "[[variant]]\nfeature = \"f\"\nid = \"plain\"\nmodule = \"main\"\nsource_rom = \"src2\"\n");
  // Init alone publishes the variants; no commit is needed.
  ASSERT_TRUE(Init(root)) << Error();
  ContentVariant *v = snes_variant_find("hack");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->display_name, "Hack");
  // The manifest names no save key, so the variant's id serves as one.
  EXPECT_STREQ(v->save_key, "hack");
  EXPECT_STREQ(v->group, "mods");
  EXPECT_EQ(v->order, 3);
  EXPECT_EQ(v->selector_gate, 1);
  EXPECT_EQ(v->gate_address, 0x10u);
  EXPECT_STREQ(v->package_id, "var");
  EXPECT_STREQ(v->source_rom_resource, "src");
  EXPECT_TRUE(v->source_digest_present);
  EXPECT_EQ(v->source_digest[31], 0xAB);
  // The manifest's backslash is turned into a slash and the file is placed under the package's own
  // folder.
  EXPECT_EQ(std::string(v->patch_file), (dir / "patches/hack.bps").string());
  EXPECT_TRUE(v->patched_digest_present);
  ASSERT_EQ(v->boot_policy.poke_count, 8u);
  EXPECT_EQ(v->boot_policy.pokes[7].address, 8u);
  EXPECT_EQ(v->boot_policy.entry_pc, 0x8000u);
  ContentVariant *plain = snes_variant_find("plain");
  ASSERT_NE(plain, nullptr);
  // src2 has no digest and this variant has no patch, so both flags stay off.
  EXPECT_FALSE(plain->source_digest_present);
  EXPECT_FALSE(plain->patched_digest_present);
}

TEST(Commit, BadHexDigitLeavesTheSourceFlagZero) {
  // The manifest reader refuses such a digest; the registry's decoder is
  // the second line of defence, so feed it a package record directly.
  Vornak::Runtime &rt = Vornak::state();
  // Packages left by earlier cases would otherwise be published again with this one.
  rt.packages.clear();
  Vornak::Package p;
  p.id = "raw";
  p.version = "1.0";
  p.features.push_back(Vornak::Feature{"f", "F", "", "General", false, false, {}});
  Vornak::Resource r;
  r.feature = "f";
  r.id = "src";
  // 62 + 2 gives the full 64 characters, so the length is right and only the very last digit is
  // bad.
  r.sha256 = std::string(62, 'a') + "ag";
  p.resources.push_back(r);
  Vornak::Variant v;
  v.feature = "f";
  v.id = "rawvar";
  v.module = "main";
  v.source_rom = "src";
  p.variants.push_back(v);
  rt.packages["raw"]["1.0"] = p;
  Vornak::publish_variants(rt);
  // The variant is still registered; only its digest is dropped.
  ContentVariant *cv = snes_variant_find("rawvar");
  ASSERT_NE(cv, nullptr);
  EXPECT_FALSE(cv->source_digest_present);
}
