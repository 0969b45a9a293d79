// The manifest of the window tests' mod package: package "demo-text" 1.0.0
// for the demo ROM with one feature, "english", optionally claiming the
// title's translation plug-in.
#pragma once
#include <string>

#include "gen/rom_identity.h"

namespace hostmain {

inline std::string DemoPackageManifest(bool translation_plugin) {
  std::string text = "format_version = 1\n"
                     "id = \"demo-text\"\n"
                     "version = \"1.0.0\"\n"
                     "name = \"Demo translation\"\n"
                     "[[target]]\n"
                     "game_id = \"brasswick-jpn\"\n"
                     "rom_sha256 = \"" VORNAK_GENERATED_ROM_SHA256 "\"\n"
                     "[[feature]]\n"
                     "id = \"english\"\n"
                     "name = \"English text\"\n";
  if (translation_plugin) text += "[[plugin]]\nfeature = \"english\"\nid = \"snes.text-translation\"\n";
  return text;
}

}  // namespace hostmain
