/*
 * Splits configuration text in place, reads and writes whole files, grows byte arrays and finds
 * items inside packed data blocks. The text splitters overwrite delimiters with terminators and
 * return pointers into the caller's buffer, so that buffer must be writable and outlive the
 * pieces. The block lookups likewise return pointers into the block and copy nothing. Atomic
 * writing creates a uniquely named file beside the target, fills it, and renames it over the
 * target as the last step.
 */
#include "runtime/util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_die.h"

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline char Fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }
// Ends at the terminator too, since that is not a blank.
inline char *SkipBlanks(char *p) {
  while (IsBlank(*p)) p++;
  return p;
}

// These read little-endian values byte by byte, so the pointer needs no alignment.
uint32_t Rd16(const uint8_t *p) { return p[0] | p[1] << 8; }
uint32_t Rd24(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16; }
// The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
uint32_t Rd32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Grows by half plus 8 to keep repeated appends cheap: capacity 100 becomes 158 for a request of
// 101, but 500 for a request of 500. The size field is left to the caller, and data may move.
void Reserve(ByteArray *a, uint64_t new_size) {
  if (new_size <= a->capacity) return;
  uint64_t grown = a->capacity + a->capacity / 2 + 8;
  if (grown < a->capacity) grown = UINT64_MAX;  // overflow: the request decides
  uint64_t cap = new_size > grown ? new_size : grown;
  if (cap > SIZE_MAX) Die("memory allocation failed");
  uint8_t *p = static_cast<uint8_t *>(realloc(a->data, (size_t)cap));
  if (!p) Die("memory allocation failed");
  a->data = p;
  a->capacity = cap;
}

}  // namespace

// Skips leading blanks and cuts at the delimiter. With a comma, "a, b" gives "a", "b", then null;
// "a," gives "a", an empty piece, then null.
extern "C" char *NextDelim(char **cursor, int delim) {
  if (!cursor || !*cursor) return nullptr;
  char *r = SkipBlanks(*cursor);
  // Delimiter 0 means the whole rest. It is kept from strchr, which would find the terminator and
  // set the cursor beyond the text.
  char *t = delim ? strchr(r, delim) : nullptr;
  if (t) {
    *t = 0;
    *cursor = t + 1;
  } else {
    *cursor = nullptr;
  }
  return r;
}

// Blank and comment-only lines come back as empty strings; null means the text is used up. A #
// starts a comment even inside quotes.
extern "C" char *NextLineStripComments(char **cursor) {
  if (!cursor || !*cursor) return nullptr;
  char *p = *cursor;
  char *nl = strchr(p, '\n');
  if (nl) {
    *nl = 0;
    *cursor = nl + 1;
  } else {
    *cursor = nullptr;
  }
  if (char *hash = strchr(p, '#')) *hash = 0;
  char *end = p + strlen(p);
  while (end > p && (IsBlank(end[-1]) || end[-1] == '\r')) end--;
  *end = 0;
  return SkipBlanks(p);
}

// Quotes are dropped and have no escapes; an unclosed quote runs to the end. The cursor does not
// become null here, so at the end of the text the call returns an empty string, which a loop must
// test for.
extern "C" char *NextPossiblyQuotedString(char **cursor) {
  if (!cursor || !*cursor) return nullptr;
  char *p = SkipBlanks(*cursor);
  char *start;
  if (*p == '"') {
    start = ++p;
    while (*p && *p != '"') p++;
  } else {
    start = p;
    if (*p == 0) {
      *cursor = p;
      return start;
    }
    while (*p && !IsBlank(*p)) p++;
  }
  if (*p) {  // closing quote, space or tab
    *p++ = 0;
    p = SkipBlanks(p);
  }
  *cursor = p;
  return start;
}

// Splits at the first equals sign, so "name = a=b" leaves "name" in line and returns "a=b".
// Without one it returns null and leaves the line unchanged.
extern "C" char *SplitKeyValue(char *line) {
  if (!line) return nullptr;
  char *eq = strchr(line, '=');
  if (!eq) return nullptr;
  char *k = eq;
  while (k > line && IsBlank(k[-1])) k--;
  *k = 0;
  return SkipBlanks(eq + 1);
}

