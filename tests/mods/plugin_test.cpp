// A trusted plug-in loaded with dlopen: the test executable exports the
// snes_mod_register_* entry points, the project-built shared object
// registers "test.plugin" from its constructor, a feature claiming it
// validates and commits, and after activation the plug-in hooks the real
// machine (synthetic SRAM, APU port filter, frame callback).
#include <dlfcn.h>

#include <cstring>

#include "mods/mod_runtime_internal.h"
#include "mods_test_util.h"
#include "runtime/common_rtl.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "support/generic_boot.h"

using namespace modtest;

namespace {

// The function pointers lead into the shared object and are valid only while it stays loaded;
// nothing here closes the handle.
struct Plugin {
  void *handle = nullptr;
  int (*frames)(void) = nullptr;
  int (*apu_writes)(void) = nullptr;
  int (*activations)(void) = nullptr;
};

Plugin LoadPlugin() {
  Plugin p;
  // The first load runs the constructor that registers "test.plugin". A later load in the same
  // process returns the object already in memory and does not run it again, so the registration
  // has to outlast a case. RTLD_LOCAL keeps the object's symbols out of the global scope, hence
  // the dlsym lookups.
  p.handle = dlopen(MODS_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(p.handle, nullptr) << dlerror();
  if (!p.handle) return p;
  p.frames = reinterpret_cast<int (*)(void)>(dlsym(p.handle, "mods_test_plugin_frames"));
  p.apu_writes = reinterpret_cast<int (*)(void)>(dlsym(p.handle, "mods_test_plugin_apu_writes"));
  p.activations = reinterpret_cast<int (*)(void)>(dlsym(p.handle, "mods_test_plugin_activations"));
  EXPECT_TRUE(p.frames && p.apu_writes && p.activations);
  // Counts left by an earlier case would otherwise add to this one's, as the object's globals live
  // on with it.
  auto reset_counts = reinterpret_cast<void (*)(void)>(dlsym(p.handle, "mods_test_plugin_reset_counts"));
  EXPECT_NE(reset_counts, nullptr);
  if (reset_counts) reset_counts();
  return p;
}

const std::string kRomPath = std::string(VORNAK_ROM_DIR) + "/mods_apu_nosram.sfc";

// A package whose feature "play" claims the plug-in, targeting the fixture
// ROM, installed and committed with that ROM.
void CommitClaim(const fs::path &root, const std::string &rom_sha) {
  // Written out by hand because Install always targets the default test digest, while this package
  // has to name the digest of the ROM it is committed with.
  fs::path dir = root / "packages" / "plug" / "1.0";
  WriteText(dir / "manifest.toml", Head("plug", "1.0", rom_sha) +
                                       FeatureLines("play", "default_enabled = true\n") +
                                       "[[plugin]]\nfeature = \"play\"\nid = \"test.plugin\"\n" + FeatureLines("other") +
                                       "[[plugin]]\nfeature = \"other\"\nid = \"missing.plugin\"\n");
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(Init(root, rom_sha)) << Error();
  // Succeeds although "other" claims a plug-in nobody registered, because that feature is not
  // enabled by default.
  ASSERT_EQ(snes_mod_runtime_commit_c(kRomPath.c_str()), 1) << Error();
}

}  // namespace

TEST(Plugin, LoadedPluginHooksTheMachine) {
  Plugin plugin = LoadPlugin();
  ASSERT_NE(plugin.handle, nullptr);
  const std::vector<uint8_t> rom = test_read_file(kRomPath);
  ASSERT_FALSE(rom.empty());
  const fs::path root = FreshRoot();
  CommitClaim(root, HexOf(rom));
  ASSERT_EQ(Vornak::state().committed_plugins.size(), 1u);

  // Activation has to precede the boot: the plug-in asks for its SRAM here, and the cartridge has
  // that size once the machine is up.
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(plugin.activations(), 1);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 8192u);

  ASSERT_NE(boot_generic_driver("mods", rom), nullptr);
  EXPECT_EQ(g_snes->cart->sram_size, 8192u);  // the header declares none

