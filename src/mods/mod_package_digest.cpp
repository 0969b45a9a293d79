// An installed package version as one reproducible ZIP image and its
// SHA-256: every regular file under the version directory, stored (method
// 0) with every variable field fixed (no time, date, attributes, extra
// fields or comments), in element-wise path order. minizip writes the image
// into memory through its I/O callbacks. The digest identifies a package
// between machines; the export hands the image itself to the caller.
#include <minizip/zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "host/sha256.h"
#include "mods/mod_runtime_internal.h"

namespace Vornak {

namespace {

// collect_files compares this with the full list after the walk, so 4096 files pass and 4097 are
// refused before any file is read.
constexpr size_t kMaxPackageFiles = 4096;

// ---- minizip into a byte vector ----

struct MemoryStream {
  // Borrowed from the caller of zip_store_tree, which keeps ownership; closing the stream frees
  // nothing.
  std::vector<uint8_t> *bytes;
  // Kept apart from the vector's size because minizip seeks back to fill in an entry's CRC and
  // sizes once its data is written.
  uint64_t pos = 0;
  bool failed = false;
};

// Hands io.opaque back as the stream handle, so the other callbacks receive the MemoryStream
// itself. The file name is ignored.
voidpf ZCALLBACK mem_open(voidpf opaque, const void *, int) { return opaque; }

// Creating an archive from nothing reads nothing back, so this only fills the slot in the callback
// table.
uLong ZCALLBACK mem_read(voidpf, voidpf, void *, uLong) { return 0; }

uLong ZCALLBACK mem_write(voidpf, voidpf stream, const void *buf, uLong size) {
  auto *s = static_cast<MemoryStream *>(stream);
  try {
    // Grows only when the write passes the end. With 100 bytes held, 12 bytes at position 14 end
    // at 26 and overwrite in place; at position 95 they end at 107 and the vector grows to that.
    if (s->bytes->size() < s->pos + size) s->bytes->resize(size_t(s->pos + size));
  } catch (const std::bad_alloc &) {
    // The exception must not unwind through minizip's C code. It becomes a short write, and the
    // flag stays set so that zip_store_tree still sees the failure after zipClose.
    s->failed = true;
    return 0;
  }
  memcpy(s->bytes->data() + s->pos, buf, size);
  s->pos += size;
  return size;
}

ZPOS64_T ZCALLBACK mem_tell(voidpf, voidpf stream) { return static_cast<MemoryStream *>(stream)->pos; }

long ZCALLBACK mem_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto *s = static_cast<MemoryStream *>(stream);
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? s->pos
                  : origin == ZLIB_FILEFUNC_SEEK_END ? s->bytes->size()
                                                     : 0;
  // Only the position moves. The vector is resized by the next write, if that write reaches past
  // the end.
  s->pos = base + offset;
  return 0;
}

int ZCALLBACK mem_close(voidpf, voidpf) { return 0; }

int ZCALLBACK mem_error(voidpf, voidpf stream) { return static_cast<MemoryStream *>(stream)->failed ? 1 : 0; }

// ---- Which files, in which order ----

bool regular_entry(const fs::directory_entry &entry) {
  std::error_code ec;
  // symlink_status looks at the entry itself; a link is then followed, so a link to a regular file
  // counts as one and a link to a directory does not. An entry whose status cannot be read is left
  // out without an error.
  fs::file_status st = entry.symlink_status(ec);
  if (ec) return false;
  if (st.type() == fs::file_type::symlink || st.type() == fs::file_type::unknown) st = entry.status(ec);
  return !ec && st.type() == fs::file_type::regular;
}

// Element by element, each element by its characters' code values: a/b
// comes before a.b.
bool element_less(const fs::path &a, const fs::path &b) {
  // A plain string compare would put a.b before a/b, because '.' (0x2E) sorts below '/' (0x2F).
  // Changing this order changes the digest of packages it affects, and peers would no longer
  // agree.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](const fs::path &x, const fs::path &y) { return x.native() < y.native(); });
}

bool collect_files(const fs::path &dir, std::vector<fs::path> &files, std::string *error) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec), end;
  if (ec) {
    if (error) *error = "package directory is empty";
    return false;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    if (regular_entry(*it)) files.push_back(it->path());
  }
  // A failed increment turns the iterator into the end iterator, which also ends the loop. Only ec
  // tells a broken walk from a finished one, and a partial list must not become an image.
  if (ec) {
    if (error) *error = "cannot walk the package: " + ec.message();
    return false;
  }
  if (files.empty()) {
    if (error) *error = "package directory is empty";
    return false;
  }
  // Directory iteration has no defined order, so this sort is what makes equal trees give equal
  // bytes.
  std::sort(files.begin(), files.end(), element_less);
  if (files.size() > kMaxPackageFiles) {
    if (error) *error = "package has too many files";
    return false;
  }
  return true;
}

