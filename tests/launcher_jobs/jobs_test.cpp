// The launcher's background jobs on the real worker thread with fake host
// callbacks: progress display, results by kind, chaining into the rebuild,
// relaunch, BIOS commit and roll-back through the regeneration step, the
// toolchain step, refused starts, thread failure, stale jobs of an earlier
// run and the end of a run while a job runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/launcher_test_util.h"
#include "launcher/system_profiles.h"

namespace {

LauncherModel g_model;

// A step counter the test raises and fake callbacks wait on.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  int step = 0;
  void open(int s) {
    std::lock_guard<std::mutex> g(lock);
    step = s;
    changed.notify_all();
  }
  void wait_for(int s) {
    std::unique_lock<std::mutex> g(lock);
    changed.wait(g, [&] { return step >= s; });
  }
};

// What the fake callbacks do and what they saw. Written by the test before a
// start and by the worker during a job; read after the poll took the result.
struct Fake {
  Gate gate;
  bool gated = false;
  int result = 1;
  std::string result_path;  // written into the result buffer
  std::string message;
  std::string input;        // what the last callback was given
  int calls = 0;
  int mode = -1;
  std::string zip;
  std::string rebuild_result;
  std::atomic<bool> finished{false};
};
Fake *g_fake;

void fill(char *result, size_t rc, char *message, size_t mc) {
  if (result) snprintf(result, rc, "%s", g_fake->result_path.c_str());
  snprintf(message, mc, "%s", g_fake->message.c_str());
}

int fake_job(const char *input, char *result, size_t rc, char *message, size_t mc, LauncherProgressFn progress,
             LauncherPrepJob *job) {
  g_fake->calls++;
  g_fake->input = input;
  if (g_fake->gated) {
    progress(job, 0.5f, "half way");
    g_fake->gate.wait_for(1);
    progress(job, -1, "still going");
    g_fake->gate.wait_for(2);
  }
  fill(result, rc, message, mc);
  g_fake->finished = true;
  return g_fake->result;
}

int fake_rebuild(const char *input, char *result, size_t rc, char *message, size_t mc, LauncherProgressFn,
                 LauncherPrepJob *) {
  g_fake->calls++;
  g_fake->input = input;
  snprintf(result, rc, "%s", g_fake->rebuild_result.c_str());
  message[0] = '\0';
  (void)mc;
  return 1;
}

int fake_ensure(int mode, const char *zip, char *message, size_t mc, LauncherProgressFn, LauncherPrepJob *) {
  g_fake->calls++;
  g_fake->mode = mode;
  g_fake->zip = zip ? zip : "(null)";
  fill(nullptr, 0, message, mc);
  return g_fake->result;
}

int fake_bios_prepare(const char *bios, char *message, size_t mc, LauncherProgressFn, LauncherPrepJob *) {
  g_fake->calls++;
  g_fake->input = bios;
  fill(nullptr, 0, message, mc);
  return g_fake->result;
}

// retail.bin needs preparation, anything else (and OpenBIOS) verifies.
int fake_verify(void *, const char *bios, const char *, BiosVerdict *v) {
  std::string name = std::filesystem::path(bios).filename().string();
  if (name == "retail.bin") {
    v->needs_preparation = 1;
  } else {
    v->verified = 1;
  }
  return 1;
}

class JobsTest : public LauncherDirTest {
 protected:
  void SetUp() override {
    LauncherDirTest::SetUp();
    g_fake = &fake_;
    launcher_jobs_fail_thread_start(false);
    write_text("game.sfc", "rom");
    write_text("prepared.sfc", "prepared rom");
    host = snes_host();
    host.codegen_offered = 1;
    host.prepare_job = fake_job;
  }
  void TearDown() override {
    fake_.gate.open(100);
    launcher_jobs_end_run();
    LauncherDirTest::TearDown();
  }
  void start(const char *rom = "game.sfc") {
    std::string full = rom ? path(rom) : "";
    launcher_model_init(&g_model, nullptr, &host, rom ? full.c_str() : nullptr);
  }

