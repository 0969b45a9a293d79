// The runtime menu's Dear ImGui renderer, for hosts that already run an
// ImGui frame over the game picture: a darkened backdrop, a centred window
// with a section list and the current section's item rows (two panes when
// wide enough), a footer with the Resume button, and the toast. Mouse and
// touch interaction moves the same cursors and adjusts the same items as
// the navigation events; text items are edited in place. Colours and
// metrics come from the launcher theme of the menu's console.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/recomp_runtime_ui_state.h"

namespace {

// Each render call derives a theme and then draws the menu window and the toast independently,
// keeping no state of its own. Widgets report clicks and hovers by writing section_cursor,
// item_cursor and in_section in the shared record, and changes then go through the model's
// functions, which act on the item under that cursor, so the cursor has to move before an
// adjustment is asked for. Rows are one full-width selectable with text painted over it and any
// buttons or edit field placed on top. Sections are drawn before items, so a new section cursor
// takes effect in the same frame when both panes are visible.
constexpr float kWindowMargin = 48.0f;  // standard layout, both axes
constexpr float kMaxWindowWidth = 780.0f;
constexpr float kMaxWindowHeight = 680.0f;
constexpr float kTwoPaneMinWidth = 640.0f;
constexpr float kTouchTwoPaneMinWidth = 900.0f;
constexpr float kSectionPaneWidth = 190.0f;
constexpr float kWindowBgAlpha = 0.98f;
constexpr float kChildBgAlpha = 0.96f;
constexpr float kToastBgAlpha = 0.92f;
// These two counts must equal the number of pushes in push_window_style. A mismatch leaves the
// style stacks unbalanced and leaks into, or strips, the host's own ImGui style.
constexpr int kStyleVarCount = 7;
constexpr int kStyleColourCount = 11;
// The leading ## keeps the text out of the display and uses it only as the ImGui identity, so the
// menu and toast need different names.
const char kWindowName[] = "##recomp-runtime-ui";
const char kToastWindowName[] = "##recomp-runtime-ui-toast";

bool touch_layout(const RecompRuntimeUi *ui) { return (ui->desc.flags & RECOMP_RUNTIME_UI_FLAG_TOUCH) != 0; }

float short_side(const ImVec2 &display) { return std::min(display.x, display.y); }

// Scales the existing alpha instead of replacing it, so a theme colour that is already translucent
// stays proportionally so.
ImVec4 with_alpha(ImVec4 c, float factor) {
  c.w *= factor;
  return c;
}

// The launcher theme of the menu's console; in the touch layout its
// spacing, rounding and row height grow with the display.
LauncherTheme menu_theme(const RecompRuntimeUi *ui, const ImVec2 &display) {
  LauncherTheme theme;
  launcher_theme_by_name(&theme, ui->desc.system_name);
  if (touch_layout(ui)) {
    // k is the wanted row height over the theme's own, so the scaled row ends up 92 to 124 pixels
    // high whatever the theme started with. A short side of 720 gives 61.2, raised to 92; with a
    // row height of 46 that makes k = 2, which also doubles spacing and rounding.
    float k = std::clamp(0.085f * short_side(display), 92.0f, 124.0f) / theme.row_height;
    for (float *metric : {&theme.space_sm, &theme.space_md, &theme.space_lg, &theme.radius_sm, &theme.radius_lg,
                          &theme.row_height})
      *metric *= k;
  }
  return theme;
}

// ---- Item rows --------------------------------------------------------------

const char *item_value_text(const RecompRuntimeUi *ui, const RuntimeUiItem *item, char *buf, size_t size) {
  // The result may point to a literal, a label of the item or buf, so it must be used while buf is
  // alive. Actions return here without asking the host for a value.
  if (item->kind == RUNTIME_UI_ACTION) return "OPEN";
  if (item->kind == RUNTIME_UI_TEXT) {
    recomp_runtime_ui_current_text(ui, item, buf, size);
    return buf[0] ? buf : "(not set)";
  }
  int value = 0;
  if (!recomp_runtime_ui_current_value(ui, item, &value)) return "Unavailable";
  if (item->kind == RUNTIME_UI_TOGGLE) return value ? "On" : "Off";
  // Only a choice with labels stops here; ranges and choices without labels fall through and show
  // the number itself.
  if (runtime_ui_choice_has_labels(item)) {
    const char *label = runtime_ui_choice_label(item, value);
    return label ? label : "Unavailable";
  }
  // This item's integer is in hundredths: 125 is shown as 1.25x.
  if (item->id && strcmp(item->id, "input.gyro_sensitivity") == 0)
    snprintf(buf, size, "%.2fx", value / 100.0);
  else
    snprintf(buf, size, "%d", value);
  return buf;
}

// Moves the cursor to row j of the current section and enters it.
void select_row(RecompRuntimeUi *ui, int j) {
  ui->item_cursor = j;
  ui->in_section = 1;
}

// Filled in two steps by draw_item_row: the sizes before the selectable is submitted, the
// screen-space corners once ImGui has laid it out.
struct RowGeometry {
  ImVec2 min, max;  // the row's selectable
  float height;     // G
  float button_w;   // B
  float gap;        // u
};

void draw_help(const RuntimeUiItem *item, const LauncherTheme &theme, const RowGeometry &row) {
  if (!item->help || !item->help[0]) return;
  // Places the help one text line plus 2 pixels below the label. Painting through the draw list
  // leaves the layout cursor alone, so the help adds no height beyond what the row already
  // reserved.
  ImVec2 at(row.min.x + theme.space_md, row.min.y + theme.space_sm + ImGui::GetTextLineHeight() + 2.0f);
  ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(theme.text_muted), item->help);
}

