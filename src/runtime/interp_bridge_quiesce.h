// The quiescence ring of a quiescent bridge run: the last 64 steps' CPU
// states, so that a state seen for the third time within 256 steps, with no
// guest write and no read of a tracked address in between, ends the run.
//
// Every step stores its state in record (step mod 64). A record can only
// match while both epochs still hold the values it was stored with, so only
// the slots stored since the epochs last moved are candidates (`live`).
// Epochs only grow within a run; should one ever go back, every stored slot
// is a candidate from then on and its own epochs are compared.
//
// Two modes keep the common case cheap:
//  - plain: while no live record has the current pc (a 64-bit filter of the
//    pcs stored since the epochs moved, `pc_seen`), nothing can match, so
//    the step only copies its state into the record. Busy code that writes
//    memory every few instructions stays here.
//  - indexed: once a pc may repeat, the live slots are hashed into 256
//    buckets by state (`bucket[h]` has bit k while record k hashes to h) and
//    each step compares only the records in its own bucket. A delay loop
//    stays here until the epochs move again.
// Both give the same answers as comparing the current state with every live
// record in slot order.
#pragma once

#include <cstdint>
#include <cstring>

// Records older than this many steps no longer match.
constexpr int64_t kQuiesceWindow = 256;
constexpr int kQuiesceBuckets = 256;
constexpr uint64_t kQuiesceStateMask = 0x00FFFFFFFFFFFFFFull;  // w[2] without the 24th byte
constexpr uint64_t kQuiesceRepeatOne = 1ull << 56;             // a repeat count of 1 in w[2]

// One step's record, padded to 64 bytes so a slot's address is a shift.
// The 24th state byte holds the record's repeat count (0 or 1), so a step
// stores its state and its count at once.
struct QuiesceRec {
  uint64_t w[3];  // registers, PC, banks and flags: 23 bytes, then the repeat count
  int64_t step;
  uint64_t write_epoch;
  uint64_t read_epoch;
  uint64_t unused[2];
  uint64_t state2() const { return w[2] & kQuiesceStateMask; }  // w[2] without the count
  uint32_t repeat() const { return (uint32_t)(w[2] >> 56); }
};
static_assert(sizeof(QuiesceRec) == 64, "a record is 64 bytes");


struct QuiesceRing {
  QuiesceRec rec[64];
  uint64_t live;          // slots stored with the current epochs
  uint64_t pc_seen;       // plain mode: pc filter of the live slots; all ones when indexed
  uint64_t live_we, live_re;
  uint64_t earlier;       // slots stored before the epochs last moved (0 once they went back)
  bool indexed;
  bool epochs_went_back;
  bool buckets_set_up = false;  // buckets and hashes cleared once for this ring
  uint8_t hash[64];       // the bucket that holds slot k's bit (if any)
  uint64_t bucket[kQuiesceBuckets];

  // Run entry: no slot stored, the epochs as they stand. (A slot's bit sits
  // only in the bucket its hash names, and lookups are masked by the live
  // slots, so buckets left by an earlier run do no harm: they are cleared
  // only once, when the ring first indexes its slots.)
  void reset(uint64_t write_epoch, uint64_t read_epoch) {
    live = earlier = pc_seen = 0;
    live_we = write_epoch;
    live_re = read_epoch;
    indexed = false;
    epochs_went_back = false;
  }

  // The slots stored at all in this run.
  uint64_t valid_slots() const { return earlier | live; }

  // One step: `state` points at the 23 state bytes (24 are read, the last
  // is ignored; `LastZero`: the caller knows it is zero). Returns true when
  // the run ends as quiescent (nothing is stored then); otherwise the state
  // has been stored in slot step mod 64.
  template <bool LastZero = false>
  inline bool check_and_store(const void *state, int64_t step, uint64_t we, uint64_t re) {
    const uint8_t *bytes = static_cast<const uint8_t *>(state);
    // Byte 8 is the low byte of the PC: its low six bits pick the filter bit.
    const uint64_t pc_bit = 1ull << (bytes[8] & 63);
    const uint64_t slot = (uint64_t)step & 63;
    if (we != live_we || re != live_re) {
      // The epochs moved forward: the stored slots are no longer live, so
      // this state, the only live one, cannot match.
      if (__builtin_expect(we < live_we || re < live_re, 0)) return epochs_back(state, step, we, re);
      live_we = we;
      live_re = re;
      earlier |= live;
      indexed = false;
      pc_seen = pc_bit;
      live = 1ull << slot;
    } else if (__builtin_expect((pc_seen & pc_bit) != 0, 0)) {
      return indexed_step_of(bytes, step, we, re);
    } else {
      pc_seen |= pc_bit;
      live |= 1ull << slot;
    }
    QuiesceRec &r = rec[slot];
    memcpy(r.w, bytes, sizeof r.w);
    if (!LastZero) r.w[2] &= kQuiesceStateMask;  // a repeat count of 0
    r.step = step;
    r.write_epoch = we;
    r.read_epoch = re;
    return false;
  }

