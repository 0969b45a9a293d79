// Commit before play (ROM identity, validation, state.toml, the committed
// plug-ins, the MSU-1 pack and the content variants), activation of the
// committed plug-ins, and the small package queries of the flat interface.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mods/mod_runtime_internal.h"
#include "runtime/content_variant.h"

// The content-variant registry is reached through weak references: the
// emulation links this file for its hooks without the registry (and the
// program tables it needs); snes_mod_runtime_initialize_c, in its own file,
// links the registry wherever the runtime can be started.
#pragma weak snes_variant_clear_declared
#pragma weak snes_variant_register_declared

namespace Vornak {

namespace {

bool fail(Runtime &rt, std::string *error, const std::string &message) {
  rt.last_error = message;
  if (error) *error = message;
  return false;
}

// Hex text into bytes, two digits (either case) a byte; false at the first
// character that is not a hex digit.
bool decode_digest(const std::string &hex, uint8_t out[32]) {
  if (hex.size() != 64) return false;
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (int i = 0; i < 32; ++i) {
    int hi = nibble(hex[size_t(2 * i)]), lo = nibble(hex[size_t(2 * i + 1)]);
    if (hi < 0 || lo < 0) return false;
    out[i] = uint8_t(hi << 4 | lo);
  }
  return true;
}

void fill_declaration(const Package &p, const Variant &v, ContentVariant &cv) {
  memset(&cv, 0, sizeof cv);
  copy_text(cv.id, sizeof cv.id, v.id);
  copy_text(cv.display_name, sizeof cv.display_name, v.display_name);
  copy_text(cv.module_id, sizeof cv.module_id, v.module);
  copy_text(cv.save_key, sizeof cv.save_key, v.save_namespace);
  copy_text(cv.group, sizeof cv.group, v.selector_group);
  cv.order = int32_t(uint32_t(uint64_t(v.selector_order)));
  cv.selector_gate = v.has_selector_wram ? 1 : 0;
  cv.gate_address = v.selector_wram_address;
  cv.gate_value = v.selector_wram_value;
  copy_text(cv.package_id, sizeof cv.package_id, p.id);
  copy_text(cv.feature_id, sizeof cv.feature_id, v.feature);
  copy_text(cv.source_rom_resource, sizeof cv.source_rom_resource, v.source_rom);
  if (!v.source_rom.empty())
    if (const Resource *r = find_resource(p, v.feature, v.source_rom))
      cv.source_digest_present = decode_digest(r->sha256, cv.source_digest);
  const PackagePatch *patch = nullptr;
  if (!v.patch.empty())
    for (const PackagePatch &pt : p.patches)
      if (pt.feature == v.feature && pt.id == v.patch) patch = &pt;
  if (patch) {
    copy_text(cv.patch_file, sizeof cv.patch_file, (p.path / patch->file).string());
    cv.patched_digest_present = decode_digest(patch->target_sha256, cv.patched_digest);
  }
  const size_t pokes = std::min<size_t>(v.boot_pokes.size(), 8);
  for (size_t i = 0; i < pokes; ++i) {
    cv.boot_policy.pokes[i].address = v.boot_pokes[i].address;
    cv.boot_policy.pokes[i].value = v.boot_pokes[i].value;
  }
  cv.boot_policy.poke_count = uint32_t(pokes);
  cv.boot_policy.entry_pc = v.boot_entry;
}

// The MSU-1 pack of the first enabled feature that chose one; false with
// the resource check's message when a chosen pack is not usable.
bool choose_msu1_pack(Runtime &rt, std::string &pack, std::string &message) {
  pack.clear();
  for (const Package *p : selected_packages(rt)) {
    for (const Feature &f : p->features) {
      if (!feature_enabled(rt, *p, f)) continue;
      for (const Resource &r : p->resources) {
        if (r.feature != f.id || r.identity != "snes.msu1.pack") continue;
        const std::string path = resource_path(rt, *p, f, r);
        if (!validate_resource_file(r, path, message)) return false;
        if (pack.empty() && !path.empty()) pack = path;
      }
    }
  }
  return true;
}

// The ROM is checked only when an enabled feature belongs to a real
// package; a wrong ROM with nothing but the built-in feature still starts
// (with the host's warning).
bool rom_check_needed(Runtime &rt) {
  for (const Package *p : selected_packages(rt)) {
    if (p->builtin) continue;
    for (const Feature &f : p->features)
      if (feature_enabled(rt, *p, f)) return true;
  }
  return false;
}

}  // namespace

void publish_variants(Runtime &rt) {
  if (!snes_variant_clear_declared || !snes_variant_register_declared) return;
  snes_variant_clear_declared();
  ContentVariant cv;
  for (const Package *p : selected_packages(rt))
    for (const Variant &v : p->variants) {
      fill_declaration(*p, v, cv);
      snes_variant_register_declared(&cv);
    }
}

// VORNAK_MSU1 as it was before a commit first handed a pack over in it: a
// later commit without a pack puts that back, so a value the player set
// (such as "auto") is not lost to a commit that chose no pack.
struct Msu1Environment {
  bool saved = false, was_set = false;
  std::string value;
};
Msu1Environment &msu1_environment() {
  static Msu1Environment e;
  return e;
}

bool hand_over_msu1_pack(const std::string &pack, std::string *error) {
  Runtime &rt = state();
  Msu1Environment &before = msu1_environment();
  if (!pack.empty()) {
    if (!before.saved) {
      const char *v = getenv("VORNAK_MSU1");
      before = {true, v != nullptr, v ? v : ""};
    }
    if (setenv("VORNAK_MSU1", pack.c_str(), 1) != 0) return fail(rt, error, "cannot set MSU-1 resource environment");
    return true;
  }
  if (!before.saved) return true;
  const bool ok = before.was_set ? setenv("VORNAK_MSU1", before.value.c_str(), 1) == 0 : unsetenv("VORNAK_MSU1") == 0;
  if (!ok) return fail(rt, error, "cannot clear MSU-1 resource environment");
  before = Msu1Environment{};
  return true;
}

bool mod_runtime_commit(const fs::path &rom_path, std::string *error) {
  Runtime &rt = state();
  if (!rt.ready) return true;
  if (!rom_path.empty() && rom_check_needed(rt)) {
    std::string digest, message;
    if (!sha256_file(rom_path, digest, &message)) return fail(rt, error, message);
    if (digest != rt.rom_sha256) return fail(rt, error, "The selected ROM does not match this mod catalog target.");
  }
  refresh_validation();
  if (!rt.valid) return fail(rt, error, "Resolve the highlighted mod conflicts before Play.");
  // A mods folder that cannot take state.toml (read-only, full) costs only
  // the saved choices: the game is played with the selection in memory.
  save_state_or_report(rt);
  rt.committed_valid = rt.valid;
  rt.committed_diagnostics = rt.diagnostics;
  rt.committed_plugins = rt.resolved_plugins;
  std::string pack, message;
  if (!choose_msu1_pack(rt, pack, message)) return fail(rt, error, message);
  if (!hand_over_msu1_pack(pack, error)) return false;
  publish_variants(rt);
  rt.last_error.clear();
  return true;
}

void mod_runtime_activate_plugins() {
  Runtime &rt = state();
  if (!rt.ready) return;
  restart_plugin_hooks();
  const std::vector<ResolvedPlugin> plugins = rt.committed_plugins;
  for (const ResolvedPlugin &p : plugins)
    if (p.entry) p.entry();
}

}  // namespace Vornak

