// The launcher's provider table driven the way the launcher calls it:
// listings (and the packages that could not be loaded), statuses, versions,
// options, resources, removal rules and the truncation of long texts into
// the fixed records.
#include "mods/mod_runtime_internal.h"
#include "mods_test_util.h"

using namespace modtest;

namespace {

// Drives the provider's C function table against package folders written to a fresh root. A test
// puts its packages on disk, calls Init so that they are read, and only then fetches the table
// here, because the getter returns null before Init. Lists are read by index, where a get call
// fills the caller's record and returns 1, or returns 0 outside the range. Refused changes also
// return 0, and the tests then read the reason from error().
const RecompLauncherCModProvider &P() {
  const RecompLauncherCModProvider *p = snes_mod_runtime_launcher_provider_c();
  EXPECT_NE(p, nullptr);
  return *p;
}

}  // namespace

TEST(LauncherProvider, TableAndBuiltInFeature) {
  // Has to stay ahead of Init, which makes the getter return a table.
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);  // not initialised
  const fs::path root = FreshRoot();
  ASSERT_TRUE(Init(root)) << Error();
  const RecompLauncherCModProvider &p = P();
  EXPECT_STREQ(p.package_extension, ".snesmod");
  EXPECT_STREQ(p.package_filter_label, "Vornak mod package (.snesmod)");
  EXPECT_EQ(p.netplay_apply, nullptr);
  EXPECT_EQ(p.failed_package_count(nullptr), 0);
  EXPECT_EQ(p.conceal_hidden_features, 0);
  EXPECT_EQ(p.package_count(nullptr), 0);
  // No package is installed, yet one feature is listed: the built-in one counts as a feature but
  // not as a package.
  ASSERT_EQ(p.feature_count(nullptr), 1);
  RecompLauncherCModFeature f;
  ASSERT_EQ(p.feature_get(nullptr, 0, &f), 1);
  EXPECT_EQ(f.hidden, 1);
  EXPECT_STREQ(f.status, "Disabled (default)");
  EXPECT_STREQ(f.name, "Coverage Capture");
  // With one feature the only valid index is 0, so both neighbours, 1 and -1, are refused.
  EXPECT_EQ(p.feature_get(nullptr, 1, &f), 0);
  EXPECT_EQ(p.feature_get(nullptr, -1, &f), 0);
  EXPECT_EQ(p.set_option(nullptr, "x", "y", "z"), 0);
  EXPECT_STREQ(p.error(nullptr), "Package-level options are not used; edit the feature.");
  EXPECT_EQ(p.option_get(nullptr, "x", 0, nullptr), 0);
  // Refusing the built-in package's removal leaves the last error alone.
  EXPECT_EQ(p.remove(nullptr, "vornak.diagnostics.coverage", "1.0.0"), 0);
  EXPECT_STREQ(p.error(nullptr), "Package-level options are not used; edit the feature.");
}

// One broken package among good ones: the good ones are listed, enabled
// and committed as if it were not there, and the Mods page gets the broken
// one with the reason.
TEST(LauncherProvider, BrokenPackageFailsAloneAndTheOthersPlay) {
  const fs::path root = FreshRoot();
  // The broken package sorts between the two good ones, so the checks below show that the list
  // closes up: alpha is index 0 and zeta index 1, with no gap.
  Install(root, "alpha", "1.0", FeatureLines("a"));
  Install(root, "broken", "1.0", FeatureLines("b") + "oops\n");
  Install(root, "zeta", "2.0", FeatureLines("z"));
  // Capturing starts before Init because the message is printed while the packages are loaded.
  // Comparing the whole output also shows that the good packages print nothing.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Init(root)) << Error();
  // The 11 depends on how many lines the helpers write ahead of "oops", so a change to their
  // manifest layout shifts this number and the one in the diagnostic below.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: package broken/1.0 not loaded: invalid manifest line 11\n");
  const RecompLauncherCModProvider &p = P();
  ASSERT_EQ(p.package_count(nullptr), 2);
  RecompLauncherCModPackage pkg;
  ASSERT_EQ(p.package_get(nullptr, 0, &pkg), 1);
  EXPECT_STREQ(pkg.id, "alpha");
  ASSERT_EQ(p.package_get(nullptr, 1, &pkg), 1);
  EXPECT_STREQ(pkg.id, "zeta");
  EXPECT_EQ(p.feature_enable(nullptr, "alpha", "a", 1), 1);
  EXPECT_EQ(p.feature_enable(nullptr, "zeta", "z", 1), 1);
  // A package that failed to load cannot be enabled, and the refusal does not spoil the commit
  // that follows.
  EXPECT_EQ(p.feature_enable(nullptr, "broken", "b", 1), 0);
  ASSERT_EQ(p.commit(nullptr, nullptr), 1) << p.error(nullptr);
  const std::string saved = ReadText(root / "state.toml");
  EXPECT_NE(saved.find("package_id = \"alpha\"\nid = \"a\"\nenabled = true\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("package_id = \"zeta\"\nid = \"z\"\nenabled = true\n"), std::string::npos) << saved;

  ASSERT_EQ(p.failed_package_count(nullptr), 1);
  RecompLauncherCModDiagnostic d;
  ASSERT_EQ(p.failed_package_get(nullptr, 0, &d), 1);
  EXPECT_EQ(d.severity, 2);
  // The short name is the folder below packages, while key holds the full path of the same folder.
  EXPECT_STREQ(d.related_package_id, "broken/1.0");
  EXPECT_STREQ(d.message, "invalid manifest line 11");
  EXPECT_EQ(std::string(d.key), (root / "packages" / "broken" / "1.0").string());
  EXPECT_EQ(p.failed_package_get(nullptr, 1, &d), 0);
  EXPECT_EQ(p.failed_package_get(nullptr, -1, &d), 0);
  EXPECT_EQ(p.failed_package_get(nullptr, 0, nullptr), 0);
}

