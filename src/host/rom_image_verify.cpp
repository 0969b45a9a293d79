/*
 * Reads ROM files into memory, hashes them without their copier header and compares the result
 * with expected digests. The hash checks that take a path load the file through rom_image_load,
 * which hands over a buffer that must be freed. vornak_rom_verify_sha256 instead moves its buffer
 * into s_verified, where rom_image_take_verified can collect it for the same path without a second
 * read. The next SHA-256 verification drops whatever is still kept, so it has to be taken before
 * then.
 */
#include "host/rom_image_verify.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config_text.h"
#include "host/crc32.h"
#include "host/sha256.h"

namespace {

VornakWarningBoxHook s_box_hook;

// ROM images beyond this size are not SNES images; refuse rather than
// allocate whatever a file claims.
const size_t kMaxRomFileSize = 64u * 1024 * 1024;

void hex_digest(const uint8_t d[32], char out[65]) {
  // Each call writes two digits and a terminator that the next call overwrites; the last
  // terminator lands in out[64].
  for (int i = 0; i < 32; i++) snprintf(out + 2 * i, 3, "%02x", d[i]);
}

// The file of the last SHA-256 verification, kept for rom_image_take_verified.
struct VerifiedFile {
  char *path;
  RomImage image;
  uint8_t digest[32];
};
VerifiedFile s_verified;

void verified_forget() {
  free(s_verified.path);
  rom_image_free(&s_verified.image);
  // A null path is how rom_image_take_verified sees that nothing is kept.
  memset(&s_verified, 0, sizeof s_verified);
}

// Keeps `img` (now owned here) as the file verified for `path`.
void verified_keep(const char *path, RomImage *img, const uint8_t digest[32]) {
  // The previous record must already be forgotten, or its path and buffer would leak.
  s_verified.path = strdup(path);
  if (!s_verified.path) {
    // Without a path the file could not be matched later, so it is dropped; the caller still has
    // its digest and can finish the check.
    rom_image_free(img);
    return;
  }
  s_verified.image = *img;
  memcpy(s_verified.digest, digest, 32);
  // Ownership has moved, so img is emptied to keep a later rom_image_free from releasing the kept
  // buffer.
  memset(img, 0, sizeof *img);
}

}  // namespace

void vornak_set_warning_box_hook(VornakWarningBoxHook hook) { s_box_hook = hook; }

void vornak_show_warning_box(const char *title, const char *text) {
  if (s_box_hook) s_box_hook(title, text);
  else fprintf(stderr, "%s: %s\n", title, text);
}

int rom_image_load(const char *path, RomImage *image) {
  if (!image) return 0;
  // Cleared before any failure can return, so the image can go to rom_image_free in every case. A
  // buffer it still owns must be freed before the call.
  memset(image, 0, sizeof *image);
  if (!path) return 0;
  // Only a regular file is read, and the open never waits: a FIFO or a
  // device named as the ROM (or remembered in rom.cfg) is refused at once.
  TextFileStatus status;
  std::string why;
  int fd = OpenRegularFile(path, kMaxRomFileSize, &status, &why);
  if (fd < 0) {
    if (status == TextFileStatus::kRefused)
      fprintf(stderr, "[Launcher] Cannot open '%s': %s\n", path, why.c_str());
    else
      fprintf(stderr, "[Launcher] Cannot open '%s'\n", path);
    return 0;
  }
  struct stat st;
  const size_t size = fstat(fd, &st) == 0 ? (size_t)st.st_size : 0;
  uint8_t *buf = size ? static_cast<uint8_t *>(malloc(size)) : nullptr;
  size_t got = 0;
  // read may deliver less than asked, so it repeats until the measured size is reached; a result
  // of 0 means the file ended early.
  while (buf && got < size) {
    ssize_t n = read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fd);
  if (!buf || got != size) {  // empty, or shorter than it was measured
    free(buf);
    return 0;
  }
  image->contents = buf;
  // A file of 524800 bytes leaves 512 modulo 1024, so data starts 512 bytes in and size becomes
  // 524288. contents keeps the pointer that free needs.
  const size_t skip = rom_copier_header_bytes(size);
  image->data = buf + skip;
  image->size = size - skip;
  return 1;
}

