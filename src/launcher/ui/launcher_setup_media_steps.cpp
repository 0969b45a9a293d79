// The setup wizard's media steps: a header that says why setup is needed,
// the BIOS step of consoles that use one, the ROM or disc step (one image or
// a disc set), the generate or convert step of the code-generation host, and
// the bottom row (Back, the BIOS regeneration buttons or the finish button;
// with generation required, setup finishes by itself once a build is done).
// Which texts appear follows the console family, the BIOS and the host's
// code-generation fields, recomputed every frame from the model.
#include <imgui.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_host_config.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/toolchain.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_settings_page.h"
#include "launcher/ui/launcher_setup_wizard.h"
#include "launcher/ui/launcher_setup_wizard_steps.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

// What every step of one frame reads.
struct MediaContext {
  // Rebuilt on each call of draw_setup_media_steps. It holds a reference to the theme and pointers
  // to text owned elsewhere, so it must not be kept beyond that call.
  LauncherModel *m;
  const LauncherTheme &t;
  SetupConsoleClass cls;
  bool bios;          // the console uses a BIOS
  const char *noun;   // the media noun
  const char *game;   // the game title
  bool confirm_only;  // the sources exist; only the media are confirmed
  bool regen;         // the chosen BIOS needs the build regenerated
  bool prepare;       // the host offers a prepare job
  int step;           // number of the media step
};

bool has_text(const char *s) { return s && *s; }
// Both the flag and a non-empty path are needed, so code that shows or passes on the path can rely
// on there being one.
bool media_present(const LauncherModel *m) { return m->media_chosen && m->media_path[0]; }
// The model marks a file it has no size for with the label "--"; such a file counts as chosen but
// not as usable.
bool size_unreadable(const LauncherModel *m) { return strcmp(m->size_label, "--") == 0; }
bool disc_console(const LauncherModel *m) { return m->profile && m->profile->disc_media == 1; }
// Consoles without disc media are not rejected here, whatever their disc identity holds. For disc
// consoles the verdicts 0 and 3 bring the media step back to "Needed".
bool disc_rejected(const LauncherModel *m) {
  return disc_console(m) && (m->disc_identity.verdict == 0 || m->disc_identity.verdict == 3);
}

void heading(const LauncherTheme &t, const char *text) { ImGui::TextColored(t.accent, "%s", text); }

// ---- Header ------------------------------------------------------------------
void draw_regeneration_texts(const MediaContext &c) {
  if (launcher_model_bios_prepare_available(c.m)) {
    heading(c.t, launcher_model_bios_prepare_title(c.m));
    setup_wrapped(c.t.text_muted, launcher_model_bios_prepare_note(c.m));
    return;
  }
  heading(c.t, tr("Rebuild required for this BIOS"));
  char text[512];
  snprintf(text, sizeof text,
           tr("%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
              "compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now."),
           c.game);
  setup_wrapped(c.t.text_muted, text);
}

// What the confirm-only header says about the media chosen so far.
void confirm_media_note(const MediaContext &c, char *text, size_t size) {
  const LauncherModel *m = c.m;
  if (!m->media_chosen)
    snprintf(text, size, tr("This build is already ready. Choose a playable %s below."), c.noun);
  else if (size_unreadable(m))
    snprintf(text, size,
             tr("This build is already ready. The %s chosen before cannot be read; choose a playable one below."),
             c.noun);
  else if (launcher_model_media_unrecognised(m))
    snprintf(text, size,
             tr("This build is already ready, but the chosen %s is not the one it was built from; choose your "
                "verified %s below."),
             c.noun, c.noun);
  else
    snprintf(text, size, tr("This build is already ready. Confirm the %s below."), c.noun);
}

