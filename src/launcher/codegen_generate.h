// The generator run of the code-generation host: "vornak generate" (the
// project's generator script under python) run on the player's ROM, its
// JSON-lines progress turned into the launcher's progress display, its plain
// output into the rebuild log and a short failure message.
//
// Everything the run needs comes in explicitly (interpreter, script, project
// root, generator options, the child's environment, the build directory of
// the log), so the host's configuration record decides the values and this
// file only runs the step. The command is an argument vector: no shell ever
// sees the ROM path.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "launcher/launcher_host_config.h"

struct CodegenGenerateInputs {
  std::string python;        // a path, or a bare name looked up on PATH
  std::string script;        // the generator script
  std::string project_root;  // also the generator's working directory
  std::string cfg_dir = "recomp";
  std::string out_dir = "src/gen";
  std::string funcs_h = "recomp/funcs.h";  // empty: the generator gets no header option
  bool cfg_roots = false;
  std::string expected_crc32, expected_sha256;  // empty: not passed
  // The child's whole environment ("NAME=value"); null inherits ours. The
  // toolchain's variables are set here, never in this process.
  const std::vector<std::string> *env = nullptr;
  std::string build_dir;  // holds vornak_rebuild.log; empty: no log
};

// True (with "No ROM selected." in `message`) when no ROM is named: the
// generator's first check, ahead of any about the tools.
bool codegen_rom_missing(const char *rom, char *message, size_t message_capacity);
// The prepare job over explicit inputs: header in the rebuild log and on
// stderr, progress 0.02 "Starting vornak generate…", the run, progress 1.0
// "Generate complete", and the ROM path as the result. 1 on success; 0 with
// the reason in `message` otherwise.
int codegen_prepare_generate(const CodegenGenerateInputs &in, const char *rom, char *result,
                             size_t result_capacity, char *message, size_t message_capacity,
                             LauncherProgressFn progress, LauncherPrepJob *job);

// Runs the generator once and streams its output. Exit 0 is success; exit 3
// gives exactly "ROM verification failed (wrong dump)."; any other code a
// summary with the hint, the two newest error lines and the log path.
int codegen_run_generate(const CodegenGenerateInputs &in, const char *rom, LauncherProgressFn progress,
                         LauncherPrepJob *job, char *message, size_t capacity);

// The generator's argument vector (python first); false when a path would
// not fit the command-line limit, which fails the step rather than cutting.
bool codegen_generate_command(const CodegenGenerateInputs &in, const char *rom, std::vector<std::string> *argv);

// One event line ("{...}") of the progress protocol.
void handle_progress_line(const char *line, LauncherProgressFn progress, LauncherPrepJob *job);
// One plain output line: echoed to stderr, appended to the rebuild log,
// scanned for the hint and for error lines.
void step_log_line(const char *line);

// The run's findings: the hint (empty when none), the stored error lines
// (oldest first, at most 6) and the rebuild log's path (empty when none).
const char *codegen_step_hint(void);
int codegen_step_error_count(void);
const char *codegen_step_error(int index);
const char *codegen_step_log_path(void);
