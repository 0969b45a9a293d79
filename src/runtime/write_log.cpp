/*
 * Writes two independent text logs of guest memory writes, both set up from environment variables
 * on first use. For the scoped log, wlog_on_stack_push opens a scope when a routine's name matches
 * the prefix, wlog_bus_write_slow records the writes made while it is open, and wlog_scope_exit
 * closes it and counts it if it wrote anything. The address log filters bus writes and direct work
 * RAM notes through addr_note, which can end the process from addr_log_line. The tri-state globals
 * start at -1, so the first bus write takes the slow path and configures the address log.
 */
#include "runtime/write_log.h"

#include <cstdlib>
#include <cstring>

#include "runtime/cpu_state.h"
#include "runtime/recomp_hw.h"

extern "C" {

FILE *g_wlog_fp;
int g_wlog_calls;
bool g_wlog_active;
// Null unless installed, and left in place by wlog_reset.
void (*g_interp_recent_dump_hook)(int n, FILE *f);

}  // extern "C"

int g_wlog_scope_level = -1;
int g_wlog_addr_enabled = -1;
int g_wlog_scoped_state = -1;

namespace {

// The settings and counters of both logs, as a process starts them.
struct LogState {
  // Scoped log: the routines whose names start with `prefix`, at most
  // `max_scopes` calls.
  int max_scopes = 3;
  bool scope_open = false;
  bool scope_wrote = false;
  char prefix[128] = "vram_payload_handler_M";
  // Address log: writes to lo..hi, at most `cap` lines; a write of at least
  // halt_min to work RAM offset halt_offset (-1: none) ends the process.
  FILE *addr_fp = nullptr;
  // The default range is empty: no address is both at least 0xFFFF and at most 0.
  uint16_t addr_lo = 0xFFFF, addr_hi = 0;
  uint64_t addr_cap = 2000000;
  uint64_t addr_count = 0;
  bool addr_state_dump = false;
  long halt_offset = -1;
  unsigned halt_min = 0;
};
LogState s_log;

// The registers at the open scope's entry.
struct {
  uint16_t A, X, Y;
  uint8_t m, x, DB, PB;
  char name[80];
} s_entry;

void scoped_configure() {
  if (g_wlog_scoped_state >= 0) return;
  // Marked off before anything can fail, so a missing variable or an unopenable file is not tried
  // again on later calls.
  g_wlog_scoped_state = 0;
  const char *path = getenv("VORNAK_WLOG");
  if (!path || !*path) return;
  const char *maxc = getenv("VORNAK_WLOG_MAXCALLS");
  if (maxc) s_log.max_scopes = atoi(maxc);
  const char *prefix = getenv("VORNAK_WLOG_FUNC_PREFIX");
  if (prefix) snprintf(s_log.prefix, sizeof s_log.prefix, "%s", prefix);
  g_wlog_fp = fopen(path, "w");
  if (!g_wlog_fp) return;
  g_wlog_scoped_state = 1;
}

const char *innermost_name() {
  int top = g_recomp_stack_top;
  const char *n = top > 0 ? g_recomp_stack[top - 1] : nullptr;
  return n ? n : "?";
}

// WRAM offset that byte `k` of a write at bank:addr lands on, or -1.
long wram_offset(uint8_t bank, uint16_t addr) {
  // Banks 7E and 7F are the two 64 KiB halves; banks 00-3F and 80-BF mirror the first 8 KiB. So
  // 7F:0010 gives 0x10010, and 80:0010 gives 0x10.
  if (bank == 0x7E) return addr;
  if (bank == 0x7F) return 0x10000L + addr;
  if (!(bank & 0x40) && addr < 0x2000) return addr;
  return -1;
}

void addr_log_line(uint8_t bank, uint16_t addr, uint16_t value, int width, const char *tag) {
  int frame = cpu_current_frame();
  fprintf(s_log.addr_fp, "f%-6d %02X:%04X=%0*X w%d %s%s%s", frame, bank, addr, width * 2, value,
          width, innermost_name(), tag ? " via=" : "", tag ? tag : "");
  if (s_log.addr_state_dump) {
    CpuState *c = &g_cpu;
    uint16_t D = c->D;
    // Both readers address bank 0 relative to D, and the cast wraps the sum at 64 KiB.
    auto b = [&](uint16_t off) { return (unsigned)cpu_read8(c, 0, (uint16_t)(D + off)); };
    auto w = [&](uint16_t off) { return (unsigned)cpu_read16(c, 0, (uint16_t)(D + off)); };
    unsigned p36 = b(0x36), p34 = w(0x34), p38 = w(0x38), p3C = w(0x3C), p3E = w(0x3E);
    unsigned p42 = b(0x42), p46 = b(0x46), p4A = b(0x4A), p4E = b(0x4E), p52 = b(0x52);
    unsigned p53 = b(0x53), p54 = w(0x54), p56 = b(0x56), p57 = b(0x57);
    fprintf(s_log.addr_fp,
            " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X p38=%04X "
            "p3C=%04X p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X p54=%04X "
            "p56=%02X p57=%02X",
            c->A, c->X, c->Y, c->S, c->D, c->DB, c->m, c->x, cpu_interp_current_pc() & 0xFFFFFF,
            p36, p34, p38, p3C, p3E, p42, p46, p4A, p4E, p52, p53, p54, p56, p57);
  }
  fputc('\n', s_log.addr_fp);

  if (s_log.halt_offset < 0) return;
  for (int k = 0; k < width; k++) {
    // Each byte is placed separately, low byte first. Writing 0x12F0 to 7E:0100 puts 0x12 at
    // offset 0x101, so a halt at 0x101 with minimum 0x10 fires on the second byte.
    long off = wram_offset(bank, (uint16_t)(addr + k));
    if (off != s_log.halt_offset) continue;
    unsigned byte = (value >> (8 * k)) & 0xFF;
    if (byte < s_log.halt_min) continue;
    fprintf(stderr,
            "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting "
            "for post-mortem\n",
            byte, off, frame, innermost_name(), cpu_interp_current_pc() & 0xFFFFFF);
    if (g_interp_recent_dump_hook) g_interp_recent_dump_hook(512, stderr);
    // Flushes every open output stream before exit starts running its handlers.
    fflush(nullptr);
    exit(42);
  }
}

void addr_note(uint8_t bank, uint16_t addr, uint16_t value, int width, const char *tag) {
  // Only the 16-bit address is compared, so the same address matches in any bank.
  if (addr < s_log.addr_lo || addr > s_log.addr_hi) return;
  uint64_t n = s_log.addr_count++;
  // The count keeps rising past the cap. A write dropped here or by the range test does not reach
  // the halt test either.
  if (n >= s_log.addr_cap) return;
  addr_log_line(bank, addr, value, width, tag);
}

}  // namespace

