// The DSP-1 without firmware: the supported commands computed directly in
// 16-bit fixed point, the data-port protocol of this mode (command byte,
// input words, busy delay, output words), its catch-up, its snapshot block
// and the stop report for anything it cannot answer.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/saveload_stream.h"
#include "snes/dsp1.h"

namespace {

// inputs and outputs count 16-bit words; delay is in DSP cycles, from the last input byte to the
// rise of RQM.
struct Shape {
  uint8_t command, inputs, outputs;
  uint32_t delay;  // 0: chosen by the command's rule
};

// Up to 7 inputs and 4 outputs fit the arrays in Dsp1Hle and dsp1_hle_execute_state, so a new row
// must stay within them.
constexpr Shape kShapes[] = {
    {0x00, 2, 1, 4}, {0x20, 2, 1, 4},  {0x10, 2, 2, 40}, {0x04, 2, 2, 4},   {0x0C, 3, 2, 4}, {0x08, 3, 2, 6},
    {0x18, 4, 1, 6}, {0x28, 3, 1, 65}, {0x02, 7, 4, 0},  {0x06, 3, 3, 0},   {0x0A, 1, 4, 130}, {0x80, 0, 0, 2},
};

const Shape *find_shape(uint8_t command) {
  for (const Shape &s : kShapes)
    if (s.command == command) return &s;
  return nullptr;
}

// Fixed-point helpers: products in 32 (or 64) bits, arithmetic shifts.
inline int16_t w16(int64_t v) { return (int16_t)(uint16_t)v; }
// Q15 product; the shift rounds down, so 0x4000 * 0x4000 gives 0x2000 but -1 * 1 gives -1.
inline int32_t mul15(int32_t a, int32_t b) { return (a * b) >> 15; }

int highest_bit(uint32_t v) { return 31 - __builtin_clz(v); }

// Shifts v left until bit 14 differs from the sign: 0x0300 becomes mantissa 0x6000, shift 5. Using
// ~v lets negatives fill the range, so -1 becomes -0x8000 with shift 15. Zero also gets shift 15.
void norm16(int16_t v, int16_t *mantissa, int16_t *shift) {
  const uint16_t y = (uint16_t)(v < 0 ? ~v : v);
  const int s = y == 0 ? 15 : 14 - highest_bit(y);
  *shift = (int16_t)s;
  *mantissa = w16((int32_t)v * (1 << s));
}

// Applies an exponent: 0x6000 with x = -5 goes back to 0x0300. A positive x does not shift but
// saturates to plus or minus 0x7FFF, even for small v.
int16_t denorm16(int16_t v, int32_t x) {
  if (x > 0) return v > 0 ? 0x7FFF : v < 0 ? -0x7FFF : 0;
  if (x == 0) return v;
  return -x >= 16 ? 0 : (int16_t)(v >> -x);
}

// The 32-bit counterpart of norm16, searching from bit 29 down: 0x0300 gives mantissa 0x6000 but
// shift 20, which is 15 more. Hence es = is - 15 in cmd_project.
void norm32(int32_t d, int16_t *mantissa, int32_t *shift) {
  const uint32_t y = (uint32_t)(d < 0 ? ~d : d);
  int i = 0;
  while (i < 30 && !(y & (1u << (29 - i)))) i++;
  *shift = i;
  int32_t m = (int16_t)(uint16_t)((((uint32_t)d << i) & 0xFFFFFFFFu) >> 15);
  // At shift 4 the four lowest mantissa bits are cleared: 0x02007800 yields 0x4000 and not 0x400F.
  if (i == 4) m -= (d & 0x7FFF) >> 11;
  *mantissa = w16(m);
}

// Halving the mantissa leaves headroom for the three-term sums in cmd_project. A shift of 0 still
// costs a factor of 0x7FFF/0x8000, so 0x4000 becomes 0x1FFF.
int16_t align16(int16_t mantissa, int32_t t) {
  if (t <= 0) return w16(((mantissa >> 1) * 0x7FFF) >> 15);
  if (t <= 15) return (int16_t)((mantissa >> 1) >> t);
  return 0;
}

// `norm16` of (product >> 15) as 16 bits.
void normalise(int64_t product, int16_t *mantissa, int16_t *shift) { norm16(w16(product >> 15), mantissa, shift); }

uint64_t isqrt64(uint64_t v) {
  uint64_t r = (uint64_t)std::sqrt((double)v);
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  return r;
}

// Interpolates the root of the squared sum. An odd shift j halves h, so that the remaining shift
// is even and can be halved for the root. The upper bits of h pick the interval k, the low 9 bits
// the place inside it. (0x4000, 0, 0) gives j = 1, h = 0x2000, k = 16 and the result 0x3FFF.
bool cmd_vector_length(const int16_t *in, int16_t *out) {
  const int32_t v = (int32_t)(uint32_t)((uint32_t)(in[0] * in[0]) + (uint32_t)(in[1] * in[1]) +
                                        (uint32_t)(in[2] * in[2]));
  if (v == 0) {
    out[0] = 0;
    return true;
  }
  int16_t h;
  int32_t j;
  norm32(v, &h, &j);
  if (j & 1) h = (int16_t)(h >> 1);
  const int32_t k = h >> 9;
  if (k < 16 || k > 63) return false;
  const int64_t lo = (int64_t)isqrt64(((uint64_t)k * 0x3FFF0005ull) >> 6);
  const int64_t hi = (int64_t)isqrt64(((uint64_t)(k + 1) * 0x3FFF0005ull) >> 6);
  const int64_t d = hi - lo;
  int64_t r = lo + (((h & 0x1FF) * d) >> 9);
  if (k & 1) r -= d;
  out[0] = w16(r >> (j >> 1));
  return true;
}

// Command 0x02: view set-up.
bool cmd_view_setup(Dsp1Projection *st, const int16_t *in, int16_t *out) {
  // s keeps what the later commands need: 0-3 sines and cosines of in[5] and in[6], 4-6 the
  // direction built from them, 7-9 the reference point, 10-12 in[4] normalised and raw, 13-14 the
  // normalised ez, 15 in[4] times the cosine of in[6], 16-17 the inverse of that cosine.
  int16_t *s = st->s;
  // Cleared until the last step, so a refused set-up cannot leave 0x06 or 0x0A working on old or
  // half-written values.
  st->valid = 0;
  // The biased unsigned compare accepts -0x3800 to 0x3800: 0x3801 becomes 0x7001 and fails. This
  // keeps the cosine that is inverted below well away from 0.
  if ((uint16_t)(in[6] + 0x3800) > 0x7000) return false;
  s[0] = dsp1_sin(in[5]);
  s[1] = dsp1_cos(in[5]);
  s[2] = dsp1_sin(in[6]);
  s[3] = dsp1_cos(in[6]);
  s[4] = w16(mul15(s[2], w16(-s[0])));
  s[5] = w16(mul15(s[2], s[1]));
  s[6] = w16(mul15(s[3], 0x7FFF));
  const int16_t ex = w16(in[0] + mul15(s[4], in[3]));
  const int16_t ey = w16(in[1] + mul15(s[5], in[3]));
  const int16_t ez = w16(in[2] + mul15(s[6], in[3]));
  s[7] = w16(ex - mul15(s[4], in[4]));
  s[8] = w16(ey - mul15(s[5], in[4]));
  s[9] = w16(ez - mul15(s[6], in[4]));
  int16_t sh, m;
  norm16(in[4], &s[10], &sh);
  s[11] = w16(-sh);
  s[12] = in[4];
  norm16(ez, &s[13], &m);
  s[14] = w16(-m);
  int16_t i1, e1, tn, l;
  // v = ez / cos(in[6]) is the distance along the direction to height 0, and w its horizontal
  // part. out[2] and out[3] are thus the point where the line through (ex, ey, ez) meets height 0.
  dsp1_inverse(s[3], 0, &i1, &e1);
  const int16_t t = w16(mul15(s[13], i1));
  norm16(t, &tn, &l);
  const int16_t v = denorm16(tn, e1 - m - l);
  s[15] = w16(mul15(s[3], in[4]));
  int16_t i2, e2;
  dsp1_inverse(s[2], 0, &i2, &e2);
  const int16_t w = w16(mul15(s[2], v));
  out[2] = w16(ex + mul15(w, s[0]));
  out[3] = w16(ey - mul15(s[1], w));
  int16_t bn, h, pn, g;
  norm16(s[15], &bn, &h);
  normalise((int64_t)i2 * bn, &pn, &g);
  out[1] = denorm16(w16(-pn), e2 - h - g);
  out[0] = 0;
  dsp1_inverse(s[3], 0, &s[16], &s[17]);
  st->valid = 1;
  return true;
}

// Command 0x06: point projection.
bool cmd_project(const Dsp1Projection *st, const int16_t *in, int16_t *out) {
  if (!st->valid) return false;
  const int16_t *s = st->s;
  int16_t mx, my, mz;
  int32_t sx, sy, sz;
  norm32((int32_t)in[0] - s[7], &mx, &sx);
  norm32((int32_t)in[1] - s[8], &my, &sy);
  norm32((int32_t)in[2] - s[9], &mz, &sz);
  // The 1 taken off accounts for the halving in align16. The largest component has the smallest
  // shift, m, and the others are shifted down to match it: shifts 20, 22 and 25 become 19, 21 and
  // 24, so x, y and z are aligned by 0, 2 and 5.
  sx -= 1;
  sy -= 1;
  sz -= 1;
  int32_t m = sx < sy ? sx : sy;
  if (sz < m) m = sz;
  const int16_t x = align16(mx, sx - m), y = align16(my, sy - m), z = align16(mz, sz - m);
  int64_t depth = w16(-(mul15(x, s[4]) + mul15(y, s[5]) + mul15(z, s[6])));
  // x, y and z stand for value * 2^(m - 15), so this scaling leaves depth at twice its value and
  // the later depth >> 1 corrects it.
  if (m > 16) depth >>= (m - 16);
  else depth *= (int64_t)1 << (16 - m);
  int64_t big_s = (uint16_t)s[12];
  // -1 >> 1 is still -1; the test lets such a depth count as 0.
  if (depth != -1) big_s += depth >> 1;
  int16_t ms;
  int32_t is;
  norm32((int32_t)big_s, &ms, &is);
  const int32_t es = is - 15;
  int16_t inv, e;
  dsp1_inverse(ms, 0, &inv, &e);
  // q is the mantissa of s[12] / (s[12] + depth), the scale shared by the three outputs. Its
  // exponent is applied only in the denorm16 calls, which keeps precision.
  const int16_t q = w16(mul15(inv, s[10]));
  const int16_t u = w16(mul15(x, w16(mul15(s[1], 0x7FFF))) + mul15(y, w16(mul15(s[0], 0x7FFF))));
  int16_t un, f;
  normalise((int64_t)q * u, &un, &f);
  out[0] = denorm16(un, s[11] + 16 - m + es - f);
  const int16_t v = w16(mul15(x, w16(mul15(s[3], w16(-s[0])))) + mul15(y, w16(mul15(s[3], s[1]))) +
                        mul15(z, w16(mul15(w16(-s[2]), 0x7FFF))));
  int16_t vn, ev;
  normalise((int64_t)q * v, &vn, &ev);
  out[1] = denorm16(vn, s[11] + 16 - m + es - ev);
  int16_t qn, d;
  norm16(q, &qn, &d);
  // The -7 makes this an 8.8 scale: s[12] = 0x0100 with depth 0 gives 0x00FF, just under 1.
  out[2] = denorm16(qn, es + e + s[11] - 7 - d);
  return true;
}

// Command 0x0A: line coefficients.
bool cmd_raster(const Dsp1Projection *st, const int16_t *in, int16_t *out) {
  if (!st->valid) return false;
  const int16_t *s = st->s;
  int16_t inv, e;
  // Dividing by this line's sum s[2] * in[0] + s[15] gives the scale a. The exponent 7 makes a
  // about 256 * ez / sum, that is, 8 fraction bits.
  dsp1_inverse(w16(mul15(s[2], in[0]) + s[15]), 7, &inv, &e);
  const int32_t r = (int32_t)inv * s[13];
  int16_t rn, c;
  normalise(r, &rn, &c);
  const int16_t a = denorm16(rn, e + s[14] - c);
  out[0] = w16(mul15(a, s[1]));
  out[2] = w16(mul15(a, s[0]));
  int16_t bn, b;
  normalise((int64_t)w16(r >> 15) * s[16], &bn, &b);
  const int16_t a2 = denorm16(bn, e + s[14] + s[17] - b);
  out[1] = w16(mul15(a2, w16(-s[0])));
  out[3] = w16(mul15(a2, s[1]));
  return true;
}

bool run(Dsp1Projection *st, uint8_t command, const int16_t *in, int16_t *out) {
  switch (command) {
    case 0x00: out[0] = w16(mul15(in[0], in[1])); return true;
    case 0x20: out[0] = w16(mul15(in[0], in[1]) | 1); return true;
    case 0x10: dsp1_inverse(in[0], in[1], &out[0], &out[1]); return true;
    case 0x04:
      out[0] = w16(mul15(in[1], dsp1_sin(in[0])));
      out[1] = w16(mul15(in[1], dsp1_cos(in[0])));
      return true;
    case 0x0C: {
      const int16_t sn = dsp1_sin(in[0]), cs = dsp1_cos(in[0]);
      out[0] = w16(mul15(in[2], sn) + mul15(in[1], cs));
      out[1] = w16(mul15(in[2], cs) - mul15(in[1], sn));
      return true;
    }
    case 0x08: {
      const uint32_t v = 2u * ((uint32_t)(in[0] * in[0]) + (uint32_t)(in[1] * in[1]) + (uint32_t)(in[2] * in[2]));
      out[0] = w16(v & 0xFFFF);
      out[1] = w16(v >> 16);
      return true;
    }
    case 0x18: {
      const int64_t v = (int64_t)in[0] * in[0] + (int64_t)in[1] * in[1] + (int64_t)in[2] * in[2] -
                        (int64_t)in[3] * in[3];
      out[0] = w16(v >> 15);
      return true;
    }
    case 0x28: return cmd_vector_length(in, out);
    case 0x02: return st && cmd_view_setup(st, in, out);
    case 0x06: return st && cmd_project(st, in, out);
    case 0x0A: return st && cmd_raster(st, in, out);
    case 0x80: return true;
    default: return false;
  }
}

// Busy time after the last input word of 0x02 and 0x06, chosen by inputs.
uint32_t rule_delay(const Dsp1Hle &h) {
  const uint16_t i0 = (uint16_t)h.in[0], i1 = (uint16_t)h.in[1], i5 = (uint16_t)h.in[5];
  if (h.command == 0x02) {
    if (i0 == 0x0880) return 529;
    if (i0 == 0x0800) return 483;
    if (i0 == 0x0EE0) return i5 == 0x8000 ? 505 : i5 == 0x00C0 ? 517 : 521;
    return 503;
  }
  // 0x06 also depends on the inputs of the 0x02 before it, kept in saved02. With saved02[0] =
  // 0x0800, in[1] = 0x0B00 gives 336 cycles and 0x0B10 gives 334.
  const uint16_t p0 = (uint16_t)h.saved02[0], p5 = (uint16_t)h.saved02[5];
  if (p0 == 0x0800) return i1 < 0x0B10 ? 336 : 334;
  if (p0 != 0x0EE0) return 338;
  if (i0 <= 0x0430) return p5 == 0x00C0 ? 327 : p5 == 0x8000 ? 339 : 334;
  if (i0 == 0x0E60) {
    if (p5 == 0x00C0) return (i1 & 0x80) ? 351 : 353;
    return p5 == 0x8000 ? 353 : 356;
  }
  if (i0 == 0x0EE0) {
    if (p5 == 0x00C0) return (i1 == 0x0BD0 || i1 == 0x0B10) ? 346 : i1 == 0x0A50 ? 342 : 344;
    if (p5 == 0x8000) return 321;
    return i1 == 0x0BD0 ? 298 : 338;
  }
  return 338;
}

uint32_t command_delay(const Dsp1Hle &h) {
  const Shape *s = find_shape(h.command);
  return (s && s->delay) ? s->delay : rule_delay(h);
}

uint8_t trace_status(const Dsp1 *d) { return (uint8_t)((d->rqm << 7) | (d->drs << 4) | (d->drc << 2)); }

void trace_access(Dsp1 *d, uint8_t data, bool write) {
  Dsp1HostTrace &t = d->host_trace[d->host_trace_count++ % 32];
  t = Dsp1HostTrace{d->last_clock, data,  (uint8_t)write,      trace_status(d), d->hle.phase,
                    d->hle.command, d->hle.in_index, d->hle.out_index};
}

// The CPU's accesses made without the clock moving each stand for 6 DSP
// cycles of waiting.
void same_time_rule(Dsp1 *d) {
  Dsp1Hle &h = d->hle;
  // A host that polls without the clock advancing still gets through the delay: busy 65 becomes
  // 59, and 6 or less ends the wait. access_seen keeps the first access after a restart from
  // matching a zeroed access_clock.
  if (h.access_seen && d->last_clock == h.access_clock && h.busy) {
    if (h.busy <= 6) {
      h.busy = 0;
      d->rqm = 1;
    } else {
      h.busy -= 6;
    }
  }
  h.access_clock = d->last_clock;
  h.access_seen = 1;
}

// RQM stays low for 3 more cycles before the next command byte is due. The projection and saved02
// survive, since later commands use them.
void end_command(Dsp1 *d) {
  Dsp1Hle &h = d->hle;
  h.phase = kDsp1PhaseIdle;
  h.command = h.in_count = h.out_count = h.in_index = h.out_index = h.stop_repeat = 0;
  d->drc = 1;
  h.busy = 3;
  d->rqm = 0;
}

void write_idle(Dsp1 *d, uint8_t v) {
  Dsp1Hle &h = d->hle;
  d->command_counts[v]++;
  h.command = v;
  const Shape *s = find_shape(v);
  if (!s) {
    dsp1_hle_fail(d, v);
    return;
  }
  memset(h.in, 0, sizeof h.in);
  h.in_index = h.out_index = h.stop_repeat = 0;
  h.in_count = s->inputs;
  h.out_count = s->outputs;
  if (s->inputs) {
    h.phase = kDsp1PhaseInput;
    d->drc = 0;
    d->drs = 0;
  } else {
    dsp1_hle_run_command(d);
    // Setting busy on a stopped engine would let dsp1_hle_advance raise RQM again.
    if (h.phase == kDsp1PhaseStopped) return;
  }
  h.busy = 2;
  d->rqm = 0;
}

// Words come low byte first, and RQM drops only after a high byte. For command 0x00 the bytes 34
// 12 00 40 store 0x1234 and 0x4000, and the last one runs the command.
void write_input(Dsp1 *d, uint8_t v) {
  Dsp1Hle &h = d->hle;
  if (h.in_index >= 2 * h.in_count) return;  // cannot happen with a valid block
  uint16_t &w = reinterpret_cast<uint16_t &>(h.in[h.in_index >> 1]);
  const bool high = h.in_index & 1;
  if (!high) w = (uint16_t)((w & 0xFF00) | v);
  else w = (uint16_t)((w & 0x00FF) | (v << 8));
  d->drs = high ? 0 : 1;
  h.in_index++;
  if (!high) return;
  if (h.in_index < 2 * h.in_count) {
    h.busy = 2;
    d->rqm = 0;
    return;
  }
  dsp1_hle_run_command(d);
  if (h.phase == kDsp1PhaseStopped) return;
  // The results are already computed and dsp1_hle_run_command has raised RQM; taking it down again
  // holds them back for the command's delay.
  h.busy = command_delay(h);
  d->rqm = 0;
}

void write_output(Dsp1 *d) {
  Dsp1Hle &h = d->hle;
  // A write here skips one output byte and its value is dropped. It also ends the repetition of
  // 0x0A.
  h.stop_repeat = 1;
  h.out_index++;
  d->drs = h.out_index & 1;
  if (h.out_index & 1) return;
  if (h.out_index >= 2 * h.out_count) {
    end_command(d);
  } else {
    h.busy = 2;
    d->rqm = 0;
  }
}

}  // namespace

