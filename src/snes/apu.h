// The sound unit: an SPC700 (snes/spc.h) and an S-DSP (snes/dsp.h) sharing
// 64 KiB of audio RAM, the I/O registers at $F0-$FF, three timers, and the
// four ports in each direction between the main CPU and the SPC700.
//
// The APU runs in bursts, not in lock step with the main CPU. CPU writes of
// the ports are stamped with their guest time (APU cycles of the guest
// timeline, 17088 per guest frame) and queued; when the APU is run up to a
// guest time, each queued write becomes visible to the SPC700 at the APU
// cycle that matches its guest time. The queue keeps a constant offset
// (the anchor) between guest time and the APU's own cycle count and moves
// it forward whenever a write would otherwise land in the APU's past.
//
// Nothing here locks: callers on the emulation thread hold RtlApuLock.
#pragma once
#include <cstddef>
#include <cstdint>

struct Spc;
struct Dsp;
struct SaveLoadStream;

// Sizes of the serialised blocks.
constexpr size_t kApuSnapshotBytes = 65576;   // ram + registers + timers
constexpr size_t kApuPortSchedBytes = 16433;  // port queue, clocks, anchor
constexpr uint32_t kApuQueueSize = 1024;
// APU cycles per guest frame of 357368 master cycles.
constexpr uint32_t kApuCyclesPerGuestFrame = 17088;

struct ApuTimer {
  uint8_t prescaler;  // counts down; a stage tick when it reaches 0
  uint8_t divider;    // stage ticks since the last counter step
  uint8_t target;     // $FA-$FC (0 divides by 256)
  uint8_t counter;    // 4-bit, read (and cleared) at $FD-$FF
  uint8_t enabled;
};

struct ApuPortEvent {
  uint64_t due;  // apuCycles value from which it may be applied
  uint8_t port;  // 0-3
  uint8_t value;
  uint8_t reserved[6];
};

struct Apu {
  Spc *spc;
  Dsp *dsp;
  uint8_t ram[0x10000];
  uint8_t romReadable;  // the boot ROM answers reads of $FFC0-$FFFF
  uint8_t dspAddress;   // $F2
  uint8_t reserved0[2];
  uint32_t cycleCounter;  // low 5 bits schedule the S-DSP
  uint8_t cpuToSpc[4];    // ports as the SPC700 reads them at $F4-$F7
  uint8_t f8f9[2];
  uint8_t spcToCpu[4];  // ports as the main CPU reads them at $2140-$2143
  ApuTimer timer[3];
  uint8_t cpuCyclesLeft;  // cycles left of the instruction in progress
  uint8_t reserved1[6];
  ApuPortEvent queue[kApuQueueSize];
  uint32_t head;  // free-running; next event to apply is queue[head & 1023]
  uint32_t tail;  // free-running; next free slot is queue[tail & 1023]
  uint64_t apuCycles;    // APU cycles run since reset (the queue's clock)
  uint64_t anchorGuest;  // guest time treated as simultaneous with ...
  uint64_t anchorApu;    // ... this APU time
  uint64_t lastGuest;    // guest time of the newest queued event
  uint64_t lastDue;      // due time of the newest queued event
  uint8_t anchored;
  // The timers have been advanced over the cycles before this one. Inside a
  // run they lag behind and are brought up to date when the SPC700 touches
  // $F0-$FF or the run ends; between calls it equals apuCycles.
  uint64_t timersAt;
};

extern "C" {

// Every increment of timer 0's counter, process-wide (diagnostics only).
extern uint64_t g_apu_timer0_total_ticks;
// The 64-byte boot ROM image answered at $FFC0-$FFFF.
extern const uint8_t kApuBootRom[64];
// The SPC700's memory at `adr` outside the I/O page ($00F0-$00FF): the boot
// ROM at $FFC0-$FFFF while it is readable, RAM everywhere else.
static inline uint8_t apu_memory_byte(const Apu *apu, uint16_t adr) {
  return (adr >= 0xFFC0 && apu->romReadable) ? kApuBootRom[adr - 0xFFC0] : apu->ram[adr];
}

// Life cycle.
Apu *apu_init(void);
void apu_free(Apu *apu);
void apu_reset(Apu *apu);
// The APU block, then the S-DSP block, then the SPC700 block. The queue,
// apuCycles and the anchor are not part of it.
void apu_saveload(Apu *apu, SaveLoadStream *ss);

// SPC700 bus: every SPC700 memory access, with the I/O side effects.
uint8_t apu_cpuRead(Apu *apu, uint16_t adr);
void apu_cpuWrite(Apu *apu, uint16_t adr, uint8_t val);

// One APU cycle: due port writes, the SPC700, the S-DSP every 32 cycles,
// the timers.
void apu_cycle(Apu *apu);
// Exactly n cycles, with the same result as n calls of apu_cycle, run in
// stretches of SPC700 instructions between S-DSP frames and port writes.
void apu_runCycles(Apu *apu, uint64_t n);
// Tests: switch off (and on again) the port-polling shortcut of those
// stretches, so that every pass of such a loop runs instruction by
// instruction.
void apu_set_port_polls_for_tests(bool on);
// Runs until the APU has caught up with `guestTime`: 1 when caught up (also
// when no anchor exists: then nothing runs), 0 when `budget` cycles ran out.
int apu_runToGuestCycle(Apu *apu, uint64_t guestTime, int budget);
// Runs until the port queue is empty; 0 when the budget ran out first.
int apu_runUntilPortQueueEmpty(Apu *apu, int budget);

// Port queue.
// 1 when queued, 0 when 1024 events are pending (nothing changes then).
int apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t guestTime);
// Applies a CPU port write at once (the router's direct mode).
void apu_writePortNow(Apu *apu, uint8_t port, uint8_t value);
uint32_t apu_portQueueDepth(const Apu *apu);
// The port state at a point in time, and the take-back of the CPU's port
// writes made after it: writes still queued are dropped, and the ports as
// the SPC700 reads them return to the mark plus the writes queued before
// it. (The SPC700 may have run meanwhile; what it did stays.)
struct ApuPortMark {
  uint32_t head, tail;
  uint64_t anchorGuest, anchorApu, lastGuest, lastDue;
  uint8_t anchored;
  uint8_t cpuToSpc[4];
};
void apu_port_mark(const Apu *apu, ApuPortMark *mark);
void apu_port_rollback(Apu *apu, const ApuPortMark *mark);
// Empties the queue and drops the anchor; apuCycles is kept.
void apu_clearPortQueue(Apu *apu);
// The kApuPortSchedBytes block out of / into the record (null: nothing).
// The restore validates the queue indexes (depth at most 1024).
void apu_port_sched_save(const Apu *apu, uint8_t *buffer);
void apu_port_sched_restore(Apu *apu, const uint8_t *buffer);

// Upload support for the router's SPC upload shortcut; 1 on success, 0 when
// the budget of APU cycles ran out.
int apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, int budget);
int apu_finishHleTransfer(Apu *apu, uint16_t entry, int budget);

}  // extern "C"
