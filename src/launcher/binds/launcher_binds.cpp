// The binding facade: console branch by profile id, loading each branch's
// files, the label rows of every player, the edit operations, the [KeyMap]
// hotkeys and the NES camera keys and light-gun flags.
#include "launcher/binds/launcher_binds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "host/keybinds.h"
#include "launcher/binds/binds_files.h"
#include "launcher/binds/gb_prefs.h"
#include "launcher/binds/genesis_input.h"
#include "launcher/binds/ini_kv_write.h"
#include "launcher/binds/lanthorn_keybinds.h"
#include "launcher/binds/n64_input_cfg.h"
#include "launcher/binds/nes_keybinds.h"
#include "launcher/binds/pad_layouts.h"
#include "launcher/binds/psx_keybinds.h"
#include "launcher/binds/snes_gamepad_config.h"
#include "launcher/launcher_model.h"
#include "platform/sdl/sdl3.h"

// Routes every binding operation to the files of the console named by the profile id. Loading
// records the two paths, initialises that console's files and then fills the label rows. An edit
// checks its player and row, stores the binding and then updates the affected rows, so the pages
// show the new state without a reload. Most accessors take a file path on each call, while SNES,
// GBA and unrecognised consoles share the in-memory table of lanthorn_keybinds, which needs an
// explicit save. Hotkeys live apart from this, in config.ini.
const char *const kHotkeyKey[kLauncherHotkeys] = {
    "Fullscreen", "Reset",          "Pause",         "PauseDimmed",   "Turbo",      "WindowBigger",
    "WindowSmaller", "VolumeUp",    "VolumeDown",    "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer", "SolarLive",     "Rewind",        "SaveStateMenu", "OpenLauncher", "TurboToggle"};
// Runs parallel to kHotkeyKey. These texts are shown when config.ini has no line for the hotkey;
// an empty one shows a blank row, not "(unbound)".
const char *const kHotkeyDef[kLauncherHotkeys] = {"Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +",
                                                  "Keypad -",   "F",      "R",       "",  "",    "", "F8", "F7",
                                                  "Ctrl+L",     "F9"};
// Page rows start with the directions while the file starts with the letters: row 0 maps to 8
// (up), row 4 to 0 (a).
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Skips buttons 2 and 3 (x and y), so row 6 maps to 4 (l).
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

