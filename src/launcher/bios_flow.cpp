// The BIOS choice: request, confirmation, commit and roll-back; the Play
// prompt; the setup-wizard predicates and their blocker texts; finishing
// setup. The regeneration step hands over to the prepare and BIOS-prepare
// jobs (launcher_jobs.cpp).
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "host/host_paths.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_operations.h"

namespace {

const char kRetailBios[] =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";

bool disc_profile(const LauncherModel *m) { return m->profile && m->profile->disc_media; }
bool disc_rejected(const LauncherModel *m) {
  return disc_profile(m) && (m->disc_identity.verdict == 0 || m->disc_identity.verdict == 3);
}
bool has_prepare_job(const LauncherModel *m) { return m->prepare_job || m->prepare_job_simple; }
bool media_missing(const LauncherModel *m) { return !m->media_chosen || strcmp(m->size_label, "--") == 0; }

// Null or empty input gives an empty string, which the callers treat as the OpenBIOS choice.
void full_path(const char *path, char *out, size_t cap) {
  char full[1024];
  if (!path || !*path) return void(out[0] = '\0');
  safe_copy(out, cap, vornak_abspath(path, full, sizeof full) ? full : path);
}

// The caller must already have put the new path in settings.bios_path; this only ends the pending
// state, then refreshes and saves.
void commit_bios(LauncherModel *m) {
  m->bios_pending_path[0] = '\0';
  m->bios_change_pending = false;
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// Valid only while bios_change_pending is set, since bios_previous_path is otherwise stale or
// empty; callers test the flag first.
void roll_back_bios(LauncherModel *m) {
  safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_previous_path);
  m->bios_pending_path[0] = '\0';
  m->bios_change_pending = false;
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// Verifies a candidate into v; the host's answer, or -1 without a verifier.
int verify_candidate(const LauncherModel *m, const char *path, BiosVerdict *v) {
  // Works on the candidate path and leaves the model untouched, so a choice can be judged before
  // it replaces the current BIOS.
  memset(v, 0, sizeof *v);
  const LauncherHostConfig *h = m->host;
  if (h && h->bios_verify) return h->bios_verify(h->bios_verify_user, path, m->media_chosen ? m->media_path : "", v) != 0;
  if (h && h->bios_check) return h->bios_check(path, v) != 0;
  return -1;
}

// Shared by accept, the Play prompt's generate action and the wizard's
// regeneration: the BIOS-prepare job, else (with the toolchain ready) the
// prepare job for the chosen media, whose end commits or rolls back the
// pending BIOS; otherwise roll back and return to the wizard.
void regeneration_step(LauncherModel *m) {
  // With no code generation on offer nothing can prepare the BIOS, so a change accepted a moment
  // ago is undone at once.
  if (!m->codegen_offered) {
    if (m->bios_change_pending) roll_back_bios(m);
    m->job_from_setup = false;
    return;
  }
  bool from_setup = m->job_from_setup || m->setup_requires_generate;
  m->setup_shown = false;
  m->bios_confirm_requested = false;
  m->bios_play_prompt = false;
  // Tested before the toolchain and the media, because this job goes ahead without either check.
  if (m->host && m->host->bios_prepare_job && m->settings.bios_path[0]) return launcher_model_begin_bios_prepare(m);
  if (m->toolchain_step_offered) {
    // The callback can only raise the flag; once true, it is not lowered here by a later negative
    // answer.
    if (m->toolchain_ready && m->toolchain_ready()) m->toolchain_ready_flag = true;
    if (!m->toolchain_ready_flag) {
      if (from_setup) {
        // The wizard reopens at step 0 with a pending BIOS left in place, whereas outside the
        // wizard the change is rolled back.
        m->setup_shown = true;
        m->setup_step = 0;
        m->job_from_setup = false;
      } else if (m->bios_change_pending) {
        roll_back_bios(m);
      }
      return;
    }
  }
  if (m->media_chosen && has_prepare_job(m)) {
    lm_persist_setup_sidecars(m);
    return launcher_model_start_prepare_disc(m, m->media_path);
  }
  if (m->bios_change_pending) roll_back_bios(m);
  m->setup_shown = true;
  m->setup_step = 1;
  m->job_from_setup = false;
}

}  // namespace

// Sorts a choice into four outcomes: stored at once (no verifier, or no preparation needed),
// refused with a message, held for confirmation, or, inside the wizard, adopted provisionally with
// the old path kept for roll-back.
void launcher_model_request_bios_path(LauncherModel *m, const char *path) {
  if (!m) return;
  char candidate[512];
  full_path(path, candidate, sizeof candidate);
  const char *current = m->settings.bios_path;
  if (!current[0] && !candidate[0]) return;
  if (current[0] && candidate[0] && strcasecmp(current, candidate) == 0) return;
  BiosVerdict v;
  int answer = verify_candidate(m, candidate, &v);
  v.message[sizeof v.message - 1] = '\0';
  if (answer < 0) {
    safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, candidate);
    return commit_bios(m);
  }
  // A verifier that fails does not refuse the file. The verdict is replaced by one with
  // needs_preparation = 1, which passes the refusal test below and ends in the confirmation or
  // provisional path.
  if (answer == 0 && candidate[0]) {
    memset(&v, 0, sizeof v);
    safe_copy(v.message, sizeof v.message, "BIOS verification failed.");
    v.needs_preparation = 1;
  }
  // The settings keep the old path; only the message and the flag speak of the refused file, until
  // the next refresh resets both.
  if (candidate[0] && !v.verified && !v.needs_preparation) {
    safe_copy(m->bios_message, sizeof m->bios_message, v.message[0] ? v.message : "That file is not a usable BIOS.");
    m->bios_rejected = true;
    return;
  }
  // An empty candidate is committed whatever the verdict says, so going back to OpenBIOS needs no
  // confirmation.
  if (!v.needs_preparation || !candidate[0]) {
    safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, candidate);
    return commit_bios(m);
  }
  safe_copy(m->bios_pending_path, sizeof m->bios_pending_path, candidate);
  const char *message = v.message[0] ? v.message : kRetailBios;
  safe_copy(m->bios_message, sizeof m->bios_message, message);
  // Outside the wizard the settings stay unchanged until launcher_model_bios_confirm_accept copies
  // the pending path.
  if (!m->setup_shown) {
    m->bios_confirm_requested = true;
    return;
  }
  // Only the first pending change records the old path. Choosing B and then C while A was set
  // keeps A, so a roll-back returns to A and not to the unprepared B.
  if (!m->bios_change_pending) safe_copy(m->bios_previous_path, sizeof m->bios_previous_path, current);
  safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, candidate);
  m->bios_change_pending = true;
  launcher_model_refresh_bios_status(m);
  // The refresh rewrites bios_message, so the reason is put back if it came out empty.
  if (!m->bios_message[0]) safe_copy(m->bios_message, sizeof m->bios_message, message);
}

