// IPS and BPS patching: round trips through test-side encoders, the cases
// at the edges of both formats, and mutated patches.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "runtime/rom_patch.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- test-side encoders ----------------------------------------------------

void Put24(Bytes &o, uint32_t v) {
  // High byte first, the IPS order; bits above the 24th are dropped.
  o.push_back((uint8_t)(v >> 16));
  o.push_back((uint8_t)(v >> 8));
  o.push_back((uint8_t)v);
}
void Put16(Bytes &o, uint32_t v) {
  o.push_back((uint8_t)(v >> 8));
  o.push_back((uint8_t)v);
}

// IPS: one record per changed stretch (runs of one value as RLE records),
// a record that reaches the new end when the target is longer, and a
// truncation length when it is shorter.
Bytes EncodeIps(const Bytes &src, const Bytes &tgt) {
  Bytes o = {'P', 'A', 'T', 'C', 'H'};
  size_t n = tgt.size();
  size_t i = 0;
  while (i < n) {
    bool differs = i >= src.size() || src[i] != tgt[i];
    bool last_byte = i == n - 1 && n > src.size();
    if (!differs && !last_byte) {
      i++;
      continue;
    }
    // The record length is a 16-bit field, hence the cap of 0xFFFF. A longer stretch continues in
    // the next record, since i ends up at j.
    size_t j = i;
    while (j < n && j - i < 0xFFFF && (j >= src.size() || src[j] != tgt[j] || j == n - 1)) j++;
    if (j == i) j = i + 1;
    // Counts equal bytes from the start of the stretch only. From 8 up they become an RLE record,
    // marked by a size of 0, and i moves past the run alone: ten 0xAA bytes followed by 1, 2 give
    // a run of 10 and then a 2-byte record. A shorter run, or one that starts later in the
    // stretch, goes out as plain data.
    size_t run = 1;
    while (i + run < j && tgt[i + run] == tgt[i]) run++;
    if (run >= 8) {
      Put24(o, (uint32_t)i);
      Put16(o, 0);
      Put16(o, (uint32_t)run);
      o.push_back(tgt[i]);
      i += run;
    } else {
      Put24(o, (uint32_t)i);
      Put16(o, (uint32_t)(j - i));
      o.insert(o.end(), tgt.begin() + i, tgt.begin() + j);
      i = j;
    }
  }
  o.insert(o.end(), {'E', 'O', 'F'});
  // A longer target needs no length here, because every index past the source counts as changed
  // and the last record therefore ends at n. An empty target yields no records and a length of 0.
  if (n < src.size()) Put24(o, (uint32_t)n);
  return o;
}

// Seven bits go out per byte, low ones first, and bit 7 marks the last byte. The decrement before
// each further byte leaves every value with a single spelling: 127 is FF, while 128 writes 00, has
// v drop from 1 to 0, and then writes 80.
void PutNum(Bytes &o, uint64_t v) {
  for (;;) {
    uint8_t x = v & 0x7F;
    v >>= 7;
    if (v == 0) {
      o.push_back(0x80 | x);
      return;
    }
    o.push_back(x);
    v--;
  }
}
void PutLe32(Bytes &o, uint32_t v) {
  for (int i = 0; i < 4; i++) o.push_back((uint8_t)(v >> (8 * i)));
}
// Bit 0 holds the sign and the magnitude sits above it: 3 becomes 6 and -3 becomes 7.
void PutOffset(Bytes &o, int64_t delta) { PutNum(o, (uint64_t)((delta < 0 ? -delta : delta) << 1) | (delta < 0)); }

// The patch CRC has to be written last, since it covers everything before it, the source and
// target CRCs included. The three together form a 12-byte footer.
void FinishBps(Bytes &o, uint32_t src_crc, uint32_t tgt_crc) {
  PutLe32(o, src_crc);
  PutLe32(o, tgt_crc);
  PutLe32(o, crc32_compute(o.data(), o.size()));
}

