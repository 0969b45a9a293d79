// Background jobs: the one job record, its worker thread, the progress
// callback handed to host jobs, the start operations of every job kind and
// the per-frame poll. Start fills the record and creates the worker; the
// worker runs the copied host callback and sets done under the lock; the
// poll copies the outcome under the lock, joins the finished worker and
// applies the outcome to the model (texts, media, relaunch, follow-up job).
#include "launcher/launcher_jobs.h"

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/launcher_operations.h"

namespace {

constexpr float kSpinnerStep = 0.02f;

std::mutex g_prep_lock;
LauncherPrepJob g_prep_job;

// The worker of the current job. A finished worker is joined by the poll
// that takes its result, by the next start or by the end of the run; one
// still running at process exit is let go rather than aborting the exit.
struct Worker {
  std::thread thread;
  ~Worker() {
    if (thread.joinable()) thread.detach();
  }
};
Worker g_worker;

unsigned g_last_run;  // main thread only
bool g_fail_thread_start;

// What the poll takes out of a finished job.
struct JobOutcome {
  char result[512];
  char message[256];
  int kind;
  bool success;
};

const char *text_or(const char *text, const char *fallback) { return text && *text ? text : fallback; }
const LauncherHostConfig &host_of(const LauncherModel *m) {
  static const LauncherHostConfig kNone{};
  return m->host ? *m->host : kNone;
}

// --- Worker ---------------------------------------------------------------

// Runs the copied callback of the job's kind; 0 with a message when the
// kind has none.
int run_callback(LauncherPrepJob *job) {
  static const char *const kMissing[] = {"No prepare callback.",          "No rebuild callback.",
                                         "No toolchain ensure callback.", "No PGO optimize callback.",
                                         "No FMV timing optimize callback.", "No BIOS prepare callback."};
  int kind = job->kind < 0 || job->kind > kJobBiosPrepare ? kJobPrepare : job->kind;
  char *res = job->result, *msg = job->message;
  size_t rc = sizeof job->result, mc = sizeof job->message;
  switch (kind) {
    case kJobToolchain:
      if (job->ensure_fn)
        return job->ensure_fn(job->mode, job->argument[0] ? job->argument : nullptr, msg, mc, prep_progress_cb, job);
      break;
    case kJobBiosPrepare:
      if (job->bios_fn) return job->bios_fn(job->input, msg, mc, prep_progress_cb, job);
      break;
    case kJobPrepare:
      if (job->job_fn) return job->job_fn(job->input, res, rc, msg, mc, prep_progress_cb, job);
      if (job->simple_fn) return job->simple_fn(job->input, res, rc, msg, mc, nullptr, nullptr);
      break;
    default:
      if (job->job_fn) return job->job_fn(job->input, res, rc, msg, mc, prep_progress_cb, job);
      break;
  }
  safe_copy(msg, mc, kMissing[kind]);
  return 0;
}

void prep_thread_main(LauncherPrepJob *job) {
  job->result[0] = job->message[0] = '\0';
  job->success = 0;
  int ok = run_callback(job) != 0;
  job->result[sizeof job->result - 1] = '\0';
  job->message[sizeof job->message - 1] = '\0';
  if (ok && (job->kind == kJobToolchain || job->kind == kJobBiosPrepare)) safe_copy(job->result, sizeof job->result, "ok");
  std::lock_guard<std::mutex> g(g_prep_lock);
  job->success = ok;
  job->done = 1;
}

// True while a worker thread exists that has not finished; a finished one
// is joined here.
bool worker_active() {
  if (!g_worker.thread.joinable()) return false;
  {
    std::lock_guard<std::mutex> g(g_prep_lock);
    if (!g_prep_job.done) return true;
  }
  g_worker.thread.join();
  return false;
}

bool create_worker() {
  if (g_fail_thread_start) return false;
  try {
    g_worker.thread = std::thread(prep_thread_main, &g_prep_job);
  } catch (const std::system_error &) {
    return false;
  }
  return true;
}

// --- Starting -------------------------------------------------------------

bool job_busy(const LauncherModel *m) { return m->job_running || worker_active(); }

// Fills the record for the kind (with the model's callback of that kind),
// marks the model running and creates the worker. Only called when no job
// runs and no worker exists. A toolchain job's mode and zip are written
// before the worker can read them.
void start_job(LauncherModel *m, int kind, const char *input, const char *title, const char *status,
               int mode = 0, const char *argument = "") {
  memset(&g_prep_job, 0, sizeof g_prep_job);
  if (!m->job_run) m->job_run = ++g_last_run;
  LauncherPrepJob &job = g_prep_job;
  job.run = m->job_run;
  job.kind = kind;
  job.progress = -1;
  job.mode = mode;
  safe_copy(job.input, sizeof job.input, input);
  safe_copy(job.argument, sizeof job.argument, argument);
  switch (kind) {
    case kJobPrepare:
      job.job_fn = m->prepare_job;
      job.simple_fn = m->prepare_job_simple;
      break;
    case kJobRebuild: job.job_fn = m->rebuild_job; break;
    case kJobToolchain: job.ensure_fn = m->ensure_toolchain; break;
    case kJobPgo: job.job_fn = m->pgo_job; break;
    case kJobFmvTiming: job.job_fn = m->fmv_timing_job; break;
    case kJobBiosPrepare: job.bios_fn = host_of(m).bios_prepare_job; break;
  }
  m->job_running = true;
  m->job_kind = kind;
  m->job_spinner = 0;
  m->job_progress = -1;
  m->error_text[0] = '\0';
  safe_copy(m->job_title, sizeof m->job_title, title);
  safe_copy(m->status_text, sizeof m->status_text, status);
  if (create_worker()) return;
  job.run = 0;
  m->job_running = false;
  m->status_text[0] = '\0';
  safe_copy(m->error_text, sizeof m->error_text, "Failed to start prepare thread.");
}

void start_rebuild_job(LauncherModel *m) {
  start_job(m, kJobRebuild, m->media_path, "", text_or(m->rebuild_busy_text, "Building game…"));
}

// "<lead> — continue with ..." naming what the media steps ask for: the
// BIOS when the console uses one, and the disc or the profile's media noun.
void set_continue_status(LauncherModel *m, const char *lead) {
  const char *media = launcher_model_cartridge_media(m) ? text_or(m->media_noun, "ROM") : "disc";
  if (m->bios_supported)
    snprintf(m->status_text, sizeof m->status_text, "%s — continue with BIOS and %s.", lead, media);
  else
    snprintf(m->status_text, sizeof m->status_text, "%s — continue with the %s.", lead, media);
}

// The tools were found without a job: a portable pack, or (when the host
// says no pack exists) the tools on PATH.
void toolchain_existing(LauncherModel *m) {
  m->toolchain_ready_flag = true;
  bool from_path = m->host && m->host->toolchain_pack_found && !m->host->toolchain_pack_found();
  bool from_pack = m->host && m->host->toolchain_pack_found && !from_path;
  // Say where the tools come from only when the host knows.
  safe_copy(m->status_text, sizeof m->status_text,
            from_path   ? "Using the build tools found on PATH."
            : from_pack ? "Using existing portable toolchain."
                        : "Using the build tools found on this machine.");
  m->setup_step = 1;
  m->error_text[0] = '\0';
}

bool update_pending(const LauncherModel *m) { return m->update_available && !m->update_skipped; }

bool download_missing(const LauncherModel *m) { return m->host && m->host->toolchain_download_missing; }

// --- Applying a finished job ----------------------------------------------

void commit_pending_bios(LauncherModel *m) {
  if (!m->bios_change_pending) return;
  m->bios_change_pending = false;
  m->bios_pending_path[0] = '\0';
  lm_persist_setup_sidecars(m);
}

void roll_back_pending_bios(LauncherModel *m) {
  if (!m->bios_change_pending) return;
  safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_previous_path);
  m->bios_change_pending = false;
  m->bios_pending_path[0] = '\0';
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

void set_error(LauncherModel *m, const char *message, const char *fallback) {
  safe_copy(m->error_text, sizeof m->error_text, text_or(message, fallback));
}

void toolchain_finished(LauncherModel *m, const JobOutcome &o) {
  m->job_title[0] = '\0';
  if (!o.success) {
    m->status_text[0] = '\0';
    return set_error(m, o.message, "Toolchain install failed.");
  }
  m->toolchain_ready_flag = true;
  m->update_available = m->update_skipped = false;
  m->setup_step = 1;
  m->error_text[0] = '\0';
  set_continue_status(m, "Build tools ready");
}

void prepare_succeeded(LauncherModel *m, const JobOutcome &o) {
  launcher_model_set_rom(m, o.result);
  m->error_text[0] = '\0';
  // A closing launcher takes the prepared media but starts nothing new.
  if (m->rebuild_after_prepare && m->rebuild_job && !m->closing) return start_rebuild_job(m);
  commit_pending_bios(m);
  m->job_from_setup = false;
  m->job_built = true;
  safe_copy(m->status_text, sizeof m->status_text, text_or(m->prepare_done_text, "Disc ready."));
}

void build_succeeded(LauncherModel *m, const JobOutcome &o) {
  const LauncherHostConfig &h = host_of(m);
  safe_copy(m->relaunch_path, sizeof m->relaunch_path, o.result);
  commit_pending_bios(m);
  m->job_from_setup = false;
  lm_persist_setup_sidecars(m);
  m->job_built = true;
  const char *done, *restarting;
  if (o.kind == kJobPgo) {
    done = text_or(h.pgo_done_text, "FMV optimize complete.");
    restarting = "FMV optimize complete — restarting…";
  } else if (o.kind == kJobFmvTiming) {
    done = text_or(h.fmv_timing_done_text, "FMV timing applied.");
    restarting = "FMV timing applied — restarting…";
  } else {
    done = text_or(m->rebuild_done_text, "Build complete.");
    restarting = "Build complete — restarting…";
  }
  m->error_text[0] = '\0';
  // The window was closed while the build ran: the run ends as a quit.
  if (!m->relaunch_after_rebuild || m->closing) return void(safe_copy(m->status_text, sizeof m->status_text, done));
  safe_copy(m->status_text, sizeof m->status_text, restarting);
  m->action = kActionRelaunch;
}

void bios_prepare_succeeded(LauncherModel *m) {
  m->job_title[0] = '\0';
  commit_pending_bios(m);
  launcher_model_refresh_bios_status(m);
  m->error_text[0] = '\0';
  safe_copy(m->status_text, sizeof m->status_text, text_or(host_of(m).bios_prepare_done_text, "BIOS ready."));
}

void job_failed(LauncherModel *m, const JobOutcome &o) {
  static const char *const kFailed[] = {"Disc prepare failed.", "Rebuild failed.", "", "FMV optimize failed.",
                                        "FMV timing apply failed.", "BIOS prepare failed."};
  if (o.kind == kJobBiosPrepare) m->job_title[0] = '\0';
  roll_back_pending_bios(m);
  m->status_text[0] = '\0';
  set_error(m, o.message, kFailed[o.kind]);
}

// The wizard comes back after a job it started, or while the host still
// requires generation before setup can finish.
void reopen_wizard(LauncherModel *m) {
  if (m->job_from_setup || m->setup_requires_generate) {
    m->setup_shown = true;
    m->setup_step = 1;
  }
  m->job_from_setup = false;
}

void apply_outcome(LauncherModel *m, JobOutcome o) {
  if (o.kind < 0 || o.kind > kJobBiosPrepare) o.kind = kJobPrepare;
  if (o.kind == kJobToolchain) return toolchain_finished(m, o);
  bool needs_result = o.kind != kJobBiosPrepare;
  bool succeeded = o.success && (!needs_result || o.result[0]);
  if (succeeded && o.kind == kJobPrepare) return prepare_succeeded(m, o);
  if (succeeded && o.kind != kJobBiosPrepare) return build_succeeded(m, o);
  if (succeeded)
    bios_prepare_succeeded(m);
  else
    job_failed(m, o);
  reopen_wizard(m);
}

}  // namespace

