// Gamepad profile store: load input.ini (shared [mapping], [gamepads] names,
// [mapping.<guid>] profiles), heal d-pad keys that duplicate another
// direction, and rewrite the store's own sections at the end of the file
// after every change, keeping the lines of foreign sections.
#include "launcher/binds/pad_binds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/binds_files.h"
#include "platform/sdl/sdl3.h"

// Keeps controller mappings, names and dead zones in memory, one store for each PadBindSpec
// address, and saves them to an INI file. The public functions that take a spec go through
// ensure_init, which finds or claims the store and loads it when needed. Those that change
// something pick a profile by identifier, edit it and have write_ini regenerate the store's
// sections. A profile holds its own full copy of the mapping, and an empty source text is written
// as "none". When the store table or profile table is full, a change is dropped.
PadBindStore s_stores[LTH_PAD_MAX_STORES];

namespace {

// ---- Small text helpers ----

std::string cut(const std::string &s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// Text that becomes a line or a section name: no CR, LF (a NUL cannot be
// in a C string), and for identifiers no ']'.
std::string clean(const char *text, bool identifier) {
  std::string out;
  for (const char *c = text ? text : ""; *c; c++)
    if (*c != '\r' && *c != '\n' && !(identifier && *c == ']')) out.push_back(*c);
  return out;
}

int clamp_pct(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

// A spec that declares more keys than a profile has room for is cut here; the loops over keys rely
// on this bound.
int key_count(const PadBindSpec *layout) { return layout->key_count < kPadBindMaxKeys ? layout->key_count : kPadBindMaxKeys; }

const char *default_of(const PadBindSpec *layout, int key) {
  return layout->defaults && layout->defaults[key] ? layout->defaults[key] : "";
}

void set_source(char *slot, const std::string &text) { binds_copy(slot, kPadBindSourceChars, text.c_str()); }

void fill_defaults(const PadBindSpec *layout, char (*sources)[kPadBindSourceChars]) {
  for (int k = 0; k < kPadBindMaxKeys; k++) sources[k][0] = '\0';
  for (int k = 0; k < key_count(layout); k++) set_source(sources[k], default_of(layout, k));
}

// ---- Profiles ----

PadBindProfile *find(PadBindStore *st, const std::string &identifier) {
  if (identifier.empty()) return nullptr;
  for (PadBindProfile &p : st->profiles)
    if (p.used && identifier == p.identifier) return &p;
  return nullptr;
}

// Returns the existing profile or claims the first free one; the result is null when the table is
// full, so callers must check it. A new profile copies the shared sources as they are now, and
// later changes to them do not reach it.
PadBindProfile *alloc_map(PadBindStore *st, const std::string &identifier) {
  if (PadBindProfile *p = find(st, identifier)) return p;
  for (PadBindProfile &p : st->profiles) {
    if (p.used) continue;
    p = PadBindProfile{};
    p.used = true;
    p.deadzone = st->layout->default_deadzone;
    binds_copy(p.identifier, sizeof p.identifier, identifier.c_str());
    fill_defaults(st->layout, p.source);
    // An empty shared source does not override, so the layout's default filled in above stays.
    for (int k = 0; k < key_count(st->layout); k++)
      if (st->shared[k][0]) memcpy(p.source[k], st->shared[k], kPadBindSourceChars);
    return &p;
  }
  return nullptr;
}

// ---- Loading ----

void parse_mapping_line(const PadBindSpec *layout, char (*sources)[kPadBindSourceChars], const std::string &key,
                        const std::string &value) {
  // Keys are lowered and cut to 31 characters, so the layout's keys must be lowercase to match.
  // Unknown keys are ignored.
  std::string k = binds_lower(cut(key, 31));
  for (int i = 0; i < key_count(layout); i++) {
    if (k != layout->keys[i]) continue;
    std::string v = cut(value, 47);
    size_t comma = v.find(',');
    // Only the first entry of a comma list counts: "A, B" becomes "a". The words none and disabled
    // become empty text, the in-memory form of unbound.
    if (comma != std::string::npos) v.resize(comma);
    v = binds_lower(binds_trim_ws(v));
    if (v == "none" || v == "disabled") v.clear();
    set_source(sources[i], v);
    return;
  }
}

void apply_profile_line(PadBindStore *st, PadBindProfile *p, const std::string &key, const std::string &value) {
  std::string k = binds_lower(cut(key, 31));
  if (k == "deadzone") {
    p->deadzone = clamp_pct(atoi(value.c_str()));
  } else if (k == "name_custom") {
    p->name_custom = atoi(value.c_str()) != 0;
  } else if (k == "name") {
    // A name already taken from [gamepads] stays, and a [gamepads] line read later overwrites this
    // one, so that section wins in either order.
    if (!p->name[0]) binds_copy(p->name, sizeof p->name, value.c_str());
  } else {
    parse_mapping_line(st->layout, p->source, key, value);
  }
}

void load_text(PadBindStore *st, const std::string &text) {
  std::string section;
  for (const std::string &raw : binds_split_lines(text)) {
    std::string line = binds_trim_ws(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t end = line.find(']');
      section = binds_lower(cut(line.substr(1, end == std::string::npos ? std::string::npos : end - 1), 95));
      // The profile is created at its header, so a section without keys still counts.
      // "[mapping.03AB]" gives the identifier "03ab"; the prefix takes 8 characters, and a name of
      // just that length creates nothing.
      if (section.size() > 8 && section.compare(0, 8, "mapping.") == 0) alloc_map(st, cut(section.substr(8), 39));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = binds_trim_ws(line.substr(0, eq));
    std::string value = binds_trim_ws(line.substr(eq + 1));
    if (section == "mapping") {
      parse_mapping_line(st->layout, st->shared, key, value);
    } else if (section.size() > 8 && section.compare(0, 8, "mapping.") == 0) {
      if (PadBindProfile *p = find(st, cut(section.substr(8), 39))) apply_profile_line(st, p, key, value);
    } else if (section == "gamepads") {
      if (PadBindProfile *p = alloc_map(st, cut(binds_lower(key), 39))) binds_copy(p->name, sizeof p->name, value.c_str());
    }
  }
}

// Resets a direction that took another direction's default while that one still holds it. With
// defaults dpup and dpdown, up=dpdown and down=dpdown puts up back to dpup; a full swap, up=dpdown
// and down=dpup, is kept because neither holds its own default. The result tells ensure_init that
// the file needs writing.
bool heal_cardinals(const PadBindSpec *layout, char (*sources)[kPadBindSourceChars]) {
  bool changed = false;
  int first = layout->dpad_first, last = layout->dpad_first + layout->dpad_count;
  if (first < 0) first = 0;
  if (last > key_count(layout)) last = key_count(layout);
  for (int i = first; i < last; i++) {
    if (!sources[i][0] || strcmp(sources[i], default_of(layout, i)) == 0) continue;
    for (int j = first; j < last; j++) {
      if (j == i || !*default_of(layout, j)) continue;
      if (strcmp(sources[j], default_of(layout, j)) == 0 && strcmp(sources[i], default_of(layout, j)) == 0) {
        set_source(sources[i], default_of(layout, i));
        changed = true;
        break;
      }
    }
  }
  return changed;
}

// Needs a prefix list that ends in null; the caller rules out a null list. Prefixes are compared
// with case against the start of the trimmed line.
bool has_probe_line(const PadBindSpec *layout, const std::string &text) {
  for (const std::string &raw : binds_split_lines(text)) {
    std::string line = binds_trim_ws(raw);
    for (const char *const *p = layout->probe_prefixes; *p; p++)
      if (line.compare(0, strlen(*p), *p) == 0) return true;
  }
  return false;
}

// ---- Writing ----

bool own_section(const std::string &name) {
  std::string n = binds_lower(name);
  return n == "gamepads" || n == "mapping" || n.compare(0, 8, "mapping.") == 0;
}

void append_key_line(std::string *out, int width, const char *key, const char *value) {
  char line[160];
  snprintf(line, sizeof line, "%-*s = %s\n", width, key, value);
  out->append(line);
}

void write_ini(PadBindStore *st) {
  const PadBindSpec *layout = st->layout;
  int width = layout->column_width;
  if (width <= 0) {
    // 11 is the length of name_custom, the longest fixed key, so the '=' signs line up even when
    // the layout's keys are short.
    width = 11;
    for (int k = 0; k < key_count(layout); k++) width = std::max<int>(width, int(strlen(layout->keys[k])));
  }
  std::string old;
  BindsRead r = binds_read_file(st->path, &old);
  // Without the old text the foreign sections would be lost, so nothing is written; the change
  // stays in memory.
  if (r == kBindsUnreadable) {
    fprintf(stderr, "[pad_binds] cannot read %s; it is left as it is\n", st->path);
    return;
  }
  std::string text;
  bool own = false;
  for (const std::string &raw : binds_split_lines(old)) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = binds_trim_ws(line);
    if (!t.empty() && t[0] == '[') {
      size_t end = t.find(']');
      // Lines before the first header count as foreign, since own starts false. The store's own
      // sections are dropped with their comments and written anew below.
      own = own_section(t.substr(1, end == std::string::npos ? std::string::npos : end - 1));
    }
    if (own || line.empty()) continue;
    text.append(line).push_back('\n');
  }
  // The seed comment goes in only when nothing was kept, so later writes, which carry it over as
  // foreign text, do not repeat it.
  if (text.empty()) text = layout->seed_comment ? layout->seed_comment : "";

  bool any_named = false;
  for (const PadBindProfile &p : st->profiles) any_named |= p.used && p.name[0];
  if (any_named) {
    text += "[gamepads]\n";
    for (const PadBindProfile &p : st->profiles)
      if (p.used && p.name[0]) text.append(p.identifier).append(" = ").append(p.name).push_back('\n');
    text += "\n";
  }
  text += "[mapping]\n";
  // "none" must be spelled out: loading starts from the defaults, so a missing line would bring
  // the default binding back.
  for (int k = 0; k < key_count(layout); k++) append_key_line(&text, width, layout->keys[k], st->shared[k][0] ? st->shared[k] : "none");
  text += "\n";
  for (const PadBindProfile &p : st->profiles) {
    if (!p.used) continue;
    text.append("[mapping.").append(p.identifier).append("]\n");
    append_key_line(&text, width, "deadzone", std::to_string(clamp_pct(p.deadzone)).c_str());
    append_key_line(&text, width, "name_custom", p.name_custom ? "1" : "0");
    for (int k = 0; k < key_count(layout); k++) append_key_line(&text, width, layout->keys[k], p.source[k][0] ? p.source[k] : "none");
    text += "\n";
  }
  if (!binds_write_file(st->path, text)) fprintf(stderr, "[pad_binds] cannot write %s\n", st->path);
}

// ---- Getting the store ----

PadBindStore *ensure_init(const PadBindSpec *layout, const char *path, bool force) {
  // Stores are told apart by the spec's address, not its content, so a spec must stay at one
  // address for as long as its store is used.
  if (!layout) return nullptr;
  if (!path || !*path) path = "input.ini";
  PadBindStore *st = nullptr;
  for (PadBindStore &s : s_stores)
    if (s.layout == layout) {
      st = &s;
      break;
    }
  if (!st) {
    for (PadBindStore &s : s_stores)
      if (!s.layout) {
        st = &s;
        break;
      }
    if (!st) {
      fprintf(stderr, "[pad_binds] no free store for spec %p — raise LTH_PAD_MAX_STORES\n", (const void *)layout);
      return nullptr;
    }
    *st = PadBindStore{};
    st->layout = layout;
  }
  // The same path reuses what is in memory; force or another path falls through and reloads this
  // store from the file.
  if (!force && st->loaded && st->path[0] && strcmp(st->path, path) == 0) return st;

  // The path is stored first, because write_ini takes it from the store. Shared sources and
  // profiles are then reset, so nothing of an earlier load mixes into the new one.
  binds_copy(st->path, sizeof st->path, path);
  fill_defaults(layout, st->shared);
  for (PadBindProfile &p : st->profiles) p = PadBindProfile{};
  std::string text;
  BindsRead r = binds_read_file(st->path, &text);
  if (r == kBindsRead) load_text(st, text);
  bool healed = heal_cardinals(layout, st->shared);
  for (PadBindProfile &p : st->profiles)
    if (p.used) healed |= heal_cardinals(layout, p.source);
  // Loading ends in a write when the file was missing, when healing changed a source, or when no
  // line has a probe prefix. An unreadable file is excluded below.
  bool write = r == kBindsMissing || healed || (layout->probe_prefixes && !has_probe_line(layout, text));
  if (r == kBindsUnreadable)
    fprintf(stderr, "[pad_binds] cannot read %s; using the defaults\n", st->path);
  else if (write)
    write_ini(st);
  st->loaded = true;
  return st;
}

std::string pad_source_text(int kind, int index, int sign) {
  // Kind 1 is a button and kind 2 an axis; another kind gives empty text, which clears the source.
  if (kind == 1) {
    const char *s = sdl3::GetGamepadStringForButton(index);
    return s ? s : "";
  }
  if (kind == 2) {
    const char *s = sdl3::GetGamepadStringForAxis(index);
    // A negative sign gives "leftx-" for the left stick's X axis; zero counts as positive.
    return std::string(s ? s : "axis") + (sign < 0 ? "-" : "+");
  }
  return "";
}

}  // namespace

void lth_pad_binds_init(const PadBindSpec *layout, const char *path) { ensure_init(layout, path, true); }

void lth_pad_binds_label(const PadBindSpec *layout, const char *path, const char *identifier, int key, char *out,
                         int capacity) {
  if (out && capacity > 0) out[0] = '\0';
  PadBindStore *st = ensure_init(layout, path, false);
  if (!st || !out || capacity <= 0 || key < 0 || key >= key_count(layout)) return;
  const char *text = "(unbound)";
  // The first text that is not empty wins: profile, shared mapping, layout default, then
  // "(unbound)".
  const PadBindProfile *p = find(st, clean(identifier, true));
  if (p && p->source[key][0]) text = p->source[key];
  else if (st->shared[key][0]) text = st->shared[key];
  else if (*default_of(layout, key)) text = default_of(layout, key);
  binds_copy(out, size_t(capacity), text);
}

void lth_pad_binds_set(const PadBindSpec *layout, const char *path, const char *identifier, int key, int kind,
                       int index, int sign) {
  PadBindStore *st = ensure_init(layout, path, false);
  std::string id = clean(identifier, true);
  // The checks come before alloc_map, so a bad call does not create a profile.
  if (!st || id.empty() || key < 0 || key >= key_count(layout)) return;
  PadBindProfile *p = alloc_map(st, id);
  if (!p) return;
  set_source(p->source[key], pad_source_text(kind, index, sign));
  write_ini(st);
}

void lth_pad_binds_reset(const PadBindSpec *layout, const char *path, const char *identifier) {
  PadBindStore *st = ensure_init(layout, path, false);
  std::string id = clean(identifier, true);
  if (!st || id.empty()) return;
  PadBindProfile *p = alloc_map(st, id);
  if (!p) return;
  // Takes the layout's defaults, not the shared mapping; the name and dead zone stay as they were.
  fill_defaults(layout, p->source);
  write_ini(st);
}

void lth_pad_binds_remember(const PadBindSpec *layout, const char *path, const char *identifier, const char *name,
                            int deadzone) {
  PadBindStore *st = ensure_init(layout, path, false);
  std::string id = clean(identifier, true);
  if (!st || id.empty()) return;
  PadBindProfile *p = alloc_map(st, id);
  if (!p) return;
  std::string n = clean(name, false);
  // The generic name "Gamepad" is not stored, and known_at builds a more telling label when the
  // name is empty. A custom name is replaced here only when it is empty.
  bool acceptable = !n.empty() && n != "Gamepad";
  if (acceptable && (!p->name_custom || !p->name[0])) binds_copy(p->name, sizeof p->name, n.c_str());
  // A negative value keeps the stored dead zone, unlike in save_profile, where it selects the
  // layout's default.
  if (deadzone >= 0) p->deadzone = deadzone > 100 ? 100 : deadzone;
  write_ini(st);
}

void lth_pad_binds_save_profile(const PadBindSpec *layout, const char *path, const char *identifier, const char *name,
                                bool name_custom, int deadzone) {
  PadBindStore *st = ensure_init(layout, path, false);
  std::string id = clean(identifier, true);
  if (!st || id.empty()) return;
  PadBindProfile *p = alloc_map(st, id);
  if (!p) return;
  std::string n = clean(name, false);
  if (!n.empty()) binds_copy(p->name, sizeof p->name, n.c_str());
  p->name_custom = name_custom;
  p->deadzone = clamp_pct(deadzone < 0 ? layout->default_deadzone : deadzone);
  write_ini(st);
}

void lth_pad_binds_rename(const PadBindSpec *layout, const char *path, const char *identifier, const char *name) {
  PadBindStore *st = ensure_init(layout, path, false);
  std::string id = clean(identifier, true), n = clean(name, false);
  if (!st || id.empty() || n.empty()) return;
  PadBindProfile *p = alloc_map(st, id);
  if (!p) return;
  binds_copy(p->name, sizeof p->name, n.c_str());
  // Marks the name as custom, so a later remember call does not replace it.
  p->name_custom = true;
  write_ini(st);
}

void lth_pad_binds_delete(const PadBindSpec *layout, const char *path, const char *identifier) {
  PadBindStore *st = ensure_init(layout, path, false);
  if (!st) return;
  PadBindProfile *p = find(st, clean(identifier, true));
  if (!p) return;
  *p = PadBindProfile{};
  // The cleared entry is free for the next alloc_map, and the rewrite leaves its section out.
  write_ini(st);
}

int lth_pad_binds_known_count(const PadBindSpec *layout, const char *path) {
  PadBindStore *st = ensure_init(layout, path, false);
  int n = 0;
  if (st)
    for (const PadBindProfile &p : st->profiles) n += p.used;
  return n;
}

bool lth_pad_binds_known_at(const PadBindSpec *layout, const char *path, int n, char *identifier_out,
                            size_t identifier_capacity, char *name_out, size_t name_capacity) {
  PadBindStore *st = ensure_init(layout, path, false);
  if (!st || n < 0) return false;
  for (const PadBindProfile &p : st->profiles) {
    // Free entries are passed over without counting. With n = 1 the first used profile lowers n to
    // 0 and the second one is returned.
    if (!p.used || n-- > 0) continue;
    binds_copy(identifier_out, identifier_capacity, p.identifier);
    std::string name = p.name;
    if (name.empty() || name == "Gamepad") {
      size_t len = strlen(p.identifier);
      // An identifier of 8 or more characters shows its last 8: "0300abcd12345678" gives
      // "Controller …12345678".
      name = len >= 8 ? std::string("Controller …") + (p.identifier + len - 8) : "Controller";
    }
    binds_copy(name_out, name_capacity, name.c_str());
    return true;
  }
  return false;
}

void lth_pad_binds_name(const PadBindSpec *layout, const char *path, const char *identifier, char *out,
                        size_t capacity) {
  binds_copy(out, capacity, "");
  PadBindStore *st = ensure_init(layout, path, false);
  if (!st) return;
  if (const PadBindProfile *p = find(st, clean(identifier, true))) binds_copy(out, capacity, p->name);
}

bool lth_pad_binds_name_is_custom(const PadBindSpec *layout, const char *path, const char *identifier) {
  PadBindStore *st = ensure_init(layout, path, false);
  const PadBindProfile *p = st ? find(st, clean(identifier, true)) : nullptr;
  return p && p->name_custom;
}

int lth_pad_binds_deadzone(const PadBindSpec *layout, const char *path, const char *identifier) {
  PadBindStore *st = ensure_init(layout, path, false);
  if (!st) return layout ? layout->default_deadzone : 0;
  const PadBindProfile *p = find(st, clean(identifier, true));
  return p ? clamp_pct(p->deadzone) : layout->default_deadzone;
}

// "saves/input.ini" with "pads.ini" gives "saves/pads.ini"; a reference that is null or has no
// slash gives the bare file name. Forward and back slashes both count.
void lth_pad_binds_sibling_path(const char *reference, const char *file_name, char *out, size_t capacity) {
  if (!out || capacity == 0) return;
  out[0] = '\0';
  if (!file_name || !*file_name) return;
  std::string dir;
  if (reference) {
    std::string ref = reference;
    size_t slash = ref.find_last_of("/\\");
    if (slash != std::string::npos) dir = ref.substr(0, slash + 1);
  }
  binds_copy(out, capacity, (dir + file_name).c_str());
}

// Clearing the layout pointers frees the slots, so the next call claims a store and loads from the
// file again.
void lth_pad_binds_reset_for_testing(void) {
  for (PadBindStore &s : s_stores) s = PadBindStore{};
}