// The request had not touched settings.bios_path, so dropping the pending path and refreshing is
// enough to bring back the current BIOS's state and message.
void launcher_model_bios_confirm_cancel(LauncherModel *m) {
  if (!m) return;
  m->bios_confirm_requested = false;
  m->bios_pending_path[0] = '\0';
  if (m->job_from_setup) {
    m->job_from_setup = false;
    m->setup_shown = true;
  }
  launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_confirm_accept(LauncherModel *m) {
  if (!m || m->job_running) return;
  m->bios_confirm_requested = false;
  // The old path must be saved before the next line overwrites it, and the pending flag set before
  // regeneration_step, which rolls back only when it sees that flag.
  safe_copy(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
  safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_pending_path);
  m->bios_change_pending = true;
  launcher_model_refresh_bios_status(m);
  regeneration_step(m);
}

void launcher_model_bios_play_prompt(LauncherModel *m) {
  if (m) m->bios_play_prompt = true;
}
void launcher_model_bios_play_cancel(LauncherModel *m) {
  if (m) m->bios_play_prompt = false;
}
void launcher_model_bios_play_use_openbios(LauncherModel *m) {
  if (!m) return;
  m->bios_play_prompt = false;
  launcher_model_request_bios_path(m, "");
}
// Works on the BIOS already in the settings and marks no change as pending, so if no job can start
// there is nothing to undo unless an earlier change is still pending.
void launcher_model_bios_play_generate(LauncherModel *m) {
  if (!m || m->job_running) return;
  m->bios_play_prompt = false;
  regeneration_step(m);
}

bool launcher_model_bios_prepare_available(const LauncherModel *m) {
  return m && m->codegen_offered && m->host && m->host->bios_prepare_job;
}
// A null model, a missing host or an empty host text all give the default; the same holds for the
// note and the button below.
const char *launcher_model_bios_prepare_title(const LauncherModel *m) {
  const char *t = m && m->host ? m->host->bios_prepare_title : nullptr;
  return t && *t ? t : "Prepare this BIOS";
}
const char *launcher_model_bios_prepare_note(const LauncherModel *m) {
  const char *t = m && m->host ? m->host->bios_prepare_note : nullptr;
  return t && *t ? t
                 : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                   "this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}
const char *launcher_model_bios_prepare_button(const LauncherModel *m) {
  const char *t = m && m->host ? m->host->bios_prepare_button : nullptr;
  return t && *t ? t : "Prepare BIOS";
}

bool launcher_model_setup_media_confirm_only(const LauncherModel *m) {
  return m && m->codegen_offered && !m->setup_requires_generate && has_prepare_job(m);
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel *m) {
  return m && m->codegen_offered && m->bios_supported && m->settings.bios_path[0] && m->bios_needs_preparation;
}

// Null means either that nothing blocks or that no regeneration is needed, so callers must also
// ask launcher_model_setup_needs_bios_regen. The checks follow the order in which the user can
// clear them.
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m) {
  if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
  if (m->job_running) return "Wait for the current job to finish";
  // The BIOS-prepare job needs no disc, so the media checks below are skipped, matching the order
  // in regeneration_step.
  if (m->host && m->host->bios_prepare_job) return nullptr;
  if (!has_prepare_job(m)) return "Generate is unavailable (project/SDK not found)";
  if (media_missing(m)) return "Select a disc image first";
  // Applies to sets only: with disc_count 3 and 2 discs ready this blocks, while a single disc is
  // left to the checks around it.
  if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count)
    return "Locate every disc of the set first";
  if (disc_rejected(m)) return "Disc image not accepted";
  return nullptr;
}

