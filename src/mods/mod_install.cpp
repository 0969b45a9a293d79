// Installing a ".snesmod" archive: a ZIP archive whose root is one package
// version directory. libzip reads the archive from memory; every entry is
// checked (encryption, method, path safety, the declared total) before
// anything is created, then the entries are extracted into a fresh staging
// directory under the mods root, the manifest is read from there, and the
// staging directory becomes <root>/packages/<id>/<version> in one rename.
// Two callers: the launcher's install operation and the in-memory install of
// a package a netplay peer sent with its digest.
#include <zip.h>

#include <chrono>
#include <fstream>
#include <new>
#include <system_error>

#include "host/crc32.h"
#include "host/sha256.h"
#include "mods/mod_install.h"
#include "mods/mod_runtime_internal.h"

namespace Vornak {

namespace {

constexpr zip_int64_t kMaxEntries = 4096;

struct ArchiveEntry {
  std::string name;  // '\\' turned to '/', one trailing '/' removed
  zip_uint64_t index = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0, uncompressed_size = 0;
  bool directory = false;
};

bool fail(std::string &error, const std::string &message) {
  error = message;
  return false;
}

// An archive open over the bytes in memory; closed (and its source freed)
// on scope exit.
class OpenArchive {
 public:
  ~OpenArchive() {
    if (za_) zip_discard(za_);
  }
  // Returns the libzip error code, or ZIP_ER_OK.
  int open(const std::vector<uint8_t> &bytes, int flags) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!src) {
      const int code = zip_error_code_zip(&err);
      zip_error_fini(&err);
      return code == ZIP_ER_OK ? ZIP_ER_MEMORY : code;
    }
    za_ = zip_open_from_source(src, flags | ZIP_RDONLY, &err);
    const int code = zip_error_code_zip(&err);
    zip_error_fini(&err);
    if (!za_) {
      zip_source_free(src);
      return code == ZIP_ER_OK ? ZIP_ER_INTERNAL : code;
    }
    return ZIP_ER_OK;
  }
  zip_t *get() const { return za_; }

 private:
  zip_t *za_ = nullptr;
};

// Nanoseconds since 1970 on the wall clock: the number in working names.
long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Step 6: one central directory record as the installer sees it.
bool read_entry(zip_t *za, zip_uint64_t index, uint64_t &total, std::vector<ArchiveEntry> &entries,
                std::string &error) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, index, ZIP_FL_ENC_RAW, &st) != 0) return fail(error, "ZIP entry record is invalid");
  const zip_uint64_t need = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                            ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
  if ((st.valid & need) != need) return fail(error, "ZIP entry record is invalid");
  if (st.encryption_method != ZIP_EM_NONE) return fail(error, "encrypted ZIP entries are not supported");
  if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
    return fail(error, "ZIP compression method is not supported");
  ArchiveEntry e;
  e.index = index;
  e.name = st.name;
  for (char &c : e.name)
    if (c == '\\') c = '/';
  const std::string shown = e.name;
  if (!e.name.empty() && e.name.back() == '/') {
    e.directory = true;
    e.name.pop_back();
  }
  if (!safe_archive_name(e.name)) return fail(error, "unsafe ZIP path: " + shown);
  e.method = uint16_t(st.comp_method);
  e.crc32 = st.crc;
  e.compressed_size = st.comp_size;
  e.uncompressed_size = st.size;
  total += st.size;
  if (total > kMaxReadFile) return fail(error, "expanded archive exceeds the size limit");
  entries.push_back(std::move(e));
  return true;
}

// Steps 3-7: the archive's structure, every entry's record and the root
// manifest, all before anything is created.
bool check_directory(const std::vector<uint8_t> &bytes, std::vector<ArchiveEntry> &entries, std::string &error) {
  if (bytes.size() < 22) return fail(error, "not a ZIP archive");
  OpenArchive archive;
  const int code = archive.open(bytes, 0);
  if (code == ZIP_ER_NOZIP) return fail(error, "ZIP end record is missing");
  if (code != ZIP_ER_OK) return fail(error, "ZIP central directory is invalid");
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || count > kMaxEntries) return fail(error, "ZIP central directory is invalid");
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i)
    if (!read_entry(archive.get(), zip_uint64_t(i), total, entries, error)) return false;
  for (const ArchiveEntry &e : entries)
    if (!e.directory && e.name == "manifest.toml") return true;
  return fail(error, "archive has no root manifest.toml");
}

