// The register router, APU port traffic, APU catch-up pacing and the SPC
// upload shortcut.
#include "runtime/register_router.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/apu_lock.h"
#include "host/audio_trace.h"
#include "host/host_services.h"
#include "mods/mod_runtime.h"
#include "ppu/ppu.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/dsp.h"
#include "snes/msu1.h"
#include "snes/sa1.h"
#include "snes/sdd1.h"
#include "snes/snes.h"
#include "snes/spc.h"

// While this is nonzero, rtl_accumulate_apu_catchup returns at once and adds no debt to apu_owed,
// leaving the sync checkpoints below where they were.
int g_interp_apu_driving = 0;
// The frame runner's APU frame timeline (common_rtl.h).
RtlApuFrameClock g_apu_frame_clock;
uint64_t g_apu_frame_start_master = 0;
// Selects how the APU is timed. When false, cycles are owed from the pacing estimate and run by
// snes_catchupApu; when true, the APU runs to a guest cycle derived from the master clock, and
// port writes are queued with a timestamp.
bool g_apu_frame_time_valid = false;
bool g_extended_frame_timing = false;
// Checkpoint of g_apu_pace_cycles_estimate up to which cycles have already been turned into debt.
// Only the difference since then is charged, so an upload must move it forward as well.
uint64_t g_apu_last_sync_cycles = 0;
uint64_t g_apu_last_sync_master = 0;