// The in-place text field of a text item under text entry.
void draw_text_field(RecompRuntimeUi *ui, const RuntimeUiItem *item, const LauncherTheme &theme,
                     const RowGeometry &row, bool touch) {
  float width = 200.0f, height = ImGui::GetFrameHeight();
  if (touch) {
    width = std::clamp(0.42f * (row.max.x - row.min.x), 240.0f, 520.0f);
    height = std::max(0.72f * row.height, ImGui::GetFrameHeight());
  }
  ImGui::SetCursorScreenPos(
      ImVec2(row.max.x - theme.space_md - width, row.min.y + (row.height - height) * 0.5f));
  ImGui::SetNextItemWidth(width);
  // ImGui makes an input field as high as its font plus twice the vertical frame padding, so half
  // the difference yields the wanted height: height 66 with font size 34 needs padding 16. The
  // maximum with 0 covers a font taller than the field.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (height - ImGui::GetFontSize()) * 0.5f)));
  // Asks for focus only while no widget is active. This lets typing start without a click, but
  // does not pull focus from a widget being pressed or restart a field already in use.
  if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  // Edits the menu's text buffer directly. With EnterReturnsTrue the result is true on Enter, not
  // on each keystroke.
  bool entered = ImGui::InputText("##edit", ui->text, sizeof ui->text,
                                  ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
  // Refers to the last submitted item, so it must follow InputText before another widget. Losing
  // activity while nothing else is active does not count as lost; entry continues and the field
  // can ask for focus again.
  bool lost = ImGui::IsItemDeactivated() && ImGui::IsAnyItemActive();
  ImGui::PopStyleVar();
  if (entered) {
    // Enter is the only path here that commits; entry then ends whatever the commit returns.
    recomp_runtime_ui_commit_text(ui, item, ui->text);
    ui->text_entry = 0;
  } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true) || lost) {
    // Escape or a lost field ends entry without handing the text to the host.
    ui->text_entry = 0;
  }
}

