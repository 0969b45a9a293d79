/*
 * Overwrites game text with translations of the same length in the ROM image, work RAM and VRAM.
 * Initialisation fills one shared record with the table's patches, and the frame call does nothing
 * until that has succeeded. Each pass then picks a replacement through the language chain, checks
 * that the place holds bytes it expects, and stores the new ones. ROM and VRAM are visited only
 * while their dirty flag is set, work RAM on each frame.
 */
#include "mods/snes_text_xlate.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "mods/mod_runtime_internal.h"
#include "mods/snes_text_xlate_internal.h"
#include "ppu/ppu.h"
#include "snes/cart.h"
#include "snes/snes.h"

namespace Vornak::xlate {

namespace {

constexpr uint64_t kWramSize = 0x20000;
constexpr uint64_t kVramSize = 0x10000;
constexpr size_t kMaxChain = 8;

// Byte views of the machine's memories; each fit check is done in 64 bits so
// an address near 0xFFFFFFFF cannot wrap into range.
bool fits(uint64_t offset, size_t length, uint64_t size) { return offset + length <= size; }

// Takes bus addresses as well as plain offsets: 0x7E1234 becomes 0x1234, and 0x1234 stays as it
// is. Something like 0x800000 also passes unchanged and is then refused by the caller's fit check.
uint64_t wram_offset(uint32_t address) {
  return (address >= 0x7E0000 && address <= 0x7FFFFF) ? address - 0x7E0000u : address;
}

// Patches use byte addresses while VRAM is held in 16-bit words, low byte first: 0x2001 is the
// high byte of word 0x1000. Callers must check the range beforehand.
uint8_t vram_byte(const Ppu &ppu, uint32_t a) {
  uint16_t word = ppu.vram[a >> 1];
  return (a & 1) ? uint8_t(word >> 8) : uint8_t(word);
}

void store_vram_byte(Ppu &ppu, uint32_t a, uint8_t v) {
  uint16_t &word = ppu.vram[a >> 1];
  word = (a & 1) ? uint16_t((word & 0x00FF) | (v << 8)) : uint16_t((word & 0xFF00) | v);
}

bool same(const Bytes &a, const uint8_t *bytes, size_t length) {
  return a.size() == length && (length == 0 || std::memcmp(a.data(), bytes, length) == 0);
}

// Patch addresses are offsets into the ROM image here. This is the only pass that can undo a
// translation; the other two skip a patch that has no replacement.
void rom_pass(State &st, const std::string &code) {
  Bytes scratch;
  for (const Patch &patch : st.rom_patches) {
    if (!g_snes) break;
    Cart *cart = g_snes->cart;
    if (!cart || !cart->rom || patch.source.empty() || !fits(patch.address, patch.source.size(), cart->rom_length))
      continue;
    const Bytes *target = patch_native_target(patch, code, scratch);
    if (!target) target = &patch.source;  // no entry, and "off": put the unpatched bytes back
    if (target->empty() || target->size() != patch.source.size()) continue;
    uint8_t *at = cart->rom + patch.address;
    // Unknown bytes are left alone. Translations count as known too, otherwise a switch from one
    // language to another would be refused because the source is no longer there.
    if (!patch_matches_any_target(patch, at, target->size())) continue;
    if (std::memcmp(at, target->data(), target->size()) != 0) {
      std::memcpy(at, target->data(), target->size());
      st.rom_applies += 1;
    }
  }
  st.rom_dirty = false;
}

// Work RAM has no dirty flag, so text the game copies in again is replaced at the next frame call.
// With "off" there is no target, and translated bytes stay until the game overwrites them.
void ram_pass(State &st, const std::string &code) {
  Bytes scratch;
  for (const Patch &patch : st.ram_patches) {
    if (!g_snes) break;
    if (!g_snes->wram || patch.source.empty()) continue;
    uint64_t offset = wram_offset(patch.address);
    if (!fits(offset, patch.source.size(), kWramSize)) continue;
    const Bytes *target = patch_native_target(patch, code, scratch);
    if (!target || target->size() != patch.source.size()) continue;
    uint8_t *at = g_snes->wram + offset;
    if (!patch_matches_any_target(patch, at, target->size())) continue;
    if (std::memcmp(at, target->data(), target->size()) != 0) {
      std::memcpy(at, target->data(), target->size());
      st.ram_applies += 1;
    }
  }
}

bool guard_holds(const Ppu &ppu, const Patch &patch) {
  if (!fits(patch.guard_address, patch.guard.size(), kVramSize)) return false;
  for (size_t i = 0; i < patch.guard.size(); ++i)
    if (vram_byte(ppu, patch.guard_address + uint32_t(i)) != patch.guard[i]) return false;
  return true;
}

void vram_pass(State &st, const std::string &code) {
  Bytes scratch, current;
  for (const Patch &patch : st.vram_patches) {
    if (!g_ppu) break;
    if (patch.source.empty() || !fits(patch.address, patch.source.size(), kVramSize)) continue;
    const Bytes *target = patch_native_target(patch, code, scratch);
    if (!target || target->size() != patch.source.size()) continue;
    current.resize(target->size());
    for (size_t i = 0; i < current.size(); ++i) current[i] = vram_byte(*g_ppu, patch.address + uint32_t(i));
    // A guard replaces the content check: if its bytes are present, the patch is written whatever
    // the target area holds. Without a guard the area must hold the source or a known translation.
    if (patch.guard.empty() ? !patch_matches_any_target(patch, current.data(), current.size())
                            : !guard_holds(*g_ppu, patch))
      continue;
    if (current == *target) continue;
    // Straight into VRAM: the PPU's write notifications (our own hook among
    // them) are not meant to see the engine's stores.
    for (size_t i = 0; i < target->size(); ++i) store_vram_byte(*g_ppu, patch.address + uint32_t(i), (*target)[i]);
    st.vram_applies += 1;
  }
  st.vram_dirty = false;
}

std::string effective_language(const State &st) {
  std::vector<std::string> chain = language_chain(st.language);
  if (!chain.empty()) return chain.back();
  return st.language.empty() ? st.default_language : st.language;
}

std::string stats_json(const State &st) {
  auto str = [](const std::string &s) {
    std::string quoted(1, '"');
    quoted += json_escape(s);
    quoted += '"';
    return quoted;
  };
  auto num = [](uint64_t n) { return std::to_string(n); };
  std::string out = "{\"ok\":true";
  out += ",\"language\":" + str(st.language);
  out += ",\"effective_language\":" + str(effective_language(st));
  out += ",\"table\":" + str(st.table_path);
  out += ",\"rom_patches\":" + num(st.rom_patches.size());
  out += ",\"ram_patches\":" + num(st.ram_patches.size());
  out += ",\"vram_patches\":" + num(st.vram_patches.size());
  out += ",\"glyphs\":" + num(st.glyphs.size());
  out += ",\"language_fallbacks\":" + num(st.fallbacks.size());
  out += ",\"rom_applies\":" + num(st.rom_applies);
  out += ",\"ram_applies\":" + num(st.ram_applies);
  out += ",\"vram_applies\":" + num(st.vram_applies);
  out += "}";
  return out;
}

void reset() { state() = State(); }

std::string language_or_off(const char *language) {
  return (language && *language) ? std::string(language) : std::string("off");
}

}  // namespace

// Follows the fallback map step by step: with pt-BR mapped to pt and pt to en, the result is
// pt-BR, pt, en. A repeated code ends the walk, so a loop from a to b and back gives a, b. An
// empty starting code means the default language, and "off" gives an empty chain.
std::vector<std::string> language_chain(const std::string &code) {
  const State &st = state();
  std::vector<std::string> chain;
  std::string current = code.empty() ? st.default_language : code;
  for (size_t n = 0; n < kMaxChain; ++n) {
    if (current.empty() || current == "off") break;
    bool seen = false;
    for (const std::string &c : chain) seen = seen || c == current;
    if (seen) break;
    chain.push_back(current);
    auto next = st.fallbacks.find(current);
    if (next == st.fallbacks.end()) break;
    current = next->second;
  }
  return chain;
}

// Takes the first glyph that equals each UTF-8 character. Glyphs are tried before the ASCII rule,
// so a table can remap plain letters. On failure `out` holds only the part encoded so far.
bool encode_text(const std::string &text, Bytes &out, std::string *error) {
  const State &st = state();
  out.clear();
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = uint8_t(text[i]);
    // The lead byte gives the length: 0xC3 & 0xE0 is 0xC0, so that character takes 2 bytes. A
    // stray continuation byte counts as 1 and fails below unless a glyph matches it.
    size_t n = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    if (i + n > text.size()) n = 1;
    std::string_view unit(text.data() + i, n);
    i += n;
    const Glyph *glyph = nullptr;
    for (const Glyph &g : st.glyphs)
      if (g.text == unit) {
        glyph = &g;
        break;
      }
    if (glyph) {
      out.insert(out.end(), glyph->bytes.begin(), glyph->bytes.end());
    } else if (n == 1 && lead < 0x80) {
      out.push_back(lead);
    } else {
      if (error) *error = "missing glyph mapping for '" + std::string(unit) + "'";
      return false;
    }
  }
  return true;
}

