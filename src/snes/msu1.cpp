// The MSU-1: switch and base path, the pack directory's stem detection,
// registers $2000-$2007 (status, data stream and seek, identifier, track
// select, volume, play/repeat) and the resampling mixer that adds the
// playing track to the host's output.
#include "snes/msu1.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/apu_lock.h"
#include "runtime/audio_render.h"

namespace {

constexpr size_t kMaxBase = 1023;
constexpr char kMsuId[] = "S-MSU1";
constexpr double kTrackRate = 44100.0;
constexpr int kMaxCarry = 8;
constexpr int kMaxStems = 16;
// Work buffer frames made ready before the audio thread asks: enough for an
// ordinary output block, so mixing allocates nothing under the lock.
constexpr size_t kInitialMixFrames = 8192;

// State that msu1_init clears as a whole. The mixing buffer, the carry and the track resolver are
// kept outside it.
struct MsuState {
  bool enabled;
  bool auto_mode;
  bool base_ready;
  // Path without an ending; ".msu" or "-<track>.pcm" is added to it.
  char base[kMaxBase + 1];
  FILE *data;
  bool data_tried;
  FILE *track;
  bool playing;
  bool repeat;
  bool track_error;
  uint8_t volume;
  // Offset bytes, lowest first; they take effect only when the last one is written.
  uint8_t seek[4];
  uint8_t track_low;
  uint32_t loop_point;  // stereo frames
  uint32_t header_size;  // 0 or 8
  int32_t folder_track;  // the track last refused as a folder, -1 none
};

MsuState s_msu;
int16_t *s_mix_buf;
size_t s_mix_buf_cap;  // frames
// Frames already read from the track that the output has not yet passed; the next msu1_mix starts
// with them.
int16_t s_mix_carry[kMaxCarry * 2];
int s_mix_carry_count;
// Position of the next output frame, in track frames, counted from the first carried frame.
double s_mix_phase;
Msu1TrackResolver s_track_resolver;
void *s_track_context;

void close_files() {
  if (s_msu.data) fclose(s_msu.data);
  if (s_msu.track) fclose(s_msu.track);
  s_msu.data = s_msu.track = nullptr;
}

bool grow_mix_buffer(size_t frames) {
  if (frames <= s_mix_buf_cap) return true;
  // The result goes to a separate pointer, so a failed realloc leaves the old buffer and its
  // capacity valid.
  int16_t *p = static_cast<int16_t *>(realloc(s_mix_buf, frames * 2 * sizeof(int16_t)));
  if (!p) return false;
  s_mix_buf = p;
  s_mix_buf_cap = frames;
  return true;
}

void announce_base() {
  printf("[MSU-1] enabled: base='%s'\n", s_msu.base_ready ? s_msu.base : "(awaiting ROM path)");
  fflush(stdout);
}

bool is_directory(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Length of the stem of a track file name "<stem>-<digits>.pcm", or -1.
int track_stem_length(const char *name) {
  const size_t n = strlen(name);
  if (n <= 6 || strcasecmp(name + n - 4, ".pcm") != 0) return -1;
  // Walks back from the ending over the digits: "game-12.pcm" starts at d = 7, stops at d = 5
  // behind the dash and gives 4. Only the last dash counts, so "game-2-12.pcm" has the stem
  // "game-2".
  size_t d = n - 4;
  if (d == 0 || name[d - 1] < '0' || name[d - 1] > '9') return -1;
  while (d > 0 && name[d - 1] >= '0' && name[d - 1] <= '9') d--;
  if (d == 0 || name[d - 1] != '-') return -1;
  return (int)(d - 1);
}

// A base naming a directory becomes directory/stem of its most numerous
// track set.
void msu_resolve_base_if_dir() {
  if (!is_directory(s_msu.base)) return;
  size_t len = strlen(s_msu.base);
  while (len > 1 && (s_msu.base[len - 1] == '/' || s_msu.base[len - 1] == '\\')) s_msu.base[--len] = 0;
  DIR *dir = opendir(s_msu.base);
  if (!dir) return;
  char stems[kMaxStems][256];
  int counts[kMaxStems] = {};
  int found = 0;
  while (const dirent *e = readdir(dir)) {
    const int stem_len = track_stem_length(e->d_name);
    // A longer stem would leave no room for the terminator in its 256-byte entry.
    if (stem_len < 0 || stem_len > 255) continue;
    int i = 0;
    while (i < found && !(strncmp(stems[i], e->d_name, (size_t)stem_len) == 0 && stems[i][stem_len] == 0)) i++;
    if (i == found) {
      // Once the table is full new stems are ignored, but files of the known stems are still
      // counted.
      if (found == kMaxStems) continue;
      memcpy(stems[i], e->d_name, (size_t)stem_len);
      stems[i][stem_len] = 0;
      found++;
    }
    counts[i]++;
  }
  closedir(dir);
  if (found == 0) return;
  int best = 0;
  // On a tie the stem that readdir delivered first wins, so the choice then depends on directory
  // order.
  for (int i = 1; i < found; i++)
    if (counts[i] > counts[best]) best = i;
  // Joined in its own buffer because the base is also an input. If the result does not fit, the
  // base keeps naming the directory.
  char joined[kMaxBase + 1];
  if (snprintf(joined, sizeof joined, "%s/%s", s_msu.base, stems[best]) >= (int)sizeof joined) {
    fprintf(stderr, "[MSU-1] pack path too long: %s/%s\n", s_msu.base, stems[best]);
    return;
  }
  memcpy(s_msu.base, joined, sizeof joined);
  printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", s_msu.base, counts[best]);
  fflush(stdout);
}

// Tries once per msu1_init, so a pack without a data file does not cost an fopen on every register
// read.
void open_data_once() {
  if (s_msu.data || s_msu.data_tried) return;
  s_msu.data_tried = true;
  char path[kMaxBase + 8];
  snprintf(path, sizeof path, "%s.msu", s_msu.base);
  s_msu.data = fopen(path, "rb");
}

void seek_data() {
  open_data_once();
  if (!s_msu.data) return;
  const uint32_t offset = (uint32_t)s_msu.seek[0] | ((uint32_t)s_msu.seek[1] << 8) | ((uint32_t)s_msu.seek[2] << 16) |
                          ((uint32_t)s_msu.seek[3] << 24);
  // Seeking past the end is allowed; read_data then meets the end of the file and returns 0.
  fseeko(s_msu.data, (off_t)offset, SEEK_SET);
}

uint8_t read_data() {
  open_data_once();
  if (!s_msu.data) return 0;
  const int c = fgetc(s_msu.data);
  return c == EOF ? 0 : (uint8_t)c;
}

// An installed resolver replaces the default "<base>-<track>.pcm" naming entirely. Its answer
// counts only if it is not empty and ends within the buffer.
bool track_path(unsigned track, char *path) {
  if (s_track_resolver) {
    if (!s_track_resolver(s_track_context, s_msu.base, track, path, kMsu1ResolvedPathSize)) return false;
    return memchr(path, 0, kMsu1ResolvedPathSize) != nullptr && path[0] != 0;
  }
  return snprintf(path, kMsu1ResolvedPathSize, "%s-%u.pcm", s_msu.base, track) < (int)kMsu1ResolvedPathSize;
}

// A folder opens like a file but reads as nothing; it is refused (one
// line, not repeated for the same track) and the track counts as missing.
FILE *open_track_file(unsigned track, const char *path) {
  FILE *f = fopen(path, "rb");
  struct stat st;
  if (!f || fstat(fileno(f), &st) != 0 || !S_ISDIR(st.st_mode)) return f;
  fclose(f);
  if ((int32_t)track != s_msu.folder_track)
    fprintf(stderr, "[MSU-1] track %u is a folder, not a PCM file: %s\n", track, path);
  s_msu.folder_track = (int32_t)track;
  return nullptr;
}

// Selecting never starts playback; that takes a later write to register 7. Position, carry and
// phase belong to the old track and are dropped, while the repeat flag stays.
void select_track(unsigned track) {
  if (s_msu.track) fclose(s_msu.track);
  s_msu.track = nullptr;
  s_msu.playing = false;
  s_msu.track_error = false;
  s_mix_carry_count = 0;
  s_mix_phase = 0;
  char path[kMsu1ResolvedPathSize];
  // Filled with nonzero bytes so that track_path can tell when a resolver reported success without
  // writing a terminator.
  memset(path, 1, sizeof path);
  if (!track_path(track, path) || !(s_msu.track = open_track_file(track, path))) {
    s_msu.track_error = true;
    return;
  }
  uint8_t head[8];
  // With the header, bytes 4 to 7 hold the loop point, lowest first: 44 AC 00 00 is frame 44100,
  // so a repeat seeks to byte 8 + 44100 * 4 = 176408. Without it the whole file is samples, hence
  // the rewind.
  if (fread(head, 1, 8, s_msu.track) == 8 && memcmp(head, "MSU1", 4) == 0) {
    s_msu.loop_point = (uint32_t)head[4] | ((uint32_t)head[5] << 8) | ((uint32_t)head[6] << 16) |
                       ((uint32_t)head[7] << 24);
    s_msu.header_size = 8;
  } else {
    s_msu.loop_point = 0;
    s_msu.header_size = 0;
    rewind(s_msu.track);
  }
}

// Reads `want` stereo frames from the track into dst; returns the count read
// (repeat rewinds to the loop point once per call).
int read_track_frames(int16_t *dst, int want) {
  int got = 0;
  bool rewound = false;
  while (got < want) {
    uint8_t raw[4 * 256];
    const int chunk = want - got < 256 ? want - got : 256;
    // Counts whole 4-byte frames, so an incomplete frame at the end of the file is dropped.
    const size_t n = fread(raw, 4, (size_t)chunk, s_msu.track);
    for (size_t i = 0; i < n; i++) {
      dst[(got + i) * 2] = (int16_t)(raw[4 * i] | (raw[4 * i + 1] << 8));
      dst[(got + i) * 2 + 1] = (int16_t)(raw[4 * i + 2] | (raw[4 * i + 3] << 8));
    }
    got += (int)n;
    if ((int)n == chunk) continue;
    // Computed in 64 bits, since a large loop point times 4 does not fit in 32.
    const uint64_t loop = (uint64_t)s_msu.header_size + (uint64_t)s_msu.loop_point * 4;
    // The limit of one rewind keeps a loop point at or beyond the end, where nothing can be read,
    // from looping forever. A second end within the same call stops playback.
    if (s_msu.repeat && !rewound && loop <= (uint64_t)INT64_MAX && fseeko(s_msu.track, (off_t)loop, SEEK_SET) == 0) {
      rewound = true;
      clearerr(s_msu.track);
      continue;
    }
    s_msu.playing = false;
    break;
  }
  return got;
}

inline int16_t clip(int32_t v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

void msu1_init(void) {
  // The files must be closed before the memset wipes their handles.
  close_files();
  memset(&s_msu, 0, sizeof s_msu);
  s_msu.volume = 255;
  s_msu.folder_track = -1;
  s_mix_carry_count = 0;
  s_mix_phase = 0;
  const char *v = getenv("VORNAK_MSU1");
  if (!v || !v[0]) return;
  s_msu.enabled = true;
  // These words leave the base open until msu1_set_rom_path supplies it, and msu1_enabled stays
  // false until then. Any other value is itself the base path.
  if (strcmp(v, "1") == 0 || strcasecmp(v, "on") == 0 || strcasecmp(v, "auto") == 0 || strcasecmp(v, "true") == 0) {
    s_msu.auto_mode = true;
  } else {
    snprintf(s_msu.base, sizeof s_msu.base, "%s", v);
    s_msu.base_ready = true;
    msu_resolve_base_if_dir();
  }
  // A failure here can be ignored: msu1_mix asks for the size it needs again.
  grow_mix_buffer(kInitialMixFrames);
  announce_base();
}

// Works only in automatic mode and only for the first path, as base_ready then blocks later calls
// until msu1_init.
void msu1_set_rom_path(const char *path) {
  if (!s_msu.enabled || !s_msu.auto_mode || s_msu.base_ready || !path || !path[0]) return;
  snprintf(s_msu.base, sizeof s_msu.base, "%s", path);
  char *dot = strrchr(s_msu.base, '.');
  const char *slash = strrchr(s_msu.base, '/');
  const char *backslash = strrchr(s_msu.base, '\\');
  // The dot must lie in the last path component: "/roms/game.sfc" becomes "/roms/game", but
  // "/roms.d/game" stays whole.
  if (dot && (!slash || dot > slash) && (!backslash || dot > backslash)) *dot = 0;
  s_msu.base_ready = true;
  announce_base();
}

bool msu1_enabled(void) { return s_msu.enabled && s_msu.base_ready; }

const char *msu1_base_path(void) { return s_msu.base_ready ? s_msu.base : ""; }

uint8_t msu1_read(uint16_t address) {
  if (!msu1_enabled()) return 0;
  RtlApuLock();
  uint8_t v = 0;
  const int reg = address & 7;
  if (reg == 0) {
    // Playing with repeat and no error gives 1 + 0x10 + 0x20 = 0x31.
    v = (uint8_t)(1 | (s_msu.track_error ? 8 : 0) | (s_msu.playing ? 0x10 : 0) | (s_msu.repeat ? 0x20 : 0));
  } else if (reg == 1) {
    v = read_data();
  } else {
    // Registers 2 to 7 map to the six letters of the identifier.
    v = (uint8_t)kMsuId[reg - 2];
  }
  RtlApuUnlock();
  return v;
}

void msu1_write(uint16_t address, uint8_t value) {
  if (!msu1_enabled()) return;
  RtlApuLock();
  switch (address & 7) {
    case 0:
    case 1:
    case 2: s_msu.seek[address & 7] = value; break;
    case 3:
      // The highest byte triggers the seek, so the other three must be written first.
      s_msu.seek[3] = value;
      seek_data();
      break;
    case 4: s_msu.track_low = value; break;
    // Register 5 triggers the selection, so the low byte must come first: 4 and then 1 select
    // track 260.
    case 5: select_track((unsigned)value * 256 + s_msu.track_low); break;
    case 6: s_msu.volume = value; break;
    default:
      s_msu.repeat = (value & 2) != 0;
      // Play is refused without an open track. Clearing bit 0 pauses: file position, carry and
      // phase stay, and a later play resumes there.
      s_msu.playing = (value & 1) && s_msu.track && !s_msu.track_error;
      break;
  }
  RtlApuUnlock();
}

// Takes effect at the next track selection; an open track goes on. The context must stay valid as
// long as the resolver is installed.
void msu1_set_track_resolver(Msu1TrackResolver resolver, void *context) {
  RtlApuLock();
  s_track_resolver = resolver;
  s_track_context = context;
  RtlApuUnlock();
}

// Takes no lock itself, yet shares the track and its flags with the register writes, so calls must
// not overlap with those.
void msu1_mix(int16_t *frames, int count) {
  if (!s_msu.enabled || !s_msu.playing || !s_msu.track || count <= 0 || !frames) return;
  const double rate = RtlAudioOutputRate();
  // Track frames per output frame, for example 44100 / 48000 = 0.91875.
  const double a = rate < 1 ? 1.0 : kTrackRate / rate;
  const double b = s_mix_phase;
  // The last output frame interpolates between its track frame and the next one; the 2 turns that
  // index into a count covering both.
  int64_t need = (int64_t)((count - 1) * a + b) + 2;
  if (need < 2) need = 2;
  if (!grow_mix_buffer((size_t)need)) return;
  const int n = (int)need;
  const int carried = s_mix_carry_count < n ? s_mix_carry_count : n;
  memcpy(s_mix_buf, s_mix_carry, (size_t)carried * 2 * sizeof(int16_t));
  const int got = read_track_frames(s_mix_buf + carried * 2, n - carried);
  // Silence fills whatever the track could not deliver, so interpolation never reads old buffer
  // contents.
  memset(s_mix_buf + (size_t)(carried + got) * 2, 0, (size_t)(n - carried - got) * 2 * sizeof(int16_t));
  // At volume 0 only the adding is skipped; the track has been read and still moves on in time.
  if (s_msu.volume > 0) {
    for (int i = 0; i < count; i++) {
      const double p = i * a + b;
      const int h = (int)p;
      const double f = p - h;
      const int i0 = h < n - 1 ? h : n - 1;
      const int i1 = h + 1 < n - 1 ? h + 1 : n - 1;
      for (int ch = 0; ch < 2; ch++) {
        const double s0 = s_mix_buf[i0 * 2 + ch], s1 = s_mix_buf[i1 * 2 + ch];
        const int32_t s = (int32_t)(s0 + (s1 - s0) * f);
        // Volume 255 leaves the sample at full level; the sum is clipped, not wrapped.
        frames[i * 2 + ch] = clip(frames[i * 2 + ch] + (int32_t)s_msu.volume * s / 255);
      }
    }
  }
  // Example at 48000 Hz with count 4 and phase 0: need is 2 + 2 = 4 and end is 3.675, so c = 3,
  // one frame is carried and the phase becomes 0.675. The next call needs 5 frames and reads 4.
  const double end = count * a + b;
  int c = (int)end;
  // When the track rate is far above the output rate, end can lie beyond the frames read. The
  // phase then keeps the excess, and the next call skips that many frames.
  if (c > n) c = n;
  int keep = n - c < kMaxCarry ? n - c : kMaxCarry;
  memcpy(s_mix_carry, s_mix_buf + (size_t)c * 2, (size_t)keep * 2 * sizeof(int16_t));
  s_mix_carry_count = keep;
  s_mix_phase = end - c;
}
