// The interpreter bridge's byte accesses as inline functions: a short path
// for the pages of the direct table, the low work-RAM mirror and work-RAM
// stores, and an out-of-line rest, so the common access pays for no register
// saves. Shared by the exported bus functions, the interpreter's callbacks
// and the bridge's own step, which compiles them into every instruction.
//
// Two flavours of the short path: the callbacks' (InStep = false) test that
// a run is in progress and that the access is timed, and add to
// s_interp_bus_cycles / s_interp_bus_master as they go; the bridge's step
// (InStep = true) runs only inside a run's timed instruction, so it skips
// both tests and packs the accesses and master cycles into the step's own
// notes (StepNotes, a local of the compiled step), which are handed to
// s_step_handed before anything out of line runs and folded into those
// two there (fold_step_bus_time, at the top of every rest and word hook);
// what is left at the end of the instruction the step hands back with its
// cycles (StepResult). The step's short paths also leave the last
// access (address and data byte) in the notes rather than in the
// cartridge's last-bus-address field and the open-bus byte: only the last
// one before something out of line, or before the step's end, is ever
// written there, and nothing outside the step reads them before that.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/write_log.h"

extern "C" {
// The game module's work-RAM store hooks (weak: absent in unit tests).
void debug_on_wram_write_byte(uint32_t offset, uint8_t prev, uint8_t val) __attribute__((weak));
}