void prep_progress_cb(LauncherPrepJob *job, float fraction, const char *text) {
  if (!job) return;
  std::lock_guard<std::mutex> g(g_prep_lock);
  job->progress = fraction;
  if (text && *text) safe_copy(job->progress_text, sizeof job->progress_text, text);
  job->updated = 1;
}

void launcher_jobs_fail_thread_start(bool fail) { g_fail_thread_start = fail; }

const char *launcher_job_name(const LauncherModel *m) {
  static const char *const kNames[] = {"", "The rebuild", "The build tools install",
                                       "FMV optimization", "FMV timing", "BIOS preparation"};
  const int kind = m && m->job_kind >= kJobPrepare && m->job_kind <= kJobBiosPrepare ? m->job_kind : kJobPrepare;
  if (kind != kJobPrepare) return kNames[kind];
  // The code-generation host's prepare job generates the game's sources.
  if (m && m->generate_offered) return "The source generation";
  // A cartridge console prepares its cartridge image (the media noun), not a disc.
  if (m && launcher_model_cartridge_media(m)) {
    static char name[96];
    snprintf(name, sizeof name, "Preparing the %s image", text_or(m->media_noun, "ROM"));
    return name;
  }
  return "Preparing the disc image";
}

void launcher_jobs_end_run(void) {
  if (g_worker.thread.joinable()) g_worker.thread.join();
}

