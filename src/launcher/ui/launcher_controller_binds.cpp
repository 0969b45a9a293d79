// The binding section of the controller page: the generic table (keyboard
// or pad codes by the player's source, laid out as the console's grid when
// it fits) with Auto Map, and the PlayStation gamepad and keyboard tables
// with Map All. Captures are started here and completed by the frame loop.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/binds_files.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/launcher_controller.h"
#include "launcher/ui/launcher_controller_state.h"
#include "launcher/ui/launcher_events.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

// Uses the profile's own name when b is within its button list, and the launcher's general name
// for any other index or when there is no profile.
const char *button_name(const LauncherModel *m, int b) {
  if (m->profile && b >= 0 && b < m->profile->button_count) return m->profile->buttons[b].name;
  return launcher_button_name(b);
}

// ---- Generic table ------------------------------------------------------------------

struct BindTable {
  bool code_mode;  // the host keeps the bindings in the settings block
  bool pad;        // pad codes (a Gamepad player) rather than keys
  int slots;       // key slots per button, 1 or 2
  int count;       // active buttons
  bool grid;       // the console's grid order applies
  // Widths in ImGui units: the name column, and the whole cell including its buttons and the gap
  // to the next cell.
  float name_w, cell_w;
  int columns;
};

// Built anew each time the table is drawn, so a changed input source, profile or window width
// takes effect at once.
BindTable bind_table(LauncherModel *m, int p) {
  BindTable bt{};
  bool gamepad_source = m->settings.input_source[p] == 2;
  bt.code_mode = m->assist_offered;
  if (bt.code_mode) {
    bt.slots = 1;
    bt.pad = gamepad_source;
  } else {
    // Outside code mode the table shows label texts held in the model, so they are refreshed
    // before anything reads them.
    launcher_binds_refresh(m);
    bt.slots = std::max(1, m->profile ? m->profile->key_slots : 1);
    // Here a Gamepad player gets pad codes only if the profile combines both kinds of binding;
    // otherwise the key table is shown.
    bt.pad = m->profile && m->profile->combined_bindings && gamepad_source;
  }
  bt.count = launcher_model_active_button_count(m, p);
  bt.name_w = 70;
  for (int b = 0; b < bt.count; ++b) bt.name_w = std::max(bt.name_w, ImGui::CalcTextSize(button_name(m, b)).x);
  // Must match the button widths in draw_cell: one 160 button, or two of 118 with 6 between them,
  // plus a gap of 16. With a name width of 70 that makes 246 or 328.
  bt.cell_w = bt.slots == 1 ? bt.name_w + 160 + 16 : bt.name_w + 118 + 6 + 118 + 16;
  const LauncherSystemProfile *pr = m->profile;
  // The grid is used only when it has exactly one cell per active button, so 4 columns by 3 rows
  // need 12. With any other count the grid order would skip buttons or name inactive ones.
  bt.grid = pr && pr->grid_order && bt.count > 0 && pr->grid_columns * pr->grid_rows == bt.count;
  if (bt.grid)
    bt.columns = pr->grid_columns;
  else
    bt.columns = std::clamp((int)(ImGui::GetContentRegionAvail().x / bt.cell_w), 1, 4);
  // As many columns as fit, from 1 to 4: 600 units with cells of 246 give 2.
  return bt;
}

// The button shown in cell j (also the Auto Map order).
int cell_button(const LauncherModel *m, const BindTable &bt, int j) {
  // Cells are drawn row by row, but grid_order is stored column by column. With 4 columns and 3
  // rows, cell 5 is row 1, column 1, and reads entry 1 + 1 * 3 = 4.
  if (!bt.grid) return j;
  const LauncherSystemProfile *pr = m->profile;
  return pr->grid_order[j / pr->grid_columns + (j % pr->grid_columns) * pr->grid_rows];
}

// A slot of -1 accepts either key slot. Comparing pad keeps a key capture from lighting up the pad
// cell with the same index, and assist captures never match.
bool capturing_button(const LauncherModel *m, int b, bool pad, int slot = -1) {
  const auto &c = m->capture;
  return c.capturing && !c.assist && c.pad == pad && c.index == b && (slot < 0 || c.key_slot == slot);
}

