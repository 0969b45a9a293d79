// The Mods view: its frame (ROM patch block, packages that failed to load,
// the switch between features and installed packages), the packages page,
// the features page, and what both share (install and resource callbacks,
// author and source links). The pages ask the mod provider again every
// frame and keep nothing of their own between frames.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "launcher/mod_provider.h"
#include "launcher/ui/mod_option_rows.h"

struct LauncherModel;
struct LauncherTheme;

// ---- The view frame (launcher_mods_view.cpp) --------------------------------
void draw_mods_view(LauncherModel *model, const LauncherTheme &theme);

// ---- Packages page (launcher_mods_packages.cpp) -----------------------------
void draw_mod_packages(LauncherModel *model, const LauncherTheme &theme);
// "by: " and the author text, with every link name found in it drawn as a
// link to its address.
void draw_linkified_mod_author(const char *author, const RecompLauncherCModAuthorLink *links, int count,
                               const LauncherTheme &theme);

// ---- Features page (launcher_mods_features.cpp) -----------------------------
// One row of the features list: the provider's feature index and a copy of
// its record.
struct ModFeatureListItem {
  int index;
  RecompLauncherCModFeature feature;
};
void draw_mod_features(LauncherModel *model, const LauncherTheme &theme);
bool mod_feature_text_matches(const char *query, const RecompLauncherCModFeature &feature);
// By group, name, package id, then feature id (plain byte order).
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);
// Turns every feature that is not concealed on or off; a refusal part-way
// undoes the changes already made, in reverse order.
void set_all_mod_features(LauncherModel *model, bool enable);
// A resource's pattern text split at every comma; pieces are kept as they
// are (not trimmed) and empty ones dropped.
std::vector<std::string> mod_file_patterns(const char *text);

// ---- Shared pieces (launcher_mods_links.cpp) --------------------------------
// The picker callback of "Install": installs the chosen archive through the
// provider; a cancelled pick changes nothing. translate: the success text
// goes through the text lookup.
std::function<void(const char *)> mod_install_callback(LauncherModel *model, bool translate);
// Asks the player for a package archive and installs it.
void request_mod_install(LauncherModel *model, bool translate);
// The picker callback of a feature's file or folder: stores the chosen path.
std::function<void(const char *)> mod_resource_callback(LauncherModel *model, const char *package_id,
                                                        const char *feature_id, const char *resource_id,
                                                        const char *label);
// The package extension and the picker's filter label, with their fallbacks.
const char *mod_package_extension(const RecompLauncherCModProvider *provider);
const char *mod_package_filter_label(const RecompLauncherCModProvider *provider);

// Whether an address from a manifest may be opened: http:// and https://
// (scheme letters in any case) only.
bool mod_link_openable(const char *url);
// Opens an openable address in the desktop's browser (xdg-open with the
// address as its one argument); false, and nothing started, for any other.
bool open_mod_link(const char *url);
// Starts the browser for an address already checked; replaceable so tests
// can watch what would be opened.
extern void (*g_mod_link_opener)(const char *url);
// A link showing label that opens url when clicked; plain muted text when
// the address is not openable.
void mod_link(const char *label, const char *url, const LauncherTheme &theme);
// "Source: " and the homepage link (labelled "Project page" without a label).
void draw_mod_source_line(const char *label, const char *url, const LauncherTheme &theme);