extern "C" const char *SkipPrefix(const char *text, const char *prefix) {
  if (!text || !prefix) return nullptr;
  size_t n = strlen(prefix);
  return strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

extern "C" const char *StringStartsWithNoCase(const char *text, const char *prefix) {
  if (!text || !prefix) return nullptr;
  for (; *prefix; text++, prefix++)
    if (Fold(*text) != Fold(*prefix)) return nullptr;  // also stops at the end of text
  return text;
}

// Null equals only null. After the loop at least one text has ended, so the last comparison holds
// only when both have.
extern "C" bool StringEqualsNoCase(const char *a, const char *b) {
  if (!a || !b) return a == b;
  for (; *a && *b; a++, b++)
    if (Fold(*a) != Fold(*b)) return false;
  return *a == *b;
}

// The result depends on out. With it, the return value tells whether the word was recognised, and
// an unknown word leaves *out alone. Without it, the value itself is returned: "off" then gives
// false, just like an unknown word.
extern "C" bool ParseBool(const char *text, bool *out) {
  static const char *const kTrue[] = {"1", "true", "yes", "on"};
  static const char *const kFalse[] = {"0", "false", "no", "off"};
  if (text) {
    for (const char *w : kTrue)
      if (StringEqualsNoCase(text, w)) {
        if (!out) return true;
        *out = true;
        return true;
      }
    for (const char *w : kFalse)
      if (StringEqualsNoCase(text, w)) {
        if (!out) return false;
        *out = false;
        return true;
      }
  }
  return false;
}

// The copy is made before the old string is freed, so text may point into the string being
// replaced.
extern "C" void StrSet(char **str, const char *text) {
  if (!str) return;
  char *old = *str;
  *str = text ? strdup(text) : nullptr;
  free(old);
}

// Keeps the path up to its last slash or backslash: "a/b.txt" with "c" gives "a/c". Without a
// separator the result is the name alone. The caller frees it.
extern "C" char *ReplaceFilenameWithNewPath(const char *path, const char *name) {
  if (!name) return nullptr;
  size_t dir = 0;
  if (path) {
    for (size_t i = 0; path[i]; i++)
      if (path[i] == '/' || path[i] == '\\') dir = i + 1;
  }
  size_t n = strlen(name);
  char *r = static_cast<char *>(malloc(dir + n + 1));
  if (!r) return nullptr;
  if (dir) memcpy(r, path, dir);
  memcpy(r + dir, name, n + 1);
  return r;
}

// Returns a malloc'd buffer for the caller to free, with a zero byte added that length does not
// count, so text can be used as a string. A file that cannot be opened or sized gives null, while
// a failed allocation or short read ends in Die.
extern "C" uint8_t *ReadWholeFile(const char *path, size_t *length) {
  if (!path) return nullptr;
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  // Only regular files have a size to read up to; a directory or a device
  // opened by mistake counts as "cannot be read".
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size < 0 || size > INT32_MAX) {
    if (size > INT32_MAX)
      fprintf(stderr, "[util] %s: file too large (%ld bytes, limit %d)\n", path, size, INT32_MAX);
    fclose(f);
    return nullptr;
  }
  rewind(f);
  uint8_t *buf = static_cast<uint8_t *>(malloc((size_t)size + 1));
  if (!buf) Die("malloc failed");
  if (size > 0 && fread(buf, 1, (size_t)size, f) != (size_t)size) Die("fread failed");
  fclose(f);
  buf[size] = 0;
  if (length) *length = (size_t)size;
  return buf;
}

// Bytes gained by growing are not initialised, and shrinking keeps the capacity.
extern "C" void ByteArray_Resize(ByteArray *array, size_t new_size) {
  Reserve(array, new_size);
  array->size = new_size;
}

// The source must not lie inside the array, because Reserve may move the storage before the copy.
extern "C" void ByteArray_AppendData(ByteArray *array, const uint8_t *data, size_t count) {
  uint64_t old = array->size;
  if (count > UINT64_MAX - old) Die("memory allocation failed");
  Reserve(array, old + count);
  if (count) memcpy(array->data + old, data, count);
  array->size = old + count;
}

extern "C" void ByteArray_Destroy(ByteArray *array) {
  free(array->data);
  array->data = nullptr;
}

