// Shared helpers of the netplay tests: a fresh temporary directory per test
// and whole-file reads and writes.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_files.h"

class NetDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
    // real name only afterwards. A derived SetUp has to run this one before it uses dir_.
    std::string tmpl = testing::TempDir() + "vornak_net_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of the teardown.
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  std::string read(const std::string &name) const {
    std::vector<uint8_t> b = test_read_file(path(name));
    return std::string(b.begin(), b.end());
  }
  void write(const std::string &name, const std::string &text) const {
    FILE *f = fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  std::string dir_;
};
