// Dispatch through a test table of hand-written functions in the form the
// generator emits: prologue with the call stack and the entry frame, a block
// head with the watchdog and the cycle charge, a body that marks WRAM, and
// the return rules of an RTS.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "runtime/common_cpu_inf.h"
#include "runtime/cpu_state.h"
#include "runtime/program_module.h"
#include "runtime/recomp_hw.h"
#include "runtime_fixture.h"

namespace {

// Which function ran, as the WRAM byte $7E:0010 (the body's STA $0010).
constexpr uint16_t kMarkAddr = 0x0010;

// One generated variant: LDA #mark ; STA $0010 ; RTS (2 + 4 + 6 cycles).
uint32_t generated_body(CpuState *cpu, const char *name, uint32_t entry_pc, uint8_t mark) {
  // Pushes the name before reading S, so from here to each return exactly one RecompStackPop has
  // to run on every path.
  g_last_recomp_func = name;
  RecompStackPush(name);
  cpu_dbg_funcname(name);
  uint16_t entry_s = cpu->S;
  uint8_t kind = cpu->host_return_valid;
  // When a tail-call context is waiting, it replaces both the entry S and the return kind; the
  // kind is written back so that host_return_valid agrees with the frame used below.
  if (cpu_take_tailcall_return_context(&entry_s, &kind)) cpu->host_return_valid = kind;
  int32_t expected = -1;
  // Kind 2 is a JSR frame (two bytes, bank taken from PB) and kind 3 a JSL frame with a third byte
  // for the bank. With another kind, expected stays -1, which no 24-bit target equals.
  if (kind == 2 || kind == 3) {
    uint8_t lo = cpu_read8(cpu, 0, (uint16_t)(entry_s + 1));
    uint8_t hi = cpu_read8(cpu, 0, (uint16_t)(entry_s + 2));
    uint8_t bank = kind == 3 ? cpu_read8(cpu, 0, (uint16_t)(entry_s + 3)) : cpu->PB;
    // The stack holds the address before the return point, so one is added with a wrap inside the
    // bank. Stack bytes 02 C0 in bank $00 give $C002 + 1, so expected is $00C003.
    expected = (int32_t)(((((hi << 8) | lo) + 1) & 0xFFFF) | (bank << 16));
  }
  // The entry S goes into the slot of the name just pushed, hence top - 1; the test on the top
  // avoids index -1 when the stack is empty.
  if (g_recomp_stack_top > 0) g_cpu_entry_s[g_recomp_stack_top - 1] = entry_s;
  // Block head.
  WatchdogCheck();
  // The 12 cycles cost 6 master clocks each with FastROM on and PB at $80 or above, otherwise 8:
  // 72 or 96 in all. The bus time is taken before the charge, so it marks the start of the block.
  uint32_t n = 12, r = (g_memsel && cpu->PB >= 0x80) ? 6 : 8;
  cpu->cycles += n;
  cpu->bus_time = cpu->master_clock;
  cpu->master_clock += n * r;
  // Body.
  cpu->A = (uint16_t)((cpu->A & 0xFF00) | mark);
  // The write goes through the data bank, so DB must be one that shows low WRAM; otherwise the
  // mark never reaches g_ram and the tests would see no call.
  cpu_write8(cpu, cpu->DB, kMarkAddr, mark);
  // RTS.
  uint32_t site = (entry_pc & 0xFF0000) | ((entry_pc + 5) & 0xFFFF);
  // S is saved before the pop because the balance test below compares it with the S at entry.
  uint16_t s_ret = cpu->S;
  uint8_t lo = cpu_read8(cpu, 0, (uint16_t)(s_ret + 1));
  uint8_t hi = cpu_read8(cpu, 0, (uint16_t)(s_ret + 2));
  cpu->S = (uint16_t)(s_ret + 2);
  // An RTS stays in its bank: the increment wraps at 16 bits and the bank comes from PB, never
  // from the stack.
  uint32_t target = ((((hi << 8) | lo) + 1) & 0xFFFF) | ((uint32_t)cpu->PB << 16);
  // Balanced stack: the RTS pops what the caller pushed. The name is popped before the onward
  // dispatch, so the continuation runs at the caller's depth.
  if (s_ret == entry_s) {
    RecompStackPop();
    // Only a JSR frame with an unchanged return address ends with 0. A kind 3 frame goes on to
    // dispatch even when the addresses agree, since an RTS removes just two of its three bytes.
    if (kind == 2 && (int32_t)target == expected) return 0;
    return cpu_dispatch_pc_from(cpu, target, (uint16_t)(entry_s + 2), site);
  }
  // S differs from the entry value, so the return may belong to a function further up. The lookup
  // comes before the pop, while this function is still on the stack; a result of 0 or more is
  // handed to the caller, a negative one leads to a dispatch at the target.
  int skip = cpu_resolve_ancestor_skip(s_ret);
  RecompStackPop();
  if (skip >= 0) return (uint32_t)skip;
  return cpu_dispatch_pc_from(cpu, target, (uint16_t)(entry_s + 2), site);
}

// Gives each variant the plain function type the dispatch table needs, and turns its identifier
// into the name pushed on the stack.
#define GEN(fname, pc, mark) \
  uint32_t fname(CpuState *cpu) { return generated_body(cpu, #fname, pc, mark); }
// Four variants share one address and differ only in their mark, so the WRAM byte tells which m/x
// slot was chosen. The slot is m * 2 + x: m=1, x=0 picks slot 2 and leaves 0xA2.
GEN(I_IRQ_M0X0, 0x008369, 0xA0)
GEN(I_IRQ_M0X1, 0x008369, 0xA1)
GEN(I_IRQ_M1X0, 0x008369, 0xA2)
GEN(I_IRQ_M1X1, 0x008369, 0xA3)
GEN(bank_00_8388_M1X1, 0x008388, 0xB1)
GEN(bank_03_8006_M1X1, 0x038006, 0xB2)
GEN(bank_7E_2000_M1X1, 0x7E2000, 0xC1)
GEN(bank_7E_3000_M1X1, 0x7E3000, 0xC2)
GEN(bank_7E_4000_M1X1, 0x7E4000, 0xC3)
GEN(bank_9F_8000_M1X1, 0x9F8000, 0xD1)
GEN(bank_01_8000_M0X0, 0x018000, 0xE1)
GEN(other_table_M1X1, 0x058000, 0xF1)

// Guest bytes of the RAM routines at $7E:2000 and $7E:3000.
const uint8_t kRamCode[4] = {0xA9, 0x12, 0x60, 0xEA};

// 32-bit FNV-1a, the hash the RAM guards record. It is constexpr so that it can be used in the
// initializer of a constant table; with n = 0 it returns the start value.
constexpr uint32_t fnv1a(const uint8_t *p, uint32_t n) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

}  // namespace

// The linked tables of a game module, here the test's own.
extern "C" const DispatchEntry g_dispatch_table[] = {
    {0x008369, {I_IRQ_M0X0, I_IRQ_M0X1, I_IRQ_M1X0, I_IRQ_M1X1}, 0},
    {0x008388, {nullptr, nullptr, nullptr, bank_00_8388_M1X1}, 2},
    {0x018000, {bank_01_8000_M0X0, nullptr, nullptr, nullptr}, 0},
    {0x038006, {nullptr, nullptr, nullptr, bank_03_8006_M1X1}, 0},
    {0x7E2000, {nullptr, nullptr, nullptr, bank_7E_2000_M1X1}, 0},
    {0x7E3000, {nullptr, nullptr, nullptr, bank_7E_3000_M1X1}, 0},
    {0x7E4000, {nullptr, nullptr, nullptr, bank_7E_4000_M1X1}, 0},
    {0x9F8000, {nullptr, nullptr, nullptr, bank_9F_8000_M1X1}, 1},
};
// Has to equal the number of rows above, which stand in ascending address order.
extern "C" const uint32_t g_dispatch_table_count = 8;
// Three situations for the RAM rows of the table: $7E:2000 has the right hash, $7E:3000 a hash its
// bytes do not give, and $7E:4000 no guard at all. The hash covers three bytes, so the fourth byte
// of kRamCode plays no part.
extern "C" const RamGuard g_ram_routine_guards[] = {
    {0x7E2000, 3, fnv1a(kRamCode, 3)},
    {0x7E3000, 3, 0x12345678},
    {0xFFFFFFFF, 0, 0},
};
// Counts the closing 0xFFFFFFFF row too, which lies above every 24-bit address.
extern "C" const uint32_t g_ram_routine_guard_count = 3;

// The interpreter bridge's entry points, recording what dispatch hands over.
struct InterpCall {
  std::string fn;
  uint32_t target, site;
  // Depends on the entry point: the stack value for popped_return, the frame size in bytes for
  // run_call_frame, and a fixed 2 for run_call.
  uint32_t extra;
};
// Shared by all tests, so SetUp empties it and tests clear it again between steps.
static std::vector<InterpCall> g_interp_calls;
extern "C" {
// Runs no guest code: it takes over the given S and returns 0, as if the routine had ended
// normally.
uint32_t interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t target, uint32_t site, uint16_t s) {
  g_interp_calls.push_back({"popped_return", target, site, s});
  cpu->S = s;
  return 0;
}
uint32_t interp_tier_run_call(CpuState *, uint32_t target, uint32_t site) {
  g_interp_calls.push_back({"run_call", target, site, 2});
  return 0;
}
uint32_t interp_tier_run_call_frame(CpuState *, uint32_t target, uint32_t site, uint8_t bytes,
                                    uint32_t *out) {
  g_interp_calls.push_back({"run_call_frame", target, site, bytes});
  // A recognizable value that the caller can check came through its pointer; a null pointer is
  // accepted.
  if (out) *out = 0xABCDEF;
  return 0;
}
}

namespace {

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset_cpu();
    rt_make_machine(1, 0);  // LoROM: banks $00-$3F and $80-$BF mirror at $8000+
    g_interp_calls.clear();
    // Drops any program a previous test selected, so that lookups use the linked tables defined
    // above.
    cpu_select_program(nullptr, 0, nullptr, 0);
    // All three RAM routines get the same bytes, so $7E:3000 and $7E:4000 are refused because of
    // their guards and not because of different code.
    memcpy(&g_ram[0x2000], kRamCode, 3);
    memcpy(&g_ram[0x3000], kRamCode, 3);
    memcpy(&g_ram[0x4000], kRamCode, 3);
    // One below the bytes that stack_return_to_0100 writes, so that the next RTS pops exactly
    // those two.
    g_cpu.S = 0x01F0;
  }
  void TearDown() override { rt_drop_machine(); }
  static void set_mx(int m, int x) {
    g_cpu.m = (uint8_t)m;
    g_cpu.x = (uint8_t)x;
  }
  // The totals keep running across tests, so callers compare differences and never absolute
  // values. Either output pointer may be null.
  static uint64_t hits() {
    uint64_t h;
    cpu_dispatch_found_totals(&h, nullptr);
    return h;
  }
  static uint64_t misses() {
    uint64_t m;
    cpu_dispatch_found_totals(nullptr, &m);
    return m;
  }
  // Guest stack holding a return address to $xx:0100 (no entry, no mirror).
  static void stack_return_to_0100() {
    // Low byte $FF and high byte $00 form $00FF; the RTS adds one and lands on $0100.
    g_ram[0x01F1] = 0xFF;
    g_ram[0x01F2] = 0x00;
  }
};