namespace {

// Both observer tables stay packed: slots 0 to count - 1 are in use, in registration order, which
// is also the order of the calls.
RtlApuPortObserver s_write_obs[kRtlApuObserverMax];
int s_write_obs_count;
RtlApuPortReadObserver s_read_obs[kRtlApuObserverMax];
int s_read_obs_count;

// APU cycles per unit of the pacing estimate (VORNAK_APU_TOUCH_CYCLES / 256).
double s_touch_scale = -1.0;

// Consumer watch.
uint32_t s_consumer_last_read;
// False until the first look at the DSP's read position. Without it, the first comparison against
// the zero-initialised position could pass for movement.
bool s_consumer_seen;
uint64_t s_consumer_moved_ms;
bool s_consumer_moved_valid;
uint64_t s_last_catchup_ms;
bool s_last_catchup_valid;

// Upper bound handed to each wait on the APU below, so an APU program that never answers ends in a
// reported timeout and not in a hang.
constexpr int kApuSyncBudget = 0x100000;

// Reads the environment once and caches the result; the negative start value means not read yet. A
// setting of 512 gives 2.0 and 256 gives 1.0. Text that atof turns into 0, negative values and NaN
// all fail the s > 0 test and fall back to 1.0.
double touch_scale() {
  if (s_touch_scale < 0) {
    const char *v = getenv("VORNAK_APU_TOUCH_CYCLES");
    double s = 1.0;
    if (v && *v) {
      s = atof(v) * (1.0 / 256.0);
      if (!(s > 0)) s = 1.0;
    }
    s_touch_scale = s;
  }
  return s_touch_scale;
}

inline Cart *router_cart() { return g_snes ? g_snes->cart : nullptr; }
inline Apu *router_apu() { return g_snes ? g_snes->apu : nullptr; }

inline bool sa1_active(const Cart *cart) { return cart && cart->type == kCartSa1 && cart->sa1; }

// Must run before a coprocessor register is touched, so that the access meets the chip's state as
// of the CPU's current master clock.
inline void catch_up_coprocessors(Cart *cart) { cart_sync_coprocessors(cart, g_cpu.master_clock); }

// Read of one byte of the upload stream: every byte goes through the bus map
// on its own, so a stream near the end of the image never leaves it.
inline uint8_t stream_byte(uint32_t addr24) { return *RomPtr(addr24 & 0xFFFFFF); }

// The next address of the stream, continuing into the next bank where the
// offset wraps (at $8000 when the bank's lower half is not ROM).
uint32_t stream_next(uint32_t addr24) {
  // The offset is stepped in 16 bits, so a result of 0 means the bank was left. From $03:FFFF the
  // next address is $04:8000 when bank 4 has no ROM at offset 0, and $04:0000 when it has. Bank
  // $FF continues into bank 0.
  uint8_t bank = (uint8_t)(addr24 >> 16);
  uint16_t off = (uint16_t)(addr24 + 1);
  if (off != 0) return ((uint32_t)bank << 16) | off;
  bank = (uint8_t)(bank + 1);
  Cart *cart = router_cart();
  if (cart && !cart_getRomPtr(cart, bank, 0x0000)) off = 0x8000;
  return ((uint32_t)bank << 16) | off;
}

// Reads a little-endian word and leaves the address two stream steps further on. Each byte is
// stepped separately, so a word may straddle a bank boundary.
uint16_t stream_word(uint32_t *addr24) {
  uint8_t lo = stream_byte(*addr24);
  *addr24 = stream_next(*addr24);
  uint8_t hi = stream_byte(*addr24);
  *addr24 = stream_next(*addr24);
  return (uint16_t)(lo | (hi << 8));
}

// Walks the stream's block headers without copying. Returns the number of
// data blocks before the terminator, or -1 when no terminator comes within
// the first kRtlSpcUploadMaxBlocks + 1 headers.
int stream_validate(uint32_t start) {
  uint32_t a = start;
  for (int i = 0; i <= kRtlSpcUploadMaxBlocks; i++) {
    // A block header is two words, the length and the destination. Length 0 marks the terminator,
    // whose second word is the entry address; it is skipped here because only the shape matters.
    uint16_t len = stream_word(&a);
    stream_word(&a);
    if (len == 0) return i;
    // A nonzero length in this last permitted header would be one block too many, so the walk
    // gives up without stepping over its data.
    if (i == kRtlSpcUploadMaxBlocks) break;
    for (uint32_t k = 0; k < len; k++) a = stream_next(a);
  }
  return -1;
}

// Copies a whole upload stream into APU RAM in place of the byte-by-byte port handshake. The
// direct page holds the 24-bit stream pointer, low byte first: bytes 00 80 0E at D mean $0E:8000.
// With live set, a program already running on the SPC is taken through its own transfer protocol;
// finish_cpu_state also sets the CPU registers. Returns 1 on success, and 0 when the stream, the
// port queue or a handshake fails.
int upload_internal(CpuState *state, bool finish_cpu_state, bool live) {
  Apu *apu = router_apu();
  if (!state || !apu) return 0;
  uint16_t d = state->D;
  const uint32_t stream = (uint32_t)g_ram[d] | ((uint32_t)g_ram[(uint16_t)(d + 1)] << 8) |
                          ((uint32_t)g_ram[(uint16_t)(d + 2)] << 16);
  // The stream is outside input: check its shape before anything changes.
  if (stream_validate(stream) < 0) {
    fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", (unsigned)(stream >> 16),
            (unsigned)(stream & 0xFFFF));
    return 0;
  }
  RtlApuLock();
  const uint8_t boot = apu->romReadable;
  // Port writes already queued belong to the time before the upload, so the APU has to consume
  // them before its RAM is overwritten beneath it.
  if (!apu_runUntilPortQueueEmpty(apu, 0x400000)) {
    fprintf(stderr, "[apu] queued port events did not reach upload boundary\n");
    RtlApuUnlock();
    return 0;
  }
  // Only a live upload to a program past the boot ROM waits here: that program must be ready to
  // receive before its memory changes.
  if (boot != 1 && live) {
    if (!apu_waitForTransferReady(apu, 1, apu->cpuToSpc[1], kApuSyncBudget)) {
      fprintf(stderr,
              "[apu] SPC transfer-ready timeout pc=%04x stopped=%d in=%02x%02x out=%02x%02x "
              "edge=%02x%02x buf=%02x%02x\n",
              apu->spc ? apu->spc->pc : 0, apu->spc ? apu->spc->stopped : 0, apu->cpuToSpc[0],
              apu->cpuToSpc[1], apu->spcToCpu[0], apu->spcToCpu[1], apu->ram[0], apu->ram[1], apu->ram[4],
              apu->ram[5]);
      RtlApuUnlock();
      return 0;
    }
  }
  apu_clearPortQueue(apu);
  uint32_t a = stream;
  uint16_t entry = 0;
  for (;;) {
    uint16_t len = stream_word(&a);
    uint16_t dst = stream_word(&a);
    if (len == 0) {
      entry = dst;
      break;
    }
    for (uint32_t i = 0; i < len; i++) {
      // The destination wraps within the 64 KB of APU RAM: a block at $FFFF puts its second byte
      // at $0000.
      apu->ram[(uint16_t)(dst + i)] = stream_byte(a);
      a = stream_next(a);
    }
  }
  // The boot ROM was still mapped, so its part is completed by hand: ports cleared, ROM unmapped,
  // and the SPC started at the entry address. Cycles still owed are dropped, because they were due
  // to the boot code that is being skipped. An entry of 0 leaves the SPC registers alone.
  if (boot) {
    audio_trace_on_spc_port_read(1, apu->cpuToSpc[1]);
    memset(apu->cpuToSpc, 0, sizeof apu->cpuToSpc);
    memset(apu->spcToCpu, 0, sizeof apu->spcToCpu);
    apu->romReadable = 0;
    g_snes->apu_owed = 0;
    apu->cpuCyclesLeft = 0;
    if (entry != 0 && apu->spc) {
      Spc *spc = apu->spc;
      spc->a = spc->x = spc->y = 0;
      if (spc->sp == 0) spc->sp = 0xEF;
      spc->pc = entry;
    }
  } else if (!live) {
    // Outside live mode, a running program only gets cleared ports. The entry address goes unused
    // and the SPC continues from its current pc.
    memset(apu->cpuToSpc, 0, sizeof apu->cpuToSpc);
    memset(apu->spcToCpu, 0, sizeof apu->spcToCpu);
  } else if (!apu_finishHleTransfer(apu, entry, kApuSyncBudget)) {
    fprintf(stderr, "[apu] SPC transfer terminator timed out\n");
    RtlApuUnlock();
    return 0;
  }
  // The upload counts as a sync point; otherwise the next catch-up would charge the APU for CPU
  // time from before it.
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  g_apu_last_sync_master = g_cpu.master_clock;
  RtlApuUnlock();
  if (finish_cpu_state) {
    // Only the low byte of A is cleared, so $12CC becomes $1200. The flags exist both as separate
    // fields and packed in P, and the two must agree: N (0x80) off and Z (0x02) on turn a P of $B0
    // into $32.
    state->A &= 0xFF00;
    state->X = 0;
    state->Y = 0;
    state->n = 0;
    state->z = 1;
    state->P = (uint8_t)((state->P & ~0x80) | 0x02);
  }
  return 1;
}

}  // namespace