  // Each round runs three frames, two of them speculative. Frame callbacks must skip those two, so
  // ten rounds give 10 calls and not 30.
  for (int i = 0; i < 10; ++i) {
    RtlRunFrame(0);
    RtlSetSpeculativeFrame(true);
    RtlRunFrame(0);
    RtlRunFrame(0);
    RtlSetSpeculativeFrame(false);
  }
  EXPECT_EQ(plugin.frames(), 10);
  // Shows that the ROM did write to the ports; without this the next check would also hold for a
  // ROM that never wrote.
  EXPECT_GT(plugin.apu_writes(), 0);
  EXPECT_NE(g_snes->apu->cpuToSpc[0], 0x5A);  // the STA $2140 never arrived
}

TEST(Plugin, UnregisteredClaimRefusedAndEarlierPluginsKept) {
  Plugin plugin = LoadPlugin();
  ASSERT_NE(plugin.handle, nullptr);
  const std::vector<uint8_t> rom = test_read_file(kRomPath);
  const fs::path root = FreshRoot();
  CommitClaim(root, HexOf(rom));
  const RecompLauncherCModProvider &p = *snes_mod_runtime_launcher_provider_c();
  // Enabling succeeds even with the plug-in missing. The problem appears as a diagnostic and stops
  // only the commit.
  ASSERT_EQ(p.feature_enable(nullptr, "plug", "other", 1), 1);
  ASSERT_EQ(p.diagnostic_count(nullptr, "plug", "other"), 1);
  RecompLauncherCModDiagnostic d;
  ASSERT_EQ(p.diagnostic_get(nullptr, "plug", "other", 0, &d), 1);
  EXPECT_STREQ(d.message, "The executable does not provide this trusted plugin.");
  EXPECT_STREQ(d.key, "plugin:missing.plugin");
  EXPECT_EQ(d.severity, 2);
  EXPECT_EQ(snes_mod_runtime_commit_c(kRomPath.c_str()), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Resolve the highlighted mod conflicts before Play.");
  const int before = plugin.activations();
  // The refused commit leaves the list from CommitClaim in place, so "test.plugin" runs once more.
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(plugin.activations(), before + 1);  // the earlier commit's plug-in
}

TEST(Plugin, RegistryRules) {
  // Static so that the lambdas can use it without a capture; only captureless lambdas convert to
  // the plain function pointers the registry takes.
  static int calls;
  auto entry_a = [] { calls += 1; };
  auto entry_b = [] { calls += 2; };
  EXPECT_EQ(snes_mod_register_activation_plugin("reg.one", entry_a), 1);
  // The same id with the same entry may be registered again, and the presentation call marks the
  // existing record, as the lookup below shows. The same id with a different entry is refused.
  EXPECT_EQ(snes_mod_register_presentation_plugin("reg.one", entry_a), 1);
  EXPECT_EQ(snes_mod_register_activation_plugin("reg.one", entry_b), 0);
  EXPECT_TRUE(Vornak::find_registered_plugin("reg.one")->presentation);
  EXPECT_EQ(snes_mod_register_activation_plugin(std::string(97, 'a').c_str(), entry_a), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin(".a", entry_a), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin("x", nullptr), 0);
  // 1536 is not a power of two and is refused. Once 2048 is accepted, asking for the same size
  // again is fine but another size is not. CaseReset clears the request before each case;
  // otherwise the 8192 requested by the plug-in could still stand here.
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(1536), 0);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(2048), 1);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(2048), 1);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(4096), 0);
  static int first, second;
  first = second = 0;  // counted afresh when the case runs again in one process
  // The comma counts the call and then returns 1, which tells the filter that the write was
  // swallowed.
  auto f1 = [](uint16_t, uint8_t) { return ++first, 1; };
  auto f2 = [](uint16_t, uint8_t) { return ++second, 1; };
  EXPECT_EQ(snes_mod_register_apu_write_callback(f1), 1);
  EXPECT_EQ(snes_mod_register_apu_write_callback(f2), 1);
  EXPECT_EQ(snes_mod_register_apu_write_callback(f1), 1);  // no duplicate
  // Callbacks run in the order they were registered and the first to return 1 ends the walk, so f2
  // is never reached.
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 1), 1);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}