TEST_F(DispatchTest, ExactMirrorAndVariantLookups) {
  struct Case {
    uint32_t target;
    int m, x;
    uint8_t mark;  // 0: no compiled call
    uint8_t pb;
  } cases[] = {
      {0x008369, 0, 0, 0xA0, 0x00}, {0x008369, 0, 1, 0xA1, 0x00}, {0x008369, 1, 0, 0xA2, 0x00},
      {0x008369, 1, 1, 0xA3, 0x00}, {0x808369, 1, 0, 0xA2, 0x80},  // FastROM mirror
      {0x008388, 1, 1, 0xB1, 0x00}, {0x808388, 1, 1, 0xB1, 0x80},  {0x008388, 0, 1, 0, 0},
      {0x1F8000, 1, 1, 0xD1, 0x1F},  // mirror in the other direction
      {0x018000, 0, 0, 0xE1, 0x01}, {0x818000, 0, 0, 0xE1, 0x81},  {0x018000, 1, 1, 0, 0},
      {0x7E2000, 1, 1, 0xC1, 0x7E}, {0x028000, 1, 1, 0, 0},
  };
  // One case traced: $80:8369 with m=1, x=0 has no row of its own, so the row of $00:8369 supplies
  // slot 2. The function writes 0xA2, pops $00FF and continues at $80:0100, which is the single
  // miss; S ends at $01F2.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.target << " m" << c.m << " x" << c.x);
    set_mx(c.m, c.x);
    // Cleared for each case, because a mark left by the previous one would look like a call.
    g_ram[kMarkAddr] = 0;
    g_interp_calls.clear();
    // The query has to agree with what the dispatch below really does, both for compiled targets
    // and for those without a variant.
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, c.target), c.mark ? 1 : 0);
    uint64_t h0 = hits(), m0 = misses();
    stack_return_to_0100();
    g_cpu.S = 0x01F0;
    g_cpu.host_return_valid = 3;
    uint32_t r = cpu_dispatch_pc_from(&g_cpu, c.target, 0x01F3, 0x00ABCD);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(g_ram[kMarkAddr], c.mark);
    if (c.mark) {
      // Called with no return frame, so its RTS continued at the popped
      // address $xx:0100, which has no entry: abandoned there.
      EXPECT_EQ(hits() - h0, 1u);
      EXPECT_EQ(misses() - m0, 1u);
      // PB takes the bank that was asked for, not that of the table row: $1F:8000 runs the row of
      // $9F:8000 with PB = $1F.
      EXPECT_EQ(g_cpu.PB, c.pb);
      EXPECT_EQ(g_cpu.S, 0x01F2);
      EXPECT_EQ(g_recomp_stack_top, 0);
      EXPECT_TRUE(g_interp_calls.empty());
    }
  }
}

