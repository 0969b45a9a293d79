// Shared set-up of the code-generation host tests: a temporary working
// directory with the toolchain's cache variables pointed into it (so no real
// pack of this machine is found), a minimal project tree, and zips written
// with libzip (names, Unix modes and links as given).
#pragma once
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/codegen_host.h"
#include "launcher/codegen_host_state.h"
#include "support/temp_workdir.h"

struct ZipItem {
  std::string name;
  std::string data;
  unsigned mode = 0644;  // S_IFLNK | 0777 makes a link whose target is `data`
};

inline bool write_zip(const std::string &path, const std::vector<ZipItem> &items) {
  int err = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return false;
  for (const ZipItem &item : items) {
    zip_int64_t index;
    if (!item.name.empty() && item.name.back() == '/') {
      index = zip_dir_add(za, item.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t *src = zip_source_buffer(za, item.data.data(), item.data.size(), 0);
      index = src ? zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_RAW) : -1;
      if (index < 0 && src) zip_source_free(src);
    }
    if (index < 0 || zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                      zip_uint32_t(item.mode) << 16) != 0) {
      zip_discard(za);
      return false;
    }
  }
  return zip_close(za) == 0;
}

class CodegenTest : public TempWorkDirTest {
 protected:
  explicit CodegenTest(std::string exe_subdir = "") : TempWorkDirTest("vornak_codegen", std::move(exe_subdir)) {}

  void SetUp() override {
    TempWorkDirTest::SetUp();
    std::filesystem::create_directories(path("home"));
    setenv("HOME", path("home").c_str(), 1);
    setenv("QUENTH_TOOLCHAIN_CACHE", path("cache").c_str(), 1);
    for (const char *v : {"XDG_DATA_HOME", "LOCALAPPDATA", "QUENTH_DATA_HOME", "QUENTH_TOOLCHAIN_DIR",
                          "VORNAK_PROJECT_ROOT", "VORNAK_BUILD_DIR", "VORNAK_FORCE_SETUP",
                          "VORNAK_TOOLCHAIN_DOWNLOAD_URL", "VORNAK_TOOLCHAIN_RELEASE_QUERY_URL",
                          "VORNAK_TOOLCHAIN_SHA256"})
      unsetenv(v);
  }

  // The generator script and marker that make `root` a project root, and
  // (unless `with_sources` is false) the generated dispatch source.
  void make_project(const std::string &root, bool with_sources = true) {
    std::filesystem::create_directories(root + "/vornak");
    std::filesystem::create_directories(root + "/recomp");
    std::filesystem::create_directories(root + "/src/gen");
    write_text(root + "/vornak/vornak_cli.py", "# generator\n");
    write_text(root + "/recomp/bank00.cfg", "# bank 00\n");
    if (with_sources) write_text(root + "/src/gen/dispatch_v2.cpp", "// dispatch\n");
  }

  static void make_executable(const std::string &file, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    write_text(file, text);
    chmod(file.c_str(), 0755);
  }
};
