// The Super FX graphics coprocessor (GSU) of cartridge type 3: its register
// file, instruction cache, pixel caches and ROM/RAM buffers. The GSU runs
// lazily: every main-CPU access of $3000-$32FF first catches it up to the
// master clock (superfx_sync), so it runs exactly as far as the CPU has come.
// The ROM and the GSU RAM (the cartridge SRAM) are borrowed from the cartridge.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct SuperFx;
struct SuperFxPcHookEntry;
struct SuperFxPresentation;

// Size of the snapshot block.
constexpr size_t kSuperFxSaveBlockBytes = 696;
// Widescreen picture buffers: 800 columns by 192 rows.
constexpr uint32_t kSuperFxPictureBytes = 800u * 192u;

typedef void (*SuperFxPcHook)(SuperFx *sfx, uint32_t address24, uint64_t user, SuperFxPcHookEntry *entry);
// Presentation replay callbacks: begin returns nonzero to arm the replay;
// complete gets the finished record, or null when the replay did not finish.
typedef int (*SuperFxPresentBegin)(uint64_t user, SuperFx *live, uint8_t *ram_copy);
typedef void (*SuperFxPresentComplete)(uint64_t user, SuperFxPresentation *record);

struct SuperFxPcHookEntry {
  uint32_t address;  // 24 bits
  SuperFxPcHook callback;
  uint64_t user;
};

struct SuperFxPixelCache {
  uint16_t position;  // (y << 5) + (x >> 3), 0xFFFF when empty
  uint8_t mask;       // bit p set: pixel p holds a colour
  uint8_t colour[8];  // indexed by p = 7 - (x & 7)
};

struct SuperFxTraceEntry {
  uint64_t sequence;
  uint32_t sfr_pc;  // (SFR << 16) | R15 before the step
  uint8_t pbr;
  uint8_t opcode;
};

struct SuperFxJob {
  uint64_t start;  // master clock at GO
  uint64_t stop;   // master clock at STOP, 0 while the job runs
  uint32_t pc24;   // (PBR << 16) | start address
};

// The instruction cache: 512 bytes in lines of 16.
constexpr int kSfxCacheLines = 32;

// Plain data: records are copied with memcpy (replays) and cleared with memset (reset).
struct SuperFx {
  uint8_t *rom;
  uint32_t rom_size, rom_mask;
  uint8_t *ram;
  uint32_t ram_size, ram_mask;

  uint16_t r[16];
  uint8_t r_written[16];
  uint16_t sfr;
  uint8_t pbr, rombr, rambr;
  uint16_t cbr;
  uint8_t scbr, scmr, colr, por, bramr, vcr, cfgr, clsr;
  uint8_t pipeline;
  uint16_t last_ram_address;
  uint8_t src, dst;
  uint32_t rom_countdown;
  uint8_t rom_byte;
  uint32_t ram_countdown;
  uint16_t ram_address;
  uint8_t ram_byte;
  uint8_t cache[512];
  SuperFxPixelCache primary, secondary;
  uint64_t clock;
  int64_t budget;
  uint8_t irq_latch;

  uint64_t sequence;
  SuperFxTraceEntry trace[256];
  uint32_t current_address;  // 0xFFFFFFFF when stopped

  SuperFxPcHookEntry *hooks;
  uint16_t hook_count, hook_capacity;
  uint8_t redirect_requested;
  uint16_t redirect_address;

  // Enhancements.
  uint32_t enhancement_mode;  // 0 off, 1 widescreen replay, 2 presentation replay
  uint8_t *pic_a, *pic_b, *pic_c, *pic_d;
  SuperFx *replay_copy;
  uint8_t *ram_snapshot;
  uint16_t width, extra;
  uint8_t height;
  uint8_t armed, render_pending, replay, frame_ready, render_result;
  uint8_t zero_word_count;
  uint16_t zero_words[8];
  uint16_t left_value, right_value;
  uint16_t trigger_address, left_offset, right_offset;
  uint8_t trigger_bank;
  SuperFxPresentation *presentation;

  // Lines 0 to kSfxCacheLines - 1 of the cache: nonzero when the line holds
  // its bytes. The entries past them stay 0, so that any 16-bit offset from
  // CBR indexes a line that is valid only inside the cache.
  uint8_t line_valid[4096];
};

