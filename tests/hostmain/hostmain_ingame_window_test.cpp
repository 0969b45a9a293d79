// The in-game launcher's self-test switch in a real window under Xvfb: with
// INGAME_LAUNCHER_SELFTEST_RESTART a RESUME that changes nothing restarts
// the program anyway, from a state saved at that moment, and the restarted
// program is not handed the self-test switches again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostmain_child.h"

namespace fs = std::filesystem;

namespace {

const char *const kRom = VORNAK_ROM_DIR "/demo.sfc";
// RESUME sits at the bottom right of the default 1100 x 880 window.
const char *const kPressResume = "wait:2;click:970,818;wait:2";

TEST(InGameLauncherSelftest, RestartSwitchRestartsAResumeWithoutChanges) {
  const fs::path d = hostmain::FreshDir("ingame_selftest_restart");
  fs::copy_file(HOSTMAIN_RUNNER, d / "game");
  std::ofstream(d / "config.ini") << "[Sound]\nEnableAudio = 1\n";
  const char *display = getenv("DISPLAY");
  const char *xauthority = getenv("XAUTHORITY");
  // The restarted program writes its own breadcrumbs into a file of its own.
  hostmain::ChildResult r = hostmain::RunChild(
      d, {(d / "game").string(), kRom},
      {std::string("DISPLAY=") + (display ? display : ""), std::string("XAUTHORITY=") + (xauthority ? xauthority : ""),
       std::string("DUV_SCRIPT=") + kPressResume, "DUV_FORCE_SCALE=1", "SDL_AUDIODRIVER=dummy",
       "VORNAK_RUN_FRAMES=30", "HOSTMAIN_INGAME_LAUNCHER=1", "VORNAK_INGAME_LAUNCHER_SELFTEST=10",
       "VORNAK_INGAME_LAUNCHER_SELFTEST_RESTART=1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("[ingame_launcher_selftest] opening the launcher at frame 10\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("in-game launcher: the self-test changed, which a running game cannot take; restarting "
                       "from this moment"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("in-game launcher CLOSED - settings applied"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("exit: in-game launcher: restarting to apply a setting"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("in-game launcher: restarted"), std::string::npos) << r.err;
  // The next instance (waited for by RunChild) started from the saved state
  // and used it up.
  const std::string resumed = "resume state " + (d / "saves" / "resume.sav").string() + ": loaded";
  EXPECT_NE(r.err.find(resumed), std::string::npos) << r.err;
}

}  // namespace
