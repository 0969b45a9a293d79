// Snapshot files and memory snapshots of a running machine: exact
// continuation after a load, sizes, header versions, the legacy version-6
// body, and refused or failed loads and saves that leave everything as it
// was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "ppu/ppu.h"
#include "runtime/audio_render.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_savestate.h"
#include "runtime/saveload_stream.h"
#include "saves_title.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/dsp.h"
#include "snes/joypad.h"
#include "snes/snes.h"

namespace {

std::vector<uint8_t> memory_snapshot() {
  std::vector<uint8_t> buf(RtlSaveSnapshotToMemory(nullptr, 0));
  EXPECT_EQ(RtlSaveSnapshotToMemory(buf.data(), buf.size()), buf.size());
  return buf;
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

template <typename Fn>
size_t counted(Fn fn) {
  SaveLoadMemStream count;
  saveload_mem_init(&count, nullptr, 0, true);
  fn(&count.base);
  return (size_t)count.position;
}

// Offsets of the body's blocks in a snapshot written by this program.
struct BodyLayout {
  size_t cpu, apu, dma, ppu, cart, timing, wram, end_v10_body;
};
BodyLayout body_layout() {
  BodyLayout l{};
  l.cpu = 8;
  l.apu = l.cpu + 24;
  l.dma = l.apu + counted([](SaveLoadStream *ss) { apu_saveload(g_snes->apu, ss); });
  l.ppu = l.dma + 222;
  l.cart = l.ppu + counted([](SaveLoadStream *ss) { ppu_saveload(g_snes->ppu, ss); });
  l.timing = l.cart + counted([](SaveLoadStream *ss) { cart_saveload(g_snes->cart, ss); });
  l.wram = l.timing + 96;
  l.end_v10_body = l.wram + 0x20000 + 4 + 7 + 58 + 1;
  return l;
}

}  // namespace

// Save at frame 30, record 30 frames, load, rerun: the same hashes of WRAM,
// VRAM, ARAM and the audio produced, for the file and the memory forms.
TEST(Snapshot, LoadContinuesWithTheSameFrames) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  for (int i = 0; i < 30; i++) saves_frame();
  const std::string path = saves_temp_dir("roundtrip") + "/slot.sav";

  struct Form {
    const char *name;
    std::function<bool()> save, load;
  };
  std::vector<uint8_t> image;
  const Form forms[] = {
      {"file", [&] { return RtlSaveSnapshot(path.c_str()); }, [&] { return RtlLoadSnapshot(path.c_str()); }},
      {"memory",
       [&] {
         image = memory_snapshot();
         return !image.empty();
       },
       [&] { return RtlLoadSnapshotFromMemory(image.data(), image.size()); }},
  };
  for (const Form &form : forms) {
    SCOPED_TRACE(form.name);
    ASSERT_TRUE(form.save());
    std::vector<FrameHash> first;
    for (int i = 0; i < 30; i++) first.push_back(saves_frame());
    const uint64_t generation = RtlStateGeneration();
    ASSERT_TRUE(form.load());
    EXPECT_EQ(RtlStateGeneration(), generation + 1);
    for (int i = 0; i < 30; i++) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(saves_frame() == first[i]);
    }
  }
}

// The fixture really exercises every hashed area.
TEST(Snapshot, WorkloadTouchesEveryHashedArea) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  int loud = 0;
  for (int i = 0; i < 30; i++) {
    RtlRunFrame(0);
    const Dsp *d = g_snes->apu->dsp;
    for (uint32_t k = d->ringRead; k != d->ringWrite; k++)
      if (d->ring[k % kDspRingFrames].left != 0) loud++;
    saves_drain_audio();
  }
  EXPECT_GE(g_ram[0x20] | (g_ram[0x21] << 8), 25);  // NMIs counted
  EXPECT_GT(loud, 1000);
  EXPECT_NE(g_ram[0x12], 0);               // port value from the sound program
  EXPECT_NE(g_snes->apu->ram[0x10], 0);    // the sound program's counter
  EXPECT_NE(g_sram[0], 0);
  int vram_words = 0;
  for (uint16_t w : g_snes->ppu->vram) vram_words += w != 0;
  EXPECT_GT(vram_words, 100);
}

