// The content-variant registry: builtin and declared variants, the check
// that a declared variant can be built (feature, module, source ROM, digest,
// patch, module match), the preparation that makes one active with its own
// save folder, and the last-selection file. Names that become folders accept
// only [A-Za-z0-9._-], so no declaration can reach outside the save root.
#include "runtime/content_variant.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/sha256.h"
#include "mods/mod_runtime.h"
#include "runtime/common_rtl.h"
#include "runtime/program_module.h"
#include "runtime/rom_patch.h"
#include "runtime/rtl_sram.h"
#include "runtime/util.h"

namespace {

constexpr uint32_t kBoundMax = 16;
constexpr size_t kBaseRootMax = 95;
// The longest first line that the selection loader accepts. A line of 127 characters still fits
// its 128-byte buffer with the terminator.
constexpr size_t kSelectionIdMax = 127;
constexpr size_t kSelectionFileMax = 4096;
// 16 MiB, passed to the patcher as the limit on its output.
constexpr size_t kPatchOutputLimit = 16u * 1024 * 1024;
constexpr size_t kCopierHeader = 512;

// Pairs a module id with the title table bound to it. The table is held by pointer, so it must
// outlive the binding.
struct Binding {
  char module_id[64];
  const GameInfo *info;
};

ContentVariant s_variants[kContentVariantMax];
uint32_t s_count;
char s_active_id[64];  // by id, so compaction cannot leave it on another record
int s_active_profile = 1;
// The save root as it was before a variant changed it, filled on first use by captured_base_root.
char s_base_root[kBaseRootMax + 1];
bool s_base_root_captured;
Binding s_bound[kBoundMax];
uint32_t s_bound_count;

void copy_text(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src ? src : ""); }

// A name that becomes a folder: [A-Za-z0-9._-] only, not "", "." or "..".
bool folder_name_ok(const char *s) {
  // "." and ".." consist of allowed characters, so the loop below would accept them; they have to
  // be refused by name.
  if (!s || !s[0] || !strcmp(s, ".") || !strcmp(s, "..")) return false;
  for (const char *p = s; *p; p++) {
    const char c = *p;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  }
  return true;
}

// Linear search by id. A null or empty id gives -1, which is why an empty s_active_id means that
// no variant is active.
int index_of(const char *id) {
  if (!id || !id[0]) return -1;
  for (uint32_t k = 0; k < s_count; k++)
    if (!strcmp(s_variants[k].id, id)) return (int)k;
  return -1;
}

// Claims the next slot and counts it at once, without clearing it. Old data may remain there after
// a compaction, so the caller must overwrite the whole record.
ContentVariant *append_slot(const char *id) {
  if (s_count >= kContentVariantMax) {
    fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", kContentVariantMax, id);
    return nullptr;
  }
  return &s_variants[s_count++];
}

// Profiles run from 1 to 3, and values outside go to the nearer end: 0 becomes 1 and 7 becomes 3.
int clamp_profile(int profile) { return profile < 1 ? 1 : profile > 3 ? 3 : profile; }

// The base root given, or "saves"; null (with a line) when it is too long.
const char *base_or_saves(const char *base_root) {
  if (!base_root || !base_root[0]) return "saves";
  if (strlen(base_root) > kBaseRootMax) {
    fprintf(stderr, "[variant] save root longer than %zu characters refused: %s\n", kBaseRootMax, base_root);
    return nullptr;
  }
  return base_root;
}

// Creates every directory along `path` ("/" and "\" both separate).
bool make_directories(const char *path) {
  char buf[1024];
  if (snprintf(buf, sizeof buf, "%s", path) >= (int)sizeof buf) return false;
  // Starting at the second character keeps a leading "/" from being cut into an empty path. For
  // "saves/variants/abc" the loop creates "saves", then "saves/variants", then the full path,
  // putting back each separator before it moves on.
  for (char *p = buf + 1;; p++) {
    const bool end = *p == 0;
    if (end || *p == '/' || *p == '\\') {
      const char saved = *p;
      *p = 0;
      struct stat st;
      // A directory that already exists counts as success, so repeated calls work. A plain file of
      // the same name also gives EEXIST, and the stat call turns that case into a failure.
      if (mkdir(buf, 0777) != 0 && !(errno == EEXIST && stat(buf, &st) == 0 && S_ISDIR(st.st_mode))) return false;
      *p = saved;
    }
    if (end) return true;
  }
}

