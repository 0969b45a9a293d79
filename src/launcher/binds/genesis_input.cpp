// Genesis input sections: load [input.pN] key and pad entries; rewrite one
// player's section in place (entries replaced, missing ones inserted before
// the section's trailing blank lines, a missing section appended).
#include "launcher/binds/genesis_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/binds_files.h"

namespace {

// sign matters only for an axis (kind 2) and is kept at 0 for the other kinds.
struct Pad {
  int kind, index, sign;
};

// The position is the button number for the default tables too, so their order has to match. These
// names also form the file's entry keys and are compared with case.
const char *const kGenKeyName[kGenButtons] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
const int kGenDefaultKeyP1[kGenButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int kGenDefaultKeyP2[kGenButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
const Pad kGenDefaultPad[kGenButtons] = {{1, 11, 0}, {1, 12, 0}, {1, 13, 0}, {1, 14, 0}, {1, 1, 0}, {1, 0, 0},
                                         {1, 2, 0},  {1, 6, 0},  {1, 3, 0},  {1, 9, 0},  {1, 10, 0}, {1, 4, 0}};

struct GenBinds {
  int keys[kGenPlayers][kGenButtons];
  Pad pads[kGenPlayers][kGenButtons];
  bool loaded;
} s_gen;

const char *path_or_default(const char *path) { return path && *path ? path : "settings.ini"; }

// Only the first two players get default keys; the others start with all keys 0. The pad defaults
// are the same for every player.
void defaults_for(int p) {
  if (p == 0) memcpy(s_gen.keys[0], kGenDefaultKeyP1, sizeof kGenDefaultKeyP1);
  else if (p == 1) memcpy(s_gen.keys[1], kGenDefaultKeyP2, sizeof kGenDefaultKeyP2);
  else memset(s_gen.keys[p], 0, sizeof s_gen.keys[p]);
  memcpy(s_gen.pads[p], kGenDefaultPad, sizeof kGenDefaultPad);
}

int button_of(const std::string &name) {
  for (int b = 0; b < kGenButtons; b++)
    if (name == kGenKeyName[b]) return b;
  return -1;
}

void load(const std::string &text) {
  // -1 means the current line lies in no player's section, and entries are ignored until a
  // matching header appears.
  int player = -1;
  for (const std::string &raw : binds_split_lines(text)) {
    // A carriage return can still be here, because the splitter leaves one on a last line without
    // a line feed.
    std::string line = raw;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    line = binds_skip_blanks(line.c_str());
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t end = line.find(']');
      if (end == std::string::npos) continue;
      std::string name = line.substr(1, end - 1);
      // "input.p3" gives '3' - '1' = 2. "input.p5" and "input.p10" give -1, so their entries do
      // not leak into the player before them. The digit limit '4' has to stay in step with
      // kGenPlayers.
      player = (name.size() == 8 && name.compare(0, 7, "input.p") == 0 && name[7] >= '1' && name[7] <= '4') ? name[7] - '1' : -1;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || player < 0) continue;
    std::string key = binds_trim(line.substr(0, eq)), value = binds_trim(line.substr(eq + 1));
    if (key.compare(0, 4, "key.") == 0) {
      int b = button_of(key.substr(4));
      if (b >= 0) s_gen.keys[player][b] = atoi(value.c_str());
    } else if (key.compare(0, 4, "pad.") == 0) {
      int b = button_of(key.substr(4));
      if (b < 0) continue;
      Pad &pad = s_gen.pads[player][b];
      // Cleared first, so "none" or an unknown form unbinds the button instead of leaving its
      // default.
      pad = {0, 0, 0};
      if (value.compare(0, 7, "button:") == 0) {
        pad = {1, atoi(value.c_str() + 7), 0};
      } else if (value.compare(0, 5, "axis:") == 0) {
        // For "axis:4:-" atoi stops at the second colon and gives 4, and the character after the
        // last colon makes the sign -1. "axis:4" finds its only colon, sees '4' after it and gets
        // +1. Reading through c_str() makes a colon at the very end meet the terminator, which
        // also means +1.
        size_t colon = value.rfind(':');
        pad = {2, atoi(value.c_str() + 5), value.c_str()[colon + 1] == '-' ? -1 : 1};
      }
    }
  }
}

// Writes the forms that load reads back: {2, 4, -1} becomes "axis:4:-".
std::string pad_text(const Pad &p) {
  if (p.kind == 1) return "button:" + std::to_string(p.index);
  if (p.kind == 2) return "axis:" + std::to_string(p.index) + ":" + (p.sign < 0 ? "-" : "+");
  return "none";
}

// The line's text after blanks begins with key, optional blanks and '='.
bool entry_line(const std::string &line, const std::string &key) {
  const char *s = binds_skip_blanks(line.c_str());
  if (strncmp(s, key.c_str(), key.size()) != 0) return false;
  return *binds_skip_blanks(s + key.size()) == '=';
}

bool blank(const std::string &line) { return line.find_first_not_of(" \t") == std::string::npos; }

// Writes all 24 entries of the player from memory, not just the changed one, so the table must be
// loaded before this runs.
void gen_write_player(const char *path, int p) {
  std::string old;
  if (binds_read_file(path_or_default(path), &old) == kBindsUnreadable) {
    fprintf(stderr, "[Keybinds] Cannot read %s; it is left as it is\n", path_or_default(path));
    return;
  }
  std::vector<std::string> lines = binds_split_lines(old);
  // blank() does not count a carriage return as blank, so leftover ones would make an empty line
  // look filled when the insertion point is sought.
  for (std::string &l : lines)
    while (!l.empty() && l.back() == '\r') l.pop_back();
  std::vector<std::pair<std::string, std::string>> entries;  // key, whole line
  for (int b = 0; b < kGenButtons; b++) {
    std::string key = std::string("key.") + kGenKeyName[b];
    entries.push_back({key, key + " = " + std::to_string(s_gen.keys[p][b])});
  }
  for (int b = 0; b < kGenButtons; b++) {
    std::string key = std::string("pad.") + kGenKeyName[b];
    entries.push_back({key, key + " = " + pad_text(s_gen.pads[p][b])});
  }
  std::string header = "[input.p" + std::to_string(p + 1) + "]";
  // lines.size() doubles as "header not found".
  size_t start = lines.size();
  for (size_t i = 0; i < lines.size(); i++)
    if (strncmp(binds_skip_blanks(lines[i].c_str()), header.c_str(), header.size()) == 0) {
      start = i;
      break;
    }
  if (start == lines.size()) {
    // Puts one empty line before the new section unless the file is empty or already ends in one.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(header);
    for (auto &e : entries) lines.push_back(e.second);
  } else {
    // end is the next line starting with '[' or the end of the file; entries are sought only
    // before it, so other players' sections stay untouched.
    size_t end = start + 1;
    while (end < lines.size() && *binds_skip_blanks(lines[end].c_str()) != '[') end++;
    for (auto &e : entries) {
      bool replaced = false;
      for (size_t i = start + 1; i < end && !replaced; i++)
        if (entry_line(lines[i], e.first)) {
          lines[i] = e.second;
          replaced = true;
        }
      if (replaced) continue;
      // Worked out anew for each missing entry, so added lines keep their order. With the header
      // at 10, entries at 11 and 12, a blank line at 13 and the next header at 14, the new line
      // goes in at 13 and the blank one moves to 14.
      size_t at = start + 1;
      for (size_t i = start + 1; i < end; i++)
        if (!blank(lines[i])) at = i + 1;
      lines.insert(lines.begin() + long(at), e.second);
      // The insertion pushed the next header down by one, and the bound has to follow it.
      end++;
    }
  }
  if (!binds_write_file(path_or_default(path), binds_join_lines(lines)))
    fprintf(stderr, "[Keybinds] Cannot write %s\n", path_or_default(path));
}

void ensure_loaded(const char *path) {
  if (!s_gen.loaded) lth_genesis_binds_init(path);
}

bool in_range(int player, int button) { return player >= 0 && player < kGenPlayers && button >= 0 && button < kGenButtons; }

}  // namespace

void lth_genesis_binds_init(const char *path) {
  for (int p = 0; p < kGenPlayers; p++) defaults_for(p);
  std::string text;
  BindsRead r = binds_read_file(path_or_default(path), &text);
  if (r == kBindsRead) load(text);
  if (r == kBindsUnreadable) fprintf(stderr, "[Keybinds] Cannot read %s; using the defaults\n", path_or_default(path));
  s_gen.loaded = true;
}

int lth_genesis_binds_get_key(const char *path, int player, int button) {
  ensure_loaded(path);
  return in_range(player, button) ? s_gen.keys[player][button] : 0;
}

void lth_genesis_binds_get_pad(const char *path, int player, int button, int *kind_out, int *index_out, int *sign_out) {
  ensure_loaded(path);
  // A player or button out of range reads as kind 0, the same as an unbound one.
  Pad pad = in_range(player, button) ? s_gen.pads[player][button] : Pad{0, 0, 0};
  if (kind_out) *kind_out = pad.kind;
  if (index_out) *index_out = pad.index;
  if (sign_out) *sign_out = pad.sign;
}

void lth_genesis_binds_set_key(const char *path, int player, int button, int code) {
  ensure_loaded(path);
  if (!in_range(player, button)) return;
  // The code is stored as given and other buttons are not cleared, so several buttons may hold the
  // same key.
  s_gen.keys[player][button] = code;
  gen_write_player(path, player);
}

void lth_genesis_binds_set_pad(const char *path, int player, int button, int kind, int index, int sign) {
  ensure_loaded(path);
  if (!in_range(player, button)) return;
  // Brings sign into the form the file can hold: an axis with sign 0 becomes +1, and other kinds
  // get 0.
  s_gen.pads[player][button] = {kind, index, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
  gen_write_player(path, player);
}

void lth_genesis_binds_reset(const char *path, int player) {
  // Loads the other players' entries as well, so marking the table as loaded does not leave them
  // empty.
  ensure_loaded(path);
  if (player < 0 || player >= kGenPlayers) return;
  defaults_for(player);
  gen_write_player(path, player);
}

void lth_genesis_binds_reset_for_testing(void) { s_gen = GenBinds{}; }
