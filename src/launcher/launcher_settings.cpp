// config.ini keys of the launcher settings block: the row table, the loader
// (config.ini, the files it includes, then config.local.ini, as the host reads
// them) and the saver, which writes only changed keys, each into the file that
// supplied it, so what the launcher shows is what the next start runs with.
#include "launcher/launcher_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "host/config_text.h"
#include "launcher/binds/ini_kv_write.h"
#include "launcher/launcher_host_config.h"

#define LS_FIELD(f) offsetof(LauncherSettings, f), sizeof(((LauncherSettings *)0)->f)
#define LS_FIELD_AT(f, i) offsetof(LauncherSettings, f) + sizeof(int) * (i), sizeof(int)
#define LS_TEXT(f) offsetof(LauncherSettings, f), sizeof(((LauncherSettings *)0)->f)
#define LS_GUID(i) offsetof(LauncherSettings, controller_guid) + 40 * (i), 40
#define LS_OFFER(f) offsetof(LauncherHostConfig, f)

const LauncherSettingSpec kSettings[26] = {
    {"Graphics", "WindowScale", LS_FIELD(window_scale), kSettingAlways, kSettingInt, 1, 8},
    {"Graphics", "Fullscreen", LS_FIELD(fullscreen), kSettingAlways, kSettingInt, 0, 2},
    {"Graphics", "IgnoreAspectRatio", LS_FIELD(ignore_aspect_ratio), kSettingAlways, kSettingBool, 0, 1},
    {"Graphics", "LinearFiltering", LS_FIELD(linear_filtering), kSettingAlways, kSettingBool, 0, 1},
    {"Graphics", "OutputMethod", LS_FIELD(output_method), kSettingAlways, kSettingOutputMethod, 0, 2},
    {"Graphics", "Shader", LS_TEXT(shader_preset), LS_OFFER(shader_offered), kSettingText, 0, 0},
    {"Graphics", "DisplayAspect", LS_FIELD(display_aspect), LS_OFFER(display_aspect_offered),
     kSettingDisplayAspect, 0, 2},
    {"Graphics", "FrameBlend", LS_FIELD(frame_blend), LS_OFFER(frame_blend_offered), kSettingBool, 0, 1},
    {"Graphics", "VSync", LS_FIELD(vsync), LS_OFFER(vsync_offered), kSettingVsync, 1, 3},
    {"Graphics", "Renderer", LS_TEXT(renderer_id), LS_OFFER(renderer_offered), kSettingText, 0, 0},
    {"Sound", "EnableAudio", LS_FIELD(enable_audio), kSettingAlways, kSettingBool, 0, 1},
    {"Sound", "AudioFreq", LS_FIELD(audio_freq), kSettingAlways, kSettingInt, 8000, 96000},
    {"Sound", "Volume", LS_FIELD(volume), kSettingAlways, kSettingInt, 0, 100},
    {"Sound", "Msu1Enabled", LS_FIELD(msu1_enabled), LS_OFFER(msu1_patch_offered), kSettingBool, 0, 1},
    {"Sound", "Msu1Dir", LS_TEXT(msu1_dir), LS_OFFER(msu1_patch_offered), kSettingText, 0, 0},
    {"General", "SkipLauncher", LS_FIELD(skip_launcher), kSettingAlways, kSettingBool, 0, 1},
    {"General", "RunAhead", LS_FIELD(run_ahead), LS_OFFER(run_ahead_offered), kSettingInt, 0, 4},
    {"Rewind", "Enabled", LS_FIELD(rewind_enabled), LS_OFFER(rewind_offered), kSettingBool, 0, 1},
    {"Rewind", "Depth", LS_FIELD(rewind_depth), LS_OFFER(rewind_offered), kSettingInt, 1, 600},
    {"Rewind", "Interval", LS_FIELD(rewind_interval), LS_OFFER(rewind_offered), kSettingInt, 1, 60},
    {"Controller", "SourceP1", LS_FIELD_AT(input_source, 0), kSettingAlways, kSettingInt, 0, 2},
    {"Controller", "SourceP2", LS_FIELD_AT(input_source, 1), kSettingAlways, kSettingInt, 0, 2},
    {"GamepadMap", "Deadzone", LS_FIELD_AT(deadzone, 0), kSettingAlways, kSettingInt, 0, 100},
    {"GamepadMap", "DeadzoneP2", LS_FIELD_AT(deadzone, 1), kSettingAlways, kSettingInt, 0, 100},
    {"Controller", "GuidP1", LS_GUID(0), kSettingAlways, kSettingText, 0, 0},
    {"Controller", "GuidP2", LS_GUID(1), kSettingAlways, kSettingText, 0, 0},
};

