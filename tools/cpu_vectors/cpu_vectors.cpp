// cpu_vectors: runs every case of a directory of single-instruction 65C816
// vector files (OP.e.json / OP.n.json) through Interp816 on a flat 16 MiB
// bus and compares registers, the listed memory and the cycle count.
// Files may also be gzip-compressed (OP.e.json.gz), as the subset committed
// with the tests is.
//
// Usage: cpu_vectors <directory>
// Prints one line per file and a final line "N passed, M failed"; exits 0
// only when nothing failed. Nothing is exempted: every field of every case
// must match.
#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "json_reader.h"
#include "runtime/interp816.h"

namespace {

// Flat 24-bit memory, allocated once in main and shared by all cases. runFile relies on it being
// all zero when a case starts, so written logs the stores and just those bytes are reset
// afterwards, not all 16 MiB.
struct Bus {
  std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 24, 0);
  std::vector<uint32_t> written;
};

// The mask keeps 24 bits, so $1000000 reads $000000 and the index stays inside the vector. mem is
// the Bus that runFile puts in cpu.mem.
uint8_t busRead(void *mem, uint32_t adr) { return static_cast<Bus *>(mem)->ram[adr & 0xFFFFFF]; }
void busWrite(void *mem, uint32_t adr, uint8_t v) {
  Bus *b = static_cast<Bus *>(mem);
  b->ram[adr & 0xFFFFFF] = v;
  // The masked address is logged, so the later reset hits the same byte. Duplicates do no harm
  // because the list is used only for zeroing.
  b->written.push_back(adr & 0xFFFFFF);
}

// Every field is a uint32_t so that readUint can fill it directly. readRegs enforces the real
// widths, which is why the narrowing casts in runFile lose nothing.
struct CpuRegs {
  uint32_t pc, s, p, a, x, y, dbr, d, pbr, e;
};

// Reads an unsigned integer member no larger than `max`.
bool readUint(const JsonValue &obj, const char *key, uint32_t max, uint32_t &out) {
  const JsonValue *v = obj.get(key);
  // The range tests come before the cast because converting a negative or too large double to
  // uint32_t is undefined. The round trip then rejects fractions: 1.5 becomes 1, which is not
  // equal to 1.5.
  if (!v || !v->isNumber() || v->number < 0 || v->number > max || v->number != double(uint32_t(v->number)))
    return false;
  out = uint32_t(v->number);
  return true;
}

// Stops at the first missing or out-of-range member and leaves r partly filled, so r is usable
// only when this returns true.
bool readRegs(const JsonValue &st, CpuRegs &r) {
  return st.isObject() && readUint(st, "pc", 0xFFFF, r.pc) && readUint(st, "s", 0xFFFF, r.s) &&
         readUint(st, "p", 0xFF, r.p) && readUint(st, "a", 0xFFFF, r.a) && readUint(st, "x", 0xFFFF, r.x) &&
         readUint(st, "y", 0xFFFF, r.y) && readUint(st, "dbr", 0xFF, r.dbr) && readUint(st, "d", 0xFFFF, r.d) &&
         readUint(st, "pbr", 0xFF, r.pbr) && readUint(st, "e", 1, r.e);
}

// Each entry must be an [address, value] pair. An empty list is accepted but an absent one is not,
// and pairs read before a bad entry stay in out.
bool readRam(const JsonValue &st, std::vector<std::pair<uint32_t, uint8_t>> &out) {
  const JsonValue *ram = st.get("ram");
  if (!ram || !ram->isArray()) return false;
  for (const JsonValue &e : ram->items) {
    if (!e.isArray() || e.items.size() != 2 || !e.items[0].isNumber() || !e.items[1].isNumber()) return false;
    double adr = e.items[0].number, val = e.items[1].number;
    if (adr < 0 || adr > 0xFFFFFF || adr != double(uint32_t(adr)) || val < 0 || val > 0xFF ||
        val != double(uint32_t(val)))
      return false;
    out.emplace_back(uint32_t(adr), uint8_t(val));
  }
  return true;
}

