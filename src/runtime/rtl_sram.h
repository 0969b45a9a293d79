// Battery RAM (save.srm) and the save paths: the save root, the numbered
// slot paths and the SRAM file. A save.srm that is a symbolic link is
// written through to the file it points to (its backup and temporary file
// beside that file), so the link stays. SRAM is written to "save.srm.tmp" and forced
// to disk, the previous file is kept as "save.srm.bak" (a hard link, else a
// copy, else the file itself moved aside), and the temporary file replaces
// save.srm in one rename. At every moment save.srm or save.srm.bak holds a
// complete save, and the loader falls back to the backup when a write was
// cut short.
#pragma once
#include <cstddef>

// Size of the save root buffer (95 characters and the terminator).
constexpr size_t kRtlSaveRootSize = 96;
// Longest slot and SRAM paths (characters, without the terminator).
constexpr size_t kRtlSavePathMax = 127;

extern "C" {

// Null or empty restores "saves". Otherwise the path is copied and trailing
// '/' and '\' are removed (never the first character). A path longer than
// 95 characters is refused and the root is left as it was.
void RtlSetSaveRoot(const char *path);
const char *RtlSaveRoot(void);
// Makes the root directory (and "saves" first when the root lies below it).
// 0 when the root was created, -1 when it exists or cannot be made.
int RtlEnsureSaveDir(void);

// The slot path as RtlSaveLoad builds it; returns the formatted length.
// When it does not fit, the buffer holds the empty string.
int RtlSaveSlotPath(int slot, char *buffer, size_t size);
// "<root>/save.srm"; same return rule.
int RtlSramFilePath(char *buffer, size_t size);

// Moves "saves/<title>.srm" to "<root>/save.srm" when the root is "saves"
// and no save.srm exists yet. The legacy file is never deleted.
void RtlMigrateLegacySram(const char *title);
// Loads save.srm into SRAM (nothing when the cartridge has none). When a
// write was cut short with save.srm moved aside (save.srm missing, the
// backup and the temporary file there), the backup is loaded and one line
// says so. A save.srm that exists but cannot be read gets one line and
// is neither written over nor moved aside by the writes of this run; one
// larger than the SRAM gets one line, fills the SRAM from its start, and is
// kept whole: the next write moves it to "save.srm.oversized" (or
// ".oversized.N"), a name later writes leave alone.
void RtlReadSram(void);
// Writes SRAM; 1 on success (and when there is nothing to write); 0 without
// a line when start-up found save.srm unreadable.
int RtlTryWriteSram(void);
void RtlWriteSram(void);
// Whether a write of SRAM can create its temporary file (in the save
// folder, or beside the file a symbolic save.srm points to), so start-up
// can say at once that the play would not be kept. 1 when it can or there
// is no SRAM; 0 with the reason in `why` otherwise ("cannot create a file
// in <folder>: <system error>").
int RtlProbeSramWritable(char *why, size_t size);

}  // extern "C"

// The steps of RtlTryWriteSram, in the order they run. Done comes after the
// last one. The move step runs only when the previous save could be neither
// linked nor copied to its backup name.
enum class SramWriteStep {
  CreateTemp,
  WriteTemp,
  SyncTemp,
  RemoveOldBackup,
  LinkBackup,
  CopyBackup,
  MoveTarget,
  Publish,
  SyncFolder,
  Done,
};
// For fault tests: called before each step. A nonzero result is an errno
// value and makes that step fail as its system call would. Null: none.
using SramWriteStepHook = int (*)(SramWriteStep step);
void RtlSetSramWriteStepHook(SramWriteStepHook hook);
