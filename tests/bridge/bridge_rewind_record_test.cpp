// The bridge's rewind record ("SRBI") travels inside rollback blobs, so its
// layout is fixed: every field at its offset, little-endian, and a load
// puts back exactly what a save wrote. A record with another magic, or none
// at all, changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bridge_fixture.h"
#include "runtime/interp_bridge.h"

namespace {

constexpr size_t kCacheAt = 72;
// Cache slot of $00:4212: ((address >> 8) ^ bank ^ address) & 63.
constexpr size_t kSlot4212 = ((0x4212 >> 8) ^ 0x00 ^ 0x4212) & 63;

uint64_t le(const uint8_t *p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | p[i];
  return v;
}
void put(uint8_t *p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = (uint8_t)(v >> (8 * i));
}

}  // namespace

TEST(BridgeRewindRecord, SaveWritesEachFieldAtItsOffset) {
  bridge_start("bridge_core");
  ASSERT_EQ(interp_bridge_rb_state_size(), kBridgeRewindRecordSize);
  ASSERT_EQ(kBridgeRewindRecordSize, 584u);
  interp_bridge_reset_dynamic_cache();
  interp_bridge_set_apu_pending_master(0x1122334455667788ull);
  g_interp_bridge_write_epoch = 0x0102030405060708ull;
  interp_bridge_set_lle_resume_pc(0xC08123);
  interp_bridge_set_master_deadline(0x123456789ull);
  const uint8_t v4212 = bridge_bus_read(&g_cpu, 0x004212);  // one tracked read

  uint8_t rec[584];
  memset(rec, 0xEE, sizeof rec);
  interp_bridge_rb_state_save(rec);
  EXPECT_EQ(memcmp(rec, "SRBI", 4), 0);
  EXPECT_EQ(le(rec + 4, 4), 0u);
  EXPECT_EQ(le(rec + 8, 8), 0x1122334455667788ull);   // pending APU master time
  EXPECT_EQ(le(rec + 16, 8), 0x0102030405060708ull);  // write epoch
  EXPECT_EQ(le(rec + 24, 8), 1u);                     // continuous-read epoch
  EXPECT_EQ(le(rec + 32, 8), 1u);                     // dynamic-progress epoch
  EXPECT_EQ(le(rec + 56, 4), 0xC08123u);              // resume pc
  EXPECT_EQ(le(rec + 64, 8), 0x123456789ull);         // armed deadline
  for (size_t k = 0; k < 64; k++) {
    SCOPED_TRACE(k);
    const uint8_t *slot = rec + kCacheAt + 8 * k;
    const bool used = k == kSlot4212;
    EXPECT_EQ(le(slot, 4), used ? 0x004212u : 0u);
    EXPECT_EQ(slot[4], used ? v4212 : 0);
    EXPECT_EQ(slot[5], used ? 1 : 0);
    EXPECT_EQ(le(slot + 6, 2), 0u);
  }
  interp_bridge_set_master_deadline(0);
}

TEST(BridgeRewindRecord, LoadRestoresEachFieldFromItsOffset) {
  bridge_start("bridge_core");
  interp_bridge_reset_dynamic_cache();
  const uint8_t v4212 = bridge_bus_read(&g_cpu, 0x004212);
  interp_bridge_reset_dynamic_cache();

  std::vector<uint8_t> rec(kBridgeRewindRecordSize, 0);
  memcpy(rec.data(), "SRBI", 4);
  put(&rec[8], 0x0000000000ABCDEFull, 8);   // pending APU master time
  put(&rec[16], 0x1000000000000011ull, 8);  // write epoch
  put(&rec[24], 0x2000000000000022ull, 8);  // continuous-read epoch
  put(&rec[32], 0x3000000000000033ull, 8);  // dynamic-progress epoch
  put(&rec[40], 0x4000000000000044ull, 8);  // bus master
  put(&rec[48], 0x55000055u, 4);            // bus cycles
  put(&rec[52], 1, 4);                      // bus timing active
  put(&rec[56], 0x7E1234, 4);               // resume pc
  put(&rec[60], 1, 4);                      // WAI yield
  put(&rec[64], 0x0000000987654321ull, 8);  // armed deadline
  uint8_t *slot = &rec[kCacheAt + 8 * kSlot4212];
  put(slot, 0x004212, 4);
  slot[4] = v4212;
  slot[5] = 1;

  std::vector<uint8_t> foreign = rec;
  foreign[0] = 'X';
  interp_bridge_set_lle_resume_pc(0x001111);
  interp_bridge_rb_state_load(foreign.data());
  interp_bridge_rb_state_load(nullptr);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x001111u);

  interp_bridge_rb_state_load(rec.data());
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x7E1234u);
  EXPECT_EQ(interp_bridge_master_deadline(), 0x0000000987654321ull);
  const InterpBridgeEpochs e = interp_bridge_epochs();
  EXPECT_EQ(e.apu_pending_master, 0x0000000000ABCDEFull);
  EXPECT_EQ(e.write_epoch, 0x1000000000000011ull);
  EXPECT_EQ(e.continuous_read_epoch, 0x2000000000000022ull);
  EXPECT_EQ(e.dynamic_progress_epoch, 0x3000000000000033ull);
  // Saved again, the record comes back byte for byte (the bus timing
  // fields have no other view).
  std::vector<uint8_t> again(kBridgeRewindRecordSize, 0xEE);
  interp_bridge_rb_state_save(again.data());
  EXPECT_EQ(again, rec);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1);
  std::vector<uint8_t> no_wai = rec;
  std::fill_n(no_wai.begin() + 60, 4, 0);  // the WAI flag
  interp_bridge_rb_state_load(no_wai.data());
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0);
  // The cache slot came back: the same value again is no progress.
  bridge_bus_read(&g_cpu, 0x004212);
  EXPECT_EQ(interp_bridge_epochs().dynamic_progress_epoch, 0x3000000000000033ull);
  interp_bridge_set_master_deadline(0);
}
