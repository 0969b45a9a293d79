// state.toml: the writer's exact bytes, values that need escapes surviving a
// save and a read, the reader's tolerance, a file that cannot be read, one
// that cannot be written (the commit goes on), and what a save writes while
// a temporary set is active.
#include "mods/mod_runtime_internal.h"
#include "mods_test_util.h"

using namespace modtest;

namespace {

const RecompLauncherCModProvider &P() { return *snes_mod_runtime_launcher_provider_c(); }

// Package "pkg" with features a (default on) and b, an integer option of
// b, a file resource of a and a shared resource of b.
void InstallPkg(const fs::path &root) {
  Install(root, "pkg", "1.0",
          FeatureLines("a", "default_enabled = true\n") + FeatureLines("b") +
              "[[option]]\nfeature = \"b\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
              "default = 3\n[[resource]]\nfeature = \"a\"\nid = \"rom\"\nlabel = \"ROM\"\nrequired = false\n"
              "[[resource]]\nfeature = \"b\"\nid = \"pack\"\nlabel = \"Pack\"\nshared_key = \"shared.pack\"\n"
              "required = false\n");
}

}  // namespace

TEST(StateFile, GoldenBytes) {
  const fs::path root = FreshRoot();
  InstallPkg(root);
  ASSERT_TRUE(Init(root)) << Error();
  ASSERT_EQ(P().feature_enable(nullptr, "pkg", "b", 1), 1);
  ASSERT_EQ(P().feature_set_option(nullptr, "pkg", "b", "level", "6"), 1);
  ASSERT_EQ(P().feature_resource_set_path(nullptr, "pkg", "a", "rom", "/roms/game.sfc"), 1);
  ASSERT_EQ(P().feature_resource_set_path(nullptr, "pkg", "b", "pack", "/packs/msu"), 1);
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << Error();
  EXPECT_EQ(ReadText(root / "state.toml"),
            "format_version = 1\n"
            "\n[[shared_resource]]\nid = \"shared.pack\"\npath = \"/packs/msu\"\n"
            "\n[[package]]\nid = \"pkg\"\nversion = \"1.0\"\n"
            "\n[[package]]\nid = \"vornak.diagnostics.coverage\"\nversion = \"1.0.0\"\n"
            "\n[[feature]]\npackage_id = \"pkg\"\nid = \"a\"\nenabled = true\n"
            "\n[[resource]]\npackage_id = \"pkg\"\nfeature_id = \"a\"\nid = \"rom\"\npath = \"/roms/game.sfc\"\n"
            "\n[[feature]]\npackage_id = \"pkg\"\nid = \"b\"\nenabled = true\n"
            "\n[feature.values]\nlevel = \"6\"\n"
            "\n[[feature]]\npackage_id = \"vornak.diagnostics.coverage\"\nid = \"capture\"\nenabled = false\n");
  EXPECT_FALSE(fs::exists(root / "state.toml.tmp"));
}

TEST(StateFile, EscapedValuesRoundTrip) {
  const fs::path root = FreshRoot();
  InstallPkg(root);
  const std::string path = "C:\\games\\\"odd\"\tname\nline.sfc";
  ASSERT_TRUE(Init(root)) << Error();
  ASSERT_EQ(P().feature_resource_set_path(nullptr, "pkg", "a", "rom", path.c_str()), 1);
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << Error();
  ASSERT_TRUE(Init(root)) << Error();
  char buffer[256];
  ASSERT_EQ(snes_mod_runtime_resource_path_c("pkg", "a", "rom", buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), path);
}

