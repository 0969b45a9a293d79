// The runtime menu's record, shared by the model and its two renderers
// (not part of the public interface), and the helpers both renderers use to
// turn an item's value into the text they show.
#pragma once
#include "launcher/ui/recomp_runtime_ui.h"

constexpr int kRuntimeUiStatusBytes = 48;
constexpr int kRuntimeUiTextBytes = 128;
constexpr int kRuntimeUiToastTitleBytes = 96;
constexpr int kRuntimeUiToastBodyBytes = 320;
// Renders a status stays up: a change the menu made, and a host message.
constexpr int kRuntimeUiStatusChangeFrames = 90;
constexpr int kRuntimeUiStatusHostFrames = 180;
constexpr float kRuntimeUiDefaultBackdrop = 150.0f / 255.0f;

struct RecompRuntimeUi {
  RecompRuntimeUiDesc desc;
  // Section names in order of first appearance; one slot per item.
  const char **sections;
  int section_count;
  int section_cursor;
  int item_cursor;  // within the current section
  int open;
  int in_section;
  int status_timer;  // renders left
  char status[kRuntimeUiStatusBytes];
  // Owned for the standard item set, freed by destroy.
  RuntimeUiItem *owned_items;
  const char **owned_view_labels;
  int *owned_view_values;
  int text_entry;
  char text[kRuntimeUiTextBytes];
  float backdrop_alpha;
  float panel_alpha;
  char toast_title[kRuntimeUiToastTitleBytes];
  char toast_body[kRuntimeUiToastBodyBytes];
};

// The section an item is listed under ("Settings" for none).
const char *runtime_ui_item_section(const RuntimeUiItem *item);
// The item under the cursor of the current section, or null.
const RuntimeUiItem *runtime_ui_cursor_item(const RecompRuntimeUi *ui);
// Number of values a choice walks (choice_count, else max - min + 1).
long long runtime_ui_choice_count(const RuntimeUiItem *item);
// The label a choice shows for a value, or null when the value has none.
const char *runtime_ui_choice_label(const RuntimeUiItem *item, int value);
// True when a choice item carries labels.
bool runtime_ui_choice_has_labels(const RuntimeUiItem *item);
// Copies text (null = empty) into a fixed buffer, truncating.
void runtime_ui_copy_text(char *dst, size_t size, const char *text);