  // Polls like the frame loop until the job has ended (a minute at most of
  // 1 ms sleeps, which only a loaded machine comes near).
  void poll_until_idle() {
    for (int i = 0; i < 60000 && g_model.job_running; i++) {
      launcher_model_poll_prepare_disc(&g_model);
      if (g_model.job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(g_model.job_running);
  }
  void poll_until_status(const char *text) {
    for (int i = 0; i < 60000 && strcmp(g_model.status_text, text) != 0; i++) {
      launcher_model_poll_prepare_disc(&g_model);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_STREQ(g_model.status_text, text);
  }

  Fake fake_;
  LauncherHostConfig host;
};

TEST_F(JobsTest, ProgressKeepsTheLastFractionAndShowsTheLatestText) {
  fake_.gated = true;
  fake_.result_path = path("game.sfc");
  start();
  launcher_model_start_prepare_disc(&g_model, path("game.sfc").c_str());
  ASSERT_TRUE(g_model.job_running);
  EXPECT_STREQ(g_model.status_text, "Preparing disc image…");
  EXPECT_EQ(g_model.job_progress, -1.0f);

  poll_until_status("half way");
  EXPECT_FLOAT_EQ(g_model.job_progress, 0.5f);
  float spinner = g_model.job_spinner;
  EXPECT_GT(spinner, 0.0f);

  // Starting anything while the job runs changes nothing.
  host.rebuild_job = fake_rebuild;
  g_model.rebuild_job = fake_rebuild;
  launcher_model_start_rebuild(&g_model);
  launcher_model_start_prepare_disc(&g_model, path("prepared.sfc").c_str());
  EXPECT_EQ(g_model.media_path, path("game.sfc"));
  EXPECT_STREQ(g_model.status_text, "half way");

  fake_.gate.open(1);
  poll_until_status("still going");
  EXPECT_FLOAT_EQ(g_model.job_progress, 0.5f);  // -1 leaves the display as it was
  EXPECT_TRUE(g_model.job_running);

  fake_.gate.open(2);
  poll_until_idle();
  EXPECT_EQ(fake_.calls, 1);
  EXPECT_EQ(g_model.job_progress, -1.0f);
  EXPECT_STREQ(g_model.status_text, "Disc ready.");
  EXPECT_TRUE(g_model.job_built);
}

TEST_F(JobsTest, PrepareOutcomes) {
  struct Case {
    int result;
    const char *result_path;
    const char *message;
    const char *error;
  } cases[] = {
      {1, "", "", "Disc prepare failed."},            // success without a result counts as failure
      {1, "", "no output", "no output"},              // the callback's message wins
      {0, "/x.sfc", "generator broke", "generator broke"},
      {0, "", "", "Disc prepare failed."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    fake_.result = c.result;
    fake_.result_path = c.result_path;
    fake_.message = c.message;
    start();
    launcher_model_start_prepare_disc(&g_model, path("game.sfc").c_str());
    poll_until_idle();
    EXPECT_STREQ(g_model.error_text, c.error);
    EXPECT_STREQ(g_model.status_text, "");
    EXPECT_FALSE(g_model.job_built);
    EXPECT_EQ(g_model.media_path, path("game.sfc"));
  }
}

TEST_F(JobsTest, PrepareChainsIntoRebuildOnTheSamePollAndRelaunches) {
  host.rebuild_job = fake_rebuild;
  host.rebuild_after_prepare = 1;
  host.relaunch_after_rebuild = 1;
  fake_.result_path = path("prepared.sfc");
  fake_.rebuild_result = path("build/brasswick");
  start();
  launcher_model_start_prepare_disc(&g_model, path("game.sfc").c_str());
  // Poll until the prepare result is taken (the media changes).
  for (int i = 0; i < 60000 && g_model.media_path == path("game.sfc"); i++) {
    launcher_model_poll_prepare_disc(&g_model);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // That same poll selected the new image and started the rebuild.
  EXPECT_EQ(g_model.media_path, path("prepared.sfc"));
  EXPECT_TRUE(g_model.job_running);
  EXPECT_STREQ(g_model.status_text, "Building game…");
  EXPECT_EQ(g_model.job_progress, -1.0f);

  poll_until_idle();
  EXPECT_EQ(fake_.input, path("prepared.sfc"));  // the rebuild got the new media
  EXPECT_EQ(g_model.relaunch_path, path("build/brasswick"));
  EXPECT_STREQ(g_model.status_text, "Build complete — restarting…");
  EXPECT_EQ(g_model.action, kActionRelaunch);
  EXPECT_TRUE(g_model.job_built);
  EXPECT_STREQ(g_model.error_text, "");
}

TEST_F(JobsTest, BuildKindsReportTheirTexts) {
  struct Case {
    void (*start)(LauncherModel *);
    bool relaunch;
    int result;
    const char *status;
    const char *error;
  } cases[] = {
      {launcher_model_start_rebuild, false, 1, "Build complete.", ""},
      {launcher_model_start_rebuild, false, 0, "", "Rebuild failed."},
      {launcher_model_pgo_confirm_accept, true, 1, "FMV optimize complete — restarting…", ""},
      {launcher_model_pgo_confirm_accept, false, 0, "", "FMV optimize failed."},
      {launcher_model_fmv_timing_confirm_accept, false, 1, "FMV timing applied.", ""},
      {launcher_model_fmv_timing_confirm_accept, true, 1, "FMV timing applied — restarting…", ""},
      {launcher_model_fmv_timing_confirm_accept, false, 0, "", "FMV timing apply failed."},
  };
  host.rebuild_job = fake_job;
  host.pgo_job = fake_job;
  host.fmv_timing_job = fake_job;
  fake_.result_path = path("out/game");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status[0] ? c.status : c.error);
    host.relaunch_after_rebuild = c.relaunch;
    fake_.result = c.result;
    start();
    c.start(&g_model);
    ASSERT_TRUE(g_model.job_running);
    poll_until_idle();
    EXPECT_STREQ(g_model.status_text, c.status);
    EXPECT_STREQ(g_model.error_text, c.error);
    EXPECT_EQ(g_model.action, c.relaunch && c.result ? kActionRelaunch : kActionNone);
    EXPECT_EQ(g_model.relaunch_path, c.result ? path("out/game") : "");
  }
}

// What the closing window calls a job: the preparation of a cartridge
// console's media is named with its media noun, not as a disc; the
// code-generation host's prepare job is its source generation.
TEST(JobName, PreparationUsesTheConsolesMedia) {
  LauncherModel m{};
  m.job_kind = kJobPrepare;
  m.media_noun = "ROM";
  m.profile = launcher_profile_by_id("snes");
  EXPECT_STREQ(launcher_job_name(&m), "Preparing the ROM image");
  m.profile = launcher_profile_by_id("psx");
  EXPECT_STREQ(launcher_job_name(&m), "Preparing the disc image");
  m.generate_offered = true;  // the code-generation host's prepare job
  EXPECT_STREQ(launcher_job_name(&m), "The source generation");
  m.job_kind = kJobRebuild;
  EXPECT_STREQ(launcher_job_name(&m), "The rebuild");
}

TEST_F(JobsTest, RefusedStarts) {
  start();
  launcher_model_start_rebuild(&g_model);  // no rebuild job: nothing
  EXPECT_FALSE(g_model.job_running);
  EXPECT_STREQ(g_model.error_text, "");

  host.rebuild_job = fake_rebuild;
  host.pgo_job = fake_job;
  start(nullptr);
  launcher_model_start_rebuild(&g_model);
  EXPECT_STREQ(g_model.error_text, "Select a ROM before rebuilding.");
  launcher_model_request_pgo_optimize(&g_model);
  EXPECT_TRUE(g_model.pgo_confirm);
  launcher_model_pgo_confirm_accept(&g_model);
  EXPECT_FALSE(g_model.pgo_confirm);
  EXPECT_STREQ(g_model.error_text, "Select a disc image before optimizing FMV.");
  launcher_model_start_prepare_disc(&g_model, "");
  EXPECT_FALSE(g_model.job_running);
  EXPECT_EQ(fake_.calls, 0);
}

TEST_F(JobsTest, ThreadCreationFailure) {
  start();
  launcher_jobs_fail_thread_start(true);
  launcher_model_start_prepare_disc(&g_model, path("game.sfc").c_str());
  EXPECT_FALSE(g_model.job_running);
  EXPECT_STREQ(g_model.status_text, "");
  EXPECT_STREQ(g_model.error_text, "Failed to start prepare thread.");
  launcher_model_poll_prepare_disc(&g_model);
  EXPECT_STREQ(g_model.error_text, "Failed to start prepare thread.");

  // The next start works again.
  launcher_jobs_fail_thread_start(false);
  fake_.result_path = path("game.sfc");
  launcher_model_start_prepare_disc(&g_model, path("game.sfc").c_str());
  poll_until_idle();
  EXPECT_STREQ(g_model.status_text, "Disc ready.");
}

TEST_F(JobsTest, AStaleJobOfAnEarlierRunIsIgnored) {
  fake_.result_path = path("prepared.sfc");
  start();
  launcher_model_start_prepare_disc(&g_model, path("game.sfc").c_str());
  ASSERT_TRUE(g_model.job_running);
  launcher_jobs_end_run();  // the run ends: its worker has finished, its result is never taken
  EXPECT_TRUE(fake_.finished);

  // A new run whose model sits at the same address and believes a job runs.
  start();
  g_model.job_running = true;
  strcpy(g_model.status_text, "new run");
  for (int i = 0; i < 5; i++) launcher_model_poll_prepare_disc(&g_model);
  EXPECT_TRUE(g_model.job_running);
  EXPECT_STREQ(g_model.status_text, "new run");
  EXPECT_EQ(g_model.media_path, path("game.sfc"));
  EXPECT_FALSE(g_model.job_built);

  // Its own job runs and is taken as usual.
  g_model.job_running = false;
  fake_.result_path = path("game.sfc");
  launcher_model_start_prepare_disc(&g_model, path("game.sfc").c_str());
  poll_until_idle();
  EXPECT_STREQ(g_model.status_text, "Disc ready.");
}

TEST_F(JobsTest, EndOfRunWaitsForTheWorker) {
  fake_.gated = true;
  fake_.result_path = path("game.sfc");
  start();
  launcher_model_start_prepare_disc(&g_model, path("game.sfc").c_str());
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fake_.gate.open(2);
  });
  launcher_jobs_end_run();
  EXPECT_TRUE(fake_.finished);
  opener.join();
}

// The regeneration step on a console with a BIOS: accepting a BIOS that
// needs preparation starts the host's job; its end commits or rolls back.
class RegenerationTest : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    for (const char *f : {"good.bin", "retail.bin", "game.cue"}) write_text(f, "x");
    host.console_name = "PLAYSTATION";
    host.bios_supported = 1;
    host.bios_verify = fake_verify;
    fake_.result_path = path("game.cue");
  }
  void choose_retail() {
    launcher_model_init(&g_model, nullptr, &host, path("game.cue").c_str());
    launcher_model_request_bios_path(&g_model, "good.bin");
    launcher_model_request_bios_path(&g_model, "retail.bin");
    ASSERT_TRUE(g_model.bios_confirm_requested);
  }
};