TEST(Snapshot, CountingStreamGivesTheRealSize) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  for (int i = 0; i < 3; i++) saves_frame();
  const size_t need = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<uint8_t> buf(need + 100);
  EXPECT_EQ(RtlSaveSnapshotToMemory(buf.data(), buf.size()), need);
  EXPECT_EQ(RtlSaveSnapshotToMemory(buf.data(), need), need);
  EXPECT_EQ(RtlSaveSnapshotToMemory(buf.data(), need - 1), 0u);  // one byte short
  EXPECT_EQ(RtlSaveSnapshotToMemory(buf.data(), 7), 0u);
  EXPECT_EQ(memcmp(buf.data(), "SLTR\x0a\0\0\0", 8), 0);

  const std::string path = saves_temp_dir("size") + "/a.sav";
  ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ((size_t)st.st_size, need);
  EXPECT_NE(stat((path + ".tmp").c_str(), &st), 0);  // the temporary is gone
}

TEST(Snapshot, HeaderVersionsOutsideSixToTenAreRefused) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  saves_frame();
  const std::vector<uint8_t> good = memory_snapshot();
  const std::string dir = saves_temp_dir("versions");
  const uint64_t machine = saves_machine_hash();

  struct Case {
    uint32_t version;
    uint32_t title_minimum;
    bool accepted;
  } cases[] = {{5, 0, false}, {11, 0, false}, {0, 0, false}, {8, 9, false}, {9, 9, true}, {10, 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " minimum " << c.title_minimum);
    saves_game_info()->min_snapshot_version = c.title_minimum;
    std::vector<uint8_t> img = good;
    put32(img, 4, c.version);
    // A version-10 body under another version number is only checked by
    // the header here: refused cases must not get past it.
    EXPECT_EQ(RtlLoadSnapshotFromMemory(img.data(), img.size()), c.accepted && c.version == 10);
    const std::string path = dir + "/v" + std::to_string(c.version) + ".sav";
    saves_write_file(path, img);
    testing::internal::CaptureStdout();
    const bool loaded = RtlLoadSnapshot(path.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    if (!c.accepted) {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(out, "Save file " + path + ": bad magic/version (legacy StateRecorder format no longer supported)\n");
      EXPECT_EQ(saves_machine_hash(), machine);
    }
  }
  saves_game_info()->min_snapshot_version = 0;
  std::vector<uint8_t> img = good;
  img[0] = 'X';
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(img.data(), img.size()));
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(good.data(), 7));
  EXPECT_FALSE(RtlLoadSnapshot((dir + "/missing.sav").c_str()));
}

