// The in-game runtime settings menu: a list of sections, each a list of
// items (toggle, range, choice, action, text) whose values the host reads
// and writes through hooks. The host feeds seven abstract navigation events
// and draws the menu with one of two renderers: the software renderer into
// an ARGB8888 frame buffer, or the Dear ImGui renderer inside the host's
// ImGui frame. A standard item set is built from capability bits.
//
// Flat C interface: every operation takes the menu first and does nothing
// (returning 0 or null) for a null menu. Single-threaded: the host calls
// every operation and the renderers on one thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum RuntimeUiItemKind {
  RUNTIME_UI_TOGGLE = 0,
  RUNTIME_UI_RANGE = 1,
  RUNTIME_UI_CHOICE = 2,
  RUNTIME_UI_ACTION = 3,
  RUNTIME_UI_TEXT = 4,
};

// Navigation events of recomp_runtime_ui_handle_input.
enum RuntimeUiEvent {
  RUNTIME_UI_EVENT_MENU = 0,
  RUNTIME_UI_EVENT_BACK = 1,
  RUNTIME_UI_EVENT_UP = 2,
  RUNTIME_UI_EVENT_DOWN = 3,
  RUNTIME_UI_EVENT_LEFT = 4,
  RUNTIME_UI_EVENT_RIGHT = 5,
  RUNTIME_UI_EVENT_ACCEPT = 6,
};

// Descriptor flag: the touch layout of the ImGui renderer.
#define RECOMP_RUNTIME_UI_FLAG_TOUCH 0x1u

// One settings item. The host owns the array and its strings for the
// menu's lifetime.
typedef struct RuntimeUiItem {
  const char *id;       // stable identifier, e.g. "audio.volume"
  const char *section;  // null or empty: "Settings"
  const char *label;
  const char *help;     // may be null
  int kind;             // RuntimeUiItemKind
  int min;              // range low; first value of a choice without a value list
  int max;
  int step;             // range step; below 1 counts as 1
  const char *const *choices;  // labels of a choice; may be null
  size_t choice_count;         // 0: max - min + 1
  const int *choice_values;    // value of each label; null: min, min + 1, ...
} RuntimeUiItem;

typedef struct RecompRuntimeUiDesc {
  const char *title;     // null: "Settings"
  const char *subtitle;  // may be null
  const RuntimeUiItem *items;
  size_t item_count;
  void *user_data;  // first argument of every hook
  int (*get_value)(void *user, const RuntimeUiItem *item, int *out);
  int (*set_value)(void *user, const RuntimeUiItem *item, int value);
  int (*activate)(void *user, const RuntimeUiItem *item);
  int (*is_enabled)(void *user, const RuntimeUiItem *item);  // absent: all enabled
  void (*on_changed)(void *user);
  void (*on_open_changed)(void *user, int open);
  int (*get_text)(void *user, const RuntimeUiItem *item, char *buf, size_t size);
  int (*set_text)(void *user, const RuntimeUiItem *item, const char *text);
  const char *system_name;  // console name that picks the colour scheme
  const char *accept_button_name;  // ImGui footer; null: "Select"
  const char *back_button_name;    // ImGui footer; null: "Back"
  uint32_t flags;                  // RECOMP_RUNTIME_UI_FLAG_*
} RecompRuntimeUiDesc;

// Capability bits of the standard item set, in the order the items appear.
#define RECOMP_RUNTIME_UI_CAP_FULLSCREEN        0x1ull
#define RECOMP_RUNTIME_UI_CAP_WINDOW_SCALE      0x2ull
#define RECOMP_RUNTIME_UI_CAP_VIEW_MODE         0x4ull
#define RECOMP_RUNTIME_UI_CAP_WIDESCREEN_HUD    0x8ull
#define RECOMP_RUNTIME_UI_CAP_INTEGER_SCALE     0x10ull
#define RECOMP_RUNTIME_UI_CAP_LINEAR_FILTER     0x20ull
#define RECOMP_RUNTIME_UI_CAP_TEXTURE_FILTER    0x40ull
#define RECOMP_RUNTIME_UI_CAP_FMV_FILTER        0x10000ull
#define RECOMP_RUNTIME_UI_CAP_RESOLUTION_SCALE  0x80ull
#define RECOMP_RUNTIME_UI_CAP_COLOR_CORRECTION  0x100ull
#define RECOMP_RUNTIME_UI_CAP_LCD_GHOSTING      0x200ull
#define RECOMP_RUNTIME_UI_CAP_AUDIO_ENABLED     0x400ull
#define RECOMP_RUNTIME_UI_CAP_VOLUME            0x800ull
#define RECOMP_RUNTIME_UI_CAP_RESUME            0x1000ull
#define RECOMP_RUNTIME_UI_CAP_SAVE_STATE        0x2000ull
#define RECOMP_RUNTIME_UI_CAP_LOAD_STATE        0x4000ull
#define RECOMP_RUNTIME_UI_CAP_RESET             0x8000ull