using namespace Vornak;

extern "C" void snes_mod_runtime_activate_plugins_c(void) {
  try {
    mod_runtime_activate_plugins();
  } catch (const std::bad_alloc &) {
  }
}

// ---- Commit and queries ----

extern "C" int snes_mod_runtime_commit_c(const char *rom_path) {
  try {
    return mod_runtime_commit(rom_path ? fs::path(rom_path) : fs::path(), nullptr) ? 1 : 0;
  } catch (const std::bad_alloc &) {
    state().last_error = "out of memory";
    return 0;
  }
}

extern "C" const char *snes_mod_runtime_last_error_c(void) { return state().last_error.c_str(); }

extern "C" int snes_mod_runtime_have_package_c(const char *package_id, const char *version, char *buffer,
                                               unsigned size) {
  if (buffer && size) buffer[0] = 0;
  try {
    Runtime &rt = state();
    if (!package_id) return -1;
    auto it = rt.packages.find(package_id);
    if (it == rt.packages.end() || it->second.empty()) return -1;
    const Package &first = it->second.begin()->second;
    copy_text(buffer, size, first.name.empty() ? first.id : first.name);
    if (!version || !version[0]) return 1;
    return it->second.count(version) ? 1 : 0;
  } catch (const std::bad_alloc &) {
    return -1;
  }
}

extern "C" int snes_mod_runtime_package_root_c(const char *package_id, const char *version, char *buffer,
                                               unsigned size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  try {
    Runtime &rt = state();
    if (!package_id || !rt.ready) return 0;
    const Package *p = nullptr;
    if (version && version[0]) {
      auto it = rt.packages.find(package_id);
      if (it != rt.packages.end()) {
        auto v = it->second.find(version);
        if (v != it->second.end()) p = &v->second;
      }
    } else {
      p = selected_package(rt, package_id);
    }
    if (!p) return 0;
    const std::string path = p->path.string();
    if (path.size() >= size) return 0;
    copy_text(buffer, size, path);
    return 1;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" void snes_mod_runtime_free_blob_c(void *blob) { free(blob); }

extern "C" int snes_mod_runtime_installed_rows_c(SnesModRow *rows, int capacity) {
  try {
    Runtime &rt = state();
    if (!rows || capacity <= 0 || !rt.ready) return 0;
    int filled = 0;
    for (const auto &id : rt.packages) {
      for (const auto &ver : id.second) {
        if (filled >= capacity) return filled;
        const Package &p = ver.second;
        if (p.builtin || p.id.size() >= sizeof rows->id || p.version.size() >= sizeof rows->version) continue;
        SnesModRow &row = rows[filled];
        memset(&row, 0, sizeof row);
        copy_text(row.id, sizeof row.id, p.id);
        copy_text(row.version, sizeof row.version, p.version);
        const std::string &name = p.name.empty() ? p.id : p.name;
        if (name.size() < sizeof row.display_name) copy_text(row.display_name, sizeof row.display_name, name);
        ++filled;
      }
    }
    return filled;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" RecompLauncherCModProvider *snes_mod_runtime_launcher_provider_c(void) {
  return state().ready ? mod_runtime_launcher_provider() : nullptr;
}