// BPS with all four commands: SourceRead where the bytes line up, TargetCopy
// for short repeats, SourceCopy for matches found anywhere in the source,
// TargetRead for the rest.
Bytes EncodeBps(const Bytes &src, const Bytes &tgt, const std::string &meta = "") {
  Bytes o = {'B', 'P', 'S', '1'};
  PutNum(o, src.size());
  PutNum(o, tgt.size());
  PutNum(o, meta.size());
  o.insert(o.end(), meta.begin(), meta.end());
  // These mirror the two cursors an applier keeps: a copy offset is written relative to where the
  // previous copy of the same kind ended. SourceRead and TargetRead leave both alone; moving them
  // there would shift every later copy.
  int64_t src_rel = 0, tgt_rel = 0;
  size_t pos = 0, lit_start = 0;
  // Emits the target bytes from lit_start up to end as one TargetRead. Lengths are stored minus
  // one above the two-bit kind, so 3 bytes give (2 << 2) | 1 = 9, and an empty literal must be
  // skipped because its length would wrap. Commands fill the target in order, so this runs before
  // any other command; the caller then moves lit_start.
  auto flush_literal = [&](size_t end) {
    if (end > lit_start) {
      PutNum(o, ((end - lit_start - 1) << 2) | 1);
      o.insert(o.end(), tgt.begin() + lit_start, tgt.begin() + end);
    }
  };
  while (pos < tgt.size()) {
    size_t len = 0;
    while (pos + len < tgt.size() && pos + len < src.size() && src[pos + len] == tgt[pos + len]) len++;
    if (len >= 4) {
      flush_literal(pos);
      // SourceRead carries no offset, as it reads the source at the current output position.
      PutNum(o, (len - 1) << 2);
      pos += len;
      lit_start = pos;
      continue;
    }
    size_t best = 0, best_at = 0;
    // The compared bytes may run past pos, so a repeat can feed on its own output. If the target
    // is "ab" five times and shares nothing with the source, pos 2 matches at distance 2 for 8
    // bytes, which gives the command (7 << 2) | 3 = 31 with offset 0.
    for (size_t d = 1; d <= 4 && d <= pos; d++) {
      size_t l = 0;
      while (pos + l < tgt.size() && tgt[pos + l] == tgt[pos - d + l]) l++;
      if (l > best) best = l, best_at = pos - d;
    }
    if (best >= 6) {
      flush_literal(pos);
      PutNum(o, ((best - 1) << 2) | 3);
      PutOffset(o, (int64_t)best_at - tgt_rel);
      tgt_rel = (int64_t)(best_at + best);
      pos += best;
      lit_start = pos;
      continue;
    }
    // Look for a source match near the running source offset.
    best = 0;
    // The search covers 64 bytes either side of src_rel, clipped to the source, which bounds the
    // work done per target byte.
    for (int64_t c = std::max<int64_t>(0, src_rel - 64); c < std::min<int64_t>(src.size(), src_rel + 64); c++) {
      size_t l = 0;
      while (pos + l < tgt.size() && (size_t)c + l < src.size() && src[c + l] == tgt[pos + l]) l++;
      if (l > best) best = l, best_at = (size_t)c;
    }
    if (best >= 6) {
      flush_literal(pos);
      PutNum(o, ((best - 1) << 2) | 2);
      PutOffset(o, (int64_t)best_at - src_rel);
      src_rel = (int64_t)(best_at + best);
      pos += best;
      lit_start = pos;
      continue;
    }
    // No command starts here. The byte joins the pending literal because lit_start stays where it
    // is.
    pos++;
  }
  flush_literal(pos);
  FinishBps(o, crc32_compute(src.data(), src.size()), crc32_compute(tgt.data(), tgt.size()));
  return o;
}

Bytes RandomBytes(std::mt19937 &rng, size_t n) {
  Bytes b(n);
  for (auto &x : b) x = (uint8_t)(rng() % 7 == 0 ? 0 : rng());
  return b;
}

