// launcher-window.ini: "logical_width=" and "logical_height=" lines (a later
// line wins) beside config.ini, written whole through a temporary file; a
// write that fails says so.
#include "launcher/launcher_window_size.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config_text.h"
#include "launcher/launcher_host_config.h"
#include "runtime/util.h"

namespace {

constexpr const char *kFileName = "launcher-window.ini";
constexpr size_t kMaxPath = 1024;

bool in_range(int v) { return v >= kLauncherMinDimension && v <= kLauncherMaxDimension; }

}  // namespace

// 0 can stand for rejection because it lies below the accepted range. "880\n" gives 880; "880px"
// and "199" give 0.
int launcher_window_dimension(const char *text) {
  if (!text) return 0;
  char *end = nullptr;
  // strtol sets errno only on failure, so a stale ERANGE would otherwise reject a good number.
  errno = 0;
  long v = strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return 0;
  for (const char *c = end; *c; ++c)
    if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return 0;
  // The range is tested on the long, before the cast could cut off high bits.
  return v >= kLauncherMinDimension && v <= kLauncherMaxDimension ? (int)v : 0;
}

bool launcher_window_size_path(const LauncherHostConfig *host, char *out, size_t size) {
  if (!host || !host->config_path || !*host->config_path || !out || size == 0) return false;
  const char *cfg = host->config_path;
  // Ends up just past the last separator of either kind: "cfg/config.ini" gives 4, and a bare
  // "config.ini" gives 0, which leaves the file name relative to the working directory.
  size_t dir_len = 0;
  for (size_t i = 0; cfg[i]; ++i)
    if (cfg[i] == '/' || cfg[i] == '\\') dir_len = i + 1;
  if (dir_len + 21 > kMaxPath || dir_len + strlen(kFileName) + 1 > size) return false;
  memcpy(out, cfg, dir_len);
  memcpy(out + dir_len, kFileName, strlen(kFileName) + 1);
  return true;
}

void launcher_window_size_read(const char *path, int *width, int *height) {
  int w = 0, h = 0;
  std::string text, why;
  TextFileStatus status = path ? ReadTextFile(path, kSmallTextFileMaxBytes, &text, &why) : TextFileStatus::kMissing;
  if (status == TextFileStatus::kRefused)
    fprintf(stderr, "launcher: not reading the window size from %s: %s\n", path, why.c_str());
  // The stream reads from text's own buffer, so text must stay alive and unchanged until fclose.
  FILE *f = status == TextFileStatus::kRead && !text.empty() ? fmemopen(&text[0], text.size(), "rb") : nullptr;
  if (f) {
    char line[256];
    while (fgets(line, sizeof line, f)) {
      // The key must start the line and touch its equals sign. A later line with a bad value puts
      // 0 back over an earlier good one.
      if (strncmp(line, "logical_width=", 14) == 0) w = launcher_window_dimension(line + 14);
      else if (strncmp(line, "logical_height=", 15) == 0) h = launcher_window_dimension(line + 15);
    }
    fclose(f);
  }
  // The two values stand or fall together: a width of 1500 without a valid height still gives the
  // default pair.
  if (w == 0 || h == 0) {
    w = kLauncherDefaultWidth;
    h = kLauncherDefaultHeight;
  }
  if (width) *width = w;
  if (height) *height = h;
}

bool launcher_window_size_write(const char *path, int width, int height) {
  // These are the bounds the reader applies, so a size written here is accepted when read back.
  if (!path || !in_range(width) || !in_range(height)) return false;
  char text[128];
  // The range check limits each number to five digits, so the text is at most 84 characters and
  // fits the buffer. The reader passes over the # line because it matches neither key.
  int n = snprintf(text, sizeof text,
                   "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n", width,
                   height);
  if (n <= 0 || !WriteFileAtomic(path, text, (size_t)n, false)) {
    fprintf(stderr, "launcher: could not write the window size to %s\n", path);
    return false;
  }
  return true;
}