// A binding button; the accent colour while it listens.
bool bind_button(const LauncherTheme &t, const char *label, bool listening, const char *id, float w) {
  char text[160];
  // ImGui takes the ID from the part after "###" alone, so the button keeps its identity when its
  // label changes to the listening text.
  snprintf(text, sizeof text, "%s###%s", label, id);
  if (listening) ImGui::PushStyleColor(ImGuiCol_Button, t.accent);
  bool clicked = ImGui::Button(text, ImVec2(w, 0));
  if (listening) ImGui::PopStyleColor();
  return clicked;
}

// Draws the name at x and the binding buttons from x + name_w on. Each of the three layouts only
// starts a capture; the result shows up in the labels of a later frame.
void draw_cell(LauncherModel *m, const LauncherTheme &t, const BindTable &bt, int p, int b, float x) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(t.text_muted, "%s", button_name(m, b));
  ImGui::SameLine(x + bt.name_w);
  char id[16];
  if (bt.pad) {
    char label[96];
    // Code mode formats the number stored in the settings, while the other mode shows the label
    // kept in the model, where empty text stands for unbound.
    if (bt.code_mode)
      settings_pad_label(m->settings.pad_bindings[p][b], label, sizeof label);
    else
      snprintf(label, sizeof label, "%s", m->pad_labels[p][b][0] ? m->pad_labels[p][b] : "(unbound)");
    bool listening = capturing_button(m, b, true);
    snprintf(id, sizeof id, "bind%d", b);
    if (bind_button(t, listening ? tr("[ press a button... ]") : label, listening, id, 160))
      launcher_model_begin_pad_capture(m, b);
    return;
  }
  if (bt.slots == 1) {
    char label[32];
    if (bt.code_mode)
      binds_key_label(m->settings.key_bindings[p][b], label, sizeof label);
    else
      snprintf(label, sizeof label, "%s", m->key_labels[p][b]);
    bool listening = capturing_button(m, b, false);
    snprintf(id, sizeof id, "bind%d", b);
    if (bind_button(t, listening ? tr("[ press a key... ]") : label, listening, id, 160))
      launcher_model_begin_capture(m, b);
    return;
  }
  // Primary and alternate key side by side. The slot is part of the widget ID and of the listening
  // test, so only the slot being captured lights up.
  for (int s = 0; s < 2; ++s) {
    if (s == 1) ImGui::SameLine(0, 6);
    const char *label = s == 0 ? m->key_labels[p][b] : m->alt_key_labels[p][b];
    bool listening = capturing_button(m, b, false, s);
    snprintf(id, sizeof id, "bind%d_%d", b, s);
    if (bind_button(t, listening ? tr("[ press a key... ]") : label, listening, id, 118))
      launcher_model_begin_capture_slot(m, b, s);
  }
}

// ---- Auto Map -----------------------------------------------------------------------------

unsigned s_escapes_seen = 0;
// True while the next capture is held back because the player's pad is not at rest.
// auto_map_controls then shows the release message.
bool s_auto_map_waiting = false;

// Leaves an assist capture alone, since it does not belong to this table. A player of -1 means
// that no Auto Map is running.
void auto_map_stop(LauncherModel *m) {
  if (m->capture.capturing && !m->capture.assist) launcher_model_cancel_capture(m);
  g_ctrl_page.auto_map_player = -1;
  g_ctrl_page.auto_map_pos = -1;
  s_auto_map_waiting = false;
}

// Takes the present escape count as the baseline, so an Escape pressed earlier does not stop the
// new run at once.
void auto_map_start(int p) {
  g_ctrl_page.auto_map_player = p;
  g_ctrl_page.auto_map_pos = 0;
  s_escapes_seen = g_capture_escapes;
  s_auto_map_waiting = false;
}

// One step while Auto Map runs for p: stop on Escape or after the last
// button, else capture the next button once the player's pad is at rest.
void auto_map_step(LauncherModel *m, const BindTable &bt, int p) {
  auto &am = g_ctrl_page;
  if (am.auto_map_player != p) return;
  // Escape is noticed in two ways: by a change in g_capture_escapes, or, when no capture is
  // active, by the key press itself, with key repeat ignored.
  bool escaped = g_capture_escapes != s_escapes_seen ||
                 (!m->capture.capturing && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false));
  if (escaped) {
    s_escapes_seen = g_capture_escapes;
    auto_map_stop(m);
    return;
  }
  // The previous button is still being captured. The frame loop completes it, and the step after
  // that moves on.
  if (m->capture.capturing) return;
  if (am.auto_map_pos >= bt.count) {
    auto_map_stop(m);
    return;
  }
  // Only pad mapping waits for rest. For keys, or when the player has no pad, the pointer is null
  // and the next capture starts right away.
  const LauncherGamepadInfo *pad = bt.pad ? ctrl_player_pad(m, p) : nullptr;
  // A button still held from the last binding would otherwise be taken for the next one as well.
  s_auto_map_waiting = pad && !launcher_input_gamepad_at_rest(pad->instance_id);
  if (s_auto_map_waiting) return;
  // The position moves on before the capture starts, so while a button is captured it equals that
  // button's number counted from 1.
  int b = cell_button(m, bt, am.auto_map_pos++);
  if (bt.pad)
    launcher_model_begin_pad_capture(m, b);
  else
    launcher_model_begin_capture(m, b);
}

