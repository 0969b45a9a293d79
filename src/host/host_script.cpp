/*
 * Turns a text script into a list of entries and plays it back one frame at a time.
 * LoadInputScript hands each line to ParseLine, which appends to g_entries; TickScript then walks
 * that list with g_index, g_phase and g_countdown and returns the pad mask for the frame. Entries
 * such as `until` and `dump` are instant and let the walk go on in the same frame once done, while
 * presses, pokes, loads and resets use up frames. The end of the run and its failure are signalled
 * through g_script_quit and g_script_failed, which host_shut_down turns into an exit code.
 */
#include "host/host_script.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "gen/host_contract.h"
#include "host/host_report.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/recomp_frame_blend.h"
#include "host/renderer.h"
#include "host/state_dump.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_savestate.h"

bool g_script_quit;
bool g_script_failed;
uint32_t g_script_controllers;
std::vector<ScriptForcePoke> g_script_force_pokes;

namespace {
// The kind bits lie above bit 23, which leaves the low 24 bits for two 12-bit pad masks. A press
// has no kind bit, so TickScript recognises it by ruling out the others.
constexpr uint32_t kKindLoadState = 1u << 31, kKindPoke = 1u << 30, kKindForcePoke = 1u << 29,
                   kKindReset = 1u << 28, kKindUntil = 1u << 27, kKindDump = 1u << 26,
                   kKindQuit = 1u << 25, kKindTurbo = 1u << 24;
constexpr uint32_t kWram = 0x20000;

// One accepted script line; the kind in `data` decides which other fields count. A `wait` line
// makes no entry but becomes the `delay` of the next one.
struct ScriptEntry {
  uint32_t data;  // press mask, or one kind bit (and its small argument)
  int32_t frames;
  int32_t delay;
  uint32_t address;
  std::vector<uint8_t> bytes;
  std::string name;
  int width;
  bool not_equal;
  uint16_t value;
  int32_t timeout;
  int32_t failed;
};

std::vector<ScriptEntry> g_entries;
size_t g_index;
int g_phase;  // 1 waiting the delay, 0 running
// Frames left in the current phase: of the delay in phase 1, of the entry itself in phase 0.
int32_t g_countdown;

// Past the last entry the countdown is 0, and TickScript stops at its index check.
void Advance() {
  g_index++;
  g_phase = 1;
  g_countdown = g_index < g_entries.size() ? g_entries[g_index].delay : 0;
}

// A decimal count as atoi reads it, saturated to the 32-bit range instead of
// wrapping.
int32_t ParseCount(const char *text) {
  // Parsed wider than the result so that the range checks can work: 5000000000 becomes 2147483647.
  // Text without digits gives 0.
  long long v = strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

// The sum of the `wait` lines, kept in 64 bits and clamped when it becomes a
// delay, so no run of large waits can overflow.
int32_t DelayFromWaits(int64_t waits) {
  if (waits > INT32_MAX) return INT32_MAX;
  if (waits < 0) return 0;
  return (int32_t)waits;
}

// A dump name is a file name inside the dump directory: no separator and no
// "..", so a script cannot write anywhere else.
bool PlainDumpName(const char *name) {
  return !strchr(name, '/') && !strchr(name, '\\') && !strstr(name, "..");
}

bool ParseHexU32(const char *text, uint32_t *out) {
  if (!text || !text[0]) return false;
  char *end = nullptr;
  unsigned long v = strtoul(text, &end, 16);
  // Trailing characters reject the number, and `*out` is then left alone.
  if (*end != 0) return false;
  *out = (uint32_t)v;
  return true;
}

// Player 2 uses the same twelve bits shifted up by 12, so `p2:a` is 0x100 << 12 = 0x100000. An
// unknown name is reported and adds no bit.
uint32_t ParseOneButton(const char *piece) {
  static const struct { const char *name; uint32_t bit; } kButtons[] = {
      {"b", 0x1},     {"y", 0x2},     {"select", 0x4}, {"start", 0x8},
      {"up", 0x10},   {"down", 0x20}, {"left", 0x40},  {"right", 0x80},
      {"a", 0x100},   {"x", 0x200},   {"l", 0x400},    {"r", 0x800},
  };
  int shift = 0;
  const char *name = piece;
  if (piece[0] == 'p' && (piece[1] == '1' || piece[1] == '2') && piece[2] == ':') {
    shift = piece[1] == '2' ? 12 : 0;
    name = piece + 3;
  }
  for (const auto &b : kButtons)
    if (strcmp(b.name, name) == 0) return b.bit << shift;
  fprintf(stderr, "script: unknown button '%s'\n", name);
  return 0;
}

// Adds at most one entry. strtok cuts `line` apart in place, which is why messages print the
// separate copy in `original`.
void ParseLine(char *line, const char *original, int64_t *pending_delay) {
  char *tok[8] = {};
  int n = 0;
  for (char *p = strtok(line, " \t\r\n"); p && n < 8; p = strtok(nullptr, " \t\r\n")) tok[n++] = p;
  if (n == 0) return;
  const char *cmd = tok[0];
  ScriptEntry e{};
  e.frames = 1;
  e.width = 1;
  if (strcmp(cmd, "wait") == 0) {
    if (n >= 2) {
      int64_t term = ParseCount(tok[1]);
      // On overflow the builtin stores the wrapped sum, so it is replaced by the limit on the side
      // the term was pushing towards.
      if (__builtin_add_overflow(*pending_delay, term, pending_delay))
        *pending_delay = term > 0 ? INT64_MAX : INT64_MIN;
    }
    return;
  } else if (strcmp(cmd, "press") == 0) {
    e.data = n >= 2 ? ParseButtonMask(tok[1]) & 0xFFFFFF : 0;
    e.frames = n >= 3 ? ParseCount(tok[2]) : 1;
    // A press of 0 frames sends no buttons but still costs TickScript one frame.
    if (e.frames < 0) e.frames = 0;
    if (e.data & 0xFFF) g_script_controllers |= 1;
    if (e.data & 0xFFF000) g_script_controllers |= 2;
  } else if (strcmp(cmd, "turbo") == 0) {
    if (n >= 2 && strcmp(tok[1], "on") == 0) e.data = kKindTurbo | 1;
    else if (n >= 2 && strcmp(tok[1], "off") == 0) e.data = kKindTurbo;
    else {
      // Other malformed lines are skipped; this one ends the run as failed before TickScript plays
      // an entry.
      fprintf(stderr, "script: expected 'turbo on' or 'turbo off': %s\n", original);
      g_script_quit = true;
      g_script_failed = true;
      return;
    }
  } else if (strcmp(cmd, "loadstate") == 0) {
    int slot = n >= 2 ? ParseCount(tok[1]) : 0;
    // Brings the slot into 0 to 15 for negative numbers too: -1 % 16 is -1, plus 16 is 15.
    e.data = kKindLoadState | (uint32_t)(((slot % 16) + 16) % 16);
  } else if (strcmp(cmd, "reset") == 0) {
    e.data = kKindReset;
  } else if (strcmp(cmd, "poke") == 0 || strcmp(cmd, "pokefor") == 0 ||
             strcmp(cmd, "forcepoke") == 0) {
    uint32_t addr;
    if (n < 3 || !ParseHexU32(tok[1], &addr)) return;
    int size = 0;
    std::unique_ptr<uint8_t[]> bytes(ParseHexBytes(addr, tok[2], &size));
    if (!bytes) return;
    e.address = addr;
    e.bytes.assign(bytes.get(), bytes.get() + size);
    if (strcmp(cmd, "forcepoke") == 0) {
      e.data = kKindForcePoke;
    } else {
      e.data = kKindPoke;
      // A plain `poke` keeps `frames` at 1 and writes once; `pokefor` repeats the write on each of
      // its frames.
      if (strcmp(cmd, "pokefor") == 0) {
        e.frames = n >= 4 ? ParseCount(tok[3]) : 1;
        if (e.frames < 1) e.frames = 1;
      }
    }
  } else if (strcmp(cmd, "until") == 0 || strcmp(cmd, "until16") == 0) {
    e.width = strcmp(cmd, "until16") == 0 ? 2 : 1;
    uint32_t addr = 0, value = 0;
    // The width counts in the range check, because RunInstant reads without checking again:
    // `until16` at 1FFFF would end at 0x20001 and is refused. The token count is tested first, so
    // missing tokens are not read.
    bool ok = n >= 4 && ParseHexU32(tok[1], &addr) && (uint64_t)addr + e.width <= kWram &&
              (strcmp(tok[2], "==") == 0 || strcmp(tok[2], "!=") == 0) &&
              ParseHexU32(tok[3], &value);
    if (!ok) {
      fprintf(stderr, "script: bad %s line: %s\n", cmd, original);
      return;
    }
    e.data = kKindUntil;
    e.address = addr;
    e.not_equal = strcmp(tok[2], "!=") == 0;
    e.value = (uint16_t)value;
    e.timeout = n >= 5 ? ParseCount(tok[4]) : 36000;
  } else if (strcmp(cmd, "dump") == 0) {
    const char *name = n >= 2 ? tok[1] : "state";
    if (!PlainDumpName(name)) {
      fprintf(stderr, "script: dump name must be a plain file name (no '/', '\\' or '..'): %s\n",
              original);
      return;
    }
    e.data = kKindDump;
    e.name = name;
  } else if (strcmp(cmd, "quit") == 0) {
    e.data = kKindQuit;
  } else {
    fprintf(stderr, "script: unknown command '%s'\n", cmd);
    return;
  }
  // Only an accepted entry uses up the waits. After `wait 10` and `wait 20` the next entry gets a
  // delay of 30, even if a rejected line stood between.
  e.delay = DelayFromWaits(*pending_delay);
  *pending_delay = 0;
  g_entries.push_back(std::move(e));
}

// Runs an instant entry. Returns false for an until whose condition does not
// hold yet (the script stays on it).
bool RunInstant(ScriptEntry &e) {
  uint32_t frame = (uint32_t)snes_frame_counter;
  if (e.data & kKindUntil) {
    uint16_t v = g_ram[e.address];
    // The second byte is the high one, as the console's CPU stores words.
    if (e.width == 2) v |= (uint16_t)(g_ram[e.address + 1] << 8);
    bool holds = e.not_equal ? v != e.value : v == e.value;
    if (!holds) {
      // With a timeout of 3, three failed checks are tolerated and the fourth ends the run.
      if (++e.failed > e.timeout) {
        printf("script f=%u until %05X timed out after %d frames\n", frame, e.address, e.timeout);
        g_script_failed = true;
        g_script_quit = true;
      }
      return false;
    }
    printf("script f=%u until %05X ok after %d frames\n", frame, e.address, e.failed);
  } else if (e.data & kKindDump) {
    const char *dir = getenv("VORNAK_DUMP_DIR");
    int pitch = g_game && g_game->widescreen_capable ? g_snes_width * 4 : 1024;
    int r = snes_state_dump(dir ? dir : "", e.name.c_str(), g_my_pixels, pitch, g_ws_extra, g_snes_height,
                            frame);
    printf("script f=%u dump %s %s\n", frame, e.name.c_str(), r == 0 ? "ok" : "partial");
  } else if (e.data & kKindQuit) {
    printf("script f=%u quit\n", frame);
    g_script_quit = true;
  } else if (e.data & kKindTurbo) {
    g_turbo = (e.data & 1) != 0;
    printf("script f=%u turbo %s\n", frame, g_turbo ? "on" : "off");
  }
  // start-up makes stdout fully buffered, so without the flush these lines would show up late.
  fflush(stdout);
  return true;
}

bool IsInstant(const ScriptEntry &e) {
  return (e.data & (kKindUntil | kKindDump | kKindQuit | kKindTurbo)) != 0 &&
         !(e.data & (kKindLoadState | kKindPoke | kKindForcePoke | kKindReset));
}
}  // namespace

void HostAfterRestore(void) {
  if (g_game && g_game->state_restored) g_game->state_restored();
  recomp_frame_blend_reset(g_blend);
  g_blend_frame = 0;
  g_reset_clock = true;
}

// Names are joined by '+', ',' or '|': `a+p2:b` gives 0x100 | 0x1000 = 0x1100. An empty or
// overlong piece makes the whole mask 0, while an unknown name only adds nothing.
uint32_t ParseButtonMask(const char *text) {
  if (!text) return 0;
  uint32_t mask = 0;
  const char *p = text;
  for (;;) {
    size_t len = strcspn(p, "+,|");
    if (len < 1 || len > 31) return 0;
    char piece[32];
    memcpy(piece, p, len);
    piece[len] = 0;
    mask |= ParseOneButton(piece);
    if (!p[len]) break;
    p += len + 1;
  }
  return mask;
}

// Needs an even, nonzero number of hex digits whose bytes end within work RAM: `12AB` at 1FFFE
// just fits. On failure `*size` is 0.
uint8_t *ParseHexBytes(uint32_t address, const char *text, int *size) {
  if (size) *size = 0;
  if (!text) return nullptr;
  size_t len = strlen(text);
  if (len == 0 || (len & 1) || (uint64_t)address + len / 2 > kWram) return nullptr;
  // Checked before the allocation, so no failure path has an array to free.
  for (size_t i = 0; i < len; ++i)
    if (!isxdigit((unsigned char)text[i])) return nullptr;
  uint8_t *out = new uint8_t[len / 2];
  for (size_t i = 0; i < len / 2; ++i) {
    char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    out[i] = (uint8_t)strtoul(pair, nullptr, 16);
  }
  if (size) *size = (int)(len / 2);
  return out;
}

// Bad lines do not make this return false, and neither does a script without entries. Entries are
// appended, so a second load keeps the earlier ones unless ScriptResetForTesting ran between.
bool LoadInputScript(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "script: cannot open '%s': %s\n", path, strerror(errno));
    return false;
  }
  // A folder opens like a file here but reads as nothing.
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f);
    fprintf(stderr, "script: '%s' is a folder, not a script file\n", path);
    return false;
  }
  g_entries.reserve(64);
  char buf[256];
  int64_t pending_delay = 0;
  while (fgets(buf, sizeof(buf), f)) {
    size_t len = strlen(buf);
    // A line longer than the buffer: the rest is skipped.
    if (len == sizeof(buf) - 1 && buf[len - 1] != '\n') {
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    }
    if (char *hash = strchr(buf, '#')) *hash = 0;
    char original[256];
    snprintf(original, sizeof(original), "%s", buf);
    original[strcspn(original, "\r\n")] = 0;
    ParseLine(buf, original, &pending_delay);
  }
  fclose(f);
  if (!g_entries.empty()) {
    g_index = 0;
    g_phase = 1;
    g_countdown = g_entries[0].delay;
    printf("script: loaded %d entries from '%s'\n", (int)g_entries.size(), path);
    fflush(stdout);
  }
  return true;
}

