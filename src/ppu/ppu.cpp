// PPU record lifecycle, register ports, save state, register write log and
// raster recorder.
#include "ppu/ppu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "mods/snes_text_xlate.h"
#include "ppu/ws_shadow.h"
#include "ppu/ppu_internal.h"
#include "runtime/common_rtl.h"
#include "runtime/saveload_stream.h"
#include "snes/snes.h"


Ppu *g_ppu = nullptr;
// Copied into each log entry as its source. Raster replay sets it to 3 around its writes and then
// puts the old value back.
uint8_t g_ppu_wlog_src = 0;
uint32_t g_snes_ppu_dbg_layer_mask = 255;

namespace {

// Receives the byte address (word address times two, plus one for the high byte) and the value.
// While it is set, VRAM runs take the slower byte-by-byte path.
void (*s_vram_write_hook)(uint32_t, uint8_t) = nullptr;

// ---- write log ----
PpuWlogEntry s_wlog[kPpuWlogSize];
// Counts entries since the last clear and is not wrapped to the ring. The slot is the count masked
// with kPpuWlogSize - 1, which needs a power-of-two size.
uint32_t s_wlog_head = 0;
int16_t s_wlog_line = 225;   // line being drawn + 1
int32_t s_wlog_frame = -1;   // frame the line belongs to
// Kept as a pointer and read for each stamp, so the integer behind it must outlive its use here.
const int32_t *s_frame_override = nullptr;

// ---- raster recorder ----
struct RasterEntry {
  uint8_t line;
  uint16_t reg;
  uint8_t value;
};
// Register values a replay starts from. ppu_rasterBegin takes them from the PPU, and writes
// recorded outside the visible lines update them.
struct RasterBase {
  uint8_t inidisp;
  uint16_t bg1hofs, bg1vofs;
  uint8_t tm, tmw, cgadsub;
  uint16_t latches;  // low byte scroll latch, high byte horizontal scroll latch
};
struct RasterState {
  uint8_t armed;
  int count;
  // Index of the first entry not yet replayed; the entries before it have been applied.
  int next;
  RasterBase base;
  // Set when replay meets a $420C entry and cleared when ppu_rasterTakeHdmaen hands the value
  // over.
  uint8_t hdmaen_pending;
  uint8_t hdmaen_value;
  RasterEntry entries[kPpuRasterMaxEntries];
};
RasterState s_raster;

// Rotates the low 8, 9 or 10 address bits left by three and leaves the higher bits alone. In mode
// 1, address 0x21 gives 0x08 from the shifted part and 1 from the top three bits, so 0x09.
inline uint16_t RemapVramAddress(uint8_t remap, uint16_t a) {
  switch (remap & 3) {
    case 1: return (a & 0xFF00) | ((a << 3) & 0xF8) | ((a >> 5) & 7);
    case 2: return (a & 0xFE00) | ((a << 3) & 0x1F8) | ((a >> 6) & 7);
    case 3: return (a & 0xFC00) | ((a << 3) & 0x3F8) | ((a >> 7) & 7);
    default: return a;
  }
}

inline uint16_t RemapVram(const Ppu *p, uint16_t a) { return RemapVramAddress(p->vramRemap, a); }

// Loads the word at the present address, so callers that also step the address must refill first.
// The mask folds addresses from 0x8000 up onto the 32K words.
inline void RefillVramLatch(Ppu *p) { p->vramReadLatch = p->vram[RemapVram(p, p->vramAddr) & 0x7FFF]; }

// Stores one half of the word at the VRAM address, tells the observers, then steps the address.
// The observers run after the store and before the step, so they see the new word at its own
// address.
void VramWriteByte(Ppu *p, bool high, uint8_t v) {
  uint16_t w = RemapVram(p, p->vramAddr) & 0x7FFF;
  if (high)
    p->vram[w] = (uint16_t)((p->vram[w] & 0x00FF) | (v << 8));
  else
    p->vram[w] = (uint16_t)((p->vram[w] & 0xFF00) | v);
  p->vramChanges++;
  if (s_vram_write_hook) s_vram_write_hook(w * 2u + (high ? 1 : 0), v);
  snes_text_xlate_on_vram_write_c(w);
  WsShadowOnVramWrite(w, p->vram[w]);
  // Steps after the half that $2115 bit 7 names. With the bit set, a low write followed by a high
  // write fills one word and moves on once.
  if ((p->vramIncOnHigh != 0) == high) p->vramAddr = (uint16_t)(p->vramAddr + p->vramIncrement);
}

// The stores and address steps of n VRAM port bytes (see
// ppu_write_vram_run); returns the VRAM address after them. The address is
// kept in a local: VRAM words and the address live in one record, and
// through it every store would make the address load again.
template <bool kRemap>
uint16_t VramRun(Ppu *p, const uint8_t reg[4], uint32_t unit, const uint8_t *page, uint32_t at, int step,
                 uint32_t n) {
  // These settings can't change during the run, because VRAM port writes don't touch them; one
  // read before the loops is enough.
  const bool inc_on_high = p->vramIncOnHigh != 0;
  const uint8_t remap = p->vramRemap;
  const uint16_t inc = p->vramIncrement;
  uint16_t *vram = p->vram;
  uint16_t addr = p->vramAddr;
  uint32_t i = 0;
  // Whole words can be stored when the run starts on a low byte, the pattern alternates low and
  // high, and the page is read upwards. An odd last byte falls through to the loop below.
  if (step == 1 && inc_on_high && reg[0] == 0x18 && reg[1] == 0x19 && reg[2] == 0x18 && reg[3] == 0x19 &&
      !(unit & 1)) {
    // Low then high byte of each word, the address stepped after the high
    // one: whole words stored.
    for (; i + 1 < n; i += 2, unit += 2, at += 2) {
      // Both page offsets are masked separately, so a word may take its low byte from offset 255
      // and its high byte from offset 0.
      vram[(kRemap ? RemapVramAddress(remap, addr) : addr) & 0x7FFF] =
          (uint16_t)(page[at & 0xFF] | (page[(at + 1) & 0xFF] << 8));
      addr = (uint16_t)(addr + inc);
    }
  }
  // A negative step works through unsigned wrap-around: from offset 0, a step of -1 gives
  // 0xFFFFFFFF, which the mask turns into 255.
  for (; i < n; i++, unit++, at += (uint32_t)step) {
    // Whatever is not 0x19 counts as the low port, so the pattern may hold nothing but 0x18 and
    // 0x19.
    const bool high = reg[unit & 3] == 0x19;
    const uint8_t v = page[at & 0xFF];
    uint16_t &word = vram[(kRemap ? RemapVramAddress(remap, addr) : addr) & 0x7FFF];
    word = high ? (uint16_t)((word & 0x00FF) | (v << 8)) : (uint16_t)((word & 0xFF00) | v);
    if (inc_on_high == high) addr = (uint16_t)(addr + inc);
  }
  return addr;
}

}  // namespace

