// Fonts and style of the launcher window: the font atlas is rasterised at
// the display scale (font size x scale, shown at 1 / scale) and rebuilt
// whenever the scale changes; the theme's colours and metrics become
// ImGui's style.
#pragma once

struct LauncherTheme;

// Rebuilds fonts and style for scale s (0 or less counts as 1). with_gl:
// the OpenGL renderer is up and its font texture is recreated.
void apply_scale(const LauncherTheme &theme, float s, bool with_gl);
// Calls apply_scale when s differs from the scale of the last build (or
// nothing was built yet); true when it rebuilt.
bool launcher_fonts_follow_scale(const LauncherTheme &theme, float s, bool with_gl);
// Forgets the last build (a new ImGui context starts without one).
void launcher_fonts_reset(void);
// The theme as ImGui's style.
void launcher_apply_theme_style(const LauncherTheme &theme);
