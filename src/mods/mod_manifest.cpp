// The manifest.toml reader: a line scanner of our own for the small TOML-like
// subset packages use (top-level keys, [[section]] tables, one-line values),
// with its own rules (a repeated key keeps the last value, [package] is an
// invalid line), then the seven package checks in order. A manifest is
// outside input: its size and the number of tables of each kind are
// bounded, and every duplicate and cross-reference check is one hash
// look-up, so the read stays linear in the manifest's size.
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "host/config_text.h"

#include "mods/mod_runtime_internal.h"

namespace Vornak {

namespace {

// Says where a key line goes. Reading starts in Package, and no header leads back to it, so the
// package's own keys have to stand above the first [[...]] header.
enum class Table { Package, Target, Feature, Option, Choice, Plugin, Resource, Variant, Patch };

// Far above what a package declares; a bigger manifest is refused before
// it is read.
constexpr size_t kMaxManifestBytes = 1u << 20;
// Tables of one kind in one manifest (features, options, choices, plug-in
// claims, resources, variants, patches, targets).
constexpr size_t kMaxManifestTables = 4096;

// What the scanner carries from line to line while it fills the caller's Package. Apart from
// plug-in claims, tables are built in place: the open one is the last element of its vector, so no
// pointer is kept that a growing vector could leave dangling.
struct Reader {
  Package &pkg;
  Table table = Table::Package;
  // The open [[plugin]] table. Its two keys may come in either order, so they wait here until
  // flush_plugin can resolve both together.
  std::string pending_feature, pending_plugin;
  // Claims end up inside features, so no vector size gives their number; this count is what the
  // table limit is tested against.
  size_t plugin_tables = 0;
  // The first feature of each id, for the plug-in claims; features are
  // indexed once no key can change them any more.
  std::unordered_map<std::string, size_t> feature_at;
  // Features below this index are already in feature_at. Each flush goes on from here instead of
  // starting again, which keeps many claims over many features linear.
  size_t features_indexed = 0;
  explicit Reader(Package &p) : pkg(p) {}
};

// The key of a (feature, id) pair for the duplicate checks.
std::string pair_key(const std::string &feature, const std::string &id) { return feature + '\0' + id; }

// The line without its comment: '#' outside a double-quoted string cuts it.
std::string strip_comment(const std::string &line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // An escaped character is passed over, so the \" in "a\"#b" does not end the string and the
    // '#' after it stays part of the value.
    if (in_string && c == '\\') {
      ++i;
      continue;
    }
    if (c == '"') in_string = !in_string;
    if (c == '#' && !in_string) return line.substr(0, i);
  }
  return line;
}

// Moves the pending claim into the feature it names. The look-up happens during the read, so a
// claim can only name a feature declared above it, unlike options, resources, patches and
// variants, whose feature is checked once everything is read.
bool flush_plugin(Reader &r, std::string *error) {
  // True after every table that is not a plug-in claim, and also for a [[plugin]] table that set
  // neither key: such a table adds nothing and is no error.
  if (r.pending_feature.empty() && r.pending_plugin.empty()) return true;
  // A pending claim is flushed when the next header opens or the file ends:
  // every feature above it is complete.
  for (; r.features_indexed < r.pkg.features.size(); ++r.features_indexed)
    r.feature_at.emplace(r.pkg.features[r.features_indexed].id, r.features_indexed);
  // For a repeated feature id emplace kept the first index, so the claim goes to the first one;
  // check_package refuses the duplicate afterwards.
  auto found = r.feature_at.find(r.pending_feature);
  Feature *target = found == r.feature_at.end() ? nullptr : &r.pkg.features[found->second];
  if (!target || !valid_id(r.pending_plugin)) {
    if (error) *error = "plugin has an invalid feature or id";
    return false;
  }
  target->plugins.push_back(r.pending_plugin);
  // Both must be emptied, or the next flush would add the same claim again.
  r.pending_feature.clear();
  r.pending_plugin.clear();
  return true;
}

// How many tables of this header the manifest already has.
size_t tables_of(const Reader &r, const std::string &name) {
  const Package &p = r.pkg;
  if (name == "target") return p.targets.size();
  if (name == "feature") return p.features.size();
  if (name == "option") return p.options.size();
  // Choices are counted for the last option alone, so the limit holds per option and not over the
  // manifest. Without an option the answer is 0, which lets open_section reach its own message for
  // that case.
  if (name == "option.choice") return p.options.empty() ? 0 : p.options.back().choices.size();
  if (name == "plugin") return r.plugin_tables;
  // Both headers fill the same vector and so share one limit: 4000 resources leave room for 96
  // external_rom tables.
  if (name == "resource" || name == "external_rom") return p.resources.size();
  if (name == "variant") return p.variants.size();
  if (name == "patch") return p.patches.size();
  return 0;
}

// Starts a new table: settles the previous claim, tests the limit, then appends an empty element
// and points r.table at it. The later set_key calls rely on that order, because they write to
// back() without testing for an empty vector.
bool open_section(Reader &r, const std::string &name, std::string *error) {
  // Has to come before r.table changes: the keys of a following [[plugin]] table would otherwise
  // overwrite the claim still waiting.
  if (!flush_plugin(r, error)) return false;
  // Tested before the append, so the 4096th table is accepted and the 4097th refused. An unknown
  // header counts as 0 and falls through to the unsupported-section message.
  if (tables_of(r, name) >= kMaxManifestTables) {
    if (error)
      *error = "manifest has more than " + std::to_string(kMaxManifestTables) + " [[" + name + "]] tables";
    return false;
  }
  Package &p = r.pkg;
  if (name == "target") {
    p.targets.emplace_back();
    r.table = Table::Target;
  } else if (name == "feature") {
    p.features.emplace_back();
    r.table = Table::Feature;
  } else if (name == "option") {
    p.options.emplace_back();
    r.table = Table::Option;
  } else if (name == "option.choice") {
    // A choice belongs to the latest option above it, whatever other tables lie between the two.
    if (p.options.empty()) {
      if (error) *error = "option.choice appears before option";
      return false;
    }
    p.options.back().choices.emplace_back();
    r.table = Table::Choice;
  } else if (name == "plugin") {
    ++r.plugin_tables;
    r.table = Table::Plugin;
  } else if (name == "resource" || name == "external_rom") {
    p.resources.emplace_back();
    r.table = Table::Resource;
  } else if (name == "variant") {
    p.variants.emplace_back();
    r.table = Table::Variant;
  } else if (name == "patch") {
    p.patches.emplace_back();
    r.table = Table::Patch;
  } else {
    if (error) *error = "unsupported manifest section [[" + name + "]]";
    return false;
  }
  return true;
}

// Reads "ADDR=VALUE" as two addresses within the given limits.
bool parse_pair(const std::string &text, uint32_t max_address, uint32_t &address, uint8_t &value) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  uint32_t a = 0, v = 0;
  if (!parse_hex_u32(text.substr(0, eq), a) || !parse_hex_u32(text.substr(eq + 1), v)) return false;
  // The value has to fit one byte. Both outputs are written only after this test, so a refused
  // pair leaves the caller's variables as they were.
  if (a > max_address || v > 0xFF) return false;
  address = a;
  value = uint8_t(v);
  return true;
}