TEST_F(DispatchTest, EntriesWithoutUsableVariantGoToTheInterpreter) {
  // The row of $00:8388 has only the m=1, x=1 slot, so these flags find the row but no function.
  set_mx(0, 1);
  g_cpu.host_return_valid = 2;
  uint64_t m0 = misses();
  // Exact entry without the variant, mirror without an entry: interpreter.
  EXPECT_EQ(cpu_dispatch_pc_from(&g_cpu, 0x008388, 0x01F2, 0x00ABCD), 0u);
  // Mirror entry without the variant: interpreter.
  EXPECT_EQ(cpu_dispatch_pc_from(&g_cpu, 0x808388, 0x01F4, 0x00ABCE), 0u);
  ASSERT_EQ(g_interp_calls.size(), 2u);
  EXPECT_EQ(g_interp_calls[0].fn, "popped_return");
  EXPECT_EQ(g_interp_calls[0].target, 0x008388u);
  EXPECT_EQ(g_interp_calls[0].site, 0x00ABCDu);
  EXPECT_EQ(g_interp_calls[0].extra, 0x01F2u);
  EXPECT_EQ(g_interp_calls[1].target, 0x808388u);
  EXPECT_EQ(g_cpu.PB, 0x80);
  // The 2 set at the start is gone: a stale return kind would make later code believe that a host
  // caller is waiting.
  EXPECT_EQ(g_cpu.host_return_valid, 0);
  EXPECT_EQ(misses() - m0, 2u);

  // No entry anywhere: abandoned with S set to the stack value.
  g_interp_calls.clear();
  // The second call overwrites S and PB, so the checks below see $0456 and bank $15 from it.
  EXPECT_EQ(cpu_dispatch_pc_from(&g_cpu, 0x7E5000, 0x0123, 0), 0u);
  EXPECT_EQ(cpu_dispatch_pc(&g_cpu, 0x7F158000 /* masked to $15:8000 */, 0x0456), 0u);
  EXPECT_TRUE(g_interp_calls.empty());
  EXPECT_EQ(g_cpu.S, 0x0456);
  EXPECT_EQ(g_cpu.PB, 0x15);
}

