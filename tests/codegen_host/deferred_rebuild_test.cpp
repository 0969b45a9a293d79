// The deferred rebuild end to end: a forked launcher process writes the
// helper script and hands over; the script waits for it, configures and
// builds a tiny CMake project with Ninja and starts the result with
// --launcher from the project root. Also the relaunch without a script and
// the quoting of the script's values.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "codegen_host/codegen_fixture.h"
#include "launcher/deferred_rebuild.h"
#include "platform/posix_process.h"

namespace {

// What the built program records: its arguments, then its working directory.
const char *const kTinyMain = R"(#include <stdio.h>
#include <unistd.h>
int main(int argc, char **argv) {
  char cwd[4096];
  FILE *f = fopen("marker.txt", "w");
  if (!f || !getcwd(cwd, sizeof cwd)) return 1;
  for (int i = 1; i < argc; i++) fprintf(f, "%s\n", argv[i]);
  fprintf(f, "%s\n", cwd);
  fclose(f);
  return 0;
}
)";

// Holds the path to start at the hand-over, written by the rebuild job or directly by a test. A
// forked child fills its own copy, so the test process does not see that write.
char g_relaunch_path[512];
const char *g_host_config;  // stands for the host's --config file
// Registered as the relaunch source. It returns 0 while no path is recorded; otherwise it copies
// the path, cut to `size` if need be, and returns 1.
int recorded_relaunch(char *out, size_t size) {
  if (!g_relaunch_path[0]) return 0;
  snprintf(out, size, "%s", g_relaunch_path);
  return 1;
}

std::vector<std::string> progress_texts;
void record_progress(LauncherPrepJob *, float, const char *text) { progress_texts.push_back(text ? text : ""); }

