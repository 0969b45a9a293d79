#include "runtime/rtl_sram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_die.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/util.h"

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

SramWriteStepHook s_step_hook = nullptr;

// True when a fault test makes `step` fail (errno is set as the failing call
// would set it).
bool step_fails(SramWriteStep step) {
  if (!s_step_hook) return false;
  const int e = s_step_hook(step);
  if (e) errno = e;
  return e != 0;
}

// Longest path of the file a symbolic save.srm points to.
constexpr size_t kSramLinkTargetMax = 1023;

// The SRAM file, its backup and its temporary file. When save.srm is a
// symbolic link (a save kept in a synced folder) the target is the file it
// points to, and the backup and the temporary file lie beside that file,
// so the link stays and every write reaches the file behind it.
struct SramPaths {
  char target[kSramLinkTargetMax + 1];
  char backup[kSramLinkTargetMax + 13];
  char temp[kSramLinkTargetMax + 13];
};

// The file the symbolic link at `link` names, in out: the resolved path
// when it exists, else (a link to a save not written yet) the link's text,
// taken beside the link when relative. False when it does not fit.
bool link_target(const char *link, char *out, size_t size) {
  char resolved[PATH_MAX];
  if (realpath(link, resolved)) return fits(format_path(out, size, "%s", resolved), size);
  char text[PATH_MAX];
  const ssize_t n = readlink(link, text, sizeof text - 1);
  if (n <= 0) return false;
  text[n] = 0;
  const char *slash = strrchr(link, '/');
  if (text[0] == '/' || !slash) return fits(format_path(out, size, "%s", text), size);
  return fits(format_path(out, size, "%.*s/%s", (int)(slash - link), link, text), size);
}

bool sram_paths(SramPaths &p) {
  char file[kRtlSavePathMax + 1];
  if (!fits(RtlSramFilePath(file, sizeof file), sizeof file)) return false;
  struct stat st;
  const bool link = lstat(file, &st) == 0 && S_ISLNK(st.st_mode);
  if (link ? !link_target(file, p.target, sizeof p.target)
           : !fits(format_path(p.target, sizeof p.target, "%s", file), sizeof p.target))
    return false;
  return fits(format_path(p.backup, sizeof p.backup, "%s.bak", p.target), sizeof p.backup) &&
         fits(format_path(p.temp, sizeof p.temp, "%s.tmp", p.target), sizeof p.temp);
}

// The folder of a path ("." for a bare name).
std::string folder_of(const char *path) {
  const char *slash = strrchr(path, '/');
  if (!slash) return ".";
  return slash == path ? std::string("/") : std::string(path, (size_t)(slash - path));
}

// All SRAM bytes into `temp`, flushed and forced to disk.
bool write_temp(const char *temp) {
  if (step_fails(SramWriteStep::CreateTemp)) return false;
  FILE *f = fopen(temp, "wb");
  if (!f) return false;
  bool ok = !step_fails(SramWriteStep::WriteTemp) && fwrite(g_sram, 1, g_sram_size, f) == g_sram_size;
  ok = ok && !step_fails(SramWriteStep::SyncTemp) && fflush(f) == 0 && fsync(fileno(f)) == 0;
  if (fclose(f) != 0) ok = false;
  return ok;
}

