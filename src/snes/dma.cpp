// The DMA controller: general-purpose transfers ($420B) and HDMA ($420C).
#include "snes/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ppu/ppu.h"
#include "runtime/saveload_stream.h"
#include "snes/cart.h"
#include "snes/sdd1.h"
#include "snes/snes.h"

Dma *g_dma = nullptr;
DmaVramNotifyHook g_vram_notify_hook = nullptr;

const uint8_t kDmaTransferLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};
const uint8_t kDmaBAdrOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
// Bytes per unit used by the HDMA cost estimate (same values).
static const uint8_t kBytesPerUnit[8] = {1, 2, 2, 4, 4, 4, 2, 4};

static bool dma_debug_on() {
  static int cached = -1;
  if (cached < 0) cached = getenv("VORNAK_DMA_DEBUG") ? 1 : 0;
  return cached == 1;
}

Dma *dma_init(Snes *snes) {
  Dma *dma = static_cast<Dma *>(calloc(1, sizeof(Dma)));
  dma->snes = snes;
  return dma;
}

void dma_free(Dma *dma) { free(dma); }

void dma_reset(Dma *dma) {
  for (DmaChannel &c : dma->channel) {
    c = DmaChannel{};
    c.bAdr = 0xFF;
    c.aAdr = 0xFFFF;
    c.aBank = 0xFF;
    c.size = 0xFFFF;
    c.indBank = 0xFF;
    c.tableAddr = 0xFFFF;
    c.lineCounter = 0xFF;
    c.spareByte = 0xFF;
    c.mode = 7;
    c.fixed = c.dec = c.spareBit = c.indirect = c.fromB = true;
  }
  dma->hdma_pending_init = 0;
  dma->unitTimer = 0;
  dma->gpBusy = false;
  dma->frameTableValid = 0;
}

uint8_t dma_read(Dma *dma, uint16_t adr) {
  const DmaChannel &c = dma->channel[(adr >> 4) & 7];
  switch (adr & 0xF) {
    case 0x0:
      return (uint8_t)(c.mode | (c.fixed << 3) | (c.dec << 4) | (c.spareBit << 5) | (c.indirect << 6) | (c.fromB << 7));
    case 0x1: return c.bAdr;
    case 0x2: return (uint8_t)c.aAdr;
    case 0x3: return (uint8_t)(c.aAdr >> 8);
    case 0x4: return c.aBank;
    case 0x5: return (uint8_t)c.size;
    case 0x6: return (uint8_t)(c.size >> 8);
    case 0x7: return c.indBank;
    case 0x8: return (uint8_t)c.tableAddr;
    case 0x9: return (uint8_t)(c.tableAddr >> 8);
    case 0xA: return c.lineCounter;
    case 0xB:
    case 0xF: return c.spareByte;
    default: return 0;
  }
}

// The table start of a channel running HDMA is about to change (a write to
// $43x2-$43x4 or a general DMA on it): the first change in a frame keeps
// the start this frame's HDMA reads from.
static void keep_frame_table(Dma *dma, int ch) {
  const DmaChannel &c = dma->channel[ch];
  if (!c.hdmaActive || (dma->frameTableValid & (1 << ch))) return;
  dma->frameTableValid |= (uint8_t)(1 << ch);
  dma->frameTableBank[ch] = c.aBank;
  dma->frameTableAdr[ch] = c.aAdr;
}