TEST(StateFile, ReaderTolerance) {
  const fs::path root = FreshRoot();
  InstallPkg(root);
  WriteText(root / "state.toml",
            "format_version = 99\r\n"
            "[feature.values]\r\nlevel = \"1\"\r\n"              // before any feature: ignored
            "[[package]]\r\nid = \"gone\"\r\nversion = \"2.0\"\r\n"  // not installed: kept
            "[[package]]\r\nid = \"pkg\"\r\nversion = \"9.9\"\r\n"   // stale version: kept
            "[[feature]]\r\npackage_id = \"pkg\"\r\nid = \"b\"\r\nenabled = true # on\r\n"
            "[extra]\r\nbogus line\r\n"                            // unknown header: table stays
            "enabled = maybe\r\n"                                  // bad value: dropped
            "[feature.values]\r\nlevel = 5\r\n"                    // unquoted: dropped
            "[[resource]]\r\npackage_id = \"pkg\"\r\nid = \"pack\"\r\npath = \"/p\"\r\n"
            "[[resource]]\r\npackage_id = \"pkg\"\r\nid = \"rom\"\r\npath = \"\"\r\n");
  ASSERT_TRUE(Init(root)) << Error();
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "b"), 1);
  char value[16];
  ASSERT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "b", "level", value, sizeof value), 1);
  EXPECT_STREQ(value, "3");
  Vornak::Runtime &rt = Vornak::state();
  EXPECT_EQ(Vornak::selected_package(rt, "pkg")->version, "1.0");
  EXPECT_EQ(rt.selection.at("pkg").features.at("b").resource_paths.at("pack"), "/p");
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << Error();
  const std::string saved = ReadText(root / "state.toml");
  EXPECT_NE(saved.find("[[package]]\nid = \"gone\"\nversion = \"2.0\"\n"), std::string::npos);
  EXPECT_NE(saved.find("[[package]]\nid = \"pkg\"\nversion = \"9.9\"\n"), std::string::npos);
  EXPECT_EQ(saved.find("id = \"rom\""), std::string::npos);  // empty path not written
}

TEST(StateFile, UnreadableStateAndBadIdentity) {
  const fs::path root = FreshRoot();
  fs::create_directories(root / "state.toml");
  EXPECT_TRUE(Init(root)) << Error();  // the defaults; the folder is kept (see UnreadableStateIsKept)
  fs::remove_all(root / "state.toml");
  EXPECT_FALSE(Init(root, std::string(kSha.size(), 'A')));
  EXPECT_EQ(Error(), "invalid SNES mod target identity");
}

// A state.toml that cannot be written costs only the saved choices: the
// commit goes through with the selection in memory, the failure is one
// line however many commits meet it, and a later good save is quiet.
TEST(StateFile, UnwritableStateStillCommits) {
  const fs::path root = FreshRoot();
  InstallPkg(root);
  ASSERT_TRUE(Init(root)) << Error();
  ASSERT_EQ(P().feature_enable(nullptr, "pkg", "b", 1), 1);
  // The mods folder turns into a file: no temporary can be created in it.
  const fs::path aside = root.string() + ".aside";
  fs::remove_all(aside);
  fs::rename(root, aside);
  WriteText(root, "not a folder");
  std::string message;
  EXPECT_FALSE(Vornak::save_state(Vornak::state(), &message));
  EXPECT_EQ(message, "cannot write mod state");
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << Error();
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << Error();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "mods: cannot write mod state (" + (root / "state.toml").string() +
                     ": Not a directory); the mod selection applies to this run only\n");
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "b"), 1);
  EXPECT_EQ(ReadText(root), "not a folder");

  fs::remove(root);
  fs::rename(aside, root);
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << Error();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(ReadText(root / "state.toml").find("id = \"b\"\nenabled = true\n"), std::string::npos);
  for (const auto &e : fs::directory_iterator(root)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST(StateFile, SaveDuringTemporarySetKeepsEarlierEnablesWithNewPaths) {
  const fs::path root = FreshRoot();
  InstallPkg(root);
  ASSERT_TRUE(Init(root)) << Error();
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);  // the first copy stays
  ASSERT_EQ(P().feature_enable(nullptr, "pkg", "a", 0), 1);
  ASSERT_EQ(P().feature_enable(nullptr, "pkg", "b", 1), 1);
  ASSERT_EQ(P().feature_set_option(nullptr, "pkg", "b", "level", "8"), 1);
  ASSERT_EQ(P().feature_resource_set_path(nullptr, "pkg", "a", "rom", "/new.sfc"), 1);
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << Error();
  const std::string saved = ReadText(root / "state.toml");
  EXPECT_NE(saved.find("id = \"a\"\nenabled = true\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("id = \"b\"\nenabled = false\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("level"), std::string::npos) << saved;
  EXPECT_NE(saved.find("path = \"/new.sfc\""), std::string::npos) << saved;
  snes_mod_runtime_end_temporary_c();
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "a"), 1);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "b"), 0);
  char path[64];
  ASSERT_EQ(snes_mod_runtime_resource_path_c("pkg", "a", "rom", path, sizeof path), 1);
  EXPECT_STREQ(path, "/new.sfc");
  // One character too short: 0 and an empty buffer.
  EXPECT_EQ(snes_mod_runtime_resource_path_c("pkg", "a", "rom", path, 8), 0);
  EXPECT_STREQ(path, "");
}