// Reads a whole file, plain or gzip-compressed (zlib reads both).
bool readWholeFile(const std::string &path, std::string &out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  // gzread returns 0 at the end of the data and a negative number on error, so a loop that ended
  // on an error is told apart from a complete read.
  const bool ok = n == 0;
  gzclose(f);
  return ok;
}

struct Totals {
  uint64_t passed = 0, failed = 0;
};

// Runs one file. Returns false when the file itself is unusable.
bool runFile(const std::string &path, const std::string &name, Bus &bus, Totals &tot) {
  unsigned opcodeValue = 0;
  char mode = 0;
  // Both conversions must succeed: "a9.n.json" gives $A9 and 'n'. The letter only decides whether
  // the name is accepted; the e flag comes from each case's own initial state.
  if (std::sscanf(name.c_str(), "%2x.%c.json", &opcodeValue, &mode) != 2 || (mode != 'e' && mode != 'n')) {
    std::fprintf(stderr, "cpu_vectors: %s: file name is not OP.e.json or OP.n.json (optionally .gz)\n", name.c_str());
    return false;
  }
  std::string text;
  if (!readWholeFile(path, text)) {
    std::fprintf(stderr, "cpu_vectors: %s: cannot read\n", path.c_str());
    return false;
  }
  JsonValue root;
  std::string err;
  if (!json_parse(text, root, err)) {
    std::fprintf(stderr, "cpu_vectors: %s: bad JSON: %s\n", name.c_str(), err.c_str());
    return false;
  }
  if (!root.isArray()) {
    std::fprintf(stderr, "cpu_vectors: %s: top level is not an array\n", name.c_str());
    return false;
  }
  uint64_t passed = 0, failed = 0, malformed = 0;
  int shown = 0;
  // get returns null on anything but an object, so an element of another kind ends up as malformed
  // too.
  for (const JsonValue &tc : root.items) {
    const JsonValue *init = tc.get("initial"), *fin = tc.get("final"), *cyc = tc.get("cycles");
    const JsonValue *tname = tc.get("name");
    CpuRegs ri{}, rf{};
    std::vector<std::pair<uint32_t, uint8_t>> ramI, ramF;
    if (!init || !fin || !cyc || !cyc->isArray() || !readRegs(*init, ri) || !readRegs(*fin, rf) ||
        !readRam(*init, ramI) || !readRam(*fin, ramF)) {
      // A malformed case also counts as failed, which makes the exit status nonzero. Skipping it
      // here is fine for the next case because the bus has not been touched yet.
      malformed++;
      failed++;
      continue;
    }
    for (auto &m : ramI) bus.ram[m.first] = m.second;
    // The log must hold this case's stores alone, so it is emptied before the opcode runs.
    bus.written.clear();

    // Value initialisation gives each case a zeroed processor, so nothing carries over from the
    // case before.
    Interp816 cpu{};
    cpu.mem = &bus;
    cpu.read = busRead;
    cpu.write = busWrite;
    cpu.brk_hook_enabled = 0;  // execute BRK in full, as the hardware does
    cpu.a = uint16_t(ri.a);
    cpu.x = uint16_t(ri.x);
    cpu.y = uint16_t(ri.y);
    cpu.sp = uint16_t(ri.s);
    cpu.pc = uint16_t(ri.pc);
    cpu.dp = uint16_t(ri.d);
    cpu.pb = uint8_t(ri.pbr);
    cpu.db = uint8_t(ri.dbr);
    cpu.e = uint8_t(ri.e);
    // The files hold raw register values; the processor itself keeps S in
    // page 1 and 8-bit registers in emulation mode and clears the index
    // high bytes with X = 1, which setFlags applies.
    interp816_setFlags(&cpu, uint8_t(ri.p));

    int cycles = interp816_runOpcode(&cpu);

    // diffs collects the text for the failure line, while fields decides the verdict: the case
    // passes only when fields stays empty.
    std::vector<std::string> diffs;
    auto cmp = [&](const char *field, uint32_t got, uint32_t want) {
      if (got != want) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s got $%X want $%X", field, got, want);
        diffs.emplace_back(buf);
      }
    };
    std::vector<std::string> fields;
    auto check = [&](const char *field, uint32_t got, uint32_t want) {
      if (got != want) fields.emplace_back(field);
      cmp(field, got, want);
    };
    check("pc", cpu.pc, rf.pc);
    check("s", cpu.sp, rf.s);
    // The flags are packed back into one byte for the comparison, the reverse of
    // interp816_setFlags above.
    check("p", interp816_getFlags(&cpu), rf.p);
    check("a", cpu.a, rf.a);
    check("x", cpu.x, rf.x);
    check("y", cpu.y, rf.y);
    check("dbr", cpu.db, rf.dbr);
    check("d", cpu.dp, rf.d);
    check("pbr", cpu.pb, rf.pbr);
    check("e", cpu.e, rf.e);
    bool ramBad = false;
    for (auto &m : ramF)
      if (bus.ram[m.first] != m.second) {
        if (!ramBad) cmp("ram", m.first, m.first);
        char buf[96];
        // Each wrong byte gets its own text, such as "ram[$001234] got $00 want $12", but all of
        // them together count as one "ram" entry in fields.
        std::snprintf(buf, sizeof buf, "ram[$%06X] got $%02X want $%02X", m.first, bus.ram[m.first], m.second);
        diffs.emplace_back(buf);
        ramBad = true;
      }
    if (ramBad) fields.emplace_back("ram");
    // The expected count is the length of the cycles list, so a list of 5 entries wants a return
    // value of 5.
    check("cycles", uint32_t(cycles), uint32_t(cyc->items.size()));

    // Clean the bus for the next case.
    for (auto &m : ramI) bus.ram[m.first] = 0;
    for (auto &m : ramF) bus.ram[m.first] = 0;
    // Covers stores to addresses that neither list names. With the two loops above, this makes the
    // bus all zero again; without it a later case could read this one's leftovers.
    for (uint32_t a : bus.written) bus.ram[a] = 0;

    if (fields.empty()) {
      passed++;
      continue;
    }
    failed++;
    // Prints details for the first three mismatching cases of a file. Later ones are still
    // counted, and malformed cases do not use up this allowance.
    if (shown < 3) {
      shown++;
      std::string msg;
      for (const auto &d : diffs) msg += (msg.empty() ? "" : ", ") + d;
      std::printf("  FAIL %s: %s\n", tname && tname->kind == JsonValue::kString ? tname->text.c_str() : "?",
                  msg.c_str());
    }
  }
  if (malformed) std::fprintf(stderr, "cpu_vectors: %s: %llu malformed cases\n", name.c_str(), (unsigned long long)malformed);
  std::printf("%s: %llu passed, %llu failed\n", name.c_str(), (unsigned long long)passed,
              (unsigned long long)failed);
  tot.passed += passed;
  tot.failed += failed;
  return true;
}

