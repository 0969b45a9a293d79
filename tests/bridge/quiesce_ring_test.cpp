// The quiescence ring against a direct model of its rule: every step scans
// the records stored with the current epochs (all stored records once an
// epoch went back), in slot order, through a 256-bucket state index kept
// current on every store. Both run side by side over long generated step
// sequences (loops with and without writes, delay loops, exact repeats,
// progress resets, skipped steps, step jumps, epochs going back) and must
// end the same runs at the same steps with the same records stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/interp_bridge_quiesce.h"

namespace {

// ---- The model: one straightforward pass per step ------------------------
struct ModelRec {
  uint64_t w[3];
  uint64_t write_epoch;
  uint64_t read_epoch;
  int64_t step;
  uint32_t repeat;
};

struct ModelState {
  uint64_t w[3];
};

inline ModelState model_pack(const uint8_t *bytes) {
  ModelState p;
  memcpy(p.w, bytes, sizeof p.w);
  p.w[2] &= 0x00FFFFFFFFFFFFFFull;
  return p;
}

inline bool model_same(const ModelRec &r, const ModelState &p) {
  return r.w[0] == p.w[0] && r.w[1] == p.w[1] && r.w[2] == p.w[2];
}

inline uint8_t model_hash(const ModelState &p) {
  const uint64_t h = p.w[0] ^ (p.w[1] * 0x9E3779B97F4A7C15ull) ^ (p.w[2] * 0xC2B2AE3D27D4EB4Full);
  return (uint8_t)((h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull >> 56);
}

struct Model {
  ModelRec rec[64];
  uint64_t bucket[256];
  uint8_t hash[64];
  uint64_t live = 0, valid_slots = 0;
  uint64_t live_we = 0, live_re = 0;
  bool epochs_went_back = false;

  void reset(uint64_t we, uint64_t re) {
    memset(rec, 0, sizeof rec);
    memset(bucket, 0, sizeof bucket);
    memset(hash, 0, sizeof hash);
    live = valid_slots = 0;
    live_we = we;
    live_re = re;
    epochs_went_back = false;
  }

  // True: the run ends as quiescent.
  bool step(const uint8_t *state, int64_t step, uint64_t we, uint64_t re) {
    if (we != live_we || re != live_re) {
      if (we < live_we || re < live_re) epochs_went_back = true;
      live = epochs_went_back ? valid_slots : 0;
      live_we = we;
      live_re = re;
    }
    const ModelState st = model_pack(state);
    const uint8_t h = model_hash(st);
    int first = -1;
    for (uint64_t m = live & bucket[h]; m; m &= m - 1) {
      const int k = __builtin_ctzll(m);
      const ModelRec &r = rec[k];
      if (r.step < step - 256) continue;
      if (!model_same(r, st)) continue;
      if (epochs_went_back && (r.write_epoch != we || r.read_epoch != re)) continue;
      if (r.repeat >= 1) return true;
      if (first < 0) first = k;
    }
    const int slot = (int)((uint64_t)step & 63);
    const uint64_t bit = 1ull << slot;
    live |= bit;
    valid_slots |= bit;
    bucket[hash[slot]] &= ~bit;
    bucket[h] |= bit;
    hash[slot] = h;
    ModelRec &r = rec[slot];
    const uint32_t rep = first >= 0 ? rec[first].repeat + 1 : 0;
    r.w[0] = st.w[0];
    r.w[1] = st.w[1];
    r.w[2] = st.w[2];
    r.write_epoch = we;
    r.read_epoch = re;
    r.step = step;
    r.repeat = rep;
    return false;
  }
};

// ---- Generated guest behaviour -------------------------------------------
// One kind of step sequence. Probabilities are per step, in 1/1000.
struct SeqKind {
  const char *name;
  int loop_min, loop_max;  // loop length in instructions
  int pc_stride;           // distance between the loop's pcs (64: every pc on one filter bit)
  int write_rate;          // a guest write: the write epoch moves
  int read_rate;           // a tracked read: the read epoch moves
  int progress_rate;       // progress without a write: the step count restarts at 0
  int write_progress;      // a write also restarts the step count (as the run core does)
  int jump_rate;           // the step count jumps (a continued bounce with a reset value)
  int skip_rate;           // a step that stores nothing
  int back_rate;           // an epoch goes back
  int delay;               // the loop counts X down each pass (a delay loop)
  int noise_rate;          // a register takes a random value
  int leave_rate;          // per pass: move on to another loop
};

const SeqKind kKinds[] = {
    // name, loop min/max, pc stride, write, read, progress, write_progress, jump, skip, back,
    // delay, noise, leave
    {"busy_writes",          4, 40, 1, 300, 0, 0, 1, 0, 0, 0, 0, 20, 50},
    {"busy_writes_no_reset", 4, 40, 1, 200, 50, 0, 0, 0, 0, 0, 0, 20, 50},
    {"exact_repeat",         1, 12, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"repeat_rare_writes",   2, 30, 1, 15, 5, 0, 1, 0, 0, 0, 0, 0, 20},
    {"delay_loop",           2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 30},
    {"delay_loop_reads",     2, 5, 1, 0, 20, 0, 0, 0, 0, 0, 1, 0, 30},
    {"filter_collisions",    2, 20, 64, 30, 0, 0, 1, 0, 0, 0, 1, 30, 30},
    {"progress_resets",      3, 40, 1, 0, 0, 15, 1, 0, 0, 0, 1, 10, 30},
    {"step_jumps",           1, 30, 1, 20, 0, 5, 1, 15, 0, 0, 1, 10, 30},
    {"window_edge",          1, 2, 1, 0, 0, 0, 0, 400, 0, 0, 0, 0, 0},
    {"skipped_steps",        2, 20, 1, 30, 0, 0, 1, 0, 150, 0, 0, 10, 30},
    {"epochs_go_back",       1, 6, 1, 150, 50, 0, 0, 0, 0, 30, 0, 0, 30},
    {"epochs_go_back_delay", 2, 25, 1, 60, 30, 0, 0, 0, 20, 20, 1, 10, 30},
    {"long_loops",           40, 200, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5},
    {"everything",           1, 70, 3, 80, 40, 10, 1, 10, 40, 8, 1, 30, 40},
};

struct Guest {
  uint8_t state[24];
  void set16(int at, uint16_t v) { memcpy(state + at, &v, 2); }
  uint16_t get16(int at) const {
    uint16_t v;
    memcpy(&v, state + at, 2);
    return v;
  }
};

struct Tally {
  long steps = 0, exits = 0, indexed_steps = 0;
};

// Runs one kind for `runs` runs of at most `max_steps` steps each.
void run_kind(const SeqKind &k, uint32_t seed, int runs, int max_steps, Tally *t) {
  std::mt19937 rng(seed);
  const bool last_zero = seed & 1;
  auto chance = [&](int per_mille) { return per_mille > 0 && (int)(rng() % 1000) < per_mille; };
  static Model model;
  static QuiesceRing ring;
  uint64_t we = rng() % 1000, re = rng() % 1000;
  for (int run = 0; run < runs; run++) {
    model.reset(we, re);
    ring.reset(we, re);
    Guest g;
    for (auto &b : g.state) b = (uint8_t)rng();
    const int jump_values[] = {1, 63, 64, 200, 255, 256, 257, 1000};
    int64_t step = 0;
    int loop_len = 0, at = 0;
    uint16_t loop_pc = 0;
    for (int n = 0; n < max_steps; n++) {
      if (loop_len == 0 || (at == 0 && chance(k.leave_rate))) {
        loop_len = k.loop_min + (int)(rng() % (k.loop_max - k.loop_min + 1));
        loop_pc = (uint16_t)(0x8000 + (rng() % 64) * 16);
        at = 0;
        if (k.delay) g.set16(2, (uint16_t)(rng() % 400));
      }
      g.set16(8, (uint16_t)(loop_pc + at * k.pc_stride));
      if (chance(k.noise_rate)) g.state[rng() % 23] = (uint8_t)rng();
      // The byte after the state: never compared (zero on odd seeds, where
      // the ring is told so).
      g.state[23] = last_zero ? 0 : (uint8_t)rng();
      if (chance(k.back_rate)) {
        // Mostly back to a recent value, where records of that epoch wait.
        uint64_t &e = (rng() & 1) ? we : re;
        const uint64_t by = (rng() & 3) ? 1 + rng() % 2 : 1 + rng() % 50;
        e = e > by ? e - by : 0;
      }
      if (chance(k.skip_rate)) {
        step++;
      } else {
        const bool a = model.step(g.state, step, we, re);
        const bool b = last_zero ? ring.check_and_store<true>(g.state, step, we, re)
                                 : ring.check_and_store(g.state, step, we, re);
        ASSERT_EQ(a, b) << k.name << " seed " << seed << " run " << run << " step " << step;
        t->steps++;
        if (ring.indexed) t->indexed_steps++;
        if (a) {
          t->exits++;
          break;
        }
        const int slot = (int)((uint64_t)step & 63);
        const QuiesceRec &r = ring.rec[slot];
        const ModelRec &m = model.rec[slot];
        ASSERT_EQ(r.repeat(), m.repeat) << k.name << " seed " << seed << " step " << step;
        ASSERT_TRUE(r.w[0] == m.w[0] && r.w[1] == m.w[1] && r.state2() == m.w[2] &&
                    r.write_epoch == m.write_epoch && r.read_epoch == m.read_epoch &&
                    r.step == m.step)
            << k.name << " seed " << seed << " step " << step;
        ASSERT_EQ(ring.valid_slots(), model.valid_slots);
        ASSERT_EQ(ring.live, model.live);
        // What the instruction did.
        bool progress = chance(k.progress_rate);
        if (chance(k.write_rate)) {
          we++;
          if (k.write_progress) progress = true;
        }
        if (chance(k.read_rate)) re++;
        if (progress) {
          step = 0;
        } else if (chance(k.jump_rate)) {
          // To a reset value, or across the edge of the 256-step window.
          const int v = jump_values[rng() % 8];
          step = (rng() & 1) ? v : step + v;
        } else {
          step++;
        }
      }
      if (++at == loop_len) {
        at = 0;
        // A delay loop counts X down to 0, then repeats exactly.
        if (k.delay && g.get16(2) != 0) g.set16(2, (uint16_t)(g.get16(2) - 1));
      }
    }
    // The next run starts from where this one left the epochs.
    if (rng() & 1) we += rng() % 5;
  }
}

TEST(QuiesceRing, SameExitsAndRecordsAsTheDirectScanOnGeneratedSequences) {
  for (const SeqKind &k : kKinds) {
    SCOPED_TRACE(k.name);
    Tally t;
    // Kinds whose runs end quickly get more runs.
    for (uint32_t seed = 1; t.steps < 40000 && seed <= 400; seed++) {
      run_kind(k, seed * 7919u + (uint32_t)(&k - kKinds), 40, 6000, &t);
      if (HasFatalFailure()) return;
    }
    if (getenv("QUIESCE_RING_TALLY"))
      printf("%-22s steps %ld exits %ld indexed %ld\n", k.name, t.steps, t.exits, t.indexed_steps);
    EXPECT_GE(t.steps, 40000) << k.name;
    // Each kind exercises what it is for: quiescent exits where states
    // repeat, indexed-mode steps where pcs repeat without writes.
    if (k.write_rate < 100 && !k.noise_rate) {
      EXPECT_GT(t.exits, 0) << k.name;
    }
    if (k.write_rate < 100) {
      EXPECT_GT(t.indexed_steps, 0) << k.name;
    }
  }
}

// A state ends the run on its third sighting: twice stored, the third exits,
// with the stored repeat counts 0 then 1.
TEST(QuiesceRing, ThirdSightingEndsTheRun) {
  static QuiesceRing ring;
  ring.reset(5, 9);
  uint8_t s[24] = {1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x90};
  uint8_t other[24] = {1, 2, 3, 4, 5, 6, 7, 8, 0x01, 0x90};
  EXPECT_FALSE(ring.check_and_store(s, 0, 5, 9));
  EXPECT_EQ(ring.rec[0].repeat(), 0u);
  EXPECT_FALSE(ring.check_and_store(other, 1, 5, 9));
  EXPECT_FALSE(ring.check_and_store(s, 2, 5, 9));
  EXPECT_EQ(ring.rec[2].repeat(), 1u);
  EXPECT_FALSE(ring.check_and_store(other, 3, 5, 9));
  EXPECT_TRUE(ring.check_and_store(s, 4, 5, 9));
  // A write in between starts the count again.
  ring.reset(5, 9);
  EXPECT_FALSE(ring.check_and_store(s, 0, 5, 9));
  EXPECT_FALSE(ring.check_and_store(s, 1, 5, 9));
  EXPECT_FALSE(ring.check_and_store(s, 2, 6, 9));
  EXPECT_EQ(ring.rec[2].repeat(), 0u);
}

}  // namespace
