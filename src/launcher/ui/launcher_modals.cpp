// The confirmation modals and the built-in picker's popup host.
#include "launcher/ui/launcher_modals.h"

#include <imgui.h>

#include "launcher/launcher_jobs.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// The window takes its size from its content on every frame, so a BIOS status message that turns
// up later makes it grow. In return, the width of long text has to come from the wrap position
// each modal pushes.
constexpr ImGuiWindowFlags kModalFlags = ImGuiWindowFlags_AlwaysAutoResize;

// Opens the modal while its flag is set; closes it (and answers false) once
// the flag is found cleared.
bool begin_flag_modal(const char *name, bool flag) {
  // Asked for on every frame the flag is set, so a caller only has to set the flag in the model.
  if (flag) open_popup_once(name);
  // The 0.5 pivot puts the window's middle, not its corner, on the viewport centre. The Appearing
  // condition applies this only when the modal shows up, so the player can drag it away
  // afterwards.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // ImGui wants EndPopup only after a BeginPopupModal that returned true. A caller that gets true
  // from here must therefore end the popup itself, and one that gets false must not. The nullptr
  // leaves out the title bar's close button, so leaving goes through the modal's own buttons.
  if (!ImGui::BeginPopupModal(name, nullptr, kModalFlags)) return false;
  // The popup has already begun here, so this path must end it as well as close it; the caller
  // returns at once on false.
  if (!flag) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // False on this path too, so no content is drawn for a request that is already withdrawn.
    return false;
  }
  return true;
}

// Passes the text as an argument, so a percent sign in it is printed and not read as a format.
void muted(const char *text) { ImGui::TextColored(g_th.text_muted, "%s", text); }

bool generation_offered(const LauncherModel *m) { return m->generate_offered || m->rebuild_job; }

// The accept button of the two BIOS modals.
void bios_accept_button(LauncherModel *m, void (*accept)(LauncherModel *)) {
  // The same test picks the text in both modals, so the explanation and the button agree. On this
  // branch the button is enabled without a disc image, since the checks below are not reached.
  if (launcher_model_bios_prepare_available(m)) {
    if (ImGui::Button(launcher_i18n_text(launcher_model_bios_prepare_button(m)), ImVec2(200, 32))) accept(m);
    return;
  }
  // A chosen flag with an empty path is not enough: media_chosen set and media_path empty leaves
  // the button disabled.
  bool enabled = m->media_chosen && m->media_path[0] && generation_offered(m);
  ImGui::BeginDisabled(!enabled);
  if (ImGui::Button(launcher_i18n_text("Generate & rebuild\xE2\x80\xA6"), ImVec2(200, 32))) accept(m);
  ImGui::EndDisabled();
  // Explains the disabled button. Missing generation is reported first: with neither a disc nor
  // generation on offer, the player reads the "unavailable" text, because picking a disc alone
  // would not enable the button.
  if (!enabled)
    item_tooltip(generation_offered(m) ? launcher_i18n_text("Select a disc image first")
                                       : launcher_i18n_text("Generate is unavailable (project/SDK not found).\n"
                                                            "Launch from Dorvel, or run the game from its source "
                                                            "tree (src/current)."),
                 true);
}

// The closing gap is added with or without a message, so the button row keeps its distance from
// the text above.
void bios_status_and_gap(const LauncherModel *m) {
  if (m->bios_message[0]) {
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextColored(g_th.warning, "%s", m->bios_message);
  }
  ImGui::Dummy(ImVec2(0, 12));
}

void use_openbios_from_switch(LauncherModel *m) {
  // The pending switch is withdrawn before the new request is made; in the other order the cancel
  // would run after the request and could act on it.
  launcher_model_bios_confirm_cancel(m);
  launcher_model_request_bios_path(m, "");
}

}  // namespace

