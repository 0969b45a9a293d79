// The playable program end to end: the title executable `brasswick` on the
// demo cartridge and on a scrolling fixture, the presentation log against
// snes_run's picture checksums, and the README's run command in a real X
// window (Xvfb) and headless.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hostmain_child.h"
#include "host/crc32.h"
#include "host/qir_config.h"
#include "ppu/ppu.h"
#include "runtime/common_rtl.h"
#include "snes/snes.h"
#include "support/generic_boot.h"

namespace fs = std::filesystem;
using hostmain::ChildResult;
using hostmain::ReadFile;
using hostmain::RunChild;

namespace {

const std::string kDemoRom = std::string(VORNAK_ROM_DIR) + "/demo.sfc";
const std::string kScrollRom = std::string(VORNAK_ROM_DIR) + "/hostmain_scroll.sfc";
constexpr size_t kPictureBytes = 256 * 224 * 4;

// A fresh directory holding a copy of the program: the host anchors its
// settings and saves beside the executable, so every run gets its own.
fs::path DirWithProgram(const std::string &name, const char *program) {
  fs::path d = hostmain::FreshDir(name);
  fs::copy_file(program, d / fs::path(program).filename());
  return d;
}

std::string ProgramIn(const fs::path &dir, const char *program) {
  return (dir / fs::path(program).filename()).string();
}

// The default settings with frame pacing off (runs as fast as it can, every
// frame presented) and the sprite limit on, as snes_run draws.
fs::path WriteFastConfig(const fs::path &dir) {
  std::string text = ConfigDefaultText(nullptr, false);
  for (auto [from, to] : {std::pair<const char *, const char *>{"DisableFrameDelay = 0", "DisableFrameDelay = 1"},
                          {"NoSpriteLimits = 1", "NoSpriteLimits = 0"}}) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, strlen(from), to);
  }
  fs::path p = dir / "fast.ini";
  std::ofstream(p) << text;
  return p;
}

const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

