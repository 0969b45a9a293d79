// Shared file and key-name helpers of the binding files (see binds_files.h).
#include "launcher/binds/binds_files.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/config_text.h"
#include "host/keybinds.h"
#include "runtime/util.h"

const char *const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

// A FIFO or a device in place of the file counts as unreadable; it is never
// waited on.
BindsRead binds_read_file(const char *path, std::string *text) {
  text->clear();
  // Every status other than read or missing becomes unreadable, the value on which the preference
  // writers give up instead of replacing the file.
  switch (ReadTextFile(path, kSettingsFileMaxBytes, text, nullptr)) {
    case TextFileStatus::kRead: return kBindsRead;
    case TextFileStatus::kMissing: return kBindsMissing;
    default: return kBindsUnreadable;
  }
}

std::vector<std::string> binds_split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      // Only a carriage return before a line feed is dropped, so an unterminated last line "a\r"
      // keeps its own.
      lines.push_back(text.substr(start));
      break;
    }
    size_t end = nl;
    if (end > start && text[end - 1] == '\r') end--;
    lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

bool binds_write_file(const char *path, const std::string &text) {
  return WriteFileAtomic(path, text.data(), text.size(), false);
}

// Together with binds_split_lines this turns CRLF endings into LF and ends the last line even if
// it was open before.
std::string binds_join_lines(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &l : lines) text.append(l).push_back('\n');
  return text;
}

bool binds_is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// The terminator is neither blank nor tab, so the walk ends there at the latest. The result points
// into s and lives no longer than it.
const char *binds_skip_blanks(const char *s) {
  while (binds_is_blank_or_tab(*s)) s++;
  return s;
}

std::string binds_trim(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && binds_is_blank_or_tab(s[a])) a++;
  while (b > a && binds_is_blank_or_tab(s[b - 1])) b--;
  return s.substr(a, b - a);
}

std::string binds_trim_ws(const std::string &s) {
  // isspace is undefined for negative values, which a plain char above 127 can be; hence the
  // casts.
  size_t a = 0, b = s.size();
  while (a < b && isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

std::string binds_lower(std::string s) {
  for (char &c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

int binds_key_from_name(const std::string &name) { return host_scancode_from_key_text(name.c_str()); }

void binds_copy(char *out, size_t capacity, const char *text) {
  if (!out || capacity == 0) return;
  // snprintf cuts long text and still terminates it.
  snprintf(out, capacity, "%s", text ? text : "");
}

void binds_key_label(int code, char *out, size_t capacity) {
  const char *text = "(unbound)";
  // Code 513 picks kMouseNames[0] and 517 the last entry; 512 and codes above 517 keep the
  // "(unbound)" text.
  if (code >= 513 && code <= 517) {
    text = kMouseNames[code - 513];
  } else if (code > 0 && code < 512) {
    const char *name = host_scancode_name(code);
    if (*name) text = name;
  }
  binds_copy(out, capacity < 32 ? capacity : 32, text);
}

std::string binds_key_file_name(int code) {
  // The name is read without a null check, so host_scancode_name has to return a string for every
  // code from 1 to 511.
  const char *name = code > 0 && code < 512 ? host_scancode_name(code) : "";
  return *name ? name : "None";
}
