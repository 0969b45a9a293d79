// The setup wizard's toolchain step: install the portable cmake/clang pack
// (download it, or pick an offline zip) or, when the update check found a
// newer pack, update it or keep the installed one for this session.
#include <imgui.h>

#include <cstdio>
#include <string>

#include "launcher/launcher_host_config.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/toolchain.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_setup_wizard.h"
#include "launcher/ui/launcher_setup_wizard_steps.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// This build has no download address: nothing can be downloaded.
bool download_missing(const LauncherModel *m) { return m->host && m->host->toolchain_download_missing; }

// An update was found and not skipped.
bool update_mode(const LauncherModel *m) { return m->update_available && !m->update_skipped; }

void draw_intro(const LauncherModel *m, const LauncherTheme &t, bool update) {
  ImGui::TextColored(t.accent, "%s", launcher_i18n_text(update ? "Toolchain update" : "Build tools"));
  char text[512];
  snprintf(text, sizeof text,
           launcher_i18n_text(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep "
                                       "your current install for this session, or install from an offline zip."
                                     : "%s builds game sources on your machine. Install the portable cmake/clang "
                                       "pack (cmake-clang-v1), or provide a matching zip for offline setup."),
           setup_game_title(m));
  setup_wrapped(t.text_muted, text);
  setup_gap(12);
  ImGui::TextUnformatted(launcher_i18n_text("1. Portable toolchain"));
  // Without a download address the notice below says what to do instead.
  if (download_missing(m)) return;
  setup_wrapped(t.text_muted,
                launcher_i18n_text("Automatic download pulls the latest cmake-clang-v1 release and caches it for "
                                   "reuse across titles (no per-game version pin). Uncheck to browse a local zip "
                                   "instead (for offline machines, grab a release asset from the repo below)."));
}

void draw_versions(const LauncherModel *m, const LauncherTheme &t, bool update) {
  if (!update && !m->installed_version[0] && !m->latest_version[0]) return;
  setup_gap(4);
  const char *none = "\xE2\x80\x94";
  ImGui::TextColored(update ? t.warning : t.success, launcher_i18n_text("Installed: %s   Latest: %s"),
                     m->installed_version[0] ? m->installed_version : none,
                     m->latest_version[0] ? m->latest_version : none);
}

void draw_source_link(const LauncherTheme &t) {
  setup_gap(4);
  ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text("Source / manual download:"));
  ImGui::SameLine();
  setup_link(toolchain_repo_name().c_str(), toolchain_repo_url());
}

void request_zip(LauncherModel *m) {
  PickRequest r;
  r.kind = kPickOpenFile;
  r.title = "Select cmake-clang-v1 toolchain zip";
  r.patterns = {"*.zip"};
  r.filter_label = "Toolchain zip archives";
  if (m->toolchain_zip[0]) r.initial_path = m->toolchain_zip;
  r.embedded = true;
  r.on_done = setup_zip_done(m);
  ui_pick(m, std::move(r));
}

// Shown while automatic download is off: the offline zip and its state.
void draw_zip_section(LauncherModel *m, const LauncherTheme &t) {
  const std::string repo = toolchain_repo_name();
  setup_gap(8);
  ImGui::TextUnformatted(launcher_i18n_text("Toolchain zip"));
  char text[256];
  snprintf(text, sizeof text,
           launcher_i18n_text("Select a cmake-clang-v1-*.zip release asset downloaded from the %s releases."),
           repo.c_str());
  setup_wrapped(t.text_muted, text);
  snprintf(text, sizeof text, launcher_i18n_text("Open %s releases"), repo.c_str());
  setup_link(text, toolchain_releases_url());
  setup_gap(4);
  bool chosen = m->toolchain_zip[0] != '\0';
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(chosen ? t.success : t.warning, "%s", launcher_i18n_text(chosen ? "OK" : "Needed"));
  ImGui::SameLine();
  char shown[512];
  elide_left(chosen ? m->toolchain_zip : launcher_i18n_text("(none selected)"), 320, shown, sizeof shown);
  ImGui::TextColored(chosen ? t.text : t.text_muted, "%s", shown);
  ImGui::SameLine();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  if (ImGui::Button(launcher_i18n_text("Browse zip\xE2\x80\xA6##tc"), ImVec2(128, 32))) request_zip(m);
  ImGui::PopStyleVar();
}

// Next (or Update) and, in update mode, Skip; true when a job started.
bool draw_buttons(LauncherModel *m, SetupButtonRow &row, bool update) {
  setup_gap(14);
  row.next();
  ImGui::BeginDisabled(!launcher_model_can_advance_toolchain(m));
  bool next = ImGui::Button(launcher_i18n_text(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34));
  ImGui::EndDisabled();
  if (!launcher_model_can_advance_toolchain(m))
    item_tooltip(launcher_i18n_text("Enable automatic download or select a toolchain zip"), true);
  if (next) {
    launcher_model_start_ensure_toolchain(m);
    if (m->job_running) {
      ImGui::CloseCurrentPopup();
      return true;
    }
  }
  if (!update) return false;
  row.next();
  if (ImGui::Button(launcher_i18n_text("Skip for now##tc_skip"), ImVec2(140, 34)))
    launcher_model_skip_toolchain_update(m);
  item_tooltip(launcher_i18n_text("Keep the installed toolchain for this session."));
  return false;
}

// Why nothing is downloaded and what the player can do instead.
void draw_no_download_notice(const LauncherModel *m, const LauncherTheme &t) {
  const char *where =
      m->toolchain_dir[0] ? m->toolchain_dir : launcher_i18n_text("the folder QUENTH_TOOLCHAIN_DIR names");
  char text[768];
  snprintf(text, sizeof text,
           launcher_i18n_text("This build cannot download the toolchain: it was built without a download address. "
                              "Install cmake, ninja, python3 and a C/C++ compiler with your system's packages, or "
                              "place a cmake-clang-v1 pack in %s (or pick its zip below), then press Next."),
           where);
  setup_gap(4);
  setup_wrapped(t.warning, text);
}

// The automatic-download box; true when it was just switched on. Without a
// download address it stays off and cannot be ticked.
bool draw_download_checkbox(LauncherModel *m, bool update) {
  const char *label = update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc";
  if (!download_missing(m)) return ImGui::Checkbox(launcher_i18n_text(label), &m->toolchain_auto_download) &&
                                   m->toolchain_auto_download;
  m->toolchain_auto_download = false;
  bool off = false;
  ImGui::BeginDisabled();
  ImGui::Checkbox(launcher_i18n_text(label), &off);
  ImGui::EndDisabled();
  item_tooltip(launcher_i18n_text("This build has no toolchain download address."), true);
  return false;
}

}  // namespace

bool draw_setup_toolchain_step(LauncherModel *m, const LauncherTheme &t, SetupButtonRow &row) {
  bool update = update_mode(m);
  draw_intro(m, t, update);
  draw_versions(m, t, update);
  draw_source_link(t);
  setup_gap(6);
  // Switching the download on clears what the zip path said; an error of
  // the download itself stays, so a Next that could not start says why.
  if (draw_download_checkbox(m, update)) m->error_text[0] = '\0';
  if (download_missing(m)) draw_no_download_notice(m, t);
  if (!m->toolchain_auto_download) draw_zip_section(m, t);
  setup_status_lines(m, t);
  return draw_buttons(m, row, update);
}