void dma_write(Dma *dma, uint16_t adr, uint8_t val) {
  const int ch = (adr >> 4) & 7;
  DmaChannel &c = dma->channel[ch];
  if ((adr & 0xF) >= 0x2 && (adr & 0xF) <= 0x4) keep_frame_table(dma, ch);
  switch (adr & 0xF) {
    case 0x0:
      c.mode = val & 7;
      c.fixed = (val >> 3) & 1;
      c.dec = (val >> 4) & 1;
      c.spareBit = (val >> 5) & 1;
      c.indirect = (val >> 6) & 1;
      c.fromB = (val >> 7) & 1;
      break;
    case 0x1: c.bAdr = val; break;
    case 0x2:
      c.aAdr = (uint16_t)((c.aAdr & 0xFF00) | val);
      if (dma_debug_on()) {
        static int n = 0;
        if (n < 40) {
          n++;
          fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", ch, (ch << 4) | 2,
                  val, c.aAdr);
        }
      }
      break;
    case 0x3:
      c.aAdr = (uint16_t)((c.aAdr & 0x00FF) | (val << 8));
      if (dma_debug_on()) {
        static int n = 0;
        if (n < 40) {
          n++;
          fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", ch, (ch << 4) | 3,
                  val, c.aAdr);
        }
      }
      break;
    case 0x4:
      if (dma_debug_on()) {
        static int n = 0;
        if (n < 40) {
          n++;
          fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", ch,
                  (ch << 4) | 4, val, c.aBank, val, c.aAdr);
        }
      }
      c.aBank = val;
      break;
    case 0x5: c.size = (uint16_t)((c.size & 0xFF00) | val); break;
    case 0x6: c.size = (uint16_t)((c.size & 0x00FF) | (val << 8)); break;
    case 0x7: c.indBank = val; break;
    case 0x8: c.tableAddr = (uint16_t)((c.tableAddr & 0xFF00) | val); break;
    case 0x9: c.tableAddr = (uint16_t)((c.tableAddr & 0x00FF) | (val << 8)); break;
    case 0xA: c.lineCounter = val; break;
    case 0xB:
    case 0xF: c.spareByte = val; break;
    default: break;
  }
}

bool dma_source_is_offmap(int cart_type, bool fromB, uint8_t bank, uint16_t adr) {
  return !fromB && (cart_type == kCartLoRom || cart_type == kCartDsp1) && bank >= 0x80 && adr < 0x8000;
}

void dma_set_vram_notify_hook(DmaVramNotifyHook hook) { g_vram_notify_hook = hook; }

bool dma_hdma_reaches_apu(const Dma *dma) {
  for (const DmaChannel &c : dma->channel) {
    // A unit touches bAdr to bAdr + 3 at most.
    if (c.hdmaActive && c.bAdr >= 0x40 - 3 && c.bAdr <= 0x7F) return true;
  }
  return false;
}

bool dma_hdma_any_on(const Dma *dma) {
  for (const DmaChannel &c : dma->channel)
    if (c.hdmaActive) return true;
  return false;
}

void dma_startDma(Dma *dma, uint8_t val, bool hdma) {
  if (hdma) {
    for (int ch = 0; ch < 8; ch++) {
      DmaChannel &c = dma->channel[ch];
      const bool on = (val >> ch) & 1;
      if (on && !c.hdmaActive) dma->hdma_pending_init |= (uint8_t)(1 << ch);
      if (!on) dma->hdma_pending_init &= (uint8_t)~(1 << ch);
      c.hdmaActive = on;
    }
    return;
  }
  Snes *snes = dma->snes;
  Cart *cart = snes ? snes->cart : nullptr;
  // Reported once per process: a transfer whose source is not ROM here.
  static bool s_reported = false;
  if (!s_reported && cart && cart->rom) {
    for (int ch = 0; ch < 8; ch++) {
      const DmaChannel &c = dma->channel[ch];
      if (!((val >> ch) & 1) || c.fromB) continue;
      if (dma_source_is_offmap(cart->type, c.fromB, c.aBank, c.aAdr)) {
        s_reported = true;
        fprintf(stderr, "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n",
                ch, c.aBank, c.aAdr, (unsigned)c.size, c.bAdr);
        break;
      }
    }
  }
  for (int ch = 0; ch < 8; ch++) dma->channel[ch].gpActive = (val >> ch) & 1;
  dma->gpBusy = val != 0;
  if (val) dma->unitTimer += 16;
  // S-DD1: channels reading banks $C0-$FF may be fed by the decompressor.
  if (val && cart && cart->type == kCartSdd1 && cart->sdd1) {
    for (int ch = 0; ch < 8; ch++) {
      const DmaChannel &c = dma->channel[ch];
      if (!((val >> ch) & 1) || c.fromB || c.aBank < 0xC0) continue;
      sdd1_dma_init(cart->sdd1, ch, ((uint32_t)c.aBank << 16) | c.aAdr, c.size);
    }
  }
  if (val && snes && snes->ppu) {
    for (int ch = 0; ch < 8; ch++) {
      const DmaChannel &c = dma->channel[ch];
      if (!((val >> ch) & 1)) continue;
      if ((c.bAdr == 0x18 || c.bAdr == 0x19) && g_vram_notify_hook)
        g_vram_notify_hook(c.aBank, c.aAdr, snes->ppu->vramAddr, c.size);
      if (dma_debug_on() && (c.bAdr == 0x18 || c.bAdr == 0x19 || c.bAdr == 0x21 || c.bAdr == 0x22)) {
        static int n = 0;
        if (n < 50) {
          n++;
          fprintf(stderr, "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n",
                  ch, c.mode, c.bAdr, c.aBank, c.aAdr, c.size, snes->ppu->vramAddr, c.fixed, c.dec, c.fromB);
        }
      }
    }
  }
}