// Writes n bytes from a 256-byte page to the VRAM ports. `unit` is the position in the four-entry
// register pattern and may start anywhere in it; `at` is the page offset, moved by `step` after
// each byte. The result matches single port writes, and as with those nothing goes into the
// register log.
void ppu_write_vram_run(Ppu *p, const uint8_t reg[4], uint32_t unit, const uint8_t *page, uint32_t at, int step,
                        uint32_t n) {
  if (s_vram_write_hook || WsShadowWatchesVram()) {
    // Someone follows every word: byte by byte, as the port writes go.
    for (uint32_t i = 0; i < n; i++, unit++, at += (uint32_t)step)
      VramWriteByte(p, reg[unit & 3] == 0x19, page[at & 0xFF]);
    return;
  }
  // VramWriteByte's store and address step, with what follows it done once:
  // the change count by the run's length, and the translation layer's
  // "VRAM changed" note (it takes no address).
  if (n == 0) return;
  // The remap choice is made once here and compiled into the loop, instead of being tested for
  // each byte.
  if (p->vramRemap & 3)
    p->vramAddr = VramRun<true>(p, reg, unit, page, at, step, n);
  else
    p->vramAddr = VramRun<false>(p, reg, unit, page, at, step, n);
  p->vramChanges += n;
  snes_text_xlate_on_vram_write_c(0);
}

namespace {

// Scroll registers are written twice, low byte first, and the latches are shared by the four
// backgrounds. Writing 0x34 then 0x01 gives 0x100 | 0x30 | 4 = 0x134: bits 3 to 7 come from the
// common latch, the low three from the horizontal one.
void WriteHofs(Ppu *p, int n, uint8_t v) {
  p->bgHofs[n] = (uint16_t)(((v << 8) | (p->scrollLatch & 0xF8) | (p->hscrollLatch & 7)) & 0x3FF);
  p->scrollLatch = v;
  p->hscrollLatch = v;
}

// Leaves hscrollLatch alone, so a vertical write between two horizontal ones changes bits 3 to 7
// of the next horizontal result but not its low three.
void WriteVofs(Ppu *p, int n, uint8_t v) {
  p->bgVofs[n] = (uint16_t)(((v << 8) | p->scrollLatch) & 0x3FF);
  p->scrollLatch = v;
}

int32_t CurrentFrame() {
  if (s_frame_override) return *s_frame_override;
  return snes_frame_counter;
}

// The frame, line tag and source the next log entry carries.
PpuWlogEntry WlogStamp() {
  PpuWlogEntry e{};
  e.frame = CurrentFrame();
  // Once the frame counter has moved past the frame last reported by ppu_wlog_set_line, its line
  // tag is stale; 0 is used until the new frame reports a line.
  e.line = e.frame == s_wlog_frame ? s_wlog_line : 0;
  e.source = g_ppu_wlog_src;
  return e;
}

// Overwrites the oldest entry once the ring is full. The stamp's register and value are replaced,
// so one stamp can serve many entries.
inline void WlogPut(const PpuWlogEntry &stamp, uint16_t reg, uint8_t value) {
  PpuWlogEntry &e = s_wlog[s_wlog_head & (kPpuWlogSize - 1)];
  e = stamp;
  e.reg = reg;
  e.value = value;
  s_wlog_head++;
}

void WlogAppend(uint16_t reg, uint8_t value) { WlogPut(WlogStamp(), reg, value); }

// Whether a write to PPU register $21xx is logged: all but the OAM, VRAM
// and CGRAM data ports.
inline bool WlogKeeps(uint8_t reg) { return reg != 0x04 && reg != 0x18 && reg != 0x19 && reg != 0x22; }

// Frame an entry belongs to: writes after the last line of a frame count
// towards the next one.
inline int64_t WlogOwner(const PpuWlogEntry &e) { return e.line > 224 ? (int64_t)e.frame + 1 : e.frame; }

}  // namespace

// ---- internal interface used by the line driver and tests ----
void ppu_wlog_set_line(int32_t frame, int line) {
  s_wlog_frame = frame;
  s_wlog_line = (int16_t)(line + 1);
}
int32_t ppu_wlog_current_frame(void) { return CurrentFrame(); }
void ppu_wlog_set_frame_override(const int32_t *frame) { s_frame_override = frame; }
void ppu_wlog_clear_for_tests(void) {
  // With the head at 0 the old ring contents are no longer reachable, so they need no clearing.
  s_wlog_head = 0;
  s_wlog_line = 225;
  s_wlog_frame = -1;
  std::memset(&s_raster, 0, sizeof(s_raster));
}

