// The mod runtime's own records and the operations its files share: the
// catalog of installed packages with their parsed manifests, the player's
// selection, the validation result and the memos. Only src/mods includes
// this header; everything outside talks to the flat entry points of
// mod_runtime.h and the launcher provider table.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mods/mod_runtime.h"

namespace Vornak {

namespace fs = std::filesystem;

enum OptionType : int32_t { kOptionBoolean = 0, kOptionChoice = 1, kOptionInteger = 2 };

struct Target {
  std::string game_id, rom_sha256;
};

struct Feature {
  std::string id, name, description, group = "General";
  bool default_enabled = false, presentation_only = false;
  std::vector<std::string> plugins;
};

struct Choice {
  std::string value, label;
};

struct Option {
  std::string feature, id, label, description, group;
  OptionType type = kOptionBoolean;
  std::string default_value = "false";
  int64_t min = 0, max = 1, step = 1;
  std::vector<Choice> choices;
};

struct Resource {
  std::string feature, id, label, description, format, identity, normalized_sha1, normalized_sha256, shared_key,
      file_patterns, file_description;
  int64_t size = 0;
  bool required = true;
  std::string sha256;
};

struct BootPoke {
  uint32_t address = 0;
  uint8_t value = 0;
};

struct Variant {
  std::string feature, id, display_name, module, save_namespace, selector_group;
  int64_t selector_order = 0;
  bool has_selector_wram = false;
  uint32_t selector_wram_address = 0;
  uint8_t selector_wram_value = 0;
  std::string source_rom, patch;
  std::vector<BootPoke> boot_pokes;
  uint32_t boot_entry = 0;
};

struct PackagePatch {
  std::string feature, id, file, target_sha256;
};

struct Package {
  bool builtin = false;
  int32_t format_version = 0;
  std::string id, version, name, author, description, license;
  fs::path path;
  std::vector<Target> targets;
  std::vector<Feature> features;
  std::vector<Option> options;
  std::vector<Resource> resources;
  std::vector<Variant> variants;
  std::vector<PackagePatch> patches;
};

struct FeatureSelection {
  bool enabled = false, explicit_ = false;  // explicit_: set by the player or state.toml
  std::map<std::string, std::string> options, resource_paths;
};

struct PackageSelection {
  std::string version;  // empty: not pinned yet
  std::map<std::string, FeatureSelection> features;
};

using Selection = std::map<std::string, PackageSelection>;

struct Diagnostic {
  std::string package_id, feature_id, related_package_id, related_feature_id, key, message;
};

struct ResolvedPlugin {
  std::string id, package_id, feature_id;
  SnesModPluginEntry entry = nullptr;
};

struct RegisteredPlugin {
  SnesModPluginEntry entry = nullptr;
  bool presentation = false;
};

struct Validation {
  bool valid = true;
  std::vector<Diagnostic> diagnostics;
  std::vector<ResolvedPlugin> resolved_plugins;
};

// A package folder the catalog scan could not take, and why; the other
// packages are read all the same.
struct FailedPackage {
  std::string name;  // "<package folder>/<version folder>", or the package folder alone
  fs::path path;
  std::string message;
};

struct Runtime {
  fs::path root;
  std::string game_id, rom_sha256;
  std::map<std::string, std::map<std::string, Package>> packages;
  std::vector<FailedPackage> failed_packages;
  Selection selection, saved_selection;
  bool temporary_active = false;
  std::map<std::string, std::string> shared_resources;
  bool valid = true;
  std::vector<Diagnostic> diagnostics;
  std::vector<ResolvedPlugin> resolved_plugins;
  bool committed_valid = true;
  std::vector<Diagnostic> committed_diagnostics;
  std::vector<ResolvedPlugin> committed_plugins;
  std::string last_error;
  bool ready = false;
  std::string cosmetic_allow;
  std::map<std::string, std::string> digest_memo;
  std::map<std::string, bool> claim_memo;
  // Why state.toml could not be read at initialisation (empty when it was
  // read or absent). While set, the writer leaves that file alone: the
  // player's saved choices are in it, even if this run cannot see them.
  std::string state_unreadable;
  // A failed save of state.toml was reported; set back by a good save.
  bool state_save_reported = false;
  // Package versions (id@version) for another game or ROM dump whose chosen
  // features were left out of the plan, said once per initialisation.
  std::set<std::string> left_out_reported;
};

inline constexpr const char *kBuiltinPackageId = "vornak.diagnostics.coverage";
inline constexpr uint64_t kMaxReadFile = 268435456;  // 256 MiB: archives and ROM-sized resources

// The identifier rule (mod_plugin_registry.cpp).
bool valid_id(const std::string &text);

// ---- Catalog (mod_catalog.cpp) ----
Runtime &state();
// Replaces the singleton by a fresh record (initialisation).
void reset_state();
bool is_lower_hex(const std::string &text, size_t length);
bool scan(Runtime &rt, std::string *error);
const Feature *find_feature(const Package &package, const std::string &id);
const Option *find_option(const Package &package, const std::string &feature, const std::string &id);
const Resource *find_resource(const Package &package, const std::string &feature, const std::string &id);
bool resource_is_directory(const Resource &resource);
std::vector<const Package *> selected_packages(Runtime &rt);
std::vector<std::pair<const Package *, const Feature *>> selected_features(Runtime &rt);
bool read_file(const fs::path &path, std::vector<uint8_t> &bytes, std::string *error);
std::string trim(const std::string &text);
std::string hex32(const uint8_t digest[32]);
// Copies text into a caller buffer cut to size-1 and terminated; a null
// buffer or size 0 is left alone.
void copy_text(char *buffer, size_t size, const std::string &text);

// ---- Manifest (mod_manifest.cpp) ----
bool read_manifest(const fs::path &path, Package &package, std::string *error);
bool parse_string(const std::string &text, std::string &out);
bool parse_int(const std::string &text, int64_t &out);
bool parse_bool(const std::string &text, bool &out);
bool parse_hex_u32(const std::string &text, uint32_t &out);
bool validate_option_value(const Option &option, const std::string &value, std::string *error);

// ---- Validation (mod_validation.cpp) ----
Validation validate(Runtime &rt);
void refresh_validation();
bool validate_resource_file(const Resource &resource, const std::string &path, std::string &status);
bool sha256_file(const fs::path &path, std::string &hex, std::string *error);
bool claim_admissible(Runtime &rt, const Package &package, const Feature &feature);
// Whether one of the package's targets is the running game and stock ROM.
bool targets_running_game(const Runtime &rt, const Package &package);

// ---- Package checks before install and enable (mod_package_checks.cpp) ----
// A package none of whose targets is the running game and stock ROM could
// never be played here: false with a sentence that names both sides and
// then the outcome.
bool check_package_target(const Runtime &rt, const Package &package, std::string &error,
                          const char *outcome = "Not installed.");
// The sentence that names the package's target and the running game, for a
// package check_package_target refuses.
std::string other_target_reason(const Runtime &rt, const Package &package);
// The files a feature hands its plug-ins, read as the plug-ins will read
// them: false with the file and line of the first fault. Messages name the
// files under `shown_dir` (the package folder when empty).
bool check_feature_files(const Package &package, const Feature &feature, std::string &error,
                         const std::string &shown_dir = "");
// check_feature_files for every feature of the package.
bool check_package_files(const Package &package, std::string &error, const std::string &shown_dir = "");

// ---- Initialisation and state.toml (mod_state_file.cpp) ----
const Package *selected_package(Runtime &rt, const std::string &package_id);
bool save_state(Runtime &rt, std::string *error);
// save_state with the system's reason for a failed step (empty when there
// is none), for the line that reports it.
bool save_state(Runtime &rt, std::string *error, std::string *reason);
// save_state for the callers that go on without the file: a failure leaves
// the selection in memory and prints one line, once per initialisation
// until a save succeeds again (a read-only or full mods folder fails every
// save the same way).
void save_state_or_report(Runtime &rt);
std::string quote_toml(const std::string &text);

// ---- Selection (mod_selection.cpp) ----
// The package's selection entry, created and its version pinned to the
// package's version when empty.
PackageSelection &package_entry(Runtime &rt, const Package &package);
FeatureSelection &feature_entry(Runtime &rt, const Package &package, const std::string &feature_id);
// Whether the player (or state.toml, or the feature's default) has the
// feature on, whatever the running game.
bool feature_chosen(Runtime &rt, const Package &package, const Feature &feature);
// Whether the feature is on for this run: chosen, and its package made for
// the running game and stock ROM. A feature of a package for another dump
// stays chosen (and saved as such) but is left out of the plan.
bool feature_enabled(Runtime &rt, const Package &package, const Feature &feature);
std::string resource_path(Runtime &rt, const Package &package, const Feature &feature, const Resource &resource);
// A feature that deselect_plugin_rivals turned off, and the plug-in it
// shares with the feature being enabled.
struct PluginRival {
  const Package *package;
  const Feature *feature;
  std::string plugin;
};
std::vector<PluginRival> deselect_plugin_rivals(Runtime &rt, const Package &package, const Feature &feature);

// ---- Plug-in registry and engine hooks (mod_plugin_registry.cpp) ----
// The registry entry of a plug-in id, or null.
const RegisteredPlugin *find_registered_plugin(const std::string &id);
// Empties the frame and APU-write lists and the SRAM request, then runs the
// reset callbacks (the first steps of activation).
void restart_plugin_hooks();

// ---- Commit and activation (mod_runtime.cpp) ----
bool mod_runtime_commit(const fs::path &rom_path, std::string *error);
void publish_variants(Runtime &rt);
void mod_runtime_activate_plugins();
RecompLauncherCModProvider *mod_runtime_launcher_provider();

// ---- Peer sets (mod_peer_sets.cpp) ----
// Whether the package version is on the cosmetic allow-list.
bool cosmetic_allowed(Runtime &rt, const Package &package);

// ---- Package image and digest (mod_package_digest.cpp) ----
// The path rule for archive entry names.
bool safe_archive_name(const std::string &name);
bool zip_store_tree(const fs::path &dir, std::vector<uint8_t> &image, std::string *error);
bool package_digest(Runtime &rt, const std::string &package_id, const std::string &version, std::string &hex);
// The memo entries of an id@version go when its content changes.
void forget_package_memos(Runtime &rt, const std::string &package_id, const std::string &version);

// ---- Launcher provider (mod_launcher_provider.cpp) ----
int provider_feature_enable(void *user, const char *package_id, const char *feature_id, int on);
int provider_feature_set_option(void *user, const char *package_id, const char *feature_id,
                                const char *option_id, const char *value);

// snes_mod_runtime_initialize_c without its link anchor (mod_state_file.cpp).
int initialize_from_c(const char *root, const char *game_id, const char *rom_sha256);

// The runtime's public entry points with a C++ signature.
bool mod_runtime_initialize(const fs::path &root, const std::string &game_id, const std::string &rom_sha256,
                            std::string *error);

}  // namespace Vornak