TEST_F(DispatchTest, MirrorNeedsTheSameRomByte) {
  // With LoROM, bank $00-$3F pairs with $80-$BF from $8000 upwards. $00:7FFF is below that window,
  // banks $40 and $C0 are outside the pairs, and an address above 24 bits is refused instead of
  // masked.
  EXPECT_EQ(dispatch_has_rom_mirror(0x008000), 1);
  EXPECT_EQ(dispatch_has_rom_mirror(0xBFFFFF), 1);
  EXPECT_EQ(dispatch_has_rom_mirror(0x007FFF), 0);
  EXPECT_EQ(dispatch_has_rom_mirror(0x408000), 0);
  EXPECT_EQ(dispatch_has_rom_mirror(0xC08000), 0);
  EXPECT_EQ(dispatch_has_rom_mirror(0x01008000), 0);
  rt_make_machine(3, 0);  // Super FX: bank $80 shows the ROM of bank $00
  EXPECT_EQ(dispatch_has_rom_mirror(0x008000), 1);
  EXPECT_EQ(dispatch_has_rom_mirror(0x006000), 0);  // the GSU RAM window
  // Without a machine the answer for $00:8000 is still 1. TearDown drops the machine once more, so
  // rt_drop_machine has to accept a second call.
  rt_drop_machine();
  EXPECT_EQ(dispatch_has_rom_mirror(0x008000), 1);
}