// Polls until `file` holds `needle` (or, with an empty needle, exists).
bool wait_for(const std::string &file, const std::string &needle, int seconds) {
  // Ten polls a second, so 300 seconds means 3000 rounds, plus the time spent reading. Polling is
  // needed because the helper outlives the launcher process that waitpid can wait for.
  for (int i = 0; i < seconds * 10; i++) {
    if (std::filesystem::exists(file) && read_text(file).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class DeferredRebuildTest : public CodegenTest {
 protected:
  void SetUp() override {
    // The base set-up comes first: it creates the working directory and unsets
    // VORNAK_PROJECT_ROOT, which is set again further down.
    CodegenTest::SetUp();
    root_ = path("proj");
    make_project(root_);
    write_text(root_ + "/CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.20)\nproject(tiny C)\nadd_executable(tinygame main.c)\n");
    write_text(root_ + "/main.c", kTinyMain);
    setenv("VORNAK_PROJECT_ROOT", root_.c_str(), 1);
    cfg_ = CodegenHostConfig{};
    cfg_.display_name = "Tiny";
    cfg_.cmake_target = "tinygame";
    cfg_.exe_name = "tinygame";
    // The globals outlive a test, so a path or config left by an earlier one must be cleared here.
    g_relaunch_path[0] = '\0';
    vornak_codegen_host_set_relaunch_source(recorded_relaunch);
    g_host_config = nullptr;
    // Passes the address of the pointer, so a test can assign g_host_config later and the
    // hand-over still sees the new value.
    vornak_codegen_host_set_active_config(&g_host_config);
  }

  // Prepares the shared codegen:: state that host_rebuild_game works from; the host itself is
  // thrown away. A failed ASSERT leaves only this function, and the calling test goes on.
  void apply() {
    LauncherHostConfig host;
    memset(&host, 0, sizeof host);
    vornak_codegen_host_apply(&host, &cfg_);
    ASSERT_TRUE(codegen::g_ready);
  }

  // A launcher process: apply, the rebuild job, then the hand-over. Returns
  // its exit status.
  int run_launcher_process(const std::string &rom) {
    // A real process is needed: the hand-over ends its caller, and the helper script waits for
    // that process to be gone before it builds.
    const pid_t pid = fork();
    if (pid == 0) {
      LauncherHostConfig host;
      memset(&host, 0, sizeof host);
      vornak_codegen_host_apply(&host, &cfg_);
      char message[256];
      // The job writes the script's path into g_relaunch_path, where recorded_relaunch finds it
      // for the hand-over below. Exit status 3 tells a failed job apart from a failed hand-over.
      if (!host_rebuild_game(nullptr, g_relaunch_path, sizeof g_relaunch_path, message, sizeof message, nullptr,
                             nullptr))
        _exit(3);
      vornak_codegen_host_relaunch_or_exit(rom.c_str());
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // A child ended by a signal gives -1, which no normal exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string root_;
  CodegenHostConfig cfg_;
};

TEST_F(DeferredRebuildTest, HelperBuildsAndStartsTheGameFromTheRoot) {
  // Space, quotes, dollar, ampersand and percent in one directory name: a value left unquoted
  // anywhere in the script would break the build or send it elsewhere.
  const std::string build = root_ + "/b \"$x\" &%'";
  setenv("VORNAK_BUILD_DIR", build.c_str(), 1);
  // If a shell ever expanded this name, the command inside it would create a file called pwned,
  // which the end of the test looks for.
  const std::string rom = path("my 'rom' $(touch pwned).sfc");
  // Relative on purpose. The game starts in the project root, not in the launcher's directory, so
  // the path must reach it in absolute form.
  g_host_config = "my config.ini";  // the host was started with --config
  // Status 0 means only that the hand-over worked; the build is still to come, hence the long wait
  // below.
  ASSERT_EQ(run_launcher_process(rom), 0);
  EXPECT_EQ(read_text(path("rom.cfg")), rom + "\n");
  EXPECT_TRUE(std::filesystem::exists(build + "/recomp_deferred_rebuild.sh"));

  // Waits for a newline and not just for the file, because kTinyMain creates the file before its
  // text is flushed.
  ASSERT_TRUE(wait_for(root_ + "/marker.txt", "\n", 300)) << read_text(build + "/recomp_deferred_rebuild.log");
  EXPECT_EQ(read_text(root_ + "/marker.txt"), "--launcher\n--config\n" + path("my config.ini") + "\n" + root_ + "\n");
  EXPECT_TRUE(std::filesystem::exists(build + "/CMakeCache.txt"));
  EXPECT_TRUE(std::filesystem::exists(build + "/tinygame"));
  const std::string log = read_text(build + "/vornak_rebuild.log");
  EXPECT_NE(log.find("Building..."), std::string::npos) << log;
  EXPECT_NE(log.find("Linking C executable tinygame"), std::string::npos) << log;
  EXPECT_NE(read_text(build + "/recomp_deferred_rebuild.log").find("Starting Tiny..."), std::string::npos);
  // Both directories are checked because the launcher runs in one and the script in the other.
  EXPECT_FALSE(std::filesystem::exists(path("pwned")));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/pwned"));
}

TEST_F(DeferredRebuildTest, FailingBuildStartsNothing) {
  // Replaces the source from SetUp with one that cannot build, so configuring succeeds and the
  // build step fails.
  write_text(root_ + "/main.c", "int main(void) { return missing_symbol; }\n");
  ASSERT_EQ(run_launcher_process(""), 0);
  EXPECT_FALSE(std::filesystem::exists(path("rom.cfg")));
  const std::string log = root_ + "/build/vornak_rebuild.log";
  // The absence checks below mean something only once the script has given up, so the test first
  // waits for its closing message.
  ASSERT_TRUE(wait_for(log, "Build failed. Fix the errors above, then rebuild manually.", 300)) << read_text(log);
  EXPECT_NE(read_text(log).find("missing_symbol"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/marker.txt"));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/build/tinygame"));
}

TEST_F(DeferredRebuildTest, RebuildJobWritesTheScript) {
  // Here the job runs in the test process itself, without a hand-over, so the script names this
  // process as the parent to wait for.
  apply();
  char result[512], message[256];
  progress_texts.clear();
  ASSERT_EQ(host_rebuild_game(nullptr, result, sizeof result, message, sizeof message, record_progress, nullptr), 1)
      << message;
  EXPECT_STREQ(result, (root_ + "/build/recomp_deferred_rebuild.sh").c_str());
  EXPECT_TRUE(codegen::g_relaunch_is_helper);
  EXPECT_EQ(progress_texts, (std::vector<std::string>{"Scheduling rebuild after exit…",
                                                      "Exiting so the rebuild can run safely…"}));
  const std::string script = read_text(result);
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(script.rfind("#!/bin/bash\nPARENT_PID='" + std::to_string(getpid()) + "'\n", 0), 0u) << script;
  EXPECT_NE(script.find("\nBUILD_DIR='" + root_ + "/build'\n"), std::string::npos);
  EXPECT_NE(script.find("\nEXE='" + root_ + "/build/tinygame'\n"), std::string::npos);
  EXPECT_NE(script.find("\nTARGET='tinygame'\n"), std::string::npos);
  EXPECT_NE(script.find("\nPACK=''\n"), std::string::npos);
  EXPECT_NE(script.find("kill -0 \"$PARENT_PID\""), std::string::npos);

  // A build directory relative to the launcher's working directory is
  // written absolute: the script runs from the project root.
  setenv("VORNAK_BUILD_DIR", "rel build", 1);
  // The build directory is stored by apply, not by the job, so a changed variable needs a second
  // apply.
  apply();
  ASSERT_EQ(host_rebuild_game(nullptr, result, sizeof result, message, sizeof message, nullptr, nullptr), 1);
  EXPECT_STREQ(result, path("rel build/recomp_deferred_rebuild.sh").c_str());
  const std::string values = "\nBUILD_DIR='" + path("rel build") + "'\nEXE='" + path("rel build/tinygame") + "'\n";
  EXPECT_NE(read_text(result).find(values), std::string::npos);

  // Without a project tree the job refuses.
  unsetenv("VORNAK_PROJECT_ROOT");
  // Leaves the temporary tree, so a search from the working directory has no project to find
  // either.
  ASSERT_EQ(chdir("/"), 0);
  LauncherHostConfig host;
  memset(&host, 0, sizeof host);
  // Called directly because the apply() helper asserts g_ready, which cannot hold without a
  // project.
  vornak_codegen_host_apply(&host, &cfg_);
  EXPECT_EQ(host_rebuild_game(nullptr, result, sizeof result, message, sizeof message, nullptr, nullptr), 0);
  EXPECT_STREQ(message, "Project tree is not available.");
  // The earlier jobs set this flag; the refused one must clear it, or a later relaunch would take
  // its path for a helper script.
  EXPECT_FALSE(codegen::g_relaunch_is_helper);
}

TEST_F(DeferredRebuildTest, ScriptValuesArriveUnchanged) {
  for (const std::string &value : {std::string("plain"), std::string("it's"), std::string("b \"$x\" &%'"),
                                  std::string("$(touch pwned)`touch pwned`"), std::string("two\nlines"),
                                  std::string("''")}) {
    std::string out;
    int code = -1;
    // A real bash assigns the quoted value and prints it back. The format %s adds no newline and
    // "$V" prevents splitting, so the output must match byte for byte.
    ASSERT_TRUE(platform::run_capture_stdout(
        "/bin/bash", {"bash", "-c", "V=" + shell_single_quote(value) + "\nprintf %s \"$V\""}, &out, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, value);
  }
  EXPECT_FALSE(std::filesystem::exists(path("pwned")));
}

TEST_F(DeferredRebuildTest, RelaunchWithoutScriptOrPath) {
  apply();
  // EXPECT_EXIT runs the call in a child process, so its exit does not end the test run. With no
  // path recorded, recorded_relaunch returns 0 and the call gives up before rom.cfg is written.
  EXPECT_EXIT(vornak_codegen_host_relaunch_or_exit("x.sfc"), testing::ExitedWithCode(1),
              "vornak-codegen: relaunch requested but no path");
  EXPECT_FALSE(std::filesystem::exists(path("rom.cfg")));

  // A recorded executable (not the helper) starts directly with --launcher
  // and the host's --config, from the project root.
  make_executable(path("fakegame"), "#!/bin/sh\nprintf '%s\\n' \"$@\" \"$(pwd)\" > \"$0.args\"\n");
  // The path is set by hand without running host_rebuild_game, which would mark it as the helper.
  snprintf(g_relaunch_path, sizeof g_relaunch_path, "%s", path("fakegame").c_str());
  g_host_config = "my config.ini";
  EXPECT_EXIT(vornak_codegen_host_relaunch_or_exit("x.sfc"), testing::ExitedWithCode(0),
              "vornak-codegen: relaunching ");
  // The launcher may exit before the started program has written anything. Its working directory
  // is printed last, so once root_ appears the arguments are there too.
  ASSERT_TRUE(wait_for(path("fakegame.args"), root_, 120));
  EXPECT_EQ(read_text(path("fakegame.args")), "--launcher\n--config\n" + path("my config.ini") + "\n" + root_ + "\n");
  EXPECT_EQ(read_text(path("rom.cfg")), "x.sfc\n");
}

}  // namespace
