// The optimisation and timing confirmations (their buttons call the model's
// accept and cancel, the accept starting the host's job on the worker), and
// the Credits page with its header button.
#include "ui_frames.h"

#include <chrono>
#include <thread>

#include "launcher/launcher_jobs.h"

namespace {

// A plain int is enough although the job runs on the worker: the test resets it before a request
// and reads it only after a cancel or once poll_until_idle has seen the job end.
int g_job_calls;

// Succeeds at once with a short result, so a case tests the way from the button to the job and not
// the job's work.
int fake_job(const char *, char *result, size_t result_capacity, char *, size_t, LauncherProgressFn, LauncherPrepJob *) {
  ++g_job_calls;
  snprintf(result, result_capacity, "game");
  return 1;
}

class LauncherModals : public UiFrames {
 protected:
  ImGuiWindow *root() { return window("##launcher"); }

  // The poll on this thread brings the model's job state up to date, so a bare sleep would not do.
  // 60000 rounds of 1 ms allow about a minute; the failed assertion then leaves only this helper,
  // not the calling test.
  void poll_until_idle() {
    for (int i = 0; i < 60000 && m_.job_running; i++) {
      launcher_model_poll_prepare_disc(&m_);
      if (m_.job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(m_.job_running);
  }
};

// The pointer to member lets one loop check the flag of either dialog.
struct ConfirmCase {
  const char *title, *accept;
  float accept_width;
  bool LauncherModel::*flag;
  void (*request)(LauncherModel *);
};

const ConfirmCase kConfirms[] = {
    {"Optimize FMV Playback?", "Start training", 160, &LauncherModel::pgo_confirm,
     launcher_model_request_pgo_optimize},
    {"Apply FMV Timing Opt?", "Generate & rebuild", 180, &LauncherModel::fmv_timing_confirm,
     launcher_model_request_fmv_timing_optimize},
};

TEST_F(LauncherModals, BuildConfirmationsCancelAndAccept) {
  host_.codegen_offered = 1;  // the model takes the host's jobs only with code generation
  host_.pgo_job = fake_job;
  host_.fmv_timing_job = fake_job;
  write_text(path("game.sfc"), std::string(0x20000, '\x5a'));  // the jobs work on the chosen media
  for (const ConfirmCase &c : kConfirms) {
    SCOPED_TRACE(c.title);
    init_model(path("game.sfc").c_str());
    g_job_calls = 0;
    c.request(&m_);
    ASSERT_TRUE(m_.*c.flag);
    frames(2);
    ImGuiWindow *modal = window(c.title);
    ASSERT_NE(modal, nullptr);
    ImRect cancel = item(modal, "Cancel");
    EXPECT_NEAR(cancel.GetWidth(), 100, 0.5f);
    EXPECT_NEAR(cancel.GetHeight(), 32, 0.5f);
    click(cancel.GetCenter());
    EXPECT_FALSE(m_.*c.flag);
    frames(2);
    EXPECT_EQ(window(c.title), nullptr);
    EXPECT_EQ(g_job_calls, 0);

    // Asking again after the cancel shows that a cancelled dialog can be reopened in the same
    // model.
    c.request(&m_);
    frames(2);
    ImRect accept = item(window(c.title), c.accept);
    EXPECT_NEAR(accept.GetWidth(), c.accept_width, 0.5f);
    EXPECT_NEAR(accept.GetHeight(), 32, 0.5f);
    click(accept.GetCenter());
    EXPECT_FALSE(m_.*c.flag);
    // fake_job returns almost at once, so this holds reliably only if job_running waits for a poll
    // instead of dropping when the worker finishes.
    EXPECT_TRUE(m_.job_running) << "the host's job started";
    poll_until_idle();
    EXPECT_EQ(g_job_calls, 1);
    frames(2);
    EXPECT_EQ(window(c.title), nullptr);
  }
}

TEST_F(LauncherModals, CreditsPageShowsTheTitlesTextOrTheFallback) {
  init_model();
  launcher_model_set_view(&m_, kViewCredits);
  frames(2);
  ASSERT_NE(window("credits_page"), nullptr);
  EXPECT_GT(item(root(), "< Back").GetWidth(), 0);

  // A fresh model leaves the Credits view, so the header row with its button is drawn again.
  init_model();
  m_.credits_text = "Programming: the port team";
  frames(2);
  ImRect credits = item(root(), "Credits");
  ASSERT_GT(credits.GetWidth(), 0) << "offered on the dashboard once there is a text";
  ImRect settings = item(root(), "Settings");
  EXPECT_NEAR(credits.Max.x, root()->ContentRegionRect.Max.x, 1.0f) << "last of the row, right-aligned";
  // Settings is the left neighbour, with a gap of 6 between the two buttons.
  EXPECT_NEAR(credits.Min.x - settings.Max.x, 6.0f, 0.5f);
  click(credits.GetCenter());
  EXPECT_EQ(m_.view, kViewCredits);
}

}  // namespace