// One byte from the A-bus to a B-bus register.
static void transfer_byte(Dma *dma, int ch, uint8_t bank, uint16_t adr, uint8_t breg) {
  Snes *snes = dma->snes;
  Sdd1 *sdd1 = snes->cart ? snes->cart->sdd1 : nullptr;
  uint8_t v = (sdd1 && sdd1_dma_active(sdd1, ch)) ? sdd1_dma_get_byte(sdd1, ch)
                                                  : snes_read(snes, ((uint32_t)bank << 16) | adr);
  if (dma_debug_on() && (breg == 0x21 || breg == 0x22)) {
    static int n = 0;
    if (n < 30) {
      n++;
      fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", ch, breg, v, bank, adr,
              ((unsigned)bank << 16) | adr);
    }
  }
  snes_writeBBus(snes, breg, v);
}

// One unit of channel `ch` through the bus (B-bus register of the mode's
// pattern, A-bus address stepped unless fixed, size counted down); returns
// whether it was the transfer's last.
static bool transfer_unit(Dma *dma, int ch, const uint8_t *offsets) {
  DmaChannel &c = dma->channel[ch];
  const uint8_t breg = (uint8_t)(c.bAdr + offsets[c.unitIndex & 3]);
  c.unitIndex = (c.unitIndex + 1) & 3;
  g_ppu_wlog_src = 1;
  if (c.fromB) {
    uint8_t v = snes_readBBus(dma->snes, breg);
    snes_write(dma->snes, ((uint32_t)c.aBank << 16) | c.aAdr, v);
  } else {
    transfer_byte(dma, ch, c.aBank, c.aAdr, breg);
  }
  g_ppu_wlog_src = 0;
  if (!c.fixed) {
    keep_frame_table(dma, ch);
    c.aAdr = (uint16_t)(c.dec ? c.aAdr - 1 : c.aAdr + 1);
  }
  const uint16_t was = c.size;
  c.size = (uint16_t)(c.size - 1);
  if (was != 1) return false;
  c.unitIndex = 0;
  c.gpActive = false;
  return true;
}

// The lowest channel with a general-purpose transfer armed, or 8: none.
static int lowest_gp_channel(const Dma *dma) {
  int ch = 0;
  while (ch < 8 && !dma->channel[ch].gpActive) ch++;
  return ch;
}

// One unit of the lowest active general-purpose channel (steps 2-5).
static bool gp_unit(Dma *dma) {
  if (dma->unitTimer > 0) {
    dma->unitTimer = dma->unitTimer >= 2 ? dma->unitTimer - 2 : 0;
    return true;
  }
  const int ch = lowest_gp_channel(dma);
  if (ch == 8) {
    dma->gpBusy = false;
    return true;
  }
  const bool last = transfer_unit(dma, ch, kDmaBAdrOffsets[dma->channel[ch].mode & 7]);
  dma->unitTimer += last ? 6 + 8 : 6;
  return true;
}

