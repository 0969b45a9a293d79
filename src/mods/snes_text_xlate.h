// Text translation engine: the PPU's VRAM-write hook.
#pragma once

extern "C" {
// Called after every VRAM data-port write with the VRAM word address. When a
// translation is active it marks the VRAM patches for re-application at the
// next frame pass; otherwise it does nothing.
void snes_text_xlate_on_vram_write_c(unsigned vram_word_address);
}