void draw_step_buttons(RecompRuntimeUi *ui, int j, const LauncherTheme &theme, const RowGeometry &row,
                       bool touch) {
  float height = touch ? std::max(0.72f * row.height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
  // Right-aligns both buttons, space_sm from the row's edge. With a right edge of 700, space_sm 8,
  // width 38 and gap 6, minus starts at 610 and plus at 654, ending at 692.
  float x = row.max.x - theme.space_sm - 2.0f * row.button_w - row.gap;
  float y = row.min.y + (row.height - height) * 0.5f;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (ImGui::Button("-", ImVec2(row.button_w, height))) {
    // adjust_current works on the cursor item, so the row must be selected first or the step would
    // go to another setting.
    select_row(ui, j);
    recomp_runtime_ui_adjust_current(ui, -1, 1, 0);
  }
  ImGui::SetCursorScreenPos(ImVec2(x + row.button_w + row.gap, y));
  if (ImGui::Button("+", ImVec2(row.button_w, height))) {
    select_row(ui, j);
    recomp_runtime_ui_adjust_current(ui, 1, 1, 0);
  }
}

void draw_item_row(RecompRuntimeUi *ui, const LauncherTheme &theme, bool touch, int j) {
  const RuntimeUiItem *item = recomp_runtime_ui_section_item(ui, ui->section_cursor, j);
  if (!item) return;
  // Kept in a local because BeginDisabled and EndDisabled must pair up even if a click in between
  // changes what the host reports.
  bool enabled = recomp_runtime_ui_item_enabled(ui, item) != 0;
  bool selected = ui->in_section && j == ui->item_cursor;
  char buf[kRuntimeUiTextBytes];
  // Read before the row's widgets run, so a change made by this frame's click appears in the next
  // frame.
  const char *value = item_value_text(ui, item, buf, sizeof buf);
  bool is_range = item->kind == RUNTIME_UI_RANGE;
  bool has_help = item->help && item->help[0];

  // Rows share the labels ##setting, - and +; the row index keeps their ImGui identities apart.
  ImGui::PushID(j);
  if (!enabled) ImGui::BeginDisabled();

  RowGeometry row;
  row.height = theme.row_height + (has_help ? theme.space_sm : 0.0f);
  row.button_w = touch ? std::max(76.0f, 0.9f * row.height) : 38.0f;
  row.gap = touch ? 12.0f : 6.0f;

  // Range and text rows carry widgets on top of the selectable. Without the overlap flag the
  // selectable would claim the mouse and the step buttons or edit field could not be used.
  ImGuiSelectableFlags flags =
      (is_range || item->kind == RUNTIME_UI_TEXT) ? ImGuiSelectableFlags_AllowItemOverlap : 0;
  if (ImGui::Selectable("##setting", selected, flags, ImVec2(0.0f, row.height))) {
    select_row(ui, j);
    // A click on a range row only moves the cursor, since its value is stepped by the two buttons;
    // other kinds are activated at once.
    if (!is_range) recomp_runtime_ui_adjust_current(ui, 1, 1, 0);
  }
  if (flags) ImGui::SetItemAllowOverlap();
  // Hovering moves the cursor like a navigation event. ImGui does not report disabled items as
  // hovered here, so the mouse passes over disabled rows without selecting them.
  if (ImGui::IsItemHovered()) select_row(ui, j);
  // The rectangle calls describe the last item, so they must come before the buttons or edit field
  // are submitted.
  row.min = ImGui::GetItemRectMin();
  row.max = ImGui::GetItemRectMax();
  // Those overlaid widgets move the layout cursor. Restoring this position at the end makes the
  // next row start below the selectable, not below a button.
  ImVec2 after = ImGui::GetCursorPos();
  // Evaluated again because the click or hover above may have just moved the cursor to this row.
  selected = ui->in_section && j == ui->item_cursor;

  ImDrawList *draw = ImGui::GetWindowDrawList();
  ImVec4 label_colour = enabled ? theme.text : with_alpha(theme.text_muted, 0.65f);
  draw->AddText(ImVec2(row.min.x + theme.space_md, row.min.y + theme.space_sm), ImGui::GetColorU32(label_colour),
                item->label ? item->label : "");

  // text_entry is one flag for the whole menu, so the selected test decides which row shows the
  // field. The field takes the place of the value text.
  if (item->kind == RUNTIME_UI_TEXT && ui->text_entry && selected) {
    draw_help(item, theme, row);
    if (enabled) draw_text_field(ui, item, theme, row, touch);
  } else {
    // Keeps the value clear of the step buttons, leaving space_md between its end and the minus
    // button. The room is reserved for disabled ranges too, so values stay aligned though their
    // buttons are not drawn.
    float reserve = is_range ? 2.0f * row.button_w + row.gap + theme.space_sm : 0.0f;
    float value_x = row.max.x - theme.space_md - ImGui::CalcTextSize(value).x - reserve;
    ImVec4 value_colour = selected && enabled ? theme.accent_alt : theme.text_muted;
    draw->AddText(ImVec2(value_x, row.min.y + theme.space_sm), ImGui::GetColorU32(value_colour), value);
    draw_help(item, theme, row);
  }
  if (is_range && enabled) draw_step_buttons(ui, j, theme, row, touch);

  ImGui::SetCursorPos(after);
  if (!enabled) ImGui::EndDisabled();
  ImGui::PopID();
}

void draw_items(RecompRuntimeUi *ui, const LauncherTheme &theme, bool touch) {
  int count = recomp_runtime_ui_section_item_count(ui, ui->section_cursor);
  for (int j = 0; j < count; ++j) draw_item_row(ui, theme, touch, j);
}

// ---- Window parts -----------------------------------------------------------

// One selectable per section. Two panes: clicking or hovering only moves
// the section cursor; one pane: clicking enters the section.
void draw_section_list(RecompRuntimeUi *ui, const LauncherTheme &theme, bool click_enters) {
  for (int i = 0; i < ui->section_count; ++i) {
    ImGui::PushID(i);
    if (ImGui::Selectable(ui->sections[i], i == ui->section_cursor, 0, ImVec2(0.0f, theme.row_height))) {
      if (click_enters)
        recomp_runtime_ui_enter_section(ui, i);
      else
        ui->section_cursor = i;
    }
    // Hovering moves the section cursor in both layouts; with one pane it highlights the section
    // without entering it.
    if (ImGui::IsItemHovered()) ui->section_cursor = i;
    ImGui::PopID();
  }
}

const char *current_section_name(const RecompRuntimeUi *ui) {
  if (ui->section_cursor < 0 || ui->section_cursor >= ui->section_count) return "";
  return ui->sections[ui->section_cursor];
}

void draw_header(const RecompRuntimeUi *ui, const LauncherTheme &theme) {
  // Host strings go through a %s format so that a percent sign in them is printed, not parsed.
  ImGui::TextColored(theme.accent_alt, "%s", ui->desc.title ? ui->desc.title : "Settings");
  const char *subtitle = ui->desc.subtitle;
  if (subtitle && subtitle[0]) {
    // SameLine takes an offset from the window's left edge, so this right-aligns the subtitle:
    // width 780, space_lg 20 and text 100 wide start it at 660.
    ImGui::SameLine(ImGui::GetWindowWidth() - theme.space_lg - ImGui::CalcTextSize(subtitle).x);
    ImGui::TextDisabled("%s", subtitle);
  }
  ImGui::Separator();
}

void draw_body(RecompRuntimeUi *ui, const LauncherTheme &theme, bool touch) {
  float avail = ImGui::GetContentRegionAvail().y;
  // Leaves room below the panes for the footer. The touch branch repeats the button height
  // computed in draw_footer, so the two must change together: row height 100 and space_sm 16
  // reserve 32 + 82 = 114 pixels.
  float body_h = touch ? avail - (2.0f * theme.space_sm + std::max(0.82f * theme.row_height, ImGui::GetFrameHeight()))
                       : avail - (ImGui::GetTextLineHeightWithSpacing() + theme.space_lg + 2.0f);
  float window_w = ImGui::GetWindowWidth();
  // Without touch the window is 48 narrower than the display, so two panes need a display at least
  // 688 wide.
  if (window_w >= (touch ? kTouchTwoPaneMinWidth : kTwoPaneMinWidth)) {
    float list_w = touch ? std::clamp(0.2f * window_w, 280.0f, 520.0f) : kSectionPaneWidth;
    // EndChild is required whatever BeginChild returns, which is why the result is not tested.
    ImGui::BeginChild("##sections", ImVec2(list_w, body_h), true);
    draw_section_list(ui, theme, false);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##items", ImVec2(0.0f, body_h), true);
    ImGui::TextColored(theme.accent_alt, "%s", current_section_name(ui));
    ImGui::Separator();
    draw_items(ui, theme, touch);
    ImGui::EndChild();
    return;
  }
  ImGui::BeginChild("##content", ImVec2(0.0f, body_h), true);
  if (ui->in_section) {
    // The branch was chosen before this click, so the items are still drawn for the rest of this
    // frame and the section list appears in the next.
    if (ImGui::SmallButton("< Back")) recomp_runtime_ui_leave_section(ui);
    ImGui::SameLine();
    ImGui::TextUnformatted(current_section_name(ui));
    ImGui::Separator();
    draw_items(ui, theme, touch);
  } else {
    draw_section_list(ui, theme, true);
  }
  ImGui::EndChild();
}

void draw_footer(RecompRuntimeUi *ui, const LauncherTheme &theme, bool touch) {
  ImGui::Separator();
  if (touch) {
    ImGui::TextDisabled("Tap a section or setting");
  } else {
    const char *accept = ui->desc.accept_button_name ? ui->desc.accept_button_name : "Select";
    const char *back = ui->desc.back_button_name ? ui->desc.back_button_name : "Back";
    ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate", accept, back);
  }
  if (ui->status_timer > 0) {
    ImGui::SameLine();
    ImGui::TextColored(theme.accent_alt, "%s", ui->status);
    // Counts drawn footers, not time: 90 renders last about 1.5 seconds at 60 frames per second,
    // and the count stands still while the menu is closed.
    --ui->status_timer;
  }
  float button_w = 2.0f * theme.space_lg + ImGui::CalcTextSize("Resume").x;
  // A height of 0 lets ImGui choose its usual button height; touch replaces it with the size
  // draw_body reserved.
  float button_h = 0.0f;
  if (touch) {
    button_w = std::max(button_w, 320.0f);
    button_h = std::max(0.82f * theme.row_height, ImGui::GetFrameHeight());
  }
  ImGui::SameLine(ImGui::GetWindowWidth() - theme.space_lg - button_w);
  if (ImGui::Button("Resume", ImVec2(button_w, button_h))) recomp_runtime_ui_close(ui);
}

void push_window_style(const RecompRuntimeUi *ui, const LauncherTheme &theme, bool touch) {
  const ImGuiStyle &style = ImGui::GetStyle();
  // Touch widens the scrollbar and its grab to at least 30 pixels for a finger; otherwise the
  // host's current style values are pushed unchanged, keeping the push count the same in both
  // layouts.
  float scrollbar = touch ? std::max(30.0f, 1.5f * theme.space_lg) : style.ScrollbarSize;
  float grab = touch ? std::max(30.0f, 1.5f * theme.space_lg) : style.GrabMinSize;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, theme.radius_lg);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, theme.radius_sm);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, theme.radius_sm);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(theme.space_lg, theme.space_lg));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(theme.space_sm, theme.space_sm));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, scrollbar);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);

  ImGui::PushStyleColor(ImGuiCol_WindowBg, with_alpha(theme.bg, kWindowBgAlpha * ui->panel_alpha));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, with_alpha(theme.panel, kChildBgAlpha * ui->panel_alpha));
  ImGui::PushStyleColor(ImGuiCol_Border, theme.border);
  ImGui::PushStyleColor(ImGuiCol_Text, theme.text);
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, theme.text_muted);
  ImGui::PushStyleColor(ImGuiCol_Header, theme.control_hover);
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, theme.card);
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, theme.accent_deep);
  ImGui::PushStyleColor(ImGuiCol_Button, theme.control);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme.control_hover);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme.accent_deep);
}