// A copy of `from` written atomically as `to`.
bool copy_file(const char *from, const char *to) {
  FILE *f = fopen(from, "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  const bool read_ok = ferror(f) == 0;
  fclose(f);
  return read_ok && WriteFileAtomic(to, bytes.data(), bytes.size(), true);
}

// Keeps the previous save under `rotated` before the new one replaces it.
// A hard link or a copy leaves save.srm where it is, so the publishing
// rename replaces it in one step. Only when both fail is the file itself
// moved aside, and only to the backup name, which the loader falls back to.
bool keep_previous(const char *target, const char *rotated, bool is_backup) {
  if (is_backup && !step_fails(SramWriteStep::RemoveOldBackup)) unlink(rotated);
  if (!step_fails(SramWriteStep::LinkBackup) && link(target, rotated) == 0) return true;
  if (!step_fails(SramWriteStep::CopyBackup) && copy_file(target, rotated)) return true;
  return is_backup && !step_fails(SramWriteStep::MoveTarget) && rename(target, rotated) == 0;
}

// Makes the renames in `dir` durable. The save is in place either way, so a
// folder that cannot be flushed does not fail the write.
void sync_folder(const char *dir) {
  if (step_fails(SramWriteStep::SyncFolder)) return;
  const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// save.srm is missing. A write cut short after moving it aside leaves the
// previous save as save.srm.bak beside the finished save.srm.tmp, so the
// backup is loaded instead. Without the temporary file save.srm was removed
// on purpose (the launcher's "Clear" keeps a backup and deletes it): the
// game starts blank. The backup is never written over while save.srm is
// missing, so nothing marks it.
void read_backup_instead() {
  SramPaths p;
  if (!sram_paths(p)) return;
  struct stat st;
  if (stat(p.temp, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (stat(p.backup, &st) != 0 || !S_ISREG(st.st_mode)) return;
  fprintf(stderr, "[saves] %s is missing; loading its backup %s\n", p.target, p.backup);
  FILE *f = fopen(p.backup, "rb");
  const size_t n = f ? fread(g_sram, 1, g_sram_size, f) : 0;
  const bool failed = !f || ferror(f) != 0;
  if (f) fclose(f);
  if (failed || n != g_sram_size) fprintf(stderr, "Error reading %s\n", p.backup);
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
  SramPaths p;
  if (!sram_paths(p)) return;
  const char *target = p.target;
  if (FILE *f = fopen(target, "rb")) {
    fclose(f);
    return;
  }
  // A backup of save.srm is a newer save than any legacy file; the loader
  // falls back to it.
  if (exists(p.backup)) return;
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
    if (errno != ENOENT)
      report_unreadable(path, strerror(errno));
    else
      read_backup_instead();  // or no save yet: SRAM starts blank
    return;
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
  SramPaths p;
  if (!sram_paths(p)) {
    fprintf(stderr, "[saves] SRAM path too long under %s\n", s_save_root);
    return 0;
  }
  if (!write_temp(p.temp)) {
    fprintf(stderr, "Unable to write %s\n", p.temp);
    unlink(p.temp);
    return 0;
  }

  // Something other than a file at the target is never moved aside: the
  // old backup stays, and so does whatever is there.
  if (!is_regular_or_missing(p.target)) {
    fprintf(stderr, "Unable to rotate %s to %s\n", p.target, p.backup);
    unlink(p.temp);
    return 0;
  }
  // An oversized save.srm goes to a name of its own (the backup is
  // replaced at every write and would lose its extra bytes next time).
  char keep[kRtlSavePathMax + 32];
  const bool had_target = exists(p.target);
  const bool keep_whole = had_target && s_sram_file_oversized;
  if (keep_whole && !oversized_keep_path(p.target, keep, sizeof keep)) {
    fprintf(stderr, "Unable to rotate %s: no free name to keep it under\n", p.target);
    unlink(p.temp);
    return 0;
  }
  const char *rotated = keep_whole ? keep : p.backup;
  if (had_target && !keep_previous(p.target, rotated, !keep_whole)) {
    fprintf(stderr, "Unable to rotate %s to %s\n", p.target, rotated);
    unlink(p.temp);
    return 0;
  }
  if (step_fails(SramWriteStep::Publish) || rename(p.temp, p.target) != 0) {
    fprintf(stderr, "Unable to publish %s\n", p.target);
    // A save that was moved aside goes back; a linked or copied one never
    // left save.srm.
    if (had_target && !exists(p.target)) rename(rotated, p.target);
    unlink(p.temp);
    return 0;
  }
  sync_folder(folder_of(p.target).c_str());
  step_fails(SramWriteStep::Done);  // the last point a fault test can stop at
  s_sram_file_oversized = false;
  return 1;
}

void RtlWriteSram(void) { RtlTryWriteSram(); }

int RtlProbeSramWritable(char *why, size_t size) {
  if (why && size) why[0] = 0;
  if (!g_sram || (int32_t)g_sram_size < 1) return 1;
  RtlEnsureSaveDir();
  SramPaths p;
  if (!sram_paths(p)) {
    if (why && size) snprintf(why, size, "%s", "its path is too long");
    return 0;
  }
  // A file of this process's own where the temporary file will go, made
  // exclusively and removed at once.
  char probe[sizeof p.temp + 32];
  if (!fits(format_path(probe, sizeof probe, "%s.probe.%ld", p.temp, (long)getpid()), sizeof probe)) {
    if (why && size) snprintf(why, size, "%s", "its path is too long");
    return 0;
  }
  const int fd = open(probe, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno != EEXIST) {
    if (why && size) snprintf(why, size, "cannot create a file in %s: %s", folder_of(p.temp).c_str(), strerror(errno));
    return 0;
  }
  if (fd >= 0) {
    close(fd);
    unlink(probe);
  }
  return 1;
}

}  // extern "C"

void RtlSetSramWriteStepHook(SramWriteStepHook hook) { s_step_hook = hook; }