void draw_confirm_texts(const MediaContext &c) {
  char text[512];
  snprintf(text, sizeof text, c.bios ? tr("Confirm BIOS and %s") : tr("Confirm %s"), c.noun);
  heading(c.t, text);
  // The PlayStation text takes the game title while the next one takes the media noun, so each
  // format is paired with its own argument. Without a BIOS step the text depends on the media
  // chosen so far.
  if (c.cls == kSetupPlayStation && c.bios)
    snprintf(text, sizeof text,
             tr("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a Redump-style "
                ".cue with sibling .bin tracks so %s can launch."),
             c.game);
  else if (c.bios)
    snprintf(text, sizeof text, tr("This build is already ready. Confirm a BIOS image and a playable %s below."),
             c.noun);
  else
    confirm_media_note(c, text, sizeof text);
  setup_wrapped(c.t.text_muted, text);
}

// Only the format is chosen here. Each one takes the game title first and the media noun second,
// because a single call fills them all in; a new text or translation has to keep both %s in that
// order. The SNES case is tested first and so wins even when a BIOS is in use.
void draw_setup_required_texts(const MediaContext &c) {
  heading(c.t, tr("Setup required"));
  const char *format =
      "%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).";
  if (c.cls == kSetupSnes)
    format = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally "
             "own this dump).";
  else if (c.bios && c.cls == kSetupPlayStation)
    format = "%s needs a %s to launch. You must legally own the dumps.";
  else if (c.bios && c.cls == kSetupGba)
    format = "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you "
             "must legally own these dumps).";
  else if (c.bios)
    format = "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally own "
             "these dumps).";
  char text[512];
  snprintf(text, sizeof text, tr(format), c.game, c.noun);
  setup_wrapped(c.t.text_muted, text);
}

// A BIOS that needs a rebuild comes first, even when the media only have to be confirmed, since
// the header has to explain the rebuild before anything else.
void draw_header(const MediaContext &c) {
  if (c.regen)
    draw_regeneration_texts(c);
  else if (c.confirm_only)
    draw_confirm_texts(c);
  else
    draw_setup_required_texts(c);
  setup_gap(10);
}

// ---- BIOS step ---------------------------------------------------------------
struct BiosTexts {
  const char *title, *request_title, *empty;
  std::string help;
};

// For the GBA the help quotes the first eight characters of the expected SHA-1, enough to compare
// a dump by eye. Consoles without a case of their own get the general texts at the end.
BiosTexts bios_texts(SetupConsoleClass cls) {
  if (cls == kSetupGba)
    return {"1. GBA BIOS (required)", "Select GBA BIOS (gba_bios.bin)", "(none selected)",
            std::string(tr("Browse for your gba_bios.bin dump (16 KB, SHA-1 ")) + gba_bios_sha1().substr(0, 8) +
                tr("\xE2\x80\xA6 \xE2\x80\x94 dumped from a Game Boy Advance). Setup packages do not ship a "
                   "redistributable GBA BIOS.")};
  if (cls == kSetupPlayStation)
    return {"1. PlayStation BIOS (optional)", "Select PlayStation BIOS (SCPH1001.BIN)", "OpenBIOS",
            tr("Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).")};
  return {"1. BIOS", "Select BIOS file", "(none selected)", tr("Browse for a BIOS image required by this console.")};
}