// --- Start operations -----------------------------------------------------

void launcher_model_start_prepare_disc(LauncherModel *m, const char *path) {
  if (!m || job_busy(m)) return;
  if (!m->prepare_job && !m->prepare_job_simple) return;
  if (!path || !*path) return;
  char input[512];
  safe_copy(input, sizeof input, path);
  if (!m->media_path[0] || strcmp(m->media_path, input) != 0) launcher_model_set_rom(m, input);
  lm_persist_setup_sidecars(m);
  start_job(m, kJobPrepare, input, "", text_or(m->prepare_busy_text, "Preparing disc image…"));
}

void launcher_model_start_rebuild(LauncherModel *m) {
  if (!m || job_busy(m) || !m->rebuild_job) return;
  if (!m->media_chosen) return set_error(m, nullptr, "Select a ROM before rebuilding.");
  start_rebuild_job(m);
}

void launcher_model_begin_bios_prepare(LauncherModel *m) {
  if (!m || job_busy(m)) return;
  const LauncherHostConfig &h = host_of(m);
  if (!h.bios_prepare_job || !m->settings.bios_path[0]) return;
  start_job(m, kJobBiosPrepare, m->settings.bios_path, text_or(h.bios_prepare_title, "Prepare this BIOS"),
            text_or(h.bios_prepare_busy_text, "Compiling your BIOS for this build…"));
}

