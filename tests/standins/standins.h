// Recording stand-ins of the register router for unit tests. Every call of
// ReadRegOpenBus, WriteReg, ReadRegWord and WriteRegWord is appended to a
// log; reads answer through a replaceable reader.
#pragma once
#include <cstdint>
#include <vector>

struct StandinRegAccess {
  enum Kind : uint8_t { kRead8, kWrite8, kRead16, kWrite16 } kind;
  uint16_t addr;
  uint16_t value;     // value read or written
  uint8_t open_bus;   // open-bus byte handed to ReadRegOpenBus
  bool operator==(const StandinRegAccess &) const = default;
};

// The accesses seen since the last clear.
std::vector<StandinRegAccess> &standin_reg_log();
void standin_reg_clear();
// Byte that a register read returns (default: low byte of the address XOR $A5).
typedef uint8_t (*StandinRegReader)(uint16_t addr, uint8_t open_bus);
void standin_reg_set_reader(StandinRegReader reader);
