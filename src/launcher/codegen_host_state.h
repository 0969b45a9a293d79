// The code-generation host's module state: one instance per process, set on
// the main thread by apply and read afterwards by the jobs (one at a time on
// the launcher's job thread) and by the relaunch. Texts are fixed buffers; a
// path that does not fit counts as not found, it is never cut.
#pragma once
#include <string>
#include <vector>

#include "launcher/codegen_host.h"

namespace codegen {

extern const CodegenHostConfig *g_cfg;
extern bool g_ready;               // project root and generator script found
extern bool g_relaunch_is_helper;  // the relaunch path is the rebuild script
extern char g_display[128];
extern char g_cfg_dir[256], g_out_dir[256], g_funcs_h[256], g_cmake_target[256];
extern bool g_has_funcs_h, g_cfg_roots;
extern char g_exe_dir[1100];  // executable directory + "." ; empty when unknown
extern char g_project_root[1024];
extern char g_cli_path[1100];
extern char g_build_dir[1100], g_exe_path[1100], g_helper_path[1100];
extern char g_toolchain_root[1100], g_cmake[512], g_python[512];
// The environment every child of the host starts with: this process's
// environment with the toolchain pack activated (empty until tools are
// resolved; children then inherit ours). The process environment itself is
// never changed.
extern std::vector<std::string> g_toolchain_env;

// The exe name, cmake target and project texts of g_cfg with their defaults.
const char *cfg_text(const char *value, const char *fallback);

}  // namespace codegen