void launcher_model_request_pgo_optimize(LauncherModel *m) {
  if (m && !m->job_running && m->pgo_job) m->pgo_confirm = true;
}
void launcher_model_pgo_confirm_cancel(LauncherModel *m) {
  if (m) m->pgo_confirm = false;
}
void launcher_model_pgo_confirm_accept(LauncherModel *m) {
  if (!m || job_busy(m) || !m->pgo_job) return;
  m->pgo_confirm = false;
  if (!m->media_chosen) return set_error(m, nullptr, "Select a disc image before optimizing FMV.");
  start_job(m, kJobPgo, m->media_path, "Optimize FMV Playback",
            text_or(host_of(m).pgo_busy_text, "Optimizing FMV (instrument → train → rebuild)…"));
}

void launcher_model_request_fmv_timing_optimize(LauncherModel *m) {
  if (m && !m->job_running && m->fmv_timing_job) m->fmv_timing_confirm = true;
}
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m) {
  if (m) m->fmv_timing_confirm = false;
}
void launcher_model_fmv_timing_confirm_accept(LauncherModel *m) {
  if (!m || job_busy(m) || !m->fmv_timing_job) return;
  m->fmv_timing_confirm = false;
  if (!m->media_chosen) return set_error(m, nullptr, "Select a disc image before applying FMV timing.");
  start_job(m, kJobFmvTiming, m->media_path, "Apply FMV Timing Opt",
            text_or(host_of(m).fmv_timing_busy_text, "Regenerating sources and rebuilding…"));
}

