// Simplified HDMA stepped by the draw pass, and the presentation copy with
// its BMP frame dumps.
#include "runtime/simple_hdma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ppu/ppu.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/snes.h"

namespace {

// Number of bytes transfer() sends per line, indexed by the low three mode bits.
const uint8_t kModeBytes[8] = {1, 2, 2, 4, 4, 4, 2, 4};
// Added to b_reg for each byte in turn; entries past the mode's byte count are not used.
const uint8_t kModeOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

const uint8_t *wram_base() { return (g_snes && g_snes->wram) ? g_snes->wram : g_ram; }

// True when `n` bytes from p lie inside work RAM or the ROM image.
bool readable(const uint8_t *p, size_t n) {
  if (!p) return false;
  const uint8_t *w = wram_base();
  if (p >= w && p + n <= w + kWramSize) return true;
  if (g_snes && g_snes->cart && g_snes->cart->rom) {
    const uint8_t *r = g_snes->cart->rom;
    if (p >= r && p + n <= r + g_snes->cart->rom_length) return true;
  }
  return false;
}

// Banks 7E and 7F are the two 64 KiB halves of work RAM, so 7F:0010 becomes offset 0x10010. Banks
// 00-3F and 80-BF mirror its first 8 KiB. The pointer is returned unchecked; callers test it with
// readable() before each read.
const uint8_t *resolve(uint8_t bank, uint16_t addr) {
  const uint8_t *w = wram_base();
  if (bank == 0x7E) return w + addr;
  if (bank == 0x7F) return w + 0x10000 + addr;
  if ((bank < 0x40 || (bank >= 0x80 && bank < 0xC0)) && addr < 0x2000) return w + addr;
  return RomPtr(((uint32_t)bank << 16) | addr);
}

void transfer(SimpleHdma *h) {
  const uint8_t mode = h->mode & 7;
  const bool ind = (h->mode & 0x40) != 0;
  for (int k = 0; k < kModeBytes[mode]; k++) {
    // A reference, so the increment below advances whichever pointer is in use and the next
    // transfer continues from there.
    const uint8_t *&src = ind ? h->indirect : h->table;
    if (!readable(src, 1)) {
      // Table is cleared even when the indirect pointer was the unreadable one, because a null
      // table is what marks the channel as finished.
      h->table = nullptr;
      return;
    }
    const uint8_t v = *src++;
    if (g_ppu) {
      g_ppu_wlog_src = 2;
      // The sum is cut to 8 bits, so the write stays within 0x2100-0x21FF: b_reg 0xFF with offset
      // 1 lands on 0x2100.
      ppu_write(g_ppu, (uint16_t)(0x2100 | (uint8_t)(h->b_reg + kModeOffsets[mode][k])), v);
      g_ppu_wlog_src = 0;
    }
  }
}

}  // namespace

extern "C" {

void SimpleHdma_Init(SimpleHdma *h, const DmaChannel *ch) {
  if (g_snes) snes_set_hdma_beam_enabled(g_snes, false);
  memset(h, 0, sizeof *h);
  // After the memset an inactive channel has a null table, which makes SimpleHdma_DoLine return at
  // once.
  if (!ch || !ch->hdmaActive) return;
  h->table = resolve(ch->aBank, ch->aAdr);
  // A zero count makes the first SimpleHdma_DoLine read a table entry.
  h->line_counter = 0;
  h->mode = (uint8_t)((ch->indirect ? 0x40 : 0) | (ch->mode & 7));
  h->b_reg = ch->bAdr;
  h->ind_bank = ch->indBank;
}

void SimpleHdma_DoLine(SimpleHdma *h) {
  if (!h->table) return;
  // Count 0x03 transfers on its first line and then idles for two, while 0x83 transfers on all
  // three. In both cases the fourth call finds the low seven bits at zero and reads the next
  // entry.
  if (h->line_counter & 0x7F) {
    if (!(h->line_counter & 0x80)) {
      h->line_counter = (int8_t)(h->line_counter - 1);
      return;
    }
  } else {
    if (!readable(h->table, 1)) {
      h->table = nullptr;
      return;
    }
    const uint8_t count = *h->table++;
    if (count == 0) {
      h->table = nullptr;
      return;
    }
    h->line_counter = (int8_t)count;
    // The indirect address is read once per entry; repeat lines go on through the data from where
    // the last transfer stopped.
    if (h->mode & 0x40) {
      if (!readable(h->table, 2)) {
        h->table = nullptr;
        return;
      }
      const uint16_t addr = (uint16_t)(h->table[0] | (h->table[1] << 8));
      h->table += 2;
      h->indirect = resolve(h->ind_bank, addr);
    }
  }
  transfer(h);
  if (!h->table) return;
  // Count 0x80 steps to 0x7F here, which clears the repeat bit, so that entry makes one transfer
  // and spans 128 lines.
  h->line_counter = (int8_t)(h->line_counter - 1);
}

}  // extern "C"

