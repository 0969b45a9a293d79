// Text translation engine: one translation table in memory, written over the
// game's text in the cartridge ROM image, work RAM and VRAM once per frame.
#pragma once

extern "C" {
// Resets the engine and reads the table at `table_path`; `language` may be
// null or empty ("off"). Returns 1 when the table was read, else 0.
int snes_text_xlate_init_c(const char *table_path, const char *language);
// Sets the current language (null or empty: "off"); ROM and VRAM patches are
// evaluated again at the next frame pass.
void snes_text_xlate_set_language_c(const char *language);
// The current language while enabled, else "off", cut to size-1 and terminated.
void snes_text_xlate_identity_c(char *buffer, int size);
// Writes the chosen language's text where memory still holds a known version.
void snes_text_xlate_on_frame_c(void);
// Called after every VRAM data-port write with the VRAM word address. When a
// translation is active it marks the VRAM patches for re-application at the
// next frame pass; otherwise it does nothing.
void snes_text_xlate_on_vram_write_c(unsigned vram_word_address);
// Text of the last failure (empty when nothing failed since the last reset).
const char *snes_text_xlate_last_error_c(void);
// One-line JSON report for `command` (null means "stats"), bounded by size;
// returns the length of the full text, or 0 without a buffer.
int snes_text_xlate_debug_json_c(const char *command, char *buffer, int size);
// Drops the table; bytes patched so far stay patched.
void snes_text_xlate_shutdown_c(void);
}
