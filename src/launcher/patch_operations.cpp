// ROM patch selection and the patched-ROM cache: a verified ROM is patched in
// memory and published as "<rom sha1>-<patch sha1><ext>" in the host's cache
// directory; the user's ROM is never touched. Also the one-click MSU-1 patch,
// which writes a patched copy beside the ROM and selects it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "launcher/launcher_hashes.h"
#include "launcher/launcher_operations.h"
#include "launcher/patching.h"

namespace {

void set_status(LauncherModel *m, const char *text) { safe_copy(m->patch_status, sizeof m->patch_status, text); }

// Drops only the model's prepared path and hash. The patched_from, patched_sha1 and patched_crc32
// records in the settings stay, and callers that want those gone clear them themselves.
void forget_prepared(LauncherModel *m) { m->patched_rom_path[0] = m->patched_sha1[0] = '\0'; }

// Takes whichever of the last '/' and the last '\' comes later, so "C:\roms/game.sfc" gives
// "game.sfc". A path without separators is returned whole.
const char *file_part(const char *path) {
  const char *a = strrchr(path, '/'), *b = strrchr(path, '\\');
  const char *s = a > b ? a : b;
  return s ? s + 1 : path;
}

// The dot is looked for in the file name alone, so a dotted directory cannot supply the extension.
// "game.sfc" gives ".sfc"; a name without a dot, or with more than 12 characters counted from the
// dot, gives ".rom".
std::string cache_extension(const char *rom_path) {
  const char *dot = strrchr(file_part(rom_path), '.');
  return dot && strlen(dot) <= 12 ? std::string(dot) : std::string(".rom");
}

// The 20-byte digest becomes 40 hex digits, and out needs one more byte for the terminator.
void sha1_text(const uint8_t *data, size_t length, char out[41]) {
  uint8_t digest[20];
  lanthorn_sha1_compute(data, length, digest);
  lanthorn_sha1_hex(digest, out);
}

// Owns the buffers of one preparation, so every return releases them.
struct Buffers {
  // The pointers start null and free ignores null, so a return before the later buffers are filled
  // is harmless. Copying this struct would free the same memory twice.
  uint8_t *rom = nullptr, *patch = nullptr, *image = nullptr;
  size_t rom_size = 0, patch_size = 0, image_size = 0;
  ~Buffers() {
    free(rom);
    free(patch);
    free(image);
  }
};

// kWriteFailed covers opening, writing and closing the temporary file; kRenameFailed means the
// data was written whole but could not take the target's name.
enum class Publish { kOk, kWriteFailed, kRenameFailed };

// "<target>.tmp" written whole, then renamed over the target; an earlier
// target stays until the rename replaces it.
Publish publish(const std::string &target, const uint8_t *data, size_t size) {
  // The temporary file sits in the target's own directory, which keeps the rename within one file
  // system.
  std::string tmp = target + ".tmp";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return Publish::kWriteFailed;
  bool ok = fwrite(data, 1, size, f) == size;
  // Buffered data may reach the disk only at fclose, so its result counts too. It is called before
  // ok is tested, so the file is closed even after a short write.
  ok = fclose(f) == 0 && ok;
  if (!ok) {
    unlink(tmp.c_str());
    return Publish::kWriteFailed;
  }
  if (rename(tmp.c_str(), target.c_str()) != 0) {
    unlink(tmp.c_str());
    return Publish::kRenameFailed;
  }
  return Publish::kOk;
}

// The stored setting alone is not enough: a patch enabled in the settings is ignored while the
// model does not offer ROM patches.
bool patch_in_use(const LauncherModel *m) { return m->rom_patch_offered && m->settings.rom_patch_enabled; }

}  // namespace

// Choosing a file also enables the patch, and a null or empty path disables it. The prepared
// result is dropped because it came from the earlier choice.
void launcher_model_set_rom_patch(LauncherModel *m, const char *path) {
  if (!m->rom_patch_offered) return;
  safe_copy(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, path ? path : "");
  m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
  forget_prepared(m);
  m->patch_status[0] = '\0';
}

