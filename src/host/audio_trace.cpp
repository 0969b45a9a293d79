// The audio trace recorder: fixed rings indexed by masked counters, so the
// per-sample hook costs a few stores and, every 32nd sample, a clock read.
#include "host/audio_trace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "host/apu_lock.h"
#include "platform/platform.h"

// The guest frame counter of the runtime, referenced weakly: programs that
// run the APU without the runtime's frame loop log port events as frame 0.
extern "C" int32_t snes_frame_counter __attribute__((weak));

namespace {

// Some entries are more than statistics: kAtProduced is the sample clock, and kAtEvents and
// kAtSnaps are the write positions of their rings.
uint64_t s_stats[kAudioTraceStatCount];
// Ring sizes must be powers of two, because a slot is the running index masked with size - 1:
// event 16385 lands in slot 1.
AudioTraceEvent s_events[kAudioTraceEvents];
AudioTraceSnap s_snaps[kAudioTraceSnaps];
struct StereoSample {
  int16_t left, right;
};
StereoSample s_pcm[kAudioTracePcm];

uint8_t s_producer;
bool s_drop_open;
uint64_t s_drop_event;  // index of the open drop-run event
uint32_t s_hiwater, s_occupancy;
uint32_t s_largest_consume;
uint64_t s_last_snap_ms;
bool s_snapped;
// Set when a CPU value reaches a port and cleared when the SPC reads it.
bool s_port_pending[4];
uint8_t s_spc_last_read[4], s_spc_last_write[4], s_cpu_last_read[4];
bool s_spc_wrote_since_read[4];

// Statistics output: 0 not read yet, 1 off, 2 on.
int s_stats_state;
FILE *s_stats_out;

}  // namespace

// Takes no lock itself, so no hook or query may run at the same time.
void audio_trace_reset(void) {
  if (s_stats_out && s_stats_out != stderr) fclose(s_stats_out);
  s_stats_out = nullptr;
  s_stats_state = 0;
  memset(s_stats, 0, sizeof s_stats);
  memset(s_events, 0, sizeof s_events);
  memset(s_snaps, 0, sizeof s_snaps);
  memset(s_pcm, 0, sizeof s_pcm);
  s_producer = 0;
  s_drop_open = false;
  s_drop_event = 0;
  s_hiwater = s_occupancy = s_largest_consume = 0;
  s_last_snap_ms = 0;
  s_snapped = false;
  memset(s_port_pending, 0, sizeof s_port_pending);
  memset(s_spc_last_read, 0, sizeof s_spc_last_read);
  memset(s_spc_last_write, 0, sizeof s_spc_last_write);
  memset(s_cpu_last_read, 0, sizeof s_cpu_last_read);
  memset(s_spc_wrote_since_read, 0, sizeof s_spc_wrote_since_read);
}

namespace {

// Packs both figures into one statistic: a peak of 5000 with 1200 frames now buffered is stored as
// 1200 << 32 | 5000.
void NoteOccupancy(uint32_t occ) {
  s_occupancy = occ;
  if (occ > s_hiwater) s_hiwater = occ;
  s_stats[kAtOccupancy] = (uint64_t)s_hiwater | (uint64_t)s_occupancy << 32;
}

// Claims the next index and overwrites the oldest event once the ring is full. The stamp is the
// current sample clock, so it matches positions in the sample ring.
AudioTraceEvent &AddEvent(uint8_t kind, uint8_t index, uint8_t byte, uint32_t value) {
  uint64_t idx = s_stats[kAtEvents]++;
  AudioTraceEvent &e = s_events[idx & (kAudioTraceEvents - 1)];
  e.clock = s_stats[kAtProduced];
  e.value = value;
  e.kind = kind;
  e.index = index;
  e.byte = byte;
  e.producer = s_producer;
  return e;
}

void AddPortEvent(uint8_t kind, int port, uint8_t value) {
  // The address is tested, not the value: an unresolved weak symbol has a null address, and
  // reading it would crash.
  AddEvent(kind, (uint8_t)port, value, &snes_frame_counter ? (uint32_t)snes_frame_counter : 0);
}

void CloseDropRun() { s_drop_open = false; }

void OpenStatsOutput() {
  const char *v = getenv("VORNAK_AUDIO_STATS");
  // Set to off before anything can fail, so an unset variable or a file that cannot be opened is
  // not tried again at every snapshot.
  s_stats_state = 1;
  if (!v || !v[0] || strcmp(v, "0") == 0) return;
  if (strcmp(v, "1") == 0) {
    s_stats_out = stderr;
  } else {
    s_stats_out = fopen(v, "a");
    if (!s_stats_out) {
      fprintf(stderr, "[audio_trace] cannot open VORNAK_AUDIO_STATS file %s; statistics off\n", v);
      return;
    }
  }
  s_stats_state = 2;
  fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy "
        "hiwater prod_cpu prod_audio missing_frames priming\n",
        s_stats_out);
  fflush(s_stats_out);
}

