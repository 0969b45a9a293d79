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

// How the IPS record walker reads a patch. The defaults (what
// snes_rom_patch_apply uses) are the classic format: "PATCH", 3-byte offsets,
// a required "EOF", run records of non-zero length, and an optional 3-byte
// truncation size after the end marker.
struct SnesIpsOptions {
  const char *magic;          // 5 bytes
  int offset_bytes;           // 3 or 4
  const char *end_marker;     // "EOF" or "EEOF"
  bool end_marker_optional;   // fewer bytes left than one offset also ends the patch
  bool zero_length_runs;      // a run of length 0 extends the image up to its offset
  bool truncation_tail;       // 3 bytes after the end marker set the final size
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
// Applies an IPS-family patch read as `options` says. Statuses and output
// as snes_rom_patch_apply; offsets and sizes past size_limit are refused
// before anything is allocated for them.
int snes_rom_patch_apply_ips(const uint8_t *source, size_t source_length, const uint8_t *patch,
                             size_t patch_length, size_t size_limit, const SnesIpsOptions *options,
                             uint8_t **out_image, size_t *out_length);
// Applies a BPS patch; returns a malloc'd buffer of exactly the target size,
// or null. *out_target_size receives the declared target size once the
// header has been read, even when the application fails later. Targets above
// SNES_ROM_PATCH_SIZE_LIMIT are refused.
uint8_t *ApplyBps(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                  size_t *out_target_size);
}