// One file entry's bytes: read to at most the declared size plus one, so a
// stream that expands past its declaration costs no more than that.
bool read_entry_bytes(zip_t *za, const ArchiveEntry &e, std::vector<uint8_t> &out, std::string &error) {
  const std::string inflate_failed = "cannot inflate ZIP entry: " + e.name;
  try {
    out.resize(size_t(e.uncompressed_size + 1));
  } catch (const std::bad_alloc &) {
    return fail(error, inflate_failed);
  }
  zip_file_t *f = zip_fopen_index(za, e.index, 0);
  if (!f) return fail(error, inflate_failed);
  uint64_t got = 0;
  bool checksum_error = false, read_error = false;
  while (got < out.size()) {
    const zip_int64_t n = zip_fread(f, out.data() + got, out.size() - got);
    if (n == 0) break;
    if (n < 0) {
      checksum_error = zip_error_code_zip(zip_file_get_error(f)) == ZIP_ER_CRC;
      read_error = true;
      break;
    }
    got += uint64_t(n);
  }
  zip_fclose(f);
  if (got != e.uncompressed_size) return fail(error, inflate_failed);
  if (read_error && !checksum_error) return fail(error, inflate_failed);
  out.resize(size_t(got));
  if (checksum_error || crc32_compute(out.data(), out.size()) != e.crc32)
    return fail(error, "ZIP entry checksum failed: " + e.name);
  return true;
}

bool extract_entry(zip_t *za, const ArchiveEntry &e, const fs::path &staging, std::string &error) {
  const fs::path dest = staging / fs::path(e.name).lexically_normal();
  std::error_code ec;
  if (e.directory) {
    fs::create_directories(dest, ec);
    if (ec) return fail(error, "cannot create archive directory: " + ec.message());
    return true;
  }
  if (e.method == ZIP_CM_STORE && e.compressed_size != e.uncompressed_size)
    return fail(error, "stored ZIP entry has inconsistent size");
  std::vector<uint8_t> bytes;
  if (!read_entry_bytes(za, e, bytes, error)) return false;
  fs::create_directories(dest.parent_path(), ec);
  if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
  std::ofstream out(dest, std::ios::binary | std::ios::trunc);
  if (out && !bytes.empty()) out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) return fail(error, "cannot extract archive entry: " + e.name);
  return true;
}

// Step 9: a second open that also compares every local header with the
// directory, then each entry in directory order.
bool extract_all(const std::vector<uint8_t> &bytes, const std::vector<ArchiveEntry> &entries,
                 const fs::path &staging, std::string &error) {
  OpenArchive archive;
  if (archive.open(bytes, ZIP_CHECKCONS) != ZIP_ER_OK) return fail(error, "ZIP local entry is invalid");
  for (const ArchiveEntry &e : entries)
    if (!extract_entry(archive.get(), e, staging, error)) return false;
  return true;
}

// A fresh staging directory, created exclusively: a taken name moves on to
// the next number.
bool make_staging(const fs::path &root, fs::path &staging, std::string &error) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail(error, "cannot create staging directory: " + ec.message());
  long long n = now_ns();
  for (int tries = 0; tries < 1000; ++tries, ++n) {
    staging = root / (".staging-" + std::to_string(n));
    if (fs::create_directory(staging, ec)) return true;
    if (ec) return fail(error, "cannot create staging directory: " + ec.message());
  }
  return fail(error, "cannot create staging directory: " + std::make_error_code(std::errc::file_exists).message());
}

// Steps 10-11: the staged manifest, its id allowed and its version usable
// as one directory name.
bool read_staged_manifest(const fs::path &staging, Package &package, std::string &error) {
  if (!read_manifest(staging / "manifest.toml", package, &error)) return false;
  if (package.id == kBuiltinPackageId)
    return fail(error, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
  const std::string &v = package.version;
  if (!safe_archive_name(v) || v.find('/') != std::string::npos || v.find('\\') != std::string::npos)
    return fail(error, "manifest version cannot be used as a directory name: " + v);
  return true;
}

// A package that could never be played here, or whose plug-in files would
// not work, is refused before it is published.
bool check_staged_package(const Runtime &rt, const fs::path &staging, const std::string &archive, Package &package,
                          std::string &error) {
  if (!check_package_target(rt, package, error)) return false;
  package.path = staging;
  const bool files_ok = check_package_files(package, error, fs::path(archive).filename().string());
  package.path.clear();
  return files_ok;
}

// Steps 12-13: the staging directory becomes the version directory. An old
// version being replaced is moved aside first and only deleted once the new
// one is in place; it comes back when the rename fails.
bool publish(const fs::path &root, const fs::path &staging, const Package &package, bool replace,
             std::string &error) {
  const fs::path dest = root / "packages" / package.id / package.version;
  std::error_code ec;
  fs::path aside;
  if (fs::symlink_status(dest, ec).type() != fs::file_type::not_found) {
    if (!replace) return fail(error, package.id + " " + package.version + " is already installed");
    aside = root / (".replaced-" + std::to_string(now_ns()));
    fs::rename(dest, aside, ec);
    if (ec) return fail(error, "cannot replace the installed package: " + ec.message());
  }
  fs::create_directories(dest.parent_path(), ec);
  if (!ec) fs::rename(staging, dest, ec);
  if (ec) {
    std::error_code back;
    if (!aside.empty()) fs::rename(aside, dest, back);
    return fail(error, "cannot publish installed package: " + ec.message());
  }
  if (!aside.empty()) fs::remove_all(aside, ec);
  return true;
}

bool stage_and_publish(Runtime &rt, const std::string &archive, const std::vector<uint8_t> &bytes,
                       const std::vector<ArchiveEntry> &entries, const fs::path &staging, Package &package,
                       bool replace, std::string &error) {
  return extract_all(bytes, entries, staging, error) && read_staged_manifest(staging, package, error) &&
         check_staged_package(rt, staging, archive, package, error) &&
         publish(rt.root, staging, package, replace, error);
}

bool has_snesmod_extension(const std::string &path) { return fs::path(path).extension() == ".snesmod"; }

std::string lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// Writes the received bytes to <root>/.incoming-N.snesmod.
bool write_incoming(const fs::path &file, const uint8_t *data, uint32_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
  out.close();
  if (out) return true;
  std::error_code ec;
  fs::remove(file, ec);
  return false;
}

void select_installed(Runtime &rt, const std::string &id, const std::string &version) {
  rt.selection[id].version = version;
  refresh_validation();
}

}  // namespace

