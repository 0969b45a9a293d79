// The S-DD1 chip: registers $4800-$4807, the MMC and LoROM window maps,
// decompressed DMA channels, CPU-read streams of an armed source address and
// the chip's snapshot block. The decompressor itself is in
// sdd1_decompressor.cpp.
#include "snes/sdd1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/saveload_stream.h"

namespace {

// Largest transfer one channel decompresses (a DMA size of 0).
constexpr uint32_t kMaxTransfer = 65536;

// The environment is read on the first call and the answer kept, so a later change of the variable
// has no effect. Unset, empty or starting with 0 means off.
bool mmc_map_on() {
  static const bool on = [] {
    const char *v = getenv("VORNAK_MMC_MAP");
    return v && v[0] && v[0] != '0';
  }();
  return on;
}

// Drops only the decompressed bytes. The active flag, source and remaining count stay, because
// sdd1_dma_get_byte calls this in the middle of starting a transfer.
void release_dma(Sdd1DmaChannel &c) {
  free(c.buffer);
  c.buffer = nullptr;
  c.buffer_length = 0;
  c.read_pos = 0;
}

// Source, size and armed flag survive, so the next matching read of a channel that is still armed
// decompresses its stream from the beginning again.
void release_cpu(Sdd1CpuRead &c) {
  free(c.buffer);
  c.buffer = nullptr;
  c.buffer_length = 0;
  c.read_pos = 0;
}

void release_all(Sdd1 *s) {
  for (int n = 0; n < 8; n++) {
    release_dma(s->dma[n]);
    release_cpu(s->cpu[n]);
  }
}

// Arms the CPU-read record of every channel enabled and triggered; a record
// that stops being armed drops its stream.
void rearm_cpu_reads(Sdd1 *s) {
  // A channel counts only with its bit set in both masks: $05 in r4800 and $04 in r4801 leave $04,
  // which arms channel 2 alone.
  const uint8_t e = s->r4800 & s->r4801;
  for (int n = 0; n < 8; n++) {
    Sdd1CpuRead &c = s->cpu[n];
    const bool armed = (e >> n) & 1;
    // Only the change from armed to unarmed frees the buffer. Writing the same mask again
    // therefore leaves a half-read stream and its position alone.
    if (c.armed && !armed) release_cpu(c);
    c.armed = armed;
  }
}

void debug_first16(const uint8_t *p, uint32_t n) {
  for (uint32_t i = 0; i < n && i < 16; i++) fprintf(stderr, "%02X ", p[i]);
  fprintf(stderr, "\n");
}

}  // namespace

// The ROM is borrowed and has to outlive the chip; the last two parameters are ignored. The zeroed
// record has all four bank registers at 0, so the one-to-one bank map exists only after
// sdd1_reset.
Sdd1 *sdd1_create(const uint8_t *rom, uint32_t rom_size, uint8_t *, uint32_t) {
  Sdd1 *s = static_cast<Sdd1 *>(calloc(1, sizeof(Sdd1)));
  if (!s) return nullptr;
  s->rom = rom;
  s->rom_size = rom_size;
  return s;
}

void sdd1_destroy(Sdd1 *s) {
  if (!s) return;
  // The buffer pointers live inside the record, so they are freed before it.
  release_all(s);
  free(s);
}

void sdd1_reset(Sdd1 *s) {
  if (!s) return;
  // Has to come before the memsets below, which would overwrite the only pointers to the buffers
  // and leak them.
  release_all(s);
  s->r4800 = s->r4801 = 0;
  // Banks 0 to 3 make the windows consecutive: $C00000 maps to ROM offset 0 and $F00000 to
  // 0x300000.
  s->r4804 = 0;
  s->r4805 = 1;
  s->r4806 = 2;
  s->r4807 = 3;
  memset(s->dma, 0, sizeof(s->dma));
  memset(s->cpu, 0, sizeof(s->cpu));
}

// There is nothing to catch up on: decompression runs inside the read that first needs its data.
void sdd1_sync(void) {}

