// Tier-2 capture settings, identity, file locations, the JSON-lines journal,
// the instruction cost table and the durable manifest move. The switch is
// decided from the title's default, the mod selection, the configuration,
// the environment and the launch override, in that rising order; the files
// live under <coverage dir>/<title>/<capture id>.json(l) unless named
// explicitly. Every key and separator written here is read by the outside
// generator, so the formats are fixed.
#include "runtime/tier2_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/sha256.h"

// Cached result of evaluate(), so the per-instruction hook can test a plain integer instead of
// working the settings out again.
int g_tier2_capture_active = 0;

namespace {

// Longest path without its terminator; the path buffers are one byte larger, and a longer result
// counts as failure.
constexpr size_t kPathMax = 1023;
constexpr size_t kJournalBuffer = 65536;
// Must stay a power of two, because slot numbers are wrapped with kCostSlots - 1 as a mask.
constexpr uint32_t kCostSlots = 131072;
// Bounds the work per instruction when the table is crowded; a sample that finds no slot within
// this many probes is dropped and counted.
constexpr int kCostProbes = 32;
constexpr long long kMaxExecutableBytes = 256ll * 1024 * 1024;

// ---- Settings ----
bool s_selection;
bool s_default_enabled;
// For this and s_launch, -1 means no opinion, 0 means off and a positive value means on.
int s_config = -1;
int s_launch = -1;
bool s_exposed;
bool s_initialized;
const char *s_source = "default";
void (*s_checkpoint_hook)(void);
const char *(*s_entry_probe)(uint32_t, int);

// ---- Identity ----
char s_rom[65];
char s_module[128] = "main";
char s_program[65];
char s_mapper[32] = "unknown";
char s_build[65];
char s_executable_digest[65];
// Set once paths are made with capture on. Until then headers carry an empty executable digest and
// the file is not read.
bool s_executable_digest_wanted;

// ---- Files ----
char s_capture_id[160];
char s_manifest[kPathMax + 1];
char s_journal_path[kPathMax + 1];
// True once paths were attempted, even if that failed, so a failure is not retried on every call.
bool s_paths_ready;
// Paths made with capture off may lack their directories; evaluate() uses this to have them made
// again when capture is switched on.
bool s_paths_made_while_off;
bool s_preserve_explicit;
FILE *s_journal;
// Handed to setvbuf, so it has to outlive the open journal; static storage guarantees that.
char s_journal_buffer[kJournalBuffer];
// Zero means healthy. Some paths set it to 1 and others increment it, so only zero against nonzero
// is meaningful.
int s_journal_failed;
bool s_close_registered;
uint64_t s_sequence;
// Part of the capture id, so two captures started by one process within the same second still get
// different names.
unsigned s_run_counter;

// ---- Cost table ----
struct CostSlot {
  // pc24, mode, e and processor together form the key; count and cycles accumulate for it.
  uint32_t pc24;
  uint8_t mode;
  uint8_t e;
  // Needed because a key of all zeros is valid; calloc leaves it 0, meaning free.
  uint8_t used;
  uint8_t processor;
  uint64_t count;
  uint64_t cycles;
};
// At 24 bytes a slot the whole table takes 3 MiB.
static_assert(sizeof(CostSlot) == 24, "cost slot layout");
CostSlot *s_costs;
uint64_t s_dropped_costs;

const char *env_text(const char *name) {
  const char *v = getenv(name);
  return v && v[0] ? v : nullptr;
}

// The environment word: 1 on, 0 off, -1 absent or not recognised.
int environment_word() {
  const char *v = env_text("VORNAK_TIER2_CAPTURE");
  // The second name is consulted only when the first is unset or empty, not when its value is
  // invalid.
  if (!v) v = env_text("VORNAK_TIER2");
  // Longer words cannot match and would not fit in low, so they are ignored without the message
  // below.
  if (!v || strlen(v) > 7) return -1;
  char low[8];
  size_t n = 0;
  for (; v[n]; n++) low[n] = (char)tolower((unsigned char)v[n]);
  low[n] = 0;
  static const char *const kOn[] = {"1", "true", "on", "yes"};
  static const char *const kOff[] = {"0", "false", "off", "no"};
  for (const char *w : kOn)
    if (!strcmp(low, w)) return 1;
  for (const char *w : kOff)
    if (!strcmp(low, w)) return 0;
  fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", low);
  return -1;
}

const char *explicit_journal() {
  const char *v = env_text("VORNAK_TIER2_JOURNAL");
  // The value "0" counts as no journal, so it neither names a file nor turns capture on.
  return v && strcmp(v, "0") != 0 ? v : nullptr;
}

// Each later source overwrites the earlier ones. With config 0, the environment word "on" and
// launch -1, the result is on with source "environment". Naming a journal turns capture on even
// against config 0, but counts only when there is no recognised environment word.
void evaluate() {
  bool value = s_selection || s_default_enabled;
  const char *source = s_selection ? "mod" : "default";
  if (s_config >= 0) {
    value = s_config != 0;
    source = "config";
  }
  const int word = environment_word();
  if (word >= 0) {
    value = word != 0;
    source = "environment";
  } else if (explicit_journal()) {
    value = true;
    source = "journal environment";
  }
  if (s_launch >= 0) {
    value = s_launch != 0;
    source = "launch";
  }
  s_source = source;
  s_initialized = true;
  if (g_tier2_capture_active && !value) {
    // The hook writes the manifest, which needs capture still on.
    if (s_checkpoint_hook) s_checkpoint_hook();
    tier2_capture_flush();
  } else if (!g_tier2_capture_active && value && s_paths_made_while_off) {
    // Makes init_paths run again with capture on, which creates the directories and also starts a
    // new capture id.
    s_paths_ready = false;
  }
  // Stored last, so the checkpoint hook and the flush above still see the old state.
  g_tier2_capture_active = value ? 1 : 0;
}

void copy_limited(char *dst, const char *src, size_t limit) {
  tier2_sanitize_text(dst, src ? src : "", limit);
}

// Letters, digits and '-' stay; everything else becomes '_'.
void sanitize_title(char *dst, const char *title) {
  if (!title) title = "unknown";
  size_t n = 0;
  // Stops at 79 characters to fit the 80-byte buffer in init_paths. "A: B" becomes "A__B".
  for (; title[n] && n < 79; n++) {
    const unsigned char c = (unsigned char)title[n];
    dst[n] = isalnum(c) || c == '-' ? (char)c : '_';
  }
  dst[n] = 0;
}

void hex_digest(const uint8_t digest[32], char out[65]) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; i++) {
    out[i * 2] = kHex[digest[i] >> 4];
    out[i * 2 + 1] = kHex[digest[i] & 15];
  }
  out[64] = 0;
}

