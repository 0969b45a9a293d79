// Which mod features and packages the launcher lists, against a fake provider.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "fake_mod_provider.h"
#include "launcher/mod_provider.h"

namespace {

// A fake provider with one feature per (package, hidden, enabled) triple.
struct FeatureSpec {
  const char *package;
  int hidden, enabled;
};

void fill(FakeModProvider &fake, std::initializer_list<FeatureSpec> specs, int conceal) {
  int n = 0;
  for (const FeatureSpec &s : specs) {
    char id[16];
    snprintf(id, sizeof id, "f%d", n++);
    FakeModFeature &f = fake.add_feature(s.package, id);
    f.record.hidden = s.hidden;
    f.record.enabled = s.enabled;
  }
  fake.table().conceal_hidden_features = conceal;
}

RecompLauncherCModPackage package(const char *id) {
  RecompLauncherCModPackage p{};
  snprintf(p.id, sizeof p.id, "%s", id);
  return p;
}

TEST(ModVisibility, FourCases) {
  const std::initializer_list<FeatureSpec> specs = {
      {"Dev", 1, 0}, {"Mixed", 1, 1}, {"Mixed", 0, 0}, {"Plain", 0, 1}, {"Shown", 1, 1}};
  RecompLauncherCModFeature hidden_off{}, hidden_on{}, plain{};
  hidden_off.hidden = 1;
  hidden_on.hidden = 1, hidden_on.enabled = 1;
  RecompLauncherCModPackage dev = package("Dev"), mixed = package("Mixed"), empty = package("Empty");

  // Not concealing: a hidden feature is listed only while enabled; packages stay.
  FakeModProvider open_fake;
  fill(open_fake, specs, 0);
  RecompLauncherCModProvider &open = open_fake.table();
  EXPECT_EQ(launcher_mod_feature_listed(&open, &hidden_off), 0);
  EXPECT_EQ(launcher_mod_feature_listed(&open, &hidden_on), 1);
  EXPECT_EQ(launcher_mod_feature_concealed(&open, &hidden_on), 0);
  EXPECT_EQ(launcher_mod_package_listed(&open, &dev), 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&open), 4);

  // Concealing: hidden features never listed; a package of only hidden ones goes.
  FakeModProvider closed_fake;
  fill(closed_fake, specs, 1);
  RecompLauncherCModProvider &closed = closed_fake.table();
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
  RecompLauncherCModProvider partial = closed;
  partial.feature_get = nullptr;
  EXPECT_EQ(launcher_mod_package_listed(&partial, &dev), 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&partial), 0);
}

TEST(ModVisibility, PackageIdsCompareExactly) {
  FakeModProvider fake;
  fill(fake, {{"pkg", 1, 1}, {"Pkg", 0, 1}}, 1);
  RecompLauncherCModProvider &closed = fake.table();
  RecompLauncherCModPackage lower = package("pkg"), upper = package("Pkg");
  EXPECT_EQ(launcher_mod_package_listed(&closed, &lower), 0);
  EXPECT_EQ(launcher_mod_package_listed(&closed, &upper), 1);
}

}  // namespace