// A target derived from the source: edits, repeats, moved blocks, a new length.
Bytes Derive(std::mt19937 &rng, const Bytes &src) {
  Bytes t = src;
  int edits = 1 + rng() % 12;
  for (int e = 0; e < edits; e++) {
    // An earlier erase can leave t empty, and the modulo would then divide by zero.
    size_t at = t.empty() ? 0 : rng() % t.size();
    switch (rng() % 5) {
      case 0:
        // The bound draws a new random number on each pass, so the edit length is not settled up
        // front.
        for (size_t k = 0; k < 1 + rng() % 40 && at + k < t.size(); k++) t[at + k] = (uint8_t)rng();
        break;
      case 1: t.insert(t.begin() + at, 1 + rng() % 300, (uint8_t)rng()); break;
      case 2: t.erase(t.begin() + at, t.begin() + std::min(t.size(), at + 1 + rng() % 200)); break;
      case 3:
        if (!src.empty()) {
          size_t from = rng() % src.size(), len = std::min<size_t>(src.size() - from, 1 + rng() % 100);
          // The block comes from src, not from t: a vector must not be given a range of itself to
          // insert.
          t.insert(t.begin() + at, src.begin() + from, src.begin() + from + len);
        }
        break;
      default: {
        Bytes extra = RandomBytes(rng, rng() % 400);
        t.insert(t.end(), extra.begin(), extra.end());
      }
    }
  }
  return t;
}

struct Applied {
  int status;
  Bytes image;
};
Applied Apply(const Bytes &src, const Bytes &patch, size_t limit = SNES_ROM_PATCH_SIZE_LIMIT) {
  // The junk start values prove that a refusal really sets the pointer to null and the length to
  // 0, instead of leaving them as they were.
  uint8_t *out = reinterpret_cast<uint8_t *>(1);
  size_t len = 77;
  int st = snes_rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), limit, &out, &len);
  Applied a{st, {}};
  if (st == 0) {
    a.image.assign(out, out + len);
    free(out);
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0u);
  }
  return a;
}

// Counts the commands of a well-formed BPS patch by kind.
void CountBpsCommands(const Bytes &p, int counts[4]) {
  // Starts after the 4-byte magic and stops before the footer, whose CRC bytes would otherwise be
  // read as commands.
  size_t pos = 4, end = p.size() - 12;
  // Reverses PutNum. Adding the grown shift after each continued byte restores what the encoder's
  // decrement took away, so 00 80 reads as 0 + 128 + 0 = 128.
  auto num = [&]() {
    uint64_t v = 0, shift = 1;
    for (;;) {
      uint8_t b = p[pos++];
      v += (b & 0x7F) * shift;
      if (b & 0x80) return v;
      shift <<= 7;
      v += shift;
    }
  };
  num();
  num();
  // num() moves pos itself. From C++17 on the right side is evaluated first, so the metadata
  // length is added to the position just after the number.
  pos += num();
  while (pos < end) {
    uint64_t c = num();
    counts[c & 3]++;
    // Literal bytes sit in the command stream and have to be stepped over; the two copy kinds are
    // followed by one offset number instead.
    if ((c & 3) == 1) pos += (c >> 2) + 1;
    if ((c & 3) >= 2) num();
  }
}

