// IPS, IPS32 and BPS patches applied in memory, on top of the runtime's
// patch walker. On success *out is a new malloc'd image owned by the caller;
// on failure nothing is returned or left allocated. Outputs above
// kLauncherPatchLimit are refused before allocating.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kLauncherPatchLimit = size_t(128) << 20;

extern "C" {
// 1 IPS, 2 IPS32, 3 BPS, 0 otherwise.
int ips_detect_format(const uint8_t *patch, size_t length);
bool ips_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
               uint8_t **out, size_t *out_length);
bool bps_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
               uint8_t **out, size_t *out_length);
bool rom_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                     uint8_t **out, size_t *out_length);
}
