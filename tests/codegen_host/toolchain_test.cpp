// The toolchain pack: installation by download against a loopback server
// (pinned digest), from a picked zip (unsafe entries refused), activation as
// a per-child environment, the update check and its version compare.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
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
  EXPECT_STREQ(message_, "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");
  EXPECT_EQ(extract_zip(path("gone.zip").c_str(), offline.c_str(), message_, sizeof message_), 0);
  EXPECT_EQ(std::string(message_), "Toolchain zip not found: " + path("gone.zip"));
}

TEST_F(ToolchainTest, PackSearchOrder) {
  auto make_pack = [&](const std::string &dir) { make_executable(dir + "/bin/cmake", "#!/bin/sh\n"); };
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
  // An explicit directory comes first, searched the same way.
  make_pack(path("mine/latest"));
  setenv("QUENTH_TOOLCHAIN_DIR", path("mine").c_str(), 1);
  ASSERT_TRUE(resolve_toolchain_root());
  EXPECT_STREQ(codegen::g_toolchain_root, path("mine/latest").c_str());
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