namespace {

// Both pointers are kept without copying the text, so the caller's strings must outlive all use of
// the facade.
const char *g_launcher_config_path;
const char *g_launcher_keybinds_path;
// Each call of psx_store or n64_store refills its buffer, so a returned pointer always shows the
// path computed last.
char g_psx_store_path[1024];
char g_n64_store_path[1024];

enum Branch { kPsx, kN64, kNes, kGenesis, kGb, kGba, kSnes, kOther, kNoBranch };

// A missing profile or id counts as "any other id" when missing_is_other is
// set (load, refresh, set_button, reset_player), else as no branch at all.
Branch branch_of(const LauncherModel *m, bool missing_is_other) {
  // kNoBranch matches no console, so callers passing false can reject a null model with the same
  // test that checks the console. With true, a model without a profile still gets the shared
  // keyboard handling.
  if (!m || !m->profile || !m->profile->id) return missing_is_other ? kOther : kNoBranch;
  const char *id = m->profile->id;
  if (!strcmp(id, "psx")) return kPsx;
  if (!strcmp(id, "n64")) return kN64;
  if (!strcmp(id, "nes")) return kNes;
  if (!strcmp(id, "genesis")) return kGenesis;
  if (!strcmp(id, "gb") || !strcmp(id, "gbc")) return kGb;
  if (!strcmp(id, "gba")) return kGba;
  if (!strcmp(id, "snes")) return kSnes;
  return kOther;
}

// The name is only a fallback: a keybinds path given at load replaces it for each of these five
// consoles.
const char *psx_file() { return launcher_binds_console_file("keybinds.ini"); }
const char *n64_file() { return launcher_binds_console_file("input.cfg"); }
const char *nes_file() { return launcher_binds_console_file("keybinds.ini"); }
const char *genesis_file() { return launcher_binds_console_file("settings.ini"); }
const char *gb_file() { return launcher_binds_console_file("runtime_prefs.ini"); }

const char *psx_store() {
  launcher_binds_psx_store_path(g_psx_store_path, sizeof g_psx_store_path);
  return g_psx_store_path;
}
const char *n64_store() {
  launcher_binds_n64_store_path(g_n64_store_path, sizeof g_n64_store_path);
  return g_n64_store_path;
}

void set_row(char *row, const char *text) { binds_copy(row, 32, text); }
void key_row(char *row, int code) { binds_key_label(code, row, 32); }

const char *guid_of(const LauncherModel *m, int p) { return m->settings.controller_guid[p]; }

// ---- Label rows per branch (p is 0-based) ----

void rows_psx(LauncherModel *m, int p) {
  for (int a = 0; a < 24; a++) {
    key_row(m->key_labels[p][a], p < kPsxKbPlayers ? lth_psx_binds_get_slot(psx_file(), p, a, 0) : 0);
    key_row(m->alt_key_labels[p][a], p < kPsxKbPlayers ? lth_psx_binds_get_slot(psx_file(), p, a, 1) : 0);
    lth_psx_pad_binds_label(psx_store(), guid_of(m, p), a, m->pad_labels[p][a], 32);
  }
}

// Keyboard bindings come from device 0 for every p, so all players show the same keys; only the
// pad column differs, by controller GUID.
void rows_n64(LauncherModel *m, int p) {
  for (int i = 0; i < kN64Inputs; i++) {
    int kind, value;
    lth_n64_binds_get(n64_file(), 0, i, 0, &kind, &value);
    lth_n64_binds_label(kind, value, m->key_labels[p][i], 32);
    lth_n64_pad_binds_source(n64_store(), guid_of(m, p), i, m->pad_labels[p][i], 32);
  }
}

void rows_genesis(LauncherModel *m, int p) {
  for (int b = 0; b < kGenButtons; b++) {
    int kind = 0, index = 0, sign = 0;
    // Players past kGenPlayers keep kind 0, which genesis_pad_label turns into "(unbound)".
    if (p < kGenPlayers) lth_genesis_binds_get_pad(genesis_file(), p, b, &kind, &index, &sign);
    key_row(m->key_labels[p][b], p < kGenPlayers ? lth_genesis_binds_get_key(genesis_file(), p, b) : 0);
    genesis_pad_label(kind, index, sign, m->pad_labels[p][b]);
  }
}

void rows_snes_keyboard(LauncherModel *m, int p, bool gba) {
  const int *map = gba ? kGbaKbIndex : kKbIndexSnes;
  int rows = gba ? 10 : 12;
  // Reads the in-memory table, not the file. That API counts players from 1, hence p + 1.
  for (int r = 0; r < rows; r++) key_row(m->key_labels[p][r], lanthorn_keybinds_get_button(p + 1, map[r]));
}

void rows_snes_pad(LauncherModel *m, int p) {
  SnesOrderList entries;
  snes_gamepad_read_config_order(p, entries);
  for (int r = 0; r < 12; r++) {
    // The config order differs from the page order, so each row is looked up through
    // kSnesUiToGamepadConfig; an empty entry means unbound.
    const char *entry = entries[kSnesUiToGamepadConfig[r]];
    if (entry[0]) snes_gamepad_label(entry, m->pad_labels[p][r]);
    else set_row(m->pad_labels[p][r], "(unbound)");
  }
}

void refresh_all(LauncherModel *m) {
  for (int player = 1; player <= 8; player++) reload_player_display(m, player);
}

// ---- Loading ----

void init_files(LauncherModel *m, Branch b) {
  switch (b) {
    case kPsx:
      lth_psx_binds_init(psx_file());
      lth_psx_pad_binds_init(psx_store());
      launcher_binds_hydrate_psx_pad_names(m);
      break;
    case kN64:
      lth_n64_binds_init(n64_file());
      lth_n64_pad_binds_init(n64_store());
      break;
    case kNes:
      // With assist_offered set, the NES key file is not opened here, and the row refresh and
      // camera functions make the same test.
      if (!m->assist_offered) {
        bool mouse = true, crosshair = true;
        lth_nes_binds_init(nes_file());
        lth_nes_zapper_get(nes_file(), &mouse, &crosshair);
        m->light_gun_mouse = mouse;
        m->light_gun_crosshair = crosshair;
      }
      break;
    case kGenesis: lth_genesis_binds_init(genesis_file()); break;
    case kGb: lth_gb_binds_init(gb_file()); break;
    // Covers SNES, GBA and unrecognised ids. The null reference puts keybinds.ini in the working
    // directory, whatever keybinds path was passed to load.
    default: lanthorn_keybinds_init(nullptr); break;
  }
}

// [KeyMap] of config.ini into the hotkey rows ('#' comments, values cut at
// the first '#').
void load_hotkey_rows(LauncherModel *m) {
  // Defaults go in first, so a missing or unreadable config.ini, or one lacking some keys, still
  // leaves every row filled.
  for (int i = 0; i < kLauncherHotkeys; i++) set_row(m->hotkey_labels[i], kHotkeyDef[i]);
  std::string text;
  if (binds_read_file(launcher_binds_config_path(), &text) != kBindsRead) return;
  binds_for_each_ini_line(text, "#", [&](const std::string &section, const std::string &line) {
    if (strcasecmp(section.c_str(), "KeyMap") != 0) return true;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return true;
    std::string key = line.substr(0, eq);
    while (!key.empty() && binds_is_blank_or_tab(key.back())) key.pop_back();
    std::string value = binds_skip_blanks(line.c_str() + eq + 1);
    size_t hash = value.find('#');
    if (hash != std::string::npos) value.resize(hash);
    while (!value.empty() && binds_is_blank_or_tab(value.back())) value.pop_back();
    for (int i = 0; i < kLauncherHotkeys; i++) {
      if (strcasecmp(key.c_str(), kHotkeyKey[i]) != 0) continue;
      // An empty value, "None" and "(unbound)" all show as one text. "None" is what
      // launcher_binds_set_hotkey writes for a cleared hotkey.
      bool unbound = value.empty() || !strcasecmp(value.c_str(), "None") || !strcasecmp(value.c_str(), "(unbound)");
      set_row(m->hotkey_labels[i], unbound ? "(unbound)" : value.c_str());
    }
    return true;
  });
}

bool gamepad_player(const LauncherModel *m, int p) { return m->settings.input_source[p] == 2; }

}  // namespace

