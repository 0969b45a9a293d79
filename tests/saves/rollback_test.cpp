// Rollback blobs as run-ahead uses them, their refusal when damaged, the
// title's rollback bytes, the execution residue and the size bound.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/rtl_savestate.h"
#include "runtime/saveload_stream.h"
#include "saves_title.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/dsp.h"
#include "snes/snes.h"

namespace {

// Sizes the buffer by the bound, then shrinks it to the bytes written. The exact length matters to
// the callers, because they find the tail and the residue by counting back from the end. If no
// blob is written, the result is an empty vector and a recorded failure.
std::vector<uint8_t> rollback_save() {
  std::vector<uint8_t> buf(RtlRollbackSnapshotBound());
  size_t n = RtlRollbackSaveToMemory(buf.data(), buf.size());
  EXPECT_GT(n, 0u);
  buf.resize(n);
  return buf;
}

// The output ring is read straight from the DSP because a rollback load leaves it alone: comparing
// two of these blocks shows whether a load touched it.
std::vector<uint8_t> ring_block() {
  std::vector<uint8_t> b(kDspRingBlockBytes);
  dsp_output_ring_save(g_snes->apu->dsp, b.data());
  return b;
}

// The top byte is widened before its shift, since a value of 0x80 or more moved up 24 bits would
// not fit a signed int.
uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint64_t le64(const uint8_t *p) { return le32(p) | (uint64_t(le32(p + 4)) << 32); }

}  // namespace

// Run-ahead: after every real frame, save, run a speculative frame, roll
// back. The real frames hash exactly as in a straight run; each rollback
// keeps the output ring (the speculative audio stays until the producer is
// rewound) and the state generation. The title keeps only its interpreter
// in the snapshot, so clocks, queues and CPU registers come back through
// the blob's residue.
TEST(Rollback, RunAheadMatchesAStraightRun) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc", saves_title_cpu_only));
  // Taken before the first frame, so both runs of 300 frames leave from the same point.
  const std::vector<uint8_t> start = rollback_save();
  std::vector<FrameHash> straight;
  for (int i = 0; i < 300; i++) straight.push_back(saves_frame());

  ASSERT_TRUE(RtlRollbackLoadFromMemory(start.data(), start.size()));
  // The ring is not part of what a rollback restores: start over from the
  // straight run's first ring state by draining it.
  saves_drain_audio();
  Dsp *dsp = g_snes->apu->dsp;
  // The frame hash covers the value of ringWrite as well as the queued samples, so equal samples
  // at other cursor positions would still compare as different.
  dsp->ringWrite = dsp->ringRead = 0;
  int speculative_audio_frames = 0;
  for (int i = 0; i < 300; i++) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(saves_frame() == straight[i]);
    const std::vector<uint8_t> blob = rollback_save();
    // The cursor must be read before the speculative frame: it marks where the real audio ends and
    // is the point the producer goes back to below.
    const uint32_t cursor = RtlAudioProducerCursor();
    EXPECT_EQ(cursor, dsp->ringWrite);
    const uint64_t generation = RtlStateGeneration();
    RtlSetSpeculativeFrame(true);
    RtlRunFrame(0);
    RtlSetSpeculativeFrame(false);
    // Captured between the speculative frame and the load, so the comparison after the load sees
    // only what the load itself did to the ring.
    const std::vector<uint8_t> ring_after_speculation = ring_block();
    ASSERT_TRUE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
    EXPECT_EQ(ring_block(), ring_after_speculation);
    EXPECT_EQ(RtlStateGeneration(), generation);
    // Counted before the rewind, which moves ringWrite back to the cursor and would make this
    // difference zero. The sum is checked after the loop: had speculation produced no audio, the
    // ring checks would prove nothing.
    speculative_audio_frames += int(dsp->ringWrite - cursor);
    // Without this the next real frame would queue its audio behind the speculative samples, and
    // its ring hash would no longer match the straight run.
    RtlAudioRewindProducer(cursor);
    EXPECT_EQ(dsp->ringWrite, cursor);
  }
  EXPECT_GT(speculative_audio_frames, 0);

  // A memory snapshot load, by contrast, is a new state for the host.
  std::vector<uint8_t> snap(RtlSaveSnapshotToMemory(nullptr, 0));
  // The call with a null buffer only reports the size; this second one writes, and must return the
  // same count.
  ASSERT_EQ(RtlSaveSnapshotToMemory(snap.data(), snap.size()), snap.size());
  const uint64_t generation = RtlStateGeneration();
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
  EXPECT_EQ(RtlStateGeneration(), generation + 1);
}

