// snes_run: loads a ROM, runs N guest frames headless through the generic
// frame driver (interpreter only; both its run and its draw half) and prints,
// per frame, the frame number, the CRC-32 of work RAM, the CPU registers and
// the CRC-32 of the frame's picture (256x224, or W x 224 with --width).
//
//   snes_run ROM --frames N [--wram FILE] [--ppm FILE] [--wav FILE] [--width W]
//
// --width W (256 to 800, even) draws (W - 256) / 2 widescreen columns on each
// side of the picture; the PPM and the picture CRC then cover W columns.
//
// --wram writes the final 128 KiB of work RAM to FILE, --ppm the picture of
// the last frame as a binary PPM, --wav the S-DSP output of the whole run as
// a 16-bit stereo WAV at 32040 Hz. Every file is written to FILE.tmp and
// renamed over FILE. Hi-res lines (modes 5 and 6, pseudo-hires) come out
// 256 columns wide too: the PPU blends each pair of half-columns into one
// pixel, and an interlaced frame shows the lines of its own field.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/apu_lock.h"
#include "host/crc32.h"
#include "ppu/ppu.h"
#include "runtime/util.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/program_module.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cx4.h"
#include "snes/dsp.h"
#include "snes/dsp1.h"
#include "snes/msu1.h"
#include "snes/sa1.h"
#include "snes/snes.h"
#include "snes/superfx.h"

namespace {

constexpr uint64_t kMaxRomBytes = 16u * 1024 * 1024 + 512;  // largest image plus a copier header
constexpr long kMaxFrames = 100000000;
constexpr int kPicWidth = 256;
constexpr int kMaxPicWidth = 800;
constexpr int kPicHeight = 224;
constexpr uint32_t kWavRate = 32040;
// A WAV data chunk is limited to 32 bits of bytes; longer runs are cut.
constexpr uint64_t kMaxWavFrames = (0xFFFFFFFFull - 36) / 4;

int usage(const char *msg) {
  fprintf(stderr,
          "[snes_run] %s (usage: snes_run ROM --frames N [--wram FILE] [--ppm FILE] [--wav FILE] "
          "[--width W])\n",
          msg);
  return 2;
}

bool read_rom(const char *path, std::vector<uint8_t> *out) {
  struct stat st;
  if (stat(path, &st) != 0) {
    fprintf(stderr, "[snes_run] cannot open ROM %s: %s\n", path, strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    fprintf(stderr, "[snes_run] ROM %s is not a regular file\n", path);
    return false;
  }
  if (st.st_size <= 0 || (uint64_t)st.st_size > kMaxRomBytes) {
    fprintf(stderr, "[snes_run] ROM %s has an unusable size (%lld bytes)\n", path,
            (long long)st.st_size);
    return false;
  }
  FILE *f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "[snes_run] cannot open ROM %s: %s\n", path, strerror(errno));
    return false;
  }
  out->resize((size_t)st.st_size);
  size_t n = fread(out->data(), 1, out->size(), f);
  fclose(f);
  if (n != out->size()) {
    fprintf(stderr, "[snes_run] cannot read ROM %s\n", path);
    return false;
  }
  return true;
}

// Writes the bytes to path through a temporary file and a rename.
bool write_file(const char *path, const void *data, size_t size) {
  if (WriteFileAtomic(path, data, size, false)) return true;
  fprintf(stderr, "[snes_run] cannot write %s\n", path);
  return false;
}

bool write_wram(const char *path) { return write_file(path, g_ram, kWramSize); }

bool write_ppm(const char *path, const std::vector<uint32_t> &pixels, int width) {
  char head[32];
  int n = snprintf(head, sizeof head, "P6\n%d %d\n255\n", width, kPicHeight);
  std::vector<uint8_t> out(head, head + n);
  out.reserve(out.size() + (size_t)width * kPicHeight * 3);
  for (uint32_t p : pixels) {
    out.push_back((uint8_t)(p >> 16));
    out.push_back((uint8_t)(p >> 8));
    out.push_back((uint8_t)p);
  }
  return write_file(path, out.data(), out.size());
}

void put_le(std::vector<uint8_t> &out, uint32_t v, int bytes) {
  for (int k = 0; k < bytes; k++) out.push_back((uint8_t)(v >> (8 * k)));
}

