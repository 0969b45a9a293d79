// The mod operations the launcher calls: one table of function pointers,
// filled once by the mod runtime, and the fixed-size records its operations
// fill. The launcher and the mod runtime include this one header. Records
// are caller-owned; an operation zeroes a record before it fills it, and
// texts are cut to the field's width minus one and always terminated. An
// empty entry of the table means "not offered".
#pragma once
#include <cstddef>
#include <cstdint>

// Lets a launcher list, install, switch and configure mods through plain C data and function
// pointers. Lists are read one record at a time by index, and the string ids found in those
// records are passed back to name the package, feature or option that a later call concerns.
// Packages lead to versions and options, features to their own options and resources, and options
// to choices. The assertions at the end pin sizes and offsets, so a changed field stops the build
// instead of shifting what the other side reads.
struct RecompLauncherCModAuthorLink {
  char name[64];
  char url[256];
};

// Only char arrays and int32_t fields, so the alignment is 4 and no padding appears. A field
// inserted in the middle moves all later ones.
struct RecompLauncherCModPackage {
  char id[96];
  char version[32];  // the selected version
  char name[128];
  char author[96];
  // Stored inline with room for eight links: 8 * 320 = 2560 bytes after the first 352, which puts
  // link_count at 2912. An index into it must stay below 8.
  RecompLauncherCModAuthorLink links[8];
  int32_t link_count;
  char description[512];
  char license[64];
  char source_label[128];
  char source_url[256];
  char status[256];  // "Needs attention", "Enabled" or "Installed"
  int32_t enabled;
  // The table has no count entry for options, so the bound for option_get's index comes from here.
  int32_t option_count;
  int32_t removable;
  int32_t needs_attention;
};

struct RecompLauncherCModVersion {
  char version[32];
  int32_t selected;
  int32_t inactive;
};

struct RecompLauncherCModFeature {
  char id[96];
  // Together with id this forms the key that the feature_ operations take; package_version is not
  // part of it.
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char name[128];
  char author[96];
  RecompLauncherCModAuthorLink links[8];
  int32_t link_count;
  char description[512];
  char source_label[128];
  char source_url[256];
  char group[96];
  char status[256];
  int32_t enabled;
  int32_t option_count;
  int32_t needs_attention;
  int32_t camera_controls;
  int32_t hidden;
  int32_t badge;  // 0 ordinary, 1 experimental, 2 developer instrument
};

struct RecompLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  // Values travel as text for all three types, in the same form that set_option and
  // feature_set_option accept.
  char value[128];
  char default_value[128];
  int32_t type;  // 0 boolean, 1 choice, 2 integer
  // The 64-bit fields raise the alignment to 8: type ends at 1092, so four padding bytes put min
  // at 1096.
  int64_t min, max, step;
  // Bounds the index of choice_get or feature_choice_get, as the table has no count entry for
  // choices.
  int32_t choice_count;
  int32_t read_only;
};

struct RecompLauncherCModChoice {
  char value[128];
  char label[128];
};

struct RecompLauncherCModDiagnostic {
  int32_t severity;  // 2: an error that blocks play
  char key[192];
  char message[512];
  char related_package_id[96];
  char related_feature_id[96];
};

struct RecompLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char file_patterns[128];
  char file_description[128];
  int32_t required;
  int32_t valid;
  char format[64];
};

// The launcher's netplay launch description; its layout belongs to the
// launcher and this mod runtime never fills one.
struct RecompLauncherCNetplayLaunch;

// Both sides find an entry by its position, so reordering or inserting one would make a caller
// jump through the wrong pointer.
struct RecompLauncherCModProvider {
  void *user_data;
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
  // The feature_ variants add a feature id to the key, keeping a feature's options apart from
  // those of its package.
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
  // Two plain texts sit among the function pointers and take up slots 22 and 23.
  const char *package_extension;
  const char *package_filter_label;
  int (*netplay_apply)(void *user, const char *rom_path, const RecompLauncherCNetplayLaunch *launch);
  int (*feature_resource_count)(void *user, const char *package_id, const char *feature_id);
  int (*feature_resource_get)(void *user, const char *package_id, const char *feature_id, int index,
                              RecompLauncherCModResource *out);
  int (*feature_resource_set_path)(void *user, const char *package_id, const char *feature_id,
                                   const char *resource_id, const char *path);
  int (*failed_package_count)(void *user);
  // Takes an index alone and fills a diagnostic, not a package record.
  int (*failed_package_get)(void *user, int index, RecompLauncherCModDiagnostic *out);
  int32_t conceal_hidden_features;  // set: hidden features are never listed
};

// The layout both sides rely on (x86-64).
static_assert(sizeof(RecompLauncherCModAuthorLink) == 320, "author link");
static_assert(sizeof(RecompLauncherCModPackage) == 4148, "package record");
// Offset checks catch what a size check cannot, such as two fields swapped while the total stays
// the same.
static_assert(offsetof(RecompLauncherCModPackage, link_count) == 2912, "package links");
static_assert(offsetof(RecompLauncherCModPackage, status) == 3876, "package status");
static_assert(offsetof(RecompLauncherCModPackage, needs_attention) == 4144, "package flags");
static_assert(sizeof(RecompLauncherCModVersion) == 40, "version record");
static_assert(sizeof(RecompLauncherCModFeature) == 4412, "feature record");
static_assert(offsetof(RecompLauncherCModFeature, group) == 4036, "feature group");
static_assert(offsetof(RecompLauncherCModFeature, badge) == 4408, "feature badge");
static_assert(sizeof(RecompLauncherCModOption) == 1128, "option record");
static_assert(offsetof(RecompLauncherCModOption, min) == 1096, "option range");
static_assert(sizeof(RecompLauncherCModChoice) == 256, "choice record");
static_assert(sizeof(RecompLauncherCModDiagnostic) == 900, "diagnostic record");
static_assert(sizeof(RecompLauncherCModResource) == 2344, "resource record");
// user_data is slot 0 and 21 function pointers follow, so the first text is slot 22.
static_assert(offsetof(RecompLauncherCModProvider, package_extension) == 22 * sizeof(void *), "table texts");
static_assert(offsetof(RecompLauncherCModProvider, netplay_apply) == 24 * sizeof(void *), "netplay slot");
static_assert(offsetof(RecompLauncherCModProvider, conceal_hidden_features) == 30 * sizeof(void *), "flag");
// With 8-byte pointers the flag ends at 30 * 8 + 4 = 244, and tail padding rounds the size up to
// 248.
static_assert(sizeof(RecompLauncherCModProvider) == 31 * sizeof(void *), "thirty pointer-sized entries and a flag");