extern "C" {

// The record starts zeroed, and the caller releases it with ppu_free. Returns null when memory
// runs out.
Ppu *ppu_init(void) {
  Ppu *p = static_cast<Ppu *>(std::calloc(1, sizeof(Ppu)));
  if (!p) return nullptr;
  p->historyEnabled = 1;
  p->historyLine = -1;
  return p;
}

void ppu_free(Ppu *ppu) { std::free(ppu); }

// Clears the whole record except the output rows, render flags, mode 7 HD surface and overlay
// surfaces. Those are bindings to buffers outside the record, so they are saved in locals across
// the memset. Other settings kept in the record, such as the extra width and the line enhancer, go
// back to zero.
void ppu_reset(Ppu *ppu) {
  if (!ppu) return;
  uint32_t pitch = ppu->outPitch;
  uint8_t *rows = ppu->outRows;
  uint32_t flags = ppu->renderFlags;
  uint32_t *hd = ppu->m7hdSurface;
  uint64_t hd_pitch = ppu->m7hdPitch;
  uint32_t hd_w = ppu->m7hdWidth, hd_h = ppu->m7hdHeight, hd_s = ppu->m7hdScale;
  uint32_t ov_pitch[5];
  uint32_t *ov_surf[5];
  std::memcpy(ov_pitch, ppu->overlayPitch, sizeof(ov_pitch));
  std::memcpy(ov_surf, ppu->overlaySurface, sizeof(ov_surf));
  std::memset(ppu, 0, sizeof(Ppu));
  ppu->outPitch = pitch;
  ppu->outRows = rows;
  ppu->renderFlags = flags;
  ppu->m7hdSurface = hd;
  ppu->m7hdPitch = hd_pitch;
  ppu->m7hdWidth = hd_w;
  ppu->m7hdHeight = hd_h;
  ppu->m7hdScale = hd_s;
  std::memcpy(ppu->overlayPitch, ov_pitch, sizeof(ov_pitch));
  std::memcpy(ppu->overlaySurface, ov_surf, sizeof(ov_surf));
  // The step that a $2115 value of 0 selects; left at zero, VRAM port accesses would stay on one
  // address.
  ppu->vramIncrement = 1;
  ppu->historyEnabled = 1;
  ppu->historyLine = -1;
}

bool ppu_checkOverscan(Ppu *ppu) {
  ppu->overscan = (ppu->setini >> 2) & 1;
  return ppu->overscan != 0;
}

// Reloads the OAM port address from $2102/$2103 unless forced blank (bit 7 of $2100) is on, so OAM
// writes after it start from the programmed address and on a first byte.
void ppu_handleVblank(Ppu *ppu) {
  if (!(ppu->inidisp & 0x80)) {
    ppu->oamAddr = ppu->oamaddl;
    ppu->oamHigh = ppu->oamaddh & 1;
    ppu->oamSecond = 0;
  }
  // Sampled here, so a $2133 write changes the interlace flag at the next call and not at once.
  ppu->interlace = ppu->setini & 1;
}

void ppu_set_vram_write_log_hook(void (*fn)(uint32_t, uint8_t)) { s_vram_write_hook = fn; }

// For a caller that has already put the word into VRAM itself: it runs the observers but neither
// counts a change nor moves the VRAM address.
void ppu_vram_word_stored(Ppu *ppu, uint16_t word_address) {
  const uint16_t w = word_address & 0x7FFF;
  const uint16_t word = ppu->vram[w];
  // The same observers, in the same order, as a low then a high byte write.
  if (s_vram_write_hook) s_vram_write_hook(w * 2u, (uint8_t)word);
  snes_text_xlate_on_vram_write_c(w);
  if (s_vram_write_hook) s_vram_write_hook(w * 2u + 1, (uint8_t)(word >> 8));
  snes_text_xlate_on_vram_write_c(w);
  WsShadowOnVramWrite(w, word);
}

uint8_t ppu_read(Ppu *ppu, uint16_t address) {
  uint8_t reg = address & 0xFF;
  switch (reg) {
    case 0x34:
    case 0x35:
    case 0x36: {
      // Signed 16-bit by signed 8-bit product, read a byte at a time from the lowest. With m7a =
      // 0x0100 and m7b = 0x0300 it is 256 * 3 = 0x000300, so the three ports return 0x00, 0x03 and
      // 0x00.
      int32_t r = (int32_t)ppu->m7a * (int8_t)((uint16_t)ppu->m7b >> 8);
      return (uint8_t)(r >> (8 * (reg - 0x34)));
    }
    // Reading $2137 takes a snapshot of the beam position for $213C and $213D. It also resets
    // their byte toggles, so the next read of either gives a low byte. Without a running machine
    // both counters become 0.
    case 0x37: {
      uint16_t h = 0, v = 0;
      if (g_snes) {
        h = g_snes->hpos / 4;
        v = g_snes->vpos;
      }
      ppu->hCounter = h;
      ppu->vCounter = v;
      ppu->hCounterSecond = 0;
      ppu->vCounterSecond = 0;
      ppu->countersLatched = 1;
      return 0;
    }
    case 0x38: {
      uint8_t r;
      if (ppu->oamHigh) {
        // The high table has 32 bytes: four address bits choose a pair and the toggle the byte
        // within it, so higher addresses repeat the same bytes.
        r = ppu->highOam[((ppu->oamAddr & 15) * 2) | ppu->oamSecond];
        if (ppu->oamSecond) {
          ppu->oamAddr++;
          if (ppu->oamAddr == 0) ppu->oamHigh = 0;
        }
      } else {
        uint16_t w = ppu->oam[ppu->oamAddr];
        if (!ppu->oamSecond) {
          r = w & 0xFF;
        } else {
          r = w >> 8;
          ppu->oamAddr++;
          // After the last word of the low table the address wraps to 0 and the port goes on in
          // the high table; the wrap there leads back again.
          if (ppu->oamAddr == 0) ppu->oamHigh = 1;
        }
      }
      ppu->oamSecond ^= 1;
      return r;
    }
    case 0x39: {
      // Reads lag by one: the byte comes from the latch, which is then refilled from the address
      // before the step. After an address write the first word is therefore read twice, and a
      // reader has to discard the first result.
      uint8_t r = ppu->vramReadLatch & 0xFF;
      if (!ppu->vramIncOnHigh) {
        RefillVramLatch(ppu);
        ppu->vramAddr = (uint16_t)(ppu->vramAddr + ppu->vramIncrement);
      }
      return r;
    }
    case 0x3A: {
      uint8_t r = ppu->vramReadLatch >> 8;
      if (ppu->vramIncOnHigh) {
        RefillVramLatch(ppu);
        ppu->vramAddr = (uint16_t)(ppu->vramAddr + ppu->vramIncrement);
      }
      return r;
    }
    case 0x3B: {
      uint8_t r;
      if (!ppu->cgramSecond) {
        r = ppu->cgram[ppu->cgramAddr] & 0xFF;
      } else {
        // Colours have 15 bits, so bit 7 of the high byte reads as 0 even if it was written as 1.
        r = (ppu->cgram[ppu->cgramAddr] >> 8) & 0x7F;
        ppu->cgramAddr++;
      }
      ppu->cgramSecond ^= 1;
      return r;
    }
    case 0x3C:
    case 0x3D: {
      uint16_t c = reg == 0x3C ? ppu->hCounter : ppu->vCounter;
      // Each counter has its own toggle: the first read gives the low eight bits, the second bit 8
      // alone. A counter at 300 reads as 44, then 1.
      uint8_t &ff = reg == 0x3C ? ppu->hCounterSecond : ppu->vCounterSecond;
      uint8_t r = ff ? (uint8_t)((c >> 8) & 1) : (uint8_t)(c & 0xFF);
      ff ^= 1;
      return r;
    }
    case 0x3E: return (uint8_t)((ppu->timeOver ? 0x80 : 0) | (ppu->rangeOver ? 0x40 : 0) | 1);
    case 0x3F: {
      uint8_t r = (uint8_t)(((ppu->field & 1) << 7) | ((ppu->countersLatched & 1) << 6) | 3);
      // Reading the status releases the latched flag and sets both counter ports back to their low
      // byte, after the returned value has been formed.
      ppu->countersLatched = 0;
      ppu->hCounterSecond = 0;
      ppu->vCounterSecond = 0;
      return r;
    }
    default: return 0;
  }
}

namespace {

// What a write of v to register $21reg (at most $33) does to the PPU.
inline void ApplyWrite(Ppu *ppu, uint8_t reg, uint8_t v) {
  // Does no logging, so that callers can log singly or as a run. Multi-byte registers keep their
  // halves in latches and toggles in the PPU record, which makes the order of calls matter.
  switch (reg) {
    case 0x00: ppu->inidisp = v; break;
    case 0x01: ppu->obsel = v; break;
    case 0x02:
      ppu->oamaddl = v;
      // Writing either address register reloads the port from both stored halves and restarts at a
      // first byte, dropping a half-written word.
      ppu->oamAddr = v;
      ppu->oamHigh = ppu->oamaddh & 1;
      ppu->oamSecond = 0;
      break;
    case 0x03:
      ppu->oamaddh = v;
      ppu->oamHigh = v & 1;
      ppu->oamAddr = ppu->oamaddl;
      ppu->oamSecond = 0;
      break;
    case 0x04:
      // High table bytes are stored at once. Low table bytes wait in the latch until the word is
      // complete: 0x12 then 0x34 stores 0x3412, and the change count moves with the store, not
      // with the first byte.
      if (ppu->oamHigh) {
        ppu->highOam[((ppu->oamAddr & 15) * 2) | ppu->oamSecond] = v;
        ppu->oamChanges++;
        if (ppu->oamSecond) {
          ppu->oamAddr++;
          if (ppu->oamAddr == 0) ppu->oamHigh = 0;
        }
      } else if (!ppu->oamSecond) {
        ppu->oamLatch = v;
      } else {
        ppu->oam[ppu->oamAddr] = (uint16_t)((v << 8) | ppu->oamLatch);
        ppu->oamChanges++;
        ppu->oamAddr++;
        if (ppu->oamAddr == 0) ppu->oamHigh = 1;
      }
      ppu->oamSecond ^= 1;
      break;
    case 0x05: ppu->bgmode = v; break;
    case 0x06:
      ppu->mosaic = v;
      ppu->mosaicStartLine = 0;
      break;
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A: ppu->bgsc[reg - 7] = v; break;
    case 0x0B: ppu->bg12nba = v; break;
    case 0x0C: ppu->bg34nba = v; break;
    case 0x0D:
      // One write feeds two scroll values: the 13-bit mode 7 offset through m7Latch and the 10-bit
      // BG1 offset through the scroll latches. The latches are separate, so matrix writes in
      // between disturb the mode 7 value alone.
      ppu->m7hofs = (uint16_t)(((v << 8) | ppu->m7Latch) & 0x1FFF);
      ppu->m7Latch = v;
      WriteHofs(ppu, 0, v);
      break;
    case 0x0E:
      ppu->m7vofs = (uint16_t)(((v << 8) | ppu->m7Latch) & 0x1FFF);
      ppu->m7Latch = v;
      WriteVofs(ppu, 0, v);
      break;
    case 0x0F: WriteHofs(ppu, 1, v); break;
    case 0x10: WriteVofs(ppu, 1, v); break;
    case 0x11: WriteHofs(ppu, 2, v); break;
    case 0x12: WriteVofs(ppu, 2, v); break;
    case 0x13: WriteHofs(ppu, 3, v); break;
    case 0x14: WriteVofs(ppu, 3, v); break;
    case 0x15: {
      // Settings 2 and 3 both step by 128 words.
      static const uint8_t kInc[4] = {1, 32, 128, 128};
      ppu->vramIncrement = kInc[v & 3];
      ppu->vramRemap = (v >> 2) & 3;
      ppu->vramIncOnHigh = (v >> 7) & 1;
      break;
    }
    case 0x16:
      ppu->vramAddr = (uint16_t)((ppu->vramAddr & 0xFF00) | v);
      // Refilled after each half of the address, so the latch matches the combined address
      // whichever half is written last.
      RefillVramLatch(ppu);
      break;
    case 0x17:
      ppu->vramAddr = (uint16_t)((ppu->vramAddr & 0x00FF) | (v << 8));
      RefillVramLatch(ppu);
      break;
    case 0x18: VramWriteByte(ppu, false, v); break;
    case 0x19: VramWriteByte(ppu, true, v); break;
    case 0x1A: ppu->m7sel = v; break;
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x1E: {
      // The previous byte becomes the low half: 0x80 then 0x01 gives 0x0180. Each write takes
      // effect immediately, so between the two the register holds the new byte above whatever the
      // shared latch had.
      int16_t val = (int16_t)((v << 8) | ppu->m7Latch);
      ppu->m7Latch = v;
      if (reg == 0x1B) ppu->m7a = val;
      else if (reg == 0x1C) ppu->m7b = val;
      else if (reg == 0x1D) ppu->m7c = val;
      else ppu->m7d = val;
      break;
    }
    case 0x1F:
      ppu->m7x = (uint16_t)(((v << 8) | ppu->m7Latch) & 0x1FFF);
      ppu->m7Latch = v;
      break;
    case 0x20:
      ppu->m7y = (uint16_t)(((v << 8) | ppu->m7Latch) & 0x1FFF);
      ppu->m7Latch = v;
      break;
    case 0x21:
      ppu->cgramAddr = v;
      // Selecting a colour restarts the low/high pair, so a single leftover byte can't shift the
      // ones that follow.
      ppu->cgramSecond = 0;
      break;
    case 0x22:
      // The word changes on the second byte, so a colour is never half updated.
      if (!ppu->cgramSecond) {
        ppu->cgramLatch = v;
      } else {
        ppu->cgram[ppu->cgramAddr] = (uint16_t)((v << 8) | ppu->cgramLatch);
        ppu->cgramAddr++;
      }
      ppu->cgramSecond ^= 1;
      break;
    case 0x23: ppu->w12sel = v; break;
    case 0x24: ppu->w34sel = v; break;
    case 0x25: ppu->wobjsel = v; break;
    case 0x26: ppu->wh0 = v; break;
    case 0x27: ppu->wh1 = v; break;
    case 0x28: ppu->wh2 = v; break;
    case 0x29: ppu->wh3 = v; break;
    case 0x2A: ppu->wbglog = v; break;
    case 0x2B: ppu->wobjlog = v; break;
    case 0x2C: ppu->tm = v; break;
    case 0x2D: ppu->ts = v; break;
    case 0x2E: ppu->tmw = v; break;
    case 0x2F: ppu->tsw = v; break;
    case 0x30: ppu->cgwsel = v; break;
    case 0x31: ppu->cgadsub = v; break;
    case 0x32:
      // The top three bits choose which components take the 5-bit level; the others keep theirs.
      // 0x5F sets green to 31 and leaves red and blue, while 0xE0 sets all three to 0.
      if (v & 0x80) ppu->fixedColor = (uint16_t)((ppu->fixedColor & ~(31 << 10)) | ((v & 31) << 10));
      if (v & 0x40) ppu->fixedColor = (uint16_t)((ppu->fixedColor & ~(31 << 5)) | ((v & 31) << 5));
      if (v & 0x20) ppu->fixedColor = (uint16_t)((ppu->fixedColor & ~31) | (v & 31));
      break;
    case 0x33: ppu->setini = v; break;
    default: break;
  }
}

}  // namespace

// Looks at the low address byte alone, so callers must make sure the address is a PPU one. Numbers
// above $33 are dropped without a log entry; the rest are logged before they are applied.
void ppu_write(Ppu *ppu, uint16_t address, uint8_t v) {
  uint8_t reg = address & 0xFF;
  if (reg > 0x33) return;
  if (WlogKeeps(reg)) WlogAppend((uint16_t)(0x2100 + reg), v);
  ApplyWrite(ppu, reg, v);
}

namespace {

// The registers ($21xx bit xx) whose write sets state from the value alone,
// whatever was there before: of a run of writes to one of them only the last
// changes the PPU.
constexpr uint64_t RegisterBits(std::initializer_list<int> regs) {
  uint64_t bits = 0;
  // The 64-bit constant matters: register numbers go up to 0x33, so bits up to 51 are set.
  for (int r : regs) bits |= 1ull << r;
  return bits;
}
// Ports that mix the byte with a latch or a toggle, step an address, or keep part of the old value
// as $2132 does, must stay out: skipping their earlier writes would change the result.
constexpr uint64_t kLastWriteWins =
    RegisterBits({0x00, 0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x15, 0x1A, 0x21, 0x23,
                  0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x33});

// n writes to register $21reg (one of kLastWriteWins): an entry each in the
// log, then the last one applied. Kept out of line so that its loop has the
// registers to itself.
__attribute__((noinline)) void WriteRunToOneRegister(Ppu *p, uint8_t reg, const PpuWlogEntry &stamp,
                                                     const uint8_t *page, uint32_t at, int step, uint32_t n) {
  // The stamp's fields in locals: byte stores into the log may alias
  // anything in memory, locals stay in registers.
  const int32_t frame = stamp.frame;
  const int16_t line = stamp.line;
  const uint8_t source = stamp.source;
  const uint16_t address = (uint16_t)(0x2100 + reg);
  uint32_t head = s_wlog_head;
  // Would be applied as it stands if n were 0, so the caller must rule out empty runs. No check
  // for unlogged ports is needed either, since none of them is in kLastWriteWins.
  uint8_t v = 0;
  for (uint32_t i = 0; i < n; i++, at += (uint32_t)step) {
    v = page[at & 0xFF];
    PpuWlogEntry &e = s_wlog[head++ & (kPpuWlogSize - 1)];
    e.frame = frame;
    e.line = line;
    e.reg = address;
    e.value = v;
    e.source = source;
  }
  // Published once after the loop; until then the new entries don't count as part of the log.
  s_wlog_head = head;
  ApplyWrite(p, reg, v);
}

}  // namespace

// Same outcome as calling ppu_write for each byte, with `reg` as a repeating four-entry pattern
// entered at `unit` and the source offset wrapping inside its 256-byte page.
void ppu_write_run(Ppu *p, const uint8_t reg[4], uint32_t unit, const uint8_t *page, uint32_t at, int step,
                   uint32_t n) {
  // Nothing a register write does moves the log's frame, line or source, so
  // every entry of the run carries one stamp.
  const PpuWlogEntry stamp = WlogStamp();
  const uint8_t r0 = reg[0];
  // The shortcut needs all four pattern entries equal: with two registers alternating, each would
  // need its own last value.
  if (n && r0 == reg[1] && r0 == reg[2] && r0 == reg[3] && ((kLastWriteWins >> r0) & 1)) {
    WriteRunToOneRegister(p, r0, stamp, page, at, step, n);
    return;
  }
  for (uint32_t i = 0; i < n; i++, unit++, at += (uint32_t)step) {
    const uint8_t r = reg[unit & 3], v = page[at & 0xFF];
    // A skipped byte still uses up its place in the pattern and the page, because the loop header
    // advances both.
    if (r > 0x33) continue;
    if (WlogKeeps(r)) WlogPut(stamp, (uint16_t)(0x2100 + r), v);
    ApplyWrite(p, r, v);
  }
}

// ---- snapshot ----

void ppu_saveload(Ppu *p, SaveLoadStream *ss) {
  // The calls below serve for saving and loading alike, so their order is the file layout; moving
  // or adding one changes the format.
  const bool saving = saveload_is_saving(ss);
  std::unique_ptr<uint16_t[]> old_vram;
  uint16_t old_oam[256];
  uint8_t old_high[32];
  if (!saving) {
    // A copy of the old contents for the comparison after loading. The VRAM part is 64 KB, so it
    // goes on the heap and not the stack.
    old_vram.reset(new uint16_t[0x8000]);
    std::memcpy(old_vram.get(), p->vram, sizeof(p->vram));
    std::memcpy(old_oam, p->oam, sizeof(old_oam));
    std::memcpy(old_high, p->highOam, sizeof(old_high));
  }
  uint8_t tag[4] = {'P', 'P', 'U', '0'};
  // Bytes after this header: 64 of registers, 512 of CGRAM, 512 of OAM, 32 of high OAM and 65536
  // of VRAM. It has to follow any change to the fields below.
  uint32_t length = 66656;
  saveload_bytes(ss, tag, 4);
  saveload_u32(ss, &length);

  saveload_u8(ss, &p->inidisp);
  saveload_u8(ss, &p->obsel);
  saveload_u8(ss, &p->oamaddl);
  saveload_u8(ss, &p->oamaddh);
  saveload_u8(ss, &p->bgmode);
  saveload_u8(ss, &p->mosaic);
  saveload_bytes(ss, p->bgsc, 4);
  saveload_u8(ss, &p->bg12nba);
  saveload_u8(ss, &p->bg34nba);
  saveload_u8(ss, &p->m7sel);
  saveload_u8(ss, &p->setini);
  saveload_u16_array(ss, p->bgHofs, 4);
  saveload_u16_array(ss, p->bgVofs, 4);
  saveload_i16(ss, &p->m7a);
  saveload_i16(ss, &p->m7b);
  saveload_i16(ss, &p->m7c);
  saveload_i16(ss, &p->m7d);
  saveload_u16(ss, &p->m7x);
  saveload_u16(ss, &p->m7y);
  saveload_u16(ss, &p->m7hofs);
  saveload_u16(ss, &p->m7vofs);
  saveload_u16(ss, &p->fixedColor);
  saveload_u8(ss, &p->w12sel);
  saveload_u8(ss, &p->w34sel);
  saveload_u8(ss, &p->wobjsel);
  saveload_u8(ss, &p->wselReserved);
  saveload_u8(ss, &p->wh0);
  saveload_u8(ss, &p->wh1);
  saveload_u8(ss, &p->wh2);
  saveload_u8(ss, &p->wh3);
  saveload_u8(ss, &p->wbglog);
  saveload_u8(ss, &p->wobjlog);
  saveload_u8(ss, &p->tm);
  saveload_u8(ss, &p->ts);
  saveload_u8(ss, &p->tmw);
  saveload_u8(ss, &p->tsw);
  saveload_u8(ss, &p->cgadsub);
  saveload_u8(ss, &p->cgwsel);

  saveload_u16_array(ss, p->cgram, 256);
  saveload_u16_array(ss, p->oam, 256);
  saveload_bytes(ss, p->highOam, 32);
  saveload_u16_array(ss, p->vram, 0x8000);

  if (!saving) {
    // Values from a file are kept inside the ranges the ports produce.
    for (int i = 0; i < 4; i++) {
      p->bgHofs[i] &= 0x3FF;
      p->bgVofs[i] &= 0x3FF;
    }
    p->m7x &= 0x1FFF;
    p->m7y &= 0x1FFF;
    p->m7hofs &= 0x1FFF;
    p->m7vofs &= 0x1FFF;
    p->fixedColor &= 0x7FFF;
    p->wselReserved = 0;
    // The change counters aren't stored in the file. They move when the loaded contents differ, so
    // loading an identical state doesn't count as a change.
    if (std::memcmp(old_vram.get(), p->vram, sizeof(p->vram)) != 0) p->vramChanges++;
    if (std::memcmp(old_oam, p->oam, sizeof(old_oam)) != 0 || std::memcmp(old_high, p->highOam, sizeof(old_high)) != 0)
      p->oamChanges++;
  }
}

// ---- rollback residue ----

static void PutU16(uint8_t *d, uint16_t v) {
  d[0] = v & 0xFF;
  d[1] = v >> 8;
}
static uint16_t GetU16(const uint8_t *s) { return (uint16_t)(s[0] | (s[1] << 8)); }

// Saves the OAM port position and sprite history, which ppu_saveload leaves out. Layout: port
// state at 0, line at 4, X values at 6, keys at 264, valid flags at 776 and hold values at 792 to
// 919; ppu_rb_residue_set reads the same offsets.
void ppu_rb_residue_get(Ppu *ppu, uint8_t *out) {
  if (!ppu || !out) return;
  // Bytes 262 and 263 lie between the X values and the keys and are never filled, so clearing
  // first gives equal states equal bytes.
  std::memset(out, 0, kPpuResidueSize);
  out[0] = ppu->oamAddr;
  out[1] = ppu->oamHigh;
  out[2] = ppu->oamSecond;
  out[3] = ppu->oamLatch;
  PutU16(out + 4, (uint16_t)ppu->historyLine);
  for (int i = 0; i < 128; i++) PutU16(out + 6 + 2 * i, (uint16_t)ppu->historyX[i]);
  for (int i = 0; i < 128; i++) {
    uint32_t k = ppu->historyKey[i];
    // Written low byte first, so the result doesn't depend on the host's byte order.
    for (int b = 0; b < 4; b++) out[264 + 4 * i + b] = (uint8_t)(k >> (8 * b));
  }
  std::memcpy(out + 776, ppu->historyValid, 16);
  std::memcpy(out + 792, ppu->hold, 128);
}

void ppu_rb_residue_set(Ppu *ppu, const uint8_t *in) {
  if (!ppu || !in) return;
  ppu->oamAddr = in[0];
  // Flags are brought back to 0 or 1. oamSecond is ORed into a table index, so another value would
  // select a wrong byte.
  ppu->oamHigh = in[1] ? 1 : 0;
  ppu->oamSecond = in[2] ? 1 : 0;
  ppu->oamLatch = in[3];
  ppu->historyLine = (int16_t)GetU16(in + 4);
  for (int i = 0; i < 128; i++) ppu->historyX[i] = (int16_t)GetU16(in + 6 + 2 * i);
  for (int i = 0; i < 128; i++) {
    uint32_t k = 0;
    for (int b = 0; b < 4; b++) k |= (uint32_t)in[264 + 4 * i + b] << (8 * b);
    ppu->historyKey[i] = k;
  }
  std::memcpy(ppu->historyValid, in + 776, 16);
  std::memcpy(ppu->hold, in + 792, 128);
}

// Forgets the stored sprite history and leaves the OAM port and the registers as they are.
void PpuResetWidescreenOamHistory(Ppu *ppu) {
  if (!ppu) return;
  ppu->historyEnabled = 1;
  ppu->historyLine = -1;
  std::memset(ppu->historyX, 0, sizeof(ppu->historyX));
  std::memset(ppu->historyKey, 0, sizeof(ppu->historyKey));
  std::memset(ppu->historyValid, 0, sizeof(ppu->historyValid));
  std::memset(ppu->hold, 0, sizeof(ppu->hold));
}

// ---- write log ----

void ppu_wlog_note_reg(uint16_t reg, uint8_t value) { WlogAppend(reg, value); }

int32_t ppu_wlog_position(int32_t *out_frame, int16_t *out_line) {
  int32_t frame = CurrentFrame();
  if (out_frame) *out_frame = frame;
  // The same rule as in WlogStamp, so the position agrees with the tag an entry written now would
  // get.
  if (out_line) *out_line = frame == s_wlog_frame ? s_wlog_line : 0;
  return frame;
}

// Copies the entries of one frame to `out`, oldest first, and returns how many were copied, at
// most `capacity`. The eviction flag is worked out before the capacity check, so a caller may ask
// for it without a buffer.
uint32_t ppu_wlog_collect(int32_t frame, PpuWlogEntry *out, uint32_t capacity, int *out_evicted) {
  uint32_t retained = s_wlog_head < (uint32_t)kPpuWlogSize ? s_wlog_head : (uint32_t)kPpuWlogSize;
  // Unwrapped number of the oldest entry still held; adding to it and masking walks the ring in
  // the order of writing.
  uint32_t first = s_wlog_head - retained;
  if (out_evicted) {
    *out_evicted = 0;
    if (s_wlog_head > (uint32_t)kPpuWlogSize && retained) {
      const PpuWlogEntry &oldest = s_wlog[first & (kPpuWlogSize - 1)];
      // Entries have been overwritten, and the oldest one left already belongs to this frame or a
      // later one, so earlier writes of the frame may be gone.
      if (WlogOwner(oldest) >= frame) *out_evicted = 1;
    }
  }
  if (capacity == 0 || !out) return 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < retained && n < capacity; i++) {
    const PpuWlogEntry &e = s_wlog[(first + i) & (kPpuWlogSize - 1)];
    // Writes after the last line of the previous frame set up this one. An entry from frame 9 with
    // tag 225 is returned for frame 10 with line -1, ahead of the frame's own lines.
    if ((int64_t)e.frame == (int64_t)frame - 1 && e.line > 224) {
      out[n] = e;
      out[n].frame = frame;
      out[n].line = -1;
      n++;
    } else if (e.frame == frame && e.line >= 0 && e.line <= 224) {
      out[n++] = e;
    }
  }
  return n;
}