const char *launcher_binds_config_path(void) {
  return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

const char *launcher_binds_console_file(const char *default_name) {
  return g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : default_name;
}

void launcher_binds_psx_store_path(char *out, size_t capacity) {
  lth_pad_binds_sibling_path(psx_file(), "input.ini", out, capacity);
}

void launcher_binds_n64_store_path(char *out, size_t capacity) { lth_n64_pad_binds_path(n64_file(), out, capacity); }

// The paths are stored even when m is null, so the path getters work without a model. After that
// the order matters: files are initialised before the player and camera rows are read from them.
void launcher_binds_load(LauncherModel *m, const char *config_path, const char *keybinds_path) {
  g_launcher_config_path = config_path;
  g_launcher_keybinds_path = keybinds_path;
  if (!m) return;
  init_files(m, branch_of(m, true));
  refresh_all(m);
  launcher_binds_refresh_camera(m);
  load_hotkey_rows(m);
}

// Redraws player rows only. It does not run the file initialisation again, and camera and hotkey
// rows stay as they are.
void launcher_binds_refresh(LauncherModel *m) {
  if (m) refresh_all(m);
}

// Fills one player's rows from the stored bindings. Players a console has no bindings for are
// either skipped, keeping their old text, or given unbound labels, depending on the branch.
void reload_player_display(LauncherModel *m, int player) {
  if (!m || player < 1 || player > 8) return;
  int p = player - 1;
  switch (Branch b = branch_of(m, true)) {
    case kPsx: rows_psx(m, p); break;
    case kN64: rows_n64(m, p); break;
    case kNes:
      if (m->assist_offered) break;
      for (int a = 0; a < kNesActions; a++)
        key_row(m->key_labels[p][a], p < kNesPlayers ? lth_nes_binds_get(nes_file(), p, a) : 0);
      break;
    case kGenesis: rows_genesis(m, p); break;
    case kGb:
      // The Game Boy file has a single player, so only the first player's rows are filled.
      if (p != 0) break;
      for (int a = 0; a < kGbActions; a++) {
        key_row(m->key_labels[0][a], lth_gb_binds_get_slot(gb_file(), a, 0));
        key_row(m->alt_key_labels[0][a], lth_gb_binds_get_slot(gb_file(), a, 1));
      }
      break;
    case kGba:
      if (p < 2) rows_snes_keyboard(m, p, true);
      break;
    default:
      if (p >= 2) break;
      rows_snes_keyboard(m, p, false);
      // An unrecognised console gets the twelve SNES keyboard rows but no pad rows, since those
      // come from the SNES gamepad settings.
      if (b == kSnes) rows_snes_pad(m, p);
      break;
  }
}

// An SDL button without a name stays "(unbound)", while an axis without one becomes "axis". The
// direction is appended, so axis "leftx" with sign -1 reads "leftx-"; a sign of 0 counts as plus.
void genesis_pad_label(int kind, int index, int sign, char out[32]) {
  std::string text = "(unbound)";
  if (kind == 1) {
    const char *s = sdl3::GetGamepadStringForButton(index);
    if (s) text = s;
  } else if (kind == 2) {
    const char *s = sdl3::GetGamepadStringForAxis(index);
    text = std::string(s ? s : "axis") + (sign < 0 ? "-" : "+");
  }
  binds_copy(out, 32, text.c_str());
}

// ---- Edits ----

void launcher_binds_set_button(LauncherModel *m, int player, int row, int key_code) {
  if (!m || player < 1 || player > 8) return;
  int p = player - 1;
  switch (Branch b = branch_of(m, true)) {
    case kN64:
      if (row < 0 || row >= kN64Inputs) return;
      lth_n64_binds_set(n64_file(), 0, row, 0, kN64Key, key_code);
      // The N64 keyboard set is shared, so one edit changes the row of every player.
      refresh_all(m);
      return;
    case kPsx: launcher_binds_set_button_slot(m, player, row, 0, key_code); return;
    case kNes:
      if (row < 0 || row >= kNesActions || p >= kNesPlayers) return;
      lth_nes_binds_set(nes_file(), p, row, key_code);
      key_row(m->key_labels[p][row], key_code);
      return;
    default:
      if (p >= 2) return;
      if (b == kGenesis) {
        if (row < 0 || row >= kGenButtons) return;
        lth_genesis_binds_set_key(genesis_file(), p, row, key_code);
        key_row(m->key_labels[p][row], key_code);
      } else if (b == kGb) {
        // Player 2 gets this far, but the slot function accepts only player 1 for this console.
        launcher_binds_set_button_slot(m, player, row, 0, key_code);
      } else {
        int rows = b == kGba ? 10 : 12;
        if (row < 0 || row >= rows) return;
        // Translates the page row to a file button, so GBA row 6 sets button 4 (l). The setter
        // changes memory only, which is why the save follows.
        lanthorn_keybinds_set_button(player, b == kGba ? kGbaKbIndex[row] : kKbIndexSnes[row], key_code);
        lanthorn_keybinds_save();
        key_row(m->key_labels[p][row], key_code);
      }
      return;
  }
}

// Only PlayStation and Game Boy have key slots; for any other console, or a model without a
// profile, nothing happens.
void launcher_binds_set_button_slot(LauncherModel *m, int player, int row, int slot, int key_code) {
  Branch b = branch_of(m, false);
  if (b == kPsx && player >= 1 && player <= 8 && row >= 0 && row < 24) {
    int p = player - 1;
    // A player past kPsxKbPlayers stores nothing, yet the rows are still redrawn.
    if (p < kPsxKbPlayers) lth_psx_binds_set_slot(psx_file(), p, row, slot, key_code);
    rows_psx(m, p);
  } else if (b == kGb && player == 1 && row >= 0 && row < kGbActions) {
    lth_gb_binds_set_slot(gb_file(), row, slot, key_code);
    reload_player_display(m, 1);
  }
}

void launcher_binds_set_pad_button(LauncherModel *m, int player, int row, int kind, int index, int sign) {
  Branch b = branch_of(m, false);
  if (player < 1 || player > 8) return;
  int p = player - 1;
  const char *guid = guid_of(m, p);
  // PlayStation and N64 pad bindings are filed under the controller's GUID, so without one there
  // is nowhere to store them and the edit is dropped.
  if (b == kPsx && row >= 0 && row < 24 && guid[0]) {
    lth_psx_pad_binds_set(psx_store(), guid, row, kind, index, sign);
    lth_psx_pad_binds_remember(psx_store(), guid, m->gamepad_name[p], -1);
    lth_psx_pad_binds_label(psx_store(), guid, row, m->pad_labels[p][row], 32);
  } else if (b == kN64 && row >= 0 && row < kN64Inputs && guid[0]) {
    lth_n64_pad_binds_set(n64_store(), guid, row, kind, index, sign);
    lth_n64_pad_binds_remember(n64_store(), guid, m->gamepad_name[p], -1);
    // N64 bindings go to two places: the per-controller store above and device 1 of the input file
    // here. Kind 1 becomes kN64Button, kind 2 with sign -1 becomes kN64AxisMinus, and anything
    // else clears the entry.
    if (kind == 1) lth_n64_binds_set(n64_file(), 1, row, 0, kN64Button, index);
    else if (kind == 2) lth_n64_binds_set(n64_file(), 1, row, 0, sign < 0 ? kN64AxisMinus : kN64AxisPlus, index);
    else lth_n64_binds_set(n64_file(), 1, row, 0, kN64None, -1);
    lth_n64_pad_binds_source(n64_store(), guid, row, m->pad_labels[p][row], 32);
  } else if (b == kSnes && p < 2) {
    snes_gamepad_set_button(m, p, row, kind, index, sign);
  } else if (b == kGenesis && p < 2 && row >= 0 && row < kGenButtons) {
    lth_genesis_binds_set_pad(genesis_file(), p, row, kind, index, sign);
    int k, i, s;
    // The label is built from the binding read back, so the row shows what was stored and not what
    // was asked for.
    lth_genesis_binds_get_pad(genesis_file(), p, row, &k, &i, &s);
    genesis_pad_label(k, i, s, m->pad_labels[p][row]);
  }
}

void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int kind, int value) {
  if (branch_of(m, false) != kN64 || player < 1 || player > 8 || input < 0 || input >= kN64Inputs) return;
  // A key always belongs to the keyboard device 0. Other kinds follow the player's input source: a
  // button goes to device 1 for a gamepad player and to device 0 otherwise.
  int device = kind == kN64Key ? 0 : gamepad_player(m, player - 1) ? 1 : 0;
  lth_n64_binds_set(n64_file(), device, input, slot, kind, value);
  refresh_all(m);
}