// The good blob is three frames older than the machine, so a load that took effect even in part
// would show in the machine hash. Each case damages a fresh copy and checks the machine, the ring
// and the state generation against values taken just before the load.
TEST(Rollback, DamagedBlobsAreRefusedWithoutTouchingTheMachine) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  for (int i = 0; i < 5; i++) saves_frame();
  const std::vector<uint8_t> good = rollback_save();
  for (int i = 0; i < 3; i++) saves_frame();
  // The residue is the last block of the blob, so this is its offset. The title length stands
  // before the timeline block that precedes it; 0x7F in that length's third byte claims at least
  // 0x7F0000, or 8,323,072 bytes, far more than the blob holds.
  const size_t res = good.size() - kRtlResidueSize;

  struct Case {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> damage;
  } cases[] = {
      {"residue magic", [&](std::vector<uint8_t> &b) { b[res] = 'X'; }},
      {"residue version", [&](std::vector<uint8_t> &b) { b[res + 4] = 7; }},
      {"title length past the start",
       [&](std::vector<uint8_t> &b) { b[res - kRtlRollbackTimelineSize - 2] = 0x7F; }},
      {"snapshot magic", [](std::vector<uint8_t> &b) { b[0] = 'X'; }},
      {"residue only", [](std::vector<uint8_t> &b) { b.erase(b.begin(), b.end() - kRtlRollbackTail); }},
      {"cut inside the snapshot", [&](std::vector<uint8_t> &b) {
         // The tail is copied before the resize drops it, then put back behind the shortened
         // snapshot. The end of the blob stays well formed, so only the snapshot's missing bytes
         // can give the damage away.
         std::vector<uint8_t> tail(b.end() - kRtlRollbackTail, b.end());
         b.resize(res - 4 - 200000);
         b.insert(b.end(), tail.begin(), tail.end());
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    const uint64_t machine = saves_machine_hash();
    const std::vector<uint8_t> ring = ring_block();
    const uint64_t generation = RtlStateGeneration();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RtlRollbackLoadFromMemory(bad.data(), bad.size()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(saves_machine_hash(), machine);
    EXPECT_EQ(ring_block(), ring);
    EXPECT_EQ(RtlStateGeneration(), generation);
  }
  EXPECT_FALSE(RtlRollbackLoadFromMemory(nullptr, good.size()));
  // A size equal to the tail leaves no room for a snapshot.
  EXPECT_FALSE(RtlRollbackLoadFromMemory(good.data(), kRtlRollbackTail));
  // The undamaged blob still loads, so the refusals above came from the damage and not from the
  // blob or the machine.
  EXPECT_TRUE(RtlRollbackLoadFromMemory(good.data(), good.size()));
}

namespace {
// The hooks are plain function pointers and can't capture, so the test hands them their bytes and
// their verdict through these globals. They outlive a case: a test that clears the flag must set
// it again.
std::vector<uint8_t> g_title_bytes;
bool g_title_load_ok = true;
// Returns 0 both when the bytes don't fit and when there are none; with a save hook registered,
// either means that no blob is made.
size_t title_rb_save(uint8_t *buf, size_t cap) {
  if (g_title_bytes.size() > cap) return 0;
  memcpy(buf, g_title_bytes.data(), g_title_bytes.size());
  return g_title_bytes.size();
}
// Refuses before it touches the stored bytes.
bool title_rb_load(const uint8_t *data, size_t size) {
  if (!g_title_load_ok) return false;
  g_title_bytes.assign(data, data + size);
  return true;
}
}  // namespace

TEST(Rollback, TitleBytesTravelWithTheBlob) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc", [](GameInfo *gi) {
    gi->rollback_save = title_rb_save;
    gi->rollback_load = title_rb_load;
    gi->rollback_extra_bound = [] { return size_t(4096); };
  }));
  EXPECT_EQ(RtlRollbackSnapshotBound(), kRtlRollbackBaseBound + 4096);
  for (int i = 0; i < 4; i++) saves_frame();
  g_title_bytes = {1, 2, 3, 4, 5};
  const std::vector<uint8_t> blob = rollback_save();
  // The tail opens with the title length, here the five bytes set above.
  EXPECT_EQ(le32(&blob[blob.size() - kRtlRollbackTail]), 5u);
  std::vector<FrameHash> expect;
  for (int i = 0; i < 3; i++) expect.push_back(saves_frame());

  // Emptied so that the five bytes can only come back out of the blob.
  g_title_bytes.clear();
  ASSERT_TRUE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
  EXPECT_EQ(g_title_bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  // The output ring is not rolled back, so compare the guest memories.
  for (int i = 0; i < 3; i++) {
    const FrameHash h = saves_frame();
    EXPECT_EQ(h.wram, expect[i].wram);
    EXPECT_EQ(h.vram, expect[i].vram);
    EXPECT_EQ(h.aram, expect[i].aram);
  }

  // The title refuses its bytes: nothing of the load remains.
  g_title_load_ok = false;
  const uint64_t machine = saves_machine_hash();
  const std::vector<uint8_t> ring = ring_block();
  const uint64_t generation = RtlStateGeneration();
  EXPECT_FALSE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
  EXPECT_EQ(saves_machine_hash(), machine);
  EXPECT_EQ(ring_block(), ring);
  EXPECT_EQ(RtlStateGeneration(), generation);
  g_title_load_ok = true;

  // The title has nothing to give: no blob.
  g_title_bytes.clear();
  std::vector<uint8_t> buf(RtlRollbackSnapshotBound());
  EXPECT_EQ(RtlRollbackSaveToMemory(buf.data(), buf.size()), 0u);
  // Too small a buffer: no blob.
  g_title_bytes = {9};
  // With one title byte in place of five, the same snapshot needs blob.size() - 4 bytes, so this
  // capacity is 6 short.
  EXPECT_EQ(RtlRollbackSaveToMemory(buf.data(), blob.size() - 10), 0u);
  // A null buffer is refused here, whereas the snapshot save takes null with size 0 as a question
  // about the size.
  EXPECT_EQ(RtlRollbackSaveToMemory(nullptr, buf.size()), 0u);
}