TEST(LauncherProvider, StatusesVersionsAndOptions) {
  const fs::path root = FreshRoot();
  const std::string body =
      FeatureLines("one", "default_enabled = true\n") + FeatureLines("two") +
      "[[option]]\nfeature = \"two\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"b\"\n"
      "[[option.choice]]\nvalue = \"a\"\nlabel = \"Alpha\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"Beta\"\n"
      "[[resource]]\nfeature = \"two\"\nid = \"need\"\nlabel = \"Need\"\n";
  // Both versions share one body, so the differences seen below come from the version alone.
  Install(root, "pkg", "1.9.0", body);
  Install(root, "pkg", "1.10.0", body);
  ASSERT_TRUE(Init(root)) << Error();
  const RecompLauncherCModProvider &p = P();
  ASSERT_EQ(p.package_count(nullptr), 1);
  RecompLauncherCModPackage pkg;
  ASSERT_EQ(p.package_get(nullptr, 0, &pkg), 1);
  EXPECT_STREQ(pkg.version, "1.9.0");
  // Feature "one" is on by default and "two" is off, so the missing resource of "two" does not
  // show in the package status yet.
  EXPECT_STREQ(pkg.status, "Enabled");
  EXPECT_EQ(pkg.enabled, 1);
  EXPECT_EQ(pkg.option_count, 1);
  EXPECT_EQ(pkg.removable, 1);

  ASSERT_EQ(p.version_count(nullptr, "pkg"), 2);
  RecompLauncherCModVersion v;
  ASSERT_EQ(p.version_get(nullptr, "pkg", 0, &v), 1);
  // Versions are listed newest first by number: 1.10.0 comes before 1.9.0, though a plain text
  // comparison would put 1.9.0 first. The selected version is therefore not always index 0.
  EXPECT_STREQ(v.version, "1.10.0");
  EXPECT_EQ(v.selected, 0);
  EXPECT_EQ(v.inactive, 1);
  ASSERT_EQ(p.version_get(nullptr, "pkg", 1, &v), 1);
  EXPECT_STREQ(v.version, "1.9.0");
  EXPECT_EQ(v.selected, 1);
  EXPECT_EQ(v.inactive, 0);
  EXPECT_EQ(p.version_get(nullptr, "pkg", 2, &v), 0);

  // Enabling succeeds even without the resource; the lack shows up as a status on the package and
  // on this feature, while "one" stays "Enabled".
  ASSERT_EQ(p.feature_enable(nullptr, "pkg", "two", 1), 1);  // its resource is missing
  ASSERT_EQ(p.package_get(nullptr, 0, &pkg), 1);
  EXPECT_STREQ(pkg.status, "Needs attention");
  RecompLauncherCModFeature f1, f2;
  ASSERT_EQ(p.feature_get(nullptr, 0, &f1), 1);
  ASSERT_EQ(p.feature_get(nullptr, 1, &f2), 1);
  EXPECT_STREQ(f1.status, "Enabled");
  EXPECT_STREQ(f2.status, "Needs attention");
  EXPECT_EQ(f2.needs_attention, 1);
  RecompLauncherCModResource r;
  ASSERT_EQ(p.feature_resource_get(nullptr, "pkg", "two", 0, &r), 1);
  // The manifest does not say whether the resource is required or which files fit, so this and the
  // "*" pattern are the defaults.
  EXPECT_STREQ(r.status, "Required: select a file");
  EXPECT_EQ(r.valid, 0);
  EXPECT_STREQ(r.file_patterns, "*");

  RecompLauncherCModOption o;
  ASSERT_EQ(p.feature_option_get(nullptr, "pkg", "two", 0, &o), 1);
  EXPECT_STREQ(o.value, "b");  // never set: the default
  EXPECT_EQ(o.type, 1);
  EXPECT_EQ(o.choice_count, 2);
  RecompLauncherCModChoice c;
  ASSERT_EQ(p.feature_choice_get(nullptr, "pkg", "two", "mode", 0, &c), 1);
  EXPECT_STREQ(c.label, "Alpha");
  // A value outside the declared choices is refused and the old value "b" stays in force. The
  // accepted change after it also clears the error text.
  EXPECT_EQ(p.feature_set_option(nullptr, "pkg", "two", "mode", "z"), 0);
  EXPECT_STREQ(p.error(nullptr), "Mode has an unknown choice");
  ASSERT_EQ(p.feature_option_get(nullptr, "pkg", "two", 0, &o), 1);
  EXPECT_STREQ(o.value, "b");
  EXPECT_EQ(p.feature_set_option(nullptr, "pkg", "two", "mode", "a"), 1);
  EXPECT_STREQ(p.error(nullptr), "");

  // An unknown version is refused; selecting an installed one changes what package_get reports at
  // once, without a commit.
  EXPECT_EQ(p.select(nullptr, "pkg", "3.0"), 0);
  EXPECT_STREQ(p.error(nullptr), "Unknown package version.");
  EXPECT_EQ(p.select(nullptr, "pkg", "1.10.0"), 1);
  ASSERT_EQ(p.package_get(nullptr, 0, &pkg), 1);
  EXPECT_STREQ(pkg.version, "1.10.0");
}

