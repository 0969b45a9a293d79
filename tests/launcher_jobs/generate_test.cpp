// The generator run: the project's own generator on a copy of the tree with
// the demo ROM, through the real job worker (progress while it runs, the
// regenerated sources, the rebuild log, a rejected ROM, a hostile ROM path),
// and small fake generators for the protocol, the failure summary and the
// child's own environment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/codegen_generate.h"
#include "launcher/codegen_host.h"
#include "launcher/codegen_host_state.h"
#include "launcher/toolchain.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_test_util.h"

// Drives codegen_prepare_generate over a scratch project tree and checks its result and message
// buffers, the progress it reported and the log it wrote. The job callback carries no test
// context, so the fixture passes settings through file-scope globals, which must be complete
// before a job starts. The full runs go through the launcher model: start, then poll until the
// worker's result is taken. The fake-generator tests call the step, its line parser or its command
// builder directly on the test thread. The two tests at the end use no fixture, so the toolchain
// one has to put back the process-wide state it changes.
extern char **environ;

namespace fs = std::filesystem;

namespace {

LauncherModel g_model;
// Read by generate_job on the worker thread, so a test may change it only while no job is running.
CodegenGenerateInputs g_inputs;
// g_inputs.env points at this vector. It must outlive the job, and assigning new contents here
// changes the child's environment without touching g_inputs.
std::vector<std::string> g_env;

// Progress as the job saw it, with whether the dispatch source existed yet.
struct Seen {
  // Negative when the reported line gave no usable percentage, as for log lines.
  float fraction;
  std::string text;
  bool dispatch_written;
};
std::vector<Seen> g_seen;  // filled on the worker, read after the poll joined it
// SetUp copies no src/gen into the scratch tree, so if this path exists, a generator run has
// written it.
std::string g_dispatch;

// Records first, then forwards to the launcher's own callback so the model still shows the
// progress. Direct calls pass a null job and are only recorded.
void recording_progress(LauncherPrepJob *job, float fraction, const char *text) {
  g_seen.push_back({fraction, text ? text : "", fs::exists(g_dispatch)});
  if (job) prep_progress_cb(job, fraction, text);
}

// Ignores the callback the launcher hands in and passes recording_progress instead, which forwards
// to prep_progress_cb, so the launcher's display still gets its updates.
int generate_job(const char *rom, char *result, size_t rc, char *message, size_t mc, LauncherProgressFn,
                 LauncherPrepJob *job) {
  return codegen_prepare_generate(g_inputs, rom, result, rc, message, mc, recording_progress, job);
}

// The extra entries go after the inherited ones and do not replace an entry of the same name.
std::vector<std::string> environment_plus(const std::vector<std::string> &extra) {
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) env.push_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

class GenerateTest : public LauncherDirTest {
 protected:
  void SetUp() override {
    LauncherDirTest::SetUp();
    root_ = path("project");
    for (const char *dir : {"vornak", "tools/recomp_gen", "recomp"}) {
      // fs::copy creates only the last directory of its target, so for tools/recomp_gen the parent
      // has to exist first.
      fs::create_directories(root_ + "/" + dir);
      fs::copy(std::string(VORNAK_SOURCE_DIR) + "/" + dir, root_ + "/" + dir, fs::copy_options::recursive);
    }
    // Keeps Python from writing bytecode caches into the copied tree.
    g_env = environment_plus({"PYTHONDONTWRITEBYTECODE=1"});
    g_inputs = CodegenGenerateInputs();
    g_inputs.python = "python3";
    g_inputs.script = root_ + "/vornak/vornak_cli.py";
    g_inputs.project_root = root_;
    g_inputs.cfg_roots = true;
    g_inputs.env = &g_env;
    g_inputs.build_dir = root_ + "/build";
    g_dispatch = root_ + "/src/gen/dispatch_v2.cpp";
    g_seen.clear();
    host = snes_host();
    host.codegen_offered = 1;
    host.prepare_job = generate_job;
    host.prepare_busy_text = "Generating sources…";
    host.prepare_done_text = "Sources ready — building…";
  }
  void TearDown() override {
    // A failed assertion can leave run_job while the worker is still using the tree and g_inputs.
    // Ending the run waits for that worker, so it must come before the base class's teardown.
    launcher_jobs_end_run();
    LauncherDirTest::TearDown();
  }

