// The code-generation host's prepare job: the generator run over the
// project the host discovered, with the toolchain's per-child environment.
#include <cstdio>

#include "launcher/codegen_generate.h"
#include "launcher/codegen_host.h"
#include "launcher/codegen_host_state.h"
#include "launcher/toolchain.h"

namespace {

CodegenGenerateInputs generate_inputs() {
  using namespace codegen;
  CodegenGenerateInputs in;
  in.python = g_python;
  in.script = g_cli_path;
  in.project_root = g_project_root;
  in.cfg_dir = g_cfg_dir;
  in.out_dir = g_out_dir;
  in.funcs_h = g_has_funcs_h ? g_funcs_h : "";
  in.cfg_roots = g_cfg_roots;
  if (g_cfg) {
    in.expected_crc32 = cfg_text(g_cfg->expected_crc32, "");
    in.expected_sha256 = cfg_text(g_cfg->expected_sha256, "");
  }
  in.env = g_toolchain_env.empty() ? nullptr : &g_toolchain_env;
  in.build_dir = g_build_dir;
  return in;
}

}  // namespace

int host_prepare_generate(const char *input, char *result, size_t result_capacity, char *message,
                          size_t message_capacity, LauncherProgressFn progress, LauncherPrepJob *job) {
  // The ROM is the player's to fix first: its message comes before any
  // about the tools.
  if (codegen_rom_missing(input, message, message_capacity)) return 0;
  if (!codegen::g_ready) {
    snprintf(message, message_capacity, "Local codegen tools are not available.");
    return 0;
  }
  if (!resolve_tools(message, message_capacity)) return 0;
  return codegen_prepare_generate(generate_inputs(), input, result, result_capacity, message,
                                  message_capacity, progress, job);
}
