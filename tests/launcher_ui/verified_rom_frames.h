// Launcher frames with a ROM the host verifies: game.sfc in the test's
// folder whose SHA-256 is the host's one expected digest, so PLAY is
// enabled once the model is started on it.
#pragma once
#include <vector>

#include "launcher/launcher_hashes.h"
#include "ui_frames.h"

class VerifiedRomFrames : public UiFrames {
 protected:
  void SetUp() override {
    UiFrames::SetUp();
    std::vector<uint8_t> rom(0x20000);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = (uint8_t)(i * 5 + 1);
    write_text(path("game.sfc"), std::string(rom.begin(), rom.end()));
    lanthorn_sha256_compute(rom.data(), rom.size(), digest_[0]);
    host_.rom_sha256_list = digest_;
    host_.rom_sha256_count = 1;
  }
  uint8_t digest_[1][32];
};
