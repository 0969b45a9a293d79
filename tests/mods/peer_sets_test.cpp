// Peer mod sets: the effective set text, the check's result codes 0-4 with
// their messages, adoption (inside a temporary set the player's state.toml
// keeps the player's choices), plan rows, and the cosmetic allow-list
// matched by package digest in either letter case.
#include <cctype>

#include "mods/mod_runtime_internal.h"
#include "mods_test_util.h"

using namespace modtest;

namespace {

// The runtime returns the text's length without the terminator; comparing it with strlen ties the
// two together for each caller.
std::string Effective() {
  char buffer[8192];
  int n = snes_mod_runtime_effective_set_c(buffer, sizeof buffer);
  EXPECT_EQ(n, int(strlen(buffer)));
  return buffer;
}

std::pair<int, std::string> Check(const char *host) {
  char message[256];
  int code = snes_mod_runtime_check_set_c(host, message, sizeof message);
  return {code, message};
}

// Package "sim" 1.0 and 2.0 with an enabled feature and two options, and a
// presentation-only package "look" holding nothing but its manifest.
void InstallPeers(const fs::path &root) {
  // "zeta" is declared before "alpha" so that sorting shows in the set text, "alpha" has no type
  // or default and turns up as false, and "extra" is not enabled by default and so stays out of
  // the set.
  const std::string sim = FeatureLines("speed", "default_enabled = true\n") +
                          "[[option]]\nfeature = \"speed\"\nid = \"zeta\"\nlabel = \"Zeta\"\ntype = \"integer\"\n"
                          "min = 0\nmax = 10\ndefault = 5\n"
                          "[[option]]\nfeature = \"speed\"\nid = \"alpha\"\nlabel = \"Alpha\"\n" +
                          FeatureLines("extra");
  Install(root, "sim", "1.0", sim);
  // The same body under both versions, so a result that differs between them can come only from
  // the version.
  Install(root, "sim", "2.0", sim);
  Install(root, "look", "1.0", FeatureLines("hud", "default_enabled = true\npresentation_only = true\n"));
}

}  // namespace

TEST(PeerSets, NoModsOnEitherSide) {
  const fs::path root = FreshRoot();
  ASSERT_TRUE(Init(root)) << Error();
  // An empty set has a text of its own, and the check below accepts that text as a match.
  EXPECT_EQ(Effective(), "(none)\n");
  EXPECT_EQ(Check("(none)\n"), std::make_pair(0, std::string()));
  SnesModRow rows[2];
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(rows, 2), 0);
}

TEST(PeerSets, CheckCodesAndMessages) {
  const fs::path root = FreshRoot();
  InstallPeers(root);
  ASSERT_TRUE(Init(root)) << Error();
  const std::string local = Effective();
  // One line for each package here, in name order, with options sorted by id. Of the two installed
  // versions of "sim", 2.0 is the one selected.
  EXPECT_EQ(local, "look@1.0/hud\nsim@2.0/speed alpha=false zeta=5\n");
  struct Row {
    const char *host;
    int code;
    const char *message;
  } rows[] = {
      {nullptr, 3, "no set supplied"},
      {local.c_str(), 0, ""},
      {"zz@1.0/f\n", 1, "missing mod: zz"},
      {"sim@3.0/speed\n", 2, "sim needs version 3.0"},
      {"sim@1.0/nope\n", 3, "sim has no feature nope"},
      {"sim@1.0/speed beta=1\n", 3, "sim has no option beta"},
      {"sim@1.0/speed zeta=11\n", 3, "zeta=11 not available here"},
      {"sim@2.0/speed zeta=6\n", 3, "your selection differs; match the host's"},
      {"look@1.0/hud\nsim@2.0/speed alpha=false zeta=5", 3, "your selection differs; match the host's"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.host ? row.host : "(null)");
    EXPECT_EQ(Check(row.host), std::make_pair(row.code, std::string(row.message)));
  }
  SnesModRow plan[4];
  ASSERT_EQ(snes_mod_runtime_plan_rows_c(plan, 4), 2);
  // Plan rows stand in the same order as the set text: "look" first, then "sim".
  EXPECT_STREQ(plan[1].id, "sim");
  EXPECT_STREQ(plan[1].features, "speed");
  EXPECT_STREQ(plan[1].display_name, "Pkg sim");
  SnesModRow installed[8];
  // One row for each installed version: "look" 1.0, "sim" 1.0 and "sim" 2.0. With room for one row
  // the result is 1, so it counts the rows written, not those installed.
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(installed, 8), 3);
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(installed, 1), 1);
}

