// Unpacking a toolchain pack zip in-process with libzip. Every entry is
// checked before anything on disk changes: an absolute name, a ".." step or a
// symbolic link refuses the whole zip. Only base/latest and base/offline of a
// cache base are ever replaced. The zip is unpacked into a hidden staging
// folder beside the destination, checked, forced to disk and marked with the
// zip's SHA-256 (written last), then swapped in by two renames; a pack that
// is half unpacked never takes the place of a working one. Unix permission
// bits travel with the entries, so the pack's tools stay executable.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/codegen_host.h"
#include "launcher/launcher_hashes.h"
#include "launcher/toolchain.h"
#include "mods/mod_runtime_internal.h"
#include "runtime/util.h"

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

// 0 when all `size` bytes went out, else the errno of the write that failed
// (a short write is followed by one that says why).
int write_all(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    data += n;
    size -= size_t(n);
  }
  return 0;
}

// Writes one entry below `dest`; false with the reason in `why`.
bool write_entry(zip_t *za, const PackEntry &e, const fs::path &dest, std::string &why) {
  const fs::path target = dest / fs::path(e.name).lexically_normal();
  std::error_code ec;
  fs::create_directories(e.directory ? target : target.parent_path(), ec);
  if (ec) {
    why = "cannot make the folder of " + e.name + " (" + ec.message() + ")";
    return false;
  }
  if (e.directory) return true;
  zip_file_t *in = zip_fopen_index(za, e.index, 0);
  if (!in) {
    why = "cannot read " + e.name + " from the zip";
    return false;
  }
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, e.mode);
  int error = out < 0 ? errno : 0;
  bool read_ok = true;
  char buf[65536];
  while (out >= 0 && !error && read_ok) {
    const zip_int64_t n = zip_fread(in, buf, sizeof buf);
    if (n == 0) break;
    read_ok = n > 0;
    if (read_ok) error = write_all(out, buf, size_t(n));
  }
  zip_fclose(in);
  if (out >= 0 && close(out) != 0 && !error) error = errno;
  if (!read_ok) why = "cannot read " + e.name + " from the zip";
  if (error) why = "cannot write " + e.name + " (" + strerror(error) + ")";
  return read_ok && !error;
}

// The folders beside a destination: the staging folder a new pack is
// unpacked into and the name the old pack waits under while the new one
// takes its place. Their names start with '.', so no pack search takes them.
struct PackFolders {
  fs::path dest, staging, aside;
};

PackFolders pack_folders(const char *dest) {
  const fs::path d = fs::path(dest).lexically_normal();
  const std::string leaf = d.filename().string();
  return {d, d.parent_path() / ("." + leaf + ".staging"), d.parent_path() / ("." + leaf + ".old")};
}

bool exists_at(const fs::path &p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Forces what was written below `dir` to disk, and the folder itself.
void sync_folder(const fs::path &dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  syncfs(fd);
  fsync(fd);
  close(fd);
}

// Every entry into a fresh staging folder.
bool unpack_into(zip_t *za, const std::vector<PackEntry> &entries, const fs::path &staging, std::string &why) {
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) {
    why = "cannot make " + staging.string() + " (" + ec.message() + ")";
    return false;
  }
  for (const PackEntry &e : entries)
    if (!write_entry(za, e, staging, why)) return false;
  return true;
}

// The staged pack is whole: its files are forced to disk, then the marker
// naming the zip's digest is written, last.
bool mark_installed(const fs::path &staging, const std::string &digest, std::string &why) {
  char root[1100];
  if (!resolve_pack_under(staging.c_str(), root, sizeof root)) {
    why = "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).";
    return false;
  }
  sync_folder(staging);
  const std::string marker = (fs::path(root) / kToolchainInstallMarker).string();
  const std::string text = digest + "\n";
  errno = 0;
  if (!WriteFileAtomic(marker.c_str(), text.data(), text.size(), true)) {
    why = std::string("cannot write the install marker (") + strerror(errno ? errno : EIO) + ")";
    return false;
  }
  sync_folder(root);
  return true;
}

// The old pack aside, the new one in, the old one removed. When the new one
// cannot move in, the old one goes back.
bool swap_in(const PackFolders &f, std::string &why) {
  const bool had_old = exists_at(f.dest);
  if (had_old && rename(f.dest.c_str(), f.aside.c_str()) != 0) {
    why = std::string("cannot move the installed pack aside (") + strerror(errno) + ")";
    return false;
  }
  if (rename(f.staging.c_str(), f.dest.c_str()) != 0) {
    why = std::string("cannot move the new pack in (") + strerror(errno) + ")";
    if (had_old) rename(f.aside.c_str(), f.dest.c_str());
    return false;
  }
  sync_folder(f.dest.parent_path());
  std::error_code ec;
  fs::remove_all(f.aside, ec);
  return true;
}

}  // namespace

std::string toolchain_file_sha256(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return std::string();
  LauncherSha256Stream s;
  launcher_sha256_begin(&s);
  std::vector<unsigned char> buf(65536);
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) launcher_sha256_add(&s, buf.data(), n);
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) return std::string();
  uint8_t digest[32];
  launcher_sha256_end(&s, digest);
  char hex[65];
  for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

void recover_pack_folder(const char *dest) {
  if (!dest || !replaceable_destination(dest)) return;
  const PackFolders f = pack_folders(dest);
  std::error_code ec;
  if (!exists_at(f.dest) && exists_at(f.aside)) {
    char root[1100];
    if (resolve_installed_pack_under(f.aside.c_str(), root, sizeof root) &&
        rename(f.aside.c_str(), f.dest.c_str()) == 0)
      fprintf(stderr, "vornak-codegen: an interrupted toolchain install left %s aside; it is back\n",
              f.dest.c_str());
  }
  fs::remove_all(f.aside, ec);
  fs::remove_all(f.staging, ec);
}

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
  const std::string digest = toolchain_file_sha256(zip);
  if (digest.empty()) return fail(message, capacity, "Failed to extract the toolchain zip: cannot read it.");

  recover_pack_folder(dest);
  const PackFolders f = pack_folders(dest);
  std::string why;
  if (!unpack_into(archive.get(), entries, f.staging, why)) {
    why = "Failed to extract the toolchain zip: " + why + ".";
  } else if (mark_installed(f.staging, digest, why) && swap_in(f, why)) {
    return 1;
  } else if (!why.empty() && why.back() != '.') {
    why = "Failed to install the toolchain: " + why + ".";
  }
  std::error_code ec;
  fs::remove_all(f.staging, ec);
  char kept[1100];
  if (resolve_installed_pack_under(f.dest.c_str(), kept, sizeof kept))
    why += " The toolchain already installed is unchanged.";
  return fail(message, capacity, why);
}