// Reads the runtime's save root once and keeps it. snes_variant_prepare later points that root at
// a variant's folder, so reading it afresh on the next switch would nest one variant's folder
// inside another's.
const char *captured_base_root() {
  if (!s_base_root_captured) {
    s_base_root_captured = true;
    const char *root = RtlSaveRoot();
    copy_text(s_base_root, sizeof s_base_root, root && root[0] ? root : "saves");
  }
  return s_base_root;
}

// ---- The availability check ----

struct BuiltImage {
  // A malloc'd buffer when read_source or apply_patch fills it. In snes_variant_prepare it can
  // also hold the launched ROM, which is borrowed and must not be freed here.
  uint8_t *data = nullptr;
  size_t size = 0;
};

// Records the reason in the variant's status and returns false, so a check can fail and report in
// one return statement.
bool fail(ContentVariant *v, const char *text) {
  copy_text(v->status, sizeof v->status, text);
  return false;
}

// The source image (owned copy) or false with the status set.
bool read_source(ContentVariant *v, const uint8_t *launched, size_t launched_size, BuiltImage *out) {
  // A variant that names its own ROM resource uses that file and does not fall back to the
  // launched image when the file is missing.
  if (v->source_rom_resource[0]) {
    char path[1024];
    if (!snes_mod_runtime_resource_path_c(v->package_id, v->feature_id, v->source_rom_resource, path, sizeof path) ||
        !path[0])
      return fail(v, "select the required ROM in Mods");
    size_t len = 0;
    uint8_t *data = ReadWholeFile(path, &len);
    if (!data) return fail(v, "ROM file not found");
    // A remainder of 512 marks a copier header: a file of 1049088 bytes is 1048576 plus 512 and
    // loses its first 512 bytes. It goes before any digest or patch step, so both see the bare
    // image. The ranges overlap, hence memmove.
    if (len % 1024 == kCopierHeader) {
      memmove(data, data + kCopierHeader, len - kCopierHeader);
      len -= kCopierHeader;
    }
    if (len == 0) {
      free(data);
      return fail(v, "no source ROM");
    }
    out->data = data;
    out->size = len;
    return true;
  }
  if (!launched || launched_size == 0) return fail(v, "no source ROM");
  // The launched ROM is copied so that both sources yield a buffer that apply_patch may replace
  // and check_declared may free.
  out->data = static_cast<uint8_t *>(malloc(launched_size));
  if (!out->data) return fail(v, "out of memory");
  memcpy(out->data, launched, launched_size);
  out->size = launched_size;
  return true;
}

bool digest_matches(const BuiltImage &img, const uint8_t want[32]) {
  uint8_t d[32];
  sha256_compute(img.data, img.size, d);
  return memcmp(d, want, 32) == 0;
}

// Replaces the image with its patched form. On failure, img still holds one owned buffer, either
// the source or the patched output, and the caller frees it.
bool apply_patch(ContentVariant *v, BuiltImage *img) {
  size_t patch_len = 0;
  uint8_t *patch = ReadWholeFile(v->patch_file, &patch_len);
  if (!patch) return fail(v, "patch file missing");
  uint8_t *out = nullptr;
  size_t out_len = 0;
  const int rc = snes_rom_patch_apply(img->data, img->size, patch, patch_len, kPatchOutputLimit, &out, &out_len);
  free(patch);
  if (rc != 0) return fail(v, snes_rom_patch_status_text(rc));
  // The source is released only after the patcher has succeeded. From here img owns the output,
  // even if the digest test below fails.
  free(img->data);
  img->data = out;
  img->size = out_len;
  if (v->patched_digest_present && !digest_matches(*img, v->patched_digest))
    return fail(v, "patched ROM does not match its declared digest");
  return true;
}

// Runs the check; on success the built image goes to `out` when given.
bool check_declared(ContentVariant *v, const uint8_t *launched, size_t launched_size, BuiltImage *out) {
  // The module is looked up before any test, so the record's pointer is refreshed even when the
  // variant is then refused.
  v->module = snes_program_module_find(v->module_id);
  if (!snes_mod_runtime_feature_enabled_c(v->package_id, v->feature_id)) return fail(v, "enable it in Mods");
  if (!v->module) {
    char text[160];
    snprintf(text, sizeof text, "module '%s' is not part of this build", v->module_id);
    return fail(v, text);
  }
  BuiltImage img;
  if (!read_source(v, launched, launched_size, &img)) return false;
  bool ok = true;
  // The source digest covers the image before patching, while apply_patch tests the result against
  // the separate patched digest. The module match comes last because it must judge the final
  // image.
  if (v->source_digest_present && !digest_matches(img, v->source_digest))
    ok = fail(v, "ROM does not match the required image");
  if (ok && v->patch_file[0]) ok = apply_patch(v, &img);
  if (ok && !snes_program_module_rom_matches(v->module, img.data, img.size)) {
    char text[160];
    snprintf(text, sizeof text, "image does not match module '%s'", v->module_id);
    ok = fail(v, text);
  }
  if (!ok) {
    free(img.data);
    return false;
  }
  v->status[0] = 0;
  // With `out` the caller takes ownership of the buffer. Without it, as in a refresh, the image
  // was built just for the test and is dropped.
  if (out)
    *out = img;
  else
    free(img.data);
  return true;
}

}  // namespace