bool install_archive(Runtime &rt, const std::string &path, std::string &id, std::string &version,
                     std::string &error, bool replace) {
  if (!has_snesmod_extension(path)) return fail(error, "SNES mod archives must use the .snesmod extension");
  std::error_code dir_ec;
  if (fs::is_directory(path, dir_ec)) return fail(error, path + " is a folder, not a .snesmod archive file");
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, &error)) return false;
  std::vector<ArchiveEntry> entries;
  if (!check_directory(bytes, entries, error)) return false;
  fs::path staging;
  if (!make_staging(rt.root, staging, error)) return false;
  Package package;
  const bool ok = stage_and_publish(rt, path, bytes, entries, staging, package, replace, error);
  std::error_code ec;
  if (!ok) {
    fs::remove_all(staging, ec);
    return false;
  }
  forget_package_memos(rt, package.id, package.version);
  id = package.id;
  version = package.version;
  return true;
}

int provider_install(void *, const char *archive_path) {
  try {
    Runtime &rt = state();
    if (!archive_path) return 0;
    std::string id, version, error;
    if (!install_archive(rt, archive_path, id, version, error, false) || !scan(rt, &error)) {
      rt.last_error = error;
      return 0;
    }
    select_installed(rt, id, version);
    rt.last_error.clear();
    return 1;
  } catch (const std::bad_alloc &) {
    state().last_error = "out of memory";
    return 0;
  }
}

}  // namespace Vornak

using namespace Vornak;

extern "C" int snes_mod_runtime_install_blob_c(const uint8_t *data, uint32_t size, const char *expected_sha256,
                                               char *id_buffer, uint32_t id_size, char *version_buffer,
                                               uint32_t version_size, char *error_buffer, uint32_t error_size) {
  for (auto [buffer, n] : {std::pair{id_buffer, id_size}, {version_buffer, version_size}, {error_buffer, error_size}})
    if (buffer && n) buffer[0] = 0;
  auto refuse = [&](const std::string &message) {
    copy_text(error_buffer, error_size, message);
    return 0;
  };
  try {
    Runtime &rt = state();
    if (!data || size == 0) return refuse("nothing was received");
    if (!expected_sha256 || !*expected_sha256) return refuse("refusing to install without a digest to check against");
    if (!rt.ready) return refuse("mod runtime is not initialized");
    uint8_t sum[32];
    sha256_compute(data, size, sum);
    if (hex32(sum) != lower(expected_sha256))
      return refuse("the package that arrived is not the one the host sent (digest mismatch); nothing was installed");
    std::error_code ec;
    fs::create_directories(rt.root, ec);
    const fs::path incoming = rt.root / (".incoming-" + std::to_string(now_ns()) + ".snesmod");
    if (!write_incoming(incoming, data, size)) return refuse("cannot write the incoming package");
    std::string id, version, error;
    const bool installed = install_archive(rt, incoming.string(), id, version, error, true);
    fs::remove(incoming, ec);
    if (!installed) return refuse(error.empty() ? "the package could not be installed" : error);
    error.clear();
    if (!scan(rt, &error)) return refuse(error.empty() ? "installed, but the mod catalog could not be re-read" : error);
    select_installed(rt, id, version);
    copy_text(id_buffer, id_size, id);
    copy_text(version_buffer, version_size, version);
    return 1;
  } catch (const std::bad_alloc &) {
    return refuse("out of memory");
  }
}
