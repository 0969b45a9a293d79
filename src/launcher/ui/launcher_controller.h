// The controller pages: the configuration page of the selected player
// (input source and profile buttons, dead zone, accessory pak, mouse,
// motion, 3D camera keys, the binding table with Auto Map, the light gun and
// the Assist or host shortcuts), the Assist Tools page, the dashboard's
// player cards with their source combos, and the text of gamepad codes.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// The Controller view (2) and its registry panel, which only forwards.
void draw_controller_config_view(LauncherModel *m, const LauncherTheme &theme);
void panel_controller_config_draw(LauncherModel *m, const LauncherTheme *theme);

// The Assist Tools view (5).
void draw_assist_tools(LauncherModel *m, const LauncherTheme &theme);
// Whether the assist tables get a Controller column: always but for psx,
// where player 1 must use a connected gamepad.
bool assist_pad_column_available(const LauncherModel *m);
// The psx note that single-button shortcuts need Select held.
void draw_assist_pad_chord_hint(const LauncherModel *m, const LauncherTheme &theme);

// Text of a pad code (button + 1, axis with direction, chord of buttons) in
// at most 96 characters; "(unbound)" for anything else.
void settings_pad_label(int code, char *buf, size_t size);
// SDL's gamepad button name with the launcher's words (select, l1, r1, l3,
// r3); "button" when SDL has none.
const char *settings_pad_button_label(int button);

// The dashboard's player cards.
void panel_controller_draw(LauncherModel *m, const LauncherTheme *theme);
void draw_player_panel(LauncherModel *m, const LauncherTheme &theme, int player, float width);
// Entries of a source combo, drawn between its begin and end.
void draw_source_selectables(LauncherModel *m, int player);
// Card width and columns of the player cards for the available width.
struct PlayerCardLayout {
  int columns;
  float card_w;
};
PlayerCardLayout player_card_layout(int players, float avail_w, float gap);
