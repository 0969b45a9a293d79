// The toolchain pack: installation by download against a loopback server
// (pinned digest, the system's curl), from a picked zip (unsafe entries
// refused), what a cut-short or out-of-space install leaves, activation as a
// per-child environment, the update check and its version compare.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codegen_host/codegen_fixture.h"
#include "codegen_host/loopback_http.h"
#include "launcher/launcher_hashes.h"
#include "launcher/toolchain.h"
#include "support/test_files.h"

namespace {

std::string sha256_hex(const std::string &bytes) {
  uint8_t d[32];
  lanthorn_sha256_compute(bytes.data(), bytes.size(), d);
  char hex[65];
  for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

std::string file_bytes(const std::string &path) {
  std::vector<uint8_t> v = test_read_file(path);
  return std::string(v.begin(), v.end());
}

std::vector<std::string> progress_texts;
void record_progress(LauncherPrepJob *, float, const char *text) { progress_texts.push_back(text ? text : ""); }

// A pack whose python records the environment it was started with.
std::vector<ZipItem> pack_items() {
  const std::string tool = "#!/bin/sh\nexit 0\n";
  return {{"bin/", "", 0755},
          {"bin/cmake", tool, 0755},
          {"bin/clang", tool, 0755},
          {"bin/clang++", tool, 0755},
          {"python/bin/python3", "#!/bin/sh\nenv > \"$1\"\n", 0755},
          {"env.sh", "export PACK_ENV_SOURCED=1\n"},
          {"quenth-toolchain.json", "{\"name\":\"cmake-clang-v1\",\"version\":\"1.2\"}\n"}};
}

std::string env_line(const std::string &env, const std::string &name) {
  const std::string key = "\n" + name + "=";
  const std::string text = "\n" + env;
  const size_t at = text.find(key);
  if (at == std::string::npos) return "(unset)";
  const size_t start = at + key.size();
  return text.substr(start, text.find('\n', start) - start);
}

class ToolchainTest : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    progress_texts.clear();
    ASSERT_TRUE(write_zip(path("pack.zip"), pack_items()));
    pack_ = file_bytes(path("pack.zip"));
  }
  int ensure(int mode, const char *zip = nullptr) {
    message_[0] = '\0';
    return host_ensure_toolchain_with_progress(mode, zip, message_, sizeof message_, record_progress, nullptr);
  }
  // Installing from a picked zip happens only when no tools resolve: this
  // machine's own cmake and compilers are hidden meanwhile.
  int ensure_from_zip(const std::string &zip) {
    const std::string saved = getenv("PATH");
    setenv("PATH", path("nothing-on-path").c_str(), 1);
    const int ok = ensure(0, zip.c_str());
    setenv("PATH", saved.c_str(), 1);
    return ok;
  }
  std::string pack_;
  char message_[256];
};

extern "C" char **environ;

// The case runs again in a child under `unshare -rm`, a user and mount
// namespace in which this user may mount a file system.
enum class ChildRun { Passed, Failed, Unavailable };
constexpr char kUnshareChild[] = "VORNAK_TEST_IN_UNSHARE";

ChildRun run_again_under_unshare() {
  const std::string unshare = system_tool_path("unshare"), true_tool = system_tool_path("true");
  unsigned code = 1;
  if (unshare.empty() || true_tool.empty() || !run_cmdline_wait_in({}, {unshare, "-rm", true_tool}, &code) ||
      code != 0)
    return ChildRun::Unavailable;
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return ChildRun::Unavailable;
  exe[n] = '\0';
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) env.push_back(*e);
  env.push_back(std::string(kUnshareChild) + "=1");
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  if (!run_cmdline_wait_in(env, {unshare, "-rm", exe, filter}, &code)) return ChildRun::Failed;
  return code == 0 ? ChildRun::Passed : ChildRun::Failed;
}

// The cache on a 256 KiB tmpfs, so an unpack runs out of space.
class ToolchainFullDiskTest : public ToolchainTest {
 protected:
  void TearDown() override {
    if (mounted_) umount2(path("cache").c_str(), MNT_DETACH);
    ToolchainTest::TearDown();
  }
  bool mount_small_cache() {
    std::filesystem::create_directories(path("cache"));
    mounted_ = mount("tmpfs", path("cache").c_str(), "tmpfs", 0, "size=256k") == 0;
    return mounted_;
  }
  bool mounted_ = false;
};

