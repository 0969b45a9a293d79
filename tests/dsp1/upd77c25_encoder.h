// Test-side encoder of uPD77C25 instruction words, field by field, and a
// builder of 8192-byte firmware images in either byte order.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace upd {

enum Src : uint32_t { kTrb, kA, kB, kTr, kDp, kRp, kRo, kSgn, kDr, kDrNf, kSr, kSim, kSil, kK, kL, kMem };
enum Dst : uint32_t { kNon, kDstA, kDstB, kDstTr, kDstDp, kDstRp, kDstDr, kDstSr, kSol, kSom, kDstK, kKlr, kKlm,
                      kDstL, kDstTrb, kDstMem };
enum Alu : uint32_t { kNop, kOr, kAnd, kXor, kSub, kAdd, kSbb, kAdc, kDec, kInc, kCmp, kShr1, kShl1, kShl2, kShl4,
                      kXchg };
enum PSel : uint32_t { kPRam, kPBus, kPM, kPN };
// Condition fields of JP.
enum Cond : uint32_t { kJmpSo = 0x000, kJmp = 0x100, kCall = 0x140, kJnca = 0x080, kJca = 0x082, kJnrqm = 0x0BC,
                       kJrqm = 0x0BE };

struct Op {
  uint32_t alu = kNop, psel = kPRam, acc_b = 0, dpl = 0, dph = 0, rpdec = 0, src = kTrb, dst = kNon;
};

// OP (ALU and move) or, with `ret`, RT.
constexpr uint32_t op(const Op &o, bool ret = false) {
  return ((ret ? 1u : 0u) << 22) | (o.psel << 20) | (o.alu << 16) | (o.acc_b << 15) | (o.dpl << 13) |
         (o.dph << 9) | (o.rpdec << 8) | (o.src << 4) | o.dst;
}
constexpr uint32_t move(uint32_t src, uint32_t dst) { return op(Op{.src = src, .dst = dst}); }
constexpr uint32_t jp(uint32_t cond, uint32_t target) { return (2u << 22) | (cond << 13) | ((target & 0x7FF) << 2); }
constexpr uint32_t ld(uint16_t value, uint32_t dst) { return (3u << 22) | ((uint32_t)value << 6) | dst; }

// The first word of every image (JRQM 0): how the byte order is told apart.
constexpr uint32_t kFirstWord = 0x97C000;

inline std::vector<uint8_t> image(const std::vector<uint32_t> &program, const std::vector<uint16_t> &data,
                                  bool ares) {
  std::vector<uint8_t> img(8192, 0);
  for (size_t i = 0; i < program.size() && i < 2048; i++) {
    const uint32_t w = program[i];
    uint8_t *p = &img[i * 3];
    p[ares ? 0 : 2] = (uint8_t)w;
    p[1] = (uint8_t)(w >> 8);
    p[ares ? 2 : 0] = (uint8_t)(w >> 16);
  }
  for (size_t i = 0; i < data.size() && i < 1024; i++) {
    uint8_t *p = &img[6144 + i * 2];
    p[ares ? 0 : 1] = (uint8_t)data[i];
    p[ares ? 1 : 0] = (uint8_t)(data[i] >> 8);
  }
  return img;
}

inline bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// Firmware that answers command 0x00 like the chip: command byte in 8-bit
// mode, two input words and one output word in 16-bit mode.
inline std::vector<uint32_t> multiply_program() {
  return {
      kFirstWord,                          // 0: JRQM 0
      ld(0x0400, kDstSr),                  // 1: 8-bit port mode
      move(kDr, kNon),                     // 2: RQM = 1, ready for a command byte
      jp(kJrqm, 3),                        // 3: wait for it
      ld(0x0000, kDstSr),                  // 4: 16-bit port mode
      move(kDr, kNon),                     // 5: request the first input
      jp(kJrqm, 6),                        // 6
      move(kDrNf, kDstK),                  // 7: K = i0
      move(kDr, kNon),                     // 8: request the second input
      jp(kJrqm, 9),                        // 9
      move(kDrNf, kDstL),                  // 10: L = i1, M = (K x L) >> 15 after this word
      op(Op{.alu = kXor, .psel = kPBus, .src = kA}),  // 11: A = 0
      op(Op{.alu = kOr, .psel = kPM}),     // 12: A = M
      move(kA, kDstDr),                    // 13: output, RQM = 1
      jp(kJrqm, 14),                       // 14: wait until the host took it
      ld(0x0400, kDstSr),                  // 15: back to 8-bit mode
      jp(kJmp, 2),                         // 16
  };
}

}  // namespace upd
