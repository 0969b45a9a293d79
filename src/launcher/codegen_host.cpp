// Attaching the code-generation host to the launcher: the project
// description (defaults filled in), the module state the jobs read, and the
// texts, flags and jobs put on LauncherHostConfig. Apply runs on the main
// thread each time the launcher opens before the game; a missing project tree
// or generator script leaves the host record untouched.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/host_paths.h"
#include "launcher/codegen_host_state.h"
#include "launcher/deferred_rebuild.h"
#include "launcher/toolchain.h"

namespace codegen {

// Borrowed, not copied: discovery and the jobs keep reading texts through this pointer after apply
// returns, so the record behind it must stay alive. Both clear_state and
// vornak_codegen_host_sources_missing set it.
const CodegenHostConfig *g_cfg;
bool g_ready, g_relaunch_is_helper;
char g_display[128];
char g_cfg_dir[256], g_out_dir[256], g_funcs_h[256], g_cmake_target[256];
bool g_has_funcs_h, g_cfg_roots;
char g_exe_dir[1100];
char g_project_root[1024];
char g_cli_path[1100];
char g_build_dir[1100], g_exe_path[1100], g_helper_path[1100];
char g_toolchain_root[1100], g_cmake[512], g_python[512];
std::vector<std::string> g_toolchain_env;

// Null and "" both give the fallback, so an intentionally empty text cannot pass through here;
// take_names tests funcs_h itself for that reason. The result is one of the two arguments, never a
// copy.
const char *cfg_text(const char *value, const char *fallback) { return value && *value ? value : fallback; }

}  // namespace codegen

using namespace codegen;

