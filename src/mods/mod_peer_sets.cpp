// Comparing mod sets with a peer: the effective set (every enabled feature
// that can change the simulation, with its option values) as text, the
// check of a host's set against it with the first difference explained,
// adopting a host's set, plan rows, and the cosmetic allow-list that exempts
// presentation-only packages by their digest.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>

#include "mods/mod_runtime_internal.h"

namespace Vornak {

namespace {

// check_set gives code 4 for a local set longer than this instead of comparing it.
constexpr size_t kMaxLocalSet = 4095;

// Used for digests, whose hex digits may come in either case. The casts matter: tolower is
// undefined for a negative char.
bool ieq(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

// A feature that passes is left out of the effective set and the plan rows. The claim is tested
// first, so cosmetic_allowed, which may have to pack and hash the package, runs only for features
// whose claim holds.
bool exempt(Runtime &rt, const Package &p, const Feature &f) {
  return p.builtin || (claim_admissible(rt, p, f) && cosmetic_allowed(rt, p));
}

// Borrowed pointers, the version one into rt.selection, so an Entry is for use at once and not for
// keeping.
struct Entry {
  const Package *package;
  const std::string *version;  // the selection entry's version text
};

// Selection entries whose package has a version in force, in id order.
std::vector<Entry> entries(Runtime &rt) {
  std::vector<Entry> out;
  for (auto &sel : rt.selection)
    if (const Package *p = selected_package(rt, sel.first)) out.push_back({p, &sel.second.version});
  return out;
}

// The stored choice wins; an option that was never set counts with its default, so it still
// appears in the set.
std::string option_value(Runtime &rt, const Package &p, const Feature &f, const Option &o) {
  FeatureSelection &entry = feature_entry(rt, p, f.id);
  auto it = entry.options.find(o.id);
  return it != entry.options.end() ? it->second : o.default_value;
}

std::string effective_set(Runtime &rt) {
  std::string out;
  if (rt.ready) {
    for (const Entry &e : entries(rt)) {
      const Package &p = *e.package;
      for (const Feature &f : p.features) {
        if (!feature_enabled(rt, p, f) || exempt(rt, p, f)) continue;
        // Sorting by option id makes the text independent of the order in which the package
        // declares its options.
        std::map<std::string, const Option *> sorted;
        for (const Option &o : p.options)
          if (o.feature == f.id) sorted[o.id] = &o;
        out += p.id + "@" + *e.version + "/" + f.id;
        for (const auto &o : sorted) out += " " + o.first + "=" + option_value(rt, p, f, *o.second);
        out += "\n";
      }
    }
  }
  // An empty set has a text of its own, so two peers without such features compare equal;
  // split_line skips that line.
  return out.empty() ? "(none)\n" : out;
}

// Returns the length of the whole text, not of what fitted, so a caller can see that its buffer
// was too small.
int copy_result(char *buffer, unsigned size, const std::string &text) {
  copy_text(buffer, size, text);
  return int(text.size());
}

struct HostLine {
  std::string package_id, version, feature_id, options;
};

// Splits a host line; false for lines that name no feature.
bool split_line(const std::string &line, HostLine &out) {
  if (line.empty() || line == "(none)") return false;
  size_t at = line.find('@');
  if (at == std::string::npos) return false;
  size_t slash = line.find('/', at + 1);
  if (slash == std::string::npos) return false;
  out.package_id = line.substr(0, at);
  out.version = line.substr(at + 1, slash - at - 1);
  std::string rest = line.substr(slash + 1);
  size_t space = rest.find(' ');
  out.feature_id = rest.substr(0, space);
  out.options = space == std::string::npos ? std::string() : rest.substr(space + 1);
  return true;
}

// Tokens without '=' are dropped here, which lets the callers split each token without checking
// that find succeeded.
std::vector<std::string> option_tokens(const std::string &options) {
  std::vector<std::string> out;
  std::istringstream in(options);
  std::string token;
  while (in >> token)
    if (token.find('=') != std::string::npos) out.push_back(token);
  return out;
}

std::vector<HostLine> host_lines(const std::string &text) {
  std::vector<HostLine> out;
  std::istringstream in(text);
  std::string line;
  // Can be reused between lines because a successful split_line sets all four fields.
  HostLine h;
  while (std::getline(in, line))
    if (split_line(line, h)) out.push_back(h);
  return out;
}

const Package *installed(Runtime &rt, const std::string &id, const std::string &version) {
  auto it = rt.packages.find(id);
  if (it == rt.packages.end()) return nullptr;
  auto v = it->second.find(version);
  return v == it->second.end() ? nullptr : &v->second;
}

// Returns 0 for equal sets, 1 for a package not installed, 2 for a missing version, 3 for another
// difference or no host set, and 4 for a local set that is too large. In the returns, the
// assignment to message runs before the comma, and the number after it is the result.
int check_set(Runtime &rt, const char *host_set, std::string &message) {
  message.clear();
  if (!host_set) return message = "no set supplied", 3;
  const std::string local = effective_set(rt);
  if (local.size() > kMaxLocalSet) return message = "local mod set too large to compare", 4;
  // This comparison alone decides a match; everything after it only looks for a reason to show.
  if (local == host_set) return 0;
  for (const HostLine &h : host_lines(host_set)) {
    auto it = rt.packages.find(h.package_id);
    if (it == rt.packages.end() || it->second.empty()) return message = "missing mod: " + h.package_id, 1;
    const Package *p = installed(rt, h.package_id, h.version);
    if (!p) return message = h.package_id + " needs version " + h.version, 2;
    if (!find_feature(*p, h.feature_id)) return message = h.package_id + " has no feature " + h.feature_id, 3;
    for (const std::string &token : option_tokens(h.options)) {
      // Split at the first '=', so "a=b=c" is option "a" with the value "b=c".
      size_t eq = token.find('=');
      const std::string id = token.substr(0, eq), value = token.substr(eq + 1);
      const Option *o = find_option(*p, h.feature_id, id);
      if (!o) return message = h.package_id + " has no option " + id, 3;
      if (!validate_option_value(*o, value, nullptr)) return message = id + "=" + value + " not available here", 3;
    }
  }
  // Reached when the host's lines could all be met here, for example when an option value differs
  // or a feature is enabled only on this side.
  return message = "your selection differs; match the host's", 3;
}

int adopt_set(Runtime &rt, const char *host_set, std::string &message) {
  message.clear();
  if (!host_set) return message = "no set supplied", 3;
  std::string check;
  int code = check_set(rt, host_set, check);
  // Only code 3 can be mended by changing the selection. Code 0 needs no change, and a missing
  // package, a missing version or an oversized local set ends the call before anything is touched.
  if (code != 3) {
    if (check.size() > 95) check.resize(95);
    message = check;
    return code;
  }
  // Local features that count for the comparison are switched off first, or those the host lacks
  // would stay on. Built-in and exempt ones keep their state. entries returns its own vector, so
  // the loop does not walk rt.selection while features change.
  for (const Entry &e : entries(rt)) {
    const Package &p = *e.package;
    if (p.builtin) continue;
    for (const Feature &f : p.features)
      if (!claim_admissible(rt, p, f) || !cosmetic_allowed(rt, p))
        provider_feature_enable(nullptr, p.id.c_str(), f.id.c_str(), 0);
  }
  for (const HostLine &h : host_lines(host_set)) {
    // The host's version is selected before the feature is enabled and its options set, so that
    // those steps follow the version the host named.
    if (installed(rt, h.package_id, h.version)) rt.selection[h.package_id].version = h.version;
    if (!provider_feature_enable(nullptr, h.package_id.c_str(), h.feature_id.c_str(), 1))
      return message = "could not enable " + h.package_id + "/" + h.feature_id, 3;
    for (const std::string &token : option_tokens(h.options)) {
      size_t eq = token.find('=');
      if (!provider_feature_set_option(nullptr, h.package_id.c_str(), h.feature_id.c_str(),
                                       token.substr(0, eq).c_str(), token.substr(eq + 1).c_str()))
        return message = "could not set " + token, 3;
    }
  }
  // Cleared so that text left by an earlier call cannot be reported as the reason for a failed
  // save.
  rt.last_error.clear();
  if (!save_state(rt, &rt.last_error)) {
    message = rt.last_error.empty() ? "could not save the adopted settings" : rt.last_error;
    return 3;
  }
  return 0;
}

template <typename F>
int guarded(F &&f) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

}  // namespace

// Reads items separated by ';', each "id@version" or "id@version#digest", with spaces around the
// parts ignored. An empty list exempts nothing.
bool cosmetic_allowed(Runtime &rt, const Package &package) {
  if (rt.cosmetic_allow.empty() || package.id.empty() || package.version.empty()) return false;
  const std::string name = package.id + "@" + package.version;
  std::istringstream in(rt.cosmetic_allow);
  std::string item;
  while (std::getline(in, item, ';')) {
    item = trim(item);
    if (item.empty()) continue;
    size_t hash = item.find('#');
    if (trim(item.substr(0, hash)) != name) continue;
    // An item without a digest exempts that version whatever its files hold.
    if (hash == std::string::npos) return true;
    std::string digest;
    // A package whose digest cannot be made matches no digest item, and the search ends here.
    if (!package_digest(rt, package.id, package.version, digest)) return false;
    // A digest that differs does not end the search, so one version may be listed with several
    // digests.
    if (ieq(digest, trim(item.substr(hash + 1)))) return true;
  }
  return false;
}

}  // namespace Vornak

using namespace Vornak;

extern "C" void snes_mod_runtime_set_cosmetic_allow_c(const char *allow_list) {
  try {
    Runtime &rt = state();
    const std::string text = allow_list ? allow_list : "";
    // Setting the same list again does nothing and logs nothing; null counts as the empty list.
    if (text == rt.cosmetic_allow) return;
    rt.cosmetic_allow = text;
    fprintf(stderr, "mods: cosmetic allowlist = %s\n", text.empty() ? "(nothing exempt)" : text.c_str());
  } catch (const std::bad_alloc &) {
  }
}

extern "C" int snes_mod_runtime_get_cosmetic_allow_c(char *buffer, unsigned size) {
  return guarded([&] { return copy_result(buffer, size, state().cosmetic_allow); });
}

// Lists enabled features whose claim holds but whose package the allow-list does not cover. They
// still count in the effective set, and this shows which ones an added list item would exempt.
extern "C" int snes_mod_runtime_unapproved_cosmetics_c(char *buffer, unsigned size) {
  return guarded([&] {
    Runtime &rt = state();
    std::string out;
    if (rt.ready)
      for (const Entry &e : entries(rt))
        for (const Feature &f : e.package->features)
          if (feature_enabled(rt, *e.package, f) && !e.package->builtin && claim_admissible(rt, *e.package, f) &&
              !cosmetic_allowed(rt, *e.package))
            out += e.package->id + "@" + *e.version + "/" + f.id + "\n";
    return copy_result(buffer, size, out);
  });
}

extern "C" int snes_mod_runtime_effective_set_c(char *buffer, unsigned size) {
  return guarded([&] { return copy_result(buffer, size, effective_set(state())); });
}

extern "C" int snes_mod_runtime_check_set_c(const char *host_set, char *message, unsigned message_size) {
  return guarded([&] {
    std::string text;
    int code = check_set(state(), host_set, text);
    copy_text(message, message_size, text);
    return code;
  });
}

extern "C" int snes_mod_runtime_adopt_set_c(const char *host_set, char *message, unsigned message_size) {
  return guarded([&] {
    std::string text;
    int code = adopt_set(state(), host_set, text);
    copy_text(message, message_size, text);
    return code;
  });
}

// Fills rows from the front, one per package with at least one enabled feature that is not exempt,
// and returns how many were filled. Further packages are left out once capacity is reached.
extern "C" int snes_mod_runtime_plan_rows_c(SnesModRow *rows, int capacity) {
  return guarded([&] {
    Runtime &rt = state();
    if (!rows || capacity <= 0 || !rt.ready) return 0;
    int filled = 0;
    for (auto &sel : rt.selection) {
      if (filled >= capacity) break;
      const Package *p = selected_package(rt, sel.first);
      if (!p) continue;
      std::string features;
      for (const Feature &f : p->features)
        if (feature_enabled(rt, *p, f) && !exempt(rt, *p, f)) features += (features.empty() ? "" : ",") + f.id;
      // The sizes include the terminator, hence >=. A package whose id or version does not fit is
      // skipped, because a cut text would name something else.
      if (features.empty() || sel.first.size() >= sizeof rows->id || sel.second.version.size() >= sizeof rows->version)
        continue;
      SnesModRow &row = rows[filled];
      memset(&row, 0, sizeof row);
      copy_text(row.id, sizeof row.id, sel.first);
      copy_text(row.version, sizeof row.version, sel.second.version);
      const std::string &name = p->name.empty() ? sel.first : p->name;
      // A name that is too long leaves display_name empty from the memset, and the row is still
      // given.
      if (name.size() < sizeof row.display_name) copy_text(row.display_name, sizeof row.display_name, name);
      copy_text(row.features, sizeof row.features, features);
      ++filled;
    }
    return filled;
  });
}

extern "C" int snes_mod_runtime_exempted_packages_c(char *buffer, unsigned size) {
  return guarded([&] {
    Runtime &rt = state();
    std::string out;
    if (rt.ready)
      for (const Entry &e : entries(rt)) {
        // One exempt enabled feature is enough to list the package, and it is listed once. exempt
        // is also true for built-in packages, so those appear too.
        bool any = false;
        for (const Feature &f : e.package->features)
          any = any || (feature_enabled(rt, *e.package, f) && exempt(rt, *e.package, f));
        if (!any) continue;
        std::string digest;
        // The result is not checked: without a digest the line simply ends in '#'. The version is
        // the package's own, as in cosmetic_allowed, so a full line has the form of an allow-list
        // item.
        package_digest(rt, e.package->id, e.package->version, digest);
        out += e.package->id + "@" + e.package->version + "#" + digest + "\n";
      }
    return copy_result(buffer, size, out);
  });
}
