// Tier-2 discovery rows, RAM routine snapshots and the coverage manifest.
// Every place where translated code handed over to the interpreter, and every
// call or jump the interpreter made to a target without translated code,
// becomes a row keyed by (site, target, mode, kind) with counters of what
// happened there. The files themselves are described in tier2_capture.h.
#pragma once
#include <cstdint>
#include <cstdio>

enum Tier2Kind : uint8_t {
  kTier2IndirectDispatch = 0,
  kTier2IndirectGoto = 1,
  kTier2BankMiss = 2,
  kTier2CallGap = 3,
  kTier2GotoGap = 4,
};

enum Tier2Outcome : int {
  kTier2Bail = 0,
  kTier2Completed = 1,
  kTier2Observed = 2,
  kTier2Yielded = 3,
};

// Pending-flag value of tier2_discover that marks the start of an interpreted run.
constexpr int kTier2PendingStart = -1;

struct Tier2CovRow {
  uint32_t site;
  uint32_t target;
  uint8_t mode;  // E * 4 + M * 2 + X at the site
  uint8_t kind;
  uint64_t completed_hits;
  uint64_t observed_hits;
  uint64_t yielded_hits;
  uint64_t pending_hits;
  uint64_t sequence;
  uint32_t journal_flags;  // bit (outcome + 1) once that outcome was journalled, bit 0 pending
  char fallback_reason[64];
  uint64_t bail_hits;
  int32_t first_frame;
  int32_t last_frame;
};

extern "C" {

extern Tier2CovRow *g_tier2_cov;
extern int g_tier2_cov_count;
extern int g_tier2_cov_capacity;
extern uint64_t g_tier2_cov_overflow;
extern uint64_t g_tier2_journal_failures;
extern int g_ram_routine_count;
extern uint64_t g_ram_routine_overflow;

// Row index, or -1 while capture is off or the table is full.
int tier2_discover(uint32_t site, uint32_t target, int mode, int kind, int pending);
void tier2_record(uint32_t site, uint32_t target, int mode, int kind, int outcome);
int tier2_journal_row(int row);
void ram_routine_note(uint32_t entry_pc24, uint32_t caller_pc24, int mode);
void interp_tier2_stats(int *rows, uint64_t *completed, uint64_t *bails);

void Tier2CoverageTick(void);
void Tier2CoverageReset(void);
int Tier2CoverageWriteManifest(const char *path, const char *title);
int Tier2CoverageWriteDefaultManifest(const char *title);
void Tier2CoverageDumpJson(FILE *f);

}  // extern "C"

// The run core's own sighting (call_gap, goto_gap): creates the row and
// records it as observed.
void tier2_note_gap(uint32_t site, uint32_t target, int mode, int kind);

// RAM routine records, for tests and diagnostics.
struct Tier2RamRoutine {
  uint32_t entry;
  uint32_t caller;
  uint8_t mode;
  uint8_t nondeterministic;
  uint16_t likely_length;
  uint32_t hash;
  uint64_t hits;
  int32_t first_frame;
  uint8_t snapshot[512];
};
const Tier2RamRoutine *tier2_ram_routine_at(int index);
