// Exact conversion of elapsed master cycles (21,477,272 Hz) into cycles of a
// coprocessor clock, carrying the fraction so no drift builds up. The product
// is taken in 128 bits: the elapsed count can be huge when the stored clock
// lags far behind (a loaded snapshot of a long run).
#pragma once
#include <cstdint>

constexpr uint64_t kMasterClockHz = 21477272;

inline uint64_t coprocessor_clock_convert(uint64_t elapsed, uint64_t rate, uint32_t *remainder) {
  const unsigned __int128 x = (unsigned __int128)elapsed * rate + *remainder;
  *remainder = (uint32_t)(x % kMasterClockHz);
  return (uint64_t)(x / kMasterClockHz);
}
