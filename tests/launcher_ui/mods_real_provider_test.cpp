// The launcher over the mod runtime's own provider: a feature that claims a
// plug-in this program does not have keeps PLAY from starting and the text
// beside PLAY names it with the runtime's reason; ticking a feature that
// takes another one's plug-in says, on the Mods page, which one was turned
// off and why.
#include <filesystem>

#include "drawn_text.h"
#include "mods/mod_runtime.h"
#include "verified_rom_frames.h"

namespace {

namespace fs = std::filesystem;

// The rival test needs only a registered plug-in id, so the entry does nothing.
void NoEntry() {}

class RealModProvider : public VerifiedRomFrames {
 protected:
  void SetUp() override {
    VerifiedRomFrames::SetUp();
    static const char *hex = "0123456789abcdef";
    // Each byte gives two lower-case digits, high half first: 0x5A becomes "5a". The text goes
    // both to the runtime and into each manifest, so the packages target the game the runtime was
    // started for.
    for (uint8_t b : digest_[0]) sha_ += hex[b >> 4], sha_ += hex[b & 15];
  }

  // Call it before start(), so that the package is on disk when the runtime is initialized. Each
  // feature has the id "f"; only the package id tells two of them apart.
  void package(const char *id, const char *name, const char *feature, bool on, const char *plugin) {
    const fs::path dir = path("mods") + "/packages/" + id + "/1.0";
    fs::create_directories(dir);
    write_text(dir / "manifest.toml",
               std::string("format_version = 1\nid = \"") + id + "\"\nversion = \"1.0\"\nname = \"" + name +
                   "\"\n[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + sha_ + "\"\n[[feature]]\nid = \"f\"\nname = \"" +
                   feature + "\"\ndefault_enabled = " + (on ? "true" : "false") + "\n[[plugin]]\nfeature = \"f\"\nid = \"" +
                   plugin + "\"\n");
  }

  // The provider is set after init_model, on the model that call has just prepared.
  void start() {
    ASSERT_EQ(snes_mod_runtime_initialize_c(path("mods").c_str(), "g", sha_.c_str()), 1)
        << snes_mod_runtime_last_error_c();
    init_model(path("game.sfc").c_str());
    m_.mod_provider = snes_mod_runtime_launcher_provider_c();
  }

  std::string sha_;
};

}  // namespace

TEST_F(RealModProvider, PlayNamesTheFeatureThatNeedsAttention) {
  package("wide", "Wide Pack", "Widescreen", true, "not.in.this.program");
  start();
  frames(2);
  ImRect play = item(window("##launcher"), "##play");
  ASSERT_GT(play.GetWidth(), 0);
  click(play.GetCenter());
  frame();
  EXPECT_EQ(m_.action, kActionNone);
  const char *reason = "Cannot play: Widescreen (Wide Pack) needs attention: The executable does not provide this "
                       "trusted plugin.";
  EXPECT_STREQ(m_.play_refusal, reason);
  EXPECT_TRUE(read_drawn_text().has(reason));
}

TEST_F(RealModProvider, TickingARivalSaysWhichFeatureWasTurnedOff) {
  // Registered before start(), so both packages claim a plug-in the program has. Their rivalry is
  // then the only conflict, unlike the unknown id in the test above.
  ASSERT_EQ(snes_mod_register_activation_plugin("ui.rival.plugin", NoEntry), 1);
  package("a", "Pack A", "Alpha", true, "ui.rival.plugin");
  package("b", "Pack B", "Beta", false, "ui.rival.plugin");
  start();
  m_.view = kViewMods;
  frames(2);
  ImGuiWindow *features = window("##mod_feature_list");
  ASSERT_NE(features, nullptr);
  ImGuiID group = ImHashStr("General", 0, features->ID);
  // Each hash seeds the next, as ImGui's ID stack does: list, group, package "b", feature "f",
  // then the checkbox. Without the package step the two features "f" would share an ID.
  ImRect box = item_id(features, ImHashStr("##enabled", 0, ImHashStr("f", 0, ImHashStr("b", 0, group))));
  ASSERT_GT(box.GetWidth(), 0);
  click(box.GetCenter());
  frame();
  const char *said = "Alpha (Pack A) was turned off: it claims the trusted plugin ui.rival.plugin, which Beta now uses.";
  EXPECT_STREQ(m_.error_text, said);
  EXPECT_TRUE(read_drawn_text().has(said));
  // The runtime is asked directly, because the message alone would not prove that the switch took
  // place.
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("a", "f"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("b", "f"), 1);
}