// Within one code, ready-made bytes win over text to be encoded, and either wins over the next
// fallback. Text that fails to encode leaves its message in last_error and the search goes on. The
// length is not checked here: the passes drop a 4-byte replacement for a 5-byte source.
const Bytes *patch_native_target(const Patch &patch, const std::string &code, Bytes &scratch) {
  if (code.empty() || code == "off") return nullptr;
  for (const std::string &c : language_chain(code)) {
    auto bytes = patch.language_bytes.find(c);
    if (bytes != patch.language_bytes.end()) return &bytes->second;
    auto text = patch.language_text.find(c);
    if (text == patch.language_text.end()) continue;
    std::string message;
    if (encode_text(text->second, scratch, &message)) return &scratch;
    state().last_error = message;
  }
  return nullptr;
}

bool patch_matches_any_target(const Patch &patch, const uint8_t *bytes, size_t length) {
  if (same(patch.source, bytes, length)) return true;
  for (const auto &entry : patch.language_bytes)
    if (same(entry.second, bytes, length)) return true;
  // Passing no error pointer below keeps failed encodings from overwriting last_error.
  Bytes encoded;
  for (const auto &entry : patch.language_text)
    if (encode_text(entry.second, encoded, nullptr) && same(encoded, bytes, length)) return true;
  return false;
}

