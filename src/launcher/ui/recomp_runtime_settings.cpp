// The standard runtime settings items: each capability bit a host sets adds
// one well-known item (fixed id, section, label, help, kind and range), the
// host's own items follow, and the menu built over them owns the item array
// and the view-mode tables.
#include <cstdlib>

#include "launcher/ui/recomp_runtime_ui_state.h"

namespace {

// This menu's own choice lists (the launcher's video panel has a fullscreen
// table of its own).
const char *const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
// These labels carry no value table, so an entry's position is its stored value: with a minimum of
// 0, "Linear" is 1. Reordering a list would change the meaning of values already saved by a host.
const char *const kTextureFilterChoices[] = {"Nearest", "Linear"};
// The item's maximum and choice count in kStandardItems are written by hand and must follow this
// list: four labels, values 0 to 3, count 4.
const char *const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Items whose range comes from the descriptor or whose choices are built.
enum class Source { kFixed, kWindowScale, kResolutionScale, kViewMode };

// One row of the menu's table: the capability bit that switches the item on, the rule for
// completing it, and the item as it stands before the descriptor is applied.
struct StandardItem {
  uint64_t bit;
  Source source;
  RuntimeUiItem item;
};

// Help comes after the numbers here but before them in RuntimeUiItem, so the arguments are
// reordered on the way in. The initialiser is positional and must follow the struct's field order.
// The last field, the choice value table, starts null; only the view-mode item receives one later.
constexpr RuntimeUiItem make_item(const char *id, const char *section, const char *label, int kind, int min,
                                  int max, int step, const char *help,
                                  const char *const *choices = nullptr, size_t choice_count = 0) {
  return RuntimeUiItem{id, section, label, help, kind, min, max, step, choices, choice_count, nullptr};
}

// In the order the items are placed in the menu.
const StandardItem kStandardItems[] = {
    {0x1, Source::kFixed,
     make_item("display.fullscreen", "Display", "Fullscreen", RUNTIME_UI_CHOICE, 0, 2, 1,
               "Choose windowed or fullscreen output.", kFullscreenChoices, 3)},
    {0x2, Source::kWindowScale,
     make_item("display.window_scale", "Display", "Window scale", RUNTIME_UI_RANGE, 1, 8, 1,
               "Resize the window in native-size steps.")},
    {0x4, Source::kViewMode,
     make_item("display.view_mode", "Display", "View mode", RUNTIME_UI_CHOICE, 0, 2, 1,
               "Native, fixed widescreen, or live window aspect.")},
    {0x8, Source::kFixed,
     make_item("display.widescreen_hud", "Display", "Edge HUD", RUNTIME_UI_TOGGLE, 0, 1, 1,
               "Anchor status groups to widescreen edges.")},
    {0x10, Source::kFixed,
     make_item("graphics.integer_scale", "Graphics", "Integer scaling", RUNTIME_UI_TOGGLE, 0, 1, 1,
               "Snap output to whole native-pixel multiples.")},
    {0x20, Source::kFixed,
     make_item("graphics.linear_filter", "Graphics", "Linear filter", RUNTIME_UI_TOGGLE, 0, 1, 1,
               "Smooth the final game image.")},
    {0x40, Source::kFixed,
     make_item("graphics.texture_filter", "Graphics", "Texture filtering", RUNTIME_UI_CHOICE, 0, 1, 1,
               "Choose nearest or linear sampling.", kTextureFilterChoices, 2)},
    {0x10000, Source::kFixed,
     make_item("graphics.fmv_filter", "Graphics", "FMV filtering", RUNTIME_UI_CHOICE, 0, 3, 1,
               "Choose how full-motion video is scaled up.", kFmvFilterChoices, 4)},
    {0x80, Source::kResolutionScale,
     make_item("graphics.resolution_scale", "Graphics", "Resolution scale", RUNTIME_UI_RANGE, 1, 8, 1,
               "Set the internal rendering resolution.")},
    {0x100, Source::kFixed,
     make_item("graphics.color_correction", "Graphics", "Color correction", RUNTIME_UI_TOGGLE, 0, 1, 1,
               "Use display-aware handheld color correction.")},
    {0x200, Source::kFixed,
     make_item("graphics.lcd_ghosting", "Graphics", "LCD ghosting", RUNTIME_UI_TOGGLE, 0, 1, 1,
               "Simulate the original LCD response.")},
    {0x400, Source::kFixed,
     make_item("audio.enabled", "Audio", "Audio", RUNTIME_UI_TOGGLE, 0, 1, 1, "Enable or mute game audio output.")},
    {0x800, Source::kFixed,
     make_item("audio.volume", "Audio", "Volume", RUNTIME_UI_RANGE, 0, 100, 5, "Set the in-game mixer volume.")},
    {0x1000, Source::kFixed,
     make_item("system.resume", "System", "Resume game", RUNTIME_UI_ACTION, 0, 0, 0,
               "Close settings and return to the game.")},
    {0x2000, Source::kFixed,
     make_item("system.save_state", "System", "Save state", RUNTIME_UI_ACTION, 0, 0, 0, "Save the current state.")},
    {0x4000, Source::kFixed,
     make_item("system.load_state", "System", "Load state", RUNTIME_UI_ACTION, 0, 0, 0,
               "Load the current state slot.")},
    {0x8000, Source::kFixed,
     make_item("system.reset", "System", "Reset game", RUNTIME_UI_ACTION, 0, 0, 0, "Reset the emulated machine.")},
};

// Only null falls back; an empty label from the host is kept and shown as empty.
const char *or_default(const char *text, const char *fallback) { return text ? text : fallback; }

// Zero or a negative request means "not set" and gives 8. A positive one is taken as it is, so 3
// gives 3 and 12 gives 12.
int scale_max(int requested) { return requested > 0 ? requested : 8; }

// The view-mode tables: "Native" always, then the modes the flags offer.
struct ViewModeTables {
  // Parallel arrays: labels[i] names the mode stored as values[i], for i below count. Both are
  // heap blocks that the finished menu takes over.
  const char **labels = nullptr;
  int *values = nullptr;
  size_t count = 0;
};

// On false, one of the two arrays may still be allocated. It stays in out for the caller to free,
// with count still 0.
bool build_view_modes(const RecompRuntimeUiStandardDesc *desc, ViewModeTables *out) {
  bool fixed = desc->view_mode_flags & RECOMP_RUNTIME_UI_VIEW_FIXED;
  bool adaptive = desc->view_mode_flags & RECOMP_RUNTIME_UI_VIEW_ADAPTIVE;
  size_t entries = 1 + (fixed ? 1 : 0) + (adaptive ? 1 : 0);
  out->labels = static_cast<const char **>(calloc(entries, sizeof(const char *)));
  out->values = static_cast<int *>(calloc(entries, sizeof(int)));
  if (!out->labels || !out->values) return false;
  out->labels[out->count] = or_default(desc->view_mode_native_label, "Native");
  // The stored value belongs to the mode, not to its position. With only adaptive offered the
  // labels are Native and Adaptive and the values 0 and 2, so a saved 2 means adaptive whether or
  // not fixed is offered.
  out->values[out->count++] = 0;
  if (fixed) {
    out->labels[out->count] = or_default(desc->view_mode_fixed_label, "16:9 fixed");
    out->values[out->count++] = 1;
  }
  if (adaptive) {
    out->labels[out->count] = or_default(desc->view_mode_adaptive_label, "Adaptive");
    out->values[out->count++] = 2;
  }
  return true;
}

// Writes the enabled items in table order and returns how many there are. The caller must provide
// room for one item per set capability bit.
size_t fill_standard_items(const RecompRuntimeUiStandardDesc *desc, const ViewModeTables &views,
                           RuntimeUiItem *items) {
  size_t filled = 0;
  for (const StandardItem &entry : kStandardItems) {
    if (!(desc->capabilities & entry.bit)) continue;
    // Works on a copy, so one menu's limits and view modes never reach the shared table or the
    // next menu.
    RuntimeUiItem item = entry.item;
    switch (entry.source) {
      case Source::kWindowScale:
        item.max = scale_max(desc->window_scale_max);
        break;
      case Source::kResolutionScale:
        item.max = scale_max(desc->resolution_scale_max);
        break;
      case Source::kViewMode:
        item.choices = views.labels;
        item.choice_values = views.values;
        // A nonzero choice count takes precedence over the row's 0 to 2 range, so two offered
        // modes step as two entries.
        item.choice_count = views.count;
        break;
      case Source::kFixed:
        break;
    }
    items[filled++] = item;
  }
  return filled;
}

}  // namespace

