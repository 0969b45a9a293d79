// Background jobs: one long host job at a time (prepare, rebuild, toolchain,
// the two optimisation builds, BIOS prepare) runs on a worker thread while
// the launcher keeps drawing; the main thread polls it every frame and turns
// a finished job into model state, texts and follow-up actions.
//
// A job belongs to the launcher run that started it through the model's
// generation id (`LauncherModel::job_run`), never through the model's
// address: a later run whose model lands at the same address does not take
// an earlier run's result. The host callback of the job's kind is copied
// into the job record at start, so the worker never reads a model.
#pragma once
#include <cstddef>

#include "launcher/launcher_model.h"

enum LauncherJobKind {
  kJobPrepare = 0,
  kJobRebuild = 1,
  kJobToolchain = 2,
  kJobPgo = 3,
  kJobFmvTiming = 4,
  kJobBiosPrepare = 5,
};

// The one job record. The main thread writes it only while no worker
// exists; the worker fills result, message and success, and reports through
// prep_progress_cb. progress, progress_text, updated and done are read and
// written under the job lock; done is set last, under the lock, so that what
// the worker wrote before is visible to the poll that sees it.
struct LauncherPrepJob {
  unsigned run;  // generation id of the owning run; 0 once its result was taken
  char input[512];
  char result[512];
  char message[256];
  char progress_text[256];
  char argument[512];  // toolchain: the chosen zip, empty for none
  float progress;      // -1 indeterminate
  int kind;
  int mode;  // toolchain: 0 install from the zip, 1 download and install, 2 download an update
  int success;
  int done;
  int updated;
  // The host callback of the kind, copied at start.
  LauncherJobFn job_fn;      // kinds 0 (prepare), 1, 3, 4
  LauncherJobFn simple_fn;   // kind 0 without progress reports
  int (*ensure_fn)(int mode, const char *zip, char *message, size_t capacity, LauncherProgressFn progress,
                   LauncherPrepJob *job);
  int (*bios_fn)(const char *bios_path, char *message, size_t capacity, LauncherProgressFn progress,
                 LauncherPrepJob *job);
};

// The progress callback handed to host jobs: under the job lock, progress =
// fraction (-1 keeps the display indeterminate), a non-empty text replaces
// the progress text, and the change is flagged for the next poll. A null job
// is ignored.
void prep_progress_cb(LauncherPrepJob *job, float fraction, const char *text);

// Starting jobs; each does nothing for a null model or while a job runs.
void launcher_model_start_prepare_disc(LauncherModel *m, const char *path);
void launcher_model_start_rebuild(LauncherModel *m);
void launcher_model_begin_bios_prepare(LauncherModel *m);
void launcher_model_request_pgo_optimize(LauncherModel *m);
void launcher_model_pgo_confirm_accept(LauncherModel *m);
void launcher_model_pgo_confirm_cancel(LauncherModel *m);
void launcher_model_request_fmv_timing_optimize(LauncherModel *m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel *m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m);

// The setup wizard's toolchain step.
void launcher_model_start_ensure_toolchain(LauncherModel *m);
void launcher_model_skip_toolchain_update(LauncherModel *m);
bool launcher_model_can_advance_toolchain(const LauncherModel *m);

// One frame of the progress spinner (0..1, back to 0 past 1).
void launcher_model_step_spinner(LauncherModel *m);
// The per-frame poll: spinner, progress and, once the worker is done, the
// result applied to the model (possibly starting the rebuild at once).
void launcher_model_poll_prepare_disc(LauncherModel *m);

// The end of a launcher run: waits for a job that still runs, so no worker
// outlives the run that started it. Its result is left unclaimed.
void launcher_jobs_end_run(void);

// What the closing window calls the model's job while it finishes; the
// preparation job is the source generation of the code-generation host,
// else named with the console's media noun.
const char *launcher_job_name(const LauncherModel *m);

// Tests: while set, creating the worker thread fails as if the system had
// refused it.
void launcher_jobs_fail_thread_start(bool fail);
