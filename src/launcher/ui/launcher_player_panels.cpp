// The dashboard's controller panel: one card per visible player with the
// controller picture, the pad-mode buttons, the input-source combo, the
// Configure button with its connection mark and the accessory-pak picker;
// and the source entries that the controller page's combo shares.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/lobby_snapshot.h"
#include "launcher/ui/launcher_controller.h"
#include "launcher/ui/launcher_controller_state.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_events.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

// Decides how many cards fit side by side. A card gets narrower than this only when not even one
// column of this width fits.
constexpr float kCardMinWidth = 300.0f;

// ---- Heading ------------------------------------------------------------------------

// Player 1's seat in a netplay match: the session record's local slot, else
// the lobby seat of the member with the player's name; 0 when unknown.
int netplay_seat(const LauncherModel *m) {
  const RecompLauncherCNetplayCallbacks *cb = m->netplay_callbacks;
  if (!cb) return 0;
  if (cb->session_record) {
    // The callback fills raw bytes: a ready flag in bytes 0 to 3 and the local slot in bytes 4 to
    // 7. They are copied out with memcpy, which needs no alignment of the buffer.
    uint8_t record[kNetplaySessionRecordSize] = {};
    int32_t ready = 0, slot = -1;
    if (cb->session_record(cb->user, record)) {
      memcpy(&ready, record, 4);
      memcpy(&slot, record + 4, 4);
      // A record that is not ready or has a negative slot is no answer, and the lobby lookup below
      // takes over.
      if (ready != 0 && slot >= 0) return slot;
    }
  }
  const char *name = m->settings.player_name;
  // The name from the settings comes first; the callback is asked only when that is empty.
  if (!name[0] && cb->player_name) name = cb->player_name(cb->user);
  if (!name || !name[0] || !cb->member_count || !cb->member_record) return 0;
  int n = cb->member_count(cb->user);
  for (int i = 0; i < n; ++i) {
    LobbyMember member{};
    if (!cb->member_record(cb->user, i, &member) || strcmp(member.name, name) != 0) continue;
    // A member without a seat has a negative slot, and its position in the member list stands in.
    return member.slot >= 0 ? member.slot : i;
  }
  return 0;
}

// Seats and players count from 0 and are shown from 1, so seat 2 reads as player 3. Just the first
// card can show the netplay seat; the others keep their own number.
void heading(const LauncherModel *m, int player) {
  char text[96];
  if (player == 0 && m->netplay_available)
    snprintf(text, sizeof text, "%s %d / %s", tr("PLAYER"), netplay_seat(m) + 1, tr("NETPLAY"));
  else
    snprintf(text, sizeof text, "%s %d", tr("PLAYER"), player + 1);
  eyebrow_tracked(text);
}

// ---- Picture and pad modes --------------------------------------------------------------

const LauncherTexture &card_picture(const LauncherModel *m, int player) {
  // A profile without an analog picture has one picture for all modes. Otherwise pad mode 2, the
  // D-Pad, gives the digital one, and so does the keyboard (source 1) unless the profile brings
  // its own pad modes.
  const LauncherSystemProfile *pr = m->profile;
  if (!pr || !pr->analog_pad_image) return g_pad;
  bool keyboard = m->settings.input_source[player] == 1;
  bool analog = (!keyboard || pr->pad_modes) && m->settings.pad_mode[player] != 2;
  return analog ? g_pad_analog : g_pad_digital;
}

