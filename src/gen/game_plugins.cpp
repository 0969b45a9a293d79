// The trusted plug-ins this title offers its mod packages, registered among
// the static constructors (the module is an OBJECT library, so nothing here
// is dropped by the linker): the text translation plug-in and its reset.
#include "mods/snes_text_plugin.h"

namespace {

int RegisterPlugins() {
  snes_text_plugin_register();
  return 0;
}

const int s_plugins_registered = RegisterPlugins();

}  // namespace