TEST_F(DispatchTest, RamGuardsRunMatchingCodeAndRateLimitTheirMessages) {
  // Matching guard: compiled; the hash reads leave the last byte on the bus.
  g_cpu.open_bus = 0;
  stack_return_to_0100();
  // The row has only an m=1, x=1 function and no flags are set here, so this relies on the CPU
  // state left by rt_reset_cpu.
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7E2000), 1);
  EXPECT_EQ(g_cpu.open_bus, kRamCode[2]);
  EXPECT_EQ(g_snes->cart->last_bus_address, 0x7E2002u);

  // Changed bytes and a missing guard: interpreter, messages on 1, 2, 4, 8, 16.
  testing::internal::CaptureStderr();
  // Both addresses are asked in each pass, so their messages alternate. Each has its own count,
  // and 20 passes reach the powers of two up to 16.
  for (int i = 0; i < 20; i++) {
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7E3000), 0);
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7E4000), 0);
  }
  std::string err = testing::internal::GetCapturedStderr();
  char want_mismatch[200], want_missing[200];
  std::string want;
  for (int n : {1, 2, 4, 8, 16}) {
    snprintf(want_mismatch, sizeof want_mismatch,
             "[ram-guard] $7E3000 live WRAM bytes no longer match the recompiled snapshot (expected "
             "FNV 12345678, got %08X); running interpreter floor [x%d]\n",
             fnv1a(kRamCode, 3), n);
    snprintf(want_missing, sizeof want_missing,
             "[ram-guard] $7E4000 has an AOT body but no guard record; refusing to bounce, running "
             "interpreter floor [x%d]\n",
             n);
    want += std::string(want_mismatch) + want_missing;
  }
  EXPECT_EQ(err, want);

  // A guarded routine whose bytes changed is interpreted.
  g_ram[0x2001] = 0x13;
  set_mx(1, 1);
  EXPECT_EQ(cpu_dispatch_pc_from(&g_cpu, 0x7E2000, 0x01F2, 0x001234), 0u);
  ASSERT_EQ(g_interp_calls.size(), 1u);
  EXPECT_EQ(g_interp_calls[0].target, 0x7E2000u);
}

TEST_F(DispatchTest, EntryReasonsHaveNoSideEffects) {
  g_ram[0x3000] = 0xFF;  // the $7E:3000 guard would mismatch anyway
  uint64_t h0 = hits(), m0 = misses();
  // A marker for the open bus: cpu_dispatch_has_entry leaves the last hashed byte there, whereas
  // asking for the reason must leave it alone.
  g_cpu.open_bus = 0x77;
  testing::internal::CaptureStderr();
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x028000, 3), "missing_entry");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x008388, 0), "missing_exact_variant");
  // Only the low two bits of the second argument choose the variant: 7 acts as 3, the m=1, x=1
  // slot.
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x008388, 7), "compiled_entry_available_check_policy");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x808388, 3), "compiled_entry_available_check_policy");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E4000, 3), "ram_guard_missing");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E3000, 3), "ram_guard_mismatch");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 3), "compiled_entry_available_check_policy");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 0), "missing_exact_variant");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_cpu.open_bus, 0x77);
  EXPECT_EQ(hits(), h0);
  EXPECT_EQ(misses(), m0);
}

