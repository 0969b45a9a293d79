// The in-game variant selector: a banner over the game picture that lets the
// player switch between the content variants of the active variant's
// selector group while the game shows a screen on which switching is allowed
// (its gate byte in work RAM holds the gate value). It filters the first
// player's buttons, keeps its own highlight and profile, and hands a
// requested switch to the host, which prepares the chosen variant.
#pragma once
#include <cstdint>

struct ContentVariant;

extern "C" {

// Once per frame before the input reaches the game: the input word with the
// buttons the selector consumed cleared.
uint32_t snes_variant_selector_filter_input(uint32_t input, const uint8_t *wram);
void snes_variant_selector_draw(uint32_t *pixels, int pitch_bytes, int width, int height);
// 1 once per requested switch (then cleared), else 0.
int snes_variant_selector_take_switch(ContentVariant **variant, int *profile);
// After a variant was prepared: group, highlight and profile from the active
// variant; any pending switch and the held-button guard dropped.
void snes_variant_selector_sync(void);
// The same from a hidden banner with no buttons seen and no frames counted,
// as at process start (tests).
void snes_variant_selector_reset(void);
int snes_variant_selector_visible(void);
int snes_variant_selector_highlight_index(void);
int snes_variant_selector_highlight_profile(void);

}  // extern "C"
