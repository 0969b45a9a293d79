// A small GSU assembler for unit programs: each opcode is built from its
// group and register field, prefixes are emitted as their own bytes, and
// branches refer to labels resolved by finish().
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class GsuAsm {
 public:
  enum Cond : uint8_t { BRA = 0x05, BGE, BLT, BNE, BEQ, BPL, BMI, BCC, BCS, BVC, BVS };

  // Prefixes.
  GsuAsm &alt1() { return b(0x3D); }
  GsuAsm &alt2() { return b(0x3E); }
  GsuAsm &alt3() { return b(0x3F); }
  GsuAsm &to(int n) { return b(0x10 | n); }
  GsuAsm &with(int n) { return b(0x20 | n); }
  GsuAsm &from(int n) { return b(0xB0 | n); }

  // Opcodes by group and field; `alt` is the ALT prefix (0-3) emitted first.
  GsuAsm &op(uint8_t group, int field = 0, int alt = 0) {
    if (alt == 1) alt1();
    if (alt == 2) alt2();
    if (alt == 3) alt3();
    return b((uint8_t)(group | field));
  }
  GsuAsm &stop() { return b(0x00); }
  GsuAsm &nop() { return b(0x01); }
  GsuAsm &cache() { return b(0x02); }
  GsuAsm &ibt(int n, int8_t v) { return b(0xA0 | n).b((uint8_t)v); }
  GsuAsm &iwt(int n, uint16_t v) { return b(0xF0 | n).b((uint8_t)v).b((uint8_t)(v >> 8)); }
  GsuAsm &lm(int n, uint16_t a) { return alt1().b(0xF0 | n).b((uint8_t)a).b((uint8_t)(a >> 8)); }
  GsuAsm &sm(int n, uint16_t a) { return alt2().b(0xF0 | n).b((uint8_t)a).b((uint8_t)(a >> 8)); }
  GsuAsm &plot() { return b(0x4C); }
  GsuAsm &rpix() { return alt1().b(0x4C); }
  GsuAsm &color() { return b(0x4E); }
  GsuAsm &cmode() { return alt1().b(0x4E); }
  GsuAsm &loop() { return b(0x3C); }
  GsuAsm &branch(Cond c, const std::string &target) {
    b(c);
    fixups_.push_back({bytes.size(), target});
    return b(0);
  }
  GsuAsm &label(const std::string &name) {
    labels_[name] = bytes.size();
    return *this;
  }
  // Current address relative to the program start.
  uint16_t here() const { return (uint16_t)bytes.size(); }

  GsuAsm &b(int v) {
    bytes.push_back((uint8_t)v);
    return *this;
  }

  // Resolves branch displacements (relative to the byte after the displacement).
  std::vector<uint8_t> finish() {
    for (const Fixup &f : fixups_) {
      const int d = (int)labels_.at(f.target) - (int)(f.at + 1);
      bytes[f.at] = (uint8_t)(int8_t)d;
    }
    return bytes;
  }

  std::vector<uint8_t> bytes;

 private:
  struct Fixup {
    size_t at;
    std::string target;
  };
  std::vector<Fixup> fixups_;
  std::map<std::string, size_t> labels_;
};
