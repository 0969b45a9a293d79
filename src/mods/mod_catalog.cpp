// The package catalog: the one runtime record, the identifier rule, the scan
// of <root>/packages/<id>/<version>/manifest.toml into the catalog (plus the
// engine-owned coverage package), the lookups every other mod file shares,
// and the small text and file helpers.
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "mods/mod_runtime_internal.h"

namespace Vornak {

namespace {

std::unique_ptr<Runtime> &runtime_slot() {
  static std::unique_ptr<Runtime> slot = std::make_unique<Runtime>();
  return slot;
}

// The entry is a directory: its cached type, or its status when the type is
// unknown or a symbolic link.
bool entry_is(const fs::directory_entry &entry, fs::file_type wanted) {
  std::error_code ec;
  fs::file_status st = entry.symlink_status(ec);
  if (ec) return false;
  if (st.type() == fs::file_type::symlink || st.type() == fs::file_type::unknown) st = entry.status(ec);
  return !ec && st.type() == wanted;
}

Package builtin_package(const Runtime &rt) {
  Package p;
  p.builtin = true;
  p.format_version = 0;
  p.id = kBuiltinPackageId;
  p.version = "1.0.0";
  p.name = "Developer diagnostics";
  p.author = "vornak";
  p.description = "Local diagnostics shared by every SNES game.";
  p.targets.push_back({rt.game_id, rt.rom_sha256});
  Feature f;
  f.id = "capture";
  f.name = "Coverage Capture";
  f.description =
      "Record interpreted code and AOT candidates to local files. Checkpoints are saved automatically during "
      "play and on exit.";
  f.group = "Developer";
  p.features.push_back(f);
  return p;
}

// Reads one version directory's manifest into the catalog.
bool add_version(Runtime &rt, const fs::path &package_dir, const fs::path &version_dir, std::string *error) {
  const fs::path manifest = version_dir / "manifest.toml";
  std::error_code ec;
  if (!fs::is_regular_file(manifest, ec)) return true;
  Package package;
  if (!read_manifest(manifest, package, error)) return false;
  if (package_dir.filename().string() != package.id || version_dir.filename().string() != package.version) {
    if (error) *error = "package directory does not match manifest: " + manifest.string();
    return false;
  }
  if (package.id == kBuiltinPackageId) {
    if (error) *error = "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.";
    return false;
  }
  package.path = version_dir;
  rt.packages[package.id][package.version] = std::move(package);
  return true;
}

}  // namespace

Runtime &state() { return *runtime_slot(); }

void reset_state() { runtime_slot() = std::make_unique<Runtime>(); }

bool is_lower_hex(const std::string &text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool scan(Runtime &rt, std::string *error) {
  rt.packages.clear();
  const fs::path packages = rt.root / "packages";
  std::error_code ec;
  fs::create_directories(packages, ec);
  if (ec) {
    if (error) *error = "cannot create mods directory: " + ec.message();
    return false;
  }
  fs::directory_iterator outer(packages, ec), end;
  for (; !ec && outer != end; outer.increment(ec)) {
    if (!entry_is(*outer, fs::file_type::directory)) continue;
    std::error_code inner_ec;
    fs::directory_iterator inner(outer->path(), inner_ec);
    for (; !inner_ec && inner != end; inner.increment(inner_ec)) {
      if (!entry_is(*inner, fs::file_type::directory)) continue;
      if (!add_version(rt, outer->path(), inner->path(), error)) return false;
    }
    if (inner_ec) {
      ec = inner_ec;
      break;
    }
  }
  if (ec) {
    if (error) *error = "cannot scan mods directory: " + ec.message();
    return false;
  }
  rt.packages[kBuiltinPackageId]["1.0.0"] = builtin_package(rt);
  return true;
}

const Feature *find_feature(const Package &package, const std::string &id) {
  for (const Feature &f : package.features)
    if (f.id == id) return &f;
  return nullptr;
}

const Option *find_option(const Package &package, const std::string &feature, const std::string &id) {
  for (const Option &o : package.options)
    if (o.feature == feature && o.id == id) return &o;
  return nullptr;
}

const Resource *find_resource(const Package &package, const std::string &feature, const std::string &id) {
  for (const Resource &r : package.resources)
    if (r.feature == feature && r.id == id) return &r;
  return nullptr;
}

bool resource_is_directory(const Resource &resource) {
  return resource.format == "directory" || resource.format == "folder";
}

std::vector<const Package *> selected_packages(Runtime &rt) {
  std::vector<const Package *> out;
  for (const auto &entry : rt.packages)
    if (const Package *p = selected_package(rt, entry.first)) out.push_back(p);
  return out;
}

std::vector<std::pair<const Package *, const Feature *>> selected_features(Runtime &rt) {
  std::vector<std::pair<const Package *, const Feature *>> out;
  for (const Package *p : selected_packages(rt))
    for (const Feature &f : p->features) out.emplace_back(p, &f);
  return out;
}

bool read_file(const fs::path &path, std::vector<uint8_t> &bytes, std::string *error) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = "cannot open " + path.string();
    return false;
  }
  long long size = -1;
  if (fseeko(f, 0, SEEK_END) == 0) size = (long long)ftello(f);
  if (size < 0) {
    fclose(f);
    if (error) *error = "cannot read " + path.string();
    return false;
  }
  if ((unsigned long long)size > kMaxReadFile) {
    fclose(f);
    if (error) *error = "archive is too large";
    return false;
  }
  bytes.resize(size_t(size));
  bool ok = fseeko(f, 0, SEEK_SET) == 0 && (size == 0 || fread(bytes.data(), 1, bytes.size(), f) == bytes.size());
  fclose(f);
  if (!ok) {
    bytes.clear();
    if (error) *error = "cannot read " + path.string();
    return false;
  }
  return true;
}

std::string hex32(const uint8_t digest[32]) {
  static const char digits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (int i = 0; i < 32; ++i) {
    out[size_t(2 * i)] = digits[digest[i] >> 4];
    out[size_t(2 * i + 1)] = digits[digest[i] & 15];
  }
  return out;
}

}  // namespace Vornak