TEST(Rollback, TitleBytesWithoutALoadHookAreRefused) {
  // The boot clears the whole GameInfo before this tweak runs, so rollback_load stays null.
  ASSERT_TRUE(saves_boot("saves_workload.sfc", [](GameInfo *gi) { gi->rollback_save = title_rb_save; }));
  saves_frame();
  g_title_bytes = {7, 7};
  const std::vector<uint8_t> blob = rollback_save();
  // Moves the machine past the blob, so that a load taking effect would change the hash.
  saves_frame();
  const uint64_t machine = saves_machine_hash();
  EXPECT_FALSE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
  EXPECT_EQ(saves_machine_hash(), machine);
}

// The residue lands at its fixed offsets and comes back exactly.
TEST(Rollback, ResidueLayoutAndRoundTrip) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  for (int i = 0; i < 3; i++) saves_frame();
  g_cpu.A = 0xA1B2;
  g_cpu.PB = 0x7E;
  g_cpu.c = 1;
  g_memsel = 1;
  std::vector<uint8_t> r(kRtlResidueSize);
  rtl_rb_residue_capture(r.data());
  // Four magic bytes, then the version as a little-endian 32-bit 6.
  EXPECT_EQ(memcmp(r.data(), "RBRS\x06\0\0\0", 8), 0);
  EXPECT_EQ(r[8] | (r[9] << 8), 0xA1B2);
  EXPECT_EQ(r[19], 0x7E);
  EXPECT_EQ(r[28], 1);                                         // C mirror
  EXPECT_EQ(le64(&r[32]), 0u);                                 // no host pointer
  EXPECT_EQ(le64(&r[48]), g_cpu.master_clock);
  EXPECT_EQ(le64(&r[16504]), g_snes->master_clock);
  EXPECT_EQ((int32_t)le32(&r[16552]), snes_frame_counter);
  EXPECT_EQ(le32(&r[16560]), kBridgeRewindMagic);
  EXPECT_EQ(r[17584], 1);
  // The gaps between the fields must be zero: the same state then always gives the same bytes,
  // which the whole-block comparison below relies on.
  for (size_t i = 16557; i < 16560; i++) EXPECT_EQ(r[i], 0) << i;
  for (size_t i = 16560 + kBridgeRewindRecordSize; i < 17584; i++) EXPECT_EQ(r[i], 0) << i;
  for (size_t i = 64 + kApuPortSchedBytes; i < 16504; i++) EXPECT_EQ(r[i], 0) << i;

  // Scramble what the residue carries and put it back.
  CpuState blank{};
  // The residue carries no RAM pointer, so the blank CPU state keeps the live one; applying the
  // residue would not bring it back.
  blank.ram = g_cpu.ram;
  g_cpu = blank;
  g_memsel = 0;
  snes_frame_counter = 999;
  g_snes->master_clock += 12345;
  ASSERT_TRUE(rtl_rb_residue_apply(r.data()));
  std::vector<uint8_t> again(kRtlResidueSize);
  rtl_rb_residue_capture(again.data());
  EXPECT_EQ(again, r);
  EXPECT_EQ(g_cpu.ram, g_ram);
  r[0] = 'X';
  EXPECT_FALSE(rtl_rb_residue_apply(r.data()));
}

