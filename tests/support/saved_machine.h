// A save state taken in memory the way the host takes one (the snapshot plus
// the execution state, which holds the main CPU's clock the coprocessors run
// against) and a rollback blob, for tests that load one back and run on.
// Call the helpers inside ASSERT_NO_FATAL_FAILURE.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/rtl_savestate.h"
#include "runtime/saveload_stream.h"

struct SavedMachine {
  std::vector<uint8_t> snapshot;
  std::vector<uint8_t> execution = std::vector<uint8_t>(4 + kRtlResidueSize + 64);
  std::vector<uint8_t> rollback;
  size_t rollback_size = 0;
};

// Takes the snapshot, the execution state and a rollback blob that fits its bound.
inline void save_machine(SavedMachine *s) {
  s->snapshot.resize(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_EQ(RtlSaveSnapshotToMemory(s->snapshot.data(), s->snapshot.size()), s->snapshot.size());
  SaveLoadMemStream es;
  saveload_mem_init(&es, s->execution.data(), s->execution.size(), true);
  RtlSaveExecutionState(&es.base);
  ASSERT_FALSE(saveload_has_error(&es.base));
  s->rollback.resize(RtlRollbackSnapshotBound());
  s->rollback_size = RtlRollbackSaveToMemory(s->rollback.data(), s->rollback.size());
  ASSERT_GT(s->rollback_size, 0u);
  EXPECT_LE(s->rollback_size, RtlRollbackSnapshotBound());
}

// Loads the snapshot and puts the execution state back.
inline void load_saved_state(SavedMachine &s) {
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(s.snapshot.data(), s.snapshot.size()));
  SaveLoadMemStream es;
  saveload_mem_init(&es, s.execution.data(), s.execution.size(), false);
  ASSERT_EQ(RtlLoadExecutionState(&es.base), 1);
  RtlApplyExecutionState();
}

inline void load_saved_rollback(SavedMachine &s) {
  ASSERT_TRUE(RtlRollbackLoadFromMemory(s.rollback.data(), s.rollback_size));
}
