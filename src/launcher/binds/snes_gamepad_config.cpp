// [GamepadMap] order lists and [Controller.<guid>] profiles of config.ini:
// readers over the whole file, writers through launcher_ini_kv_write, and
// the per-frame assignment of connected controllers to gamepad players.
#include "launcher/binds/snes_gamepad_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "launcher/binds/binds_files.h"
#include "launcher/binds/ini_kv_write.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"

// Manages two kinds of section in config.ini: the active button lists in [GamepadMap], one line
// per player, and a [Controller.<guid>] profile per controller. Rebinding or resetting changes the
// active list alone; saving copies it into the profile, and applying a profile copies it back.
// Reads scan the file anew and writes replace one key at a time, so no parsed copy is held between
// calls. Functions with a player parameter count from 1, those with player_index from 0. The
// defaults here fill list entries that the file does not give.
const char *const kSnesGamepadDefaultControls[kSnesOrderEntries] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// Turns a page row into a list position: row 4 gives 6, by default "B", and row 10 gives 5, by
// default "Start".
const int kSnesUiToGamepadConfig[kSnesOrderEntries] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

namespace {

// The longest list text. The buffer that reads a profile's list back is one character larger, so a
// list of this length fits with its terminator.
constexpr size_t kMaxValue = 767;
// Indexed by SDL's gamepad button number, so the order is fixed: 0 is A, 9 the left shoulder and
// 14 d-pad right.
const char *const kButtonTokens[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                       "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

// An index other than 1 falls to the first player's key.
const char *order_key(int player_index) { return player_index == 1 ? "ControlsP2" : "Controls"; }

bool read_config(std::string *text) { return binds_read_file(launcher_binds_config_path(), text) == kBindsRead; }

// Identifier as it may stand in a section name: no CR, LF or ']'.
std::string clean_identifier(const char *identifier) {
  std::string out;
  // A ']' would close the section header early and a line break would split it.
  for (const char *c = identifier ? identifier : ""; *c; c++)
    if (*c != '\r' && *c != '\n' && *c != ']') out.push_back(*c);
  return out;
}

std::string profile_section(const char *identifier) {
  std::string s = "Controller." + clean_identifier(identifier);
  // After "Controller." 84 characters remain for the identifier. Reads and writes both build the
  // name here, so a shortened name still finds its section.
  return s.size() > 95 ? s.substr(0, 95) : s;
}

bool snes_player(const LauncherModel *m, int player) {
  // Admitting just players 1 and 2 is what lets callers index the model with player - 1.
  return m && m->profile && m->profile->id && strcmp(m->profile->id, "snes") == 0 && (player == 1 || player == 2);
}

// The player's gamepad identifier when the snes checks pass, else null.
const char *player_identifier(const LauncherModel *m, int player) {
  if (!snes_player(m, player)) return nullptr;
  const char *id = m->settings.controller_guid[player - 1];
  return id[0] ? id : nullptr;
}

void write_profile_key(const char *identifier, const char *key, const char *value) {
  launcher_ini_kv_write(launcher_binds_config_path(), profile_section(identifier).c_str(), key, value);
}

int clamp_pct(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

std::string joined_list(int player_index) {
  SnesOrderList entries;
  // Taken from the file, not from the model; entries missing there come out as defaults, so the
  // text has twelve entries.
  snes_gamepad_read_config_order(player_index, entries);
  std::string text;
  for (int i = 0; i < kSnesOrderEntries; i++) {
    if (i) text += ", ";
    text += entries[i];
  }
  return text.size() > kMaxValue ? text.substr(0, kMaxValue) : text;
}

bool pad_used_by(const LauncherModel *m, int p, const char *guid) {
  return m->settings.input_source[p] == 2 && m->settings.controller_guid[p][0] &&
         strcmp(m->settings.controller_guid[p], guid) == 0;
}

}  // namespace

void snes_gamepad_read_config_order(int player_index, SnesOrderList entries) {
  // The defaults go in first, so an unreadable file, a missing key or a short list leaves them
  // standing: "A, B" sets entries 0 and 1 and keeps the defaults in 2 to 11.
  for (int i = 0; i < kSnesOrderEntries; i++) binds_copy(entries[i], kSnesEntryChars, kSnesGamepadDefaultControls[i]);
  std::string text;
  if (!read_config(&text)) return;
  const char *wanted = order_key(player_index);
  binds_for_each_ini_line(text, "#", [&](const std::string &section, const std::string &line) {
    if (strcasecmp(section.c_str(), "GamepadMap") != 0) return true;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return true;
    std::string key = line.substr(0, eq);
    while (!key.empty() && binds_is_blank_or_tab(key.back())) key.pop_back();
    if (strcasecmp(key.c_str(), wanted) != 0) return true;
    std::string value = line.substr(eq + 1);
    // Text from a '#' on is a comment, not part of the last entry.
    size_t hash = value.find('#');
    if (hash != std::string::npos) value.resize(hash);
    size_t start = 0;
    // After a trailing comma start equals value.size(), which substr accepts, giving an empty
    // piece: "A," makes entry 1 empty, not the default. Pieces after the twelfth are ignored.
    for (int i = 0; i < kSnesOrderEntries && start <= value.size(); i++) {
      size_t comma = value.find(',', start);
      std::string piece = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      piece = binds_skip_blanks(piece.c_str());
      while (!piece.empty() && (binds_is_blank_or_tab(piece.back()) || piece.back() == '\r')) piece.pop_back();
      binds_copy(entries[i], kSnesEntryChars, piece.c_str());
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // The first line with the wanted key ends the scan, so a later duplicate has no effect.
    return false;
  });
}

void snes_gamepad_write_config_order(int player_index, const SnesOrderList entries) {
  std::string text;
  for (int i = 0; i < kSnesOrderEntries; i++) {
    // An empty entry keeps its separators, so "A, , B" reads back with entry 1 empty and B still
    // in entry 2.
    if (i) text += ", ";
    text += entries[i];
  }
  if (text.size() > kMaxValue) text.resize(kMaxValue);
  launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", order_key(player_index), text.c_str());
}

void snes_gamepad_reset_player(int player_index) {
  SnesOrderList entries;
  for (int i = 0; i < kSnesOrderEntries; i++) binds_copy(entries[i], kSnesEntryChars, kSnesGamepadDefaultControls[i]);
  // The profile section stays as it was until the player's gamepad is saved.
  snes_gamepad_write_config_order(player_index, entries);
}

void snes_gamepad_set_button(LauncherModel *m, int player_index, int row, int kind, int index, int sign) {
  if (!snes_player(m, player_index + 1) || row < 0 || row >= kSnesOrderEntries) return;
  const char *token = nullptr;
  // A button number outside the table, a stick axis or a negative trigger direction returns
  // without a write; axes 4 and 5 are SDL's triggers. Kind 0 passes with a null token, which
  // clears the entry.
  if (kind == 1 && index >= 0 && index < 15) token = kButtonTokens[index];
  else if (kind == 2 && sign >= 0 && index == 4) token = "L2";
  else if (kind == 2 && sign >= 0 && index == 5) token = "R2";
  else if (kind != 0) return;
  // One line of the file holds all twelve entries, so changing one means reading the list and
  // writing it back whole.
  SnesOrderList entries;
  snes_gamepad_read_config_order(player_index, entries);
  binds_copy(entries[kSnesUiToGamepadConfig[row]], kSnesEntryChars, token ? token : "");
  snes_gamepad_write_config_order(player_index, entries);
  // Labels are kept by page row, the list by position: for row 11 the label is 11 but the entry is
  // 4.
  char *label = m->pad_labels[player_index][row];
  if (token) snes_gamepad_label(token, label);
  else binds_copy(label, 32, "(unbound)");
}

void snes_gamepad_label(const char *token, char out[32]) {
  static const struct {
    const char *token, *label;
  } kLabels[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
                 {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"},
                 {"L3", "L3"}, {"R3", "R3"}};
  const char *text = token ? token : "";
  // The loop goes on after a match with the label as the new text, so a label must not equal a
  // later row's token that has another label. Tokens not listed, such as "A", are shown as they
  // are.
  for (const auto &l : kLabels)
    if (strcasecmp(text, l.token) == 0) text = l.label;
  binds_copy(out, 32, text);
}

bool snes_profile_get(const char *identifier, const char *key, char *out, size_t capacity) {
  // Cleared first, so every early return leaves an empty string.
  binds_copy(out, capacity, "");
  if (!identifier || !*identifier || !key) return false;
  std::string text;
  if (!read_config(&text)) return false;
  std::string section = profile_section(identifier);
  bool found = false;
  binds_for_each_ini_line(text, "#;", [&](const std::string &sec, const std::string &line) {
    if (strcasecmp(sec.c_str(), section.c_str()) != 0) return true;
    size_t eq = line.find('=');
    if (eq == std::string::npos || strcasecmp(binds_trim(line.substr(0, eq)).c_str(), key) != 0) return true;
    binds_copy(out, capacity, binds_skip_blanks(line.c_str() + eq + 1));
    found = true;
    return false;
  });
  // An empty value counts as not found, which is what makes a profile with blanked keys look
  // absent.
  return found && out && capacity > 0 && out[0];
}

// ---- Profile operations ----

bool launcher_binds_snes_profile_exists(LauncherModel *m, int player) {
  const char *id = player_identifier(m, player);
  if (!id) return false;
  char value[64];
  // Either key is enough; a lone deadzone does not make a profile. The short buffer may cut a
  // list, but just its being non-empty matters.
  return snes_profile_get(id, "Controls", value, sizeof value) || snes_profile_get(id, "Name", value, sizeof value);
}

void launcher_binds_save_snes_gamepad(LauncherModel *m, int player) {
  const char *id = player_identifier(m, player);
  if (!id) return;
  int p = player - 1;
  write_profile_key(id, "Controls", joined_list(p).c_str());
  write_profile_key(id, "Deadzone", std::to_string(clamp_pct(m->settings.deadzone[p])).c_str());
  // An empty name is not written, so a name already in the profile survives the save.
  if (m->gamepad_name[p][0]) write_profile_key(id, "Name", m->gamepad_name[p]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name) {
  const char *id = player_identifier(m, player);
  if (!id || !name || !*name) return;
  std::string clean;
  // A line break would split the ini line. A name made up of nothing else ends as empty and is
  // refused.
  for (const char *c = name; *c; c++)
    if (*c != '\r' && *c != '\n') clean.push_back(*c);
  if (clean.empty()) return;
  write_profile_key(id, "Name", clean.c_str());
  write_profile_key(id, "NameCustom", "1");
  binds_copy(m->gamepad_name[player - 1], sizeof m->gamepad_name[0], clean.c_str());
}

void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player) {
  const char *id = player_identifier(m, player);
  if (!id) return;
  // The keys are blanked, not removed; snes_profile_get then reports them as not found. The active
  // list and the model are left alone.
  write_profile_key(id, "Controls", "");
  write_profile_key(id, "Name", "");
  write_profile_key(id, "Deadzone", "");
  write_profile_key(id, "NameCustom", "0");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player) {
  const char *id = player_identifier(m, player);
  if (!id) return;
  int p = player - 1;
  char controls[kMaxValue + 1], deadzone[64], name[64];
  // Without a stored list the active one stays. The write comes before the display reload at the
  // end, so that the reload follows the new list.
  if (snes_profile_get(id, "Controls", controls, sizeof controls))
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", order_key(p), controls);
  // A stored "250" becomes 100, text without a number becomes 0, and a missing value becomes 10.
  m->settings.deadzone[p] = snes_profile_get(id, "Deadzone", deadzone, sizeof deadzone) ? clamp_pct(atoi(deadzone)) : 10;
  if (snes_profile_get(id, "Name", name, sizeof name)) binds_copy(m->gamepad_name[p], sizeof m->gamepad_name[p], name);
  reload_player_display(m, player);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherGamepadInfo *pads, int count) {
  if (!snes_player(m, 1)) return;
  if (pads && count > 0) {
    for (int p = 0; p < 2; p++) {
      // A player that already has an identifier is not reassigned, even if that controller is not
      // connected.
      if (m->settings.input_source[p] != 2 || m->settings.controller_guid[p][0]) continue;
      for (int i = 0; i < count && i < 8; i++) {
        // 1 - p is the other player; a controller whose identifier that player holds is passed
        // over, as is one without an identifier.
        if (!pads[i].guid[0] || pad_used_by(m, 1 - p, pads[i].guid)) continue;
        launcher_model_set_source(m, p, 2, int(pads[i].instance_id), pads[i].name, pads[i].guid);
        // Must follow the source change, because the profile is looked up by the identifier now in
        // the model.
        launcher_binds_apply_snes_pad_profile(m, p + 1);
        break;
      }
    }
  }
  // A second pass, so that players given a controller just above are covered too.
  for (int p = 0; p < 2; p++) {
    if (m->settings.input_source[p] != 2 || !m->settings.controller_guid[p][0]) continue;
    char name[64];
    // A stored name goes before the name the controller reports.
    if (snes_profile_get(m->settings.controller_guid[p], "Name", name, sizeof name)) {
      binds_copy(m->gamepad_name[p], sizeof m->gamepad_name[p], name);
      continue;
    }
    // The list may be null here, since the names are filled in with no controller connected as
    // well.
    for (int i = 0; pads && i < count && i < 8; i++) {
      if (strcmp(pads[i].guid, m->settings.controller_guid[p]) != 0) continue;
      binds_copy(m->gamepad_name[p], sizeof m->gamepad_name[p], pads[i].name);
      m->gamepad_instance[p] = int(pads[i].instance_id);
      m->settings.gamepad_slot[p] = int(pads[i].instance_id) + 1;
      break;
    }
  }
}