extern "C" {

int wlog_scope_available(void) {
  scoped_configure();
  return g_wlog_fp && g_wlog_calls < s_log.max_scopes;
}

void wlog_scope_enter(const char *name) {
  scoped_configure();
  if (!g_wlog_fp) return;
  if (g_wlog_calls >= s_log.max_scopes) {
    g_wlog_active = false;
    return;
  }
  // Kept until the first write prints the CALL line, by which time the live registers may have
  // changed.
  s_entry.A = g_cpu.A;
  s_entry.X = g_cpu.X;
  s_entry.Y = g_cpu.Y;
  s_entry.m = g_cpu.m;
  s_entry.x = g_cpu.x;
  s_entry.DB = g_cpu.DB;
  s_entry.PB = g_cpu.PB;
  snprintf(s_entry.name, sizeof s_entry.name, "%s", name ? name : "?");
  s_log.scope_open = true;
  s_log.scope_wrote = false;
  g_wlog_active = true;
}

void wlog_scope_exit(void) {
  g_wlog_scope_level = -1;
  if (!s_log.scope_open) return;
  s_log.scope_open = false;
  g_wlog_active = false;
  // A scope without writes leaves no trace and uses up no call number: after one silent call, the
  // next that writes is still CALL 0.
  if (!s_log.scope_wrote || !g_wlog_fp) return;
  fprintf(g_wlog_fp, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", g_wlog_calls, g_cpu.A,
          g_cpu.X, g_cpu.Y, g_cpu.m, g_cpu.x, g_cpu.DB);
  g_wlog_calls++;
  fflush(g_wlog_fp);
}

void wlog_addr_lazy(void) {
  if (g_wlog_addr_enabled >= 0) return;
  g_wlog_addr_enabled = 0;
  const char *setting = getenv("VORNAK_WLOG_ADDR");
  if (!setting) return;
  unsigned lo = 0, hi = 0;
  char path[512];
  path[0] = 0;
  // The bounds are hexadecimal and the path is the rest of the line, colons included:
  // "1000:10FF:w.log" covers 0x1000 to 0x10FF.
  if (sscanf(setting, "%x:%x:%511[^\n]", &lo, &hi, path) != 3 || !path[0]) return;
  s_log.addr_fp = fopen(path, "w");
  if (!s_log.addr_fp) return;
  // Unbuffered, so lines already written survive a crash; setvbuf has to come before any output on
  // the stream.
  setvbuf(s_log.addr_fp, nullptr, _IONBF, 0);
  s_log.addr_lo = (uint16_t)lo;
  s_log.addr_hi = (uint16_t)hi;
  const char *cap = getenv("VORNAK_WLOG_ADDR_CAP");
  // Base 0 accepts decimal as well as 0x-prefixed numbers.
  if (cap) s_log.addr_cap = strtoull(cap, nullptr, 0);
  s_log.addr_state_dump = getenv("VORNAK_WLOG_STATE") != nullptr;
  const char *halt = getenv("VORNAK_WLOG_ADDR_HALT");
  unsigned hoff = 0, hmin = 0;
  if (halt && sscanf(halt, "%x:%x", &hoff, &hmin) == 2) {
    s_log.halt_offset = (long)hoff;
    s_log.halt_min = hmin;
  }
  // Armed last, once the file is open and every setting is stored.
  g_wlog_addr_enabled = 1;
}

void wlog_addr_note_direct(uint32_t offset, uint8_t value, const char *tag) {
  // Does not configure the log itself; notes are dropped until a bus write or wlog_addr_lazy has
  // armed it.
  if (g_wlog_addr_enabled != 1) return;
  uint8_t bank = (offset & 0x10000) ? 0x7F : 0x7E;
  addr_note(bank, (uint16_t)offset, value, 1, tag);
}

}  // extern "C"