// Reads a comma-separated list of up to eight ADDR=VALUE pairs, such as "0x10=0x01,
// 0x7E0010=0x80", with 24-bit addresses. The list is built aside and handed over at the end, so
// one bad pair leaves out unchanged.
bool parse_boot_pokes(const std::string &text, std::vector<BootPoke> &out) {
  std::vector<BootPoke> pokes;
  size_t start = 0;
  // The test is <= because after a trailing comma start equals the size; substr then gives an
  // empty piece, which is skipped like any other blank one.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string piece = trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!piece.empty()) {
      BootPoke poke;
      // The count is tested before the pair is read, so a ninth non-blank piece fails the list
      // even when it is well formed.
      if (pokes.size() >= 8 || !parse_pair(piece, 0xFFFFFF, poke.address, poke.value)) return false;
      pokes.push_back(poke);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  out = std::move(pokes);
  return true;
}

// Canonical text of an option default: a string as given, a boolean, or an
// integer in decimal.
bool parse_default(const std::string &value, std::string &out) {
  bool b;
  int64_t n;
  if (parse_string(value, out)) return true;
  if (parse_bool(value, b)) {
    out = b ? "true" : "false";
    return true;
  }
  // Going through the number drops other spellings: +05 is stored as "5".
  if (parse_int(value, n)) {
    out = std::to_string(n);
    return true;
  }
  return false;
}

bool set_string(const std::string &value, std::string &field) { return parse_string(value, field); }

