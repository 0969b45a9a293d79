// The moderation list: up to 512 entries in insertion order, read from and
// written to moderation.ini. Ids come from other players, so an id that is
// empty, too long, carries control characters, "=" or starts like a section
// or a comment is refused; labels lose their control characters, so no peer
// text can add lines to the file.
#include "launcher/moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/util.h"

namespace {

// Keeps a level per account id in one static table: 1 is ignored, 2 is blocked, and an id that is
// absent counts as 0. Loading empties the table and sets the file path, so it has to come before
// any save. Each change made through recomp_moderation_set then writes the whole file again.
// Lookups compare ids only; labels are just carried along for the reader.
constexpr int kMaxEntries = 512;
constexpr size_t kIdSize = 40;
constexpr size_t kLabelSize = 64;
// The longest line written is 39 id characters, " = ", 63 label characters and a newline, 106 in
// all, so it fits with room to spare.
constexpr size_t kLineSize = 512;

constexpr char kBanner[] =
    "# Players you have chosen not to hear from, or not to meet.\n#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
// The terminator is not counted. Any edit that changes the banner's length has to change this
// number too.
static_assert(sizeof kBanner - 1 == 561, "the banner is written byte for byte");

struct Entry {
  char id[kIdSize];
  char label[kLabelSize];
  int level;
};

Entry g_entries[kMaxEntries];
int g_count = 0;
bool g_loaded = false;
char g_path[1024];

// Bytes from 0x80 up pass, so UTF-8 names survive. The parameter is unsigned because a negative
// char would count as below 0x20.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// An id that the file can hold on one key line and read back unchanged.
bool id_acceptable(const char *id) {
  size_t n = strlen(id);
  if (n == 0) return false;
  if (n >= kIdSize) {
    fprintf(stderr, "[moderation] account id of %zu characters refused (at most %zu)\n", n, kIdSize - 1);
    return false;
  }
  // On reading, trim would strip outer blanks, and a leading "[", "#" or ";" would turn the line
  // into a section or a comment.
  if (id[0] == '[' || id[0] == '#' || id[0] == ';' || id[0] == ' ' || id[0] == '\t' || id[n - 1] == ' ' ||
      id[n - 1] == '\t')
    return false;
  // The reader splits at the first "=", so an id containing one would come back shortened.
  for (const char *p = id; *p; p++)
    if (*p == '=' || is_control(static_cast<unsigned char>(*p))) return false;
  return true;
}

// The label without control characters (CR and LF included), cut to fit.
void copy_label(char *out, const char *label) {
  size_t n = 0;
  // n counts only the characters kept, so dropped ones take no space from the label.
  for (const char *p = label ? label : ""; *p && n < kLabelSize - 1; p++)
    if (!is_control(static_cast<unsigned char>(*p))) out[n++] = *p;
  out[n] = '\0';
}

int find(const char *id) {
  if (!id || !*id) return -1;
  for (int i = 0; i < g_count; i++)
    if (strcmp(g_entries[i].id, id) == 0) return i;
  return -1;
}

// Works in place and returns a pointer into the caller's buffer, so the result lives only as long
// as that buffer.
char *trim(char *s) {
  while (*s == ' ' || *s == '\t') s++;
  size_t n = strlen(s);
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = '\0';
  return s;
}

int section_level(const char *line) {
  if (strcmp(line, "[ignored]") == 0) return 1;
  if (strcmp(line, "[blocked]") == 0) return 2;
  // An unknown heading gives 0, which makes read_file pass over its entries until a known section
  // starts.
  return 0;
}

// One "id = label" line under a known section. False once the table is full.
bool read_entry(char *line, int level) {
  if (g_count >= kMaxEntries) return false;
  // Splitting at the first "=" lets a label contain more of them: "abc = x=y" gives the id "abc"
  // and the label "x=y". A line without "=" is an id with no label.
  char *eq = strchr(line, '=');
  const char *label = "";
  if (eq) {
    *eq = '\0';
    label = trim(eq + 1);
  }
  char *key = trim(line);
  // An empty or overlong key is skipped, and true is returned so that reading goes on.
  if (!*key || strlen(key) >= kIdSize) return true;
  Entry &e = g_entries[g_count++];
  memset(&e, 0, sizeof e);
  memcpy(e.id, key, strlen(key) + 1);
  copy_label(e.label, label);
  e.level = level;
  return true;
}

void read_file(FILE *f) {
  char buf[kLineSize];
  int level = 0;
  while (fgets(buf, sizeof buf, f)) {
    char *line = trim(buf);
    if (!*line || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      level = section_level(line);
      continue;
    }
    // Entries above the first known section have level 0 and are ignored.
    if (level && !read_entry(line, level)) break;
  }
}

void append_section(std::string &out, int level, const char *name) {
  bool any = false;
  for (int i = 0; i < g_count; i++) {
    if (g_entries[i].level != level) continue;
    // The heading is written with the first entry of its level, so a level without entries leaves
    // no empty section.
    if (!any) out.append("\n[").append(name).append("]\n");
    any = true;
    out.append(g_entries[i].id).append(" = ").append(g_entries[i].label).append("\n");
  }
}

void copy_out(char *out, size_t size, const char *text) {
  if (!out || size == 0) return;
  size_t n = strlen(text);
  if (n > size - 1) n = size - 1;
  memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

void recomp_moderation_load(const char *dir) {
  g_count = 0;
  g_loaded = true;
  snprintf(g_path, sizeof g_path, "%s/moderation.ini", dir && *dir ? dir : ".");
  FILE *f = fopen(g_path, "r");
  // A file that cannot be opened means an empty list. The module still counts as loaded, so a
  // later save can create the file.
  if (!f) return;
  read_file(f);
  fclose(f);
}

int recomp_moderation_save(void) {
  // Before a load there is no path to write to.
  if (!g_loaded) return -1;
  std::string text(kBanner);
  if (g_count > 0) {
    append_section(text, 1, "ignored");
    append_section(text, 2, "blocked");
  }
  if (!WriteFileAtomic(g_path, text.data(), text.size(), false)) {
    fprintf(stderr, "[moderation] cannot write %s\n", g_path);
    return -1;
  }
  return 0;
}

int recomp_moderation_level(const char *account_id) {
  int i = find(account_id);
  return i < 0 ? 0 : g_entries[i].level;
}

int recomp_moderation_is_ignored(const char *account_id) { return recomp_moderation_level(account_id) != 0; }

int recomp_moderation_is_blocked(const char *account_id) { return recomp_moderation_level(account_id) == 2; }

void recomp_moderation_set(const char *account_id, const char *label, int level) {
  if (!account_id || !*account_id || level < 0 || level > 2) return;
  int i = find(account_id);
  if (i >= 0) {
    if (level == 0) {
      // The last entry fills the gap, so indexes can change: removing A from A, B, C leaves C, B.
      // A caller walking by index must not assume that positions hold after a removal.
      g_entries[i] = g_entries[--g_count];
    } else {
      // An empty label keeps the name already stored, so the level can be changed without knowing
      // the name.
      if (label && *label) copy_label(g_entries[i].label, label);
      g_entries[i].level = level;
    }
    recomp_moderation_save();
    return;
  }
  // Removing an unknown id does nothing. The id check is needed only here, where a new id enters
  // the table.
  if (level == 0 || g_count >= kMaxEntries || !id_acceptable(account_id)) return;
  Entry &e = g_entries[g_count++];
  memset(&e, 0, sizeof e);
  memcpy(e.id, account_id, strlen(account_id) + 1);
  copy_label(e.label, label);
  e.level = level;
  recomp_moderation_save();
}

int recomp_moderation_count(void) { return g_count; }

int recomp_moderation_get(int index, char *id_out, size_t id_size, char *label_out, size_t label_size,
                          int *level_out) {
  if (index < 0 || index >= g_count) return 0;
  copy_out(id_out, id_size, g_entries[index].id);
  copy_out(label_out, label_size, g_entries[index].label);
  if (level_out) *level_out = g_entries[index].level;
  return 1;
}

// Returns the length of the full list without its terminator, even when out is null or too small,
// so a caller can measure first and then provide one byte more.
size_t recomp_moderation_blocked_list(char *out, size_t size) {
  size_t total = 0, written = 0;
  bool fits = out && size > 0;
  if (fits) out[0] = '\0';
  for (int i = 0; i < g_count; i++) {
    if (g_entries[i].level != 2) continue;
    size_t n = strlen(g_entries[i].id);
    size_t sep = total > 0 ? 1 : 0;
    total += sep + n;
    if (!fits) continue;
    // The terminator is counted as well: "ab" and "cde" need 7 bytes and return 6. With a size of
    // 6, out holds just "ab".
    if (written + sep + n + 1 > size) {
      // Once an id does not fit, later ones are only counted, even short ones, so the output is
      // always the start of the full list.
      fits = false;
      continue;
    }
    if (sep) out[written++] = ';';
    memcpy(out + written, g_entries[i].id, n + 1);
    written += n;
  }
  return total;
}
