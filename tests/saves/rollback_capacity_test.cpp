// A rollback blob is written only into a buffer that holds all of it (the
// snapshot, the title's bytes and the tail with the residue): at the exact
// size it is written whole; one byte short there is no blob, and nothing is
// written past the capacity the caller gave, also when the title's hook
// claims more bytes than it was offered.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/rtl_savestate.h"
#include "saves_title.h"

namespace {

constexpr size_t kTitleBytes = 3;

size_t honest_title_save(uint8_t *buf, size_t cap) {
  if (cap < kTitleBytes) return 0;
  memset(buf, 0x5A, kTitleBytes);
  return kTitleBytes;
}

// Ignores the capacity it is given.
size_t overreaching_title_save(uint8_t *buf, size_t) {
  memset(buf, 0x5A, kTitleBytes);
  return kTitleBytes;
}

}  // namespace

TEST(RollbackCapacity, ExactFitIsWrittenOneByteShortIsRefused) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  for (int i = 0; i < 2; i++) saves_frame();
  const size_t snapshot = RtlSaveSnapshotToMemory(nullptr, 0);
  ASSERT_GT(snapshot, 0u);
  struct Case {
    const char *name;
    size_t (*hook)(uint8_t *, size_t);
    size_t title_bytes;
  } cases[] = {
      {"no title hook", nullptr, 0},
      {"title hook", honest_title_save, kTitleBytes},
      {"title hook ignoring its capacity", overreaching_title_save, kTitleBytes},
  };
  constexpr uint8_t kUntouched = 0xA7;
  constexpr size_t kSlack = 4096;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    saves_game_info()->rollback_save = c.hook;
    const size_t need = snapshot + c.title_bytes + kRtlRollbackTail;
    std::vector<uint8_t> buf(need + kSlack, kUntouched);
    EXPECT_EQ(RtlRollbackSaveToMemory(buf.data(), need), need);
    for (size_t i = need; i < buf.size(); i++) ASSERT_EQ(buf[i], kUntouched) << "byte " << i;

    std::fill(buf.begin(), buf.end(), kUntouched);
    EXPECT_EQ(RtlRollbackSaveToMemory(buf.data(), need - 1), 0u);
    for (size_t i = need - 1; i < buf.size(); i++) ASSERT_EQ(buf[i], kUntouched) << "byte " << i;
  }
  saves_game_info()->rollback_save = nullptr;
}
