// Game registration, the machine start, the frame runner with its APU frame
// timeline, reset, the pad forwarders and the frame traces.
#include "runtime/common_rtl.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/apu_lock.h"
#include "host/audio_trace.h"
#include "host/host_services.h"
#include "host/ppu_dma_trace.h"
#include "host/sha256.h"
#include "mods/mod_audio.h"
#include "mods/mod_runtime.h"
#include "platform/platform.h"
#include "ppu/ppu.h"
#include "runtime/audio_render.h"
#include "runtime/common_cpu_inf.h"
#include "runtime/cpu_state.h"
#include "runtime/program_module.h"
#include "runtime/recomp_hw.h"
#include "runtime/register_router.h"
#include "runtime/tier2_capture.h"
#include "runtime/tier2_coverage.h"
#include "runtime/write_log.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/dsp.h"
#include "snes/joypad.h"
#include "snes/msu1.h"
#include "snes/snes.h"

// Null until a title registers; the frame runner, machine start and reset each test it before
// using a callback.
const GameInfo *g_rtl_game_info = nullptr;
int32_t snes_frame_counter = 0;
// While set, RtlRunFrame skips the frame-boundary APU sync and the mod tick.
bool g_rtl_speculative_frame = false;
DesktopSpcPlayer *g_spc_player = nullptr;
// The frame timeline itself (g_apu_frame_clock and its flags) is defined
// beside the router, which schedules APU port writes on it.