// The last two bytes describe the block: bit 15 selects 2-byte offsets over 4-byte ones, and bit
// 14 adds a table that maps the index to an item number. The offsets come first and give where
// items end, counted from the data after them. With trailer 0x8001, one offset of 3 and 9 bytes in
// all, item 0 is bytes 2 to 4 and item 1 is bytes 5 and 6.
extern "C" MemBlk FindIndexInMemblk(MemBlk block, size_t index) {
  const MemBlk none = {nullptr, 0};
  const uint8_t *p = block.ptr;
  uint64_t size = block.size;
  if (!p || size <= 1) return none;
  uint32_t trailer = Rd16(p + size - 2);
  bool wide16 = trailer & 0x8000;
  uint64_t i = index;
  uint64_t n, data_end;
  if (trailer & 0x4000) {
    uint64_t k = trailer & 0xFFF;
    if (size < 4) return none;
    n = Rd16(p + size - 4);
    if (i > k) return none;
    uint64_t table;
    // The table has k + 1 entries, one byte wide while item numbers fit in a byte, and the item
    // data ends where it begins.
    if (n < 256) {
      if (size < 5 + k) return none;
      table = size - 5 - k;
      i = p[table + i];
    } else {
      if (size < 6 + 2 * k) return none;
      table = size - 6 - 2 * k;
      i = Rd16(p + table + 2 * i);
    }
    data_end = table;
  } else {
    n = trailer & 0xFFF;
    data_end = size - 2;
  }
  // Checked after the mapping, so it covers numbers from the table as well as direct indexes. n
  // offsets separate n + 1 items, so i == n is valid.
  if (i > n) return none;
  uint64_t h = n * (wide16 ? 2 : 4);
  if (h > data_end) return none;
  if (n == 0) return MemBlk{p, data_end};
  auto entry = [&](uint64_t j) -> uint64_t { return wide16 ? Rd16(p + 2 * j) : Rd32(p + 4 * j); };
  uint64_t start = i == 0 ? h : h + entry(i - 1);
  uint64_t end = i < n ? h + entry(i) : data_end;
  if (end > data_end || end < start) return none;
  return MemBlk{p + start, end - start};
}

// The block holds a 16-bit count, that many ascending 24-bit addresses, then as many 24-bit
// offsets from the block start. An address between entries uses the one below: with 0x8000 at
// offset 14, address 0x8005 gives offset 19.
extern "C" const uint8_t *FindAddrInMemblk(MemBlk block, uint32_t address) {
  const uint8_t *p = block.ptr;
  uint64_t size = block.size;
  if (!p || size <= 1) return nullptr;
  uint64_t n = Rd16(p);
  if (size < 6 * n + 2) return nullptr;
  const uint8_t *addrs = p + 2;
  const uint8_t *offs = p + 2 + 3 * n;
  uint64_t lo = 0, hi = n;  // first entry not below the address
  while (lo < hi) {
    uint64_t mid = (lo + hi) / 2;
    if (Rd24(addrs + 3 * mid) < address)
      lo = mid + 1;
    else
      hi = mid;
  }
  uint64_t idx = lo;
  if (!(idx < n && Rd24(addrs + 3 * idx) == address)) {
    if (idx == 0) return nullptr;
    idx--;
  }
  uint64_t offset = (uint64_t)Rd24(offs + 3 * idx) + (address - Rd24(addrs + 3 * idx));
  return offset < size ? p + offset : nullptr;
}

namespace {

// Gives threads of one process different names; the process id in the name separates processes.
std::atomic<uint32_t> s_temp_serial{0};
std::atomic<int> s_fail_for_testing{0};

}  // namespace

// The temporary file sits in the target's directory, so the later rename stays on one file system.
// O_EXCL refuses an existing name, and the next try takes a new serial.
int CreateUniqueTemp(const char *path, std::string *tmp) {
  if (int e = s_fail_for_testing.load(std::memory_order_relaxed)) {
    errno = e;
    return -1;
  }
  for (int tries = 0; tries < 1000; tries++) {
    *tmp = std::string(path) + ".tmp." + std::to_string((long long)getpid()) + "." +
           std::to_string(s_temp_serial.fetch_add(1, std::memory_order_relaxed));
    int fd = open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != EINTR) break;
  }
  tmp->clear();
  return -1;
}

// write may take only part of the data, so the loop goes on from where it stopped. A result of
// zero counts as failure, which avoids looping forever.
bool WriteAllToFd(int fd, const void *data, size_t length) {
  const char *p = static_cast<const char *>(data);
  while (length > 0) {
    ssize_t n = write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= (size_t)n;
  }
  return true;
}

void WriteFileAtomicFailForTesting(int error) { s_fail_for_testing.store(error, std::memory_order_relaxed); }

// The steps run in this order so that the target name does not change until the new data is
// written, synced if asked, and closed. The descriptor is closed even after an error, and a
// failure removes the temporary file. Null data is accepted with length 0 and gives an empty file.
bool WriteFileAtomic(const char *path, const void *data, size_t length, bool sync) {
  if (!path || !*path || (length && !data)) return false;
  std::string tmp;
  int fd = CreateUniqueTemp(path, &tmp);
  if (fd < 0) return false;
  bool ok = WriteAllToFd(fd, data, length);
  if (sync) ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), path) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}
