// The title's translation plug-in on the real machine: a committed feature
// that claims it has its package's translation.toml written into the loaded
// ROM before the first frame, in the feature's "language" option or the
// table's default language; a table that cannot be read is reported and
// changes nothing; a later commit without the feature drops the table.
#include <cstdio>
#include <cstring>

#include "mods/mod_runtime_internal.h"
#include "mods/snes_text_plugin.h"
#include "mods/snes_text_xlate.h"
#include "mods_test_util.h"
#include "runtime/common_rtl.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "support/generic_boot.h"

using namespace modtest;

namespace {

const std::string kRomPath = std::string(VORNAK_ROM_DIR) + "/mods_apu_nosram.sfc";

std::string Language() {
  char code[32];
  snes_text_xlate_identity_c(code, sizeof code);
  return code;
}

// The fixture machine with the plug-in registered as the title registers it.
std::vector<uint8_t> StartMachine() {
  snes_text_plugin_register();
  std::vector<uint8_t> rom = test_read_file(kRomPath);
  EXPECT_NE(boot_generic_driver("mods", rom), nullptr);
  return rom;
}

// Package "tr" with feature "text" claiming the plug-in; `option` adds a
// "language" choice option defaulting to "de".
fs::path InstallTranslation(const fs::path &root, const std::string &sha, const std::string &table, bool option) {
  fs::path dir = root / "packages" / "tr" / "1.0";
  std::string body = FeatureLines("text", "default_enabled = true\n") +
                     "[[plugin]]\nfeature = \"text\"\nid = \"snes.text-translation\"\n";
  if (option)
    body += "[[option]]\nfeature = \"text\"\nid = \"language\"\nlabel = \"Language\"\ntype = \"choice\"\n"
            "default = \"de\"\n[[option.choice]]\nvalue = \"de\"\nlabel = \"German\"\n"
            "[[option.choice]]\nvalue = \"en\"\nlabel = \"English\"\n";
  WriteText(dir / "manifest.toml", Head("tr", "1.0", sha) + body);
  if (!table.empty()) WriteText(dir / kSnesTextPluginTable, table);
  return dir;
}

// A table that rewrites ROM bytes 0..3 to `en` or `de`.
std::string Table(const std::vector<uint8_t> &rom) {
  char source[9];
  snprintf(source, sizeof source, "%02x%02x%02x%02x", rom[0], rom[1], rom[2], rom[3]);
  return std::string("default_lang = \"en\"\n[[rom_patch]]\naddress = 0\nsource_hex = \"") + source +
         "\"\nen_hex = \"11223344\"\nde_hex = \"55667788\"\n";
}

}  // namespace

TEST(TextPlugin, TableReachesTheRomInTheChosenLanguageAndGoesWithTheFeature) {
  const std::vector<uint8_t> rom = StartMachine();
  ASSERT_GE(rom.size(), 4u);
  const std::string sha = HexOf(rom);
  struct Case {
    const char *name;
    bool option;
    const char *language;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"table default", false, "en", {0x11, 0x22, 0x33, 0x44}},
      {"feature option", true, "de", {0x55, 0x66, 0x77, 0x88}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    memcpy(g_snes->cart->rom, rom.data(), 4);
    const fs::path root = FreshRoot(c.name);
    InstallTranslation(root, sha, Table(rom), c.option);
    ASSERT_TRUE(Init(root, sha)) << Error();
    ASSERT_EQ(snes_mod_runtime_commit_c(kRomPath.c_str()), 1) << Error();
    snes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(Language(), c.language);
    // Applied at activation, before any frame has run.
    EXPECT_EQ(std::vector<uint8_t>(g_snes->cart->rom, g_snes->cart->rom + 4), c.bytes);

    // The feature switched off and committed: the next activation drops the
    // table.
    const RecompLauncherCModProvider &p = *snes_mod_runtime_launcher_provider_c();
    ASSERT_EQ(p.feature_enable(nullptr, "tr", "text", 0), 1);
    ASSERT_EQ(snes_mod_runtime_commit_c(kRomPath.c_str()), 1) << Error();
    snes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(Language(), "off");
  }
}

TEST(TextPlugin, MissingTableIsReportedAndChangesNothing) {
  const std::vector<uint8_t> rom = StartMachine();
  const std::string sha = HexOf(rom);
  const fs::path root = FreshRoot();
  InstallTranslation(root, sha, "", false);
  ASSERT_TRUE(Init(root, sha)) << Error();
  ASSERT_EQ(snes_mod_runtime_commit_c(kRomPath.c_str()), 1) << Error();
  testing::internal::CaptureStderr();
  snes_mod_runtime_activate_plugins_c();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("mods: tr/text: cannot open translation table: "), std::string::npos) << err;
  EXPECT_EQ(Language(), "off");
  EXPECT_EQ(memcmp(g_snes->cart->rom, rom.data(), 4), 0);
}