TEST(RomPatch, RoundTrip200RandomPairs) {
  std::mt19937 rng(2024);
  // Summed over all pairs, so the loop at the end can prove that the encoder produced each of the
  // four commands at least once.
  int kinds[4] = {};
  for (int i = 0; i < 200; i++) {
    // About a third of the sources stay under 64 bytes, and the rest go up to 39999.
    Bytes src = RandomBytes(rng, rng() % 3 == 0 ? rng() % 64 : rng() % 40000);
    if (src.empty()) src.push_back(1);  // the applier needs a non-null source
    Bytes tgt = Derive(rng, src);
    Bytes ips = EncodeIps(src, tgt);
    Applied a = Apply(src, ips);
    ASSERT_EQ(a.status, 0) << "pair " << i;
    ASSERT_EQ(a.image, tgt) << "IPS pair " << i;

    Bytes bps = EncodeBps(src, tgt, i % 5 == 0 ? "<meta/>" : "");
    CountBpsCommands(bps, kinds);
    Applied b = Apply(src, bps);
    ASSERT_EQ(b.status, 0) << "pair " << i;
    ASSERT_EQ(b.image, tgt) << "BPS pair " << i;
    size_t tsize = 0;
    // ApplyBps takes no size limit and returns no status, only a buffer or null, yet it must build
    // the same bytes.
    uint8_t *c = ApplyBps(src.data(), src.size(), bps.data(), bps.size(), &tsize);
    ASSERT_NE(c, nullptr) << "pair " << i;
    ASSERT_EQ(tsize, tgt.size());
    EXPECT_EQ(memcmp(c, tgt.data(), tsize), 0);
    free(c);
  }
  for (int k = 0; k < 4; k++) EXPECT_GT(kinds[k], 0) << "BPS command kind " << k << " never encoded";
}

TEST(RomPatch, DetectAndStatusText) {
  // Detection goes by magic and minimum length alone. PATCH needs EOF behind it, 8 bytes in all,
  // and BPS1 needs room for the 12 footer bytes: 4 + 11 is refused, while 4 + 12 passes even
  // though the rest is filler.
  struct Case {
    std::string data;
    int kind;
  } cases[] = {{"PATCH", 0}, {"PATCHEO", 0}, {"PATCHEOF", 1}, {"BPS1" + std::string(11, 'x'), 0},
               {"BPS1" + std::string(12, 'x'), 2}, {"IPS1" + std::string(20, 'x'), 0}};
  for (const auto &c : cases)
    EXPECT_EQ(snes_rom_patch_detect(reinterpret_cast<const uint8_t *>(c.data.data()), c.data.size()), c.kind)
        << c.data;
  EXPECT_EQ(snes_rom_patch_detect(nullptr, 100), 0);
  // The index is the status code. Code 6 and -1 lie outside the known range 0 to 5 and share the
  // fallback text.
  const char *texts[] = {"ok",
                         "patch is not a valid IPS or BPS file",
                         "patch was made for a different source ROM",
                         "patched result failed its own checksum",
                         "patched result exceeds the size limit",
                         "out of memory",
                         "unknown patch error"};
  for (int i = 0; i <= 6; i++) EXPECT_STREQ(snes_rom_patch_status_text(i), texts[i]);
  EXPECT_STREQ(snes_rom_patch_status_text(-1), "unknown patch error");
}

