// The desktop host road end to end: the fixture runner is copied into a
// fresh directory (so the working directory anchors there) and started as a
// child process under SDL's dummy video and disk audio drivers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/qir_config.h"
#include "support/scratch_dirs.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

const std::string kRom = std::string(VORNAK_ROM_DIR) + "/hostmain_pad.sfc";

struct RunResult {
  int code = -1;
  std::string out, err;
};

std::string ReadFile(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

fs::path FreshDir(const char *name) {
  fs::path d = fs::path(testing::TempDir()) / ("hostmain_" + std::string(name) + "_" +
                                               std::to_string(getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  remove_scratch_dir_at_exit(d);
  fs::copy_file(HOSTMAIN_RUNNER, d / "hostmain_runner");
  return d;
}

// Starts the runner copied into `dir` with `dir` as its working directory;
// its pid, or -1 when it could not be forked.
pid_t StartHost(const fs::path &dir, const std::vector<std::string> &args,
                const std::vector<std::string> &env_extra = {}) {
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        s.rfind("VORNAK_", 0) == 0 || s.rfind("SDL_", 0) == 0)
      continue;
    env.push_back(s);
  }
  // The caller's variables come first, so they win over the defaults below
  // (a lookup takes the first of two).
  for (const auto &e : env_extra) env.push_back(e);
  env.push_back("SDL_VIDEODRIVER=dummy");
  env.push_back("SDL_AUDIODRIVER=disk");
  env.push_back("SDL_DISKAUDIOFILE=" + (dir / "audio.raw").string());
  std::vector<std::string> argv_s = {(dir / "hostmain_runner").string()};
  for (const auto &a : args) argv_s.push_back(a);
  std::vector<char *> argv, envp;
  for (auto &a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  pid_t pid = fork();
  if (pid == 0) {
    // As from a terminal: the hang-up and quit signals at their defaults,
    // whatever this test process was started with.
    signal(SIGHUP, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Waits for the runner started in `dir` and reads its output.
RunResult FinishHost(pid_t pid, const fs::path &dir) {
  RunResult r;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(dir / "stdout.txt");
  r.err = ReadFile(dir / "stderr.txt");
  return r;
}

RunResult RunHost(const fs::path &dir, const std::vector<std::string> &args,
                  const std::vector<std::string> &env_extra = {}) {
  return FinishHost(StartHost(dir, args, env_extra), dir);
}

TEST(HostRun, ExitCodes) {
  fs::path d = FreshDir("exit");
  fs::path script = d / "timeout.txt";
  std::ofstream(script) << "until 0014 == 55 5\n";
  std::ofstream(d / "empty.sfc").close();
  std::ofstream(d / "short.sfc") << "far too short for a cartridge";
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    std::string needle;  // in stdout + stderr
  } cases[] = {
      {"incomplete descriptor", {kRom}, {"HOSTMAIN_NO_NAME=1"}, 2,
       "descriptor needs display_name and game_info"},
      {"unknown option", {"--bogus", kRom}, {}, 2, "usage:"},
      {"exclusive launcher options", {"--launcher", "--no-launcher", kRom}, {}, 2,
       "--launcher and --no-launcher are mutually exclusive"},
      {"help", {"--help"}, {}, 0, "usage:"},
      {"no ROM, picker cancelled", {}, {}, 1, "You must legally own a copy of Hostmain Fixture."},
      {"script until timed out", {"--script", script.string(), kRom}, {}, 3,
       "until 00014 timed out after 5 frames"},
      {"empty ROM file", {(d / "empty.sfc").string()}, {}, 1,
       "Error: cannot load the ROM " + (d / "empty.sfc").string() + ": empty file"},
      {"ROM too short for a cartridge", {(d / "short.sfc").string()}, {}, 1,
       "Error: cannot load the ROM " + (d / "short.sfc").string() + ": too small to be a ROM"},
      {"frame limit", {kRom}, {"VORNAK_RUN_FRAMES=30"}, 0, "exit: RUN_FRAMES reached after 30 frames"},
  };
  for (const Case &c : cases) {
    RunResult r = RunHost(d, c.args, c.env);
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.needle), std::string::npos) << c.what << "\n" << r.out << r.err;
  }
}

// No sound device: with audio enabled, an audio driver SDL cannot start
// and a device that cannot be opened (the disk driver's file is a folder)
// both leave the game running its frames silent, exit 0, the reason said
// once on stdout and in the breadcrumbs.
TEST(HostRun, NoSoundDeviceRunsSilent) {
  fs::path d = FreshDir("silent");
  fs::create_directories(d / "audio.raw");
  const struct {
    const char *what;
    std::vector<std::string> env;
    const char *reason;
  } cases[] = {
      {"no such audio driver", {"SDL_AUDIODRIVER=no-such-driver"}, "no-such-driver"},
      {"device cannot be opened", {}, "audio.raw"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> env = c.env;
    env.push_back("VORNAK_RUN_FRAMES=30");
    RunResult r = RunHost(d, {kRom}, env);
    EXPECT_EQ(r.code, 0) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 30 frames"), std::string::npos) << c.what << "\n" << r.err;
    const size_t at = r.out.find("No sound: the audio device could not be opened (");
    ASSERT_NE(at, std::string::npos) << c.what << "\n" << r.out;
    EXPECT_EQ(r.out.find("No sound:", at + 1), std::string::npos) << c.what << ": said more than once\n" << r.out;
    EXPECT_NE(r.out.find(c.reason, at), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_NE(r.err.find("audio disabled: no playback device ("), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err.find("first audio callback"), std::string::npos) << c.what;
  }
}

TEST(HostRun, ScriptDrivesPadAndDumps) {
  fs::path d = FreshDir("script");
  fs::create_directories(d / "dumps");
  std::ofstream(d / "run.txt") << "# pad timeline\n"
                                  "wait 5\n"
                                  "press a 3\n"
                                  "wait 4\n"
                                  "press p2:b 2\n"
                                  "until 0012 == 1\n"
                                  "wait 10\n"
                                  "dump final\n"
                                  "quit\n";
  RunResult r = RunHost(d, {"--script", (d / "run.txt").string(), kRom},
                    {"VORNAK_DUMP_DIR=" + (d / "dumps").string()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("script: loaded 5 entries"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("until 00012 ok after 0 frames"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("script f=26 dump final ok"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("script f=26 quit"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("exit: script quit after 26 frames"), std::string::npos) << r.err;
  // The audio device ran (disk driver): the stream delivered bytes.
  EXPECT_GT(fs::file_size(d / "audio.raw"), 0u);

  const struct { const char *suffix; uintmax_t size; } files[] = {
      {".wram.bin", 131072}, {".vram.bin", 65536},       {".cgram.bin", 512},
      {".oam.bin", 544},     {".sram.bin", 2048},        {".fb.bgrx", 224 * 1024},
      {".fb.bmp", 54 + 224 * 768},
  };
  for (const auto &f : files) {
    fs::path p = d / "dumps" / (std::string("final") + f.suffix);
    ASSERT_TRUE(fs::exists(p)) << p;
    EXPECT_EQ(fs::file_size(p), f.size) << p;
  }
  for (const char *suffix : {".regs.json", ".ppuw.tsv", ".dma.tsv", ".info.json"})
    EXPECT_TRUE(fs::exists(d / "dumps" / (std::string("final") + suffix))) << suffix;
  EXPECT_NE(ReadFile(d / "dumps" / "final.info.json").find("\"frame\": 26, \"fb_width\": 256, \"fb_height\": 224"),
            std::string::npos);

  // The fixture logs JOY1 at $1000 and JOY2 at $1800, one word per NMI.
  std::string wram = ReadFile(d / "dumps" / "final.wram.bin");
  ASSERT_EQ(wram.size(), 131072u);
  auto word = [&](size_t off) {
    return (unsigned)(uint8_t)wram[off] | (unsigned)(uint8_t)wram[off + 1] << 8;
  };
  unsigned nmis = word(0x10) / 2;
  ASSERT_GE(nmis, 20u);
  std::string a_frames, b_frames;
  for (unsigned n = 0; n < nmis; ++n) {
    unsigned j1 = word(0x1000 + 2 * n), j2 = word(0x1800 + 2 * n);
    EXPECT_EQ(j1 & ~0x0080u, 0u) << "NMI " << n;  // nothing but A on pad 1
    EXPECT_EQ(j2 & ~0x8000u, 0u) << "NMI " << n;  // nothing but B on pad 2
    a_frames += (j1 & 0x0080) ? 'A' : '.';
    b_frames += (j2 & 0x8000) ? 'B' : '.';
  }
  // Host frames 6-8 carry A and 14-15 carry pad 2's B. Every frame, the
  // boot frame included, has its NMI when vertical blank begins, which logs
  // that frame's pad: frame f shows at log entry f - 1.
  EXPECT_EQ(a_frames.substr(0, 12), std::string(".....AAA....")) << a_frames;
  EXPECT_EQ(a_frames.find('A', 8), std::string::npos) << a_frames;
  EXPECT_EQ(b_frames.substr(0, 15), std::string(".............BB")) << b_frames;
  EXPECT_EQ(b_frames.find('B', 15), std::string::npos) << b_frames;
}

TEST(HostRun, FreshConfigUnchangedConfigAndSramWithBackup) {
  fs::path d = FreshDir("config");
  RunResult r1 = RunHost(d, {kRom}, {"VORNAK_RUN_FRAMES=3"});
  ASSERT_EQ(r1.code, 0) << r1.out << r1.err;
  ASSERT_TRUE(fs::exists(d / "config.ini"));
  EXPECT_NE(r1.out.find("[config.ini] Generated config.ini in the anchored directory"),
            std::string::npos) << r1.out;
  EXPECT_EQ(ReadFile(d / "config.ini"), std::string(ConfigDefaultText(nullptr, false)));
  // SRAM at exit: the fixture counts boots in its first byte.
  std::string sram1 = ReadFile(d / "saves" / "save.srm");
  ASSERT_EQ(sram1.size(), 2048u);
  EXPECT_EQ((uint8_t)sram1[0], 1);

  // An existing config.ini (with a comment of the user's) stays byte-identical
  // through a run that changes nothing.
  {
    std::ofstream f(d / "config.ini", std::ios::app);
    f << "# my own note\n";
  }
  std::string before = ReadFile(d / "config.ini");
  RunResult r2 = RunHost(d, {kRom}, {"VORNAK_RUN_FRAMES=3"});
  ASSERT_EQ(r2.code, 0) << r2.out << r2.err;
  EXPECT_EQ(ReadFile(d / "config.ini"), before);
  EXPECT_EQ(r2.out.find("Generated config.ini"), std::string::npos);
  std::string sram2 = ReadFile(d / "saves" / "save.srm");
  std::string bak = ReadFile(d / "saves" / "save.srm.bak");
  ASSERT_EQ(sram2.size(), 2048u);
  EXPECT_EQ((uint8_t)sram2[0], 2);  // read back at start, counted, written at exit
  EXPECT_EQ(bak, sram1);
  EXPECT_FALSE(fs::exists(d / "saves" / "save.srm.tmp"));
}

// A closed terminal (SIGHUP), SIGQUIT and SIGTERM in the middle of a play
// all end it through the shutdown: exit 0 and the play's SRAM on disk.
TEST(HostRun, HangupQuitAndTermSignalsKeepThePlaysSram) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    fs::path d = FreshDir(("signal_" + std::to_string(sig)).c_str());
    RunResult r = RunHost(d, {kRom}, {"VORNAK_RUN_FRAMES=100000", "HOSTMAIN_RAISE=5:" + std::to_string(sig)});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("exit: SDL_QUIT event"), std::string::npos) << r.err;
    const std::string sram = ReadFile(d / "saves" / "save.srm");
    ASSERT_EQ(sram.size(), 2048u);
    EXPECT_EQ((uint8_t)sram[0], 1);
  }
}

// Titles asking for picture widths the host buffer or the widescreen margin
// cannot take: the run presents within the buffer (the sanitizer build
// checks every read) and the screenshot has the width the host settled on.
TEST(HostRun, OddTitleWidthsPresentWithinTheBuffer) {
  fs::path d = FreshDir("widths");
  const struct {
    const char *width;
    bool widescreen;
    int presented;
  } cases[] = {{"1024", false, 800}, {"200", true, 256}, {"512", true, 512}};
  for (const auto &c : cases) {
    std::vector<std::string> env = {"VORNAK_RUN_FRAMES=3", "VORNAK_SCREENSHOT=shot.ppm",
                                    std::string("HOSTMAIN_FRAME_WIDTH=") + c.width};
    if (c.widescreen) env.push_back("HOSTMAIN_WIDESCREEN=1");
    fs::remove(d / "shot.ppm");
    RunResult r = RunHost(d, {kRom}, env);
    ASSERT_EQ(r.code, 0) << c.width << "\n" << r.out << r.err;
    const std::string header = "P6\n" + std::to_string(c.presented) + " 224\n255\n";
    EXPECT_EQ(ReadFile(d / "shot.ppm").substr(0, header.size()), header) << c.width;
  }
}

// The main thread changes the mixer volume through the hotkey path on every
// frame of a paced 400-frame run while SDL's audio thread plays (the disk
// driver): the ThreadSanitizer build (VORNAK_SANITIZE=thread) fails the run
// on any race.
TEST(HostRun, VolumeChangesWhileAudioPlays) {
  fs::path d = FreshDir("volume");
  RunResult r = RunHost(d, {kRom}, {"VORNAK_RUN_FRAMES=400", "HOSTMAIN_VOLUME_SWEEP=1"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 400 frames"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
  EXPECT_GT(fs::file_size(d / "audio.raw"), 0u);
  // The last press was VolumeUp: back at 100, written to config.ini.
  EXPECT_NE(ReadFile(d / "config.ini").find("Volume = 100"), std::string::npos);
}

// Hotkeys through the key map's command path, pressed by the fixture's
// frame hook. ToggleRenderer: the next frames are drawn by the other PPU
// renderer, and on the demo's mode-1 scene the pictures are the same as a
// run that never toggled.
TEST(HostRun, HotkeysToggleRenderer) {
  const std::string demo = std::string(VORNAK_ROM_DIR) + "/demo.sfc";
  fs::path d = FreshDir("hotkeys");
  auto run = [&](const std::string &commands) {
    fs::remove(d / "present.csv");
    RunResult r = RunHost(d, {demo}, {"VORNAK_RUN_FRAMES=12", "HOSTMAIN_TRACE_RENDERER=1",
                                      "HOSTMAIN_COMMANDS=" + commands,
                                      "VORNAK_PRESENT_LOG=" + (d / "present.csv").string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    return r;
  };
  RunResult plain = run("");
  const std::string plain_log = ReadFile(d / "present.csv");
  RunResult toggled = run("4:73,9:73");
  EXPECT_NE(toggled.out.find("New renderer = 0\n"), std::string::npos) << toggled.out;
  EXPECT_NE(toggled.out.find("New renderer = 1\n"), std::string::npos) << toggled.out;
  for (unsigned f = 1; f <= 12; ++f) {
    const bool line = f < 4 || f >= 9;  // NewRenderer = 1 by default
    const std::string want =
        "[hostmain] frame " + std::to_string(f) + " drawn by the " + (line ? "line" : "reference") + " renderer\n";
    EXPECT_NE(toggled.out.find(want), std::string::npos) << want << toggled.out;
    EXPECT_NE(plain.out.find("[hostmain] frame " + std::to_string(f) + " drawn by the line renderer\n"),
              std::string::npos) << plain.out;
  }
  EXPECT_EQ(ReadFile(d / "present.csv"), plain_log);
}

// Lines of a text that contain needle.
size_t LinesWith(const std::string &text, const std::string &needle) {
  std::stringstream ss(text);
  std::string line;
  size_t n = 0;
  while (std::getline(ss, line)) n += line.find(needle) != std::string::npos;
  return n;
}

// save.srm through two start-exit cycles each: one that exists but cannot
// be read (a folder stands in) is reported once per start and left alone;
// one larger than the cartridge's 8 KiB is reported, feeds the SRAM from its
// start, and stays on disk whole beside the new save.srm.
TEST(HostRun, SramFileThatCannotBeUsedIsNeverLost) {
  const std::string rom = std::string(VORNAK_ROM_DIR) + "/hostmain_sram8k.sfc";
  {
    fs::path d = FreshDir("sram_unreadable");
    fs::create_directories(d / "saves" / "save.srm");
    std::ofstream(d / "saves" / "save.srm" / "inside.txt") << "mine";
    for (int cycle = 1; cycle <= 2; ++cycle) {
      RunResult r = RunHost(d, {rom}, {"VORNAK_RUN_FRAMES=3"});
      ASSERT_EQ(r.code, 0) << r.out << r.err;
      EXPECT_EQ(LinesWith(r.err, "save.srm"), 1u) << "cycle " << cycle << "\n" << r.err;
      EXPECT_NE(r.err.find("[saves] saves/save.srm exists but cannot be read (it is a folder)"), std::string::npos)
          << r.err;
      EXPECT_TRUE(fs::is_directory(d / "saves" / "save.srm"));
      EXPECT_EQ(ReadFile(d / "saves" / "save.srm" / "inside.txt"), "mine");
      EXPECT_FALSE(fs::exists(d / "saves" / "save.srm.bak"));
      EXPECT_FALSE(fs::exists(d / "saves" / "save.srm.tmp"));
    }
  }
  {
    fs::path d = FreshDir("sram_oversized");
    fs::create_directories(d / "saves");
    std::string original(16384, '\0');
    for (size_t i = 0; i < original.size(); ++i) original[i] = (char)(i < 8192 ? i * 7 : 0xA5 ^ i);
    std::ofstream(d / "saves" / "save.srm", std::ios::binary) << original;
    std::string first_exit;
    for (int cycle = 1; cycle <= 2; ++cycle) {
      RunResult r = RunHost(d, {rom}, {"VORNAK_RUN_FRAMES=3"});
      ASSERT_EQ(r.code, 0) << r.out << r.err;
      const std::string sram = ReadFile(d / "saves" / "save.srm");
      ASSERT_EQ(sram.size(), 8192u);
      EXPECT_EQ((uint8_t)sram[0], (uint8_t)(original[0] + cycle));  // the boot counter went on
      EXPECT_EQ(sram.substr(1), original.substr(1, 8191));
      EXPECT_EQ(ReadFile(d / "saves" / "save.srm.oversized"), original) << "cycle " << cycle;
      if (cycle == 1) {
        EXPECT_EQ(LinesWith(r.err, "save.srm"), 1u) << r.err;
        EXPECT_NE(r.err.find("[saves] saves/save.srm holds 16384 bytes, more than the cartridge's 8192 bytes of "
                             "SRAM; the first 8192 are used and the whole file will be kept as "
                             "saves/save.srm.oversized"),
                  std::string::npos) << r.err;
        first_exit = sram;
      } else {
        EXPECT_EQ(LinesWith(r.err, "save.srm"), 0u) << r.err;
        EXPECT_EQ(ReadFile(d / "saves" / "save.srm.bak"), first_exit);
      }
    }
  }
}

// save.srm as a symbolic link into a synced folder keeps every play's
// progress: the boot counter goes on through the link, which stays.
TEST(HostRun, SymbolicLinkSramKeepsEachPlay) {
  fs::path d = FreshDir("sram_link");
  fs::create_directories(d / "saves");
  fs::create_directories(d / "synced");
  fs::create_symlink("../synced/game.srm", d / "saves" / "save.srm");
  for (int play = 1; play <= 2; ++play) {
    RunResult r = RunHost(d, {kRom}, {"VORNAK_RUN_FRAMES=3"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(LinesWith(r.err, "Unable to"), 0u) << r.err;
    EXPECT_TRUE(fs::is_symlink(d / "saves" / "save.srm"));
    const std::string sram = ReadFile(d / "synced" / "game.srm");
    ASSERT_EQ(sram.size(), 2048u);
    EXPECT_EQ((uint8_t)sram[0], play);
  }
}

// A saves folder the game cannot write to is said at start-up, once on
// stdout and on the on-screen display, not only at the exit.
TEST(HostRun, UnwritableSavesFolderIsToldAtStartUp) {
  auto run = [&](const char *name, bool blocked) {
    fs::path d = FreshDir(name);
    if (blocked) std::ofstream(d / "saves") << "a file where the folder goes";
    RunResult r = RunHost(d, {kRom}, {"VORNAK_RUN_FRAMES=3", "VORNAK_SCREENSHOT=shot.ppm",
                                      "VORNAK_SCREENSHOT_FRAME=2"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::string line = "[saves] The game's progress cannot be saved: cannot create a file in saves: "
                             "Not a directory";
    EXPECT_EQ(LinesWith(r.out, line), blocked ? 1u : 0u) << r.out;
    return ReadFile(d / "shot.ppm");
  };
  const std::string plain = run("saves_ok", false), told = run("saves_blocked", true);
  ASSERT_EQ(plain.size(), told.size());
  // The message is on the picture: it is pushed for eight seconds just
  // before the main loop, and the screenshot is of the second frame, well
  // inside that even when a sanitizer build crawls on a loaded machine.
  EXPECT_NE(plain, told);
}

TEST(HostRun, OneFramePresentsAndWritesDiagnostics) {
  fs::path d = FreshDir("oneframe");
  std::ofstream(d / "bogus.sav") << "not a snapshot";
  RunResult r = RunHost(d, {"--resume-state", (d / "bogus.sav").string(), kRom},
                        {"VORNAK_RUN_FRAMES=1", "VORNAK_SCREENSHOT=shot.ppm",
                         "VORNAK_FRAME_TIMING=timing.csv", "VORNAK_STATE_TRACE=trace.csv"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 1 frames"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("video totals: simulations=1 presentations=1"), std::string::npos) << r.err;
  // A resume state that fails to load stays on disk.
  EXPECT_TRUE(fs::exists(d / "bogus.sav"));
  EXPECT_NE(r.err.find("FAILED to load (kept)"), std::string::npos) << r.err;
  // The presented picture (256 x 224 without widescreen) as a PPM.
  std::string ppm = ReadFile(d / "shot.ppm");
  const std::string header = "P6\n256 224\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 256u * 224u * 3u);
  EXPECT_EQ(ppm.substr(0, header.size()), header);
  std::string csv = ReadFile(d / "timing.csv");
  EXPECT_EQ(csv.rfind("frame,present_seconds,guest_periods,guest_ms,", 0), 0u) << csv;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << csv;
  EXPECT_EQ(csv.substr(csv.find('\n') + 1, 2), "1,") << csv;
  // One state-trace line per frame: frame, WRAM CRC and eight registers.
  std::string trace = ReadFile(d / "trace.csv");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1) << trace;
  EXPECT_EQ(std::count(trace.begin(), trace.end(), ','), 9) << trace;
  EXPECT_EQ(trace.rfind("1,", 0), 0u) << trace;
}

// ---- Presentation: frame blend and the on-screen display ---------------------

struct Ppm {
  int w = 0, h = 0;
  std::string rgb;
};

Ppm ReadPpm(const fs::path &p) {
  Ppm img;
  const std::string data = ReadFile(p);
  std::istringstream in(data);
  std::string magic;
  int maxval = 0;
  in >> magic >> img.w >> img.h >> maxval;
  in.get();
  img.rgb = data.substr((size_t)in.tellg());
  return img;
}

uint32_t PixelAt(const Ppm &img, int x, int y) {
  const size_t i = ((size_t)y * img.w + x) * 3;
  return (uint32_t)(uint8_t)img.rgb[i] << 16 | (uint32_t)(uint8_t)img.rgb[i + 1] << 8 |
         (uint8_t)img.rgb[i + 2];
}

// The present-log picture of the first presentation of a guest frame.
fs::path PresentOfFrame(const fs::path &dir, unsigned frame) {
  std::istringstream csv(ReadFile(dir / "presents.csv"));
  std::string line;
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    unsigned present = 0, f = 0;
    if (sscanf(line.c_str(), "%u,%u", &present, &f) == 2 && f == frame) {
      char name[32];
      snprintf(name, sizeof name, "present_%06u.ppm", present);
      return dir / name;
    }
  }
  return {};
}

TEST(HostPresent, FrameBlendAveragesConsecutiveGuestPictures) {
  const std::string demo = std::string(VORNAK_ROM_DIR) + "/demo.sfc";
  // The two runs are independent (a directory each), so they run at once.
  auto start = [&](const char *name, bool blend) {
    fs::path d = FreshDir(name);
    std::ofstream(d / "config.ini") << "[Graphics]\nFrameBlend = " << (blend ? 1 : 0) << "\n";
    const pid_t pid = StartHost(d, {demo}, {"VORNAK_RUN_FRAMES=152", "VORNAK_SCREENSHOT_DIR=" + d.string(),
                                            "VORNAK_SCREENSHOT_FROM=150", "VORNAK_SCREENSHOT_TO=151"});
    return std::make_pair(pid, d);
  };
  const auto [plain_pid, plain] = start("blend_off", false);
  const auto [blended_pid, blended] = start("blend_on", true);
  for (const auto &[pid, d] : {std::make_pair(plain_pid, plain), std::make_pair(blended_pid, blended)}) {
    RunResult r = FinishHost(pid, d);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
  }
  const Ppm a = ReadPpm(PresentOfFrame(plain, 150)), b = ReadPpm(PresentOfFrame(plain, 151));
  const Ppm got = ReadPpm(PresentOfFrame(blended, 151));
  ASSERT_EQ(a.rgb.size(), (size_t)256 * 224 * 3);
  ASSERT_EQ(got.rgb.size(), a.rgb.size());
  ASSERT_EQ(b.rgb.size(), a.rgb.size());
  std::string want(a.rgb.size(), 0);
  for (size_t i = 0; i < want.size(); ++i)
    want[i] = (char)(((unsigned)(uint8_t)a.rgb[i] + (uint8_t)b.rgb[i]) / 2);
  EXPECT_TRUE(got.rgb == want);
}

TEST(HostPresent, FrameRatePanelAndVolumeBar) {
  const std::string demo = std::string(VORNAK_ROM_DIR) + "/demo.sfc";
  fs::path d = FreshDir("osd");
  RunResult r = RunHost(d, {demo}, {"VORNAK_RUN_FRAMES=62", "VORNAK_OSD_FPS=1", "VORNAK_VOLUME_DEMO=58",
                                    "VORNAK_SCREENSHOT=" + (d / "shot.ppm").string(),
                                    "VORNAK_SCREENSHOT_FRAME=60"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const Ppm shot = ReadPpm(d / "shot.ppm");
  ASSERT_EQ(shot.w, 256);
  ASSERT_EQ(shot.h, 224);
  EXPECT_EQ(PixelAt(shot, 3, 3), 0x202020u);
  // The volume changes two frames before the screenshot, well inside the
  // bar's two seconds even when a sanitizer build crawls on a loaded machine.
  // Volume 95: the half-size bar sits at the right edge, centred; its level
  // column is white from row 77 down to row 137.
  EXPECT_EQ(PixelAt(shot, 238, 100), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(shot, 238, 136), 0xFFFFFFu);
}

// The frame-rate panel stays off the save-state browser: the browser's
// picture (title at its top left) is the same with the panel on or off.
TEST(HostPresent, FrameRatePanelLeavesTheBrowserTitleClear) {
  const std::string demo = std::string(VORNAK_ROM_DIR) + "/demo.sfc";
  fs::path d = FreshDir("osd_browser");
  auto browser_picture = [&](bool fps) {
    const fs::path dump = d / (fps ? "with_fps.ppm" : "without_fps.ppm");
    std::vector<std::string> env = {"VORNAK_RUN_FRAMES=30", "VORNAK_OVERLAY_SELFTEST=20",
                                    "VORNAK_OVERLAY_DUMP=" + dump.string()};
    if (fps) env.push_back("VORNAK_OSD_FPS=1");
    RunResult r = RunHost(d, {demo}, env);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    return ReadFile(dump);
  };
  const std::string plain = browser_picture(false);
  ASSERT_GT(plain.size(), 100u);
  EXPECT_TRUE(browser_picture(true) == plain) << "the frame-rate panel is drawn over the browser";
}

}  // namespace