void reset_player(LauncherModel *m, const BindTable &bt, int p) {
  if (bt.code_mode)
    launcher_model_reset_player_bindings(m, p);
  else
    launcher_binds_reset_player(m, p + 1);
}

void auto_map_controls(LauncherModel *m, const LauncherTheme &t, const BindTable &bt, int p) {
  auto &am = g_ctrl_page;
  // While no run is active for this player, the row offers Auto Map All and Reset. During a run
  // the first button becomes Cancel and the progress text follows.
  if (am.auto_map_player != p) {
    if (ImGui::Button(tr("Auto Map All"))) auto_map_start(p);
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) reset_player(m, bt, p);
    if (m->capture.capturing)
      ImGui::TextColored(t.warning, "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
    return;
  }
  if (ImGui::Button(tr("Cancel Auto Map"))) {
    auto_map_stop(m);
    // Returns right after stopping, because the position is now -1 and there is no progress left
    // to show.
    return;
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Reset to Defaults"))) reset_player(m, bt, p);
  if (s_auto_map_waiting) {
    ImGui::TextColored(t.warning, "%s", tr("Auto Map - release the controller to continue"));
    return;
  }
  // auto_map_pos is already one ahead of the cell being captured: position 3 shows "3" and names
  // cell 2. The clamp covers position 0, just after the start.
  int shown = std::clamp(am.auto_map_pos, 1, std::max(1, bt.count));
  // The translated format must keep its two %d and two %s in this order.
  ImGui::TextColored(t.accent, tr("Auto Map %d/%d - press %s%s"), shown, bt.count,
                     button_name(m, cell_button(m, bt, shown - 1)), bt.pad ? tr(" on the controller") : "");
  if (m->capture.capturing)
    ImGui::TextColored(t.warning, "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
}

void generic_table(LauncherModel *m, const LauncherTheme &t, int p) {
  BindTable bt = bind_table(m, p);
  // Stepping before drawing lets a capture begun here light up its cell in the same frame. Nothing
  // else calls auto_map_step, so Auto Map advances only while this table is drawn.
  auto_map_step(m, bt, p);
  const char *title = bt.code_mode || (m->profile && m->profile->combined_bindings) ? "INPUT BINDINGS - PLAYER %d"
                                                                                     : "KEYBOARD BINDINGS - PLAYER %d";
  ImGui::TextColored(t.accent_alt, tr(title), p + 1);
  // SameLine takes a position within the window, so the columns are counted from the cursor's
  // start. With 4 columns, cell 5 goes to column 1 at start + cell_w.
  float start = ImGui::GetCursorPosX();
  for (int j = 0; j < bt.count; ++j) {
    int col = j % bt.columns;
    float x = start + col * bt.cell_w;
    if (col > 0) ImGui::SameLine(x);
    draw_cell(m, t, bt, p, cell_button(m, bt, j), x);
  }
  auto_map_controls(m, t, bt, p);
}

// ---- PlayStation tables ---------------------------------------------------------------------

const char *psx_name(const LauncherModel *m, int b) { return b >= 0 && b <= 23 ? button_name(m, b) : "?"; }

// One width for all 24 names, at least 90, so the binding buttons line up in each column.
float psx_name_width(const LauncherModel *m) {
  float w = 90;
  for (int b = 0; b < 24; ++b) w = std::max(w, ImGui::CalcTextSize(psx_name(m, b)).x);
  return w;
}

// The button's name, then the cursor at the cell's binding column.
void psx_name_cell(const LauncherModel *m, const LauncherTheme &t, int b, float name_w) {
  // Read before the text is drawn, because drawing moves the cursor.
  float x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(t.text_muted, "%s", psx_name(m, b));
  ImGui::SameLine(0, 0);
  ImGui::SetCursorPosX(x + name_w);
}

// For the capture that has just begun: if the player's pad is not at rest, the capture first waits
// for release, so the button that clicked the widget is not bound by accident. Without a pad
// nothing changes.
void set_wait_for_release(LauncherModel *m, int p) {
  const LauncherGamepadInfo *pad = ctrl_player_pad(m, p);
  if (pad && !launcher_input_gamepad_at_rest(pad->instance_id)) m->capture.wait_release = true;
}

// The PlayStation table's three columns of 8 rows hold the Map All order.
template <typename Cell>
void psx_grid(const char *id, float column_w, Cell cell) {
  // ImGui requires EndTable only when BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingFixedFit)) return;
  for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
  for (int r = 0; r < 8; ++r) {
    ImGui::TableNextRow();
    for (int c = 0; c < 3; ++c) {
      ImGui::TableNextColumn();
      // ImGui fills a table row by row, while the order runs down the columns: column 1, row 2 is
      // entry 1 * 8 + 2 = 10.
      int b = kPsxGamepadBindOrder[c * 8 + r];
      // The cells use fixed IDs such as "pad", "k0" and "k1". The pushed button index makes them
      // unique within the table.
      ImGui::PushID(b);
      cell(b);
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

void psx_pad_table(LauncherModel *m, const LauncherTheme &t, int p) {
  ImGui::TextColored(t.accent_alt, tr("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
  float name_w = psx_name_width(m);
  // The 140 is the width of the binding button below and the 16 is the gap to the next column;
  // both must change together with it.
  psx_grid("psx_pad_binds", name_w + 140 + 16, [&](int b) {
    psx_name_cell(m, t, b, name_w);
    bool listening = capturing_button(m, b, true);
    const char *label = m->pad_labels[p][b][0] ? m->pad_labels[p][b] : "(unbound)";
    if (listening) label = m->capture.wait_release ? tr("[ release button... ]") : tr("[ press a button... ]");
    if (bind_button(t, label, listening, "pad", 140)) {
      // Ends whatever capture was running, a Map All included, before the single capture starts.
      // The release check comes last because it marks the new capture.
      launcher_model_cancel_capture(m);
      launcher_model_begin_pad_capture(m, b);
      set_wait_for_release(m, p);
    }
  });
  if (ImGui::Button(tr("Map All Bindings"))) {
    launcher_model_begin_map_all(m);
    set_wait_for_release(m, p);
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  ImGui::SameLine(0, 120);
  if (ImGui::Button(tr("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_gamepad(m, p + 1);
    // ImGui's clock counts seconds, so the saved note has a deadline of kProfileSavedSeconds from
    // now.
    g_ctrl_page.pad_saved_until = ImGui::GetTime() + kProfileSavedSeconds;
  }
  ctrl_saved_note(g_ctrl_page.pad_saved_until, t);
  // Read after the buttons, so a capture begun by a click above shows its hint in the same frame.
  // Key and assist captures show none here.
  const auto &c = m->capture;
  if (!c.capturing || !c.pad || c.assist) return;
  const char *suffix = c.map_all ? " \xE2\x80\x94 Map All" : "";
  if (c.wait_release)
    ImGui::TextColored(t.warning, tr("Release Button (Esc cancels, Backspace unbinds)%s"), suffix);
  else
    ImGui::TextColored(t.warning, tr("Map an input to %s (Esc cancels, Backspace unbinds)%s"), psx_name(m, c.index),
                       suffix);
}

// An unused slot may hold either empty text or the literal "(unbound)". The comparison is with the
// English text, so the labels in the model must not be translated.
bool key_label_bound(const char *label) { return label[0] && strcmp(label, "(unbound)") != 0; }

// The names of the other buttons whose primary or alternate key shows label.
std::string also_bound(const LauncherModel *m, int p, int b, const char *label) {
  std::string out;
  for (int o = 0; o < 24; ++o) {
    if (o == b) continue;
    // Keys are compared by their label text, since the labels are what the model holds here for
    // both slots.
    if (strcmp(m->key_labels[p][o], label) != 0 && strcmp(m->alt_key_labels[p][o], label) != 0) continue;
    if (!out.empty()) out += ", ";
    out += psx_name(m, o);
  }
  if (out.size() > 159) out.resize(159);
  return out;
}

// Counts slots, not buttons. The same key in both slots of one button gives 2, so it is coloured
// as bound twice although also_bound finds no other button to name.
int label_uses(const LauncherModel *m, int p, const char *label) {
  int n = 0;
  for (int o = 0; o < 24; ++o) n += (strcmp(m->key_labels[p][o], label) == 0) + (strcmp(m->alt_key_labels[p][o], label) == 0);
  return n;
}

void psx_key_slot(LauncherModel *m, const LauncherTheme &t, int p, int b, int s) {
  const char *label = s == 0 ? m->key_labels[p][b] : m->alt_key_labels[p][b];
  bool bound = key_label_bound(label);
  bool listening = capturing_button(m, b, false, s);
  bool twice = bound && label_uses(m, p, label) > 1;
  // The listening text comes first, then a dash for an unused alternate slot. An unused primary
  // slot keeps its own label.
  const char *shown = listening ? tr("[ press... ]") : !bound && s == 1 ? "-" : label;
  if (!listening && twice) ImGui::PushStyleColor(ImGuiCol_Text, t.warning);
  if (!listening && !bound && s == 1) ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
  bool clicked = bind_button(t, shown, listening, s == 0 ? "k0" : "k1", 112);
  // One pop is enough: twice requires a bound slot and the muted colour an unbound one, so at most
  // one of the two colours was pushed.
  if (!listening && (twice || (!bound && s == 1))) ImGui::PopStyleColor();
  if (clicked) {
    launcher_model_cancel_capture(m);
    launcher_model_begin_capture_slot(m, b, s);
  }
  // Refers to the last item drawn, so no other widget may come between this and bind_button. A
  // value of 0 clears the slot, and the player is counted from 1.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) launcher_binds_set_button_slot(m, p + 1, b, s, 0);
  // The tooltip stays away during a capture, when a click of the mouse may itself be the input
  // being bound.
  if (!m->capture.capturing && ImGui::IsItemHovered()) {
    std::string others = bound ? also_bound(m, p, b, label) : std::string();
    const char *kind = s == 0 ? "Primary" : "Alternate";
    if (others.empty())
      ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", kind, label);
    else
      ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear",
                        kind, label, others.c_str());
  }
}

void psx_key_table(LauncherModel *m, const LauncherTheme &t, int p) {
  ImGui::TextColored(t.accent_alt, tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
  ImGui::SameLine(0, 0);
  ImGui::TextColored(t.text_muted, "%s",
                     tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
  float name_w = psx_name_width(m);
  // The 224 is two slots of 112, with 6 between them and 16 to the next column.
  psx_grid("psx_key_binds", name_w + 224 + 6 + 16, [&](int b) {
    psx_name_cell(m, t, b, name_w);
    // The primary slot is drawn first and the alternate beside it; each handles its own clicks and
    // tooltip.
    psx_key_slot(m, t, p, b, 0);
    ImGui::SameLine(0, 6);
    psx_key_slot(m, t, p, b, 1);
  });
  if (ImGui::Button(tr("Map All Bindings"))) launcher_model_begin_map_all(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  ImGui::SameLine();
  if (ImGui::Button(tr("Save Profile"))) {
    launcher_binds_save_psx_keyboard(m, p + 1);
    // Uses its own deadline, apart from the pad table's, so saving one profile does not show the
    // note under the other.
    g_ctrl_page.key_saved_until = ImGui::GetTime() + kProfileSavedSeconds;
  }
  ctrl_saved_note(g_ctrl_page.key_saved_until, t);
  const auto &c = m->capture;
  // Both tables share the one capture in the model, so a pad or assist capture must not show the
  // key hint.
  if (!c.capturing || c.pad || c.assist) return;
  ImGui::TextColored(t.warning, tr("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                     c.key_slot == 1 ? tr("an alternate key / mouse button") : tr("a key"), psx_name(m, c.index),
                     c.map_all ? " \xE2\x80\x94 Map All" : "");
}

}  // namespace

void draw_controller_bindings(LauncherModel *m, const LauncherTheme &t, int p) {
  begin_fit_child("cfg_binds", 0, true);
  // Only profiles other than psx use the generic table, and with it Auto Map. A psx player gets
  // the pad or the key table by input source, both with Map All, which the model runs.
  if (!ctrl_profile_is(m, "psx"))
    generic_table(m, t, p);
  else if (ctrl_gamepad_player(m, p))
    psx_pad_table(m, t, p);
  else
    psx_key_table(m, t, p);
  // Reached from all three tables, so the begin and end of the child stay paired.
  end_fit_child();
}