TEST(RomPatch, ArgumentChecks) {
  Bytes src(16, 1), patch = {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'};
  uint8_t *out = reinterpret_cast<uint8_t *>(1);
  size_t len = 5;
  // The missing length pointer is an error, but out is still valid and must be cleared from its
  // junk value.
  EXPECT_EQ(snes_rom_patch_apply(src.data(), 16, patch.data(), 8, 100, &out, nullptr), 1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(snes_rom_patch_apply(nullptr, 16, patch.data(), 8, 100, &out, &len), 1);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(snes_rom_patch_apply(src.data(), 16, nullptr, 8, 100, &out, &len), 1);
  EXPECT_EQ(snes_rom_patch_apply(src.data(), 16, patch.data(), 8, 100, nullptr, &len), 1);
  // A limit of 0 counts as a bad argument and answers 1, not the 4 of an image that is too large.
  EXPECT_EQ(snes_rom_patch_apply(src.data(), 16, patch.data(), 8, 0, &out, &len), 1);
  EXPECT_EQ(snes_rom_patch_apply(src.data(), 16, patch.data(), 7, 100, &out, &len), 1);
}

// Adds the magic and nothing else, so a case can leave out EOF, cut a record short or append stray
// bytes.
Bytes Ips(std::initializer_list<std::initializer_list<uint8_t>> parts) {
  Bytes o = {'P', 'A', 'T', 'C', 'H'};
  for (auto &p : parts) o.insert(o.end(), p.begin(), p.end());
  return o;
}

TEST(RomPatch, IpsEdgeCases) {
  Bytes src(100);
  for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(i + 1);
  const std::initializer_list<uint8_t> kEof = {'E', 'O', 'F'};
  // length matters only when status is 0. The limit rows work on the end of a record: 198 + 2 =
  // 200 still fits a limit of 200, while 199 + 2 and the run 150 + 51 both reach 201 and give 4. A
  // truncation length only shortens, so 200 leaves the 100-byte image alone.
  struct Case {
    const char *what;
    Bytes patch;
    size_t limit;
    int status;
    size_t length;
  } cases[] = {
      {"empty patch", Ips({kEof}), 1000, 0, 100},
      {"truncation larger than image", Ips({kEof, {0, 0, 200}}), 1000, 0, 100},
      {"truncation smaller", Ips({kEof, {0, 0, 10}}), 1000, 0, 10},
      {"one byte after EOF", Ips({kEof, {1}}), 1000, 1, 0},
      {"two bytes after EOF", Ips({kEof, {1, 2}}), 1000, 1, 0},
      {"four bytes after EOF", Ips({kEof, {1, 2, 3, 4}}), 1000, 1, 0},
      {"no EOF", Ips({{0, 0, 1, 0, 1, 9}}), 1000, 1, 0},
      {"record data cut", Ips({{0, 0, 1, 0, 4, 9, 9}}), 1000, 1, 0},
      {"run length 0", Ips({{0, 0, 1, 0, 0, 0, 0, 7}, kEof}), 1000, 1, 0},
      {"run header cut", Ips({{0, 0, 1, 0, 0, 0}}), 1000, 1, 0},
      {"record ends at limit", Ips({{0, 0, 198, 0, 2, 5, 6}, kEof}), 200, 0, 200},
      {"record one past limit", Ips({{0, 0, 199, 0, 2, 5, 6}, kEof}), 200, 4, 0},
      {"run one past limit", Ips({{0, 0, 150, 0, 0, 0, 51, 7}, kEof}), 200, 4, 0},
      {"source above limit", Ips({kEof}), 99, 4, 0},
  };
  for (const auto &c : cases) {
    Applied a = Apply(src, c.patch, c.limit);
    EXPECT_EQ(a.status, c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(a.image.size(), c.length) << c.what;
      // The successful cases write nothing below index 100, so the part shared with the source
      // must come through unchanged.
      EXPECT_TRUE(std::equal(a.image.begin(), a.image.begin() + std::min<size_t>(c.length, 100), src.begin()))
          << c.what;
    }
  }
}

TEST(RomPatch, IpsGrowthZeroFillsTheGap) {
  Bytes src(100, 0xAA);
  uint8_t *out = nullptr;
  size_t len = 0;
  // A record at 40000 grows the 32 KiB buffer; a run at 70000 grows it again.
  Bytes p = Ips({{0x00, 0x9C, 0x40, 0, 2, 0x11, 0x22}, {0x01, 0x11, 0x70, 0, 0, 0, 3, 0x33}, {'E', 'O', 'F'}});
  ASSERT_EQ(snes_rom_patch_apply(src.data(), src.size(), p.data(), p.size(), 1 << 20, &out, &len), 0);
  // The offsets 0x009C40 and 0x011170 are 40000 and 70000, and the run of 3 ends the image at
  // 70003. Bytes no record wrote must read as zero, both after the source and between the two
  // records.
  ASSERT_EQ(len, 70003u);
  for (size_t i = 100; i < 40000; i++) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[40000], 0x11);
  EXPECT_EQ(out[40001], 0x22);
  for (size_t i = 40002; i < 70000; i++) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[70002], 0x33);
  free(out);
}

