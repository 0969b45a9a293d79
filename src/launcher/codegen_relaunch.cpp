// The hand-over after the launcher answered "rebuild": the ROM path goes to
// rom.cfg, then the deferred rebuild script starts in a session of its own
// (its output in recomp_deferred_rebuild.log beside it), or the recorded
// executable starts again with --launcher, and this process ends at once.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "launcher/codegen_host_state.h"
#include "platform/posix_process.h"
#include "runtime/util.h"

using namespace codegen;

namespace {

constexpr size_t kRelaunchPathCapacity = 512;
const char *const kHelperLogName = "recomp_deferred_rebuild.log";

int (*g_relaunch_source)(char *, size_t);
const char *const *g_config_source;

// The host's --config file in absolute form (the new process starts from
// the project root); empty when the host had none.
std::string active_config_path() {
  const char *config = g_config_source ? *g_config_source : nullptr;
  if (!config || !*config) return std::string();
  char absolute[1024];
  return vornak_abspath(config, absolute, sizeof absolute) ? std::string(absolute) : std::string(config);
}

[[noreturn]] void exit_failed(const std::string &line) {
  fprintf(stderr, "vornak-codegen: %s\n", line.c_str());
  exit(1);
}

void remember_rom(const char *rom) {
  if (!rom || !*rom) return;
  const std::string line = std::string(rom) + "\n";
  if (!WriteFileAtomic("rom.cfg", line.data(), line.size(), false))
    fprintf(stderr, "vornak-codegen: could not write rom.cfg\n");
}

platform::SpawnOptions child_options() {
  platform::SpawnOptions o;
  o.env = g_toolchain_env.empty() ? nullptr : &g_toolchain_env;
  o.working_dir = g_project_root;
  return o;
}

bool start_helper(const std::string &script, int *err) {
  fprintf(stderr, "vornak-codegen: starting deferred rebuild helper\n");
  const std::string bash = platform::find_in_path("bash");
  if (bash.empty()) {
    *err = ENOENT;
    return false;
  }
  platform::SpawnOptions o = child_options();
  o.stdin_null = true;
  o.new_session = true;
  o.stdio_path = std::filesystem::path(script).parent_path() / kHelperLogName;
  o.merge_stderr = true;
  return platform::spawn_process_with(bash, {"bash", script, active_config_path()}, o, nullptr, err);
}

bool start_executable(const std::string &exe, int *err) {
  fprintf(stderr, "vornak-codegen: relaunching %s\n", exe.c_str());
  std::vector<std::string> args = {exe, "--launcher"};
  const std::string config = active_config_path();
  if (!config.empty()) {
    args.push_back("--config");
    args.push_back(config);
  }
  return platform::spawn_process_with(exe, args, child_options(), nullptr, err);
}

}  // namespace

void vornak_codegen_host_set_relaunch_source(int (*relaunch_exe)(char *, size_t)) { g_relaunch_source = relaunch_exe; }

void vornak_codegen_host_set_active_config(const char *const *config_file) { g_config_source = config_file; }

extern "C" void vornak_codegen_host_relaunch_or_exit(const char *rom) {
  char path[kRelaunchPathCapacity] = "";
  if (!g_relaunch_source || !g_relaunch_source(path, sizeof path) || !path[0])
    exit_failed("relaunch requested but no path");
  remember_rom(rom);
  int err = 0;
  const bool started = g_relaunch_is_helper ? start_helper(path, &err) : start_executable(path, &err);
  if (!started) exit_failed(std::string("could not start ") + path + ": " + strerror(err));
  fflush(nullptr);
  _exit(0);
}
