// The runtime's interface to the title and the host: the title's table of
// frame hooks and its registration, the machine start over the runtime's
// work RAM, the frame runner with its APU frame timeline, reset, the pad
// forwarders and the speculative-frame flag of run-ahead.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct Snes;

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

// APU cycles of one guest frame and master cycles of one guest frame.
constexpr uint64_t kRtlApuCyclesPerFrame = 17088;
constexpr uint64_t kRtlMasterPerFrame = 357368;

// The frame timeline of the APU (all unsigned 64-bit).
struct RtlApuFrameClock {
  uint64_t frame_start;  // master clock when the frame began
  uint64_t base;         // APU target of the previous frame
  uint64_t target;       // APU cycle this frame must reach
  uint64_t periods;      // target - base (extended timing)
};

// The capture identity that the machine start computed for the loaded ROM.
struct RtlRomIdentity {
  char rom_sha256[65];  // 64 lower-case hex digits
  const char *module_id;
  const char *program_digest;
  const char *build_digest;
  const char *mapper;
  bool valid;
};

extern "C" {

// ---- registration and machine start ----

// The registered table (null before RtlRegisterGame).
extern const GameInfo *g_rtl_game_info;

// Registers the title's table (stored in g_rtl_game_info), sets the tier-2
// capture default and initialises MSU-1.
void RtlRegisterGame(const GameInfo *info);
// The registered title, or "unknown".
const char *rtl_game_title(void);
// Writes the tier-2 capture's default manifest for the registered title.
void rtl_write_tier2_coverage_manifest(void);
// The machine's master-clock charge hook: adds the cycles to g_cpu's clock
// and brings the machine there.
void rtl_snes_charge_master_cycles(Snes *snes, uint64_t cycles);
// Creates the machine over g_ram, installs the runtime's hooks, loads and
// identifies the ROM and resets. Null when the ROM cannot be loaded. With
// size 0 the cartridge gets a zeroed 2048-byte SRAM and no ROM.
Snes *SnesInit(const uint8_t *data, size_t size);
// A SHA-256 the caller already has of the image that starts `image_offset`
// bytes into the data given to SnesInit (after a copier header, say).
struct RtlKnownRomDigest {
  uint8_t sha256[32];
  size_t image_offset;
};
// SnesInit that takes the identity's digest from `known` when the cartridge
// maps the image it describes (the same start, so the same bytes); any other
// image, or a null `known`, is hashed as SnesInit does.
Snes *SnesInitWithDigest(const uint8_t *data, size_t size, const RtlKnownRomDigest *known);
// The identity computed by the last successful SnesInit with a ROM.
const RtlRomIdentity *rtl_rom_identity(void);

// ---- frame runner ----

// Guest frames run since the last reset.
extern int32_t snes_frame_counter;
extern RtlApuFrameClock g_apu_frame_clock;
extern uint64_t g_apu_frame_start_master;
extern bool g_apu_frame_time_valid;
extern bool g_extended_frame_timing;
extern bool g_rtl_speculative_frame;

// Runs one guest frame. Input word: bits 0-11 pad 1, 12-23 pad 2 (B, Y,
// Select, Start, Up, Down, Left, Right, A, X, L, R). Returns 0.
int RtlRunFrame(uint32_t input);
// An SPC player object made at start-up by the title descriptor's
// create_spc_player hook: a table of operations, the third of which, called
// with the object, resets it. The host keeps the object it made here (null:
// none, as in this title); RtlReset resets it with the rest of the audio.
struct DesktopSpcPlayer {
  void (**vtable)(DesktopSpcPlayer *self);
};
extern DesktopSpcPlayer *g_spc_player;

// Power-on reset of the machine and the runtime's pacing and audio state;
// flags bit 0 keeps SRAM.
void RtlReset(int flags);
// The pacing part of a reset (no generation bump).
void rtl_reset_host_pacing(void);

void RtlSetPadState(int pad, uint16_t buttons);
uint16_t RtlGetPadState(int pad);
void RtlSetPadConnected(int pad, bool flag);
bool RtlGetPadConnected(int pad);
void RtlSetMultitap(int port, bool flag);
bool RtlGetMultitap(int port);
int RtlPlayerCount(void);

void RtlSetSpeculativeFrame(bool flag);
bool RtlSpeculativeFrame(void);

void RtlEnableExtendedFrameTiming(void);
// Closes the trace files and forgets every switch read once per process
// (the VORNAK_*_TRACE_FILE, VORNAK_DSPOUT, VORNAK_PHASE_MS and VORNAK_FPS
// variables, SNES_MULTITAP) and the extended frame timing a title turned
// on, as at process start (tests).
void RtlResetOnceReadSwitches(void);
bool rtl_apu_extended_frame_timing(void);
// periods / 17088 with extended timing and a non-zero period, else 1.0.
double RtlLastFramePeriods(void);

bool rtl_apu_frame_timeline_active(void);
void rtl_apu_snapshot_pacing(uint64_t *frame_start, bool *valid);
void rtl_apu_restore_pacing(uint64_t frame_start, bool valid);

// Bumped by every reset and every loaded snapshot.
uint64_t RtlStateGeneration(void);
// The snapshot loader's side: put the generation to a value (a rollback
// restores the value it had before its load) or bump it.
void rtl_state_generation_set(uint64_t value);
void rtl_state_generation_bump(void);

// Frame-boundary APU sync timing (VORNAK_PHASE_MS): total ns and count.
void rtl_apu_perf_snapshot(uint64_t *out_ns, uint64_t *out_count);
void RtlNetplayAudioReset(void);

}  // extern "C"