// The host bytes of the 256-byte A-bus page holding bank:adr, where every
// read in the page is plain memory whose answer snes_read gives with no side
// effect (work RAM, ROM, Super FX game-pak RAM the GSU leaves to the CPU);
// null where a read must go through snes_read (registers, open bus,
// coprocessor windows, boards whose reads sync a coprocessor).
static const uint8_t *plain_source_page(Snes *snes, uint8_t bank, uint16_t adr) {
  const uint16_t first = (uint16_t)(adr & 0xFF00), last = (uint16_t)(adr | 0x00FF);
  if (bank == 0x7E || bank == 0x7F) return snes->wram + (((uint32_t)(bank & 1) << 16) | first);
  const bool system = !(bank & 0x40);
  if (system && first < 0x2000) return snes->wram + first;
  Cart *cart = snes->cart;
  if (!cart) return nullptr;
  const uint8_t *p0 = nullptr, *p1 = nullptr;
  switch (cart->type) {
    case kCartLoRom:
      // Below $8000 LoROM boards may map their RAM; only the ROM halves here.
      if (first < 0x8000) return nullptr;
      p0 = cart_getRomPtr(cart, bank, first);
      p1 = cart_getRomPtr(cart, bank, last);
      break;
    case kCartHiRom:
      if (system && first < 0x8000) return nullptr;
      p0 = cart_getRomPtr(cart, bank, first);
      p1 = cart_getRomPtr(cart, bank, last);
      break;
    case kCartSuperFx:  // no pointer for the registers and unmapped offsets
      p0 = cart_superfx_read_ptr(cart, bank, first);
      p1 = cart_superfx_read_ptr(cart, bank, last);
      break;
    default: return nullptr;
  }
  return (p0 && p1 == p0 + 0xFF) ? p0 : nullptr;
}

// Whether snes_read sends every address of the page at bank:first to the
// cartridge (no work RAM, B-bus, pad or CPU register on the way).
static bool page_reaches_cart_only(uint8_t bank, uint16_t first) {
  if (bank == 0x7E || bank == 0x7F) return false;
  if (bank & 0x40) return true;
  const uint8_t hi = (uint8_t)(first >> 8);
  return first >= 0x2000 && hi != 0x21 && hi != 0x40 && hi != 0x42 && hi != 0x43;
}

// The source page of bank:adr for a general DMA: plain memory in place, or
// the answers of reads without effects copied into `scratch` (a Super FX
// board whose GSU holds the bus, unmapped offsets); null where the reads must
// go one by one through snes_read.
static const uint8_t *resolve_source_page(Snes *snes, uint8_t bank, uint16_t adr, uint8_t scratch[256]) {
  if (const uint8_t *page = plain_source_page(snes, bank, adr)) return page;
  const uint16_t first = (uint16_t)(adr & 0xFF00);
  Cart *cart = snes->cart;
  if (cart && cart->type == kCartSuperFx && page_reaches_cart_only(bank, first) &&
      cart_superfx_read_page(cart, bank, first, scratch))
    return scratch;
  return nullptr;
}

// One A-to-B byte of a general DMA whose source page is plain memory: the
// B-bus write as snes_writeBBus does it, PPU ports and WMDATA inline.
static inline void write_b_bus(Snes *snes, uint8_t breg, uint8_t v) {
  if (breg < 0x40) {
    if (snes->ppu) ppu_write(snes->ppu, breg, v);
  } else if (breg == 0x80) {
    snes_write_wmdata(snes, v);
  } else {
    snes_writeBBus(snes, breg, v);
  }
}

