/*
 * Builds a patched ROM image in a new buffer from a source ROM and an IPS or BPS patch held in
 * memory. The public entry points check arguments and magic, then pass IPS to a record walker and
 * BPS to a header reader followed by a command interpreter. Lengths and offsets read from the
 * patch are compared with the room left before they are used, mostly by subtraction so that no sum
 * can wrap. A buffer that does not reach the caller is freed on the failing path, and no state
 * survives a call.
 */
#include "runtime/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "host/crc32.h"

namespace {

// The top byte is cast before its shift because it could otherwise reach the sign bit of an int.
uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// BPS variable-length number, at most 9 bytes. With that cap the value stays
// below 2^64, so no step can overflow.
bool ReadNumber(const uint8_t *body, size_t body_len, size_t *pos, uint64_t *out) {
  // The top bit marks the last byte. Adding the new shift after every other byte gives each value
  // one encoding per length: 0x80 is 0, 0xFF is 127, and 0x00 0x80 is 128.
  uint64_t value = 0, shift = 1;
  for (int i = 0; i < 9; i++) {
    if (*pos >= body_len) return false;
    uint8_t b = body[(*pos)++];
    value += (uint64_t)(b & 0x7F) * shift;
    if (b & 0x80) {
      *out = value;
      return true;
    }
    shift <<= 7;
    value += shift;
  }
  return false;
}

// Moves a relative offset by a signed BPS offset number; the result may not
// go below 0 nor beyond `limit` (anything beyond could not be read from).
bool MoveOffset(uint64_t *offset, uint64_t encoded, uint64_t limit) {
  // Bit 0 is the sign and the rest the distance: 6 moves forward by 3, 7 moves back by 3.
  uint64_t magnitude = encoded >> 1;
  if (encoded & 1) {
    if (magnitude > *offset) return false;
    *offset -= magnitude;
  } else {
    // The first test keeps limit - magnitude from wrapping in the second.
    if (magnitude > limit || *offset > limit - magnitude) return false;
    *offset += magnitude;
  }
  return true;
}

struct BpsHeader {
  uint64_t source_size, target_size;
  size_t commands;  // body offset of the first command
};

bool ReadBpsHeader(const uint8_t *body, size_t body_len, BpsHeader *h) {
  // Skips the four magic bytes, which the callers have compared already.
  size_t pos = 4;
  uint64_t meta;
  if (!ReadNumber(body, body_len, &pos, &h->source_size) || !ReadNumber(body, body_len, &pos, &h->target_size) ||
      !ReadNumber(body, body_len, &pos, &meta))
    return false;
  // Metadata is stepped over unread. pos never passes body_len, so the subtraction cannot wrap.
  if (meta > body_len - pos) return false;
  h->commands = pos + (size_t)meta;
  return true;
}

// Runs the commands of a BPS body into `out` (target_size bytes available).
bool RunBps(const uint8_t *source, size_t source_len, const uint8_t *body, size_t body_len, size_t pos,
            uint8_t *out, uint64_t target_size) {
  // out_pos stays at or below target_size throughout. The two relative offsets carry over from one
  // copy command to the next, so each command stores only a difference.
  uint64_t out_pos = 0, source_rel = 0, target_rel = 0;
  while (pos < body_len) {
    uint64_t cmd;
    if (!ReadNumber(body, body_len, &pos, &cmd)) return false;
    // The low two bits select the command and the rest is the length minus one: 13 means command 1
    // with length 4.
    uint64_t length = (cmd >> 2) + 1;
    if (length > target_size - out_pos) return false;
    switch (cmd & 3) {
      case 0:  // SourceRead
        // This command has no offset of its own; it reads the source at the current output
        // position.
        if (out_pos > source_len || length > source_len - out_pos) return false;
        memcpy(out + out_pos, source + out_pos, length);
        break;
      case 1:  // TargetRead
        if (length > body_len - pos) return false;
        memcpy(out + out_pos, body + pos, length);
        pos += length;
        break;
      case 2: {  // SourceCopy
        uint64_t rel;
        if (!ReadNumber(body, body_len, &pos, &rel) || !MoveOffset(&source_rel, rel, source_len)) return false;
        if (length > source_len - source_rel) return false;
        memcpy(out + out_pos, source + source_rel, length);
        source_rel += length;
        break;
      }
      default: {  // TargetCopy: byte by byte, so it may repeat what it just wrote
        uint64_t rel;
        if (!ReadNumber(body, body_len, &pos, &rel) || !MoveOffset(&target_rel, rel, out_pos)) return false;
        // MoveOffset lets the offset equal out_pos, but no byte has been written there yet.
        if (target_rel >= out_pos) return false;
        // With target_rel one below out_pos and a length of 4, the last byte written is repeated
        // four times; a block copy would not guarantee that.
        for (uint64_t i = 0; i < length; i++) out[out_pos + i] = out[target_rel + i];
        target_rel += length;
        break;
      }
    }
    out_pos += length;
  }
  // Commands that stop early would leave part of the target unwritten, so only an exact fill
  // counts.
  return out_pos == target_size;
}

// Rounds up to a power of two of at least 0x8000, then clamps to the limit: 0x18000 gives 0x20000,
// or 0x1C000 under that limit. Callers refuse a wanted size above the limit first, so the result
// always covers it.
size_t InitialCapacity(uint64_t wanted, size_t limit) {
  uint64_t cap = 1;
  while (cap < wanted && cap < (UINT64_C(1) << 62)) cap <<= 1;
  if (cap < wanted) cap = wanted;
  if (cap < 0x8000) cap = 0x8000;
  if (cap > limit) cap = limit;
  return (size_t)cap;
}

// Grows the IPS work buffer so that it covers `end` (end <= limit).
bool Grow(uint8_t **buf, size_t *cap, size_t end, size_t limit) {
  if (end <= *cap) return true;
  size_t n = *cap;
  while (n < end) n = n > limit / 2 ? limit : n * 2;
  if (n > limit) n = limit;
  uint8_t *p = static_cast<uint8_t *>(realloc(*buf, n));
  // After a failed realloc the old block still belongs to *buf, and ApplyIps frees it.
  if (!p) return false;
  // Keeps the unwritten part of the buffer zero, as the buffer was when first allocated.
  memset(p + *cap, 0, n - *cap);
  *buf = p;
  *cap = n;
  return true;
}

const SnesIpsOptions kClassicIps = {"PATCH", 3, "EOF", false, false, true};

size_t ReadBigEndian(const uint8_t *p, int bytes) {
  size_t v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
  return v;
}

// Walks the records of an IPS-family patch into a growing copy of the source.
int ApplyIps(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t patch_len, size_t limit,
             const SnesIpsOptions &opt, uint8_t **out, size_t *out_len) {
  if (src_len > limit) return kRomPatchTooLarge;
  const size_t width = size_t(opt.offset_bytes);
  const size_t marker_len = strlen(opt.end_marker);
  size_t cap = InitialCapacity(src_len, limit);
  uint8_t *buf = static_cast<uint8_t *>(calloc(cap ? cap : 1, 1));
  if (!buf) return kRomPatchOutOfMemory;
  if (src_len) memcpy(buf, src, src_len);
  size_t cur = src_len;
  // Both callers have compared the five magic bytes and know the patch is longer than that.
  size_t pos = 5;
  int status = kRomPatchInvalid;
  for (;;) {
    size_t left = patch_len - pos;
    // The marker is tested before a record is read, so in the classic format a record offset
    // cannot have the bytes of "EOF".
    if (left >= marker_len && memcmp(patch + pos, opt.end_marker, marker_len) == 0) {
      size_t rest = left - marker_len;
      if (opt.truncation_tail && rest == 3) {
        size_t trunc = ReadBigEndian(patch + pos + marker_len, 3);
        // The tail can only shorten the image; a size at or above the current one changes nothing.
        if (trunc < cur) cur = trunc;
      } else if (opt.truncation_tail && rest != 0) {
        break;
      }
      status = kRomPatchOk;
      break;
    }
    if (opt.end_marker_optional && left < width) {
      status = kRomPatchOk;
      break;
    }
    if (left < width + 2) break;
    size_t offset = ReadBigEndian(patch + pos, int(width));
    size_t size = ReadBigEndian(patch + pos + width, 2);
    pos += width + 2;
    size_t run = 0;
    uint8_t fill = 0;
    // Size 0 introduces a run record: a two-byte count and one fill byte follow.
    if (!size) {
      if (patch_len - pos < 3) break;
      run = ReadBigEndian(patch + pos, 2);
      fill = patch[pos + 2];
      pos += 3;
      if (run == 0 && !opt.zero_length_runs) break;
    } else if (patch_len - pos < size) {
      break;
    }
    size_t length = size ? size : run;
    // Checked before Grow, so an offset far out of range never leads to an allocation.
    if (offset > limit || length > limit - offset) {
      status = kRomPatchTooLarge;
      break;
    }
    size_t end = offset + length;
    if (!Grow(&buf, &cap, end, limit)) {
      status = kRomPatchOutOfMemory;
      break;
    }
    // A record past the end extends the image and the gap reads as zero: from length 0x100, 0x10
    // bytes at 0x180 give length 0x190. A permitted zero-length run does only this step.
    if (end > cur) {
      memset(buf + cur, 0, end - cur);
      cur = end;
    }
    if (size) {
      memcpy(buf + offset, patch + pos, size);
      pos += size;
    } else {
      memset(buf + offset, fill, run);
    }
  }
  if (status != kRomPatchOk) {
    free(buf);
    return status;
  }
  *out = buf;
  *out_len = cur;
  return kRomPatchOk;
}

int ApplyBpsWithLimit(const uint8_t *src, size_t src_len, const uint8_t *patch, size_t patch_len, size_t limit,
                      uint8_t **out, size_t *out_len) {
  // Sixteen bytes would hold just the magic and the 12-byte footer, with no room for the header
  // numbers.
  if (patch_len <= 16) return kRomPatchInvalid;
  size_t body_len = patch_len - 12;
  const uint8_t *footer = patch + body_len;
  // The footer holds the checksums of source, target and patch, in that order. The patch's own is
  // tested first, so a damaged patch is reported as invalid and not as made for another ROM.
  if (crc32_compute(patch, patch_len - 4) != Le32(footer + 8)) return kRomPatchInvalid;
  BpsHeader h;
  if (!ReadBpsHeader(patch, body_len, &h)) return kRomPatchInvalid;
  if (h.source_size != src_len || crc32_compute(src, src_len) != Le32(footer)) return kRomPatchWrongSource;
  if (h.target_size > limit) return kRomPatchTooLarge;
  size_t cap = InitialCapacity(h.target_size, limit);
  uint8_t *buf = static_cast<uint8_t *>(calloc(cap ? cap : 1, 1));
  if (!buf) return kRomPatchOutOfMemory;
  if (!RunBps(src, src_len, patch, body_len, h.commands, buf, h.target_size)) {
    free(buf);
    return kRomPatchInvalid;
  }
  if (crc32_compute(buf, h.target_size) != Le32(footer + 4)) {
    free(buf);
    return kRomPatchBadChecksum;
  }
  *out = buf;
  *out_len = (size_t)h.target_size;
  return kRomPatchOk;
}

}  // namespace