extern "C" {

bool dsp1_hle_command_shape(uint8_t command, uint8_t *inputs, uint8_t *outputs) {
  const Shape *s = find_shape(command);
  if (inputs) *inputs = s ? s->inputs : 0;
  if (outputs) *outputs = s ? s->outputs : 0;
  return s != nullptr;
}

bool dsp1_hle_execute_state(Dsp1Projection *state, uint8_t command, const int16_t *inputs, uint8_t input_count,
                            int16_t *outputs, uint8_t capacity, uint8_t *output_count) {
  if (output_count) *output_count = 0;
  const Shape *s = find_shape(command);
  if (!s || input_count != s->inputs || capacity < s->outputs) return false;
  if (command != 0x80 && (!inputs || !outputs)) return false;
  int16_t in[7] = {};
  int16_t out[4] = {};
  if (s->inputs) memcpy(in, inputs, s->inputs * sizeof(int16_t));
  if (!run(state, command, in, out)) return false;
  if (s->outputs) memcpy(outputs, out, s->outputs * sizeof(int16_t));
  if (output_count) *output_count = s->outputs;
  return true;
}

bool dsp1_hle_execute(uint8_t command, const int16_t *inputs, uint8_t input_count, int16_t *outputs,
                      uint8_t capacity, uint8_t *output_count) {
  return dsp1_hle_execute_state(nullptr, command, inputs, input_count, outputs, capacity, output_count);
}

void dsp1_hle_state_reset(Dsp1Projection *state) {
  if (state) memset(state, 0, sizeof *state);
}

// 0x4000 is a quarter turn. The high byte of the angle goes through std::sin, and the low byte is
// added as offset times slope, 102944 / 32768 being about pi: 0x0040 gives 200. -0x8000 has no
// 16-bit negation, so it returns 0 directly.
int16_t dsp1_sin(int16_t a) {
  if (a < 0) return a == -32768 ? 0 : (int16_t)-dsp1_sin((int16_t)-a);
  const double k = 9.587379924285257e-05;
  auto sat = [](double x) -> int32_t { return x >= 32767.0 ? 0x7FFF : x <= -32768.0 ? -32768 : (int32_t)x; };
  const int32_t s = sat(std::sin(k * (int16_t)(a & 0xFF00)) * 32768);
  const int32_t c = sat(std::sin(k * (int16_t)((a + 0x4000) & 0xFF00)) * 32768);
  const int32_t f = ((((a & 0xFF) * 102944) >> 15) * c) >> 15;
  const int32_t r = s + f;
  return (int16_t)(r > 0x7FFF ? 0x7FFF : r);
}

int16_t dsp1_cos(int16_t a) {
  if (a < 0) {
    if (a == -32768) return -32768;
    a = (int16_t)-a;
  }
  const double k = 9.587379924285257e-05;
  const double sx = std::sin(k * (int16_t)(a & 0xFF00)) * 32768;
  const int32_t s = sx >= 32767.0 ? 0x7FFF : sx <= -32768.0 ? -32768 : (int32_t)sx;
  const int32_t f = ((((a & 0xFF) * 102944) >> 15) * s) >> 15;
  const double x = std::sin(k * (int16_t)((a + 0x4000) & 0xFF00)) * 32768;
  if (x >= 32767.0) return (int16_t)(0x7FFF - f);
  const int32_t c = x <= -32768.0 ? -32768 : (int32_t)x;
  const int32_t r = c - f;
  return (int16_t)(r < -32768 ? -32767 : r);
}

// Finds mantissa and exponent of 1 / (c * 2^e), with mantissas as Q15 fractions. 0x6000 (0.75)
// with e = 0 gives 0x5556 and 1, about 1.333. Zero yields 0x7FFF and 0x2F, and -0x8000 is answered
// directly because its magnitude lies outside the range used below.
void dsp1_inverse(int16_t c, int16_t e, int16_t *mantissa, int16_t *exponent) {
  if (c == 0) {
    *mantissa = 0x7FFF;
    *exponent = 0x2F;
    return;
  }
  if (c == -0x8000) {
    *mantissa = -0x4000;
    *exponent = w16(1 - e);
    return;
  }
  const int32_t sign = c < 0 ? -1 : 1;
  int32_t m = c < 0 ? -c : c;
  int32_t n = 0;
  while (m < 0x4000) {
    m *= 2;
    n++;
  }
  // Exactly one half inverts to 1.0 times a power of two, which a positive mantissa cannot hold;
  // 0x7FFF stands in, while negatives use -0x4000 with one more exponent.
  if (m == 0x4000) {
    *mantissa = sign > 0 ? 0x7FFF : -0x4000;
    *exponent = w16((sign > 0 ? 1 : 2) - e + n);
    return;
  }
  // A quotient of truncated mantissas seeds x0, about 1 / (2m); for 0x6000 it is 21845. Two Newton
  // steps of the form 2 * (x - m * x * x) refine it; the second is doubled together with the sign.
  uint32_t x0 = ((((uint32_t)(m >> 1) - 0x2000) & 0x7FFFFFC0u) + 0x20002000u) /
                ((((uint32_t)m - 0x4000) & 0xFFFFFF80u) + 0x4000u);
  if (x0 > 0x7FFF) x0 = 0x7FFF;
  const int64_t xs = x0;
  const int16_t x1 = w16(2 * (xs + ((((m * xs) >> 15) * -xs) >> 15)));
  const int64_t z = x1 + ((((m * (int64_t)x1) >> 15) * -(int64_t)x1) >> 15);
  *mantissa = w16(2 * sign * z);
  *exponent = w16(1 - e + n);
}

void dsp1_hle_run_command(Dsp1 *d) {
  Dsp1Hle &h = d->hle;
  if (h.command == 0x02) memcpy(h.saved02, h.in, sizeof h.saved02);
  uint8_t written = 0;
  int16_t out[4] = {};
  if (!dsp1_hle_execute_state(&h.proj, h.command, h.in, h.in_count, out, 4, &written)) {
    dsp1_hle_fail(d, h.command);
    return;
  }
  memcpy(h.out, out, sizeof h.out);
  h.out_index = 0;
  h.stop_repeat = 0;
  h.out_count = written;
  if (written) {
    h.phase = kDsp1PhaseOutput;
    d->drc = 0;
  } else {
    h.phase = kDsp1PhaseIdle;
    h.command = h.in_count = h.out_count = h.in_index = 0;
    d->drc = 1;
  }
  d->drs = 0;
  d->rqm = 1;
}

// From here on writes are ignored and reads return 0 until the block is reset or reloaded. The
// report lists up to 32 accesses, oldest first: after 40 of them, numbers 8 to 39.
void dsp1_hle_fail(Dsp1 *d, uint8_t command) {
  Dsp1Hle &h = d->hle;
  h.phase = kDsp1PhaseStopped;
  h.failed_command = command;
  d->drc = 1;
  d->drs = 0;
  d->rqm = 0;
  const uint64_t count = d->host_trace_count;
  const uint64_t first = count > 32 ? count - 32 : 0;
  for (uint64_t i = first; i < count; i++) {
    const Dsp1HostTrace &t = d->host_trace[i % 32];
    fprintf(stderr, "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
            (unsigned long long)t.master, t.write ? 'W' : 'R', t.data, t.status, t.phase, t.command, t.in_index,
            t.out_index);
  }
  fprintf(stderr, "[dsp1] HLE stopped on unsupported or invalid command %02x; provide DSP-1 firmware to continue\n",
          command);
}

}  // extern "C"

