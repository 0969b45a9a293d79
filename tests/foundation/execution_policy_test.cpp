// Execution policy and guarded patches. The policy is resolved once per
// process, so each environment case is a TEST of its own that starts from a
// forgotten policy and sets its variables before the first call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/execution_mode.h"
#include "runtime/guarded_patch.h"

namespace {

// Outcome of one resolution: the mode number returned and whatever was written to stderr while it
// was being chosen.
struct Resolved {
  uint32_t mode;
  std::string report;
};

// A null argument removes the variable, while "" sets it to empty, and the cases tell these apart.
// Both variables are written on each call, so no value from an earlier case remains. Capture
// starts just before the policy call, so the report holds only what that call prints.
Resolved Resolve(const char *mode_env, const char *floor_env, uint32_t build_default) {
  if (mode_env)
    setenv("VORNAK_EXECUTION_MODE", mode_env, 1);
  else
    unsetenv("VORNAK_EXECUTION_MODE");
  if (floor_env)
    setenv("VORNAK_FORCE_FLOOR", floor_env, 1);
  else
    unsetenv("VORNAK_FORCE_FLOOR");
  testing::internal::CaptureStderr();
  uint32_t m = vornak_execution_mode(build_default);
  return {m, testing::internal::GetCapturedStderr()};
}

bool Has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

class ExecutionPolicy : public testing::Test {
 protected:
  // Forgets the resolved policy, without which a later case in the same process would get the
  // first case's answer back.
  void SetUp() override { vornak_execution_reset(); }
};

// "hle" is a second word for on, matched without regard to case. The build default is 0, so a mode
// of 1 can only come from the variable.
TEST_F(ExecutionPolicy, HleInAnyCaseSelectsOn) {
  Resolved r = Resolve("HlE", nullptr, 0);
  EXPECT_EQ(r.mode, 1u);
  EXPECT_TRUE(Has(r.report, "[execution_mode] policy=on (default off, from VORNAK_EXECUTION_MODE)")) << r.report;
  EXPECT_TRUE(Has(r.report, "optimized=allowed publishes=optimized registered=0")) << r.report;
  EXPECT_TRUE(Has(r.report, "no optimized replacements are registered in this build")) << r.report;
}

// A word outside the list is reported and dropped, and the source is then given as the build
// default. Mode 3 also shows that optimized code can be allowed while the floor result is the one
// published.
TEST_F(ExecutionPolicy, UnknownWordKeepsTheBuildDefault) {
  Resolved r = Resolve("turbo", nullptr, 3);
  EXPECT_EQ(r.mode, 3u);
  EXPECT_TRUE(Has(r.report,
                  "[execution_mode] ignoring VORNAK_EXECUTION_MODE='turbo' (expected off|on|force|verify|auto)\n"))
      << r.report;
  EXPECT_TRUE(Has(r.report, "policy=verify (default verify, from build default)")) << r.report;
  EXPECT_TRUE(Has(r.report, "optimized=allowed publishes=floor")) << r.report;
}

// "forced" starts with the valid word "force"; a prefix match would give mode 2, but the default 4
// stays.
TEST_F(ExecutionPolicy, WholeWordsOnly) {
  Resolved r = Resolve("forced", nullptr, 4);
  EXPECT_EQ(r.mode, 4u);
  EXPECT_TRUE(Has(r.report, "ignoring VORNAK_EXECUTION_MODE='forced'")) << r.report;
}

// The floor variable beats both the mode variable and the build default. "default force" in the
// report is the build default, 2, even though the policy in effect is off.
TEST_F(ExecutionPolicy, ForceFloorWinsOverEverything) {
  Resolved r = Resolve("force", "1", 2);
  EXPECT_EQ(r.mode, 0u);
  EXPECT_TRUE(Has(r.report, "policy=off (default force, from VORNAK_FORCE_FLOOR)")) << r.report;
  EXPECT_TRUE(Has(r.report, "optimized=blocked publishes=floor")) << r.report;
}

// Being set is not enough: the value "0" leaves the mode variable in charge, so auto gives 4.
TEST_F(ExecutionPolicy, ForceFloorZeroHasNoEffect) {
  EXPECT_EQ(Resolve("auto", "0", 0).mode, 4u);
}

TEST_F(ExecutionPolicy, ForceFloorEmptyHasNoEffect) {
  EXPECT_EQ(Resolve("on", "", 0).mode, 1u);
}

// An empty mode variable counts as unset, so unlike an unknown word it brings no "ignoring"
// message.
TEST_F(ExecutionPolicy, EmptyModeVariableKeepsDefault) {
  Resolved r = Resolve("", nullptr, 2);
  EXPECT_EQ(r.mode, 2u);
  EXPECT_FALSE(Has(r.report, "ignoring")) << r.report;
}

// Valid modes run from 0 to 4. A default of 9 becomes off before the report is written, so the
// report names the default as off too.
TEST_F(ExecutionPolicy, OutOfRangeDefaultResolvesToOff) {
  Resolved r = Resolve(nullptr, nullptr, 9);
  EXPECT_EQ(r.mode, 0u);
  EXPECT_TRUE(Has(r.report, "policy=off (default off, from build default)")) << r.report;
  EXPECT_TRUE(Has(r.report, "optimized=blocked publishes=floor")) << r.report;
}

// There is no reset between the two calls, so the second one ignores its new environment and
// default, and prints nothing.
TEST_F(ExecutionPolicy, SecondCallReturnsTheFirstResultSilently) {
  EXPECT_EQ(Resolve("verify", nullptr, 0).mode, 3u);
  Resolved again = Resolve("on", "1", 1);
  EXPECT_EQ(again.mode, 3u);
  EXPECT_EQ(again.report, "");
}

TEST_F(ExecutionPolicy, PredicatesAndNames) {
  // Verify is the only mode that both allows optimized code and publishes the floor, and force the
  // only one where a fallback is a failure. Numbers above 4 behave as off in each predicate.
  struct Case {
    uint32_t mode;
    const char *name;
    int allowed, floor, failure;
  } cases[] = {{0, "off", 0, 1, 0}, {1, "on", 1, 0, 0},     {2, "force", 1, 0, 1}, {3, "verify", 1, 1, 0},
               {4, "auto", 1, 0, 0}, {5, "off", 0, 1, 0},   {0xFFFFFFFF, "off", 0, 1, 0}};
  for (const auto &c : cases) {
    EXPECT_STREQ(vornak_execution_mode_name(c.mode), c.name) << c.mode;
    EXPECT_EQ(vornak_execution_optimized_allowed(c.mode), c.allowed) << c.mode;
    EXPECT_EQ(vornak_execution_publishes_floor(c.mode), c.floor) << c.mode;
    EXPECT_EQ(vornak_execution_fallback_is_failure(c.mode), c.failure) << c.mode;
  }
}

TEST_F(ExecutionPolicy, RegistrationsBeyond32AreCountedNotListed) {
  // One static buffer per name keeps each registered string alive and unchanged until the report
  // prints it; a single reused buffer would not, if only pointers were kept.
  static char names[33][16];
  testing::internal::CaptureStderr();
  // Null and empty names are not registered: the count ends at 33, not 35.
  vornak_execution_register_optimization(nullptr);
  vornak_execution_register_optimization("");
  for (int i = 0; i < 33; i++) {
    snprintf(names[i], sizeof(names[i]), "opt%d", i);
    vornak_execution_register_optimization(names[i]);
  }
  std::string reg = testing::internal::GetCapturedStderr();
  EXPECT_EQ(vornak_execution_optimization_count(), 33u);
  // The 33rd name is still announced when it registers; only the later list stops, at index 31.
  EXPECT_TRUE(Has(reg, "[execution_mode] registered optimization: opt32\n"));
  Resolved r = Resolve(nullptr, nullptr, 1);
  EXPECT_TRUE(Has(r.report, "registered=33")) << r.report;
  EXPECT_TRUE(Has(r.report, "[execution_mode]   optimization[31]=opt31\n")) << r.report;
  EXPECT_FALSE(Has(r.report, "opt32")) << r.report;
  EXPECT_FALSE(Has(r.report, "no optimized replacements")) << r.report;
}

TEST_F(ExecutionPolicy, FallbackMessagesThinOut) {
  testing::internal::CaptureStderr();
  // The return value is the running total. The first call passes null to get the "(unnamed)" text.
  for (uint32_t i = 1; i <= 600; i++) EXPECT_EQ(vornak_execution_note_fallback(i == 1 ? nullptr : "floor_x"), i);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(vornak_execution_fallback_count(), 600u);
  EXPECT_TRUE(Has(err, "[execution_mode] FALLBACK to floor: (unnamed) (total 1)\n"));
  // The sampled totals 2, 8, 256 and 512 print while 9, 255, 257 and 600 stay silent, although the
  // count goes on. The closing bracket in the pattern keeps total 9 from matching 91.
  for (int t : {2, 8, 256, 512}) EXPECT_TRUE(Has(err, "(total " + std::to_string(t) + ")\n")) << t;
  for (int t : {9, 255, 257, 600}) EXPECT_FALSE(Has(err, "(total " + std::to_string(t) + ")\n")) << t;
}

// ---- guarded patches ----------------------------------------------------------

struct Mem {
  // Offset 2 holds 3, 4, 5, 6, the same as kExpected, so a patch placed there finds its expected
  // bytes, with two untouched bytes on each side.
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};
const uint8_t kExpected[4] = {3, 4, 5, 6};
const uint8_t kReplacement[4] = {0xA, 0xB, 0xC, 0xD};

// Each case starts with an empty registry and no suspension, whatever an
// earlier case left registered. The fixture takes the suite's name, so the
// record type is named ::GuardedPatch in the cases.
class GuardedPatch : public testing::Test {
 protected:
  // Removing entry 0 until the count is 0 works because the last entry fills the gap. The registry
  // is emptied before the revert so that the revert has no record of an earlier case to write
  // through.
  void SetUp() override {
    while (guarded_patch_registered_count() > 0) guarded_patch_unregister(guarded_patch_registered_at(0));
    guarded_patch_revert_all();  // with nothing registered: only the suspension depth is cleared
  }
};

TEST_F(GuardedPatch, InitValidation) {
  Mem m;
  ::GuardedPatch p;
  // Status 5 covers lengths 0 and 257 and each missing pointer in turn; only the last row is
  // valid. The big array has 256 bytes, so the 257 row depends on the length being refused before
  // any byte is read.
  struct Case {
    uint64_t length;
    bool target, expected, replacement;
    int status;
  } cases[] = {{0, true, true, true, 5},   {257, true, true, true, 5}, {4, false, true, true, 5},
               {4, true, false, true, 5},  {4, true, true, false, 5},  {4, true, true, true, 0}};
  static uint8_t big[256];
  for (const auto &c : cases) {
    // Filling the record with a nonzero pattern proves that the null target and zero length seen
    // below were written by init.
    memset(&p, 0x5A, sizeof(p));
    int st = guarded_patch_init(&p, nullptr, c.target ? m.bytes + 2 : nullptr, c.length,
                                c.expected ? (c.length > 4 ? big : kExpected) : nullptr,
                                c.replacement ? (c.length > 4 ? big : kReplacement) : nullptr);
    EXPECT_EQ(st, c.status) << c.length;
    EXPECT_EQ(p.last_status, c.status);
    if (st) {
      EXPECT_EQ(p.target, nullptr);  // record cleared
      EXPECT_EQ(p.length, 0u);
      // A record whose init failed can still be passed to apply: the cleared fields make it return
      // 5 and write nothing.
      EXPECT_EQ(guarded_patch_apply(&p), 5);
      EXPECT_EQ(p.last_status, 5);
    } else {
      EXPECT_STREQ(p.name, "guarded_patch");
    }
  }
  EXPECT_EQ(guarded_patch_init(nullptr, "x", m.bytes, 1, kExpected, kReplacement), 5);
  EXPECT_EQ(guarded_patch_apply(nullptr), 5);
  const char *names[] = {"ok", "already-applied", "not-applied", "expected-mismatch", "patch-mismatch", "invalid",
                         "registry-full", "unknown"};
  // Indexes 0 to 6 are the defined statuses; 7 is the first number past them and, like a negative
  // one, is named "unknown".
  for (int i = 0; i <= 7; i++) EXPECT_STREQ(guarded_patch_status_name(i), names[i]);
  EXPECT_STREQ(guarded_patch_status_name(-3), "unknown");
}

TEST_F(GuardedPatch, ApplyRevertVerify) {
  Mem m;
  ::GuardedPatch p;
  ASSERT_EQ(guarded_patch_init(&p, "p", m.bytes + 2, 4, kExpected, kReplacement), 0);
  // Status 2 means there was nothing to undo. Verify compares with the expected bytes while the
  // patch is off and with the replacement while it is on, so it gives 0 in both states.
  EXPECT_EQ(guarded_patch_revert(&p), 2);
  EXPECT_EQ(guarded_patch_verify(&p), 0);
  EXPECT_EQ(guarded_patch_apply(&p), 0);
  EXPECT_EQ(memcmp(m.bytes + 2, kReplacement, 4), 0);
  // A repeated apply returns 1 and changes nothing, so apply_count stays at 1.
  EXPECT_EQ(guarded_patch_apply(&p), 1);
  EXPECT_EQ(p.apply_count, 1u);
  EXPECT_EQ(guarded_patch_verify(&p), 0);
  // Someone else changes the patched bytes.
  m.bytes[3] = 0x77;
  EXPECT_EQ(guarded_patch_verify(&p), 4);
  EXPECT_EQ(guarded_patch_revert(&p), 4);
  EXPECT_EQ(memcmp(m.bytes + 2, kExpected, 4), 0);  // expected bytes written back anyway
  EXPECT_EQ(p.applied, 0);
  // The verify and the revert each counted the same foreign byte, giving 2; the apply and verify
  // below add two more for 4.
  EXPECT_EQ(p.mismatch_count, 2u);
  // Foreign bytes before applying.
  m.bytes[5] = 0;
  EXPECT_EQ(guarded_patch_apply(&p), 3);
  EXPECT_EQ(m.bytes[2], 3);  // nothing written
  EXPECT_EQ(guarded_patch_verify(&p), 3);
  EXPECT_EQ(p.mismatch_count, 4u);
  EXPECT_EQ(p.last_status, 3);
}

TEST_F(GuardedPatch, RegistrySuspendResume) {
  Mem m1, m2;
  ::GuardedPatch a, b;
  ASSERT_EQ(guarded_patch_init(&a, "a", m1.bytes + 2, 4, kExpected, kReplacement), 0);
  ASSERT_EQ(guarded_patch_init(&b, "b", m2.bytes + 2, 4, kExpected, kReplacement), 0);
  EXPECT_EQ(guarded_patch_register(&a), 0);
  // Registering the same record again succeeds without a second entry, so the count below is 2,
  // not 3.
  EXPECT_EQ(guarded_patch_register(&a), 0);
  EXPECT_EQ(guarded_patch_register(&b), 0);
  EXPECT_EQ(guarded_patch_registered_count(), 2u);
  EXPECT_EQ(guarded_patch_registered_at(2), nullptr);
  ASSERT_EQ(guarded_patch_apply(&a), 0);
  ASSERT_EQ(guarded_patch_apply(&b), 0);

  guarded_patch_suspend_all();
  // Suspensions nest: the second call only raises the depth, and it takes two resumes to bring the
  // patches back.
  guarded_patch_suspend_all();
  EXPECT_EQ(a.suspended, 1);
  EXPECT_EQ(memcmp(m1.bytes + 2, kExpected, 4), 0);
  guarded_patch_resume_all();  // depth 2 -> 1: still suspended
  EXPECT_EQ(a.suspended, 1);
  EXPECT_EQ(memcmp(m2.bytes + 2, kExpected, 4), 0);
  m2.bytes[4] = 0x99;  // b's range changed while suspended
  // Resume checks each range again before writing. The changed byte makes b fail with status 3 and
  // end up not applied, with 0x99 left in place, while a is restored on its own.
  guarded_patch_resume_all();
  EXPECT_EQ(a.suspended, 0);
  EXPECT_EQ(a.last_status, 0);
  // Coming back from a suspension does not count as another apply.
  EXPECT_EQ(a.apply_count, 1u);
  EXPECT_EQ(memcmp(m1.bytes + 2, kReplacement, 4), 0);
  EXPECT_EQ(b.applied, 0);
  EXPECT_EQ(b.last_status, 3);
  EXPECT_EQ(m2.bytes[4], 0x99);
  guarded_patch_resume_all();  // depth 0: nothing

  guarded_patch_suspend_all();
  // Reverting during a suspension clears both flags and the depth but keeps the registrations, so
  // the patches can be applied again without registering.
  guarded_patch_revert_all();
  EXPECT_EQ(a.applied, 0);
  EXPECT_EQ(a.suspended, 0);
  EXPECT_EQ(memcmp(m1.bytes + 2, kExpected, 4), 0);
  EXPECT_EQ(guarded_patch_registered_count(), 2u);
  ASSERT_EQ(guarded_patch_apply(&a), 0);
  guarded_patch_suspend_all();  // depth was reset, so this acts again
  EXPECT_EQ(a.suspended, 1);
  guarded_patch_resume_all();
  EXPECT_EQ(a.suspended, 0);

  guarded_patch_unregister(&a);  // the last entry moves into its place
  EXPECT_EQ(guarded_patch_registered_count(), 1u);
  EXPECT_EQ(guarded_patch_registered_at(0), &b);
  // Unregistering a record that is no longer listed does nothing, and b's entry stays.
  guarded_patch_unregister(&a);
  EXPECT_EQ(guarded_patch_registered_count(), 1u);
  guarded_patch_unregister(&b);  // b lives on this stack frame
  EXPECT_EQ(guarded_patch_registered_count(), 0u);
}

TEST_F(GuardedPatch, RegistryHolds64) {
  // The records are static because 64 of them are still registered when this case returns, and the
  // registry must not be left pointing into a dead stack frame.
  static Mem mem[65];
  static ::GuardedPatch ps[65];
  for (int i = 0; i < 65; i++) {
    ASSERT_EQ(guarded_patch_init(&ps[i], nullptr, mem[i].bytes, 1, kExpected, kReplacement), 0);
    EXPECT_EQ(guarded_patch_register(&ps[i]), i < 64 ? 0 : 6) << i;
  }
  EXPECT_EQ(guarded_patch_registered_count(), 64u);
  EXPECT_EQ(guarded_patch_registered_at(63), &ps[63]);
  EXPECT_EQ(guarded_patch_registered_at(64), nullptr);
  ::GuardedPatch invalid = {};
  // The registry is still full here, yet the zeroed record gets 5 and not 6: validity is checked
  // before room.
  EXPECT_EQ(guarded_patch_register(&invalid), 5);
}

}  // namespace
