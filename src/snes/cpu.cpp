// The machine's Cpu record, the CPU-side registers $4016/$4017 and
// $4200-$421F, and the machine's B-bus decoding.
#include "snes/cpu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/saveload_stream.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/snes.h"

#include "host/apu_lock.h"
#include "host/audio_trace.h"
#include "host/ppu_dma_trace.h"
#include "ppu/ppu.h"
#include "snes/apu.h"

#include "runtime/register_router.h"

// Turns bus accesses into work on the shared Snes state: each read or write is sorted by address,
// then handled here or passed to the PPU, APU, joypad or DMA code. Reads are not passive, since
// several clear a flag, move the WRAM port or advance the beam, so a caller must issue each one
// exactly once. A $420B write does the most: it plans the transfer, spends its time, then starts
// the channels. The Cpu helpers are separate and work on the record they are given.
Cpu *g_snes_cpu = nullptr;
// Last value written to $420C, stored before the DMA code acts on it.
uint8_t g_vornak_last_hdmaen = 0;

// ---------------------------------------------------------------- Cpu record

Cpu *cpu_init(void) { return static_cast<Cpu *>(calloc(1, sizeof(Cpu))); }

void cpu_free(Cpu *cpu) { free(cpu); }

// Leaves emulation mode on with 8-bit registers, interrupts masked and the stack in page 1. The pc
// stays 0, because no reset vector is fetched here.
void cpu_reset(Cpu *cpu) {
  memset(cpu, 0, sizeof(*cpu));
  cpu->sp = 0x0100;
  cpu->i = 1;
  cpu->xf = 1;
  cpu->mf = 1;
  cpu->e = 1;
}

// The order of these calls is the layout of the saved state, so moving, adding or dropping a field
// makes existing states load wrongly.
void cpu_saveload(Cpu *cpu, SaveLoadStream *ss) {
  saveload_u16(ss, &cpu->a);
  saveload_u16(ss, &cpu->x);
  saveload_u16(ss, &cpu->y);
  saveload_u16(ss, &cpu->sp);
  saveload_u16(ss, &cpu->pc);
  saveload_u16(ss, &cpu->dp);
  saveload_u8(ss, &cpu->k);
  saveload_u8(ss, &cpu->db);
  saveload_u8(ss, &cpu->c);
  saveload_u8(ss, &cpu->z);
  saveload_u8(ss, &cpu->v);
  saveload_u8(ss, &cpu->n);
  saveload_u8(ss, &cpu->i);
  saveload_u8(ss, &cpu->d);
  saveload_u8(ss, &cpu->xf);
  saveload_u8(ss, &cpu->mf);
  saveload_u8(ss, &cpu->e);
  saveload_u8(ss, &cpu->spare);
}

// Packs the separate flag fields into a P byte, counting any nonzero field as set: n, mf and c
// alone give 0x80 + 0x20 + 0x01 = 0xA1.
uint8_t cpu_getFlags(const Cpu *cpu) {
  return (uint8_t)((cpu->n ? 0x80 : 0) | (cpu->v ? 0x40 : 0) | (cpu->mf ? 0x20 : 0) | (cpu->xf ? 0x10 : 0) |
                   (cpu->d ? 0x08 : 0) | (cpu->i ? 0x04 : 0) | (cpu->z ? 0x02 : 0) | (cpu->c ? 0x01 : 0));
}

// Inverse of cpu_getFlags, plus the register limits the new flags impose. It reads e but never
// changes it, so set e first when switching modes.
void cpu_setFlags(Cpu *cpu, uint8_t p) {
  cpu->n = (p >> 7) & 1;
  cpu->v = (p >> 6) & 1;
  cpu->mf = (p >> 5) & 1;
  cpu->xf = (p >> 4) & 1;
  cpu->d = (p >> 3) & 1;
  cpu->i = (p >> 2) & 1;
  cpu->z = (p >> 1) & 1;
  cpu->c = p & 1;
  // Emulation mode overrides the mf and xf bits just unpacked and pins the stack to page 1: sp
  // 0x1FF0 becomes 0x01F0.
  if (cpu->e) {
    cpu->sp = (uint16_t)((cpu->sp & 0xFF) | 0x100);
    cpu->mf = 1;
    cpu->xf = 1;
  }
  // 8-bit index registers lose their high bytes for good; clearing xf later does not bring them
  // back. The accumulator is left whole.
  if (cpu->e || cpu->xf) {
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  }
}