// ------------------------------------------------------------- registers

uint8_t sdd1_read(Sdd1 *s, uint16_t address) {
  // Bit 3 rules out offsets 8 to 15. Higher address bits are not checked, so the caller must
  // already have selected the chip's register range.
  if (!s || (address & 8)) return 0;
  switch (address & 0xF) {
    case 0: return s->r4800;
    case 1: return s->r4801;
    case 4: return s->r4804;
    case 5: return s->r4805;
    case 6: return s->r4806;
    case 7: return s->r4807;
    default: return 0;
  }
}

void sdd1_write(Sdd1 *s, uint16_t address, uint8_t value) {
  if (!s || (address & 8)) return;
  const int reg = address & 0xF;
  if ((reg == 0 || reg == 1) && sdd1_debug_on()) {
    static int n = 0;
    if (n < 30) {
      n++;
      fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", reg, value, address);
    }
  }
  switch (reg) {
    // A CPU-read stream needs both bits: taking either away drops it.
    case 0:
      s->r4800 = value;
      rearm_cpu_reads(s);
      break;
    case 1:
      s->r4801 = value;
      rearm_cpu_reads(s);
      break;
    // The mask keeps the 1 MiB bank number in bits 0-3 and the flag in bit 7, which
    // sdd1_lorom_window_offset tests in r4805 and r4807.
    case 4: s->r4804 = value & 0x8F; break;
    case 5: s->r4805 = value & 0x8F; break;
    case 6: s->r4806 = value & 0x8F; break;
    case 7: s->r4807 = value & 0x8F; break;
    default: break;
  }
}

// ------------------------------------------------------------------ maps

int32_t sdd1_mmc_offset(const Sdd1 *s, uint32_t address) {
  if (!s || !s->rom) return -1;
  const uint8_t banks[4] = {s->r4804, s->r4805, s->r4806, s->r4807};
  // Address bits 20-21 pick the register and its low four bits replace the top of the address.
  // With r4806 = 5, $E12345 becomes offset 0x512345.
  const uint32_t off = ((uint32_t)(banks[(address >> 20) & 3] & 0x0F) << 20) | (address & 0xFFFFF);
  if (mmc_map_on()) {
    const uint32_t page = address & 0xFFF000;
    if (page == 0xC2D000 || page == 0xCA6000 || page == 0xC20000)
      fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", address & 0xFFFFFF, off,
              s->r4804, s->r4805, s->r4806, s->r4807);
  }
  // An offset beyond the ROM is unmapped rather than mirrored; sdd1_mmc_read turns the -1 into a 0
  // byte.
  return off < s->rom_size ? (int32_t)off : -1;
}

uint8_t sdd1_mmc_read(const Sdd1 *s, uint32_t address) {
  const int32_t off = sdd1_mmc_offset(s, address);
  return off < 0 ? 0 : s->rom[off];
}

int32_t sdd1_lorom_window_offset(const Sdd1 *s, uint8_t bank, uint16_t address) {
  if (!s || address < 0x8000 || (bank & 0x40)) return -1;
  // Dropping bit 7 makes banks $80-$BF show the same ROM as $00-$3F.
  uint32_t b = bank & 0x7F;
  const bool upper_window = (bank >= 0x20 && bank <= 0x3F) || (bank >= 0xA0 && bank <= 0xBF);
  // Bit 7 of r4805 governs banks $20-$3F and bit 7 of r4807 banks $A0-$BF. When set, the window
  // repeats the first 1 MiB: $25:8000 moves from offset 0x128000 to 0x28000.
  if (upper_window && (((bank < 0x80) ? s->r4805 : s->r4807) & 0x80)) b = bank & 0x1F;
  const uint32_t off = (b << 15) | (address & 0x7FFF);
  return off < s->rom_size ? (int32_t)off : -1;
}

// ------------------------------------------------------------------- DMA