// ---- raster recorder ----

void ppu_rasterBegin(Ppu *ppu) {
  // Starts a new recording. Old entries can stay in the array because `count` limits what is read.
  s_raster.count = 0;
  s_raster.next = 0;
  s_raster.armed = 1;
  s_raster.base.inidisp = ppu->inidisp;
  s_raster.base.bg1hofs = ppu->bgHofs[0];
  s_raster.base.bg1vofs = ppu->bgVofs[0];
  s_raster.base.tm = ppu->tm;
  s_raster.base.tmw = ppu->tmw;
  s_raster.base.cgadsub = ppu->cgadsub;
  s_raster.base.latches = (uint16_t)(ppu->scrollLatch | (ppu->hscrollLatch << 8));
}

// Recording keeps a write for later replay and changes nothing in the PPU itself. Calls before the
// first ppu_rasterBegin are ignored.
void ppu_rasterRecord(uint16_t reg, uint16_t line, uint8_t v) {
  if (!s_raster.armed) return;
  bool outside = line == 0 || line >= 225;
  bool tracked = reg == 0x2100 || reg == 0x210D || reg == 0x210E || reg == 0x212C || reg == 0x212E || reg == 0x2131;
  if (!tracked && reg != 0x420C) return;
  if (outside) {
    if (reg == 0x420C) return;
    // A write outside the visible lines has no line to be replayed on, so it goes into the
    // starting values.
    RasterBase &b = s_raster.base;
    uint8_t low = b.latches & 0xFF;
    switch (reg) {
      case 0x2100: b.inidisp = v; break;
      case 0x210D:
        b.bg1hofs = (uint16_t)(((v << 8) | low) & 0x3FF);
        // A horizontal write sets both latch halves; the vertical case below replaces the low one
        // and keeps the horizontal latch in the high byte.
        b.latches = (uint16_t)(v | (v << 8));
        break;
      case 0x210E:
        b.bg1vofs = (uint16_t)(((v << 8) | low) & 0x3FF);
        b.latches = (uint16_t)((b.latches & 0xFF00) | v);
        break;
      case 0x212C: b.tm = v; break;
      case 0x212E: b.tmw = v; break;
      case 0x2131: b.cgadsub = v; break;
    }
    return;
  }
  // When the list is full, later writes are dropped and the earlier ones stay.
  if (s_raster.count >= kPpuRasterMaxEntries) return;
  s_raster.entries[s_raster.count++] = RasterEntry{(uint8_t)line, reg, v};
}