extern "C" {

ContentVariant *snes_variant_register_builtin(const char *id, const char *display_name, const char *module_id,
                                              const char *group, int order, int selector_gate, uint32_t gate_address,
                                              uint8_t gate_value) {
  if (!id || !id[0]) return nullptr;
  // An id must fit whole, terminator included. Cutting it would store a different id, and the id
  // also serves as the save folder name.
  if (!folder_name_ok(id) || strlen(id) >= sizeof(ContentVariant::id)) {
    fprintf(stderr, "[variant] builtin id '%s' is not a valid folder name; refused\n", id);
    return nullptr;
  }
  // A second builtin with the same id is refused and the first stays, unlike a declared variant,
  // which replaces its earlier declaration.
  if (index_of(id) >= 0) {
    fprintf(stderr, "[variant] duplicate builtin id '%s'\n", id);
    return nullptr;
  }
  ContentVariant *v = append_slot(id);
  if (!v) return nullptr;
  memset(v, 0, sizeof *v);
  copy_text(v->id, sizeof v->id, id);
  copy_text(v->display_name, sizeof v->display_name, display_name && display_name[0] ? display_name : id);
  copy_text(v->module_id, sizeof v->module_id, module_id && module_id[0] ? module_id : "main");
  copy_text(v->save_key, sizeof v->save_key, id);
  copy_text(v->group, sizeof v->group, group && group[0] ? group : "default");
  v->order = order;
  v->selector_gate = selector_gate;
  v->gate_address = gate_address;
  v->gate_value = gate_value;
  v->builtin = 1;
  v->available = 1;
  // The first builtin registered becomes the active variant until another is prepared. Declared
  // variants do not become active by registration.
  if (!s_active_id[0]) copy_text(s_active_id, sizeof s_active_id, id);
  return v;
}

const char *snes_variant_register_declared(const ContentVariant *declaration) {
  if (!declaration || !declaration->id[0]) return nullptr;
  char id[64];
  copy_text(id, sizeof id, declaration->id);
  // An empty save key stands for the id. Both are tested because the key becomes a folder below
  // the save root.
  const char *save_key = declaration->save_key[0] ? declaration->save_key : id;
  if (!folder_name_ok(id) || !folder_name_ok(save_key)) {
    fprintf(stderr, "[variant] package variant '%s' (save key '%s') is not a valid folder name; ignored\n", id,
            save_key);
    return nullptr;
  }
  const int at = index_of(id);
  ContentVariant *v;
  if (at >= 0) {
    if (s_variants[at].builtin) {
      fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n", id);
      return nullptr;
    }
    // Declaring the same id again overwrites the record in place, so its position in the registry
    // is kept.
    v = &s_variants[at];
  } else {
    v = append_slot(id);
    if (!v) return nullptr;
  }
  *v = *declaration;
  // The record was copied whole from the declaration, so the defaults, limits and state below are
  // applied to the copy. Availability, status and module are reset whatever the declaration held,
  // and a refresh or a prepare must check the variant anew.
  v->id[sizeof v->id - 1] = 0;
  if (!v->display_name[0]) copy_text(v->display_name, sizeof v->display_name, v->id);
  if (!v->save_key[0]) copy_text(v->save_key, sizeof v->save_key, v->id);
  if (!v->group[0]) copy_text(v->group, sizeof v->group, "default");
  if (v->boot_policy.poke_count > 8) v->boot_policy.poke_count = 8;
  v->builtin = 0;
  v->available = 0;
  copy_text(v->status, sizeof v->status, "not yet checked");
  v->module = nullptr;
  // Points into the registry record, so the text changes if the slot is reused or compacted.
  return v->id;
}

void snes_variant_reset_registry(void) {
  memset(s_variants, 0, sizeof s_variants);
  s_count = 0;
  s_active_id[0] = 0;
  s_active_profile = 1;
  s_base_root[0] = 0;
  s_base_root_captured = false;
  memset(s_bound, 0, sizeof s_bound);
  s_bound_count = 0;
}

void snes_variant_clear_declared(void) {
  // This must be settled before the compaction, which may overwrite the active record.
  const int active = index_of(s_active_id);
  const bool active_was_declared = active >= 0 && !s_variants[active].builtin;
  uint32_t kept = 0;
  // Moves builtins down over declared records in their order: with builtin A, declared D and
  // builtin B, B goes from slot 2 to slot 1 and the count becomes 2. Record pointers handed out
  // earlier may then refer to another variant.
  for (uint32_t k = 0; k < s_count; k++)
    if (s_variants[k].builtin) {
      if (kept != k) s_variants[kept] = s_variants[k];
      kept++;
    }
  s_count = kept;
  if (active_was_declared || index_of(s_active_id) < 0) s_active_id[0] = 0;
  // When the active variant was removed, the first remaining builtin takes its place. With none
  // left, the active id stays empty.
  if (!s_active_id[0] && s_count > 0) copy_text(s_active_id, sizeof s_active_id, s_variants[0].id);
}

uint32_t snes_variant_count(void) { return s_count; }
ContentVariant *snes_variant_at(uint32_t index) { return index < s_count ? &s_variants[index] : nullptr; }

ContentVariant *snes_variant_find(const char *id) {
  const int at = index_of(id);
  return at >= 0 ? &s_variants[at] : nullptr;
}

ContentVariant *snes_variant_active(void) { return snes_variant_find(s_active_id); }
int snes_variant_active_profile(void) { return s_active_profile; }

void snes_variant_bind_game_info(const char *module_id, const GameInfo *info) {
  if (!module_id || !module_id[0]) return;
  // Binding a module again replaces its table. A new module is silently dropped once all 16
  // entries are in use.
  for (uint32_t k = 0; k < s_bound_count; k++)
    if (!strcmp(s_bound[k].module_id, module_id)) {
      s_bound[k].info = info;
      return;
    }
  if (s_bound_count >= kBoundMax) return;
  copy_text(s_bound[s_bound_count].module_id, sizeof s_bound[0].module_id, module_id);
  s_bound[s_bound_count++].info = info;
}

const GameInfo *snes_variant_game_info_for(const ContentVariant *variant) {
  if (!variant) return nullptr;
  for (uint32_t k = 0; k < s_bound_count; k++)
    if (s_bound[k].info && !strcmp(s_bound[k].module_id, variant->module_id)) return s_bound[k].info;
  return snes_generic_frame_driver_game_info(variant->display_name);
}

// Rechecks every variant against the launched ROM. Builtins are marked available without a look at
// the image; declared ones are fully built and tested, which reads their files each time.
void snes_variant_refresh(const uint8_t *launched_rom, size_t size) {
  for (uint32_t k = 0; k < s_count; k++) {
    ContentVariant *v = &s_variants[k];
    if (v->builtin) {
      v->module = snes_program_module_find(v->module_id);
      v->available = 1;
      v->status[0] = 0;
    } else {
      v->available = check_declared(v, launched_rom, size, nullptr) ? 1 : 0;
    }
  }
}

int snes_variant_save_root(const ContentVariant *variant, int profile, const char *base_root, char *buffer,
                           size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  const char *base = base_or_saves(base_root);
  if (!base) return 0;
  int n;
  // A builtin on profile 1 keeps its saves directly in the base root. With base "saves" and key
  // "abc", a builtin on profile 2 gets "saves/variants/abc/p2", while a declared variant has its
  // own folder even on profile 1.
  if (!variant || (variant->builtin && profile < 2))
    n = snprintf(buffer, size, "%s", base);
  else
    n = snprintf(buffer, size, "%s/variants/%s/p%d", base, variant->save_key, clamp_profile(profile));
  // A path that does not fit is emptied instead of cut, since a shortened path would name a
  // different folder.
  if (n < 0 || (size_t)n >= size) {
    buffer[0] = 0;
    return 0;
  }
  return n;
}

int snes_variant_load_last_selection(const char *base_root, char *id, size_t id_size, int *profile) {
  if (id && id_size) id[0] = 0;
  if (profile) *profile = 1;
  const char *base = base_or_saves(base_root);
  if (!base) return 0;
  char path[1200];
  snprintf(path, sizeof path, "%s/variants/last-selection.txt", base);
  size_t len = 0;
  uint8_t *data = ReadWholeFile(path, &len);
  if (!data) return 0;
  const char *text = reinterpret_cast<const char *>(data);
  // An overlong or malformed file reads as no selection and stays as it is.
  size_t line = strcspn(text, "\n");
  size_t end = line;
  while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) end--;
  // A zero byte inside the file makes strlen shorter than the length read, which marks the file as
  // malformed.
  if (len > kSelectionFileMax || strlen(text) != len || end == 0 || end > kSelectionIdMax) {
    free(data);
    return 0;
  }
  char first[kSelectionIdMax + 1];
  memcpy(first, text, end);
  first[end] = 0;
  if (!folder_name_ok(first)) {
    free(data);
    return 0;
  }
  if (id && id_size) copy_text(id, id_size, first);
  // For "abc\r\n2\n" the newline is at 4 and the trimmed end at 3, so the id is "abc" and the
  // profile is read from offset 5. A file without a second line leaves the profile at 1.
  if (profile && text[line] == '\n') {
    const int p = atoi(text + line + 1);
    *profile = p >= 1 && p <= 3 ? p : 1;
  }
  free(data);
  // The id and profile are handed out even when the result is 0 because that variant is not
  // registered, so a caller can still tell what was chosen.
  return index_of(first) >= 0 ? 1 : 0;
}