// Records into the ring even when text output is off. The output is opened here on the first
// snapshot, which the very first sample triggers.
void TakeSnapshot(uint64_t now_ms) {
  AudioTraceSnap &sn = s_snaps[s_stats[kAtSnaps]++ & (kAudioTraceSnaps - 1)];
  sn.wall_ms = now_ms;
  sn.produced = s_stats[kAtProduced];
  sn.dropped = s_stats[kAtDropped];
  sn.consumed = s_stats[kAtConsumed];
  sn.occupancy = s_occupancy;
  if (s_stats_state == 0) OpenStatsOutput();
  if (s_stats_state != 2) return;
  const uint64_t *st = s_stats;
  // The fourteen values follow the column order of the header line written by OpenStatsOutput;
  // change both together.
  fprintf(s_stats_out, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
          (unsigned long long)now_ms, (unsigned long long)st[kAtProduced],
          (unsigned long long)st[kAtConsumed], (unsigned long long)st[kAtDropped],
          (unsigned long long)st[kAtDroppedAudible], (unsigned long long)st[kAtDropRuns],
          (unsigned long long)st[kAtUnderflows], (unsigned long long)st[kAtConsumeCalls], s_occupancy,
          s_hiwater, (unsigned long long)st[kAtProducedEmu], (unsigned long long)st[kAtProducedAudio],
          (unsigned long long)st[kAtMissingFrames], (unsigned long long)st[kAtPriming]);
  fflush(s_stats_out);
}

// Relies on the enum placing the maximum, count and sum of squares next to each other, in that
// order, from base. Fractions are cut off on each call, so a square of 0.5 adds nothing.
void AddDivergence(int base, double magnitude, double square) {
  uint64_t mag = (uint64_t)(magnitude < 0 ? -magnitude : magnitude);
  if (mag > s_stats[base]) s_stats[base] = mag;
  s_stats[base + 1]++;
  s_stats[base + 2] += (uint64_t)square;
}

// The destructor goes through RtlApuUnlock, so a query made as the outermost lock on a producer
// thread can wait in the throttle before it returns.
struct ApuLockGuard {
  ApuLockGuard() { RtlApuLock(); }
  ~ApuLockGuard() { RtlApuUnlock(); }
};

bool WriteAll(FILE *f, const void *p, size_t n) { return fwrite(p, 1, n, f) == n; }

// Shifting out single bytes gives little-endian output whatever the byte order of the machine.
void PutLe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
void PutLe16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

// Indexes are running counts, not slots. With 20000 events written into 16384 slots the oldest
// kept is 3616, so a request from 0 starts there. A start at or past the written count copies
// nothing.
template <typename T>
uint32_t CopyRing(const T *ring, uint32_t size, uint64_t written, uint64_t first, uint32_t count, T *out,
                  uint64_t *oldest) {
  uint64_t old = written > size ? written - size : 0;
  if (oldest) *oldest = old;
  uint64_t start = first > old ? first : old;
  uint32_t n = 0;
  for (uint64_t i = start; i < written && n < count; ++i) out[n++] = ring[i & (size - 1)];
  return n;
}

}  // namespace