void draw_bios_step(const MediaContext &c) {
  LauncherModel *m = c.m;
  const LauncherTheme &t = c.t;
  BiosTexts texts = bios_texts(c.cls);
  ImGui::TextUnformatted(tr(texts.title));
  setup_wrapped(t.text_muted, texts.help.c_str());
  const char *path = m->settings.bios_path;
  ImGui::AlignTextToFramePadding();
  // The status follows whether the model has a usable BIOS, not whether a path is set, so "OK" can
  // stand next to an empty choice such as OpenBIOS.
  ImGui::TextColored(m->bios_usable ? t.success : t.warning, "%s", tr(m->bios_usable ? "OK" : "Needed"));
  ImGui::SameLine();
  char shown[512];
  elide_left(path[0] ? path : tr(texts.empty), 300, shown, sizeof shown);
  ImGui::TextColored(path[0] ? t.text : t.text_muted, "%s", shown);
  ImGui::SameLine();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  // The last argument asks for the embedded picker, unlike the Settings page, which passes false
  // for the same request.
  if (ImGui::Button(tr("Browse BIOS##setup"), ImVec2(120, 32))) request_bios_picker(m, texts.request_title, true);
  if (c.cls == kSetupPlayStation) {
    ImGui::SameLine();
    // With no path there is no chosen file to leave, so the button is disabled and the tooltip
    // says that OpenBIOS is already in use.
    ImGui::BeginDisabled(!path[0]);
    if (ImGui::Button(tr("Use OpenBIOS##setup"), ImVec2(128, 32))) launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    item_tooltip(tr(path[0] ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."), true);
  }
  ImGui::PopStyleVar();
  if (m->bios_message[0]) {
    // The message is always shown when there is one; a rejected file, a notice or a pending
    // preparation only turns it into a warning.
    bool alert = m->bios_rejected || m->bios_notice || m->bios_needs_preparation;
    setup_wrapped(alert ? t.warning : t.text_muted, m->bios_message);
  }
  setup_gap(12);
}

// ---- Media step: one image ---------------------------------------------------
void open_dump_tool_link() {
  setup_link(tr("Open redumper"), disc_dump_tool_url());
}

// The PlayStation note is joined from two translated halves around the tool's address, and the
// same address follows as a link. The other consoles need one line only.
void draw_media_note(const MediaContext &c) {
  if (c.cls == kSetupPlayStation) {
    std::string note = std::string(tr(
        "NOTE: halbrin games require a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
        "re-release image (.car, e.g. from the Steam Special Edition). Note the number of tracks required by this "
        "project; multitrack discs are often Redump-formatted dumps. You can generate your own from the original "
        "disc with redumper (")) + disc_dump_tool_url() +
        tr("). You cannot convert a single-track .bin or .iso to multitrack.");
    setup_wrapped(c.t.text_muted, note.c_str());
    open_dump_tool_link();
    return;
  }
  const char *note = c.cls == kSetupGba    ? "Select your verified Game Boy Advance ROM (.gba)."
                     : c.cls == kSetupSnes ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                           : "Select your game ROM file.";
  setup_wrapped(c.t.text_muted, tr(note));
}

// The request patterns: the host's override when it lists some, else the
// console profile's.
void media_patterns(const LauncherModel *m, const char *const **list, int *count, const char **label) {
  *list = nullptr, *count = 0, *label = nullptr;
  // The host's list is used only with a count above zero, and that count is kept in the model.
  // Patterns, count and label come from the same source. If neither side has patterns, the outputs
  // stay null and zero.
  if (m->host && m->host->media_patterns && m->media_pattern_count > 0) {
    *list = m->host->media_patterns, *count = m->media_pattern_count, *label = m->host->media_filter_label;
  } else if (m->profile && m->profile->media_patterns) {
    *list = m->profile->media_patterns, *count = m->profile->media_pattern_count;
    *label = m->profile->media_filter_label;
  }
}

// ".bin" or ".img" (any case, exactly three letters) of a track image.
const char *track_image_extension(const char *path) {
  const char *dot = strrchr(path, '.');
  // The last dot may belong to a folder: in "/dumps.bin/game" it gives ".bin/game", and the slash
  // rules it out. A length of 4 means the dot and three letters. The result points into the path,
  // so "game.BIN" gives ".BIN" as the user wrote it.
  if (!dot || strchr(dot, '/') || strlen(dot) != 4) return nullptr;
  return strcasecmp(dot, ".bin") == 0 || strcasecmp(dot, ".img") == 0 ? dot : nullptr;
}

// Draws the status, the chosen path and the Browse button on one line, then the warnings that
// apply to the file. The warnings block nothing here; whether setup may end is decided in the
// bottom row.
void draw_media_step(const MediaContext &c) {
  LauncherModel *m = c.m;
  const LauncherTheme &t = c.t;
  char text[512];
  snprintf(text, sizeof text, tr("%d. %s image"), c.step, c.noun);
  ImGui::TextUnformatted(text);
  draw_media_note(c);
  // A file that is missing, unreadable or rejected is "Needed". The checksum question is put only
  // to a file that gets past this, so the two states cannot hold together.
  bool needed = !m->media_chosen || size_unreadable(m) || disc_rejected(m);
  // A file that is there but fails its checksums is not this game's dump:
  // it is never shown as OK, and setup neither finishes with it nor
  // remembers it.
  bool unrecognised = !needed && launcher_model_media_unrecognised(m);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(needed || unrecognised ? t.warning : t.success, "%s",
                     tr(needed ? "Needed" : unrecognised ? "Not recognised" : "OK"));
  ImGui::SameLine();
  char shown[512];
  elide_left(media_present(m) ? m->media_path : tr("(none selected)"), 360, shown, sizeof shown);
  ImGui::TextColored(t.text, "%s", shown);
  ImGui::SameLine();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  // The part after "##" is not shown, but sets this button's ID apart from others with the same
  // text.
  snprintf(text, sizeof text, tr("Browse %s##setup"), c.noun);
  if (ImGui::Button(text, ImVec2(128, 32))) {
    char title[128];
    snprintf(title, sizeof title,
             c.cls == kSetupPlayStation ? tr("Select %s (.cue/.bin/.car/.chd)") : tr("Select %s"), c.noun);
    const char *const *list;
    int count;
    const char *label;
    media_patterns(m, &list, &count, &label);
    request_rom_picker(m, title, list, count, label, true);
  }
  ImGui::PopStyleVar();
  if (unrecognised) {
    snprintf(text, sizeof text,
             tr("This %s is not the dump this build was made from (its checksums differ), so setup will not "
                "remember it. Choose your verified %s."),
             c.noun, c.noun);
    setup_wrapped(t.warning, text);
  }
  if (disc_console(m)) draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
  // Asked of PlayStation images only. A .bin or .img is accepted, but the text below steers the
  // user to the .cue, which describes all tracks.
  const char *ext = c.cls == kSetupPlayStation && media_present(m) ? track_image_extension(m->media_path) : nullptr;
  if (ext) {
    snprintf(text, sizeof text,
             tr("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs are "
                "handled correctly."),
             ext);
    setup_wrapped(t.warning, text);
  }
}

// ---- Media step: a disc set --------------------------------------------------
void disc_help_marker(const LauncherTheme &t) {
  ImGui::TextColored(t.text_muted, "(?)");
  if (!ImGui::IsItemHovered()) return;
  // Built only while the mark is hovered, after the early return above.
  std::string help =
      std::string(tr("halbrin games require a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
                     "re-release image (.car, e.g. from the Steam Special Edition).\n\nA single-track .bin or .iso "
                     "cannot be converted to multitrack. Redump-style dumps are the usual source; you can make your "
                     "own from the original disc with redumper (")) +
      disc_dump_tool_url() + tr(").\n\nAlways point Generate at the .cue when one exists.");
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
  ImGui::TextUnformatted(help.c_str());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// A row shows one of three things: the path of a disc that is ready, a muted suggestion of the
// file name to look for, or "(not selected)". The Browse button is there in each case, so a disc
// already found can be replaced.
void draw_disc_row(LauncherModel *m, const LauncherTheme &t, int i) {
  // Each row has a button labelled "Browse", so the disc index is needed to tell their IDs apart.
  ImGui::PushID(i);
  const char *label = launcher_model_disc_label(m, i);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(t.text, "%s", label);
  ImGui::SameLine(72);
  // Leaves 100 for the 88-wide button and a margin of 12: with 500 available the text gets 400. It
  // is not allowed below 40.
  float width = std::max(40.0f, ImGui::GetContentRegionAvail().x - 100.0f);
  char shown[512], tip[600];
  if (launcher_model_disc_ready(m, i)) {
    const char *path = launcher_model_disc_path(m, i);
    elide_left(path, width, shown, sizeof shown);
    ImGui::TextColored(t.text, "%s", shown);
    item_tooltip(path);
  } else if (const char *name = launcher_model_disc_suggested_name(m, i); *name) {
    elide_left(name, width, shown, sizeof shown);
    ImGui::TextColored(t.text_muted, "%s", shown);
    snprintf(tip, sizeof tip, tr("Look for a file named:\n%s"), name);
    item_tooltip(tip);
  } else {
    ImGui::TextColored(t.text_muted, "%s", tr("(not selected)"));
  }
  // Placed from the window's right edge instead of after the text, so the buttons line up whatever
  // the length of the path.
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88.0f);
  if (ImGui::Button(tr("Browse"), ImVec2(88, 0))) {
    char title[128];
    snprintf(title, sizeof title, tr("Select %s (.cue/.bin/.car/.chd)"), label);
    // The 6 is the number of patterns passed along with the list, so it has to change together
    // with kDiscPatterns and the label.
    PickRequest r = rom_pick_request(m, title, kDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)", true);
    // Replaces the request's handler with one for this index, so the picked file goes to the row
    // whose button was pressed.
    r.on_done = setup_disc_done(m, i);
    ui_pick(m, std::move(r));
  }
  ImGui::PopID();
}

void draw_find_other_discs(LauncherModel *m, int ready, int count) {
  // The search starts from a disc already picked, so it needs at least one, and it has nothing to
  // do once all are ready. With three discs the button works at one or two.
  ImGui::BeginDisabled(ready < 1 || ready >= count);
  if (ImGui::Button(tr("Find other discs"), ImVec2(150, 28))) {
    int found = launcher_model_autofill_sibling_discs(m);
    if (found > 0)
      snprintf(m->status_text, sizeof m->status_text, tr("Located %d more disc image(s)."), found);
    else
      safe_copy(m->status_text, sizeof m->status_text,
                tr("No sibling disc images found next to the one you picked -- browse for them."));
  }
  ImGui::EndDisabled();
  if (ready < 1) item_tooltip(tr("Pick one disc first, then this looks for the rest."), true);
}

void draw_disc_set_step(const MediaContext &c, int count) {
  LauncherModel *m = c.m;
  const LauncherTheme &t = c.t;
  char text[160];
  snprintf(text, sizeof text, tr("%d. Disc images (%d)"), c.step, count);
  ImGui::TextUnformatted(text);
  int ready = launcher_model_discs_ready_count(m);
  snprintf(text, sizeof text, tr("%d of %d located"), ready, count);
  ImGui::TextColored(ready < count ? t.warning : t.success, "%s", text);
  ImGui::SameLine();
  ImGui::TextColored(t.text_muted, "%s", tr("- all discs are required."));
  ImGui::SameLine();
  disc_help_marker(t);
  // Tall enough for all rows, since the child has no scrollbar: four discs at 27 each with a
  // padding of 8 above and below give 124.
  float h = count * ImGui::GetFrameHeightWithSpacing() + 2.0f * ImGui::GetStyle().WindowPadding.y;
  ImGui::BeginChild("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar);
  for (int i = 0; i < count; ++i) draw_disc_row(m, t, i);
  ImGui::EndChild();
  draw_find_other_discs(m, ready, count);
}

// ---- Generate or convert step ------------------------------------------------
void request_convert(LauncherModel *m, bool psx) {
  PickRequest r;
  r.kind = kPickOpenFile;
  if (psx) {
    r.title = "Select disc (.cue/.bin/.car)";
    r.patterns = {"*.cue", "*.bin", "*.car"};
    r.filter_label = "PlayStation disc (.cue/.bin/.car)";
  } else {
    r.title = "Select raw disc dump to convert";
    r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
    r.filter_label = "Disc dump";
  }
  r.embedded = true;
  r.on_done = setup_convert_done(m);
  ui_pick(m, std::move(r));
}

// The model's own label wins. "Generate & rebuild" needs both a rebuild after preparing and a job
// to do it; otherwise the label names only the preparation or conversion.
const char *generate_button_label(const MediaContext &c) {
  if (has_text(c.m->generate_label)) return c.m->generate_label;
  if (c.m->rebuild_after_prepare && c.m->rebuild_job) return tr("Generate & rebuild\xE2\x80\xA6");
  return tr(c.cls == kSetupPlayStation ? "Prepare disc\xE2\x80\xA6" : "Convert raw dump\xE2\x80\xA6");
}

// True when a job started (the popup is then closed).
bool draw_generate_step(const MediaContext &c) {
  LauncherModel *m = c.m;
  bool psx = c.cls == kSetupPlayStation;
  setup_gap(12);
  char text[256];
  if (has_text(m->generate_step_label))
    snprintf(text, sizeof text, "%d. %s", c.step + 1, m->generate_step_label);
  else
    snprintf(text, sizeof text, "%d. %s", c.step + 1,
             tr(psx ? "Generate from disc" : "Convert raw dump (optional)"));
  ImGui::TextUnformatted(text);
  const char *help = m->host ? m->host->generate_tooltip : nullptr;
  if (!has_text(help))
    help = psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local "
                 "SDK, then verifies digests against the game identity. Always point Generate at the .cue when one "
                 "exists."
               : "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
                 "written next to the game.";
  setup_wrapped(c.t.text_muted, tr(help));
  const char *label = generate_button_label(c);
  if (m->generate_offered) {
    // Generation works directly on the chosen file, so the button waits for one that is present
    // and readable. The other branch has no such condition because it opens its own picker.
    bool ready = media_present(m) && !size_unreadable(m);
    ImGui::BeginDisabled(!ready);
    bool pressed = ImGui::Button(label, ImVec2(240, 32));
    ImGui::EndDisabled();
    if (!ready) {
      snprintf(text, sizeof text, tr("Select a verified %s first"), c.noun);
      item_tooltip(text, true);
    }
    if (pressed) launcher_model_start_prepare_disc(m, m->media_path);
  } else if (ImGui::Button(label, ImVec2(240, 32))) {
    request_convert(m, psx);
  }
  // Tests the model and not the button, so a start that failed leaves the popup open, and a job
  // that was already running closes it as well.
  if (!m->job_running) return false;
  ImGui::CloseCurrentPopup();
  return true;
}

// ---- Bottom row ----------------------------------------------------------------
void draw_back_button(LauncherModel *m, SetupButtonRow &row) {
  // Back leads to the toolchain step, so it is shown only when that step is offered.
  if (!m->toolchain_step_offered) return;
  row.next();
  if (!ImGui::Button(tr("Back"), ImVec2(100, 34))) return;
  // Besides going back a step, this withdraws an earlier skipped update and clears both messages,
  // so texts from the media steps do not carry over.
  m->setup_step = 0;
  m->update_skipped = false;
  m->status_text[0] = m->error_text[0] = '\0';
}

// True when a job started.
bool draw_regeneration_buttons(LauncherModel *m, SetupButtonRow &row) {
  row.next();
  // A null blocker means the rebuild may start; any other result is the reason, and it both
  // disables the button and becomes its tooltip.
  const char *blocker = launcher_model_setup_bios_regen_blocker(m);
  const char *label = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m)
                                                                : tr("Generate & rebuild");
  ImGui::BeginDisabled(blocker != nullptr);
  bool pressed = ImGui::Button(label, ImVec2(220, 34));
  ImGui::EndDisabled();
  if (blocker) item_tooltip(tr(blocker), true);
  if (pressed) launcher_model_setup_start_bios_regen(m);
  // Checked before the second button is drawn: once a job runs, the popup closes and the choice of
  // OpenBIOS is no longer offered.
  if (m->job_running) {
    ImGui::CloseCurrentPopup();
    return true;
  }
  row.next();
  if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
  item_tooltip(tr("Play now with the bundled OpenBIOS (no rebuild)."));
  return false;
}

// Why the finish button is disabled: the first reason that holds, or null.
const char *finish_blocker(const MediaContext &c, char *buf, size_t size) {
  const LauncherModel *m = c.m;
  if (!media_present(m)) {
    snprintf(buf, size, tr("Select a %s first"), c.noun);
    return buf;
  }
  if (m->job_running) return tr("Wait for the current job to finish");
  if (launcher_model_media_unrecognised(m)) {
    snprintf(buf, size, tr("This %s is not recognised: choose your verified %s first"), c.noun, c.noun);
    return buf;
  }
  // Tested before the general BIOS check, so a BIOS that only needs preparing gets the text that
  // names the way out.
  if (c.bios && m->bios_needs_preparation)
    return tr(launcher_model_bios_prepare_available(m) ? "Prepare this BIOS first, or switch to OpenBIOS"
                                                       : "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
  if (c.bios && !m->bios_usable) return tr("BIOS check required");
  // The track layout counts only for disc consoles with netplay available; elsewhere it is not
  // given as a reason.
  if (disc_console(m) && m->netplay_available && !m->disc_identity.tracks_consistent)
    return tr("Disc mount / track layout not accepted");
  return nullptr;
}

// True when setup finished (the popup is then closed).
bool draw_finish_button(const MediaContext &c, SetupButtonRow &row) {
  LauncherModel *m = c.m;
  char label[160];
  if (c.confirm_only)
    snprintf(label, sizeof label, c.bios ? tr("Confirm BIOS and %s") : tr("Confirm %s"), c.noun);
  else
    safe_copy(label, sizeof label, tr("Continue to launcher"));
  row.next();
  // The model alone decides whether setup may end; finish_blocker only explains a refusal. If it
  // finds no reason, the button stays disabled without a tooltip.
  bool can = launcher_model_can_finish_setup(m);
  ImGui::BeginDisabled(!can);
  bool pressed = ImGui::Button(label, ImVec2(220, 34));
  ImGui::EndDisabled();
  char why[160];
  const char *blocker = can ? nullptr : finish_blocker(c, why, sizeof why);
  if (blocker) item_tooltip(blocker, true);
  if (!pressed) return false;
  launcher_model_finish_setup(m);
  ImGui::CloseCurrentPopup();
  return true;
}

// With generation required there is no finish button: setup ends by itself
// once it can, unless the build asked for a relaunch.
bool auto_finish(LauncherModel *m) {
  // A pending relaunch keeps setup open, even when everything else would allow it to end.
  if (!launcher_model_can_finish_setup(m) || m->action == kActionRelaunch) return false;
  launcher_model_finish_setup(m);
  ImGui::CloseCurrentPopup();
  return true;
}

// The regeneration buttons appear only when no generate step was drawn above, that is when the
// media are just confirmed or there is no prepare job. For example, with a rebuild needed and a
// prepare job offered on a first setup, the generate step does that work, and this row goes on to
// the finish button or the automatic end.
bool draw_bottom_row(const MediaContext &c, SetupButtonRow &row) {
  draw_back_button(c.m, row);
  if (c.regen && (c.confirm_only || !c.prepare)) return draw_regeneration_buttons(c.m, row);
  if (!c.m->setup_requires_generate) return draw_finish_button(c, row);
  return auto_finish(c.m);
}

}  // namespace

// Draws the steps from top to bottom and returns true as soon as one of them has closed the popup.
// The model is read afresh on each call, so a picked file or a changed BIOS alters the texts and
// buttons by itself.
bool draw_setup_media_steps(LauncherModel *m, const LauncherTheme &t, SetupButtonRow &row) {
  // The values are matched to the fields by position, so a new field has to be added in the same
  // place in both. The media noun falls back to "ROM", and the media step is number 2 when a BIOS
  // step comes before it, otherwise 1.
  MediaContext c{m,
                 t,
                 setup_console_class(m->console_name),
                 m->bios_supported,
                 has_text(m->media_noun) ? m->media_noun : "ROM",
                 setup_game_title(m),
                 launcher_model_setup_media_confirm_only(m),
                 launcher_model_setup_needs_bios_regen(m),
                 m->prepare_job || m->prepare_job_simple,
                 m->bios_supported ? 2 : 1};
  draw_header(c);
  if (c.bios) draw_bios_step(c);
  int discs = launcher_model_disc_count(m);
  // Two or more discs get the list with one row for each; a count of zero or one uses the
  // single-image step.
  if (discs >= 2)
    draw_disc_set_step(c, discs);
  else
    draw_media_step(c);
  // The generate step is skipped when the media only need confirming. Once it reports a started
  // job the popup is closed, so the status lines and the bottom row must not be drawn any more.
  if (!c.confirm_only && c.prepare && draw_generate_step(c)) return true;
  setup_status_lines(m, t);
  setup_gap(14);
  return draw_bottom_row(c, row);
}