// Mirrors the word, bit 0 to bit 15 and so on: 0x8001 stays 0x8001 and 0x0002 becomes 0x4000.
// Applying it twice restores the input.
uint16_t SwapInputBits(uint16_t word) {
  uint16_t r = 0;
  for (int i = 0; i < 16; i++) r |= (uint16_t)(((word >> i) & 1) << (15 - i));
  return r;
}

// ----------------------------------------------------------------- B-bus

uint8_t snes_readBBus(Snes *snes, uint8_t reg) {
  if (reg < 0x40) return snes->ppu ? ppu_read(snes->ppu, reg) : 0;
  if (reg < 0x80) {
    if (!snes->apu) return 0;
    // The four ports repeat through $2140-$217F, so $2147 reads port 3.
    int port = reg & 3;
    RtlApuLock();
    // The APU must catch up before the port is sampled, or the CPU would see a stale value. The
    // lock covers both steps, so the port cannot change between them.
    rtl_sync_apu_to_cpu_locked();
    uint8_t v = snes->apu->spcToCpu[port];
    // The observers' return value replaces the port byte, and the trace records that final value.
    v = rtl_apu_port_observers_read((uint16_t)(0x2100 | reg), v);
    audio_trace_on_cpu_port_read(port, v);
    RtlApuUnlock();
    return v;
  }
  if (reg == 0x80) {
    uint32_t a = snes->wram_port & 0x1FFFF;
    uint8_t v = snes->wram[a];
    // The port address is 17 bits and wraps from 0x1FFFF to 0.
    snes->wram_port = (a + 1) & 0x1FFFF;
    return v;
  }
  return 0;
}

void snes_writeBBus(Snes *snes, uint8_t reg, uint8_t val) {
  if (reg < 0x40) {
    if (snes->ppu) ppu_write(snes->ppu, reg, val);
    return;
  }
  if (reg < 0x80) {
    RtlApuWrite((uint16_t)(0x2100 | reg), val);
    return;
  }
  switch (reg) {
    case 0x80: snes_write_wmdata(snes, val); break;
    case 0x81: snes->wram_port = (snes->wram_port & 0x1FF00) | val; break;
    case 0x82: snes->wram_port = (snes->wram_port & 0x100FF) | ((uint32_t)val << 8); break;
    case 0x83: snes->wram_port = (snes->wram_port & 0x0FFFF) | ((uint32_t)(val & 1) << 16); break;
    default: break;
  }
}

// ------------------------------------------------------ CPU-side registers

static bool reg_trace_on() {
  // The environment is read once, on the first call; later changes have no effect. Unset, empty or
  // starting with '0' means off.
  static int cached = -1;
  if (cached < 0) {
    const char *v = getenv("VORNAK_REG_TRACE");
    cached = (v && v[0] && v[0] != '0') ? 1 : 0;
  }
  return cached == 1;
}

