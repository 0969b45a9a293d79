// The mod operations the host hands to the launcher: a table of entries
// filled once by the mod runtime, and the fixed-size records the operations
// fill. Any entry may be empty (not offered). Records are caller-owned and
// cleared to zero before each call; texts are cut to size.
#pragma once
#include <cstdint>

struct RecompLauncherCModAuthorLink {
  char name[64];
  char url[256];
};

struct RecompLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  RecompLauncherCModAuthorLink author_links[8];
  int author_link_count;
  char description[512];
  char license[64];
  char homepage_label[128];
  char homepage_url[256];
  char status[256];
  int enabled;
  int option_count;
  int removable;
  int needs_attention;
};

struct RecompLauncherCModVersion {
  char version[32];
  int selected;
  int inactive;
};

struct RecompLauncherCModFeature {
  char id[96];
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char name[128];
  char author[96];
  RecompLauncherCModAuthorLink author_links[8];
  int author_link_count;
  char description[512];
  char homepage_label[128];
  char homepage_url[256];
  char group[96];
  char status[256];
  int enabled;
  int option_count;
  int needs_attention;
  int camera_controls;
  int hidden;
  int maturity;  // 0 ordinary, 1 experimental, 2 developer instrument
};

struct RecompLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  int type;  // 0 boolean, 1 choice, 2 integer, 3 text
  int64_t min, max, step;
  int choice_count;
  int locked;
};

struct RecompLauncherCModChoice {
  char value[128];
  char label[128];
};

struct RecompLauncherCModDiagnostic {
  int severity;
  char resource[192];
  char message[512];
  char other_package[96];
  char other_feature[96];
};

struct RecompLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char file_patterns[128];
  char file_description[128];
  int required;
  int valid;
  char format[64];
};

struct RecompLauncherCModProvider {
  void *user;
  int (*package_count)(void *user);
  int (*package_get)(void *user, int index, RecompLauncherCModPackage *out);
  int (*option_get)(void *user, const char *package_id, int index, RecompLauncherCModOption *out);
  int (*choice_get)(void *user, const char *package_id, const char *option_id, int index,
                    RecompLauncherCModChoice *out);
  int (*version_count)(void *user, const char *package_id);
  int (*version_get)(void *user, const char *package_id, int index, RecompLauncherCModVersion *out);
  int (*install)(void *user, const char *archive_path);
  int (*remove)(void *user, const char *package_id, const char *version);
  int (*enable)(void *user, const char *package_id, int on);
  int (*select)(void *user, const char *package_id, const char *version);
  int (*set_option)(void *user, const char *package_id, const char *option_id, const char *value);
  int (*commit)(void *user, const char *rom_path);
  const char *(*error)(void *user);
  int (*feature_count)(void *user);
  int (*feature_get)(void *user, int index, RecompLauncherCModFeature *out);
  int (*feature_option_get)(void *user, const char *package_id, const char *feature_id, int index,
                            RecompLauncherCModOption *out);
  int (*feature_choice_get)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                            int index, RecompLauncherCModChoice *out);
  int (*feature_enable)(void *user, const char *package_id, const char *feature_id, int on);
  int (*feature_set_option)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                            const char *value);
  int (*diagnostic_count)(void *user, const char *package_id, const char *feature_id);
  int (*diagnostic_get)(void *user, const char *package_id, const char *feature_id, int index,
                        RecompLauncherCModDiagnostic *out);
  const char *package_extension;
  const char *package_filter_label;
  int (*lobby_mods)(void *user, const char *rom_path);
  int (*feature_resource_count)(void *user, const char *package_id, const char *feature_id);
  int (*feature_resource_get)(void *user, const char *package_id, const char *feature_id, int index,
                              RecompLauncherCModResource *out);
  int (*feature_resource_set_path)(void *user, const char *package_id, const char *feature_id,
                                   const char *resource_id, const char *path);
  int (*load_failure_count)(void *user);
  int (*load_failure_get)(void *user, int index, RecompLauncherCModDiagnostic *out);
  intptr_t conceal_hidden;  // non-zero: hidden features are concealed
  void *reserved;
};
static_assert(sizeof(RecompLauncherCModProvider) == 32 * sizeof(void *), "one pointer-sized entry each");

// Which mod features and packages the launcher's lists show: hidden features
// are concealed while the provider asks for it, else listed while enabled.
extern "C" {
int launcher_mod_feature_concealed(const RecompLauncherCModProvider *provider,
                                   const RecompLauncherCModFeature *feature);
int launcher_mod_feature_listed(const RecompLauncherCModProvider *provider, const RecompLauncherCModFeature *feature);
int launcher_mod_package_listed(const RecompLauncherCModProvider *provider, const RecompLauncherCModPackage *package);
int launcher_mod_listed_feature_count(const RecompLauncherCModProvider *provider);
}