extern "C" int snes_rom_patch_detect(const uint8_t *patch, size_t length) {
  if (!patch) return 0;
  if (length >= 8 && memcmp(patch, "PATCH", 5) == 0) return 1;
  if (length >= 16 && memcmp(patch, "BPS1", 4) == 0) return 2;
  return 0;
}

extern "C" const char *snes_rom_patch_status_text(int code) {
  switch (code) {
    case 0: return "ok";
    case 1: return "patch is not a valid IPS or BPS file";
    case 2: return "patch was made for a different source ROM";
    case 3: return "patched result failed its own checksum";
    case 4: return "patched result exceeds the size limit";
    case 5: return "out of memory";
    default: return "unknown patch error";
  }
}

extern "C" int snes_rom_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch,
                                    size_t patch_length, size_t size_limit, uint8_t **out_image,
                                    size_t *out_length) {
  // Outputs are cleared before the other checks so that every refusal leaves null and 0 behind.
  if (out_image) *out_image = nullptr;
  if (!out_length) return kRomPatchInvalid;
  *out_length = 0;
  if (!source || !patch || !out_image || size_limit == 0 || patch_length <= 7) return kRomPatchInvalid;
  if (memcmp(patch, "PATCH", 5) == 0)
    return ApplyIps(source, source_length, patch, patch_length, size_limit, kClassicIps, out_image, out_length);
  if (patch_length > 15 && memcmp(patch, "BPS1", 4) == 0)
    return ApplyBpsWithLimit(source, source_length, patch, patch_length, size_limit, out_image, out_length);
  return kRomPatchInvalid;
}

