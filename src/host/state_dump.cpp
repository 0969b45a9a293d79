/*
 * Saves the emulated SNES's state as sibling files sharing a directory and base name: picture, raw
 * memories, register JSON, tab-separated logs and a closing summary. snes_state_dump builds one
 * Dumper and passes it through the steps, so they share the path parts and a single result. A file
 * that cannot be opened is skipped while the later ones are still tried. Machine state comes
 * straight from the globals g_ppu, g_snes and g_ram, and null pointers leave out the data that
 * depends on them. Pixels are first copied into a packed 256-wide buffer from which both picture
 * files are made.
 */
#include "host/state_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "ppu/ppu.h"
#include "runtime/cpu_state.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/snes.h"
#include "snes/superfx.h"

namespace {
struct Dumper {
  const char *dir;
  const char *name;
  // Sticky: failures set it to -1 and nothing puts it back to 0, so one bad file marks the whole
  // dump.
  int result = 0;

  FILE *Open(const char *suffix, const char *mode) {
    char path[1200];
    snprintf(path, sizeof(path), "%s%s%s%s", dir, dir[0] ? "/" : "", name, suffix);
    FILE *f = fopen(path, mode);
    if (!f) {
      fprintf(stderr, "state_dump: cannot open '%s'\n", path);
      result = -1;
    }
    return f;
  }
  void Close(FILE *f) {
    // ferror has to be asked before fclose, which ends the stream's life. fclose is checked too,
    // because buffered bytes may only reach the disk there.
    if (ferror(f)) result = -1;
    if (fclose(f) != 0) result = -1;
  }
  void Write(const char *suffix, const void *data, size_t size) {
    FILE *f = Open(suffix, "wb");
    if (!f) return;
    if (size && fwrite(data, 1, size, f) != size) result = -1;
    Close(f);
  }
};

// Shifts rather than a memory copy keep the files the same on any host byte order: 0x1234 is
// stored as 34 12.
void PutLe16(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void PutLe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

const char *WlogSource(uint8_t s) {
  switch (s) {
    case 0: return "cpu";
    case 1: return "dma";
    case 2: return "hdma";
    case 3: return "replay";
    default: return "?";
  }
}

void WriteRegs(Dumper &d, uint32_t frame) {
  FILE *f = d.Open(".regs.json", "w");
  if (!f) return;
  const Ppu *p = g_ppu;
  // Without a PPU the file is still created but stays empty.
  if (p) {
    fprintf(f, "{\n  \"frame\": %u,\n", frame);
    fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", p->inidisp,
            p->obsel, p->bgmode, p->mosaic);
    // Two registers are packed into one number, bg34nba in the high byte: bg12nba 0x21 and bg34nba
    // 0x43 give 0x4321, printed as 17185.
    fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", p->bgsc[0], p->bgsc[1],
            p->bgsc[2], p->bgsc[3], (unsigned)(p->bg12nba | (p->bg34nba << 8)));
    fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", p->bgHofs[0],
            p->bgHofs[1], p->bgHofs[2], p->bgHofs[3], p->bgVofs[0], p->bgVofs[1], p->bgVofs[2],
            p->bgVofs[3]);
    // The int16_t casts make the last four values signed, so a stored 0xFFFF prints as -1.
    fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n",
            p->m7sel, p->setini, p->m7a, p->m7b, p->m7c, p->m7d, (int16_t)p->m7x,
            (int16_t)p->m7y, (int16_t)p->m7hofs, (int16_t)p->m7vofs);
    fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", p->fixedColor,
            (unsigned)(p->w12sel | (p->w34sel << 8) | (p->wobjsel << 16)),
            (unsigned)(p->wbglog | (p->wobjlog << 8)));
    fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", p->wh0, p->wh1, p->wh2, p->wh3);
    fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", p->tm, p->ts, p->tmw,
            p->tsw);
    fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", p->cgwsel, p->cgadsub);
    fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", g_vornak_last_hdmaen);
    // With no DMA unit the loop does not run and "dma" becomes an empty array, which keeps the
    // JSON well formed.
    const Dma *dma = g_snes && g_snes->dma ? g_snes->dma : nullptr;
    for (int ch = 0; dma && ch < 8; ++ch) {
      const DmaChannel &c = dma->channel[ch];
      // Channels 0 to 6 end in a comma and channel 7 does not, as JSON allows no trailing comma.
      fprintf(f,
              "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, "
              "\"aBank\": %u, \"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
              ch, c.mode, c.indirect ? 1 : 0, c.fromB ? 1 : 0, c.bAdr, c.aBank, c.aAdr, c.indBank,
              c.size, c.hdmaActive ? 1 : 0, ch < 7 ? "," : "");
    }
    fprintf(f, "  ]\n}\n");
  }
  d.Close(f);
}

void WriteWlog(Dumper &d, uint32_t frame) {
  FILE *f = d.Open(".ppuw.tsv", "w");
  if (!f) return;
  const uint32_t cap = 65536;
  std::unique_ptr<PpuWlogEntry[]> log(new (std::nothrow) PpuWlogEntry[cap]);
  int evicted = 0;
  uint32_t n = log ? ppu_wlog_collect((int32_t)frame, log.get(), cap, &evicted) : 0;
  // Keeps the loop inside the buffer even if the returned count is larger than cap.
  if (n > cap) n = cap;
  const char *note = evicted ? "\t(ring evicted part of this frame)" : "";
  fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", note);
  for (uint32_t i = 0; i < n; ++i) {
    const PpuWlogEntry &e = log[i];
    fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", (uint32_t)e.frame, e.line, e.reg, e.value,
            WlogSource(e.source));
  }
  d.Close(f);
  // The PPU/DMA trace records no events in this program: header only.
  if (FILE *g = d.Open(".dma.tsv", "w")) {
    fprintf(g, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n", "");
    d.Close(g);
  }
}
}  // namespace

