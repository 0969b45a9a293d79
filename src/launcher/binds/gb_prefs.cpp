// Game Boy keyboard preferences: load the "keyboard.<action>.<slot>" lines,
// resolve keys bound twice (a key moved away from its default wins), and
// rewrite those lines in place, appending the missing ones.
#include "launcher/binds/gb_prefs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/binds_files.h"

namespace {

// The position is the action number and also picks the row in kGbDefaults, so both tables must
// keep the same order.
const char *const kGbActionName[kGbActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int kGbDefaults[kGbActions][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

// The one table that all functions here share. A key of 0 means the slot is unbound.
struct GbBinds {
  int keys[kGbActions][2];
  bool loaded;
} s_gb;

// Action 4, slot 1 gives "keyboard.a.1".
std::string key_of(int action, int slot) { return std::string("keyboard.") + kGbActionName[action] + "." + std::to_string(slot); }

void load(const std::string &text) {
  for (const std::string &raw : binds_split_lines(text)) {
    std::string line = binds_skip_blanks(raw.c_str());
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = binds_trim_ws(line.substr(0, eq));
    std::string value = binds_trim_ws(binds_skip_blanks(line.c_str() + eq + 1));
    for (int a = 0; a < kGbActions; a++)
      for (int s = 0; s < 2; s++) {
        if (key != key_of(a, s)) continue;
        // "key:41" stores 41 and "none" stores 0. Any other form, a bare "key:" included, leaves
        // the slot as it was, so the default survives.
        if (value.compare(0, 4, "key:") == 0 && value.size() > 4) s_gb.keys[a][s] = atoi(value.c_str() + 4);
        else if (value == "none") s_gb.keys[a][s] = 0;
      }
  }
}

void resolve_duplicates() {
  for (int a = 0; a < kGbActions; a++)
    for (int s = 0; s < 2; s++) {
      int code = s_gb.keys[a][s];
      // Empty slots are no duplicates of each other.
      if (!code) continue;
      // The keeper: the first holder that moved it away from its default,
      // else the first holder.
      int keep_a = -1, keep_s = -1, first_a = -1, first_s = -1;
      // If the file gives 82, the default of up slot 0, to a slot 0, then up is the first holder,
      // but a has moved from its default 29 and becomes the keeper; up slot 0 is cleared.
      for (int b = 0; b < kGbActions; b++)
        for (int t = 0; t < 2; t++) {
          if (s_gb.keys[b][t] != code) continue;
          if (first_a < 0) first_a = b, first_s = t;
          if (keep_a < 0 && kGbDefaults[b][t] != code) keep_a = b, keep_s = t;
        }
      if (keep_a < 0) keep_a = first_a, keep_s = first_s;
      for (int b = 0; b < kGbActions; b++)
        for (int t = 0; t < 2; t++)
          if (s_gb.keys[b][t] == code && (b != keep_a || t != keep_s)) s_gb.keys[b][t] = 0;
    }
}

bool entry_line(const std::string &line, const std::string &key) {
  const char *s = binds_skip_blanks(line.c_str());
  if (strncmp(s, key.c_str(), key.size()) != 0) return false;
  // Requiring '=' after the name keeps "keyboard.a.1" from matching a line for "keyboard.a.10".
  return *binds_skip_blanks(s + key.size()) == '=';
}

void gb_write_prefs(const char *path) {
  std::string old;
  // A missing file passes this test with empty text, so the write below creates it with the 16
  // lines.
  if (binds_read_file(path, &old) == kBindsUnreadable) {
    fprintf(stderr, "[Keybinds] Cannot read %s; it is left as it is\n", path);
    return;
  }
  std::vector<std::string> lines = binds_split_lines(old);
  for (int a = 0; a < kGbActions; a++)
    for (int s = 0; s < 2; s++) {
      std::string key = key_of(a, s);
      std::string line = key + (s_gb.keys[a][s] ? "=key:" + std::to_string(s_gb.keys[a][s]) : "=none");
      bool replaced = false;
      for (std::string &l : lines)
        if (entry_line(l, key)) {
          l = line;
          replaced = true;
          break;
        }
      if (!replaced) lines.push_back(line);
    }
  if (!binds_write_file(path, binds_join_lines(lines))) fprintf(stderr, "[Keybinds] Cannot write %s\n", path);
}

// The path counts only for the first load; after that the table in memory answers whatever path is
// given.
void ensure_loaded(const char *path) {
  if (!s_gb.loaded) lth_gb_binds_init(path);
}

bool in_range(int action, int slot) { return action >= 0 && action < kGbActions && slot >= 0 && slot < 2; }

}  // namespace

void lth_gb_binds_init(const char *path) {
  // Defaults go in first so that slots the file does not mention still have a key.
  memcpy(s_gb.keys, kGbDefaults, sizeof kGbDefaults);
  if (path && *path) {
    std::string text;
    BindsRead r = binds_read_file(path, &text);
    if (r == kBindsRead) load(text);
    if (r == kBindsUnreadable) fprintf(stderr, "[Keybinds] Cannot read %s; using the defaults\n", path);
  }
  // Has to follow the load, since a key from the file may equal another slot's default.
  resolve_duplicates();
  s_gb.loaded = true;
}

int lth_gb_binds_get_slot(const char *path, int action, int slot) {
  ensure_loaded(path);
  return in_range(action, slot) ? s_gb.keys[action][slot] : 0;
}

int lth_gb_binds_get(const char *path, int action) { return lth_gb_binds_get_slot(path, action, 0); }

void lth_gb_binds_set_slot(const char *path, int action, int slot, int code) {
  ensure_loaded(path);
  if (!in_range(action, slot) || code < 0 || code >= 512) return;
  // The old holders are cleared before the assignment; the other way round the new slot would be
  // wiped too. Binding 82 to a slot 0 thus empties up slot 0. Code 0 skips this, as many slots may
  // be unbound.
  if (code)
    for (auto &keys : s_gb.keys)
      for (int &k : keys)
        if (k == code) k = 0;
  s_gb.keys[action][slot] = code;
  if (path && *path) gb_write_prefs(path);
}

void lth_gb_binds_set(const char *path, int action, int code) { lth_gb_binds_set_slot(path, action, 0, code); }

void lth_gb_binds_reset(const char *path) {
  // Sets the loaded flag before the defaults go in; without it the next getter would run the init
  // and could put a file's keys over them.
  ensure_loaded(path);
  memcpy(s_gb.keys, kGbDefaults, sizeof kGbDefaults);
  if (path && *path) gb_write_prefs(path);
}

// Also clears the loaded flag, so the next access loads afresh.
void lth_gb_binds_reset_for_testing(void) { s_gb = GbBinds{}; }