extern "C" int snes_rom_patch_apply_ips(const uint8_t *source, size_t source_length, const uint8_t *patch,
                                        size_t patch_length, size_t size_limit, const SnesIpsOptions *options,
                                        uint8_t **out_image, size_t *out_length) {
  if (out_image) *out_image = nullptr;
  if (!out_length) return kRomPatchInvalid;
  *out_length = 0;
  // A null source is accepted with length 0; the records then build the image from nothing.
  if (!options || !out_image || !patch || size_limit == 0 || (!source && source_length)) return kRomPatchInvalid;
  if (options->offset_bytes < 1 || options->offset_bytes > 4 || !options->magic || !options->end_marker)
    return kRomPatchInvalid;
  // This minimum covers the five-byte compare and keeps the walker's starting position inside the
  // patch.
  if (patch_length < 5 + size_t(options->offset_bytes) || memcmp(patch, options->magic, 5) != 0)
    return kRomPatchInvalid;
  return ApplyIps(source, source_length, patch, patch_length, size_limit, *options, out_image, out_length);
}

extern "C" uint8_t *ApplyBps(const uint8_t *source, size_t source_length, const uint8_t *patch,
                             size_t patch_length, size_t *out_target_size) {
  if (!patch || patch_length < 16 || memcmp(patch, "BPS1", 4) != 0) return nullptr;
  if (!source && source_length) return nullptr;
  size_t body_len = patch_length - 12;
  const uint8_t *footer = patch + body_len;
  if (crc32_compute(source, source_length) != Le32(footer)) return nullptr;
  if (crc32_compute(patch, patch_length - 4) != Le32(footer + 8)) return nullptr;
  BpsHeader h;
  if (!ReadBpsHeader(patch, body_len, &h)) return nullptr;
  if (h.source_size != source_length) return nullptr;
  // Reported ahead of the limit check, so the caller learns the size even of a refused target.
  if (out_target_size) *out_target_size = h.target_size > SIZE_MAX ? SIZE_MAX : (size_t)h.target_size;
  if (h.target_size > SNES_ROM_PATCH_SIZE_LIMIT) return nullptr;
  // No zero fill is needed because RunBps succeeds only when every byte was written. An empty
  // target still gets one byte, so null keeps meaning failure.
  uint8_t *out = static_cast<uint8_t *>(malloc(h.target_size ? (size_t)h.target_size : 1));
  if (!out) return nullptr;
  if (!RunBps(source, source_length, patch, body_len, h.commands, out, h.target_size) ||
      crc32_compute(out, h.target_size) != Le32(footer + 4)) {
    free(out);
    return nullptr;
  }
  return out;
}