// A version-6 body as older builds wrote it: 216-byte DMA block, 40-byte
// timing block, no port bytes, no controller block, no NMI flag.
TEST(Snapshot, VersionSixBodyLoadsWithDefaults) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc", [](GameInfo *gi) {
    gi->save_extra_state = nullptr;
    gi->load_extra_state = nullptr;
    gi->after_load = nullptr;
  }));
  for (int i = 0; i < 5; i++) RtlRunFrame(0);
  Snes *s = g_snes;
  // Known values in the fields the legacy blocks carry.
  s->dma->channel[3].aAdr = 0x1234;
  s->dma->channel[3].mode = 5;
  s->dma->unitTimer = 0x0A0B0C0D;
  s->dma->gpBusy = true;
  s->hpos = 100;
  s->vpos = 200;
  s->htime = 0x123;
  s->irq_flag = true;
  s->in_vblank = true;
  s->auto_joy_enabled = true;
  s->auto_joy_timer = 0x55;
  s->mul_result = 0x1111;
  s->dividend = 0x2222;
  s->div_result = 0x3333;
  const BodyLayout l = body_layout();
  const std::vector<uint8_t> v10 = memory_snapshot();
  ASSERT_EQ(v10.size(), l.end_v10_body);

  std::vector<uint8_t> v6(v10.begin(), v10.begin() + l.dma);
  put32(v6, 4, 6);
  const uint8_t *dma = &v10[l.dma];
  v6.insert(v6.end(), dma, dma + 208);          // channels
  v6.insert(v6.end(), dma + 210, dma + 215);    // timer, busy flag
  v6.insert(v6.end(), {0xEE, 0xEE, 0xEE});      // not interpreted
  v6.insert(v6.end(), v10.begin() + l.ppu, v10.begin() + l.timing);  // PPU and cartridge
  const uint8_t *t = &v10[l.timing];
  v6.insert(v6.end(), t, t + 26);               // hpos .. irq_flag
  v6.push_back(t[80]);                          // in_vblank
  v6.push_back(t[82]);                          // auto_joy_enabled
  v6.insert(v6.end(), t + 84, t + 86);          // auto_joy_timer
  v6.insert(v6.end(), {0xEE, 0xEE});
  v6.insert(v6.end(), t + 88, t + 94);          // mul, dividend, div
  v6.insert(v6.end(), {0xEE, 0xEE});
  v6.insert(v6.end(), v10.begin() + l.wram, v10.begin() + l.wram + 0x20000 + 4);

  // Scramble what the load must set, then load the old body.
  s->dma->channel[3].aAdr = 0;
  s->dma->unitTimer = 0;
  s->dma->gpBusy = false;
  s->dma->hdma_pending_init = 0x5A;
  s->hpos = s->vpos = 0;
  s->mul_result = s->dividend = s->div_result = 0;
  s->irq_count = 77;
  s->hdma_beam_off = true;
  s->wrio_bit7 = 0x80;
  s->multiply_a = 9;
  s->strobe = 1;
  s->port1_latch = 0x4321;
  s->nmi_flag = true;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(v6.data(), v6.size()));

  EXPECT_EQ(s->dma->channel[3].aAdr, 0x1234);
  EXPECT_EQ(s->dma->channel[3].mode, 5);
  EXPECT_EQ(s->dma->unitTimer, 0x0A0B0C0Du);
  EXPECT_TRUE(s->dma->gpBusy);
  EXPECT_EQ(s->dma->hdma_pending_init, 0);
  EXPECT_EQ(s->hpos, 100);
  EXPECT_EQ(s->vpos, 200);
  EXPECT_EQ(s->htime, 0x123);
  EXPECT_TRUE(s->irq_flag);
  EXPECT_TRUE(s->in_vblank);
  EXPECT_TRUE(s->auto_joy_enabled);
  EXPECT_EQ(s->auto_joy_timer, 0x55);
  EXPECT_EQ(s->mul_result, 0x1111);
  EXPECT_EQ(s->dividend, 0x2222);
  EXPECT_EQ(s->div_result, 0x3333);
  EXPECT_EQ(s->irq_count, 0u);
  EXPECT_FALSE(s->hdma_beam_off);
  EXPECT_EQ(s->wrio_bit7, 0);
  EXPECT_EQ(s->multiply_a, 0);
  EXPECT_EQ(s->strobe, 0);
  EXPECT_EQ(s->port1_latch, 0);
  EXPECT_FALSE(s->nmi_flag);
  EXPECT_EQ(memcmp(g_ram, &v10[l.wram], 0x20000), 0);
  EXPECT_EQ(snes_saveload_get_version(), 10u);  // saves go on writing version 10
}

