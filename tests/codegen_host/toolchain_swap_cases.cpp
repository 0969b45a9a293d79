// The two renames that swap a new toolchain pack in, and the recovery the
// next start runs over what an interrupted swap left. This executable stands
// in for the C library's rename() so that one rename of the swap can fail
// on cue (tests run as root, so no permission makes it fail); every other
// rename goes through unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "codegen_host/codegen_fixture.h"
#include "launcher/toolchain.h"

namespace {

// A rename whose source path ends with this fails with EXDEV while set.
const char *g_fail_rename_from_suffix = nullptr;

bool ends_with(const char *s, const char *suffix) {
  const size_t n = strlen(s), k = strlen(suffix);
  return n >= k && memcmp(s + n - k, suffix, k) == 0;
}

}  // namespace

extern "C" int rename(const char *from, const char *to) {
  if (g_fail_rename_from_suffix && from && ends_with(from, g_fail_rename_from_suffix)) {
    errno = EXDEV;
    return -1;
  }
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

std::vector<ZipItem> pack_items(const std::string &version) {
  const std::string tool = "#!/bin/sh\nexit 0\n";
  return {{"bin/", "", 0755},
          {"bin/cmake", tool, 0755},
          {"python/bin/python3", tool, 0755},
          {"quenth-toolchain.json", "{\"name\":\"cmake-clang-v1\",\"version\":\"" + version + "\"}\n"}};
}

class ToolchainSwapTest : public CodegenTest {
 protected:
  void TearDown() override {
    g_fail_rename_from_suffix = nullptr;
    CodegenTest::TearDown();
  }
  int extract(const std::string &zip) {
    message_[0] = '\0';
    return extract_zip(zip.c_str(), path("cache/offline").c_str(), message_, sizeof message_);
  }
  char message_[512];
};

TEST_F(ToolchainSwapTest, NewPackThatCannotMoveInPutsTheOldOneBack) {
  ASSERT_TRUE(write_zip(path("old.zip"), pack_items("1.2")));
  ASSERT_TRUE(write_zip(path("new.zip"), pack_items("1.3")));
  ASSERT_EQ(extract(path("old.zip")), 1) << message_;
  const std::string old_marker = read_text(path("cache/offline/") + kToolchainInstallMarker);

  g_fail_rename_from_suffix = "/.offline.staging";
  EXPECT_EQ(extract(path("new.zip")), 0);
  g_fail_rename_from_suffix = nullptr;
  EXPECT_EQ(std::string(message_),
            "Failed to install the toolchain: cannot move the new pack in (" + std::string(strerror(EXDEV)) +
                "). The toolchain already installed is unchanged.");
  EXPECT_EQ(read_text(path("cache/offline/quenth-toolchain.json")), "{\"name\":\"cmake-clang-v1\",\"version\":\"1.2\"}\n");
  EXPECT_EQ(read_text(path("cache/offline/") + kToolchainInstallMarker), old_marker);
  EXPECT_FALSE(std::filesystem::exists(path("cache/.offline.old")));
  EXPECT_FALSE(std::filesystem::exists(path("cache/.offline.staging")));
}

// Killed between the swap's renames, the old pack waits aside. Recovery
// puts it back only when it was a finished install (it holds the marker);
// an unmarked folder there is an unpack that never finished, and goes.
TEST_F(ToolchainSwapTest, RecoveryRestoresOnlyAMarkedPackLeftAside) {
  const struct {
    const char *what;
    bool marked;
  } cases[] = {{"marked pack", true}, {"unmarked pack", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path("cache"));
    make_executable(path("cache/.offline.old/bin/cmake"), "#!/bin/sh\n");
    if (c.marked) write_text(path("cache/.offline.old/") + kToolchainInstallMarker, "x\n");

    testing::internal::CaptureStderr();
    recover_pack_folder(path("cache/offline").c_str());
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(std::filesystem::exists(path("cache/offline/bin/cmake")), c.marked);
    EXPECT_FALSE(std::filesystem::exists(path("cache/.offline.old")));
    EXPECT_EQ(err.find("interrupted toolchain install") != std::string::npos, c.marked) << err;
  }
}

}  // namespace