void picture(const LauncherModel *m, int player) {
  const LauncherTexture &tex = card_picture(m, player);
  float w = 120, h = 78;
  if (tex.id && tex.width > 0 && tex.height > 0) {
    // The smaller ratio wins so that both sides fit into 120 by 78: a 240 by 78 texture gets 0.5
    // and is drawn 120 by 39. Smaller textures are scaled up.
    float s = std::min(120.0f / tex.width, 78.0f / tex.height);
    w = tex.width * s, h = tex.height * s;
  }
  float avail = ImGui::GetContentRegionAvail().x;
  // In a column narrower than the picture the offset stays 0, so the picture is not pushed out to
  // the left.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - w) * 0.5f));
  // Without a usable texture an empty box of the full size holds the place, so the controls below
  // do not move up.
  if (tex.id && tex.width > 0 && tex.height > 0)
    image_fit(tex, w, h);
  else
    ImGui::Dummy(ImVec2(120, 78));
  ImGui::Dummy(ImVec2(0, 6));
}

void pad_modes(LauncherModel *m, const LauncherTheme &t, int player) {
  if (!m->pad_modes_offered || !m->pad_mode_selectable) return;
  static const PadModeSpec kBuiltin[2] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
  const LauncherSystemProfile *pr = m->profile;
  bool listed = pr && pr->pad_modes && pr->pad_mode_count > 0;
  // The profile's own list replaces the built-in pair completely, and at most eight of its modes
  // are shown.
  const PadModeSpec *modes = listed ? pr->pad_modes : kBuiltin;
  int count = listed ? std::min(pr->pad_mode_count, 8) : 2;
  // The 4 pixel gaps lie only between buttons: two buttons in 200 pixels get (200 - 4) / 2 = 98
  // each.
  float w = (ImGui::GetContentRegionAvail().x - 4.0f * (count - 1)) / count;
  bool keyboard = m->settings.input_source[player] == 1;
  for (int i = 0; i < count; ++i) {
    if (i > 0) ImGui::SameLine(0, 4);
    bool current = m->settings.pad_mode[player] == modes[i].id;
    ImGui::PushStyleColor(ImGuiCol_Button, current ? t.accent : t.control);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, current ? t.accent : t.control_hover);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, t.accent);
    ImGui::PushStyleColor(ImGuiCol_Text, current ? t.on_accent : t.text);
    // Of the built-in modes, a keyboard player cannot choose Analog (id 1). Modes listed by the
    // profile are not blocked, which matches the picture chosen in card_picture.
    bool blocked = keyboard && !listed && modes[i].id == 1;
    ImGui::BeginDisabled(blocked);
    ImGui::PushID(i);
    if (ImGui::Button(tr(modes[i].label), ImVec2(std::max(1.0f, w), 28)) && !blocked)
      launcher_model_set_pad_mode(m, player, modes[i].id);
    ImGui::PopID();
    ImGui::EndDisabled();
    // Must equal the number of colours pushed above for this button, or the style leaks into
    // whatever is drawn next.
    ImGui::PopStyleColor(4);
  }
  ImGui::Dummy(ImVec2(0, 6));
}

// ---- Configure row ------------------------------------------------------------------------

void configure_row(LauncherModel *m, const LauncherTheme &t, int player) {
  float half = (ImGui::GetContentRegionAvail().x - t.space_sm) * 0.5f;
  // Read before the button is drawn, since the button moves the cursor. The mark on the right half
  // is painted straight into the draw list from this position and takes up no layout space.
  ImVec2 row = ImGui::GetCursorScreenPos();
  if (ImGui::Button(tr("Configure"), ImVec2(std::max(1.0f, half), 32))) launcher_model_open_config(m, player);
  // "connected" only while a gamepad drives the player; player 1 without
  // one plays on the keyboard (the game falls back to it).
  const int source = m->settings.input_source[player];
  const bool pad = launcher_player_pad_connected(m, player);
  // Being player 1 counts only for source 2 without a pad. The same source on another player ends
  // as "no gamepad", and source 0 without a pad as "not assigned".
  const bool keyboard = source == 1 || (player == 0 && source == 2 && !pad);
  const bool none = !pad && !keyboard;
  const char *state = tr(pad ? "connected" : keyboard ? "keyboard" : source <= 0 ? "not assigned" : "no gamepad");
  ImVec4 colour = none ? t.text_muted : t.success;
  float text_w = ImGui::CalcTextSize(state).x;
  // Circle of 10, gap of 8, then the text, which is why the text starts at x + 18 below. The group
  // is centred in the right half and begins at its left edge when it is too wide.
  float group_w = 10 + 8 + text_w;
  float x = row.x + half + t.space_sm + std::max(0.0f, (half - group_w) * 0.5f);
  // Half of the button's height of 32, so the mark sits on the button's middle line.
  float cy = row.y + 16;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImU32 c = ImGui::GetColorU32(colour);
  if (none)
    dl->AddCircle(ImVec2(x + 5, cy), 5, c, 0, 1.5f);
  else
    dl->AddCircleFilled(ImVec2(x + 5, cy), 5, c);
  dl->AddText(ImVec2(x + 18, cy - ImGui::GetTextLineHeight() * 0.5f), c, state);
}

