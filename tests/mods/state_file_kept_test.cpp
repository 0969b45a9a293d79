// state.toml keeps the player's choices whatever happens beside it: one
// that is no readable file (a folder, a FIFO) is said in one line, the run
// starts with the default choices and the file is never written over; the
// adoption of a peer's set answers 3 with the writer's message when the
// file cannot be saved; and two programs saving at once never leave a
// reader an empty or torn file.
#include <sys/stat.h>
#include <sys/wait.h>

#include "mods/mod_runtime_internal.h"
#include "mods_test_util.h"

using namespace modtest;

namespace {

const RecompLauncherCModProvider &P() { return *snes_mod_runtime_launcher_provider_c(); }

void InstallAB(const fs::path &root) {
  Install(root, "pkg", "1.0", FeatureLines("a", "default_enabled = true\n") + FeatureLines("b"));
}

std::string Adopt(const char *host_set, int *code) {
  char message[128];
  *code = snes_mod_runtime_adopt_set_c(host_set, message, sizeof message);
  return message;
}

}  // namespace

TEST(StateFileKept, UnreadableStateStartsTheDefaultsAndIsNeverWrittenOver) {
  struct Case {
    const char *name;
    void (*make)(const fs::path &state);
    const char *why;
    bool (*still_there)(const fs::path &state);
  } cases[] = {
      {"folder",
       [](const fs::path &s) { WriteText(s / "kept.txt", "the player's"); },
       "a folder, not a file",
       [](const fs::path &s) { return ReadText(s / "kept.txt") == "the player's"; }},
      {"FIFO", [](const fs::path &s) { ASSERT_EQ(mkfifo(s.c_str(), 0600), 0); }, "not a regular file",
       [](const fs::path &s) { return fs::is_fifo(s); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = FreshRoot(c.name);
    InstallAB(root);
    const fs::path state = root / "state.toml";
    c.make(state);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Init(root)) << Error();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mods: cannot read mod state " + state.string() + ": " + c.why +
                  "; starting with the default mod choices and leaving the file as it is\n");
    EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "a"), 1);
    EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "b"), 0);

    // Play goes on with the choices in memory; the file stays as it was.
    testing::internal::CaptureStderr();
    ASSERT_EQ(P().feature_enable(nullptr, "pkg", "b", 1), 1);
    EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << Error();
    const std::string refused = std::string("state.toml was not read at start-up, so it is not written over: ") + c.why;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mods: " + refused + " (" + state.string() + "); the mod selection applies to this run only\n");
    EXPECT_TRUE(c.still_there(state));

    // Adopting a peer's set cannot be saved either: code 3 and the reason.
    int code = -1;
    const std::string message = Adopt("pkg@1.0/b\n", &code);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(message, refused.substr(0, 127));
    EXPECT_TRUE(c.still_there(state));
  }
}

TEST(StateFileKept, AdoptionAnswersTheWritersMessage) {
  const fs::path root = FreshRoot();
  InstallAB(root);
  ASSERT_TRUE(Init(root)) << Error();
  const fs::path aside = root.string() + ".aside";
  fs::remove_all(aside);
  fs::rename(root, aside);
  WriteText(root, "a file where the mods folder was");
  int code = -1;
  EXPECT_EQ(Adopt("pkg@1.0/b\n", &code), "cannot write mod state");
  EXPECT_EQ(code, 3);
  fs::remove(root);
  fs::rename(aside, root);
  EXPECT_EQ(Adopt("pkg@1.0/a\n", &code), "");
  EXPECT_EQ(code, 0);
  EXPECT_NE(ReadText(root / "state.toml").find("id = \"a\"\nenabled = true\n"), std::string::npos);
}

// Two processes on one mods folder save 1,000 times each, with different
// choices, while this one reads state.toml as fast as it can: every read
// is one whole version, and no temporary is left.
TEST(StateFileKept, TwoWritersNeverTearTheFile) {
  const fs::path root = FreshRoot();
  InstallAB(root);
  ASSERT_TRUE(Init(root)) << Error();
  std::string versions[2];
  for (int v = 0; v < 2; ++v) {
    ASSERT_EQ(P().feature_enable(nullptr, "pkg", "a", v == 0), 1);
    ASSERT_EQ(P().feature_enable(nullptr, "pkg", "b", v == 1), 1);
    std::string error;
    ASSERT_TRUE(Vornak::save_state(Vornak::state(), &error)) << error;
    versions[v] = ReadText(root / "state.toml");
  }
  ASSERT_NE(versions[0], versions[1]);
  pid_t writers[2];
  for (int v = 0; v < 2; ++v) {
    writers[v] = fork();
    ASSERT_GE(writers[v], 0);
    if (writers[v] == 0) {
      // The selection is still the last one set above: set this writer's
      // without a save in between.
      auto &features = Vornak::state().selection.at("pkg").features;
      features.at("a").enabled = v == 0;
      features.at("b").enabled = v == 1;
      bool ok = true;
      for (int i = 0; ok && i < 1000; ++i) ok = Vornak::save_state(Vornak::state(), nullptr);
      _exit(ok ? 0 : 1);
    }
  }
  int running = 2, reads = 0, bad = 0, exits[2] = {-1, -1};
  std::string last_bad;
  while (running > 0) {
    std::ifstream f(root / "state.toml", std::ios::binary);
    ASSERT_TRUE(f.is_open()) << "state.toml missing between two renames";
    std::stringstream ss;
    ss << f.rdbuf();
    ++reads;
    if (ss.str() != versions[0] && ss.str() != versions[1]) ++bad, last_bad = ss.str();
    for (int v = 0; v < 2; ++v) {
      int status = 0;
      if (exits[v] == -1 && waitpid(writers[v], &status, WNOHANG) == writers[v]) {
        exits[v] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        --running;
      }
    }
  }
  EXPECT_EQ(exits[0], 0);
  EXPECT_EQ(exits[1], 0);
  EXPECT_EQ(bad, 0) << "of " << reads << " reads; last: " << last_bad;
  for (const auto &e : fs::directory_iterator(root)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// A launcher closed without PLAY keeps what the player changed in it: each
// provider change is saved at once, and the next start reads it back.
TEST(StateFileKept, LauncherChangesAreKeptWithoutPlay) {
  const fs::path root = FreshRoot();
  InstallAB(root);
  ASSERT_TRUE(Init(root)) << Error();
  ASSERT_EQ(P().feature_enable(nullptr, "pkg", "a", 0), 1);
  ASSERT_EQ(P().feature_enable(nullptr, "pkg", "b", 1), 1);
  ASSERT_TRUE(Init(root)) << Error();
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "a"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "b"), 1);
}
