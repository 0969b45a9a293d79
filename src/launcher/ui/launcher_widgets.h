// Widgets every launcher page shares: the theme of the current run, marks,
// eyebrow headings, left-elided paths, fitted images, asset paths, the setup
// progress modal, and the small helpers that give Dear ImGui 1.86 the
// behaviours the pages ask for (link text, tooltips after a hover delay,
// children sized to their contents, popups that are not reopened, labelled
// rows with the control at the right edge).
#pragma once
#include <imgui.h>

#include <cstddef>
#include <string>

#include "launcher/ui/launcher_platform_calls.h"
#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

// The theme of the current launcher run, for widgets that are not handed it.
extern LauncherTheme g_th;
// Textures of the launcher's pages, loaded by the UI loop for one run; id 0
// is absent and not drawn.
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_tpak,
    g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;

// A check mark in `success` (ok) or a cross in `warning`, one line square.
void state_mark(bool ok, const LauncherTheme &theme);
// A small tracked heading in accent_alt with a bar at its left.
void eyebrow_tracked(const char *text);
// The text, or its longest tail (whole code points) after "…" that fits
// max_width; "…" alone when no tail fits. Returns the length written.
size_t elide_left(const char *text, float max_width, char *buf, size_t size);
// Draws the texture scaled by min(max_w / w, max_h / h); a texture without
// id or size reserves the box.
void image_fit(const LauncherTexture &texture, float max_w, float max_h);
// A launcher file path resolved against the program's base directory
// (backslashes become '/'; absolute paths are kept; "" gives the base).
std::string asset(const char *path);
// The modal shown while a setup job runs.
void draw_setup_progress_modal(LauncherModel *model, const LauncherTheme &theme);
// The longest prefix of text (plus "…") that wraps into two lines at
// wrap_width; the text itself when it fits.
std::string fit_two_lines(const char *text, float wrap_width);

// ---- ImGui 1.86 helpers ------------------------------------------------------
constexpr double kTooltipDelay = 0.40;  // seconds of hover before a tooltip
// Shows text as the last item's tooltip once it has been hovered for the
// normal delay (or at once with no_delay); allow_disabled also for a
// disabled item. True when the tooltip shows this frame.
bool item_tooltip(const char *text, bool allow_disabled = false, bool no_delay = false);
// Link-looking text in accent_alt: hand cursor and underline on hover.
bool text_link(const char *label);
// A child region whose height follows its contents (last frame's height;
// settles on the second frame). width 0 fills the line.
bool begin_fit_child(const char *id, float width, bool border, ImGuiWindowFlags flags = 0);
void end_fit_child();
// Opens the popup unless it is already open.
void open_popup_once(const char *name);
// A labelled row: the label in text_muted, then the cursor moved so a
// control of control_width ends at the right edge.
void row_label(const char *label, float control_width);