// Hands over a replayed $420C value once: returns 1 and clears the mark, then 0 until replay meets
// another. A null `out` discards the value.
int ppu_rasterTakeHdmaen(uint8_t *out) {
  if (!s_raster.hdmaen_pending) return 0;
  if (out) *out = s_raster.hdmaen_value;
  s_raster.hdmaen_pending = 0;
  return 1;
}

// Puts the PPU back to the recorded starting values and rewinds the entries, so one recording can
// be replayed again. The fields are set directly, which keeps them out of the register log.
// Returns 0 and changes nothing if no recording was begun.
int ppu_rasterRenderBegin(Ppu *ppu) {
  if (!s_raster.armed) return 0;
  s_raster.hdmaen_pending = 0;
  s_raster.next = 0;
  const RasterBase &b = s_raster.base;
  ppu->inidisp = b.inidisp;
  ppu->bgHofs[0] = b.bg1hofs;
  ppu->bgVofs[0] = b.bg1vofs;
  ppu->tm = b.tm;
  ppu->tmw = b.tmw;
  ppu->cgadsub = b.cgadsub;
  // The latches are restored too, so that a recorded scroll write combines with the byte that
  // preceded it.
  ppu->scrollLatch = b.latches & 0xFF;
  ppu->hscrollLatch = b.latches >> 8;
  return 1;
}

