// The package catalog: the one runtime record, the identifier rule, the scan
// of <root>/packages/<id>/<version>/manifest.toml into the catalog (plus the
// engine-owned coverage package; a package that cannot be read is recorded
// as failed and the others are read all the same), the lookups every other
// mod file shares, and the small text and file helpers.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>

#include "host/config_text.h"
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

// Reads one version directory's manifest into the catalog: true when the
// directory holds a package (then `added` is set) or no manifest at all;
// false with the reason when its manifest cannot be taken.
bool add_version(Runtime &rt, const fs::path &package_dir, const fs::path &version_dir, bool &added,
                 std::string &error) {
  const fs::path manifest = version_dir / "manifest.toml";
  std::error_code ec;
  const fs::file_status st = fs::status(manifest, ec);
  if (st.type() == fs::file_type::not_found) return true;
  if (ec) {
    error = "cannot read " + manifest.string() + ": " + ec.message();
    return false;
  }
  if (!fs::is_regular_file(st)) return true;
  Package package;
  if (!read_manifest(manifest, package, &error)) return false;
  if (package_dir.filename().string() != package.id || version_dir.filename().string() != package.version) {
    error = "package directory does not match manifest: " + manifest.string();
    return false;
  }
  if (package.id == kBuiltinPackageId) {
    error = "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.";
    return false;
  }
  package.path = version_dir;
  rt.packages[package.id][package.version] = std::move(package);
  added = true;
  return true;
}

void record_failure(Runtime &rt, std::string name, const fs::path &path, std::string message) {
  rt.failed_packages.push_back({std::move(name), path, std::move(message)});
}

// Every version directory of one package directory. A version that cannot
// be read is recorded as failed and the rest are still read; so is a folder
// named like an archive that holds no package (an unpacked .snesmod file).
void scan_package_dir(Runtime &rt, const fs::path &package_dir) {
  const std::string package_name = package_dir.filename().string();
  const size_t failures_before = rt.failed_packages.size();
  bool added = false;
  std::error_code ec;
  fs::directory_iterator it(package_dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!entry_is(*it, fs::file_type::directory)) continue;
    std::string message;
    if (!add_version(rt, package_dir, it->path(), added, message))
      record_failure(rt, package_name + "/" + it->path().filename().string(), it->path(), message);
  }
  if (ec) {
    record_failure(rt, package_name, package_dir, "cannot read the package folder: " + ec.message());
  } else if (!added && rt.failed_packages.size() == failures_before && package_dir.extension() == ".snesmod") {
    record_failure(rt, package_name, package_dir,
                   package_name + " is a folder, not a .snesmod archive: install the archive file itself "
                   "instead of unpacking it into the packages folder");
  }
}

// One line on stderr for each failed package, the first time the process
// meets that failure (the catalog is scanned again after every install and
// removal).
void report_failures(const Runtime &rt) {
  static std::set<std::string> reported;
  for (const FailedPackage &f : rt.failed_packages)
    if (reported.insert(f.path.string() + "\n" + f.message).second)
      fprintf(stderr, "mods: package %s not loaded: %s\n", f.name.c_str(), f.message.c_str());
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
  rt.failed_packages.clear();
  const fs::path packages = rt.root / "packages";
  std::error_code ec;
  fs::create_directories(packages, ec);
  if (ec) {
    if (error) *error = "cannot create mods directory: " + ec.message();
    return false;
  }
  fs::directory_iterator it(packages, ec), end;
  for (; !ec && it != end; it.increment(ec))
    if (entry_is(*it, fs::file_type::directory)) scan_package_dir(rt, it->path());
  if (ec) {
    if (error) *error = "cannot scan mods directory: " + ec.message();
    return false;
  }
  report_failures(rt);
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
  auto failed = [&](const std::string &message) {
    if (error) *error = message;
    return false;
  };
  // The kind and size come first, so a folder or a huge file gets its own
  // answer; the shared reader then refuses a FIFO or a device without
  // opening it (a picked FIFO would otherwise wait for a writer forever).
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return failed("cannot read " + path.string() + ": it is a folder");
    if (S_ISREG(st.st_mode) && (unsigned long long)st.st_size > kMaxReadFile) return failed("archive is too large");
  }
  std::string text, why;
  switch (ReadTextFile(path.c_str(), kMaxReadFile, &text, &why)) {
    case TextFileStatus::kMissing: return failed("cannot open " + path.string());
    case TextFileStatus::kRefused: return failed("cannot read " + path.string() + ": " + why);
    case TextFileStatus::kRead: break;
  }
  bytes.assign(text.begin(), text.end());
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
