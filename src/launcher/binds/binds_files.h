// What every binding file of the launcher shares: reading a file whole (a
// missing file and an unreadable one are told apart, so nothing unreadable
// is ever taken as empty and overwritten), splitting it into whole lines,
// writing a file whole through "<path>.tmp", the key-name rule and the
// label text of a key code.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

enum BindsRead { kBindsMissing = 0, kBindsRead = 1, kBindsUnreadable = -1 };

// The file's bytes into *text (emptied first).
BindsRead binds_read_file(const char *path, std::string *text);
// Lines split at line feeds; a carriage return before a line feed is dropped,
// a last line without a line feed is kept, nothing follows a final one.
std::vector<std::string> binds_split_lines(const std::string &text);
// The whole text through "<path>.tmp" renamed over path; false (path as it
// was) on failure.
bool binds_write_file(const char *path, const std::string &text);
// Every line followed by one line feed.
std::string binds_join_lines(const std::vector<std::string> &lines);

// Spaces and tabs (and, for the "_ws" forms, every white-space character).
std::string binds_trim(const std::string &s);
std::string binds_trim_ws(const std::string &s);
std::string binds_lower(std::string s);
bool binds_is_blank_or_tab(char c);
// Text after leading spaces and tabs.
const char *binds_skip_blanks(const char *s);

// Key code of a key name: "" is 0, then SDL's scancode names, then the
// host's extra names ("enter", "lshift", "esc" ...); anything else is 0.
int binds_key_from_name(const std::string &name);
// Row text of a key code: "(unbound)" for 0 or a scancode without a name,
// "Mouse1".."Mouse5" for 513..517, else the scancode name; cut to 31.
void binds_key_label(int code, char *out, size_t capacity);
// Name written into a key file: the scancode name, "None" when unbound.
std::string binds_key_file_name(int code);
// Copies text cut to capacity - 1 (nothing for a capacity of 0).
void binds_copy(char *out, size_t capacity, const char *text);

extern const char *const kMouseNames[5];

// Walks an INI text the way the launcher's config.ini readers do: empty
// lines skipped, leading spaces and tabs skipped, trailing spaces, tabs and
// carriage returns cut, lines beginning with one of comment_chars skipped;
// a '[' line names the section (up to ']' or the end of the line). fn gets
// the current section name and every other line; false from fn stops.
template <typename Fn>
void binds_for_each_ini_line(const std::string &text, const char *comment_chars, Fn fn) {
  std::string section;
  for (const std::string &raw : binds_split_lines(text)) {
    std::string line = binds_skip_blanks(raw.c_str());
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    if (line.empty() || std::string(comment_chars).find(line[0]) != std::string::npos) continue;
    if (line[0] == '[') {
      size_t end = line.find(']');
      section = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
      continue;
    }
    if (!fn(section, line)) return;
  }
}
