// The SRAM writer's order of file operations: the temporary file holds every
// SRAM byte on disk (flushed and forced) before the rename publishes it, and
// the folder is forced after the rename. This executable stands in for the C
// library's fsync() and rename() to record each call (the path, and for
// fsync the file's size at that moment) and then does what they do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_sram.h"

namespace {

struct FileOp {
  std::string op;    // "fsync" or "rename"
  std::string path;  // absolute; for a rename its source
  std::string to;    // a rename's destination
  long long size;    // an fsync'd regular file's size, else -1
};
std::vector<FileOp> g_ops;
bool g_recording = false;

std::string absolute(const char *p) {
  std::error_code ec;
  return std::filesystem::weakly_canonical(p, ec).string();
}

std::string fd_path(int fd) {
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, (size_t)n) : std::string();
}

}  // namespace

extern "C" int fsync(int fd) {
  if (g_recording) {
    struct stat st;
    const long long size = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? (long long)st.st_size : -1;
    g_ops.push_back({"fsync", fd_path(fd), "", size});
  }
  return (int)syscall(SYS_fsync, fd);
}

extern "C" int rename(const char *from, const char *to) {
  if (g_recording) g_ops.push_back({"rename", absolute(from), absolute(to), -1});
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

// Index of the first recorded operation that matches, or -1.
int find_op(const std::string &op, const std::string &path) {
  for (size_t i = 0; i < g_ops.size(); i++)
    if (g_ops[i].op == op && g_ops[i].path == path) return (int)i;
  return -1;
}

int find_renamed_onto(const std::string &to) {
  for (size_t i = 0; i < g_ops.size(); i++)
    if (g_ops[i].op == "rename" && g_ops[i].to == to) return (int)i;
  return -1;
}

std::string describe_ops() {
  std::string s;
  for (const FileOp &o : g_ops)
    s += o.op + " " + o.path + (o.to.empty() ? "" : " -> " + o.to) + " size " + std::to_string(o.size) + "\n";
  return s;
}

TEST(SramDurability, TempIsOnDiskBeforeTheRenameAndTheFolderAfter) {
  char tmpl[] = "/tmp/vornak_sram_durable_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = std::filesystem::canonical(tmpl).string() + "/saves";
  RtlSetSaveRoot(root.c_str());
  std::vector<uint8_t> sram(2048, 0x5A);
  g_sram = sram.data();
  g_sram_size = (uint32_t)sram.size();

  // The first write has no save to keep; the second one keeps the first as
  // the backup. Both publish the same way.
  for (const char *what : {"first write", "write over a save"}) {
    SCOPED_TRACE(what);
    g_ops.clear();
    g_recording = true;
    const int ok = RtlTryWriteSram();
    g_recording = false;
    ASSERT_EQ(ok, 1);
    // The publishing rename is the one onto save.srm; whatever it moves
    // there is the temporary file.
    const std::string target = root + "/save.srm";
    const int renamed = find_renamed_onto(target);
    ASSERT_GE(renamed, 0) << describe_ops();
    const int synced = find_op("fsync", g_ops[(size_t)renamed].path);
    const int folder = find_op("fsync", root);
    ASSERT_GE(synced, 0) << describe_ops();
    EXPECT_LT(synced, renamed) << describe_ops();
    EXPECT_EQ(g_ops[(size_t)synced].size, (long long)sram.size()) << "not flushed before it was forced";
    EXPECT_GT(folder, renamed) << describe_ops();
  }
  g_sram = nullptr;
  g_sram_size = 0;
  RtlSetSaveRoot(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
}

}  // namespace
