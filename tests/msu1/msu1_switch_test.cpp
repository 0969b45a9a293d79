// VORNAK_MSU1's value: "1", or "on", "auto" or "true" in any letter case,
// asks for the base to follow the ROM path (nothing is enabled until the
// host hands the path over); any other value is the base path itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "snes/msu1.h"

TEST(Msu1Switch, AutoWordsWaitForTheRomPathOtherValuesAreTheBase) {
  struct Case {
    const char *value;
    bool auto_mode;
  } cases[] = {
      {"1", true},     {"on", true},     {"ON", true},      {"auto", true},     {"Auto", true},
      {"AUTO", true},  {"true", true},   {"True", true},    {"autox", false},   {"aut", false},
      {"yes", false},  {"2", false},     {"off-base", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    setenv("VORNAK_MSU1", c.value, 1);
    msu1_init();
    EXPECT_EQ(msu1_enabled(), !c.auto_mode);
    msu1_set_rom_path("packs/game.sfc");
    EXPECT_TRUE(msu1_enabled());
    EXPECT_EQ(std::string(msu1_base_path()), c.auto_mode ? "packs/game" : c.value);
  }
  unsetenv("VORNAK_MSU1");
  msu1_init();
}
