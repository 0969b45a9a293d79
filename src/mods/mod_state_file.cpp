// Bringing the runtime up for one game (identity, catalog scan, state.toml,
// validation, content variants) and keeping the player's choices across runs
// in <root>/state.toml: the version in force of a package, the tolerant
// line reader (a bad line is dropped, the rest read on; a state.toml that is
// no readable file costs only itself: the run starts with the default
// choices and the file is never written over) and the writer (a temporary
// of its own beside state.toml, created exclusively, then renamed over it,
// so two programs saving at once each publish one whole version).
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include <system_error>

#include "host/config_text.h"
#include "runtime/util.h"
#include "mods/mod_runtime_internal.h"

namespace Vornak {

namespace {

// Far above what a selection of every installed package writes; a bigger
// file is not one this program wrote.
constexpr size_t kStateFileMaxBytes = 16u << 20;

bool fail(Runtime &rt, std::string *error, const std::string &message) {
  rt.last_error = message;
  if (error) *error = message;
  return false;
}

// ---- Reader ----

enum class StateTable { None, Shared, Package, Feature, Values, Resource };

struct StateReader {
  Runtime &rt;
  StateTable table = StateTable::None;
  std::string shared_id, package_id, feature_id, resource_id;
};

std::string cut_comment(const std::string &line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (in_string && line[i] == '\\') {
      ++i;
      continue;
    }
    if (line[i] == '"') in_string = !in_string;
    if (line[i] == '#' && !in_string) return line.substr(0, i);
  }
  return line;
}

std::string trim_isspace(const std::string &text) {
  size_t b = 0, e = text.size();
  while (b < e && isspace((unsigned char)text[b])) ++b;
  while (e > b && isspace((unsigned char)text[e - 1])) --e;
  return text.substr(b, e - b);
}

bool switch_table(StateReader &r, const std::string &line) {
  StateTable t;
  if (line == "[[shared_resource]]") t = StateTable::Shared;
  else if (line == "[[package]]") t = StateTable::Package;
  else if (line == "[[feature]]") t = StateTable::Feature;
  else if (line == "[feature.values]") t = StateTable::Values;
  else if (line == "[[resource]]") t = StateTable::Resource;
  else return false;
  r.table = t;
  if (t == StateTable::Shared) r.shared_id.clear();
  if (t == StateTable::Package || t == StateTable::Feature || t == StateTable::Resource) {
    r.package_id.clear();
    r.feature_id.clear();
    r.resource_id.clear();
  }
  return true;
}

// The first feature of the version in force that declares the resource id.
std::string feature_declaring(Runtime &rt, const std::string &package_id, const std::string &resource_id) {
  const Package *p = selected_package(rt, package_id);
  if (!p) return std::string();
  for (const Feature &f : p->features)
    if (find_resource(*p, f.id, resource_id)) return f.id;
  return std::string();
}

void apply_key(StateReader &r, const std::string &key, const std::string &value) {
  Selection &sel = r.rt.selection;
  std::string text;
  bool flag = false;
  const bool is_string = parse_string(value, text);
  switch (r.table) {
    case StateTable::None: return;
    case StateTable::Shared:
      if (!is_string) return;
      if (key == "id") r.shared_id = text;
      else if (key == "path" && !r.shared_id.empty()) r.rt.shared_resources[r.shared_id] = text;
      return;
    case StateTable::Package:
      if (!is_string) return;
      if (key == "id") {
        r.package_id = text;
        sel[text];
      } else if (key == "version" && !r.package_id.empty()) {
        sel[r.package_id].version = text;
      }
      return;
    case StateTable::Feature:
      if (key == "package_id" && is_string) {
        r.package_id = text;
        sel[text];
      } else if (key == "id" && is_string) {
        r.feature_id = text;
        if (!r.package_id.empty()) sel[r.package_id].features[text];
      } else if (key == "enabled" && parse_bool(value, flag) && !r.package_id.empty() && !r.feature_id.empty()) {
        FeatureSelection &fs_ = sel[r.package_id].features[r.feature_id];
        fs_.enabled = flag;
        fs_.explicit_ = true;
      }
      return;
    case StateTable::Values:
      if (is_string && !r.package_id.empty() && !r.feature_id.empty())
        sel[r.package_id].features[r.feature_id].options[key] = text;
      return;
    case StateTable::Resource:
      if (!is_string) return;
      if (key == "package_id") {
        r.package_id = text;
        sel[text];
      } else if (key == "feature_id") {
        r.feature_id = text;
        if (!r.package_id.empty()) sel[r.package_id].features[text];
      } else if (key == "id") {
        r.resource_id = text;
        if (!r.package_id.empty() && r.feature_id.empty()) r.feature_id = feature_declaring(r.rt, r.package_id, text);
        if (!r.package_id.empty() && !r.feature_id.empty())
          sel[r.package_id].features[r.feature_id].resource_paths[text];
      } else if (key == "path" && !r.package_id.empty() && !r.feature_id.empty() && !r.resource_id.empty()) {
        sel[r.package_id].features[r.feature_id].resource_paths[r.resource_id] = text;
      }
      return;
  }
}

void read_state(Runtime &rt, std::istream &in) {
  StateReader r{rt, StateTable::None, {}, {}, {}, {}};
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = trim_isspace(cut_comment(raw));
    if (line.empty() || switch_table(r, line)) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    apply_key(r, trim_isspace(line.substr(0, eq)), trim_isspace(line.substr(eq + 1)));
  }
}