// ---- Source entries ---------------------------------------------------------------------------

struct Candidate {
  char guid[40];
  char name[64];
  // Means something only while connected is true; for an unplugged pad it stays 0.
  uint32_t instance;
  bool connected;
};
constexpr int kMaxCandidates = 32;

// A fixed list without duplicates: the first entry for a GUID stays and later ones are refused, so
// the order in which sources are added decides the name shown.
struct CandidateList {
  Candidate items[kMaxCandidates];
  int count = 0;
  bool has(const char *guid) const {
    for (int i = 0; i < count; ++i)
      if (strcmp(items[i].guid, guid) == 0) return true;
    return false;
  }
  // Returns null when the list is full, the GUID is empty or it is already listed, so callers must
  // test the result before they fill in the instance. The pointer lives as long as the list.
  Candidate *add(const char *guid, const char *name) {
    if (count >= kMaxCandidates || !guid[0] || has(guid)) return nullptr;
    Candidate &c = items[count++];
    // The array is not initialised with the list, so the slot is cleared here; instance 0 and not
    // connected are the state a caller may leave.
    c = Candidate{};
    snprintf(c.guid, sizeof c.guid, "%s", guid);
    snprintf(c.name, sizeof c.name, "%s", name);
    return &c;
  }
};

// Finds the first connected pad with this GUID, so of two pads that share one, the earlier in
// g_pads is returned. An empty GUID matches nothing.
const LauncherGamepadInfo *connected_pad(const char *guid) {
  for (int i = 0; i < g_pad_count; ++i)
    if (guid[0] && strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
  return nullptr;
}

// An empty name and the bare word "Gamepad" say nothing about the device, so both become
// "Controller".
const char *plain_name(const char *name) { return !name[0] || strcmp(name, "Gamepad") == 0 ? "Controller" : name; }

// Adds the pads the binds remember, plugged in or not; those without a connected pad stay in the
// list as disconnected.
void add_known_psx(CandidateList &list) {
  int n = launcher_binds_psx_known_count();
  for (int i = 0; i < n; ++i) {
    char guid[40] = {}, name[64] = {};
    if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name) || !guid[0]) continue;
    const LauncherGamepadInfo *pad = connected_pad(guid);
    // A custom name always stays. Otherwise the connected pad's own name is preferred, unless it
    // is just "Gamepad", and then the stored name is used.
    bool use_pad_name = pad && !launcher_binds_psx_name_is_custom(guid) && strcmp(pad->name, "Gamepad") != 0;
    Candidate *c = list.add(guid, use_pad_name ? pad->name : name);
    if (c && pad) c->instance = pad->instance_id, c->connected = true;
  }
}

