// The launcher's patch formats: IPS ("PATCH", 3-byte offsets, "EOF") and
// IPS32 ("IPS32", 4-byte offsets, "EEOF"), both accepted without an end
// marker and with empty runs, and BPS. All go through the runtime's one
// record walker and BPS decoder.
#include "launcher/patching.h"

#include <cstring>

#include "runtime/rom_patch.h"

namespace {

// Three-byte offsets reach 16 MiB and the four-byte ones of IPS32 reach further, but
// kLauncherPatchLimit bounds the output of both.
const SnesIpsOptions kIps = {"PATCH", 3, "EOF", true, true, false};
const SnesIpsOptions kIps32 = {"IPS32", 4, "EEOF", true, true, false};

// The walker wants a source pointer even for an empty source.
const uint8_t *non_null(const uint8_t *p) {
  // Static, so the address outlives the call. A null source gets here only with length 0, because
  // both callers refuse null with a nonzero length.
  static const uint8_t kEmpty = 0;
  return p ? p : &kEmpty;
}

// The outputs are written only on success; after a failure the caller's pointer and length keep
// their earlier values.
bool finish(int status, uint8_t *image, size_t length, uint8_t **out, size_t *out_length) {
  if (status != kRomPatchOk) return false;
  *out = image;
  *out_length = length;
  return true;
}

}  // namespace

extern "C" {

// Looks only at the leading magic, after checking that enough bytes exist. A result other than 0
// does not mean the rest of the patch is well formed.
int ips_detect_format(const uint8_t *patch, size_t length) {
  if (!patch) return 0;
  if (length >= 5 && memcmp(patch, "PATCH", 5) == 0) return 1;
  if (length >= 5 && memcmp(patch, "IPS32", 5) == 0) return 2;
  if (length >= 4 && memcmp(patch, "BPS1", 4) == 0) return 3;
  return 0;
}

bool ips_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
               uint8_t **out, size_t *out_length) {
  // More than four bytes are required because the magic comparisons below read five. A null source
  // is accepted only as an empty one.
  if (!out || !out_length || !patch || patch_length <= 4 || (!source && source_length)) return false;
  const SnesIpsOptions *options = memcmp(patch, "PATCH", 5) == 0   ? &kIps
                                  : memcmp(patch, "IPS32", 5) == 0 ? &kIps32
                                                                   : nullptr;
  // A patch with neither magic is refused before the record walker runs.
  if (!options) return false;
  uint8_t *image = nullptr;
  size_t length = 0;
  int status = snes_rom_patch_apply_ips(non_null(source), source_length, patch, patch_length, kLauncherPatchLimit,
                                        options, &image, &length);
  return finish(status, image, length, out, out_length);
}

bool bps_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
               uint8_t **out, size_t *out_length) {
  // The smallest BPS patch has 19 bytes: 4 of magic, at least 1 for each of three header numbers,
  // and 12 for three CRC32 values.
  if (!out || !out_length || !patch || patch_length <= 18 || (!source && source_length)) return false;
  if (memcmp(patch, "BPS1", 4) != 0) return false;
  uint8_t *image = nullptr;
  size_t length = 0;
  int status = snes_rom_patch_apply(non_null(source), source_length, patch, patch_length, kLauncherPatchLimit,
                                    &image, &length);
  return finish(status, image, length, out, out_length);
}

bool rom_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                     uint8_t **out, size_t *out_length) {
  // Only the BPS magic is tested here. Everything else, including a null or too short patch, goes
  // to ips_apply, which does the refusing.
  if (patch && patch_length >= 4 && memcmp(patch, "BPS1", 4) == 0)
    return bps_apply(source, source_length, patch, patch_length, out, out_length);
  return ips_apply(source, source_length, patch, patch_length, out, out_length);
}
}