namespace {

// Goes up on each RtlReset and on request, so a holder of derived state can compare values to see
// that the machine was replaced.
uint64_t s_state_generation;
uint64_t s_perf_ns;
uint64_t s_perf_count;
RtlRomIdentity s_identity;
bool s_manifest_atexit_done;
bool s_multitap_applied;

// Switches read once: -1 not yet tested, 0 off, 1 on.
int s_phase_ms = -1;
int s_fps = -1;
int s_fps_count;
time_t s_fps_second;
bool s_fps_second_valid;

// Byte-diff traces of memory contents, one JSON line per changed byte.
struct ByteTrace {
  const char *env;
  int state;  // -1 not yet tested, 0 off, 1 on
  FILE *fp;
  uint32_t frames;
  // Until this is set, every byte is written out once with an old value of 0x00, giving the trace
  // a full starting image.
  bool primed;
  // Sized for the largest area traced, the 64 KiB of APU RAM; a larger size passed to
  // byte_trace_frame would run past it.
  uint8_t prev[0x10000];
};
ByteTrace s_wram_trace{"VORNAK_WRAM_TRACE_FILE", -1, nullptr, 0, false, {}};
ByteTrace s_apuram_trace{"VORNAK_APURAM_TRACE_FILE", -1, nullptr, 0, false, {}};
ByteTrace s_dspreg_trace{"VORNAK_DSPREG_TRACE_FILE", -1, nullptr, 0, false, {}};

int s_dspout_state = -1;
FILE *s_dspout_fp;

// The APU's cycle count when the frame began.
uint64_t s_apu_cycles_at_frame_start;

// A sound chip that no port write has tied to guest time (a program that
// never writes the ports) is driven only by the catch-ups, which drop what
// is owed beyond their cap; the frame boundary tops it up to one frame of
// APU time (`periods` frames' worth with extended timing) per guest frame.
void run_untied_apu_frame(Snes *snes, uint64_t periods) {
  Apu *apu = snes->apu;
  // An anchored chip is already brought to the frame's target by apu_runToGuestCycle, so a top-up
  // would run it too far.
  if (apu->anchored) return;
  // Pending catch-up must be settled before the cycle count is read, or the same time would be run
  // twice.
  snes_settleApu(snes);
  const uint64_t due = s_apu_cycles_at_frame_start + periods;
  // The test also protects the unsigned subtraction, which would wrap if the chip were already
  // past the due point.
  if (apu->apuCycles < due) apu_runCycles(apu, due - apu->apuCycles);
}
bool s_dspout_primed;
// A running ring position, not an array index; it is masked only when a frame is read.
uint32_t s_dspout_index;

constexpr int kApuFrameBudget = 0x100000;

bool env_set(const char *name) {
  // A variable set to nothing counts as unset.
  const char *v = getenv(name);
  return v && *v;
}

// Opens the trace's file on first use; false when the trace is off.
bool trace_open(int *state, FILE **fp, const char *env, const char *mode) {
  // The answer is stored whether or not the file opens, so a bad path is tried once and not on
  // each frame.
  if (*state < 0) {
    const char *path = getenv(env);
    *state = 0;
    if (path && *path) {
      *fp = fopen(path, mode);
      *state = *fp ? 1 : 0;
    }
  }
  return *state == 1;
}

void byte_trace_frame(ByteTrace *t, const uint8_t *data, uint32_t size) {
  // Data is tested first, so the file is not opened while the machine has no such memory.
  if (!data || !trace_open(&t->state, &t->fp, t->env, "a")) return;
  t->frames++;
  for (uint32_t i = 0; i < size; i++) {
    const uint8_t v = data[i];
    if (!t->primed) {
      fprintf(t->fp, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n", t->frames, i, v);
    } else if (t->prev[i] != v) {
      fprintf(t->fp, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", t->frames, i,
              t->prev[i], v);
    }
    t->prev[i] = v;
  }
  t->primed = true;
  // Flushing every 30 frames limits what a crash can lose without paying for a flush on each
  // frame.
  if (t->frames % 30 == 0) fflush(t->fp);
}

void dspout_frame(Dsp *dsp) {
  if (!dsp || !trace_open(&s_dspout_state, &s_dspout_fp, "VORNAK_DSPOUT", "wb")) return;
  const uint32_t write = dsp->ringWrite;
  // The first call only notes the position, so the output starts with sound made after the trace
  // was switched on.
  if (!s_dspout_primed) {
    s_dspout_primed = true;
    s_dspout_index = write;
    return;
  }
  // Unsigned subtraction survives the counter's wrap: from 0xFFFFFFF0 to 0x10 gives 0x20 frames.
  uint32_t n = write - s_dspout_index;
  if (n > kDspRingFrames) {  // older frames were overwritten already
    s_dspout_index = write - kDspRingFrames;
    n = kDspRingFrames;
  }
  for (uint32_t i = 0; i < n; i++) {
    // The mask works only while kDspRingFrames is a power of two.
    const DspFrame &f = dsp->ring[(s_dspout_index + i) & (kDspRingFrames - 1)];
    // Writes raw stereo samples, left then right, low byte first, whatever the host's byte order.
    const uint8_t b[4] = {(uint8_t)f.left, (uint8_t)((uint16_t)f.left >> 8), (uint8_t)f.right,
                          (uint8_t)((uint16_t)f.right >> 8)};
    fwrite(b, 1, 4, s_dspout_fp);
  }
  s_dspout_index = write;
}

void byte_trace_forget(ByteTrace *t) {
  if (t->fp) fclose(t->fp);
  t->fp = nullptr;
  // The environment is read again at the next frame. The old bytes in prev need no clearing,
  // because primed is false and they are not compared.
  t->state = -1;
  t->frames = 0;
  t->primed = false;
}

void run_traces(void) {
  // Only the first 8 KiB of work RAM is traced.
  byte_trace_frame(&s_wram_trace, g_ram, 0x2000);
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  byte_trace_frame(&s_apuram_trace, apu ? apu->ram : nullptr, 0x10000);
  byte_trace_frame(&s_dspreg_trace, apu && apu->dsp ? apu->dsp->regs : nullptr, 128);
  dspout_frame(apu ? apu->dsp : nullptr);
}

// Clears both directions of a pad when its opposite buttons are held together.
uint16_t clean_pad(uint16_t w) {
  // Other buttons survive: 0x70 becomes 0x40.
  if ((w & 0x30) == 0x30) w &= (uint16_t)~0x30;  // Up + Down
  if ((w & 0xC0) == 0xC0) w &= (uint16_t)~0xC0;  // Left + Right
  return w;
}

void apply_multitap_env(void) {
  if (s_multitap_applied) return;
  // Marked before the value is looked at, so an unknown setting is reported once and not on every
  // frame.
  s_multitap_applied = true;
  const char *v = getenv("SNES_MULTITAP");
  // Unset leaves the ports as the program configured them, while "off" actively disconnects both
  // taps.
  if (!v || !*v) return;
  int p1, p2;
  if (!strcmp(v, "off") || !strcmp(v, "none") || !strcmp(v, "0")) {
    p1 = 0, p2 = 0;
  } else if (!strcmp(v, "port1") || !strcmp(v, "1")) {
    p1 = 1, p2 = 0;
  } else if (!strcmp(v, "port2") || !strcmp(v, "2")) {
    p1 = 0, p2 = 1;
  } else if (!strcmp(v, "both") || !strcmp(v, "8")) {
    p1 = 1, p2 = 1;
  } else {
    fprintf(stderr, "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) \xE2\x80\x94 ignoring\n",
            v);
    return;
  }
  joypad_set_multitap(0, p1 != 0);
  joypad_set_multitap(1, p2 != 0);
  // Prints the values read back from the joypad module, not the ones requested.
  fprintf(stderr, "vornak: multitap port1=%d port2=%d (%d seats)\n", (int)joypad_get_multitap(0),
          (int)joypad_get_multitap(1), joypad_player_count());
}

// Runs the title's frame inside the watchdog. The jump point lives in this
// frame only, so nothing with a destructor is alive across setjmp.
void run_title_frame(void (*run_frame)(void)) {
  WatchdogFrameStart();
  // A longjmp to g_watchdog_jmp comes back here with a nonzero value, which skips the rest of the
  // title's frame. WatchdogFrameEnd runs on both paths.
  if (setjmp(g_watchdog_jmp) == 0) {
    if (run_frame) run_frame();
  }
  WatchdogFrameEnd();
}

void wram_write_log_adapter(uint32_t adr, uint8_t val, const char *source, uint8_t prev) {
  (void)prev;
  wlog_addr_note_direct(adr, val, source);
}

// The identity of the loaded cartridge; its ROM digest comes from `known`
// when that describes the image the cartridge took from `size` bytes.
void set_identity(const Cart *cart, size_t size, const RtlKnownRomDigest *known) {
  uint8_t digest[32];
  // A known digest is used only if the bytes after its offset are exactly as many as the cartridge
  // kept. For example, size 0x80200 with offset 0x200 fits a length of 0x80000. The first test
  // keeps the subtraction from wrapping.
  if (known && known->image_offset <= size && size - known->image_offset == cart->rom_file_length)
    memcpy(digest, known->sha256, sizeof digest);
  else
    sha256_compute(cart->rom, cart->rom_file_length, digest);
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; i++) {
    // The high half of each byte comes first, giving 64 lowercase digits and a terminator at index
    // 64.
    s_identity.rom_sha256[i * 2] = kHex[digest[i] >> 4];
    s_identity.rom_sha256[i * 2 + 1] = kHex[digest[i] & 15];
  }
  s_identity.rom_sha256[64] = 0;
  // With no module selected the linked one named "main" describes the program; if that is absent
  // too, the strings fall back to fixed values.
  const ProgramModule *module = snes_program_module_active();
  if (!module) module = snes_program_module_find("main");
  s_identity.mapper = cart_type_name(cart->type);
  if (module) {
    s_identity.module_id = module->id ? module->id : "";
    s_identity.program_digest = module->program_digest ? module->program_digest : "";
    s_identity.build_digest = module->build_digest ? module->build_digest : "";
  } else {
    s_identity.module_id = "main";
    s_identity.program_digest = "";
    s_identity.build_digest = "";
  }
  s_identity.valid = true;
  // Runs once all identity fields are filled, because the capture receives them as they stand
  // here.
  tier2_capture_set_identity(s_identity.rom_sha256, s_identity.module_id, s_identity.program_digest,
                               s_identity.mapper);
  tier2_capture_set_build_digest(s_identity.build_digest);
}

// Gives atexit a plain function of its own to call.
void manifest_at_exit(void) { rtl_write_tier2_coverage_manifest(); }

// Translated code runs only over the bytes it was translated from: the
// program module's rows whose bytes this ROM does not hold run interpreted.
void check_translated_code() {
  const ProgramModule *module = snes_program_module_active();
  if (!module) module = snes_program_module_find("main");
  // The result counts rows left out; those addresses then have no translated function and the
  // interpreter runs them.
  const uint32_t left_out = snes_program_module_check_rom(module);
  if (left_out)
    fprintf(stderr,
            "[program-module] %u of %u translated routines were made from other ROM bytes and run "
            "in the interpreter; to translate them from this ROM run vornak/vornak_cli.py generate "
            "--rom <this ROM> and rebuild (see README)\n",
            left_out, module->dispatch_count);
}

}  // namespace

