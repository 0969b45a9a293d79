// Mod option rows and their editors. Every value travels as text; an editor
// reports a value only when its edit is complete (a field left after an
// edit, a step button, a box ticked, a choice made), and the row then hands
// it to the provider.
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/mod_option_rows.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// What the integer field of one row shows between frames: the number being
// edited and the provider value text it was last taken from.
struct IntegerEdit {
  int64_t number = 0;
  std::string source;
};
std::unordered_map<ImGuiID, IntegerEdit> s_integer_edits;

// Text fields being edited, each with its unsaved text.
struct TextEdit {
  char text[128];
};
std::unordered_map<ImGuiID, TextEdit> s_text_edits;

void copy_text(char *out, size_t size, const char *text) {
  if (!out || size == 0) return;
  snprintf(out, size, "%s", text ? text : "");
}

bool lower_contains(const std::string &text, const char *query) {
  std::string q = query;
  std::string t = text;
  for (char &c : q) c = (char)tolower((unsigned char)c);
  for (char &c : t) c = (char)tolower((unsigned char)c);
  return t.find(q) != std::string::npos;
}

// The value text as a signed 64-bit number; fallback when it is empty, has
// anything after the number, or does not fit.
int64_t parse_integer(const char *text, int64_t fallback) {
  if (!text || !*text) return fallback;
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (errno == ERANGE || end == text || *end != '\0') return fallback;
  return (int64_t)v;
}

// Lowered to max first, then raised to min, so min wins when min > max.
int64_t limit_integer(int64_t n, int64_t min, int64_t max) {
  if (n > max) n = max;
  if (n < min) n = min;
  return n;
}

// Down to the step grid that starts at min. The distance from min is taken
// as an unsigned 64-bit difference, which cannot overflow for n >= min.
int64_t snap_integer(int64_t n, int64_t min, int64_t step) {
  if (step <= 0) step = 1;
  uint64_t distance = (uint64_t)n - (uint64_t)min;
  return (int64_t)((uint64_t)n - distance % (uint64_t)step);
}

