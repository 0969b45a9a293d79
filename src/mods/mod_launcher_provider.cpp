// The launcher's table of mod operations: listings of packages, versions,
// features, options, resources, diagnostics and the packages the catalog
// could not load as fixed-size records, and the selection changes the
// launcher asks for, each ending with a fresh validation and a save of
// state.toml. Records are zeroed only once the asked-for item was found.
#include <cstring>
#include <new>
#include <system_error>

#include "mods/mod_install.h"
#include "mods/mod_runtime_internal.h"
#include "runtime/tier2_capture.h"

namespace Vornak {

namespace {

// The array reference lets the compiler supply N, so copy_text gets the field's real capacity even
// if the record layout changes. A bare char pointer does not match this template and fails to
// compile.
template <size_t N>
void put(char (&field)[N], const std::string &text) {
  copy_text(field, N, text);
}

bool names(const Diagnostic &d, const std::string &package_id) { return d.package_id == package_id; }

// One diagnostic naming the package is enough, whichever feature it is about, so a single bad
// feature marks the whole package.
bool package_needs_attention(const Runtime &rt, const std::string &id) {
  for (const Diagnostic &d : rt.diagnostics)
    if (names(d, id)) return true;
  return false;
}

bool feature_needs_attention(const Runtime &rt, const std::string &package_id, const std::string &feature_id) {
  for (const Diagnostic &d : rt.diagnostics)
    if (d.package_id == package_id && d.feature_id == feature_id) return true;
  return false;
}

// A null feature_id counts for the whole package, leaving out options whose feature the package
// does not declare. With features A and B and options belonging to A, A, B and C, null gives 3 and
// A gives 2.
int option_count(const Package &p, const std::string *feature_id) {
  int n = 0;
  for (const Option &o : p.options)
    if (feature_id ? o.feature == *feature_id : find_feature(p, o.feature) != nullptr) ++n;
  return n;
}

// The count and get callbacks both build their list here, which keeps the launcher's indexes in
// step with the count. The pointers lead into rt.packages, which scan() clears, so none may be
// held across a rescan.
std::vector<const Package *> visible_packages(Runtime &rt) {
  const bool show_builtin = tier2_capture_exposed() || tier2_capture_enabled();
  std::vector<const Package *> out;
  for (const Package *p : selected_packages(rt))
    if (!p->builtin || show_builtin) out.push_back(p);
  return out;
}

// Selection changes end the same way. Each is saved at once, so ticks,
// options and files chosen in a launcher that is then closed without PLAY
// are kept (a failed save leaves them in memory and is said once).
int changed() {
  refresh_validation();
  save_state_or_report(state());
  // Cleared as the last step, so a caller with a notice for the player has to store it after
  // changed() returns.
  state().last_error.clear();
  return 1;
}

// What enabling `feature` turned off: one sentence per rival, so the
// player learns which feature went and why. Empty when nothing was.
std::string rivals_notice(const Feature &feature, const std::vector<PluginRival> &rivals) {
  // The text is built from the rivals' package and feature pointers, so it has to be made before
  // anything rescans the catalog. Two rivals give two sentences with one space between them.
  std::string text;
  for (const PluginRival &r : rivals) {
    if (!text.empty()) text += ' ';
    text += r.feature->name + " (" + r.package->name + ") was turned off: it claims the trusted plugin " +
            r.plugin + ", which " + feature.name + " now uses.";
  }
  return text;
}

// Returns 0 so that a callback can refuse and leave in one statement. A bare return 0 elsewhere in
// these callbacks leaves last_error as it was, so the launcher gets no new reason from it.
int refuse(const std::string &message) {
  state().last_error = message;
  return 0;
}

// A package for another game or ROM dump (one copied into the folder by
// hand) is never turned on here: its features could not run, and turning
// one on would turn off the rivals of a plug-in it never uses.
bool check_can_turn_on(const Runtime &rt, const Package &p, std::string &message) {
  return check_package_target(rt, p, message, "Its features cannot be turned on here.");
}

// The selected package and its feature, or null.
const Feature *selected_feature(Runtime &rt, const char *package_id, const char *feature_id, const Package **out) {
  // A null id returns before *out is written, so callers start their package pointer at null. The
  // package can be found while the feature is not; callers therefore test the feature, and a
  // non-null feature means the package is non-null too.
  if (!package_id || !feature_id) return nullptr;
  const Package *p = selected_package(rt, package_id);
  const Feature *f = p ? find_feature(*p, feature_id) : nullptr;
  if (out) *out = p;
  return f;
}

// Keeps the order of the package's option list, and that position is the index the launcher passes
// to provider_feature_option_get. The pointers stay owned by the package.
std::vector<const Option *> feature_options(const Package &p, const std::string &feature_id) {
  std::vector<const Option *> out;
  for (const Option &o : p.options)
    if (o.feature == feature_id) out.push_back(&o);
  return out;
}

std::vector<const Resource *> feature_resources(const Package &p, const std::string &feature_id) {
  std::vector<const Resource *> out;
  for (const Resource &r : p.resources)
    if (r.feature == feature_id) out.push_back(&r);
  return out;
}

// The ids are compared with std::string as C strings, so neither may be null; both callers test
// for that first.
std::vector<const Diagnostic *> feature_diagnostics(const Runtime &rt, const char *package_id, const char *feature_id) {
  std::vector<const Diagnostic *> out;
  for (const Diagnostic &d : rt.diagnostics)
    if (d.package_id == package_id && d.feature_id == feature_id) out.push_back(&d);
  return out;
}

// Runs an operation with std::bad_alloc turned into a refusal.
template <typename F>
int guarded(F &&f) {
  // The launcher reaches these operations through plain function pointers, so running out of
  // memory is reported the way a refusal is: 0 with a text in last_error. The operation's result
  // has to convert to int.
  try {
    return f();
  } catch (const std::bad_alloc &) {
    state().last_error = "out of memory";
    return 0;
  }
}

// ---- Packages and versions ----

int provider_package_count(void *) {
  return guarded([] { return int(visible_packages(state()).size()); });
}

// The index counts into the visible list as it stands at this call. Turning capture on or off can
// add or drop the built-in package and shift the entries after it, so an index goes with a fresh
// count.
int provider_package_get(void *, int index, RecompLauncherCModPackage *out) {
  return guarded([&] {
    Runtime &rt = state();
    std::vector<const Package *> list = visible_packages(rt);
    if (!out || index < 0 || size_t(index) >= list.size()) return 0;
    const Package &p = *list[size_t(index)];
    bool enabled = false;
    // The call stands to the left of ||, so feature_chosen runs for every feature; with the
    // operands swapped it would stop being called after the first enabled one.
    for (const Feature &f : p.features) enabled = feature_chosen(rt, p, f) || enabled;
    memset(out, 0, sizeof *out);
    put(out->id, p.id);
    put(out->version, p.version);
    put(out->name, p.name);
    put(out->author, p.author);
    put(out->description, p.description);
    put(out->license, p.license);
    out->needs_attention = package_needs_attention(rt, p.id) ? 1 : 0;
    // Attention outranks the enabled state in the text only. An enabled package with one
    // diagnostic reads "Needs attention" while its enabled field is still 1.
    put(out->status, out->needs_attention ? "Needs attention" : enabled ? "Enabled" : "Installed");
    out->enabled = enabled ? 1 : 0;
    out->option_count = option_count(p, nullptr);
    out->removable = p.builtin ? 0 : 1;
    return 1;
  });
}

// Options are served per feature by provider_feature_option_get, so the package-level slot reports
// no item at any index and leaves the record untouched.
int provider_option_get(void *, const char *, int, RecompLauncherCModOption *) { return 0; }

int provider_choice_get(void *, const char *, const char *, int, RecompLauncherCModChoice *) { return 0; }

// Counts every catalogued version of the package, not just the selected one. A null or unknown id
// gives 0.
int provider_version_count(void *, const char *package_id) {
  return guarded([&] {
    if (!package_id) return 0;
    auto it = state().packages.find(package_id);
    return it == state().packages.end() ? 0 : int(it->second.size());
  });
}

int provider_version_get(void *, const char *package_id, int index, RecompLauncherCModVersion *out) {
  return guarded([&] {
    Runtime &rt = state();
    if (!package_id || !out || index < 0) return 0;
    auto it = rt.packages.find(package_id);
    if (it == rt.packages.end() || size_t(index) >= it->second.size()) return 0;
    // The size test above keeps the walk inside the map: with two versions, index 1 is the last
    // one accepted and the iterator never reaches the end.
    auto ver = it->second.begin();
    std::advance(ver, index);
    const Package &p = ver->second;
    const Package *chosen = selected_package(rt, package_id);
    const bool selected = chosen && chosen->version == p.version;
    bool any_enabled = false;
    if (selected)
      for (const Feature &f : p.features) any_enabled = feature_chosen(rt, p, f) || any_enabled;
    memset(out, 0, sizeof *out);
    put(out->version, p.version);
    out->selected = selected ? 1 : 0;
    // The conditional applies to the whole && expression, so a version is active only when it is
    // the selected one and at least one of its features is on. A selected version with all
    // features off is inactive, and so is every unselected version.
    out->inactive = selected && any_enabled ? 0 : 1;
    return 1;
  });
}

int provider_remove(void *, const char *package_id, const char *version) {
  return guarded([&] {
    Runtime &rt = state();
    if (!package_id || !version) return 0;
    if (const Package *p = selected_package(rt, package_id)) {
      if (p->builtin) return 0;
      // Enabled features block removal only for the selected version; another installed version of
      // the same package can be deleted while they stay on.
      if (p->version == version)
        for (const Feature &f : p->features)
          if (feature_chosen(rt, *p, f)) return refuse("Disable this package's features before removing it.");
    }
    auto it = rt.packages.find(package_id);
    // The pair must be in the catalog before it is joined into a path, because everything under
    // that path is deleted. add_version() takes a package only when its two directory names equal
    // its id and version, so a catalogued pair names its own directory.
    if (it == rt.packages.end() || !it->second.count(version)) return refuse("Cannot remove package version.");
    const fs::path dir = rt.root / "packages" / package_id / version;
    std::error_code ec;
    // The tests run left to right on one error code. A missing directory, a removal that deleted
    // nothing and a removal that failed partway all end in the same refusal, and the catalog is
    // not rescanned.
    if (!fs::exists(dir, ec) || fs::remove_all(dir, ec) == 0 || ec) return refuse("Cannot remove package version.");
    forget_package_memos(rt, package_id, version);
    std::string message;
    // The rescan clears the package map, so the iterator found above is dead from here on. If it
    // fails, the refusal carries scan's message although the files are already gone.
    if (!scan(rt, &message)) return refuse(message);
    return changed();
  });
}

int provider_enable(void *, const char *package_id, int on) {
  return guarded([&] {
    Runtime &rt = state();
    if (!package_id) return 0;
    const Package *p = selected_package(rt, package_id);
    if (!p) return 0;
    std::string message;
    // The checks apply only to turning on, so a package for another game or with unusable files
    // can still be turned off. They come before the loop, so a refusal leaves every feature's
    // selection unchanged.
    if (on && (!check_can_turn_on(rt, *p, message) || !check_package_files(*p, message))) return refuse(message);
    std::string notice;
    for (const Feature &f : p->features) {
      FeatureSelection &entry = feature_entry(rt, *p, f.id);
      // Set for off as well as on: the entry then records that a choice was made, not just its
      // result.
      entry.explicit_ = true;
      entry.enabled = on != 0;
      const std::string more = on ? rivals_notice(f, deselect_plugin_rivals(rt, *p, f)) : std::string();
      // The space goes in only between two non-empty texts. Features whose notices are empty, X
      // and Y give "X Y", with no leading blank.
      if (!notice.empty() && !more.empty()) notice += ' ';
      notice += more;
    }
    changed();
    // Stored after changed(), which clears last_error. A return of 1 can therefore come with text:
    // here it tells which rivals were turned off and is not a failure.
    rt.last_error = notice;
    return 1;
  });
}

int provider_select(void *, const char *package_id, const char *version) {
  return guarded([&] {
    Runtime &rt = state();
    if (!package_id || !version) return 0;
    auto it = rt.packages.find(package_id);
    if (it == rt.packages.end() || !it->second.count(version)) return refuse("Unknown package version.");
    // Only the version field changes; whatever else the package's selection entry holds is kept
    // for the newly selected version.
    rt.selection[package_id].version = version;
    return changed();
  });
}

int provider_set_option(void *, const char *, const char *, const char *) {
  return guarded([] { return refuse("Package-level options are not used; edit the feature."); });
}

int provider_commit(void *, const char *rom_path) {
  return guarded([&] {
    std::string message;
    // A null ROM path is passed on as an empty path, so the commit code never sees a null pointer.
    if (!mod_runtime_commit(rom_path ? fs::path(rom_path) : fs::path(), &message)) return refuse(message);
    state().last_error.clear();
    return 1;
  });
}

// The pointer leads into the runtime's own string. A later operation that changes last_error can
// invalidate it, so the text has to be copied or shown before the next call.
const char *provider_error(void *) { return state().last_error.c_str(); }

// ---- Features ----

int provider_feature_count(void *) {
  // Unlike the package list, this one keeps the built-in feature even when capture is not exposed;
  // the record's hidden flag tells the launcher instead, and the indexes do not shift.
  return guarded([] { return int(selected_features(state()).size()); });
}

int provider_feature_get(void *, int index, RecompLauncherCModFeature *out) {
  return guarded([&] {
    Runtime &rt = state();
    auto list = selected_features(rt);
    if (!out || index < 0 || size_t(index) >= list.size()) return 0;
    const Package &p = *list[size_t(index)].first;
    const Feature &f = *list[size_t(index)].second;
    const bool enabled = feature_chosen(rt, p, f);
    memset(out, 0, sizeof *out);
    put(out->id, f.id);
    put(out->package_id, p.id);
    put(out->package_version, p.version);
    put(out->package_name, p.name);
    put(out->name, f.name);
    put(out->author, p.author);
    put(out->description, f.description);
    put(out->group, f.group);
    out->enabled = enabled ? 1 : 0;
    out->option_count = option_count(p, &f.id);
    out->needs_attention = feature_needs_attention(rt, p.id, f.id) ? 1 : 0;
    // The built-in feature's status text names its state and where the capture setting came from,
    // and never says "Needs attention"; a diagnostic against it shows only in the needs_attention
    // field.
    if (p.builtin) {
      out->hidden = tier2_capture_exposed() ? 0 : 1;
      put(out->status, std::string(enabled ? "Capturing" : "Disabled") + " (" + tier2_capture_setting_source() + ")");
    } else {
      put(out->status, out->needs_attention ? "Needs attention" : enabled ? "Enabled" : "Disabled");
    }
    return 1;
  });
}

int provider_feature_option_get(void *, const char *package_id, const char *feature_id, int index,
                                RecompLauncherCModOption *out) {
  return guarded([&] {
    Runtime &rt = state();
    const Package *p = nullptr;
    const Feature *f = selected_feature(rt, package_id, feature_id, &p);
    if (!f || !out || index < 0) return 0;
    auto options = feature_options(*p, f->id);
    if (size_t(index) >= options.size()) return 0;
    const Option &o = *options[size_t(index)];
    FeatureSelection &entry = feature_entry(rt, *p, f->id);
    auto stored = entry.options.find(o.id);
    memset(out, 0, sizeof *out);
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    // A stored value wins over the manifest default, and both are sent. With a default of "50" and
    // a stored "80", value is "80" and default_value is "50"; with nothing stored both are "50".
    put(out->value, stored != entry.options.end() ? stored->second : o.default_value);
    put(out->default_value, o.default_value);
    out->type = o.type;
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    // The choices themselves are fetched one at a time through provider_feature_choice_get, with
    // indexes from 0 up to this count minus one.
    out->choice_count = int32_t(o.choices.size());
    return 1;
  });
}

int provider_feature_choice_get(void *, const char *package_id, const char *feature_id, const char *option_id,
                                int index, RecompLauncherCModChoice *out) {
  return guarded([&] {
    Runtime &rt = state();
    if (!package_id || !feature_id || !option_id || !out || index < 0) return 0;
    const Package *p = selected_package(rt, package_id);
    // The feature and option ids must both match, since two features of one package may use the
    // same option id. An unknown package gives a null option and ends in the same 0.
    const Option *o = p ? find_option(*p, feature_id, option_id) : nullptr;
    if (!o || size_t(index) >= o->choices.size()) return 0;
    memset(out, 0, sizeof *out);
    put(out->value, o->choices[size_t(index)].value);
    put(out->label, o->choices[size_t(index)].label);
    return 1;
  });
}

int provider_diagnostic_count(void *, const char *package_id, const char *feature_id) {
  return guarded([&] {
    // This test has to come before feature_diagnostics, which compares both pointers with
    // std::string.
    if (!package_id || !feature_id) return 0;
    return int(feature_diagnostics(state(), package_id, feature_id).size());
  });
}

int provider_diagnostic_get(void *, const char *package_id, const char *feature_id, int index,
                            RecompLauncherCModDiagnostic *out) {
  return guarded([&] {
    if (!package_id || !feature_id || !out || index < 0) return 0;
    auto list = feature_diagnostics(state(), package_id, feature_id);
    if (size_t(index) >= list.size()) return 0;
    const Diagnostic &d = *list[size_t(index)];
    memset(out, 0, sizeof *out);
    out->severity = 2;
    put(out->key, d.key);
    put(out->message, d.message);
    put(out->related_package_id, d.related_package_id);
    put(out->related_feature_id, d.related_feature_id);
    return 1;
  });
}

// ---- Packages the catalog could not load ----

int provider_failed_package_count(void *) { return guarded([] { return int(state().failed_packages.size()); }); }

// Reuses the diagnostic record for a package that has no catalog entry: key holds the path and
// related_package_id the name given by the scan. A bad version directory 1.0 in folder foo is
// named "foo/1.0", while a failure of the whole folder is named "foo". related_feature_id stays
// empty from the memset.
int provider_failed_package_get(void *, int index, RecompLauncherCModDiagnostic *out) {
  return guarded([&] {
    const std::vector<FailedPackage> &failed = state().failed_packages;
    if (!out || index < 0 || size_t(index) >= failed.size()) return 0;
    const FailedPackage &f = failed[size_t(index)];
    memset(out, 0, sizeof *out);
    out->severity = 2;
    put(out->key, f.path.string());
    put(out->message, f.message);
    put(out->related_package_id, f.name);
    return 1;
  });
}

// ---- Resources ----

int provider_feature_resource_count(void *, const char *package_id, const char *feature_id) {
  return guarded([&] {
    const Package *p = nullptr;
    const Feature *f = selected_feature(state(), package_id, feature_id, &p);
    return f ? int(feature_resources(*p, f->id).size()) : 0;
  });
}

int provider_feature_resource_get(void *, const char *package_id, const char *feature_id, int index,
                                  RecompLauncherCModResource *out) {
  return guarded([&] {
    Runtime &rt = state();
    const Package *p = nullptr;
    const Feature *f = selected_feature(rt, package_id, feature_id, &p);
    if (!f || !out || index < 0) return 0;
    auto list = feature_resources(*p, f->id);
    if (size_t(index) >= list.size()) return 0;
    const Resource &r = *list[size_t(index)];
    const std::string path = resource_path(rt, *p, *f, r);
    std::string status;
    // A failed check does not fail the call: the record is still filled and 1 returned, with the
    // outcome in valid and status, so the launcher can list a resource whose file is not chosen
    // yet.
    const bool valid = validate_resource_file(r, path, status);
    memset(out, 0, sizeof *out);
    put(out->id, r.id);
    put(out->label, r.label);
    put(out->description, r.description);
    put(out->path, path);
    put(out->status, status);
    put(out->file_patterns, r.file_patterns);
    put(out->file_description, r.file_description);
    out->required = r.required ? 1 : 0;
    out->valid = valid ? 1 : 0;
    put(out->format, r.format);
    return 1;
  });
}

int provider_feature_resource_set_path(void *, const char *package_id, const char *feature_id,
                                       const char *resource_id, const char *path) {
  return guarded([&] {
    Runtime &rt = state();
    const Package *p = nullptr;
    const Feature *f = selected_feature(rt, package_id, feature_id, &p);
    if (!f || !resource_id || !path) return 0;
    const Resource *r = find_resource(*p, f->id, resource_id);
    if (!r) return 0;
    // A resource with a shared key is stored once for the whole runtime, so two features naming
    // the same key write the same entry and the later path replaces the earlier. Without a key the
    // path belongs to this feature alone. The path is not checked here;
    // provider_feature_resource_get reports whether it is valid.
    if (!r->shared_key.empty()) rt.shared_resources[r->shared_key] = path;
    else feature_entry(rt, *p, f->id).resource_paths[r->id] = path;
    return changed();
  });
}

// The initialisers are positional and must follow the member order of RecompLauncherCModProvider.
// Several callbacks share a signature, such as the package, feature and failed-package counts, so
// swapping two of them would still compile. The callbacks ignore their first argument and work on
// state().
RecompLauncherCModProvider provider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    ".snesmod",
    "Vornak mod package (.snesmod)",
    nullptr,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    provider_failed_package_count,
    provider_failed_package_get,
    0,
};

}  // namespace