// Applies the entries due by line y and returns the index of the next one. Call it with rising
// lines after ppu_rasterRenderBegin; y is cut to eight bits.
int ppu_rasterApplyLine(Ppu *ppu, int y) {
  if (!s_raster.armed) return s_raster.next;
  uint8_t ly = (uint8_t)y;
  // Less-or-equal also catches up on lines that were skipped. The loop stops at the first later
  // entry, so it relies on entries having been recorded in line order.
  while (s_raster.next < s_raster.count && s_raster.entries[s_raster.next].line <= ly) {
    const RasterEntry &e = s_raster.entries[s_raster.next++];
    // $420C is not a PPU register. ppu_write looks at the low byte alone and would take it for
    // $210C, so the value is set aside for ppu_rasterTakeHdmaen.
    if (e.reg == 0x420C) {
      s_raster.hdmaen_pending = 1;
      s_raster.hdmaen_value = e.value;
    } else {
      uint8_t saved = g_ppu_wlog_src;
      g_ppu_wlog_src = 3;
      ppu_write(ppu, e.reg, e.value);
      g_ppu_wlog_src = saved;
    }
  }
  return s_raster.next;
}

// Writes the recording as JSON text and returns its length without the closing zero. A buffer too
// small for the header or the ending gets cut-off text.
int ppu_rasterDebugDump(char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  size_t len = 0;
  auto append = [&](const char *fmt, auto... args) {
    if (len + 1 >= size) return;
    int n = std::snprintf(buffer + len, size - len, fmt, args...);
    if (n < 0) return;
    len += (size_t)n;
    // snprintf returns the length it wanted, which can exceed the space left; the cap keeps `len`
    // on the terminating zero.
    if (len > size - 1) len = size - 1;
  };
  const RasterBase &b = s_raster.base;
  append("{\"count\":%d,\"armed\":%d,\"base\":{\"inidisp\":\"0x%02X\",\"tm\":\"0x%02X\",\"tmw\":\"0x%02X\","
         "\"cgadsub\":\"0x%02X\",\"bg1h\":%u,\"bg1v\":%u},\"entries\":[",
         s_raster.count, (int)s_raster.armed, b.inidisp, b.tm, b.tmw, b.cgadsub, (unsigned)b.bg1hofs,
         (unsigned)b.bg1vofs);
  for (int i = 0; i < s_raster.count; i++) {
    // Stops while 64 bytes remain, room for one entry of about 34 characters and the closing
    // brackets. The size test comes first because size - 64 would wrap for a smaller buffer.
    if (size < 64 || len >= size - 64) break;
    const RasterEntry &e = s_raster.entries[i];
    append("%s{\"l\":%u,\"r\":\"0x%04X\",\"v\":\"0x%02X\"}", i ? "," : "", (unsigned)e.line, (unsigned)e.reg,
           (unsigned)e.value);
  }
  append("]}");
  return (int)len;
}