// Damaged files are refused and the running machine is exactly as before,
// whether the damage is found in the header, the body or the title's state.
TEST(Snapshot, DamagedFilesLeaveTheMachineAsItWas) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  for (int i = 0; i < 10; i++) saves_frame();
  const std::string dir = saves_temp_dir("damaged");
  const std::string good_path = dir + "/good.sav";
  ASSERT_TRUE(RtlSaveSnapshot(good_path.c_str()));
  const std::vector<uint8_t> good = saves_read_file(good_path);
  const BodyLayout l = body_layout();
  for (int i = 0; i < 7; i++) saves_frame();  // move away from the saved state

  struct Case {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> damage;
    const char *message;
  } cases[] = {
      {"half", [](std::vector<uint8_t> &b) { b.resize(b.size() / 2); }, "Save read error"},
      {"last byte", [](std::vector<uint8_t> &b) { b.pop_back(); }, "Save read error"},
      {"inside WRAM", [&](std::vector<uint8_t> &b) { b.resize(l.wram + 5000); }, "Save read error"},
      {"beam position", [&](std::vector<uint8_t> &b) { b[l.timing + 2] = 0xFF; b[l.timing + 3] = 0xFF; },
       "Save read error"},
      {"magic", [](std::vector<uint8_t> &b) { b[1] = 'X'; }, "bad magic/version"},
      {"header only", [](std::vector<uint8_t> &b) { b.resize(5); }, "bad magic/version"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    const std::string path = dir + "/bad.sav";
    saves_write_file(path, bad);
    const uint64_t before = saves_machine_hash();
    const FrameHash guest = saves_hash();
    const uint64_t generation = RtlStateGeneration();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RtlLoadSnapshot(path.c_str()));
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(saves_machine_hash(), before);
    EXPECT_TRUE(saves_hash() == guest);
    EXPECT_EQ(RtlStateGeneration(), generation);
    // The same bytes from memory.
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(bad.data(), bad.size()));
    EXPECT_EQ(saves_machine_hash(), before);
  }
  // The machine still runs on as it would have.
  std::vector<FrameHash> expect;
  const std::vector<uint8_t> now = memory_snapshot();
  for (int i = 0; i < 5; i++) expect.push_back(saves_frame());
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(now.data(), now.size()));
  for (int i = 0; i < 5; i++) EXPECT_TRUE(saves_frame() == expect[i]);
}