void sdd1_dma_channel_write(Sdd1 *s, uint16_t address, uint8_t value) {
  if (!s || (address & 0xFF80) != 0x4300) return;
  const int reg = address & 0xF;
  if (reg < 2 || reg > 6) return;
  // The second hex digit from the right is the channel. Writing $00, $80 and $C1 to $4322, $4323
  // and $4324 gives channel 2 the source $C18000.
  Sdd1CpuRead &c = s->cpu[(address >> 4) & 7];
  switch (reg) {
    case 2: c.source = (c.source & 0xFFFF00) | value; break;
    case 3: c.source = (c.source & 0xFF00FF) | ((uint32_t)value << 8); break;
    case 4: c.source = (c.source & 0x00FFFF) | ((uint32_t)value << 16); break;
    case 5: c.size = (uint16_t)((c.size & 0xFF00) | value); break;
    default: c.size = (uint16_t)((c.size & 0x00FF) | (value << 8)); break;
  }
  if (sdd1_debug_on()) {
    static int n = 0;
    if (n < 30) {
      n++;
      fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", (address >> 4) & 7, address, value);
    }
  }
}

void sdd1_dma_init(Sdd1 *s, int channel, uint32_t address, uint16_t size) {
  if (!s || channel < 0 || channel > 7) return;
  // The shift binds tighter than the &, so this tests the channel's bit in the combined mask. If
  // it is clear, the record is left untouched.
  if (!((s->r4800 & s->r4801) >> channel & 1) || !s->rom || !s->rom_size) return;
  Sdd1DmaChannel &c = s->dma[channel];
  release_dma(c);
  c.active = true;
  c.source = c.stream_pos = address & 0xFFFFFF;
  c.decompressed = false;
  // A size of 0 stands for 65536, which needs more than 16 bits. Nothing is decompressed yet; that
  // waits for the first sdd1_dma_get_byte.
  c.remaining = size ? size : kMaxTransfer;
}

bool sdd1_dma_active(const Sdd1 *s, int channel) {
  if (!s || channel < 0 || channel > 7) return false;
  // The test for a remaining count above 0 also protects the decrement in sdd1_dma_get_byte, which
  // would wrap around from 0.
  return s->dma[channel].active && s->dma[channel].remaining > 0;
}

uint8_t sdd1_dma_get_byte(Sdd1 *s, int channel) {
  if (!sdd1_dma_active(s, channel)) return 0;
  Sdd1DmaChannel &c = s->dma[channel];
  // The first byte requested decompresses the whole rest of the transfer; later calls only walk
  // through the buffer.
  if (!c.decompressed) {
    const uint32_t n = c.remaining < kMaxTransfer ? c.remaining : kMaxTransfer;
    uint8_t *buf = static_cast<uint8_t *>(malloc(n));
    if (!buf) {
      // Without memory the transfer ends here and its trigger bit is cleared, just as on normal
      // completion.
      c.active = false;
      s->r4801 &= (uint8_t)~(1u << channel);
      return 0;
    }
    release_dma(c);
    // The position returned lies after the last compressed byte fetched, while source keeps the
    // address the transfer began with.
    c.stream_pos = sdd1_decompress_rom(s, c.stream_pos, n, buf);
    c.buffer = buf;
    c.buffer_length = n;
    c.read_pos = 0;
    c.decompressed = true;
    if (sdd1_debug_on()) {
      static int count = 0;
      if (count < 10) {
        count++;
        fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, c.source, c.remaining, n);
        debug_first16(buf, n);
      }
    }
  }
  const uint8_t v = c.read_pos < c.buffer_length ? c.buffer[c.read_pos++] : 0;
  // The last byte ends the transfer and clears the channel's trigger bit, so another one needs a
  // new write to $4801. The buffer stays allocated until the next init, reset, load or destroy.
  if (--c.remaining == 0) {
    c.active = false;
    s->r4801 &= (uint8_t)~(1u << channel);
  }
  return v;
}

uint32_t sdd1_dma_src_addr(const Sdd1 *s, int channel) {
  if (!s || channel < 0 || channel > 7) return 0;
  // This is the start address given to sdd1_dma_init; it does not advance as bytes are delivered.
  return s->dma[channel].source;
}