// ---- widescreen width and bindings ----

static void ClearBands(Ppu *p) {
  // Runs whenever the width is set, so margin settings made for the old width don't carry over;
  // they have to be set again after it.
  p->clampMask = p->mirrorMask = p->repeatMask = 0;
  std::memset(p->clampBand, 0, sizeof(p->clampBand));
  std::memset(p->repeatBand, 0, sizeof(p->repeatBand));
  std::memset(p->stretchBand, 0, sizeof(p->stretchBand));
  std::memset(p->anchorBand, 0, sizeof(p->anchorBand));
  std::memset(p->marginGap, 0, sizeof(p->marginGap));
  std::memset(p->worldMirror, 0, sizeof(p->worldMirror));
  std::memset(p->elastic, 0, sizeof(p->elastic));
  std::memset(p->viewportInset, 0, sizeof(p->viewportInset));
  p->windowExpansionMask = p->windowExpansionFlags = 0;
}

void PpuSetExtraSpace(Ppu *ppu, uint16_t extra) {
  if (!ppu) return;
  uint16_t e = extra > kPpuMaxExtra ? (uint16_t)kPpuMaxExtra : extra;
  ppu->extraMax = ppu->extraLeft = ppu->extraRight = e;
  ClearBands(ppu);
}

// Reserves the width but leaves both sides closed. extraMax stays set, so PpuSetExtraSideSpace can
// open them later.
void PpuSetExtraSpaceCentered(Ppu *ppu, uint16_t extra) {
  if (!ppu) return;
  PpuSetExtraSpace(ppu, extra);
  ppu->extraLeft = ppu->extraRight = 0;
}