uint8_t snes_readReg(Snes *snes, uint16_t adr) {
  switch (adr) {
    case 0x4016: return joypad_read_port(snes, 0);
    case 0x4017: return joypad_read_port(snes, 1);
    case 0x4210: {
      // Either flag sets bit 7, and reading clears both, so a second read returns 0x02 until one
      // is raised again.
      uint8_t v = snes->nmi_flag ? 0x82 : (uint8_t)((snes->in_nmi ? 0x80 : 0) + 0x02);
      snes->nmi_flag = false;
      snes->in_nmi = false;
      return v;
    }
    case 0x4211: {
      uint8_t v = snes->irq_flag ? 0x80 : 0;
      snes->irq_flag = false;
      return v;
    }
    case 0x4212: {
      bool vblank;
      if (g_interp_apu_driving) {
        vblank = snes->in_vblank || snes->vpos > 224;
      } else {
        // A loop polling $4212 must see time pass.
        snes_nudge_beam(snes, 64);
        vblank = snes->in_vblank;
      }
      // Built after the nudge above, so hpos and the auto-read timer reflect the advanced beam.
      return (uint8_t)((vblank ? 0x80 : 0) | (snes->hpos >= 1024 ? 0x40 : 0) | (snes->auto_joy_timer ? 0x01 : 0));
    }
    case 0x4213: return joypad_read_iobit();
    case 0x4214: return (uint8_t)(snes->div_result & 0xFF);
    case 0x4215: return (uint8_t)(snes->div_result >> 8);
    case 0x4216: return (uint8_t)(snes->mul_result & 0xFF);
    case 0x4217: return (uint8_t)(snes->mul_result >> 8);
    default:
      if (adr >= 0x4218 && adr <= 0x421F) return joypad_auto_read_reg_addr(snes, adr);
      return 0;
  }
}

// Masks of the bits snes_readReg leaves at 0 for these registers. They never overlap its result,
// so other bits can be merged in with an OR.
uint8_t snes_reg_open_bus_bits(uint16_t adr) {
  switch (adr) {
    case 0x4210: return 0x70;
    case 0x4211: return 0x7F;
    case 0x4212: return 0x3E;
    default: return 0;
  }
}

// Master cycles a $420B write costs: 12 plus 8 per byte and channel, plus 8
// per channel; a size register of 0 moves 65536 bytes.
// The general DMA's time and the units each armed channel moves: the
// channels run in order after 12 cycles, each 8 cycles plus 8 per unit. A
// channel that HDMA takes before its last unit (at its next line step or
// the frame's set-up) stops there; one taken before its turn moves none.
static uint64_t mdmaen_plan(const Snes *snes, uint8_t val, uint32_t units[8]) {
  uint64_t cost = 12;
  for (int ch = 0; ch < 8; ch++) {
    units[ch] = 0;
    if (!(val & (1 << ch))) continue;
    const uint32_t size = snes->dma->channel[ch].size ? snes->dma->channel[ch].size : 65536;
    const uint64_t claim = snes_master_clocks_until_hdma_claims(snes, ch);
    if (cost + 8 >= claim) continue;
    units[ch] = (uint32_t)std::min<uint64_t>(size, (claim - cost - 8) / 8);
    if (units[ch]) cost += 8ull * (units[ch] + 1);
  }
  return cost;
}

static void write_mdmaen(Snes *snes, uint8_t val) {
  Dma *dma = snes->dma;
  if (val && reg_trace_on()) {
    static int dma420b_log = 0;
    if (dma420b_log < 30) {
      dma420b_log++;
      for (int ch = 0; ch < 8; ch++) {
        if (!(val & (1 << ch))) continue;
        const DmaChannel &c = dma->channel[ch];
        fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch, c.bAdr, c.aBank, c.aAdr, c.size);
      }
    }
  }
  {
    for (int ch = 0; ch < 8; ch++) {
      if (!(val & (1 << ch))) continue;
      const DmaChannel &c = dma->channel[ch];
      ppudma_record_dma(ch, c.fromB ? 1 : 0, c.aBank, c.aAdr, c.bAdr, c.size);
    }
  }
  // Time is charged before any byte moves.
  uint32_t units[8];
  // The plan must come before the clock advances, because the claim times are measured from the
  // current beam position.
  uint64_t cost = mdmaen_plan(snes, val, units);
  if (SnesMasterClockChargeHook hook = snes_master_clock_charge_hook()) {
    hook(snes, cost);
  } else {
    while (cost) {
      uint32_t chunk = cost > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)cost;
      // The advance takes 32-bit amounts, and the cost falls by what each call returns until
      // nothing is left.
      cost -= snes_advance_master_cycles(snes, chunk);
    }
  }
  dma_startDma(dma, val, false);
  dma_cycleClaimed(dma, units);
}