// Unlike setting and toggling, this works even when no patch is offered, so a stored selection can
// still be removed along with the record of the last patching.
void launcher_model_clear_rom_patch(LauncherModel *m) {
  LauncherSettings &s = m->settings;
  s.rom_patch_enabled = 0;
  s.rom_patch_path[0] = s.patched_from[0] = s.patched_sha1[0] = s.patched_crc32[0] = '\0';
  forget_prepared(m);
  m->patch_status[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel *m) {
  if (!m->rom_patch_offered) return;
  if (!m->settings.rom_patch_path[0]) {
    // Without a file the switch is forced off, so a stored enabled flag cannot survive with an
    // empty path.
    m->settings.rom_patch_enabled = 0;
    set_status(m, "Select a patch file first.");
    return;
  }
  m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
  forget_prepared(m);
}

// True means the caller may go on: a patched ROM was published, or no patch is in use. Each false
// return leaves its reason in patch_status.
bool launcher_model_prepare_rom_patch(LauncherModel *m) {
  if (!m) return true;
  LauncherSettings &s = m->settings;
  if (!patch_in_use(m)) {
    forget_prepared(m);
    // Without a patch the record names the plain ROM, and the empty hashes show that nothing was
    // patched.
    safe_copy(s.patched_from, sizeof s.patched_from, m->media_path);
    s.patched_sha1[0] = s.patched_crc32[0] = '\0';
    return true;
  }
  // The cache file name is built from sha1_text, so an unverified ROM or an empty hash must stop
  // here.
  if (!launcher_model_rom_verified(m) || !m->sha1_text[0]) {
    set_status(m, "The source ROM must verify before applying a patch.");
    return false;
  }
  const char *cache_dir = m->host ? m->host->patch_cache_dir : nullptr;
  // Refusing an empty directory also keeps the cache_dir[dl - 1] lookup below within the string.
  if (!s.rom_patch_path[0] || !cache_dir || !*cache_dir) {
    set_status(m, "Patch file or cache directory is unavailable.");
    return false;
  }
  Buffers b;
  if (!lm_read_whole_file(m->media_path, &b.rom, &b.rom_size) ||
      !lm_read_whole_file(s.rom_patch_path, &b.patch, &b.patch_size)) {
    set_status(m, "Could not read the source ROM or patch file.");
    return false;
  }
  if (!rom_patch_apply(b.rom, b.rom_size, b.patch, b.patch_size, &b.image, &b.image_size)) {
    set_status(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    return false;
  }
  char patch_sha1[41], image_sha1[41];
  sha1_text(b.patch, b.patch_size, patch_sha1);
  sha1_text(b.image, b.image_size, image_sha1);
  // The host may pin the result to one SHA-1; null or empty accepts any image. The comparison is
  // exact, letter case included.
  const char *wanted = m->host->patched_rom_sha1;
  if (wanted && *wanted && strcmp(wanted, image_sha1) != 0) {
    set_status(m, "This executable was built for a different patch release.");
    return false;
  }
  snprintf(s.patched_crc32, sizeof s.patched_crc32, "%08x", lanthorn_crc32_compute(b.image, b.image_size));
  size_t dl = strlen(cache_dir);
  bool slash = cache_dir[dl - 1] == '/' || cache_dir[dl - 1] == '\\';
  // Both hashes are in the name, so another ROM or another patch gets its own file. With ROM hash
  // R, patch hash P and directory "cache", a .sfc ROM gives "cache/R-P.sfc"; a separator already
  // ending the directory is not doubled.
  std::string target = std::string(cache_dir) + (slash ? "" : "/") + m->sha1_text + "-" + patch_sha1 +
                       cache_extension(m->media_path);
  // Checked before anything is written. The two hashes and the dash take 81 characters, so with
  // ".sfc" and an added slash the directory may have up to 425.
  if (target.size() > 511) {
    set_status(m, "The patched-ROM cache path is too long.");
    return false;
  }
  // The image is built and published on every call, even when a file of that name already exists.
  switch (publish(target, b.image, b.image_size)) {
    case Publish::kWriteFailed:
      fprintf(stderr, "launcher: cannot write %s.tmp\n", target.c_str());
      set_status(m, "Could not write the patched-ROM cache.");
      return false;
    case Publish::kRenameFailed:
      fprintf(stderr, "launcher: cannot rename %s.tmp\n", target.c_str());
      set_status(m, "Could not publish the patched-ROM cache.");
      return false;
    case Publish::kOk:
      break;
  }
  // The path and SHA-1 are stored only after the rename succeeded, so they do not name a file
  // whose publishing failed.
  safe_copy(m->patched_rom_path, sizeof m->patched_rom_path, target.c_str());
  safe_copy(m->patched_sha1, sizeof m->patched_sha1, image_sha1);
  safe_copy(s.patched_sha1, sizeof s.patched_sha1, image_sha1);
  safe_copy(s.patched_from, sizeof s.patched_from, m->media_path);
  set_status(m, "Patch prepared and checksum-verified.");
  return true;
}

namespace {

// "<dir>/<name>.msu1<ext>" for the ROM path; empty when it would not fit.
std::string msu1_output_path(const char *rom) {
  const char *name = file_part(rom);
  const char *dot = strrchr(name, '.');
  // The marker goes before the extension: "/roms/game.sfc" becomes "/roms/game.msu1.sfc", and
  // "/roms.d/game" becomes "/roms.d/game.msu1". It adds five characters, so ROM paths up to 594
  // fit.
  std::string out(rom, dot ? size_t(dot - rom) : strlen(rom));
  out += ".msu1";
  if (dot) out += dot;
  return out.size() <= 599 ? out : std::string();
}

}  // namespace

void launcher_model_apply_msu1_patch(LauncherModel *m) {
  if (!m->msu1_patch_offer || !m->media_chosen || !m->msu1_patch_path || !*m->msu1_patch_path) return;
  Buffers b;
  if (!lm_read_whole_file(m->media_path, &b.rom, &b.rom_size) ||
      !lm_read_whole_file(m->msu1_patch_path, &b.patch, &b.patch_size))
    return;
  // This calls the IPS routine directly, so IPS and IPS32 are accepted here and a BPS patch is
  // refused.
  bool ok = ips_apply(b.rom, b.rom_size, b.patch, b.patch_size, &b.image, &b.image_size);
  if (!ok) {
    fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    return;
  }
  std::string out = msu1_output_path(m->media_path);
  // An earlier patched copy of the same name is replaced. When the output path is too long, the
  // message names the ROM instead.
  if (out.empty() || publish(out, b.image, b.image_size) != Publish::kOk) {
    fprintf(stderr, "launcher: cannot write %s\n", out.empty() ? m->media_path : out.c_str());
    return;
  }
  fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", out.c_str());
  // Set before the new ROM is selected, so launcher_model_set_rom already runs with the patch
  // marked as taken.
  m->msu1_patch_taken = true;
  launcher_model_set_rom(m, out.c_str());
}

// Withdraws the offer and records the refusal; without an open offer it records nothing.
void launcher_model_skip_msu1_patch(LauncherModel *m) {
  if (!m->msu1_patch_offer) return;
  m->msu1_patch_offer = false;
  m->msu1_patch_declined = true;
}
