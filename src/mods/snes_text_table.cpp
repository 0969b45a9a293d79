// The translation table reader: the engine's one state record and the
// line parser that fills it (comments, [[section]] headers, the keys of
// each section and the number, string and hex value forms), plus the check
// the package installer and the feature switch run before a table is used.
// Nothing here touches the machine, so the mod catalog can check a table
// without the emulation.
#include <cstring>
#include <fstream>
#include <filesystem>
#include <system_error>

#include "mods/mod_runtime_internal.h"
#include "mods/snes_text_xlate_internal.h"

namespace Vornak::xlate {

namespace {

bool ends_with(const std::string &text, const char *suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// Drops a '#' comment met outside double quotes; inside quotes a backslash
// makes the next character ordinary.
std::string strip_comment(const std::string &line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '#' && !quoted) {
      return line.substr(0, i);
    }
  }
  return line;
}

enum class Section { kTop, kGlyph, kPatch, kIgnored };

void top_level_key(State &st, const std::string &key, const std::string &value) {
  std::string text;
  if (!parse_string(value, text)) return;
  if (key == "default_lang") {
    st.default_language = text;
  } else if (starts_with(key, "fallback_")) {
    st.fallbacks[key.substr(9)] = text;
  } else if (key.size() > 9 && ends_with(key, "_fallback")) {
    st.fallbacks[key.substr(0, key.size() - 9)] = text;
  }
}

void glyph_key(Glyph &glyph, const std::string &key, const std::string &value) {
  if (key == "char" || key == "utf8") {
    parse_string(value, glyph.text);
  } else if (key == "hex" || key == "bytes_hex") {
    parse_hex(value, glyph.bytes);
  }
}

// The rules are tried in order; a value its rule cannot parse falls through,
// except an address: one that is not a number would put the patch at 0, so
// the line is refused (false).
bool patch_key(Patch &patch, const std::string &key, const std::string &value) {
  if (key == "address" || key == "addr") return parse_u32(value, patch.address);
  if ((key == "source_hex" || key == "src_hex") && parse_hex(value, patch.source)) return true;
  if (key == "guard_address") return parse_u32(value, patch.guard_address);
  if (key == "guard_hex" && parse_hex(value, patch.guard)) return true;
  if (key.size() > 4 && ends_with(key, "_hex")) {
    Bytes bytes;
    if (parse_hex(value, bytes)) {
      patch.language_bytes[key.substr(0, key.size() - 4)] = std::move(bytes);
      return true;
    }
  }
  std::string text;
  if (parse_string(value, text)) patch.language_text[key] = std::move(text);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

State &state() {
  static State s;  // construction is thread-safe; everything after runs on the emulation thread
  return s;
}

bool parse_u32(const std::string &text, uint32_t &out) {
  std::string t = trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  unsigned base = 10;
  if (t.size() - i >= 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return false;
  uint64_t value = 0;
  for (; i < t.size(); ++i) {
    int d = hex_digit(t[i]);
    if (d < 0 || unsigned(d) >= base) return false;
    value = value * base + unsigned(d);
    if (value > 0xFFFFFFFFull) return false;
  }
  out = negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
  return true;
}

bool parse_hex(const std::string &text, Bytes &out) {
  std::string content;
  if (!parse_string(text, content)) return false;
  std::string digits;
  for (char c : content)
    if (!std::strchr(" \t\n\v\f\r-:_", c) || c == '\0') digits += c;
  if (digits.size() % 2 != 0) return false;
  Bytes bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = hex_digit(digits[i]), lo = hex_digit(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(uint8_t(hi << 4 | lo));
  }
  out = std::move(bytes);
  return true;
}

bool parse_table(const std::string &path, std::string *error) {
  std::error_code dir_ec;
  if (std::filesystem::is_directory(path, dir_ec)) {  // opens like a file, reads as an empty table
    if (error) *error = "cannot open translation table: " + path + " is a folder";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error) *error = "cannot open translation table: " + path;
    return false;
  }
  State &st = state();
  Section section = Section::kTop;
  std::vector<Patch> *current_list = nullptr;  // the list the last patch header appended to
  std::string raw;
  unsigned line_count = 0;
  Bytes scratch;
  while (std::getline(file, raw)) {
    std::string line = trim(strip_comment(raw));
    ++line_count;
    if (line.empty()) continue;
    if (line.size() >= 4 && starts_with(line, "[[") && ends_with(line, "]]")) {
      std::string name = trim(line.substr(2, line.size() - 4));
      section = Section::kPatch;
      if (name.empty()) {
        section = Section::kTop;
      } else if (name == "glyph") {
        st.glyphs.emplace_back();
        section = Section::kGlyph;
      } else if (name == "rom_patch") {
        current_list = &st.rom_patches;
      } else if (name == "ram_patch" || name == "entry" || name == "glyph_label") {
        current_list = &st.ram_patches;
      } else if (name == "vram_patch") {
        current_list = &st.vram_patches;
      } else {
        section = Section::kIgnored;
      }
      if (section == Section::kPatch) current_list->emplace_back();
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      if (error) *error = "invalid translation line " + std::to_string(line_count);
      return false;
    }
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    switch (section) {
      case Section::kTop: top_level_key(st, key, value); break;
      case Section::kGlyph: glyph_key(st.glyphs.back(), key, value); break;
      case Section::kPatch:
        if ((key == "source_hex" || key == "src_hex") && !st.bad_source_line && !parse_hex(value, scratch))
          st.bad_source_line = line_count;
        if (!patch_key(current_list->back(), key, value)) {
          if (error) *error = "invalid translation address on line " + std::to_string(line_count);
          return false;
        }
        break;
      case Section::kIgnored: break;
    }
  }
  std::erase_if(st.glyphs, [](const Glyph &g) { return g.text.empty() || g.bytes.empty(); });
  return true;
}

bool check_table(const std::string &path, const std::string &shown, std::string *error) {
  State saved = std::move(state());
  state() = State();
  std::string why;
  bool ok = parse_table(path, &why);
  if (!ok) {
    why = why.rfind("cannot open", 0) == 0 ? "cannot open " + shown : shown + ": " + why;
  } else if (state().bad_source_line) {
    why = shown + " line " + std::to_string(state().bad_source_line) +
          ": the source_hex value is not hex text, so that patch would never apply";
    ok = false;
  }
  state() = std::move(saved);
  if (!ok && error) *error = why;
  return ok;
}

}  // namespace Vornak::xlate
