// Save root and paths, numbered slots, and the SRAM file with its
// temporary, backup and failure handling.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_savestate.h"
#include "runtime/rtl_sram.h"
#include "saves_title.h"

namespace {

// Runs the test inside a fresh directory, with SRAM of `size` bytes.
struct SramFixture {
  std::vector<uint8_t> sram;
  explicit SramFixture(const char *name, size_t size = 64) : sram(size) {
    std::string dir = saves_temp_dir(name);
    EXPECT_EQ(chdir(dir.c_str()), 0);
    g_sram = sram.data();
    g_sram_size = (uint32_t)sram.size();
    RtlSetSaveRoot(nullptr);
  }
  void fill(uint8_t v) { memset(sram.data(), v, sram.size()); }
};

bool is_dir(const char *p) {
  struct stat st;
  return stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}
bool exists(const char *p) {
  struct stat st;
  return lstat(p, &st) == 0;
}
std::vector<uint8_t> bytes(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

}  // namespace

TEST(SavePaths, RootIsNormalised) {
  struct Case {
    const char *in, *out;
  } cases[] = {{"saves/p1//", "saves/p1"}, {"/", "/"},        {"", "saves"},       {nullptr, "saves"},
               {"a\\\\", "a"},             {"//", "/"},       {"x/y", "x/y"}};
  for (const Case &c : cases) {
    RtlSetSaveRoot(c.in);
    EXPECT_STREQ(RtlSaveRoot(), c.out) << (c.in ? c.in : "(null)");
  }
  RtlSetSaveRoot("kept");
  const std::string too_long(96, 'r');
  testing::internal::CaptureStderr();
  RtlSetSaveRoot(too_long.c_str());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[saves]"), std::string::npos);
  EXPECT_STREQ(RtlSaveRoot(), "kept");
  RtlSetSaveRoot(std::string(95, 'r').c_str());
  EXPECT_EQ(strlen(RtlSaveRoot()), 95u);
}

TEST(SavePaths, EnsureSaveDirMakesSavesFirst) {
  SramFixture fx("ensure");
  RtlSetSaveRoot("saves/p1");
  EXPECT_EQ(RtlEnsureSaveDir(), 0);
  EXPECT_TRUE(is_dir("saves"));
  EXPECT_TRUE(is_dir("saves/p1"));
  EXPECT_EQ(RtlEnsureSaveDir(), -1);  // already there
}

TEST(SavePaths, SlotPathFollowsTheTitle) {
  char buf[128];
  g_rtl_game_info = nullptr;
  EXPECT_EQ(RtlSaveSlotPath(3, buf, sizeof buf), 15);
  EXPECT_STREQ(buf, "saves/save3.sav");
  GameInfo gi{};
  gi.title = "brasswick";
  g_rtl_game_info = &gi;
  RtlSaveSlotPath(3, buf, sizeof buf);
  EXPECT_STREQ(buf, "saves/brasswick_save3.sav");
  gi.save_stem = "save";
  RtlSaveSlotPath(3, buf, sizeof buf);
  EXPECT_STREQ(buf, "saves/save3.sav");
  RtlSramFilePath(buf, sizeof buf);
  EXPECT_STREQ(buf, "saves/save.srm");
  // A path that does not fit is refused, never cut.
  char small[10];
  EXPECT_EQ(RtlSaveSlotPath(3, small, sizeof small), 15);
  EXPECT_STREQ(small, "");
  g_rtl_game_info = nullptr;
}

TEST(SavePaths, SaveLoadWritesAndReadsTheSlot) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  std::string dir = saves_temp_dir("slots");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  for (int i = 0; i < 3; i++) saves_frame();
  testing::internal::CaptureStdout();
  EXPECT_EQ(RtlSaveLoad(1, 3), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Saving slot 3: saves/saves_save3.sav\n");
  EXPECT_TRUE(exists("saves/saves_save3.sav"));
  const FrameHash at_save = saves_hash();
  saves_frame();
  testing::internal::CaptureStdout();
  EXPECT_EQ(RtlSaveLoad(2, 3), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Loading slot 3: saves/saves_save3.sav\n");
  EXPECT_EQ(saves_hash().wram, at_save.wram);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RtlSaveLoad(2, 4), 0);  // no such slot: silent failure
  testing::internal::GetCapturedStdout();

  // A slot path over 127 characters is refused and nothing is written.
  saves_game_info()->save_stem = "0123456789012345678901234567890123456789";
  RtlSetSaveRoot(std::string(90, 'q').c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(RtlSaveLoad(1, 1), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[saves]"), std::string::npos);
  char path[200];
  snprintf(path, sizeof path, "%s/%s1.sav", RtlSaveRoot(), saves_game_info()->save_stem);
  EXPECT_FALSE(exists(path));
}

TEST(Sram, TwoWritesKeepTheFirstInTheBackup) {
  SramFixture fx("twice");
  fx.fill(0x11);
  EXPECT_EQ(RtlTryWriteSram(), 1);
  fx.fill(0x22);
  EXPECT_EQ(RtlTryWriteSram(), 1);
  EXPECT_EQ(saves_read_file("saves/save.srm"), bytes(64, 0x22));
  EXPECT_EQ(saves_read_file("saves/save.srm.bak"), bytes(64, 0x11));
  EXPECT_FALSE(exists("saves/save.srm.tmp"));
}

// Something in the way of the temporary, the backup or the target: the
// write fails with its message and the saves already on disk stay.
TEST(Sram, ObstaclesFailTheWriteAndKeepThePreviousSave) {
  struct Case {
    const char *obstacle;
    const char *message;
    bool target_kept;  // save.srm still holds the second write
  } cases[] = {
      {"saves/save.srm.tmp", "Unable to write saves/save.srm.tmp\n", true},
      {"saves/save.srm.bak", "Unable to rotate saves/save.srm to saves/save.srm.bak\n", true},
      {"saves/save.srm", "Unable to rotate saves/save.srm to saves/save.srm.bak\n", false},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.obstacle);
    SramFixture fx(("obstacle" + std::to_string(n++)).c_str());
    fx.fill(0x11);
    ASSERT_EQ(RtlTryWriteSram(), 1);
    fx.fill(0x22);
    ASSERT_EQ(RtlTryWriteSram(), 1);
    unlink(c.obstacle);
    ASSERT_EQ(mkdir(c.obstacle, 0777), 0);
    fx.fill(0x33);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RtlTryWriteSram(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_TRUE(is_dir(c.obstacle));
    if (c.target_kept) {
      EXPECT_EQ(saves_read_file("saves/save.srm"), bytes(64, 0x22));
    }
    if (strcmp(c.obstacle, "saves/save.srm.bak") != 0) {
      EXPECT_EQ(saves_read_file("saves/save.srm.bak"), bytes(64, 0x11));
    }
    EXPECT_FALSE(exists("saves/save.srm.tmp") && !is_dir("saves/save.srm.tmp"));
    EXPECT_EQ(chdir(".."), 0);
  }
}

TEST(Sram, NothingToWriteIsSuccess) {
  SramFixture fx("none");
  g_sram = nullptr;
  g_sram_size = 0;
  EXPECT_EQ(RtlTryWriteSram(), 1);
  EXPECT_FALSE(exists("saves/save.srm"));
}

TEST(Sram, ReadFillsWhatTheFileHolds) {
  SramFixture fx("read");
  g_rtl_game_info = nullptr;
  fx.fill(0xAA);
  RtlReadSram();  // no file: unchanged
  EXPECT_EQ(fx.sram, bytes(64, 0xAA));
  mkdir("saves", 0777);
  saves_write_file("saves/save.srm", bytes(64, 0x5C));
  RtlReadSram();
  EXPECT_EQ(fx.sram, bytes(64, 0x5C));
  saves_write_file("saves/save.srm", bytes(10, 0x01));
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error reading saves/save.srm\n");
  std::vector<uint8_t> expect = bytes(64, 0x5C);
  memset(expect.data(), 0x01, 10);
  EXPECT_EQ(fx.sram, expect);
}

TEST(Sram, LegacyFileMigratesOnlyUnderTheDefaultRoot) {
  SramFixture fx("legacy");
  mkdir("saves", 0777);
  saves_write_file("saves/brasswick.srm", bytes(64, 0x77));

  RtlSetSaveRoot("saves/p1");
  RtlMigrateLegacySram("brasswick");
  EXPECT_FALSE(exists("saves/p1/save.srm"));

  RtlSetSaveRoot(nullptr);
  GameInfo gi{};
  gi.title = "brasswick";
  g_rtl_game_info = &gi;
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[saves] migrated legacy saves/brasswick.srm -> saves/save.srm\n");
  EXPECT_EQ(fx.sram, bytes(64, 0x77));
  EXPECT_TRUE(exists("saves/brasswick.srm"));  // never deleted

  // With save.srm in place nothing is copied again.
  saves_write_file("saves/brasswick.srm", bytes(64, 0x99));
  RtlMigrateLegacySram("brasswick");
  EXPECT_EQ(saves_read_file("saves/save.srm"), bytes(64, 0x77));
  g_rtl_game_info = nullptr;
}
