// Helpers shared by the machine tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "runtime/saveload_stream.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/snes.h"
#include "support/test_files.h"

// Writes to the APU ports seen by the register router (apu_port_recorder.cpp).
extern std::vector<std::pair<uint16_t, uint8_t>> g_test_apu_writes;

inline std::vector<uint8_t> read_rom_fixture(const std::string &name) {
  return test_read_file(std::string(VORNAK_ROM_DIR) + "/" + name);
}

// Serialises with a component's saveload function into a byte vector.
template <typename Fn>
std::vector<uint8_t> save_bytes(Fn fn) {
  SaveLoadMemStream count;
  saveload_mem_init(&count, nullptr, 0, true);
  fn(&count.base);
  std::vector<uint8_t> out(count.position);
  SaveLoadMemStream ss;
  saveload_mem_init(&ss, out.data(), out.size(), true);
  fn(&ss.base);
  return out;
}

template <typename Fn>
bool load_bytes(const std::vector<uint8_t> &bytes, Fn fn) {
  SaveLoadMemStream ss;
  saveload_mem_init(&ss, const_cast<uint8_t *>(bytes.data()), bytes.size(), false);
  fn(&ss.base);
  return !saveload_has_error(&ss.base);
}

// A machine over its own work RAM with the real components.
struct TestMachine {
  std::vector<uint8_t> wram = std::vector<uint8_t>(0x20000);
  Snes *snes = nullptr;
  TestMachine() {
    snes = snes_init(wram.data());
    snes_reset(snes, true);
  }
  ~TestMachine() { snes_free(snes); }
};
