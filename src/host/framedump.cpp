/*
 * Writes files about each guest frame that falls in an inclusive window of frame numbers.
 * FrameDump_Init has to run first: it reads the switches, checks the directory, and only then
 * turns dumping on and installs the per-frame callback. The three writers share that state and
 * return at once when the switch, the window or their input rules the frame out. Files are named
 * by directory and frame number, so a later run into the same directory overwrites them, and a
 * file that cannot be opened is skipped without a message.
 */
#include "host/framedump.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "host/crc32.h"
#include "host/host_services.h"
#include "ppu/ppu.h"

char g_framedump_dir[512];
uint32_t g_framedump_start = 0, g_framedump_end = 0xFFFFFFFFu;
bool g_framedump_pixels, g_framedump_video;

namespace {
// Set only after the directory has passed every check; InWindow tests it first, so while it is
// false no writer makes a file.
bool g_framedump_on;

bool IsOne(const char *v) { return v && strcmp(v, "1") == 0; }

// Base 0 lets the value be decimal, hex or octal: "0x100" is 256 and "010" is 8. Text that is no
// number gives 0, not the fallback.
uint32_t ReadFrameVar(const char *name, uint32_t fallback) {
  const char *v = getenv(name);
  if (!v || !v[0]) return fallback;
  return (uint32_t)strtoul(v, nullptr, 0);
}

bool InWindow(uint32_t frame) {
  return g_framedump_on && frame >= g_framedump_start && frame <= g_framedump_end;
}

void PutLe16(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void PutLe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

// The dump directory must be a folder this process can write into (created
// when missing); a path that does not fit is never cut short. One line says
// why not, and no frame is dumped.
bool UsableDumpDir(const char *directory) {
  if (!directory || !directory[0]) {
    fprintf(stderr, "framedump: no directory given; frames are not dumped\n");
    return false;
  }
  // The limit counts the terminating zero, so 511 bytes fit and 512 do not.
  if (strlen(directory) >= sizeof(g_framedump_dir)) {
    fprintf(stderr, "framedump: directory path too long (%zu bytes, at most %zu); frames are not dumped\n",
            strlen(directory), sizeof(g_framedump_dir) - 1);
    return false;
  }
  struct stat st;
  if (stat(directory, &st) != 0) {
    // mkdir makes one level only, so the parent must exist. The second stat fills st for the
    // folder test below.
    if (mkdir(directory, 0777) != 0 || stat(directory, &st) != 0) {
      fprintf(stderr, "framedump: cannot create '%s': %s; frames are not dumped\n", directory,
              strerror(errno));
      return false;
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    fprintf(stderr, "framedump: '%s' is not a directory; frames are not dumped\n", directory);
    return false;
  }
  if (access(directory, W_OK | X_OK) != 0) {
    fprintf(stderr, "framedump: cannot write into '%s': %s; frames are not dumped\n", directory,
            strerror(errno));
    return false;
  }
  return true;
}
}  // namespace

void FrameDump_Init(const char *directory) {
  g_framedump_pixels = IsOne(getenv("VORNAK_FRAMEDUMP_PIXELS"));
  g_framedump_video = IsOne(getenv("VORNAK_FRAMEDUMP_VIDEO"));
  g_framedump_start = ReadFrameVar("VORNAK_FRAMEDUMP_START", 0);
  g_framedump_end = ReadFrameVar("VORNAK_FRAMEDUMP_END", 0xFFFFFFFFu);
  // Turned off before the checks, so a repeated call with an unusable directory stops the dumping
  // an earlier call began.
  g_framedump_on = false;
  if (!UsableDumpDir(directory)) return;
  snprintf(g_framedump_dir, sizeof(g_framedump_dir), "%s", directory);
  g_framedump_on = true;
  g_framedump_callback = framedump_callback;
  printf("framedump: writing to '%s' frames %u..%u\n", g_framedump_dir, g_framedump_start,
         g_framedump_end);
}

void framedump_callback(int frame, uint8_t *wram) {
  if (!wram || frame < 0 || !InWindow((uint32_t)frame)) return;
  // wram must point to at least this many bytes (128 KiB): both the CRC and the binary file cover
  // them all.
  const uint32_t size = 131072;
  uint32_t crc = crc32_compute(wram, size);
  char path[600];
  snprintf(path, sizeof(path), "%s/frame_%06u.json", g_framedump_dir, (uint32_t)frame);
  if (FILE *f = fopen(path, "w")) {
    fprintf(f, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n",
            (uint32_t)frame, size, crc);
    fclose(f);
  }
  snprintf(path, sizeof(path), "%s/frame_%06u_wram.bin", g_framedump_dir, (uint32_t)frame);
  if (FILE *f = fopen(path, "wb")) {
    fwrite(wram, 1, size, f);
    fclose(f);
  }
}

void FrameDump_Present(uint32_t frame, const uint32_t *pixels, int pitch, int width, int height) {
  if (!g_framedump_pixels || !InWindow(frame) || !pixels) return;
  // At the largest size the picture is 16384 * 16384 * 4 = 2^30 bytes, so the 32-bit sizes in the
  // header cannot overflow. A pitch shorter than a row is refused because the row writes below
  // would overlap.
  if (width < 1 || width > 16384 || height < 1 || height > 16384 || pitch < width * 4) return;
  char path[600];
  snprintf(path, sizeof(path), "%s/frame_%06u.bmp", g_framedump_dir, frame);
  FILE *f = fopen(path, "wb");
  if (!f) return;
  uint32_t image = (uint32_t)width * (uint32_t)height * 4;
  uint8_t h[54] = {'B', 'M'};
  PutLe32(h + 2, image + 54);
  PutLe32(h + 10, 54);
  PutLe32(h + 14, 40);
  PutLe32(h + 18, (uint32_t)width);
  // A negative height tells BMP readers that the top row comes first, so rows go out in memory
  // order. For 224 rows the field holds 0xFFFFFF20.
  PutLe32(h + 22, (uint32_t)(-height));
  PutLe16(h + 26, 1);
  PutLe16(h + 28, 32);
  PutLe32(h + 34, image);
  fwrite(h, 1, sizeof(h), f);
  const uint8_t *base = reinterpret_cast<const uint8_t *>(pixels);
  // Rows are written one at a time because pitch may be larger than width * 4; the padding stays
  // out of the file.
  for (int y = 0; y < height; ++y) fwrite(base + (size_t)y * pitch, 4, (size_t)width, f);
  fclose(f);
}

void FrameDump_Ppu(uint32_t frame, const Ppu *ppu) {
  if (!g_framedump_pixels || !g_framedump_video || !ppu || !InWindow(frame)) return;
  char path[600];
  snprintf(path, sizeof(path), "%s/frame_%06u_vram.bin", g_framedump_dir, frame);
  if (FILE *f = fopen(path, "wb")) {
    uint8_t bytes[65536];
    // Each word is stored low byte first whatever the host's byte order: 0x8000 words fill the
    // 65536 bytes exactly.
    for (int i = 0; i < 0x8000; ++i) PutLe16(bytes + i * 2, ppu->vram[i]);
    fwrite(bytes, 1, sizeof(bytes), f);
    fclose(f);
  }
  snprintf(path, sizeof(path), "%s/frame_%06u_cgram.bin", g_framedump_dir, frame);
  if (FILE *f = fopen(path, "wb")) {
    uint8_t bytes[512];
    for (int i = 0; i < 256; ++i) PutLe16(bytes + i * 2, ppu->cgram[i]);
    fwrite(bytes, 1, sizeof(bytes), f);
    fclose(f);
  }
  snprintf(path, sizeof(path), "%s/frame_%06u_ppu.json", g_framedump_dir, frame);
  if (FILE *f = fopen(path, "w")) {
    fprintf(f,
            "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],"
            "\"hscroll\":[%u,%u,%u,%u],\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],"
            "\"screen_windowed\":[%u,%u],\"cgadsub\":%u,\"cgwsel\":%u,\"fixed_color\":%u,"
            "\"windowsel\":%u,\"window_positions\":[%u,%u,%u,%u]}\n",
            frame, ppu->bgmode, (unsigned)(ppu->bg12nba | (ppu->bg34nba << 8)), ppu->bgsc[0],
            ppu->bgsc[1], ppu->bgsc[2], ppu->bgsc[3], ppu->bgHofs[0], ppu->bgHofs[1],
            ppu->bgHofs[2], ppu->bgHofs[3], ppu->bgVofs[0], ppu->bgVofs[1], ppu->bgVofs[2],
            ppu->bgVofs[3], ppu->tm, ppu->ts, ppu->tmw, ppu->tsw, ppu->cgadsub, ppu->cgwsel,
            ppu->fixedColor,
            (unsigned)(ppu->w12sel | (ppu->w34sel << 8) | (ppu->wobjsel << 16)), ppu->wh0,
            ppu->wh1, ppu->wh2, ppu->wh3);
    fclose(f);
  }
}