TEST_F(ToolchainTest, PinnedDownloadInstallsAndActivatesPerChild) {
  LoopbackHttp server({{"/pack.zip", pack_}});
  setenv("VORNAK_TOOLCHAIN_DOWNLOAD_URL", server.url("/pack.zip").c_str(), 1);
  setenv("VORNAK_TOOLCHAIN_SHA256", sha256_hex(pack_).c_str(), 1);
  ASSERT_TRUE(toolchain_download_offered());
  const std::string our_path = getenv("PATH");

  ASSERT_EQ(ensure(2), 1) << message_;
  const std::string root = path("cache/latest");
  EXPECT_STREQ(codegen::g_toolchain_root, root.c_str());
  EXPECT_STREQ(codegen::g_cmake, (root + "/bin/cmake").c_str());
  EXPECT_STREQ(codegen::g_python, (root + "/python/bin/python3").c_str());
  EXPECT_FALSE(std::filesystem::exists(path("cache/dl/cmake-clang-v1-linux-x64.zip")));
  EXPECT_EQ(progress_texts.front(), "Downloading toolchain update…");
  EXPECT_EQ(progress_texts.back(), "Toolchain ready");

  unsigned code = 99;
  ASSERT_EQ(run_cmdline_wait({codegen::g_python, path("seen.env")}, &code), 1);
  EXPECT_EQ(code, 0u);
  const std::string seen = read_text(path("seen.env"));
  EXPECT_EQ(env_line(seen, "PATH"),
            root + "/python:" + root + "/python/bin:" + root + "/bin:" + our_path);
  EXPECT_EQ(env_line(seen, "CC"), root + "/bin/clang");
  EXPECT_EQ(env_line(seen, "CXX"), root + "/bin/clang++");
  EXPECT_EQ(env_line(seen, "PYTHONNOUSERSITE"), "1");
  EXPECT_EQ(env_line(seen, "QUENTH_TOOLCHAIN_DIR"), root);
  // The launcher's own environment is untouched.
  EXPECT_EQ(std::string(getenv("PATH")), our_path);
  EXPECT_EQ(getenv("PYTHONNOUSERSITE"), nullptr);
  EXPECT_EQ(getenv("QUENTH_TOOLCHAIN_DIR"), nullptr);

  // Resolving again does not put the pack on PATH twice.
  char why[256];
  ASSERT_TRUE(resolve_tools(why, sizeof why));
  ASSERT_EQ(run_cmdline_wait({codegen::g_python, path("again.env")}, &code), 1);
  EXPECT_EQ(env_line(read_text(path("again.env")), "PATH"), env_line(seen, "PATH"));
}

TEST_F(ToolchainTest, DownloadFailuresInstallNothing) {
  LoopbackHttp server({{"/pack.zip", pack_}});
  // No pinned digest: nothing is fetched, only a picked zip is offered.
  setenv("VORNAK_TOOLCHAIN_DOWNLOAD_URL", server.url("/pack.zip").c_str(), 1);
  EXPECT_FALSE(toolchain_download_offered());
  EXPECT_EQ(ensure(2), 0);
  EXPECT_NE(std::string(message_).find("pick a cmake-clang-v1 zip"), std::string::npos) << message_;
  EXPECT_EQ(server.requests(), 0);

  // A zip that does not match the pinned digest is deleted unopened.
  setenv("VORNAK_TOOLCHAIN_SHA256", std::string(64, 'a').c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ensure(2), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string(message_).find("does not match its pinned SHA-256"), std::string::npos) << message_;
  EXPECT_NE(err.find("does not match its pinned SHA-256"), std::string::npos);
  EXPECT_EQ(server.requests(), 1);
  EXPECT_FALSE(std::filesystem::exists(path("cache/latest")));
  EXPECT_FALSE(std::filesystem::exists(path("cache/dl/cmake-clang-v1-linux-x64.zip")));

  // A missing file on the server: curl's own exit code.
  setenv("VORNAK_TOOLCHAIN_DOWNLOAD_URL", server.url("/missing.zip").c_str(), 1);
  setenv("VORNAK_TOOLCHAIN_SHA256", sha256_hex(pack_).c_str(), 1);
  EXPECT_EQ(ensure(2), 0);
  EXPECT_NE(std::string(message_).find("curl exit 22"), std::string::npos) << message_;
  EXPECT_FALSE(std::filesystem::exists(path("cache/latest")));
}

