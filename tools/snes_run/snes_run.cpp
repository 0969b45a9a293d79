// snes_run: loads a ROM, runs N guest frames headless through the generic
// frame driver (interpreter only) and prints, per frame, the frame number,
// the CRC-32 of work RAM and the CPU registers.
//
//   snes_run ROM --frames N [--wram FILE]
//
// --wram writes the final 128 KiB of work RAM to FILE.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/program_module.h"

// No translated program: every guest instruction is interpreted.
extern "C" {
const DispatchEntry g_dispatch_table[1] = {};
const uint32_t g_dispatch_table_count = 0;
const RamGuard g_ram_routine_guards[1] = {};
const uint32_t g_ram_routine_guard_count = 0;
}

namespace {

constexpr uint64_t kMaxRomBytes = 16u * 1024 * 1024 + 512;  // largest image plus a copier header
constexpr long kMaxFrames = 100000000;

int usage(const char *msg) {
  fprintf(stderr, "[snes_run] %s (usage: snes_run ROM --frames N [--wram FILE])\n", msg);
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

bool write_wram(const char *path) {
  std::string tmp = std::string(path) + ".tmp";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "[snes_run] cannot write %s: %s\n", tmp.c_str(), strerror(errno));
    return false;
  }
  bool ok = fwrite(g_ram, 1, kWramSize, f) == kWramSize;
  ok = (fflush(f) == 0) && ok;
  ok = (fclose(f) == 0) && ok;
  if (!ok || rename(tmp.c_str(), path) != 0) {
    fprintf(stderr, "[snes_run] cannot write %s\n", path);
    remove(tmp.c_str());
    return false;
  }
  return true;
}

uint8_t packed_p(const CpuState &c) {
  return (uint8_t)((c.n ? 0x80 : 0) | (c.v ? 0x40 : 0) | (c.m ? 0x20 : 0) | (c.x ? 0x10 : 0) |
                   (c.d ? 0x08 : 0) | (c.i ? 0x04 : 0) | (c.z ? 0x02 : 0) | (c.c ? 0x01 : 0));
}

}  // namespace

int main(int argc, char **argv) {
  const char *rom_path = nullptr;
  const char *wram_path = nullptr;
  long frames = -1;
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
  if (!SnesInit(rom.data(), rom.size())) {
    fprintf(stderr, "[snes_run] ROM %s could not be loaded\n", rom_path);
    return 1;
  }
  for (long f = 0; f < frames; f++) {
    RtlRunFrame(0);
    const CpuState &c = g_cpu;
    printf("frame %ld wram_crc32 %08X A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X E=%u\n",
           f + 1, crc32_compute(g_ram, kWramSize), c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, packed_p(c),
           c.e);
  }
  if (fflush(stdout) != 0) return 1;
  if (wram_path && !write_wram(wram_path)) return 1;
  return 0;
}