uint8_t dsp1_hle_read_data(Dsp1 *d) {
  Dsp1Hle &h = d->hle;
  same_time_rule(d);
  uint8_t value = 0;
  if (h.phase == kDsp1PhaseOutput && d->rqm && h.out_index < 2 * h.out_count) {
    const uint16_t w = (uint16_t)h.out[h.out_index >> 1];
    const bool high = h.out_index & 1;
    value = high ? (uint8_t)(w >> 8) : (uint8_t)w;
    d->drs = high ? 0 : 1;
    h.out_index++;
    if (high) {
      if (h.out_index < 2 * h.out_count) {
        d->rqm = 0;
        h.busy = 2;
      } else if (h.command == 0x0A && !h.stop_repeat) {
        // Command 0x0A repeats by itself: after its eighth output byte in[0] goes up by one and
        // the next four words are computed, until a write during output sets stop_repeat.
        h.in[0] = w16(h.in[0] + 1);
        dsp1_hle_run_command(d);
        if (h.phase != kDsp1PhaseStopped) {
          h.busy = 121;
          d->rqm = 0;
        }
      } else {
        end_command(d);
      }
    }
  }
  trace_access(d, value, false);
  return value;
}

void dsp1_hle_write_data(Dsp1 *d, uint8_t v) {
  same_time_rule(d);
  // Recorded before the dispatch, so that a command that stops the engine appears in its own
  // report.
  trace_access(d, v, true);
  switch (d->hle.phase) {
    case kDsp1PhaseIdle: write_idle(d, v); break;
    case kDsp1PhaseInput: write_input(d, v); break;
    case kDsp1PhaseOutput: write_output(d); break;
    default: break;
  }
}

