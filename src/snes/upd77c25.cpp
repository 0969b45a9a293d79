// The uPD77C25 instruction set. A 24-bit instruction word is decoded by its
// top two bits: OP (ALU and move), RT (the same, then return), JP (jumps and
// calls on a condition field) and LD (16-bit immediate to a destination).
// After every instruction the multiplier forms K x L into M and N.
#include "snes/upd77c25.h"

#include <cstdio>
#include <cstdlib>

#include "snes/dsp1.h"

namespace {

// The timing trace (diagnostic) is read once per process (-1: not read yet).
int s_timing_trace = -1;

bool timing_trace_on() {
  // An unset variable stores 0, so later calls skip getenv until upd77c25_reread_environment puts
  // back -1.
  if (s_timing_trace < 0) {
    const char *v = getenv("VORNAK_DSP1_TIMING_TRACE");
    s_timing_trace = v && v[0] == '1';
  }
  return s_timing_trace != 0;
}

uint16_t read_source(Dsp1 *d, uint32_t src) {
  switch (src) {
    case 0: return d->trb;
    case 1: return d->a;
    case 2: return d->b;
    case 3: return d->tr;
    case 4: return d->dp;
    case 5: return d->rp;
    case 6: return d->data_rom[d->rp & 0x3FF];
    // Gives the limit for a saturated result from S1 of accumulator A: 0x7FFF when S1 is 1, 0x8000
    // when it is 0.
    case 7: return (uint16_t)(0x8000 - d->fa.s1);
    // Reading DR here raises RQM; source 9 returns the same word and leaves RQM alone.
    case 8: d->rqm = 1; return d->dr;
    case 9: return d->dr;
    case 10: return dsp1_status_pack(d);
    case 11:
    case 12: return d->si;
    case 13: return d->k;
    case 14: return d->l;
    default: return d->data_ram[d->dp];
  }
}

void write_dest(Dsp1 *d, uint32_t dst, uint16_t v) {
  switch (dst) {
    case 0: break;
    case 1: d->a = v; break;
    case 2: d->b = v; break;
    case 3: d->tr = v; break;
    case 4: d->dp = v & 0xFF; break;
    case 5: d->rp = v & 0x3FF; break;
    case 6: d->dr = v; d->rqm = 1; break;
    case 7: upd77c25_write_sr(d, v); break;
    case 8:
    case 9: d->so = v; break;
    case 10: d->k = v; break;
    // Destinations 11 and 12 load both factors at once, so the product is ready for the next
    // instruction. In 12, K comes from the data RAM with bit 6 of the address forced on: DP 0x05
    // reads 0x45.
    case 11: d->k = v; d->l = d->data_rom[d->rp & 0x3FF]; break;
    case 12: d->l = v; d->k = d->data_ram[d->dp | 0x40]; break;
    case 13: d->l = v; break;
    case 14: d->trb = v; break;
    default: d->data_ram[d->dp] = v; break;
  }
}

void alu(Dsp1 *d, uint32_t op, uint16_t bus) {
  const uint32_t fn = (op >> 16) & 15;
  // Function 0 is a plain move: accumulators and flags keep their values.
  if (!fn) return;
  const bool use_b = (op >> 15) & 1;
  uint16_t &acc = use_b ? d->b : d->a;
  Dsp1Flags &f = use_b ? d->fb : d->fa;
  // The carry comes from the other accumulator's flags, so a 32-bit sum can add the low halves in
  // one accumulator and the high halves in the other.
  const uint16_t carry_in = use_b ? d->fa.c : d->fb.c;
  uint16_t p;
  switch ((op >> 20) & 3) {
    case 0: p = d->data_ram[d->dp]; break;
    case 1: p = bus; break;
    case 2: p = d->m; break;
    default: p = d->n; break;
  }
  const uint16_t q = acc;
  uint16_t r = 0;
  switch (fn) {
    case 1: r = q | p; break;
    case 2: r = q & p; break;
    case 3: r = q ^ p; break;
    case 4: r = (uint16_t)(q - p); break;
    case 5: r = (uint16_t)(q + p); break;
    case 6: r = (uint16_t)(q - p - carry_in); break;
    case 7: r = (uint16_t)(q + p + carry_in); break;
    // P is set to 1 so that the overflow and carry formulas below also hold for decrement and
    // increment.
    case 8: p = 1; r = (uint16_t)(q - 1); break;
    case 9: p = 1; r = (uint16_t)(q + 1); break;
    case 10: r = (uint16_t)~q; break;
    case 11: r = (uint16_t)((q >> 1) | (q & 0x8000)); break;
    case 12: r = (uint16_t)((q << 1) | carry_in); break;
    case 13: r = (uint16_t)((q << 2) | 3); break;
    case 14: r = (uint16_t)((q << 4) | 15); break;
    default: r = (uint16_t)((q >> 8) | (q << 8)); break;
  }
  const uint8_t old_ov1 = f.ov1;
  f.s0 = (r >> 15) & 1;
  f.z = r == 0;
  // Uses OV1 from before this operation: once an overflow is recorded, S1 keeps the sign from that
  // moment.
  if (!old_ov1) f.s1 = f.s0;
  if (fn >= 4 && fn <= 9) {
    const bool add = fn == 5 || fn == 7 || fn == 9;
    // Bit 15 is set on signed overflow: 0x7FFF + 1 = 0x8000 gives OV0 = 1 and C = 0. For 0 - 1 =
    // 0xFFFF there is no overflow, but C = 1 is the borrow.
    const uint16_t ov_term = add ? (uint16_t)((q ^ r) & (p ^ r)) : (uint16_t)((q ^ r) & (q ^ p));
    f.ov0 = (ov_term >> 15) & 1;
    f.c = ((ov_term ^ q ^ p ^ r) >> 15) & 1;
    // A second overflow in the opposite direction cancels the first. After 0x7FFF + 1, S1 is 1;
    // adding 0x8000 then gives 0 with S0 = 0, so OV1 clears.
    if (f.ov0 && old_ov1) f.ov1 = f.s1 == f.s0;
    else f.ov1 = f.ov0 | old_ov1;
  } else {
    // Shifts by one pass the lost bit to carry: bit 0 going right, bit 15 going left. The
    // remaining functions clear it.
    f.c = fn == 11 ? (q & 1) : fn == 12 ? (q >> 15) : 0;
    f.ov0 = 0;
    f.ov1 = 0;
  }
  acc = r;
}

void op_step(Dsp1 *d, uint32_t op) {
  const uint32_t dst = op & 15;
  // The source is read before the ALU runs and stored after it. A move from A thus carries the old
  // A, and a move into the accumulator being computed replaces the result but not its flags.
  const uint16_t bus = read_source(d, (op >> 4) & 15);
  alu(d, op, bus);
  write_dest(d, dst, bus);
  // A DP just loaded by the move is not adjusted. Otherwise the low four bits step and wrap on
  // their own, then the high bits are XORed: 0x3F incremented is 0x30, and a field of 5 makes it
  // 0x60.
  if (dst != 4) {
    switch ((op >> 13) & 3) {
      case 1: d->dp = (uint16_t)((d->dp & 0xF0) | ((d->dp + 1) & 0x0F)); break;
      case 2: d->dp = (uint16_t)((d->dp & 0xF0) | ((d->dp - 1) & 0x0F)); break;
      case 3: d->dp &= 0xF0; break;
      default: break;
    }
    d->dp ^= (uint16_t)(((op >> 9) & 15) << 4);
  }
  if (dst != 5 && (op & 0x100)) d->rp = (d->rp - 1) & 0x3FF;
}

bool jump_condition(const Dsp1 *d, uint32_t field, uint8_t rqm_before, bool *is_call) {
  *is_call = false;
  switch (field) {
    case 0x100:
    case 0x101: return true;
    case 0x140:
    case 0x141: *is_call = true; return true;
    default: break;
  }
  // The even fields encode flag, accumulator and wanted value. 0x08A gives sel 5: flag group 1 is
  // Z, bit 1 clear selects A, and bit 0 set means jump when Z is 1.
  if (field >= 0x080 && field <= 0x0AF && !(field & 1)) {
    const uint32_t sel = (field - 0x080) >> 1;  // 0..23
    const bool want = sel & 1;
    const Dsp1Flags &f = (sel & 2) ? d->fb : d->fa;
    uint8_t flag;
    switch (sel >> 2) {
      case 0: flag = f.c; break;
      case 1: flag = f.z; break;
      case 2: flag = f.ov0; break;
      case 3: flag = f.ov1; break;
      case 4: flag = f.s0; break;
      default: flag = f.s1; break;
    }
    return (flag != 0) == want;
  }
  switch (field) {
    case 0x0B0: return (d->dp & 15) == 0;
    case 0x0B1: return (d->dp & 15) != 0;
    case 0x0B2: return (d->dp & 15) == 15;
    case 0x0B3: return (d->dp & 15) != 15;
    case 0x0B4: return d->si_ack == 0;
    case 0x0B6: return d->si_ack == 1;
    case 0x0B8: return d->so_ack == 0;
    case 0x0BA: return d->so_ack == 1;
    case 0x0BC: return rqm_before == 0;
    case 0x0BE: return rqm_before == 1;
    default: return false;
  }
}

void jp_step(Dsp1 *d, uint32_t op, uint8_t rqm_before) {
  const uint32_t field = (op >> 13) & 0x1FF;
  const uint16_t target = (op >> 2) & 0x7FF;
  if (field == 0) {
    d->pc = d->so & 0x7FF;
    return;
  }
  bool call;
  if (!jump_condition(d, field, rqm_before, &call)) return;
  if (call) {
    // PC has already moved past the call, so the saved value is the return address. The stack
    // index wraps at 16, so a seventeenth nested call overwrites the oldest entry.
    d->stack[d->sp & 15] = d->pc;
    d->sp = (d->sp + 1) & 15;
  }
  d->pc = target;
}

void print_timing_trace(Dsp1 *d) {
  fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", d->trace_command, d->trace_stage,
          (unsigned long long)(d->instructions - d->trace_mark));
  uint8_t inputs = 0;
  // The second line is printed just at the stage after the last input word, for example stage 4
  // for a command with three inputs.
  if (dsp1_hle_command_shape(d->trace_command, &inputs, nullptr) && d->trace_stage == inputs + 1u) {
    fprintf(stderr, "[dsp1-compute] command=%02x input=", d->trace_command);
    for (uint8_t i = 0; i < d->trace_word_count; i++) fprintf(stderr, "%s%04x", i ? "," : "", d->trace_words[i]);
    fprintf(stderr, " dsp_cycles=%llu\n", (unsigned long long)(d->instructions - d->trace_mark));
  }
}

}  // namespace

