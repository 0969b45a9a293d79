#include "runtime/rtl_sram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host_die.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"

namespace {

char s_save_root[kRtlSaveRootSize] = "saves";

// snprintf that refuses instead of truncating: returns the formatted
// length and leaves the empty string when the text does not fit.
template <typename... Args>
int format_path(char *buffer, size_t size, const char *fmt, Args... args) {
  int n = snprintf(buffer, size, fmt, args...);
  if (n < 0 || (size_t)n >= size) {
    if (buffer && size) buffer[0] = 0;
  }
  return n;
}

bool fits(int n, size_t size) { return n >= 0 && (size_t)n < size; }

bool is_regular_or_missing(const char *path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

bool exists(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// What the start-up read learned about save.srm. A file that exists but
// could not be read is never written over nor moved aside this run; a file
// larger than the cartridge's SRAM is moved at the next write to a name the
// later writes leave alone, so its extra bytes survive.
bool s_sram_file_unreadable = false;
bool s_sram_file_oversized = false;

// "<target>.oversized", or "<target>.oversized.N" when that exists; false
// when no free name fits.
bool oversized_keep_path(const char *target, char *out, size_t size) {
  for (int n = 0; n < 100; n++) {
    int len = n == 0 ? format_path(out, size, "%s.oversized", target)
                     : format_path(out, size, "%s.oversized.%d", target, n);
    if (!fits(len, size)) return false;
    if (!exists(out)) return true;
  }
  return false;
}

void report_unreadable(const char *path, const char *why) {
  s_sram_file_unreadable = true;
  fprintf(stderr, "[saves] %s exists but cannot be read (%s); it is left as it is and SRAM will not be saved over it\n",
          path, why);
}

}  // namespace

extern "C" {

void RtlSetSaveRoot(const char *path) {
  if (!path || !*path) {
    strcpy(s_save_root, "saves");
    return;
  }
  size_t n = strlen(path);
  if (n >= kRtlSaveRootSize) {
    fprintf(stderr, "[saves] save folder path too long (%zu characters, at most %zu); keeping %s\n", n,
            kRtlSaveRootSize - 1, s_save_root);
    return;
  }
  memcpy(s_save_root, path, n + 1);
  while (n > 1 && (s_save_root[n - 1] == '/' || s_save_root[n - 1] == '\\')) s_save_root[--n] = 0;
}

const char *RtlSaveRoot(void) { return s_save_root; }

int RtlEnsureSaveDir(void) {
  if (strncmp(s_save_root, "saves/", 6) == 0 || strncmp(s_save_root, "saves\\", 6) == 0) MkDir("saves");
  return MkDir(s_save_root);
}

int RtlSaveSlotPath(int slot, char *buffer, size_t size) {
  const GameInfo *info = g_rtl_game_info;
  if (info && info->save_stem && info->save_stem[0])
    return format_path(buffer, size, "%s/%s%d.sav", s_save_root, info->save_stem, slot);
  if (info)
    return format_path(buffer, size, "%s/%s_save%d.sav", s_save_root, info->title ? info->title : "unknown",
                       slot);
  return format_path(buffer, size, "%s/save%d.sav", s_save_root, slot);
}

int RtlSramFilePath(char *buffer, size_t size) { return format_path(buffer, size, "%s/save.srm", s_save_root); }

void RtlMigrateLegacySram(const char *title) {
  if (!title || !*title || strcmp(s_save_root, "saves") != 0) return;
  char target[kRtlSavePathMax + 1];
  if (!fits(RtlSramFilePath(target, sizeof target), sizeof target)) return;
  if (FILE *f = fopen(target, "rb")) {
    fclose(f);
    return;
  }
  char legacy[64];
  if (!fits(format_path(legacy, sizeof legacy, "saves/%s.srm", title), sizeof legacy)) return;
  if (strcmp(legacy, target) == 0) return;
  FILE *in = fopen(legacy, "rb");
  if (!in) return;
  RtlEnsureSaveDir();
  FILE *out = fopen(target, "wb");
  if (!out) {
    fclose(in);
    return;
  }
  char buf[4096];
  size_t n;
  bool ok = true;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
    if (fwrite(buf, 1, n, out) != n) {
      ok = false;
      break;
    }
  }
  if (ferror(in)) ok = false;
  fclose(in);
  if (fclose(out) != 0) ok = false;
  if (!ok) {
    // A half-copied file must not shadow the legacy one on the next start.
    unlink(target);
    fprintf(stderr, "[saves] could not migrate legacy %s -> %s\n", legacy, target);
    return;
  }
  fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, target);
}

void RtlReadSram(void) {
  s_sram_file_unreadable = s_sram_file_oversized = false;
  if (!g_sram || (int32_t)g_sram_size <= 0) return;
  if (g_rtl_game_info && g_rtl_game_info->title) RtlMigrateLegacySram(g_rtl_game_info->title);
  char path[kRtlSavePathMax + 1];
  if (!fits(RtlSramFilePath(path, sizeof path), sizeof path)) return;
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno != ENOENT) report_unreadable(path, strerror(errno));
    return;  // no save yet: SRAM starts blank
  }
  if (!S_ISREG(st.st_mode)) {
    report_unreadable(path, S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
    return;
  }
  FILE *f = fopen(path, "rb");
  if (!f) {
    report_unreadable(path, strerror(errno));
    return;
  }
  size_t n = fread(g_sram, 1, g_sram_size, f);
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) {
    report_unreadable(path, "read error");
    return;
  }
  if (n != g_sram_size) fprintf(stderr, "Error reading %s\n", path);
  if ((uint64_t)st.st_size > (uint64_t)g_sram_size) {
    s_sram_file_oversized = true;
    char keep[kRtlSavePathMax + 32];
    if (!oversized_keep_path(path, keep, sizeof keep)) snprintf(keep, sizeof keep, "%s", "(no free name)");
    fprintf(stderr,
            "[saves] %s holds %lld bytes, more than the cartridge's %u bytes of SRAM; the first %u are used "
            "and the whole file will be kept as %s\n",
            path, (long long)st.st_size, (unsigned)g_sram_size, (unsigned)g_sram_size, keep);
  }
}

