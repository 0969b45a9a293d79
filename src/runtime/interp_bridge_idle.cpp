// Idle-loop shortcuts of the interpreter bridge: the title's wait loop on
// direct-page byte $D9 performed without the interpreter, the vblank-wait
// fast-forward that moves the master clock over whole polling iterations,
// and the poll gates that turn scheduler polling loops into cooperative
// yields. Each is recognised by its exact bytes at known places. Also the
// frame drivers' idle stretch: the clock moved over time in which the guest
// only waits.
#include <cstdio>

#include "runtime/interp_bridge_internal.h"
#include "snes/cart.h"
#include "snes/snes.h"

namespace bridge {

namespace {

// Full 24-bit addresses of the polling loads the fast-forward may act on. A hit here is only a
// candidate: vblank_fast_forward still checks the opcode bytes. The banks listed all satisfy
// is_idle_shortcut_bank, so a site added in a bank that does not would lack the kDirectIdleBank
// mark on its pages.
constexpr uint32_t kVffSites[] = {
    0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6,                      // bank $C0
    0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87, 0xC2DB39, 0xC2DB3E,  // bank $C2
    0xC618D1, 0xC618D6,                                          // bank $C6
    0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A,                      // bank $C8
    0xCA6D13, 0xCA6D18,                                          // bank $CA
    0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553,                      // bank $CC
};

// Master cycles in one frame: 262 lines of 1364 cycles.
constexpr uint64_t kFrame = 357368;
// Times kApuPerMaster this is just under 9000 APU cycles, which stays below the 10000 at which a
// booked flush drops the excess.
constexpr uint64_t kApuFlushPiece = 188220;

// D9FF byte check: -1 not yet, 0 failed, 1 passed.
int s_d9ff_check = -1;

// Lets time pass for one instruction that is not interpreted. The machine and the cartridge are
// brought to the new clock at once, so the stop_now that follows judges current state.
// s_apu_pending_master is left alone.
inline void clock_only(CpuState *cpu, uint64_t cycles, uint64_t master) {
  cpu->cycles += cycles;
  cpu->master_clock += master;
  if (Snes *snes = g_snes) {
    snes_sync_master_clock(snes, cpu->master_clock);
    if (snes->cart) cart_sync_coprocessors(snes->cart, cpu->master_clock);
  }
  cpu->bus_time = cpu->master_clock;
}

// A deadline of 0 means there is none; a clock exactly on the deadline already stops.
inline bool stop_now(const CpuState *cpu) {
  return (g_snes && g_snes->irq_flag) ||
         (s_lle_master_deadline && cpu->master_clock >= s_lle_master_deadline);
}

inline bool is_vff_site(uint32_t pc24) {
  for (uint32_t s : kVffSites)
    if (s == pc24) return true;
  return false;
}

// Compares the 16-bit pc only, so it holds in every bank; the caller must check the instruction
// bytes as well.
inline bool is_poll_pc(uint16_t pc) {
  return pc == 0xE02C || pc == 0xE06B || pc == 0xE50D || pc == 0xE609 || pc == 0xE526;
}

int s_yield_diag_lines;

}  // namespace

// Plays the two-instruction loop one instruction at a time instead of jumping ahead, so an
// interrupt or deadline is noticed at the same instruction boundaries. On kDeadline the registers
// are still only in `it`, and the caller has to write them back.
IdleResult d9ff_idle_skip(CpuState *cpu, Interp816 *it) {
  const Config &cfg = config();
  // The loop below hard-codes an 8-bit accumulator, native mode and a direct page at 0. With
  // interrupts masked (i set) the pending interrupt that ends the wait could not be taken.
  if (!cfg.d9ff || it->i || s_interp_bus_timing_active || !it->mf || it->e || it->dp != 0 ||
      !at_d9ff_idle_site(it))
    return IdleResult::kNone;
  Snes *snes = g_snes;
  if (!snes || !snes->virq_enabled || snes->vtime != 216) return IdleResult::kNone;
  // The bytes are compared once per process and the answer kept, so a failed check turns the
  // shortcut off for good.
  if (s_d9ff_check < 0) {
    // A5 D9 is LDA $D9 and F0 FC is BEQ -4, which from $84B6 leads back to $84B2.
    s_d9ff_check = bridge_peek8(cpu, 0xC084B2) == 0xA5 && bridge_peek8(cpu, 0xC084B3) == 0xD9 &&
                   bridge_peek8(cpu, 0xC084B4) == 0xF0 && bridge_peek8(cpu, 0xC084B5) == 0xFC;
  }
  if (!s_d9ff_check) return IdleResult::kNone;

  // Nothing in the loop body stores to $D9, so while the byte reads zero the way out is stop_now.
  for (;;) {
    if (stop_now(cpu)) {
      s_lle_resume_pc24 = interp_pc24(it);
      return IdleResult::kDeadline;
    }
    // Entry at $84B4 skips the load and uses the Z flag the interpreter already holds.
    if (it->pc == 0x84B2) {
      clock_only(cpu, 3, 18);
      uint8_t v = cpu->ram[0x00D9];
      // An 8-bit load leaves the accumulator's high byte unchanged.
      it->a = (uint16_t)((it->a & 0xFF00) | v);
      it->z = v == 0;
      it->n = (v & 0x80) ? 1 : 0;
      it->pc = 0x84B4;
      // The load is complete here, so the run must resume at the branch; resuming at $84B2 would
      // execute and time the load twice.
      if (stop_now(cpu)) {
        s_lle_resume_pc24 = 0xC084B4;
        return IdleResult::kDeadline;
      }
    }
    // At the branch.
    if (it->z) {
      // A taken branch costs 3 cycles against 2 when it falls through, so a full pass is 6 cycles,
      // 36 master.
      clock_only(cpu, 3, 18);
      it->pc = 0x84B2;
    } else {
      clock_only(cpu, 2, 12);
      it->pc = 0x84B6;
      return IdleResult::kStepDone;
    }
  }
}

// Hands `master` cycles of idle time to the APU in pieces its catch-up
// takes whole (at most 64 flushes, as the fast-forward does).
void hand_idle_time_to_apu(CpuState *cpu, uint64_t master) {
  // Time still pending from earlier goes in first. With 400000 in total the pieces are 188220,
  // 188220 and 23560.
  uint64_t pending = s_apu_pending_master + master;
  for (int k = 0; k < 64 && pending; k++) {
    uint64_t piece = pending < kApuFlushPiece ? pending : kApuFlushPiece;
    s_apu_pending_master = piece;
    pending -= piece;
    apu_flush_or_discard(cpu);
    pending += s_apu_pending_master;  // anything the flush kept
  }
  // Whatever 64 flushes could not deliver stays pending for a later flush.
  s_apu_pending_master = pending;
}

// Works out how far the awaited change of the vblank flag is, then skips a whole number of polling
// iterations. pc and registers stay as they are, so the interpreter carries on with the same load
// at the same phase of the loop.
void vblank_fast_forward(CpuState *cpu, Interp816 *it) {
  const Config &cfg = config();
  // A run with a master deadline is left alone, as one jump could carry the clock past it.
  if (!cfg.vblank_ff || it->i || s_lle_master_deadline) return;
  Snes *snes = g_snes;
  if (!snes || snes->hirq_enabled || cpu_current_frame() <= 10) return;
  uint32_t pc = interp_pc24(it);
  if (!is_vff_site(pc)) return;
  uint64_t granule;
  uint8_t branch;
  uint8_t op = bridge_peek8(cpu, pc);
  if (op == 0xAD && bridge_peek8(cpu, pc + 1) == 0x12 && bridge_peek8(cpu, pc + 2) == 0x42) {
    // One iteration in master cycles, at 6 each: LDA absolute (4) plus a taken branch (3) gives
    // 42; the long form takes one cycle more, hence 48.
    granule = 42;
    branch = bridge_peek8(cpu, pc + 3);
  } else if (op == 0xAF && bridge_peek8(cpu, pc + 1) == 0x12 && bridge_peek8(cpu, pc + 2) == 0x42 &&
             bridge_peek8(cpu, pc + 3) == 0x00) {
    granule = 48;
    branch = bridge_peek8(cpu, pc + 4);
  } else {
    return;
  }
  const uint64_t m = cpu->master_clock;
  // Position within the frame, which relies on frames starting at multiples of kFrame.
  const uint64_t intra = m % kFrame;
  const uint32_t v = snes->vpos;
  if (cfg.vff_log)
    fprintf(stderr, "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
            cpu_current_frame(), (unsigned)pc, (unsigned long long)m, (unsigned long long)intra, v,
            (unsigned)snes->hpos, (unsigned long long)snes->master_clock,
            (unsigned long long)s_apu_pending_master);
  int64_t d = 0;
  uint64_t target = 0;
  if (branch == 0x10 && v >= 1 && v <= 224) {
    // A V-IRQ due before vblank comes first: the skip ends before its line, and the interpreter
    // reaches the interrupt itself.
    if (snes->virq_enabled && v < snes->vtime && snes->vtime <= 224) {
      uint64_t line = (uint64_t)snes->vtime * 1364;
      if (intra >= line) return;
      d = (int64_t)(line - intra - 1);
      target = line;
    } else {
      if ((int64_t)306900 - (int64_t)intra < (int64_t)granule) return;
      // Adding one granule makes the rounding below land on the first poll at or after 306900.
      // With intra 300000 and granule 42, d is 6941 and the skip 6930, ending at 306930; one
      // iteration less would end at 306888.
      d = (int64_t)306899 - (int64_t)intra + (int64_t)granule;
      target = 306900;
    }
  } else if (branch == 0x30 && v >= 225 && v <= 261) {
    // 0x30 is BMI, the wait for vblank to end. If a V-IRQ falls in the rest of this vblank,
    // nothing is skipped.
    if (snes->virq_enabled && v <= snes->vtime && snes->vtime <= 261) return;
    // No granule is added here, so the skip never passes the frame's end: intra 350000 gives d
    // 7368 and, at 42, a skip of 7350.
    d = (int64_t)(kFrame - intra);
    target = kFrame;
  } else {
    return;
  }
  // Also catches a negative d, which would become huge in the unsigned conversion below.
  if (d < (int64_t)granule) return;
  uint64_t skip = (uint64_t)d - (uint64_t)d % granule;
  if (!skip) return;
  if (cfg.vff_log)
    fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n",
            cpu_current_frame(), (unsigned)pc, (unsigned long long)m, v, (unsigned)snes->hpos,
            (unsigned long long)d, (unsigned long long)target, (unsigned long long)skip);
  hand_idle_time_to_apu(cpu, skip);
  // Set from the clock saved at entry, not added to the current one, so the skip counts once
  // whatever the flushes did.
  cpu->master_clock = m + skip;
  snes_sync_master_clock(snes, cpu->master_clock);
}