int provider_feature_enable(void *, const char *package_id, const char *feature_id, int on) {
  return guarded([&] {
    Runtime &rt = state();
    const Package *p = nullptr;
    const Feature *f = selected_feature(rt, package_id, feature_id, &p);
    if (!f) return 0;
    std::string message;
    // Checks only this feature's files, where provider_enable checks those of the whole package,
    // so one feature can be turned on while another lacks a file. A refusal comes before the
    // selection is touched.
    if (on && (!check_can_turn_on(rt, *p, message) || !check_feature_files(*p, *f, message))) return refuse(message);
    FeatureSelection &entry = feature_entry(rt, *p, f->id);
    entry.explicit_ = true;
    entry.enabled = on != 0;
    // For the built-in package the choice is also handed to the capture code, ahead of the
    // validation and save in changed().
    if (p->builtin) tier2_capture_set_selection(on != 0);
    const std::string notice = on ? rivals_notice(*f, deselect_plugin_rivals(rt, *p, *f)) : std::string();
    changed();
    rt.last_error = notice;
    return 1;
  });
}

int provider_feature_set_option(void *, const char *package_id, const char *feature_id, const char *option_id,
                                const char *value) {
  return guarded([&] {
    Runtime &rt = state();
    const Package *p = nullptr;
    const Feature *f = selected_feature(rt, package_id, feature_id, &p);
    if (!f || !option_id || !value) return 0;
    const Option *o = find_option(*p, f->id, option_id);
    if (!o) return 0;
    std::string message;
    // Validated before it is stored, so a refused value leaves the previous one in effect and
    // never reaches the saved state.
    if (!validate_option_value(*o, value, &message)) return refuse(message);
    feature_entry(rt, *p, f->id).options[o->id] = value;
    return changed();
  });
}

// Hands out the one static table, which the caller must not free. Its callbacks look up state() at
// each call, so the table stays usable after reset_state() replaces the runtime.
RecompLauncherCModProvider *mod_runtime_launcher_provider() { return &provider; }

}  // namespace Vornak