int RtlTryWriteSram(void) {
  if (!g_sram || (int32_t)g_sram_size < 1) return 1;
  // Start-up said so already: the unreadable file stays as it is.
  if (s_sram_file_unreadable) return 0;
  RtlEnsureSaveDir();
  char target[kRtlSavePathMax + 1];
  char backup[kRtlSavePathMax + 13];
  char temp[kRtlSavePathMax + 13];
  if (!fits(RtlSramFilePath(target, sizeof target), sizeof target) ||
      !fits(format_path(backup, sizeof backup, "%s.bak", target), sizeof backup) ||
      !fits(format_path(temp, sizeof temp, "%s.tmp", target), sizeof temp)) {
    fprintf(stderr, "[saves] SRAM path too long under %s\n", s_save_root);
    return 0;
  }

  FILE *f = fopen(temp, "wb");
  if (!f) {
    fprintf(stderr, "Unable to write %s\n", temp);
    return 0;
  }
  bool ok = fwrite(g_sram, 1, g_sram_size, f) == g_sram_size;
  ok = ok && fflush(f) == 0;
  ok = ok && fsync(fileno(f)) == 0;
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "Unable to write %s\n", temp);
    unlink(temp);
    return 0;
  }

  // Something other than a file at the target is never moved aside: the
  // old backup stays, and so does whatever is there.
  if (!is_regular_or_missing(target)) {
    fprintf(stderr, "Unable to rotate %s to %s\n", target, backup);
    unlink(temp);
    return 0;
  }
  // An oversized save.srm goes to a name of its own (the backup is
  // replaced at every write and would lose its extra bytes next time).
  char keep[kRtlSavePathMax + 32];
  const bool had_target = exists(target);
  const bool keep_whole = had_target && s_sram_file_oversized;
  if (keep_whole && !oversized_keep_path(target, keep, sizeof keep)) {
    fprintf(stderr, "Unable to rotate %s: no free name to keep it under\n", target);
    unlink(temp);
    return 0;
  }
  const char *rotated = keep_whole ? keep : backup;
  if (!keep_whole) unlink(backup);
  if (had_target && rename(target, rotated) != 0) {
    fprintf(stderr, "Unable to rotate %s to %s\n", target, rotated);
    unlink(temp);
    return 0;
  }
  if (rename(temp, target) != 0) {
    fprintf(stderr, "Unable to publish %s\n", target);
    if (had_target) rename(rotated, target);
    unlink(temp);
    return 0;
  }
  s_sram_file_oversized = false;
  return 1;
}

void RtlWriteSram(void) { RtlTryWriteSram(); }

}  // extern "C"
