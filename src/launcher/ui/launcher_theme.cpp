// The launcher's palettes and the prefix rule that picks one by console id.
#include "launcher/ui/launcher_theme.h"

#include <cctype>

namespace {

// In LauncherConsoleFamily order.
struct Palette {
  const char *name;
  // Copied into LauncherTheme::scanlines by launcher_theme_by_name; 1 turns the overlay on, which
  // here the default, genesis and nes rows do.
  int scanlines;
  // Column i fills the field at kColourFields[i], so column 7 is the accent. Only red, green and
  // blue are kept; launcher_theme_by_name adds the alpha.
  float rgb[kLauncherThemeColourCount][3];  // in the theme's colour order
};

// The scanline colour is black at this alpha in every palette; every other
// colour is opaque.
constexpr float kScanlineAlpha = 0.18f;

// The family value is used directly as the row index: kConsoleGb is 4 and so takes the fifth row.
// Rows are matched by position, not by the name string, so moving a row or an enumerator alone
// gives a console another one's colours. A family added to the enum without a row here would still
// compile, but its entry would be zero-filled and so all black.
const Palette kPalettes[kConsoleFamilyCount] = {
    {"default", 1, {
        {0.039f, 0.051f, 0.086f}, {0.071f, 0.09f, 0.145f}, {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
        {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f}, {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1},
        {0.431f, 0.247f, 0.812f}, {1, 1, 1}, {0.604f, 0.361f, 1}, {0.925f, 0.933f, 0.965f},
        {0.529f, 0.565f, 0.659f}, {0.275f, 0.89f, 0.608f}, {0.961f, 0.698f, 0.235f}, {0.22f, 0.882f, 0.902f},
        {0, 0, 0},
    }},
    {"psx", 0, {
        {0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.11f, 0.153f, 0.251f},
        {0.086f, 0.114f, 0.18f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.18f, 0.49f, 1},
        {0.102f, 0.353f, 0.839f}, {1, 1, 1}, {0.18f, 0.49f, 1}, {0.91f, 0.925f, 0.961f},
        {0.494f, 0.541f, 0.639f}, {0.275f, 0.89f, 0.608f}, {0.961f, 0.698f, 0.235f}, {0.22f, 0.882f, 0.902f},
        {0, 0, 0},
    }},
    {"gba", 0, {
        {0.047f, 0.043f, 0.09f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f},
        {0.118f, 0.11f, 0.2f}, {0.161f, 0.149f, 0.271f}, {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f},
        {0.325f, 0.29f, 0.741f}, {1, 1, 1}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
        {0.525f, 0.51f, 0.647f}, {0.275f, 0.89f, 0.608f}, {0.961f, 0.698f, 0.235f}, {0.22f, 0.882f, 0.902f},
        {0, 0, 0},
    }},
    {"gbc", 0, {
        {0.055f, 0.039f, 0.063f}, {0.09f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f},
        {0.129f, 0.09f, 0.145f}, {0.18f, 0.125f, 0.204f}, {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f},
        {0.643f, 0.157f, 0.451f}, {1, 1, 1}, {0.604f, 0.361f, 1}, {0.937f, 0.918f, 0.945f},
        {0.596f, 0.541f, 0.62f}, {0.275f, 0.89f, 0.608f}, {0.961f, 0.698f, 0.235f}, {0.22f, 0.882f, 0.902f},
        {0, 0, 0},
    }},
    {"gb", 0, {
        {0.043f, 0.055f, 0.031f}, {0.071f, 0.09f, 0.051f}, {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f},
        {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f}, {0.18f, 0.22f, 0.125f}, {0.545f, 0.675f, 0.059f},
        {0.376f, 0.51f, 0.098f}, {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1}, {0.914f, 0.929f, 0.878f},
        {0.545f, 0.573f, 0.475f}, {0.275f, 0.89f, 0.608f}, {0.961f, 0.698f, 0.235f}, {0.22f, 0.882f, 0.902f},
        {0, 0, 0},
    }},
    {"genesis", 1, {
        {0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f},
        {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f}, {0.149f, 0.204f, 0.298f}, {0.09f, 0.635f, 0.902f},
        {0.055f, 0.451f, 0.702f}, {1, 1, 1}, {0.09f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
        {0.498f, 0.545f, 0.643f}, {0.275f, 0.89f, 0.608f}, {0.961f, 0.698f, 0.235f}, {0.22f, 0.882f, 0.902f},
        {0, 0, 0},
    }},
    {"nds", 0, {
        {0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f},
        {0.094f, 0.11f, 0.129f}, {0.133f, 0.165f, 0.192f}, {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f},
        {0.047f, 0.553f, 0.667f}, {0.02f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
        {0.557f, 0.596f, 0.639f}, {0.275f, 0.89f, 0.608f}, {0.961f, 0.698f, 0.235f}, {0.22f, 0.882f, 0.902f},
        {0, 0, 0},
    }},
    {"n64", 0, {
        {0.075f, 0.078f, 0.086f}, {0.106f, 0.11f, 0.122f}, {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f},
        {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f}, {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f},
        {0.686f, 0.145f, 0.114f}, {1, 1, 1}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
        {0.541f, 0.557f, 0.596f}, {0.275f, 0.89f, 0.608f}, {0.961f, 0.698f, 0.235f}, {0.22f, 0.882f, 0.902f},
        {0, 0, 0},
    }},
    {"nes", 1, {
        {0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.18f},
        {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f}, {0.2f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f},
        {0.659f, 0.118f, 0.09f}, {1, 1, 1}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
        {0.541f, 0.557f, 0.588f}, {0.275f, 0.89f, 0.608f}, {0.961f, 0.698f, 0.235f}, {0.22f, 0.882f, 0.902f},
        {0, 0, 0},
    }},
};

// Walks both strings together and succeeds once the prefix runs out, whatever follows in text.
// Only text is lowered, so prefix must be given in lower case; "PS" as a prefix would match
// nothing. Neither pointer may be null.
bool starts_with_nocase(const char *text, const char *prefix) {
  for (; *prefix; ++text, ++prefix) {
    // The end of text is tested first, so an id shorter than the prefix fails without being read
    // past its terminator: "g" against "gb" matches one letter, then stops. The cast is needed
    // because tolower is undefined for negative char values other than EOF.
    if (!*text || tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
  }
  return true;
}

// Maps a colour number to its field through member pointers, so filling and lookup share one order
// and don't depend on how the struct is laid out. The entries must follow both the numbering in
// the header and the columns of Palette::rgb; swapping two here swaps those colours on screen.
ImVec4 LauncherTheme::*const kColourFields[kLauncherThemeColourCount] = {
    &LauncherTheme::bg,         &LauncherTheme::bg_glow,       &LauncherTheme::panel,
    &LauncherTheme::card,       &LauncherTheme::control,       &LauncherTheme::control_hover,
    &LauncherTheme::border,     &LauncherTheme::accent,        &LauncherTheme::accent_deep,
    &LauncherTheme::on_accent,  &LauncherTheme::accent_alt,    &LauncherTheme::text,
    &LauncherTheme::text_muted, &LauncherTheme::success,       &LauncherTheme::warning,
    &LauncherTheme::info,       &LauncherTheme::scanline_color,
};

}  // namespace

// The first matching prefix wins and the rest of the id is ignored, so "PSX" and "ps1" both give
// kConsolePsx. The match is anchored at the start: "snes" doesn't count as nes and falls through
// to the default.
LauncherConsoleFamily launcher_console_family(const char *id) {
  // The prefix test reads its text unconditionally, so null has to be turned away here. An empty
  // id needs no such check, as it fails each test below.
  if (!id) return kConsoleDefault;
  if (starts_with_nocase(id, "ps")) return kConsolePsx;
  if (starts_with_nocase(id, "gba")) return kConsoleGba;
  if (starts_with_nocase(id, "gbc")) return kConsoleGbc;
  // Has to stay below the gba and gbc tests, because "gb" is a prefix of both and would claim
  // their ids. The n-prefixes further down differ in their second character, so their order is
  // free.
  if (starts_with_nocase(id, "gb")) return kConsoleGb;
  if (starts_with_nocase(id, "ge")) return kConsoleGenesis;
  if (starts_with_nocase(id, "nds")) return kConsoleNds;
  if (starts_with_nocase(id, "n64")) return kConsoleN64;
  if (starts_with_nocase(id, "nes")) return kConsoleNes;
  return kConsoleDefault;
}

// Overwrites the caller's theme in place and keeps no reference to it, so a theme can be refilled
// when the console changes. A null theme gives null back; a null console id is fine and picks the
// default palette.
LauncherTheme *launcher_theme_by_name(LauncherTheme *theme, const char *console_id) {
  if (!theme) return nullptr;
  // No bounds check is needed: launcher_console_family returns just the named families, all below
  // kConsoleFamilyCount.
  const Palette &palette = kPalettes[launcher_console_family(console_id)];
  for (int i = 0; i < kLauncherThemeColourCount; ++i) {
    const float *c = palette.rgb[i];
    // Sets alpha 1 on all seventeen colours, the scanline colour included.
    theme->*kColourFields[i] = ImVec4(c[0], c[1], c[2], 1.0f);
  }
  // Must come after the loop, which would otherwise put the scanline alpha back to 1 and make the
  // overlay opaque.
  theme->scanline_color.w = kScanlineAlpha;
  // The metrics from here to focus_width are the same for every console; only the colours and the
  // scanlines switch come from the palette.
  theme->space_xs = 4.0f;
  theme->space_sm = 8.0f;
  theme->space_md = 16.0f;
  theme->space_lg = 24.0f;
  theme->radius_sm = 6.0f;
  theme->radius_lg = 14.0f;
  theme->row_height = 44.0f;
  theme->font_size = 18.0f;
  theme->focus_width = 2.5f;
  theme->scanlines = palette.scanlines;
  return theme;
}

// The result points into the caller's theme, so it lives as long as that theme and shows new
// values once the theme is refilled.
const ImVec4 *launcher_theme_colour(const LauncherTheme *theme, int index) {
  if (!theme || index < 0 || index >= kLauncherThemeColourCount) return nullptr;
  return &(theme->*kColourFields[index]);
}