bool launcher_model_can_start_bios_regen(const LauncherModel *m) {
  return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel *m) {
  if (!launcher_model_can_start_bios_regen(m)) return;
  // Set before the step so that a toolchain that is not ready leads back to the wizard.
  if (m->setup_shown) m->job_from_setup = true;
  if (!m->job_running) regeneration_step(m);
}

bool launcher_model_netplay_disc_ok(const LauncherModel *m) {
  if (!m || !m->netplay_available) return false;
  if (!disc_profile(m)) return true;
  // Stricter than launching, which refuses only verdicts 0 and 3: a disc with verdict 2 is not
  // rejected there but fails here.
  return m->media_chosen && m->disc_identity.verdict == 1 && m->disc_identity.tracks_consistent &&
         m->disc_identity.disc_id[0];
}

bool launcher_model_can_finish_setup(const LauncherModel *m) {
  if (!m || m->job_running || !m->media_chosen || !m->media_path[0]) return false;
  // Finishing remembers the media: a ROM that failed verification is not.
  if (launcher_model_media_unrecognised(m)) return false;
  if (m->bios_supported && !m->bios_usable) return false;
  if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count) return false;
  // When setup demands a generate, choosing valid media is not enough; a job must have set
  // job_built.
  if (m->setup_requires_generate && !m->job_built) return false;
  if (disc_profile(m)) {
    if (disc_rejected(m)) return false;
    // Inconsistent tracks hold up setup only where netplay is available.
    if (m->netplay_available && !m->disc_identity.tracks_consistent) return false;
  }
  return true;
}

void launcher_model_finish_setup(LauncherModel *m) {
  // Checked again here, so a call made while the conditions fail saves nothing and leaves the
  // wizard open.
  if (!launcher_model_can_finish_setup(m)) return;
  lm_persist_setup_sidecars(m);
  m->setup_shown = false;
  m->status_text[0] = m->error_text[0] = '\0';
}
