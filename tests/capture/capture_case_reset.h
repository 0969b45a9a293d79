// Every capture case starts as a fresh process would: none of the capture
// variables set, the switch, identity and paths as at start and no rows.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/tier2_capture.h"
#include "runtime/tier2_coverage.h"

inline void reset_capture_for_case() {
  for (const char *name : {"VORNAK_TIER2", "VORNAK_TIER2_CAPTURE", "VORNAK_TIER2_JOURNAL", "VORNAK_TIER2_MANIFEST",
                           "VORNAK_COVERAGE_DIR"})
    unsetenv(name);
  tier2_capture_reset_for_testing();
  Tier2CoverageReset();  // after the identity is gone, so it writes no manifest
}

class CaptureCaseTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_capture_for_case(); }
};
