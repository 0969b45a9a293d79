// Tier-2 discovery rows and their hash lookup, the RAM routine snapshots
// (FNV-1a-32 over 512 bytes, to tell fixed routines from code that changes),
// the journal line of a row, and the coverage manifest written at
// checkpoints, at a ROM change and at exit. Rows are never removed; each
// outcome kind is journalled once per row, and the manifest carries the
// final counters.
#include "runtime/tier2_coverage.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/tier2_capture.h"

// Rows lie in one block that realloc may move, so a row is named by its index. A pointer or
// reference into the block holds only until find_or_create adds another row.
Tier2CovRow *g_tier2_cov = nullptr;
int g_tier2_cov_count = 0;
int g_tier2_cov_capacity = 0;
// Counts refused lookups, not distinct tuples: the same tuple adds one again at each call that
// finds no room for it.
uint64_t g_tier2_cov_overflow = 0;
uint64_t g_tier2_journal_failures = 0;
int g_ram_routine_count = 0;
uint64_t g_ram_routine_overflow = 0;

namespace {

// Must stay a power of two, because find_or_create wraps the probe with the mask kLookupSlots - 1.
constexpr uint32_t kLookupSlots = 131072;
constexpr int kMaxRows = 65536;
constexpr int kFirstCapacity = 256;
constexpr int kMaxRamRoutines = 64;
constexpr int kSnapshotBytes = 512;
constexpr size_t kManifestPathLimit = 1100;
constexpr uint32_t kFnvBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 16777619u;

// Open-addressed table holding row index + 1, so row 0 is stored as 1 and the zero that calloc
// leaves means a free slot.
uint32_t *g_tier2_lookup;
Tier2RamRoutine g_ram_routines[kMaxRamRoutines];
time_t s_last_flush_second;
time_t s_last_checkpoint_second;
bool s_tick_started;
// -1 until verbose() has read the environment; afterwards the cached 0 or 1.
int s_verbose = -1;

// Kind 0 has no case of its own and shares the default name with values outside the enum.
const char *kind_name(int kind) {
  switch (kind) {
    case kTier2IndirectGoto: return "indirect_goto";
    case kTier2BankMiss: return "bank_miss";
    case kTier2CallGap: return "call_gap";
    case kTier2GotoGap: return "goto_gap";
    default: return "indirect_dispatch";
  }
}

// Drops the emulation bit, which the writers print separately. Mode 6 (binary 110) gives M1X0 here
// and emulation 1 from mode >> 2.
const char *entry_mx(int mode) {
  static const char *const kNames[] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  return kNames[mode & 3];
}

bool verbose() {
  if (s_verbose < 0) {
    const char *v = getenv("VORNAK_TIER2_VERBOSE");
    s_verbose = v && v[0] && v[0] != '0' ? 1 : 0;
  }
  return s_verbose != 0;
}

// Hashes the bytes from entry onward and also copies them when out is not null. The offset is cut
// to 16 bits, so the read wraps inside the bank: from 0x7EFF00, byte 256 comes from 0x7E0000. A
// copy needs kSnapshotBytes of room.
uint32_t snapshot(uint32_t entry, uint8_t *out) {
  const uint8_t bank = (uint8_t)(entry >> 16);
  uint32_t hash = kFnvBasis;
  for (int k = 0; k < kSnapshotBytes; k++) {
    const uint8_t b = cpu_read8(&g_cpu, bank, (uint16_t)(entry + k));
    if (out) out[k] = b;
    hash = (hash ^ b) * kFnvPrime;
  }
  return hash;
}

// Writes one bare JSON object without separator or newline, so the manifest, the journal and the
// dump can each place it. fallback_reason goes out unescaped, which works because find_or_create
// stored it sanitized.
void write_row(FILE *f, const Tier2CovRow &r) {
  fprintf(f,
          "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
          "\"site_kind\":\"%s\",\"fallback_reason\":\"%s\",\"observed_hits\":%" PRIu64 ",\"completed_hits\":%" PRIu64
          ",\"yielded_hits\":%" PRIu64 ",\"pending_hits\":%" PRIu64 ",\"bail_hits\":%" PRIu64
          ",\"sequence\":%" PRIu64 ",\"first_frame\":%d,\"last_frame\":%d}",
          (unsigned)r.site, (unsigned)r.target, entry_mx(r.mode), (unsigned)(r.mode >> 2) & 1, kind_name(r.kind),
          r.fallback_reason, r.observed_hits, r.completed_hits, r.yielded_hits, r.pending_hits, r.bail_hits,
          r.sequence, r.first_frame, r.last_frame);
}

void write_ram_routine(FILE *f, const Tier2RamRoutine &r) {
  const unsigned len = r.likely_length ? r.likely_length : kSnapshotBytes;
  fprintf(f,
          "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\",\"hits\":%" PRIu64
          ",\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
          "\"nondeterministic\":%s,\"bytes\":\"",
          (unsigned)r.entry, len, r.likely_length ? "true" : "false", (unsigned)r.hash, r.hits, r.first_frame,
          (unsigned)r.caller, entry_mx(r.mode), (unsigned)(r.mode >> 2) & 1, r.nondeterministic ? "true" : "false");
  for (unsigned k = 0; k < len && k < kSnapshotBytes; k++) fprintf(f, "%02X", r.snapshot[k]);
  fputs("\"}", f);
}

// The manifest body after the header.
void write_manifest_body(FILE *f) {
  // Continues the object that tier2_capture_write_header began, so the header has to leave it open
  // and ready for another key.
  fprintf(f,
          "\"total_tier_hits\":%" PRIu64 ",\"distinct_sites\":%d,\"overflowed_tuples\":%" PRIu64
          ",\"journal_write_failures\":%" PRIu64 ",\"discoveries\":[",
          bridge::s_tier_hits, g_tier2_cov_count, g_tier2_cov_overflow,
          g_tier2_journal_failures + (uint64_t)tier2_capture_journal_failed());
  for (int k = 0; k < g_tier2_cov_count; k++) {
    fputs(k ? ",\n  " : "\n  ", f);
    write_row(f, g_tier2_cov[k]);
  }
  fprintf(f, "],\"ram_routines_overflow\":%" PRIu64 ",\"ram_routines\":[", g_ram_routine_overflow);
  for (int k = 0; k < g_ram_routine_count; k++) {
    fputs(k ? ",\n  " : "\n  ", f);
    write_ram_routine(f, g_ram_routines[k]);
  }
  // The comma is already written here, so whatever the cost writer emits must end with a comma of
  // its own to keep the JSON valid.
  fputs("],", f);
  tier2_capture_write_costs(f);
  // Written last, so a file cut short lacks this key.
  fputs("\"checkpoint_complete\":true}\n", f);
}

void write_default_manifest_verbose(const char *title) {
  const char *path = tier2_capture_manifest_path(title);
  Tier2CoverageWriteManifest(path, title);
  if (verbose() && path[0]) fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
}

// Makes room for one more row by doubling: 256, 512 and so on, reaching 65536 after eight
// doublings. When realloc fails, the old block and its capacity stay in use and the existing rows
// are kept.
bool grow_rows() {
  if (g_tier2_cov_count < g_tier2_cov_capacity) return true;
  const int capacity = g_tier2_cov_capacity ? g_tier2_cov_capacity * 2 : kFirstCapacity;
  void *p = realloc(g_tier2_cov, sizeof(Tier2CovRow) * (size_t)capacity);
  if (!p) return false;
  g_tier2_cov = static_cast<Tier2CovRow *>(p);
  g_tier2_cov_capacity = capacity;
  return true;
}

// Returns the row index for the tuple, adding a zeroed row at its first sighting, or -1 when
// memory or the row limit runs out. The lookup table is allocated at the first call, and again
// after a reset.
int find_or_create(uint32_t site, uint32_t target, int mode, int kind) {
  if (!g_tier2_lookup) {
    g_tier2_lookup = static_cast<uint32_t *>(calloc(kLookupSlots, sizeof(uint32_t)));
    if (!g_tier2_lookup) {
      g_tier2_cov_overflow++;
      return -1;
    }
  }
  // The hash only picks where probing starts; the comparison of all four key fields below decides
  // a match. Colliding tuples go to the next free slot, wrapping from 131071 to 0. Slots are not
  // freed one by one, so an empty slot proves the tuple is absent.
  uint32_t slot = (site ^ (uint32_t)kind ^ ((uint32_t)mode * 256u) ^ (target * 0x9E3779B1u)) & (kLookupSlots - 1);
  for (;; slot = (slot + 1) & (kLookupSlots - 1)) {
    const uint32_t v = g_tier2_lookup[slot];
    if (!v) break;
    const Tier2CovRow &r = g_tier2_cov[v - 1];
    if (r.site == site && r.target == target && r.mode == (uint8_t)mode && r.kind == (uint8_t)kind)
      return (int)(v - 1);
  }
  // At most 65536 rows in 131072 slots: the probe always ends at an empty slot.
  if (g_tier2_cov_count >= kMaxRows || !grow_rows()) {
    g_tier2_cov_overflow++;
    return -1;
  }
  const int index = g_tier2_cov_count++;
  Tier2CovRow &r = g_tier2_cov[index];
  memset(&r, 0, sizeof r);
  r.site = site;
  r.target = target;
  r.mode = (uint8_t)mode;
  r.kind = (uint8_t)kind;
  // The limit of 63 characters leaves room for the terminator in the 64-byte field.
  tier2_sanitize_text(r.fallback_reason, tier2_capture_entry_reason(target, mode), sizeof r.fallback_reason - 1);
  r.first_frame = r.last_frame = snes_frame_counter;
  // Filled in only once the row exists, so a refused row leaves no slot pointing at nothing.
  g_tier2_lookup[slot] = (uint32_t)index + 1;
  return index;
}

// The bit is set before the line is written. Through this path a row gives at most five lines:
// pending, bail, completed, observed and yielded.
void journal_once(int row, uint32_t bit) {
  Tier2CovRow &r = g_tier2_cov[row];
  if (r.journal_flags & bit) return;
  r.journal_flags |= bit;
  tier2_journal_row(row);
}

}  // namespace

