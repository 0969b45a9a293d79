// The BIOS choice against a fake verifier, and the Play and setup predicates.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher_test_util.h"

namespace {

// Drives the launcher model's BIOS choice with a verifier that answers by file name, then checks
// the stored path, the messages and the files left on disk. The fixture creates the files and
// fills in a host description, and the model is built from that host before a test changes or
// queries it. All cases share this one global model, so each must initialise it first. Some cases
// go through the request calls, others write a setting directly and then refresh the status.
LauncherModel g_model;

// good.bin verifies, retail.bin needs preparation, bad.bin is refused with
// no message, broken.bin makes the verifier fail; "" is OpenBIOS.
int fake_verify(void *, const char *bios, const char *, BiosVerdict *v) {
  // Only the last path component counts, so a bare name and a full path get the same answer, and
  // an empty path gives an empty name. The comparison is case-sensitive.
  std::string name = std::filesystem::path(bios).filename().string();
  // Returning 0 means the check itself failed. A refusal is different: it returns 1 with neither
  // verdict flag set, which is what bad.bin gets.
  if (name == "broken.bin") return 0;
  if (name == "good.bin" || name.empty()) v->verified = 1;
  if (name == "retail.bin") v->needs_preparation = 1;
  return 1;
}

class BiosTest : public LauncherDirTest {
 protected:
  void SetUp() override {
    LauncherDirTest::SetUp();
    // The contents do not matter to fake_verify, which never opens the files.
    for (const char *f : {"good.bin", "retail.bin", "bad.bin", "broken.bin", "game.cue"}) write_text(f, "x");
    host = snes_host();
    host.console_name = "PLAYSTATION";
    host.bios_supported = 1;
    host.bios_verify = fake_verify;
  }
  // Reads host as it stands at the call, so a test that alters host, such as removing the
  // verifier, must do so before calling this.
  void start() { launcher_model_init(&g_model, nullptr, &host, "game.cue"); }
  LauncherHostConfig host;
};

TEST_F(BiosTest, WithoutBiosSupportNothingBlocksPlay) {
  LauncherHostConfig snes = snes_host();
  write_text("game.sfc", "rom");
  launcher_model_init(&g_model, nullptr, &snes, "game.sfc");
  // Writing the setting directly bypasses the request logic, so the refresh on the next line is
  // needed to bring the status up to date.
  strcpy(g_model.settings.bios_path, "/nowhere/bios.bin");
  launcher_model_refresh_bios_status(&g_model);
  EXPECT_TRUE(g_model.bios_usable);
  EXPECT_TRUE(launcher_model_can_launch(&g_model));
  EXPECT_FALSE(launcher_model_bios_blocks_play(&g_model));
  // With the BIOS out of the picture, a running job is still enough to prevent a launch.
  g_model.job_running = true;
  EXPECT_FALSE(launcher_model_can_launch(&g_model));
}

// The steps build on each other: good.bin is accepted first and becomes the path that every
// refused, cancelled or rolled-back choice must leave in place.
TEST_F(BiosTest, RequestsAndConfirmations) {
  start();
  EXPECT_TRUE(g_model.bios_usable);  // OpenBIOS verifies
  EXPECT_FALSE(std::filesystem::exists("bios.cfg"));

  // The bare name is stored as the full path, and bios.cfg holds that same path followed by a
  // newline.
  launcher_model_request_bios_path(&g_model, "good.bin");
  EXPECT_EQ(std::string(g_model.settings.bios_path), path("good.bin"));
  EXPECT_EQ(read_text("bios.cfg"), path("good.bin") + "\n");
  EXPECT_TRUE(launcher_model_can_launch(&g_model));

  // The same file in other letter case changes nothing.
  std::string upper = path("GOOD.BIN");
  launcher_model_request_bios_path(&g_model, upper.c_str());
  EXPECT_EQ(std::string(g_model.settings.bios_path), path("good.bin"));

  // The verifier gives no text for this file, so the message checked here comes from the model.
  launcher_model_request_bios_path(&g_model, "bad.bin");
  EXPECT_STREQ(g_model.bios_message, "That file is not a usable BIOS.");
  EXPECT_TRUE(g_model.bios_rejected);
  EXPECT_EQ(std::string(g_model.settings.bios_path), path("good.bin"));

  // A failed check asks for confirmation instead of refusing outright; cancelling must leave
  // good.bin both selected and usable.
  launcher_model_request_bios_path(&g_model, "broken.bin");
  EXPECT_TRUE(g_model.bios_confirm_requested);
  EXPECT_STREQ(g_model.bios_message, "BIOS verification failed.");
  launcher_model_bios_confirm_cancel(&g_model);
  EXPECT_FALSE(g_model.bios_confirm_requested);
  EXPECT_EQ(std::string(g_model.settings.bios_path), path("good.bin"));
  EXPECT_TRUE(g_model.bios_usable);

  // Accepting a retail BIOS without code generation rolls back.
  launcher_model_request_bios_path(&g_model, "retail.bin");
  EXPECT_STREQ(g_model.bios_message,
               "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
               "OpenBIOS).");
  launcher_model_bios_confirm_accept(&g_model);
  EXPECT_FALSE(g_model.bios_change_pending);
  EXPECT_EQ(std::string(g_model.settings.bios_path), path("good.bin"));

  // OpenBIOS: the path empties and bios.cfg goes.
  launcher_model_request_bios_path(&g_model, "");
  EXPECT_STREQ(g_model.settings.bios_path, "");
  EXPECT_FALSE(std::filesystem::exists("bios.cfg"));
  // Repeats the request with the path already empty and bios.cfg already gone, which must be
  // harmless.
  launcher_model_request_bios_path(&g_model, "");
  EXPECT_STREQ(g_model.settings.bios_path, "");
}

// With no verifier the model judges by itself: an empty path counts as OpenBIOS, and a named file
// that does not exist is unusable.
TEST_F(BiosTest, RuleWithoutVerifier) {
  host.bios_verify = nullptr;
  start();
  EXPECT_STREQ(g_model.bios_message, "Using OpenBIOS.");
  // Unlike a refused request, this call leaves the model on the missing file, which is the state
  // the Play checks below need.
  launcher_model_set_bios_path(&g_model, "missing.bin");
  EXPECT_FALSE(g_model.bios_usable);
  EXPECT_STREQ(g_model.bios_message, "BIOS file not found.");
  EXPECT_TRUE(launcher_model_bios_missing(&g_model));
  EXPECT_FALSE(launcher_model_can_launch(&g_model));
  EXPECT_TRUE(launcher_model_bios_blocks_play(&g_model));
}

// Walks through the blockers one at a time, each step changing the state left by the one before.
TEST_F(BiosTest, RegenerationBlockers) {
  host.codegen_offered = 1;
  start();
  strcpy(g_model.settings.bios_path, "retail.bin");
  launcher_model_refresh_bios_status(&g_model);
  ASSERT_TRUE(launcher_model_setup_needs_bios_regen(&g_model));
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&g_model), "Generate is unavailable (project/SDK not found)");
  // Having a job installed is what lifts the blocker: the same state reported "unavailable" just
  // before and gives null after.
  g_model.prepare_job = [](const char *, char *, size_t, char *, size_t, LauncherProgressFn, LauncherPrepJob *) {
    return 1;
  };
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(&g_model), nullptr);
  EXPECT_TRUE(launcher_model_can_start_bios_regen(&g_model));
  g_model.disc_identity.verdict = 3;
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&g_model), "Disc image not accepted");
  launcher_model_set_rom(&g_model, nullptr);
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&g_model), "Select a disc image first");
  // The disc is still unset here, so this also shows that a running job is reported ahead of a
  // missing disc.
  g_model.job_running = true;
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&g_model), "Wait for the current job to finish");
  EXPECT_STREQ(launcher_model_bios_prepare_button(&g_model), "Prepare BIOS");
}

TEST_F(BiosTest, FinishingSetupWritesTheSidecars) {
  start();
  EXPECT_TRUE(launcher_model_can_finish_setup(&g_model));
  g_model.setup_shown = true;
  launcher_model_finish_setup(&g_model);
  EXPECT_FALSE(g_model.setup_shown);
  // Both files hold the disc name as it was given to start(), not a full path as bios.cfg does.
  EXPECT_EQ(read_text("rom.cfg"), "game.cue\n");
  EXPECT_EQ(read_text("bin/disc.cfg"), "game.cue\n");
  g_model.disc_identity.verdict = 0;
  EXPECT_FALSE(launcher_model_can_finish_setup(&g_model));
}

}  // namespace
