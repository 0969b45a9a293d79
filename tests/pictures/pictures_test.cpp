// Pictures and sound end to end: fixture ROMs run through SnesInit and the
// generic frame driver (run and draw halves) with a bound 256x224 picture,
// checked at chosen pixels; the tone ROM's upload and its sound through
// snes_run --wav; the router's upload shortcut against the byte-by-byte one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "ppu/ppu.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/program_module.h"
#include "runtime/register_router.h"
#include "snes/apu.h"
#include "snes/snes.h"
#include "snes/spc.h"
#include "support/generic_boot.h"
#include "support/test_files.h"

extern char **environ;

namespace {

constexpr int kW = 256;
constexpr int kH = 224;

std::vector<uint8_t> read_file(const std::string &path) { return test_read_file(path); }

// A machine over the named fixture ROM with the generic driver registered
// and booting, and a picture bound for every frame.
struct Machine {
  std::vector<uint8_t> rom;
  std::vector<uint32_t> pixels = std::vector<uint32_t>((size_t)kW * kH, 0);

  explicit Machine(const std::string &name) {
    rom = read_file(std::string(VORNAK_ROM_DIR) + "/" + name + ".sfc");
    EXPECT_FALSE(rom.empty()) << name;
    memset(g_ram, 0, kWramSize);
    EXPECT_NE(boot_generic_driver("pictures", rom), nullptr) << name;
    if (g_ppu) PpuSetExtraSpace(g_ppu, 0);
  }

  // flags 0 draws with the reference per-pixel renderer.
  void frames(int n, uint32_t flags = kPpuRenderFlagLineRenderer) {
    for (int k = 0; k < n; k++) {
      RtlRunFrame(0);
      ASSERT_NE(g_ppu, nullptr);
      PpuBeginDrawing(g_ppu, reinterpret_cast<uint8_t *>(pixels.data()), kW * 4, flags);
      g_rtl_game_info->draw_ppu_frame();
    }
  }

  uint32_t at(int x, int y) const { return pixels[(size_t)y * kW + x] & 0xFFFFFF; }
};

struct Probe {
  int x, y;
  uint32_t rgb;
};

struct PictureCase {
  const char *rom;
  int frames;
  std::vector<Probe> probes;
};

// e(v) = (v << 3) | (v >> 2): a 5-bit component at full brightness.
constexpr uint32_t e5(uint32_t v) { return (v << 3) | (v >> 2); }
constexpr uint32_t rgb5(uint32_t r, uint32_t g, uint32_t b) {
  return e5(r) << 16 | e5(g) << 8 | e5(b);
}

}  // namespace

// Probes sit in the middle of tiles and bands, so they do not depend on the
// one-line offset between the PPU line and the output row.
TEST(Pictures, KnownAnswerScenes) {
  const uint32_t grey = rgb5(10, 10, 10);
  std::vector<PictureCase> cases = {
      // BG1 in front of BG2, backdrop elsewhere.
      {"pictures_mode1", 3, {{28, 20, rgb5(31, 0, 0)}, {36, 20, rgb5(0, 31, 0)}, {100, 100, rgb5(0, 0, 31)}}},
      // 90-degree rotation: world X follows the screen row.
      {"pictures_mode7",
       8,
       {{200, 50, rgb5(0, 31, 0)}, {20, 50, rgb5(0, 31, 0)}, {50, 180, rgb5(31, 0, 0)}, {220, 200, rgb5(31, 0, 0)}}},
      // BG1 masked by window 2 (32-95), fixed red added inside window 1 (64-191) to the backdrop.
      {"pictures_window",
       3,
       {{10, 100, rgb5(0, 31, 0)},
        {40, 100, grey},
        {80, 100, 0xFF0000 | (grey & 0xFFFF)},
        {150, 100, rgb5(0, 31, 0)},
        {200, 100, rgb5(0, 31, 0)}}},
      // HDMA: eight bands of 28 lines, red 0, 4, ... 28.
      {"pictures_hdma",
       3,
       {{5, 14, 0},
        {5, 42, rgb5(4, 0, 0)},
        {100, 70, rgb5(8, 0, 0)},
        {5, 98, rgb5(12, 0, 0)},
        {5, 126, rgb5(16, 0, 0)},
        {250, 154, rgb5(20, 0, 0)},
        {5, 182, rgb5(24, 0, 0)},
        {5, 210, rgb5(28, 0, 0)}}},
      // 32 of 34 sprites on the row; sprites 32 and 33 (X 224, 231) dropped.
      {"pictures_sprites",
       3,
       {{3, 104, rgb5(31, 31, 0)},
        {100, 104, rgb5(31, 31, 0)},
        {222, 104, rgb5(31, 31, 0)},
        {228, 104, 0},
        {234, 104, 0},
        {100, 50, 0}}},
  };
  for (const PictureCase &c : cases) {
    SCOPED_TRACE(c.rom);
    Machine m(c.rom);
    m.frames(c.frames);
    for (const Probe &p : c.probes)
      EXPECT_EQ(m.at(p.x, p.y), p.rgb) << "pixel " << p.x << "," << p.y;
  }
}