// Hand-assembled BPS patches.
Bytes Bps(const Bytes &src, uint64_t tsize, const Bytes &cmds, const Bytes &tgt_for_crc, int footer_tweak = 0) {
  Bytes o = {'B', 'P', 'S', '1'};
  PutNum(o, src.size());
  PutNum(o, tsize);
  PutNum(o, 0);
  o.insert(o.end(), cmds.begin(), cmds.end());
  // The tweak changes the target CRC before FinishBps computes the patch CRC, so the patch itself
  // stays intact and only the check of the result can fail.
  FinishBps(o, crc32_compute(src.data(), src.size()), crc32_compute(tgt_for_crc.data(), tgt_for_crc.size()) + footer_tweak);
  return o;
}

TEST(RomPatch, BpsEdgeCases) {
  Bytes src = {10, 20, 30, 40, 50, 60, 70, 80};
  // TargetRead 1 byte (0x55) then TargetCopy 9 bytes from offset 0: the byte repeats.
  Bytes cmds;
  PutNum(cmds, (0 << 2) | 1);
  cmds.push_back(0x55);
  PutNum(cmds, (8 << 2) | 3);
  PutOffset(cmds, 0);
  // 1 literal byte plus a copy of 9 makes 10. The copy starts one byte behind the output position,
  // so it has to go byte by byte; a block move would read bytes not yet written.
  Bytes rep(10, 0x55);
  Applied a = Apply(src, Bps(src, 10, cmds, rep));
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.image, rep);

  EXPECT_EQ(Apply(src, Bps(src, 10, cmds, rep, 1)).status, 3) << "target CRC mismatch";
  Bytes other = src;
  // One flipped bit keeps the size right and leaves only the CRC to notice; the shorter source
  // below fails on size. Both answer 2.
  other[3] ^= 1;
  EXPECT_EQ(Apply(other, Bps(src, 10, cmds, rep)).status, 2) << "source CRC differs";
  Bytes shorter(src.begin(), src.end() - 1);
  EXPECT_EQ(Apply(shorter, Bps(src, 10, cmds, rep)).status, 2) << "source size differs";
  EXPECT_EQ(Apply(src, Bps(src, 10, cmds, rep), 9).status, 4) << "target above limit";

  // A negative SourceCopy below 0, a TargetCopy that does not start before
  // the output, a SourceRead past the source, a command past the target.
  auto one = [&](std::initializer_list<int64_t> c) {
    Bytes b;
    // The first value is written as a raw command number and the others as signed offsets, so a
    // case can pair any command with any offset.
    auto it = c.begin();
    PutNum(b, (uint64_t)*it++);
    while (it != c.end()) PutOffset(b, *it++);
    return b;
  };
  // Each row breaks one bound. (8 << 2) | 0 reads 9 bytes from a source of 8, (3 << 2) | 0 writes
  // 4 into a target of 2, (40 << 2) | 1 announces 41 literal bytes with none behind it, and (1 <<
  // 2) | 0 stops after 2 bytes of 5.
  struct Case {
    const char *what;
    Bytes cmds;
    uint64_t tsize;
  } bad[] = {
      {"SourceCopy below 0", one({(0 << 2) | 2, -1}), 1},
      {"TargetCopy at output position", one({(0 << 2) | 3, 0}), 1},
      {"SourceRead past source", one({(8 << 2) | 0}), 9},
      {"command past target", one({(3 << 2) | 0}), 2},
      {"TargetRead past body", one({(40 << 2) | 1}), 41},
      {"output shorter than target", one({(1 << 2) | 0}), 5},
  };
  for (const auto &c : bad) {
    // The CRC is taken over zeros, which these commands would not produce. Answering 1 and not 3
    // shows that the commands are judged before the result's checksum.
    Bytes t(c.tsize, 0);
    Bytes p = Bps(src, c.tsize, c.cmds, t);
    EXPECT_EQ(Apply(src, p).status, 1) << c.what;
    size_t ts = 0;
    EXPECT_EQ(ApplyBps(src.data(), src.size(), p.data(), p.size(), &ts), nullptr) << c.what;
  }
}