// The strict comparison wants at least one character before the tail, so ".json" alone is refused.
// It also runs first, which keeps the subtraction from wrapping on short names.
bool endsWith(const std::string &s, const char *tail) {
  const size_t n = std::strlen(tail);
  return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 for an unopenable or empty directory or any failure,
// and 0 otherwise.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory of OP.e.json / OP.n.json files, plain or .gz>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *ent = readdir(d)) {
      std::string n = ent->d_name;
      if (endsWith(n, ".json") || endsWith(n, ".json.gz")) names.push_back(n);
    }
    closedir(d);
  } else {
    std::fprintf(stderr, "cpu_vectors: cannot open directory %s\n", dir.c_str());
    return 1;
  }
  // readdir gives no particular order; sorting makes the output the same from run to run.
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    std::fprintf(stderr, "cpu_vectors: no vector files in %s\n", dir.c_str());
    return 1;
  }
  Bus bus;
  Totals tot;
  // Each unusable file adds one to the final failed count: 2 failed cases and 1 such file print "3
  // failed".
  uint64_t badFiles = 0;
  for (const auto &n : names)
    if (!runFile(dir + "/" + n, n, bus, tot)) badFiles++;
  if (badFiles) std::printf("%llu unreadable files\n", (unsigned long long)badFiles);
  std::printf("%llu passed, %llu failed\n", (unsigned long long)tot.passed,
              (unsigned long long)(tot.failed + badFiles));
  return (tot.failed == 0 && badFiles == 0) ? 0 : 1;
}
