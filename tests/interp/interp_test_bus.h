// Flat 16 MiB bus for interpreter tests, with optional word hooks that
// record how they were called, and two mailbox addresses through which
// guest programs drive the interrupt lines.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/interp816.h"

namespace interp_test {

// Guest writes here: $00:21F0 sets the IRQ line to (value != 0);
// $00:21F1 raises an NMI request.
// $00:21F2 / $00:21F3 arm an NMI / a raised IRQ line for the moment the
// processor waits in WAI; $00:21F4 raises an NMI and the IRQ line together.
constexpr uint32_t kMailIrq = 0x0021F0;
constexpr uint32_t kMailNmi = 0x0021F1;
constexpr uint32_t kMailNmiOnWait = 0x0021F2;
constexpr uint32_t kMailIrqOnWait = 0x0021F3;
constexpr uint32_t kMailBoth = 0x0021F4;

struct FlatBus {
  std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 24, 0);
  Interp816 *cpu = nullptr;
  bool mailboxes = false;
  bool nmiOnWait = false, irqOnWait = false;
  // Hook log.
  struct HookCall {
    bool write;
    uint32_t lo, hi;
    uint16_t value;
    bool reversed;
  };
  std::vector<HookCall> hookCalls;
  std::vector<uint32_t> byteReads, byteWrites;
  bool logBytes = false;

  void load(uint32_t adr, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) ram[adr++ & 0xFFFFFF] = b;
  }
  void load(uint32_t adr, const std::vector<uint8_t> &bytes) {
    for (uint8_t b : bytes) ram[adr++ & 0xFFFFFF] = b;
  }
  uint16_t word(uint32_t adr) const { return uint16_t(ram[adr] | (ram[(adr + 1) & 0xFFFFFF] << 8)); }
};

inline uint8_t busRead(void *mem, uint32_t adr) {
  FlatBus *b = static_cast<FlatBus *>(mem);
  if (b->logBytes) b->byteReads.push_back(adr);
  return b->ram[adr & 0xFFFFFF];
}
inline void busWrite(void *mem, uint32_t adr, uint8_t v) {
  FlatBus *b = static_cast<FlatBus *>(mem);
  if (b->logBytes) b->byteWrites.push_back(adr);
  if (b->mailboxes && b->cpu) {
    if (adr == kMailIrq) b->cpu->irqWanted = v != 0;
    if (adr == kMailNmi) b->cpu->nmiWanted = 1;
    if (adr == kMailNmiOnWait) b->nmiOnWait = true;
    if (adr == kMailIrqOnWait) b->irqOnWait = true;
    if (adr == kMailBoth) b->cpu->nmiWanted = b->cpu->irqWanted = 1;
  }
  b->ram[adr & 0xFFFFFF] = v;
}
inline bool busReadWord(void *mem, uint32_t lo, uint32_t hi, uint16_t *out) {
  FlatBus *b = static_cast<FlatBus *>(mem);
  b->hookCalls.push_back({false, lo, hi, 0, false});
  *out = uint16_t(b->ram[lo & 0xFFFFFF] | (b->ram[hi & 0xFFFFFF] << 8));
  return true;
}
inline bool busWriteWord(void *mem, uint32_t lo, uint32_t hi, uint16_t v, bool reversed) {
  FlatBus *b = static_cast<FlatBus *>(mem);
  b->hookCalls.push_back({true, lo, hi, v, reversed});
  b->ram[lo & 0xFFFFFF] = uint8_t(v);
  b->ram[hi & 0xFFFFFF] = uint8_t(v >> 8);
  return true;
}

// An instance over a fresh flat bus, registers as after reset but in native
// mode unless `emulation` is set, PC at $00:8000.
struct Rig {
  FlatBus bus;
  Interp816 *cpu;
  explicit Rig(bool emulation = false) {
    cpu = interp816_init(&bus, busRead, busWrite);
    bus.cpu = cpu;
    bus.ram[0xFFFC] = 0x00;
    bus.ram[0xFFFD] = 0x80;
    interp816_reset(cpu);
    if (!emulation) cpu->e = 0;
    cpu->sp = 0x01FF;
  }
  ~Rig() { interp816_free(cpu); }
  Rig(const Rig &) = delete;
  Rig &operator=(const Rig &) = delete;
  void native16() {
    cpu->e = 0;
    interp816_setFlags(cpu, uint8_t(interp816_getFlags(cpu) & ~0x30));
  }
  // Places `code` at the current PB:PC and runs one step.
  int step(std::initializer_list<uint8_t> code) {
    bus.load((uint32_t(cpu->pb) << 16) | cpu->pc, code);
    return interp816_runOpcode(cpu);
  }
};

}  // namespace interp_test
