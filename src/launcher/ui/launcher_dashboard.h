// The Dashboard view: its one- or two-column layout of the console's
// dashboard panels, the game panel (art, verdict, file row, browse, the
// MSU-1 offer and the save row), the disc verdict block, and the save-related
// panels (save row, memory cards, transfer paks, ROM patch block).
#pragma once

#include "launcher/ui/launcher_pick.h"

struct LauncherModel;
struct LauncherTheme;

// Set before the game panel or the saves panel is drawn: fill the rest of
// the column's height instead of fitting the contents.
extern bool g_game_fill_h;
extern bool g_save_fill_h;

void draw_dashboard(LauncherModel *m, const LauncherTheme &theme, int width);
void panel_game_draw(LauncherModel *m, const LauncherTheme *theme);
void draw_game_panel(LauncherModel *m, const LauncherTheme &theme, bool fill);
void draw_verdict_block(LauncherModel *m, const LauncherTheme &theme, float width);
// The art height of the game panel for the available height and the
// reserve the panel's other rows need: 368 when it fits, never under 248.
float game_art_height(float avail_h, float reserve);
PickRequest rom_pick_request(LauncherModel *m, const char *title, const char *const *patterns, int count,
                             const char *filter_label, bool embedded);
void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int count,
                        const char *filter_label, bool embedded);

// Save row and save-related panels (launcher_save_panels.cpp).
void draw_save_row(LauncherModel *m, const LauncherTheme &theme);
void panel_save_draw(LauncherModel *m, const LauncherTheme *theme);
void draw_memcard_slot(LauncherModel *m, const LauncherTheme &theme, int slot);
void panel_tpak_draw(LauncherModel *m, const LauncherTheme *theme);
void pak_body_transfer(LauncherModel *m, const LauncherTheme &theme, int port);
void pak_kind_picker(LauncherModel *m, int port, float width);
void draw_rom_patch(LauncherModel *m, const LauncherTheme &theme);

// Memory-card layout of the saves panel for the available width: card
// width and column count.
struct MemcardLayout {
  float card_w;
  int columns;
};
MemcardLayout memcard_layout(int slots, float avail_w, float gap);
// Transfer-pak card layout: column count and card width.
struct PakLayout {
  int columns;
  float card_w;
};
PakLayout pak_layout(int listed, float avail_w, float gap);