// Units of channel `c` from a plain source page (see plain_source_page),
// as many as stay in the page and in the transfer: a tight loop over locals,
// the channel registers written back after it. Nothing the B-bus writes
// reach reads the channel registers, and no time passes between units.
static void run_plain_page(Dma *dma, int ch, const uint8_t *page) {
  Snes *snes = dma->snes;
  DmaChannel &c = dma->channel[ch];
  const uint8_t *offsets = kDmaBAdrOffsets[c.mode & 7];
  const uint8_t breg[4] = {(uint8_t)(c.bAdr + offsets[0]), (uint8_t)(c.bAdr + offsets[1]),
                           (uint8_t)(c.bAdr + offsets[2]), (uint8_t)(c.bAdr + offsets[3])};
  const uint32_t left = c.size ? c.size : 0x10000u;
  uint32_t n;
  int step;
  if (c.fixed) {
    n = left;
    step = 0;
  } else {
    n = c.dec ? (uint32_t)(c.aAdr & 0xFF) + 1 : 0x100u - (c.aAdr & 0xFF);
    if (n > left) n = left;
    step = c.dec ? -1 : 1;
    keep_frame_table(dma, ch);
  }
  uint32_t unit = c.unitIndex;
  uint32_t at = c.aAdr & 0xFF;
  const auto vram_port = [](uint8_t r) { return r == 0x18 || r == 0x19; };
  const auto ppu_port = [](uint8_t r) { return r < 0x40; };
  if (snes->ppu && vram_port(breg[0]) && vram_port(breg[1]) && vram_port(breg[2]) &&
      vram_port(breg[3])) {
    // The commonest transfer: tiles or a map to VRAM (the port writes the
    // write log leaves out).
    ppu_write_vram_run(snes->ppu, breg, unit, page, at, step, n);
    unit += n;
  } else if (snes->ppu && ppu_port(breg[0]) && ppu_port(breg[1]) && ppu_port(breg[2]) && ppu_port(breg[3])) {
    // Other PPU registers: one call for the run, the log's stamp taken once.
    g_ppu_wlog_src = 1;
    ppu_write_run(snes->ppu, breg, unit, page, at, step, n);
    g_ppu_wlog_src = 0;
    unit += n;
  } else {
    for (uint32_t i = 0; i < n; i++) {
      const uint8_t r = breg[unit & 3];
      unit++;
      g_ppu_wlog_src = 1;
      write_b_bus(snes, r, page[at & 0xFF]);
      g_ppu_wlog_src = 0;
      at += (uint32_t)step;
    }
  }
  c.unitIndex = (uint8_t)(unit & 3);
  c.aAdr = (uint16_t)(c.aAdr + (int32_t)n * step);
  c.size = (uint16_t)(c.size - n);
  if (n == left) {
    c.unitIndex = 0;
    c.gpActive = false;
  }
}

// The units of one channel as gp_unit moves them one by one (same bytes,
// same order, the same channel registers at every access that could see
// them) but with no unit timer: the transfer's time was charged whole before
// its first byte, and nothing else runs between its units. Sources that are
// plain memory are read through a host page resolved once per 256-byte page;
// anything else goes unit by unit through snes_read / snes_write.
static void run_channel(Dma *dma, int ch) {
  Snes *snes = dma->snes;
  DmaChannel &c = dma->channel[ch];
  const uint8_t *offsets = kDmaBAdrOffsets[c.mode & 7];
  Sdd1 *sdd1 = snes->cart ? snes->cart->sdd1 : nullptr;
  const bool plain_reads = !c.fromB && !sdd1 && !dma_debug_on();
  // The page whose reads must go one by one: resolved once, not per unit.
  uint32_t bus_page = ~0u;
  uint8_t scratch[256];
  while (c.gpActive) {
    const uint32_t page_key = ((uint32_t)c.aBank << 8) | (c.aAdr >> 8);
    if (plain_reads && page_key != bus_page) {
      if (const uint8_t *page = resolve_source_page(snes, c.aBank, c.aAdr, scratch)) {
        run_plain_page(dma, ch, page);
        continue;
      }
      bus_page = page_key;
    }
    transfer_unit(dma, ch, offsets);
  }
}

bool dma_cycle(Dma *dma) {
  if (!dma->gpBusy) return false;
  int ch;
  while ((ch = lowest_gp_channel(dma)) != 8) run_channel(dma, ch);
  // Where the unit-by-unit path ends: its timer run down, nothing armed.
  dma->unitTimer = 0;
  dma->gpBusy = false;
  return true;
}

void dma_doDma(Dma *dma) { gp_unit(dma); }

bool dma_cycleClaimed(Dma *dma, const uint32_t units[8]) {
  uint8_t cut = 0;
  uint16_t rest[8] = {};
  for (int ch = 0; ch < 8; ch++) {
    DmaChannel &c = dma->channel[ch];
    const uint32_t whole = c.size ? c.size : 0x10000u;
    if (!c.gpActive || units[ch] >= whole) continue;
    cut |= (uint8_t)(1 << ch);
    rest[ch] = (uint16_t)(whole - units[ch]);
    if (units[ch]) c.size = (uint16_t)units[ch];
    else c.gpActive = false;
  }
  const bool ran = dma_cycle(dma);
  for (int ch = 0; ch < 8; ch++)
    if (cut & (1 << ch)) dma->channel[ch].size = rest[ch];
  return ran;
}

