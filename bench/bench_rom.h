// ROM images for the benchmarks, read with the runtime's whole-file reader.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/util.h"

// The file's bytes; empty, with one line naming the benchmark, when it
// cannot be read.
inline std::vector<uint8_t> bench_read_rom(const char *bench, const char *path) {
  std::vector<uint8_t> rom;
  size_t length = 0;
  uint8_t *data = ReadWholeFile(path, &length);
  if (!data) {
    fprintf(stderr, "%s: cannot open %s\n", bench, path);
    return rom;
  }
  rom.assign(data, data + length);
  free(data);
  return rom;
}