int snes_state_dump(const char *dir, const char *name, const uint32_t *pixels, int pitch,
                    int left, int height, uint32_t frame) {
  Dumper d{dir ? dir : "", name ? name : "state"};
  // Zero stands for "no picture": both picture files are then skipped and the summary reports a
  // height of 0.
  int fb_height = pixels && height > 0 ? height : 0;
  if (fb_height > 0) {
    std::unique_ptr<uint8_t[]> pic(new (std::nothrow) uint8_t[(size_t)fb_height * 1024]);
    // pitch is in bytes and must cover the margin plus 256 pixels of 4 bytes: a left of 8 needs at
    // least 1056.
    if (!pic || left < 0 || pitch < (left + 256) * 4) {
      d.result = -1;
    } else {
      const uint8_t *base = reinterpret_cast<const uint8_t *>(pixels);
      // Drops the margin and any row padding, leaving rows of exactly 1024 bytes; with a left of
      // 8, copying starts 32 bytes into each row.
      for (int y = 0; y < fb_height; ++y)
        memcpy(pic.get() + (size_t)y * 1024, base + (size_t)y * pitch + (size_t)left * 4, 1024);
      d.Write(".fb.bgrx", pic.get(), (size_t)fb_height * 1024);
      if (FILE *f = d.Open(".fb.bmp", "wb")) {
        uint8_t h[54] = {'B', 'M'};
        // A row is 256 * 3 = 768 bytes, already a multiple of 4, so the padding BMP asks for is
        // not needed. 224 rows give 172032 image bytes and a file size of 172086 with the 54
        // header bytes.
        uint32_t image = (uint32_t)fb_height * 768;
        PutLe32(h + 2, 54 + image);
        PutLe32(h + 10, 54);
        PutLe32(h + 14, 40);
        PutLe32(h + 18, 256);
        PutLe32(h + 22, (uint32_t)fb_height);
        PutLe16(h + 26, 1);
        PutLe16(h + 28, 24);
        PutLe32(h + 34, image);
        // The fwrite results are not looked at here because Close picks up the stream's error
        // flag.
        fwrite(h, 1, sizeof(h), f);
        uint8_t row[768];
        // A positive BMP height means the bottom row is stored first, hence the downward loop.
        for (int y = fb_height - 1; y >= 0; --y) {
          const uint8_t *src = pic.get() + (size_t)y * 1024;
          // BMP also stores blue, green, red, so the first three bytes are copied as they are and
          // the fourth is dropped.
          for (int x = 0; x < 256; ++x) memcpy(row + x * 3, src + x * 4, 3);
          fwrite(row, 1, sizeof(row), f);
        }
        d.Close(f);
      }
    }
  }
  d.Write(".wram.bin", g_ram, sizeof(g_ram));
  if (g_ppu) {
    std::unique_ptr<uint8_t[]> vram(new (std::nothrow) uint8_t[65536]);
    if (vram) {
      for (int i = 0; i < 0x8000; ++i) PutLe16(vram.get() + i * 2, g_ppu->vram[i]);
      d.Write(".vram.bin", vram.get(), 65536);
    } else {
      d.result = -1;
    }
    // The 544 OAM bytes are 256 words (512 bytes) followed by the 32 bytes of highOam.
    uint8_t cg[512], oam[544];
    for (int i = 0; i < 256; ++i) PutLe16(cg + i * 2, g_ppu->cgram[i]);
    for (int i = 0; i < 256; ++i) PutLe16(oam + i * 2, g_ppu->oam[i]);
    memcpy(oam + 512, g_ppu->highOam, 32);
    d.Write(".cgram.bin", cg, sizeof(cg));
    d.Write(".oam.bin", oam, sizeof(oam));
  }
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  uint32_t sram_size = cart && cart->sram ? cart->sram_size : 0;
  if (sram_size) d.Write(".sram.bin", cart->sram, sram_size);
  WriteRegs(d, frame);
  WriteWlog(d, frame);
  if (cart && cart->superfx) {
    if (FILE *f = d.Open(".gsu.tsv", "w")) {
      fprintf(f, "# start_master\tstop_master\tclocks\tpc24\n");
      std::unique_ptr<SuperFxJob[]> jobs(new (std::nothrow) SuperFxJob[4096]);
      const int n = jobs ? superfx_job_log(jobs.get(), 4096) : 0;
      for (int i = 0; i < n; ++i) {
        const SuperFxJob &j = jobs[i];
        // A stop of 0 gives -1 instead of a wrapped unsigned difference; start 1000 and stop 1600
        // give 600.
        const long long clocks = j.stop ? (long long)(j.stop - j.start) : -1;
        fprintf(f, "%llu\t%llu\t%lld\t%06X\n", (unsigned long long)j.start, (unsigned long long)j.stop, clocks,
                (unsigned)(j.pc24 & 0xFFFFFF));
      }
      d.Close(f);
    }
  }
  if (FILE *f = d.Open(".info.json", "w")) {
    fprintf(f,
            "{\"frame\": %u, \"fb_width\": 256, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", "
            "\"source\": \"vornak\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, "
            "\"vpos\": %u, \"hpos\": %u}\n",
            frame, fb_height, g_snes_ppu_dbg_layer_mask, sram_size,
            (unsigned long long)(g_snes ? g_snes->master_clock : 0), g_snes ? g_snes->vpos : 0,
            g_snes ? g_snes->hpos : 0);
    d.Close(f);
  }
  return d.result;
}