// Builds the item array, hands it to recomp_runtime_ui_create and then gives the menu ownership of
// it. Items are copied by value but their strings are not, so the host's labels, including the
// view-mode ones, must outlive the menu.
extern "C" RecompRuntimeUi *recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardDesc *desc) {
  if (!desc) return nullptr;
  // An upper bound, since bits without a table row are counted too. Capabilities 0x7 with two host
  // items give 3 + 2 = 5 slots.
  size_t total = static_cast<size_t>(__builtin_popcountll(desc->capabilities)) + desc->extra_item_count;
  // The second test catches a sum that wrapped around, which would otherwise allocate too small an
  // array for the copies below.
  if (total == 0 || total < desc->extra_item_count) return nullptr;

  auto *items = static_cast<RuntimeUiItem *>(calloc(total, sizeof(RuntimeUiItem)));
  ViewModeTables views;
  bool ok = items != nullptr;
  // This must be the same bit as the view-mode row's, or that item would be placed without its
  // choices.
  if (ok && (desc->capabilities & RECOMP_RUNTIME_UI_CAP_VIEW_MODE)) ok = build_view_modes(desc, &views);

  RecompRuntimeUi *ui = nullptr;
  if (ok) {
    size_t filled = fill_standard_items(desc, views, items);
    if (desc->extra_items && desc->extra_item_count > 0) {
      for (size_t i = 0; i < desc->extra_item_count; ++i) items[filled++] = desc->extra_items[i];
    }
    // The base descriptor's hooks are kept, while its item list is replaced in this copy; the
    // caller's descriptor is not changed.
    RecompRuntimeUiDesc base = desc->base;
    base.items = items;
    // The filled count, not the allocated one: unknown bits, or a host count with a null array,
    // leave zeroed slots at the end that must not become items.
    base.item_count = filled;
    ui = recomp_runtime_ui_create(&base);
  }
  // One exit for every failure: no memory, no view tables, or a menu refused because nothing was
  // filled in. Ownership has not moved yet, so the blocks are freed here; freeing null does
  // nothing.
  if (!ui) {
    free(items);
    free(views.labels);
    free(views.values);
    return nullptr;
  }
  // From here recomp_runtime_ui_destroy frees the three blocks.
  ui->owned_items = items;
  ui->owned_view_labels = views.labels;
  ui->owned_view_values = views.values;
  return ui;
}
