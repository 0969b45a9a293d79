// The title's table of frame hooks and its registration with the runtime.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

// Owned by the game module and read-only to the runtime. Every function slot
// may be null; a null slot is skipped.
struct GameInfo {
  const char *title;                 // title id ("unknown" when null)
  void (*on_rom_loaded)(void);       // after the ROM is in place, before the reset
  void (*run_frame)(void);           // one guest frame; required
  void (*draw_ppu_frame)(void);      // renders the frame's picture
  void *reserved;                    // never read or written
  const char *save_stem;             // stem of numbered save-state files
  void (*save_extra_state)(SaveLoadStream *ss);
  void (*load_extra_state)(SaveLoadStream *ss, int version);
  void (*after_load)(int version);
  void (*driver_reset)(void);        // reset of the title's frame driver
  void (*on_reset)(void);            // called last by RtlReset
  int32_t tier2_capture_default;     // non-zero: tier-2 capture on by default
  uint32_t min_snapshot_version;     // snapshots below this version are refused
  size_t (*rollback_extra_bound)(void);
  size_t (*rollback_save)(uint8_t *buffer, size_t capacity);  // bytes written
  bool (*rollback_load)(const uint8_t *data, size_t size);
};

extern "C" {
// Registers the title's table (stored in g_rtl_game_info), sets the tier-2
// capture default and initialises MSU-1.
void RtlRegisterGame(const GameInfo *info);
}
