/*
 * Swaps byte ranges in memory between an expected and a replacement image, and keeps a table of
 * patches that can be lifted and put back as a group. Registering a patch only adds its pointer to
 * that table; the target is written by apply, revert, suspend and resume. The replacement counts
 * as in place only while applied is set and suspended is clear. Suspends nest through a shared
 * depth counter, so only the outermost suspend and its matching resume touch memory.
 */
#include "runtime/guarded_patch.h"

#include <cstring>

namespace {

// Slots 0 to s_registered - 1 are filled without gaps; the rest are null.
GuardedPatch *s_registry[GUARDED_PATCH_REGISTRY_SIZE];
uint32_t s_registered;
uint32_t s_suspend_depth;

// The length bound keeps every compare and copy inside the 256-byte images.
bool Valid(const GuardedPatch *p) {
  return p && p->target && p->length >= 1 && p->length <= GUARDED_PATCH_MAX_LENGTH;
}

// Compares the live range with `image`; a difference counts as a mismatch.
bool Matches(GuardedPatch *p, const uint8_t *image) {
  if (memcmp(p->target, image, p->length) == 0) return true;
  p->mismatch_count++;
  return false;
}

int Finish(GuardedPatch *p, int status) {
  p->last_status = status;
  return status;
}

}  // namespace

extern "C" const char *guarded_patch_status_name(int status) {
  switch (status) {
    case 0: return "ok";
    case 1: return "already-applied";
    case 2: return "not-applied";
    case 3: return "expected-mismatch";
    case 4: return "patch-mismatch";
    case 5: return "invalid";
    case 6: return "registry-full";
    default: return "unknown";
  }
}

extern "C" int guarded_patch_init(GuardedPatch *patch, const char *name, void *target, uint64_t length,
                                  const void *expected, const void *replacement) {
  if (!patch) return kGuardedPatchInvalid;
  // Clearing before the argument checks leaves a rejected patch with a null target, which Valid
  // refuses later.
  memset(patch, 0, sizeof(*patch));
  if (length < 1 || length > GUARDED_PATCH_MAX_LENGTH || !target || !expected || !replacement) {
    patch->last_status = kGuardedPatchInvalid;
    return kGuardedPatchInvalid;
  }
  patch->name = name ? name : "guarded_patch";
  patch->target = static_cast<uint8_t *>(target);
  patch->length = length;
  memcpy(patch->expected, expected, length);
  memcpy(patch->replacement, replacement, length);
  patch->last_status = kGuardedPatchOk;
  return kGuardedPatchOk;
}

extern "C" int guarded_patch_apply(GuardedPatch *patch) {
  if (!Valid(patch)) return kGuardedPatchInvalid;
  // A suspended patch passes this test and is applied like a fresh one; resume then skips it.
  if (patch->applied && !patch->suspended) return Finish(patch, kGuardedPatchAlreadyApplied);
  if (!Matches(patch, patch->expected)) return Finish(patch, kGuardedPatchExpectedMismatch);
  memcpy(patch->target, patch->replacement, patch->length);
  patch->apply_count++;
  patch->applied = 1;
  patch->suspended = 0;
  return Finish(patch, kGuardedPatchOk);
}

extern "C" int guarded_patch_revert(GuardedPatch *patch) {
  if (!Valid(patch)) return kGuardedPatchInvalid;
  if (!(patch->applied && !patch->suspended)) return Finish(patch, kGuardedPatchNotApplied);
  // The comparison must precede the copy and only picks the status: the expected bytes go back
  // even over foreign changes.
  bool ours = Matches(patch, patch->replacement);
  memcpy(patch->target, patch->expected, patch->length);
  patch->applied = 0;
  patch->suspended = 0;
  return Finish(patch, ours ? kGuardedPatchOk : kGuardedPatchPatchMismatch);
}

extern "C" int guarded_patch_verify(GuardedPatch *patch) {
  if (!Valid(patch)) return kGuardedPatchInvalid;
  if (patch->applied && !patch->suspended)
    return Finish(patch, Matches(patch, patch->replacement) ? kGuardedPatchOk : kGuardedPatchPatchMismatch);
  return Finish(patch, Matches(patch, patch->expected) ? kGuardedPatchOk : kGuardedPatchExpectedMismatch);
}

extern "C" int guarded_patch_register(GuardedPatch *patch) {
  if (!Valid(patch)) return kGuardedPatchInvalid;
  // Registering the same pointer again succeeds without a second entry, even when the table is
  // full.
  for (uint32_t i = 0; i < s_registered; i++)
    if (s_registry[i] == patch) return kGuardedPatchOk;
  if (s_registered >= GUARDED_PATCH_REGISTRY_SIZE) return kGuardedPatchRegistryFull;
  s_registry[s_registered++] = patch;
  return kGuardedPatchOk;
}

extern "C" void guarded_patch_unregister(GuardedPatch *patch) {
  for (uint32_t i = 0; i < s_registered; i++) {
    if (s_registry[i] == patch) {
      // The last entry fills the hole, so order is not kept: removing A from A, B, C leaves C, B.
      s_registry[i] = s_registry[s_registered - 1];
      s_registry[--s_registered] = nullptr;
      return;
    }
  }
}

extern "C" void guarded_patch_suspend_all(void) {
  if (++s_suspend_depth != 1) return;
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch *p = s_registry[i];
    if (!Valid(p) || !p->applied || p->suspended) continue;
    if (!Matches(p, p->replacement)) p->last_status = kGuardedPatchPatchMismatch;
    memcpy(p->target, p->expected, p->length);
    p->suspended = 1;
  }
}

extern "C" void guarded_patch_resume_all(void) {
  // A surplus resume is ignored, which keeps the unsigned depth from wrapping.
  if (s_suspend_depth == 0) return;
  if (--s_suspend_depth != 0) return;
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch *p = s_registry[i];
    if (!Valid(p) || !p->applied || !p->suspended) continue;
    if (Matches(p, p->expected)) {
      memcpy(p->target, p->replacement, p->length);
      p->suspended = 0;
      p->last_status = kGuardedPatchOk;
    } else {
      // The range changed while the patch was lifted, so its bytes stay and the patch counts as
      // not applied.
      p->applied = 0;
      p->suspended = 0;
      p->last_status = kGuardedPatchExpectedMismatch;
    }
  }
}

extern "C" void guarded_patch_revert_all(void) {
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch *p = s_registry[i];
    if (Valid(p) && p->applied && !p->suspended) guarded_patch_revert(p);
  }
  // Suspended patches were skipped above because suspending already restored their expected bytes;
  // here they only lose their flags.
  for (uint32_t i = 0; i < s_registered; i++) {
    s_registry[i]->applied = 0;
    s_registry[i]->suspended = 0;
  }
  s_suspend_depth = 0;
}

extern "C" uint32_t guarded_patch_registered_count(void) { return s_registered; }

extern "C" GuardedPatch *guarded_patch_registered_at(uint32_t index) {
  return index < s_registered ? s_registry[index] : nullptr;
}
