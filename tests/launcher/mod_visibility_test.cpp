// Which mod features and packages the launcher lists, against a fake provider.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "launcher/mod_provider.h"

namespace {

struct FakeFeature {
  const char *package;
  int hidden, enabled;
};

std::vector<FakeFeature> g_features;

int fake_count(void *) { return int(g_features.size()); }
int fake_get(void *, int i, RecompLauncherCModFeature *out) {
  if (i < 0 || i >= int(g_features.size())) return 0;
  snprintf(out->package_id, sizeof out->package_id, "%s", g_features[size_t(i)].package);
  out->hidden = g_features[size_t(i)].hidden;
  out->enabled = g_features[size_t(i)].enabled;
  return 1;
}

RecompLauncherCModProvider provider(int conceal) {
  RecompLauncherCModProvider p{};
  p.feature_count = fake_count;
  p.feature_get = fake_get;
  p.conceal_hidden_features = conceal;
  return p;
}

RecompLauncherCModPackage package(const char *id) {
  RecompLauncherCModPackage p{};
  snprintf(p.id, sizeof p.id, "%s", id);
  return p;
}

TEST(ModVisibility, FourCases) {
  g_features = {{"Dev", 1, 0}, {"Mixed", 1, 1}, {"Mixed", 0, 0}, {"Plain", 0, 1}, {"Shown", 1, 1}};
  RecompLauncherCModFeature hidden_off{}, hidden_on{}, plain{};
  hidden_off.hidden = 1;
  hidden_on.hidden = 1, hidden_on.enabled = 1;
  RecompLauncherCModPackage dev = package("Dev"), mixed = package("Mixed"), empty = package("Empty");

  // Not concealing: a hidden feature is listed only while enabled; packages stay.
  RecompLauncherCModProvider open = provider(0);
  EXPECT_EQ(launcher_mod_feature_listed(&open, &hidden_off), 0);
  EXPECT_EQ(launcher_mod_feature_listed(&open, &hidden_on), 1);
  EXPECT_EQ(launcher_mod_feature_concealed(&open, &hidden_on), 0);
  EXPECT_EQ(launcher_mod_package_listed(&open, &dev), 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&open), 4);

  // Concealing: hidden features never listed; a package of only hidden ones goes.
  RecompLauncherCModProvider closed = provider(1);
  EXPECT_EQ(launcher_mod_feature_listed(&closed, &hidden_on), 0);
  EXPECT_EQ(launcher_mod_feature_concealed(&closed, &hidden_on), 1);
  EXPECT_EQ(launcher_mod_feature_listed(&closed, &plain), 1);
  EXPECT_EQ(launcher_mod_package_listed(&closed, &dev), 0);
  EXPECT_EQ(launcher_mod_package_listed(&closed, &mixed), 1);
  EXPECT_EQ(launcher_mod_package_listed(&closed, &empty), 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&closed), 2);

  // No provider: nothing concealed, every package listed, no count.
  EXPECT_EQ(launcher_mod_feature_listed(nullptr, &hidden_on), 1);
  EXPECT_EQ(launcher_mod_feature_listed(nullptr, &hidden_off), 0);
  EXPECT_EQ(launcher_mod_feature_listed(nullptr, nullptr), 0);
  EXPECT_EQ(launcher_mod_package_listed(nullptr, &dev), 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);

  // A provider without the feature walk lists every package.
  RecompLauncherCModProvider partial = provider(1);
  partial.feature_get = nullptr;
  EXPECT_EQ(launcher_mod_package_listed(&partial, &dev), 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&partial), 0);
}

TEST(ModVisibility, PackageIdsCompareExactly) {
  g_features = {{"pkg", 1, 1}, {"Pkg", 0, 1}};
  RecompLauncherCModProvider closed = provider(1);
  RecompLauncherCModPackage lower = package("pkg"), upper = package("Pkg");
  EXPECT_EQ(launcher_mod_package_listed(&closed, &lower), 0);
  EXPECT_EQ(launcher_mod_package_listed(&closed, &upper), 1);
}

}  // namespace
