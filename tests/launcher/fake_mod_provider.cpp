// The fake mod provider's table entries: each logs its call, answers a
// scripted failure, else works on the records the test filled.
#include "fake_mod_provider.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies text into a fixed char array whose size N is deduced from the argument, so a plain
// pointer does not compile here. snprintf cuts long text and always terminates it: "abcdefghij" in
// an 8-byte field becomes "abcdefg". Null is stored as an empty string.
template <size_t N>
void put(char (&field)[N], const char *text) {
  snprintf(field, N, "%s", text ? text : "");
}

// Null becomes the literal "(null)", so a failure scripted for a call with a null argument must
// spell it that way in its line.
std::string s(const char *text) { return text ? text : "(null)"; }

// Shared bounds check of the vector-backed getters. With two records, indexes 0 and 1 are copied
// out, while -1 and 2 return 0 and leave *out untouched. The sign test comes first because
// size_t(-1) would be a huge value.
template <typename T>
int fetch(const std::vector<T> &list, int index, T *out) {
  if (index < 0 || size_t(index) >= list.size() || !out) return 0;
  *out = list[size_t(index)];
  return 1;
}

// Depends on user_data being the fake itself, as the constructor sets it; the pointer is
// dereferenced unchecked.
FakeModProvider &F(void *u) { return FakeModProvider::of(u); }