TEST_F(ToolchainTest, PickedZipWithUnsafeEntriesWritesNothing) {
  // A working pack installed from a picked zip first.
  ASSERT_EQ(ensure_from_zip(path("pack.zip")), 1) << message_;
  EXPECT_STREQ(codegen::g_toolchain_root, path("cache/offline").c_str());
  EXPECT_EQ(progress_texts.front(), "Installing toolchain from zip…");

  const std::string outside = path("outside.txt"), offline = path("cache/offline");
  const std::vector<ZipItem> bad[] = {
      {{"../outside.txt", "escaped"}},
      {{"bin/../../outside.txt", "escaped"}},
      {{outside, "absolute"}},
      {{"bin/link", "../../../outside.txt", S_IFLNK | 0777}},
  };
  for (const auto &extra : bad) {
    std::vector<ZipItem> items = pack_items();
    items.insert(items.end(), extra.begin(), extra.end());
    ASSERT_TRUE(write_zip(path("bad.zip"), items)) << extra[0].name;
    EXPECT_EQ(extract_zip(path("bad.zip").c_str(), offline.c_str(), message_, sizeof message_), 0) << extra[0].name;
    EXPECT_NE(std::string(message_).find("unsafe entry"), std::string::npos) << message_;
    EXPECT_FALSE(std::filesystem::exists(outside)) << extra[0].name;
    EXPECT_FALSE(std::filesystem::is_symlink(path("cache/offline/bin/link")));
    // The pack installed before is left as it was.
    EXPECT_TRUE(std::filesystem::exists(path("cache/offline/bin/cmake"))) << extra[0].name;
  }

  // Only base/latest and base/offline are ever replaced.
  std::filesystem::create_directories(path("keep"));
  write_text(path("keep/precious"), "x");
  EXPECT_EQ(extract_zip(path("pack.zip").c_str(), path("keep").c_str(), message_, sizeof message_), 0);
  EXPECT_TRUE(std::filesystem::exists(path("keep/precious")));

  // A zip without bin/cmake is no pack; a missing zip is named.
  ASSERT_TRUE(write_zip(path("nopack.zip"), {{"readme.txt", "hello"}}));
  EXPECT_EQ(extract_zip(path("nopack.zip").c_str(), offline.c_str(), message_, sizeof message_), 0);
  EXPECT_STREQ(message_,
               "The zip did not contain a cmake-clang-v1 pack (no bin/cmake). The toolchain already installed is "
               "unchanged.");
  EXPECT_TRUE(std::filesystem::exists(path("cache/offline/bin/cmake")));
  EXPECT_EQ(extract_zip(path("gone.zip").c_str(), offline.c_str(), message_, sizeof message_), 0);
  EXPECT_EQ(std::string(message_), "Toolchain zip not found: " + path("gone.zip"));
}

TEST_F(ToolchainTest, PackSearchOrder) {
  // In a cache a pack counts once the installer's marker is there.
  auto make_pack = [&](const std::string &dir) {
    make_executable(dir + "/bin/cmake", "#!/bin/sh\n");
    write_text(dir + "/" + kToolchainInstallMarker, std::string(64, 'a') + "\n");
  };
  char root[1100];
  // A cache holding only a hidden folder with a pack: not taken.
  make_pack(path("cache/.tmp"));
  EXPECT_FALSE(resolve_toolchain_root());
  // Any other subfolder is.
  make_pack(path("cache/v7"));
  ASSERT_TRUE(resolve_toolchain_root());
  EXPECT_STREQ(codegen::g_toolchain_root, path("cache/v7").c_str());
  // latest before offline before the other subfolders.
  make_pack(path("cache/offline"));
  ASSERT_EQ(resolve_pack_under(path("cache").c_str(), root, sizeof root), 1);
  EXPECT_STREQ(root, path("cache/offline").c_str());
  make_pack(path("cache/latest"));
  ASSERT_EQ(resolve_pack_under(path("cache").c_str(), root, sizeof root), 1);
  EXPECT_STREQ(root, path("cache/latest").c_str());
  // An explicit directory comes first, searched the same way; a folder the
  // player names needs no marker.
  make_executable(path("mine/latest/bin/cmake"), "#!/bin/sh\n");
  setenv("QUENTH_TOOLCHAIN_DIR", path("mine").c_str(), 1);
  ASSERT_TRUE(resolve_toolchain_root());
  EXPECT_STREQ(codegen::g_toolchain_root, path("mine/latest").c_str());
}

