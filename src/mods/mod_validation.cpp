// Whether the selection can be played: every enabled feature's required
// resources point at usable files or folders, and its trusted plug-ins are
// compiled in and claimed once. A chosen feature of a package for another
// game or ROM dump is named in a finding but left out of the plan, so it
// never stops play.
// Also the per-resource status texts, the file digest with its memo, and
// whether a presentation-only claim is believed.
#include <cstdio>
#include <system_error>

#include "host/rom_image_verify.h"
#include "host/sha256.h"
#include "mods/mod_runtime_internal.h"

namespace Vornak {

namespace {

constexpr uint64_t kMaxRomResource = 67108864;  // 64 MiB: larger is no ROM

// One remembered digest of a file, reused only while both size and mtime still match; an empty
// digest means nothing has been computed yet.
struct HashMemoEntry {
  uint64_t size = 0;
  fs::file_time_type mtime{};
  std::string digest;
};

// The map lives as long as the process and is keyed by the path text, so a second initialisation
// does not hash unchanged ROMs again.
std::map<std::string, HashMemoEntry> &hash_memo() {
  static std::map<std::string, HashMemoEntry> memo;
  return memo;
}

Diagnostic finding(const Package &p, const Feature &f, const std::string &key, const std::string &message) {
  Diagnostic d;
  d.package_id = p.id;
  d.feature_id = f.id;
  d.key = key;
  d.message = message;
  return d;
}

// The caller passes the same claims map for every feature of a pass, which is how a clash across
// packages shows up. The first claimant keeps the entry. Each later one adds a pair of findings,
// one from either side: if A, B and C claim one id, the findings are B-A, A-B, C-A and A-C.
void check_plugins(const Package &p, const Feature &f, Validation &v, std::map<std::string, ResolvedPlugin> &claims) {
  for (const std::string &id : f.plugins) {
    const RegisteredPlugin *reg = find_registered_plugin(id);
    if (!reg || !reg->entry) {
      v.diagnostics.push_back(finding(p, f, "plugin:" + id, "The executable does not provide this trusted plugin."));
      continue;
    }
    auto it = claims.find(id);
    if (it == claims.end()) {
      claims[id] = ResolvedPlugin{id, p.id, f.id, reg->entry};
      continue;
    }
    const char *msg = "Two enabled features claim the same trusted plugin.";
    Diagnostic later = finding(p, f, "plugin:" + id, msg);
    later.related_package_id = it->second.package_id;
    later.related_feature_id = it->second.feature_id;
    Diagnostic first;
    first.package_id = it->second.package_id;
    first.feature_id = it->second.feature_id;
    first.related_package_id = p.id;
    first.related_feature_id = f.id;
    first.key = "plugin:" + id;
    first.message = msg;
    v.diagnostics.push_back(later);
    v.diagnostics.push_back(first);
  }
}

// One line on stderr the first time in this initialisation that a package
// for another dump has a chosen feature left out of the plan.
void report_left_out(Runtime &rt, const Package &p) {
  // insert() yields false in .second for a key already present, so several left-out features of
  // one package version print a single line.
  if (!rt.left_out_reported.insert(p.id + "@" + p.version).second) return;
  fprintf(stderr, "mods: %s Its features are off for this run; the game starts without them.\n",
          other_target_reason(rt, p).c_str());
}

// Whether the version directory holds no regular file but manifest.toml.
bool only_manifest(const fs::path &dir) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec), end;
  // This error passes as "only the manifest", whereas a failure part-way through the walk answers
  // false, because files may have gone unseen.
  if (ec) return true;  // an unopenable directory shows no entry
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    std::error_code sec;
    fs::file_status st = it->symlink_status(sec);
    // A link is judged by what it points at, so a link to a regular file counts as a shipped file.
    // Directories and entries whose status cannot be read are passed over.
    if (!sec && (st.type() == fs::file_type::symlink || st.type() == fs::file_type::unknown)) st = it->status(sec);
    if (sec || st.type() != fs::file_type::regular) continue;
    if (it->path().filename() != "manifest.toml") return false;
  }
  return !ec;
}

}  // namespace

// Game id and ROM digest must match within the same target entry; a package with no targets
// matches nothing.
bool targets_running_game(const Runtime &rt, const Package &p) {
  for (const Target &t : p.targets)
    if (t.game_id == rt.game_id && t.rom_sha256 == rt.rom_sha256) return true;
  return false;
}

// Builds a fresh result from the current selection without storing it; refresh_validation
// publishes it. The only trace left in rt directly from here is the record of packages already
// reported as left out.
Validation validate(Runtime &rt) {
  Validation v;
  std::map<std::string, ResolvedPlugin> claims;
  size_t left_out = 0;
  for (const Package *p : selected_packages(rt)) {
    for (const Feature &f : p->features) {
      if (!feature_chosen(rt, *p, f)) continue;
      // Built-in packages are exempt from the target check.
      if (!p->builtin && !targets_running_game(rt, *p)) {
        // Off for this run, not a refusal: one package copied in for another
        // dump must not stop play with everything else.
        v.diagnostics.push_back(
            finding(*p, f, "target:" + rt.game_id, "This feature does not support the selected stock ROM."));
        report_left_out(rt, *p);
        ++left_out;
        continue;
      }
      for (const Resource &r : p->resources) {
        // Optional resources are not checked here, so a bad path on one does not block play.
        if (r.feature != f.id || !r.required) continue;
        std::string status;
        if (!validate_resource_file(r, resource_path(rt, *p, f, r), status))
          v.diagnostics.push_back(finding(*p, f, "resource:" + r.id, status));
      }
      check_plugins(*p, f, v, claims);
    }
  }
  // Left-out findings are listed but do not count against validity: one left-out feature alone
  // gives 1 == 1 and is valid, while a missing required file beside it gives 2 against 1 and is
  // not.
  v.valid = v.diagnostics.size() == left_out;
  for (auto &c : claims) v.resolved_plugins.push_back(c.second);
  return v;
}