TEST_F(DispatchTest, InlineArgumentBytes) {
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x008388), 2);
  // The count is found through the ROM mirror as well. An address without a row gives 0, the same
  // as a row that records no argument bytes.
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x808388), 2);
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x1F8000), 1);
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x008369), 0);
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x028000), 0);
}

TEST_F(DispatchTest, CallsSetTheReturnFrameOrHandOverToTheInterpreter) {
  // JSR-style call: pushes JSR pc + 2; the callee's RTS finds its expected
  // return address and returns 0 at depth 0.
  set_mx(1, 1);
  g_cpu.S = 0x01F0;
  g_cpu.PB = 0x00;
  uint64_t h0 = hits();
  // The call pushes $C002 at $01F0 and $01EF, leaving S at $01EE. The callee expects $00C003, pops
  // that same address and returns 0 with S back at $01F0, so the only hit is the call itself.
  EXPECT_EQ(cpu_dispatch_call_pc(&g_cpu, 0x008388, 0x00C000), 0u);
  EXPECT_EQ(g_ram[0x01F0], 0xC0);
  EXPECT_EQ(g_ram[0x01EF], 0x02);
  EXPECT_EQ(g_cpu.S, 0x01F0);
  EXPECT_EQ(g_cpu.host_return_valid, 2);
  EXPECT_EQ(g_ram[kMarkAddr], 0xB1);
  EXPECT_EQ(hits() - h0, 1u);
  EXPECT_TRUE(g_interp_calls.empty());

  // No compiled variant: the interpreter runs the call.
  set_mx(0, 0);
  EXPECT_EQ(cpu_dispatch_call_pc(&g_cpu, 0x008388, 0x12C000), 0u);
  uint32_t out = 0;
  // The site is cut to 24 bits, so $1000C003 arrives as $00C003, while the frame size 3 is passed
  // on unchanged.
  EXPECT_EQ(cpu_dispatch_call_pc_pushed(&g_cpu, 0x038006, 0x1000C003, 3, &out), 0u);
  EXPECT_EQ(out, 0xABCDEFu);
  // A paired call without a usable variant returns 0 and does not reach the interpreter: the list
  // checked next still has two calls.
  EXPECT_EQ(cpu_dispatch_pc_paired(&g_cpu, 0x038006, 3), 0u);
  ASSERT_EQ(g_interp_calls.size(), 2u);
  EXPECT_EQ(g_interp_calls[0].fn, "run_call");
  EXPECT_EQ(g_interp_calls[0].target, 0x008388u);
  EXPECT_EQ(g_interp_calls[0].site, 0x12C000u);
  EXPECT_EQ(g_interp_calls[1].fn, "run_call_frame");
  EXPECT_EQ(g_interp_calls[1].site, 0x00C003u);
  EXPECT_EQ(g_interp_calls[1].extra, 3u);

  // Paired call of a compiled function passes the frame size.
  set_mx(1, 1);
  g_cpu.S = 0x01F0;
  g_ram[0x01F1] = 0xFF;
  g_ram[0x01F2] = 0x00;
  // With frame size 2 the callee reads $00FF as its return frame, so its RTS finds the expected
  // $0100 and returns 0 instead of dispatching there.
  EXPECT_EQ(cpu_dispatch_pc_paired(&g_cpu, 0x838006, 2), 0u);
  EXPECT_EQ(g_ram[kMarkAddr], 0xB2);
}

TEST_F(DispatchTest, InterpretedProgramAndSelectedModules) {
  set_mx(1, 1);
  // Hides every compiled row, also those with a matching RAM guard, and the reason given is a
  // missing entry.
  cpu_select_interpreted_program();
  for (uint32_t t : {0x008369u, 0x008388u, 0x808388u, 0x7E2000u})
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, t), 0) << std::hex << t;
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x008369, 3), "missing_entry");

  static const DispatchEntry other[] = {{0x058000, {nullptr, nullptr, nullptr, other_table_M1X1}, 0}};
  static const ProgramModule mod = {"other", "", other, 1, nullptr, 0, 0, {}, "", "", nullptr, 0, nullptr};
  snes_program_module_select(&mod);
  EXPECT_EQ(snes_program_module_active(), &mod);
  // The module's table replaces the linked one, mirrors included: $85:8000 is found through the
  // row of $05:8000, while $00:8369 disappears until the null selection brings the linked table
  // back.
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x858000), 1);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x008369), 0);
  snes_program_module_select(nullptr);
  EXPECT_EQ(snes_program_module_active(), nullptr);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x858000), 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x008369), 1);
}

