/*
 * Settles once which execution policy the program runs under and keeps the tallies of registered
 * optimizations and of fallbacks to the floor. The first vornak_execution_mode call combines the
 * build default with the environment, prints the result and caches it until
 * vornak_execution_reset. Register optimizations before that call if its printed list is to
 * include them.
 */
#include "runtime/execution_mode.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kMaxStoredOptimizations = 32;

struct ModeName {
  const char *word;
  uint32_t mode;
};
// "lle" and "hle" are aliases for off and on; the name function never returns them.
constexpr ModeName kModeNames[] = {{"off", 0},    {"on", 1},  {"force", 2}, {"verify", 3},
                                   {"auto", 4},   {"lle", 0}, {"hle", 1}};

uint32_t s_mode;
bool s_resolved;
const char *s_optimizations[kMaxStoredOptimizations];
uint32_t s_optimization_count;
uint32_t s_fallbacks;

bool InRange(uint32_t mode) { return mode <= 4; }

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool WordEquals(const char *a, const char *b) {
  for (; *a && *b; a++, b++)
    if (Fold(*a) != Fold(*b)) return false;
  // True only if both words ended together, so "on" does not match "one".
  return *a == *b;
}

}  // namespace

extern "C" const char *vornak_execution_mode_name(uint32_t mode) {
  static const char *const kNames[] = {"off", "on", "force", "verify", "auto"};
  return InRange(mode) ? kNames[mode] : "off";
}

extern "C" int vornak_execution_optimized_allowed(uint32_t mode) { return InRange(mode) && mode != 0; }
// Verify (3) allows optimized code yet publishes the floor's result. An unknown mode behaves as
// off here and in the test above.
extern "C" int vornak_execution_publishes_floor(uint32_t mode) { return !InRange(mode) || mode == 0 || mode == 3; }
extern "C" int vornak_execution_fallback_is_failure(uint32_t mode) { return mode == 2; }

extern "C" uint32_t vornak_execution_mode(uint32_t build_default) {
  // After the first call, build_default and later environment changes are ignored.
  if (s_resolved) return s_mode;
  // An unknown build default is treated as off, which is also its name.
  uint32_t mode = InRange(build_default) ? build_default : 0;
  const char *source = "build default";
  const char *env = getenv("VORNAK_EXECUTION_MODE");
  if (env && env[0]) {
    bool matched = false;
    for (const ModeName &m : kModeNames) {
      if (WordEquals(env, m.word)) {
        mode = m.mode;
        source = "VORNAK_EXECUTION_MODE";
        matched = true;
        break;
      }
    }
    if (!matched)
      fprintf(stderr, "[execution_mode] ignoring VORNAK_EXECUTION_MODE='%s' (expected off|on|force|verify|auto)\n",
              env);
  }
  const char *floor = getenv("VORNAK_FORCE_FLOOR");
  // Checked last so that it overrides VORNAK_EXECUTION_MODE; unset, empty or a leading "0" leaves
  // the mode alone.
  if (floor && floor[0] && floor[0] != '0') {
    mode = 0;
    source = "VORNAK_FORCE_FLOOR";
  }
  fprintf(stderr,
          "[execution_mode] policy=%s (default %s, from %s) \xE2\x80\x94 optimized=%s publishes=%s registered=%u\n",
          vornak_execution_mode_name(mode), vornak_execution_mode_name(build_default), source,
          vornak_execution_optimized_allowed(mode) ? "allowed" : "blocked",
          vornak_execution_publishes_floor(mode) ? "floor" : "optimized", s_optimization_count);
  if (s_optimization_count == 0) {
    fprintf(stderr,
            "[execution_mode] no optimized replacements are registered in this build \xE2\x80\x94 every policy runs "
            "the faithful floor.\n");
  } else {
    // The count can exceed the table, so the listing is clamped to the stored names.
    uint32_t n = s_optimization_count < kMaxStoredOptimizations ? s_optimization_count : kMaxStoredOptimizations;
    for (uint32_t i = 0; i < n; i++) fprintf(stderr, "[execution_mode]   optimization[%u]=%s\n", i, s_optimizations[i]);
  }
  s_mode = mode;
  s_resolved = true;
  return s_mode;
}

extern "C" void vornak_execution_register_optimization(const char *name) {
  if (!name || !name[0]) return;
  // Stores the pointer, not a copy, so the name must outlive the registry. A 33rd name is counted
  // and printed but not stored.
  if (s_optimization_count < kMaxStoredOptimizations) s_optimizations[s_optimization_count] = name;
  s_optimization_count++;
  fprintf(stderr, "[execution_mode] registered optimization: %s\n", name);
}

extern "C" uint32_t vornak_execution_optimization_count(void) { return s_optimization_count; }

extern "C" uint32_t vornak_execution_note_fallback(const char *floor_name) {
  uint32_t total = ++s_fallbacks;
  // Limits the log: the first eight fallbacks are printed, then numbers 256, 512 and so on. Every
  // one is counted.
  if (total <= 8 || total % 256 == 0)
    fprintf(stderr, "[execution_mode] FALLBACK to floor: %s (total %u)\n", floor_name ? floor_name : "(unnamed)",
            total);
  return total;
}

extern "C" uint32_t vornak_execution_fallback_count(void) { return s_fallbacks; }

extern "C" void vornak_execution_reset(void) {
  s_mode = 0;
  // Makes the next vornak_execution_mode call read the environment again.
  s_resolved = false;
  for (const char *&name : s_optimizations) name = nullptr;
  s_optimization_count = 0;
  s_fallbacks = 0;
}