// The description of the control just drawn, wrapped at 420, while it is
// hovered (a disabled control reports no hover).
void description_tooltip(const char *description) {
  if (!description || !*description || !ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(420.0f);
  ImGui::TextUnformatted(description);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Label, then the control 230 wide at 260 from the row's start.
void control_after_label(const char *label, float row_start) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::SameLine(row_start + 260.0f);
  ImGui::SetNextItemWidth(230.0f);
}

// Reads the index-th choice of the option being drawn.
using ChoiceFetch = bool (*)(const void *ctx, int index, RecompLauncherCModChoice *out);

// Choice combo box: true with the chosen value in working when a row was
// picked this frame.
bool choice_editor(const RecompLauncherCModOption &option, ChoiceFetch fetch, const void *ctx, char *working,
                   size_t working_size) {
  RecompLauncherCModChoice c;
  std::string preview = option.value;
  for (int i = 0; i < option.choice_count; ++i) {
    memset(&c, 0, sizeof c);
    if (!fetch(ctx, i, &c)) continue;
    if (strcmp(c.value, option.value) == 0) {
      preview = c.label[0] ? c.label : c.value;
      break;
    }
  }
  bool changed = false;
  if (ImGui::BeginCombo("##choice", preview.c_str())) {
    for (int i = 0; i < option.choice_count; ++i) {
      memset(&c, 0, sizeof c);
      if (!fetch(ctx, i, &c)) continue;
      bool selected = strcmp(c.value, option.value) == 0;
      ImGui::PushID(i);
      if (ImGui::Selectable(c.label, selected)) {
        copy_text(working, working_size, c.value);
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

// The editor of one option by type; true with the new value in working
// when an edit completed this frame.
bool option_editor(const RecompLauncherCModOption &option, ChoiceFetch fetch, const void *ctx, char *working,
                   size_t working_size) {
  float row_start = ImGui::GetCursorPosX();
  bool changed = false;
  switch (option.type) {
    case 0: {
      bool on = strcmp(option.value, "true") == 0;
      if (ImGui::Checkbox(option.label, &on)) {
        copy_text(working, working_size, on ? "true" : "false");
        changed = true;
      }
      break;
    }
    case 1:
      control_after_label(option.label, row_start);
      changed = choice_editor(option, fetch, ctx, working, working_size);
      break;
    case 3:
      control_after_label(option.label, row_start);
      changed = draw_mod_text_option(option, working, working_size);
      break;
    default:
      control_after_label(option.label, row_start);
      changed = draw_mod_integer_option(option, working, working_size);
      break;
  }
  description_tooltip(option.description);
  return changed;
}

struct FeatureChoiceCtx {
  const RecompLauncherCModProvider *provider;
  const RecompLauncherCModFeature *feature;
  const RecompLauncherCModOption *option;
};
bool fetch_feature_choice(const void *ctx, int index, RecompLauncherCModChoice *out) {
  const FeatureChoiceCtx *c = static_cast<const FeatureChoiceCtx *>(ctx);
  if (!c->provider || !c->provider->feature_choice_get) return false;
  return c->provider->feature_choice_get(c->provider->user_data, c->feature->package_id, c->feature->id,
                                         c->option->id, index, out) != 0;
}

struct PackageChoiceCtx {
  const RecompLauncherCModProvider *provider;
  const RecompLauncherCModPackage *package;
  const RecompLauncherCModOption *option;
};
bool fetch_package_choice(const void *ctx, int index, RecompLauncherCModChoice *out) {
  const PackageChoiceCtx *c = static_cast<const PackageChoiceCtx *>(ctx);
  if (!c->provider || !c->provider->choice_get) return false;
  return c->provider->choice_get(c->provider->user_data, c->package->id, c->option->id, index, out) != 0;
}

// Whether the package search accepts the option: the package record with
// the option's label as name and its description and group as description.
bool package_option_matches(const char *query, const RecompLauncherCModPackage &package,
                            const RecompLauncherCModOption &option) {
  if (!query || !*query) return true;
  RecompLauncherCModPackage probe = package;
  copy_text(probe.name, sizeof probe.name, option.label);
  std::string description = std::string(option.description) + " " + option.group;
  copy_text(probe.description, sizeof probe.description, description.c_str());
  return mod_text_matches(query, probe);
}

}  // namespace

void mod_provider_failure(LauncherModel *model) {
  if (!model) return;
  const RecompLauncherCModProvider *p = model->mod_provider;
  const char *text = p && p->error ? p->error(p->user_data) : nullptr;
  copy_text(model->error_text, sizeof model->error_text, text && *text ? text : "The mod operation failed.");
}

void mod_provider_notice(LauncherModel *model) {
  if (!model) return;
  const RecompLauncherCModProvider *p = model->mod_provider;
  const char *text = p && p->error ? p->error(p->user_data) : nullptr;
  if (text && *text) copy_text(model->error_text, sizeof model->error_text, text);
}

bool mod_feature_ops_offered(const RecompLauncherCModProvider *p) {
  return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
         p->feature_set_option;
}

bool mod_text_matches(const char *query, const RecompLauncherCModPackage &package) {
  if (!query || !*query) return true;
  std::string text = std::string(package.name) + " " + package.id + " " + package.author + " " + package.description;
  return lower_contains(text, query);
}

bool draw_mod_integer_option(const RecompLauncherCModOption &option, char *out, unsigned long long out_size) {
  int64_t parsed = parse_integer(option.value, option.min);
  // (Without keeping the id alive: that would hide the field's activity
  // from the group the number field draws.)
  ImGuiID field = ImGui::GetCurrentWindow()->GetIDNoKeepAlive("##integer");
  IntegerEdit &edit = s_integer_edits[field];
  if (edit.source != option.value) {
    edit.number = limit_integer(parsed, option.min, option.max);
    edit.source = option.value;
  }
  int64_t step = option.step > 0 ? option.step : 1;
  bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &edit.number, &step, nullptr, "%lld");
  // The text part of the field carries the field's own identity; the step
  // buttons change the number while it is not being typed in.
  bool typing = ImGui::GetActiveID() == field;
  bool complete = ImGui::IsItemDeactivatedAfterEdit() || (changed && !typing);
  if (!complete) return false;
  int64_t n = snap_integer(limit_integer(edit.number, option.min, option.max), option.min, option.step);
  edit.number = n;
  char text[32];
  snprintf(text, sizeof text, "%lld", (long long)n);
  copy_text(out, (size_t)out_size, text);
  edit.source = text;
  return true;
}

bool draw_mod_text_option(const RecompLauncherCModOption &option, char *out, unsigned long long out_size) {
  ImGuiID field = ImGui::GetCurrentWindow()->GetIDNoKeepAlive("##text");
  // A field being edited keeps its text in an entry of its own until it is
  // left; every other field shows the provider's value afresh each frame.
  // (With one shared buffer, a field taking the focus from another one
  // drawn below it would overwrite the text the other is about to send.)
  TextEdit shown;
  auto it = s_text_edits.find(field);
  char *buffer = it != s_text_edits.end() ? it->second.text : shown.text;
  if (it == s_text_edits.end()) copy_text(shown.text, sizeof shown.text, option.value);
  emoji_text_input("##text", buffer, sizeof shown.text);
  if (ImGui::IsItemActivated() && it == s_text_edits.end())
    buffer = s_text_edits.emplace(field, shown).first->second.text;
  bool sent = false;
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    copy_text(out, (size_t)out_size, buffer);
    sent = true;
  }
  if (ImGui::IsItemDeactivated()) s_text_edits.erase(field);
  return sent;
}

void draw_mod_feature_option(LauncherModel *model, const RecompLauncherCModFeature &feature,
                             const RecompLauncherCModOption &option) {
  if (!model) return;
  const RecompLauncherCModProvider *p = model->mod_provider;
  ImGui::PushID(option.id);
  char working[128];
  copy_text(working, sizeof working, option.value);
  bool locked = option.read_only != 0;
  if (locked) ImGui::BeginDisabled();
  FeatureChoiceCtx ctx{p, &feature, &option};
  bool changed = option_editor(option, fetch_feature_choice, &ctx, working, sizeof working);
  if (locked) ImGui::EndDisabled();
  if (!locked && changed) {
    bool ok = p && p->feature_set_option &&
              p->feature_set_option(p->user_data, feature.package_id, feature.id, option.id, working) != 0;
    if (!ok) mod_provider_failure(model);
  }
  ImGui::PopID();
}

void draw_mod_package_options(LauncherModel *model, const LauncherTheme &theme,
                              const RecompLauncherCModPackage &package) {
  if (!model || !model->mod_provider) return;
  const RecompLauncherCModProvider *p = model->mod_provider;
  if (!p->option_get) return;
  std::string group;
  RecompLauncherCModOption option;
  for (int i = 0; i < package.option_count; ++i) {
    memset(&option, 0, sizeof option);
    if (!p->option_get(p->user_data, package.id, i, &option)) continue;
    if (!package_option_matches(model->mods_search, package, option)) continue;
    if (group != option.group) {
      ImGui::Spacing();
      ImGui::TextColored(theme.accent, "%s", option.group[0] ? option.group : "General");
      ImGui::Separator();
      group = option.group;
    }
    ImGui::PushID(option.id);
    char working[128];
    copy_text(working, sizeof working, option.value);
    PackageChoiceCtx ctx{p, &package, &option};
    if (option_editor(option, fetch_package_choice, &ctx, working, sizeof working)) {
      bool ok = p->set_option && p->set_option(p->user_data, package.id, option.id, working) != 0;
      if (!ok) mod_provider_failure(model);
    }
    ImGui::PopID();
  }
}
