// Media sidecars (rom.cfg, disc.cfg, bios.cfg: one path and '\n') and the
// small file helpers the media code shares. Whole files are written through
// a ".tmp" beside them and renamed, so a failed write leaves the old file.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/config_text.h"
#include "host/host_paths.h"
#include "launcher/launcher_model.h"
#include "runtime/util.h"

namespace {

constexpr size_t kMaxSidecarPath = 1100;
constexpr size_t kMaxDiscText = 4158;
constexpr size_t kCopyChunk = 8192;

// Whether the file opens for reading; the open does not wait on a FIFO.
bool opens(const char *p) {
  int fd = p && *p ? open(p, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// First line of a cache file, trailing CR/LF removed; false when empty or
// when the file is no small regular file. A line that does not fit cap is
// not cut (the cut path would name another file): it is refused with a line.
bool read_first_line(const char *path, char *out, size_t cap) {
  std::string text, why;
  TextFileStatus status = ReadTextFile(path, kSmallTextFileMaxBytes, &text, &why);
  if (status == TextFileStatus::kRefused) fprintf(stderr, "launcher: not reading %s: %s\n", path, why.c_str());
  if (status != TextFileStatus::kRead) return false;
  std::string line = text.substr(0, text.find('\n'));
  line.resize(strnlen(line.c_str(), line.size()));
  while (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return false;
  if (line.size() >= cap) {
    fprintf(stderr, "launcher: the path in %s is %zu bytes long, more than the %zu this program takes; not using it\n",
            path, line.size(), cap - 1);
    return false;
  }
  memcpy(out, line.c_str(), line.size() + 1);
  return true;
}

// Writes the remembered ROM line; a failed write says so.
void write_rom_cache(const char *path, const std::string &line) {
  if (!WriteFileAtomic(path, line.data(), line.size(), false))
    fprintf(stderr, "launcher: could not write %s; the ROM will not be remembered there\n", path);
}

bool exe_dir(std::string *out) {
  char buf[1024];
  if (!vornak_exe_dir_path("", buf, sizeof buf)) return false;
  *out = buf;
  while (out->size() > 1 && (out->back() == '/' || out->back() == '\\')) out->pop_back();
  return true;
}

std::string dir_of(const char *path) {
  std::string p = path;
  size_t s = p.find_last_of("/\\");
  return s == std::string::npos ? std::string() : p.substr(0, s);
}

// The disc text: every disc's effective path on its own line, or the media
// line when that would be too long or no disc is ready.
std::string disc_text(const LauncherModel *m, const char *media) {
  if (m->disc_count < 2 || launcher_model_discs_ready_count(m) == 0) return media;
  std::string text;
  for (int i = 0; i < m->disc_count; i++) {
    if (i) text += '\n';
    text += launcher_model_disc_path(m, i);
  }
  return text.size() > kMaxDiscText ? std::string(media) : text;
}

// The lines of one write; a null line leaves that file as it is.
struct SidecarLines {
  const char *media;
  const char *discs;
  const char *bios;
};

// A ROM that failed verification is never remembered: rom.cfg keeps what
// it had. A cartridge console writes no disc sidecar (a disc.cfg beside
// its rom.cfg goes with the media, as rom.cfg does), and bios.cfg is
// written only when the console uses a BIOS.
SidecarLines sidecar_lines(const LauncherModel *m, const std::string &discs) {
  SidecarLines lines{m->media_path, discs.c_str(), m->bios_supported ? m->settings.bios_path : nullptr};
  if (launcher_model_media_unrecognised(m)) lines.media = nullptr;
  if (launcher_model_cartridge_media(m)) lines.discs = m->media_path[0] ? nullptr : "";
  return lines;
}

void write_three(const std::string &dir, const SidecarLines &lines) {
  if (lines.media) lm_write_sidecar_in_dir(dir.c_str(), "rom.cfg", lines.media);
  if (lines.discs) lm_write_sidecar_in_dir(dir.c_str(), "disc.cfg", lines.discs);
  if (lines.bios) lm_write_sidecar_in_dir(dir.c_str(), "bios.cfg", lines.bios);
}

}  // namespace

size_t safe_copy(char *buf, size_t size, const char *text) {
  if (!buf || !size) return 0;
  size_t n = text ? strnlen(text, size - 1) : 0;
  memmove(buf, text ? text : "", n);
  buf[n] = '\0';
  return n;
}

bool lm_cache_candidate_path(const char *dir, const char *name, char *buf, size_t size) {
  if (!name || !*name || !buf) return false;
  bool absolute = strpbrk(name, "/\\") || (strlen(name) > 2 && name[1] == ':');
  int n = absolute || !dir || !*dir ? snprintf(buf, size, "%s", name) : snprintf(buf, size, "%s/%s", dir, name);
  return n >= 0 && size_t(n) < size;
}

bool lm_try_cached_rom_name(const char *name, char *out, size_t out_size) {
  if (!name || !*name || !out) return false;
  char line[1024];
  if (read_first_line(name, line, sizeof line) && opens(line)) return safe_copy(out, out_size, line), true;
  std::string dir;
  char candidate[1024];
  if (exe_dir(&dir) && lm_cache_candidate_path(dir.c_str(), name, candidate, sizeof candidate) &&
      read_first_line(candidate, line, sizeof line) && opens(line))
    return safe_copy(out, out_size, line), true;
  return false;
}

void lm_write_sidecar_in_dir(const char *dir, const char *name, const char *value) {
  if (!name || !*name) return;
  std::string path;
  if (!dir || !*dir) path = name;
  else if (dir[strlen(dir) - 1] == '/' || dir[strlen(dir) - 1] == '\\') path = std::string(dir) + name;
  else path = std::string(dir) + "/" + name;
  if (path.size() >= kMaxSidecarPath) return;
  if (!value || !*value) {
    unlink(path.c_str());
    return;
  }
  std::string line = std::string(value) + "\n";
  WriteFileAtomic(path.c_str(), line.data(), line.size(), false);
}

void lm_persist_setup_sidecars(LauncherModel *m) {
  if (!m) return;
  const std::string discs = disc_text(m, m->media_path);
  const SidecarLines lines = sidecar_lines(m, discs);
  const LauncherHostConfig *h = m->host;
  if (!m->host_saves_media) {
    write_three("", lines);
    std::string exe;
    if (exe_dir(&exe)) write_three(exe, lines);
    if (m->relaunch_path[0] && strlen(m->relaunch_path) < 1024) write_three(dir_of(m->relaunch_path), lines);
  }
  if (!h) return;
  const char *bios = lines.bios ? lines.bios : "";
  if (m->disc_count >= 2 && h->disc_set_saved) {
    const char *paths[kLauncherMaxDiscs] = {};
    for (int i = 0; i < m->disc_count; i++) paths[i] = launcher_model_disc_path(m, i);
    h->disc_set_saved(h->media_user, paths, m->disc_count, bios);
  } else if (h->media_saved && lines.media) {
    h->media_saved(h->media_user, lines.media, bios);
  }
}

void lm_persist_cart_rom(LauncherModel *m) {
  if (!m || m->codegen_offered || m->disc_count >= 2 || (m->profile && m->profile->disc_media)) return;
  if (!m->media_path[0] || !opens(m->media_path) || !launcher_model_digests_pass(m)) return;
  char full[1024];
  if (!vornak_abspath(m->media_path, full, sizeof full)) return;
  std::string line = std::string(full) + "\n";
  const char *cache = m->rom_cache_name && *m->rom_cache_name ? m->rom_cache_name : "rom.cfg";
  write_rom_cache(cache, line);
  std::string dir;
  char beside[1024];
  if (exe_dir(&dir) && lm_cache_candidate_path(dir.c_str(), cache, beside, sizeof beside))
    write_rom_cache(beside, line);
}

bool lm_read_whole_file(const char *path, uint8_t **out, size_t *out_size) {
  if (!path || !out || !out_size) return false;
  size_t length = 0;
  uint8_t *data = ReadWholeFile(path, &length);
  if (!data) return false;
  *out = data;
  *out_size = length;
  return true;
}

bool lm_copy_file(const char *src, const char *dst) {
  if (!src || !dst || !*src || !*dst) return false;
  FILE *in = fopen(src, "rb");
  if (!in) return false;
  std::string tmp = std::string(dst) + ".tmp";
  FILE *out = fopen(tmp.c_str(), "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  char buf[kCopyChunk];
  bool ok = true;
  size_t n;
  while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) ok = fwrite(buf, 1, n, out) == n;
  ok = ok && !ferror(in);
  fclose(in);
  ok = fclose(out) == 0 && ok;
  if (ok && rename(tmp.c_str(), dst) == 0) return true;
  unlink(tmp.c_str());
  return false;
}
