// Text, file and buffer helpers. The tokenisers cut a writable, NUL-terminated
// buffer in place: they write NUL bytes into it and every string they return
// points into it. Case folding touches only ASCII A-Z; blanks are space and
// horizontal tab.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A growable byte buffer; a zeroed record is an empty array.
struct ByteArray {
  uint8_t *data;
  uint64_t size;
  uint64_t capacity;
};

// A (pointer, size) view; {null, 0} means "not found".
struct MemBlk {
  const uint8_t *ptr;
  uint64_t size;
};

extern "C" {
// Token up to the next `delim` (which becomes NUL; the cursor moves behind
// it). Without one, the token is the rest and the cursor becomes null.
// Leading blanks are skipped, trailing ones kept. Null cursor: null.
char *NextDelim(char **cursor, int delim);
// One line with its '#' comment, trailing blanks and CRs removed and leading
// blanks skipped. The cursor moves behind the line feed, or becomes null at
// the last line.
char *NextLineStripComments(char **cursor);
// One blank-separated token, or a double-quoted one (no escapes). The cursor
// is left on the next token or on the terminating NUL.
char *NextPossiblyQuotedString(char **cursor);
// Cuts "key = value" at the first '=': the key ends at '=' or at the blanks
// before it; returns the value with leading blanks skipped, or null without '='.
char *SplitKeyValue(char *line);
// `text` advanced past `prefix` when it starts with it (case-sensitive), else null.
const char *SkipPrefix(const char *text, const char *prefix);
// The same with ASCII case folding.
const char *StringStartsWithNoCase(const char *text, const char *prefix);
bool StringEqualsNoCase(const char *a, const char *b);
// Whole words 1/true/yes/on and 0/false/no/off, any ASCII case. With `out`:
// 1 and the value stored when recognised, 0 (out untouched) otherwise. With a
// null `out`: the truth value, 0 for an unrecognised word.
bool ParseBool(const char *text, bool *out);
// Replaces *str with a heap copy of `text` (which may be *str itself), then
// frees the old string.
void StrSet(char **str, const char *text);
// New heap string: the directory part of `path` (through its last '/' or
// '\') followed by `name`; a copy of `name` when `path` has no separator.
char *ReplaceFilenameWithNewPath(const char *path, const char *name);
// The whole file plus a NUL byte in a new heap buffer; *length (when given)
// gets the byte count without the NUL. Null when the file cannot be opened,
// is not a regular file, or is larger than 2^31 - 1 bytes.
uint8_t *ReadWholeFile(const char *path, size_t *length);
// Writes `length` bytes to a temporary file of this write's own beside
// `path` ("<path>.tmp.<pid>.<serial>", created exclusively), forces it to
// disk when `sync` is set and renames it over `path`, so a crash or a full
// disk never leaves a half-written file, and two writers of one file (two
// threads, two instances of the program) never share a temporary: every
// reader sees one whole version. On failure the temporary file is removed,
// `path` is left as it was and the result is false.
bool WriteFileAtomic(const char *path, const void *data, size_t length, bool sync);
// Writes all `length` bytes to the descriptor, going on after short writes
// and interruptions; false on an error or when nothing more is taken. Only
// write(2) is called, so a signal handler may use it.
bool WriteAllToFd(int fd, const void *data, size_t length);
// For fault tests: a nonzero errno value makes every WriteFileAtomic (and
// every other CreateUniqueTemp caller) fail
// as the creation of its temporary file would, with errno set to it (the
// target is left as it was); 0 ends that.
void WriteFileAtomicFailForTesting(int error);

void ByteArray_Resize(ByteArray *array, size_t new_size);
void ByteArray_AppendData(ByteArray *array, const uint8_t *data, size_t count);
// Frees the storage; size and capacity keep their values, so zero the record
// before reusing it.
void ByteArray_Destroy(ByteArray *array);

// Element `index` of a packed index block, or {null, 0}.
MemBlk FindIndexInMemblk(MemBlk block, size_t index);
// Pointer into a packed address block for a 24-bit guest address, or null.
const uint8_t *FindAddrInMemblk(MemBlk block, uint32_t address);
}

// Creates the temporary file of one write beside `path`:
// "<path>.tmp.<pid>.<serial>", made with O_EXCL so no other writer (another
// thread, another instance of the program on the same folder) is handed the
// same file; a name left by a process that died is passed over. The open
// descriptor, or -1 with errno set and `tmp` cleared.
int CreateUniqueTemp(const char *path, std::string *tmp);
