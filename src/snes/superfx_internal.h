// Shared between the Super FX core, its instruction set and its replays.
#pragma once
#include "snes/superfx.h"

// SFR bits.
enum : uint16_t {
  kSfrZ = 1u << 1,
  kSfrCy = 1u << 2,
  kSfrS = 1u << 3,
  kSfrOv = 1u << 4,
  kSfrGo = 1u << 5,
  kSfrR = 1u << 6,
  kSfrAlt1 = 1u << 8,
  kSfrAlt2 = 1u << 9,
  kSfrB = 1u << 12,
  kSfrIrq = 1u << 15,
};

inline uint32_t sfx_access_cost(const SuperFx *s) { return s->clsr ? 5 : 6; }
inline uint32_t sfx_cached_cost(const SuperFx *s) { return s->clsr ? 1 : 2; }

// Core (superfx.cpp).
// sfx_step_clocks with a ROM or RAM buffer counting down (which it may
// complete on the way).
void sfx_step_clocks_buffers(SuperFx *s, uint32_t n);
// Charges n GSU clocks against the budget, running the buffers' countdowns.
inline void sfx_step_clocks(SuperFx *s, uint32_t n) {
  if (__builtin_expect((s->rom_countdown | s->ram_countdown) != 0, 0)) sfx_step_clocks_buffers(s, n);
  else s->budget -= n;
}
// sfx_step_clocks of a cached fetch with a ROM or RAM buffer counting down.
void sfx_charge_cached_fetch_buffers(SuperFx *s);
void sfx_wait_rom(SuperFx *s);
void sfx_wait_ram(SuperFx *s);
uint8_t sfx_bus_read(const SuperFx *s, uint32_t address24);
// sfx_read_opcode past a valid cache line (a line fill or a ROM/RAM fetch).
uint8_t sfx_read_opcode_uncached(SuperFx *s, uint16_t pc);
// The opcode byte at pc: from a valid cache line (`cached` is
// sfx_cached_cost), or fetched. `kIdle`: the caller knows that neither
// buffer counts down.
template <bool kIdle = false>
inline uint8_t sfx_read_opcode_at_cost(SuperFx *s, uint16_t pc, uint32_t cached) {
  const uint32_t offset = (uint16_t)(pc - s->cbr);
  if (__builtin_expect(s->line_valid[offset >> 4], 1)) {
    // The road with buffers works out its cost out of line, so the common
    // road builds only the one it charges.
    if (!kIdle && __builtin_expect((s->rom_countdown | s->ram_countdown) != 0, 0)) sfx_charge_cached_fetch_buffers(s);
    else s->budget -= cached;
    return s->cache[offset];
  }
  return sfx_read_opcode_uncached(s, pc);
}
inline uint8_t sfx_read_opcode(SuperFx *s, uint16_t pc) { return sfx_read_opcode_at_cost(s, pc, sfx_cached_cost(s)); }
void sfx_store8(SuperFx *s, uint16_t address, uint8_t value);
void sfx_store16(SuperFx *s, uint16_t address, uint16_t value);
uint8_t sfx_load8(SuperFx *s, uint16_t address);
uint16_t sfx_load16(SuperFx *s, uint16_t address);
void sfx_invalidate_cache(SuperFx *s);
void sfx_start_rom_buffer(SuperFx *s);
void sfx_stop(SuperFx *s);
// current_address while the GSU is stopped.
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
// current_address within a run of steps, until its end sets it (superfx_exec.cpp).
constexpr uint32_t kStepAddress = 0xFFFFFFFEu;
// Runs the hook installed at the current instruction address; true when the
// hook redirected the GSU, which ends the step.
bool sfx_run_pc_hook(SuperFx *s);

// Instruction set and step loop (superfx_exec.cpp).
// One step of the step loop (runs the pipeline's opcode when GO is set).
void superfx_run_one(SuperFx *s);
// Steps until the budget is at most 5 clocks, at most `cap` steps.
void sfx_run_catch_up(SuperFx *s, uint32_t cap);
// Pixels.
void sfx_flush_pixel_caches(SuperFx *s, bool charge);
// Offset in the GSU RAM of plane `plane` of pixel (x, y), or -1 outside $70:0000-$71:FFFF.
int32_t sfx_plane_offset(const SuperFx *s, uint8_t x, uint8_t y, int plane);
// Where plane `plane` of a tile row lies from plane 0's byte.
inline uint32_t sfx_plane_step(int plane) { return (uint32_t)(plane >> 1) * 16 + (uint32_t)(plane & 1); }
// Plane `plane` from a pixel's sfx_plane_base: its offset, or -1 outside the RAM.
inline int32_t sfx_plane_at(uint32_t base, int plane) {
  const uint32_t offset = base + sfx_plane_step(plane);
  return offset < 0x20000 ? (int32_t)offset : -1;
}
inline int sfx_bpp(const SuperFx *s) {
  static constexpr int kBpp[4] = {2, 4, 4, 8};
  return kBpp[s->scmr & 3];
}
// sfx_plane_offset of plane 0 before the range check (planes add (p >> 1) * 16 + (p & 1)).
inline uint32_t sfx_plane_base(const SuperFx *s, uint8_t x, uint8_t y) {
  const int h = ((s->scmr >> 5) & 1) << 1 | ((s->scmr >> 2) & 1);
  uint32_t tile;
  if ((s->por & 0x10) || h == 3) {
    tile = ((uint32_t)(y >> 7) << 9) | ((uint32_t)(x >> 7) << 8) | ((uint32_t)((y >> 3) & 15) << 4) | ((x >> 3) & 15);
  } else {
    static constexpr uint32_t kColumn[3] = {16, 20, 24};
    tile = (uint32_t)(x >> 3) * kColumn[h] + (y >> 3);
  }
  const uint32_t bpp = (uint32_t)sfx_bpp(s);
  return (uint32_t)s->scbr * 1024 + tile * 8 * bpp + (uint32_t)(y & 7) * 2;
}

// Replays (superfx_replay.cpp).
void sfx_on_go(SuperFx *s);
void sfx_on_stop(SuperFx *s);
void sfx_after_step(SuperFx *s);
// Whether sfx_after_step has anything to do (a replay asked for at STOP).
inline bool sfx_after_step_due(const SuperFx *s) {
  return s->render_pending || (s->presentation && s->presentation->run_requested);
}
int render_widescreen_frame(SuperFx *s);
void sfx_free_enhancements(SuperFx *s);
// Copies `src` into `dst`, clearing every pointer and capacity `dst` would own.
void sfx_copy_record(SuperFx *dst, const SuperFx *src);

// Test seams.
void superfx_set_replay_guard_for_test(uint32_t steps);  // 0 restores 20,000,000
void superfx_set_catch_up_cap_for_test(uint32_t steps);  // 0 restores 2,000,000
