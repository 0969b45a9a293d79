// The runtime menu model: sections gathered from the items in order of first
// appearance, a section list and a cursor inside the current section, and
// the seven navigation events that move the cursors, adjust the item under
// them through the host's hooks and open or close the menu. The renderers
// (runtime_ui_software.cpp, runtime_ui_imgui.cpp) draw this record.
#include <cstdlib>
#include <cstring>

#include "launcher/ui/recomp_runtime_ui_state.h"

namespace {

// Keeps the whole menu in one record and changes it through input events and a few direct calls.
// Creation groups the items into sections; after that the section cursor, the item cursor and the
// in-section flag decide what an event acts on. Item values stay with the host: they are read
// through its hooks when needed, and a change is reported only after the host's setter accepts it.
// Cursors are looked up through bounds-checked helpers, so an invalid position yields no item.
const char kDefaultSection[] = "Settings";

bool text_empty(const char *text) { return !text || !text[0]; }

void set_status(RecompRuntimeUi *ui, const char *text, int frames) {
  runtime_ui_copy_text(ui->status, sizeof ui->status, text);
  // Tests the copied text, so null or empty text clears the status and its timer together.
  ui->status_timer = ui->status[0] ? frames : 0;
}

void notify_open(RecompRuntimeUi *ui, int open) {
  if (ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user_data, open);
}

bool section_index_valid(const RecompRuntimeUi *ui, int section) {
  return section >= 0 && section < ui->section_count;
}

// The array has one slot per item, enough even when every item names its own section. Names are
// borrowed from the items, not copied.
void gather_sections(RecompRuntimeUi *ui) {
  for (size_t i = 0; i < ui->desc.item_count; ++i) {
    const char *name = runtime_ui_item_section(&ui->desc.items[i]);
    bool seen = false;
    for (int s = 0; s < ui->section_count && !seen; ++s) seen = strcmp(ui->sections[s], name) == 0;
    if (!seen) ui->sections[ui->section_count++] = name;
  }
}

// Wrap-around step of a cursor over count entries (0 when there are none).
int wrap_step(int cursor, int delta, int count) {
  if (count <= 0) return 0;
  int next = (cursor + delta) % count;
  // C++ keeps the sign of the dividend: moving up from 0 of 3 gives -1 % 3 = -1, and adding 3
  // lands on the last entry, 2.
  return next < 0 ? next + count : next;
}

long long true_mod(long long a, long long m) {
  long long r = a % m;
  return r < 0 ? r + m : r;
}

void close_menu(RecompRuntimeUi *ui) {
  // Cleared before the early return, so text entry ends even if the menu is already closed.
  ui->text_entry = 0;
  if (!ui->open) return;
  // The state is settled before the host is told, so a hook that asks sees a closed menu, and one
  // that calls close again returns without a second notice.
  ui->open = 0;
  ui->in_section = 0;
  notify_open(ui, 0);
}

void fill_text_buffer(const RecompRuntimeUi *ui, const RuntimeUiItem *item, char *buf, size_t size) {
  buf[0] = 0;
  // A hook that reports failure may have written part of a text; the buffer is emptied again.
  if (ui->desc.get_text && item && !ui->desc.get_text(ui->desc.user_data, item, buf, size)) buf[0] = 0;
  // Guards against a hook that fills the buffer to the last byte without a terminator. The size
  // must be at least 1.
  buf[size - 1] = 0;
}

// The value a toggle, range or choice moves to; false when it cannot move.
bool next_value(const RuntimeUiItem *item, int current, int direction, int repeat, int *out) {
  switch (item->kind) {
    case RUNTIME_UI_TOGGLE:
      // A held button would otherwise flip the toggle back and forth.
      if (repeat) return false;
      *out = current == 0 ? 1 : 0;
      return true;
    case RUNTIME_UI_RANGE: {
      // A missing or negative step counts as 1. The sum is done in long long so it cannot overflow
      // int before the clamp: 98 with step 5 and maximum 100 gives 103, then 100.
      long long step = item->step < 1 ? 1 : item->step;
      long long next = current + (direction > 0 ? step : direction < 0 ? -step : 0);
      if (next < item->min) next = item->min;
      if (next > item->max) next = item->max;
      *out = static_cast<int>(next);
      return true;
    }
    case RUNTIME_UI_CHOICE: {
      long long count = runtime_ui_choice_count(item);
      if (count < 1) return false;
      if (item->choice_values && item->choice_count > 0) {
        // A current value that is not in the table is treated as the first entry, so right goes to
        // the second and left wraps to the last.
        long long pos = 0;
        for (long long i = 0; i < count; ++i) {
          if (item->choice_values[i] == current) {
            pos = i;
            break;
          }
        }
        *out = item->choice_values[true_mod(pos + (direction >= 0 ? 1 : -1), count)];
        return true;
      }
      // Without a value table the choice is an offset from min. For 0 to 2, left from 0 gives -1,
      // which wraps to 2.
      long long offset = static_cast<long long>(current) - item->min + (direction >= 0 ? 1 : -1);
      *out = static_cast<int>(item->min + true_mod(offset, count));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// ---- Helpers shared with the renderers -------------------------------------

const char *runtime_ui_item_section(const RuntimeUiItem *item) {
  return text_empty(item->section) ? kDefaultSection : item->section;
}

// An explicit count wins over the range. Otherwise min 0 and max 2 give 3, and a maximum below the
// minimum gives zero or less, which next_value refuses.
long long runtime_ui_choice_count(const RuntimeUiItem *item) {
  if (item->choice_count > 0) return static_cast<long long>(item->choice_count);
  return static_cast<long long>(item->max) - item->min + 1;
}

bool runtime_ui_choice_has_labels(const RuntimeUiItem *item) {
  return item->kind == RUNTIME_UI_CHOICE && item->choices != nullptr;
}

// Finds the label by the item's value table when it has one, else by distance from min. Null means
// there is no label for this value.
const char *runtime_ui_choice_label(const RuntimeUiItem *item, int value) {
  if (!runtime_ui_choice_has_labels(item)) return nullptr;
  long long count = runtime_ui_choice_count(item);
  long long index = -1;
  if (item->choice_values && item->choice_count > 0) {
    for (long long i = 0; i < count; ++i) {
      if (item->choice_values[i] == value) {
        index = i;
        break;
      }
    }
  } else if (value >= item->min) {
    index = static_cast<long long>(value) - item->min;
  }
  if (index < 0 || index >= count) return nullptr;
  return item->choices[index];
}

// Cuts text that does not fit and always terminates. The size must be at least 1, since size - 1
// would wrap at 0, and the two buffers must not overlap.
void runtime_ui_copy_text(char *dst, size_t size, const char *text) {
  if (!text) text = "";
  size_t n = strlen(text);
  if (n >= size) n = size - 1;
  memcpy(dst, text, n);
  dst[n] = 0;
}

const RuntimeUiItem *runtime_ui_cursor_item(const RecompRuntimeUi *ui) {
  if (!section_index_valid(ui, ui->section_cursor)) return nullptr;
  return recomp_runtime_ui_section_item(ui, ui->section_cursor, ui->item_cursor);
}

// ---- Interface ------------------------------------------------------------

extern "C" {

// Copies the descriptor but not the items it points to; those must stay valid and in place for the
// menu's life. Returns null for an empty item list.
RecompRuntimeUi *recomp_runtime_ui_create(const RecompRuntimeUiDesc *desc) {
  if (!desc || !desc->items || desc->item_count == 0) return nullptr;
  auto *ui = static_cast<RecompRuntimeUi *>(calloc(1, sizeof(RecompRuntimeUi)));
  if (!ui) return nullptr;
  ui->desc = *desc;
  ui->backdrop_alpha = kRuntimeUiDefaultBackdrop;
  ui->panel_alpha = 1.0f;
  ui->sections = static_cast<const char **>(calloc(desc->item_count, sizeof(const char *)));
  if (!ui->sections) {
    free(ui);
    return nullptr;
  }
  gather_sections(ui);
  return ui;
}

void recomp_runtime_ui_destroy(RecompRuntimeUi *ui) {
  if (!ui) return;
  // An open menu still owes the host its closing notice, sent while the record is whole.
  if (ui->open) notify_open(ui, 0);
  free(ui->sections);
  // The owned pointers are null for a menu made from a caller's own items, so that array is left
  // to the caller.
  free(ui->owned_items);
  free(ui->owned_view_labels);
  free(ui->owned_view_values);
  free(ui);
}

int recomp_runtime_ui_is_open(const RecompRuntimeUi *ui) { return ui ? ui->open : 0; }

void recomp_runtime_ui_open(RecompRuntimeUi *ui) {
  if (!ui) return;
  // Reset even when already open, which returns the user to the section list. The section cursor
  // is kept, so the menu reopens on the section used last.
  ui->in_section = 0;
  ui->item_cursor = 0;
  if (ui->open) return;
  ui->open = 1;
  notify_open(ui, 1);
}

void recomp_runtime_ui_close(RecompRuntimeUi *ui) {
  if (ui) close_menu(ui);
}

// Returns 1 when the menu consumed the event. Closed, it takes only a fresh press of the menu
// button; open, it takes everything, releases included, so nothing leaks through to the game.
int recomp_runtime_ui_handle_input(RecompRuntimeUi *ui, int event, int pressed, int repeat) {
  if (!ui) return 0;
  if (!ui->open) {
    if (event != RUNTIME_UI_EVENT_MENU || !pressed || repeat) return 0;
    recomp_runtime_ui_open(ui);
    return 1;
  }
  if (!pressed) return 1;
  switch (event) {
    case RUNTIME_UI_EVENT_MENU:
      if (!repeat) close_menu(ui);
      break;
    case RUNTIME_UI_EVENT_BACK:
      // Ignoring repeats keeps a held back button from leaving the section and then closing the
      // menu in one go.
      if (repeat) break;
      if (ui->in_section)
        recomp_runtime_ui_leave_section(ui);
      else
        close_menu(ui);
      break;
    case RUNTIME_UI_EVENT_UP:
    case RUNTIME_UI_EVENT_DOWN: {
      int delta = event == RUNTIME_UI_EVENT_UP ? -1 : 1;
      if (ui->in_section)
        ui->item_cursor = wrap_step(ui->item_cursor, delta,
                                    recomp_runtime_ui_section_item_count(ui, ui->section_cursor));
      else
        ui->section_cursor = wrap_step(ui->section_cursor, delta, ui->section_count);
      break;
    }
    case RUNTIME_UI_EVENT_LEFT:
    case RUNTIME_UI_EVENT_RIGHT:
      if (ui->in_section)
        recomp_runtime_ui_adjust_current(ui, event == RUNTIME_UI_EVENT_LEFT ? -1 : 1, 0, repeat);
      break;
    // Inside a section accept also acts as a step to the right, so it raises a range and advances
    // a choice as well as running actions.
    case RUNTIME_UI_EVENT_ACCEPT:
      if (ui->in_section)
        recomp_runtime_ui_adjust_current(ui, 1, 1, repeat);
      else if (!repeat)
        recomp_runtime_ui_enter_section(ui, ui->section_cursor);
      break;
    default:
      break;
  }
  return 1;
}

void recomp_runtime_ui_enter_section(RecompRuntimeUi *ui, int index) {
  if (!ui || !section_index_valid(ui, index)) return;
  ui->section_cursor = index;
  ui->item_cursor = 0;
  ui->in_section = 1;
}

void recomp_runtime_ui_leave_section(RecompRuntimeUi *ui) {
  if (!ui) return;
  ui->in_section = 0;
  ui->item_cursor = 0;
}

int recomp_runtime_ui_section_item_count(const RecompRuntimeUi *ui, int section) {
  if (!ui || !section_index_valid(ui, section)) return 0;
  const char *name = ui->sections[section];
  int count = 0;
  for (size_t i = 0; i < ui->desc.item_count; ++i)
    count += strcmp(runtime_ui_item_section(&ui->desc.items[i]), name) == 0;
  return count;
}

// Finds the n-th item of a section, counting from zero. A section's items need not be adjacent:
// with sections A, B, A, item 1 of A is the third in the list.
const RuntimeUiItem *recomp_runtime_ui_section_item(const RecompRuntimeUi *ui, int section, int n) {
  if (!ui || !section_index_valid(ui, section) || n < 0) return nullptr;
  const char *name = ui->sections[section];
  for (size_t i = 0; i < ui->desc.item_count; ++i) {
    if (strcmp(runtime_ui_item_section(&ui->desc.items[i]), name) != 0) continue;
    if (n-- == 0) return &ui->desc.items[i];
  }
  return nullptr;
}

int recomp_runtime_ui_item_enabled(const RecompRuntimeUi *ui, const RuntimeUiItem *item) {
  if (!ui) return 0;
  if (!ui->desc.is_enabled) return 1;
  return ui->desc.is_enabled(ui->desc.user_data, item) ? 1 : 0;
}

// Returns 0 when the value cannot be read; out is meaningful only on 1.
int recomp_runtime_ui_current_value(const RecompRuntimeUi *ui, const RuntimeUiItem *item, int *out) {
  if (!ui || !out || !ui->desc.get_value) return 0;
  return ui->desc.get_value(ui->desc.user_data, item, out) ? 1 : 0;
}

void recomp_runtime_ui_current_text(const RecompRuntimeUi *ui, const RuntimeUiItem *item, char *buf,
                                    size_t size) {
  if (!buf || size == 0) return;
  buf[0] = 0;
  if (!ui || !item) return;
  fill_text_buffer(ui, item, buf, size);
}

// Applies left, right or accept to the item under the cursor. Actions and text fields react only
// to a fresh accept; the other kinds read, step and write through the host's hooks.
void recomp_runtime_ui_adjust_current(RecompRuntimeUi *ui, int direction, int activate, int repeat) {
  if (!ui) return;
  const RuntimeUiItem *item = runtime_ui_cursor_item(ui);
  if (!item) return;
  if (ui->desc.is_enabled && !ui->desc.is_enabled(ui->desc.user_data, item)) return;

  if (item->kind == RUNTIME_UI_ACTION) {
    if (!activate || repeat || !ui->desc.activate) return;
    if (ui->desc.activate(ui->desc.user_data, item)) set_status(ui, "Done", kRuntimeUiStatusChangeFrames);
    return;
  }
  if (item->kind == RUNTIME_UI_TEXT) {
    if (!activate || repeat) return;
    // Editing works on this copy of the host's text; nothing reaches the host until
    // recomp_runtime_ui_commit_text is called.
    fill_text_buffer(ui, item, ui->text, sizeof ui->text);
    ui->text_entry = 1;
    return;
  }

  int current = 0;
  if (!ui->desc.set_value || !ui->desc.get_value) return;
  if (!ui->desc.get_value(ui->desc.user_data, item, &current)) return;
  int next = 0;
  if (!next_value(item, current, direction, repeat, &next)) return;
  // A range already at its limit, or a choice with one entry, yields the same value and ends here
  // without a write or a "Saved".
  if (next == current || !ui->desc.set_value(ui->desc.user_data, item, next)) return;
  set_status(ui, "Saved", kRuntimeUiStatusChangeFrames);
  if (ui->desc.on_changed) ui->desc.on_changed(ui->desc.user_data);
}

// Returns 1 only when the host's setter accepts the text; a refusal leaves the status and the
// change hook untouched.
int recomp_runtime_ui_commit_text(RecompRuntimeUi *ui, const RuntimeUiItem *item, const char *text) {
  if (!ui || !item || !text || !ui->desc.set_text) return 0;
  if (!ui->desc.set_text(ui->desc.user_data, item, text)) return 0;
  set_status(ui, "Saved", kRuntimeUiStatusChangeFrames);
  if (ui->desc.on_changed) ui->desc.on_changed(ui->desc.user_data);
  return 1;
}

int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi *ui) {
  return ui && ui->open && ui->text_entry ? 1 : 0;
}

void recomp_runtime_ui_set_backdrop(RecompRuntimeUi *ui, float backdrop_alpha, float panel_alpha) {
  if (!ui) return;
  auto clamp01 = [](float v) { return v > 1.0f ? 1.0f : v >= 0.0f ? v : 0.0f; };  // NaN: 0
  ui->backdrop_alpha = clamp01(backdrop_alpha);
  ui->panel_alpha = clamp01(panel_alpha);
}

void recomp_runtime_ui_set_status(RecompRuntimeUi *ui, const char *text) {
  if (ui) set_status(ui, text, kRuntimeUiStatusHostFrames);
}

// Null clears a part, and clearing both hides the toast, as recomp_runtime_ui_toast_visible looks
// only at the two texts.
void recomp_runtime_ui_set_toast(RecompRuntimeUi *ui, const char *title, const char *body) {
  if (!ui) return;
  runtime_ui_copy_text(ui->toast_title, sizeof ui->toast_title, title);
  runtime_ui_copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

int recomp_runtime_ui_toast_visible(const RecompRuntimeUi *ui) {
  return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

}  // extern "C"