// `samples` holds interleaved left/right pairs.
bool write_wav(const char *path, const std::vector<int16_t> &samples) {
  const uint32_t data_bytes = (uint32_t)(samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + data_bytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put_le(out, 36 + data_bytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, 2, 2);  // stereo
  put_le(out, kWavRate, 4);
  put_le(out, kWavRate * 4, 4);
  put_le(out, 4, 2);  // bytes per frame
  put_le(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_le(out, data_bytes, 4);
  for (int16_t v : samples) put_le(out, (uint16_t)v, 2);
  return write_file(path, out.data(), out.size());
}

// Moves everything the S-DSP produced since the last call into `out`.
void drain_dsp(std::vector<int16_t> *out) {
  Dsp *dsp = g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
  if (!dsp) return;
  RtlApuLock();
  const uint32_t n = dsp_available(dsp);
  for (uint32_t k = 0; k < n; k++) {
    int16_t l = 0, r = 0;
    dsp_peek(dsp, k, &l, &r);
    if (out->size() / 2 < kMaxWavFrames) {
      out->push_back(l);
      out->push_back(r);
    }
  }
  dsp_advance(dsp, n);
  RtlApuUnlock();
}

uint8_t packed_p(const CpuState &c) {
  return (uint8_t)((c.n ? 0x80 : 0) | (c.v ? 0x40 : 0) | (c.m ? 0x20 : 0) | (c.x ? 0x10 : 0) |
                   (c.d ? 0x08 : 0) | (c.i ? 0x04 : 0) | (c.z ? 0x02 : 0) | (c.c ? 0x01 : 0));
}

// One line on the cartridge's coprocessor after the frame lines.
void print_coprocessor_summary() {
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart) return;
  if (cart->superfx) {
    std::vector<SuperFxJob> jobs(4096);
    printf("coprocessor superfx jobs=%d\n", superfx_job_log(jobs.data(), (int)jobs.size()));
  }
  if (cart->sa1) printf("coprocessor sa1 instructions=%llu\n", (unsigned long long)sa1_instructions_executed(cart->sa1));
  if (cart->cx4) printf("coprocessor cx4 instructions=%llu\n", (unsigned long long)cx4_instructions_executed(cart->cx4));
  if (cart->dsp1) {
    uint64_t commands = 0;
    for (int v = 0; v < 256; v++) commands += dsp1_command_count(cart->dsp1, (uint8_t)v);
    printf("coprocessor dsp1 commands=%llu\n", (unsigned long long)commands);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const char *rom_path = nullptr;
  const char *wram_path = nullptr;
  const char *ppm_path = nullptr;
  const char *wav_path = nullptr;
  long frames = -1;
  int width = kPicWidth;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--frames") {
      if (i + 1 >= argc) return usage("--frames needs a number");
      const char *v = argv[++i];
      char *end = nullptr;
      errno = 0;
      long n = strtol(v, &end, 10);
      if (errno || end == v || *end || n < 1 || n > kMaxFrames)
        return usage("--frames needs a whole number from 1 to 100000000");
      frames = n;
    } else if (a == "--wram") {
      if (i + 1 >= argc || !argv[i + 1][0]) return usage("--wram needs a file name");
      wram_path = argv[++i];
    } else if (a == "--ppm") {
      if (i + 1 >= argc || !argv[i + 1][0]) return usage("--ppm needs a file name");
      ppm_path = argv[++i];
    } else if (a == "--width") {
      if (i + 1 >= argc) return usage("--width needs a number");
      const char *v = argv[++i];
      char *end = nullptr;
      errno = 0;
      long n = strtol(v, &end, 10);
      if (errno || end == v || *end || n < kPicWidth || n > kMaxPicWidth || (n & 1))
        return usage("--width needs an even number from 256 to 800");
      width = (int)n;
    } else if (a == "--wav") {
      if (i + 1 >= argc || !argv[i + 1][0]) return usage("--wav needs a file name");
      wav_path = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return usage(("unknown option " + a).c_str());
    } else if (!rom_path) {
      rom_path = argv[i];
    } else {
      return usage("more than one ROM given");
    }
  }
  if (!rom_path) return usage("no ROM given");
  if (frames < 0) return usage("--frames is required");

  std::vector<uint8_t> rom;
  if (!read_rom(rom_path, &rom)) return 1;
  RtlRegisterGame(snes_generic_frame_driver_game_info("snes_run"));
  // The APU follows the master cycles each frame took, as in the desktop
  // host, so the sound matches what a player hears.
  RtlEnableExtendedFrameTiming();
  msu1_set_rom_path(rom_path);
  if (!SnesInit(rom.data(), rom.size())) {
    fprintf(stderr, "[snes_run] ROM %s could not be loaded\n", rom_path);
    return 1;
  }
  // The picture: 256 columns plus the widescreen margins, the line renderer.
  std::vector<uint32_t> pixels((size_t)width * kPicHeight, 0);
  std::vector<int16_t> audio;
  if (wav_path) {
    // Drop whatever the reset produced; the file holds the run's frames.
    std::vector<int16_t> discard;
    drain_dsp(&discard);
    audio.reserve((size_t)(frames < 36000 ? frames : 36000) * 534 * 2);
  }
  if (g_ppu) PpuSetExtraSpace(g_ppu, (uint16_t)((width - kPicWidth) / 2));
  for (long f = 0; f < frames; f++) {
    RtlRunFrame(0);
    if (g_ppu) {
      PpuBeginDrawing(g_ppu, reinterpret_cast<uint8_t *>(pixels.data()), (size_t)width * 4,
                      kPpuRenderFlagLineRenderer);
      if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
    }
    if (wav_path) drain_dsp(&audio);
    const CpuState &c = g_cpu;
    printf("frame %ld wram_crc32 %08X A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X E=%u"
           " picture_crc32 %08X\n",
           f + 1, crc32_compute(g_ram, kWramSize), c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, packed_p(c),
           c.e, crc32_compute(pixels.data(), pixels.size() * 4));
  }
  print_coprocessor_summary();
  if (fflush(stdout) != 0) return 1;
  bool ok = true;
  if (wram_path && !write_wram(wram_path)) ok = false;
  if (ppm_path && !write_ppm(ppm_path, pixels, width)) ok = false;
  if (wav_path && !write_wav(wav_path, audio)) ok = false;
  return ok ? 0 : 1;
}