// --- Toolchain step ---------------------------------------------------------

void launcher_model_start_ensure_toolchain(LauncherModel *m) {
  if (!m || job_busy(m)) return;
  if (!m->toolchain_step_offered) {
    m->toolchain_ready_flag = true;
    m->setup_step = 1;
    return;
  }
  bool pending = update_pending(m);
  if (!pending && m->toolchain_ready_flag) return toolchain_existing(m);
  if (!m->toolchain_ready_flag && m->toolchain_ready && m->toolchain_ready() && !pending)
    return toolchain_existing(m);
  if (!m->ensure_toolchain) return set_error(m, nullptr, "Toolchain install is not available in this build.");
  const char *title = pending ? "Updating build tools…" : "Installing build tools…";
  int mode;
  const char *status;
  if (m->toolchain_auto_download && !download_missing(m)) {
    mode = pending ? 2 : 1;
    status = pending ? "Downloading toolchain update…" : "Downloading portable cmake/clang…";
  } else if (m->toolchain_zip[0]) {
    mode = 0;
    status = "Installing toolchain from zip…";
  } else if (download_missing(m)) {
    // Nothing to download: the tools were asked for again above.
    return set_error(m, nullptr,
                     "Still no build tools found. Install the tools, or place the pack, as said above; then press "
                     "Next again.");
  } else {
    return set_error(m, nullptr, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  }
  start_job(m, kJobToolchain, "", title, status, mode, mode == 0 ? m->toolchain_zip : "");
}

void launcher_model_skip_toolchain_update(LauncherModel *m) {
  if (!m || !m->toolchain_step_offered || !m->toolchain_ready_flag || !m->update_available) return;
  m->update_skipped = true;
  set_continue_status(m, "Keeping current toolchain");
  m->setup_step = 1;
  m->error_text[0] = '\0';
}

bool launcher_model_can_advance_toolchain(const LauncherModel *m) {
  if (!m || !m->toolchain_step_offered) return true;
  if (m->job_running) return false;
  if (!update_pending(m) && m->toolchain_ready_flag) return true;
  // Without a download address, Next looks for the tools again.
  if (download_missing(m)) return true;
  return m->toolchain_auto_download || m->toolchain_zip[0];
}

// --- Poll -------------------------------------------------------------------

void launcher_model_step_spinner(LauncherModel *m) {
  m->job_spinner += kSpinnerStep;
  if (m->job_spinner > 1.0f) m->job_spinner = 0;
}

void launcher_model_poll_prepare_disc(LauncherModel *m) {
  if (!m || !m->job_running) return;
  launcher_model_step_spinner(m);
  JobOutcome o;
  {
    std::lock_guard<std::mutex> g(g_prep_lock);
    LauncherPrepJob &job = g_prep_job;
    if (!m->job_run || job.run != m->job_run) return;
    if (job.updated) {
      if (job.progress >= 0) m->job_progress = job.progress;
      if (job.progress_text[0]) safe_copy(m->status_text, sizeof m->status_text, job.progress_text);
      job.updated = 0;
    }
    if (!job.done) return;
    safe_copy(o.result, sizeof o.result, job.result);
    safe_copy(o.message, sizeof o.message, job.message);
    o.kind = job.kind;
    o.success = job.success != 0;
    job.run = 0;
  }
  if (g_worker.thread.joinable()) g_worker.thread.join();
  m->job_running = false;
  m->job_progress = -1;
  apply_outcome(m, o);
}