extern "C" {

// ------------------------------------------------------------ observers

int RtlAddApuPortObserver(RtlApuPortObserver fn) {
  // Adding a function that is already registered reports success without a second entry, so it is
  // called once per write and one removal is enough. Null or a full table returns 0.
  if (!fn) return 0;
  for (int i = 0; i < s_write_obs_count; i++)
    if (s_write_obs[i] == fn) return 1;
  if (s_write_obs_count >= kRtlApuObserverMax) return 0;
  s_write_obs[s_write_obs_count++] = fn;
  return 1;
}

void RtlRemoveApuPortObserver(RtlApuPortObserver fn) {
  for (int i = 0; i < s_write_obs_count; i++) {
    if (s_write_obs[i] != fn) continue;
    // Later entries shift down by one, which keeps the table packed and the call order unchanged.
    // Removing an unknown function does nothing.
    for (int k = i + 1; k < s_write_obs_count; k++) s_write_obs[k - 1] = s_write_obs[k];
    s_write_obs[--s_write_obs_count] = nullptr;
    return;
  }
}

int RtlAddApuPortReadObserver(RtlApuPortReadObserver fn) {
  if (!fn) return 0;
  for (int i = 0; i < s_read_obs_count; i++)
    if (s_read_obs[i] == fn) return 1;
  if (s_read_obs_count >= kRtlApuObserverMax) return 0;
  s_read_obs[s_read_obs_count++] = fn;
  return 1;
}

void RtlRemoveApuPortReadObserver(RtlApuPortReadObserver fn) {
  for (int i = 0; i < s_read_obs_count; i++) {
    if (s_read_obs[i] != fn) continue;
    for (int k = i + 1; k < s_read_obs_count; k++) s_read_obs[k - 1] = s_read_obs[k];
    s_read_obs[--s_read_obs_count] = nullptr;
    return;
  }
}

// Every observer sees the write even after an earlier one has consumed it; one nonzero answer is
// enough to keep the value from the APU.
int rtl_apu_port_observers_filter(uint16_t addr, uint8_t value) {
  int consumed = 0;
  for (int i = 0; i < s_write_obs_count; i++)
    if (s_write_obs[i](addr, value)) consumed = 1;
  return consumed;
}

// Observers share one value, so each sees what earlier ones changed. The first to return nonzero
// ends the chain, and the value as it then stands is returned.
uint8_t rtl_apu_port_observers_read(uint16_t addr, uint8_t value) {
  for (int i = 0; i < s_read_obs_count; i++)
    if (s_read_obs[i](addr, &value)) break;
  return value;
}

// --------------------------------------------------------- APU pacing

uint64_t rtl_apu_guest_cycle_now(void) { return rtl_apu_guest_cycle_at(g_cpu.master_clock); }

// Converts a master clock to an APU cycle on the frame timeline. In extended timing, the time
// since frame_start is scaled without an upper limit, and a clock before the start counts as no
// time elapsed.
uint64_t rtl_apu_guest_cycle_at(uint64_t mc) {
  const uint64_t start = g_apu_frame_clock.frame_start;
  if (g_extended_frame_timing) {
    uint64_t elapsed = mc >= start ? mc - start : 0;
    return g_apu_frame_clock.base + elapsed * kRtlApuCyclesPerFrame / kRtlMasterPerFrame;
  }
  uint64_t d = mc - start;  // unsigned: a clock below the start counts as the frame's end
  // Stopping at the frame's last master cycle keeps the scaled part below kRtlApuCyclesPerFrame,
  // so the result never reaches the first cycle of the next frame. The product is formed before
  // the division to keep the fraction.
  if (d > kRtlMasterPerFrame - 1) d = kRtlMasterPerFrame - 1;
  return (uint64_t)(uint32_t)snes_frame_counter * kRtlApuCyclesPerFrame +
         d * kRtlApuCyclesPerFrame / kRtlMasterPerFrame;
}

// Adds to the APU's debt in two parts: the CPU work estimated since the last checkpoint and, when
// the audio consumer seems stalled, elapsed wall time. It only books the debt; the callers run it
// off with snes_catchupApu.
void rtl_accumulate_apu_catchup(void) {
  if (g_interp_apu_driving) return;
  const uint64_t delta = g_apu_pace_cycles_estimate - g_apu_last_sync_cycles;
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  // The scaled estimate is cut to whole cycles and then multiplied by 2/7. At scale 1.0 a delta of
  // 700 adds 200.0; the fraction is kept because the debt is a floating-point sum.
  if (g_snes) g_snes->apu_owed += 2.0 * std::trunc((double)delta * touch_scale()) / 7.0;
  g_apu_last_sync_master = g_cpu.master_clock;
  const uint64_t now = audio_trace_wall_ms();
  if (snes_runahead_active()) {
    // Refreshing the timestamp during run-ahead keeps the wall time spent there from being added
    // as debt later.
    s_last_catchup_ms = now;
    s_last_catchup_valid = true;
    audio_trace_on_pace(1, 0);
    return;
  }
  bool alive = false;
  Apu *apu = router_apu();
  if (apu && apu->dsp) {
    uint32_t rd = apu->dsp->ringRead;
    // A moved read position shows that something is draining the DSP ring. The consumer then
    // counts as alive for another 249 ms, since it may take samples in bursts with several calls
    // in between.
    if (s_consumer_seen && rd != s_consumer_last_read) {
      s_consumer_moved_ms = now;
      s_consumer_moved_valid = true;
      alive = true;
    } else if (s_consumer_moved_valid && now - s_consumer_moved_ms <= 249) {
      alive = true;
    }
    s_consumer_last_read = rd;
    s_consumer_seen = true;
  }
  if (alive) {
    audio_trace_on_pace(1, 0);
    return;
  }
  if (s_last_catchup_valid) {
    uint64_t gap = now - s_last_catchup_ms;
    // At most 32 ms is credited per call, or 32768 units. Calls that find the consumer alive do
    // not update s_last_catchup_ms, so the first stalled call after them may see a long gap and
    // relies on this cap.
    if (gap > 32) gap = 32;
    uint64_t add = gap * 1024;
    if (g_snes) g_snes->apu_owed += (double)add;
    audio_trace_on_pace(0, add);
  }
  s_last_catchup_ms = now;
  s_last_catchup_valid = true;
}

// The caller must hold the APU lock, as with the function below. Without a valid frame timeline it
// books and runs estimated debt; with one it runs the APU to the current master clock.
void rtl_sync_apu_to_cpu_locked(void) {
  Apu *apu = router_apu();
  if (!apu) return;
  if (!g_apu_frame_time_valid) {
    rtl_accumulate_apu_catchup();
    snes_catchupApu(g_snes);
    return;
  }
  rtl_sync_apu_to_master_locked(g_cpu.master_clock);
}

void rtl_sync_apu_to_master_locked(uint64_t master) {
  Apu *apu = router_apu();
  if (!apu) return;
  audio_trace_set_producer(1);
  const uint32_t produced = apu->dsp ? apu->dsp->ringWrite : 0;
  const int ok = apu_runToGuestCycle(apu, rtl_apu_guest_cycle_at(master), kApuSyncBudget);
  // The sample count is the distance the write position moved, cut to 32 bits so that a 32-bit
  // counter may wrap: from $FFFFFFFE to $00000003 is 5.
  audio_trace_on_guest_sync(0, (uint64_t)(uint32_t)((apu->dsp ? apu->dsp->ringWrite : 0) - produced));
  audio_trace_set_producer(0);
  if (!ok) fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
}

void rtl_apu_pace_check(void) {
  if (snes_frame_counter == 0) return;
  // Limits syncs to one per 1024 master cycles. The subtraction is unsigned, so a clock that has
  // moved back gives a huge distance and syncs at once.
  if (g_cpu.master_clock - g_apu_last_sync_master < 1024) return;
  RtlApuLock();
  // Set here because the frame-timeline path does not update this checkpoint itself; without it,
  // the limit above would stop holding back calls.
  g_apu_last_sync_master = g_cpu.master_clock;
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
}

// Observers run before the lock is taken and may swallow the write. Without a frame timeline the
// APU is first caught up, so the value lands at the right point in its program.
void RtlApuWrite(uint16_t addr, uint8_t value) {
  if (rtl_apu_port_observers_filter(addr, value)) return;
  Apu *apu = router_apu();
  if (!apu) return;
  RtlApuLock();
  if (!g_apu_frame_time_valid) {
    rtl_accumulate_apu_catchup();  // does nothing while the interpreter drives the APU
    snes_catchupApu(g_snes);
  }
  const uint8_t port = addr & 3;
  audio_trace_on_cpu_port_write(port, value);
  if (g_apu_frame_time_valid) {
    // The write is stamped with the CPU's present guest cycle. While the queue refuses it, the APU
    // is run one cycle at a time until it is accepted, so no write is lost.
    const uint64_t t = rtl_apu_guest_cycle_now();
    while (!apu_schedulePortWrite(apu, port, value, t)) apu_cycle(apu);
  } else {
    apu_writePortNow(apu, port, value);
  }
  RtlApuUnlock();
}

// ------------------------------------------------------------- routing

uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus) {
  Snes *snes = g_snes;
  if (!snes) return open_bus;
  Cart *cart = snes->cart;
  const bool sa1 = sa1_active(cart);
  // The SA-1 ranges must be tested first: $3000-$32FF is also the Super FX window further down,
  // and the cartridge type decides who answers.
  if (sa1 && ((addr >= 0x2200 && addr <= 0x23FF) || (addr >= 0x3000 && addr <= 0x37FF))) {
    catch_up_coprocessors(cart);
    return sa1_cpu_read(cart->sa1, 0, addr, open_bus);
  }
  if (addr >= 0x2000 && addr <= 0x2007) {
    if (msu1_enabled()) return msu1_read(addr);
    return open_bus;
  }
  // Handled ahead of the general PPU range because this read needs the machine's clock brought up
  // to the CPU's first.
  if (addr == 0x2137) {
    snes_sync_master_clock(snes, g_cpu.master_clock);
    return ppu_read(snes->ppu, 0x37);
  }
  if (!sa1 && addr >= 0x3000 && addr <= 0x32FF) {
    if (cart && cart->type == kCartSuperFx) {
      catch_up_coprocessors(cart);
      return cart_read(cart, 0, addr);
    }
    return open_bus;
  }
  if (addr >= 0x2100 && addr <= 0x213F) return ppu_read(snes->ppu, (uint16_t)(addr & 0xFF));
  if (addr >= 0x2140 && addr <= 0x217F) return snes_read(snes, addr);
  if (addr == 0x2180) return snes_readBBus(snes, 0x80);
  if (addr == 0x4016 || addr == 0x4017) return snes_readReg(snes, addr);
  if (addr >= 0x4200 && addr <= 0x421F) {
    // Bits the register does not drive come from the open bus. With undriven $7F, a register value
    // of $80 and an open bus of $42, the result is $C2.
    const uint8_t undriven = snes_reg_open_bus_bits(addr);
    return (uint8_t)((recomp_read_internal_reg(addr) & ~undriven) | (open_bus & undriven));
  }
  if (addr >= 0x4300 && addr <= 0x437F) return dma_read(snes->dma, addr);
  if (addr >= 0x4800 && addr <= 0x4807 && cart && cart->type == kCartSdd1) {
    catch_up_coprocessors(cart);
    return cart_read(cart, 0, addr);
  }
  return open_bus;
}