const Tier2RamRoutine *tier2_ram_routine_at(int index) {
  return index >= 0 && index < g_ram_routine_count ? &g_ram_routines[index] : nullptr;
}

// Both addresses are cut to 24 bits first, since tier2_record uses them as row keys unchanged and
// stray upper bits would split one place into several rows.
void tier2_note_gap(uint32_t site, uint32_t target, int mode, int kind) {
  tier2_record(site & 0xFFFFFF, target & 0xFFFFFF, mode, kind, kTier2Observed);
}

extern "C" {

// Finds or creates the row, and counts an interpreted run as begun only when pending is
// kTier2PendingStart. Other values leave the counters alone, which is how tier2_record uses it to
// get its row. The run's end is reported through tier2_record, which takes the pending count down
// again.
int tier2_discover(uint32_t site, uint32_t target, int mode, int kind, int pending) {
  if (!tier2_capture_enabled()) return -1;
  const int row = find_or_create(site, target, mode, kind);
  if (row < 0 || pending != kTier2PendingStart) return row;
  Tier2CovRow &r = g_tier2_cov[row];
  r.pending_hits++;
  r.sequence = tier2_capture_next_sequence();
  journal_once(row, 1u);
  return row;
}

// Counts one outcome on the row, stamps it with a new sequence number and the current frame, and
// passes the target on to the RAM routine table. Outcomes other than observed, completed and
// yielded count as bails.
void tier2_record(uint32_t site, uint32_t target, int mode, int kind, int outcome) {
  const int row = tier2_discover(site, target, mode, kind, 0);
  if (row < 0) return;
  Tier2CovRow &r = g_tier2_cov[row];
  if (outcome == kTier2Observed) {
    r.observed_hits++;
  } else {
    // An outcome other than observed ends a run. The test keeps the unsigned counter from wrapping
    // when no start was recorded.
    if (r.pending_hits > 0) r.pending_hits--;
    if (outcome == kTier2Yielded)
      r.yielded_hits++;
    else if (outcome == kTier2Completed)
      r.completed_hits++;
    else
      r.bail_hits++;
  }
  r.sequence = tier2_capture_next_sequence();
  r.last_frame = snes_frame_counter;
  ram_routine_note(target, site, mode);
  // The counters are updated first, so the journal line already includes this hit. Outcome 0 uses
  // bit 1 and outcome 3 bit 4; bit 0 belongs to the pending start.
  if (outcome >= 0 && outcome <= kTier2Yielded) journal_once(row, 1u << (outcome + 1));
}

int tier2_journal_row(int row) {
  if (row < 0 || row >= g_tier2_cov_count) return 0;
  const char *title = rtl_game_title();
  FILE *j = tier2_capture_journal(title);
  if (!j) {
    g_tier2_journal_failures++;
    return 0;
  }
  // The header opens an object that stays open for the row; the brace and newline below close it,
  // which keeps one record to a line.
  tier2_capture_write_header(j, title, 1);
  fputs("\"row\":", j);
  write_row(j, g_tier2_cov[row]);
  fputs("}\n", j);
  if (ferror(j)) {
    g_tier2_journal_failures++;
    return 1;
  }
  return 0;
}

// Tracks targets in banks 0x7E and 0x7F, the console's work RAM, keyed by entry and mode. The
// caller and the snapshot are those of the first sighting. A full table still counts the routines
// it holds, while new ones add to the overflow.
void ram_routine_note(uint32_t entry_pc24, uint32_t caller_pc24, int mode) {
  const uint8_t bank = (uint8_t)(entry_pc24 >> 16);
  if (bank != 0x7E && bank != 0x7F) return;
  for (int k = 0; k < g_ram_routine_count; k++) {
    Tier2RamRoutine &r = g_ram_routines[k];
    if (r.entry != entry_pc24 || r.mode != (uint8_t)mode) continue;
    // Rehashing reads 512 bytes, so it is done while hits is below 64 and then at multiples of
    // 256: at 63 and 256, but not at 64 or 255. Once a difference is seen the mark stays and
    // hashing stops.
    if (!r.nondeterministic && (r.hits < 64 || r.hits % 256 == 0) && snapshot(entry_pc24, nullptr) != r.hash)
      r.nondeterministic = 1;
    r.hits++;
    return;
  }
  if (g_ram_routine_count >= kMaxRamRoutines) {
    g_ram_routine_overflow++;
    return;
  }
  Tier2RamRoutine &r = g_ram_routines[g_ram_routine_count++];
  memset(&r, 0, sizeof r);
  r.entry = entry_pc24;
  r.caller = caller_pc24;
  r.mode = (uint8_t)mode;
  r.first_frame = snes_frame_counter;
  r.hash = snapshot(entry_pc24, r.snapshot);
  r.hits = 1;
}

// Sums the counters over the rows at each call; a null output pointer is skipped.
void interp_tier2_stats(int *rows, uint64_t *completed, uint64_t *bails) {
  uint64_t c = 0, b = 0;
  for (int k = 0; k < g_tier2_cov_count; k++) {
    c += g_tier2_cov[k].completed_hits;
    b += g_tier2_cov[k].bail_hits;
  }
  if (rows) *rows = g_tier2_cov_count;
  if (completed) *completed = c;
  if (bails) *bails = b;
}

// Meant to be called repeatedly. The first call with capture on sets both time marks and flushes;
// later calls flush when the clock second changes and write a manifest once five seconds have
// passed.
void Tier2CoverageTick(void) {
  if (!g_tier2_capture_active) return;
  const time_t now = time(nullptr);
  if (!s_tick_started) {
    s_tick_started = true;
    s_last_flush_second = s_last_checkpoint_second = now;
    tier2_capture_flush();
    return;
  }
  if (now != s_last_flush_second) {
    s_last_flush_second = now;
    tier2_capture_flush();
  }
  if (now - s_last_checkpoint_second < 5) return;
  if (tier2_capture_enabled() && tier2_capture_has_identity()) write_default_manifest_verbose(rtl_game_title());
  // Moved on even when no manifest was written, so a missing identity is looked at again after
  // five seconds, not at the next tick.
  s_last_checkpoint_second = now;
}

// The manifest goes out first, because it reads the rows and counters cleared below. Row indices
// obtained earlier are invalid afterwards. RAM routine entries need only their count cleared, as
// ram_routine_note zeroes an entry before reuse.
void Tier2CoverageReset(void) {
  if (tier2_capture_has_identity() && tier2_capture_enabled()) write_default_manifest_verbose(rtl_game_title());
  free(g_tier2_cov);
  g_tier2_cov = nullptr;
  free(g_tier2_lookup);
  g_tier2_lookup = nullptr;
  g_tier2_cov_count = 0;
  g_tier2_cov_capacity = 0;
  g_tier2_journal_failures = 0;
  g_tier2_cov_overflow = 0;
  g_ram_routine_count = 0;
  g_ram_routine_overflow = 0;
  bridge::s_tier_hits = 0;
}

// Writes a neighbouring .tmp file and moves it over the target only when writing and closing both
// succeeded, so a failed checkpoint does not replace the previous manifest. Returns 1 on success
// and 0 on failure, while capture is off, or for an empty or overlong path.
int Tier2CoverageWriteManifest(const char *path, const char *title) {
  if (!g_tier2_capture_active || !path || !path[0]) return 0;
  if (strlen(path) >= kManifestPathLimit) return 0;
  char tmp[kManifestPathLimit + 8];
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  FILE *f = fopen(tmp, "wb");
  if (!f) {
    fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", tmp);
    return 0;
  }
  tier2_capture_next_sequence();
  tier2_capture_write_header(f, title, 0);
  write_manifest_body(f);
  const bool written = !ferror(f);
  // Closing comes before the move and its result counts, because buffered data may fail to reach
  // the file only here.
  const bool closed = fclose(f) == 0;
  const bool ok = written && closed && tier2_capture_replace(tmp, path);
  if (!ok) {
    remove(tmp);
    fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", path);
  }
  tier2_capture_flush();
  return ok ? 1 : 0;
}

int Tier2CoverageWriteDefaultManifest(const char *title) {
  if (!tier2_capture_enabled() || !tier2_capture_has_identity()) return 0;
  write_default_manifest_verbose(title);
  return 1;
}

// Emits a fragment for the middle of a larger JSON object: it starts with an indented key and ends
// with a comma, so the caller must write another member after it.
void Tier2CoverageDumpJson(FILE *f) {
  fprintf(f,
          "  \"tier2_coverage\": {\n    \"total_tier_hits\": %" PRIu64 ",\n    \"distinct_sites\": %d,\n"
          "    \"overflowed_tuples\": %" PRIu64 ",\n    \"journal_write_failures\": %" PRIu64 ",\n"
          "    \"discoveries\": [",
          bridge::s_tier_hits, g_tier2_cov_count, g_tier2_cov_overflow, g_tier2_journal_failures);
  for (int k = 0; k < g_tier2_cov_count; k++) {
    fputs(k ? ",\n      " : "\n      ", f);
    write_row(f, g_tier2_cov[k]);
  }
  fputs("\n    ]\n  },\n", f);
}

}  // extern "C"