// A save that cannot be completed leaves the previous slot file intact.
TEST(Snapshot, FailedSaveKeepsThePreviousFile) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  saves_frame();
  const std::string dir = saves_temp_dir("failsave");
  const std::string path = dir + "/slot1.sav";
  ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
  const std::vector<uint8_t> previous = saves_read_file(path);
  saves_frame();

  // A directory where the temporary file goes.
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0777), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(RtlSaveSnapshot(path.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed fopen for save: " + path + "\n");
  EXPECT_EQ(saves_read_file(path), previous);
  rmdir((path + ".tmp").c_str());

  // The title's state fails half-way through the write.
  saves_game_info()->save_extra_state = [](SaveLoadStream *ss) { saveload_set_error(ss); };
  testing::internal::CaptureStdout();
  EXPECT_FALSE(RtlSaveSnapshot(path.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Save write error: " + path + "\n");
  EXPECT_EQ(saves_read_file(path), previous);
  struct stat st;
  EXPECT_NE(stat((path + ".tmp").c_str(), &st), 0);

  // A directory at the slot path itself: nothing is replaced.
  saves_game_info()->save_extra_state = nullptr;
  const std::string dir_slot = dir + "/slot2.sav";
  ASSERT_EQ(mkdir(dir_slot.c_str(), 0777), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(RtlSaveSnapshot(dir_slot.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Save write error: " + dir_slot + "\n");
  ASSERT_EQ(stat(dir_slot.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(Snapshot, BytesRemainingOnEveryStreamForm) {
  uint8_t buf[16] = {};
  SaveLoadMemStream ms;
  saveload_mem_init(&ms, buf, sizeof buf, false);
  EXPECT_EQ(RtlStateBytesRemaining(&ms.base), 16);
  uint8_t tmp[10];
  saveload_bytes(&ms.base, tmp, 10);
  EXPECT_EQ(RtlStateBytesRemaining(&ms.base), 6);
  saveload_bytes(&ms.base, tmp, 10);  // past the end: error
  EXPECT_EQ(RtlStateBytesRemaining(&ms.base), -1);
  saveload_mem_init(&ms, buf, sizeof buf, true);
  EXPECT_EQ(RtlStateBytesRemaining(&ms.base), -1);  // saving
  EXPECT_EQ(RtlStateBytesRemaining(nullptr), -1);

  const std::string path = saves_temp_dir("remaining") + "/f.bin";
  saves_write_file(path, std::vector<uint8_t>(100, 1));
  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  SaveLoadFileStream fs;
  saveload_file_init(&fs, f, false);
  saveload_bytes(&fs.base, tmp, 10);
  EXPECT_EQ(RtlStateBytesRemaining(&fs.base), 90);
  fclose(f);
}

// Typed fields and word arrays at the edge of a memory stream: a field that
// does not fit sets the error and leaves the value as it was; counting
// streams count every byte.
TEST(Snapshot, TypedFieldsAtTheEndOfAMemoryStream) {
  uint8_t buf[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
  SaveLoadMemStream ms;
  saveload_mem_init(&ms, buf, sizeof buf, false);
  uint32_t a = 0;
  uint16_t b = 0xBEEF;
  saveload_u32(&ms.base, &a);
  EXPECT_EQ(a, 0x44332211u);
  saveload_u16(&ms.base, &b);
  EXPECT_TRUE(ms.error);
  EXPECT_EQ(b, 0xBEEF);
  EXPECT_EQ(ms.position, 4u);

  uint16_t words[300];
  for (int i = 0; i < 300; i++) words[i] = uint16_t(i * 7);
  SaveLoadMemStream count;
  saveload_mem_init(&count, nullptr, 0, true);
  saveload_u16_array(&count.base, words, 300);
  uint64_t v = 0;
  saveload_u64(&count.base, &v);
  EXPECT_EQ(count.position, 608u);
  std::vector<uint8_t> out(600);
  saveload_mem_init(&ms, out.data(), out.size(), true);
  saveload_u16_array(&ms.base, words, 300);
  EXPECT_EQ(out[2 * 299], uint8_t(299 * 7));
  EXPECT_EQ(out[2 * 299 + 1], uint8_t((299 * 7) >> 8));
  uint16_t back[300] = {};
  saveload_mem_init(&ms, out.data(), 599, false);  // the last word is cut
  saveload_u16_array(&ms.base, back, 300);
  EXPECT_TRUE(ms.error);
  EXPECT_EQ(back[255], uint16_t(255 * 7));  // the first chunk arrived
  EXPECT_EQ(back[299], 0);                  // the cut chunk did not
}

// A successful load restarts the audio stream (priming, no fill estimate,
// starved, a 64-frame fade-out) but keeps the fast-forward and recovery
// state, which only a machine reset clears.
TEST(Snapshot, LoadRestartsTheAudioStreamOnly) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  for (int i = 0; i < 10; i++) saves_frame();
  std::vector<uint8_t> image = memory_snapshot();
  ASSERT_FALSE(image.empty());
  // Let the renderer leave priming (more than 2135 frames buffered), then
  // put it in fast-forward recovery.
  for (int i = 0; i < 8; i++) RtlRunFrame(0);
  std::vector<int16_t> block(2 * 256);
  RtlRenderAudio(block.data(), 256, 2);
  RtlAudioRenderState before{};
  rtl_audio_render_get_state(&before);
  ASSERT_FALSE(before.priming);
  RtlAudioSetFastForward(true);
  g_audio_recovery_frames = 7;

  ASSERT_TRUE(RtlLoadSnapshotFromMemory(image.data(), image.size()));
  RtlAudioRenderState after{};
  rtl_audio_render_get_state(&after);
  EXPECT_TRUE(after.priming);
  EXPECT_LT(after.occ_ema, 0.0);
  EXPECT_TRUE(after.starved);
  EXPECT_EQ(after.phase, 0.0);
  EXPECT_EQ(after.fade_pos, 0u);
  EXPECT_EQ(after.fade_out, 64u);
  EXPECT_TRUE(g_audio_fast_forward);
  EXPECT_EQ(g_audio_recovery_frames, 7u);

  RtlAudioSetFastForward(false);
}