uint8_t ReadReg(uint16_t addr) { return ReadRegOpenBus(addr, g_cpu.open_bus); }

void WriteReg(uint16_t addr, uint8_t value) {
  Snes *snes = g_snes;
  if (!snes) return;
  // The machine's clock is advanced before routing, so that the write takes effect at the present
  // position and the vpos recorded for raster effects is current.
  snes_sync_master_clock(snes, g_cpu.master_clock);
  Cart *cart = snes->cart;
  const bool sa1 = sa1_active(cart);
  if (sa1 && ((addr >= 0x2200 && addr <= 0x23FF) || (addr >= 0x3000 && addr <= 0x37FF))) {
    catch_up_coprocessors(cart);
    cart_write(cart, 0, addr, value);
    return;
  }
  if (addr >= 0x2000 && addr <= 0x2007) {
    if (msu1_enabled()) msu1_write(addr, value);
    return;
  }
  if (!sa1 && addr >= 0x3000 && addr <= 0x32FF) {
    if (cart && cart->type == kCartSuperFx) {
      catch_up_coprocessors(cart);
      cart_write(cart, 0, addr, value);
    }
    return;
  }
  if (addr >= 0x2100 && addr <= 0x213F) {
    ppu_write(snes->ppu, (uint16_t)(addr & 0xFF), value);
    ppu_rasterRecord(addr, snes->vpos, value);
    return;
  }
  if (addr >= 0x2140 && addr <= 0x217F) {
    if (!snes_mod_runtime_filter_apu_write_c(addr, value)) RtlApuWrite(addr, value);
    return;
  }
  if (addr >= 0x2180 && addr <= 0x2183) {
    snes_writeBBus(snes, (uint8_t)(addr & 0xFF), value);
    return;
  }
  if (addr >= 0x4200 && addr <= 0x421F) {
    // These two registers are also copied for use outside the register file, then fall through to
    // snes_writeReg like the rest of the range.
    if (addr == 0x420C) {
      g_vornak_last_hdmaen = value;
      ppu_rasterRecord(0x420C, snes->vpos, value);
    } else if (addr == 0x420D) {
      g_memsel = value & 1;
    }
    snes_writeReg(snes, addr, value);
    return;
  }
  if (addr >= 0x4300 && addr <= 0x437F) {
    dma_write(snes->dma, addr, value);
    // The S-DD1 gets a copy of each DMA channel write, in addition to the DMA unit itself.
    if (cart && cart->sdd1) sdd1_dma_channel_write(cart->sdd1, addr, value);
    return;
  }
  if (addr >= 0x4800 && addr <= 0x4807 && cart && cart->type == kCartSdd1) {
    catch_up_coprocessors(cart);
    cart_write(cart, 0, addr, value);
    return;
  }
  // The controller strobe lives in the machine's CPU-side registers.
  if (addr == 0x4016 || addr == 0x4017) snes_writeReg(snes, addr, value);
}

