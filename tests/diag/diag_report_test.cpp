// The post-mortem report and the crash handlers, seen from outside: the
// host fixture runner and a small faulting program run as children, and
// every report they leave is parsed with a JSON parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "host/host_report.h"
#include "hostmain/hostmain_child.h"

namespace fs = std::filesystem;
using hostmain::ChildResult;
using hostmain::ReadFile;
using hostmain::RunChild;
using json = nlohmann::ordered_json;

namespace {

// Runs the fixture runner and a small crashing program in fresh directories and checks the exit
// code, the stderr text, the JSON report and any preserved crash copies. The later cases call the
// reporting functions inside the test process and parse what they write to memory. Breadcrumbs,
// the fatal message and the media probe belong to the whole process there, so those cases count
// from a starting value or put the probe back.
const std::string kRom = std::string(VORNAK_ROM_DIR) + "/hostmain_pad.sfc";
// The dummy drivers remove the need for a display or sound device, but SDL still starts its audio
// thread, which the trap drill looks for.
const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

// Takes env by value, so the shared kHeadless list is left unchanged.
std::vector<std::string> With(std::vector<std::string> env, const std::vector<std::string> &more) {
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// Gives each case its own directory, so reports and crash copies of one run cannot be mistaken for
// those of another. In() builds the path of the copied program from the same file name.
fs::path DirWith(const std::string &name, const char *program) {
  fs::path d = hostmain::FreshDir("diag_" + name);
  fs::copy_file(program, d / fs::path(program).filename());
  return d;
}

std::string In(const fs::path &dir, const char *program) { return (dir / fs::path(program).filename()).string(); }

json ParseReport(const fs::path &p) {
  std::string text = ReadFile(p);
  // With exceptions off, malformed text yields a discarded value, which is reported here with the
  // start of the text.
  json j = json::parse(text, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << p << "\n" << text.substr(0, 2000);
  return j;
}

// The directory order is unspecified, so callers rely on the number of copies and open one only
// when it is the sole match.
std::vector<fs::path> CrashCopies(const fs::path &dir) {
  std::vector<fs::path> out;
  for (const auto &e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("crash_report_", 0) == 0) out.push_back(e.path());
  return out;
}

size_t CountLines(const std::string &text, const std::string &prefix) {
  size_t n = 0;
  // Counts a match only at the start of the text or right after a newline, so the prefix inside a
  // longer line is ignored.
  for (size_t at = 0; (at = text.find(prefix, at)) != std::string::npos; at += prefix.size())
    if (at == 0 || text[at - 1] == '\n') ++n;
  return n;
}

// A frame whose symbol was not found is named "?". One resolved frame is enough, and an empty
// stack fails.
bool HasNamedFrame(const json &thread) {
  for (const json &f : thread["frames"])
    if (f["name"] != "?") return true;
  return false;
}

bool NamesFrame(const json &thread, const std::string &name) {
  for (const json &f : thread["frames"])
    if (f["name"] == name) return true;
  return false;
}

TEST(PostMortem, NormalRunLeavesAReport) {
  fs::path d = DirWith("normal", HOSTMAIN_RUNNER);
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before the child starts.
  std::ofstream(d / "run.txt") << "wait 60\ndump s\nquit\n";
  ChildResult r = RunChild(d, {In(d, HOSTMAIN_RUNNER), "--script", (d / "run.txt").string(), kRom}, kHeadless);
  ASSERT_EQ(r.code, 0) << r.err;
  json j = ParseReport(d / "last_run_report.json");
  EXPECT_EQ(j["reason"], "atexit");
  EXPECT_TRUE(j["seh"].is_null());
  EXPECT_EQ(j["build"]["game"], "Hostmain Fixture");
  EXPECT_EQ(j["os"]["platform"], "linux");
  bool exe = false, sdl = false;
  for (const json &m : j["modules"]) {
    std::string path = m["path"];
    // The path is made canonical because a module path has symbolic links resolved, while the
    // temporary directory may contain some.
    exe |= path == fs::canonical(d / "hostmain_runner").string();
    sdl |= path.find("libSDL2") != std::string::npos;
    EXPECT_GT(m["size"].get<uint64_t>(), 0u) << path;
  }
  EXPECT_TRUE(exe && sdl) << j["modules"].dump(1);
  // Each breadcrumb is also echoed to stderr as a line of its own, so the two counts must agree.
  EXPECT_EQ(j["breadcrumbs"]["write_idx"].get<size_t>(), CountLines(r.err, "[host +"));
  const std::pair<const char *, size_t> probes[] = {
      {"GameMode_0100", 16}, {"DP_0080", 32}, {"DP_low_0000", 32}, {"sprite_type_009E", 12},
      {"sprite_status_14C8", 12}, {"player_state_1925", 32}, {"init_sig_7F8000", 4}};
  // Must stop the test on failure, since the loop below indexes probes by position. Comparing by
  // position works because ordered_json keeps the members in the order they were written.
  ASSERT_EQ(j["wram"].size(), 7u);
  size_t k = 0;
  for (auto it = j["wram"].begin(); it != j["wram"].end(); ++it, ++k) {
    EXPECT_EQ(it.key(), probes[k].first);
    EXPECT_EQ(it.value().size(), probes[k].second) << it.key();
  }
  std::string wram = ReadFile(d / "s.wram.bin");
  ASSERT_GE(wram.size(), 32u);
  // The script dumps WRAM just before it quits, so its first 32 bytes must match what the report
  // captured at exit.
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(j["wram"]["DP_low_0000"][i].get<int>(), (uint8_t)wram[i]) << i;
  EXPECT_EQ(j["recomp_stack"]["top"], 0);
  EXPECT_EQ(j["ppu_frames"]["disabled"], true);
  // At exit SDL has been shut down, so the main thread is what is left.
  ASSERT_GE(j["threads"].size(), 1u);
  for (const json &t : j["threads"]) EXPECT_TRUE(HasNamedFrame(t)) << t.dump();
  EXPECT_TRUE(CrashCopies(d).empty());
}

TEST(PostMortem, CrashDrillTrapsAndDies) {
  {
    fs::path d = DirWith("drill_trap", HOSTMAIN_RUNNER);
    ChildResult r = RunChild(d, {In(d, HOSTMAIN_RUNNER), kRom}, With(kHeadless, {"VORNAK_CRASH_TEST=trap"}));
    // 132 is 128 + 4, the number of SIGILL on Linux; the report gives the same fault as the
    // Windows code for an illegal instruction.
    EXPECT_EQ(r.code, 132) << r.err;
    EXPECT_NE(r.err.find("VORNAK_CRASH_TEST firing (mode=trap)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("*** SEH CRASH code=0xC000001D"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  CpuState: A="), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Recomp call stack (0 deep):"), std::string::npos) << r.err;
    json j = ParseReport(d / "last_run_report.json");
    EXPECT_EQ(j["reason"], "seh");
    EXPECT_EQ(j["seh"]["code"], 0xC000001Du);
    // Every thread is walked while the game runs, SDL's audio thread too.
    bool faulting = false, audio = false;
    for (const json &t : j["threads"]) {
      EXPECT_TRUE(HasNamedFrame(t)) << t.dump();
      faulting |= NamesFrame(t, "host_report_crash_test_tick");
      audio |= t["name"].get<std::string>().rfind("SDLAudio", 0) == 0;
    }
    EXPECT_GE(j["threads"].size(), 2u);
    EXPECT_TRUE(faulting && audio) << j["threads"].dump(1);
    auto copies = CrashCopies(d);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(copies[0]), ReadFile(d / "last_run_report.json"));
  }
  {
    fs::path d = DirWith("drill_die", HOSTMAIN_RUNNER);
    ChildResult r = RunChild(d, {In(d, HOSTMAIN_RUNNER), kRom}, With(kHeadless, {"VORNAK_CRASH_TEST=die"}));
    EXPECT_EQ(r.code, 1) << r.err;
    json j = ParseReport(d / "last_run_report.json");
    // This drill leaves through the ordinary exit path, so the reason is the same as for a normal
    // run. The recorded fatal message is what sets it apart, and a crash copy is still kept.
    EXPECT_EQ(j["reason"], "atexit");
    EXPECT_EQ(j["fatal"], "VORNAK_CRASH_TEST=die drill");
    EXPECT_TRUE(j["seh"].is_null());
    auto copies = CrashCopies(d);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(copies[0]), ReadFile(d / "last_run_report.json"));
    EXPECT_NE(r.err.find("[post_mortem] crash report preserved: ./crash_report_"), std::string::npos) << r.err;
  }
}

TEST(PostMortem, RealFaultsAreReported) {
  struct Case {
    const char *mode;
    int code;
    const char *reason;
    const char *access;  // page faults only
  } cases[] = {
      {"write", 128 + SIGSEGV, "seh", "write"},   {"read", 128 + SIGSEGV, "seh", "read"},
      {"execute", 128 + SIGSEGV, "seh", "execute"}, {"recurse", 128 + SIGSEGV, "seh", nullptr},
      {"abort", 128 + SIGABRT, "signal", nullptr},
  };
  // The recurse case uses up its stack, so its report can only be written if the handler runs on a
  // different one. It has no access kind to check because the child prints no page address for it.
  for (const Case &c : cases) {
    fs::path d = DirWith(std::string("fault_") + c.mode, DIAG_CRASH_CHILD);
    ChildResult r = RunChild(d, {In(d, DIAG_CRASH_CHILD), c.mode}, {});
    EXPECT_EQ(r.code, c.code) << c.mode << "\n" << r.err;
    json j = ParseReport(d / "last_run_report.json");
    EXPECT_EQ(j["reason"], c.reason) << c.mode;
    EXPECT_EQ(CrashCopies(d).size(), 1u) << c.mode;
    // abort() raises a signal without a faulting access, so the report has a signal reason and no
    // seh member.
    if (std::string(c.reason) == "signal") {
      EXPECT_TRUE(j["seh"].is_null()) << c.mode;
      EXPECT_NE(r.err.find("*** CRASH (signal 6) in recomp func: "), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(j["seh"]["code"], 0xC0000005u) << c.mode;
      EXPECT_NE(r.err.find("*** SEH CRASH code=0xC0000005"), std::string::npos) << r.err;
    }
    if (c.access) {
      unsigned long long page = 0;
      // The child prints and flushes the page address before it touches the page, so it arrives
      // even though the child then dies.
      ASSERT_EQ(sscanf(r.out.c_str(), "page %llx", &page), 1) << r.out;
      EXPECT_EQ(j["seh"]["access"], c.access) << c.mode;
      // 0x40 must equal kOffset in the crash child. For the execute case the fault address is the
      // jump target itself.
      EXPECT_EQ(j["seh"]["fault_addr"].get<unsigned long long>(), page + 0x40) << c.mode;
      EXPECT_NE(r.err.find(std::string("access violation: ") + c.access), std::string::npos) << r.err;
    }
  }
}

TEST(PostMortem, UnwritableReportLeavesNothingAndKeepsTheExitCode) {
  for (auto [mode, code] : {std::pair<const char *, int>{"exit", 0}, {"write", 128 + SIGSEGV}}) {
    fs::path d = DirWith(std::string("unwritable_") + mode, DIAG_CRASH_CHILD);
    // A directory under the report's name makes opening it for writing fail even for root, whom
    // permission bits would not stop.
    fs::create_directory(d / "last_run_report.json");
    ChildResult r = RunChild(d, {In(d, DIAG_CRASH_CHILD), mode}, {});
    EXPECT_EQ(r.code, code) << mode << "\n" << r.err;
    EXPECT_NE(r.err.find("[post_mortem] cannot write last_run_report.json: Is a directory"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_directory(d / "last_run_report.json"));
    EXPECT_TRUE(fs::is_empty(d / "last_run_report.json"));
    EXPECT_TRUE(CrashCopies(d).empty()) << mode;
  }
}

// The environment members alone, wrapped into an object.
json DumpHostMembers() {
  // text and len are only reliable once the stream is flushed or closed, so the string is built
  // after fclose. The buffer then belongs to this function and must be freed.
  char *text = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&text, &len);
  fputs("{\n", f);
  host_report_dump_json(f);
  // The dumped members end with a comma, so one more member is needed to make the object valid
  // JSON.
  fputs("  \"end\": 0\n}\n", f);
  fclose(f);
  std::string s(text, len);
  free(text);
  json j = json::parse(s, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << s.substr(0, 3000);
  return j;
}

TEST(HostReport, BreadcrumbRingAndEscaping) {
  // The ring is the process's own: count from where earlier cases left it.
  const int written_before = DumpHostMembers()["breadcrumbs"]["write_idx"].get<int>();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 199; ++i) host_report_breadcrumb("event %d", i);
  host_report_breadcrumb("quote \" back \\ newline \n tab \t bell \a");
  host_report_fatal("fatal \"x\"");
  testing::internal::GetCapturedStderr();
  json j = DumpHostMembers();
  // 199 numbered events, the quoted one and the fatal message, which leaves a breadcrumb too.
  EXPECT_EQ(j["breadcrumbs"]["write_idx"].get<int>() - written_before, 201);
  const json &ev = j["breadcrumbs"]["events"];
  ASSERT_EQ(ev.size(), 160u);
  // The ring keeps the last 160 of those 201 entries, so 41 are gone and event 41 is the oldest.
  // Older entries from other cases are pushed out as well.
  EXPECT_EQ(ev[0]["msg"], "event 41");
  EXPECT_EQ(ev[158]["msg"], "quote \" back \\ newline \n tab \t bell \a");
  EXPECT_EQ(ev[159]["msg"], "FATAL: fatal \"x\"");
  EXPECT_EQ(j["fatal"], "fatal \"x\"");
  EXPECT_EQ(j["build"]["pe_timestamp"], 0);
  EXPECT_EQ(j["os"]["arch"], 9);
  EXPECT_TRUE(j["modules"].size() >= 1);

  // The escape stops before the buffer's last 6 bytes, never mid-sequence.
  char buf[16];
  // 16 - 6 leaves room for 10 characters of output.
  host_report_json_escape(buf, sizeof(buf), "abcdefghijklmnop");
  EXPECT_STREQ(buf, "abcdefghij");
  host_report_json_escape(buf, sizeof(buf), "abcdefgh\x01");
  EXPECT_STREQ(buf, "abcdefgh");
  host_report_json_escape(buf, sizeof(buf), "a\x1f");
  EXPECT_STREQ(buf, "a\\u001f");
}

// The "sdl" member says what the program's media layer reports, and no
// versions or drivers where the program runs none (the headless ones).
TEST(HostReport, SdlMemberComesFromTheMediaProbe) {
  // A version packs as major * 1000000 + minor * 1000 + patch, so 2030005 reads as 2.30.5. The
  // table is static, so its address stays valid for as long as the host holds it.
  static const HostReportMediaProbe kProbe = {
      [] { return 2030005; }, [] { return 2026003; }, []() -> const char * { return "x\"11"; },
      []() -> const char * { return nullptr; }};
  host_report_set_media_probe(&kProbe);
  json sdl = DumpHostMembers()["sdl"];
  EXPECT_EQ(sdl["compiled"], "2.30.5");
  EXPECT_EQ(sdl["linked"], "2.26.3");
  EXPECT_EQ(sdl["video_driver"], "x\"11");
  EXPECT_EQ(sdl["audio_driver"], "(none)");

  // Also takes the test's probe out of the process again, so later cases do not see it.
  host_report_set_media_probe(nullptr);
  sdl = DumpHostMembers()["sdl"];
  EXPECT_EQ(sdl["compiled"], "0.0.0");
  EXPECT_EQ(sdl["linked"], "0.0.0");
  EXPECT_EQ(sdl["video_driver"], "(none)");
  EXPECT_EQ(sdl["audio_driver"], "(none)");
}

}  // namespace