TEST_F(RegenerationTest, FailedBiosPrepareRestoresThePreviousBios) {
  host.bios_prepare_job = fake_bios_prepare;
  fake_.result = 0;
  choose_retail();
  launcher_model_bios_confirm_accept(&g_model);
  ASSERT_TRUE(g_model.job_running);
  EXPECT_STREQ(g_model.job_title, "Prepare this BIOS");
  EXPECT_STREQ(g_model.status_text, "Compiling your BIOS for this build…");
  EXPECT_EQ(g_model.settings.bios_path, path("retail.bin"));
  poll_until_idle();
  EXPECT_EQ(fake_.input, path("retail.bin"));
  EXPECT_EQ(g_model.settings.bios_path, path("good.bin"));
  EXPECT_FALSE(g_model.bios_change_pending);
  EXPECT_STREQ(g_model.error_text, "BIOS prepare failed.");
  EXPECT_STREQ(g_model.job_title, "");
  EXPECT_EQ(read_text("bios.cfg"), path("good.bin") + "\n");
}

TEST_F(RegenerationTest, SuccessfulBiosPrepareCommits) {
  host.bios_prepare_job = fake_bios_prepare;
  choose_retail();
  launcher_model_bios_confirm_accept(&g_model);
  poll_until_idle();
  EXPECT_EQ(g_model.settings.bios_path, path("retail.bin"));
  EXPECT_FALSE(g_model.bios_change_pending);
  EXPECT_STREQ(g_model.status_text, "BIOS ready.");
  EXPECT_EQ(read_text("bios.cfg"), path("retail.bin") + "\n");
}