bool fail(std::string *error, const std::string &message) {
  if (error) *error = message;
  return false;
}

// Adds one stored entry; the file is read whole and checked against the
// image limit first.
bool add_entry(zipFile zip, const MemoryStream &stream, const fs::path &base, const fs::path &file,
               std::string *error) {
  std::error_code ec;
  // The entry name is taken from the resolved path relative to the resolved base. A link that
  // leads out of the package gives a name starting with "..", which safe_archive_name refuses.
  fs::path canonical = fs::canonical(file, ec);
  fs::path rel = ec ? fs::path() : canonical.lexically_relative(base);
  if (rel.empty()) return fail(error, "cannot relativize " + file.string());
  const std::string name = rel.generic_string();
  if (!safe_archive_name(name)) return fail(error, "unsafe path in package: " + name);
  std::vector<uint8_t> bytes;
  if (!read_file(file, bytes, error)) return false;
  // The vector already holds all earlier entries, so the limit applies to the package as a whole
  // and not to each file.
  if (stream.bytes->size() + bytes.size() > kMaxReadFile) return fail(error, "package exceeds the archive size limit");
  // The null file info gives zero date and attributes; method 0 stores the bytes as they are.
  // These arguments are part of the digest, so changing one changes every package's digest. An
  // empty file skips the write but still gets its entry.
  if (zipOpenNewFileInZip4_64(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, -MAX_WBITS,
                              DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 20, 0, 0) != ZIP_OK ||
      (!bytes.empty() && zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size())) != ZIP_OK) ||
      zipCloseFileInZip(zip) != ZIP_OK)
    return fail(error, "could not pack the package");
  return true;
}

}  // namespace

// Accepts only relative names of 1 to 512 bytes, without a drive prefix such as "C:". Dots are
// judged after normalising: "a/../../b" becomes "../b" and is refused, while "a/./b" becomes "a/b"
// and passes. A trailing slash leaves an empty last element and is refused too.
bool safe_archive_name(const std::string &name) {
  if (name.empty() || name.size() > 512 || name[0] == '/' || name[0] == '\\') return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;  // control bytes make no portable file name
  if (name.size() >= 2 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) && name[1] == ':')
    return false;
  for (const fs::path &element : fs::path(name).lexically_normal()) {
    const std::string e = element.string();
    if (e.empty() || e == "." || e == "..") return false;
  }
  return true;
}

// Lists the files, then packs them one by one through the memory callbacks. Once packing has
// begun, each failure path empties image, so a caller never holds half an archive.
bool zip_store_tree(const fs::path &dir, std::vector<uint8_t> &image, std::string *error) {
  std::vector<fs::path> files;
  if (!collect_files(dir, files, error)) return false;
  std::error_code ec;
  const fs::path base = fs::canonical(dir, ec);
  if (ec) return fail(error, "cannot walk the package: " + ec.message());
  image.clear();
  MemoryStream stream{&image};
  zlib_filefunc64_def io{};
  io.zopen64_file = mem_open;
  io.zread_file = mem_read;
  io.zwrite_file = mem_write;
  io.ztell64_file = mem_tell;
  io.zseek64_file = mem_seek;
  io.zclose_file = mem_close;
  io.zerror_file = mem_error;
  io.opaque = &stream;
  zipFile zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &io);
  if (!zip) return fail(error, "could not pack the package");
  for (const fs::path &file : files) {
    if (!add_entry(zip, stream, base, file, error)) {
      // Closing is still needed here to release minizip's own state; its result no longer matters.
      zipClose(zip, nullptr);
      image.clear();
      return false;
    }
  }
  // zipClose writes the central directory, so the image is complete only after it succeeds.
  if (zipClose(zip, nullptr) != ZIP_OK || stream.failed) {
    image.clear();
    return fail(error, "could not pack the package");
  }
  return true;
}