void compute_executable_digest() {
  // Linux's link to the running program. If the file cannot be opened or read, the digest stays
  // empty and the next header that wants it tries again.
  FILE *f = fopen("/proc/self/exe", "rb");
  if (!f) return;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || st.st_size < 1 || st.st_size > kMaxExecutableBytes) {
    fclose(f);
    return;
  }
  uint8_t *data = static_cast<uint8_t *>(malloc((size_t)st.st_size));
  // Hashes only after a complete read, so a partial file cannot yield a wrong digest.
  if (data && fread(data, 1, (size_t)st.st_size, f) == (size_t)st.st_size) {
    uint8_t digest[32];
    sha256_compute(data, (uint64_t)st.st_size, digest);
    hex_digest(digest, s_executable_digest);
  }
  free(data);
  fclose(f);
}

bool make_directory(const char *path) {
  if (mkdir(path, 0777) == 0) return true;
  struct stat st;
  // An existing directory counts as success. Only the last path component is created, so the
  // parent must already exist.
  return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_fail() {
  // Empty paths are the failure signal to callers. s_paths_ready stays set, so the state lasts
  // until a new identity or a switch from off to on makes init_paths run again.
  s_manifest[0] = 0;
  s_journal_path[0] = 0;
  s_journal_failed = 1;
  fprintf(stderr, "[coverage] cannot create capture directory/path\n");
  return false;
}

bool build_manifest_path(const char *title_part) {
  const char *explicit_manifest = env_text("VORNAK_TIER2_MANIFEST");
  int n;
  if (explicit_manifest) {
    if (s_preserve_explicit) {
      // The previous capture's file could not be archived: leave it alone.
      s_preserve_explicit = false;
      // An explicit "out.json" becomes "out.json.<capture id>.json" for this capture alone; the
      // flag is already cleared, so the next one uses the plain name again.
      n = snprintf(s_manifest, sizeof s_manifest, "%s.%s.json", explicit_manifest, s_capture_id);
    } else {
      n = snprintf(s_manifest, sizeof s_manifest, "%s", explicit_manifest);
    }
    // snprintf returns the length it needed, so a value above kPathMax means the path was cut off.
    return n >= 0 && (size_t)n <= kPathMax;
  }
  char root[kPathMax + 1];
  const char *dir = env_text("VORNAK_COVERAGE_DIR");
  if (dir) {
    n = snprintf(root, sizeof root, "%s", dir);
  } else {
    const char *base = env_text("LOCALAPPDATA");
    n = snprintf(root, sizeof root, "%s/vornak-coverage", base ? base : ".");
  }
  if (n < 0 || (size_t)n > kPathMax) return false;
  char title_dir[kPathMax + 1];
  n = snprintf(title_dir, sizeof title_dir, "%s/%s", root, title_part);
  if (n < 0 || (size_t)n > kPathMax) return false;
  // Directories are created only while capturing, so asking for a path with capture off leaves the
  // disk untouched.
  if (g_tier2_capture_active && (!make_directory(root) || !make_directory(title_dir))) return false;
  n = snprintf(s_manifest, sizeof s_manifest, "%s/%s.json", title_dir, s_capture_id);
  return n >= 0 && (size_t)n <= kPathMax;
}

bool build_journal_path() {
  const char *j = explicit_journal();
  int n;
  if (j) {
    n = snprintf(s_journal_path, sizeof s_journal_path, "%s", j);
  } else {
    const size_t len = strlen(s_manifest);
    // Puts an "l" after a name ending in ".json", so "a.json" gives "a.jsonl"; any other name gets
    // the full suffix, so "a.txt" gives "a.txt.jsonl".
    if (len >= 5 && !strcmp(s_manifest + len - 5, ".json"))
      n = snprintf(s_journal_path, sizeof s_journal_path, "%.*sl", (int)len, s_manifest);
    else
      n = snprintf(s_journal_path, sizeof s_journal_path, "%s.jsonl", s_manifest);
  }
  return n >= 0 && (size_t)n <= kPathMax;
}

void init_paths(const char *title) {
  // Later calls keep the first paths, whatever title they pass.
  if (s_paths_ready) return;
  if (!s_initialized) evaluate();
  // Paths made while capturing carry the executable's digest in their files.
  if (g_tier2_capture_active) s_executable_digest_wanted = true;
  s_journal_failed = 0;
  char title_part[80];
  sanitize_title(title_part, title);
  s_run_counter++;
  // With the title cut to 79 characters, the numbers and separators still fit in the 160-byte id.
  snprintf(s_capture_id, sizeof s_capture_id, "%s_%lld_p%ld_s%u", title_part, (long long)time(nullptr),
           (long)getpid(), s_run_counter);
  s_paths_ready = true;
  s_paths_made_while_off = !g_tier2_capture_active;
  if (!build_manifest_path(title_part) || !build_journal_path()) {
    path_fail();
    return;
  }
  fprintf(stderr, "[coverage] %s (%s); export: %s\n", g_tier2_capture_active ? "enabled" : "disabled",
          s_source, s_manifest);
}

void close_journal() {
  if (!s_journal) return;
  // fclose writes out what is still buffered, so a full disk may first show up here. The pointer
  // is dropped either way, because a FILE cannot be used after fclose even when it fails.
  if (fclose(s_journal) != 0) {
    fprintf(stderr, "[coverage] journal close failed\n");
    s_journal_failed = 1;
  }
  s_journal = nullptr;
}

bool fsync_path(const char *path, int flags) {
  const int fd = open(path, flags);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even when fsync failed.
  return close(fd) == 0 && ok;
}

}  // namespace