TEST(RomPatch, BpsNumberAndLengthRules) {
  Bytes src = {1, 2, 3};
  // 16 bytes with a correct patch CRC: too short to hold anything.
  Bytes p16 = {'B', 'P', 'S', '1'};
  FinishBps(p16, crc32_compute(src.data(), 3), 0);
  ASSERT_EQ(p16.size(), 16u);
  // The same length with this magic passes snes_rom_patch_detect, so the refusal has to come from
  // the applier's own length check.
  EXPECT_EQ(Apply(src, p16).status, 1);
  size_t ts = 99;
  EXPECT_EQ(ApplyBps(src.data(), 3, p16.data(), p16.size(), &ts), nullptr);

  // Nine bytes with bit 7 clear in the ninth: invalid. Eight plus a final
  // byte with bit 7 set: a (huge) valid number that is then refused by size.
  Bytes nine = {'B', 'P', 'S', '1', 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
  FinishBps(nine, crc32_compute(src.data(), 3), 0);
  EXPECT_EQ(Apply(src, nine).status, 1);
  Bytes big = {'B', 'P', 'S', '1', 0x83, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80};
  FinishBps(big, crc32_compute(src.data(), 3), 0);
  // The target size here is seven zero bytes closed by 0x80, which decodes to 2^7 + 2^14 + ... +
  // 2^49, more than 512 TiB. The last 0x80 is a metadata length of 0.
  EXPECT_EQ(Apply(src, big).status, 4);
  EXPECT_EQ(ApplyBps(src.data(), 3, big.data(), big.size(), &ts), nullptr);
  EXPECT_GT(ts, (size_t)SNES_ROM_PATCH_SIZE_LIMIT);

  // Metadata longer than the body.
  Bytes meta = {'B', 'P', 'S', '1', 0x83, 0x81, 0xFF};
  // 0x83 and 0x81 give a source of 3 and a target of 1, and 0xFF claims 127 bytes of metadata
  // although the footer follows at once.
  FinishBps(meta, crc32_compute(src.data(), 3), 0);
  EXPECT_EQ(Apply(src, meta).status, 1);
}

// A complete, valid patch for a 3 GiB target: one source byte, then a
// TargetCopy repeating it. Only the size limit stands between it and a
// 3 GiB allocation, so both appliers must refuse it from the header alone.
TEST(RomPatch, ThreeGiBTargetIsRefusedBeforeAllocation) {
  const uint64_t kTarget = 3ull << 30;
  Bytes src = {0x42};
  Bytes cmds;
  PutNum(cmds, 0);  // SourceRead 1
  // The copy has to fill kTarget - 1 bytes and the length is stored minus one, hence kTarget - 2.
  // The shift needs the 64-bit type, as the result no longer fits in 32 bits.
  PutNum(cmds, ((kTarget - 2) << 2) | 3);
  PutOffset(cmds, 0);
  // CRC of 3 GiB of 0x42 without materialising it: combine a 1 MiB block.
  Bytes block(1 << 20, 0x42);
  uLong blk = crc32(0L, block.data(), (uInt)block.size());
  uLong total = 0;
  // Starting from 0, the CRC of no data, each step appends one more block: 3 * 1024 blocks of 1
  // MiB make 3 GiB.
  for (int i = 0; i < 3 * 1024; i++) total = crc32_combine(total, blk, (z_off_t)block.size());
  Bytes p = {'B', 'P', 'S', '1'};
  PutNum(p, 1);
  PutNum(p, kTarget);
  PutNum(p, 0);
  p.insert(p.end(), cmds.begin(), cmds.end());
  FinishBps(p, crc32_compute(src.data(), 1), (uint32_t)total);

  uint8_t *out = reinterpret_cast<uint8_t *>(1);
  size_t len = 1;
  EXPECT_EQ(snes_rom_patch_apply(src.data(), 1, p.data(), p.size(), SNES_ROM_PATCH_SIZE_LIMIT, &out, &len), 4);
  EXPECT_EQ(out, nullptr);
  // ApplyBps reports the size from the header even when it returns null, so a nonzero size is no
  // sign of success.
  size_t ts = 0;
  EXPECT_EQ(ApplyBps(src.data(), 1, p.data(), p.size(), &ts), nullptr);
  EXPECT_EQ(ts, kTarget);
}

// Mutated patches: the appliers never crash, never read or write outside
// their buffers (ASan build) and answer only with the codes of the table.
TEST(RomPatch, MutatedPatchesOnlyGiveSpecifiedCodes) {
  std::mt19937 rng(99);
  int by_status[6] = {};
  for (int i = 0; i < 10000; i++) {
    Bytes src = RandomBytes(rng, 1 + rng() % 2000);
    Bytes tgt = Derive(rng, src);
    bool bps = i % 2;
    Bytes p = bps ? EncodeBps(src, tgt) : EncodeIps(src, tgt);
    int flips = 1 + rng() % 6;
    for (int f = 0; f < flips; f++) {
      // p never becomes empty, since the truncating mutation keeps at + 1 bytes, so this modulo is
      // always defined.
      size_t at = rng() % p.size();
      switch (rng() % 5) {
        case 0: p[at] ^= (uint8_t)(1 << (rng() % 8)); break;
        case 1: p[at] = (uint8_t)rng(); break;
        case 2: p.resize(at + 1); break;
        case 3: p.insert(p.begin() + at, (uint8_t)rng()); break;
        default: p[at] = 0xFF; break;
      }
    }
    // Half of the BPS mutants get a fresh patch CRC so that they reach the
    // command interpreter instead of stopping at the footer.
    if (bps && p.size() > 16 && rng() % 2) {
      // The last four bytes hold this CRC, so they are left out of its range and then overwritten,
      // low byte first.
      uint32_t c = crc32_compute(p.data(), p.size() - 4);
      for (int k = 0; k < 4; k++) p[p.size() - 4 + k] = (uint8_t)(c >> (8 * k));
    }
    uint8_t *out = nullptr;
    size_t len = 0;
    // Limits from 1 to 70000 fall on both sides of the image sizes, which lets status 4 turn up
    // among the outcomes.
    size_t limit = 1 + rng() % 70000;
    int st = snes_rom_patch_apply(src.data(), src.size(), p.data(), p.size(), limit, &out, &len);
    ASSERT_GE(st, 0);
    ASSERT_LE(st, 4) << "iteration " << i;  // 5 only when memory runs out
    by_status[st]++;
    if (st == 0) {
      ASSERT_NE(out, nullptr);
      ASSERT_LE(len, limit);
      free(out);
    } else {
      ASSERT_EQ(out, nullptr);
      ASSERT_EQ(len, 0u);
    }
    size_t ts = 0;
    // Runs on the IPS mutants too. Null is an acceptable answer here, but a returned buffer must
    // keep to the fixed limit, because this call takes none.
    uint8_t *b = ApplyBps(src.data(), src.size(), p.data(), p.size(), &ts);
    if (b) {
      ASSERT_LE(ts, (size_t)SNES_ROM_PATCH_SIZE_LIMIT);
      EXPECT_EQ(crc32_compute(b, ts), crc32_compute(b, ts));  // touches every byte under ASan
      free(b);
    }
  }
  // The mutants reach every outcome, so the deep paths were exercised.
  for (int s = 0; s <= 4; s++) EXPECT_GT(by_status[s], 0) << "status " << s;
}

}  // namespace