// A selected module whose rows are checked against the cartridge: a row
// whose recorded bytes are there dispatches; one whose bytes differ, and one
// recorded over bytes that are not ROM, run in the interpreter.
TEST_F(DispatchTest, ModuleRowsDispatchOnlyOverTheirRecordedBytes) {
  set_mx(1, 1);
  uint8_t bytes[6];
  for (int k = 0; k < 6; k++) bytes[k] = *cart_getRomPtr(g_snes->cart, 0x05, (uint16_t)(0x8000 + k));
  static const DispatchEntry rows[] = {
      {0x058000, {nullptr, nullptr, nullptr, other_table_M1X1}, 0},
      {0x068000, {nullptr, nullptr, nullptr, other_table_M1X1}, 0},
      {0x078000, {nullptr, nullptr, nullptr, other_table_M1X1}, 0},
  };
  // The first source owns two ranges of 4 and 2 bytes. They adjoin, so one CRC over the six bytes
  // read above equals the CRC over both ranges in order.
  static const SourceRange ranges[] = {{0x058000, 4}, {0x058004, 2}, {0x068000, 4}, {0x071000, 4}};
  const uint32_t crc = crc32_compute(bytes, 6);
  // The second CRC has one bit flipped and cannot match. The third range lies at $07:1000, below
  // the LoROM window; its CRC is that of four zero bytes, so a check that read unmapped memory as
  // zeros would accept it.
  const DispatchSource sources[] = {
      {0x058000, crc, &ranges[0], 2},
      {0x068000, crc32_compute(cart_getRomPtr(g_snes->cart, 0x06, 0x8000), 4) ^ 1, &ranges[2], 1},
      {0x078000, crc32_compute("\0\0\0\0", 4), &ranges[3], 1},
  };
  // All rows start as usable; the check clears the flag of each row that fails and returns how
  // many failed, here 2. The flags live in this array, so they survive deselecting and selecting
  // the module.
  uint8_t live[3] = {1, 1, 1};
  const ProgramModule mod = {"checked", "", rows,  3, nullptr, 0, 0, {}, "", "",
                             sources,   3,  live};
  snes_program_module_select(&mod);
  EXPECT_EQ(snes_program_module_check_rom(&mod), 2u);
  EXPECT_EQ(live[0], 1);
  EXPECT_EQ(live[1], 0);
  EXPECT_EQ(live[2], 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x058000), 1);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x068000), 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x078000), 0);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x068000, 3), "missing_entry");
  // Selecting it again keeps the check; the linked table is not affected.
  snes_program_module_select(nullptr);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x038006), 1);
  snes_program_module_select(&mod);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x058000), 1);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x068000), 0);
  // The module points at local arrays, so it must not stay selected after the test returns.
  snes_program_module_select(nullptr);
  // A module without source records is not checked.
  const ProgramModule unchecked = {"unchecked", "", rows, 3, nullptr, 0, 0, {}, "", "",
                                   nullptr,     0,  nullptr};
  EXPECT_EQ(snes_program_module_check_rom(&unchecked), 0u);
}

TEST_F(DispatchTest, RomMappingCheck) {
  // LoROM offset: bank $01 at $8000 is 1 * 0x8000 + 0 = 0x8000, and the mirror bank $81 gives the
  // same.
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x018000, 0x8000, 4), 1);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x818000, 0x8000, 4), 1);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x018000, 0x8001, 4), 0);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x01FFFE, 0xFFFE, 3), 0);  // wraps into $01:0000
  // Bank $03 at $FFFE is 3 * 0x8000 + 0x7FFE = 0x1FFFE, so two bytes end exactly with the
  // 0x20000-byte image.
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x03FFFE, 0x1FFFE, 2), 1);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x03FFFE, 0x1FFFE, 3), 0);  // past the image
  // Lengths 0 and 5 are refused at an address where 4 is accepted.
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x018000, 0x8000, 0), 0);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x018000, 0x8000, 5), 0);
}