int package_count(void *u) {
  // The verdict is ignored: a scripted failure still sets error_text, but the real count is
  // returned.
  F(u).log_and_check("package_count");
  return int(F(u).packages.size());
}
int package_get(void *u, int i, RecompLauncherCModPackage *out) {
  FakeModProvider &f = F(u);
  // The index is part of the line, so a test can fail one record alone, for example "package_get
  // 1".
  if (!f.log_and_check("package_get " + std::to_string(i))) return 0;
  if (i < 0 || size_t(i) >= f.packages.size()) return 0;
  *out = f.packages[size_t(i)].record;
  return 1;
}
int option_get(void *u, const char *pkg, int i, RecompLauncherCModOption *out) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("option_get " + s(pkg) + " " + std::to_string(i))) return 0;
  FakeModPackage *p = f.package(pkg);
  return p ? fetch(p->options, i, out) : 0;
}
int choice_get(void *u, const char *pkg, const char *opt, int i, RecompLauncherCModChoice *out) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("choice_get " + s(pkg) + " " + s(opt) + " " + std::to_string(i))) return 0;
  FakeModPackage *p = f.package(pkg);
  // The lookup comes before operator[], which would otherwise insert an empty list for an unknown
  // option and alter the test's records.
  if (!p || !p->choices.count(s(opt))) return 0;
  return fetch(p->choices[s(opt)], i, out);
}
int version_count(void *u, const char *pkg) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("version_count " + s(pkg))) return 0;
  FakeModPackage *p = f.package(pkg);
  return p ? int(p->versions.size()) : 0;
}
int version_get(void *u, const char *pkg, int i, RecompLauncherCModVersion *out) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("version_get " + s(pkg) + " " + std::to_string(i))) return 0;
  FakeModPackage *p = f.package(pkg);
  if (!p || i < 0 || size_t(i) >= p->versions.size()) return 0;
  put(out->version, p->versions[size_t(i)].c_str());
  // Selection is derived by comparing text with the record's current version. With versions 1.0.0
  // and 1.1.0 and a record at 1.1.0, index 0 comes out inactive and index 1 selected.
  out->selected = p->versions[size_t(i)] == p->record.version;
  out->inactive = !out->selected;
  return 1;
}
int install(void *u, const char *path) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("install " + s(path))) return 0;
  // Only the path is kept; no package appears in the list unless the test adds one.
  f.installed_archives.push_back(s(path));
  return 1;
}
int remove(void *u, const char *pkg, const char *version) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("remove " + s(pkg) + " " + s(version))) return 0;
  // The version is logged but plays no part in the match: the whole package goes, with all its
  // versions, while its features stay listed. Returning right after erase matters, since the
  // iterator is no longer valid.
  for (auto it = f.packages.begin(); it != f.packages.end(); ++it)
    if (pkg && strcmp(it->record.id, pkg) == 0) {
      f.packages.erase(it);
      return 1;
    }
  return 0;
}
int enable(void *u, const char *pkg, int on) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("enable " + s(pkg) + " " + std::to_string(on))) return 0;
  FakeModPackage *p = f.package(pkg);
  // This also covers a null pkg, for which package() finds nothing, so the strcmp below never sees
  // null.
  if (!p) return 0;
  p->record.enabled = on;
  // The switch is carried over to every feature of the package; feature_enable can later change
  // one of them without touching the package.
  for (FakeModFeature &feat : f.features)
    if (strcmp(feat.record.package_id, pkg) == 0) feat.record.enabled = on;
  return 1;
}
int select(void *u, const char *pkg, const char *version) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("select " + s(pkg) + " " + s(version))) return 0;
  FakeModPackage *p = f.package(pkg);
  if (!p) return 0;
  // The version is not looked up in p->versions. Selecting one that is not listed succeeds, and
  // version_get then reports no entry as selected.
  put(p->record.version, version);
  return 1;
}
int set_option(void *u, const char *pkg, const char *opt, const char *value) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("set_option " + s(pkg) + " " + s(opt) + " " + s(value))) return 0;
  FakeModPackage *p = f.package(pkg);
  if (!p) return 0;
  // The result tells only whether the package exists; an option id that matches nothing still
  // returns 1.
  for (RecompLauncherCModOption &o : p->options)
    if (strcmp(o.id, opt) == 0) put(o.value, value);
  return 1;
}
// Nothing is applied here, because the setters change the records at once; only the log line and
// the scripted verdict matter.
int commit(void *u, const char *rom) { return F(u).log_and_check("commit " + s(rom)) ? 1 : 0; }
// Not logged, so asking for the error leaves the call list unchanged. The pointer refers to
// error_text's own buffer and is good only until that string changes. A successful call does not
// clear the text.
const char *error(void *u) { return F(u).error_text.c_str(); }
int feature_count(void *u) {
  F(u).log_and_check("feature_count");
  return int(F(u).features.size());
}
int feature_get(void *u, int i, RecompLauncherCModFeature *out) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("feature_get " + std::to_string(i))) return 0;
  if (i < 0 || size_t(i) >= f.features.size()) return 0;
  *out = f.features[size_t(i)].record;
  return 1;
}
int feature_option_get(void *u, const char *pkg, const char *id, int i, RecompLauncherCModOption *out) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("feature_option_get " + s(pkg) + " " + s(id) + " " + std::to_string(i))) return 0;
  FakeModFeature *feat = f.feature(pkg, id);
  return feat ? fetch(feat->options, i, out) : 0;
}
int feature_choice_get(void *u, const char *pkg, const char *id, const char *opt, int i,
                       RecompLauncherCModChoice *out) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("feature_choice_get " + s(pkg) + " " + s(id) + " " + s(opt) + " " + std::to_string(i)))
    return 0;
  FakeModFeature *feat = f.feature(pkg, id);
  if (!feat || !feat->choices.count(s(opt))) return 0;
  return fetch(feat->choices[s(opt)], i, out);
}
int feature_enable(void *u, const char *pkg, const char *id, int on) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("feature_enable " + s(pkg) + " " + s(id) + " " + std::to_string(on))) return 0;
  FakeModFeature *feat = f.feature(pkg, id);
  if (!feat) return 0;
  feat->record.enabled = on;
  return 1;
}
int feature_set_option(void *u, const char *pkg, const char *id, const char *opt, const char *value) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("feature_set_option " + s(pkg) + " " + s(id) + " " + s(opt) + " " + s(value))) return 0;
  FakeModFeature *feat = f.feature(pkg, id);
  if (!feat) return 0;
  for (RecompLauncherCModOption &o : feat->options)
    if (strcmp(o.id, opt) == 0) put(o.value, value);
  return 1;
}
int diagnostic_count(void *u, const char *pkg, const char *id) {
  FakeModProvider &f = F(u);
  f.log_and_check("diagnostic_count " + s(pkg) + " " + s(id));
  FakeModFeature *feat = f.feature(pkg, id);
  return feat ? int(feat->diagnostics.size()) : 0;
}
int diagnostic_get(void *u, const char *pkg, const char *id, int i, RecompLauncherCModDiagnostic *out) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("diagnostic_get " + s(pkg) + " " + s(id) + " " + std::to_string(i))) return 0;
  FakeModFeature *feat = f.feature(pkg, id);
  return feat ? fetch(feat->diagnostics, i, out) : 0;
}
int resource_count(void *u, const char *pkg, const char *id) {
  FakeModProvider &f = F(u);
  // The logged name is the table entry's, not this function's, so failures must be scripted as
  // "feature_resource_count pkg feat".
  f.log_and_check("feature_resource_count " + s(pkg) + " " + s(id));
  FakeModFeature *feat = f.feature(pkg, id);
  return feat ? int(feat->resources.size()) : 0;
}
int resource_get(void *u, const char *pkg, const char *id, int i, RecompLauncherCModResource *out) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("feature_resource_get " + s(pkg) + " " + s(id) + " " + std::to_string(i))) return 0;
  FakeModFeature *feat = f.feature(pkg, id);
  return feat ? fetch(feat->resources, i, out) : 0;
}
int resource_set_path(void *u, const char *pkg, const char *id, const char *res, const char *path) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("feature_resource_set_path " + s(pkg) + " " + s(id) + " " + s(res) + " " + s(path)))
    return 0;
  FakeModFeature *feat = f.feature(pkg, id);
  if (!feat) return 0;
  // Unlike the option setters, this stops at the first match and returns 0 when no resource has
  // the id.
  for (RecompLauncherCModResource &r : feat->resources)
    if (strcmp(r.id, res) == 0) {
      put(r.path, path);
      return 1;
    }
  return 0;
}
int failed_count(void *u) {
  F(u).log_and_check("failed_package_count");
  return int(F(u).failed_packages.size());
}
int failed_get(void *u, int i, RecompLauncherCModDiagnostic *out) {
  FakeModProvider &f = F(u);
  if (!f.log_and_check("failed_package_get " + std::to_string(i))) return 0;
  return fetch(f.failed_packages, i, out);
}

}  // namespace

