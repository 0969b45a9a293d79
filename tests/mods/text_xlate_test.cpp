// Translation tables and the engine that writes them over the game's text,
// on a fixture ROM that copies "HELLO WORLD" to $7E:1000 and VRAM $2000.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "mods/snes_text_xlate.h"
#include "mods/snes_text_xlate_internal.h"
#include "mods_test_util.h"
#include "ppu/ppu.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "support/generic_boot.h"

namespace {

using namespace modtest;
using namespace Vornak::xlate;
using json = nlohmann::ordered_json;

const std::string kHello = "HELLO WORLD";
const std::string kGerman = "GR\xC3\x9CSS DICH!";  // the U-umlaut is the game's $5E
// The UTF-8 text above takes twelve bytes, but its encoded form takes eleven, as many as kHello,
// so the replacement covers the source exactly.
const Bytes kGermanBytes = {'G', 'R', 0x5E, 'S', 'S', ' ', 'D', 'I', 'C', 'H', '!'};

// Two uppercase digits for each byte, so sources that are not text can be written too: 'H' gives
// 48 and the byte DE gives DE. The loop variable is unsigned because a negative char would index
// in front of the digits.
std::string Hex(const std::string &text) {
  static const char *digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Writes `text` as a table file and parses it into a fresh state.
bool Parse(const std::string &text, std::string *error = nullptr) {
  fs::path p = FreshRoot() / "table.txt";
  WriteText(p, text);
  // The parser fills one state shared by the whole process, so what an earlier test read has to go
  // first or the counts checked later would include it.
  snes_text_xlate_shutdown_c();
  std::string message;
  bool ok = parse_table(p.string(), &message);
  if (error) *error = message;
  return ok;
}

// Writes the table without parsing it, for tests that load it through snes_text_xlate_init_c and
// so also switch the engine on.
fs::path WriteTable(const std::string &text) {
  fs::path p = FreshRoot() / "table.txt";
  WriteText(p, text);
  return p;
}

// A null command asks for the status object. The call returns the full length even when the buffer
// is too small, so a result below the buffer size proves that the JSON was not cut. The check is
// an EXPECT because ASSERT cannot be used in a function that returns a value.
std::string Json() {
  char buf[1024];
  int n = snes_text_xlate_debug_json_c(nullptr, buf, sizeof buf);
  EXPECT_LT(n, int(sizeof buf));
  return buf;
}

// ---- Table format ----

TEST(XlateTable, ValueParsers) {
  // Blanks around a number are accepted and quotes are not. A minus sign wraps, so -1 becomes
  // 0xFFFFFFFF, while 4294967296 and 0x100000000, one past the 32-bit range, are refused instead
  // of wrapping to 0.
  struct U32Case {
    const char *text;
    bool ok;
    uint32_t value;
  } u32_cases[] = {
      {"12", true, 12},         {" 0x1F ", true, 31},    {"0XfF", true, 255},   {"-1", true, 0xFFFFFFFF},
      {"+7", true, 7},          {"4294967295", true, 0xFFFFFFFF}, {"4294967296", false, 0},
      {"0x100000000", false, 0}, {"", false, 0},         {"0x", false, 0},      {"12a", false, 0},
      {"\"5\"", false, 0},      {"0x1G", false, 0},
  };
  for (const auto &c : u32_cases) {
    uint32_t v = 0;
    EXPECT_EQ(parse_u32(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // The quotes are required, and space, dash, colon and underscore between digits are skipped.
  // Three digits leave half a byte and fail, while an empty pair of quotes is a valid value of no
  // bytes.
  struct HexCase {
    const char *text;
    bool ok;
    Bytes bytes;
  } hex_cases[] = {
      {"\"41 42-43:44_45\"", true, {0x41, 0x42, 0x43, 0x44, 0x45}},
      {"\"aBcD\"", true, {0xAB, 0xCD}},
      {"\"\"", true, {}},
      {"\"414\"", false, {}},
      {"\"4g\"", false, {}},
      {"4142", false, {}},
  };
  for (const auto &c : hex_cases) {
    // The vector starts with a stray byte, so a successful parse has to replace the contents: for
    // the empty value the result must be empty and not still hold 0x99.
    Bytes b = {0x99};
    EXPECT_EQ(parse_hex(c.text, b), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(b, c.bytes) << c.text;
    }
  }
}

TEST(XlateTable, ParsesSectionsKeysAndComments) {
  // Keys ahead of the first section are global settings. A named but unknown section swallows its
  // keys, so the "zz" under [[other]] does not reach default_lang, while the empty [[]] leads back
  // to the global keys and its it_fallback counts.
  const std::string table =
      "# comment line\r\n"
      "default_lang = \"fr\" # trailing comment\r\n"
      "de_fallback = \"en\"\n"
      "fallback_de = \"fr\"\n"
      "fallback_ = \"x\"\n"
      "unknown = \"ignored\"\n"
      "[[glyph]]\nchar = \"\xC3\x9C\"\nhex = \"5E\"\n"
      "[[glyph]]\nchar = \"\xC3\x9C\"\nbytes_hex = \"5F\"\n"
      "[[glyph]]\nutf8 = \"A\"\n"
      "[[glyph]]\nchar = \"B\"\nhex = \"\"\n"
      "[[rom_patch]]\naddress = 0x10\nsrc_hex = \"41 42-43:44_45\"\n"
      "de = \"a#b\" # comment\nfr = \"\\\"#\"\nen_hex = \"0102\"\nen = \"xy\"\n"
      "[[ram_patch]]\nsource_hex = \"414\"\n"
      "[[entry]]\naddress = 0x7E0004\n"
      "[[glyph_label]]\naddress = 4\n"
      "[[ vram_patch ]]\naddress = 0x2000\nguard_address = 0x3000\nguard_hex = \"AA\"\n"
      "[[other]]\ndefault_lang = \"zz\"\n"
      "[[]]\nit_fallback = \"en\"\n"
      "[[Glyph]]\nchar = \"C\"\n";
  std::string error;
  ASSERT_TRUE(Parse(table, &error)) << error;
  const State &st = state();
  EXPECT_EQ(st.default_language, "fr");
  // Both spellings, de_fallback and fallback_de, set the same entry and the later line wins, so de
  // ends at "fr". A bare fallback_ is stored under an empty language code.
  EXPECT_EQ(st.fallbacks, (std::map<std::string, std::string>{{"de", "fr"}, {"", "x"}, {"it", "en"}}));
  ASSERT_EQ(st.glyphs.size(), 2u);  // the two without bytes are dropped; both umlauts stay in order
  EXPECT_EQ(st.glyphs[0].bytes, Bytes{0x5E});
  EXPECT_EQ(st.glyphs[1].bytes, Bytes{0x5F});
  ASSERT_EQ(st.rom_patches.size(), 1u);
  const Patch &rom = st.rom_patches[0];
  EXPECT_EQ(rom.address, 0x10u);
  EXPECT_EQ(rom.source, (Bytes{0x41, 0x42, 0x43, 0x44, 0x45}));
  // A # inside quotes is text, and an escaped quote does not close the string. Only the # after
  // the closing quote of the de line starts a comment.
  EXPECT_EQ(rom.language_text.at("de"), "a#b");
  EXPECT_EQ(rom.language_text.at("fr"), "\"#");
  // The same language may have text and bytes. The _hex key goes to a map of its own, so en keeps
  // "xy" here beside its two bytes.
  EXPECT_EQ(rom.language_text.at("en"), "xy");
  EXPECT_EQ(rom.language_bytes.at("en"), (Bytes{1, 2}));
  // [[entry]] and [[glyph_label]] are other names for a RAM patch, so together with [[ram_patch]]
  // they make three, in file order.
  ASSERT_EQ(st.ram_patches.size(), 3u);
  EXPECT_EQ(st.ram_patches[0].address, 0u);
  // Three hex digits are no valid byte string, so the key is not taken as the source. It falls
  // through to the language texts under its own name, and the source stays empty.
  EXPECT_EQ(st.ram_patches[0].language_text.at("source_hex"), "414");
  EXPECT_TRUE(st.ram_patches[0].source.empty());
  EXPECT_EQ(st.ram_patches[1].address, 0x7E0004u);
  ASSERT_EQ(st.vram_patches.size(), 1u);
  EXPECT_EQ(st.vram_patches[0].guard_address, 0x3000u);
  EXPECT_EQ(st.vram_patches[0].guard, Bytes{0xAA});
}

TEST(XlateTable, Failures) {
  struct Case {
    const char *text;
    const char *error;
  } cases[] = {
      {"a = \"1\"\n\n[glyph]\n", "invalid translation line 3"},
      {"# one\n[[rom_patch\n", "invalid translation line 2"},
      {"\xEF\xBB\xBF[[glyph]]\n", "invalid translation line 1"},
      {"x = \"#\" # \"\nno key here\n", "invalid translation line 2"},
      // An address that is not a number would put the patch at 0.
      {"[[rom_patch]]\naddress = \"5\"\n", "invalid translation address on line 2"},
      {"# c\n[[ram_patch]]\naddr = 0x7E00ZZ\n", "invalid translation address on line 3"},
      {"[[entry]]\n\naddr =\n", "invalid translation address on line 3"},
      {"[[vram_patch]]\naddress = 0x10\nguard_address = 4294967296\n", "invalid translation address on line 3"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(Parse(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  // Patches read before the failing line stay; the glyph clean-up is not done.
  std::string error;
  EXPECT_FALSE(Parse("[[rom_patch]]\naddress = 1\n[[glyph]]\nchar = \"A\"\noops\n", &error));
  EXPECT_EQ(state().rom_patches.size(), 1u);
  EXPECT_EQ(state().glyphs.size(), 1u);

  // A byte-order mark makes the first key unknown; empty and comment-only files are tables.
  EXPECT_TRUE(Parse("\xEF\xBB\xBF" "default_lang = \"de\"\n"));
  // An unknown key is skipped, so the built-in "en" stays. The same mark in front of [[glyph]]
  // fails above, because that line is then neither a section nor a key with a value.
  EXPECT_EQ(state().default_language, "en");
  EXPECT_TRUE(Parse(""));
  EXPECT_TRUE(Parse("# only\n   \n# comments"));
  EXPECT_TRUE(state().glyphs.empty() && state().rom_patches.empty());

  const std::string folder = testing::TempDir();
  EXPECT_EQ(snes_text_xlate_init_c(folder.c_str(), "de"), 0);
  EXPECT_EQ(std::string(snes_text_xlate_last_error_c()), "cannot open translation table: " + folder + " is a folder");
  EXPECT_EQ(snes_text_xlate_init_c("/nonexistent/table.txt", "de"), 0);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "cannot open translation table: /nonexistent/table.txt");
  EXPECT_EQ(snes_text_xlate_init_c("", "de"), 0);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "missing translation table path");
  EXPECT_EQ(snes_text_xlate_init_c(nullptr, "de"), 0);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "missing translation table path");
}

// ---- Languages, encoding and replacement choice ----

TEST(XlateEngine, LanguageChains) {
  ASSERT_TRUE(Parse(
      "a_fallback = \"b\"\nb_fallback = \"a\"\n"
      "c0_fallback = \"c1\"\nc1_fallback = \"c2\"\nc2_fallback = \"c3\"\nc3_fallback = \"c4\"\n"
      "c4_fallback = \"c5\"\nc5_fallback = \"c6\"\nc6_fallback = \"c7\"\nc7_fallback = \"c8\"\nc8_fallback = \"c9\"\n"
      "x_fallback = \"off\"\ny_fallback = \"\"\n"));
  using V = std::vector<std::string>;
  // Following stops at a code that is already in the chain, so the loop between a and b ends after
  // two entries.
  EXPECT_EQ(language_chain("a"), (V{"a", "b"}));
  // The table links c0 as far as c9, but a chain holds at most eight codes, the starting one
  // included, so c8 and c9 are not reached.
  EXPECT_EQ(language_chain("c0"), (V{"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"}));
  EXPECT_EQ(language_chain("x"), V{"x"});
  EXPECT_EQ(language_chain("y"), V{"y"});
  EXPECT_EQ(language_chain("off"), V{});
  EXPECT_EQ(language_chain(""), V{"en"});  // the default language stands in for an empty code only
}

TEST(XlateEngine, EncodingAndReplacementChoice) {
  ASSERT_TRUE(Parse(
      "de_fallback = \"en\"\n"
      "[[glyph]]\nchar = \"\xC3\x9C\"\nhex = \"5E\"\n"
      "[[glyph]]\nchar = \"A\"\nhex = \"F0F1\"\n"
      "[[glyph]]\nchar = \"\xC3\x9C\"\nhex = \"77\"\n"
      "[[rom_patch]]\nsource_hex = \"0000\"\nde = \"\xC3\x9F!\"\nen = \"ok\"\n"
      "[[rom_patch]]\nsource_hex = \"0000\"\nen = \"no\"\nen_hex = \"0102\"\n"));
  Bytes out;
  std::string error;
  // Three characters become four bytes: the umlaut takes its first glyph, Z has none and goes out
  // as ASCII, and A uses its two-byte glyph although it is ASCII too.
  ASSERT_TRUE(encode_text("\xC3\x9CZA", out, &error));
  EXPECT_EQ(out, (Bytes{0x5E, 'Z', 0xF0, 0xF1}));  // first glyph wins; ASCII passes through
  EXPECT_FALSE(encode_text("Z\xC3", out, &error));  // a lead byte at the end is a unit of its own
  EXPECT_EQ(error, "missing glyph mapping for '\xC3'");
  EXPECT_FALSE(encode_text("\xE2\x82\xAC", out, &error));
  EXPECT_EQ(error, "missing glyph mapping for '\xE2\x82\xAC'");

  const State &st = state();
  Bytes scratch;
  // Cleared so that the message checked below can come only from the next call. It is still set
  // after that call succeeds, so a filled last_error does not mean that no replacement was found.
  state().last_error.clear();
  const Bytes *t = patch_native_target(st.rom_patches[0], "de", scratch);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(*t, (Bytes{'o', 'k'}));  // de has no glyph for the sharp s: en is used
  EXPECT_EQ(st.last_error, "missing glyph mapping for '\xC3\x9F'");
  t = patch_native_target(st.rom_patches[1], "en", scratch);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(*t, (Bytes{1, 2}));  // bytes win over text
  // "off" has an empty chain, and fr has neither a text here nor a fallback. The default language
  // does not step in for a code that is set, so both give null.
  EXPECT_EQ(patch_native_target(st.rom_patches[1], "off", scratch), nullptr);
  EXPECT_EQ(patch_native_target(st.rom_patches[1], "fr", scratch), nullptr);

  // The source and every replacement count as known, even the text "no" that en_hex outranks when
  // a target is chosen. Bytes of another patch do not, and a length other than the replacement's
  // fails although the first byte agrees.
  const uint8_t known[][2] = {{0, 0}, {1, 2}, {'n', 'o'}};
  for (const auto &k : known) EXPECT_TRUE(patch_matches_any_target(st.rom_patches[1], k, 2));
  const uint8_t unknown[2] = {'o', 'k'};
  EXPECT_FALSE(patch_matches_any_target(st.rom_patches[1], unknown, 2));
  EXPECT_FALSE(patch_matches_any_target(st.rom_patches[1], known[0], 1));
}

TEST(XlateEngine, IdentityJsonAndEscaping) {
  snes_text_xlate_shutdown_c();
  char buf[8];
  // The size includes the terminator: one byte leaves room for nothing else, and three bytes cut
  // "off" to "of".
  snes_text_xlate_identity_c(buf, 1);
  EXPECT_STREQ(buf, "");
  snes_text_xlate_identity_c(buf, 3);
  EXPECT_STREQ(buf, "of");
  snes_text_xlate_set_language_c("de");
  snes_text_xlate_identity_c(buf, sizeof buf);
  EXPECT_STREQ(buf, "off");  // disabled

  // With no buffer or no room the answer is 0, not the length that would be needed, so a caller
  // cannot measure the output this way.
  EXPECT_EQ(snes_text_xlate_debug_json_c("stats", nullptr, 10), 0);
  EXPECT_EQ(snes_text_xlate_debug_json_c("stats", buf, 0), 0);
  char small[6];
  // An empty command is an unsupported one, unlike null, which gives the status. The return value
  // is the whole 48 characters although only five and the terminator fit.
  int full = snes_text_xlate_debug_json_c("", small, sizeof small);
  EXPECT_EQ(full, int(std::strlen("{\"ok\":false,\"error\":\"unsupported xlate command\"}")));
  EXPECT_STREQ(small, "{\"ok\"");

  EXPECT_EQ(json_escape(std::string("a\"b\\c\n\r\t\x01\x1f\xC3\x9C", 12)),
            "a\\\"b\\\\c\\n\\r\\t\\u0001\\u001f\xC3\x9C");

  // A path with a quote and a control byte still gives parseable JSON, members in order.
  fs::path p = FreshRoot() / "t\"\x01.txt";
  WriteText(p, "fallback_de = \"en\"\n[[rom_patch]]\n[[ram_patch]]\n[[vram_patch]]\n[[vram_patch]]\n"
               "[[glyph]]\nchar = \"A\"\nhex = \"41\"\n");
  ASSERT_EQ(snes_text_xlate_init_c(p.c_str(), "de"), 1) << snes_text_xlate_last_error_c();
  json j = json::parse(Json());
  // The json alias stands for ordered_json, which keeps the order of the text. The library's
  // default type sorts its keys and would hide a change of order.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "language", "effective_language", "table", "rom_patches",
                                            "ram_patches", "vram_patches", "glyphs", "language_fallbacks",
                                            "rom_applies", "ram_applies", "vram_applies"}));
  EXPECT_EQ(j["ok"], true);
  // The two language members differ: "de" is the one asked for, and "en" is both its fallback in
  // this table and the default.
  EXPECT_EQ(j["language"], "de");
  EXPECT_EQ(j["effective_language"], "en");
  EXPECT_EQ(j["table"], p.string());
  EXPECT_EQ(j["vram_patches"], 2);
  EXPECT_EQ(j["glyphs"], 1);
  EXPECT_EQ(j["language_fallbacks"], 1);
  snes_text_xlate_identity_c(buf, sizeof buf);
  EXPECT_STREQ(buf, "de");
  snes_text_xlate_shutdown_c();
  EXPECT_EQ(json::parse(Json())["table"], "");
}

// ---- The frame pass on the fixture machine ----

class XlateMachine : public testing::Test {
 protected:
  // Puts the guest in the state that every test below starts from, with the text already copied to
  // work RAM and VRAM. The engine is shut down first so that no table from an earlier test is
  // active during the boot. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    snes_text_xlate_shutdown_c();
    rom_ = test_read_rom("mods_xlate_text");
    ASSERT_FALSE(rom_.empty());
    ASSERT_NE(boot_generic_driver("mods", rom_), nullptr);
    RtlRunFrame(0);
    RtlRunFrame(0);
    // The place is searched for rather than fixed, so the tests survive a rebuilt fixture ROM that
    // moves the text. The offset serves as the address of ROM patches and as an index into the
    // cartridge's bytes.
    auto at = std::search(rom_.begin(), rom_.end(), kHello.begin(), kHello.end());
    ASSERT_NE(at, rom_.end());
    text_offset_ = uint32_t(at - rom_.begin());
    ASSERT_EQ(Wram(0x1000, 11), kHello);
    ASSERT_EQ(Vram(0x2000, 11), kHello);
  }
  // The engine goes before the machine it writes to, and the globals are cleared so that later
  // tests find null instead of a pointer to the freed machine.
  void TearDown() override {
    snes_text_xlate_shutdown_c();
    snes_free(g_snes);
    g_snes = nullptr;
    g_ppu = nullptr;
    g_rom = nullptr;
    g_sram = nullptr;
    g_sram_size = 0;
  }

  // Takes an offset into work RAM, not a bus address: $7E:1000 is 0x1000 here but 0x7E1000 in a
  // patch.
  static std::string Wram(uint32_t offset, size_t n) {
    return std::string(reinterpret_cast<const char *>(g_snes->wram) + offset, n);
  }
  // VRAM is held as 16-bit words while patches use byte addresses. An even address is the low byte
  // and an odd one the high byte: $2000 and $2001 are both in word $1000, as 'H' and then 'E'.
  static std::string Vram(uint32_t a, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
      uint16_t w = g_ppu->vram[(a + i) >> 1];
      out += char(((a + i) & 1) ? w >> 8 : w & 0xFF);
    }
    return out;
  }
  std::string Rom(uint32_t offset, size_t n) const {
    return std::string(reinterpret_cast<const char *>(g_snes->cart->rom) + offset, n);
  }
  static std::string Glyph() { return "[[glyph]]\nchar = \"\xC3\x9C\"\nhex = \"5E\"\n"; }
  // The address goes out in decimal, which the parser takes up to 4294967295. `extra` replaces the
  // German line, so a caller that passes it must supply its own replacement and can add guard keys
  // as well.
  static std::string PatchLines(const char *kind, uint32_t address, const std::string &source,
                                const std::string &extra = "de = \"" + kGerman + "\"\n") {
    return std::string("[[") + kind + "]]\naddress = " + std::to_string(address) + "\nsource_hex = \"" + Hex(source) +
           "\"\n" + extra;
  }
  // The ASSERT leaves only this helper. After a failed load the calling test still runs on, with
  // no table active.
  static void Init(const std::string &table, const char *language) {
    fs::path p = WriteTable(table);
    ASSERT_EQ(snes_text_xlate_init_c(p.c_str(), language), 1) << snes_text_xlate_last_error_c();
  }
  // Reads the counter from the status JSON. A misspelled key gives a null value, and get then
  // throws instead of returning 0.
  static uint64_t Applies(const char *key) { return json::parse(Json())[key].get<uint64_t>(); }

  std::vector<uint8_t> rom_;
  uint32_t text_offset_ = 0;
};

// Built from kGermanBytes during static initialisation, so it has to stay below it in this file.
const std::string kGermanText(kGermanBytes.begin(), kGermanBytes.end());

TEST_F(XlateMachine, RomPatchAppliesRestoresAndSparesOtherReleases) {
  // The second patch names a source that the ROM does not hold at offset 0. It has to be skipped,
  // which leaves rom_applies at 1 for two patches.
  Init(Glyph() + PatchLines("rom_patch", text_offset_, kHello) +
           PatchLines("rom_patch", 0, "\xDE\xAD\xBE\xEF", "de = \"ABCD\"\n"),
       "de");
  const std::string code_bytes = Rom(0, 4);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(Rom(text_offset_, 11), kGermanText);
  EXPECT_EQ(Rom(0, 4), code_bytes);  // another release's bytes stay
  EXPECT_EQ(Applies("rom_applies"), 1u);
  EXPECT_EQ(Wram(0x1000, 11), kHello);  // no RAM patch: work RAM is left alone

  // Not flagged again: a restored ROM stays restored until the language is set again.
  std::memcpy(g_snes->cart->rom + text_offset_, kHello.data(), 11);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(Rom(text_offset_, 11), kHello);
  snes_text_xlate_set_language_c("de");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(Rom(text_offset_, 11), kGermanText);
  EXPECT_EQ(Applies("rom_applies"), 2u);

  // Switching off puts the source bytes back into the ROM, and that write is counted like any
  // other, hence 3.
  snes_text_xlate_set_language_c("off");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(Rom(text_offset_, 11), kHello);
  EXPECT_EQ(Applies("rom_applies"), 3u);

  // Shutdown keeps patched bytes and a later frame pass does nothing.
  snes_text_xlate_set_language_c("de");
  snes_text_xlate_on_frame_c();
  snes_text_xlate_shutdown_c();
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(Rom(text_offset_, 11), kGermanText);
}

TEST_F(XlateMachine, RamAndVramPatchesFollowTheGuest) {
  Init(Glyph() + PatchLines("ram_patch", 0x7E1000, kHello) + PatchLines("vram_patch", 0x2000, kHello) +
           PatchLines("vram_patch", 0x2000, "HELLO WORLDX"),  // one byte longer: never written
       "de");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(Wram(0x1000, 11), kGermanText);
  // The twelfth byte shows that the write stopped after eleven. The second patch has a source of
  // twelve bytes, a length its replacement does not have.
  EXPECT_EQ(Vram(0x2000, 12), kGermanText + '\0');
  EXPECT_EQ(Applies("ram_applies"), 1u);
  EXPECT_EQ(Applies("vram_applies"), 1u);

  RtlRunFrame(0);  // no VRAM writes: nothing to redo
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(Applies("ram_applies"), 1u);
  EXPECT_EQ(Applies("vram_applies"), 1u);

  g_snes->wram[0x20] = 1;  // the guest copies the text to VRAM again
  RtlRunFrame(0);
  // The guest clears the flag once it has made the copy. Without this check, a frame in which the
  // request was missed would look like a fault of the engine.
  ASSERT_EQ(g_snes->wram[0x20], 0);
  EXPECT_EQ(Vram(0x2000, 11), kHello);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(Vram(0x2000, 11), kGermanText);
  EXPECT_EQ(Applies("vram_applies"), 2u);

  snes_text_xlate_set_language_c("off");  // RAM and VRAM are never put back
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(Wram(0x1000, 11), kGermanText);
  EXPECT_EQ(Vram(0x2000, 11), kGermanText);
}

TEST_F(XlateMachine, FitChecksAndGuards) {
  // Places at the edges of each memory, holding "A" (or "AB") before the pass.
  g_snes->wram[0x1FFFF] = 'A';
  g_snes->wram[0x0005] = 'A';
  g_ppu->vram[0x7FFF] = uint16_t('A' << 8);   // byte $FFFF
  // 'Q' is 0x51, the guard_hex used below. The word index is half the byte address: $3000 is word
  // 0x1800.
  g_ppu->vram[0x1800] = 'Q';                       // byte $3000: the guard
  g_ppu->vram[0x1900] = uint16_t('Z' | 'Z' << 8);  // byte $3200: neither source nor replacement
  g_ppu->vram[0x1A00] = uint16_t('Z' | 'Z' << 8);  // byte $3400
  g_ppu->vram[0x1B00] = uint16_t('A' | 'B' << 8);  // byte $3600: the source
  // Adding a length of two to this address wraps to 1 in 32 bits, so a fit check that simply
  // compares the sum with the memory size would let the patch through.
  const uint32_t far = 0xFFFFFFFF;
  const std::string one = "de = \"b\"\n";
  // In RAM, 0x20000 is the first offset past the 128 KiB. In VRAM, one byte at $FFFF still fits
  // and two do not. That leaves two writes in RAM, two in VRAM ($FFFF and $3400) and none in ROM.
  Init(PatchLines("ram_patch", 0x7FFFFF, "A", one) + PatchLines("ram_patch", 0x7E0005, "A", one) +
           PatchLines("ram_patch", 0x20000, "A", one) + PatchLines("ram_patch", far, "AB", "de = \"cd\"\n") +
           PatchLines("rom_patch", far, "AB", "de = \"cd\"\n") + PatchLines("vram_patch", 0xFFFF, "A", one) +
           PatchLines("vram_patch", 0xFFFF, "AB", "de = \"cd\"\n") +
           PatchLines("vram_patch", far, "AB", "de = \"cd\"\n") +
           PatchLines("vram_patch", 0x3200, "AB", "de = \"cd\"\n") +
           PatchLines("vram_patch", 0x3400, "AB", "de = \"cd\"\nguard_address = 0x3000\nguard_hex = \"51\"\n") +
           PatchLines("vram_patch", 0x3600, "AB",
                      "de = \"cd\"\nguard_address = " + std::to_string(far) + "\nguard_hex = \"51\"\n"),
       "de");
  // The whole ROM is kept for comparison, because a wrapped address could land anywhere in it.
  const std::vector<uint8_t> rom_before(g_snes->cart->rom, g_snes->cart->rom + g_snes->cart->rom_length);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(g_snes->wram[0x1FFFF], 'b');  // $7FFFFF is offset $1FFFF
  EXPECT_EQ(g_snes->wram[0x0005], 'b');   // $7E0005 and 5 name one byte
  EXPECT_EQ(Vram(0xFFFF, 1), "b");
  EXPECT_EQ(Vram(0x3200, 2), "ZZ");   // no known version, no guard
  EXPECT_EQ(Vram(0x3400, 2), "cd");   // guard present: written whatever was there
  // The source is present at this place, so the guard alone holds the patch back.
  EXPECT_EQ(Vram(0x3600, 2), "AB");   // the far guard does not fit: untouched
  EXPECT_EQ(std::vector<uint8_t>(g_snes->cart->rom, g_snes->cart->rom + g_snes->cart->rom_length), rom_before);
  EXPECT_EQ(Applies("ram_applies"), 2u);
  EXPECT_EQ(Applies("rom_applies"), 0u);
  EXPECT_EQ(Applies("vram_applies"), 2u);
}

}  // namespace
