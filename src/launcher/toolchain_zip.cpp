// Unpacking a toolchain pack zip in-process with libzip. Every entry is
// checked before anything on disk changes: an absolute name, a ".." step or a
// symbolic link refuses the whole zip. Only base/latest and base/offline of a
// cache base are ever removed and refilled. Unix permission bits travel with
// the entries, so the pack's tools stay executable.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/codegen_host.h"
#include "launcher/toolchain.h"
#include "mods/mod_runtime_internal.h"

namespace fs = std::filesystem;

namespace {

struct PackEntry {
  zip_uint64_t index = 0;
  std::string name;  // '\\' turned to '/', one trailing '/' removed
  bool directory = false;
  mode_t mode = 0644;
};

bool fail(char *message, size_t capacity, const std::string &text) {
  if (message && capacity) snprintf(message, capacity, "%s", text.c_str());
  return false;
}

class ZipReader {
 public:
  ~ZipReader() {
    if (za_) zip_discard(za_);
  }
  bool open(const char *path) {
    int err = 0;
    za_ = zip_open(path, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    return za_ != nullptr;
  }
  zip_t *get() const { return za_; }

 private:
  zip_t *za_ = nullptr;
};

// The destination must be "latest" or "offline" directly inside one of the
// cache bases: the only folders this code may delete.
bool replaceable_destination(const char *dest) {
  const fs::path d = fs::path(dest).lexically_normal();
  const std::string leaf = d.filename().string();
  if (leaf != "latest" && leaf != "offline") return false;
  for (const std::string &base : collect_cache_bases())
    if (fs::path(base).lexically_normal() / leaf == d) return true;
  return false;
}

bool is_link(zip_t *za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && S_ISLNK(mode_t(attributes >> 16));
}

mode_t entry_mode(zip_t *za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0 || opsys != ZIP_OPSYS_UNIX) return 0644;
  const mode_t mode = mode_t(attributes >> 16) & 0755;
  return mode ? mode | 0600 : 0644;
}

// Every entry's name and kind, or the first unsafe one named in `message`.
bool list_entries(zip_t *za, std::vector<PackEntry> &entries, char *message, size_t capacity) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) return fail(message, capacity, "Failed to extract the toolchain zip: unreadable directory.");
  for (zip_int64_t i = 0; i < count; i++) {
    const char *raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    PackEntry e;
    e.index = zip_uint64_t(i);
    e.name = raw ? raw : "";
    for (char &c : e.name)
      if (c == '\\') c = '/';
    const std::string shown = e.name;
    if (!e.name.empty() && e.name.back() == '/') {
      e.directory = true;
      e.name.pop_back();
    }
    if (!Vornak::safe_archive_name(e.name) || is_link(za, e.index))
      return fail(message, capacity, "The toolchain zip holds an unsafe entry, nothing was installed: " + shown);
    e.mode = entry_mode(za, e.index);
    entries.push_back(std::move(e));
  }
  return true;
}

bool write_entry(zip_t *za, const PackEntry &e, const fs::path &dest, char *message, size_t capacity) {
  const fs::path target = dest / fs::path(e.name).lexically_normal();
  std::error_code ec;
  fs::create_directories(e.directory ? target : target.parent_path(), ec);
  if (ec) return fail(message, capacity, "Failed to extract the toolchain zip: " + ec.message());
  if (e.directory) return true;
  zip_file_t *in = zip_fopen_index(za, e.index, 0);
  if (!in) return fail(message, capacity, "Failed to extract the toolchain zip: cannot read " + e.name);
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, e.mode);
  bool ok = out >= 0;
  char buf[65536];
  while (ok) {
    const zip_int64_t n = zip_fread(in, buf, sizeof buf);
    if (n == 0) break;
    ok = n > 0 && write(out, buf, size_t(n)) == n;
  }
  zip_fclose(in);
  if (out >= 0) ok = close(out) == 0 && ok;
  if (!ok) return fail(message, capacity, "Failed to extract the toolchain zip: cannot write " + e.name);
  return true;
}

}  // namespace

int extract_zip(const char *zip, const char *dest, char *message, size_t capacity) {
  if (!codegen_is_file(zip))
    return fail(message, capacity, std::string("Toolchain zip not found: ") + (zip ? zip : ""));
  if (!dest || !replaceable_destination(dest))
    return fail(message, capacity,
                std::string("Refusing to unpack into ") + (dest ? dest : "") + " (not a toolchain cache folder).");
  ZipReader archive;
  if (!archive.open(zip)) return fail(message, capacity, "Failed to extract the toolchain zip: not a readable zip.");
  std::vector<PackEntry> entries;
  if (!list_entries(archive.get(), entries, message, capacity)) return 0;
  std::error_code ec;
  fs::remove_all(dest, ec);
  if (ec) return fail(message, capacity, "Failed to extract the toolchain zip: " + ec.message());
  fs::create_directories(dest, ec);
  if (ec) return fail(message, capacity, "Failed to extract the toolchain zip: " + ec.message());
  for (const PackEntry &e : entries)
    if (!write_entry(archive.get(), e, dest, message, capacity)) return 0;
  char root[1100];
  if (!resolve_pack_under(dest, root, sizeof root))
    return fail(message, capacity, "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");
  return 1;
}