TEST(Pictures, SpriteRangeOverFlagReachesTheGuest) {
  Machine m("pictures_sprites");
  m.frames(3);
  EXPECT_EQ(ppu_read(g_ppu, 0x213E) & 0x40, 0x40);
  // The NMI handler copied $213E after the previous frame's picture.
  EXPECT_EQ(g_ram[0x0310] & 0x40, 0x40);
  EXPECT_EQ(g_ram[0x0310] & 0x80, 0);  // 32 tiles: no time over
}

// NMI counts frames; the V-IRQ handler (VTIME 100) dims the picture, which
// the draw pass replays after line 100's HDMA step and before the line is
// drawn: PPU line 100 is output row 99.
TEST(Pictures, NmiCountsFramesAndVirqChangesThePictureFromItsLine) {
  Machine m("pictures_irq");
  const int n = 10;
  m.frames(n);
  EXPECT_EQ(g_ram[0x0300] | g_ram[0x0301] << 8, n);  // the boot frame's vblank has its NMI too
  const uint32_t bright = 0xFFFFFF;
  const uint32_t dim = (255 * (5 + 1) / 16) * 0x010101u;
  for (int y = 0; y < 99; y++) ASSERT_EQ(m.at(17, y), bright) << "row " << y;
  for (int y = 99; y < kH; y++) ASSERT_EQ(m.at(17, y), dim) << "row " << y;
  // VTIME beyond the picture: no replay in the draw pass, full brightness.
  g_snes->vtime = 240;
  m.frames(2);
  EXPECT_EQ(m.at(17, 200), bright);
}