extern "C" {

// ------------------------------------------------------------ registration

void RtlRegisterGame(const GameInfo *info) {
  // Register before SnesInit, which reads this pointer for on_rom_loaded. Null is accepted and
  // turns the capture default off.
  g_rtl_game_info = info;
  tier2_capture_set_default_enabled(info != nullptr && info->tier2_capture_default != 0);
  msu1_init();
}

const char *rtl_game_title(void) {
  return g_rtl_game_info && g_rtl_game_info->title ? g_rtl_game_info->title : "unknown";
}

void rtl_write_tier2_coverage_manifest(void) {
  Tier2CoverageWriteDefaultManifest(rtl_game_title());
}

void rtl_snes_charge_master_cycles(Snes *snes, uint64_t cycles) {
  // The CPU's clock moves first and the machine is then brought up to it, so the two agree after
  // the charge. Without a machine only the CPU's clock moves.
  g_cpu.master_clock += cycles;
  if (snes) snes_sync_master_clock(snes, g_cpu.master_clock);
}

// Points at one shared record that the next machine start overwrites; its valid field stays false
// until an image has loaded.
const RtlRomIdentity *rtl_rom_identity(void) { return &s_identity; }

Snes *SnesInit(const uint8_t *data, size_t size) { return SnesInitWithDigest(data, size, nullptr); }

Snes *SnesInitWithDigest(const uint8_t *data, size_t size, const RtlKnownRomDigest *known) {
  Snes *snes = snes_init(g_ram);
  // The globals are set before the image loads because the callbacks and reset code below work
  // through them.
  g_snes = snes;
  snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
  snes_set_wram_write_log_hook(wram_write_log_adapter);
  // Must come before the reset and pacing calls, which read the clock held in g_cpu.
  cpu_state_init(&g_cpu, g_ram);
  cart_set_master_clock_source(snes->cart, &g_cpu.bus_time);
  g_snes_cpu = snes->cpu;
  g_dma = snes->dma;
  g_ppu = snes->ppu;
  const GameInfo *gi = g_rtl_game_info;
  // g_rom follows the machine just made: its image once that is in place,
  // none while it has no image or refused one. A ROM pointer of an earlier
  // machine (which its owner may already have freed) is never left behind,
  // nor the identity of the image that machine ran.
  g_rom = nullptr;
  s_identity = RtlRomIdentity{};
  if (size != 0) {
    // A refused image ends the start here, with g_rom null and the identity still cleared.
    if (!snes_loadRom(snes, data, size)) return nullptr;
    g_rom = snes->cart->rom;
    tier2_capture_set_entry_probe(cpu_dispatch_entry_reason);
    tier2_capture_set_checkpoint_hook(rtl_write_tier2_coverage_manifest);
    // A process may start several machines, but the exit handler must be registered only once or
    // the manifest would be written repeatedly.
    if (!s_manifest_atexit_done) {
      s_manifest_atexit_done = true;
      atexit(manifest_at_exit);
    }
    // Coverage collected for an earlier machine is dropped before the new identity is set.
    Tier2CoverageReset();
    set_identity(snes->cart, size, known);
    // Settled before anything can run, so that no routine made from other bytes is dispatched.
    check_translated_code();
    // The title's hook sees the loaded image, but before the machine has been reset.
    if (gi && gi->on_rom_loaded) gi->on_rom_loaded();
    snes_reset(snes, true);
    rtl_reset_host_pacing();
    // The reset may have left the machine's clock elsewhere; copying the CPU's value makes later
    // syncs start with no difference.
    snes->master_clock = g_cpu.master_clock;
    SnesEnterNativeMode();
  } else {
    Cart *cart = snes->cart;
    // Without an image the cartridge gets 2 KiB of zeroed save RAM, and only the PPU and DMA are
    // reset.
    free(cart->sram);
    cart->sram = static_cast<uint8_t *>(calloc(2048, 1));
    cart->sram_size = 2048;
    if (gi && gi->on_rom_loaded) gi->on_rom_loaded();
    ppu_reset(snes->ppu);
    dma_reset(snes->dma);
  }
  // Read last, since the branches above may replace the buffer. A failed allocation yields a size
  // of 0.
  g_sram = snes->cart->sram;
  g_sram_size = snes->cart->sram ? snes->cart->sram_size : 0;
  return snes;
}

// ------------------------------------------------------------ frame runner

int RtlRunFrame(uint32_t input) {
  // Bits 0-11 are the first pad and bits 12-23 the second: 0x001010 gives 0x010 and 0x001.
  uint16_t p1 = clean_pad((uint16_t)(input & 0xFFF));
  uint16_t p2 = clean_pad((uint16_t)((input >> 12) & 0xFFF));
  // Applied before the pads are stored, so the seat layout is settled for the first frame.
  apply_multitap_env();
  if (g_snes) {
    g_snes->pad1_state = p1;
    g_snes->pad2_state = p2;
  }
  joypad_set_pad(0, p1);
  joypad_set_pad(1, p2);

  g_apu_frame_time_valid = true;
  // The frame begins at the current master clock, and its APU base is the previous frame's target.
  // Time left over between frames is thus neither lost nor counted twice.
  g_apu_frame_clock.frame_start = g_apu_frame_start_master = g_cpu.master_clock;
  g_apu_frame_clock.base = g_apu_frame_clock.target;
  s_apu_cycles_at_frame_start = g_snes && g_snes->apu ? g_snes->apu->apuCycles : 0;

  run_title_frame(g_rtl_game_info ? g_rtl_game_info->run_frame : nullptr);

  // Dumps and the DMA snapshot use the number of the frame just run, so they must come before the
  // counter goes up.
  if (g_framedump_callback) g_framedump_callback(snes_frame_counter, g_ram);
  ppudma_frame_snapshot((uint32_t)snes_frame_counter);
  run_traces();

  snes_frame_counter++;
  Tier2CoverageTick();

  // A speculative frame leaves the APU target, the mod tick and the timing totals alone, although
  // the frame counter above has already moved.
  if (!g_rtl_speculative_frame) {
    if (s_phase_ms < 0) s_phase_ms = env_set("VORNAK_PHASE_MS") ? 1 : 0;
    // Taken before the lock, so the measured time includes waiting for the audio thread.
    const uint64_t t0 = s_phase_ms ? vornak_host_now_ns() : 0;
    // The audio thread reads the same sample ring, so the lock is held while the APU adds to it.
    RtlApuLock();
    audio_trace_set_producer(1);
    Apu *apu = g_snes ? g_snes->apu : nullptr;
    const uint32_t produced = apu && apu->dsp ? apu->dsp->ringWrite : 0;
    RtlApuFrameClock &fc = g_apu_frame_clock;
    if (g_extended_frame_timing) {
      const uint64_t mc = g_cpu.master_clock;
      // A clock that has gone backwards counts as no elapsed time instead of wrapping to a huge
      // value.
      const uint64_t elapsed = mc >= fc.frame_start ? mc - fc.frame_start : 0;
      // Scales master cycles to APU cycles, multiplying first to keep the fraction. A title frame
      // lasting two master frames moves the target by two APU frames.
      uint64_t target = fc.base + elapsed * kRtlApuCyclesPerFrame / kRtlMasterPerFrame;
      // A short frame still earns one full APU frame, so sound output does not run dry.
      if (target < fc.base + kRtlApuCyclesPerFrame) target = fc.base + kRtlApuCyclesPerFrame;
      fc.target = target;
      // Holds APU cycles despite its name; RtlLastFramePeriods divides it into frames.
      fc.periods = target - fc.base;
    } else {
      // Derived from the counter, not accumulated: after the first frame it equals one frame's
      // cycles. The cast through uint32_t prevents sign extension once the counter turns negative.
      fc.target = (uint64_t)(uint32_t)snes_frame_counter * kRtlApuCyclesPerFrame;
    }
    const int ok = apu ? apu_runToGuestCycle(apu, fc.target, kApuFrameBudget) : 1;
    // Has an effect only for an unanchored chip, which the call above may leave short of a frame.
    if (apu) run_untied_apu_frame(g_snes, fc.target - fc.base);
    const uint32_t produced_now = apu && apu->dsp ? apu->dsp->ringWrite : 0;
    // The difference is cut to 32 bits before widening, so a wrapped ring counter still gives the
    // true number of frames.
    audio_trace_on_guest_sync(1, (uint64_t)(uint32_t)(produced_now - produced));
    audio_trace_set_producer(0);
    if (!ok) fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
    RtlApuUnlock();
    if (s_phase_ms) {
      s_perf_count++;
      s_perf_ns += vornak_host_now_ns() - t0;
    }
    // Called after the lock is released, so mod code does not hold up the audio thread.
    snes_mod_runtime_frame_tick_c();
  }

  // Setting this variable is enough even when it is empty, unlike VORNAK_PHASE_MS, which needs a
  // value.
  if (s_fps < 0) s_fps = getenv("VORNAK_FPS") ? 1 : 0;
  if (s_fps) {
    s_fps_count++;
    const time_t now = time(nullptr);
    // The flag keeps the very first frame from being reported as a finished second. The frame that
    // crosses into a new second is counted in the line printed then.
    if (s_fps_second_valid && now != s_fps_second) {
      fprintf(stderr, "[fps] %d fps (frame=%d)\n", s_fps_count, snes_frame_counter);
      s_fps_count = 0;
    }
    s_fps_second = now;
    s_fps_second_valid = true;
  }
  return 0;
}

void rtl_reset_host_pacing(void) {
  // Clock target and frame counter go to zero together, because the fixed-timing target is
  // computed from the counter.
  g_apu_frame_clock = RtlApuFrameClock{};
  snes_frame_counter = 0;
  g_apu_frame_clock.frame_start = g_apu_frame_start_master = g_cpu.master_clock;
  g_apu_last_sync_master = g_cpu.master_clock;
  // Stays false until the next RtlRunFrame opens a frame, so the timeline is not reported active
  // in between.
  g_apu_frame_time_valid = false;
  g_main_cpu_cycles_estimate = 0;
  g_apu_pace_cycles_estimate = 0;
  g_apu_last_sync_cycles = 0;
  snes_mod_audio_stop_all();
  snes_refresh_state_set(0, g_cpu.master_clock);
}

void RtlReset(int flags) {
  rtl_reset_host_pacing();
  // Bumped even without a machine, so every reset invalidates what was tied to the old state.
  s_state_generation++;
  if (g_snes) {
    snes_reset(g_snes, true);
    g_snes->master_clock = g_cpu.master_clock;
    SnesEnterNativeMode();
    ppu_reset(g_snes->ppu);
  }
  // The frame driver boots again from the reset vector: its resume point
  // and WAI/STP marks belong to the machine that was just reset.
  if (g_rtl_game_info && g_rtl_game_info->driver_reset) g_rtl_game_info->driver_reset();
  // Bit 0 of flags keeps the save RAM; without it the battery contents are cleared.
  if (!(flags & 1) && g_sram && g_sram_size) memset(g_sram, 0, g_sram_size);
  // The renderer reset does not lock by itself, and the audio thread may be in the middle of a
  // block.
  RtlApuLock();
  rtl_audio_render_reset();  // renderer back to priming
  if (DesktopSpcPlayer *p = g_spc_player)
    if (p->vtable && p->vtable[2]) p->vtable[2](p);
  RtlApuUnlock();
  // The title hears of the reset last, when machine, driver, save RAM and sound have all been
  // reset.
  if (g_rtl_game_info && g_rtl_game_info->on_reset) g_rtl_game_info->on_reset();
}

// ------------------------------------------------------------ pads

void RtlSetPadState(int pad, uint16_t buttons) {
  // Bits above the twelve pad buttons are dropped.
  const uint16_t w = clean_pad((uint16_t)(buttons & 0xFFF));
  joypad_set_pad(pad, w);
  if (g_snes) {
    // Only the first two pads have a copy in the machine; the joypad module receives every pad
    // number.
    if (pad == 0) g_snes->pad1_state = w;
    if (pad == 1) g_snes->pad2_state = w;
  }
}
uint16_t RtlGetPadState(int pad) { return joypad_get_pad(pad); }
void RtlSetPadConnected(int pad, bool flag) { joypad_set_connected(pad, flag); }
bool RtlGetPadConnected(int pad) { return joypad_get_connected(pad); }
void RtlSetMultitap(int port, bool flag) { joypad_set_multitap(port, flag); }
bool RtlGetMultitap(int port) { return joypad_get_multitap(port); }
int RtlPlayerCount(void) { return joypad_player_count(); }

// ------------------------------------------------------------ timing state

void RtlSetSpeculativeFrame(bool flag) { g_rtl_speculative_frame = flag; }
bool RtlSpeculativeFrame(void) { return g_rtl_speculative_frame; }

void RtlEnableExtendedFrameTiming(void) { g_extended_frame_timing = true; }

// Returns the once-read switches to their untested state, so the next frame reads the environment
// afresh. It also turns extended frame timing off, which must be enabled again if wanted.
void RtlResetOnceReadSwitches(void) {
  byte_trace_forget(&s_wram_trace);
  byte_trace_forget(&s_apuram_trace);
  byte_trace_forget(&s_dspreg_trace);
  if (s_dspout_fp) fclose(s_dspout_fp);
  s_dspout_fp = nullptr;
  s_dspout_state = -1;
  s_dspout_primed = false;
  s_dspout_index = 0;
  s_phase_ms = s_fps = -1;
  s_fps_count = 0;
  s_fps_second_valid = false;
  s_multitap_applied = false;
  g_extended_frame_timing = false;
}
bool rtl_apu_extended_frame_timing(void) { return g_extended_frame_timing; }
double RtlLastFramePeriods(void) {
  // Twice kRtlApuCyclesPerFrame gives 2.0. Fixed timing, or no extended frame run yet, gives 1.0.
  if (g_extended_frame_timing && g_apu_frame_clock.periods != 0)
    return (double)g_apu_frame_clock.periods / (double)kRtlApuCyclesPerFrame;
  return 1.0;
}

bool rtl_apu_frame_timeline_active(void) { return g_apu_frame_time_valid; }
void rtl_apu_snapshot_pacing(uint64_t *frame_start, bool *valid) {
  if (frame_start) *frame_start = g_apu_frame_clock.frame_start;
  if (valid) *valid = g_apu_frame_time_valid;
}
void rtl_apu_restore_pacing(uint64_t frame_start, bool valid) {
  // Both copies of the frame start must be set together, or code using one would measure from a
  // different moment than code using the other.
  g_apu_frame_clock.frame_start = frame_start;
  g_apu_frame_start_master = frame_start;
  g_apu_frame_time_valid = valid;
}

uint64_t RtlStateGeneration(void) { return s_state_generation; }
void rtl_state_generation_set(uint64_t value) { s_state_generation = value; }
void rtl_state_generation_bump(void) { s_state_generation++; }

void rtl_apu_perf_snapshot(uint64_t *out_ns, uint64_t *out_count) {
  // Totals since process start; no reset clears them, so callers should compare two snapshots.
  if (out_ns) *out_ns = s_perf_ns;
  if (out_count) *out_count = s_perf_count;
}

void RtlNetplayAudioReset(void) {}

}  // extern "C"
