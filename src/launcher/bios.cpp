// BIOS state and the predicates that decide whether Play and the setup
// wizard may proceed. Consoles without a BIOS always count as usable.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "host/host_paths.h"
#include "launcher/launcher_model.h"

namespace {

const char kOpenBios[] = "Using OpenBIOS.";

// Only tests that the path can be opened for reading; the contents are never looked at.
bool opens(const char *p) {
  FILE *f = fopen(p, "rb");
  if (f) fclose(f);
  return f != nullptr;
}

// Asks the host's verifier; -1 when there is none, else its answer.
int ask_verifier(const LauncherModel *m, const char *path, BiosVerdict *v) {
  // Zeroed first, so a field the host's callback leaves alone reads as 0 or as an empty message.
  memset(v, 0, sizeof *v);
  const LauncherHostConfig *h = m->host;
  // bios_verify takes precedence over bios_check and also gets the media path, empty until media
  // is chosen. The "!= 0" folds every non-zero answer into 1, so a callback returning -1 is not
  // mistaken for "no verifier".
  if (h && h->bios_verify) return h->bios_verify(h->bios_verify_user, path, m->media_chosen ? m->media_path : "", v) != 0;
  if (h && h->bios_check) return h->bios_check(path, v) != 0;
  return -1;
}

bool disc_rejected(const LauncherModel *m) {
  return m->profile && m->profile->disc_media && (m->disc_identity.verdict == 0 || m->disc_identity.verdict == 3);
}

}  // namespace

// Recomputes the whole BIOS state from settings.bios_path. Every flag is cleared up front, so each
// early return leaves the unset ones false, and a rejection shown by an earlier request ends here.
void launcher_model_refresh_bios_status(LauncherModel *m) {
  if (!m) return;
  m->bios_usable = m->bios_notice = m->bios_needs_preparation = m->bios_built_in = m->bios_rejected = false;
  m->bios_message[0] = '\0';
  if (!m->bios_supported) {
    m->bios_usable = true;
    return;
  }
  const char *path = m->settings.bios_path;
  BiosVerdict v;
  int answer = ask_verifier(m, path, &v);
  if (answer < 0) {
    // Without a verifier the path alone decides: a named file must open, and an empty path means
    // OpenBIOS, which is usable.
    if (path[0]) {
      m->bios_usable = opens(path);
      if (!m->bios_usable) safe_copy(m->bios_message, sizeof m->bios_message, "BIOS file not found.");
    } else {
      m->bios_usable = true;
      safe_copy(m->bios_message, sizeof m->bios_message, kOpenBios);
    }
    return;
  }
  // The flags stay cleared here, so a failed verification is unusable even with an empty path.
  if (answer == 0) {
    safe_copy(m->bios_message, sizeof m->bios_message, "BIOS verification failed.");
    return;
  }
  v.message[sizeof v.message - 1] = '\0';
  m->bios_built_in = v.built_in != 0;
  // A built-in BIOS is usable even when the verdict does not mark it verified.
  m->bios_usable = m->bios_built_in || v.verified;
  m->bios_notice = v.notice != 0;
  m->bios_needs_preparation = path[0] && v.needs_preparation;
  safe_copy(m->bios_message, sizeof m->bios_message, v.message);
  bool hint = m->host && m->host->bios_missing_hint;
  if (!path[0] && !v.message[0] && m->bios_usable && !hint)
    safe_copy(m->bios_message, sizeof m->bios_message, kOpenBios);
}

bool launcher_model_bios_applies(const LauncherModel *m) { return m && m->bios_supported && !m->bios_built_in; }

bool launcher_model_bios_missing(const LauncherModel *m) {
  return launcher_model_bios_applies(m) && !m->bios_usable;
}

// True only when the BIOS is what stands in the way: with no media, a rejected disc, a running job
// or an empty BIOS path it returns false. It can be true while launcher_model_can_launch also is:
// a verdict with verified = 1 and needs_preparation = 1 gives a usable BIOS that still blocks
// here.
bool launcher_model_bios_blocks_play(const LauncherModel *m) {
  if (!m || !m->bios_supported || m->job_running || !m->media_chosen || strcmp(m->size_label, "--") == 0) return false;
  if (disc_rejected(m) || !m->settings.bios_path[0]) return false;
  if (m->bios_needs_preparation) return true;
  return !(m->host && m->host->bios_missing_hint) && !m->bios_usable;
}

bool launcher_model_can_launch(const LauncherModel *m) {
  if (!m || !m->media_chosen || strcmp(m->size_label, "--") == 0) return false;
  if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return false;
  // Disc titles are judged by the disc identity, all others by their digests.
  if (m->profile && m->profile->disc_media) {
    if (disc_rejected(m)) return false;
  } else if (!launcher_model_digests_pass(m)) {
    return false;
  }
  if (m->bios_supported && !m->bios_usable) return false;
  return !m->job_running;
}

void launcher_model_set_bios_path(LauncherModel *m, const char *path) {
  if (!m) return;
  char full[1024];
  // A path that cannot be made absolute is stored as given, and null becomes the empty path.
  const char *p = path && *path && vornak_abspath(path, full, sizeof full) ? full : (path ? path : "");
  safe_copy(m->settings.bios_path, sizeof m->settings.bios_path, p);
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}