// Reads state.toml when it is there. A state.toml that is no readable file
// (a folder, a FIFO, a device, too large, refused by the system) is said in
// one line; the run starts with the default choices and the file is kept.
void read_state_file(Runtime &rt, const fs::path &path) {
  std::string text, why;
  switch (ReadTextFile(path.c_str(), kStateFileMaxBytes, &text, &why)) {
    case TextFileStatus::kMissing: return;
    case TextFileStatus::kRefused:
      rt.state_unreadable = why;
      fprintf(stderr,
              "mods: cannot read mod state %s: %s; starting with the default mod choices and leaving the file as "
              "it is\n",
              path.string().c_str(), why.c_str());
      return;
    case TextFileStatus::kRead: break;
  }
  std::istringstream in(text);
  read_state(rt, in);
}

// ---- Writer ----

// The selection to persist: while a temporary set is active, the player's
// own choices with the resource paths chosen meanwhile.
Selection selection_to_write(const Runtime &rt) {
  if (!rt.temporary_active) return rt.selection;
  Selection out = rt.saved_selection;
  for (const auto &pkg : rt.selection)
    for (const auto &feat : pkg.second.features) out[pkg.first].features[feat.first].resource_paths = feat.second.resource_paths;
  return out;
}

std::string state_text(const Runtime &rt, const Selection &sel) {
  std::string t = "format_version = 1\n";
  for (const auto &s : rt.shared_resources)
    t += "\n[[shared_resource]]\nid = " + quote_toml(s.first) + "\npath = " + quote_toml(s.second) + "\n";
  for (const auto &p : sel)
    t += "\n[[package]]\nid = " + quote_toml(p.first) + "\nversion = " + quote_toml(p.second.version) + "\n";
  for (const auto &p : sel) {
    for (const auto &f : p.second.features) {
      t += "\n[[feature]]\npackage_id = " + quote_toml(p.first) + "\nid = " + quote_toml(f.first) +
           "\nenabled = " + (f.second.enabled ? "true" : "false") + "\n";
      if (!f.second.options.empty()) {
        t += "\n[feature.values]\n";
        for (const auto &o : f.second.options) t += o.first + " = " + quote_toml(o.second) + "\n";
      }
      for (const auto &r : f.second.resource_paths) {
        if (r.second.empty()) continue;
        t += "\n[[resource]]\npackage_id = " + quote_toml(p.first) + "\nfeature_id = " + quote_toml(f.first) +
             "\nid = " + quote_toml(r.first) + "\npath = " + quote_toml(r.second) + "\n";
      }
    }
  }
  return t;
}

// One write of state.toml: which step failed, with its errno.
struct StateWrite {
  enum Step { kDone, kCreate, kFinish, kPublish } step = kDone;
  int error = 0;
};

