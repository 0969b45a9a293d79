// A machine over a fixture ROM under the generic frame driver, shared by
// the driver's tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ppu/ppu.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "snes/snes.h"
#include "support/generic_boot.h"
#include "support/test_files.h"

constexpr int kW = 256;
constexpr int kH = 224;

// A machine over a fixture ROM under the generic driver, with optional
// boot-policy pokes and a picture bound for every frame.
struct GenericMachine {
  std::vector<uint8_t> rom;
  std::vector<uint32_t> pixels = std::vector<uint32_t>((size_t)kW * kH, 0);

  explicit GenericMachine(const std::string &name, std::vector<std::pair<uint32_t, uint8_t>> pokes = {}) {
    rom = test_read_rom(name);
    EXPECT_FALSE(rom.empty()) << name;
    memset(g_ram, 0, kWramSize);
    GenericBootPolicy policy{};
    for (const auto &p : pokes) {
      policy.pokes[policy.poke_count].address = p.first;
      policy.pokes[policy.poke_count].value = p.second;
      policy.poke_count++;
    }
    EXPECT_NE(boot_generic_driver("machine", rom, &policy), nullptr) << name;
    if (g_ppu) PpuSetExtraSpace(g_ppu, 0);
  }
  ~GenericMachine() { snes_generic_frame_driver_set_boot_policy(nullptr); }

  void frames(int n) {
    for (int k = 0; k < n; k++) {
      RtlRunFrame(0);
      ASSERT_NE(g_ppu, nullptr);
      PpuBeginDrawing(g_ppu, reinterpret_cast<uint8_t *>(pixels.data()), kW * 4,
                      kPpuRenderFlagLineRenderer);
      g_rtl_game_info->draw_ppu_frame();
    }
  }

  uint32_t at(int x, int y) const { return pixels[(size_t)y * kW + x] & 0xFFFFFF; }
  static uint16_t word(uint32_t a) { return (uint16_t)(g_ram[a] | g_ram[a + 1] << 8); }
};
