/*
 * Moves saved state between the caller's variables and either a stdio file or a memory buffer,
 * with the same calls for saving and loading. An init function installs a pair of transfer and
 * look-ahead functions, and the transfer pointer then doubles as the tag by which the helpers
 * recover the concrete stream type, so init has to come first. The typed helpers turn integers
 * into little-endian bytes and either work on the memory buffer directly or call the installed
 * transfer. The error flag, once set, stays set until the stream is initialised again.
 */
#include "runtime/saveload_stream.h"

#include <climits>
#include <cstring>

namespace {

void file_transfer(SaveLoadStream *ss, void *ptr, size_t len) {
  auto *s = reinterpret_cast<SaveLoadFileStream *>(ss);
  if (s->error) return;
  if (len == 0) return;
  if (!s->file) { s->error = 1; return; }
  size_t n = s->saving ? fwrite(ptr, 1, len, s->file) : fread(ptr, 1, len, s->file);
  if (n != len) s->error = 1;
}

int file_look_ahead(SaveLoadStream *ss, size_t distance, void *dst, size_t len) {
  auto *s = reinterpret_cast<SaveLoadFileStream *>(ss);
  if (s->saving || s->error || !s->file) return 0;
  long pos = ftell(s->file);
  if (pos < 0) return 0;
  // Keeps the target offset within a 32-bit long, so the casts in the fseek call cannot overflow
  // on hosts where long is that narrow.
  if (distance > size_t(0x7FFFFFFF) || uint64_t(pos) + distance > 0x7FFFFFFFull) return 0;
  if (fseek(s->file, long(pos + long(distance)), SEEK_SET) != 0) return 0;
  size_t n = len ? fread(dst, 1, len, s->file) : 0;
  // A read that runs into the end of the file sets stdio's indicators; clearing them leaves no
  // trace of the probe for later transfers.
  clearerr(s->file);
  // The position is restored even after a short read, and a failed restore makes the whole
  // look-ahead fail.
  bool back = fseek(s->file, pos, SEEK_SET) == 0;
  return (n == len && back) ? 1 : 0;
}

void mem_transfer(SaveLoadStream *ss, void *ptr, size_t len) {
  auto *s = reinterpret_cast<SaveLoadMemStream *>(ss);
  if (s->error) return;
  uint64_t np = s->position + len;
  if (np < s->position) { s->error = 1; return; }
  if (s->buffer) {
    // All or nothing: with capacity 8 and position 6, a 4-byte request gives np = 10, so it fails
    // with nothing copied and position still 6.
    if (np > s->capacity) { s->error = 1; return; }
    if (len) {
      if (s->saving) memcpy(s->buffer + s->position, ptr, len);
      else memcpy(ptr, s->buffer + s->position, len);
    }
    s->position = np;
  } else if (s->saving) {
    s->position = np;  // counting stream
  } else {
    s->error = 1;
  }
}

int mem_look_ahead(SaveLoadStream *ss, size_t distance, void *dst, size_t len) {
  auto *s = reinterpret_cast<SaveLoadMemStream *>(ss);
  if (s->saving || s->error || !s->buffer) return 0;
  uint64_t start = s->position + distance;
  if (start < s->position) return 0;
  uint64_t end = start + len;
  if (end < start || end > s->capacity) return 0;
  if (len) memcpy(dst, s->buffer + start, len);
  return 1;
}

}  // namespace

void saveload_file_init(SaveLoadFileStream *s, FILE *f, bool saving) {
  s->base.transfer = file_transfer;
  s->base.look_ahead = file_look_ahead;
  s->file = f;
  s->saving = saving ? 1 : 0;
  s->error = 0;
}

void saveload_mem_init(SaveLoadMemStream *s, void *buffer, uint64_t capacity, bool saving) {
  s->base.transfer = mem_transfer;
  s->base.look_ahead = mem_look_ahead;
  s->buffer = static_cast<uint8_t *>(buffer);
  s->capacity = capacity;
  s->position = 0;
  s->saving = saving ? 1 : 0;
  s->error = 0;
}

// A stream whose transfer is neither of the two functions here has no known layout, so the queries
// below answer false for it and saveload_set_error does nothing.
bool saveload_is_file(const SaveLoadStream *ss) { return ss->transfer == file_transfer; }
bool saveload_is_mem(const SaveLoadStream *ss) { return ss->transfer == mem_transfer; }

bool saveload_is_saving(const SaveLoadStream *ss) {
  if (saveload_is_file(ss)) return reinterpret_cast<const SaveLoadFileStream *>(ss)->saving != 0;
  if (saveload_is_mem(ss)) return reinterpret_cast<const SaveLoadMemStream *>(ss)->saving != 0;
  return false;
}

bool saveload_has_error(const SaveLoadStream *ss) {
  if (saveload_is_file(ss)) return reinterpret_cast<const SaveLoadFileStream *>(ss)->error != 0;
  if (saveload_is_mem(ss)) return reinterpret_cast<const SaveLoadMemStream *>(ss)->error != 0;
  return false;
}

