// Runs a reset before every case of a test binary, for modules that keep
// per-process state a fresh process starts without. Register it once per
// binary at namespace scope:
//   static const bool kReset = reset_before_each_case(&SomeModuleReset);
#pragma once
#include <gtest/gtest.h>

inline bool reset_before_each_case(void (*reset)()) {
  struct Listener : ::testing::EmptyTestEventListener {
    explicit Listener(void (*fn)()) : fn(fn) {}
    void OnTestStart(const ::testing::TestInfo &) override { fn(); }
    void (*fn)();
  };
  ::testing::UnitTest::GetInstance()->listeners().Append(new Listener(reset));
  return true;
}