void tier2_sanitize_text(char *dst, const char *src, size_t limit) {
  // Replacing control characters, quotes and backslashes lets the text go into JSON strings
  // without escaping. The limit excludes the terminator, so dst needs limit + 1 bytes; a null src
  // gives an empty string.
  size_t n = 0;
  for (; src && src[n] && n < limit; n++) {
    const unsigned char c = (unsigned char)src[n];
    dst[n] = c < 0x20 || c == '"' || c == '\\' ? '_' : (char)c;
  }
  dst[n] = 0;
}

extern "C" {

// ---- Settings ---------------------------------------------------------------

int tier2_capture_configure(int expose, int config_value, int launch_override) {
  s_exposed = expose != 0;
  // Every negative value is folded into -1, the "not set" mark.
  s_config = config_value < 0 ? -1 : config_value;
  s_launch = launch_override < 0 ? -1 : launch_override;
  evaluate();
  return g_tier2_capture_active;
}

void tier2_capture_set_selection(bool selected) {
  s_selection = selected;
  evaluate();
}

int tier2_capture_set_default_enabled(bool on) {
  s_default_enabled = on;
  evaluate();
  return g_tier2_capture_active;
}

int tier2_capture_enabled(void) {
  if (!s_initialized) evaluate();
  return g_tier2_capture_active;
}

int tier2_capture_exposed(void) { return s_exposed ? 1 : 0; }
const char *tier2_capture_setting_source(void) { return s_source; }
void tier2_capture_set_checkpoint_hook(void (*fn)(void)) { s_checkpoint_hook = fn; }
void tier2_capture_set_entry_probe(const char *(*fn)(uint32_t, int)) { s_entry_probe = fn; }

const char *tier2_capture_entry_reason(uint32_t pc24, int mode) {
  // Falls back to the fixed reason both when no probe is installed and when the probe returns
  // null.
  const char *r = s_entry_probe ? s_entry_probe(pc24, mode) : nullptr;
  return r ? r : "exact_entry_unavailable";
}

// ---- Identity and paths -----------------------------------------------------

void tier2_capture_set_identity(const char *rom_sha256, const char *module_id, const char *program_digest,
                                const char *mapper) {
  // Must come before the paths are cleared, so that the next capture opens its own journal instead
  // of appending to this one.
  close_journal();
  const char *explicit_manifest = env_text("VORNAK_TIER2_MANIFEST");
  struct stat st;
  // Only an explicit manifest name is reused between captures; generated names contain the capture
  // id. The first identity archives nothing because s_rom is still empty.
  if (s_rom[0] && s_paths_ready && s_manifest[0] && explicit_manifest && stat(s_manifest, &st) == 0) {
    char archive[kPathMax + 200];
    snprintf(archive, sizeof archive, "%s.%s.previous.json", s_manifest, s_capture_id);
    if (rename(s_manifest, archive) != 0) {
      fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", s_manifest);
      s_preserve_explicit = true;
    }
  }
  s_manifest[0] = 0;
  s_journal_path[0] = 0;
  s_paths_ready = false;
  // Drops the costs gathered under the old identity so they are not reported under the new one.
  // s_sequence is not reset and goes on rising.
  free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;
  copy_limited(s_rom, rom_sha256, 64);
  copy_limited(s_module, module_id ? module_id : "main", 127);
  copy_limited(s_program, program_digest, 64);
  copy_limited(s_mapper, mapper, 31);
}

void tier2_capture_set_build_digest(const char *digest) { copy_limited(s_build, digest, 64); }
int tier2_capture_has_identity(void) { return s_rom[0] != 0; }

const char *tier2_capture_manifest_path(const char *title) {
  // The returned pointer refers to a static buffer whose text changes when paths are made again;
  // an empty string means no usable path.
  init_paths(title);
  return s_manifest;
}

const char *tier2_capture_journal_path(const char *title) {
  init_paths(title);
  return s_journal_path;
}

// ---- Files ------------------------------------------------------------------

void tier2_capture_write_header(FILE *f, const char *title, int discovery) {
  // The executable is hashed the first time a header needs its digest, not
  // when the paths are made: a run that never writes a capture file never
  // reads its whole executable.
  if (s_executable_digest_wanted && !s_executable_digest[0]) compute_executable_digest();
  char t[128];
  copy_limited(t, title, 127);
  // Leaves the JSON object open after a trailing comma, so the caller must add at least one member
  // and the closing brace. The executable's hash goes out as build_digest, and the value given to
  // tier2_capture_set_build_digest as generation_digest.
  fprintf(f,
          "{\"schema\":\"vornak tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%" PRIu64
          ",\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\","
          "\"build_digest\":\"%s\",\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
          discovery ? "discovery" : "coverage", s_capture_id, t, s_sequence, s_rom, s_module, s_program,
          s_executable_digest, s_build, s_mapper);
}

FILE *tier2_capture_journal(const char *title) {
  if (!tier2_capture_enabled()) return nullptr;
  init_paths(title);
  // Manifest failures raise the same counter, so they stop the journal too until init_paths clears
  // it.
  if (s_journal_failed || !s_journal_path[0]) return nullptr;
  if (s_journal) return s_journal;
  struct stat st;
  FILE *f = nullptr;
  // A directory in the journal's place is refused before fopen could succeed on it.
  if (!(stat(s_journal_path, &st) == 0 && S_ISDIR(st.st_mode))) f = fopen(s_journal_path, "ab");
  if (!f) {
    fprintf(stderr, "[coverage] cannot open journal: %s\n", s_journal_path);
    s_journal_failed = 1;
    return nullptr;
  }
  // Has to happen before any other operation on the stream. One buffer is enough because only one
  // journal is open at a time.
  setvbuf(f, s_journal_buffer, _IOFBF, sizeof s_journal_buffer);
  s_journal = f;
  // The journal may be closed and reopened many times, but the exit handler is registered once.
  if (!s_close_registered) {
    s_close_registered = true;
    atexit(tier2_capture_close);
  }
  return s_journal;
}

int tier2_capture_flush(void) {
  // Without an open journal there is nothing to lose, so this counts as success.
  if (!s_journal) return 1;
  // ferror also catches writes that failed earlier, even if this fflush succeeds.
  if (fflush(s_journal) != 0 || ferror(s_journal)) {
    fprintf(stderr, "[coverage] journal flush failed\n");
    s_journal_failed = 1;
    return 0;
  }
  return 1;
}

void tier2_capture_close(void) { close_journal(); }

void tier2_capture_reset_for_testing(void) {
  // s_close_registered is left alone, since the exit handler cannot be withdrawn and must not be
  // added twice.
  close_journal();
  s_selection = false;
  s_default_enabled = false;
  s_config = -1;
  s_launch = -1;
  s_exposed = false;
  s_initialized = false;
  s_source = "default";
  s_checkpoint_hook = nullptr;
  s_entry_probe = nullptr;
  s_rom[0] = s_program[0] = s_build[0] = 0;
  snprintf(s_module, sizeof s_module, "main");
  snprintf(s_mapper, sizeof s_mapper, "unknown");
  s_capture_id[0] = s_manifest[0] = s_journal_path[0] = 0;
  s_paths_ready = s_paths_made_while_off = s_preserve_explicit = false;
  s_journal_failed = 0;
  s_sequence = 0;
  s_run_counter = 0;
  s_executable_digest_wanted = false;  // the digest itself stays: the executable is the same
  free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;
  g_tier2_capture_active = 0;
}

int tier2_capture_replace(const char *from, const char *to) {
  // The contents reach the disk before the rename, so after a crash the target name does not refer
  // to a half-written file.
  if (!from || !to || !fsync_path(from, O_RDONLY)) return 0;
  if (rename(from, to) != 0) return 0;
  // The rename itself is durable only once the directory reached the disk.
  char dir[kPathMax + 200];
  // Finds the directory that holds the target: "/a.json" gives "/", and "a.json" gives ".".
  snprintf(dir, sizeof dir, "%s", to);
  char *slash = strrchr(dir, '/');
  if (slash == dir)
    dir[1] = 0;
  else if (slash)
    *slash = 0;
  else
    snprintf(dir, sizeof dir, ".");
  // A 0 from this step comes after the rename has taken place, so the target may already be the
  // new file.
  return fsync_path(dir, O_RDONLY | O_DIRECTORY) ? 1 : 0;
}

// ---- Instruction costs ------------------------------------------------------

void tier2_capture_cpu_instruction(int processor, uint32_t pc24, int mode, int e, int cycles) {
  if (!g_tier2_capture_active) return;
  // The table is allocated at the first sample, so a run without capture does not pay for it. If
  // allocation fails, the sample is counted as dropped and the next one tries again.
  if (!s_costs) {
    s_costs = static_cast<CostSlot *>(calloc(kCostSlots, sizeof(CostSlot)));
    if (!s_costs) {
      s_dropped_costs++;
      return;
    }
  }
  // Multiplying by a large odd constant spreads neighbouring addresses over the table. For pc24 1,
  // mode 3, e 0 and processor 0 the masked sum is 96689 + 51, slot 96740.
  uint32_t slot = ((uint32_t)e + (uint32_t)processor * 97u + (uint32_t)mode * 17u + pc24 * 0x9E3779B1u) &
                  (kCostSlots - 1);
  for (int probe = 0; probe < kCostProbes; probe++, slot = (slot + 1) & (kCostSlots - 1)) {
    CostSlot &c = s_costs[slot];
    // Slots are not freed one by one, so the first free slot on the probe path proves that the key
    // is not in the table yet.
    if (!c.used) {
      c = {pc24, (uint8_t)mode, (uint8_t)e, 1, (uint8_t)processor, 1, (uint64_t)(uint32_t)cycles};
      return;
    }
    if (c.pc24 == pc24 && c.mode == (uint8_t)mode && c.e == (uint8_t)e && c.processor == (uint8_t)processor) {
      c.count++;
      // Going through uint32_t keeps the value from being sign-extended into the 64-bit total.
      c.cycles += (uint32_t)cycles;
      return;
    }
  }
  // All probed slots belonged to other keys. The count is written with the costs, so readers can
  // tell that the totals are incomplete.
  s_dropped_costs++;
}

void tier2_capture_instruction(uint32_t pc24, int mode, int e, int cycles) {
  tier2_capture_cpu_instruction(0, pc24, mode, e, cycles);
}

void tier2_capture_write_costs(FILE *f) {
  // Writes two members and ends with a comma, so another member must follow, as
  // tier2_capture_write_cost_checkpoint does.
  fprintf(f, "\"dropped_cost_samples\":%" PRIu64 ",\"costs\":[", s_dropped_costs);
  bool first = true;
  // With no table allocated the loop does not run and the array comes out empty.
  for (uint32_t k = 0; s_costs && k < kCostSlots; k++) {
    const CostSlot &c = s_costs[k];
    if (!c.used) continue;
    // Bit 1 of mode is printed as M and bit 0 as X, so mode 2 gives "M1X0".
    fprintf(f,
            "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":\"0x%06X\","
            "\"entry_mx\":\"M%uX%u\",\"emulation\":%u,\"interpreted_instructions\":%" PRIu64
            ",\"guest_cycles\":%" PRIu64 "}",
            first ? "" : ",", c.processor ? "sa1" : "snes_cpu", (unsigned)c.pc24, (unsigned)(c.mode >> 1) & 1,
            (unsigned)c.mode & 1, (unsigned)c.e, c.count, c.cycles);
    first = false;
  }
  fputs("],", f);
}

int tier2_capture_write_cost_checkpoint(const char *title) {
  // Capture being off is not a failure, so callers get 1 and no file is touched.
  if (!g_tier2_capture_active) return 1;
  const char *manifest = tier2_capture_manifest_path(title);
  char tmp[kPathMax + 8];
  FILE *f = nullptr;
  if (manifest[0]) {
    // The temporary file sits beside the manifest, so the rename stays within one directory and
    // readers keep seeing the old manifest until the new one is complete.
    snprintf(tmp, sizeof tmp, "%s.tmp", manifest);
    f = fopen(tmp, "wb");
  }
  if (!f) {
    s_journal_failed++;
    return 0;
  }
  // Advanced before the header, which prints the current value.
  tier2_capture_next_sequence();
  tier2_capture_write_header(f, title, 0);
  tier2_capture_write_costs(f);
  fputs("\"capture_scope\":\"instruction_costs_only\",\"discoveries\":[],\"checkpoint_complete\":true}\n", f);
  // Tested before fclose, after which the stream is gone; fclose itself reports errors from data
  // that was still buffered.
  const bool written = !ferror(f);
  const bool closed = fclose(f) == 0;
  if (!written || !closed || !tier2_capture_replace(tmp, manifest)) {
    remove(tmp);
    s_journal_failed++;
    return 0;
  }
  return 1;
}

int tier2_capture_append_discovery(const char *title, uint32_t site, uint32_t target, const char *entry_mx,
                                   const char *kind, int outcome, int frame) {
  if (!g_tier2_capture_active) return 1;
  FILE *j = tier2_capture_journal(title);
  if (!j) return 0;
  char mx[16], k[32];
  copy_limited(mx, entry_mx, 15);
  copy_limited(k, kind, 31);
  tier2_capture_next_sequence();
  tier2_capture_write_header(j, title, 1);
  // Exactly one of the three hit counts is 1: observed for a positive outcome, bail for zero,
  // pending for a negative one. A row describes a single event, so both frame fields hold the same
  // number.
  fprintf(j,
          "\"row\":{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"site_kind\":\"%s\","
          "\"observed_hits\":%d,\"bail_hits\":%d,\"pending_hits\":%d,\"first_frame\":%d,\"last_frame\":%d}}\n",
          (unsigned)(site & 0xFFFFFF), (unsigned)(target & 0xFFFFFF), mx, k, outcome > 0 ? 1 : 0,
          outcome == 0 ? 1 : 0, outcome < 0 ? 1 : 0, frame, frame);
  // Rows are buffered, so a write error may show only at a later append, flush or close.
  return ferror(j) ? 0 : 1;
}

// Increments before returning, so the first number given out is 1 and 0 means that nothing has
// been numbered yet.
uint64_t tier2_capture_next_sequence(void) { return ++s_sequence; }
uint64_t tier2_capture_dropped_costs(void) { return s_dropped_costs; }
int tier2_capture_journal_failed(void) { return s_journal_failed; }
void tier2_capture_note_failure(void) { s_journal_failed++; }

}  // extern "C"