TEST(LauncherProvider, RemoveRules) {
  const fs::path root = FreshRoot();
  Install(root, "pkg", "1.0", FeatureLines("f", "default_enabled = true\n"));
  Install(root, "pkg", "2.0", FeatureLines("f", "default_enabled = true\n"));
  // This folder lies beside packages, not in it: "../x" joined to root/packages would lead exactly
  // here, so the file shows whether a removal can climb out.
  WriteText(root / "x" / "1.0" / "keep.txt", "keep");
  ASSERT_TRUE(Init(root)) << Error();
  const RecompLauncherCModProvider &p = P();
  // The feature is on by default in both versions, yet only 2.0 is refused; 1.0 can go while the
  // feature is still enabled.
  EXPECT_EQ(p.remove(nullptr, "pkg", "2.0"), 0);
  EXPECT_STREQ(p.error(nullptr), "Disable this package's features before removing it.");
  EXPECT_EQ(p.remove(nullptr, "pkg", "1.0"), 1) << p.error(nullptr);
  // Removal deletes the folder immediately, and the version count drops without a new Init.
  EXPECT_FALSE(fs::exists(root / "packages" / "pkg" / "1.0"));
  EXPECT_EQ(p.version_count(nullptr, "pkg"), 1);
  EXPECT_EQ(p.remove(nullptr, "../x", "1.0"), 0);
  EXPECT_STREQ(p.error(nullptr), "Cannot remove package version.");
  EXPECT_TRUE(fs::exists(root / "x" / "1.0" / "keep.txt"));
  EXPECT_EQ(p.remove(nullptr, "pkg", nullptr), 0);
}

TEST(LauncherProvider, LongTextsAreCut) {
  const fs::path root = FreshRoot();
  const std::string version(40, '7');
  // The folder carries the full 40-character version, the same text as in the manifest; only the
  // launcher's record holds a shortened copy.
  fs::path dir = root / "packages" / "long" / version;
  WriteText(dir / "manifest.toml", "format_version = 1\nid = \"long\"\nversion = \"" + version +
                                       "\"\nname = \"Long\"\ndescription = \"" + std::string(600, 'd') +
                                       "\"\n[[target]]\ngame_id = \"" + kGame + "\"\nrom_sha256 = \"" + kSha + "\"\n" +
                                       FeatureLines("f"));
  ASSERT_TRUE(Init(root)) << Error();
  RecompLauncherCModPackage pkg;
  ASSERT_EQ(P().package_get(nullptr, 0, &pkg), 1);
  // One byte of each fixed field goes to the closing zero: 600 characters are cut to 511, and the
  // 40 of the version to 31.
  EXPECT_EQ(std::string(pkg.description), std::string(511, 'd'));
  EXPECT_EQ(std::string(pkg.version), std::string(31, '7'));
}

TEST(LauncherProvider, SharedResourcePathServesEveryPackage) {
  const fs::path root = FreshRoot();
  // Both packages declare the same shared_key, which is what ties their resources together
  // although the package ids differ.
  const std::string res = "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nshared_key = \"common.rom\"\nrequired = false\n";
  Install(root, "a", "1.0", FeatureLines("f") + res);
  Install(root, "b", "1.0", FeatureLines("f") + res);
  ASSERT_TRUE(Init(root)) << Error();
  // The path is set through "b" and read back through "a". Setting it returns 1 although the test
  // creates no such file; the absence is reported later as the resource's status, even for an
  // optional resource.
  ASSERT_EQ(P().feature_resource_set_path(nullptr, "b", "f", "r", "/shared.sfc"), 1);
  RecompLauncherCModResource r;
  ASSERT_EQ(P().feature_resource_get(nullptr, "a", "f", 0, &r), 1);
  EXPECT_STREQ(r.path, "/shared.sfc");
  EXPECT_STREQ(r.status, "File not found");
}