#ifdef VORNAK_SNES_RUN
namespace {

// Runs snes_run with `args`; its standard output goes to `out` (or nowhere).
int run_snes_run(const std::vector<std::string> &args, const std::string &out = "/dev/null") {
  std::vector<char *> argv;
  std::string exe = VORNAK_SNES_RUN;
  argv.push_back(exe.data());
  std::vector<std::string> copy = args;
  for (std::string &a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pixels (0x00RRGGBB) of a `width` x 224 binary PPM; empty when the
// file is missing or of another shape.
std::vector<uint32_t> read_ppm(const std::string &path, int width = kW) {
  std::vector<uint8_t> d = read_file(path);
  const std::string head = "P6\n" + std::to_string(width) + " 224\n255\n";
  if (d.size() != head.size() + (size_t)width * kH * 3 || memcmp(d.data(), head.data(), head.size()) != 0) return {};
  std::vector<uint32_t> px((size_t)width * kH);
  for (size_t k = 0; k < px.size(); k++) {
    const uint8_t *p = &d[head.size() + k * 3];
    px[k] = (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
  }
  return px;
}

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

}  // namespace

// The tone ROM uploads its sound program byte by byte through the ports; the
// S-DSP output in snes_run's WAV holds a tone of 1000 Hz (one 16-sample BRR
// period at pitch $0800 = 32 output samples at 32000 Hz).
TEST(Sound, UploadedToneHasItsProgrammedPitch) {
  const std::string wav = std::string(VORNAK_BINARY_DIR) + "/pictures_tone.wav";
  remove(wav.c_str());
  ASSERT_EQ(run_snes_run({std::string(VORNAK_ROM_DIR) + "/pictures_tone.sfc", "--frames", "90", "--wav", wav}), 0);
  std::vector<uint8_t> d = read_file(wav);
  ASSERT_GE(d.size(), 44u);
  EXPECT_EQ(memcmp(d.data(), "RIFF", 4), 0);
  EXPECT_EQ(memcmp(d.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(le16(&d[20]), 1);       // PCM
  EXPECT_EQ(le16(&d[22]), 2);       // stereo
  EXPECT_EQ(le32(&d[24]), 32040u);  // frames per second
  EXPECT_EQ(le16(&d[34]), 16);
  EXPECT_EQ(memcmp(d.data() + 36, "data", 4), 0);
  const uint32_t bytes = le32(&d[40]);
  ASSERT_EQ(bytes, d.size() - 44);
  const size_t frames = bytes / 4;
  EXPECT_GE(frames, 534u * 89);  // the whole run
  // Skip the upload and key-on; count sign changes of the left channel.
  const size_t start = 534 * 20;
  ASSERT_GT(frames, start + 32040 / 2);
  int crossings = 0, peak = 0;
  int prev = (int16_t)le16(&d[44 + start * 4]);
  for (size_t k = start + 1; k < frames; k++) {
    const int l = (int16_t)le16(&d[44 + k * 4]);
    const int r = (int16_t)le16(&d[44 + k * 4 + 2]);
    EXPECT_EQ(l, r) << k;  // centred voice
    if (l == r && std::abs(l) > peak) peak = std::abs(l);
    if ((l < 0) != (prev < 0)) crossings++;
    prev = l;
    if (l != r) break;
  }
  EXPECT_GT(peak, 4000);
  const double seconds = (double)(frames - start) / 32000.0;
  const double hz = crossings / 2.0 / seconds;
  EXPECT_NEAR(hz, 1000.0, 10.0);
}

// --ppm holds the last frame's picture, and the per-frame line's picture
// CRC-32 is the CRC of exactly those pixels (0x00RRGGBB, little-endian).
TEST(SnesRun, PpmAndPictureCrcOfTheLastFrame) {
  const std::string dir = VORNAK_BINARY_DIR;
  const std::string ppm = dir + "/pictures_mode1.ppm", txt = dir + "/pictures_mode1.txt";
  ASSERT_EQ(run_snes_run({std::string(VORNAK_ROM_DIR) + "/pictures_mode1.sfc", "--frames", "3", "--ppm", ppm}, txt), 0);
  std::vector<uint32_t> px = read_ppm(ppm);
  ASSERT_EQ(px.size(), (size_t)kW * kH);
  EXPECT_EQ(px[20 * kW + 28], rgb5(31, 0, 0));
  EXPECT_EQ(px[100 * kW + 100], rgb5(0, 0, 31));
  std::vector<uint8_t> lines = read_file(txt);
  std::string text(lines.begin(), lines.end());
  const size_t last = text.rfind("frame 3 ");
  ASSERT_NE(last, std::string::npos) << text;
  const size_t at = text.find("picture_crc32 ", last);
  ASSERT_NE(at, std::string::npos) << text;
  const uint32_t printed = (uint32_t)strtoul(text.c_str() + at + 14, nullptr, 16);
  EXPECT_EQ(printed, crc32_compute(px.data(), px.size() * 4));
}

// snes_run --width 384: 64 widescreen columns per side. The 64-column BG1
// map continues into both margins with the map columns the scroll gives, the
// window 0-255 hides BG2 in the margins too, and the sprite at X 300 lands in
// the right margin. Width 256 is the run without the option.
TEST(SnesRun, WidthDrawsTheMarginsOfAMode1Scene) {
  const std::string dir = VORNAK_BINARY_DIR, rom = std::string(VORNAK_ROM_DIR) + "/pictures_wide.sfc";
  const std::string ppm = dir + "/pictures_wide.ppm";
  remove(ppm.c_str());
  ASSERT_EQ(run_snes_run({rom, "--frames", "3", "--ppm", ppm, "--width", "384"}), 0);
  constexpr int kWide = 384, kExtra = 64;
  std::vector<uint32_t> px = read_ppm(ppm, kWide);
  ASSERT_EQ(px.size(), (size_t)kWide * kH);
  auto bg1 = [](int x) {
    const int mapCol = (((40 + x) & 511) >> 3) & 63;
    return rgb5(4 * (1 + mapCol % 7), 0, 0);
  };
  for (int row : {10, 180})
    for (int x : {-64, -41, -1, 0, 100, 255, 256, 290, 319}) {
      SCOPED_TRACE("row " + std::to_string(row) + " x " + std::to_string(x));
      EXPECT_EQ(px[(size_t)row * kWide + x + kExtra], bg1(x));
    }
  const uint32_t yellow = rgb5(31, 31, 0);
  EXPECT_EQ(px[53 * kWide + 364], yellow);
  EXPECT_EQ(px[53 * kWide + 371], yellow);
  EXPECT_NE(px[53 * kWide + 363], yellow);
  EXPECT_NE(px[53 * kWide + 372], yellow);

  const std::string plain = dir + "/pictures_wide_plain.txt", w256 = dir + "/pictures_wide_256.txt";
  ASSERT_EQ(run_snes_run({rom, "--frames", "3"}, plain), 0);
  ASSERT_EQ(run_snes_run({rom, "--frames", "3", "--width", "256"}, w256), 0);
  EXPECT_EQ(read_file(plain), read_file(w256));
  for (const char *bad : {"255", "257", "802", "1000", "x384", ""})
    EXPECT_EQ(run_snes_run({rom, "--frames", "1", "--width", bad}), 2) << bad;
}

// Modes 4, 5 and 6, pseudo-hires and interlace through snes_run --ppm: known colours at
// chosen pixels, and the whole picture equal to the reference renderer's
// for the same frames. Hi-res frames come out 256 wide, each pixel the
// average of its two half-columns (sub screen left, main screen right).
TEST(SnesRun, Modes456AndInterlaceAgreeWithTheReferenceRenderer) {
  const uint32_t red = rgb5(31, 0, 0), green = rgb5(0, 31, 0), blue = rgb5(0, 0, 31);
  const uint32_t redBlue = 0x7F007F;  // red and blue half-columns blended
  const std::vector<PictureCase> cases = {
      // 8 bpp BG1 over 2 bpp BG2; the offset entry brings BG1 to columns 192-199.
      {"pictures_mode4", 8, {{4, 50, red}, {100, 50, red}, {150, 50, green}, {195, 50, red}, {210, 50, green}}},
      {"pictures_mode5", 8, {{0, 30, redBlue}, {50, 100, redBlue}, {127, 200, redBlue}, {128, 100, green}, {255, 5, green}}},
      // The vertical offset entry swaps the colours in columns 80-87.
      {"pictures_mode6", 8, {{60, 20, red}, {84, 20, green}, {60, 150, green}, {84, 150, red}, {88, 20, red}}},
      // Field 1 after an odd number of frames: the odd lines of the field pair,
      // so the odd tile rows (blue) on every row; field 0 the even ones (red).
      {"pictures_interlace", 7, {{10, 20, blue}, {10, 21, blue}, {200, 100, blue}}},
      {"pictures_interlace", 8, {{10, 20, red}, {10, 21, red}, {200, 100, red}}},
      // Pseudo-hires: red main-screen half-columns left of 128, blue sub-screen ones everywhere.
      {"pictures_pseudohires", 4, {{5, 30, redBlue}, {127, 200, redBlue}, {128, 100, 0x00007F}, {255, 5, 0x00007F}}},
  };
  for (const PictureCase &c : cases) {
    SCOPED_TRACE(std::string(c.rom) + " after " + std::to_string(c.frames) + " frames");
    const std::string ppm = std::string(VORNAK_BINARY_DIR) + "/" + c.rom + ".ppm";
    remove(ppm.c_str());
    ASSERT_EQ(run_snes_run({std::string(VORNAK_ROM_DIR) + "/" + c.rom + ".sfc", "--frames",
                            std::to_string(c.frames), "--ppm", ppm}),
              0);
    std::vector<uint32_t> px = read_ppm(ppm);
    ASSERT_EQ(px.size(), (size_t)kW * kH);
    for (const Probe &p : c.probes) EXPECT_EQ(px[(size_t)p.y * kW + p.x], p.rgb) << "pixel " << p.x << "," << p.y;
    Machine m(c.rom);
    m.frames(c.frames, 0);
    int differ = 0;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++)
        if (m.at(x, y) != px[(size_t)y * kW + x] && differ++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " snes_run " << px[(size_t)y * kW + x]
                        << " reference " << m.at(x, y);
    EXPECT_EQ(differ, 0);
  }
}

// Every frame the line renderer draws of the hi-res, pseudo-hires, interlace
// and offset-per-tile fixtures equals the reference renderer's frame: the
// fixtures run twice, once through each renderer (the renderer changes no
// guest-visible state).
TEST(Pictures, HiresInterlaceAndOffsetFramesMatchTheReferenceRenderer) {
  const int kFrames = 10;
  for (const char *rom :
       {"pictures_mode4", "pictures_mode5", "pictures_mode6", "pictures_interlace", "pictures_pseudohires"}) {
    SCOPED_TRACE(rom);
    std::vector<std::vector<uint32_t>> lineFrames;
    {
      Machine m(rom);
      for (int f = 0; f < kFrames; f++) {
        m.frames(1);
        lineFrames.push_back(m.pixels);
      }
    }
    Machine m(rom);
    for (int f = 0; f < kFrames && !HasFailure(); f++) {
      m.frames(1, 0);
      for (int i = 0; i < kW * kH; i++)
        if ((lineFrames[f][i] & 0xFFFFFF) != (m.pixels[i] & 0xFFFFFF)) {
          ADD_FAILURE() << "frame " << f + 1 << " pixel " << i % kW << "," << i / kW << std::hex << " line renderer "
                        << lineFrames[f][i] << " reference " << m.pixels[i];
          break;
        }
    }
  }
}

// A target that cannot be replaced (a directory) fails the run and leaves
// no temporary file behind.
TEST(SnesRun, UnwritableWavFailsCleanly) {
  const std::string dir = std::string(VORNAK_BINARY_DIR) + "/pictures_wav_is_a_dir";
  mkdir(dir.c_str(), 0755);
  EXPECT_EQ(run_snes_run({std::string(VORNAK_ROM_DIR) + "/pictures_tone.sfc", "--frames", "2", "--wav", dir}), 1);
  struct stat st;
  EXPECT_NE(stat((dir + ".tmp").c_str(), &st), 0);
  EXPECT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}
#endif

// The router's upload shortcut copies the same stream into audio RAM in one
// step; afterwards the SPC700 runs the same program to the same place.
TEST(Sound, UploadShortcutMatchesTheByteByByteUpload) {
  uint8_t aram[0x200];
  uint16_t pc_bytes;
  uint32_t stream;
  {
    Machine m("pictures_tone");
    m.frames(20);
    stream = g_ram[0] | g_ram[1] << 8 | (uint32_t)g_ram[2] << 16;
    ASSERT_NE(stream, 0u);
    memcpy(aram, &g_snes->apu->ram[0x200], sizeof aram);
    pc_bytes = g_snes->apu->spc->pc;
    EXPECT_EQ(aram[0], 0x8F);  // the program arrived
    EXPECT_EQ(g_snes->apu->ram[0x310], 0xC3);
  }
  Machine m("pictures_tone");
  g_cpu.D = 0;
  g_ram[0] = (uint8_t)stream;
  g_ram[1] = (uint8_t)(stream >> 8);
  g_ram[2] = (uint8_t)(stream >> 16);
  ASSERT_EQ(RtlHandleSpcUpload(&g_cpu), 1);
  Apu *apu = g_snes->apu;
  EXPECT_EQ(apu->spc->pc, 0x0200);  // the stream's entry
  for (int k = 0; k < 20000; k++) apu_cycle(apu);
  EXPECT_EQ(memcmp(aram, &apu->ram[0x200], sizeof aram), 0);
  EXPECT_EQ(apu->spc->pc, pc_bytes);
  EXPECT_EQ(pc_bytes, 0x0200 + 18 * 6);  // parked on the closing BRA
}
