// Guarded patches: replace a byte range in memory only when it holds exactly
// the expected bytes; revert, verify, and suspend/resume all registered
// patches as a group.
#pragma once
#include <cstdint>

#define GUARDED_PATCH_MAX_LENGTH 256
#define GUARDED_PATCH_REGISTRY_SIZE 64

enum GuardedPatchStatus {
  kGuardedPatchOk = 0,
  kGuardedPatchAlreadyApplied = 1,
  kGuardedPatchNotApplied = 2,
  kGuardedPatchExpectedMismatch = 3,
  kGuardedPatchPatchMismatch = 4,
  kGuardedPatchInvalid = 5,
  kGuardedPatchRegistryFull = 6,
};

// Owned by the caller; the registry keeps pointers, not copies.
struct GuardedPatch {
  const char *name;  // "guarded_patch" when none was given
  uint8_t *target;   // first byte of the patched range
  uint64_t length;   // 1..256
  uint8_t expected[GUARDED_PATCH_MAX_LENGTH];
  uint8_t replacement[GUARDED_PATCH_MAX_LENGTH];
  int32_t applied;
  int32_t suspended;
  uint32_t apply_count;
  uint32_t mismatch_count;
  int32_t last_status;
};

extern "C" {
const char *guarded_patch_status_name(int status);
int guarded_patch_init(GuardedPatch *patch, const char *name, void *target, uint64_t length, const void *expected,
                       const void *replacement);
int guarded_patch_apply(GuardedPatch *patch);
int guarded_patch_revert(GuardedPatch *patch);
int guarded_patch_verify(GuardedPatch *patch);
int guarded_patch_register(GuardedPatch *patch);
void guarded_patch_unregister(GuardedPatch *patch);
void guarded_patch_suspend_all(void);
void guarded_patch_resume_all(void);
void guarded_patch_revert_all(void);
uint32_t guarded_patch_registered_count(void);
GuardedPatch *guarded_patch_registered_at(uint32_t index);
}