namespace {

constexpr size_t kPathCapacity = 1100;

// Read once per apply, in offer_generation, so registration has to come before apply. clear_state
// leaves it alone, and it therefore serves every later apply too.
LauncherJobFn g_prepare_job_hook;

const char *const kRebuildTooltip =
    "Regenerates sources with the local vornak SDK, then quits and rebuilds via a helper so the running "
    "executable is not replaced while it runs. You must legally own this ROM.";
const char *const kGenerateOnlyTooltip =
    "Regenerates sources with the local vornak SDK. CMake/build dir not found — rebuild manually with cmake "
    "--build, then relaunch.";

// The bound comes from the array type, so it cannot disagree with the buffer. Longer text is cut
// to N - 1 characters, which is why the build directory and the running executable's path have
// their length checked before they are copied.
template <size_t N>
void copy_text(char (&out)[N], const char *text) {
  snprintf(out, N, "%s", text ? text : "");
}

// Step 1: every path of an earlier apply goes.
void clear_state(const CodegenHostConfig *cfg) {
  // apply can return early, when no root or script is found; emptying everything first keeps the
  // paths of an earlier project from being used after such a return.
  g_project_root[0] = g_cli_path[0] = g_python[0] = g_cmake[0] = '\0';
  g_build_dir[0] = g_exe_path[0] = g_helper_path[0] = g_toolchain_root[0] = '\0';
  g_toolchain_env.clear();
  g_cfg = cfg;
  g_ready = false;
  g_relaunch_is_helper = false;
}

// Steps 2 and 3: names, generator options and the executable's directory.
void take_names(const CodegenHostConfig *cfg) {
  copy_text(g_display, cfg_text(cfg->display_name, "Game"));
  copy_text(g_cfg_dir, cfg_text(cfg->cfg_dir, "recomp"));
  copy_text(g_out_dir, cfg_text(cfg->out_dir, "src/gen"));
  // Null and empty differ here: null selects the default header and sets the flag, while "" clears
  // the flag so that the generator gets no header option.
  if (!cfg->funcs_h) {
    copy_text(g_funcs_h, "recomp/funcs.h");
    g_has_funcs_h = true;
  } else {
    copy_text(g_funcs_h, cfg->funcs_h);
    g_has_funcs_h = cfg->funcs_h[0] != '\0';
  }
  copy_text(g_cmake_target, cfg->cmake_target);
  g_cfg_roots = cfg->cfg_roots != 0;
  // An empty directory makes discover_project_root skip the walk up from the executable and rely
  // on the variable and the working directory.
  if (!vornak_exe_dir_path(".", g_exe_dir, sizeof g_exe_dir)) g_exe_dir[0] = '\0';
}

// Step 7: what every project tree offers.
void offer_generation(LauncherHostConfig *host) {
  host->codegen_offered = 1;
  host->toolchain_update_check = host_toolchain_update_available;
  host->prepare_job = g_prepare_job_hook;
  host->toolchain_ready = host_toolchain_is_ready;
  host->ensure_toolchain = host_ensure_toolchain_with_progress;
  host->toolchain_download_missing = toolchain_download_offered() ? 0 : 1;
  host->toolchain_pack_found = host_toolchain_pack_found;
  host->toolchain_dir_text = host_toolchain_dir_text;
  // Provisional: offer_rebuild_or_generate_only runs next and replaces this text when no rebuild
  // can follow.
  host->prepare_done_text = "Sources ready — building…";
  host->toolchain_step_offered = 1;
  host->prepare_busy_text = "Generating sources…";
  host->generate_step_label = "Generate C sources & rebuild";
  host->generate_offered = 1;
}

// The executable the build produces: the running one when it lies inside the
// build directory, else the target's name joined to the build directory.
bool form_exe_path(const CodegenHostConfig *cfg) {
  char running[1024];
  if (vornak_exe_path(running, sizeof running)) {
    std::error_code ec;
    // weakly_canonical resolves links and accepts a tail that does not exist yet, so a build
    // directory not created so far can still be compared. With the error code passed in, a file
    // system error leads to the fallback below instead of an exception.
    const std::filesystem::path build = std::filesystem::weakly_canonical(g_build_dir, ec);
    const std::filesystem::path exe = ec ? std::filesystem::path() : std::filesystem::weakly_canonical(running, ec);
    if (!ec && !build.empty()) {
      const std::string b = build.string(), e = exe.string();
      // With b = "/p/build" (8 characters), "/p/build/game" matches the prefix and has '/' at
      // index 8, so it lies inside. "/p/build2/game" shares the prefix but has '2' there and is
      // rejected.
      if (e.size() > b.size() + 1 && e.compare(0, b.size(), b) == 0 && e[b.size()] == '/' &&
          strlen(running) + 1 <= sizeof g_exe_path) {
        // The canonical forms serve only the comparison; the path is stored as the system reported
        // it.
        copy_text(g_exe_path, running);
        return true;
      }
    }
  }
  // Only the text is formed; the executable need not exist yet. False means that the joined path
  // does not fit.
  return codegen_join(g_exe_path, sizeof g_exe_path, g_build_dir, cfg->exe_name);
}

// Steps 8 and 9: generate and rebuild when a build directory and executable
// path can be formed, else generate only.
void offer_rebuild_or_generate_only(LauncherHostConfig *host, const CodegenHostConfig *cfg) {
  const char *env = getenv(cfg_text(cfg->build_dir_env, "VORNAK_BUILD_DIR"));
  bool formed = false;
  if (env && *env) {
    // A non-empty variable replaces the configured directory entirely. If it is too long the
    // rebuild is not offered; there is no return to the default below the root.
    formed = strlen(env) + 1 <= sizeof g_build_dir;
    if (formed) copy_text(g_build_dir, env);
  } else {
    formed = codegen_join(g_build_dir, sizeof g_build_dir, g_project_root, cfg_text(cfg->build_dir, "build"));
  }
  if (formed) formed = form_exe_path(cfg);
  if (!formed) {
    // Both go together, since either step may have failed after the other was filled.
    // host_rebuild_game refuses to run on an empty g_build_dir, and the generator then writes no
    // rebuild log.
    g_build_dir[0] = g_exe_path[0] = '\0';
    host->generate_label = "Generate sources…";
    host->generate_tooltip = cfg->generate_only_tooltip ? cfg->generate_only_tooltip : kGenerateOnlyTooltip;
    host->prepare_done_text = "Sources generated. Rebuild manually, then relaunch.";
    return;
  }
  host->generate_label = "Generate & rebuild…";
  host->generate_tooltip = cfg->rebuild_tooltip ? cfg->rebuild_tooltip : kRebuildTooltip;
  host->rebuild_job = host_rebuild_game;
  host->rebuild_done_text = kRebuildDoneText;
  host->rebuild_busy_text = "Scheduling rebuild…";
  host->rebuild_after_prepare = 1;
  host->relaunch_after_rebuild = 1;
}

// A path that cannot be formed counts as a missing source, just like a file that is not there.
bool dispatch_source_present(const CodegenHostConfig *cfg) {
  char path[kPathCapacity];
  return codegen_join(path, sizeof path, g_project_root, cfg_text(cfg->dispatch_source, "src/gen/dispatch_v2.cpp")) &&
         codegen_is_file(path);
}

// Step 10: missing sources force the wizard (and generation); otherwise the
// force-setup variable may.
void decide_forced_setup(LauncherHostConfig *host, const CodegenHostConfig *cfg) {
  const char *force = getenv(cfg_text(cfg->force_setup_env, "VORNAK_FORCE_SETUP"));
  // Only the first character counts: "1" and "yes" force the setup, while "0", "01" and an empty
  // value do not.
  bool forced = force && force[0] && force[0] != '0';
  // This can only raise the flag, so a force variable of "0" does not suppress the wizard while
  // the sources are missing.
  if (cfg->cmake_target && cfg->exe_name && !dispatch_source_present(cfg)) forced = true;
  if (forced) {
    host->force_setup = 1;
    host->setup_requires_generate = 1;
  }
}

bool complete(const CodegenHostConfig *cfg) { return cfg && cfg->cmake_target && cfg->exe_name; }

// Both early returns come before the first write to host, which is what keeps the record untouched
// without a usable project. The offers come after tool lookup, and generation before rebuild
// because the latter overrides one of its texts.
void apply(LauncherHostConfig *host, const CodegenHostConfig *cfg) {
  clear_state(cfg);
  take_names(cfg);
  if (!discover_project_root()) return;
  fprintf(stderr, "vornak-codegen: project root %s\n", g_project_root);
  if (!codegen_join(g_cli_path, sizeof g_cli_path, g_project_root,
                    cfg_text(cfg->cli_path, "vornak/vornak_cli.py")) ||
      !codegen_is_file(g_cli_path)) {
    g_cli_path[0] = '\0';
    return;
  }
  char message[256];
  // The result is deliberately not a condition: generation is offered even without tools, and the
  // generate and rebuild jobs each call resolve_tools again and report its failure themselves.
  resolve_tools(message, sizeof message);
  g_ready = true;
  offer_generation(host);
  offer_rebuild_or_generate_only(host, cfg);
  decide_forced_setup(host, cfg);
}

}  // namespace