int ScriptEntryCount(void) { return (int)g_entries.size(); }

void ScriptApplyForcePokes(void) {
  for (const ScriptForcePoke &p : g_script_force_pokes) {
    if (p.bytes.empty() || (uint64_t)p.address + p.bytes.size() > kWram) continue;
    memcpy(&g_ram[p.address], p.bytes.data(), p.bytes.size());
  }
}

// One call per frame. The loop repeats only after a finished instant entry; every other path
// returns.
uint32_t TickScript(void) {
  ScriptApplyForcePokes();
  while (!g_script_quit) {
    if (g_index >= g_entries.size()) return 0;
    if (g_phase == 1) {
      if (g_countdown > 0) {
        g_countdown--;
        return 0;
      }
      g_phase = 0;
      g_countdown = g_entries[g_index].frames;
    }
    ScriptEntry &e = g_entries[g_index];
    if (IsInstant(e)) {
      // The entry stays in phase 0, so the next frame tests it again without repeating its delay.
      if (!RunInstant(e)) return 0;
      Advance();
      continue;
    }
    // Ending an entry takes a frame of its own without buttons. `press a 2` returns the mask
    // twice, then 0, so two presses of the same button in a row are seen as separate.
    if (g_countdown <= 0) {
      Advance();
      return 0;
    }
    g_countdown--;
    if (e.data & kKindLoadState) {
      RtlSaveLoad(2, (int)(e.data & 15));
      HostAfterRestore();
    } else if (e.data & kKindReset) {
      host_report_breadcrumb("console reset");
      RtlReset(1);
      HostAfterRestore();
    } else if (e.data & kKindPoke) {
      if ((uint64_t)e.address + e.bytes.size() <= kWram)
        memcpy(&g_ram[e.address], e.bytes.data(), e.bytes.size());
    } else if (e.data & kKindForcePoke) {
      // ScriptApplyForcePokes already ran in this call, so the new entry is first written at its
      // next call.
      if (g_script_force_pokes.empty()) g_script_force_pokes.reserve(8);
      g_script_force_pokes.push_back({e.address, e.bytes});
    } else {
      return e.data & 0xFFFFFF;
    }
    return 0;
  }
  return 0;
}

void ScriptResetForTesting(void) {
  g_entries.clear();
  g_index = 0;
  g_phase = 1;
  g_countdown = 0;
  g_script_quit = g_script_failed = false;
  g_script_controllers = 0;
  g_script_force_pokes.clear();
}