// Order matters: remembered pads, the player's own pad, then all connected ones. The last loop
// cannot update an entry that is already there, so the earlier steps look up the connection
// themselves.
void build_candidates(const LauncherModel *m, int p, CandidateList &list) {
  if (ctrl_profile_is(m, "psx")) add_known_psx(list);
  const char *own = m->settings.controller_guid[p];
  // Keeps the chosen pad in the list while it is unplugged, so the player's current choice does
  // not vanish from the combo.
  if (m->settings.input_source[p] == 2 && own[0] && !list.has(own)) {
    Candidate *c = list.add(own, plain_name(m->gamepad_name[p]));
    const LauncherGamepadInfo *pad = connected_pad(own);
    if (c && pad) c->instance = pad->instance_id, c->connected = true;
  }
  for (int i = 0; i < g_pad_count; ++i) {
    Candidate *c = list.add(g_pads[i].guid, plain_name(g_pads[i].name));
    if (c) c->instance = g_pads[i].instance_id, c->connected = true;
  }
}

// Another visible player already uses the gamepad with this GUID.
bool taken_by_other(const LauncherModel *m, int p, const char *guid) {
  // Only visible players count, so a pad assigned to a hidden player stays selectable.
  int n = std::clamp(launcher_model_visible_player_count(m), 1, 8);
  for (int o = 0; o < n; ++o)
    if (o != p && m->settings.input_source[o] == 2 && strcmp(m->settings.controller_guid[o], guid) == 0) return true;
  return false;
}

// The two profile calls number players differently: psx takes the index from 0, snes from 1. Other
// profiles than these three need nothing here.
void after_gamepad_chosen(LauncherModel *m, int p) {
  if (ctrl_profile_is(m, "psx")) {
    launcher_binds_apply_psx_pad_profile(m, p);
    launcher_binds_refresh(m);
  } else if (ctrl_profile_is(m, "snes")) {
    launcher_binds_apply_snes_pad_profile(m, p + 1);
    launcher_binds_refresh(m);
  } else if (ctrl_profile_is(m, "n64")) {
    launcher_binds_refresh(m);
  }
}

// The nes list: one entry per connected gamepad.
bool nes_entries(LauncherModel *m, int p) {
  for (int i = 0; i < g_pad_count; ++i) {
    const LauncherGamepadInfo &pad = g_pads[i];
    // A nonzero gamepad_slot is compared with the instance id plus one, so slot 4 marks instance 3
    // and tells pads with equal GUIDs apart. At 0 no slot is set and the GUID decides.
    bool selected = m->settings.input_source[p] == 2 &&
                    (m->settings.gamepad_slot[p] ? m->settings.gamepad_slot[p] == (int)pad.instance_id + 1
                                                 : strcmp(m->settings.controller_guid[p], pad.guid) == 0);
    ImGui::PushID(i);
    if (ImGui::Selectable(pad.name, selected)) launcher_model_set_source(m, p, 2, (int)pad.instance_id, pad.name, pad.guid);
    ImGui::PopID();
  }
  return g_pad_count > 0;
}

bool candidate_entries(LauncherModel *m, int p) {
  CandidateList list;
  build_candidates(m, p, list);
  for (int i = 0; i < list.count; ++i) {
    const Candidate &c = list.items[i];
    char label[128];
    if (c.connected)
      snprintf(label, sizeof label, "%s##%s", c.name, c.guid);
    else
      snprintf(label, sizeof label, "%s %s##%s", c.name, tr("(disconnected)"), c.guid);
    // Compares the GUID alone, which is enough here because the list holds each GUID once.
    bool selected = m->settings.input_source[p] == 2 && strcmp(m->settings.controller_guid[p], c.guid) == 0;
    bool disabled = taken_by_other(m, p, c.guid);
    ImGui::BeginDisabled(disabled);
    if (ImGui::Selectable(label, selected) && !disabled) {
      // A disconnected pad can be chosen as well; it is passed on with instance 0 and is
      // recognised by its GUID.
      launcher_model_set_source(m, p, 2, (int)c.instance, c.name, c.guid);
      after_gamepad_chosen(m, p);
    }
    ImGui::EndDisabled();
  }
  return list.count > 0;
}

}  // namespace

