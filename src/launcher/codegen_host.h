// The code-generation host: lets a player who has the game's project tree
// regenerate the translated sources from their own ROM and rebuild the
// executable from inside the launcher. It finds the project tree, then hangs
// its jobs (toolchain, generator run, deferred rebuild), texts and flags on
// the launcher's host configuration. Without a project tree nothing is
// attached and the launcher shows no code-generation feature.
#pragma once
#include <cstddef>

#include "launcher/launcher_host_config.h"

// How a host describes its project. Every text may be null; a null or empty
// text takes the default named beside it.
struct CodegenHostConfig {
  const char *display_name;      // "Game"
  const char *project_root_env;  // "VORNAK_PROJECT_ROOT"
  const char *build_dir_env;     // "VORNAK_BUILD_DIR"
  const char *force_setup_env;   // "VORNAK_FORCE_SETUP"
  const char *cli_path;          // "vornak/vornak_cli.py", below the root
  const char *project_marker;    // "recomp/bank00.cfg", below the root
  const char *cfg_dir;           // "recomp"
  const char *out_dir;           // "src/gen"
  // null: "recomp/funcs.h"; an empty text: the generator gets no header.
  const char *funcs_h;
  const char *dispatch_source;  // "src/gen/dispatch_v2.cpp"; missing means sources missing
  const char *build_dir;        // "build", below the root
  const char *cmake_target;     // required
  const char *exe_name;         // required; the built executable's file name
  const char *expected_crc32;
  const char *expected_sha256;
  int cfg_roots;                        // non-zero: the generator gets --cfg-roots
  const char *rebuild_tooltip;          // used when not null, even if empty
  const char *generate_only_tooltip;    // used when not null
};

extern "C" {
// Attaches the code-generation host to `host` for a launcher shown before the
// game: the project is described by defaults, the executable's base name as
// target and executable, and `display` as the game's name. Does nothing when
// `host` is null or the executable's name cannot be read.
void vornak_codegen_host_autowire(LauncherHostConfig *host, const char *display);
// The same for a host that describes its project itself. `cfg` is kept and
// must outlive the launcher. Does nothing unless host, cfg, cmake_target and
// exe_name are all given.
void vornak_codegen_host_apply(LauncherHostConfig *host, const CodegenHostConfig *cfg);
// 1 when the project tree is found and its generated dispatch source is
// missing; 0 otherwise (also for an incomplete cfg or no project tree).
int vornak_codegen_host_sources_missing(const CodegenHostConfig *cfg);
// Hands over after the launcher answered "rebuild": writes rom.cfg (when
// `rom` is given), starts the deferred rebuild helper (or the recorded
// executable with --launcher) and ends the process with 0 without running
// exit handlers. Prints "vornak-codegen: ..." and exits with 1 when it cannot.
[[noreturn]] void vornak_codegen_host_relaunch_or_exit(const char *rom);
}

// The prepare job a host hands to vornak_codegen_host_set_prepare_job: runs
// the project's generator on the chosen ROM with the toolchain activated.
int host_prepare_generate(const char *input, char *result, size_t result_capacity, char *message,
                          size_t message_capacity, LauncherProgressFn progress, LauncherPrepJob *job);

// Project discovery (main thread). Both read the configuration made current
// by apply.
bool looks_like_project_root(const char *dir);
// Fills the module's project root; false when none is found.
bool discover_project_root();

// join(base, rel): base, a '/' unless base is empty or ends in '/' or '\',
// then rel. False (out untouched) when the result is empty or does not fit
// `capacity` bytes with its terminator.
bool codegen_join(char *out, size_t capacity, const char *base, const char *rel);
bool codegen_is_file(const char *path);
bool codegen_is_dir(const char *path);

// ---- Seams other parts of the launcher fill -------------------------------
// The generator run (the prepare job, `host_prepare_generate`) lives with the
// generator step; apply attaches whatever is registered here as `prepare_job`
// (null leaves the launcher's own "No prepare callback." answer).
void vornak_codegen_host_set_prepare_job(LauncherJobFn prepare_job);
// Where the relaunch finds the path the launcher recorded for a rebuild
// (`recomp_launcher_relaunch_exe` of the run flow: buffer, size -> 1 when a
// path was copied). Null means no path is known.
void vornak_codegen_host_set_relaunch_source(int (*relaunch_exe)(char *out, size_t size));
// The host's --config file as the relaunch passes it on: the address of the
// host's `g_active_config_file` (read at hand-over time; null, or null
// inside: no --config). An address handed over, not a link-time reference,
// so programs that link the launcher without the desktop host stay apart.
void vornak_codegen_host_set_active_config(const char *const *config_file);