// Packs and hashes a version once, then answers from digest_memo. An empty memo text means an
// earlier attempt failed, and that failure is repeated without touching the disk.
bool package_digest(Runtime &rt, const std::string &package_id, const std::string &version, std::string &hex) {
  const std::string key = package_id + "@" + version;
  auto memo = rt.digest_memo.find(key);
  if (memo != rt.digest_memo.end()) {
    hex = memo->second;
    return !hex.empty();
  }
  // Entered before the work starts, so each early return below leaves the failure remembered until
  // forget_package_memos removes it.
  rt.digest_memo[key] = std::string();
  auto id = rt.packages.find(package_id);
  if (id == rt.packages.end()) return false;
  auto ver = id->second.find(version);
  if (ver == id->second.end()) return false;
  std::vector<uint8_t> image;
  if (!zip_store_tree(ver->second.path, image, nullptr)) return false;
  uint8_t digest[32];
  sha256_compute(image.data(), image.size(), digest);
  hex = hex32(digest);
  rt.digest_memo[key] = hex;
  return true;
}

// Needed whenever the files of this version change or the version comes or goes; otherwise
// package_digest keeps giving the old answer, failures included.
void forget_package_memos(Runtime &rt, const std::string &package_id, const std::string &version) {
  const std::string key = package_id + "@" + version;
  rt.digest_memo.erase(key);
  rt.claim_memo.erase(key);
}

}  // namespace Vornak

using namespace Vornak;

extern "C" int snes_mod_runtime_package_digest_c(const char *package_id, const char *version, char *buffer,
                                                 uint32_t buffer_size) {
  // Without a usable buffer the call only asks whether a digest can be made, and returns 1 if so.
  const bool usable = buffer && buffer_size;
  if (usable) buffer[0] = 0;
  try {
    Runtime &rt = state();
    if (!package_id || !rt.ready) return 0;
    std::string ver = version ? version : "";
    if (ver.empty()) {
      const Package *p = selected_package(rt, package_id);
      if (!p) return 0;
      ver = p->version;
    }
    std::string hex;
    if (!package_digest(rt, package_id, ver, hex)) return 0;
    if (!usable) return 1;
    // The hex text needs one more byte for its terminator; a smaller buffer gets 0 and stays empty
    // instead of holding a cut digest.
    if (buffer_size < hex.size() + 1) return 0;
    copy_text(buffer, buffer_size, hex);
    return 1;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" int snes_mod_runtime_export_package_c(const char *package_id, const char *version, uint8_t **data,
                                                 uint32_t *size, char *digest, unsigned digest_size, char *error,
                                                 unsigned error_size) {
  // The outputs are cleared first and data and size are set last, so a refusal leaves a null
  // pointer and size 0.
  if (data) *data = nullptr;
  if (size) *size = 0;
  if (digest && digest_size) digest[0] = 0;
  if (error && error_size) error[0] = 0;
  auto refuse = [&](const std::string &message) {
    copy_text(error, error_size, message);
    return 0;
  };
  try {
    Runtime &rt = state();
    if (!package_id || !version || !data || !size) return refuse("bad arguments");
    if (!rt.ready) return refuse("mod runtime is not initialized");
    auto id = rt.packages.find(package_id);
    if (id == rt.packages.end()) return refuse(std::string("not installed: ") + package_id);
    auto ver = id->second.find(version);
    if (ver == id->second.end())
      return refuse(std::string(package_id) + " is not installed at version " + version);
    std::vector<uint8_t> image;
    std::string message;
    if (!zip_store_tree(ver->second.path, image, &message))
      return refuse(message.empty() ? "could not pack the package" : message);
    uint8_t sum[32];
    sha256_compute(image.data(), image.size(), sum);
    const std::string hex = hex32(sum);
    // 64 hex digits and the terminator. Checked before the allocation, so this refusal has no
    // block to release.
    if (digest && digest_size < 65) return refuse("digest buffer too small");
    copy_text(digest, digest_size, hex);
    // malloc because the caller owns the block and snes_mod_runtime_free_blob_c releases it with
    // free. At least one byte is asked for, since malloc(0) may return null and would look like a
    // lack of memory.
    auto *blob = static_cast<uint8_t *>(malloc(image.empty() ? 1 : image.size()));
    if (!blob) return refuse("out of memory packing the package");
    if (!image.empty()) memcpy(blob, image.data(), image.size());
    *data = blob;
    *size = uint32_t(image.size());
    return 1;
  } catch (const std::bad_alloc &) {
    return refuse("out of memory packing the package");
  }
}