namespace {

constexpr size_t kLineBuffer = 2048;
constexpr int kMaxIncludeDepth = 11;  // as deep as the host follows
const char kLocalConfig[] = "config.local.ini";

// Which file supplied each section/key the loader saw last, so the saver
// writes a changed key back where the next start will read it.
struct KeySource {
  std::string section, key, file;
};
std::vector<KeySource> s_sources;

void remember_source(const char *section, const char *key, const std::string &file) {
  for (KeySource &s : s_sources)
    if (strcasecmp(s.section.c_str(), section) == 0 && strcasecmp(s.key.c_str(), key) == 0)
      return void(s.file = file);
  s_sources.push_back({section, key, file});
}

std::string source_of(const char *section, const char *key, const std::string &fallback) {
  for (const KeySource &s : s_sources)
    if (strcasecmp(s.section.c_str(), section) == 0 && strcasecmp(s.key.c_str(), key) == 0) return s.file;
  return fallback;
}

std::string config_file(const LauncherHostConfig *host) {
  return host->config_path && *host->config_path ? host->config_path : "config.ini";
}

bool row_active(const LauncherSettingSpec &row, const LauncherHostConfig *host) {
  if (row.offered_offset == kSettingAlways) return true;
  int flag;
  memcpy(&flag, reinterpret_cast<const char *>(host) + row.offered_offset, sizeof flag);
  return flag != 0;
}

char *trim(char *s) {
  while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') s++;
  char *e = s + strlen(s);
  while (e > s && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n')) *--e = '\0';
  return s;
}

bool parse_decimal(const char *s, int *out) {
  if (!*s) return false;
  errno = 0;
  char *end;
  long v = strtol(s, &end, 10);
  if (*end || errno || v < INT32_MIN || v > INT32_MAX) return false;
  *out = int(v);
  return true;
}

bool parse_by_kind(const LauncherSettingSpec &row, const char *v, int *out) {
  switch (row.kind) {
    case kSettingBool:
      if (strcasecmp(v, "true") == 0) return *out = 1, true;
      if (strcasecmp(v, "false") == 0) return *out = 0, true;
      return parse_decimal(v, out) && *out >= row.min && *out <= row.max;
    case kSettingOutputMethod:
      if (strcasecmp(v, "SDL") == 0) return *out = 0, true;
      if (strcasecmp(v, "SDL-Software") == 0) return *out = 1, true;
      if (strcasecmp(v, "OpenGL") == 0) return *out = 2, true;
      return false;
    case kSettingVsync:
      if (strcmp(v, "1") == 0 || strcasecmp(v, "true") == 0) return *out = 1, true;
      if (strcmp(v, "0") == 0 || strcasecmp(v, "false") == 0) return *out = 2, true;
      if (strcasecmp(v, "adaptive") == 0) return *out = 3, true;
      return false;
    case kSettingDisplayAspect:
      if (!strcasecmp(v, "4:3") || !strcasecmp(v, "CRT") || !strcmp(v, "0")) return *out = 0, true;
      if (!strcasecmp(v, "8:7") || !strcasecmp(v, "SquarePixels") || !strcmp(v, "1")) return *out = 1, true;
      if (!strcasecmp(v, "1:1") || !strcasecmp(v, "SquareFrame") || !strcmp(v, "2")) return *out = 2, true;
      return false;
    default:
      return parse_decimal(v, out) && *out >= row.min && *out <= row.max;
  }
}

// Stores value into the row's field; false when it does not convert.
bool apply_value(const LauncherSettingSpec &row, char *value, LauncherSettings *settings) {
  char *field = reinterpret_cast<char *>(settings) + row.offset;
  if (row.kind == kSettingText) {
    size_t n = strlen(value);
    if (n >= row.size) return false;
    memcpy(field, value, n + 1);
    return true;
  }
  value[strcspn(value, "#;")] = '\0';
  int v;
  if (!parse_by_kind(row, trim(value), &v)) return false;
  memcpy(field, &v, sizeof v);
  return true;
}

const LauncherSettingSpec *find_row(const char *section, const char *key, const LauncherHostConfig *host) {
  for (const LauncherSettingSpec &row : kSettings)
    if (strcasecmp(row.section, section) == 0 && strcasecmp(row.key, key) == 0 && row_active(row, host))
      return &row;
  return nullptr;
}

std::string dir_of(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

struct LoadState {
  LauncherSettings *settings = nullptr;
  const LauncherHostConfig *host = nullptr;
  bool has_gamepad_deadzone = false;
  int gamepad_deadzone = 0;
  IncludeChain chain;  // the read of the top file and its includes
};

void load_file(const std::string &path, int depth, LoadState *st);

// A file already on the include chain, or one past what a read may open,
// is not read: the first would never end, the second could take for ever.
void include_file(const std::string &from, int line_no, const std::string &inc, int depth, LoadState *st) {
  if (st->chain.RefusesLoop("launcher", from.c_str(), line_no, inc) ||
      st->chain.RefusesOverBudget("launcher", from.c_str(), line_no, inc))
    return;
  load_file(inc, depth + 1, st);
}

// One trimmed, non-comment line of path.
void load_line(char *line, int line_no, char *section, const std::string &path, int depth, LoadState *st) {
  if (strncmp(line, "!include ", 9) == 0) {
    char *w = trim(line + 9);
    if (*w == '"') {
      w++;
      w[strcspn(w, "\"")] = '\0';
    } else {
      w[strcspn(w, " \t")] = '\0';
    }
    if (depth < kMaxIncludeDepth) include_file(path, line_no, dir_of(path) + w, depth, st);
    return;
  }
  if (line[0] == '[') {
    char *end = strchr(line + 1, ']');
    if (!end) return void(section[0] = '\0');
    *end = '\0';
    snprintf(section, 64, "%s", trim(line + 1));
    return;
  }
  char *eq = strchr(line, '=');
  if (!eq) return;
  *eq = '\0';
  char *key = trim(line);
  // The comment and the quotes of the rule the host's reader follows too.
  char *value = eq + 1;
  if (size_t hash = IniCommentStart(value); hash != std::string::npos) value[hash] = '\0';
  value = IniUnquoteValue(trim(value));
  if (strcasecmp(section, "GamepadMap") == 0 && strcasecmp(key, "GamepadDeadzone") == 0) {
    int raw;
    if (parse_decimal(trim(value), &raw) && raw >= 0 && raw <= 32767) {
      st->has_gamepad_deadzone = true;
      st->gamepad_deadzone = raw;
    }
    return;
  }
  if (section[0]) remember_source(section, key, path);
  const LauncherSettingSpec *row = section[0] ? find_row(section, key, st->host) : nullptr;
  if (row) apply_value(*row, value, st->settings);
}

// Reads path and hands its lines to load_line. A missing file is passed
// over quietly (the host's reader has warned about it at start-up); one that
// exists but is refused (a FIFO, a device, a huge file) gets one line.
void load_file(const std::string &path, int depth, LoadState *st) {
  std::string text, why;
  TextFileStatus status = ReadTextFile(path.c_str(), kSettingsFileMaxBytes, &text, &why);
  st->chain.Charge(text.size());
  if (status == TextFileStatus::kRefused)
    fprintf(stderr, "launcher: not reading settings from %s: %s\n", path.c_str(), why.c_str());
  if (status != TextFileStatus::kRead) return;
  bool entered = st->chain.Enter(path.c_str());
  char buf[kLineBuffer];
  char section[64] = "";
  int line_no = 0;
  for (size_t pos = IniBomLength(text); pos < text.size();) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    size_t n = end - pos;
    const char *start = text.data() + pos;
    pos = nl == std::string::npos ? text.size() : nl + 1;
    line_no++;
    // A line that does not fit the line buffer (with its line feed) is
    // skipped whole; a NUL byte ends the line early, as reading it into the
    // buffer would.
    if (n + 2 > sizeof buf) continue;
    memcpy(buf, start, n);
    buf[n] = '\0';
    char *line = trim(buf);
    if (!*line || *line == '#' || *line == ';') continue;
    load_line(line, line_no, section, path, depth, st);
  }
  if (entered) st->chain.Leave();
}

// The host's key is what it runs with; its conversion to percent wins over
// the launcher's own Deadzone lines.
void apply_gamepad_deadzone(const LoadState &st) {
  if (!st.has_gamepad_deadzone) return;
  int percent = (st.gamepad_deadzone * 100 + 16383) / 32767;
  st.settings->deadzone[0] = st.settings->deadzone[1] = percent;
}

bool text_terminated(const char *field, size_t size) { return memchr(field, '\0', size) != nullptr; }

// The row's value as written, or false when the row is to be skipped.
bool spell_changed(const LauncherSettingSpec &row, const LauncherSettings *cur, const LauncherSettings *ref,
                   char *out, size_t cap) {
  const char *a = reinterpret_cast<const char *>(cur) + row.offset;
  const char *b = reinterpret_cast<const char *>(ref) + row.offset;
  if (row.kind == kSettingText) {
    if (!text_terminated(a, row.size) || !text_terminated(b, row.size)) return false;
    if (strcmp(a, b) == 0 || strpbrk(a, "\r\n")) return false;
    snprintf(out, cap, "%s", a);
    return true;
  }
  int v, old;
  memcpy(&v, a, sizeof v);
  memcpy(&old, b, sizeof old);
  if (v == old || v < row.min || v > row.max) return false;
  static const char *const kOutput[] = {"SDL", "SDL-Software", "OpenGL"};
  static const char *const kVsync[] = {"", "1", "0", "adaptive"};
  static const char *const kAspect[] = {"4:3", "8:7", "1:1"};
  switch (row.kind) {
    case kSettingOutputMethod: snprintf(out, cap, "%s", kOutput[v]); break;
    case kSettingVsync: snprintf(out, cap, "%s", kVsync[v]); break;
    case kSettingDisplayAspect: snprintf(out, cap, "%s", kAspect[v]); break;
    default: snprintf(out, cap, "%d", v); break;
  }
  return true;
}

void write_key(const std::string &config, const char *section, const char *key, const char *value) {
  std::string file = source_of(section, key, config);
  launcher_ini_kv_write(file.c_str(), section, key, IniQuoteValue(value).c_str());
}

}  // namespace

bool launcher_settings_supported(const LauncherHostConfig *host) {
  return host && host->console_name && strcasecmp(host->console_name, "SUPER NINTENDO") == 0;
}

void launcher_settings_load(LauncherSettings *settings, const LauncherHostConfig *host) {
  if (!settings || !launcher_settings_supported(host)) return;
  s_sources.clear();
  LoadState st;
  st.settings = settings;
  st.host = host;
  load_file(config_file(host), 0, &st);
  // config.local.ini is a read of its own, with a budget of its own.
  st.chain.Start();
  load_file(kLocalConfig, 0, &st);
  apply_gamepad_deadzone(st);
}

void launcher_settings_save(const LauncherSettings *current, const LauncherSettings *reference,
                            const LauncherHostConfig *host) {
  if (!current || !reference || !launcher_settings_supported(host)) return;
  std::string config = config_file(host);
  char value[768];
  for (const LauncherSettingSpec &row : kSettings) {
    if (!row_active(row, host)) continue;
    if (spell_changed(row, current, reference, value, sizeof value)) write_key(config, row.section, row.key, value);
  }
  static const char *const kEnableKeys[2] = {"EnableGamepad1", "EnableGamepad2"};
  for (int p = 0; p < 2; p++) {
    if (current->input_source[p] == reference->input_source[p]) continue;
    write_key(config, "GamepadMap", kEnableKeys[p], current->input_source[p] == 2 ? "true" : "false");
  }
}