// What a cut-short install leaves in the cache never counts as a pack: an
// unpack holding bin/cmake but no marker, a hidden staging folder. A
// finished pack left aside between the two renames of a swap is put back
// by the next install job.
TEST_F(ToolchainTest, CutShortInstallsNeverCountAsPacks) {
  make_executable(path("cache/latest/bin/cmake"), "#!/bin/sh\n");
  EXPECT_FALSE(resolve_toolchain_root());

  // A finished install records the zip's digest, and is taken over the
  // unfinished latest.
  ASSERT_EQ(ensure_from_zip(path("pack.zip")), 1) << message_;
  EXPECT_STREQ(codegen::g_toolchain_root, path("cache/offline").c_str());
  EXPECT_EQ(read_text(path("cache/offline/") + kToolchainInstallMarker), sha256_hex(pack_) + "\n");
  EXPECT_FALSE(std::filesystem::exists(path("cache/.offline.staging")));
  EXPECT_FALSE(std::filesystem::exists(path("cache/.offline.old")));

  // Killed between the swap's renames: the old pack aside, the new one
  // still staged.
  std::filesystem::rename(path("cache/offline"), path("cache/.offline.old"));
  make_executable(path("cache/.offline.staging/bin/cmake"), "#!/bin/sh\n");
  write_text(path("cache/.offline.staging/") + kToolchainInstallMarker, "x\n");
  EXPECT_FALSE(resolve_toolchain_root());
  testing::internal::CaptureStderr();
  EXPECT_EQ(ensure(0), 1) << message_;
  EXPECT_NE(testing::internal::GetCapturedStderr().find("interrupted toolchain install"), std::string::npos);
  EXPECT_STREQ(codegen::g_toolchain_root, path("cache/offline").c_str());
  EXPECT_FALSE(std::filesystem::exists(path("cache/.offline.staging")));
  EXPECT_FALSE(std::filesystem::exists(path("cache/.offline.old")));
}

// A toolchain unpack that runs out of space leaves the pack already
// installed whole and in use, and the message says why in one line.
TEST_F(ToolchainFullDiskTest, UnpackOntoAFullDiskKeepsTheWorkingPack) {
  if (!mount_small_cache()) {
    if (getenv(kUnshareChild)) FAIL() << "no tmpfs even under unshare -rm: " << strerror(errno);
    const ChildRun run = run_again_under_unshare();
    if (run == ChildRun::Unavailable)
      GTEST_SKIP() << "cannot mount a small tmpfs here: mount is refused and unshare -rm is not allowed";
    EXPECT_EQ(run, ChildRun::Passed) << "the case failed in its unshare -rm child (its output is above)";
    return;
  }
  ASSERT_EQ(ensure_from_zip(path("pack.zip")), 1) << message_;

  // A newer pack holding a file larger than the whole cache file system.
  std::mt19937 random(7);
  std::string big(512 * 1024, '\0');
  for (char &c : big) c = char(random());
  std::vector<ZipItem> items = pack_items();
  items.back().data = "{\"name\":\"cmake-clang-v1\",\"version\":\"2.0\"}\n";
  items.push_back({"bin/big", big});
  ASSERT_TRUE(write_zip(path("big.zip"), items));
  // An update from a picked zip installs even over a working pack.
  EXPECT_EQ(ensure(2, path("big.zip").c_str()), 0);
  EXPECT_STREQ(message_,
               "Failed to extract the toolchain zip: cannot write bin/big (No space left on device). The toolchain "
               "already installed is unchanged.");
  EXPECT_FALSE(std::filesystem::exists(path("cache/.offline.staging")));

  char why[256];
  ASSERT_TRUE(resolve_tools(why, sizeof why)) << why;
  EXPECT_STREQ(codegen::g_toolchain_root, path("cache/offline").c_str());
  EXPECT_NE(read_text(path("cache/offline/quenth-toolchain.json")).find("\"1.2\""), std::string::npos);
  EXPECT_EQ(read_text(path("cache/offline/") + kToolchainInstallMarker), sha256_hex(pack_) + "\n");
  unsigned code = 99;
  ASSERT_EQ(run_cmdline_wait({codegen::g_cmake}, &code), 1);
  EXPECT_EQ(code, 0u);
}