void launcher_binds_reset_player(LauncherModel *m, int player) {
  if (!m || player < 1 || player > 8) return;
  int p = player - 1;
  const char *guid = guid_of(m, p);
  switch (Branch b = branch_of(m, true)) {
    case kN64:
      // Both the controller's own store and device 1 are reset, matching the two places a pad edit
      // writes. A gamepad player without a GUID falls to the keyboard reset instead.
      if (gamepad_player(m, p) && guid[0]) {
        lth_n64_pad_binds_reset(n64_store(), guid);
        lth_n64_binds_reset_device(n64_file(), 1);
      } else {
        lth_n64_binds_reset_device(n64_file(), 0);
      }
      refresh_all(m);
      return;
    case kPsx:
      // A known controller decides here, not the input source: with a GUID only the pad bindings
      // are reset and the keyboard keys stay.
      if (guid[0]) lth_psx_pad_binds_reset(psx_store(), guid);
      else if (p < kPsxKbPlayers) lth_psx_binds_reset(psx_file(), p);
      break;
    case kNes:
      if (p < kNesPlayers) lth_nes_binds_reset(nes_file(), p);
      break;
    default:
      // Returning, unlike break, also skips the row reload at the end, as nothing was changed.
      if (p >= 2) return;
      if (b == kGenesis) {
        lth_genesis_binds_reset(genesis_file(), p);
      } else if (b == kGb) {
        if (p != 0) return;
        lth_gb_binds_reset(gb_file());
      } else {
        // Resets memory and then saves the whole file. SNES also has pad settings outside that
        // file, reset separately.
        lanthorn_keybinds_reset_player(player);
        lanthorn_keybinds_save();
        if (b == kSnes) snes_gamepad_reset_player(p);
      }
      break;
  }
  reload_player_display(m, player);
}

