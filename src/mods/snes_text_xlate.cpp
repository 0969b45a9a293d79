#include "mods/snes_text_xlate.h"

namespace {

// No translation table is loaded in this build stage, so the engine stays
// disabled and the hook only checks that.
struct XlateState {
  bool enabled;
  bool vram_dirty;
};
XlateState s_xlate;

}  // namespace

extern "C" void snes_text_xlate_on_vram_write_c(unsigned vram_word_address) {
  (void)vram_word_address;
  if (s_xlate.enabled) s_xlate.vram_dirty = true;
}