FakeModProvider::FakeModProvider() {
  RecompLauncherCModProvider &t = table_;
  t.user_data = this;
  t.package_count = package_count;
  t.package_get = package_get;
  t.option_get = option_get;
  t.choice_get = choice_get;
  t.version_count = version_count;
  t.version_get = version_get;
  t.install = install;
  // The C library also declares a remove; the type of the table entry picks the overload with the
  // matching signature.
  t.remove = remove;
  t.enable = enable;
  t.select = select;
  t.set_option = set_option;
  t.commit = commit;
  t.error = error;
  t.feature_count = feature_count;
  t.feature_get = feature_get;
  t.feature_option_get = feature_option_get;
  t.feature_choice_get = feature_choice_get;
  t.feature_enable = feature_enable;
  t.feature_set_option = feature_set_option;
  t.diagnostic_count = diagnostic_count;
  t.diagnostic_get = diagnostic_get;
  t.package_extension = ".snesmod";
  t.package_filter_label = "Vornak mod package (.snesmod)";
  t.feature_resource_count = resource_count;
  t.feature_resource_get = resource_get;
  t.feature_resource_set_path = resource_set_path;
  t.failed_package_count = failed_count;
  t.failed_package_get = failed_get;
}

FakeModPackage &FakeModProvider::add_package(const char *id, const char *name, const char *version) {
  // Growing a deque at its end does not move existing elements, which keeps earlier returned
  // references usable; a vector could relocate them.
  FakeModPackage &p = packages.emplace_back();
  put(p.record.id, id);
  put(p.record.name, name);
  put(p.record.version, version);
  put(p.record.status, "Installed");
  p.record.removable = 1;
  // Listing the same text as the record's version makes version_get report it as selected.
  // Building the string needs a non-null version, although put accepts null.
  p.versions.push_back(version);
  return p;
}

FakeModFeature &FakeModProvider::add_feature(const char *package_id, const char *id, const char *name,
                                             const char *group) {
  FakeModFeature &f = features.emplace_back();
  put(f.record.package_id, package_id);
  put(f.record.id, id);
  put(f.record.name, name && *name ? name : id);
  put(f.record.group, group);
  put(f.record.status, "Disabled");
  // Add the package before its features: name and version are copied now, stay empty if it is not
  // found, and do not follow a later select.
  if (FakeModPackage *p = package(package_id)) {
    put(f.record.package_name, p->record.name);
    put(f.record.package_version, p->record.version);
  }
  return f;
}

RecompLauncherCModOption FakeModProvider::option(const char *id, const char *label, int type, const char *value) {
  RecompLauncherCModOption o{};
  put(o.id, id);
  put(o.label, label);
  put(o.value, value);
  // The starting value doubles as the default; the option setters later change only value, so the
  // two can differ.
  put(o.default_value, value);
  o.type = type;
  return o;
}

RecompLauncherCModChoice FakeModProvider::choice(const char *value, const char *label) {
  RecompLauncherCModChoice c{};
  put(c.value, value);
  put(c.label, label);
  return c;
}

// Scripting the same line again replaces its message. The entry stays in force for every later
// match.
void FakeModProvider::fail(const std::string &call, const std::string &message) { failures_[call] = message; }
void FakeModProvider::fail_once(const std::string &call, const std::string &message) {
  failures_once_[call] = message;
}

std::vector<std::string> FakeModProvider::calls_of(const std::string &prefix) const {
  std::vector<std::string> out;
  // Matching is on raw text: "enable" does not pick up "feature_enable ...", but "package_get 1"
  // also picks up "package_get 10".
  for (const std::string &c : calls)
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

// Logs before checking, so failed calls appear in calls too. A one-time failure wins over a
// standing one for the same line: with both set, the first call gets the one-time message and the
// second the standing one.
bool FakeModProvider::log_and_check(const std::string &line) {
  calls.push_back(line);
  auto once = failures_once_.find(line);
  if (once != failures_once_.end()) {
    // The message must be copied before erase destroys the entry holding it.
    error_text = once->second;
    failures_once_.erase(once);
    return false;
  }
  auto it = failures_.find(line);
  if (it == failures_.end()) return true;
  error_text = it->second;
  return false;
}

// Returns the first package with this id, or null for an unknown or null id. The table entries
// rely on that instead of checking pkg themselves.
FakeModPackage *FakeModProvider::package(const char *id) {
  for (FakeModPackage &p : packages)
    if (id && strcmp(p.record.id, id) == 0) return &p;
  return nullptr;
}

// Both ids must match, so two packages may each have a feature of the same id.
FakeModFeature *FakeModProvider::feature(const char *package_id, const char *feature_id) {
  for (FakeModFeature &f : features)
    if (package_id && feature_id && strcmp(f.record.package_id, package_id) == 0 &&
        strcmp(f.record.id, feature_id) == 0)
      return &f;
  return nullptr;
}