// The buttons call the model and leave the popup open; begin_flag_modal closes it on a later
// frame, once the model has cleared bios_confirm_requested. Colours come from g_th, which is why
// the theme parameter has no name.
void draw_bios_switch_modal(LauncherModel *m, const LauncherTheme &) {
  if (!begin_flag_modal("Switch BIOS?", m->bios_confirm_requested)) return;
  // An auto-sized window gives text no width of its own, so the wrap position fixes it. It must be
  // popped again before EndPopup.
  ImGui::PushTextWrapPos(420);
  if (launcher_model_bios_prepare_available(m))
    ImGui::TextWrapped("%s", launcher_model_bios_prepare_note(m));
  else
    ImGui::TextWrapped("%s", launcher_i18n_text(
                                 "This retail BIOS is not compiled into the current build yet. Generate & rebuild "
                                 "will emit its BIOS C and rebuild the game binary with your current disc and "
                                 "toolchain. OpenBIOS switches never need this \xE2\x80\x94 use Use OpenBIOS "
                                 "instead."));
  ImGui::Dummy(ImVec2(0, 8));
  // This is the path waiting for confirmation, not the one in the settings, which the Play modal
  // shows instead.
  if (m->bios_pending_path[0]) {
    muted(launcher_i18n_text("Selected:"));
    ImGui::TextWrapped("%s", m->bios_pending_path);
  } else {
    muted(launcher_i18n_text("Selected: OpenBIOS"));
  }
  ImGui::PopTextWrapPos();
  bios_status_and_gap(m);
  bios_accept_button(m, launcher_model_bios_confirm_accept);
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Use OpenBIOS"), ImVec2(130, 32))) use_openbios_from_switch(m);
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 32))) launcher_model_bios_confirm_cancel(m);
  ImGui::EndPopup();
}

// Same layout and closing rule as the switch modal, but driven by bios_play_prompt and with its
// own model operations, as there is no pending path to withdraw here.
void draw_bios_play_modal(LauncherModel *m, const LauncherTheme &) {
  if (!begin_flag_modal("BIOS not ready to Play", m->bios_play_prompt)) return;
  ImGui::PushTextWrapPos(440);
  if (launcher_model_bios_prepare_available(m))
    ImGui::TextWrapped("%s", launcher_model_bios_prepare_note(m));
  else
    ImGui::TextWrapped("%s", launcher_i18n_text(
                                 "The selected retail BIOS is not compiled into this build. Generate & rebuild "
                                 "with it (same disc and toolchain), switch to OpenBIOS to Play without "
                                 "rebuilding, or cancel and keep the current selection."));
  ImGui::Dummy(ImVec2(0, 8));
  if (m->settings.bios_path[0]) {
    muted(launcher_i18n_text("Current selection:"));
    ImGui::TextWrapped("%s", m->settings.bios_path);
  } else {
    muted(launcher_i18n_text("Current selection: OpenBIOS"));
  }
  ImGui::PopTextWrapPos();
  bios_status_and_gap(m);
  bios_accept_button(m, launcher_model_bios_play_generate);
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Use OpenBIOS"), ImVec2(130, 32))) launcher_model_bios_play_use_openbios(m);
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 32))) launcher_model_bios_play_cancel(m);
  ImGui::EndPopup();
}

// Both buttons only tell the model. The popup goes away when begin_flag_modal next finds
// pgo_confirm cleared.
void draw_pgo_modal(LauncherModel *m, const LauncherTheme &) {
  if (!begin_flag_modal("Optimize FMV Playback?", m->pgo_confirm)) return;
  ImGui::PushTextWrapPos(460);
  ImGui::TextWrapped("%s", launcher_i18n_text(
                               "This will rebuild an instrumented binary, run the intro FMV in PGO training mode "
                               "(video window open \xE2\x80\x94 do not close or interact with it), then rebuild the "
                               "game with those profiles. Existing generated C is reused; the setup wizard is not "
                               "run."));
  ImGui::Dummy(ImVec2(0, 8));
  // TextWrapped takes no colour argument, so the colour is pushed around it; each push needs its
  // pop before the popup ends.
  ImGui::PushStyleColor(ImGuiCol_Text, g_th.warning);
  ImGui::TextWrapped("%s", launcher_i18n_text("Expect several minutes. Keep this launcher open until training "
                                              "finishes, then the optimized binary relaunches."));
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::PushStyleColor(ImGuiCol_Text, g_th.text_muted);
  ImGui::TextWrapped("%s", launcher_i18n_text("Each peer may run this independently for rollback netplay. "
                                              "Digests must still match."));
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 12));
  if (ImGui::Button(launcher_i18n_text("Start training"), ImVec2(160, 32))) launcher_model_pgo_confirm_accept(m);
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 32))) launcher_model_pgo_confirm_cancel(m);
  ImGui::EndPopup();
}

