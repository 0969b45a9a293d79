// Save root and paths, numbered slots, and the SRAM file with its
// temporary, backup and failure handling.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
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

// Back to the parent folder, removing the one the fixture made.
void leave_and_remove() {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(".."), 0);
  std::error_code ec;
  std::filesystem::remove_all(cwd, ec);
}

// Fault plan for the SRAM writer's step hook: the steps that fail (with
// their errno) and the step at which the process is killed.
struct StepPlan {
  std::vector<std::pair<SramWriteStep, int>> failing;
  int kill_at = -1;
};
StepPlan g_plan;
int plan_hook(SramWriteStep step) {
  if ((int)step == g_plan.kill_at) kill(getpid(), SIGKILL);
  for (const auto &f : g_plan.failing)
    if (f.first == step) return f.second;
  return 0;
}
struct HookScope {
  explicit HookScope(StepPlan plan) {
    g_plan = std::move(plan);
    RtlSetSramWriteStepHook(plan_hook);
  }
  ~HookScope() {
    RtlSetSramWriteStepHook(nullptr);
    g_plan = StepPlan{};
  }
};

// Runs RtlTryWriteSram in a child that the plan kills; true when the child
// died by SIGKILL (false when it finished: the step was not on its path).
bool write_killed_at(const StepPlan &plan) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    HookScope hook(plan);
    RtlTryWriteSram();
    _exit(0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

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

// save.srm as a symbolic link into another folder (a synced one): the
// writes go to the file it points to, with the backup beside that file,
// the link stays, and the next start reads the save through it. The first
// write finds the link pointing at no file yet.
TEST(Sram, SymbolicLinkSaveIsWrittenThroughToItsTarget) {
  SramFixture fx("linked");
  mkdir("saves", 0777);
  mkdir("synced", 0777);
  ASSERT_EQ(symlink("../synced/game.srm", "saves/save.srm"), 0);
  fx.fill(0x11);
  EXPECT_EQ(RtlProbeSramWritable(nullptr, 0), 1);
  EXPECT_EQ(RtlTryWriteSram(), 1);
  fx.fill(0x22);
  EXPECT_EQ(RtlTryWriteSram(), 1);
  struct stat st;
  ASSERT_EQ(lstat("saves/save.srm", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(saves_read_file("synced/game.srm"), bytes(64, 0x22));
  EXPECT_EQ(saves_read_file("synced/game.srm.bak"), bytes(64, 0x11));
  EXPECT_FALSE(exists("saves/save.srm.bak"));
  EXPECT_FALSE(exists("synced/game.srm.tmp"));
  fx.fill(0);
  RtlReadSram();
  EXPECT_EQ(fx.sram, bytes(64, 0x22));
  leave_and_remove();
}

// A save folder that cannot take the temporary file (here a plain file
// stands where the folder should be) is found before the play, with why.
TEST(Sram, ProbeTellsAnUnwritableSaveFolderAtOnce) {
  SramFixture fx("probe");
  saves_write_file("saves", bytes(1, 0));
  char why[256];
  EXPECT_EQ(RtlProbeSramWritable(why, sizeof why), 0);
  EXPECT_STREQ(why, "cannot create a file in saves: Not a directory");
  g_sram_size = 0;
  EXPECT_EQ(RtlProbeSramWritable(why, sizeof why), 1);  // no SRAM, nothing to keep
  leave_and_remove();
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

// save.srm missing beside its backup: after a write cut short (the
// temporary file is there too) the backup is loaded and one line says so;
// after the player cleared the save (no temporary file) the game starts
// blank.
TEST(Sram, MissingSaveLoadsTheBackupOnlyAfterACutShortWrite) {
  const struct {
    bool temp_left;
    uint8_t loaded;
    const char *said;
  } rows[] = {
      {true, 0x11, "[saves] saves/save.srm is missing; loading its backup saves/save.srm.bak\n"},
      {false, 0xEE, ""},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.temp_left ? "cut short" : "cleared");
    SramFixture fx(row.temp_left ? "cut" : "cleared");
    mkdir("saves", 0777);
    saves_write_file("saves/save.srm.bak", bytes(64, 0x11));
    if (row.temp_left) saves_write_file("saves/save.srm.tmp", bytes(64, 0x22));
    fx.fill(0xEE);
    testing::internal::CaptureStderr();
    RtlReadSram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.said);
    EXPECT_EQ(fx.sram, bytes(64, row.loaded));
    leave_and_remove();
  }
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

  // Nor when only save.srm.bak is left: a save newer than the legacy file
  // was there.
  ASSERT_EQ(rename("saves/save.srm", "saves/save.srm.bak"), 0);
  RtlMigrateLegacySram("brasswick");
  EXPECT_FALSE(exists("saves/save.srm"));
  g_rtl_game_info = nullptr;
}

// The writer killed before each of its steps, along each of its paths (the
// backup made by a hard link, by a copy when links fail, by moving save.srm
// aside when a copy fails too, and the very first save): the next start
// loads the previous save or the new one, byte for byte, and saving works
// again.
TEST(Sram, KilledAtAnyStepTheNextStartFindsACompleteSave) {
  const struct Path {
    const char *name;
    std::vector<std::pair<SramWriteStep, int>> failing;
    bool first_save;
    int steps;  // steps on the path, Done included
  } paths[] = {
      {"link", {}, false, 8},
      {"copy", {{SramWriteStep::LinkBackup, EPERM}}, false, 9},
      {"move", {{SramWriteStep::LinkBackup, EPERM}, {SramWriteStep::CopyBackup, ENOSPC}}, false, 10},
      {"first", {}, true, 6},
  };
  const std::vector<uint8_t> blank = bytes(64, 0x00), old_save = bytes(64, 0x22), new_save = bytes(64, 0x33);
  for (const Path &path : paths) {
    int killed = 0;
    for (int k = 0; k <= (int)SramWriteStep::Done; k++) {
      SCOPED_TRACE(std::string(path.name) + " path, killed before step " + std::to_string(k));
      SramFixture fx((std::string("kill-") + path.name + std::to_string(k)).c_str());
      if (!path.first_save) {
        fx.fill(0x11);
        ASSERT_EQ(RtlTryWriteSram(), 1);
        fx.fill(0x22);
        ASSERT_EQ(RtlTryWriteSram(), 1);
      }
      fx.fill(0x33);
      StepPlan plan{path.failing, k};
      if (!write_killed_at(plan)) {
        leave_and_remove();
        continue;
      }
      killed++;
      const bool published = k > (int)SramWriteStep::Publish;
      const std::vector<uint8_t> &expect = published ? new_save : path.first_save ? blank : old_save;
      const bool target_missing = !exists("saves/save.srm");

      fx.fill(0x00);
      testing::internal::CaptureStderr();
      RtlReadSram();
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(fx.sram, expect);
      if (target_missing && !path.first_save)
        EXPECT_EQ(said, "[saves] saves/save.srm is missing; loading its backup saves/save.srm.bak\n");
      else
        EXPECT_EQ(said, "");

      fx.fill(0x44);
      EXPECT_EQ(RtlTryWriteSram(), 1);
      EXPECT_EQ(saves_read_file("saves/save.srm"), bytes(64, 0x44));
      EXPECT_FALSE(exists("saves/save.srm.tmp"));
      leave_and_remove();
    }
    // The child was killed once at every step of its path.
    EXPECT_EQ(killed, path.steps) << path.name;
  }
}

// The last resort moves save.srm aside to make the backup; when the new
// file then cannot be published, the previous save is put back under its
// own name and the temporary file is gone.
TEST(Sram, FailedPublishPutsThePreviousSaveBack) {
  SramFixture fx("publish");
  fx.fill(0x11);
  ASSERT_EQ(RtlTryWriteSram(), 1);
  fx.fill(0x22);
  ASSERT_EQ(RtlTryWriteSram(), 1);
  fx.fill(0x33);
  HookScope hook(StepPlan{{{SramWriteStep::LinkBackup, EPERM},
                           {SramWriteStep::CopyBackup, ENOSPC},
                           {SramWriteStep::Publish, EIO}}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(RtlTryWriteSram(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to publish saves/save.srm\n");
  EXPECT_EQ(saves_read_file("saves/save.srm"), bytes(64, 0x22));
  EXPECT_FALSE(exists("saves/save.srm.tmp"));
  leave_and_remove();
}