extern "C" {

void audio_trace_set_producer(int producer) { s_producer = (uint8_t)producer; }

// Dropped samples also enter the sample ring and advance the clock, so the recording shows what
// was produced, not just what was buffered.
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t frames_buffered) {
  uint64_t clock = s_stats[kAtProduced];
  s_pcm[clock & (kAudioTracePcm - 1)] = {left, right};
  if (dropped) {
    s_stats[kAtDropped]++;
    // One channel outside -256..256 is enough to count the dropped sample as audible.
    if (left < -256 || left > 256 || right < -256 || right > 256) s_stats[kAtDroppedAudible]++;
    // Port events do not end a drop run, so its event may be overwritten while the run is still
    // open. A run at index 10 keeps its slot until event 16394 is written; the counter is then
    // 16395, the difference 16385, and a new event is started instead of changing a stranger's
    // value.
    if (s_drop_open && s_stats[kAtEvents] - s_drop_event <= kAudioTraceEvents) {
      s_events[s_drop_event & (kAudioTraceEvents - 1)].value++;
    } else {
      // Must be read before AddEvent, which advances the counter.
      s_drop_event = s_stats[kAtEvents];
      AddEvent(kAtEvDropRun, 0, 0, 1);
      s_stats[kAtDropRuns]++;
      s_drop_open = true;
    }
  } else {
    CloseDropRun();
  }
  // Advanced only after the drop event is logged, so that the event's clock equals the index of
  // this sample in the ring.
  s_stats[kAtProduced] = clock + 1;
  // Samples made under any other tag count only in the total, so the two shares need not add up to
  // it.
  if (s_producer == 1) s_stats[kAtProducedEmu]++;
  else if (s_producer == 2) s_stats[kAtProducedAudio]++;
  NoteOccupancy(frames_buffered);
  // The wall clock is read on every 32nd sample (about once a millisecond
  // of audio): a snapshot is due at most once a second.
  if (s_snapped && (clock & 31) != 0) return;
  uint64_t now = audio_trace_wall_ms();
  // The first sample always takes a snapshot; s_snapped tells that case apart from a last snapshot
  // time of 0.
  if (!s_snapped || now - s_last_snap_ms >= 1000) {
    s_snapped = true;
    s_last_snap_ms = now;
    TakeSnapshot(now);
  }
}

// The event carries the frames left, not the frames taken; those go into the total and into the
// maximum that audio_trace_consume_quantum reports.
void audio_trace_on_consume(uint32_t, uint32_t frames_consumed, uint32_t frames_left) {
  AddEvent(kAtEvConsume, 0, 0, frames_left);
  s_stats[kAtConsumed] += frames_consumed;
  s_stats[kAtConsumeCalls]++;
  if (frames_consumed > s_largest_consume) s_largest_consume = frames_consumed;
  NoteOccupancy(frames_left);
  CloseDropRun();
}

void audio_trace_on_reg_write(uint8_t reg, uint8_t value) {
  AddEvent(kAtEvRegWrite, reg, value, 0);
  s_stats[kAtRegWrites]++;
  // Register 0x4C is the S-DSP key-on register. This counts writes that start something, not
  // voices: a value of 0x03 adds one.
  if (reg == 0x4C && value) s_stats[kAtKeyOns]++;
  CloseDropRun();
}

void audio_trace_on_output_underflow(uint32_t frames_available, uint32_t frames_missing) {
  s_stats[kAtUnderflows]++;
  s_stats[kAtMissingFrames] += frames_missing;
  NoteOccupancy(frames_available);
}

void audio_trace_on_output_priming(uint32_t frames_available) {
  s_stats[kAtPriming]++;
  NoteOccupancy(frames_available);
}

void audio_trace_on_fast_forward_discard(uint32_t frames_dropped, uint32_t frames_kept) {
  s_stats[kAtFastForwardDiscarded] += frames_dropped;
  NoteOccupancy(frames_kept);
}

void audio_trace_on_pace(int consumer_alive, uint64_t cycles_added) {
  s_stats[kAtPaceCycles] += cycles_added;
  s_stats[kAtPaceCalls]++;
  // Holds the latest flag, unlike the two running sums before it.
  s_stats[kAtPaceLastFlag] = (uint64_t)consumer_alive;
}

void audio_trace_on_guest_sync(int frame_boundary, uint64_t cycles) {
  s_stats[frame_boundary ? kAtSyncFrameCycles : kAtSyncMidCycles] += cycles;
}

// Logs the write only. The pending mark is set in audio_trace_on_cpu_port_apply, which has its own
// event kind.
void audio_trace_on_cpu_port_write(int port, uint8_t value) {
  s_stats[kAtCpuPortWrites]++;
  AddPortEvent(kAtEvCpuPortWrite, port, value);
}