// ------------------------------------------------------------ CPU reads

bool sdd1_cpu_stream_armed(const Sdd1 *s) { return s && (s->r4800 & s->r4801) != 0; }

// Repeated reads of one fixed address return successive bytes of the stream. Only an exact match
// with a channel's source counts, and the lowest-numbered channel that can deliver wins.
bool sdd1_cpu_read(Sdd1 *s, uint32_t address, uint8_t *out) {
  if (!s || !out) return false;
  const uint8_t e = s->r4800 & s->r4801;
  if (!e) return false;
  address &= 0xFFFFFF;
  if (sdd1_debug_on()) {
    static int n = 0;
    if (n < 20) {
      n++;
      fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address, e, s->r4800, s->r4801);
    }
  }
  for (int n = 0; n < 8; n++) {
    Sdd1CpuRead &c = s->cpu[n];
    if (!((e >> n) & 1) || c.source != address) continue;
    if (!c.buffer) {
      const uint32_t size = c.size ? c.size : kMaxTransfer;
      uint8_t *buf = static_cast<uint8_t *>(malloc(size));
      // A failed allocation passes the read on to the next channel with the same source, or ends
      // in false.
      if (!buf) continue;
      sdd1_decompress_rom(s, address, size, buf);
      c.buffer = buf;
      c.buffer_length = size;
      c.read_pos = 0;
      if (sdd1_debug_on()) {
        static int count = 0;
        if (count < 10) {
          count++;
          fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", n, address, size);
          debug_first16(buf, size);
        }
      }
    }
    if (c.read_pos >= c.buffer_length) continue;
    *out = c.buffer[c.read_pos++];
    // After the last byte the channel disarms itself: with a size of 2, the third read no longer
    // finds it enabled. The flag is cleared by hand because rearm_cpu_reads is not called here.
    if (c.read_pos == c.buffer_length) {
      release_cpu(c);
      s->r4801 &= (uint8_t)~(1u << n);
      c.armed = false;
    }
    return true;
  }
  return false;
}

// -------------------------------------------------------------- snapshot

// 6 register bytes, then per channel: active, source, stream position,
// remaining, decompressed. Buffers and CPU-read records are rebuilt on load.
void sdd1_saveload(Sdd1 *s, SaveLoadStream *ss) {
  if (!s || !ss) return;
  saveload_u8(ss, &s->r4800);
  saveload_u8(ss, &s->r4801);
  saveload_u8(ss, &s->r4804);
  saveload_u8(ss, &s->r4805);
  saveload_u8(ss, &s->r4806);
  saveload_u8(ss, &s->r4807);
  // Field order and widths are the stored format: 14 bytes for each of 8 channels plus the 6
  // register bytes make the 118 of kSdd1SaveloadBytes.
  for (Sdd1DmaChannel &c : s->dma) {
    saveload_bool(ss, &c.active);
    saveload_u32(ss, &c.source);
    saveload_u32(ss, &c.stream_pos);
    saveload_u32(ss, &c.remaining);
    saveload_bool(ss, &c.decompressed);
  }
  if (saveload_is_saving(ss)) return;
  // A restored machine holds no decompressed data: every stream restarts
  // from its source.
  s->r4804 &= 0x8F;
  s->r4805 &= 0x8F;
  s->r4806 &= 0x8F;
  s->r4807 &= 0x8F;
  release_all(s);
  for (Sdd1DmaChannel &c : s->dma) {
    c.source &= 0xFFFFFF;
    c.stream_pos = c.source;
    // Keeps a restored count within the largest buffer sdd1_dma_get_byte allocates.
    if (c.remaining > kMaxTransfer) c.remaining = kMaxTransfer;
    c.decompressed = false;
  }
  // The flags are not stored. They are cleared and then derived again from the restored r4800 and
  // r4801.
  for (Sdd1CpuRead &c : s->cpu) c.armed = false;
  rearm_cpu_reads(s);
}