// Writes the whole text to a temporary of its own and renames it over the
// target; a failed step removes the temporary and leaves the target as it was.
StateWrite write_state_file(const fs::path &target, const std::string &text) {
  StateWrite w;
  std::string temp;
  int fd = CreateUniqueTemp(target.c_str(), &temp);
  if (fd < 0) return {StateWrite::kCreate, errno};
  bool ok = WriteAllToFd(fd, text.data(), text.size());
  int why = ok ? 0 : errno;
  if (close(fd) != 0 && ok) ok = false, why = errno;
  if (!ok) w = {StateWrite::kFinish, why};
  else if (rename(temp.c_str(), target.c_str()) != 0) w = {StateWrite::kPublish, errno};
  if (w.step != StateWrite::kDone) unlink(temp.c_str());
  return w;
}

}  // namespace

const Package *selected_package(Runtime &rt, const std::string &package_id) {
  auto it = rt.packages.find(package_id);
  if (it == rt.packages.end() || it->second.empty()) return nullptr;
  auto sel = rt.selection.find(package_id);
  if (sel != rt.selection.end() && !sel->second.version.empty()) {
    auto v = it->second.find(sel->second.version);
    if (v != it->second.end()) return &v->second;
  }
  return &it->second.rbegin()->second;
}

std::string quote_toml(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

bool save_state(Runtime &rt, std::string *error) { return save_state(rt, error, nullptr); }

bool save_state(Runtime &rt, std::string *error, std::string *reason) {
  if (reason) reason->clear();
  if (!rt.state_unreadable.empty()) {
    if (error) *error = "state.toml was not read at start-up, so it is not written over: " + rt.state_unreadable;
    return false;
  }
  const std::string text = state_text(rt, selection_to_write(rt));
  std::error_code ec;
  fs::create_directories(rt.root, ec);
  const StateWrite w = write_state_file(rt.root / "state.toml", text);
  if (w.step == StateWrite::kDone) return true;
  const std::string why = w.error ? strerror(w.error) : "";
  if (error) {
    if (w.step == StateWrite::kCreate) *error = "cannot write mod state";
    else if (w.step == StateWrite::kFinish) *error = "cannot finish writing mod state";
    else *error = "cannot publish mod state: " + why;
  }
  if (reason && w.step != StateWrite::kPublish) *reason = why;
  return false;
}

void save_state_or_report(Runtime &rt) {
  bool &reported = rt.state_save_reported;
  std::string message, reason;
  if (save_state(rt, &message, &reason)) {
    reported = false;
    return;
  }
  if (!reported)
    fprintf(stderr, "mods: %s (%s%s%s); the mod selection applies to this run only\n", message.c_str(),
            (rt.root / "state.toml").string().c_str(), reason.empty() ? "" : ": ", reason.c_str());
  reported = true;
}

bool mod_runtime_initialize(const fs::path &root, const std::string &game_id, const std::string &rom_sha256,
                            std::string *error) {
  reset_state();
  Runtime &rt = state();
  rt.root = root;
  rt.game_id = game_id;
  rt.rom_sha256 = rom_sha256;
  if (game_id.empty() || !is_lower_hex(rom_sha256, 64)) return fail(rt, error, "invalid SNES mod target identity");
  std::string message;
  if (!scan(rt, &message)) return fail(rt, error, message);
  rt.selection.clear();
  rt.shared_resources.clear();
  read_state_file(rt, root / "state.toml");
  refresh_validation();
  publish_variants(rt);
  rt.ready = true;
  rt.last_error.clear();
  return true;
}

}  // namespace Vornak

namespace Vornak {

int initialize_from_c(const char *root, const char *game_id, const char *rom_sha256) {
  try {
    return mod_runtime_initialize(root ? root : "mods", game_id ? game_id : "", rom_sha256 ? rom_sha256 : "",
                                  nullptr)
               ? 1
               : 0;
  } catch (const std::bad_alloc &) {
    state().last_error = "out of memory";
    return 0;
  }
}

}  // namespace Vornak