  static uint8_t state_hash(uint64_t w0, uint64_t w1, uint64_t w2) {
    const uint64_t h = w0 ^ (w1 * 0x9E3779B97F4A7C15ull) ^ (w2 * 0xC2B2AE3D27D4EB4Full);
    return (uint8_t)((h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull >> 56);
  }

 private:
  // An epoch went back: every stored slot is a candidate from now on,
  // compared with its own epochs, so they are all indexed, and indexed mode
  // keeps the buckets current for good. The live epochs are set above any
  // epoch, so every later step comes back here, to find nothing more to do
  // before its indexed step.
  __attribute__((noinline)) bool epochs_back(const void *state, int64_t step, uint64_t we, uint64_t re) {
    if (!epochs_went_back) {
      epochs_went_back = true;
      live |= earlier;
      earlier = 0;
      index_slots(live);
      indexed = true;
      pc_seen = ~0ull;
      live_we = live_re = ~0ull;
    }
    return indexed_step_of(static_cast<const uint8_t *>(state), step, we, re);
  }

  // indexed_step for the 23 state bytes at `bytes` (the 24th is ignored).
  inline bool indexed_step_of(const uint8_t *bytes, int64_t step, uint64_t we, uint64_t re) {
    uint64_t w0, w1, w2;
    memcpy(&w0, bytes, 8);
    memcpy(&w1, bytes + 8, 8);
    memcpy(&w2, bytes + 16, 8);
    return indexed_step(w0, w1, w2 & kQuiesceStateMask, step, we, re);
  }

  // Puts each slot of `slots` in the bucket of its current state. A slot's
  // bit lives only in bucket[hash[k]], so a stale one is moved, not copied.
  void index_slots(uint64_t slots) {
    if (!buckets_set_up) {
      memset(bucket, 0, sizeof bucket);
      memset(hash, 0, sizeof hash);
      buckets_set_up = true;
    }
    for (uint64_t m = slots; m; m &= m - 1) {
      const int k = __builtin_ctzll(m);
      const uint64_t bit = 1ull << k;
      const uint8_t h = state_hash(rec[k].w[0], rec[k].w[1], rec[k].state2());
      bucket[hash[k]] &= ~bit;
      bucket[h] |= bit;
      hash[k] = h;
    }
  }

  // A pc that may repeat: compare with the live records of the same state
  // bucket (indexing the live slots first when plain mode ends here).
  inline bool indexed_step(uint64_t w0, uint64_t w1, uint64_t w2, int64_t step,
                                              uint64_t we, uint64_t re) {
    if (!indexed) {
      index_slots(live);
      indexed = true;
      pc_seen = ~0ull;
    }
    const uint8_t h = state_hash(w0, w1, w2);
    bool matched = false;
    for (uint64_t m = live & bucket[h]; m; m &= m - 1) {
      const QuiesceRec &r = rec[__builtin_ctzll(m)];
      if (r.step < step - kQuiesceWindow) continue;
      if (r.w[0] != w0 || r.w[1] != w1 || r.state2() != w2) continue;
      // Live slots hold the current epochs unless the epochs went back.
      if (epochs_went_back && (r.write_epoch != we || r.read_epoch != re)) continue;
      if (r.repeat() >= 1) return true;
      matched = true;  // a repeat count of 0: this sighting is the second
    }
    const int slot = (int)((uint64_t)step & 63);
    const uint64_t bit = 1ull << slot;
    bucket[hash[slot]] &= ~bit;
    bucket[h] |= bit;
    hash[slot] = h;
    live |= bit;
    QuiesceRec &r = rec[slot];
    r.w[0] = w0;
    r.w[1] = w1;
    r.w[2] = w2 | (matched ? kQuiesceRepeatOne : 0);
    r.step = step;
    r.write_epoch = we;
    r.read_epoch = re;
    return false;
  }
};