void PpuSetExtraSideSpace(Ppu *ppu, int left, int right, int) {
  if (!ppu) return;
  // The reserved width is the upper limit, so it has to be set beforehand. With extraMax at 40, a
  // left of -5 becomes 0 and a right of 60 becomes 40.
  auto clampSide = [&](int v) { return (uint16_t)(v < 0 ? 0 : (v > ppu->extraMax ? ppu->extraMax : v)); };
  ppu->extraLeft = clampSide(left);
  ppu->extraRight = clampSide(right);
}

void PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancerFn fn, void *context) {
  if (!ppu) return;
  ppu->lineEnhancer = fn;
  // Without a function the context is dropped as well, so no stale pointer stays behind.
  ppu->lineEnhancerContext = fn ? context : nullptr;
}

void PpuBeginDrawing(Ppu *ppu, uint8_t *rows, size_t pitch, uint32_t render_flags) {
  // The environment is read on the first call alone; changing the variable later has no effect.
  // Base 0 accepts decimal and 0x forms, and an unset or empty variable keeps the default mask.
  static bool s_mask_read = false;
  if (!s_mask_read) {
    s_mask_read = true;
    const char *s = std::getenv("VORNAK_LAYER_MASK");
    if (s && *s) g_snes_ppu_dbg_layer_mask = (uint32_t)std::strtoul(s, nullptr, 0);
  }
  if (!ppu) return;
  // The buffer is borrowed, not copied, so it must stay valid while lines are drawn into it.
  ppu->outRows = rows;
  ppu->outPitch = (uint32_t)pitch;
  ppu->renderFlags = render_flags;
}

int PpuSetMode2LayerCapture(Ppu *ppu, int layer) {
  if (!ppu) return 0;
  // Stored as layer + 1 so that 0 can mean off: layer 0 gives 1, layer 1 gives 2, and other
  // numbers turn capture off. The return value is this stored form.
  ppu->mode2CaptureSel = (layer == 0 || layer == 1) ? (uint8_t)(layer + 1) : 0;
  return ppu->mode2CaptureSel;
}

const uint8_t *PpuGetMode2LayerCapture(Ppu *ppu) {
  // Null while capture is off. Otherwise the pointer leads into the PPU record and lasts no longer
  // than the record does.
  if (!ppu || !ppu->mode2CaptureSel) return nullptr;
  return &ppu->captureColor[0][0];
}

const uint8_t *PpuGetMode2Bg1Palette(Ppu *ppu) { return ppu ? &ppu->capturePalette[0][0] : nullptr; }

}  // extern "C"
