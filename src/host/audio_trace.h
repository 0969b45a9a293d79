// The audio trace: an always-on recorder of the audio path. The APU, the
// S-DSP, the audio renderer and the host's audio callback call its hooks
// (under the APU lock); it counts samples produced, dropped and consumed,
// keeps rings of recent events, once-a-second snapshots and the last 65536
// output samples, and with VORNAK_AUDIO_STATS prints one statistics line per
// second. The hooks never change emulation and never allocate.
#pragma once
#include <cstdint>

// Indexes into the 46 statistics.
enum AudioTraceStat {
  kAtProduced, kAtProducedEmu, kAtProducedAudio,
  kAtDropped, kAtDropRuns, kAtDroppedAudible,
  kAtConsumed, kAtFastForwardDiscarded,
  kAtUnderflows, kAtPriming, kAtMissingFrames, kAtConsumeCalls,
  kAtRegWrites, kAtKeyOns,
  kAtOccupancy,  // low 32 bits: high-water mark; high 32 bits: last occupancy
  kAtEvents, kAtSnaps,
  kAtPaceCycles, kAtPaceCalls, kAtPaceLastFlag,
  kAtSyncFrameCycles, kAtSyncMidCycles,
  kAtCpuPortWrites, kAtSpcPortReads, kAtSpcPortReadsLogged, kAtSpcPortWrites, kAtCpuPortReadsLogged,
  kAtPortOverwrite0, kAtPortOverwrite1, kAtPortOverwrite2, kAtPortOverwrite3,
  kAtShadowMax, kAtShadowCount, kAtShadowSumSq,
  kAtFaithfulMax, kAtFaithfulCount, kAtFaithfulSumSq,
  kAtBrrMax, kAtBrrCount, kAtBrrSumSq,
  kAtBrrFirstFlag, kAtBrrFirstPacked, kAtBrrFirstExtra,
  kAtEchoMax, kAtEchoCount, kAtEchoSumSq,
  kAudioTraceStatCount
};
static_assert(kAudioTraceStatCount == 46, "46 statistics");

enum AudioTraceEventKind : uint8_t {
  kAtEvRegWrite = 1, kAtEvDropRun = 2, kAtEvConsume = 3, kAtEvCpuPortWrite = 4,
  kAtEvSpcPortRead = 5, kAtEvSpcPortWrite = 6, kAtEvCpuPortRead = 7, kAtEvCpuPortApply = 8,
};

struct AudioTraceEvent {
  uint64_t clock;   // sample clock when it happened
  uint32_t value;   // guest frame (ports), run length (drop run), occupancy (consume)
  uint8_t kind, index, byte, producer;
};

struct AudioTraceSnap {
  uint64_t wall_ms, produced, dropped, consumed;
  uint32_t occupancy;
};

constexpr uint32_t kAudioTraceEvents = 16384;
constexpr uint32_t kAudioTraceSnaps = 512;
constexpr uint32_t kAudioTracePcm = 65536;

extern "C" {
// ---- Recording hooks (called with the APU lock held) ----
// Producer tag attached to APU activity (0 none, 1 emulation side, 2 audio side).
void audio_trace_set_producer(int producer);
void audio_trace_on_guest_sync(int frame_boundary, uint64_t cycles);
void audio_trace_on_pace(int consumer_alive, uint64_t cycles_added);
void audio_trace_on_output_priming(uint32_t frames_available);
void audio_trace_on_output_underflow(uint32_t frames_available, uint32_t frames_missing);
void audio_trace_on_fast_forward_discard(uint32_t frames_dropped, uint32_t frames_kept);
void audio_trace_on_consume(uint32_t read_cursor_before, uint32_t frames_consumed, uint32_t frames_left);
void audio_trace_on_cpu_port_write(int port, uint8_t value);
void audio_trace_on_cpu_port_apply(int port, uint8_t value);
void audio_trace_on_cpu_port_read(int port, uint8_t value);
void audio_trace_on_spc_port_read(int port, uint8_t value);
void audio_trace_on_spc_port_write(int port, uint8_t value);
void audio_trace_on_reg_write(uint8_t reg, uint8_t value);
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t frames_buffered);
// Divergence hooks for comparison builds (not called by this program).
void audio_trace_on_shadow_div(int32_t left, int32_t right);
void audio_trace_on_faithful_div(int32_t value);
void audio_trace_on_echo_div(int32_t value);
void audio_trace_on_brr_compare(uint16_t address, uint8_t byte0, uint8_t byte1, int32_t expected,
                                int32_t actual, uint32_t extra0, uint32_t extra1);

// ---- Queries (each takes the APU lock while it copies) ----
void audio_trace_get_stats(uint64_t out[kAudioTraceStatCount]);
// Copies up to `count` events from index `first` (or the oldest kept when
// that is older); returns the number copied, *oldest the oldest kept index.
uint32_t audio_trace_copy_events(uint64_t first, uint32_t count, AudioTraceEvent *out, uint64_t *oldest);
uint32_t audio_trace_copy_snaps(uint64_t first, uint32_t count, AudioTraceSnap *out, uint64_t *oldest);
void audio_trace_sample_clocks(uint64_t *produced, uint64_t *consumed);
// The largest single consume seen, at least 534.
uint32_t audio_trace_consume_quantum(void);
// Monotonic milliseconds and nanoseconds of the system clock.
uint64_t audio_trace_wall_ms(void);
uint64_t audio_trace_wall_ns(void);
// Writes retained samples from `first` (count 0: all) as a 32040 Hz stereo
// 16-bit WAV file. Returns 0, or -1 with *first_out = *count_out = 0.
int audio_trace_dump_wav(const char *path, int64_t first, uint64_t count, uint64_t *first_out,
                         uint64_t *count_out);
// Empties every ring and counter and forgets VORNAK_AUDIO_STATS (read once
// per process, at the first sample), as at process start (tests).
void audio_trace_reset(void);
}
