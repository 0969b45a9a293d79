// INI key editor: the key's line is replaced inside its section (or a
// commented-out line for the same key comes back), else the key goes after
// the section's last non-blank line, else a new section is appended.
#include "launcher/binds/ini_kv_write.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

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

bool is_header(const std::string &line) { return *skip_blanks(line.c_str()) == '['; }

bool header_names(const std::string &line, const char *section) {
  const char *s = skip_blanks(line.c_str());
  if (*s != '[') return false;
  s++;
  const char *end = strchr(s, ']');
  size_t len = end ? size_t(end - s) : strlen(s);
  return len == strlen(section) && strncasecmp(s, section, len) == 0;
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

// The lines of path; false when the file exists but cannot be read.
bool read_lines(const char *path, std::vector<std::string> *lines) {
  size_t length = 0;
  uint8_t *data = ReadWholeFile(path, &length);
  if (!data) {
    struct stat st;
    return stat(path, &st) != 0 && errno == ENOENT;
  }
  size_t start = 0;
  for (size_t i = 0; i < length; i++) {
    if (data[i] != '\n') continue;
    size_t end = i;
    if (end > start && data[end - 1] == '\r') end--;
    lines->emplace_back(reinterpret_cast<char *>(data) + start, end - start);
    start = i + 1;
  }
  if (start < length) lines->emplace_back(reinterpret_cast<char *>(data) + start, length - start);
  free(data);
  return true;
}

std::string compose_line(const char *key, const char *value) {
  std::string line = std::string(key) + " = ";
  for (const char *v = value ? value : ""; *v; v++)
    if (*v != '\r' && *v != '\n') line.push_back(*v);
  if (line.size() > kMaxLine) line.resize(kMaxLine);
  return line;
}

void place_line(std::vector<std::string> *lines, const char *section, const char *key, std::string line) {
  std::vector<std::string> &l = *lines;
  size_t header = l.size();
  for (size_t i = 0; i < l.size(); i++)
    if (header_names(l[i], section)) {
      header = i;
      break;
    }
  if (header == l.size()) {
    if (!l.empty() && !l.back().empty()) l.emplace_back();
    std::string header_line(1, '[');
    header_line.append(section).push_back(']');
    l.push_back(std::move(header_line));
    l.push_back(std::move(line));
    return;
  }
  size_t body_end = header + 1;
  while (body_end < l.size() && !is_header(l[body_end])) body_end++;
  for (size_t i = header + 1; i < body_end; i++)
    if (live_key_line(l[i], key)) return void(l[i] = std::move(line));
  for (size_t i = header + 1; i < body_end; i++)
    if (commented_key_line(l[i], key)) return void(l[i] = std::move(line));
  size_t at = header + 1;
  for (size_t i = header + 1; i < body_end; i++)
    if (!is_blank(l[i])) at = i + 1;
  l.insert(l.begin() + long(at), std::move(line));
}

}  // namespace

bool launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value) {
  if (!path || !*path || !section || !key || !*key) return false;
  std::vector<std::string> lines;
  if (!read_lines(path, &lines)) {
    fprintf(stderr, "launcher: cannot read %s; %s was not written\n", path, key);
    return false;
  }
  place_line(&lines, section, key, compose_line(key, value));
  std::string text;
  for (const std::string &l : lines) text.append(l).push_back('\n');
  if (!WriteFileAtomic(path, text.data(), text.size(), false)) {
    fprintf(stderr, "launcher: cannot write %s\n", path);
    return false;
  }
  return true;
}