struct SuperFxPresentation {
  SuperFx copy;
  uint8_t *ram_copy;
  uint8_t trigger_bank;
  uint16_t trigger_address;
  uint8_t armed, run_requested;
  SuperFxPresentBegin begin;
  SuperFxPresentComplete complete;
  uint64_t user;
};

// Lifecycle and time.
SuperFx *superfx_create(uint8_t *rom, uint32_t rom_size, uint8_t *ram, uint32_t ram_size);
void superfx_destroy(SuperFx *sfx);
void superfx_reset(SuperFx *sfx);
// Runs the steps the budget holds (more than 5 clocks).
void superfx_catch_up(SuperFx *sfx);
// Brings the GSU up to `master_clock` (a clock behind its own starts it
// again from there with nothing owed). Inline: it runs after every main-CPU
// step and most often finds nothing owed.
inline void superfx_sync(SuperFx *sfx, uint64_t master_clock) {
  if (!sfx) return;
  if (master_clock < sfx->clock) {
    sfx->clock = master_clock;
    sfx->budget = 0;
    return;
  }
  sfx->budget += (int64_t)(master_clock - sfx->clock);
  sfx->clock = master_clock;
  if (sfx->budget > 5) superfx_catch_up(sfx);
}
int superfx_is_running(const SuperFx *sfx);
void superfx_saveload(SuperFx *sfx, SaveLoadStream *ss);
// The IRQ latch set by STOP (cleared by a main-CPU read of $3031).
int superfx_irq_pending(const SuperFx *sfx);

// Main-CPU side.
uint8_t superfx_cpu_read_io(SuperFx *sfx, uint16_t address);
void superfx_cpu_write_io(SuperFx *sfx, uint16_t address, uint8_t value);
uint8_t superfx_cpu_read_rom(SuperFx *sfx, uint32_t offset, uint8_t unused);
uint8_t superfx_cpu_read_ram(SuperFx *sfx, uint32_t offset, uint8_t open_bus);
void superfx_cpu_write_ram(SuperFx *sfx, uint32_t offset, uint8_t value);
// The bytes superfx_cpu_read_rom / superfx_cpu_read_ram answer at `offset`,
// or null while the GSU holds that bus (those reads then answer otherwise).
const uint8_t *superfx_cpu_rom_ptr(const SuperFx *sfx, uint32_t offset);
const uint8_t *superfx_cpu_ram_ptr(const SuperFx *sfx, uint32_t offset);

// Debugging and patching.
int superfx_set_pc_hook(SuperFx *sfx, uint32_t address, SuperFxPcHook callback, uint64_t user);
void superfx_clear_pc_hooks(SuperFx *sfx);
void superfx_hook_redirect(SuperFx *sfx, uint16_t address);
uint16_t superfx_reg(const SuperFx *sfx, int n);
void superfx_set_reg(SuperFx *sfx, int n, uint16_t value);
uint8_t superfx_ram_peek(const SuperFx *sfx, uint16_t address);

// Process-wide job log: copies the newest min(jobs, 4096, max) entries, oldest first.
int superfx_job_log(SuperFxJob *out, int max);
// Empties the job log, as a fresh process starts it.
void superfx_job_log_reset();

// Enhancements.
void superfx_set_enhancement_mode(SuperFx *sfx, uint32_t mode);
uint32_t superfx_get_enhancement_mode(const SuperFx *sfx);
void superfx_set_widescreen(SuperFx *sfx, uint32_t extra, uint8_t bank, uint16_t address, uint16_t left_offset,
                            uint16_t right_offset, uint32_t height);
void superfx_set_widescreen_replay_zero_words(SuperFx *sfx, const uint16_t *offsets, uint32_t count);
void superfx_latch_widescreen_frame(SuperFx *sfx);
int superfx_get_widescreen_frame(SuperFx *sfx, const uint8_t **colours_out, const uint8_t **coverage_out,
                                 uint32_t *width_out, uint32_t *height_out);
int superfx_set_presentation_replay(SuperFx *sfx, uint8_t bank, uint16_t address, SuperFxPresentBegin begin,
                                    SuperFxPresentComplete complete, uint64_t user);
// Runs a copy of a mode-2 coprocessor to the end of its job on `ram`.
int superfx_replay_snapshot(SuperFx *sfx, uint8_t *ram, SuperFx *out);
// Frees what a record copy owns (never the live record's arrays).
void superfx_release_copy(SuperFx *copy);