// The download and the update query run the system's curl by its absolute
// path: a curl inside the installed pack, or first on the PATH, never runs.
TEST_F(ToolchainTest, DownloadsRunTheSystemCurl) {
  const std::string fake = "#!/bin/sh\necho ran >> " + path("fake-curl-ran") + "\nexit 0\n";
  std::vector<ZipItem> items = pack_items();
  items.push_back({"bin/curl", fake, 0755});
  ASSERT_TRUE(write_zip(path("curl-pack.zip"), items));
  ASSERT_EQ(ensure_from_zip(path("curl-pack.zip")), 1) << message_;
  make_executable(path("fake-path/curl"), fake);
  const std::string saved = getenv("PATH");
  setenv("PATH", (path("fake-path") + ":" + saved).c_str(), 1);

  LoopbackHttp server({{"/pack.zip", pack_}, {"/latest", "{\"tag_name\":\"v1.10\"}"}});
  setenv("VORNAK_TOOLCHAIN_DOWNLOAD_URL", server.url("/pack.zip").c_str(), 1);
  setenv("VORNAK_TOOLCHAIN_SHA256", sha256_hex(pack_).c_str(), 1);
  setenv("VORNAK_TOOLCHAIN_RELEASE_QUERY_URL", server.url("/latest").c_str(), 1);
  char installed[64], latest[64];
  EXPECT_EQ(host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 1);
  EXPECT_EQ(ensure(2), 1) << message_;
  setenv("PATH", saved.c_str(), 1);

  EXPECT_EQ(server.requests(), 2);
  EXPECT_FALSE(std::filesystem::exists(path("fake-curl-ran")));
  EXPECT_STREQ(codegen::g_toolchain_root, path("cache/latest").c_str());
  const std::string curl = system_tool_path("curl");
  EXPECT_EQ(curl.rfind("/usr/", 0) == 0 || curl.rfind("/bin/", 0) == 0, true) << curl;
}

TEST_F(ToolchainTest, UpdateCheckAgainstThePublishedTag) {
  ASSERT_EQ(ensure_from_zip(path("pack.zip")), 1) << message_;
  LoopbackHttp server(std::map<std::string, std::string>{{"/latest", "{\"url\":\"x\",\"tag_name\":\"v1.10\"}"}});
  setenv("VORNAK_TOOLCHAIN_RELEASE_QUERY_URL", server.url("/latest").c_str(), 1);
  char installed[64], latest[64];
  // Without a pinned download no update is offered, and nothing is asked.
  EXPECT_EQ(host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 0);
  EXPECT_STREQ(installed, "1.2");
  EXPECT_EQ(server.requests(), 0);
  setenv("VORNAK_TOOLCHAIN_DOWNLOAD_URL", server.url("/pack.zip").c_str(), 1);
  setenv("VORNAK_TOOLCHAIN_SHA256", sha256_hex(pack_).c_str(), 1);
  EXPECT_EQ(host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 1);
  EXPECT_STREQ(installed, "1.2");
  EXPECT_STREQ(latest, "v1.10");
  EXPECT_FALSE(std::filesystem::exists(path("cache/dl/latest.json")));

  setenv("VORNAK_TOOLCHAIN_RELEASE_QUERY_URL", server.url("/nothing").c_str(), 1);
  EXPECT_EQ(host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 0);
  EXPECT_STREQ(installed, "1.2");
  EXPECT_STREQ(latest, "");
}

TEST(ToolchainVersion, CompareTable) {
  const struct {
    const char *installed, *latest;
    int newer;
  } rows[] = {
      {"1.2", "v1.10", 1}, {"v1.10", "1.2", 0}, {"1.2.1", "1.2", 0}, {"1.2", "1.2.0", 1}, {"1.2", "1.2", 0},
      {"", "", 0},         {"v", "V", 0},       {"", "1", 1},        {"1.x", "1.y", 0},   {"1-rc", "1-rd", 0},
      {"99999999999999999999999", "1", 0},
  };
  for (const auto &r : rows)
    EXPECT_EQ(toolchain_version_newer(r.installed, r.latest), r.newer) << r.installed << " vs " << r.latest;
}

TEST(ToolchainJson, StringMembers) {
  const struct {
    const char *text, *name;
    int found;
    const char *value;
  } rows[] = {
      {"{\"event\":\"phase\",\"phase\":\"translate\"}", "phase", 1, "translate"},
      {"{\"event\": \"phase\"}", "event", 0, ""},
      {"{\"message\":\"\"}", "message", 0, ""},
      {"{\"m\":\"a\\\"b\\\\c\\n\\u0041\\u00e9\\u12\"}", "m", 1, "a\"b\\c\nA??"},
      {"{\"m\":\"open", "m", 1, "open"},
      {"{}", "m", 0, ""},
  };
  for (const auto &r : rows) {
    char out[64];
    EXPECT_EQ(json_get_string(r.text, r.name, out, sizeof out), r.found) << r.text;
    EXPECT_STREQ(out, r.value) << r.text;
  }
  char small[4];
  EXPECT_EQ(json_get_string("{\"m\":\"abcdef\"}", "m", small, sizeof small), 1);
  EXPECT_STREQ(small, "abc");
}

}  // namespace