void audio_trace_on_cpu_port_apply(int port, uint8_t value) {
  port &= 3;
  // A mark that is still set means the SPC never read the previous value. Two applies to port 2
  // with no read between them raise kAtPortOverwrite2 by one; the four counters must stay
  // consecutive in the enum.
  if (s_port_pending[port]) s_stats[kAtPortOverwrite0 + port]++;
  s_port_pending[port] = true;
  AddPortEvent(kAtEvCpuPortApply, port, value);
}

void audio_trace_on_spc_port_read(int port, uint8_t value) {
  port &= 3;
  s_stats[kAtSpcPortReads]++;
  // Keeps polling loops from flooding the event ring: only the first read after an apply, or a
  // read that returns a different value, is logged. Ten polls of one unchanged value add ten to
  // kAtSpcPortReads but at most one event.
  bool log = s_port_pending[port] || value != s_spc_last_read[port];
  s_port_pending[port] = false;
  s_spc_last_read[port] = value;
  if (!log) return;
  s_stats[kAtSpcPortReadsLogged]++;
  AddPortEvent(kAtEvSpcPortRead, port, value);
}

void audio_trace_on_spc_port_write(int port, uint8_t value) {
  port &= 3;
  s_stats[kAtSpcPortWrites]++;
  // Marked even when the value is unchanged and not logged, so the next CPU read of this port is
  // still logged. As the last values start at 0, a first write of 0 leaves no event.
  s_spc_wrote_since_read[port] = true;
  if (value == s_spc_last_write[port]) return;
  s_spc_last_write[port] = value;
  AddPortEvent(kAtEvSpcPortWrite, port, value);
}

void audio_trace_on_cpu_port_read(int port, uint8_t value) {
  port &= 3;
  // Mirrors the SPC side: repeated reads of the same value are skipped unless the SPC has written
  // the port since the previous read.
  bool log = value != s_cpu_last_read[port] || s_spc_wrote_since_read[port];
  s_cpu_last_read[port] = value;
  s_spc_wrote_since_read[port] = false;
  if (!log) return;
  s_stats[kAtCpuPortReadsLogged]++;
  AddPortEvent(kAtEvCpuPortRead, port, value);
}

// Takes the larger magnitude of the two channels and the mean of their squares: -3 and 4 give a
// magnitude of 4 and a square of 12.5, of which 12 is added.
void audio_trace_on_shadow_div(int32_t left, int32_t right) {
  double l = left, r = right;
  AddDivergence(kAtShadowMax, (l < 0 ? -l : l) > (r < 0 ? -r : r) ? l : r, (l * l + r * r) / 2);
}
// The cast makes the product a double; squaring as int32_t would overflow from 46341 upwards.
void audio_trace_on_faithful_div(int32_t value) { AddDivergence(kAtFaithfulMax, value, (double)value * value); }
void audio_trace_on_echo_div(int32_t value) { AddDivergence(kAtEchoMax, value, (double)value * value); }

void audio_trace_on_brr_compare(uint16_t address, uint8_t byte0, uint8_t byte1, int32_t expected,
                                int32_t actual, uint32_t extra0, uint32_t extra1) {
  // Full scale is 32768, so a difference of 16 is kept as 32 in the maximum. The squared sum is
  // coarser: a difference of 128 adds 1, and anything smaller adds 0.
  double err = ((double)actual - (double)expected) / 32768.0;
  double mag = err < 0 ? -err : err;
  // The largest error is kept in 1/65536 units of the normalised difference.
  uint64_t scaled = (uint64_t)(mag * 65536.0);
  if (scaled > s_stats[kAtBrrMax]) s_stats[kAtBrrMax] = scaled;
  s_stats[kAtBrrCount]++;
  s_stats[kAtBrrSumSq] += (uint64_t)(err * err * 65536.0);
  // Only the first mismatch since the last reset is kept. Expected and actual are stored as their
  // low 16 bits, above the address and the two bytes.
  if (expected != actual && !s_stats[kAtBrrFirstFlag]) {
    s_stats[kAtBrrFirstFlag] = 1;
    s_stats[kAtBrrFirstPacked] = (uint64_t)address | (uint64_t)byte0 << 16 | (uint64_t)byte1 << 24 |
                                 (uint64_t)(uint16_t)expected << 32 | (uint64_t)(uint16_t)actual << 48;
    s_stats[kAtBrrFirstExtra] = (uint64_t)extra0 | (uint64_t)extra1 << 32;
  }
}

void audio_trace_get_stats(uint64_t out[kAudioTraceStatCount]) {
  ApuLockGuard lock;
  memcpy(out, s_stats, sizeof(s_stats));
}