void apply_touch_font_scale(const ImVec2 &display) {
  const ImGuiIO &io = ImGui::GetIO();
  ImFont *font = ImGui::GetFont();
  // The font height before window scaling. Dividing the wanted height by it gives the scale: a
  // short side of 1080 wants 38.88, so a base of 16 is scaled by 2.43. The lower limit of 1 means
  // text is never shrunk.
  float base = font->FontSize * font->Scale * io.FontGlobalScale;
  if (base <= 0.0f) return;
  float wanted = std::clamp(0.036f * short_side(display), 34.0f, 48.0f);
  ImGui::SetWindowFontScale(std::clamp(wanted / base, 1.0f, 4.0f));
}

void draw_menu_window(RecompRuntimeUi *ui, const LauncherTheme &theme, const ImVec2 &display) {
  bool touch = touch_layout(ui);
  int backdrop = static_cast<int>(std::lround(255.0f * ui->backdrop_alpha));
  // The background draw list lies behind the ImGui windows, so this darkens the game picture
  // without covering the menu.
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0.0f, 0.0f), display, IM_COL32(0, 0, 0, backdrop));

  // The margin is the total per axis, 24 on each side once centred. A 1280 x 720 display gives 780
  // x 672: the width meets its cap, the height does not.
  ImVec2 size(std::min(display.x - kWindowMargin, kMaxWindowWidth), std::min(display.y - kWindowMargin, kMaxWindowHeight));
  if (touch) {
    float margin = std::max(20.0f, 0.025f * short_side(display));
    size = ImVec2(display.x - 2.0f * margin, display.y - 2.0f * margin);
  }
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);

  push_window_style(ui, theme, touch);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoSavedSettings;
  // Navigation normally arrives as menu events, so ImGui's own keyboard and gamepad navigation is
  // off to avoid a second, competing highlight. It is allowed during text entry.
  if (!ui->text_entry) flags |= ImGuiWindowFlags_NoNav;
  if (ImGui::Begin(kWindowName, nullptr, flags)) {
    // The scale applies to the current window, so it must be set after Begin and before any text
    // is measured or drawn.
    if (touch) apply_touch_font_scale(display);
    draw_header(ui, theme);
    draw_body(ui, theme, touch);
    draw_footer(ui, theme, touch);
  }
  // End and the pops run even when Begin returns false, as ImGui requires for balanced stacks.
  ImGui::End();
  ImGui::PopStyleColor(kStyleColourCount);
  ImGui::PopStyleVar(kStyleVarCount);
}

