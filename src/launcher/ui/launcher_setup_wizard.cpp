// The setup wizard's window: it exists only while the code-generation host
// is active. Each frame polls the background job (and the toolchain update
// check), shows "Setup progress" while a job runs, and otherwise the modal
// "First-run setup" with the embedded file browser, the toolchain step or
// the media steps, and "Quit". Also the wizard's file-request callbacks and
// the helpers its steps share.
#include "launcher/ui/launcher_setup_wizard.h"

#include <imgui.h>
#include <strings.h>

#include <cfloat>
#include <cstring>

#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_setup_wizard_steps.h"
#include "launcher/ui/launcher_widgets.h"
#include "platform/posix_process.h"

const char *const kDiscPatterns[6] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

namespace {

constexpr char kWizardName[] = "First-run setup";

bool contains_ci(const char *text, const char *part) {
  size_t n = strlen(part);
  for (const char *p = text; *p; ++p)
    if (strncasecmp(p, part, n) == 0) return true;
  return false;
}

bool contains_any(const char *text, std::initializer_list<const char *> parts) {
  for (const char *p : parts)
    if (contains_ci(text, p)) return true;
  return false;
}

bool embedded_browser_open() { return g_picker.open && g_picker.embedded; }

// Centred, 640 wide (720 around the embedded browser), as high as its
// contents up to 92 % of the viewport; not movable.
bool begin_wizard_popup() {
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(embedded_browser_open() ? 720.0f : 640.0f, 0.0f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(520.0f, 0.0f), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
  return ImGui::BeginPopupModal(kWizardName, nullptr,
                                ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
}

void draw_quit_button(LauncherModel *m, SetupButtonRow &row) {
  row.next();
  if (ImGui::Button(launcher_i18n_text("Quit"), ImVec2(100, 34))) m->action = kActionQuit;
}

// The wizard's body for one frame; true when it closed the popup.
bool draw_wizard_body(LauncherModel *m, const LauncherTheme &t) {
  if (embedded_browser_open()) {
    draw_builtin_rom_picker_contents(m, t, false);
    return false;
  }
  SetupButtonRow row;
  bool closed = m->toolchain_step_offered && m->setup_step == 0 ? draw_setup_toolchain_step(m, t, row)
                                                                 : draw_setup_media_steps(m, t, row);
  if (!closed) draw_quit_button(m, row);
  return closed;
}

}  // namespace

void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme &t) {
  if (!m || !m->codegen_offered || !(m->setup_shown || m->job_running)) return;
  launcher_model_poll_prepare_disc(m);
  launcher_model_poll_update_check(m);
  if (m->job_running) return draw_setup_progress_modal(m, t);
  if (!m->setup_shown) return;
  open_popup_once(kWizardName);
  if (!begin_wizard_popup()) return;
  bool closed = draw_wizard_body(m, t);
  // A job started from a step (or from a file chosen in the embedded
  // browser) hands over to the progress modal.
  if (!closed && m->job_running) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

SetupConsoleClass setup_console_class(const char *name) {
  if (!name) return kSetupGeneric;
  if (contains_any(name, {"PLAYSTATION", "psx", "ps1"})) return kSetupPlayStation;
  if (contains_any(name, {"GAME BOY ADVANCE", "gba"})) return kSetupGba;
  if (contains_any(name, {"SUPER NINTENDO", "snes"})) return kSetupSnes;
  return kSetupGeneric;
}

// ---- File-request callbacks --------------------------------------------------
std::function<void(const char *)> setup_zip_done(LauncherModel *m) {
  return [m](const char *path) {
    if (!path) return;
    safe_copy(m->toolchain_zip, sizeof m->toolchain_zip, path);
    m->error_text[0] = '\0';
  };
}

std::function<void(const char *)> setup_disc_done(LauncherModel *m, int slot) {
  return [m, slot](const char *path) {
    if (path) launcher_model_set_disc_path(m, slot, path);
  };
}

std::function<void(const char *)> setup_convert_done(LauncherModel *m) {
  return [m](const char *path) {
    if (path) launcher_model_start_prepare_disc(m, path);
  };
}

// ---- Shared helpers ----------------------------------------------------------
void SetupButtonRow::next() {
  if (any) ImGui::SameLine();
  any = true;
}

const char *setup_game_title(const LauncherModel *m) { return m->title && *m->title ? m->title : "this game"; }

void setup_gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

void setup_wrapped(const ImVec4 &colour, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void setup_link(const char *label, const std::string &address) {
  bool web = address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
  if (!web) {
    ImGui::TextUnformatted(label);
    return;
  }
  bool clicked = text_link(label);
  item_tooltip(address.c_str());
  if (!clicked) return;
  const std::string opener = platform::find_in_path("xdg-open");
  if (!opener.empty()) platform::spawn_process(opener, {"xdg-open", address}, nullptr, nullptr);
}

void setup_status_lines(const LauncherModel *m, const LauncherTheme &t) {
  if (m->status_text[0]) {
    setup_gap(8);
    setup_wrapped(t.success, m->status_text);
  }
  if (m->error_text[0]) {
    setup_gap(6);
    setup_wrapped(t.warning, m->error_text);
  }
}