  // copy_file throws if the target already exists, so call this at most once per directory in a
  // test.
  std::string demo_rom_at(const std::string &dir) {
    fs::create_directories(dir);
    std::string rom = dir + "/demo.sfc";
    fs::copy_file(std::string(VORNAK_ROM_DIR) + "/demo.sfc", rom);
    return rom;
  }

  // The prepare job through the launcher: start, then poll like the frame
  // loop until it ends.
  void run_job(const std::string &rom) {
    launcher_model_init(&g_model, nullptr, &host, rom.c_str());
    launcher_model_start_prepare_disc(&g_model, rom.c_str());
    ASSERT_TRUE(g_model.job_running);
    EXPECT_STREQ(g_model.status_text, "Generating sources…");
    for (int i = 0; i < 240000 && g_model.job_running; i++) {
      launcher_model_poll_prepare_disc(&g_model);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(g_model.job_running);
  }

  bool sources_match_committed() {
    return read_text(g_dispatch) == read_text(std::string(VORNAK_SOURCE_DIR) + "/src/gen/dispatch_v2.cpp");
  }

  std::string root_;
  LauncherHostConfig host;
};

// Returns the first match. The pointer leads into g_seen and is valid only until that vector is
// next changed.
const Seen *find_seen(const std::string &text) {
  for (const Seen &s : g_seen)
    if (s.text == text) return &s;
  return nullptr;
}

TEST_F(GenerateTest, DemoRomRegeneratesTheCommittedSourcesWithLiveProgress) {
  std::string rom = demo_rom_at(path("roms"));
  run_job(rom);
  EXPECT_STREQ(g_model.error_text, "");
  EXPECT_STREQ(g_model.status_text, "Sources ready — building…");
  EXPECT_EQ(g_model.media_path, rom);

  ASSERT_GE(g_seen.size(), 4u);
  EXPECT_FLOAT_EQ(g_seen.front().fraction, 0.02f);
  EXPECT_EQ(g_seen.front().text, "Starting vornak generate…");
  EXPECT_FLOAT_EQ(g_seen.back().fraction, 1.0f);
  EXPECT_EQ(g_seen.back().text, "Generate complete");
  // Phase events arrive while the generator runs: translation is reported
  // before the generator has written any source.
  const Seen *translate = find_seen("Translating code");
  ASSERT_NE(translate, nullptr);
  EXPECT_FLOAT_EQ(translate->fraction, 0.3f);
  EXPECT_FALSE(translate->dispatch_written);
  const Seen *verify = find_seen("Verifying ROM");
  ASSERT_NE(verify, nullptr);
  EXPECT_FLOAT_EQ(verify->fraction, 0.1f);
  float last = 0;  // the generator's phases climb after the launcher's own start mark
  for (size_t i = 1; i < g_seen.size(); i++) {
    const Seen &s = g_seen[i];
    // Log lines carry -1 and say nothing about position. With 0.1, -1, 0.3 the mark stays at 0.1
    // across the log line and then rises to 0.3.
    if (s.fraction < 0) continue;
    EXPECT_GE(s.fraction, last) << s.text;
    last = s.fraction;
  }

  EXPECT_TRUE(sources_match_committed());
  std::string log = read_text(root_ + "/build/vornak_rebuild.log");
  // rfind with position 0 can match only at the very start, so this checks that the log begins
  // with the header, including its leading newline.
  EXPECT_EQ(log.rfind("\n==== vornak generate ====\n", 0), 0u) << log;
  EXPECT_NE(log.find(" functions, "), std::string::npos) << log;
  EXPECT_EQ(std::string(codegen_step_log_path()), root_ + "/build/vornak_rebuild.log");
}

TEST_F(GenerateTest, RejectedRomGivesTheWrongDumpMessage) {
  write_text(path("short.sfc"), std::string(4096, '\x55'));
  run_job(path("short.sfc"));
  EXPECT_STREQ(g_model.error_text, "ROM verification failed (wrong dump).");
  EXPECT_STREQ(g_model.status_text, "");
  // The rejection has to come before any source is written.
  EXPECT_FALSE(fs::exists(g_dispatch));

  // A digest that does not match is a rejection too.
  char message[256] = "", result[512] = "";
  // The demo ROM is accepted without a digest in the test above, so only this setting can cause
  // the rejection. The call below runs the step on the test thread, with neither a model nor a
  // progress callback.
  g_inputs.expected_sha256 = std::string(64, '0');
  EXPECT_EQ(codegen_prepare_generate(g_inputs, demo_rom_at(path("roms")).c_str(), result, sizeof result, message,
                                     sizeof message, nullptr, nullptr),
            0);
  EXPECT_STREQ(message, "ROM verification failed (wrong dump).");
  EXPECT_STREQ(result, "");
}

TEST_F(GenerateTest, HostileRomPathArrivesAsOneArgument) {
  // In a shell, $(...) and backticks would run even inside double quotes, and the semicolon would
  // start a new command. All three target names begin with pwned, so the prefix check below covers
  // them, while this directory's own name begins with "my roms" and does not trip it.
  std::string dir = path("my roms \"quoted\" 'single' $(touch pwned) `touch pwned2`; touch pwned3");
  std::string rom = demo_rom_at(dir);
  run_job(rom);
  EXPECT_STREQ(g_model.error_text, "");
  EXPECT_EQ(g_model.media_path, rom);
  EXPECT_TRUE(sources_match_committed());
  // No shell ran: none of the embedded commands created its file.
  for (const auto &entry : fs::recursive_directory_iterator(dir_))
    EXPECT_NE(entry.path().filename().string().rfind("pwned", 0), 0u) << entry.path();
}

// --- Fake generators ----------------------------------------------------------

class FakeGeneratorTest : public GenerateTest {
 protected:
  // Replaces only the script; the interpreter, arguments and environment stay as the fixture set
  // them.
  void fake_script(const std::string &body) {
    g_inputs.script = path("fake_gen.py");
    write_text(g_inputs.script, "import os, sys\n" + body);
  }
  // Runs the step on the calling thread and drops the result path, for tests that look only at the
  // return value, the message and the log.
  int run_direct(char *message, size_t capacity) {
    char result[512] = "";
    return codegen_prepare_generate(g_inputs, path("game.sfc").c_str(), result, sizeof result, message, capacity,
                                    recording_progress, nullptr);
  }
};

TEST_F(FakeGeneratorTest, EventLines) {
  struct Case {
    const char *line;
    bool reported;
    float fraction;
    const char *text;
  } cases[] = {
      {R"({"event":"phase","phase":"translate","pct":0.5})", true, 0.5f, "translate"},
      {R"({"event": "phase","phase":"translate","pct":0.5})", false, 0, ""},
      {R"({"event":"phase","phase":"emit","message":"Writing \"all\"\u0041\u00e9\u12","pct": 0.7})", true, 0.7f,
       "Writing \"all\"A??"},
      {R"({"event":"phase","phase":"verify"})", true, -1, "verify"},
      {R"({"event":"phase","pct":"x"})", true, -1, ""},
      {R"({"event":"log","message":""})", false, 0, ""},
      {R"({"event":"log","message":"3 functions"})", true, -1, "3 functions"},
      {R"({"event":"done","message":"ignored"})", false, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    g_seen.clear();
    handle_progress_line(c.line, recording_progress, nullptr);
    ASSERT_EQ(g_seen.size(), c.reported ? 1u : 0u);
    if (!c.reported) continue;
    EXPECT_FLOAT_EQ(g_seen[0].fraction, c.fraction);
    EXPECT_EQ(g_seen[0].text, c.text);
  }
}

TEST_F(FakeGeneratorTest, FailureSummaryHintErrorLinesAndLog) {
  write_text(path("game.sfc"), "rom");
  fake_script(
      "print('x' * 5000)\n"
      "print(\"ninja: error: manifest 'build.ninja' still dirty after 100 tries\")\n"
      "for i in range(1, 8): print('error %d' % i)\n"
      "print('child sees QUENTH_TOOLCHAIN_DIR=' + os.environ.get('QUENTH_TOOLCHAIN_DIR', '(unset)'))\n"
      "print('args=%d rom=%s' % (len(sys.argv), sys.argv[sys.argv.index('--rom') + 1]), end='')\n"
      "sys.exit(1)\n");
  g_env = environment_plus({"QUENTH_TOOLCHAIN_DIR=/opt/pack"});
  char message[256];
  EXPECT_EQ(run_direct(message, sizeof message), 0);
  std::string log_path = root_ + "/build/vornak_rebuild.log";
  const char hint[] =
      "Files in this folder are dated in the future (zip from another time zone). In this folder run: find . "
      "-exec touch {} +";
  // The message is built in a fixed order: exit code, hint, the two latest error lines with the
  // newest first, then the log path.
  EXPECT_EQ(std::string(message),
            std::string("vornak generate failed (exit 1).\n") + hint + "\nerror 7\nerror 6\nLog: " + log_path);
  EXPECT_STREQ(codegen_step_hint(), hint);
  // Six error lines are kept and the oldest drop out: after error 1 to error 7, index 0 holds
  // error 2.
  ASSERT_EQ(codegen_step_error_count(), 6);
  EXPECT_STREQ(codegen_step_error(0), "error 2");

  std::string log = read_text(log_path);
  // The 5000-character line may appear in the log only in runs of at most 1023 characters, so a
  // run of exactly 1023 must be found and one of 1024 must not.
  EXPECT_NE(log.find("\n" + std::string(1023, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(log.find(std::string(1024, 'x')), std::string::npos);
  // The toolchain's variable reached the child only; the last line had no
  // newline and still counted; the command is the documented vector.
  EXPECT_NE(log.find("child sees QUENTH_TOOLCHAIN_DIR=/opt/pack\n"), std::string::npos);
  EXPECT_EQ(getenv("QUENTH_TOOLCHAIN_DIR"), nullptr);
  // sys.argv counts the script but not the interpreter, so 14 here means a command of 15 words
  // including python3.
  EXPECT_NE(log.find("args=14 rom=" + path("game.sfc") + "\n"), std::string::npos) << log;
}

TEST_F(FakeGeneratorTest, CommandVector) {
  // An empty funcs_h and cfg_roots switched off leave their options out of the command, while the
  // CRC adds two words. The ROM path with a space stays one element and gets no quotes.
  g_inputs.funcs_h = "";
  g_inputs.cfg_roots = false;
  g_inputs.expected_crc32 = "0badf00d";
  std::vector<std::string> argv;
  ASSERT_TRUE(codegen_generate_command(g_inputs, "/r/a b.sfc", &argv));
  std::vector<std::string> want = {"python3",   g_inputs.script, "generate",  "--project-root", root_,
                                   "--rom",     "/r/a b.sfc",    "--cfg-dir", "recomp",         "--out-dir",
                                   "src/gen",   "--expected-crc32", "0badf00d", "--json-progress"};
  EXPECT_EQ(argv, want);
}

TEST_F(FakeGeneratorTest, UnstartableOrOverlongFailsWithoutRunning) {
  write_text(path("game.sfc"), "rom");
  // The script would leave a marker file if it ever ran; the check for it comes after both failing
  // runs.
  fake_script("open('ran', 'w').close()\n");
  char message[256];
  g_inputs.python = path("no/such/python");
  EXPECT_EQ(run_direct(message, sizeof message), 0);
  EXPECT_STREQ(message, "Failed to spawn vornak generate.");

  // A path that does not fit the command line fails the step; nothing is cut.
  g_inputs.python = "python3";
  g_inputs.project_root = root_ + "/" + std::string(4000, 'd');
  EXPECT_EQ(run_direct(message, sizeof message), 0);
  EXPECT_STREQ(message, "The ROM path or project path is too long for vornak generate.");
  EXPECT_FALSE(fs::exists(root_ + "/ran"));

  // The project path is still too long at this point, yet the message names the ROM path alone:
  // the result buffer's size is checked before the command line is built.
  char result[16];
  EXPECT_EQ(codegen_prepare_generate(g_inputs, path("game.sfc").c_str(), result, sizeof result, message,
                                     sizeof message, nullptr, nullptr),
            0);
  EXPECT_STREQ(message, "The ROM path is too long.");
}

}  // namespace

namespace {

// The generator job names a missing ROM before anything about the project
// tree or the tools (neither is set up in this process).
TEST(GeneratorJobOrder, NoRomSelectedComesBeforeTheTools) {
  // The cast gives both list elements one type; a bare nullptr beside a string literal would not
  // compile here.
  for (const char *input : {static_cast<const char *>(nullptr), ""}) {
    char result[512] = "", message[256] = "";
    EXPECT_EQ(host_prepare_generate(input, result, sizeof result, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "No ROM selected.");
  }
  char result[512] = "", message[256] = "";
  EXPECT_EQ(host_prepare_generate("game.sfc", result, sizeof result, message, sizeof message, nullptr, nullptr), 0);
  EXPECT_STREQ(message, "Local codegen tools are not available.") << "with a ROM, the tools come next";
}

}  // namespace

namespace {

// The update check runs on the launcher's helper thread while a job may be
// using the host's toolchain root and child environment: it finds the pack
// for itself and leaves both as they were.
TEST(ToolchainUpdateCheck, ReadsThePackWithoutTouchingTheJobsToolchainState) {
  // mkdtemp replaces the X characters in place, so this must be a writable array; afterwards it
  // holds the directory's real name.
  char tmpl[] = "/tmp/vornak_tcheck_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string pack = std::string(tmpl) + "/pack";
  std::filesystem::create_directories(pack + "/bin");
  write_text(pack + "/bin/cmake", "#!/bin/sh\n");
  write_text(pack + "/quenth-toolchain.json", "{\"version\":\"1.4.2\"}");
  setenv("QUENTH_TOOLCHAIN_DIR", pack.c_str(), 1);
  const std::string saved_root = codegen::g_toolchain_root;
  const std::vector<std::string> saved_env = codegen::g_toolchain_env;
  // Values that finding the pack could not produce, so any write to the shared root or environment
  // shows up in the comparisons below.
  snprintf(codegen::g_toolchain_root, sizeof codegen::g_toolchain_root, "%s", "/job/toolchain");
  codegen::g_toolchain_env = {"PATH=/job/bin"};

  char installed[64] = "", latest[64] = "";
  host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest);
  EXPECT_STREQ(installed, "1.4.2");
  EXPECT_STREQ(codegen::g_toolchain_root, "/job/toolchain");
  EXPECT_EQ(codegen::g_toolchain_env, std::vector<std::string>{"PATH=/job/bin"});
  // FailureSummaryHintErrorLinesAndLog expects this variable to be unset in the test process, so
  // it must not stay behind. The checks above are EXPECTs, which do not return, so this cleanup is
  // reached even when one of them fails.
  unsetenv("QUENTH_TOOLCHAIN_DIR");
  snprintf(codegen::g_toolchain_root, sizeof codegen::g_toolchain_root, "%s", saved_root.c_str());
  codegen::g_toolchain_env = saved_env;
  std::filesystem::remove_all(tmpl);
}

}  // namespace