// False means either an unknown key or a value that does not fit it; read_lines reports both with
// one message. The other set_*_key functions follow the same rule.
bool set_package_key(Package &p, const std::string &key, const std::string &value) {
  std::string s;
  if (key == "format_version") {
    int64_t v;
    if (!parse_int(value, v) || v != 1) return false;
    p.format_version = 1;
    return true;
  }
  if (key == "id") return set_string(value, p.id);
  if (key == "version") return set_string(value, p.version);
  if (key == "name") return set_string(value, p.name);
  if (key == "author") return set_string(value, p.author);
  if (key == "description") return set_string(value, p.description);
  if (key == "license") return set_string(value, p.license);
  // The value is only compared, not stored: any resolver other than "declarative" stops the read.
  if (key == "resolver") return parse_string(value, s) && s == "declarative";
  if (key == "save_compatibility") return parse_string(value, s);
  return false;
}

bool set_feature_key(Feature &f, const std::string &key, const std::string &value) {
  if (key == "id") return set_string(value, f.id);
  if (key == "name") return set_string(value, f.name);
  if (key == "description") return set_string(value, f.description);
  if (key == "group") return set_string(value, f.group);
  if (key == "default_enabled") return parse_bool(value, f.default_enabled);
  if (key == "presentation_only") return parse_bool(value, f.presentation_only);
  return false;
}

// Keys may come in any order, so nothing is compared across keys here. Whether the default suits
// the type, range, step or choices is left to check_options, when the whole option is known.
bool set_option_key(Option &o, const std::string &key, const std::string &value) {
  if (key == "feature") return set_string(value, o.feature);
  if (key == "id") return set_string(value, o.id);
  if (key == "label") return set_string(value, o.label);
  if (key == "description") return set_string(value, o.description);
  if (key == "group") return set_string(value, o.group);
  if (key == "type") {
    std::string t;
    if (!parse_string(value, t)) return false;
    if (t == "boolean") o.type = kOptionBoolean;
    else if (t == "choice") o.type = kOptionChoice;
    else if (t == "integer") o.type = kOptionInteger;
    else return false;
    return true;
  }
  if (key == "default") return parse_default(value, o.default_value);
  if (key == "min") return parse_int(value, o.min);
  if (key == "max") return parse_int(value, o.max);
  if (key == "step") return parse_int(value, o.step);
  return false;
}

// The chain maps each text key to its field, so one set_string call serves them all; a null
// pointer means the key is not a text one and is tried further down.
bool set_resource_key(Resource &r, const std::string &key, const std::string &value) {
  std::string *text = key == "feature"             ? &r.feature
                      : key == "id"                ? &r.id
                      : key == "label"             ? &r.label
                      : key == "description"       ? &r.description
                      : key == "format"            ? &r.format
                      : key == "identity"          ? &r.identity
                      : key == "normalized_sha1"   ? &r.normalized_sha1
                      : key == "sha256"            ? &r.sha256
                      : key == "normalized_sha256" ? &r.normalized_sha256
                      : key == "shared_key"        ? &r.shared_key
                      : key == "file_patterns"     ? &r.file_patterns
                      : key == "file_description"  ? &r.file_description
                                                   : nullptr;
  if (text) return set_string(value, *text);
  if (key == "size") {
    int64_t v;
    // A declared size has to be at least 1; zero and negative numbers are refused here and not in
    // the later checks.
    if (!parse_int(value, v) || v <= 0) return false;
    r.size = v;
    return true;
  }
  if (key == "required") return parse_bool(value, r.required);
  return false;
}

bool set_variant_key(Variant &v, const std::string &key, const std::string &value) {
  std::string *text = key == "feature"          ? &v.feature
                      : key == "id"             ? &v.id
                      : key == "display_name"   ? &v.display_name
                      : key == "module"         ? &v.module
                      : key == "save_namespace" ? &v.save_namespace
                      : key == "selector_group" ? &v.selector_group
                      : key == "source_rom"     ? &v.source_rom
                      : key == "patch"          ? &v.patch
                                                : nullptr;
  if (text) return set_string(value, *text);
  if (key == "selector_order") return parse_int(value, v.selector_order);
  if (key == "selector_wram") {
    std::string s;
    uint32_t a;
    uint8_t b;
    // Addresses run from 0 to 0x1FFFF, a 128 KiB range, so "0x1FFFF=1" is accepted and "0x20000=1"
    // is not.
    if (!parse_string(value, s) || !parse_pair(s, 0x1FFFF, a, b)) return false;
    // Address 0 with value 0 is a valid pair, so a flag is needed to tell it from a variant
    // without a selector. It is set only once the pair has been read.
    v.has_selector_wram = true;
    v.selector_wram_address = a;
    v.selector_wram_value = b;
    return true;
  }
  if (key == "boot_pokes") {
    std::string s;
    return parse_string(value, s) && parse_boot_pokes(s, v.boot_pokes);
  }
  if (key == "boot_entry") {
    uint32_t a;
    // Keeps the entry within 24 bits, the same limit as the boot_pokes addresses.
    if (!parse_hex_u32(value, a) || a >= 0x1000000) return false;
    v.boot_entry = a;
    return true;
  }
  return false;
}

