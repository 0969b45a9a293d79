// Shared helpers of the host tests: temporary directories and whole files.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/scoped_env.h"
#include "support/scratch_dirs.h"

// A new directory under the temp folder, removed when the process ends with
// every test passed. When none can be made (a full disk) the process ends:
// a case going on with an empty name would write its files at the root.
inline std::string host_temp_dir() {
  std::string tmpl = testing::TempDir() + "vornak_host_XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    fprintf(stderr, "cannot make a scratch directory in %s: %s\n", testing::TempDir().c_str(), strerror(errno));
    exit(1);
  }
  remove_scratch_dir_at_exit(tmpl);
  return tmpl;
}

inline std::string host_read_file(const std::string &path) {
  std::string s;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

inline void host_write_file(const std::string &path, const std::string &data) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

inline std::string host_cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}
