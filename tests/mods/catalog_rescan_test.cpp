// The catalog is read again after every install and removal: a package that
// cannot be loaded stays one entry of the failed list however often that
// happens, and its line on stderr is said once.
#include "mods/mod_runtime_internal.h"
#include "mods_test_util.h"

using namespace modtest;

namespace {

TEST(CatalogRescan, BrokenPackageIsListedOnceAfterRepeatedRescans) {
  // A root of its own each run: the process says each failure once, so a
  // repeated run in one process must not meet its own earlier line.
  static int runs = 0;
  const fs::path root = FreshRoot(std::to_string(++runs));
  Install(root, "broken", "1.0", FeatureLines("b") + "oops\n");
  for (const char *id : {"one", "two", "three"}) Install(root, id, "1.0", FeatureLines("f"));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Init(root)) << Error();
  const RecompLauncherCModProvider *p = snes_mod_runtime_launcher_provider_c();
  ASSERT_NE(p, nullptr);
  // Each removal scans the packages folder again.
  for (const char *id : {"one", "two", "three"}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(p->remove(nullptr, id, "1.0"), 1) << p->error(nullptr);
    EXPECT_EQ(p->failed_package_count(nullptr), 1);
    EXPECT_EQ(Vornak::state().failed_packages.size(), 1u);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: package broken/1.0 not loaded: invalid manifest line 11\n");
  RecompLauncherCModDiagnostic d;
  ASSERT_EQ(p->failed_package_get(nullptr, 0, &d), 1);
  EXPECT_STREQ(d.related_package_id, "broken/1.0");
  EXPECT_EQ(p->failed_package_get(nullptr, 1, &d), 0);
}

}  // namespace
