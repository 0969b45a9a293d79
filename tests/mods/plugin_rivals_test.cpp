// Enabling a feature switches off every other enabled feature that claims
// one of its plug-ins, in its own package and in others, wherever the shared
// plug-in stands in the rival's list. Features without a shared plug-in, and
// switching a feature off, leave the others alone.
#include "mods/mod_runtime_internal.h"
#include "mods_test_util.h"

using namespace modtest;

namespace {

std::string Claim(const std::string &feature, const std::string &plugin) {
  return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + plugin + "\"\n";
}

// The enabled features, as "package/feature" in a fixed order.
std::string Enabled() {
  const std::pair<const char *, const char *> features[] = {
      {"alpha", "a1"}, {"alpha", "a2"}, {"alpha", "a3"}, {"beta", "b1"}, {"beta", "b2"}};
  std::string s;
  for (const auto &[pkg, feat] : features) {
    if (!snes_mod_runtime_feature_enabled_c(pkg, feat)) continue;
    if (!s.empty()) s += ' ';
    s += std::string(pkg) + "/" + feat;
  }
  return s;
}

}  // namespace

TEST(PluginRivals, EnablingAFeatureDeselectsTheFeaturesClaimingItsPlugins) {
  const fs::path root = FreshRoot();
  Install(root, "alpha", "1.0.0",
          FeatureLines("a1") + Claim("a1", "shared.plugin") +  //
              FeatureLines("a2") + Claim("a2", "other.plugin") + Claim("a2", "shared.plugin") +
              FeatureLines("a3") + Claim("a3", "other.plugin"));
  Install(root, "beta", "1.0.0",
          FeatureLines("b1", "default_enabled = true\n") + Claim("b1", "shared.plugin") +
              FeatureLines("b2", "default_enabled = true\n"));
  ASSERT_TRUE(Init(root)) << Error();
  const RecompLauncherCModProvider *p = snes_mod_runtime_launcher_provider_c();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(Enabled(), "beta/b1 beta/b2");

  ASSERT_EQ(p->feature_enable(nullptr, "alpha", "a3", 1), 1);
  EXPECT_EQ(Enabled(), "alpha/a3 beta/b1 beta/b2") << "nothing else claims other.plugin";
  // a2 claims other.plugin (a3, same package) and shared.plugin (b1).
  ASSERT_EQ(p->feature_enable(nullptr, "alpha", "a2", 1), 1);
  EXPECT_EQ(Enabled(), "alpha/a2 beta/b2");
  // a1's only plug-in stands second in a2's list.
  ASSERT_EQ(p->feature_enable(nullptr, "alpha", "a1", 1), 1);
  EXPECT_EQ(Enabled(), "alpha/a1 beta/b2");
  ASSERT_EQ(p->feature_enable(nullptr, "alpha", "a3", 1), 1);
  EXPECT_EQ(Enabled(), "alpha/a1 alpha/a3 beta/b2");

  // Switching off deselects nothing.
  ASSERT_EQ(p->feature_enable(nullptr, "alpha", "a3", 0), 1);
  EXPECT_EQ(Enabled(), "alpha/a1 beta/b2");

  // The package-wide switch deselects the rivals of each of its features.
  ASSERT_EQ(p->enable(nullptr, "beta", 1), 1);
  EXPECT_EQ(Enabled(), "beta/b1 beta/b2");
}