TEST(PeerSets, LocalSetTooLarge) {
  const fs::path root = FreshRoot();
  std::string body;
  // The 100 names alone come to 3,390 characters: a 32-character stem each, plus 190 digits.
  for (int i = 0; i < 100; ++i) body += FeatureLines("feature-with-a-rather-long-name-" + std::to_string(i), "default_enabled = true\n");
  Install(root, "big", "1.0", body);
  ASSERT_TRUE(Init(root)) << Error();
  // The host text "x" names no package, yet the code is 4: the size of the local set is reported
  // ahead of what the host sent.
  EXPECT_EQ(Check("x"), std::make_pair(4, std::string("local mod set too large to compare")));
}

TEST(PeerSets, AdoptInsideTemporarySetKeepsThePlayersStateFile) {
  const fs::path root = FreshRoot();
  InstallPeers(root);
  ASSERT_TRUE(Init(root)) << Error();
  // Committed before the temporary set begins, to give the comparison below a baseline. ReadText
  // returns an empty string for a missing file, so two missing files would compare equal.
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << Error();
  const std::string players = ReadText(root / "state.toml");
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  char message[96];
  EXPECT_EQ(snes_mod_runtime_adopt_set_c("sim@1.0/speed zeta=7\n", message, sizeof message), 0) << message;
  EXPECT_STREQ(message, "");
  EXPECT_EQ(Effective(), "sim@1.0/speed alpha=false zeta=7\n");  // the unlisted feature was switched off
  // Read while the temporary set is still active, as this is when an adopted set could reach the
  // player's file.
  EXPECT_EQ(ReadText(root / "state.toml"), players);
  snes_mod_runtime_end_temporary_c();
  // Ending the temporary set brings back the version, the option value and the feature that
  // adoption had changed.
  EXPECT_EQ(Effective(), "look@1.0/hud\nsim@2.0/speed alpha=false zeta=5\n");
  EXPECT_EQ(snes_mod_runtime_adopt_set_c("sim@9.0/speed\n", message, sizeof message), 2);
  EXPECT_STREQ(message, "sim needs version 9.0");
}

TEST(PeerSets, UpperCaseDigestInAllowListExempts) {
  const fs::path root = FreshRoot();
  InstallPeers(root);
  ASSERT_TRUE(Init(root)) << Error();
  char unapproved[256];
  snes_mod_runtime_unapproved_cosmetics_c(unapproved, sizeof unapproved);
  EXPECT_STREQ(unapproved, "look@1.0/hud\n");
  char digest[65];
  ASSERT_EQ(snes_mod_runtime_package_digest_c("look", "", digest, sizeof digest), 1);
  std::string upper = digest;
  // The cast matters because toupper is undefined for a negative char.
  for (char &c : upper) c = char(toupper((unsigned char)c));
  // Spaces around the parts, an entry without a digest for a package that is not installed, and a
  // trailing semicolon must not keep the "look" entry from matching.
  const std::string allow = " other@1.0 ; look@1.0 # " + upper + " ;";
  snes_mod_runtime_set_cosmetic_allow_c(allow.c_str());
  char got[256];
  // The length includes the spaces, so the list is kept as given and not in a tidied form.
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(got, sizeof got), int(allow.size()));
  EXPECT_EQ(Effective(), "sim@2.0/speed alpha=false zeta=5\n");
  snes_mod_runtime_unapproved_cosmetics_c(unapproved, sizeof unapproved);
  EXPECT_STREQ(unapproved, "");
  char exempted[512];
  snes_mod_runtime_exempted_packages_c(exempted, sizeof exempted);
  // Reported without the spaces and with the digest in lower case, whatever the list used.
  EXPECT_EQ(std::string(exempted), "look@1.0#" + std::string(digest) + "\n");
  // A new list replaces the old one. Name and version alone do not exempt a package: with another
  // digest "look" is back in the set.
  snes_mod_runtime_set_cosmetic_allow_c(("look@1.0#" + std::string(64, '0')).c_str());
  EXPECT_EQ(Effective(), "look@1.0/hud\nsim@2.0/speed alpha=false zeta=5\n");
}