TEST_F(RegenerationTest, AcceptStartsThePrepareJobForTheMedia) {
  choose_retail();
  launcher_model_bios_confirm_accept(&g_model);
  ASSERT_TRUE(g_model.job_running);
  EXPECT_STREQ(g_model.status_text, "Preparing disc image…");
  poll_until_idle();
  EXPECT_EQ(fake_.input, path("game.cue"));
  EXPECT_EQ(g_model.settings.bios_path, path("retail.bin"));  // committed
  EXPECT_FALSE(g_model.bios_change_pending);
  EXPECT_TRUE(g_model.job_built);
}

TEST_F(RegenerationTest, FailedPrepareFromTheWizardRollsBackAndReopensIt) {
  fake_.result = 0;
  launcher_model_init(&g_model, nullptr, &host, path("game.cue").c_str());
  launcher_model_request_bios_path(&g_model, "good.bin");
  g_model.setup_shown = true;
  launcher_model_request_bios_path(&g_model, "retail.bin");  // applied tentatively inside the wizard
  ASSERT_TRUE(g_model.bios_change_pending);
  launcher_model_setup_start_bios_regen(&g_model);
  ASSERT_TRUE(g_model.job_running);
  EXPECT_FALSE(g_model.setup_shown);
  poll_until_idle();
  EXPECT_EQ(g_model.settings.bios_path, path("good.bin"));
  EXPECT_STREQ(g_model.error_text, "Disc prepare failed.");
  EXPECT_TRUE(g_model.setup_shown);
  EXPECT_EQ(g_model.setup_step, 1);
  EXPECT_FALSE(g_model.job_from_setup);
}