uint16_t ReadRegWord(uint16_t addr) {
  Apu *apu = router_apu();
  if (addr >= 0x2140 && addr <= 0x217F && apu) {
    // One lock and one sync cover both ports, so the two bytes come from the same APU moment. Port
    // numbers wrap within four: a word read at $2143 takes port 3 and then port 0.
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    uint8_t lo = apu->spcToCpu[addr & 3];
    uint8_t hi = apu->spcToCpu[(addr + 1) & 3];
    RtlApuUnlock();
    lo = rtl_apu_port_observers_read(addr, lo);
    hi = rtl_apu_port_observers_read((uint16_t)(addr + 1), hi);
    g_cpu.open_bus = hi;
    return (uint16_t)(lo | (hi << 8));
  }
  uint8_t lo = ReadRegOpenBus(addr, g_cpu.open_bus);
  // The low byte just read is what lies on the bus during the second read, so it serves as the
  // open-bus value for the high byte.
  uint8_t hi = ReadRegOpenBus((uint16_t)(addr + 1), lo);
  g_cpu.open_bus = hi;
  return (uint16_t)(lo | (hi << 8));
}

void WriteRegWord(uint16_t addr, uint16_t value) {
  const uint8_t lo = (uint8_t)value;
  const uint8_t hi = (uint8_t)(value >> 8);
  if (addr == 0x2118 && g_snes && g_snes->ppu) {
    Ppu *ppu = g_snes->ppu;
    // A word store equals the two byte writes only without address remapping
    // and with the increment after the high byte.
    if (ppu->vramIncOnHigh && (ppu->vramRemap & 3) == 0) {
      // The word address wraps at 32K words. The counter and ppu_vram_word_stored have to be
      // updated here because this path bypasses ppu_write, and the address advances once for the
      // whole word.
      const uint16_t w = ppu->vramAddr & 0x7FFF;
      ppu->vram[w] = value;
      ppu->vramChanges++;
      ppu_vram_word_stored(ppu, w);
      ppu->vramAddr = (uint16_t)(ppu->vramAddr + ppu->vramIncrement);
      return;
    }
  }
  if (addr >= 0x2140 && addr <= 0x217F) {
    // The high port goes first, so APU code that waits for the low port to change finds its
    // partner already written.
    WriteReg((uint16_t)(addr + 1), hi);
    WriteReg(addr, lo);
    return;
  }
  // Low before high is required for $2118 stores that miss the shortcut: with the increment on the
  // high byte, the reverse order would move the address between the two halves.
  WriteReg(addr, lo);
  WriteReg((uint16_t)(addr + 1), hi);
}

// -------------------------------------------------------- upload shortcut

int RtlUploadSpcImageFromDp(CpuState *state) { return upload_internal(state, false, false); }
int RtlUploadSpcImageFromDpLive(CpuState *state) { return upload_internal(state, false, true); }
int RtlHandleSpcUpload(CpuState *state) { return upload_internal(state, true, false); }

// ------------------------------------------------------ internal registers

uint8_t recomp_read_internal_reg(uint16_t addr) { return g_snes ? snes_readReg(g_snes, addr) : 0; }
// Goes straight to the register file, without the clock sync or the $420C and $420D copies that
// WriteReg makes. With no machine present, the write is dropped.
void recomp_write_internal_reg(uint16_t addr, uint8_t value) {
  if (g_snes) snes_writeReg(g_snes, addr, value);
}

}  // extern "C"