// HDMA takes channel `c` (its frame's set-up or a line step): from here on
// the channel's registers are HDMA's, and a general DMA on it stops.
static void hdma_claims(DmaChannel &c) {
  if (!c.gpActive) return;
  c.gpActive = false;
  c.unitIndex = 0;
}

static uint16_t read_word(Snes *snes, uint8_t bank, uint16_t adr) {
  uint8_t lo = snes_read(snes, ((uint32_t)bank << 16) | adr);
  uint8_t hi = snes_read(snes, ((uint32_t)bank << 16) | (uint16_t)(adr + 1));
  return (uint16_t)(lo | (hi << 8));
}

void dma_noteFrameStart(Dma *dma) {
  if (dma) dma->frameTableValid = 0;
}

const DmaChannel *dma_frameTableChannel(const Dma *dma, int ch, DmaChannel *scratch) {
  const DmaChannel &c = dma->channel[ch];
  if (!(dma->frameTableValid & (1 << ch))) return &c;
  *scratch = c;
  scratch->aBank = dma->frameTableBank[ch];
  scratch->aAdr = dma->frameTableAdr[ch];
  return scratch;
}

void dma_initHdma(Dma *dma) {
  Snes *snes = dma->snes;
  for (int ch = 0; ch < 8; ch++) {
    DmaChannel &c = dma->channel[ch];
    if (!c.hdmaActive) continue;
    hdma_claims(c);
    dma->hdma_pending_init &= (uint8_t)~(1 << ch);
    c.lineCounter = snes_read(snes, ((uint32_t)c.aBank << 16) | c.aAdr);
    c.tableAddr = (uint16_t)(c.aAdr + 1);
    c.hdmaDone = c.lineCounter == 0;
    if (c.indirect && c.lineCounter != 0) {
      c.size = read_word(snes, c.aBank, c.tableAddr);
      c.tableAddr = (uint16_t)(c.tableAddr + 2);
    }
    c.unitIndex = 0;
    c.lineDue = !c.hdmaDone;
  }
}

void dma_hdmaLoadDescriptor(Dma *dma, int ch) {
  if (ch < 0 || ch > 7) return;
  Snes *snes = dma->snes;
  DmaChannel &c = dma->channel[ch];
  c.lineCounter = snes_read(snes, ((uint32_t)c.aBank << 16) | c.tableAddr);
  c.tableAddr = (uint16_t)(c.tableAddr + 1);
  c.hdmaDone = c.lineCounter == 0;
  if (c.indirect && c.lineCounter != 0) {
    c.size = read_word(snes, c.aBank, c.tableAddr);
    c.tableAddr = (uint16_t)(c.tableAddr + 2);
  }
  c.lineDue = c.lineCounter != 0;
}

// The B-bus writes of one HDMA line for a channel.
static void hdma_line_transfers(Dma *dma, int ch) {
  DmaChannel &c = dma->channel[ch];
  const int mode = c.mode & 7;
  g_ppu_wlog_src = 2;
  for (int j = 0; j < kDmaTransferLength[mode]; j++) {
    const uint8_t breg = (uint8_t)(c.bAdr + kDmaBAdrOffsets[mode][j]);
    if (c.indirect) {
      transfer_byte(dma, ch, c.indBank, c.size, breg);
      c.size = (uint16_t)(c.size + 1);
    } else {
      transfer_byte(dma, ch, c.aBank, c.tableAddr, breg);
      c.tableAddr = (uint16_t)(c.tableAddr + 1);
    }
  }
  g_ppu_wlog_src = 0;
}