namespace bridge {

uint8_t bus_read_rest(CpuState *cpu, uint32_t addr24);
void bus_write_rest(CpuState *cpu, uint32_t addr24, uint8_t value);

// A compiled step's bus notes: packed time of its short paths since the
// last fold (accesses in bits 0-7, to go to s_interp_bus_cycles, and their
// master cycles in bits 8-31, to go to s_interp_bus_master), and the last
// access (address and data byte) as the bus will show it: the step's last
// short-path access, or what something out of line left there
// (resume_step_notes). A local of the step, so the compiler keeps them in
// registers and drops every last-access note a later access overwrites.
struct StepNotes {
  uint32_t time, addr;
  uint8_t value;
};
constexpr uint32_t kStepAccess = 1;
constexpr uint32_t kStepMaster = 1u << 8;

// The notes a step hands over when something out of line runs; their time
// is zero otherwise.
extern StepNotes s_step_handed;

static inline __attribute__((always_inline)) void fold_step_notes(StepNotes *n, CpuState *cpu) {
  s_interp_bus_cycles += n->time & 0xFF;
  s_interp_bus_master += n->time >> 8;
  *s_direct.last_bus_address = n->addr;
  cpu->open_bus = n->value;
  n->time = 0;
}
// The top of every rest: the notes handed over folded into the
// instruction's totals and the bus's last-access fields.
static inline __attribute__((always_inline)) void fold_step_bus_time(CpuState *cpu) {
  if (s_step_handed.time == 0) return;
  fold_step_notes(&s_step_handed, cpu);
}
// The step's notes are stored only where something out of line may read
// them: spill_step_notes hands them to s_step_handed before a rest or a
// word hook, which folds them (the notes' time is then zero), and
// resume_step_notes takes up the last access it left; at its end the step
// writes the last access as it stands and hands its time back.
static inline __attribute__((always_inline)) void spill_step_notes(StepNotes *n) {
  s_step_handed = *n;
  n->time = 0;
}
static inline __attribute__((always_inline)) void resume_step_notes(StepNotes *n, const CpuState *cpu) {
  n->addr = *s_direct.last_bus_address;
  n->value = cpu->open_bus;
}

// Set by every access that leaves the short paths (the rests, the word
// hooks) and by the work-RAM store hook: code outside the bridge may have
// run, so whatever a run of lean steps worked out once must be looked at
// again (see the run core's lean batches). Cleared by the run core.
extern uint8_t s_step_out_of_line;
// Whether guest stores may skip the decode (stores_unwatched below) and the
// work-RAM store hook is absent, as the run core found it before the
// instruction: the switches change only outside the short paths, and every
// rest clears it, so the step's stores test one byte, and the switches
// themselves only after a rest.
extern uint8_t s_stores_unwatched;

// The top of every out-of-line rest: the step's packed time folded in, the
// run core told that code outside the short paths ran, and the step's
// stores sent back to the switches (s_stores_unwatched).
static inline __attribute__((always_inline)) void enter_bus_rest(CpuState *cpu) {
  s_step_out_of_line = 1;
  s_stores_unwatched = 0;
  fold_step_bus_time(cpu);
}

// Notes an access's address and data byte as the last on the bus.
template <bool InStep>
static inline __attribute__((always_inline)) void note_last_access(CpuState *cpu, StepNotes *n,
                                                                  uint32_t addr24, uint8_t v) {
  if (InStep) {
    n->addr = addr24;
    n->value = v;
  } else {
    *s_direct.last_bus_address = addr24;
    cpu->open_bus = v;
  }
}

// One timed access of `speed` master cycles.
template <bool InStep>
static inline __attribute__((always_inline)) void charge_access(StepNotes *n, uint32_t speed) {
  if (InStep) {
    n->time += kStepAccess + speed * kStepMaster;
  } else if (s_interp_bus_timing_active) {
    s_interp_bus_cycles++;
    s_interp_bus_master += speed;
  }
}

// A tracked read's pass through the dynamic-read cache: a slot that does not
// already hold this address and value counts as progress and takes them.
static inline __attribute__((always_inline)) void cache_value(uint32_t addr24, uint8_t value) {
  const uint32_t bank = addr24 >> 16;
  DynamicSlot &s = s_bridge_dynamic_values[((addr24 >> 8) ^ bank ^ addr24) & 63];
  // {address, value, valid = 1, two zero bytes} as one word: the slot's
  // valid byte is 0 or 1 and its pad bytes are always 0.
  const uint64_t want = uint64_t(addr24) | (uint64_t(value) << 32) | (uint64_t(1) << 40);
  uint64_t have;
  std::memcpy(&have, &s, sizeof have);
  if (have == want) return;
  s_interp_dynamic_progress_epoch++;
  std::memcpy(&s, &want, sizeof want);
}
static_assert(sizeof(DynamicSlot) == 8, "a dynamic slot is one 64-bit word");

// The packed time of one read from a direct page with flags `flags`: 8
// master cycles, 6 on a FastROM page with FastROM on.
static inline __attribute__((always_inline)) uint32_t step_direct_read_time(uint8_t flags) {
  uint32_t t = kStepAccess + 8 * kStepMaster;
  if (flags & kDirectFastRom) t -= uint32_t(g_memsel) * 2 * kStepMaster;
  return t;
}

// The step's timing of a read of `v` from a direct page with flags `flags`,
// noted as the last access.
static inline __attribute__((always_inline)) void time_step_direct_read(StepNotes *n, uint8_t flags,
                                                                       uint32_t addr24, uint8_t v) {
  if (__builtin_expect(flags != 0, 0)) {
    n->time += step_direct_read_time(flags);
    // (The chip takes the byte as its open-bus value now: only a later rest
    // could look at that value before the step's end.)
    if (flags & kDirectSa1Rom) sa1_note_main_bus(s_direct.sa1, v);
  } else {
    n->time += kStepAccess + 8 * kStepMaster;
  }
  n->addr = addr24;
  n->value = v;
}

// Times a read of `v` from direct page `page` and notes it as the last access.
template <bool InStep>
static inline __attribute__((always_inline)) void time_direct_read(CpuState *cpu, StepNotes *n, uint32_t page,
                                                                  uint32_t addr24, uint8_t v) {
  if (InStep) {
    time_step_direct_read(n, s_direct.flags[page], addr24, v);
  } else {
    charge_access<false>(n, direct_page_speed(page));
    note_last_access<false>(cpu, n, addr24, v);
  }
}

// `n`: the step's notes (InStep), unused otherwise.
template <bool InStep>
static inline __attribute__((always_inline)) uint8_t bus_read_t(CpuState *cpu, StepNotes *n, uint32_t addr24) {
  addr24 &= 0xFFFFFF;
  if (InStep || s_direct.on) {
    // Work RAM and plain ROM: what cpu_read8 would do, without the decode.
    if ((addr24 & 0x40E000) == 0) {
      // The low work-RAM mirror of banks $00-$3F/$80-$BF (never a direct
      // page): a tracked address (continuous-read epoch, dynamic-read
      // cache), 8 master cycles.
      charge_access<InStep>(n, 8);
      s_interp_continuous_read_epoch++;
      const uint8_t v = g_ram[addr24 & 0x1FFF];
      note_last_access<InStep>(cpu, n, addr24, v);
      cache_value(addr24, v);
      return v;
    }
    const uint32_t page = addr24 >> 12;
    const uint8_t *p = s_direct.read[page];
    // (SA-1 ROM pages: the callbacks take the bus; the step only while the
    // chip stands at the bus time.)
    if (p && __builtin_expect(s_direct.flags[page] & kDirectSa1Rom, 0) && (!InStep || direct_sa1_behind(page)))
      p = nullptr;
    if (p) {
      const uint8_t v = p[addr24 & 0xFFF];
      time_direct_read<InStep>(cpu, n, page, addr24, v);
      return v;
    }
  }
  if (!InStep) return bus_read_rest(cpu, addr24);
  // (The rest folds the notes handed over.)
  spill_step_notes(n);
  const uint8_t v = bus_read_rest(cpu, addr24);
  resume_step_notes(n, cpu);
  return v;
}

// Whether guest stores may skip the decode: no write log armed (nor its
// address switch unread) and no store-window hook installed.
static inline __attribute__((always_inline)) bool stores_unwatched() {
  return !g_wlog_active && g_wlog_addr_enabled == 0 && !g_stage_window_store_hook;
}
// stores_unwatched() without the work-RAM store hook, as the run core found
// it before the instruction (see s_stores_unwatched).
static inline __attribute__((always_inline)) void note_stores_unwatched() {
  s_stores_unwatched = stores_unwatched() && debug_on_wram_write_byte == nullptr;
}

// The work-RAM offset of a store to `addr24` when it reaches work RAM (the
// low mirror: 8 KiB; banks $7E/$7F: all 128 KiB), else -1.
static inline __attribute__((always_inline)) int32_t wram_store_offset(uint32_t addr24) {
  if ((addr24 & 0x40E000) == 0) return int32_t(addr24 & 0x1FFF);
  if (((addr24 >> 16) & 0xFE) == 0x7E) return int32_t(addr24 & 0x1FFFF);
  return -1;
}

// A work-RAM store as cpu_write8 makes it at offset `off`, without the
// decode (no write log armed, no store-window hook installed). Work RAM is
// an 8-cycle region in every bank that reaches it. `MayHook`: the work-RAM
// store hook may be installed.
template <bool InStep, bool MayHook>
static inline __attribute__((always_inline)) void wram_store(CpuState *cpu, StepNotes *n, uint32_t addr24,
                                                            uint32_t off, uint8_t value) {
  charge_access<InStep>(n, 8);
  g_interp_bridge_write_epoch++;
  note_last_access<InStep>(cpu, n, addr24, value);
  if (!MayHook || __builtin_expect(debug_on_wram_write_byte == nullptr, 1)) {
    g_ram[off] = value;
    return;
  }
  const uint8_t prev = g_ram[off];
  g_ram[off] = value;
  // The hook sees the machine as it stands after this store.
  if (InStep) fold_step_notes(n, cpu);
  s_step_out_of_line = 1;
  s_stores_unwatched = 0;
  debug_on_wram_write_byte(off, prev, value);
  if (InStep) resume_step_notes(n, cpu);
}

template <bool InStep>
static inline __attribute__((always_inline)) void bus_write_t(CpuState *cpu, StepNotes *n, uint32_t addr24,
                                                             uint8_t value) {
  addr24 &= 0xFFFFFF;
  if (InStep || s_direct.on) {
    if (const int32_t off = wram_store_offset(addr24); off >= 0) {
      if (InStep && s_stores_unwatched) {
        wram_store<true, false>(cpu, n, addr24, uint32_t(off), value);
        return;
      }
      if (stores_unwatched()) {
        wram_store<InStep, true>(cpu, n, addr24, uint32_t(off), value);
        return;
      }
    }
    if (uint8_t *const sram = s_direct.sram[addr24 >> 12];
        sram && ((InStep && s_stores_unwatched) || (!g_wlog_active && g_wlog_addr_enabled == 0))) {
      // A battery-RAM store as cpu_write8 makes it, without the decode.
      charge_access<InStep>(n, direct_page_speed(addr24 >> 12));
      g_interp_bridge_write_epoch++;
      note_last_access<InStep>(cpu, n, addr24, value);
      sram[addr24 & 0xFFF] = value;
      return;
    }
  }
  if (!InStep) return bus_write_rest(cpu, addr24, value);
  spill_step_notes(n);  // (folded by the rest)
  bus_write_rest(cpu, addr24, value);
  resume_step_notes(n, cpu);
}

// How a compiled step is entered: the opcode's address, and the flags of the
// direct page the opcode was read from (its fetch not yet timed; the step
// times and notes it as its own read of that page), or kStepFetchTimed when
// the step's full read fetched it (timed and noted already).
constexpr uint8_t kStepFetchTimed = 0x80;
static_assert((kStepFetchTimed & (kDirectFastRom | kDirectSa1Rom | kDirectIdleBank)) == 0,
              "the entry's marker is no page flag");

// An opcode read at pc24 from a direct page with flags `flags`: its
// compiled step (which sets PC past it and the base cycles, and times the
// fetch).
static inline __attribute__((always_inline)) StepResult bridge_run_fetched_opcode(Interp816 *it, uint32_t pc24,
                                                                                 uint8_t op, uint8_t flags) {
  return kBridgeStepFns[op](it, pc24, flags);
}
// A step's own time added to the instruction's totals, as the accesses out
// of line add theirs.
static inline __attribute__((always_inline)) void fold_step_time(StepResult r) {
  s_interp_bus_cycles += r.own_time() & 0xFF;
  s_interp_bus_master += r.own_time() >> 8;
}

static inline __attribute__((always_inline)) uint8_t bus_read(CpuState *cpu, uint32_t addr24) {
  return bus_read_t<false>(cpu, nullptr, addr24);
}
static inline __attribute__((always_inline)) void bus_write(CpuState *cpu, uint32_t addr24,
                                                           uint8_t value) {
  bus_write_t<false>(cpu, nullptr, addr24, value);
}

}  // namespace bridge
