// Small text helpers shared by the manifest reader, the catalog and the
// translation engine. They depend on nothing else in the mod system, so the
// PPU's link to the translation hook pulls in no more than this.
#include <cstring>
#include <string>

#include "mods/mod_runtime_internal.h"

namespace Vornak {

std::string trim(const std::string &text) {
  const char *ws = " \t\n\v\f\r";
  size_t b = text.find_first_not_of(ws);
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(ws);
  return text.substr(b, e - b + 1);
}

void copy_text(char *buffer, size_t size, const std::string &text) {
  if (!buffer || size == 0) return;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

bool parse_string(const std::string &text, std::string &out) {
  std::string t = trim(text);
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
  std::string value;
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    char c = t[i];
    if (c != '\\') {
      value += c;
      continue;
    }
    if (i + 2 >= t.size()) return false;  // a backslash just before the closing quote
    char e = t[++i];
    switch (e) {
      case '"': value += '"'; break;
      case '\\': value += '\\'; break;
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      case 't': value += '\t'; break;
      default: return false;
    }
  }
  out = std::move(value);
  return true;
}

}  // namespace Vornak
