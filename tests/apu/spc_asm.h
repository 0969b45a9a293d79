// A tiny SPC700 encoder for tests: emits opcodes by field, with labels for
// branch targets, so test programs read as instruction lists.
//
//   SpcAsm a(0x0300);
//   a.mov_a_imm(0x5A);
//   a.label("spin");
//   a.mov_dp_a(0xF6);
//   a.bra("spin");
//   std::vector<uint8_t> bytes = a.finish();
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class SpcAsm {
 public:
  explicit SpcAsm(uint16_t org = 0x0200) : org_(org) {}

  uint16_t org() const { return org_; }
  uint16_t here() const { return uint16_t(org_ + bytes_.size()); }

  void label(const std::string &name) { labels_[name] = here(); }

  // --- raw encodings by field
  void op(uint8_t opcode) { bytes_.push_back(opcode); }
  void op_imm(uint8_t opcode, uint8_t v) { bytes_.insert(bytes_.end(), {opcode, v}); }
  void op_dp(uint8_t opcode, uint8_t d) { op_imm(opcode, d); }
  void op_abs(uint8_t opcode, uint16_t a) { bytes_.insert(bytes_.end(), {opcode, uint8_t(a), uint8_t(a >> 8)}); }
  // dp, dp: the source byte comes first, then the destination.
  void op_dp_dp(uint8_t opcode, uint8_t dst, uint8_t src) { bytes_.insert(bytes_.end(), {opcode, src, dst}); }
  // dp, #imm: the immediate comes first, then the destination.
  void op_dp_imm(uint8_t opcode, uint8_t dst, uint8_t imm) { bytes_.insert(bytes_.end(), {opcode, imm, dst}); }
  // 13-bit address with the bit number in the top three bits.
  void op_membit(uint8_t opcode, uint16_t adr, int bit) {
    op_abs(opcode, uint16_t((adr & 0x1FFF) | (bit << 13)));
  }
  void op_rel(uint8_t opcode, const std::string &target) {
    op(opcode);
    rel(target);
  }
  void op_dp_rel(uint8_t opcode, uint8_t d, const std::string &target) {
    op_dp(opcode, d);
    rel(target);
  }
  void byte(uint8_t b) { bytes_.push_back(b); }
  void word(uint16_t w) { bytes_.insert(bytes_.end(), {uint8_t(w), uint8_t(w >> 8)}); }

  // --- common mnemonics
  void nop() { op(0x00); }
  void mov_a_imm(uint8_t v) { op_imm(0xE8, v); }
  void mov_x_imm(uint8_t v) { op_imm(0xCD, v); }
  void mov_y_imm(uint8_t v) { op_imm(0x8D, v); }
  void mov_a_dp(uint8_t d) { op_dp(0xE4, d); }
  void mov_a_abs(uint16_t a) { op_abs(0xE5, a); }
  void mov_a_abs_x(uint16_t a) { op_abs(0xF5, a); }
  void mov_dp_a(uint8_t d) { op_dp(0xC4, d); }
  void mov_abs_a(uint16_t a) { op_abs(0xC5, a); }
  void mov_abs_x_a(uint16_t a) { op_abs(0xD5, a); }
  void mov_dp_imm(uint8_t d, uint8_t v) { op_dp_imm(0x8F, d, v); }
  void mov_dp_x(uint8_t d) { op_dp(0xD8, d); }
  void mov_dp_y(uint8_t d) { op_dp(0xCB, d); }
  void mov_x_a() { op(0x5D); }
  void mov_a_x() { op(0x7D); }
  void mov_a_y() { op(0xDD); }
  void mov_y_a() { op(0xFD); }
  void mov_sp_x() { op(0xBD); }
  void movw_ya_dp(uint8_t d) { op_dp(0xBA, d); }
  void movw_dp_ya(uint8_t d) { op_dp(0xDA, d); }
  void inc_x() { op(0x3D); }
  void inc_y() { op(0xFC); }
  void dec_x() { op(0x1D); }
  void inc_a() { op(0xBC); }
  void inc_dp(uint8_t d) { op_dp(0xAB, d); }
  void cmp_a_imm(uint8_t v) { op_imm(0x68, v); }
  void cmp_x_imm(uint8_t v) { op_imm(0xC8, v); }
  void cmp_dp_imm(uint8_t d, uint8_t v) { op_dp_imm(0x78, d, v); }
  void adc_a_imm(uint8_t v) { op_imm(0x88, v); }
  void clrc() { op(0x60); }
  void setc() { op(0x80); }
  void bra(const std::string &t) { op_rel(0x2F, t); }
  void beq(const std::string &t) { op_rel(0xF0, t); }
  void bne(const std::string &t) { op_rel(0xD0, t); }
  void bpl(const std::string &t) { op_rel(0x10, t); }
  void bcc(const std::string &t) { op_rel(0x90, t); }
  void cbne_dp(uint8_t d, const std::string &t) { op_dp_rel(0x2E, d, t); }
  void dbnz_y(const std::string &t) { op_rel(0xFE, t); }
  void jmp(uint16_t a) { op_abs(0x5F, a); }
  void call(uint16_t a) { op_abs(0x3F, a); }
  void ret() { op(0x6F); }
  void sleep() { op(0xEF); }
  void stop() { op(0xFF); }
  // DSP register write through $F2/$F3.
  void dsp_write(uint8_t reg, uint8_t v) {
    mov_dp_imm(0xF2, reg);
    mov_dp_imm(0xF3, v);
  }

  // Resolves branch targets; throws on an unknown label or a distance out
  // of range.
  std::vector<uint8_t> finish() {
    for (const Fix &f : fixes_) {
      auto it = labels_.find(f.target);
      if (it == labels_.end()) throw std::runtime_error("unknown label " + f.target);
      const int from = org_ + int(f.at) + 1;
      const int dist = int(it->second) - from;
      if (dist < -128 || dist > 127) throw std::runtime_error("branch out of range to " + f.target);
      bytes_[f.at] = uint8_t(int8_t(dist));
    }
    fixes_.clear();
    return bytes_;
  }

 private:
  struct Fix {
    size_t at;
    std::string target;
  };
  void rel(const std::string &target) {
    fixes_.push_back(Fix{bytes_.size(), target});
    bytes_.push_back(0);
  }

  uint16_t org_;
  std::vector<uint8_t> bytes_;
  std::map<std::string, uint16_t> labels_;
  std::vector<Fix> fixes_;
};