void saveload_set_error(SaveLoadStream *ss) {
  if (saveload_is_file(ss)) reinterpret_cast<SaveLoadFileStream *>(ss)->error = 1;
  else if (saveload_is_mem(ss)) reinterpret_cast<SaveLoadMemStream *>(ss)->error = 1;
}

namespace {
// Generic path: one transfer per field through the stream's operation.
template <typename T>
void le_field_slow(SaveLoadStream *ss, T *v) {
  uint8_t b[sizeof(T)];
  bool saving = saveload_is_saving(ss);
  if (saving) {
    // Negative values are sign-extended and then cut to the field's width: int16_t -2 is stored as
    // FE FF.
    uint64_t x = uint64_t(*v);
    for (size_t i = 0; i < sizeof(T); i++) b[i] = uint8_t(x >> (8 * i));
    ss->transfer(ss, b, sizeof(T));
  } else {
    memset(b, 0, sizeof b);
    ss->transfer(ss, b, sizeof(T));
    if (saveload_has_error(ss)) return;  // leave the field as it was
    uint64_t x = 0;
    for (size_t i = 0; i < sizeof(T); i++) x |= uint64_t(b[i]) << (8 * i);
    *v = T(x);
  }
}

// Fields are serialised one by one, so the common case (a memory stream
// with room left, or a counting stream) is handled here without a call
// through the transfer operation; it behaves exactly like the slow path.
template <typename T>
inline void le_field(SaveLoadStream *ss, T *v) {
  if (ss->transfer == mem_transfer) {
    auto *s = reinterpret_cast<SaveLoadMemStream *>(ss);
    // Checking position against capacity first keeps the unsigned subtraction from wrapping.
    if (!s->error && s->position <= s->capacity && s->capacity - s->position >= sizeof(T) && s->buffer) {
      uint8_t *p = s->buffer + s->position;
      if (s->saving) {
        uint64_t x = uint64_t(*v);
        for (size_t i = 0; i < sizeof(T); i++) p[i] = uint8_t(x >> (8 * i));
      } else {
        uint64_t x = 0;
        for (size_t i = 0; i < sizeof(T); i++) x |= uint64_t(p[i]) << (8 * i);
        *v = T(x);
      }
      s->position += sizeof(T);
      return;
    }
    // The sum is no larger than position only if it wrapped; that case falls through to the slow
    // path, where mem_transfer sets the error.
    if (!s->error && !s->buffer && s->saving && s->position + sizeof(T) > s->position) {
      s->position += sizeof(T);  // counting stream
      return;
    }
  }
  le_field_slow(ss, v);
}
}  // namespace

void saveload_u8(SaveLoadStream *ss, uint8_t *v) { le_field(ss, v); }
void saveload_u16(SaveLoadStream *ss, uint16_t *v) { le_field(ss, v); }
void saveload_u32(SaveLoadStream *ss, uint32_t *v) { le_field(ss, v); }
void saveload_u64(SaveLoadStream *ss, uint64_t *v) { le_field(ss, v); }
void saveload_i8(SaveLoadStream *ss, int8_t *v) { le_field(ss, v); }
void saveload_i16(SaveLoadStream *ss, int16_t *v) { le_field(ss, v); }
void saveload_i32(SaveLoadStream *ss, int32_t *v) { le_field(ss, v); }
void saveload_i64(SaveLoadStream *ss, int64_t *v) { le_field(ss, v); }

void saveload_bool(SaveLoadStream *ss, bool *v) {
  // The old value is read in both directions, so v must hold a valid bool even before a load.
  uint8_t b = *v ? 1 : 0;
  le_field(ss, &b);
  if (!saveload_is_saving(ss) && !saveload_has_error(ss)) *v = b != 0;
}

void saveload_u16_array(SaveLoadStream *ss, uint16_t *v, size_t count) {
  // In chunks: one transfer per 256 words. A chunk that fails to load
  // leaves its words as they were, like a failed single field.
  uint8_t b[512];
  const bool saving = saveload_is_saving(ss);
  while (count) {
    // 600 words go out as chunks of 256, 256 and 88.
    const size_t n = count < 256 ? count : 256;
    if (saving) {
      for (size_t i = 0; i < n; i++) {
        b[2 * i] = uint8_t(v[i]);
        b[2 * i + 1] = uint8_t(v[i] >> 8);
      }
      ss->transfer(ss, b, 2 * n);
    } else {
      ss->transfer(ss, b, 2 * n);
      // Chunks loaded before the failure keep their new values.
      if (saveload_has_error(ss)) return;
      for (size_t i = 0; i < n; i++) v[i] = uint16_t(b[2 * i] | (b[2 * i + 1] << 8));
    }
    v += n;
    count -= n;
  }
}