bool set_patch_key(PackagePatch &p, const std::string &key, const std::string &value) {
  if (key == "feature") return set_string(value, p.feature);
  if (key == "id") return set_string(value, p.id);
  if (key == "file") return set_string(value, p.file);
  if (key == "target_sha256") return set_string(value, p.target_sha256);
  return false;
}

// Sends one key to the table that is open. Each back() is valid because open_section appended the
// element before it set r.table.
bool set_key(Reader &r, const std::string &key, const std::string &value) {
  Package &p = r.pkg;
  switch (r.table) {
    case Table::Package: return set_package_key(p, key, value);
    case Table::Target:
      if (key == "game_id") return set_string(value, p.targets.back().game_id);
      if (key == "rom_sha256") return set_string(value, p.targets.back().rom_sha256);
      return false;
    case Table::Feature: return set_feature_key(p.features.back(), key, value);
    case Table::Option: return set_option_key(p.options.back(), key, value);
    case Table::Choice:
      if (key == "value") return set_string(value, p.options.back().choices.back().value);
      if (key == "label") return set_string(value, p.options.back().choices.back().label);
      return false;
    case Table::Plugin:
      if (key == "feature") return set_string(value, r.pending_feature);
      if (key == "id") return set_string(value, r.pending_plugin);
      return false;
    case Table::Resource: return set_resource_key(p.resources.back(), key, value);
    case Table::Variant: return set_variant_key(p.variants.back(), key, value);
    case Table::Patch: return set_patch_key(p.patches.back(), key, value);
  }
  return false;
}

// Runs the scan line by line and stops at the first error. line_no also counts blank and comment
// lines, so it matches the line number an editor shows.
bool read_lines(std::istream &in, Reader &r, std::string *error) {
  std::string raw;
  for (long line_no = 1; std::getline(in, raw); ++line_no) {
    std::string line = trim(strip_comment(raw));
    if (line.empty()) continue;
    // Headers are tested before '=' is looked for. The minimum of 4 keeps the two brackets at each
    // end from overlapping, as they would in "[[]", and keeps size() - 4 below from wrapping.
    if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
      if (!open_section(r, trim(line.substr(2, line.size() - 4)), error)) return false;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      if (error) *error = "invalid manifest line " + std::to_string(line_no);
      return false;
    }
    // The first '=' splits the line, so later ones stay in the value: boot_pokes = "0x10=0x01"
    // gives the key boot_pokes and the whole quoted pair.
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (!set_key(r, key, value)) {
      if (error) *error = "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(line_no);
      return false;
    }
  }
  // No header follows the last table, so a claim that ends the manifest is settled here.
  return flush_plugin(r, error);
}

// ---- The package checks, in order ----

bool fail(std::string *error, const std::string &message) {
  if (error) *error = message;
  return false;
}

// The ids the checks look up, each set built once.
struct ManifestIds {
  std::unordered_set<std::string> features;
  std::unordered_set<std::string> resources;  // pair_key(feature, id)
  std::unordered_set<std::string> patches;    // pair_key(feature, id)
};

// Checks the package's own fields, targets and features, and fills ids.features on the way. It has
// to run first, because every later check looks its feature up in that set.
bool check_package(const Package &p, ManifestIds &ids, std::string *error) {
  if (p.format_version != 1 || !valid_id(p.id) || p.version.empty() || p.name.empty() || p.targets.empty() ||
      p.features.empty())
    return fail(error, "manifest is missing required package fields");
  for (const Target &t : p.targets)
    if (t.game_id.empty() || !is_lower_hex(t.rom_sha256, 64)) return fail(error, "manifest has an invalid target");
  for (const Feature &f : p.features)
    if (!valid_id(f.id) || f.name.empty() || !ids.features.insert(f.id).second)
      return fail(error, "manifest has an invalid or duplicate feature");
  return true;
}

