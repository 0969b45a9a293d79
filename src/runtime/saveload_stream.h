// The save-state stream: one object for both directions. Every machine
// component has a symmetric *_saveload(SaveLoadStream*) that calls
// saveload_transfer (or the typed helpers below) field by field; the
// stream's saving flag decides whether bytes go out or come in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SaveLoadStream;

// Moves `len` bytes between `ptr` and the stream in the stream's direction.
// Any failure sets the stream's error flag; after that it does nothing.
typedef void (*SaveLoadTransferFn)(SaveLoadStream *ss, void *ptr, size_t len);
// Copies `len` bytes starting `distance` bytes ahead of the current position
// without moving. 1 on success; 0 while saving, after an error, or when the
// bytes are not there.
typedef int (*SaveLoadLookAheadFn)(SaveLoadStream *ss, size_t distance, void *dst, size_t len);

struct SaveLoadStream {
  SaveLoadTransferFn transfer;
  SaveLoadLookAheadFn look_ahead;  // may be null for saving streams
};

// File form.
struct SaveLoadFileStream {
  SaveLoadStream base;
  FILE *file;
  uint8_t saving;
  uint8_t error;
};

// Memory form. A saving stream without a buffer only counts bytes.
struct SaveLoadMemStream {
  SaveLoadStream base;
  uint8_t *buffer;
  uint64_t capacity;
  uint64_t position;
  uint8_t saving;
  uint8_t error;
};

void saveload_file_init(SaveLoadFileStream *s, FILE *f, bool saving);
void saveload_mem_init(SaveLoadMemStream *s, void *buffer, uint64_t capacity, bool saving);

bool saveload_is_file(const SaveLoadStream *ss);
bool saveload_is_mem(const SaveLoadStream *ss);
bool saveload_is_saving(const SaveLoadStream *ss);
bool saveload_has_error(const SaveLoadStream *ss);
// Marks the stream failed (used by serialisers that find an invalid value).
void saveload_set_error(SaveLoadStream *ss);

inline void saveload_transfer(SaveLoadStream *ss, void *ptr, size_t len) { ss->transfer(ss, ptr, len); }
inline int saveload_look_ahead(SaveLoadStream *ss, size_t distance, void *dst, size_t len) {
  return ss->look_ahead ? ss->look_ahead(ss, distance, dst, len) : 0;
}

// Little-endian typed fields, independent of the host's struct layout.
void saveload_u8(SaveLoadStream *ss, uint8_t *v);
void saveload_u16(SaveLoadStream *ss, uint16_t *v);
void saveload_u32(SaveLoadStream *ss, uint32_t *v);
void saveload_u64(SaveLoadStream *ss, uint64_t *v);
void saveload_i8(SaveLoadStream *ss, int8_t *v);
void saveload_i16(SaveLoadStream *ss, int16_t *v);
void saveload_i32(SaveLoadStream *ss, int32_t *v);
void saveload_i64(SaveLoadStream *ss, int64_t *v);
// A bool stored as one byte (any nonzero byte loads as true).
void saveload_bool(SaveLoadStream *ss, bool *v);
// Raw bytes (arrays of bytes).
inline void saveload_bytes(SaveLoadStream *ss, void *p, size_t n) { ss->transfer(ss, p, n); }
// Arrays of 16-bit words, each little-endian.
void saveload_u16_array(SaveLoadStream *ss, uint16_t *v, size_t count);