int snes_variant_store_last_selection(const char *base_root, const ContentVariant *variant, int profile) {
  const char *base = base_or_saves(base_root);
  if (!base) return 0;
  char dir[1200], path[1240], text[128];
  snprintf(dir, sizeof dir, "%s/variants", base);
  if (!make_directories(dir)) return 0;
  snprintf(path, sizeof path, "%s/last-selection.txt", dir);
  // A null variant writes an empty first line, which the loader reads as no selection.
  const int n = snprintf(text, sizeof text, "%s\n%d\n", variant ? variant->id : "", profile);
  return WriteFileAtomic(path, text, (size_t)n, true) ? 1 : 0;
}

// Makes a variant active. All refusals come before the module is selected, so a refused request
// leaves the running module, title table, save root and active id as they were. On success the
// caller receives the image to start.
int snes_variant_prepare(const char *id, int profile, const uint8_t *launched_rom, size_t launched_size,
                         uint8_t **out_image, size_t *out_size, int *out_image_is_new, char *error,
                         size_t error_size) {
  if (error && error_size) error[0] = 0;
  auto refuse = [&](const char *text) {
    if (error && error_size) copy_text(error, error_size, text);
    return 0;
  };
  if (!id || !out_image || !out_size || !out_image_is_new) return refuse("invalid variant request");
  ContentVariant *v = snes_variant_find(id);
  if (s_count == 0 || !v) return refuse("unknown variant");

  BuiltImage img;
  int image_is_new = 0;
  if (v->builtin) {
    v->module = snes_program_module_find(v->module_id);
    if (!launched_rom || launched_size == 0) return refuse("no launched ROM");
    // A builtin runs the launched image itself. The caller gets its own pointer back with
    // out_image_is_new at 0, and must not treat it as a new buffer.
    img.data = const_cast<uint8_t *>(launched_rom);
    img.size = launched_size;
  } else {
    if (!check_declared(v, launched_rom, launched_size, &img)) {
      v->available = 0;
      return refuse(v->status);
    }
    // Tells the caller that the image is a fresh heap buffer, which now belongs to it.
    image_is_new = 1;
  }
  v->available = 1;
  profile = clamp_profile(profile);

  snes_program_module_select(v->module);
  // A null policy for builtins replaces whatever policy an earlier declared variant had set.
  snes_generic_frame_driver_set_boot_policy(v->builtin ? nullptr : &v->boot_policy);
  snes_generic_frame_driver_reset();
  const GameInfo *info = snes_variant_game_info_for(v);
  RtlRegisterGame(info);
  if (info && info->driver_reset) info->driver_reset();

  char root[kRtlSaveRootSize + 128];
  snes_variant_save_root(v, profile, captured_base_root(), root, sizeof root);
  // An unusable folder does not stop the switch: the line is logged and the runtime keeps its
  // previous save root.
  if (root[0] && make_directories(root)) {
    RtlSetSaveRoot(root);
    RtlEnsureSaveDir();
  } else {
    fprintf(stderr, "[variant] cannot create save folder '%s'\n", root);
  }

  copy_text(s_active_id, sizeof s_active_id, v->id);
  s_active_profile = profile;
  // The selection is stored under the captured base, not the variant's folder, so one file serves
  // all variants. Its result is ignored, and a failed write does not undo the switch.
  snes_variant_store_last_selection(captured_base_root(), v, profile);
  fprintf(stderr, "[variant] active '%s' (module %s) profile %d saves=%s\n", v->id,
          v->module_id[0] ? v->module_id : "default", profile, RtlSaveRoot());
  *out_image = img.data;
  *out_size = img.size;
  *out_image_is_new = image_is_new;
  return 1;
}

}  // extern "C"