// ---- Presentation copy and BMP dumps -------------------------------------

namespace {

struct DumpSwitches {
  bool read = false;
  std::string file;  // copies: the environment may change after the read
  // Negative selects the periodic mode, which rewrites the file on every 60th picture.
  long file_frame = -1;
  bool file_written = false;
  int periodic = 0;
  std::string dir;
  long next = 0;
  long end = 0x7FFFFFFF;
  long step = 60;
};
DumpSwitches s_dump;

const char *nonempty_env(const char *name) {
  const char *v = getenv(name);
  return (v && v[0]) ? v : nullptr;
}

void read_switches() {
  s_dump.read = true;
  if (const char *f = nonempty_env("VORNAK_FRAME_BMP")) s_dump.file = f;
  if (const char *f = nonempty_env("VORNAK_FRAME_BMP_FRAME")) s_dump.file_frame = strtol(f, nullptr, 0);
  if (const char *d = nonempty_env("VORNAK_FRAME_BMP_DIR")) s_dump.dir = d;
  if (!s_dump.dir.empty()) {
    if (const char *v = nonempty_env("VORNAK_FRAME_BMP_START")) s_dump.next = strtol(v, nullptr, 0);
    if (const char *v = nonempty_env("VORNAK_FRAME_BMP_END")) s_dump.end = strtol(v, nullptr, 0);
    if (const char *v = nonempty_env("VORNAK_FRAME_BMP_STEP")) s_dump.step = strtol(v, nullptr, 0);
    // A step below 1 would keep the catch-up loop in RtlWidescreenPresent from advancing. Text
    // that is not a number also ends up here, since strtol returns 0 for it.
    if (s_dump.step < 1) s_dump.step = 60;
  }
}

void put32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// A top-down 32-bit Windows bitmap; files that cannot be created are
// skipped silently.
void write_bmp(const char *path, const uint32_t *pixels, int width, int rows) {
  if (width <= 0 || rows <= 0) return;
  FILE *f = fopen(path, "wb");
  if (!f) return;
  const uint32_t image = (uint32_t)width * (uint32_t)rows * 4;
  uint8_t hdr[54] = {};
  hdr[0] = 'B';
  hdr[1] = 'M';
  // The pixel data starts after 54 bytes, a 14-byte file header plus a 40-byte info header.
  // Four-byte pixels need no row padding.
  put32(hdr + 2, 54 + image);
  put32(hdr + 10, 54);
  put32(hdr + 14, 40);
  put32(hdr + 18, (uint32_t)width);
  // A negative height is how the format marks rows stored top to bottom.
  put32(hdr + 22, (uint32_t)(-rows));
  hdr[26] = 1;
  hdr[28] = 32;
  put32(hdr + 34, image);
  fwrite(hdr, 1, sizeof hdr, f);
  fwrite(pixels, 4, (size_t)width * (size_t)rows, f);
  fclose(f);
}

}  // namespace

extern "C" void RtlWidescreenPresent(uint8_t *target, int pitch, const uint32_t *pixels, int width,
                                     int height) {
  if (target && pixels && width > 0 && height > 0) {
    for (int y = 0; y < height; y++)
      memcpy(target + (size_t)y * (size_t)pitch, pixels + (size_t)y * (size_t)width, (size_t)width * 4);
  }
  if (!s_dump.read) read_switches();
  if (!pixels || width <= 0 || height <= 0) return;
  const long frame = snes_frame_counter;
  if (!s_dump.file.empty()) {
    if (s_dump.file_frame < 0) {
      if (s_dump.periodic++ % 60 == 0) write_bmp(s_dump.file.c_str(), pixels, width, height);
    } else if (!s_dump.file_written && frame >= s_dump.file_frame) {
      // Marked as written whether or not the file could be created, so the single dump is tried
      // once.
      write_bmp(s_dump.file.c_str(), pixels, width, height);
      s_dump.file_written = true;
    }
  }
  if (!s_dump.dir.empty()) {
    // Catches up when frames were skipped: with next 0 and step 60, a first picture at frame 130
    // is written as frames 0, 60 and 120, and next becomes 180.
    while (s_dump.next <= s_dump.end && frame >= s_dump.next) {
      char path[1024];
      snprintf(path, sizeof path, "%s/frame_%06ld.bmp", s_dump.dir.c_str(), s_dump.next);
      write_bmp(path, pixels, width, height);
      s_dump.next += s_dump.step;
    }
  }
}

extern "C" void RtlFrameBmpDumpReset(void) { s_dump = DumpSwitches{}; }