// Source numbers here are 0 for none, 1 for keyboard and 2 for gamepad. The player is clamped to 0
// to 7 before it indexes the settings.
void draw_source_selectables(LauncherModel *m, int player) {
  int p = std::clamp(player, 0, 7);
  bool psx = ctrl_profile_is(m, "psx");
  int source = m->settings.input_source[p];
  if (ImGui::Selectable(tr("None"), source <= 0)) {
    launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  // Where the mouse is offered, the first player gets two keyboard entries that differ in
  // mouse_enabled; they replace the single Keyboard entry of the else branch.
  if (p == 0 && m->mouse_offered) {
    bool mouse = m->settings.mouse_enabled != 0;
    if (ImGui::Selectable(tr("Keyboard + Mouse"), source == 1 && mouse)) launcher_model_set_mouse_source(m, true);
    if (ImGui::Selectable(tr("Keyboard"), source == 1 && !mouse)) launcher_model_set_mouse_source(m, false);
  } else if (ImGui::Selectable(tr("Keyboard"), source == 1)) {
    launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  bool listed = ctrl_profile_is(m, "nes") ? nes_entries(m, p) : candidate_entries(m, p);
  // A disabled line takes the place of the pads, so an empty list is explained and cannot be
  // clicked.
  if (!listed) {
    ImGui::BeginDisabled();
    ImGui::Selectable(tr("(no gamepad connected)"), false);
    ImGui::EndDisabled();
  }
}

void draw_player_panel(LauncherModel *m, const LauncherTheme &t, int player, float width) {
  char id[16];
  snprintf(id, sizeof id, "player%d", player);
  begin_fit_child(id, width, true);
  heading(m, player);
  picture(m, player);
  pad_modes(m, t, player);
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  if (ImGui::BeginCombo("##src", launcher_model_player_src_label(m, player))) {
    draw_source_selectables(m, player);
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 4));
  configure_row(m, t, player);
  // Ports go to the first players: with two pak ports, players 0 and 1 get the picker and player 2
  // does not.
  if (player < launcher_model_pak_ports(m)) {
    ImGui::Dummy(ImVec2(0, 6));
    pak_kind_picker(m, player, ImGui::GetContentRegionAvail().x);
  }
  end_fit_child();
}

PlayerCardLayout player_card_layout(int players, float avail_w, float gap) {
  int n = std::clamp(players, 1, 8);
  // n columns have n - 1 gaps, so one gap is added to the width before dividing. For 950 pixels,
  // gap 12 and four players, 962 / 312 gives 3 columns of (950 - 24) / 3, about 308 pixels; two
  // players are held to 2 columns of 469.
  int columns = std::clamp((int)std::floor((avail_w + gap) / (kCardMinWidth + gap)), 1, n);
  float w = (avail_w - (columns - 1) * gap) / columns;
  // When the gaps leave less than a pixel per card, the card takes the available width instead.
  return {columns, w < 1.0f ? avail_w : w};
}

void panel_controller_draw(LauncherModel *m, const LauncherTheme *theme) {
  if (m->player_panels_hidden) return;
  const LauncherTheme &t = *theme;
  int n = std::clamp(launcher_model_visible_player_count(m), 1, 8);
  float g = t.space_md;
  PlayerCardLayout layout = player_card_layout(n, ImGui::GetContentRegionAvail().x, g);
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      // Starts a new row after each full one: with three columns, card 3 opens the second row
      // below a gap, while cards 1 and 2 continue on the same line.
      if (i % layout.columns == 0)
        ImGui::Dummy(ImVec2(0, g));
      else
        ImGui::SameLine(0, g);
    }
    char id[16];
    snprintf(id, sizeof id, "pc%d", i);
    // The clear background is meant for the outer child alone, so it is popped right after that
    // child begins and the card inside keeps the normal one.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_fit_child(id, layout.card_w, false);
    ImGui::PopStyleColor();
    draw_player_panel(m, t, i, layout.card_w);
    end_fit_child();
  }
}
