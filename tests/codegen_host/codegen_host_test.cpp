// Project discovery and what the code-generation host attaches to the
// launcher's host configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codegen_host/codegen_fixture.h"
#include "launcher/deferred_rebuild.h"
#include "launcher/toolchain.h"

namespace {

// Serves as an address to compare: a test registers it and checks that this very pointer arrives
// in host.prepare_job.
int fake_prepare(const char *, char *, size_t, char *, size_t, LauncherProgressFn, LauncherPrepJob *) { return 1; }

// Compares raw bytes, padding included, so it notices a write to any field without naming it. The
// host passed in must itself have been cleared with memset, because padding left over from other
// initialisation could differ on its own.
bool all_zero(const LauncherHostConfig &host) {
  LauncherHostConfig zero;
  memset(&zero, 0, sizeof zero);
  return memcmp(&zero, &host, sizeof host) == 0;
}

CodegenHostConfig tiny_config() {
  CodegenHostConfig cfg{};
  cfg.display_name = "Tiny";
  cfg.cmake_target = "tinygame";
  cfg.exe_name = "tinygame";
  return cfg;
}

class CodegenHostTest : public CodegenTest {};

TEST_F(CodegenHostTest, WithoutAProjectTreeNothingIsAttached) {
  // Only the generator script is created here, without the recomp/bank00.cfg that make_project
  // also writes, so the folder named by the variable does not qualify as a project root.
  std::filesystem::create_directories(path("notaproject/vornak"));
  write_text(path("notaproject/vornak/vornak_cli.py"), "");
  setenv("VORNAK_PROJECT_ROOT", path("notaproject").c_str(), 1);
  CodegenHostConfig cfg = tiny_config();
  LauncherHostConfig host;
  memset(&host, 0, sizeof host);
  vornak_codegen_host_apply(&host, &cfg);
  EXPECT_TRUE(all_zero(host));
  EXPECT_FALSE(codegen::g_ready);
  // Without a project tree no sources count as missing, so the answer is 0 and not 1.
  EXPECT_EQ(vornak_codegen_host_sources_missing(&cfg), 0);

  // A description without a target or executable name is not applied at all.
  make_project(dir_);
  // A complete tree now exists in dir_, so the null exe_name is what must stop the apply.
  CodegenHostConfig incomplete = cfg;
  incomplete.exe_name = nullptr;
  vornak_codegen_host_apply(&host, &incomplete);
  EXPECT_TRUE(all_zero(host));
  EXPECT_EQ(vornak_codegen_host_sources_missing(&incomplete), 0);
}

TEST_F(CodegenHostTest, FoundAboveTheExecutableWithTheRebuildAttached) {
  make_project(path("proj"));
  std::filesystem::create_directories(path("proj/build/sub"));
  std::filesystem::create_directories(path("elsewhere"));
  // Moves the working directory out of proj, so the tree can only be found by climbing from the
  // executable: proj/build/sub, then proj/build, then proj.
  ASSERT_EQ(chdir(path("elsewhere").c_str()), 0);
  vornak_set_exe_path_override(path("proj/build/sub/brasswick").c_str());
  // Has to come before autowire, which is the call that places the registered job in the host.
  vornak_codegen_host_set_prepare_job(fake_prepare);

  LauncherHostConfig host;
  memset(&host, 0, sizeof host);
  testing::internal::CaptureStderr();
  vornak_codegen_host_autowire(&host, "Brasswick");
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_STREQ(codegen::g_project_root, path("proj").c_str());
  EXPECT_NE(err.find("vornak-codegen: project root " + path("proj") + "\n"), std::string::npos) << err;
  EXPECT_TRUE(codegen::g_ready);
  EXPECT_STREQ(codegen::g_display, "Brasswick");
  // Autowire receives just the display name and no target. The expected target is in lower case,
  // matching the executable's file name.
  EXPECT_STREQ(codegen::g_cmake_target, "brasswick");
  EXPECT_TRUE(codegen::g_cfg_roots);
  EXPECT_TRUE(codegen::g_has_funcs_h);
  EXPECT_STREQ(codegen::g_funcs_h, "recomp/funcs.h");
  // The build directory is build directly under the root, although the executable sits one level
  // deeper in build/sub.
  EXPECT_STREQ(codegen::g_build_dir, path("proj/build").c_str());
  // The running executable lies inside the build directory: it is the one
  // the build replaces.
  EXPECT_STREQ(codegen::g_exe_path, path("proj/build/sub/brasswick").c_str());

  EXPECT_EQ(host.codegen_offered, 1);
  EXPECT_EQ(host.generate_offered, 1);
  EXPECT_EQ(host.toolchain_step_offered, 1);
  EXPECT_EQ(host.prepare_job, &fake_prepare);
  EXPECT_EQ(host.rebuild_job, &host_rebuild_game);
  EXPECT_EQ(host.toolchain_ready, &host_toolchain_is_ready);
  EXPECT_EQ(host.ensure_toolchain, &host_ensure_toolchain_with_progress);
  EXPECT_EQ(host.toolchain_update_check, &host_toolchain_update_available);
  EXPECT_STREQ(host.generate_label, "Generate & rebuild…");
  EXPECT_STREQ(host.generate_step_label, "Generate C sources & rebuild");
  EXPECT_STREQ(host.prepare_busy_text, "Generating sources…");
  EXPECT_STREQ(host.prepare_done_text, "Sources ready — building…");
  EXPECT_STREQ(host.rebuild_busy_text, "Scheduling rebuild…");
  EXPECT_STREQ(host.rebuild_done_text, "Exiting to rebuild — a helper will finish the build…");
  EXPECT_EQ(host.rebuild_after_prepare, 1);
  EXPECT_EQ(host.relaunch_after_rebuild, 1);
  // make_project wrote the dispatch source and the fixture unset VORNAK_FORCE_SETUP, so neither
  // reason to force the setup applies.
  EXPECT_EQ(host.force_setup, 0);
  EXPECT_EQ(host.setup_requires_generate, 0);
}

TEST_F(CodegenHostTest, BadRootVariableIsIgnoredAndBuildVariableTakenUnchanged) {
  make_project(dir_);
  std::filesystem::create_directories(path("empty"));
  // The folder exists but holds neither script nor marker, so discovery passes over it and still
  // finds dir_.
  setenv("VORNAK_PROJECT_ROOT", path("empty").c_str(), 1);
  // The ".." and the space would reveal any normalising or splitting. The executable path is this
  // text as it stands, plus "/tinygame".
  setenv("VORNAK_BUILD_DIR", "out/../rel build", 1);
  CodegenHostConfig cfg = tiny_config();
  cfg.funcs_h = "";
  LauncherHostConfig host;
  memset(&host, 0, sizeof host);
  vornak_codegen_host_apply(&host, &cfg);
  EXPECT_STREQ(codegen::g_project_root, dir_.c_str());
  EXPECT_STREQ(codegen::g_build_dir, "out/../rel build");
  EXPECT_STREQ(codegen::g_exe_path, "out/../rel build/tinygame");
  EXPECT_FALSE(codegen::g_has_funcs_h);
  EXPECT_EQ(host.rebuild_job, &host_rebuild_game);

  // A build directory that cannot be formed leaves generation only.
  setenv("VORNAK_BUILD_DIR", std::string(1200, 'b').c_str(), 1);
  // Cleared again because the first apply attached a rebuild job, and a leftover pointer would be
  // mistaken for a result of the second apply.
  memset(&host, 0, sizeof host);
  vornak_codegen_host_apply(&host, &cfg);
  EXPECT_EQ(host.generate_offered, 1);
  // Generation stays on offer while the rebuild is withdrawn: no job, no automatic follow-up, and
  // texts that tell the user to rebuild by hand. The 1200-character name is dropped whole, so
  // g_build_dir ends empty instead of cut short.
  EXPECT_EQ(host.rebuild_job, nullptr);
  EXPECT_EQ(host.rebuild_after_prepare, 0);
  EXPECT_STREQ(host.generate_label, "Generate sources…");
  EXPECT_STREQ(host.prepare_done_text, "Sources generated. Rebuild manually, then relaunch.");
  EXPECT_STREQ(codegen::g_build_dir, "");
}

TEST_F(CodegenHostTest, ForcedSetupFollowsTheSourcesAndTheVariable) {
  // Missing sources force the setup whatever the variable says, as the row with "0" and no sources
  // shows. With sources present, "1", "yes" and even "no" force it, while "0" does not.
  const struct {
    const char *force;  // null: unset
    bool sources;
    int forced;
  } rows[] = {{nullptr, true, 0}, {"0", true, 0}, {"", true, 0},     {"1", true, 1},
              {"yes", true, 1},  {"no", true, 1}, {"0", false, 1}, {nullptr, false, 1}};
  make_project(dir_);
  CodegenHostConfig cfg = tiny_config();
  for (const auto &row : rows) {
    const std::string dispatch = path("src/gen/dispatch_v2.cpp");
    // File and variable outlast a row, so each row sets or removes both and does not depend on the
    // order of the table.
    if (row.sources)
      write_text(dispatch, "// dispatch\n");
    else
      std::filesystem::remove(dispatch);
    if (row.force)
      setenv("VORNAK_FORCE_SETUP", row.force, 1);
    else
      unsetenv("VORNAK_FORCE_SETUP");
    LauncherHostConfig host;
    memset(&host, 0, sizeof host);
    vornak_codegen_host_apply(&host, &cfg);
    const std::string label = std::string(row.force ? row.force : "(unset)") + (row.sources ? " sources" : " none");
    EXPECT_EQ(host.force_setup, row.forced) << label;
    EXPECT_EQ(host.setup_requires_generate, row.forced) << label;
    // This answer follows the file alone: the row with "1" and sources expects a forced setup but
    // still 0 missing.
    EXPECT_EQ(vornak_codegen_host_sources_missing(&cfg), row.sources ? 0 : 1) << label;
  }
}

}  // namespace
