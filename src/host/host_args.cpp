/*
 * Turns a program's command line into a HostArgs record and takes the arguments it recognises out
 * of argv, so that the caller sees just what is left. The handle function runs the whole sequence:
 * parse, print the usage text if help was asked for, then reject leftover options. The order
 * matters, because the reject step treats every remaining dash word as unknown and so has to see
 * argv after parsing has compacted it. Usage and error messages go to stderr, and the return value
 * tells the caller whether to go on.
 */
#include "host/host_args.h"

#include <cstdio>
#include <cstring>

#include "host/host_paths.h"

namespace {

const char kOptionList[] =
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --resume-state <path> load this save state before the first frame,\n"
    "                        then delete it (the in-game launcher's restart).\n"
    "  --help, -h            this message.\n";

// How to run unpaced, and how that differs from turbo.
const char kSpeedNote[] =
    "\n"
    "Speed: the game is paced to the SNES frame rate (about 60.1 frames a\n"
    "second). To run it as fast as this machine allows, set\n"
    "DisableFrameDelay = 1 under [General] in config.ini: no waiting\n"
    "between frames and v-sync off, every frame still drawn. Turbo (Tab,\n"
    "while held; 'turbo on' to 'turbo off' in an input script) also stops\n"
    "the waiting, but draws just one frame in 16.\n";

const char kCoveragePrefix[] = "--coverage-capture=";

// Makes *field absolute into buf; leaves it pointing at the argument when the
// conversion fails.
void make_absolute(const char **field, char *buf) {
  if (!*field) return;
  if (vornak_abspath(*field, buf, 1024)) *field = buf;
}

}  // namespace

// A null or empty program name prints as <game>; extra, when given, is appended verbatim after the
// speed note, so it has to bring its own line breaks.
void vornak_host_args_usage(const char *program, const char *extra) {
  fprintf(stderr, "usage: %s [options] [<rom>]\n\n", (program && *program) ? program : "<game>");
  fputs(kOptionList, stderr);
  fputs(kSpeedNote, stderr);
  if (extra && *extra) fputs(extra, stderr);
}

// Returns 1 on success and 0 on bad input. For example, game --paused a.sfc --foo sets paused and
// rom, and leaves game --foo with a count of 2. Converted paths point into args->path_buf, so args
// must outlive their use, and a plain copy of the struct would still point into the original.
int vornak_host_args_parse(int *argc_p, char ***argv_p, HostArgs *args) {
  if (!argc_p || !argv_p || !args || !*argv_p) return 0;
  memset(args, 0, sizeof *args);
  // -1 means no override was given, which the zero from memset could not express because 0 stands
  // for off.
  args->coverage_capture = -1;
  int argc = *argc_p;
  char **argv = *argv_p;
  const char *program = (argc > 0 && argv[0]) ? argv[0] : "<game>";
  const char *positional = nullptr;
  const char *rom_flag = nullptr;
  // Slot 0 keeps the program name. Since out never passes i, the compaction never overwrites an
  // argument still to be read.
  int out = argc > 0 ? 1 : 0;

  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!a) continue;
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      args->help = 1;
    } else if (!strcmp(a, "--no-launcher")) {
      args->no_launcher = 1;
    } else if (!strcmp(a, "--launcher")) {
      args->launcher = 1;
    } else if (!strcmp(a, "--paused")) {
      args->paused = 1;
    } else if (!strcmp(a, "--expose-coverage-mod")) {
      args->expose_coverage_mod = 1;
    } else if (!strncmp(a, kCoveragePrefix, sizeof kCoveragePrefix - 1)) {
      // The sizeof counts the terminating NUL, hence the minus 1: the prefix is 19 characters, so
      // v points at the text right after the equals sign.
      const char *v = a + sizeof kCoveragePrefix - 1;
      if (!strcmp(v, "on")) {
        args->coverage_capture = 1;
      } else if (!strcmp(v, "off")) {
        args->coverage_capture = 0;
      } else {
        fprintf(stderr, "--coverage-capture requires on or off\n");
        return 0;
      }
    } else if (!strcmp(a, "--rom") || !strcmp(a, "--config") || !strcmp(a, "--script") ||
               !strcmp(a, "--framedump") || !strcmp(a, "--resume-state")) {
      if (i + 1 >= argc || !argv[i + 1]) {
        fprintf(stderr, "%s requires a path\n\n", a);
        vornak_host_args_usage(program, nullptr);
        return 0;
      }
      // Advancing i consumes the value as well, so it is neither taken for the ROM nor kept in
      // argv.
      const char *v = argv[++i];
      if (!strcmp(a, "--rom")) rom_flag = v;
      else if (!strcmp(a, "--config")) args->config = v;
      else if (!strcmp(a, "--script")) args->script = v;
      else if (!strcmp(a, "--framedump")) args->framedump = v;
      else args->resume_state = v;
    } else if (!positional && a[0] != '\0' && a[0] != '-') {
      positional = a;
    } else {
      argv[out++] = argv[i];
    }
  }
  argv[out] = nullptr;
  *argc_p = out;

  // Help is answered before the launcher conflict check, so it wins over that error; the paths
  // stay as typed.
  if (args->help) {
    args->rom = rom_flag ? rom_flag : positional;
    return 1;
  }
  if (args->launcher && args->no_launcher) {
    fprintf(stderr, "--launcher and --no-launcher are mutually exclusive\n\n");
    vornak_host_args_usage(program, nullptr);
    return 0;
  }
  // The texts are compared before conversion, so a.sfc and ./a.sfc count as different here.
  if (rom_flag && positional && strcmp(rom_flag, positional) != 0)
    fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", rom_flag, positional);
  args->rom = rom_flag ? rom_flag : positional;
  make_absolute(&args->rom, args->path_buf[0]);
  make_absolute(&args->config, args->path_buf[1]);
  make_absolute(&args->script, args->path_buf[2]);
  make_absolute(&args->framedump, args->path_buf[3]);
  make_absolute(&args->resume_state, args->path_buf[4]);
  return 1;
}

// Bare words and a lone dash pass; a null argv is accepted too.
int vornak_host_args_reject_unknown(int argc, char **argv, const char *program, const char *extra) {
  for (int i = 1; i < argc; i++) {
    const char *a = argv ? argv[i] : nullptr;
    if (a && a[0] == '-' && a[1] != '\0') {
      fprintf(stderr, "unknown option: %s\n\n", a);
      vornak_host_args_usage(program, extra);
      return 0;
    }
  }
  return 1;
}

// Returns an exit status, 0 after help or 2 after an error, or -1 when the program should carry
// on.
int vornak_host_args_handle(int *argc, char ***argv, HostArgs *args) {
  if (!vornak_host_args_parse(argc, argv, args)) return 2;
  const char *program = (*argc > 0 && (*argv)[0]) ? (*argv)[0] : nullptr;
  if (args->help) {
    vornak_host_args_usage(program, nullptr);
    return 0;
  }
  if (!vornak_host_args_reject_unknown(*argc, *argv, program, nullptr)) return 2;
  return -1;
}
