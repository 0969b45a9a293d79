// The tier-2 journal is read by an outside generator as one JSON object per
// line. Texts that come from the ROM, the module and the frame driver go into
// it without JSON escapes, so the characters that would need one (the double
// quote, the backslash and control characters) are stored as '_'.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/tier2_capture.h"
#include "support/reset_each_case.h"
#include "support/scoped_env.h"

namespace {
// The capture switch is read once per process: each case reads it afresh.
const bool kFreshCapture = reset_before_each_case(&tier2_capture_reset_for_testing);
}  // namespace

TEST(CaptureJournalText, QuotesBackslashesAndControlsBecomeUnderscores) {
  const std::string journal = testing::TempDir() + "capture_text_" + std::to_string(getpid()) + ".jsonl";
  remove(journal.c_str());
  ScopedEnv env("VORNAK_TIER2_JOURNAL", journal.c_str());
  ASSERT_EQ(tier2_capture_enabled(), 1);
  tier2_capture_set_identity("ab\"cd\\ef", "mod\"ule\\id", "pro\tgram", "lo\"ro\\m");
  ASSERT_EQ(tier2_capture_append_discovery("Say \"hi\"\\", 0x8000, 0x8010, "M\"1", "ca\\ll\n", 1, 7), 1);
  tier2_capture_close();

  std::ifstream in(journal);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string line = ss.str();
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.find('\\'), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only: " << line;
  const char *fields[] = {
      "\"rom_title\":\"Say _hi__\",",     "\"rom_sha256\":\"ab_cd_ef\",", "\"module_id\":\"mod_ule_id\",",
      "\"program_digest\":\"pro_gram\",", "\"mapper\":\"lo_ro_m\"}",     "\"entry_mx\":\"M_1\",",
      "\"site_kind\":\"ca_ll_\",",
  };
  for (const char *f : fields) EXPECT_NE(line.find(f), std::string::npos) << f << " in " << line;
  remove(journal.c_str());
}