void wlog_on_stack_push(const char *name, int level) {
  scoped_configure();
  // While a scope is open, nested calls do not start another, so their writes are logged under the
  // outer routine.
  if (g_wlog_scoped_state != 1 || s_log.scope_open || !name) return;
  if (!wlog_scope_available()) return;
  // An empty prefix matches every name.
  if (strncmp(name, s_log.prefix, strlen(s_log.prefix)) != 0) return;
  wlog_scope_enter(name);
  if (s_log.scope_open) g_wlog_scope_level = level;
}

void wlog_bus_write_slow(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value, int width) {
  (void)cpu;
  if (g_wlog_active && g_wlog_fp) {
    // The CALL line waits for the first write, which keeps silent scopes out of the file.
    if (!s_log.scope_wrote) {
      s_log.scope_wrote = true;
      fprintf(g_wlog_fp, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n",
              g_wlog_calls, s_entry.name, s_entry.A, s_entry.X, s_entry.Y, s_entry.m, s_entry.x,
              s_entry.DB, s_entry.PB);
    }
    fprintf(g_wlog_fp, "%02X:%04X=%0*X w%d\n", bank, addr, width * 2, value, width);
  }
  // Configuring here, ahead of the test below, lets the very write that triggers it be logged.
  if (g_wlog_addr_enabled < 0) wlog_addr_lazy();
  if (g_wlog_addr_enabled == 1) addr_note(bank, addr, value, width, nullptr);
}

extern "C" void wlog_reset(void) {
  if (g_wlog_fp) fclose(g_wlog_fp);
  if (s_log.addr_fp) fclose(s_log.addr_fp);
  g_wlog_fp = nullptr;
  g_wlog_calls = 0;
  g_wlog_active = false;
  g_wlog_scope_level = -1;
  g_wlog_addr_enabled = -1;
  g_wlog_scoped_state = -1;
  // Must follow the fclose above, since it overwrites addr_fp.
  s_log = LogState{};
}