void vornak_codegen_host_set_prepare_job(LauncherJobFn prepare_job) { g_prepare_job_hook = prepare_job; }

extern "C" void vornak_codegen_host_apply(LauncherHostConfig *host, const CodegenHostConfig *cfg) {
  if (!host || !complete(cfg)) return;
  apply(host, cfg);
}

extern "C" void vornak_codegen_host_autowire(LauncherHostConfig *host, const char *display) {
  if (!host) return;
  // name, cfg and display_copy are static because g_cfg keeps pointing at cfg, and cfg at the two
  // texts, long after this function returns.
  static char name[256];
  if (!vornak_exe_basename(name, sizeof name)) return;
  static CodegenHostConfig cfg;
  // Resets what an earlier call left; the fields not set below stay null and take their defaults.
  cfg = CodegenHostConfig{};
  static char display_copy[128];
  copy_text(display_copy, display);
  cfg.display_name = display_copy;
  cfg.cfg_roots = 1;
  cfg.cmake_target = name;
  cfg.exe_name = name;
  apply(host, &cfg);
}

extern "C" int vornak_codegen_host_sources_missing(const CodegenHostConfig *cfg) {
  if (!complete(cfg)) return 0;
  // Discovery and cfg_text lookups of the marker and script names go through g_cfg, so it must be
  // set before the search.
  g_cfg = cfg;
  // A root found earlier is reused without a new search. Having no project tree answers 0, because
  // nothing could be generated there.
  if (!g_project_root[0] && !discover_project_root()) return 0;
  return dispatch_source_present(cfg) ? 0 : 1;
}
