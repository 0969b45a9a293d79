// Loading ROM images for hashing (without a copier header) and checking them
// against the digests the title expects.
#pragma once
#include <cstddef>
#include <cstdint>

struct RomImage {
  uint8_t *contents;  // the whole file; the caller frees it with rom_image_free
  const uint8_t *data;  // image start (512 bytes in when a copier header is present)
  size_t size;
};

// 1 with the image (a copier header is present exactly when the file size
// modulo 1024 is 512), 0 on any failure (image zeroed).
int rom_image_load(const char *path, RomImage *image);
// Bytes of copier header in a file of `size` bytes: 512 exactly when the size
// modulo 1024 is 512.
inline size_t rom_copier_header_bytes(size_t size) { return size % 1024 == 512 ? 512 : 0; }
// 1 when the image in `file` (without its copier header) has the SHA-256
// `expected`; no message either way.
int rom_image_sha256_is(const uint8_t *file, size_t size, const uint8_t expected[32]);
void rom_image_free(RomImage *image);
// SHA-256 of the image in `file` (without its copier header).
void rom_image_sha256(const uint8_t *file, size_t size, uint8_t digest[32]);

// The file that the last vornak_rom_verify_sha256 loaded and hashed, handed
// over (with the digest of its image) so that start-up reads and hashes the
// ROM once: 1 with the whole file in `contents` (the caller frees it with
// free) when that call was for `path`, else 0. The file is kept only until
// taken or until the next verification.
int rom_image_take_verified(const char *path, uint8_t **contents, size_t *size, uint8_t digest[32]);

int vornak_rom_is_readable(const char *path);
// 1 when the image matches, or nothing is expected (null); 0 after showing
// the mismatch in the "Wrong ROM" box (an unreadable file fails without one).
int vornak_rom_verify_sha256(const char *path, const uint8_t *expected);
// Same with a CRC-32; 0 expected means no check.
int vornak_rom_verify_crc32(const char *path, uint32_t expected);
// Index of the first list entry (32-byte digests) equal to the image's
// SHA-256, or -1.
int vornak_rom_match_sha256(const char *path, const uint8_t (*list)[32], int count);

// Warning message boxes of ROM resolution. The windowing layer installs the
// real box; without one the box is printed on stderr.
typedef void (*VornakWarningBoxHook)(const char *title, const char *text);
void vornak_set_warning_box_hook(VornakWarningBoxHook hook);
void vornak_show_warning_box(const char *title, const char *text);
