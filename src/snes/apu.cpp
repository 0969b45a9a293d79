#include "snes/apu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/audio_trace.h"
#include "runtime/saveload_stream.h"
#include "snes/dsp.h"
#include "snes/spc.h"

extern "C" {
uint64_t g_apu_timer0_total_ticks = 0;
}

// The boot ROM (IPL), the console's 64-byte image:
//
//   $FFC0  CD EF     MOV X,#$EF        stack at $01EF
//   $FFC2  BD        MOV SP,X
//   $FFC3  E8 00     MOV A,#$00        clear direct page $01-$EF
//   $FFC5  C6        MOV (X),A
//   $FFC6  1D        DEC X
//   $FFC7  D0 FC     BNE $FFC5
//   $FFC9  8F AA F4  MOV $F4,#$AA      "ready": ports 0/1 = $AA/$BB
//   $FFCC  8F BB F5  MOV $F5,#$BB
//   $FFCF  78 CC F4  CMP $F4,#$CC      wait for the first kick ($CC)
//   $FFD2  D0 FB     BNE $FFCF
//   $FFD4  2F 19     BRA $FFEF
// block: bytes arrive with index 0, 1, 2 ... in port 0, data in port 1
//   $FFD6  EB F4     MOV Y,$F4         wait for index 0
//   $FFD8  D0 FC     BNE $FFD6
//   $FFDA  7E F4     CMP Y,$F4         byte: index == Y ?
//   $FFDC  D0 0B     BNE $FFE9
//   $FFDE  E4 F5     MOV A,$F5         take the data byte
//   $FFE0  CB F4     MOV $F4,Y         acknowledge with the index
//   $FFE2  D7 00     MOV [$00]+Y,A     store it
//   $FFE4  FC        INC Y
//   $FFE5  D0 F3     BNE $FFDA
//   $FFE7  AB 01     INC $01           next page
//   $FFE9  10 EF     BPL $FFDA         (N of the last compare or INC)
//   $FFEB  7E F4     CMP Y,$F4         port 0 behind Y (stale): keep
//   $FFED  10 EB     BPL $FFDA         receiving; ahead of Y: a command
// command: ports 2-3 = address, port 1 = mode (0: run), port 0 = kick
//   $FFEF  BA F6     MOVW YA,$F6       address -> $00/$01
//   $FFF1  DA 00     MOVW $00,YA
//   $FFF3  BA F4     MOVW YA,$F4       A = kick, Y = mode
//   $FFF5  C4 F4     MOV $F4,A         echo the kick
//   $FFF7  DD        MOV A,Y
//   $FFF8  5D        MOV X,A
//   $FFF9  D0 DB     BNE $FFD6         mode not 0: receive a block
//   $FFFB  1F 00 00  JMP [$0000+X]     run the uploaded program
//   $FFFE  C0 FF     reset vector
const uint8_t kApuBootRom[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

Apu *apu_init(void) {
  Apu *apu = static_cast<Apu *>(calloc(1, sizeof(Apu)));
  if (!apu) abort();
  apu->spc = spc_init(apu);
  apu->dsp = dsp_init(apu->ram);
  return apu;
}

void apu_free(Apu *apu) {
  if (!apu) return;
  spc_free(apu->spc);
  dsp_free(apu->dsp);
  free(apu);
}

void apu_reset(Apu *apu) {
  apu->romReadable = 1;
  spc_reset(apu->spc);
  dsp_reset(apu->dsp);
  memset(apu->ram, 0, sizeof(apu->ram));
  apu->dspAddress = 0;
  apu->f8f9[0] = apu->f8f9[1] = 0;
  apu->cycleCounter = 0;
  memset(apu->cpuToSpc, 0, 4);
  memset(apu->spcToCpu, 0, 4);
  memset(apu->timer, 0, sizeof(apu->timer));
  apu->cpuCyclesLeft = 7;
  apu->head = apu->tail = 0;
  apu->apuCycles = 0;
  apu->anchorGuest = apu->anchorApu = 0;
  apu->lastGuest = apu->lastDue = 0;
  apu->anchored = 0;
  apu->timersAt = 0;
}

void apu_saveload(Apu *apu, SaveLoadStream *ss) {
  saveload_bytes(ss, apu->ram, sizeof(apu->ram));
  saveload_u8(ss, &apu->romReadable);
  saveload_u8(ss, &apu->dspAddress);
  saveload_bytes(ss, apu->reserved0, 2);
  saveload_u32(ss, &apu->cycleCounter);
  saveload_bytes(ss, apu->cpuToSpc, 4);
  saveload_bytes(ss, apu->f8f9, 2);
  saveload_bytes(ss, apu->spcToCpu, 4);
  for (auto &t : apu->timer) {
    saveload_u8(ss, &t.prescaler);
    saveload_u8(ss, &t.divider);
    saveload_u8(ss, &t.target);
    saveload_u8(ss, &t.counter);
    saveload_u8(ss, &t.enabled);
  }
  saveload_u8(ss, &apu->cpuCyclesLeft);
  saveload_bytes(ss, apu->reserved1, 6);
  if (!saveload_is_saving(ss)) {
    apu->romReadable = apu->romReadable ? 1 : 0;
    for (int t = 0; t < 3; t++) {
      ApuTimer &tm = apu->timer[t];
      tm.counter &= 15;
      tm.enabled = tm.enabled ? 1 : 0;
      // The prescaler counts down from 127 (timers 0, 1) or 15 (timer 2).
      const uint8_t reload = t == 2 ? 15 : 127;
      if (tm.prescaler > reload) tm.prescaler = reload;
    }
  }
  dsp_saveload(apu->dsp, ss);
  spc_saveload(apu->spc, ss);
}

// ---------------------------------------------------------------------------
// Timers

namespace {

inline void timer_stage(Apu *apu, int t) {
  ApuTimer &tm = apu->timer[t];
  if (!tm.enabled) return;
  tm.divider++;
  if (tm.divider == tm.target) {
    tm.divider = 0;
    tm.counter = (tm.counter + 1) & 15;
    if (t == 0) g_apu_timer0_total_ticks++;
  }
}

// Timer t over n cycles: its stage ticks on every cycle that starts with
// the prescaler at 0, the prescaler reloading with Period - 1.
template <int T, uint32_t Period>
inline void timer_advance(Apu *apu, uint32_t n) {
  ApuTimer &tm = apu->timer[T];
  const uint32_t p = tm.prescaler;
  if (__builtin_expect(n <= p, 1)) {
    tm.prescaler = uint8_t(p - n);
    return;
  }
  const uint32_t after = n - p - 1;  // cycles after the first tick
  const uint32_t ticks = 1 + after / Period;
  for (uint32_t k = 0; k < ticks; k++) timer_stage(apu, T);
  tm.prescaler = uint8_t(Period - 1 - after % Period);
}

// Advances the timers over the cycles before apuCycles. A timer changes
// nothing anyone sees between two accesses of its registers, so a run lets
// them lag and catches them up here: at $F1, $FA-$FC and $FD-$FF and when
// the run ends.
inline void timers_settle(Apu *apu) {
  const uint32_t n = uint32_t(apu->apuCycles - apu->timersAt);
  if (!n) return;
  timer_advance<0, 128>(apu, n);
  timer_advance<1, 128>(apu, n);
  timer_advance<2, 16>(apu, n);
  apu->timersAt = apu->apuCycles;
}

}  // namespace

// ---------------------------------------------------------------------------
// SPC700 bus

uint8_t apu_cpuRead(Apu *apu, uint16_t adr) {
  if ((adr & 0xFFF0) == 0x00F0) {
    switch (adr) {
      case 0xF2:
        return apu->dspAddress;
      case 0xF3:
        return dsp_read(apu->dsp, apu->dspAddress & 0x7F);
      case 0xF4:
      case 0xF5:
      case 0xF6:
      case 0xF7: {
        uint8_t v = apu->cpuToSpc[adr - 0xF4];
        audio_trace_on_spc_port_read(adr - 0xF4, v);
        return v;
      }
      case 0xF8:
        return apu->f8f9[0];
      case 0xF9:
        return apu->f8f9[1];
      case 0xFD:
      case 0xFE:
      case 0xFF: {
        timers_settle(apu);
        uint8_t v = apu->timer[adr - 0xFD].counter;
        apu->timer[adr - 0xFD].counter = 0;
        return v;
      }
      default:  // $F0, $F1, $FA-$FC read 0
        return 0;
    }
  }
  return apu_memory_byte(apu, adr);
}

void apu_cpuWrite(Apu *apu, uint16_t adr, uint8_t val) {
  if ((adr & 0xFFF0) == 0x00F0) {
    switch (adr) {
      case 0xF1:
        timers_settle(apu);
        for (int t = 0; t < 3; t++) {
          const uint8_t on = (val >> t) & 1;
          if (!apu->timer[t].enabled && on) {
            apu->timer[t].divider = 0;
            apu->timer[t].counter = 0;
          }
          apu->timer[t].enabled = on;
        }
        if (val & 0x10) apu->cpuToSpc[0] = apu->cpuToSpc[1] = 0;
        if (val & 0x20) apu->cpuToSpc[2] = apu->cpuToSpc[3] = 0;
        apu->romReadable = (val >> 7) & 1;
        break;
      case 0xF2:
        apu->dspAddress = val;
        break;
      case 0xF3:
        if (apu->dspAddress < 0x80) dsp_write(apu->dsp, apu->dspAddress, val);
        break;
      case 0xF4:
      case 0xF5:
      case 0xF6:
      case 0xF7:
        audio_trace_on_spc_port_write(adr - 0xF4, val);
        apu->spcToCpu[adr - 0xF4] = val;
        break;
      case 0xF8:
      case 0xF9:
        apu->f8f9[adr - 0xF8] = val;
        break;
      case 0xFA:
      case 0xFB:
      case 0xFC:
        timers_settle(apu);
        apu->timer[adr - 0xFA].target = val;
        break;
      default:
        break;
    }
  }
  apu->ram[adr] = val;
}

// ---------------------------------------------------------------------------
// Stepping

namespace {

bool s_port_polls = true;  // apu_set_port_polls_for_tests

inline void apply_port(Apu *apu, uint8_t port, uint8_t value) {
  apu->cpuToSpc[port & 3] = value;
  audio_trace_on_cpu_port_apply(port & 3, value);
}

inline void cycle(Apu *apu) {
  // 1. Port writes that are due, strictly in queue order.
  while (apu->head != apu->tail) {
    const ApuPortEvent &ev = apu->queue[apu->head & (kApuQueueSize - 1)];
    if (apu->apuCycles < ev.due) break;
    apply_port(apu, ev.port, ev.value);
    apu->head++;
  }
  // 2. The SPC700: an instruction takes effect at its first cycle.
  if (apu->cpuCyclesLeft == 0) {
    apu->cpuCyclesLeft = uint8_t(spc_runOpcode(apu->spc) - 1);
  } else {
    apu->cpuCyclesLeft--;
  }
  // 3. One S-DSP frame every 32 cycles.
  if ((apu->cycleCounter & 31) == 0) dsp_cycle(apu->dsp);
  // 4. Timers: stage ticks every 128 (timers 0, 1) and 16 (timer 2) cycles.
  for (int t = 0; t < 2; t++) {
    if (apu->timer[t].prescaler) {
      apu->timer[t].prescaler--;
    } else {
      timer_stage(apu, t);
      apu->timer[t].prescaler = 127;
    }
  }
  if (apu->timer[2].prescaler) {
    apu->timer[2].prescaler--;
  } else {
    timer_stage(apu, 2);
    apu->timer[2].prescaler = 15;
  }
  // 5. Clocks.
  apu->cycleCounter++;
  apu->apuCycles++;
  apu->timersAt = apu->apuCycles;
}

// Port writes whose cycle has started (due <= before) are applied.
inline void apply_due(Apu *apu, uint64_t before) {
  while (apu->head != apu->tail) {
    const ApuPortEvent &ev = apu->queue[apu->head & (kApuQueueSize - 1)];
    if (ev.due > before) break;
    apply_port(apu, ev.port, ev.value);
    apu->head++;
  }
}

// Whole passes of a timer-polling loop (spc_pollLoopTimer) of `pass`
// cycles, starting now, that read the timer's counter as 0, up to `limit`
// cycles: a pass reads the counter at its first cycle and sees the stage
// ticks of the cycles before it.
uint64_t poll_passes(const Apu *apu, int t, uint32_t pass, uint64_t limit) {
  const ApuTimer &tm = apu->timer[t];
  uint64_t passes = limit / pass;
  if (tm.counter != 0) return 0;
  if (tm.enabled) {
    // Stage ticks until the counter steps: the divider counts up to the
    // target, wrapping at 256 (a target of 0 divides by 256).
    const uint32_t ticks = uint32_t(uint8_t(tm.target - tm.divider - 1)) + 1;
    const uint32_t period = t == 2 ? 16 : 128;
    const uint64_t step_at = tm.prescaler + uint64_t(ticks - 1) * period;  // offset of that tick
    const uint64_t reading_zero = step_at / pass + 1;  // passes starting at or before it
    if (reading_zero < passes) passes = reading_zero;
  }
  return passes;
}

// Runs at most `limit` (>= 1) cycles and returns how many ran. Between two
// S-DSP frames and port writes the SPC700 runs instruction after
// instruction; what falls due meanwhile is carried out at the end of the
// stretch, in the order single cycles would give, so the state after it
// equals that of as many calls of cycle(). An instruction runs before the
// S-DSP frame of its first cycle and after the port writes due then.
inline uint32_t span(Apu *apu, uint64_t limit) {
  apply_due(apu, apu->apuCycles);
  const uint64_t start = apu->apuCycles;
  uint64_t used;  // cycles of the instructions begun in this stretch
  if (apu->cpuCyclesLeft) {
    used = apu->cpuCyclesLeft;  // the rest of an instruction in progress
  } else if (apu->spc->stopped) {
    used = limit;  // a halted core idles with no other effect
  } else {
    uint32_t pass = 0;
    const int t = spc_pollLoopTimer(apu->spc, &pass);
    const uint64_t passes = t >= 0 ? poll_passes(apu, t, pass, limit) : 0;
    int port = -1;
    uint64_t portPasses = 0;
    if (!passes && s_port_polls && (port = spc_pollLoopPort(apu->spc, &pass)) >= 0) {
      // Whole passes that fit the limit and end by the cycle the next port
      // write is due: none of them sees it, and it is applied after all
      // their S-DSP frames, as cycle by cycle.
      portPasses = limit / pass;
      if (apu->head != apu->tail) {
        const uint64_t due = apu->queue[apu->head & (kApuQueueSize - 1)].due;  // > start
        const uint64_t before = (due - start) / pass;
        if (before < portPasses) portPasses = before;
      }
    }
    if (passes) {
      // The core polls a timer whose counter stays 0 for these passes: they
      // change nothing but the clock, so they are counted, not run.
      used = uint64_t(pass) * passes;
      spc_pollLoopPassed(apu->spc);
    } else if (portPasses) {
      // The core polls a port that keeps its value for these passes: each
      // sets the same flags (and register), so only the last is carried out;
      // every pass's port read is still reported to the audio trace. The
      // loop touches neither the S-DSP nor the timers, which advance below
      // over the whole stretch as they would beside the passes.
      used = uint64_t(pass) * portPasses;
      const uint8_t v = apu->cpuToSpc[port];
      for (uint64_t k = 0; k < portPasses; k++) audio_trace_on_spc_port_read(port, v);
      spc_pollLoopPortPassed(apu->spc);
    } else {
      // The latest offset at which another instruction may begin: not past
      // an S-DSP frame (it runs after the instruction of its cycle), a due
      // port write or the limit.
      uint64_t last = limit - 1;
      const uint32_t to_frame = (0u - apu->cycleCounter) & 31;
      if (to_frame < last) last = to_frame;
      if (apu->head != apu->tail) {
        const uint64_t due = apu->queue[apu->head & (kApuQueueSize - 1)].due;  // > start
        if (due - start - 1 < last) last = due - start - 1;
      }
      used = spc_runStretch(apu->spc, uint32_t(last));
    }
  }
  const uint32_t n = uint32_t(used < limit ? used : limit);
  apu->cpuCyclesLeft = uint8_t(used - n);
  // S-DSP frames on the cycles whose counter is a multiple of 32.
  for (uint32_t c = (0u - apu->cycleCounter) & 31; c < n; c += 32) dsp_cycle(apu->dsp);
  apu->cycleCounter += n;
  apu->apuCycles += n;
  timers_settle(apu);
  // Writes due inside the stretch (their cycle has passed).
  apply_due(apu, apu->apuCycles - 1);
  return n;
}

}  // namespace

void apu_cycle(Apu *apu) { cycle(apu); }

void apu_set_port_polls_for_tests(bool on) { s_port_polls = on; }

void apu_runCycles(Apu *apu, uint64_t n) {
  while (n) n -= span(apu, n);
}

int apu_runToGuestCycle(Apu *apu, uint64_t guestTime, int budget) {
  if (!apu->anchored || guestTime < apu->anchorGuest) return 1;
  uint64_t target = apu->anchorApu + (guestTime - apu->anchorGuest);
  if (target < apu->lastDue) target = apu->lastDue;
  for (;;) {
    const bool queue_done =
        apu->head == apu->tail || apu->queue[apu->head & (kApuQueueSize - 1)].due > target;
    if (queue_done && apu->apuCycles >= target) return 1;
    if (budget <= 0) return 0;
    uint64_t limit = apu->apuCycles < target ? target - apu->apuCycles : 1;
    if (limit > uint64_t(budget)) limit = uint64_t(budget);
    budget -= int(span(apu, limit));
  }
}

int apu_runUntilPortQueueEmpty(Apu *apu, int budget) {
  while (apu->head != apu->tail) {
    if (budget <= 0) return 0;
    // Up to and including the cycle at which the newest event is due.
    const uint64_t last_due = apu->queue[(apu->tail - 1) & (kApuQueueSize - 1)].due;
    uint64_t limit = last_due >= apu->apuCycles ? last_due - apu->apuCycles + 1 : 1;
    if (limit > uint64_t(budget)) limit = uint64_t(budget);
    budget -= int(span(apu, limit));
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Port queue

int apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t guestTime) {
  if (apu->tail - apu->head >= kApuQueueSize) return 0;
  const uint64_t now = apu->apuCycles;
  uint64_t due;
  if (!apu->anchored || guestTime < apu->lastGuest) {
    apu->anchorGuest = guestTime;
    apu->anchorApu = now;
    apu->anchored = 1;
    due = now;
  } else {
    due = apu->anchorApu + (guestTime - apu->anchorGuest);
    if (due < now) {
      apu->anchorGuest = guestTime;
      apu->anchorApu = now;
      due = now;
    }
  }
  if (due < apu->lastDue) due = apu->lastDue;
  ApuPortEvent &ev = apu->queue[apu->tail & (kApuQueueSize - 1)];
  ev.due = due;
  ev.port = port & 3;
  ev.value = value;
  memset(ev.reserved, 0, sizeof(ev.reserved));
  apu->tail++;
  apu->lastGuest = guestTime;
  apu->lastDue = due;
  return 1;
}

void apu_writePortNow(Apu *apu, uint8_t port, uint8_t value) { apply_port(apu, port, value); }

uint32_t apu_portQueueDepth(const Apu *apu) { return apu->tail - apu->head; }

void apu_clearPortQueue(Apu *apu) {
  apu->head = apu->tail = 0;
  apu->anchored = 0;
  apu->anchorGuest = apu->anchorApu = 0;
  apu->lastGuest = apu->lastDue = 0;
}

void apu_port_mark(const Apu *apu, ApuPortMark *mark) {
  mark->head = apu->head;
  mark->tail = apu->tail;
  mark->anchorGuest = apu->anchorGuest;
  mark->anchorApu = apu->anchorApu;
  mark->lastGuest = apu->lastGuest;
  mark->lastDue = apu->lastDue;
  mark->anchored = apu->anchored;
  memcpy(mark->cpuToSpc, apu->cpuToSpc, 4);
}

void apu_port_rollback(Apu *apu, const ApuPortMark *mark) {
  const bool none_of_them_applied = (int32_t)(apu->head - mark->tail) <= 0;
  // The SPC700's view of the ports: as at the mark, plus the writes queued
  // before the mark that were applied since.
  const uint32_t applied_end = none_of_them_applied ? apu->head : mark->tail;
  memcpy(apu->cpuToSpc, mark->cpuToSpc, 4);
  for (uint32_t k = mark->head; k != applied_end; k++) {
    const ApuPortEvent &ev = apu->queue[k & (kApuQueueSize - 1)];
    apu->cpuToSpc[ev.port & 3] = ev.value;
  }
  if (none_of_them_applied) {
    apu->tail = mark->tail;
    apu->lastGuest = mark->lastGuest;
    apu->lastDue = mark->lastDue;
  } else {
    apu->tail = apu->head;  // queued since the mark and not yet applied
  }
  if (apu->head == mark->head) {
    apu->anchored = mark->anchored;
    apu->anchorGuest = mark->anchorGuest;
    apu->anchorApu = mark->anchorApu;
  }
}

namespace {
inline void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
inline void put64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t get32(const uint8_t *p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
inline uint64_t get64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v |= uint64_t(p[i]) << (8 * i);
  return v;
}
}  // namespace

void apu_port_sched_save(const Apu *apu, uint8_t *buffer) {
  if (!apu || !buffer) return;
  uint8_t *p = buffer;
  for (uint32_t i = 0; i < kApuQueueSize; i++) {
    const ApuPortEvent &ev = apu->queue[i];
    put64(p, ev.due);
    p[8] = ev.port;
    p[9] = ev.value;
    memcpy(p + 10, ev.reserved, 6);
    p += 16;
  }
  put32(p, apu->head);
  put32(p + 4, apu->tail);
  put64(p + 8, apu->apuCycles);
  put64(p + 16, apu->anchorGuest);
  put64(p + 24, apu->anchorApu);
  put64(p + 32, apu->lastGuest);
  put64(p + 40, apu->lastDue);
  p[48] = apu->anchored;
}

void apu_port_sched_restore(Apu *apu, const uint8_t *buffer) {
  if (!apu || !buffer) return;
  const uint8_t *p = buffer;
  for (uint32_t i = 0; i < kApuQueueSize; i++) {
    ApuPortEvent &ev = apu->queue[i];
    ev.due = get64(p);
    ev.port = p[8] & 3;
    ev.value = p[9];
    memcpy(ev.reserved, p + 10, 6);
    p += 16;
  }
  apu->head = get32(p);
  apu->tail = get32(p + 4);
  // A depth beyond the ring's size cannot come from a real queue: treat the
  // block's queue as empty rather than replay stale slots.
  if (apu->tail - apu->head > kApuQueueSize) {
    fprintf(stderr, "[apu] port schedule: depth %u exceeds the queue; queue dropped\n", apu->tail - apu->head);
    apu->head = apu->tail;
  }
  apu->apuCycles = get64(p + 8);
  apu->timersAt = apu->apuCycles;
  apu->anchorGuest = get64(p + 16);
  apu->anchorApu = get64(p + 24);
  apu->lastGuest = get64(p + 32);
  apu->lastDue = get64(p + 40);
  apu->anchored = p[48] ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Upload support

int apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, int budget) {
  for (;;) {
    if (apu->spcToCpu[0] == 0xAA && apu->spcToCpu[1] == 0xBB) return 1;
    if (apu->cpuToSpc[port & 3] != value) apply_port(apu, port, value);
    if (budget <= 0) return 0;
    cycle(apu);
    budget--;
  }
}

int apu_finishHleTransfer(Apu *apu, uint16_t entry, int budget) {
  apply_port(apu, 2, uint8_t(entry & 0xFF));
  apply_port(apu, 3, uint8_t(entry >> 8));
  apply_port(apu, 1, 0);
  apply_port(apu, 0, 0xCC);
  for (;;) {
    if (apu->spcToCpu[0] == 0xCC) break;
    if (budget <= 0) return 0;
    cycle(apu);
    budget--;
  }
  memset(apu->cpuToSpc, 0, 4);
  return 1;
}