// Option ids have to be unique within their feature only; two features may each have an option of
// the same id.
bool check_options(const Package &p, const ManifestIds &ids, std::string *error) {
  std::unordered_set<std::string> seen;
  for (const Option &o : p.options) {
    if (!ids.features.count(o.feature) || !valid_id(o.id) || o.label.empty() ||
        !seen.insert(pair_key(o.feature, o.id)).second)
      return fail(error, "manifest has an invalid option");
    // The default has to pass the same test as any other value of the option, so an integer option
    // with min 0, max 10 and step 5 may default to 5 but not to 3. A choice option with no choices
    // fails here too, as nothing can match.
    if (!validate_option_value(o, o.default_value, error)) return false;
    // Still needed after the default was accepted: that test stops at matching one value and does
    // not look at the labels or at the remaining choices.
    if (o.type == kOptionChoice)
      for (const Choice &c : o.choices)
        if (c.value.empty() || c.label.empty()) return fail(error, "choice option has no valid choices");
  }
  return true;
}

// Checks the resources, fills in missing file dialog texts and records each (feature, id) pair in
// ids.resources for the source_rom look-up in check_variants. Hashes are optional, but one that is
// given needs the full length in lower-case hex.
bool check_resources(Package &p, ManifestIds &ids, std::string *error) {
  for (Resource &r : p.resources) {
    if ((!r.shared_key.empty() && !valid_id(r.shared_key)) ||
        (!r.normalized_sha256.empty() && !is_lower_hex(r.normalized_sha256, 64)))
      return fail(error, "manifest has an invalid shared resource key or sha256");
    if (!ids.features.count(r.feature) || !valid_id(r.id) || r.label.empty() ||
        !ids.resources.insert(pair_key(r.feature, r.id)).second)
      return fail(error, "manifest has an invalid resource");
    if (!r.normalized_sha1.empty() && !is_lower_hex(r.normalized_sha1, 40))
      return fail(error, "manifest has an invalid resource sha1");
    if (!r.sha256.empty() && !is_lower_hex(r.sha256, 64)) return fail(error, "manifest has an invalid resource sha256");
    // Comes before the general defaults below, which fill only empty fields; the other way round
    // an n64 resource would end up with the pattern "*".
    if (r.format == "n64") {
      if (r.file_patterns.empty()) r.file_patterns = "*.z64,*.v64,*.n64";
      if (r.file_description.empty()) r.file_description = "Nintendo 64 ROM";
    }
    // A directory resource gets no file pattern or description from this step.
    if (!resource_is_directory(r)) {
      if (r.file_patterns.empty()) r.file_patterns.push_back('*');
      if (r.file_description.empty()) r.file_description = "Owner resource";
    }
  }
  return true;
}

// Refuses an absolute path, a drive letter and any ".." in the text, even inside a name such as
// "a..b". Backslashes further in are allowed, since check_patches turns them into slashes.
bool safe_patch_file(const std::string &file) {
  return !file.empty() && file.find("..") == std::string::npos && file.find(':') == std::string::npos &&
         file[0] != '/' && file[0] != '\\';
}

// Has to run before check_variants, which looks up the patch of a variant in the ids.patches set
// filled here.
bool check_patches(Package &p, ManifestIds &ids, std::string *error) {
  for (PackagePatch &pt : p.patches) {
    if (!safe_patch_file(pt.file) || !ids.features.count(pt.feature) || !valid_id(pt.id) ||
        !ids.patches.insert(pair_key(pt.feature, pt.id)).second)
      return fail(error, "manifest has an invalid patch");
    if (!pt.target_sha256.empty() && !is_lower_hex(pt.target_sha256, 64))
      return fail(error, "manifest has an invalid patch target_sha256");
    // A patch written with Windows separators names the same file here.
    for (char &c : pt.file)
      if (c == '\\') c = '/';
  }
  return true;
}

// Fills the defaults a variant may leave out and resolves its references. Source ROM and patch are
// looked up under the variant's own feature, so one declared by another feature does not count.
bool check_variants(Package &p, const ManifestIds &ids, std::string *error) {
  std::unordered_set<std::string> seen;
  for (Variant &v : p.variants) {
    // The id alone is the key here, not the (feature, id) pair: variant ids have to be unique
    // across the whole package. With the id as default save namespace, two features sharing one
    // would also share a save folder.
    if (!ids.features.count(v.feature) || !valid_id(v.id) || v.module.empty() || !seen.insert(v.id).second)
      return fail(error, "manifest has an invalid or duplicate variant");
    if (v.display_name.empty()) v.display_name = v.id;
    if (v.save_namespace.empty()) v.save_namespace = v.id;
    // The save namespace names a folder of the variant's saves.
    if (!valid_id(v.save_namespace)) return fail(error, "manifest has an invalid or duplicate variant");
    if (!v.source_rom.empty() && !ids.resources.count(pair_key(v.feature, v.source_rom)))
      return fail(error, "variant '" + v.id + "' names a source_rom that is not an external_rom of its feature");
    if (!v.patch.empty()) {
      if (!ids.patches.count(pair_key(v.feature, v.patch))) return fail(error, "variant '" + v.id + "' names a patch that is not declared by its feature");
    }
  }
  return true;
}

}  // namespace

