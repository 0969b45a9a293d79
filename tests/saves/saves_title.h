// A small test title for the save-state tests: its frame function runs the
// fixture ROM in the 65C816 interpreter over the runtime's bus, one NMI per
// frame, and its extra state carries the interpreter and the execution
// state, so a loaded snapshot continues exactly where it was taken.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/common_rtl.h"

// Loads the fixture ROM, registers the title (optionally with changes to
// the table) and starts the machine. False when the ROM is missing. A null
// name starts the machine without a cartridge image.
bool saves_boot(const char *rom_name, void (*tweak)(GameInfo *) = nullptr);
// Tweak for saves_boot: the title's extra state holds only the interpreter,
// not the execution state.
void saves_title_cpu_only(GameInfo *gi);
// The title's table as registered.
GameInfo *saves_game_info();

// Per-frame hashes of the guest state.
struct FrameHash {
  uint64_t wram, vram, aram, ring;
  bool operator==(const FrameHash &o) const {
    return wram == o.wram && vram == o.vram && aram == o.aram && ring == o.ring;
  }
};
// Hashes WRAM, VRAM, ARAM and the unread part of the S-DSP output ring.
FrameHash saves_hash();
// Consumes every unread frame of the output ring, as the audio thread does.
void saves_drain_audio();
// One frame through RtlRunFrame, then the hash, then the audio drained.
FrameHash saves_frame();
// Hash of the whole machine (snapshot bytes without the ring cursors'
// consumer side), for "nothing changed" checks.
uint64_t saves_machine_hash();

std::vector<uint8_t> saves_read_file(const std::string &path);
void saves_write_file(const std::string &path, const std::vector<uint8_t> &bytes);
// A fresh directory under the test's working directory.
std::string saves_temp_dir(const char *name);
