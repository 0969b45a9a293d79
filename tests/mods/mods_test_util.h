// Shared pieces of the mod runtime tests: a fresh mods root per test,
// manifests written from a few lines, and the target identity. Every case
// starts with an uninitialised runtime and empty engine hooks, whatever an
// earlier case in the same process left.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/sha256.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_internal.h"
#include "snes/snes.h"
#include "support/scratch_dirs.h"
#include "support/test_files.h"

namespace modtest {

namespace fs = std::filesystem;

// Before each case: a fresh runtime record and the engine hooks restarted
// (frame and APU-write lists, the SRAM request), as a new process has them,
// and no machine left from an earlier case (one that boots its own would
// otherwise replace it without freeing it).
class CaseReset : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &) override {
    Vornak::reset_state();
    Vornak::restart_plugin_hooks();
    if (g_snes) {
      snes_free(g_snes);
      g_snes = nullptr;
    }
  }
};
inline const bool kCaseResetInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new CaseReset);
  return true;
}();

inline const std::string kGame = "test-game";
inline const std::string kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A new empty directory named after the running test, removed when the
// process ends with every test passed. A serial number makes each call's
// directory new within the process, so a case run again in the same process
// (whose runtime reports a failing folder only once) meets folders it has
// not seen.
inline fs::path FreshRoot(const std::string &suffix = "") {
  static int serial = 0;
  const auto *info = testing::UnitTest::GetInstance()->current_test_info();
  fs::path d = fs::path(testing::TempDir()) /
               ("mods_" + std::string(info->test_suite_name()) + "_" + info->name() + suffix + "_" +
                std::to_string(getpid()) + "_" + std::to_string(++serial));
  fs::remove_all(d);
  fs::create_directories(d);
  remove_scratch_dir_at_exit(d);
  return d;
}

inline void WriteText(const fs::path &p, const std::string &text) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << text;
}

inline std::string ReadText(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The package lines every manifest needs, targeting the test identity.
inline std::string Head(const std::string &id, const std::string &version, const std::string &sha = kSha) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Pkg " + id +
         "\"\n[[target]]\ngame_id = \"" + kGame + "\"\nrom_sha256 = \"" + sha + "\"\n";
}

inline std::string FeatureLines(const std::string &id, const std::string &extra = "") {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\n" + extra;
}

// Installs <root>/packages/<id>/<version>/manifest.toml.
inline fs::path Install(const fs::path &root, const std::string &id, const std::string &version,
                        const std::string &body) {
  fs::path dir = root / "packages" / id / version;
  WriteText(dir / "manifest.toml", Head(id, version) + body);
  return dir;
}

inline bool Init(const fs::path &root, const std::string &sha = kSha) {
  return snes_mod_runtime_initialize_c(root.c_str(), kGame.c_str(), sha.c_str()) == 1;
}

inline std::string Error() { return snes_mod_runtime_last_error_c(); }

inline std::string HexOf(const std::vector<uint8_t> &bytes, size_t skip = 0) {
  uint8_t d[32];
  sha256_compute(bytes.data() + skip, bytes.size() - skip, d);
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace modtest