std::string json_escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed, and
        // would be escaped instead of copied.
        if (uint8_t(c) < 0x20) {
          // Other control bytes as \u00XX so the report stays JSON.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(uint8_t(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace Vornak::xlate

using namespace Vornak::xlate;

extern "C" int snes_text_xlate_init_c(const char *table_path, const char *language) {
  reset();
  State &st = state();
  if (!table_path || !*table_path) {
    st.last_error = "missing translation table path";
    return 0;
  }
  st.table_path = table_path;
  st.language = language_or_off(language);
  // On failure enabled stays false, so frame calls return at once. rom_dirty needs no line below
  // because reset() has already made it true.
  if (!parse_table(st.table_path, &st.last_error)) return 0;
  st.enabled = true;
  st.vram_dirty = true;
  return 1;
}

extern "C" void snes_text_xlate_set_language_c(const char *language) {
  State &st = state();
  st.language = language_or_off(language);
  st.rom_dirty = true;
  st.vram_dirty = true;
}

extern "C" void snes_text_xlate_identity_c(char *buffer, int size) {
  if (!buffer || size <= 0) return;
  const State &st = state();
  Vornak::copy_text(buffer, size_t(size), st.enabled && !st.language.empty() ? st.language : "off");
}

extern "C" void snes_text_xlate_on_frame_c(void) {
  State &st = state();
  if (!st.enabled) return;
  const std::string code = st.language.empty() ? st.default_language : st.language;
  if (st.rom_dirty) rom_pass(st, code);
  ram_pass(st, code);
  if (st.vram_dirty) vram_pass(st, code);
}

extern "C" void snes_text_xlate_on_vram_write_c(unsigned vram_word_address) {
  (void)vram_word_address;
  State &st = state();
  if (st.enabled) st.vram_dirty = true;
}

// The pointer leads into the shared record, so a caller must copy the text before another error is
// stored or the engine is reset.
extern "C" const char *snes_text_xlate_last_error_c(void) { return state().last_error.c_str(); }

extern "C" int snes_text_xlate_debug_json_c(const char *command, char *buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::string text;
  if (!command || std::strcmp(command, "stats") == 0)
    text = stats_json(state());
  else
    text = "{\"ok\":false,\"error\":\"unsupported xlate command\"}";
  Vornak::copy_text(buffer, size_t(size), text);
  return int(text.size());
}

// The patches go too, so the ROM can't be restored afterwards. To get the source bytes back, set
// the language to "off" and run a frame pass first.
extern "C" void snes_text_xlate_shutdown_c(void) { reset(); }
