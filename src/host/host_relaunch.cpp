#include "host/host_relaunch.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "platform/posix_process.h"

int vornak_host_relaunch(int argc, const char *const *argv) {
  char exe[1024];
  if (!vornak_exe_path(exe, sizeof exe)) {
    fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
    return 0;
  }
  // The child gets an argument vector, not a command line, so every argument
  // arrives exactly as given.
  std::vector<std::string> args;
  args.push_back(exe);
  for (int i = 0; i < argc; i++) {
    if (!argv || !argv[i]) return 0;
    args.push_back(argv[i]);
  }
  int err = 0;
  if (!platform::spawn_process(exe, args, nullptr, &err)) {
    std::string line = exe;
    for (size_t i = 1; i < args.size(); i++) line += " '" + args[i] + "'";
    fprintf(stderr, "[relaunch] spawn failed (%d): %s\n", err, line.c_str());
    return 0;
  }
  return 1;
}