TEST_F(JobsTest, PlayGenerateStartsThePrepareJob) {
  fake_.result_path = path("game.sfc");
  start();
  g_model.bios_play_prompt = true;
  launcher_model_bios_play_generate(&g_model);
  EXPECT_FALSE(g_model.bios_play_prompt);
  ASSERT_TRUE(g_model.job_running);
  poll_until_idle();
  EXPECT_EQ(fake_.input, path("game.sfc"));
}

TEST_F(JobsTest, ToolchainStep) {
  host.toolchain_step_offered = 1;
  host.ensure_toolchain = fake_ensure;
  start();
  EXPECT_FALSE(launcher_model_can_advance_toolchain(&g_model));
  launcher_model_start_ensure_toolchain(&g_model);
  EXPECT_STREQ(g_model.error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");

  strcpy(g_model.toolchain_zip, "/tmp/pack.zip");
  EXPECT_TRUE(launcher_model_can_advance_toolchain(&g_model));
  fake_.result = 0;
  launcher_model_start_ensure_toolchain(&g_model);
  EXPECT_STREQ(g_model.job_title, "Installing build tools…");
  EXPECT_STREQ(g_model.status_text, "Installing toolchain from zip…");
  poll_until_idle();
  EXPECT_EQ(fake_.mode, 0);
  EXPECT_EQ(fake_.zip, "/tmp/pack.zip");
  EXPECT_STREQ(g_model.error_text, "Toolchain install failed.");
  EXPECT_STREQ(g_model.job_title, "");

  // An update with automatic download: mode 2, then ready.
  g_model.toolchain_ready_flag = true;
  g_model.update_available = true;
  g_model.toolchain_auto_download = true;
  g_model.setup_step = 0;
  fake_.result = 1;
  launcher_model_start_ensure_toolchain(&g_model);
  EXPECT_STREQ(g_model.job_title, "Updating build tools…");
  EXPECT_STREQ(g_model.status_text, "Downloading toolchain update…");
  poll_until_idle();
  EXPECT_EQ(fake_.mode, 2);
  EXPECT_EQ(fake_.zip, "(null)");
  EXPECT_STREQ(g_model.status_text, "Build tools ready — continue with the ROM.");
  EXPECT_TRUE(g_model.toolchain_ready_flag);
  EXPECT_FALSE(g_model.update_available);
  EXPECT_EQ(g_model.setup_step, 1);

  // Ready with nothing pending: the existing toolchain, no job.
  launcher_model_start_ensure_toolchain(&g_model);
  EXPECT_FALSE(g_model.job_running);
  EXPECT_STREQ(g_model.status_text, "Using the build tools found on this machine.");
  EXPECT_EQ(fake_.calls, 2);

  g_model.update_available = true;
  launcher_model_skip_toolchain_update(&g_model);
  EXPECT_TRUE(g_model.update_skipped);
  EXPECT_STREQ(g_model.status_text, "Keeping current toolchain — continue with the ROM.");
}

int g_ready_answer = 0;
int g_pack_answer = 0;
int fake_ready() { return g_ready_answer; }
int fake_pack_found() { return g_pack_answer; }

// A build without a toolchain download address: ticking automatic
// download starts no doomed job, Next asks for the tools again and says
// what to do while none are found; tools found on PATH are not called a
// portable toolchain.
TEST_F(JobsTest, ToolchainStepWithoutDownloadAddress) {
  host.toolchain_step_offered = 1;
  host.ensure_toolchain = fake_ensure;
  host.toolchain_ready = fake_ready;
  host.toolchain_pack_found = fake_pack_found;
  host.toolchain_download_missing = 1;
  g_ready_answer = 0, g_pack_answer = 0;
  start();
  g_model.setup_step = 0;
  g_model.toolchain_auto_download = true;
  EXPECT_TRUE(launcher_model_can_advance_toolchain(&g_model)) << "Next looks for the tools again";
  launcher_model_start_ensure_toolchain(&g_model);
  EXPECT_FALSE(g_model.job_running);
  EXPECT_EQ(fake_.calls, 0);
  EXPECT_EQ(g_model.setup_step, 0);
  EXPECT_STREQ(g_model.error_text,
               "Still no build tools found. Install the tools, or place the pack, as said above; then press Next "
               "again.");

  // A chosen zip still installs.
  strcpy(g_model.toolchain_zip, "/tmp/pack.zip");
  launcher_model_start_ensure_toolchain(&g_model);
  ASSERT_TRUE(g_model.job_running);
  poll_until_idle();
  EXPECT_EQ(fake_.mode, 0);
  g_model.toolchain_zip[0] = '\0';

  struct Case {
    int pack;
    const char *status;
  } cases[] = {{0, "Using the build tools found on PATH."}, {1, "Using existing portable toolchain."}};
  for (const Case &c : cases) {
    g_model.toolchain_ready_flag = false, g_model.setup_step = 0;
    g_ready_answer = 1, g_pack_answer = c.pack;
    launcher_model_start_ensure_toolchain(&g_model);
    EXPECT_FALSE(g_model.job_running);
    EXPECT_EQ(g_model.setup_step, 1);
    EXPECT_STREQ(g_model.status_text, c.status);
    EXPECT_STREQ(g_model.error_text, "");
  }
}

}  // namespace