// Reads a whole decimal number with an optional sign. The digit loop refuses what strtoll would
// pass over or stop at, such as blanks after the sign; out is written only on success.
bool parse_int(const std::string &text, int64_t &out) {
  std::string t = trim(text);
  size_t i = 0;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) i = 1;
  // A sign with nothing after it, or an empty text, ends here; strtoll would read neither as an
  // error but return 0.
  if (i >= t.size()) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left from an
  // earlier call would refuse a good number.
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(t.c_str(), &end, 10);
  if (errno == ERANGE || !end || *end) return false;
  out = v;
  return true;
}

bool parse_bool(const std::string &text, bool &out) {
  std::string t = trim(text);
  if (t == "true") out = true;
  else if (t == "false") out = false;
  else return false;
  return true;
}

// Takes the number bare or as a quoted string, up to 0xFFFFFFFF. Callers add their own tighter
// limit, and out keeps its old value on failure.
bool parse_hex_u32(const std::string &text, uint32_t &out) {
  std::string t = trim(text), inner;
  if (!parse_string(t, inner)) inner = t;
  // Digits only: strtoul would take a sign ("-1" wraps) and inner blanks.
  if (inner.empty()) return false;
  for (char c : inner)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' || c == 'X'))
      return false;
  errno = 0;
  char *end = nullptr;
  // Base 0 lets the prefix decide: 0x10 is 16, 10 is ten and 010 is octal 8. Hex digits without
  // 0x, as in 7E, stop at the E, and the *end test below refuses them.
  unsigned long long v = strtoull(inner.c_str(), &end, 0);
  if (errno == ERANGE || !end || *end || v > 0xFFFFFFFFull) return false;
  out = uint32_t(v);
  return true;
}

// Tells whether value is allowed for this option and, if not, builds a message from its label. The
// value is text for every type, in the form parse_default stores.
bool validate_option_value(const Option &option, const std::string &value, std::string *error) {
  bool ok = false;
  const char *suffix = "";
  switch (option.type) {
    case kOptionBoolean:
      ok = value == "true" || value == "false";
      suffix = " must be true or false";
      break;
    case kOptionChoice:
      for (const Choice &c : option.choices) ok = ok || c.value == value;
      suffix = " has an unknown choice";
      break;
    case kOptionInteger: {
      int64_t v;
      // (v - min) mod step in 128 bits: min may be INT64_MIN.
      ok = parse_int(value, v) && option.min <= v && v <= option.max && option.step > 0 &&
           ((__int128)v - (__int128)option.min) % (__int128)option.step == 0;
      suffix = " is outside its allowed range";
      break;
    }
  }
  if (!ok && error) *error = option.label + suffix;
  return ok;
}

// Reads the file, scans it into package, then runs the checks. Tables are appended to what package
// already holds, so it should come in empty; after a failure it keeps whatever was read up to that
// point.
bool read_manifest(const fs::path &path, Package &package, std::string *error) {
  std::string text, why;
  switch (ReadTextFile(path.c_str(), kMaxManifestBytes, &text, &why)) {
    case TextFileStatus::kMissing: return fail(error, "cannot open manifest: " + path.string());
    case TextFileStatus::kRefused: return fail(error, "cannot open manifest: " + path.string() + ": " + why);
    case TextFileStatus::kRead: break;
  }
  std::istringstream in(text);
  Reader reader(package);
  if (!read_lines(in, reader, error)) return false;
  ManifestIds ids;
  // && stops at the first failing check, so error holds that one's message. The order also carries
  // data: features are collected first, and resources and patches before the variants that name
  // them.
  return check_package(package, ids, error) && check_options(package, ids, error) &&
         check_resources(package, ids, error) && check_patches(package, ids, error) &&
         check_variants(package, ids, error);
}

}  // namespace Vornak