// Works like the training modal with a separate flag and separate accept and cancel operations, so
// the two requests stay independent.
void draw_fmv_timing_modal(LauncherModel *m, const LauncherTheme &) {
  if (!begin_flag_modal("Apply FMV Timing Opt?", m->fmv_timing_confirm)) return;
  ImGui::PushTextWrapPos(460);
  ImGui::TextWrapped("%s", launcher_i18n_text("This regenerates game C from game.toml (including load_charge_batch "
                                              "for VLC leaves), then rebuilds. It does not disable load-delay and "
                                              "does not run PGO training."));
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::PushStyleColor(ImGuiCol_Text, g_th.warning);
  ImGui::TextWrapped("%s", launcher_i18n_text("Expect a few minutes for generate + rebuild. The launcher will "
                                              "relaunch the new binary when done."));
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::PushStyleColor(ImGuiCol_Text, g_th.text_muted);
  ImGui::TextWrapped("%s", launcher_i18n_text("Both peers need the same load_charge_batch setting for matching "
                                              "rollback digests."));
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 12));
  if (ImGui::Button(launcher_i18n_text("Generate & rebuild"), ImVec2(180, 32)))
    launcher_model_fmv_timing_confirm_accept(m);
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(100, 32))) launcher_model_fmv_timing_confirm_cancel(m);
  ImGui::EndPopup();
}

void draw_builtin_picker_modal(LauncherModel *m, const LauncherTheme &theme) {
  // ImGui does not display what follows "##", so the name serves purely as the popup's ID.
  const char *name = "##builtin_picker_modal";
  // An embedded picker is drawn elsewhere, so the popup is requested only for an open picker that
  // is not embedded.
  if (g_picker.open && !g_picker.embedded) open_popup_once(name);
  // Centred on every frame, unlike the flag modals, because the height follows the content and
  // would otherwise pull the window off centre.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // A zero leaves that axis to auto-sizing: the width stays at 720 and the height fits the
  // content.
  ImGui::SetNextWindowSize(ImVec2(720, 0));
  if (!ImGui::BeginPopupModal(name, nullptr,
                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                  ImGuiWindowFlags_NoTitleBar))
    return;
  // The picker may have closed or become embedded while the popup was still up. The popup then
  // closes without drawing the contents, and EndPopup below serves both branches.
  if (!g_picker.open || g_picker.embedded)
    ImGui::CloseCurrentPopup();
  else
    draw_builtin_rom_picker_contents(m, theme, true);
  ImGui::EndPopup();
}

// Unlike the BIOS and FMV modals, both buttons close the popup themselves after calling the model.
// The model still has to clear skip_launcher_confirm, or the next frame would ask for the popup
// again.
void draw_skip_launcher_modal(LauncherModel *m, const LauncherTheme &) {
  if (!begin_flag_modal("Skip the launcher on boot?", m->skip_launcher_confirm)) return;
  ImGui::PushTextWrapPos(440);
  ImGui::TextWrapped("%s", launcher_i18n_text("The launcher will no longer appear - the game boots straight in. "
                                              "Run with \"--launcher\" or set \"SkipLauncher = 0\" in config.ini to "
                                              "bring it back."));
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  // A height of 0 gives the button ImGui's default height.
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0))) {
    launcher_model_skip_cancel(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Skip on Boot"), ImVec2(140, 0))) {
    launcher_model_skip_confirm(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Follows the skip modal: the model operation runs first, then the popup closes in the same frame.
// A restore_defaults_confirm left set would bring it back on the next frame.
void draw_restore_defaults_modal(LauncherModel *m, const LauncherTheme &) {
  if (!begin_flag_modal("Restore default settings?", m->restore_defaults_confirm)) return;
  ImGui::PushTextWrapPos(440);
  ImGui::TextWrapped("%s", launcher_i18n_text("This resets display, audio, controller, and launcher choices. Your "
                                              "selected ROM, SRAM, and save states are not changed."));
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0))) {
    launcher_model_cancel_restore_defaults(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Restore Defaults"), ImVec2(150, 0))) {
    launcher_model_restore_defaults(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
