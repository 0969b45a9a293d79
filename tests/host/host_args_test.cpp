/*
 * Checks command-line reading and the path helpers by their return codes, exact stderr text and
 * what they leave in the caller's variables. A case passes an argument list to run(), which
 * captures stderr around vornak_host_args_handle and hands back everything to compare; usage()
 * supplies the help text that most error messages end with. Expected paths are built from the
 * working directory at the moment of comparison, so a case must not change directory between
 * parsing and checking. The path cases steer the helpers through an executable path override that
 * stays in force until the next one is set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_args.h"
#include "host/host_paths.h"
#include "host_test_util.h"

namespace {

struct ArgsRun {
  int code;  // vornak_host_args_handle: -1 go on, 0 or 2 exit
  HostArgs args;
  // The argument list as the call left it, program name first, so a case can see which arguments
  // were consumed.
  std::vector<std::string> rest;
  std::string err;
};

// The call edits argc and the pointer array in place, so it works on a local copy and the caller's
// list stays as written.
ArgsRun run(std::vector<const char *> argv) {
  std::vector<char *> v;
  for (const char *a : argv) v.push_back(const_cast<char *>(a));
  v.push_back(nullptr);
  // Counted from the input list, so the null terminator just added to v is not included, as in a
  // real main().
  int argc = int(argv.size());
  char **p = v.data();
  ArgsRun r{};
  testing::internal::CaptureStderr();
  r.code = vornak_host_args_handle(&argc, &p, &r.args);
  r.err = testing::internal::GetCapturedStderr();
  for (int i = 0; i < argc; i++) r.rest.push_back(p[i] ? p[i] : "(null)");
  // The shortened list must still end in a null: with "game" and "--paused", argc drops to 1 and
  // p[1] has to be null.
  EXPECT_EQ(p[argc], nullptr);
  return r;
}

std::string usage(const char *prog) {
  testing::internal::CaptureStderr();
  vornak_host_args_usage(prog, nullptr);
  return testing::internal::GetCapturedStderr();
}

// Joins without normalising, so rel must already be free of dots and doubled slashes to match the
// parser's result.
std::string abs_of(const char *rel) { return host_cwd() + "/" + rel; }

}  // namespace

TEST(HostArgs, UsageText) {
  std::string u = usage("game");
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(u.rfind("usage: game [options] [<rom>]\n\n  <rom>  ", 0), 0u);
  EXPECT_NE(u.find("  --coverage-capture=on|off override capture for this run.\n"), std::string::npos);
  EXPECT_NE(u.find("  --help, -h            this message.\n"), std::string::npos);
  EXPECT_EQ(usage(nullptr).rfind("usage: <game> [options]", 0), 0u);
  EXPECT_EQ(usage("").rfind("usage: <game> [options]", 0), 0u);
  testing::internal::CaptureStderr();
  vornak_host_args_usage("g", "EXTRA\n");
  std::string with_extra = testing::internal::GetCapturedStderr();
  EXPECT_EQ(with_extra.substr(with_extra.size() - 6), "EXTRA\n");
}

TEST(HostArgs, EveryOptionIsRead) {
  ArgsRun r = run({"game", "--no-launcher", "--paused", "--expose-coverage-mod",
               "--coverage-capture=on", "--config", "cfg/config.ini", "--script", "s.txt",
               "--framedump", "frames", "--resume-state", "/abs/resume.sav", "rom.sfc"});
  // Stops here on failure, because the checks below build strings from path pointers that may then
  // be null.
  ASSERT_EQ(r.code, -1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.args.no_launcher);
  EXPECT_FALSE(r.args.launcher);
  EXPECT_TRUE(r.args.paused);
  EXPECT_TRUE(r.args.expose_coverage_mod);
  EXPECT_EQ(r.args.coverage_capture, 1);
  EXPECT_EQ(std::string(r.args.rom), abs_of("rom.sfc"));
  EXPECT_EQ(std::string(r.args.config), abs_of("cfg/config.ini"));
  EXPECT_EQ(std::string(r.args.script), abs_of("s.txt"));
  EXPECT_EQ(std::string(r.args.framedump), abs_of("frames"));
  EXPECT_EQ(std::string(r.args.resume_state), "/abs/resume.sav");
  EXPECT_EQ(r.rest, std::vector<std::string>{"game"});

  ArgsRun off = run({"game", "--coverage-capture=off", "--launcher"});
  EXPECT_EQ(off.code, -1);
  EXPECT_EQ(off.args.coverage_capture, 0);
  EXPECT_TRUE(off.args.launcher);
  EXPECT_EQ(off.args.rom, nullptr);
  ArgsRun none = run({"game"});
  // Without the option the value is -1, which keeps "not given" distinct from off (0) and on (1).
  EXPECT_EQ(none.args.coverage_capture, -1);
}

TEST(HostArgs, RomFlagOverridesPositionalWithNote) {
  ArgsRun r = run({"game", "rom.sfc", "--rom", "other.sfc"});
  ASSERT_EQ(r.code, -1);
  EXPECT_EQ(std::string(r.args.rom), abs_of("other.sfc"));
  // The note quotes both paths as typed, although the stored one is absolute.
  EXPECT_EQ(r.err, "note: --rom other.sfc overrides the positional ROM rom.sfc\n");
  // The same path twice prints nothing; a later --config replaces an earlier.
  ArgsRun same = run({"game", "a.sfc", "--rom", "a.sfc", "--config", "x", "--config", "y"});
  EXPECT_EQ(same.err, "");
  EXPECT_EQ(std::string(same.args.config), abs_of("y"));
}

TEST(HostArgs, ExitCasesAndTheirTexts) {
  struct Case {
    std::vector<const char *> argv;
    int code;
    std::string err;
  };
  // Built with the same program name as argv[0] in the cases, since the usage text contains that
  // name.
  const std::string u = usage("game");
  // Each err is the whole of stderr, not a fragment. Among the failures here only a bad
  // --coverage-capture value comes without the usage text.
  const Case cases[] = {
      {{"game", "--config"}, 2, "--config requires a path\n\n" + u},
      {{"game", "--rom"}, 2, "--rom requires a path\n\n" + u},
      {{"game", "--script"}, 2, "--script requires a path\n\n" + u},
      {{"game", "--framedump"}, 2, "--framedump requires a path\n\n" + u},
      {{"game", "--resume-state"}, 2, "--resume-state requires a path\n\n" + u},
      {{"game", "--coverage-capture=yes"}, 2, "--coverage-capture requires on or off\n"},
      {{"game", "--coverage-capture="}, 2, "--coverage-capture requires on or off\n"},
      {{"game", "--launcher", "--no-launcher"}, 2,
       "--launcher and --no-launcher are mutually exclusive\n\n" + u},
      {{"game", "-x"}, 2, "unknown option: -x\n\n" + u},
      {{"game", "rom.sfc", "--fullscreen"}, 2, "unknown option: --fullscreen\n\n" + u},
      // Help is checked before anything else.
      {{"game", "--help", "--launcher", "--no-launcher"}, 0, u},
      {{"game", "-h", "-x"}, 0, u},
      // A lone '-', an empty argument and a second positional are no options.
      {{"game", "-", "", "a.sfc", "b.sfc"}, -1, ""},
  };
  for (const Case &c : cases) {
    ArgsRun r = run(c.argv);
    std::string label = c.argv.size() > 1 ? c.argv[1] : "";
    EXPECT_EQ(r.code, c.code) << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
}

TEST(HostArgs, UnconsumedArgumentsAreCompactedInOrder) {
  ArgsRun r = run({"game", "-", "--paused", "", "a.sfc", "b.sfc"});
  ASSERT_EQ(r.code, -1);
  // The entries at 0, 1, 3 and 5 move to 0 to 3: --paused is consumed as an option and a.sfc as
  // the ROM, while the second positional stays.
  EXPECT_EQ(r.rest, (std::vector<std::string>{"game", "-", "", "b.sfc"}));
  EXPECT_EQ(std::string(r.args.rom), abs_of("a.sfc"));

  // Null entries are skipped; null pointers fail.
  char a0[] = "game", a2[] = "--paused";
  char *argv[] = {a0, nullptr, a2, nullptr};
  // Counts the null entry in the middle but not the terminator; dropping that entry and --paused
  // leaves 1.
  int argc = 3;
  char **p = argv;
  HostArgs args;
  // The parse function reports success as 1 and failure as 0, unlike the handle function's -1, 0
  // and 2.
  EXPECT_EQ(vornak_host_args_parse(&argc, &p, &args), 1);
  EXPECT_EQ(argc, 1);
  EXPECT_TRUE(args.paused);
  EXPECT_EQ(vornak_host_args_parse(nullptr, &p, &args), 0);
  EXPECT_EQ(vornak_host_args_parse(&argc, &p, nullptr), 0);
}

TEST(HostPaths, AbsolutePaths) {
  char out[1024];
  ASSERT_TRUE(vornak_abspath("a/./b/../c.sfc", out, sizeof out));
  EXPECT_EQ(std::string(out), host_cwd() + "/a/c.sfc");
  ASSERT_TRUE(vornak_abspath("/x//y/", out, sizeof out));
  EXPECT_EQ(std::string(out), "/x/y");
  // A marker that shows the three failing calls below leave the buffer untouched.
  strcpy(out, "unchanged");
  EXPECT_FALSE(vornak_abspath("", out, sizeof out));
  // The path needs five bytes with its terminator, one more than the size given.
  EXPECT_FALSE(vornak_abspath("/abc", out, 4));
  EXPECT_FALSE(vornak_abspath(("/" + std::string(1100, 'a')).c_str(), out, sizeof out));
  EXPECT_STREQ(out, "unchanged");
}

TEST(HostPaths, ExecutableNameAndDirectory) {
  char out[1024];
  vornak_set_exe_path_override("/opt/games/Brasswick.EXE");
  ASSERT_TRUE(vornak_exe_basename(out, sizeof out));
  // The extension is removed even in upper case.
  EXPECT_STREQ(out, "Brasswick");
  ASSERT_TRUE(vornak_exe_dir_path("rom.cfg", out, sizeof out));
  EXPECT_STREQ(out, "/opt/games/rom.cfg");
  EXPECT_FALSE(vornak_exe_dir_path("rom.cfg", out, 10));
  ASSERT_TRUE(vornak_exe_path(out, sizeof out));
  EXPECT_STREQ(out, "/opt/games/Brasswick.EXE");
  EXPECT_FALSE(vornak_exe_path(out, 5));

  vornak_set_exe_path_override("/opt/.exe");  // not longer than 4: kept
  ASSERT_TRUE(vornak_exe_basename(out, sizeof out));
  EXPECT_STREQ(out, ".exe");
  vornak_set_exe_path_override("game");  // no separator: directory counts as "./"
  EXPECT_FALSE(vornak_exe_dir_path("rom.cfg", out, sizeof out));
  EXPECT_FALSE(vornak_anchor_to_exe_dir());
  // An empty override makes both lookups fail; it does not fall back to the real executable, as
  // null does below.
  vornak_set_exe_path_override("");
  EXPECT_FALSE(vornak_exe_path(out, sizeof out));
  EXPECT_FALSE(vornak_exe_basename(out, sizeof out));

  // The real executable lives in the test's binary directory.
  vornak_set_exe_path_override(nullptr);
  ASSERT_TRUE(vornak_exe_basename(out, sizeof out));
  // Tied to the test binary's file name, so renaming that binary means changing this text.
  EXPECT_STREQ(out, "host_tests");
}

TEST(HostPaths, AnchorChangesToWritableExecutableDirectory) {
  std::string dir = host_temp_dir();
  vornak_set_exe_path_override((dir + "/game").c_str());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(vornak_anchor_to_exe_dir());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] Config/saves anchored to '" + dir + "/'.\n");
  // The process stays in this directory after the call, which the last check of this case relies
  // on.
  EXPECT_EQ(host_cwd(), dir);
  EXPECT_NE(access((dir + "/.vornak_write_probe").c_str(), F_OK), 0);  // probe removed

  // A directory the probe cannot be created in keeps the working directory.
  std::string missing = dir + "/no/such/dir/";
  vornak_set_exe_path_override((missing + "game").c_str());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vornak_anchor_to_exe_dir());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] Executable directory '" + missing +
                "' is not writable; config and saves stay in the current directory.\n");
  EXPECT_EQ(host_cwd(), dir);
}
