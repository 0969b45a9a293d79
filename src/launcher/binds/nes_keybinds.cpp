// NES keyboard file: the new-file writer, the loader (players, [zapper],
// [camera]) and single-key updates through the line-preserving INI editor.
#include "launcher/binds/nes_keybinds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/binds_files.h"
#include "launcher/binds/ini_kv_write.h"

namespace {

// Holds the key codes of four players, two light-gun switches and twelve camera keys in s_nes,
// backed by an INI file. Init fills in the defaults, then either lays the file over them or, when
// the file is missing, writes a whole new one from the table. Getters load on first use and read
// memory; a change updates memory and then passes the affected keys one by one to
// launcher_ini_kv_write. In the name and code tables the position is the action or camera number.
const char *const kNesKbKeyName[kNesActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const char *const kNesCameraKeyName[kNesCameraKeys] = {"look_up",   "look_down",      "look_left",     "look_right",
                                                       "roll_left", "roll_right",     "zoom_in",       "zoom_out",
                                                       "sprite_smaller", "sprite_larger", "reset", "toggle"};
const int kNesDefaultsP1[kNesActions] = {82, 81, 80, 79, 29, 27, 40, 49};
const int kNesDefaultsP2[kNesActions] = {26, 22, 4, 7, 14, 15, 49, 229};
const int kNesCameraDefaults[kNesCameraKeys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// Order of the player lines in a new file: a b select start up down left right.
const int kNewFileOrder[kNesActions] = {4, 5, 7, 6, 0, 1, 2, 3};

struct NesBinds {
  int keys[kNesPlayers][kNesActions];
  int camera[kNesCameraKeys];
  // Serves init alone: load marks the camera keys it meets, and init then adds the rest to the
  // file.
  bool camera_seen[kNesCameraKeys];
  bool mouse, crosshair;
  bool loaded;
} s_nes;

const char *path_or_default(const char *path) { return path && *path ? path : "keybinds.ini"; }

// Takes a zero-based player. Players 0 and 1 have key tables; 2 and 3 start with code 0 for the
// eight actions.
void defaults_for(int p) {
  if (p == 0) memcpy(s_nes.keys[0], kNesDefaultsP1, sizeof kNesDefaultsP1);
  else if (p == 1) memcpy(s_nes.keys[1], kNesDefaultsP2, sizeof kNesDefaultsP2);
  else memset(s_nes.keys[p], 0, sizeof s_nes.keys[p]);
}

std::string line_of(const char *key, const std::string &value) { return std::string(key) + " = " + value + "\n"; }

// The values come from s_nes, so init must have put the defaults there first. Players 3 and 4 get
// no section here, though load accepts one. A failed write is only logged, and the defaults stay
// in use.
void write_new_file(const char *path) {
  std::string t =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
  for (int p = 0; p < 2; p++) {
    t += "[player" + std::to_string(p + 1) + "]\n";
    for (int a : kNewFileOrder) t += line_of(kNesKbKeyName[a], binds_key_file_name(s_nes.keys[p][a]));
    t += "\n";
  }
  t += "[zapper]\n"
       "# Mouse as the Zapper light gun (default on for Zapper games):\n"
       "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  t += line_of("mouse", s_nes.mouse ? "true" : "false");
  t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  t += line_of("crosshair", s_nes.crosshair ? "true" : "false") + "\n";
  t += "[camera]\n"
       "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int i = 0; i < kNesCameraKeys; i++) t += line_of(kNesCameraKeyName[i], binds_key_file_name(s_nes.camera[i]));
  t += "\n";
  t += "# Gamepad bindings (SDL game-controller button names).\n"
       "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
       "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
       "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
       "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
       "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
  // Fixed text with no counterpart in s_nes; load treats these sections as unknown and skips their
  // lines.
  for (int g = 1; g <= 2; g++)
    t += "[gamepad" + std::to_string(g) +
         "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
         "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  if (!binds_write_file(path_or_default(path), t)) fprintf(stderr, "[Keybinds] Cannot write %s\n", path_or_default(path));
}

// Overwrites just the keys it finds, so the caller sets the defaults first. A header picks the
// section that the following lines belong to; when a key appears twice, the later line wins.
void load(const std::string &text) {
  enum { kNone, kPlayer, kZapper, kCamera } kind = kNone;
  int player = 0;
  for (const std::string &raw : binds_split_lines(text)) {
    std::string line = binds_trim_ws(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t end = line.find(']');
      // Without a ']' the rest of the line is the name, so "[player2" still works.
      std::string name = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
      kind = kNone;
      // "player3" has 7 characters and its last one, '3', becomes player 2; the digit test keeps
      // the index inside the four rows of keys. Section names are compared with case, unlike the
      // keys below.
      if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4') {
        kind = kPlayer;
        player = name[6] - '1';
      } else if (name == "zapper") {
        kind = kZapper;
      } else if (name == "camera") {
        kind = kCamera;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || kind == kNone) continue;
    std::string key = binds_lower(binds_trim_ws(line.substr(0, eq)));
    std::string value = binds_trim_ws(line.substr(eq + 1));
    if (kind == kPlayer) {
      for (int a = 0; a < kNesActions; a++)
        if (key == kNesKbKeyName[a]) s_nes.keys[player][a] = binds_key_from_name(value);
    } else if (kind == kZapper) {
      // Just true, 1 and yes, in upper or lower case, switch an option on; "on" or an empty value
      // turns it off.
      std::string v = binds_lower(value.substr(0, 15));
      bool on = v == "true" || v == "1" || v == "yes";
      if (key == "mouse") s_nes.mouse = on;
      if (key == "crosshair") s_nes.crosshair = on;
    } else {
      for (int i = 0; i < kNesCameraKeys; i++)
        if (key == kNesCameraKeyName[i]) {
          s_nes.camera[i] = binds_key_from_name(value);
          // The key counts as present whatever its value, so init does not overwrite the user's
          // line.
          s_nes.camera_seen[i] = true;
        }
    }
  }
}

void write_key(const char *path, const char *section, const char *key, int code) {
  launcher_ini_kv_write(path_or_default(path), section, key, binds_key_file_name(code).c_str());
}

void ensure_loaded(const char *path) {
  if (!s_nes.loaded) lth_nes_binds_init(path);
}

bool in_range(int player, int action) { return player >= 0 && player < kNesPlayers && action >= 0 && action < kNesActions; }

}  // namespace

// Defaults must precede the read, because load fills in only what the file holds and
// write_new_file prints the table.
void lth_nes_binds_init(const char *path) {
  s_nes.mouse = s_nes.crosshair = true;
  for (int p = 0; p < kNesPlayers; p++) defaults_for(p);
  memcpy(s_nes.camera, kNesCameraDefaults, sizeof kNesCameraDefaults);
  memset(s_nes.camera_seen, 0, sizeof s_nes.camera_seen);
  std::string text;
  switch (binds_read_file(path_or_default(path), &text)) {
    case kBindsRead:
      load(text);
      // An existing file gains a line for each camera key it lacks, holding the default. Missing
      // player keys just keep their defaults in memory.
      for (int i = 0; i < kNesCameraKeys; i++)
        if (!s_nes.camera_seen[i]) write_key(path, "camera", kNesCameraKeyName[i], s_nes.camera[i]);
      break;
    case kBindsMissing:
      write_new_file(path);
      break;
    case kBindsUnreadable:
      fprintf(stderr, "[Keybinds] Cannot read %s; using the defaults\n", path_or_default(path));
      break;
  }
  s_nes.loaded = true;
}

// An index out of range gives 0, which is also the starting code of players 3 and 4.
int lth_nes_binds_get(const char *path, int player, int action) {
  ensure_loaded(path);
  return in_range(player, action) ? s_nes.keys[player][action] : 0;
}

void lth_nes_binds_set(const char *path, int player, int action, int code) {
  ensure_loaded(path);
  if (!in_range(player, action)) return;
  s_nes.keys[player][action] = code;
  // Sections count from one, so player index 2 is stored under "player3". The temporary string
  // lives until the call returns, which keeps c_str() valid.
  write_key(path, ("player" + std::to_string(player + 1)).c_str(), kNesKbKeyName[action], code);
}

void lth_nes_binds_reset(const char *path, int player) {
  ensure_loaded(path);
  if (player < 0 || player >= kNesPlayers) return;
  defaults_for(player);
  std::string section = "player" + std::to_string(player + 1);
  // Eight separate edits, one per action, each taking the code that defaults_for has just put
  // back.
  for (int a = 0; a < kNesActions; a++) write_key(path, section.c_str(), kNesKbKeyName[a], s_nes.keys[player][a]);
}

void lth_nes_zapper_get(const char *path, bool *mouse_out, bool *crosshair_out) {
  ensure_loaded(path);
  if (mouse_out) *mouse_out = s_nes.mouse;
  if (crosshair_out) *crosshair_out = s_nes.crosshair;
}

void lth_nes_zapper_set(const char *path, bool mouse, bool crosshair) {
  s_nes.mouse = mouse;
  s_nes.crosshair = crosshair;
  launcher_ini_kv_write(path_or_default(path), "zapper", "mouse", mouse ? "true" : "false");
  launcher_ini_kv_write(path_or_default(path), "zapper", "crosshair", crosshair ? "true" : "false");
}

int lth_nes_camera_bind_get(const char *path, int index) {
  ensure_loaded(path);
  return index >= 0 && index < kNesCameraKeys ? s_nes.camera[index] : 0;
}

void lth_nes_camera_bind_set(const char *path, int index, int code) {
  ensure_loaded(path);
  if (index < 0 || index >= kNesCameraKeys) return;
  s_nes.camera[index] = code;
  write_key(path, "camera", kNesCameraKeyName[index], code);
}

void lth_nes_camera_bind_reset(const char *path) {
  ensure_loaded(path);
  memcpy(s_nes.camera, kNesCameraDefaults, sizeof kNesCameraDefaults);
  for (int i = 0; i < kNesCameraKeys; i++) write_key(path, "camera", kNesCameraKeyName[i], s_nes.camera[i]);
}

// Clears the loaded flag as well, so the next getter reads the file again.
void lth_nes_binds_reset_for_testing(void) { s_nes = NesBinds{}; }
