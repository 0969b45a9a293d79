// What both mods pages share: installing a package archive, storing a
// feature's file, and the author and source links of mod manifests. Link
// addresses come from manifests, so only web addresses are handed to the
// desktop's browser, always as one argument of xdg-open, never a shell.
#include <imgui.h>
#include <strings.h>

#include <cstdio>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_widgets.h"
#include "platform/posix_process.h"

namespace {

// Runs inside a UI frame, so it starts the child and returns without waiting. A missing opener or
// a failed start is reported on stderr alone; the page is not told.
void xdg_open(const char *url) {
  const std::string opener = platform::find_in_path("xdg-open");
  if (opener.empty()) {
    fprintf(stderr, "[launcher] cannot open %s: xdg-open not found\n", url);
    return;
  }
  pid_t pid = -1;
  if (!platform::spawn_process(opener, {"xdg-open", url}, &pid, nullptr)) {
    fprintf(stderr, "[launcher] cannot start xdg-open for %s\n", url);
    return;
  }
  // xdg-open hands the address on and ends; reap it off the UI thread.
  std::thread([pid] { platform::wait_process(pid); }).detach();
}

// The text goes through "%s", so a percent sign in it is printed as it is, and text longer than
// error_text is cut with its terminator kept.
void write_error(LauncherModel *m, const char *text) { snprintf(m->error_text, sizeof m->error_text, "%s", text); }

}  // namespace

// Replaceable hook for opening an address. open_mod_link tests it, so setting it to null turns
// opening off without a crash.
void (*g_mod_link_opener)(const char *url) = xdg_open;

// A null provider, a null extension and an empty one all give the default. The value carries its
// own dot, since request_mod_install puts just "*" in front: "*.wexpack".
const char *mod_package_extension(const RecompLauncherCModProvider *p) {
  return p && p->package_extension && *p->package_extension ? p->package_extension : ".wexpack";
}

const char *mod_package_filter_label(const RecompLauncherCModProvider *p) {
  return p && p->package_filter_label && *p->package_filter_label ? p->package_filter_label
                                                                 : "Halbrin mod package (.wexpack)";
}

// The callback keeps the raw model and provider pointers and may run on a later frame, so both
// must outlive the pick. A null path means cancel and leaves the current message as it was.
std::function<void(const char *)> mod_install_callback(LauncherModel *model, bool translate) {
  RecompLauncherCModProvider *provider = model ? model->mod_provider : nullptr;
  return [model, provider, translate](const char *path) {
    if (!path || !model) return;
    if (provider && provider->install && provider->install(provider->user_data, path)) {
      const char *done = "Package installed. Changes apply when you press PLAY.";
      // Success is reported through error_text too, because that is the line the page draws beside
      // the search box.
      write_error(model, translate ? launcher_i18n_text(done) : done);
    } else {
      mod_provider_failure(model);
    }
  };
}

void request_mod_install(LauncherModel *model, bool translate) {
  const RecompLauncherCModProvider *p = model->mod_provider;
  // Holds "*", up to 62 characters of extension and the terminator; a longer extension is cut.
  char pattern[64];
  snprintf(pattern, sizeof pattern, "*%s", mod_package_extension(p));
  const char *title = "Install Mod Package";
  ui_pick_file(model, translate ? launcher_i18n_text(title) : title, {pattern}, mod_package_filter_label(p),
               mod_install_callback(model, translate));
}

// The ids and the label are copied into strings, as the caller's pointers may be gone when the
// answer arrives. They must not be null, because std::string cannot be built from a null pointer.
std::function<void(const char *)> mod_resource_callback(LauncherModel *model, const char *package_id,
                                                        const char *feature_id, const char *resource_id,
                                                        const char *label) {
  RecompLauncherCModProvider *provider = model ? model->mod_provider : nullptr;
  return [model, provider, package = std::string(package_id), feature = std::string(feature_id),
          resource = std::string(resource_id), label = std::string(label)](const char *path) {
    if (!path || !model) return;
    bool ok = provider && provider->feature_resource_set_path &&
              provider->feature_resource_set_path(provider->user_data, package.c_str(), feature.c_str(),
                                                  resource.c_str(), path);
    if (!ok) {
      mod_provider_failure(model);
      return;
    }
    snprintf(model->error_text, sizeof model->error_text, launcher_i18n_text("%s verified. Changes apply on PLAY."),
             label.c_str());
  };
}

bool mod_link_openable(const char *url) {
  return url && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0);
}

// The result says whether the address was acceptable, not whether a browser started.
bool open_mod_link(const char *url) {
  if (!mod_link_openable(url)) return false;
  if (g_mod_link_opener) g_mod_link_opener(url);
  return true;
}

void mod_link(const char *label, const char *url, const LauncherTheme &theme) {
  if (!mod_link_openable(url)) {
    ImGui::TextColored(theme.text_muted, "%s", label);
    return;
  }
  if (text_link(label)) open_mod_link(url);
}

// Without an address the whole line is left out, even when a label is given. An address that is
// not a web one still shows its label, as muted text from mod_link.
void draw_mod_source_line(const char *label, const char *url, const LauncherTheme &theme) {
  if (!url || !*url) return;
  ImGui::TextColored(theme.text_muted, "%s", launcher_i18n_text("Source: "));
  ImGui::SameLine(0, 0);
  mod_link(label && *label ? label : launcher_i18n_text("Project page"), url, theme);
}
