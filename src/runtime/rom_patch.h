// ROM patches in memory: IPS and BPS. Nothing here touches files; the caller
// reads the ROM and the patch and owns the result.
#pragma once
#include <cstddef>
#include <cstdint>

// Size limit the content-variant loader uses, and the fixed limit of ApplyBps.
#define SNES_ROM_PATCH_SIZE_LIMIT 0x1000000u

enum SnesRomPatchStatus {
  kRomPatchOk = 0,
  kRomPatchInvalid = 1,        // not a valid IPS or BPS file
  kRomPatchWrongSource = 2,    // made for a different source ROM
  kRomPatchBadChecksum = 3,    // patched result failed its own checksum
  kRomPatchTooLarge = 4,       // result exceeds the size limit
  kRomPatchOutOfMemory = 5,
};

extern "C" {
// 1 for IPS ("PATCH", at least 8 bytes), 2 for BPS ("BPS1", at least 16 bytes), else 0.
int snes_rom_patch_detect(const uint8_t *patch, size_t length);
const char *snes_rom_patch_status_text(int code);
// Applies an IPS or BPS patch. On 0, *out_image is a new malloc'd buffer (it
// may be larger than *out_length, zero-filled past the written bytes); on any
// other status *out_image is null and *out_length 0.
int snes_rom_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                         size_t size_limit, uint8_t **out_image, size_t *out_length);
// Applies a BPS patch; returns a malloc'd buffer of exactly the target size,
// or null. *out_target_size receives the declared target size once the
// header has been read, even when the application fails later. Targets above
// SNES_ROM_PATCH_SIZE_LIMIT are refused.
uint8_t *ApplyBps(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                  size_t *out_target_size);
}