TEST(Rollback, ExecutionStateRecordOnAStream) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  for (int i = 0; i < 3; i++) saves_frame();
  SaveLoadMemStream count;
  // With no buffer the stream only counts, which gives the size for the real write below.
  saveload_mem_init(&count, nullptr, 0, true);
  RtlSaveExecutionState(&count.base);
  // A four-byte length goes ahead of the residue.
  EXPECT_EQ(count.position, 4 + kRtlResidueSize);  // no CX4 on this cartridge
  std::vector<uint8_t> rec(count.position);
  SaveLoadMemStream ss;
  saveload_mem_init(&ss, rec.data(), rec.size(), true);
  RtlSaveExecutionState(&ss.base);
  EXPECT_EQ(le32(rec.data()), kRtlResidueSize);

  const uint16_t a = g_cpu.A;
  saveload_mem_init(&ss, rec.data(), rec.size(), false);
  EXPECT_EQ(RtlLoadExecutionState(&ss.base), 1);
  // Loading only holds the residue ready; the registers change when it is applied. Altering A in
  // between shows that the apply step is what restores it.
  g_cpu.A = uint16_t(a + 1);
  RtlApplyExecutionState();
  EXPECT_EQ(g_cpu.A, a);
  g_cpu.A = uint16_t(a + 1);
  RtlApplyExecutionState();  // once only
  EXPECT_EQ(g_cpu.A, uint16_t(a + 1));

  std::vector<uint8_t> bad = rec;
  bad[0] = 0x10;  // wrong length
  saveload_mem_init(&ss, bad.data(), bad.size(), false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RtlLoadExecutionState(&ss.base), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(saveload_has_error(&ss.base));
  bad = rec;
  // Index 4 is the first magic byte, just after the length. The refused record must leave nothing
  // to apply, so A keeps its altered value.
  bad[4] = 'X';  // not a residue
  saveload_mem_init(&ss, bad.data(), bad.size(), false);
  EXPECT_EQ(RtlLoadExecutionState(&ss.base), 0);
  RtlApplyExecutionState();
  EXPECT_EQ(g_cpu.A, uint16_t(a + 1));
}

TEST(Rollback, ProducerCursorRewind) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  // Runs frames directly because saves_frame() drains the ring, and the rewind needs audio still
  // queued.
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  Dsp *dsp = g_snes->apu->dsp;
  const uint32_t w = RtlAudioProducerCursor();
  EXPECT_EQ(w, dsp->ringWrite);
  dsp_advance(dsp, 100);
  RtlAudioRewindProducer(w - 50);
  EXPECT_EQ(RtlAudioProducerCursor(), w - 50);
  // The target lies 10 frames behind the reader, so the cursor stops at ringRead.
  RtlAudioRewindProducer(dsp->ringRead - 10);  // never behind the reader
  EXPECT_EQ(RtlAudioProducerCursor(), dsp->ringRead);
}

// The real blob of every cartridge type that loads today, with the largest
// battery RAM a header can declare, fits the bound.
struct BoundCase {
  const char *rom;
  int type;
};
// Checks for the null ROM of the case without an image, which can't be streamed as a string.
void PrintTo(const BoundCase &c, std::ostream *os) { *os << (c.rom ? c.rom : "no image"); }
class RollbackBound : public testing::TestWithParam<BoundCase> {};

TEST_P(RollbackBound, BlobFitsTheBound) {
  ASSERT_TRUE(saves_boot(GetParam().rom));
  EXPECT_EQ(g_snes->cart->type, GetParam().type);
  if (GetParam().rom) {
    EXPECT_EQ(g_snes->cart->sram_size, 512u * 1024);
    for (int i = 0; i < 2; i++) RtlRunFrame(0);
  }
  // The title has no extra bound here, so this is the base bound itself. The literal makes a
  // change of its size show up as a failure.
  EXPECT_EQ(RtlRollbackSnapshotBound(), 1066092u);
  std::vector<uint8_t> buf(RtlRollbackSnapshotBound());
  const size_t n = RtlRollbackSaveToMemory(buf.data(), buf.size());
  ASSERT_GT(n, 0u);
  EXPECT_LE(n, RtlRollbackSnapshotBound());
  // Without a title hook the blob is just the snapshot and the tail.
  EXPECT_EQ(n, RtlSaveSnapshotToMemory(nullptr, 0) + kRtlRollbackTail);
  printf("cartridge type %d: rollback blob %zu bytes of %zu\n", GetParam().type, n, RtlRollbackSnapshotBound());
  EXPECT_TRUE(RtlRollbackLoadFromMemory(buf.data(), n));
}

INSTANTIATE_TEST_SUITE_P(Cartridges, RollbackBound,
                         testing::Values(BoundCase{"saves_bound.sfc", kCartLoRom},
                                         BoundCase{"saves_bound_hirom.sfc", kCartHiRom},
                                         BoundCase{nullptr, kCartNone}),
                         [](const testing::TestParamInfo<BoundCase> &i) {
                           // Test names may hold only letters, digits and underscores, so the file
                           // names with their dots can't serve.
                           return std::string(i.param.rom ? (i.param.type == kCartHiRom ? "HiRom" : "LoRom")
                                                          : "NoImage");
                         });