void dma_doHdma(Dma *dma) {
  for (int ch = 0; ch < 8; ch++) {
    DmaChannel &c = dma->channel[ch];
    if (!c.hdmaActive) continue;
    if (dma->hdma_pending_init & (1 << ch)) {
      hdma_claims(c);
      dma->hdma_pending_init &= (uint8_t)~(1 << ch);
      c.tableAddr = c.aAdr;
      dma_hdmaLoadDescriptor(dma, ch);
      c.unitIndex = 0;
      continue;
    }
    if (c.hdmaDone) continue;
    hdma_claims(c);
    if (c.lineDue) hdma_line_transfers(dma, ch);
    c.lineCounter = (uint8_t)(c.lineCounter - 1);
    c.lineDue = (c.lineCounter & 0x80) != 0;
    if ((c.lineCounter & 0x7F) == 0) dma_hdmaLoadDescriptor(dma, ch);
  }
}

void dma_primeHdmaFirstLine(Dma *dma) {
  for (int ch = 0; ch < 8; ch++) {
    DmaChannel &c = dma->channel[ch];
    if (!c.hdmaActive || c.hdmaDone || !c.lineDue) continue;
    const DmaChannel saved = c;
    hdma_line_transfers(dma, ch);
    c = saved;
  }
}

uint8_t dma_hdma_pending_init_get(const Dma *dma) { return dma ? dma->hdma_pending_init : 0; }

void dma_hdma_pending_init_set(Dma *dma, uint8_t mask) {
  if (dma) dma->hdma_pending_init = mask;
}

uint32_t dma_hdmaMasterEstimate(const Dma *dma) {
  uint32_t sum = 0;
  bool any = false;
  for (const DmaChannel &c : dma->channel) {
    if (!c.hdmaActive) continue;
    any = true;
    sum += 8 + 8 * kBytesPerUnit[c.mode & 7] + (c.indirect ? 16 : 0);
  }
  return any ? 224 * sum + 4160 : 0;
}

// ------------------------------------------------------------- snapshot

static void channel_saveload(DmaChannel &c, SaveLoadStream *ss) {
  uint8_t zero = 0;
  saveload_u8(ss, &c.bAdr);
  saveload_u8(ss, &zero);
  saveload_u16(ss, &c.aAdr);
  saveload_u8(ss, &c.aBank);
  zero = 0;
  saveload_u8(ss, &zero);
  saveload_u16(ss, &c.size);
  saveload_u8(ss, &c.indBank);
  zero = 0;
  saveload_u8(ss, &zero);
  saveload_u16(ss, &c.tableAddr);
  saveload_u8(ss, &c.lineCounter);
  saveload_u8(ss, &c.spareByte);
  saveload_bool(ss, &c.gpActive);
  saveload_bool(ss, &c.hdmaActive);
  saveload_u8(ss, &c.mode);
  saveload_bool(ss, &c.fixed);
  saveload_bool(ss, &c.dec);
  saveload_bool(ss, &c.indirect);
  saveload_bool(ss, &c.fromB);
  saveload_bool(ss, &c.spareBit);
  saveload_bool(ss, &c.lineDue);
  saveload_bool(ss, &c.hdmaDone);
  saveload_u8(ss, &c.unitIndex);
  zero = 0;
  saveload_u8(ss, &zero);
}

static void zero_fill(SaveLoadStream *ss, size_t n) {
  uint8_t z[8] = {};
  saveload_bytes(ss, z, n);
}

void dma_saveload(Dma *dma, SaveLoadStream *ss) {
  static const uint8_t kPpuTag[8] = {'P', 'P', 'U', '0', 0x60, 0x04, 0x01, 0x00};  // "PPU0", 66656
  uint8_t tag[8];
  const bool legacy = saveload_look_ahead(ss, 216, tag, 8) == 1 && memcmp(tag, kPpuTag, 8) == 0;
  for (DmaChannel &c : dma->channel) channel_saveload(c, ss);
  if (legacy) {
    saveload_u32(ss, &dma->unitTimer);
    saveload_bool(ss, &dma->gpBusy);
    zero_fill(ss, 3);
    dma->hdma_pending_init = 0;
  } else {
    zero_fill(ss, 2);
    saveload_u32(ss, &dma->unitTimer);
    saveload_bool(ss, &dma->gpBusy);
    zero_fill(ss, 7);
  }
  if (!saveload_is_saving(ss)) {
    // States are taken between frames, before any table change of the
    // next one.
    dma->frameTableValid = 0;
    for (DmaChannel &c : dma->channel) {
      c.mode &= 7;
      c.unitIndex &= 3;
    }
  }
}
