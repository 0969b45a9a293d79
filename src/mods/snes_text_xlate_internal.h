// The translation engine's state record and its table parser, shared with
// the tests.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vornak::xlate {

using Bytes = std::vector<uint8_t>;

// A character of the game's text: the UTF-8 sequence and the game's bytes.
struct Glyph {
  std::string text;
  Bytes bytes;
};

// A stretch of text at one place of ROM, work RAM or VRAM.
struct Patch {
  uint32_t address = 0;
  Bytes source;  // the unpatched bytes; fixes every replacement's length
  std::map<std::string, Bytes> language_bytes;
  std::map<std::string, std::string> language_text;
  uint32_t guard_address = 0;  // VRAM patches only
  Bytes guard;
};

struct State {
  std::string table_path;
  std::string default_language = "en";
  std::string language = "off";
  std::map<std::string, std::string> fallbacks;
  std::string last_error;
  std::vector<Glyph> glyphs;
  std::vector<Patch> rom_patches;
  std::vector<Patch> ram_patches;
  std::vector<Patch> vram_patches;
  bool enabled = false;
  bool rom_dirty = true;
  bool vram_dirty = true;
  uint64_t ram_applies = 0;
  uint64_t rom_applies = 0;
  uint64_t vram_applies = 0;
  // The first line whose source_hex or src_hex value is no hex text (0:
  // none). Such a line is read as a text entry, so its patch never matches;
  // the package checks refuse a table that has one.
  unsigned bad_source_line = 0;
};

// The one engine record of the process, built on first use.
State &state();

// Adds the table at `path` to state(); false with `*error` set when the file
// cannot be opened or a line is neither a header nor a key.
bool parse_table(const std::string &path, std::string *error);
// Whether the table at `path` is one the engine can use: it reads, and
// every source_hex and src_hex value is hex text. Otherwise false with the
// file (named `shown`) and line in `*error`. Leaves state() as it was.
bool check_table(const std::string &path, const std::string &shown, std::string *error);
bool parse_u32(const std::string &text, uint32_t &out);
bool parse_hex(const std::string &text, Bytes &out);

// Codes to try for `code`, nearest first (0 to 8 of them).
std::vector<std::string> language_chain(const std::string &code);
// Encodes UTF-8 text through the glyph list; false with `*error` on a
// character that has no glyph and is not ASCII.
bool encode_text(const std::string &text, Bytes &out, std::string *error);
// The replacement for `code`: the patch's own bytes or the encoding left in
// `scratch`; null when there is none.
const Bytes *patch_native_target(const Patch &patch, const std::string &code, Bytes &scratch);
// True when `bytes` hold the source or any replacement of the patch.
bool patch_matches_any_target(const Patch &patch, const uint8_t *bytes, size_t length);
std::string json_escape(const std::string &text);

}  // namespace Vornak::xlate