void upd77c25_write_sr(Dsp1 *d, uint16_t value) {
  // The mask covers exactly the nine bits unpacked below, so a write cannot alter RQM or the other
  // status bits.
  const uint16_t sr = (uint16_t)((dsp1_status_pack(d) & ~0x6F83) | (value & 0x6F83));
  d->usf1 = (sr >> 14) & 1;
  d->usf0 = (sr >> 13) & 1;
  d->dma = (sr >> 11) & 1;
  d->drc = (sr >> 10) & 1;
  d->soc = (sr >> 9) & 1;
  d->sic = (sr >> 8) & 1;
  d->ei = (sr >> 7) & 1;
  d->p1 = (sr >> 1) & 1;
  d->p0 = sr & 1;
}

void upd77c25_execute(Dsp1 *d) {
  const uint8_t rqm_before = d->rqm;
  const uint32_t op = d->program_rom[d->pc & 0x7FF];
  // Advanced before decoding, so jumps replace it and calls save the following address.
  d->pc = (d->pc + 1) & 0x7FF;
  switch (op >> 22) {
    case 0: op_step(d, op); break;
    case 1:
      op_step(d, op);
      // The return comes after the operation, so the move and ALU part takes full effect first.
      d->sp = (d->sp - 1) & 15;
      d->pc = d->stack[d->sp] & 0x7FF;
      break;
    case 2: jp_step(d, op, rqm_before); break;
    default: write_dest(d, op & 15, (uint16_t)(op >> 6)); break;
  }
  d->instructions++;
  const int32_t p = (int32_t)(int16_t)d->k * (int16_t)d->l;
  // M takes bits 15 to 30 of the signed product and N the low 15 bits moved up by one. 0x4000 x
  // 0x4000 gives M = 0x2000 and N = 0; 3 x 5 gives M = 0 and N = 30. An ALU operation reads the
  // product formed by the instruction before it.
  d->m = (uint16_t)(p >> 15);
  d->n = (uint16_t)(p << 1);
  // Reports just the change of RQM from 0 to 1, not each instruction during which it stays set.
  if (!rqm_before && d->rqm && timing_trace_on()) print_timing_trace(d);
}

void upd77c25_reread_environment(void) { s_timing_trace = -1; }