TEST(ProgramModules, RegistrationRefusalsAndLookups) {
  // Seventeen, one more than the registry holds. The registry hands back these same pointers, so
  // modules and ids need static storage.
  static ProgramModule mods[17];
  static char ids[17][8];
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_program_module_register(nullptr), 0);
  static const ProgramModule no_id = {nullptr, "", nullptr, 0, nullptr, 0, 0, {}, "", "", nullptr, 0, nullptr};
  static const ProgramModule empty_id = {"", "", nullptr, 0, nullptr, 0, 0, {}, "", "", nullptr, 0, nullptr};
  EXPECT_EQ(snes_program_module_register(&no_id), 0);
  EXPECT_EQ(snes_program_module_register(&empty_id), 0);
  for (int i = 0; i < 17; i++) {
    snprintf(ids[i], sizeof ids[i], i == 0 ? "main" : "m%d", i);
    mods[i] = ProgramModule{ids[i], "", nullptr, 0, nullptr, 0, 0, {}, "", "", nullptr, 0, nullptr};
  }
  EXPECT_EQ(snes_program_module_register(&mods[0]), 1);
  static const ProgramModule second_main = {"main", "x", nullptr, 0, nullptr, 0, 0, {}, "", "", nullptr, 0, nullptr};
  // The id alone decides: a different description does not make it another module, and the first
  // one registered stays.
  EXPECT_EQ(snes_program_module_register(&second_main), 0);
  EXPECT_EQ(snes_program_module_count(), 1u);
  for (int i = 1; i < 16; i++) EXPECT_EQ(snes_program_module_register(&mods[i]), 1);
  EXPECT_EQ(snes_program_module_register(&mods[16]), 0);
  EXPECT_EQ(snes_program_module_register(&second_main), 0);  // duplicate before full
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[program-module] refusing a module with no id\n"
            "[program-module] refusing a module with no id\n"
            "[program-module] refusing a module with no id\n"
            "[program-module] duplicate module id 'main' -- two generated trees claim the same "
            "identity; the second is ignored\n"
            "[program-module] registry full (16); module 'm16' dropped\n"
            "[program-module] duplicate module id 'main' -- two generated trees claim the same "
            "identity; the second is ignored\n");
  EXPECT_EQ(snes_program_module_count(), 16u);
  EXPECT_EQ(snes_program_module_find("main"), &mods[0]);
  EXPECT_STREQ(snes_program_module_find("main")->description, "");
  EXPECT_EQ(snes_program_module_find("m15"), &mods[15]);
  EXPECT_EQ(snes_program_module_find("m16"), nullptr);
  EXPECT_EQ(snes_program_module_find(nullptr), nullptr);
  EXPECT_EQ(snes_program_module_at(15), &mods[15]);
  EXPECT_EQ(snes_program_module_at(16), nullptr);
  EXPECT_EQ(snes_program_module_active(), nullptr);
  // The registry outlives the test, so it is emptied here; the loop also passes m16, which was
  // never accepted.
  for (const ProgramModule &m : mods) snes_program_module_unregister(&m);
}

TEST(ProgramModules, RomMatchesBySizeAndDigest) {
  // SHA-256("abc").
  const uint8_t digest[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                              0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                              0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  ProgramModule m = {"main", "", nullptr, 0, nullptr, 0, 3, {}, "", "", nullptr, 0, nullptr};
  memcpy(m.rom_sha256, digest, 32);
  const uint8_t abc[] = {'a', 'b', 'c'}, abd[] = {'a', 'b', 'd'};
  EXPECT_EQ(snes_program_module_rom_matches(&m, abc, 3), 1);
  EXPECT_EQ(snes_program_module_rom_matches(&m, abd, 3), 0);
  // The size is compared as well: two bytes do not satisfy a recorded size of 3.
  EXPECT_EQ(snes_program_module_rom_matches(&m, abc, 2), 0);
  EXPECT_EQ(snes_program_module_rom_matches(nullptr, abc, 3), 0);
  EXPECT_EQ(snes_program_module_rom_matches(&m, nullptr, 3), 0);
  m.rom_size = 0;  // any size; the digest still has to match
  EXPECT_EQ(snes_program_module_rom_matches(&m, abc, 3), 1);
}

}  // namespace