// view_mode_flags bits: which view modes besides "Native" are offered.
#define RECOMP_RUNTIME_UI_VIEW_FIXED    0x2u
#define RECOMP_RUNTIME_UI_VIEW_ADAPTIVE 0x4u

typedef struct RecompRuntimeUiStandardDesc {
  RecompRuntimeUiDesc base;  // items and item_count are ignored
  uint64_t capabilities;
  uint32_t view_mode_flags;
  const char *view_mode_native_label;    // null: "Native"
  const char *view_mode_fixed_label;     // null: "16:9 fixed"
  const char *view_mode_adaptive_label;  // null: "Adaptive"
  int window_scale_max;                  // 0 or less: 8
  int resolution_scale_max;              // 0 or less: 8
  const RuntimeUiItem *extra_items;      // appended after the standard items
  size_t extra_item_count;
} RecompRuntimeUiStandardDesc;

typedef struct RecompRuntimeUi RecompRuntimeUi;

// ---- Lifetime --------------------------------------------------------------
// Null when desc is null, has no items, or memory runs out.
RecompRuntimeUi *recomp_runtime_ui_create(const RecompRuntimeUiDesc *desc);
// Null when desc is null, selects no item and has no extra items, or memory
// runs out. The menu owns the item array it builds.
RecompRuntimeUi *recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardDesc *desc);
// Calls on_open_changed(0) when the menu is open, then frees everything.
void recomp_runtime_ui_destroy(RecompRuntimeUi *ui);

// ---- Opening and navigation -------------------------------------------------
int recomp_runtime_ui_is_open(const RecompRuntimeUi *ui);
void recomp_runtime_ui_open(RecompRuntimeUi *ui);
void recomp_runtime_ui_close(RecompRuntimeUi *ui);
// Non-zero when the event was consumed (every event while open; only a
// fresh MENU press while closed).
int recomp_runtime_ui_handle_input(RecompRuntimeUi *ui, int event, int pressed, int repeat);
void recomp_runtime_ui_enter_section(RecompRuntimeUi *ui, int index);
void recomp_runtime_ui_leave_section(RecompRuntimeUi *ui);

// ---- Sections and items -----------------------------------------------------
int recomp_runtime_ui_section_item_count(const RecompRuntimeUi *ui, int section);
const RuntimeUiItem *recomp_runtime_ui_section_item(const RecompRuntimeUi *ui, int section, int n);
int recomp_runtime_ui_item_enabled(const RecompRuntimeUi *ui, const RuntimeUiItem *item);
int recomp_runtime_ui_current_value(const RecompRuntimeUi *ui, const RuntimeUiItem *item, int *out);
void recomp_runtime_ui_current_text(const RecompRuntimeUi *ui, const RuntimeUiItem *item, char *buf,
                                    size_t size);
// Changes the item under the cursor: direction -1 / +1, activate for
// accept and clicks, repeat for auto-repeated keys.
void recomp_runtime_ui_adjust_current(RecompRuntimeUi *ui, int direction, int activate, int repeat);
int recomp_runtime_ui_commit_text(RecompRuntimeUi *ui, const RuntimeUiItem *item, const char *text);
int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi *ui);

// ---- Look, status and toast -------------------------------------------------
void recomp_runtime_ui_set_backdrop(RecompRuntimeUi *ui, float backdrop_alpha, float panel_alpha);
void recomp_runtime_ui_set_status(RecompRuntimeUi *ui, const char *text);
void recomp_runtime_ui_set_toast(RecompRuntimeUi *ui, const char *title, const char *body);
int recomp_runtime_ui_toast_visible(const RecompRuntimeUi *ui);

// ---- Renderers --------------------------------------------------------------
// Draws into 0xAARRGGBB pixels (every pixel written is opaque). Nothing
// unless width and height are positive and pitch >= 4 * width. Allocates
// nothing.
void recomp_runtime_ui_render_argb8888(RecompRuntimeUi *ui, uint32_t *pixels, int width, int height,
                                       int pitch);
// Call between the host's ImGui NewFrame and Render.
void recomp_runtime_ui_render_imgui(RecompRuntimeUi *ui);

#ifdef __cplusplus
}
#endif