void snes_writeReg(Snes *snes, uint16_t adr, uint8_t val) {
  switch (adr) {
    case 0x4016: joypad_write_strobe(snes, val); break;
    case 0x4200: {
      // Kept from before the write so that the passed-line check below runs on an off-to-on change
      // alone, not on each rewrite of $4200.
      const bool virq_was_on = snes->virq_enabled;
      snes->auto_joy_enabled = val & 1;
      if (!snes->auto_joy_enabled) snes->auto_joy_timer = 0;
      snes->hirq_enabled = (val >> 4) & 1;
      snes->virq_enabled = (val >> 5) & 1;
      if (reg_trace_on()) {
        static int nmi_log = 0;
        if (nmi_log < 20) {
          nmi_log++;
          fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", val, (val >> 7) & 1, (val >> 4) & 1,
                  (val >> 5) & 1, val & 1);
        }
      }
      snes->nmi_enabled = (val >> 7) & 1;
      // Turning both timer interrupts off also drops a pending one.
      if (!snes->hirq_enabled && !snes->virq_enabled) snes->irq_flag = false;
      if (snes->virq_enabled && !virq_was_on) snes->virq_enabled_past_line = snes_irq_point_passed(snes);
      break;
    }
    case 0x4201: {
      uint8_t bit7 = (val >> 7) & 1;
      // Compares with the previous bit 7, so the latch happens on a 1-to-0 change; the stored bit
      // must be updated afterwards.
      if (snes->wrio_bit7 && !bit7 && snes->ppu) ppu_read(snes->ppu, 0x37);  // latch the PPU counters
      snes->wrio_bit7 = bit7;
      joypad_write_iobit(snes, val);
      break;
    }
    case 0x4202: snes->multiply_a = val; break;
    // The product is ready at once and shares mul_result with the division remainder, so each
    // operation overwrites the other's. The largest, 255 * 255 = 65025, fits 16 bits.
    case 0x4203: snes->mul_result = (uint16_t)(snes->multiply_a * val); break;
    case 0x4204: snes->dividend = (uint16_t)((snes->dividend & 0xFF00) | val); break;
    case 0x4205: snes->dividend = (uint16_t)((snes->dividend & 0x00FF) | (val << 8)); break;
    case 0x4206:
      // 1000 / 7 leaves 142 in div_result and 6 in mul_result. A zero divisor gives 0xFFFF with
      // the dividend as remainder.
      if (val) {
        snes->div_result = (uint16_t)(snes->dividend / val);
        snes->mul_result = (uint16_t)(snes->dividend % val);
      } else {
        snes->div_result = 0xFFFF;
        snes->mul_result = snes->dividend;
      }
      break;
    case 0x4207: snes->htime = (uint16_t)((snes->htime & 0x100) | val); break;
    case 0x4208: snes->htime = (uint16_t)((snes->htime & 0x0FF) | ((val & 1) << 8)); break;
    case 0x4209:
      snes->vtime = (uint16_t)((snes->vtime & 0x100) | val);
      if (snes->virq_enabled && snes->vpos <= 224 && snes->vtime < snes->vpos) {
        snes->vtime_behind_count++;
        snes->vtime_behind_key = ((uint32_t)snes->vpos << 16) | snes->vtime;
      }
      break;
    case 0x420A: snes->vtime = (uint16_t)((snes->vtime & 0x0FF) | ((val & 1) << 8)); break;
    case 0x420B: write_mdmaen(snes, val); break;
    case 0x420C:
      g_vornak_last_hdmaen = val;
      ppu_wlog_note_reg(0x420C, val);
      dma_startDma(snes->dma, val, true);
      break;
    default: break;
  }
}
