/*
 * Gets a ROM path from the installed picker if there is one, else from the system's open-file
 * dialog, and reports any nonzero picker result as 1.
 */
#include "host/launcher_picker.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_picker.h"

namespace {

VornakRomPickerFn s_picker;

}  // namespace

void vornak_set_rom_picker(VornakRomPickerFn picker) { s_picker = picker; }

int vornak_pick_rom_file(char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  if (s_picker) return s_picker(out, size) ? 1 : 0;
  std::string chosen;
  platform::PickResult r = platform::pick_open_file(
      "Select SNES ROM", {{"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"}, {"All Files (*.*)", "*"}},
      &chosen);
  if (r == platform::PickResult::Unavailable) {
    fprintf(stderr, "[Launcher] No file dialog is available.\n");
    return 0;
  }
  // A path too long for out together with its terminator counts as no choice, and out stays empty.
  if (r != platform::PickResult::Chosen || chosen.size() + 1 > size) return 0;
  memcpy(out, chosen.c_str(), chosen.size() + 1);
  return 1;
}