std::vector<std::string> With(std::vector<std::string> env, const std::vector<std::string> &more) {
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// The CRC register the presentation log keeps (crc32_update from 0, no
// final inversion) and the standard CRC-32 snes_run prints differ, for
// pictures of one size, by a constant: the standard CRC-32 of an all-zero
// picture.
uint32_t LogCrcOffset() {
  static const std::vector<uint8_t> zeros(kPictureBytes, 0);
  return crc32_compute(zeros.data(), zeros.size());
}

// "frame N ... picture_crc32 X" lines of snes_run: frame -> standard CRC-32.
std::map<unsigned, uint32_t> SnesRunPictureCrcs(const fs::path &dir, const std::string &rom, int frames) {
  ChildResult r = RunChild(dir, {HOSTMAIN_SNES_RUN, rom, "--frames", std::to_string(frames)}, {});
  EXPECT_EQ(r.code, 0) << r.err;
  std::map<unsigned, uint32_t> crcs;
  std::stringstream ss(r.out);
  std::string line;
  while (std::getline(ss, line)) {
    unsigned frame = 0, crc = 0;
    size_t at = line.find("picture_crc32 ");
    if (line.rfind("frame ", 0) == 0 && at != std::string::npos &&
        sscanf(line.c_str(), "frame %u", &frame) == 1 && sscanf(line.c_str() + at, "picture_crc32 %x", &crc) == 1)
      crcs[frame] = crc;
  }
  return crcs;
}

// The headless draw of snes_run inside this process: the generic frame
// driver, no input, the line renderer into a 256 x 224 picture; the
// standard CRC-32 of every frame's picture.
std::vector<uint32_t> HeadlessPictureCrcs(const std::string &rom_path, int frames, bool host_timing) {
  std::string rom = ReadFile(rom_path);
  // A fresh machine as in a new process: the driver boots again and the
  // extended timing an earlier run turned on is off.
  RtlResetOnceReadSwitches();
  EXPECT_NE(boot_generic_driver("hostmain", reinterpret_cast<const uint8_t *>(rom.data()), rom.size()), nullptr);
  if (host_timing) RtlEnableExtendedFrameTiming();
  std::vector<uint32_t> pixels(kPictureBytes / 4);
  std::vector<uint32_t> crcs;
  if (!g_ppu) return crcs;
  PpuSetExtraSpace(g_ppu, 0);
  for (int f = 0; f < frames; ++f) {
    RtlRunFrame(0);
    PpuBeginDrawing(g_ppu, reinterpret_cast<uint8_t *>(pixels.data()), 256 * 4,
                    kPpuRenderFlagLineRenderer);
    g_rtl_game_info->draw_ppu_frame();
    crcs.push_back(crc32_compute(pixels.data(), kPictureBytes));
  }
  return crcs;
}

TEST(HostDemo, LogCrcIsStandardCrcWithAConstantOffset) {
  std::vector<uint8_t> picture(kPictureBytes);
  uint32_t x = 12345;
  for (auto &b : picture) b = (uint8_t)((x = x * 1103515245u + 12345u) >> 24);
  EXPECT_EQ(crc32_update(0, picture.data(), picture.size()),
            crc32_compute(picture.data(), picture.size()) ^ LogCrcOffset());
}

// The demo cartridge through the title executable under SDL's dummy video
// and disk audio drivers, driven by an input script.
TEST(HostDemo, ScriptRunThroughTitleExecutable) {
  fs::path d = DirWithProgram("demo_script", HOSTMAIN_BRASSWICK);
  fs::create_directories(d / "dumps");
  std::ofstream(d / "run.txt") << "wait 30\n"
                                  "press a 3\n"
                                  "wait 4\n"
                                  "until 0026 == 2 600\n"  // the demo's scene number
                                  "dump scene2\n"
                                  "wait 40\n"
                                  "dump final\n"
                                  "quit\n";
  ChildResult r = RunChild(d, {ProgramIn(d, HOSTMAIN_BRASSWICK), "--script", (d / "run.txt").string(), kDemoRom},
                           {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk",
                            "SDL_DISKAUDIOFILE=" + (d / "audio.raw").string(),
                            "VORNAK_DUMP_DIR=" + (d / "dumps").string()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("script: loaded 5 entries"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("until 00026 ok after"), std::string::npos) << r.out;
  unsigned f_scene = 0, f_final = 0, f_quit = 0;
  {
    size_t a = r.out.find("dump scene2 ok"), b = r.out.find("dump final ok"), c = r.out.find(" quit\n");
    ASSERT_NE(a, std::string::npos) << r.out;
    ASSERT_NE(b, std::string::npos) << r.out;
    ASSERT_NE(c, std::string::npos) << r.out;
    sscanf(r.out.c_str() + r.out.rfind("script f=", a), "script f=%u", &f_scene);
    sscanf(r.out.c_str() + r.out.rfind("script f=", b), "script f=%u", &f_final);
    sscanf(r.out.c_str() + r.out.rfind("script f=", c), "script f=%u", &f_quit);
  }
  // 30 idle frames, 3 with A, the pass that ends the press, 4 idle: the
  // `until` is first tested on frame 38.
  EXPECT_GE(f_scene, 38u);
  EXPECT_EQ(f_final, f_scene + 40);
  EXPECT_EQ(f_quit, f_final);
  EXPECT_NE(r.err.find("SDL init ok: video=dummy audio=disk"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("exit: script quit after " + std::to_string(f_quit) + " frames"), std::string::npos)
      << r.err;

  const struct { const char *suffix; uintmax_t size; } files[] = {
      {".wram.bin", 131072}, {".vram.bin", 65536}, {".cgram.bin", 512}, {".oam.bin", 544},
      {".fb.bgrx", 224 * 1024}, {".fb.bmp", 54 + 224 * 768},
  };
  for (const char *name : {"scene2", "final"}) {
    for (const auto &f : files) {
      fs::path p = d / "dumps" / (std::string(name) + f.suffix);
      ASSERT_TRUE(fs::exists(p)) << p;
      EXPECT_EQ(fs::file_size(p), f.size) << p;
    }
    for (const char *suffix : {".regs.json", ".ppuw.tsv", ".dma.tsv", ".info.json"})
      EXPECT_TRUE(fs::exists(d / "dumps" / (std::string(name) + suffix))) << name << suffix;
  }
  EXPECT_NE(ReadFile(d / "dumps" / "final.info.json").find("\"frame\": " + std::to_string(f_final) + ","),
            std::string::npos);
  // Work RAM at the two dumps: the scene number the `until` waited for, and
  // the demo's frame counter (one per NMI, one NMI per host frame) 40 apart.
  std::string w1 = ReadFile(d / "dumps" / "scene2.wram.bin"), w2 = ReadFile(d / "dumps" / "final.wram.bin");
  ASSERT_EQ(w1.size(), 131072u);
  ASSERT_EQ(w2.size(), 131072u);
  EXPECT_EQ((uint8_t)w1[0x26], 2);
  auto word = [](const std::string &w, size_t at) { return (unsigned)(uint8_t)w[at] | (unsigned)(uint8_t)w[at + 1] << 8; };
  EXPECT_EQ((word(w2, 0x20) - word(w1, 0x20)) & 0xFFFF, 40u);
  // The picture in the dump is the demo scene, not a blank screen.
  std::string fb = ReadFile(d / "dumps" / "final.fb.bgrx");
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 4 <= fb.size(); i += 4) {
    uint32_t px;
    memcpy(&px, fb.data() + i, 4);
    colours.insert(px & 0xFFFFFF);
  }
  EXPECT_GE(colours.size(), 3u);

  // The disk audio file: 16-bit stereo at the configured 32000 Hz. Silence
  // while the output primes (it starts once more than 2135 frames are
  // buffered), then the demo's 500 Hz square tone.
  std::string raw = ReadFile(d / "audio.raw");
  ASSERT_GE(raw.size(), 4u * 32000 / 2) << "less than half a second of audio";
  const size_t frames = raw.size() / 4;
  auto left = [&](size_t i) {
    int16_t v;
    memcpy(&v, raw.data() + i * 4, 2);
    return v;
  };
  size_t first = 0;
  while (first < frames && left(first) == 0) ++first;
  ASSERT_LT(first, frames) << "no sound at all";
  EXPECT_GE(first, 2136u) << "sound before the output was primed";
  std::vector<int16_t> sound;
  for (size_t i = first; i < frames; ++i)
    if (int16_t v = left(i)) sound.push_back(v);
  ASSERT_GE(sound.size(), 16000u) << "less than half a second of tone";
  size_t rises = 0;
  for (size_t i = 1; i < sound.size(); ++i) rises += sound[i - 1] < 0 && sound[i] > 0;
  const double hz = (double)rises * 32000.0 / (double)sound.size();
  EXPECT_GT(hz, 450.0);
  EXPECT_LT(hz, 550.0);
}

// A ROM that cannot be loaded: the title executable names the file and the
// reason and ends with exit code 1; rom.cfg keeps the path of the last ROM
// that did load.
TEST(HostDemo, RomThatCannotLoadIsNamedWithItsReason) {
  fs::path d = DirWithProgram("rom_reasons", HOSTMAIN_BRASSWICK);
  const std::string exe = ProgramIn(d, HOSTMAIN_BRASSWICK);
  ChildResult good = RunChild(d, {exe, kDemoRom}, With(kHeadless, {"VORNAK_RUN_FRAMES=1"}));
  ASSERT_EQ(good.code, 0) << good.out << good.err;
  const std::string remembered = ReadFile(d / "rom.cfg");
  EXPECT_EQ(remembered, fs::absolute(kDemoRom).lexically_normal().string() + "\n");

  std::ofstream(d / "empty.sfc").close();
  std::ofstream(d / "tiny.sfc") << std::string(100, 'x');
  {
    std::ofstream big(d / "big.sfc", std::ios::binary);
    big.seekp(17 * 1024 * 1024 - 1);
    big.put('\0');
  }
  fs::create_directories(d / "folder.sfc");
  const struct {
    const char *file, *reason;
  } cases[] = {
      {"missing.sfc", "no such file"},
      {"empty.sfc", "empty file"},
      {"tiny.sfc", "too small to be a ROM"},
      {"big.sfc", "over 16 MiB"},
      {"folder.sfc", "a folder, not a file"},
  };
  for (const auto &c : cases) {
    const std::string path = (d / c.file).string();
    ChildResult r = RunChild(d, {exe, path}, With(kHeadless, {"VORNAK_RUN_FRAMES=1"}));
    EXPECT_EQ(r.code, 1) << c.file << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("Error: cannot load the ROM " + path + ": " + c.reason + "\n"), std::string::npos)
        << c.file << "\n" << r.err;
    EXPECT_EQ(ReadFile(d / "rom.cfg"), remembered) << c.file;
  }
}

// The build expects the ROM its code was generated from: the demo cartridge
// is recognised (no digest warning, the mods start) and remembered; another
// ROM still runs after the "Wrong ROM" warning, but is never remembered.
TEST(HostDemo, DemoRomIsRecognizedAndAnotherRomIsNotRemembered) {
  fs::path d = DirWithProgram("rom_identity", HOSTMAIN_BRASSWICK);
  const std::string exe = ProgramIn(d, HOSTMAIN_BRASSWICK);
  const std::vector<std::string> env = With(kHeadless, {"VORNAK_RUN_FRAMES=1"});
  ChildResult wrong = RunChild(d, {exe, kScrollRom}, env);
  ASSERT_EQ(wrong.code, 0) << wrong.err;
  EXPECT_NE(wrong.err.find("[Launcher] ROM SHA-256 mismatch.\n\nExpected:\n"), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("[Launcher] Warning: SHA-256 mismatch for '" + kScrollRom + "' - continuing anyway"),
            std::string::npos)
      << wrong.err;
  EXPECT_FALSE(fs::exists(d / "rom.cfg"));

  ChildResult demo = RunChild(d, {exe, kDemoRom}, env);
  ASSERT_EQ(demo.code, 0) << demo.err;
  EXPECT_EQ(demo.err.find("mismatch"), std::string::npos) << demo.err;
  EXPECT_EQ(demo.err.find("mods: unavailable"), std::string::npos) << demo.err;
  const std::string remembered = fs::absolute(kDemoRom).lexically_normal().string() + "\n";
  EXPECT_EQ(ReadFile(d / "rom.cfg"), remembered);

  ChildResult again = RunChild(d, {exe, kScrollRom}, env);
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(ReadFile(d / "rom.cfg"), remembered) << "a wrong dump replaced the remembered ROM";
}

// Line `frame` of a state trace without its frame number: the work-RAM CRC
// and the CPU registers after that frame.
std::string TraceAfterFrame(const fs::path &trace, unsigned frame) {
  std::stringstream ss(ReadFile(trace));
  std::string line;
  for (unsigned n = 1; std::getline(ss, line); ++n)
    if (n == frame) return line.substr(line.find(','));
  return "";
}

uint32_t PresentedCrc(const fs::path &log, unsigned frame) {
  for (auto [f, crc] : hostmain::ReadPresentLog(log))
    if (f == frame) return crc;
  return 0;
}

// A state saved at frame 200 (the autosave slot written at exit) and loaded
// before the first frame of a new start continues the game: the new start's
// first frame has frame 201's work RAM, registers and picture of a run that
// never stopped. The same through the resume file and through Autosave; a
// resume file that fails to load stays on disk.
TEST(HostDemo, StateLoadedAtStartResumesTheGame) {
  auto config = [](const fs::path &dir, bool autosave) {
    fs::path p = WriteFastConfig(dir);
    if (autosave) std::ofstream(p, std::ios::app) << "\n[General]\nAutosave = 1\n";
    return p;
  };
  auto run = [&](const fs::path &dir, bool autosave, int frames, std::vector<std::string> extra_args) {
    std::vector<std::string> argv = {ProgramIn(dir, HOSTMAIN_BRASSWICK), "--config", config(dir, autosave).string()};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    argv.push_back(kDemoRom);
    fs::remove(dir / "trace.csv");
    fs::remove(dir / "present.csv");
    ChildResult r = RunChild(dir, argv,
                             With(kHeadless, {"VORNAK_RUN_FRAMES=" + std::to_string(frames),
                                              "VORNAK_STATE_TRACE=" + (dir / "trace.csv").string(),
                                              "VORNAK_PRESENT_LOG=" + (dir / "present.csv").string()}));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    return r;
  };
  fs::path whole = DirWithProgram("resume_whole", HOSTMAIN_BRASSWICK);
  run(whole, true, 201, {});
  const std::string want_state = TraceAfterFrame(whole / "trace.csv", 201);
  const uint32_t want_picture = PresentedCrc(whole / "present.csv", 201);
  ASSERT_FALSE(want_state.empty());
  ASSERT_NE(want_picture, 0u);
  EXPECT_NE(want_state, TraceAfterFrame(whole / "trace.csv", 1));

  fs::path d = DirWithProgram("resume", HOSTMAIN_BRASSWICK);
  run(d, true, 200, {});  // the autosave slot at exit holds frame 200
  const fs::path slot = d / "saves" / "save0.sav";
  ASSERT_TRUE(fs::exists(slot));
  fs::copy_file(slot, d / "resume.sav");
  fs::copy_file(slot, d / "frame200.sav");

  ChildResult resumed = run(d, false, 1, {"--resume-state", (d / "resume.sav").string()});
  EXPECT_NE(resumed.err.find("resume state " + (d / "resume.sav").string() + ": loaded"), std::string::npos)
      << resumed.err;
  EXPECT_FALSE(fs::exists(d / "resume.sav"));
  EXPECT_EQ(TraceAfterFrame(d / "trace.csv", 1), want_state);
  EXPECT_EQ(PresentedCrc(d / "present.csv", 1), want_picture);

  run(d, true, 1, {});  // Autosave loads the slot before the first frame
  EXPECT_EQ(TraceAfterFrame(d / "trace.csv", 1), want_state);
  EXPECT_EQ(PresentedCrc(d / "present.csv", 1), want_picture);

  // A load in the middle of a run (the script's `loadstate`) continues from
  // the saved frame as well (the autosave run above saved over the slot).
  fs::copy_file(d / "frame200.sav", slot, fs::copy_options::overwrite_existing);
  std::ofstream(d / "load.txt") << "wait 30\nloadstate 0\nwait 3\nquit\n";
  run(d, false, 100, {"--script", (d / "load.txt").string()});
  {
    bool found = false;
    for (unsigned f = 1; f <= 40 && !found; ++f) found = TraceAfterFrame(d / "trace.csv", f) == want_state;
    EXPECT_TRUE(found) << ReadFile(d / "trace.csv");
    bool shown = false;
    for (auto [f, crc] : hostmain::ReadPresentLog(d / "present.csv")) shown = shown || crc == want_picture;
    EXPECT_TRUE(shown);
  }

  // A cut-off resume file fails to load, is kept, and the game boots.
  const std::string image = ReadFile(d / "frame200.sav");
  std::ofstream(d / "cut.sav", std::ios::binary) << image.substr(0, image.size() - 100);
  ChildResult failed = run(d, false, 1, {"--resume-state", (d / "cut.sav").string()});
  EXPECT_NE(failed.err.find("resume state " + (d / "cut.sav").string() + ": FAILED to load (kept)"),
            std::string::npos) << failed.err;
  EXPECT_TRUE(fs::exists(d / "cut.sav"));
  EXPECT_EQ(TraceAfterFrame(d / "trace.csv", 1), TraceAfterFrame(whole / "trace.csv", 1));
}

// A console reset in the running host boots the game again: for two seconds
// of emulated time after the reset the pictures are the ones of a fresh
// boot, frame for frame, and the game's picture appears among them. The
// title's own driver resets through the script's `reset`, the generic frame
// driver through the Reset hotkey's command path.
TEST(HostDemo, ResetShowsTheGameAsAtBoot) {
  // Two seconds at 60 frames per second, all of them before the reset too.
  constexpr unsigned kAfterBoot = 120, kResetAfter = kAfterBoot + 10;
  const std::string frames = "VORNAK_RUN_FRAMES=" + std::to_string(kResetAfter + kAfterBoot);
  struct Case {
    const char *program;
    std::vector<std::string> args, env;
  };
  fs::path script = hostmain::FreshDir("reset_script") / "reset.txt";
  std::ofstream(script) << "wait " << kResetAfter << "\nreset\nwait 100000\n";
  const Case cases[] = {
      {HOSTMAIN_BRASSWICK, {"--script", script.string()}, {}},
      {HOSTMAIN_RUNNER, {}, {"HOSTMAIN_COMMANDS=" + std::to_string(kResetAfter + 1) + ":" + std::to_string(kCmd_Reset)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    fs::path d = DirWithProgram("reset", c.program);
    std::vector<std::string> argv = {ProgramIn(d, c.program), "--config", WriteFastConfig(d).string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(kDemoRom);
    std::vector<std::string> env = With(kHeadless, {frames, "VORNAK_PRESENT_LOG=" + (d / "present.csv").string()});
    env.insert(env.end(), c.env.begin(), c.env.end());
    ChildResult r = RunChild(d, argv, env);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("console reset"), std::string::npos) << r.err;
    std::map<unsigned, uint32_t> crc;
    for (auto [f, c32] : hostmain::ReadPresentLog(d / "present.csv")) crc[f] = c32;
    unsigned pictures = 0;
    for (unsigned f = 1; f <= kAfterBoot; ++f) {
      ASSERT_TRUE(crc.count(f) && crc.count(kResetAfter + f)) << "frame " << f;
      EXPECT_EQ(crc[kResetAfter + f], crc[f]) << f << " frames after the reset";
      pictures += crc[kResetAfter + f] != 0;
    }
    EXPECT_GT(pictures, kAfterBoot / 2) << "the picture stays black after the reset";
  }
}

// The title's frame driver on a fixture that logs the auto-read pads once
// per NMI: the scripted presses arrive on exactly the scripted frames.
TEST(HostDemo, TitleDriverSeesScriptedPad) {
  fs::path d = DirWithProgram("demo_pad", HOSTMAIN_BRASSWICK);
  fs::create_directories(d / "dumps");
  std::ofstream(d / "run.txt") << "wait 5\n"
                                  "press a 3\n"
                                  "wait 4\n"
                                  "press p2:b 2\n"
                                  "until 0012 == 1\n"
                                  "wait 10\n"
                                  "dump final\n"
                                  "quit\n";
  ChildResult r = RunChild(d, {ProgramIn(d, HOSTMAIN_BRASSWICK), "--script", (d / "run.txt").string(), kScrollRom},
                           With(kHeadless, {"VORNAK_DUMP_DIR=" + (d / "dumps").string()}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("script f=26 dump final ok"), std::string::npos) << r.out;
  std::string wram = ReadFile(d / "dumps" / "final.wram.bin");
  ASSERT_EQ(wram.size(), 131072u);
  auto word = [&](size_t off) { return (unsigned)(uint8_t)wram[off] | (unsigned)(uint8_t)wram[off + 1] << 8; };
  unsigned nmis = word(0x10) / 2;
  ASSERT_GE(nmis, 20u);
  std::string a_frames, b_frames;
  for (unsigned n = 0; n < nmis; ++n) {
    unsigned j1 = word(0x1000 + 2 * n), j2 = word(0x1800 + 2 * n);
    EXPECT_EQ(j1 & ~0x0080u, 0u) << "NMI " << n;
    EXPECT_EQ(j2 & ~0x8000u, 0u) << "NMI " << n;
    a_frames += (j1 & 0x0080) ? 'A' : '.';
    b_frames += (j2 & 0x8000) ? 'B' : '.';
  }
  // Host frames 6-8 carry A and 14-15 pad 2's B. The fixture's start-up
  // (its VRAM fill) spans the first two frames, which run no NMI; every later
  // frame starts with the NMI, which logs that frame's pad: frame f shows at
  // log entry f - 3.
  EXPECT_EQ(a_frames.substr(0, 11), std::string("...AAA.....")) << a_frames;
  EXPECT_EQ(a_frames.find('A', 6), std::string::npos) << a_frames;
  EXPECT_EQ(b_frames.substr(0, 14), std::string("...........BB.")) << b_frames;
  EXPECT_EQ(b_frames.find('B', 13), std::string::npos) << b_frames;
}

// The title executable's presented pictures against snes_run's, frame by
// frame, on a cartridge without raster interrupts, where the title's frame
// driver and the generic one draw alike.
TEST(HostDemo, PresentLogMatchesSnesRun) {
  constexpr int kFrames = 300;
  fs::path d = DirWithProgram("demo_present", HOSTMAIN_BRASSWICK);
  fs::path config = WriteFastConfig(d);
  ChildResult r = RunChild(d, {ProgramIn(d, HOSTMAIN_BRASSWICK), "--config", config.string(), kScrollRom},
                           With(kHeadless, {"VORNAK_RUN_FRAMES=" + std::to_string(kFrames),
                                            "VORNAK_PRESENT_LOG=" + (d / "present.csv").string()}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  auto log = hostmain::ReadPresentLog(d / "present.csv");
  std::map<unsigned, uint32_t> ref = SnesRunPictureCrcs(d, kScrollRom, kFrames);
  ASSERT_EQ(log.size(), (size_t)kFrames);
  ASSERT_EQ(ref.size(), (size_t)kFrames);
  std::set<uint32_t> distinct;
  for (unsigned i = 0; i < log.size(); ++i) {
    ASSERT_EQ(log[i].first, i + 1);
    EXPECT_EQ(log[i].second, ref[i + 1] ^ LogCrcOffset()) << "frame " << i + 1;
    distinct.insert(log[i].second);
  }
  EXPECT_GE(distinct.size(), 200u);  // the fixture scrolls: nearly every frame is new
}

// The demo cartridge raises its V-IRQ mid-picture, and the host always runs
// the machine with the extended APU frame timing while snes_run does not;
// the demo's frames around its scene changes differ between the two timing
// modes. The same headless draw is therefore run twice here: with
// snes_run's timing it must reproduce snes_run's checksums, and with the
// host's timing it must equal what the host presents when it runs the same
// generic frame driver (the fixture runner).
TEST(HostDemo, HeadlessDrawMatchesSnesRunOnDemo) {
  constexpr int kFrames = 300;
  fs::path d = hostmain::FreshDir("demo_headless");
  std::map<unsigned, uint32_t> ref = SnesRunPictureCrcs(d, kDemoRom, kFrames);
  std::vector<uint32_t> mine = HeadlessPictureCrcs(kDemoRom, kFrames, false);
  ASSERT_EQ(ref.size(), (size_t)kFrames);
  ASSERT_EQ(mine.size(), (size_t)kFrames);
  for (int f = 0; f < kFrames; ++f) EXPECT_EQ(mine[f], ref[f + 1]) << "frame " << f + 1;
}

TEST(HostDemo, HostPresentsTheHeadlessDrawOnDemo) {
  constexpr int kFrames = 300;
  fs::path d = DirWithProgram("demo_generic", HOSTMAIN_RUNNER);
  fs::path config = WriteFastConfig(d);
  ChildResult r = RunChild(d, {ProgramIn(d, HOSTMAIN_RUNNER), "--config", config.string(), kDemoRom},
                           With(kHeadless, {"VORNAK_RUN_FRAMES=" + std::to_string(kFrames),
                                            "VORNAK_PRESENT_LOG=" + (d / "present.csv").string()}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  auto log = hostmain::ReadPresentLog(d / "present.csv");
  std::vector<uint32_t> mine = HeadlessPictureCrcs(kDemoRom, kFrames, true);
  ASSERT_EQ(log.size(), (size_t)kFrames);
  ASSERT_EQ(mine.size(), (size_t)kFrames);
  std::set<uint32_t> distinct;
  for (int f = 0; f < kFrames; ++f) {
    ASSERT_EQ(log[f].first, (unsigned)f + 1);
    EXPECT_EQ(log[f].second, mine[f] ^ LogCrcOffset()) << "frame " << f + 1;
    distinct.insert(log[f].second);
  }
  EXPECT_GE(distinct.size(), 50u);
}

// The README's run command. Both runs share the settings beside the
// executable of the build, so they run one after the other in one test.
// Headless (no display): a fixed number of frames and a screenshot of the
// last one. With a display (Xvfb) it opens a real window on the demo; the
// program's screenshot after 120 frames is the picture the headless run of
// the title executable presents at frame 120. (With a display the command
// opens the launcher first; VORNAK_NO_LAUNCHER skips it here, and
// tests/handoff/readme_run_test.cpp goes through it to PLAY.)
TEST(HostWindow, RunCommandHeadlessThenInXvfbWindow) {
  {
    fs::path d = hostmain::FreshDir("run_headless");
    ChildResult r = RunChild(d, {VORNAK_SOURCE_DIR "/tools/run_demo.sh", VORNAK_BINARY_DIR},
                             {"VORNAK_RUN_FRAMES=30"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("no display; running 30 frames headless"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("SDL init ok: video=dummy"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 30 frames"), std::string::npos) << r.err;
    hostmain::Ppm shot;
    ASSERT_TRUE(hostmain::ReadPpm(d / "demo_screenshot.ppm", &shot));
    EXPECT_EQ(shot.width, 256);
    EXPECT_EQ(shot.height, 224);
  }

  if (hostmain::FindOnPath("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  const std::string xvfb_run = VORNAK_SOURCE_DIR "/tests/support/xvfb_run.sh";
  fs::path ref_dir = DirWithProgram("window_ref", HOSTMAIN_BRASSWICK);
  ChildResult ref = RunChild(ref_dir, {ProgramIn(ref_dir, HOSTMAIN_BRASSWICK), kDemoRom},
                             With(kHeadless, {"VORNAK_RUN_FRAMES=120", "VORNAK_SCREENSHOT=ref.ppm",
                                              "VORNAK_SCREENSHOT_FRAME=120"}));
  ASSERT_EQ(ref.code, 0) << ref.out << ref.err;

  fs::path d = hostmain::FreshDir("window");
  const fs::path shot_path = d / "window.ppm";
  // In the sanitizer build the leak check is off for this one run: the X11
  // and D-Bus client libraries SDL loads at run time keep a few small blocks
  // and are unloaded before the check runs, so their frames cannot be named
  // in a suppression list. Every headless run above keeps the check. SDL's
  // dummy audio driver stands in for a sound device, which the machine may
  // lack: without one the game says so on screen, over the picture compared.
  ChildResult r = RunChild(
      d, {xvfb_run, "-s", "-screen 0 1280x1024x24", VORNAK_SOURCE_DIR "/tools/run_demo.sh", VORNAK_BINARY_DIR},
      {"VORNAK_RUN_FRAMES=120", "VORNAK_SCREENSHOT=" + shot_path.string(), "VORNAK_SCREENSHOT_FRAME=120",
       "VORNAK_NO_LAUNCHER=1", "ASAN_OPTIONS=detect_leaks=0", "SDL_AUDIODRIVER=dummy"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("no display"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("SDL init ok: video=x11"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("window created: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("screenshot: wrote " + shot_path.string() + " (256x224) at frame 120"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 120 frames"), std::string::npos) << r.err;

  hostmain::Ppm win, want;
  ASSERT_TRUE(hostmain::ReadPpm(shot_path, &win));
  ASSERT_TRUE(hostmain::ReadPpm(ref_dir / "ref.ppm", &want));
  ASSERT_EQ(win.width, 256);
  ASSERT_EQ(win.height, 224);
  ASSERT_EQ(want.width, 256);
  ASSERT_EQ(want.height, 224);
  // The demo scene at a few places: corners, centre and both sides of the
  // raster splits; the pixels must be the headless run's and not all alike.
  std::set<std::string> seen;
  for (auto [x, y] : {std::pair<int, int>{0, 0}, {255, 0}, {128, 112}, {37, 60}, {200, 150}, {10, 223}, {250, 200}}) {
    size_t at = ((size_t)y * 256 + x) * 3;
    EXPECT_EQ(win.rgb.substr(at, 3), want.rgb.substr(at, 3)) << "pixel " << x << "," << y;
    seen.insert(win.rgb.substr(at, 3));
  }
  EXPECT_GE(seen.size(), 2u);
  EXPECT_TRUE(win.rgb == want.rgb) << "the window's picture differs from the headless one";
}

}  // namespace