// Replaces the verdict, findings and resolved plug-ins together, so nothing from an earlier
// selection lingers. Run it after the selection changes, as initialisation does once state.toml is
// read.
void refresh_validation() {
  Runtime &rt = state();
  Validation v = validate(rt);
  rt.valid = v.valid;
  rt.diagnostics = std::move(v.diagnostics);
  rt.resolved_plugins = std::move(v.resolved_plugins);
}

// Sets status on every path, whatever the result. The cheap checks come first and hashing last.
bool validate_resource_file(const Resource &r, const std::string &path, std::string &status) {
  const bool folder = resource_is_directory(r);
  auto result = [&](const char *text, bool ok) {
    status = text;
    return ok;
  };
  if (path.empty()) {
    if (!r.required) return result("Not selected", true);
    return result(folder ? "Required: select a folder" : "Required: select a file", false);
  }
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (folder) {
    if (ec || st.type() != fs::file_type::directory) return result("Folder not found", false);
  } else if (ec || st.type() != fs::file_type::regular) {
    return result("File not found", false);
  }
  std::error_code size_ec;
  uint64_t size = folder ? 0 : fs::file_size(path, size_ec);
  // A declared size of 0 or less means no size check. The comparison uses the bytes on disk,
  // including any copier header, although the digest below leaves that header out.
  if (!folder && r.size > 0 && (size_ec || size != uint64_t(r.size))) return result("File size does not match", false);
  if (!r.normalized_sha256.empty()) {
    if (folder) size = fs::file_size(path, size_ec);
    // Checked before hashing because sha256_file loads the whole file into memory; exactly
    // 67108864 bytes still passes.
    if (size_ec || size > kMaxRomResource) return result("ROM size is invalid", false);
    std::error_code time_ec;
    fs::file_time_type mtime = fs::last_write_time(path, time_ec);
    if (time_ec) return result("Cannot read ROM", false);
    // Indexing creates an empty entry for a new path. If hashing fails the entry is erased, which
    // leaves this reference dangling, so that branch must return at once.
    HashMemoEntry &memo = hash_memo()[path];
    if (memo.digest.empty() || memo.size != size || memo.mtime != mtime) {
      std::string digest;
      if (!sha256_file(path, digest, nullptr)) {
        hash_memo().erase(path);
        return result("Cannot read ROM", false);
      }
      memo = HashMemoEntry{size, mtime, digest};
    }
    if (memo.digest == r.normalized_sha256) return result("ROM verified", true);
    return result("Wrong ROM: select the original supported version", false);
  }
  // A SHA-1 is not compared here; the status text says so and the resource is accepted.
  if (!r.normalized_sha1.empty()) return result("Selected; identity verified at launch", true);
  return result("Selected", true);
}

bool sha256_file(const fs::path &path, std::string &hex, std::string *error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, error)) return false;
  // The header length is worked out from the file size, so a dump with a copier header and the
  // same dump without one give the same digest.
  const size_t skip = rom_copier_header_bytes(bytes.size());
  uint8_t digest[32];
  sha256_compute(bytes.data() + skip, bytes.size() - skip, digest);
  hex = hex32(digest);
  return true;
}

// False means the feature is treated as affecting the simulation. Plug-ins are looked up on every
// call; only the directory walk is remembered.
bool claim_admissible(Runtime &rt, const Package &package, const Feature &feature) {
  if (!feature.presentation_only) return false;
  for (const std::string &id : feature.plugins) {
    const RegisteredPlugin *reg = find_registered_plugin(id);
    if (!reg || !reg->entry || !reg->presentation) {
      fprintf(stderr,
              "mods: %s/%s claims presentation_only, but this build does not classify plugin '%s' as presentation "
              "-- the claim is refused and the feature is treated as simulation-affecting\n",
              package.id.c_str(), feature.id.c_str(), id.c_str());
      return false;
    }
  }
  const std::string key = package.id + "@" + package.version;
  auto it = rt.claim_memo.find(key);
  // The answer is kept per id and version, so files added to the directory later go unnoticed
  // while the memo entry stands.
  bool answer = it != rt.claim_memo.end() ? it->second : only_manifest(package.path);
  rt.claim_memo[key] = answer;
  if (!answer) {
    fprintf(stderr, "mods: %s claims presentation_only but ships files beyond its manifest -- the claim is refused\n",
            package.id.c_str());
    return false;
  }
  return true;
}

}  // namespace Vornak
