// INI key editor: the key's line that the readers take (the last one in a
// section of that name) is replaced (or a commented-out line for the same
// key comes back), else the key goes after the section's last non-blank
// line, else a new section is appended.
#include "launcher/binds/ini_kv_write.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "host/config_text.h"
#include "runtime/util.h"

namespace {

constexpr size_t kMaxLine = 767;

const char *skip_blanks(const char *s) {
  while (*s == ' ' || *s == '\t') s++;
  return s;
}

bool is_blank(const std::string &line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

// A header the readers take for another section, or for none ("[Sound",
// "[Sound] x"), does not name this one.
bool header_names(const std::string &line, const char *section) {
  std::string name;
  return IniHeaderSection(line, &name) && strcasecmp(name.c_str(), section) == 0;
}

// "key" followed by optional blanks and '=' at s.
bool key_line_at(const char *s, const char *key) {
  size_t n = strlen(key);
  if (strncasecmp(s, key, n) != 0) return false;
  return *skip_blanks(s + n) == '=';
}

bool live_key_line(const std::string &line, const char *key) {
  const char *s = skip_blanks(line.c_str());
  return *s != '#' && key_line_at(s, key);
}

bool commented_key_line(const std::string &line, const char *key) {
  const char *s = skip_blanks(line.c_str());
  if (*s != '#') return false;
  return key_line_at(skip_blanks(s + 1), key);
}

// The lines of path; false when the file exists but cannot be read (*why
// says why). A byte-order mark before the first line goes to *bom.
bool read_lines(const char *path, std::vector<std::string> *lines, std::string *bom, std::string *why) {
  std::string data;
  TextFileStatus status = ReadTextFile(path, kSettingsFileMaxBytes, &data, why);
  if (status == TextFileStatus::kRefused) return false;
  size_t start = IniBomLength(data);
  bom->assign(data, 0, start);
  for (size_t i = 0; i < data.size(); i++) {
    if (data[i] != '\n') continue;
    size_t end = i;
    if (end > start && data[end - 1] == '\r') end--;
    lines->emplace_back(data, start, end - start);
    start = i + 1;
  }
  if (start < data.size()) lines->emplace_back(data, start, std::string::npos);
  return true;
}

std::string compose_line(const char *key, const char *value) {
  std::string line = std::string(key) + " = ";
  for (const char *v = value ? value : ""; *v; v++)
    if (*v != '\r' && *v != '\n') line.push_back(*v);
  if (line.size() > kMaxLine) line.resize(kMaxLine);
  return line;
}

// Where the line goes: over the key's last live line in any section of
// that name (the readers take the last one, also when the section appears
// more than once), else over its first commented-out line there, else after
// the last non-blank line of the first such section, else in a new section
// at the end.
void place_line(std::vector<std::string> *lines, const char *section, const char *key, std::string line) {
  std::vector<std::string> &l = *lines;
  const size_t none = l.size();
  size_t first_body = none, live = none, commented = none;
  bool inside = false;
  for (size_t i = 0; i < l.size(); i++) {
    if (IniIsHeaderLine(l[i])) {
      inside = header_names(l[i], section);
      if (inside && first_body == none) first_body = i + 1;
      continue;
    }
    if (!inside) continue;
    if (live_key_line(l[i], key)) live = i;
    else if (commented == none && commented_key_line(l[i], key)) commented = i;
  }
  if (live != none) return void(l[live] = std::move(line));
  if (commented != none) return void(l[commented] = std::move(line));
  if (first_body == none) {
    if (!l.empty() && !l.back().empty()) l.emplace_back();
    std::string header_line(1, '[');
    header_line.append(section).push_back(']');
    l.push_back(std::move(header_line));
    l.push_back(std::move(line));
    return;
  }
  size_t at = first_body;
  for (size_t i = first_body; i < l.size() && !IniIsHeaderLine(l[i]); i++)
    if (!is_blank(l[i])) at = i + 1;
  l.insert(l.begin() + long(at), std::move(line));
}

}  // namespace

bool launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value) {
  if (!path || !*path || !section || !key || !*key) return false;
  std::vector<std::string> lines;
  std::string why, text;
  if (!read_lines(path, &lines, &text, &why)) {
    fprintf(stderr, "launcher: cannot read %s (%s); %s was not written\n", path, why.c_str(), key);
    return false;
  }
  place_line(&lines, section, key, compose_line(key, value));
  for (const std::string &l : lines) text.append(l).push_back('\n');
  if (!WriteFileAtomic(path, text.data(), text.size(), false)) {
    fprintf(stderr, "launcher: cannot write %s\n", path);
    return false;
  }
  return true;
}