uint32_t audio_trace_copy_events(uint64_t first, uint32_t count, AudioTraceEvent *out, uint64_t *oldest) {
  ApuLockGuard lock;
  // A null out turns the count into 0, so a caller can ask for the oldest index alone.
  return CopyRing(s_events, kAudioTraceEvents, s_stats[kAtEvents], first, out ? count : 0, out, oldest);
}

uint32_t audio_trace_copy_snaps(uint64_t first, uint32_t count, AudioTraceSnap *out, uint64_t *oldest) {
  ApuLockGuard lock;
  return CopyRing(s_snaps, kAudioTraceSnaps, s_stats[kAtSnaps], first, out ? count : 0, out, oldest);
}

void audio_trace_sample_clocks(uint64_t *produced, uint64_t *consumed) {
  ApuLockGuard lock;
  if (produced) *produced = s_stats[kAtProduced];
  if (consumed) *consumed = s_stats[kAtConsumed];
}

uint32_t audio_trace_consume_quantum(void) {
  ApuLockGuard lock;
  return s_largest_consume > 534 ? s_largest_consume : 534;
}

uint64_t audio_trace_wall_ms(void) { return platform::now_ns() / 1000000u; }
uint64_t audio_trace_wall_ns(void) { return platform::now_ns(); }

int audio_trace_dump_wav(const char *path, int64_t first, uint64_t count, uint64_t *first_out,
                         uint64_t *count_out) {
  if (first_out) *first_out = 0;
  if (count_out) *count_out = 0;
  if (!path || !path[0]) return -1;
  // Allocated at the size wanted before the lock is taken, so the audio side never waits for the
  // allocation.
  uint64_t want = count == 0 || count > kAudioTracePcm ? kAudioTracePcm : count;
  std::unique_ptr<StereoSample[]> buf(new (std::nothrow) StereoSample[want]);
  if (!buf) {
    fprintf(stderr, "audio_trace_dump_wav: out of memory for %llu samples\n", (unsigned long long)want);
    return -1;
  }
  uint64_t start, n;
  {
    ApuLockGuard lock;
    uint64_t clock = s_stats[kAtProduced];
    uint64_t oldest = clock > kAudioTracePcm ? clock - kAudioTracePcm : 0;
    // A negative or expired start moves to the oldest sample kept. At clock 70000 that is 4464, so
    // 100 becomes 4464, while 69000 with a count of 5000 yields 1000 samples. A start beyond the
    // clock gives a valid file with no samples.
    start = first >= 0 && (uint64_t)first >= oldest ? (uint64_t)first : oldest;
    if (start > clock) start = clock;
    n = clock - start < want ? clock - start : want;
    for (uint64_t i = 0; i < n; ++i) buf[i] = s_pcm[(start + i) & (kAudioTracePcm - 1)];
  }
  // All file work happens after the lock is released, on the private copy, so a slow disk does not
  // hold up the audio.
  FILE *f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "audio_trace_dump_wav: cannot open %s\n", path);
    return -1;
  }
  // Four bytes per stereo sample; the full ring is 262144 bytes, well within 32 bits.
  uint32_t data = (uint32_t)(n * 4);
  uint8_t h[44];
  memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 1000 samples make 4000 data bytes and a value
  // of 4036.
  PutLe32(h + 4, 36 + data);
  memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);
  PutLe16(h + 22, 2);
  PutLe32(h + 24, 32040);
  // Bytes per second: 32040 frames of 4 bytes.
  PutLe32(h + 28, 128160);
  PutLe16(h + 32, 4);
  PutLe16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  PutLe32(h + 40, data);
  // Samples little-endian, left then right.
  bool ok = WriteAll(f, h, sizeof(h));
  for (uint64_t i = 0; ok && i < n; ++i) {
    uint8_t s[4];
    PutLe16(s, (uint16_t)buf[i].left);
    PutLe16(s + 2, (uint16_t)buf[i].right);
    ok = WriteAll(f, s, 4);
  }
  // Closing flushes buffered data, so a full disk may only show up here.
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "audio_trace_dump_wav: write failed for %s\n", path);
    // Removes the partial file, whose header would promise more data than it holds.
    unlink(path);
    return -1;
  }
  if (first_out) *first_out = start;
  if (count_out) *count_out = n;
  return 0;
}

}  // extern "C"
