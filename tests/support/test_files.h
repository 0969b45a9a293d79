// File helpers shared by the test areas.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The whole file; empty when it cannot be opened.
inline std::vector<uint8_t> test_read_file(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

// A fixture ROM assembled by the build ("name" without ".sfc").
inline std::vector<uint8_t> test_read_rom(const std::string &name) {
  return test_read_file(std::string(VORNAK_ROM_DIR) + "/" + name + ".sfc");
}
