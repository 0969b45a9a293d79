// The launcher screen of one frame: background, the full-window host, the
// header with the navigation that belongs to the view, the body by view,
// the footer and the modals in their fixed order; and the panel registry
// the dashboard, settings and controller pages compose from.
#pragma once

struct LauncherModel;
struct LauncherTheme;

typedef bool (*LauncherPanelPredicate)(const LauncherModel *m);
typedef void (*LauncherPanelDraw)(LauncherModel *m, const LauncherTheme *theme);

struct LauncherPanel {
  const char *id;
  int page;  // 0 dashboard, 1 settings, 2 controller
  int slot;  // 0 left, 1 right, 2 full width
  LauncherPanelPredicate available;  // null: always
  LauncherPanelDraw draw;            // null: drawn by a later page
};

extern const LauncherPanel kPanelRegistry[];

void draw_ui(LauncherModel *m, const LauncherTheme &theme, float logical_width);
const char *launcher_backend_name(void);
const LauncherPanel *launcher_panels_all(void);
const LauncherPanel *launcher_panel_find(const char *id);
bool launcher_panel_available(const LauncherPanel *row, const LauncherModel *m);
// The row for id when the profile's null-terminated list holds it and its
// predicate passes; else null.
const LauncherPanel *find_composed(const char *const *list, const char *id, const LauncherModel *m);

// The footer (launcher_footer.cpp).
void draw_footer(LauncherModel *m, const LauncherTheme &theme);
bool neon_cta(const char *id, const char *label, float w, float h, bool enabled, bool play_marker);
// "RESUME" inside the game, "PLAY" otherwise.
const char *play_button_label(const LauncherModel *m);
// The hover text of a disabled PLAY: the first reason that holds.
const char *play_disabled_reason(const LauncherModel *m, char *buf, int size);