void dsp1_hle_advance(Dsp1 *d, uint64_t cycles) {
  Dsp1Hle &h = d->hle;
  if (!h.busy) return;
  if (cycles >= h.busy) {
    h.busy = 0;
    d->rqm = 1;
  } else {
    h.busy -= (uint32_t)cycles;
  }
}

void dsp1_hle_enter_idle(Dsp1 *d) {
  memset(&d->hle, 0, sizeof d->hle);
  d->drc = 1;
  d->drs = 0;
  d->rqm = 1;
}

bool dsp1_hle_block_valid(const Dsp1Hle *h) {
  if (h->phase > kDsp1PhaseStopped || h->proj.valid > 1 || h->stop_repeat > 1 || h->access_seen > 1) return false;
  // During a transfer the counts must be those of the command's table row, since they steer the
  // indexing of in and out.
  if (h->phase == kDsp1PhaseInput || h->phase == kDsp1PhaseOutput) {
    uint8_t in = 0, out = 0;
    if (!dsp1_hle_command_shape(h->command, &in, &out)) return false;
    if (h->in_count != in || h->out_count != out) return false;
  }
  return h->in_count <= 7 && h->out_count <= 4 && h->in_index <= 2 * h->in_count &&
         h->out_index <= 2 * h->out_count;
}

// The call order is the 104-byte format; reserved stands for padding, whose loaded content is
// ignored.
void dsp1_hle_saveload(Dsp1Hle *h, SaveLoadStream *ss) {
  uint8_t reserved[8] = {};
  for (int16_t &w : h->proj.s) saveload_i16(ss, &w);
  saveload_u8(ss, &h->proj.valid);
  saveload_u8(ss, &h->proj.reserved);
  for (int16_t &w : h->in) saveload_i16(ss, &w);
  for (int16_t &w : h->out) saveload_i16(ss, &w);
  uint8_t *bytes[] = {&h->phase,     &h->command,   &h->in_count,    &h->out_count,
                      &h->in_index,  &h->out_index, &h->stop_repeat, &h->failed_command};
  for (uint8_t *b : bytes) saveload_u8(ss, b);
  saveload_u32(ss, &h->busy);
  for (int16_t &w : h->saved02) saveload_i16(ss, &w);
  saveload_bytes(ss, reserved, 2);
  saveload_u64(ss, &h->access_clock);
  saveload_u8(ss, &h->access_seen);
  saveload_bytes(ss, reserved, 7);
  h->proj.reserved = 0;
}