// Builds the text config.ini stores, with modifiers in a fixed order and left and right merged:
// right Ctrl plus left Shift with a key named R gives "Ctrl+Shift+R". Keycode 0, or a key without
// a name, stores "None".
void launcher_binds_set_hotkey(LauncherModel *m, int index, int keycode, int modifiers) {
  if (branch_of(m, false) == kNoBranch || index < 0 || index >= kLauncherHotkeys) return;
  std::string text = "None";
  if (keycode != 0) {
    std::string name = host_key_name(keycode);
    if (!name.empty()) {
      text.clear();
      if (modifiers & (sdl3::kModLCtrl | sdl3::kModRCtrl)) text += "Ctrl+";
      if (modifiers & (sdl3::kModLAlt | sdl3::kModRAlt)) text += "Alt+";
      if (modifiers & (sdl3::kModLShift | sdl3::kModRShift)) text += "Shift+";
      text += name;
      if (text.size() > 63) text.resize(63);
    }
  }
  launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[index], text.c_str());
  set_row(m->hotkey_labels[index], text == "None" ? "(unbound)" : text.c_str());
}

// Takes no model, so there is no console check, and the caller must keep light_gun_mouse and
// light_gun_crosshair in step itself.
void launcher_binds_set_zapper(bool mouse, bool crosshair) { lth_nes_zapper_set(nes_file(), mouse, crosshair); }

void launcher_binds_set_camera(LauncherModel *m, int index, int key_code) {
  // A null model gives kNoBranch, so the first test stops before m->assist_offered is read.
  if (branch_of(m, false) != kNes || m->assist_offered || index < 0 || index >= kNesCameraKeys) return;
  lth_nes_camera_bind_set(nes_file(), index, key_code);
  key_row(m->camera_labels[index], key_code);
}

void launcher_binds_reset_camera(LauncherModel *m) {
  if (branch_of(m, false) != kNes || m->assist_offered) return;
  lth_nes_camera_bind_reset(nes_file());
  launcher_binds_refresh_camera(m);
}

void launcher_binds_refresh_camera(LauncherModel *m) {
  // launcher_binds_load calls this for every console; this test makes it do nothing outside NES.
  if (branch_of(m, false) != kNes || m->assist_offered) return;
  for (int i = 0; i < kNesCameraKeys; i++) key_row(m->camera_labels[i], lth_nes_camera_bind_get(nes_file(), i));
}