void draw_toast(const RecompRuntimeUi *ui, const LauncherTheme &theme, const ImVec2 &display) {
  // The pivot anchors the toast's top centre, so it stays centred as its width follows the text.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, theme.space_lg), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowBgAlpha(kToastBgAlpha * ui->panel_alpha);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, theme.radius_lg);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(theme.space_lg, theme.space_md));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, theme.panel);
  ImGui::PushStyleColor(ImGuiCol_Border, with_alpha(theme.accent_alt, 0.85f));
  ImGui::PushStyleColor(ImGuiCol_Text, theme.text);
  // NoInputs and NoFocusOnAppearing let the toast appear over the menu or game without taking
  // clicks or focus.
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                           ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs |
                           ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize;
  if (ImGui::Begin(kToastWindowName, nullptr, flags)) {
    bool has_title = ui->toast_title[0] != 0;
    if (has_title) ImGui::TextColored(theme.accent_alt, "%s", ui->toast_title);
    if (ui->toast_body[0]) {
      // The separator is drawn only between two parts, so a toast with just a body has no stray
      // line.
      if (has_title) ImGui::Separator();
      ImGui::TextUnformatted(ui->toast_body);
    }
  }
  ImGui::End();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
}

}  // namespace

extern "C" void recomp_runtime_ui_render_imgui(RecompRuntimeUi *ui) {
  // The context test must come before GetIO, which needs a current context.
  if (!ui || !ImGui::GetCurrentContext()) return;
  ImVec2 display = ImGui::GetIO().DisplaySize;
  // Written as negated comparisons so that a NaN size is rejected along with zero and negative
  // ones.
  if (!(display.x > 0.0f) || !(display.y > 0.0f)) return;
  if (!ui->open && !recomp_runtime_ui_toast_visible(ui)) return;
  LauncherTheme theme = menu_theme(ui, display);
  if (ui->open) draw_menu_window(ui, theme, display);
  // Independent of the open state, so a toast also shows while the menu is closed.
  if (recomp_runtime_ui_toast_visible(ui)) draw_toast(ui, theme, display);
}