// Tests whether the instruction at pc is a wait that would just repeat, and if so ends the run
// instead of executing it. The pollgate switch governs gates 1 to 3 only; the yield-pc gates 4 and
// 5 work without it.
bool poll_gates(CpuState *cpu, Interp816 *it, int32_t sched, uint16_t flag_addr,
                uint8_t flag_value, long step) {
  const Config &cfg = config();
  const uint32_t pc = interp_pc24(it);
  const bool scheduler = sched != 0 && sched != -2;
  // A plain run (sched 0) started from inside a scheduler run that has a yield pc; gate 5 uses
  // that outer run's globals, not this call's parameters.
  const bool nested_in_scheduler = sched == 0 && s_lle_sched_depth > 0 && s_sched_yield_pc != 0 &&
                                   s_sched_yield_pc != -2 && s_interp_bridge_depth > 1;

  if (cfg.pollgate && (scheduler || nested_in_scheduler)) {
    const uint8_t op = bridge_peek8(cpu, pc);
    // 1. LDA/BIT abs; BPL/BMI back at the title's poll pcs.
    if (is_poll_pc(it->pc) && (op == 0xAD || op == 0x2C)) {
      uint8_t br = bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 3));
      uint8_t disp = bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 4));
      // 0xFB is -5, which from the end of the 3-byte load and 2-byte branch leads back to the load
      // itself.
      if ((br == 0x10 || br == 0x30) && disp == 0xFB) {
        uint16_t adr = (uint16_t)(bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 1)) |
                                  (bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 2)) << 8));
        uint16_t w = cpu_read16(cpu, it->db, adr);
        // BMI repeats while the sign bit is set, BPL while it is clear. If the branch would leave
        // the loop there is no yield.
        bool back = br == 0x30 ? (w & 0x8000) != 0 : (w & 0x8000) == 0;
        if (back) {
          bridge_cooperative_yield(cpu, it, pc, sched);
          return true;
        }
      }
    }
    // 2. CMP abs; BEQ back.
    if (op == 0xCD) {
      uint8_t br = bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 3));
      uint8_t disp = bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 4));
      if (br == 0xF0 && disp == 0xFB) {
        uint16_t adr = (uint16_t)(bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 1)) |
                                  (bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 2)) << 8));
        uint32_t ea = ((uint32_t)it->db << 16) | adr;
        bool equal;
        // The compare follows the accumulator width: with mf set only the low bytes count.
        if (it->mf)
          equal = (it->a & 0xFF) == bridge_peek8(cpu, ea);
        else
          equal = it->a == (uint16_t)(bridge_peek8(cpu, ea) |
                                      (bridge_peek8(cpu, (ea + 1) & 0xFFFFFF) << 8));
        if (equal) {
          bridge_cooperative_yield(cpu, it, pc, sched);
          return true;
        }
      }
    }
    // 3. Joypad-read loop closed by BEQ back.
    if (op == 0xF0 && it->z) {
      uint8_t disp = bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 1));
      if (disp & 0x80) {
        // LDA $4218; BNE +5; LDA $4219. The BNE lands just after the BEQ at pc, so either nonzero
        // byte leaves the loop.
        static const uint8_t kPre[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
        bool match = true;
        for (int k = 0; k < 8 && match; k++)
          match = bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc - 8 + k)) == kPre[k];
        if (match) {
          // Resumes at the loop's top, not at the BEQ, whose Z flag is already decided and would
          // only send it round again. A displacement of 0xF6 (-10) gives pc - 8, the first load.
          uint32_t target = (pc & 0xFF0000) | (uint16_t)(it->pc + (int8_t)disp + 2);
          bridge_cooperative_yield(cpu, it, target, sched);
          return true;
        }
      }
    }
  }

  // 4. The scheduler's own yield pc.
  if (scheduler && ((pc ^ (uint32_t)sched) & 0x7FFFFF) == 0) {
    // The match above ignores bit 23, so the yield pc is also recognised in the bank that differs
    // only in that bit.
    uint8_t flag = bridge_peek8(cpu, flag_addr);
    // True when the code here is LDA flag_addr; BNE back to that load, a loop that spins until the
    // flag is zero.
    bool lda_bne = bridge_peek8(cpu, pc) == 0xAD &&
                   bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 1)) == (uint8_t)flag_addr &&
                   bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 2)) ==
                       (uint8_t)(flag_addr >> 8) &&
                   bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 3)) == 0xD0 &&
                   bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 4)) == 0xFB;
    if (cfg.yield_diag && s_yield_diag_lines < 64) {
      s_yield_diag_lines++;
      fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X loop=%d step=%ld\n",
              (unsigned)pc, flag, flag_value, lda_bne ? 1 : 0, step);
    }
    if (flag == flag_value) {
      s_lle_resume_pc24 = pc;
      sync_interp_to_cpu(it, cpu);
      apu_flush_or_discard(cpu);
      return true;
    }
    if (lda_bne) {
      // Makes the interpreted LDA read a single byte from the program's own bank. The change stays
      // in `it` even when the run goes on.
      it->mf = 1;
      it->db = it->pb;
      // The loop gets its first steps to finish by itself; after that the run ends even though the
      // flag lacks the wanted value.
      if (step > 16) {
        s_lle_resume_pc24 = pc;
        sync_interp_to_cpu(it, cpu);
        apu_flush_or_discard(cpu);
        return true;
      }
    }
  }

  // 5. A nested plain run reaching the scheduler's yield pc.
  if (nested_in_scheduler && ((pc ^ (uint32_t)s_sched_yield_pc) & 0x7FFFFF) == 0) {
    uint16_t fa = s_sched_yield_flag_addr;
    uint8_t flag = bridge_peek8(cpu, fa);
    bool lda_bne = bridge_peek8(cpu, pc) == 0xAD &&
                   bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 1)) == (uint8_t)fa &&
                   bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 2)) == (uint8_t)(fa >> 8) &&
                   bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 3)) == 0xD0 &&
                   bridge_peek8(cpu, (pc & 0xFF0000) | (uint16_t)(it->pc + 4)) == 0xFB;
    if (flag == s_sched_yield_flag_value || (step > 16 && lda_bne)) {
      // A nested run cannot yield for the scheduler, so it records an unwind to pc, owned by the
      // run one level out (depth 3 names 2) and marked as not caused by a deadline.
      s_lle_unwind_active = 1;
      s_lle_unwind_pc24 = pc;
      s_lle_unwind_is_deadline = 0;
      s_lle_unwind_owner_depth = s_interp_bridge_depth - 1;
      sync_interp_to_cpu(it, cpu);
      apu_flush_or_discard(cpu);
      return true;
    }
  }
  return false;
}

}  // namespace bridge

// Moves the clock forward to `master`; a time already reached does nothing, so the clock never
// goes back.
extern "C" void interp_bridge_idle_until(CpuState *cpu, uint64_t master) {
  if (!cpu || master <= cpu->master_clock) return;
  // Must come before the clock is set, since the idle length is the difference from the old value.
  bridge::hand_idle_time_to_apu(cpu, master - cpu->master_clock);
  cpu->master_clock = master;
  cpu->bus_time = master;
  if (Snes *snes = g_snes) {
    snes_sync_master_clock(snes, master);
    if (snes->cart) cart_sync_coprocessors(snes->cart, master);
  }
}
