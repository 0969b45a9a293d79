// Installing .snesmod archives: good archives from three writers (libzip,
// minizip, Info-ZIP zip) install byte-exact and become the selected version;
// unsafe names, damaged structures and limits are refused with nothing left
// behind; exported images pass unzip -t and install from memory against
// their digest.
#include <minizip/zip.h>
#include <sys/resource.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "host/crc32.h"
#include "mods/launcher_mod_provider.h"
#include "mods/mod_runtime_internal.h"
#include "mods_test_util.h"

using namespace modtest;

namespace {

// Low byte first, as ZIP fields are laid out. Bits above 16 are dropped, so a caller must keep
// counts and lengths at 65535 or less.
void Put16(std::vector<uint8_t> &v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
// The low half goes first, so 0x04034B50 comes out as the bytes 50 4B 03 04.
void Put32(std::vector<uint8_t> &v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> ReadBytes(const fs::path &p) { return Bytes(ReadText(p)); }

// Creates missing parent folders and replaces an existing file, so one archive name can be reused
// from case to case.
void WriteBytes(const fs::path &p, const std::vector<uint8_t> &b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Raw DEFLATE of `count` copies of a block, streamed so that a large
// expansion needs no large buffer; also returns the CRC of the expanded bytes.
std::vector<uint8_t> Deflate(const std::vector<uint8_t> &block, size_t count, uint32_t &crc) {
  z_stream z{};
  // Negative window bits give a bare DEFLATE stream without the zlib header and trailer, which is
  // what ZIP method 8 holds.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out;
  uint8_t chunk[65536];
  crc = 0;
  // One pass more than `count`: the extra pass feeds no input and only finishes the stream. With
  // count 1, pass 0 compresses the block and pass 1 writes the end.
  for (size_t i = 0; i <= count; ++i) {
    const bool last = i == count;
    if (!last) crc = uint32_t(crc32(crc, block.data(), uInt(block.size())));
    z.next_in = last ? nullptr : const_cast<uint8_t *>(block.data());
    z.avail_in = last ? 0 : uInt(block.size());
    // A completely filled chunk means deflate may still hold output, so it is called again. A
    // partly filled one means this input is used up and the next block may be set.
    do {
      z.next_out = chunk;
      z.avail_out = sizeof chunk;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// One entry of a hand-written archive: the payload as stored and the
// header fields, so a test can declare what the payload is not.
struct RawEntry {
  std::string name;
  std::vector<uint8_t> payload;
  // Method 0 is stored and 8 is DEFLATE; bit 0 of the flags marks an encrypted entry. RawZip
  // writes both as given and never checks them against the payload.
  uint16_t method = 0, flags = 0;
  // The CRC and length declared for the expanded data. The compressed size is not a field here,
  // because RawZip takes it from the payload and it therefore matches the bytes present.
  uint32_t crc = 0, size = 0;
};

RawEntry Stored(const std::string &name, const std::string &text) {
  const std::vector<uint8_t> b = Bytes(text);
  return {name, b, 0, 0, crc32_compute(b.data(), b.size()), uint32_t(b.size())};
}

// The declared size is that of the expanded data: a 1000-byte block once gives 1000, whatever the
// payload shrinks to. The CRC starts at 0 and is filled in through Deflate's reference parameter.
RawEntry Deflated(const std::string &name, const std::vector<uint8_t> &block, size_t count = 1) {
  RawEntry e{name, {}, 8, 0, 0, uint32_t(block.size() * count)};
  e.payload = Deflate(block, count, e.crc);
  return e;
}

// Builds the archive in two buffers in one pass: local headers with their payloads go to `z`,
// directory records to `central`, which is then appended and closed by the end record. Nothing is
// validated, so contradictory fields reach the installer unchanged. The comment may have at most
// 65535 bytes, since its length field is 16 bits wide.
std::vector<uint8_t> RawZip(const std::vector<RawEntry> &entries, const std::string &comment = "") {
  std::vector<uint8_t> z, central;
  for (const RawEntry &e : entries) {
    // Taken before the local header is appended, because the directory record must point at the
    // start of that header.
    const uint32_t offset = uint32_t(z.size());
    // Both headers share the run of fields from the needed version to the extra length, so one
    // body writes them. The local one comes to 30 bytes before the name (4 + 10 + 12 + 4). The
    // central one adds the 2-byte maker version and 14 bytes of trailing fields, giving 46.
    for (std::vector<uint8_t> *v : {&z, &central}) {
      const bool c = v == &central;
      Put32(*v, c ? 0x02014B50 : 0x04034B50);
      if (c) Put16(*v, 20);
      for (uint32_t x : {20u, uint32_t(e.flags), uint32_t(e.method), 0u, 0u}) Put16(*v, x);
      for (uint32_t x : {e.crc, uint32_t(e.payload.size()), e.size}) Put32(*v, x);
      Put16(*v, uint32_t(e.name.size()));
      Put16(*v, 0);
      if (c) {
        for (int i = 0; i < 3; ++i) Put16(*v, 0);  // comment length, disk, internal attributes
        Put32(*v, 0);
        Put32(*v, offset);
      }
      v->insert(v->end(), e.name.begin(), e.name.end());
    }
    z.insert(z.end(), e.payload.begin(), e.payload.end());
  }
  // The directory's offset has to be read before the directory is appended, as `z` grows on the
  // next line.
  const uint32_t cd = uint32_t(z.size());
  z.insert(z.end(), central.begin(), central.end());
  Put32(z, 0x06054B50);
  // Two disk numbers of zero, then the entry count twice: for this disk and for the whole archive.
  for (uint32_t x : {0u, 0u, uint32_t(entries.size()), uint32_t(entries.size())}) Put16(z, x);
  Put32(z, uint32_t(central.size()));
  Put32(z, cd);
  Put16(z, uint32_t(comment.size()));
  z.insert(z.end(), comment.begin(), comment.end());
  return z;
}

// The good package's content, with the names each writer uses.
struct Content {
  std::string manifest;
  std::vector<uint8_t> big;
  // The CRLF ending would expose a newline conversion anywhere between writer and installed file.
  std::string readme = "read me\r\n";
};

Content GoodContent(const std::string &version) {
  Content c;
  c.manifest = Head("pkg", version) + FeatureLines("f");
  c.big.resize(200 * 1024);
  // A slowly changing pattern rather than a constant, so misplaced or repeated parts show up in
  // the comparison. Bytes 0 to 22 are 0, and byte 23 is 1 (529 >> 9).
  for (size_t i = 0; i < c.big.size(); ++i) c.big[i] = uint8_t((i * i) >> 9);
  return c;
}

void WithLibzip(const fs::path &out, const Content &c) {
  int err = 0;
  zip_t *za = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  auto add = [&](const char *name, const void *data, size_t size, int32_t method) {
    // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so the
    // content must stay alive and unchanged until then.
    zip_int64_t i = zip_file_add(za, name, zip_source_buffer(za, data, size, 0), ZIP_FL_ENC_RAW);
    ASSERT_GE(i, 0) << name;
    zip_set_file_compression(za, zip_uint64_t(i), method, 0);
  };
  add("manifest.toml", c.manifest.data(), c.manifest.size(), ZIP_CM_STORE);
  ASSERT_GE(zip_dir_add(za, "docs", ZIP_FL_ENC_RAW), 0);
  // A backslash separator on purpose: the test looks for docs/readme.txt, so the installer has to
  // treat it as a slash.
  add("docs\\readme.txt", c.readme.data(), c.readme.size(), ZIP_CM_DEFLATE);
  add("data/big.bin", c.big.data(), c.big.size(), ZIP_CM_DEFLATE);
  ASSERT_EQ(zip_close(za), 0);
}

void WithMinizip(const fs::path &out, const Content &c) {
  zipFile zf = zipOpen64(out.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  auto add = [&](const char *name, const void *data, size_t size, int method) {
    ASSERT_EQ(zipOpenNewFileInZip64(zf, name, nullptr, nullptr, 0, nullptr, 0, nullptr, method, method ? 6 : 0, 0),
              ZIP_OK);
    // The folder entry "docs/" has no data, so its entry is opened and closed without a write.
    if (size) {
      ASSERT_EQ(zipWriteInFileInZip(zf, data, unsigned(size)), ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  };
  add("manifest.toml", c.manifest.data(), c.manifest.size(), 0);
  add("docs/", nullptr, 0, 0);
  add("docs\\readme.txt", c.readme.data(), c.readme.size(), Z_DEFLATED);
  add("data/big.bin", c.big.data(), c.big.size(), Z_DEFLATED);
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

void WithInfoZip(const fs::path &out, const Content &c) {
  const fs::path tree = out.parent_path() / "tree";
  // Files left by an earlier run would otherwise be swept into the archive by the recursive zip.
  fs::remove_all(tree);
  WriteText(tree / "manifest.toml", c.manifest);
  WriteText(tree / "docs" / "readme.txt", c.readme);
  WriteBytes(tree / "data" / "big.bin", c.big);
  // Running inside the tree keeps entry names relative to the package root. The output path must
  // be absolute, because it is resolved after the cd. The -n option stores .toml files
  // uncompressed, so this archive also mixes stored and compressed entries.
  const std::string cmd = "cd '" + tree.string() + "' && zip -q -r -n .toml '" + out.string() + "' . 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A mods root beside a sentinel file, with pkg 9.9.9 installed and the
// runtime initialised on it.
struct Fixture {
  fs::path base, root, archives;
  std::string sentinel = "sentinel bytes";
  // The baseline for ExpectUntouched. A test that changes packages/ on purpose must take it again
  // before the next check.
  std::vector<std::string> packages_before;

  // Turns a tree into comparable strings: a folder gives its relative path, a regular file
  // "path:content", so added, missing and altered files all show. Sorting is needed because
  // directory iteration has no fixed order. An unreadable or absent folder ends the walk without
  // an exception.
  std::vector<std::string> Listing(const fs::path &dir) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; it != end; it.increment(ec))
      out.push_back(it->path().lexically_relative(dir).string() +
                    (it->is_regular_file() ? ":" + ReadText(it->path()) : ""));
    std::sort(out.begin(), out.end());
    return out;
  }

  // The order matters: the package is installed before Init so that the runtime finds it, and the
  // listing is taken after Init so that the baseline includes whatever Init itself changes. This
  // is a void method and not a constructor because ASSERT_TRUE needs a plain return.
  void Start() {
    base = FreshRoot();
    root = base / "mods";
    archives = base / "archives";
    WriteText(base / "sentinel", sentinel);
    Install(root, "pkg", "9.9.9", FeatureLines("f"));
    ASSERT_TRUE(Init(root)) << Error();
    packages_before = Listing(root / "packages");
  }

  // Nothing beside the root or under packages/ changed, and no working
  // file or directory remains.
  void ExpectUntouched(const std::string &label) const {
    EXPECT_EQ(ReadText(base / "sentinel"), sentinel) << label;
    EXPECT_EQ(Listing(root / "packages"), packages_before) << label;
    for (const auto &e : fs::directory_iterator(root)) {
      const std::string n = e.path().filename().string();
      // rfind with position 0 yields 0 exactly when the name starts with the prefix, so the
      // condition holds only if none of the three prefixes matches.
      EXPECT_TRUE(n.rfind(".staging-", 0) && n.rfind(".incoming-", 0) && n.rfind(".replaced-", 0)) << label << n;
    }
  }

  // Installs through the launcher's table; returns its error text ("" on
  // success).
  std::string ProviderInstall(const fs::path &archive) const {
    RecompLauncherCModProvider *p = snes_mod_runtime_launcher_provider_c();
    EXPECT_NE(p, nullptr);
    EXPECT_NE(p->install, nullptr);
    // The error text is read only after a result other than 1, straight after the failing call, so
    // it belongs to this install.
    if (p->install(p->user_data, archive.c_str()) == 1) return "";
    return Error();
  }

  std::string InstallBytes(const std::vector<uint8_t> &zip, const std::string &name = "x.snesmod") const {
    WriteBytes(archives / name, zip);
    return ProviderInstall(archives / name);
  }
};

// Gives an empty string when no package is selected for the id, so a missing selection fails a
// comparison instead of dereferencing null.
std::string SelectedVersion(const std::string &id) {
  const Vornak::Package *p = Vornak::selected_package(Vornak::state(), id);
  return p ? p->version : "";
}

// Version 2.0.0 differs from the fixture's 9.9.9, so a refused archive that still got unpacked
// would appear as a new folder in the listing. Its length also enters the size limit arithmetic
// below.
const std::string kManifest = Head("pkg", "2.0.0") + FeatureLines("f");

}  // namespace

TEST(ModInstall, GoodArchivesFromThreeWritersInstallByteExact) {
  Fixture fx;
  fx.Start();
  struct Writer {
    const char *version;
    void (*write)(const fs::path &, const Content &);
  } writers[] = {{"1.0.1", WithLibzip}, {"1.0.2", WithMinizip}, {"1.0.3", WithInfoZip}};
  for (const Writer &w : writers) {
    SCOPED_TRACE(w.version);
    const Content c = GoodContent(w.version);
    const fs::path archive = fx.archives / w.version / "good.snesmod";
    fs::create_directories(archive.parent_path());
    w.write(archive, c);
    const std::vector<uint8_t> archive_bytes = ReadBytes(archive);
    ASSERT_EQ(fx.ProviderInstall(archive), "");
    const fs::path dir = fx.root / "packages" / "pkg" / w.version;
    EXPECT_EQ(ReadText(dir / "manifest.toml"), c.manifest);
    EXPECT_EQ(ReadBytes(dir / "data" / "big.bin"), c.big);
    EXPECT_EQ(ReadText(dir / "docs" / "readme.txt"), c.readme);
    EXPECT_EQ(SelectedVersion("pkg"), w.version);
    EXPECT_EQ(ReadBytes(archive), archive_bytes);  // the picked file is left as it was
    // The same archive again is refused and the installed copy stays.
    EXPECT_EQ(fx.ProviderInstall(archive), std::string("pkg ") + w.version + " is already installed");
    EXPECT_EQ(ReadBytes(dir / "data" / "big.bin"), c.big);
  }
  // ExpectUntouched does not fit here, as the installs have rightly changed packages/; only the
  // file beside the root must be the same.
  EXPECT_EQ(ReadText(fx.base / "sentinel"), fx.sentinel);
}

TEST(ModInstall, UnsafeNamesAreRefusedWithNothingLeft) {
  Fixture fx;
  fx.Start();
  // The control character is joined to "b" from two literals, because "\x01b" would be read as the
  // single character 0x1B. "C:x" covers a drive prefix, and the last but one is a name of 513
  // bytes.
  const std::string rows[] = {"../x", "a/../../x", "/etc/x", "\\x", "C:x", "a/..", "a//", std::string(513, 'n'),
                              std::string("a\x01") + "b"};
  // One fixture serves all rows, so the check after each row ties a leftover to the name that
  // caused it. The refusal text shows the name after backslashes became slashes, which is why "\x"
  // is expected as "/x".
  for (const std::string &name : rows) {
    // A stored manifest first, so the staging directory would exist by now
    // if the name were not checked up front.
    EXPECT_EQ(fx.InstallBytes(RawZip({Stored("manifest.toml", kManifest), Stored(name, "x")})),
              "unsafe ZIP path: " + (name == "\\x" ? std::string("/x") : name));
    fx.ExpectUntouched(name);
  }
  // a/../b normalises to b and is extracted there.
  ASSERT_EQ(fx.InstallBytes(RawZip({Stored("manifest.toml", kManifest), Stored("a/../b", "bee")})), "");
  EXPECT_EQ(ReadText(fx.root / "packages" / "pkg" / "2.0.0" / "b"), "bee");
}

TEST(ModInstall, DamagedArchivesAndLimits) {
  Fixture fx;
  fx.Start();
  const RawEntry manifest = Stored("manifest.toml", kManifest);
  // Exactly 1000 bytes, so that the declared sizes 999 and 1001 miss the real length by one on
  // either side.
  std::vector<uint8_t> block(1000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
  // The good manifest comes first, so a refusal can be put down to the second entry alone.
  auto with = [&](RawEntry e) { return RawZip({manifest, e}); };
  // Overrides only the declared expanded size; payload, compressed size and CRC stay true.
  auto declared = [&](RawEntry e, uint32_t size) {
    e.size = size;
    return with(e);
  };
  RawEntry bad_crc = Deflated("d", block);
  // One flipped bit in the declared CRC: the data still inflates to the right length, so only the
  // checksum can fail.
  bad_crc.crc ^= 1;
  RawEntry encrypted = Stored("e", "secret");
  encrypted.flags = 1;
  RawEntry bzip = Stored("m", "data");
  bzip.method = 12;
  std::vector<RawEntry> many{manifest};
  // Adds 4096 entries to the manifest, 4097 in total. The names run from 100001 to 104096, so none
  // repeats.
  for (int i = 1; i < 4097; ++i) many.push_back(Stored(std::to_string(100000 + i), "x"));
  RawEntry short_manifest = manifest;
  short_manifest.name = "pack/manifest.toml";
  // Longer than the 22 bytes of the smallest end record, so the archive passes the length check
  // that stops the 21-byte row and fails in the search for the signature.
  std::vector<uint8_t> no_end(64, 0);
  // 256 MiB, counted over all entries together. With a manifest of M bytes, declaring limit - M +
  // 1 for the other entry makes the sum limit + 1, the smallest total that is refused.
  const uint32_t limit = 268435456;

  struct Row {
    const char *label;
    std::vector<uint8_t> zip;
    // The extension rows hold an otherwise installable archive, so only the file name can be the
    // reason for their refusal.
    std::string message, file = "x.snesmod";
  } rows[] = {
      {"extension", with(Stored("a", "a")), "SNES mod archives must use the .snesmod extension", "pack.SNESMOD"},
      {"zip extension", with(Stored("a", "a")), "SNES mod archives must use the .snesmod extension", "pack.zip"},
      {"21 bytes", std::vector<uint8_t>(21, 0), "not a ZIP archive"},
      {"no end record", no_end, "ZIP end record is missing"},
      {"4097 entries", RawZip(many), "ZIP central directory is invalid"},
      {"empty", RawZip({}), "archive has no root manifest.toml"},
      {"manifest in a folder", RawZip({short_manifest}), "archive has no root manifest.toml"},
      {"encrypted", with(encrypted), "encrypted ZIP entries are not supported"},
      {"method 12", with(bzip), "ZIP compression method is not supported"},
      {"one byte long", declared(Deflated("d", block), 999), "cannot inflate ZIP entry: d"},
      {"one byte short", declared(Deflated("d", block), 1001), "cannot inflate ZIP entry: d"},
      {"bad crc", with(bad_crc), "ZIP entry checksum failed: d"},
      {"over the limit", declared(Stored("s", "s"), limit - uint32_t(kManifest.size()) + 1),
       "expanded archive exceeds the size limit"},
      // Exactly the limit passes the size check and fails later, on the
      // stored payload of one byte.
      {"at the limit", declared(Stored("s", "s"), limit - uint32_t(kManifest.size())),
       "stored ZIP entry has inconsistent size"},
      {"reserved id", RawZip({Stored("manifest.toml", Head("vornak.diagnostics.coverage", "1.0.0") + FeatureLines("f"))}),
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
      {"dot-dot version", RawZip({Stored("manifest.toml", Head("pkg", "..") + FeatureLines("f"))}),
       "manifest version cannot be used as a directory name: .."},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(fx.InstallBytes(row.zip, row.file), row.message) << row.label;
    fx.ExpectUntouched(row.label);
  }
  // A folder named like an archive (an unpacked one) is not read as one.
  const fs::path folder = fx.archives / "unpacked.snesmod";
  WriteText(folder / "manifest.toml", kManifest);
  EXPECT_EQ(fx.ProviderInstall(folder), folder.string() + " is a folder, not a .snesmod archive file");
  fx.ExpectUntouched("folder");

  // 50 MiB of zeros declared as 1 KiB: read no further than the declaration.
  RawEntry bomb = Deflated("z", std::vector<uint8_t>(1 << 20, 0), 50);
  // Changed after Deflated has set the true 52428800 bytes, so the stream holds far more than its
  // header admits.
  bomb.size = 1024;
  const std::vector<uint8_t> bomb_zip = with(bomb);
  rusage before{}, after{};
  // Read once the archive is already built, so the memory used to make it does not count in the
  // difference.
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(fx.InstallBytes(bomb_zip), "cannot inflate ZIP entry: z");
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // KiB
  fx.ExpectUntouched("bomb");

  // A 65535-byte archive comment is accepted.
  EXPECT_EQ(fx.InstallBytes(RawZip({manifest}, std::string(65535, 'c'))), "");
  EXPECT_EQ(SelectedVersion("pkg"), "2.0.0");
}

TEST(ModInstall, ExportPassesUnzipAndInstallsFromMemory) {
  Fixture fx;
  fx.Start();
  const fs::path dir = fx.root / "packages" / "pkg" / "9.9.9";
  WriteText(dir / "docs" / "a.txt", "alpha");
  // Re-read the catalog so the digest memo starts empty.
  ASSERT_TRUE(Init(fx.root)) << Error();
  // docs/a.txt was added after Start took its listing, so the old baseline would report a change
  // here.
  fx.packages_before = fx.Listing(fx.root / "packages");
  uint8_t *data = nullptr;
  uint32_t size = 0;
  char digest[65], error[256], id[8], version[16];
  ASSERT_EQ(snes_mod_runtime_export_package_c("pkg", "9.9.9", &data, &size, digest, sizeof digest, error, sizeof error),
            1)
      << error;
  // Copied out first because the blob belongs to the runtime and is given back on the next line;
  // everything after works on the copy.
  const std::vector<uint8_t> image(data, data + size);
  snes_mod_runtime_free_blob_c(data);
  WriteBytes(fx.archives / "export.snesmod", image);
  const std::string test = "unzip -tq '" + (fx.archives / "export.snesmod").string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(test.c_str()), 0);

  std::string upper = digest;
  for (char &c : upper) c = char(toupper(c));
  const std::string mismatch =
      "the package that arrived is not the one the host sent (digest mismatch); nothing was installed";
  // The trailing space alone causes the mismatch, since the same upper-case text without it is
  // accepted further down. Letter case is ignored, extra characters are not.
  EXPECT_EQ(snes_mod_runtime_install_blob_c(image.data(), size, (upper + " ").c_str(), id, sizeof id, version,
                                            sizeof version, error, sizeof error),
            0);
  EXPECT_EQ(error, mismatch);
  // An empty digest must be an error of its own and must not mean that the check is skipped.
  EXPECT_EQ(snes_mod_runtime_install_blob_c(image.data(), size, "", id, sizeof id, version, sizeof version, error,
                                            sizeof error),
            0);
  EXPECT_STREQ(error, "refusing to install without a digest to check against");
  // Pointer and digest are both valid here, so the zero length alone leads to the refusal.
  EXPECT_EQ(snes_mod_runtime_install_blob_c(image.data(), 0, digest, id, sizeof id, version, sizeof version, error,
                                            sizeof error),
            0);
  EXPECT_STREQ(error, "nothing was received");
  fx.ExpectUntouched("refused blobs");

  // The same id@version is replaced (upper-case digest accepted); a short id
  // buffer gets a cut, terminated text.
  char tiny[3];
  ASSERT_EQ(snes_mod_runtime_install_blob_c(image.data(), size, upper.c_str(), tiny, sizeof tiny, version,
                                            sizeof version, error, sizeof error),
            1)
      << error;
  EXPECT_STREQ(tiny, "pk");
  EXPECT_STREQ(version, "9.9.9");
  EXPECT_EQ(ReadText(dir / "docs" / "a.txt"), "alpha");
  EXPECT_EQ(SelectedVersion("pkg"), "9.9.9");
  fx.ExpectUntouched("replaced with the same bytes");

  // A replace that fails keeps the old version.
  std::vector<uint8_t> damaged = image;
  // 30 is the length of the local header and 10 that of the name docs/a.txt, which is the first
  // entry in the image. Flipping 0x20 turns "alpha" into "Alpha".
  damaged[30 + 10] ^= 0x20;  // the first byte of docs/a.txt: its CRC no longer matches
  // The digest is computed over the damaged bytes, so the digest check passes and the failure
  // comes from the entry's CRC, during the replace itself.
  EXPECT_EQ(snes_mod_runtime_install_blob_c(damaged.data(), uint32_t(damaged.size()), HexOf(damaged).c_str(), id,
                                            sizeof id, version, sizeof version, error, sizeof error),
            0);
  EXPECT_STREQ(error, "ZIP entry checksum failed: docs/a.txt");
  fx.ExpectUntouched("failed replace");

  // New content gives a new digest once the runtime starts again.
  WriteText(dir / "docs" / "a.txt", "alpha2");
  ASSERT_TRUE(Init(fx.root)) << Error();
  char fresh[65];
  ASSERT_EQ(snes_mod_runtime_package_digest_c("pkg", "9.9.9", fresh, sizeof fresh), 1);
  EXPECT_STRNE(fresh, digest);

  // A link to a large sparse file outside the package is refused by name,
  // before anything is read.
  const fs::path sparse = fx.base / "sparse.bin";
  std::ofstream(sparse).close();
  // Extending an empty file gives it a length one byte over the limit without writing that much
  // data.
  fs::resize_file(sparse, 268435456 + 1);
  fs::create_symlink(sparse, dir / "link");
  std::vector<uint8_t> out;
  std::string message;
  EXPECT_FALSE(Vornak::zip_store_tree(dir, out, &message));
  // The message names the link's target relative to the package: four steps up from 9.9.9 through
  // pkg, packages and mods to the base folder.
  EXPECT_EQ(message, "unsafe path in package: ../../../../sparse.bin");
}