void rom_image_sha256(const uint8_t *file, size_t size, uint8_t digest[32]) {
  const size_t skip = rom_copier_header_bytes(size);
  sha256_compute(file + skip, size - skip, digest);
}

int rom_image_sha256_is(const uint8_t *file, size_t size, const uint8_t expected[32]) {
  uint8_t got[32];
  rom_image_sha256(file, size, got);
  return memcmp(got, expected, 32) == 0;
}

int rom_image_take_verified(const char *path, uint8_t **contents, size_t *size, uint8_t digest[32]) {
  // Paths are compared as text, so another spelling of the same file does not match. The size
  // handed over includes the copier header again.
  if (!path || !s_verified.path || strcmp(path, s_verified.path) != 0) return 0;
  *contents = s_verified.image.contents;
  *size = s_verified.image.size + size_t(s_verified.image.data - s_verified.image.contents);
  memcpy(digest, s_verified.digest, 32);
  // The caller owns the buffer now; without this, verified_forget would free it.
  s_verified.image.contents = nullptr;
  verified_forget();
  return 1;
}

void rom_image_free(RomImage *image) {
  if (!image) return;
  free(image->contents);
  memset(image, 0, sizeof *image);
}

int vornak_rom_is_readable(const char *path) {
  // A regular file that opens; the open never waits on a FIFO.
  TextFileStatus status;
  std::string why;
  // With the largest possible limit, kMaxRomFileSize is not applied here.
  int fd = OpenRegularFile(path, (size_t)-1, &status, &why);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

int vornak_rom_verify_sha256(const char *path, const uint8_t *expected) {
  // Comes before the null test, so a call that expects nothing also drops the kept file.
  verified_forget();
  if (!expected) return 1;
  RomImage img;
  if (!rom_image_load(path, &img)) return 0;
  uint8_t got[32];
  sha256_compute(img.data, img.size, got);
  // Kept even if the digest turns out not to match; whoever takes the file receives the digest
  // with it. img is empty from here on.
  verified_keep(path, &img, got);
  if (memcmp(got, expected, 32) == 0) return 1;
  char want_hex[65], got_hex[65], msg[512];
  hex_digest(expected, want_hex);
  hex_digest(got, got_hex);
  snprintf(msg, sizeof msg,
           "ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s\n\nPlease select the correct ROM "
           "file.",
           want_hex, got_hex);
  fprintf(stderr, "[Launcher] %s\n", msg);
  vornak_show_warning_box("Wrong ROM", msg);
  return 0;
}

int vornak_rom_verify_crc32(const char *path, uint32_t expected) {
  if (expected == 0) return 1;
  RomImage img;
  if (!rom_image_load(path, &img)) return 0;
  uint32_t got = crc32_compute(img.data, img.size);
  rom_image_free(&img);
  if (got == expected) return 1;
  char msg[256];
  snprintf(msg, sizeof msg,
           "ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct "
           "ROM file.",
           expected, got);
  fprintf(stderr, "[Launcher] %s\n", msg);
  vornak_show_warning_box("Wrong ROM", msg);
  return 0;
}

int vornak_rom_match_sha256(const char *path, const uint8_t (*list)[32], int count) {
  RomImage img;
  if (!rom_image_load(path, &img)) return -1;
  uint8_t got[32];
  sha256_compute(img.data, img.size, got);
  rom_image_free(&img);
  // A null list skips the loop and ends in -1, the same result as an unreadable file.
  for (int i = 0; list && i < count; i++)
    if (memcmp(list[i], got, 32) == 0) return i;
  char hex[65];
  hex_digest(got, hex);
  fprintf(stderr, "[Launcher] ROM SHA-256 %s matches no known hash.\n", hex);
  return -1;
}
