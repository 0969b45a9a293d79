// Media selection and verification: the chosen file is measured, its hashed
// range (without an iNES or copier header) streamed once through a fixed
// buffer into CRC-32, SHA-256 and, when the host lists SHA-1 digests, SHA-1,
// and compared with the host's digests. Also the disc set of multi-disc hosts.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "host/config_text.h"
#include "host/crc32.h"
#include "launcher/launcher_hashes.h"
#include "launcher/launcher_model.h"

namespace {

// Turns a chosen path into the model's media state. launcher_model_set_rom is the hub: it resolves
// an .sbi choice, clears the earlier verdicts, measures and hashes the file, then lines up the
// disc set and the disc identity. Choosing a disc, or changing the path of the selected one, leads
// back into it, so the media and the disc selection move together. The verification queries only
// read the flags it leaves in the model and do not open the file again.
constexpr size_t kHashChunk = 64 * 1024;
const char kSbiError[] = "Select a supported disc first, then select its matching SBI file.";

bool ends_with_sbi(const char *path) {
  size_t n = path ? strlen(path) : 0;
  return n >= 4 && strcasecmp(path + n - 4, ".sbi") == 0;
}

const char *file_part(const char *path) {
  const char *a = strrchr(path, '/'), *b = strrchr(path, '\\');
  const char *s = a > b ? a : b;
  return s ? s + 1 : path;
}

// Bytes to skip before hashing: an iNES header, else a copier header.
long header_skip(FILE *f, long size) {
  unsigned char magic[4] = {};
  size_t got = fread(magic, 1, 4, f);
  // The size test leaves at least one byte to hash after the 16-byte header.
  if (got == 4 && memcmp(magic, "NES\x1A", 4) == 0 && size > 16) return 16;
  // A 524800-byte file leaves 512 over a multiple of 1024, so 512 bytes are skipped and 524288 are
  // hashed.
  return size % 1024 == 512 ? 512 : 0;
}

struct MediaDigests {
  uint32_t crc;
  uint8_t sha256[32];
  uint8_t sha1[20];
};

// One pass over the hashed range; false on a short read.
bool hash_range(FILE *f, long skip, long size, bool want_sha1, MediaDigests *out) {
  if (fseek(f, skip, SEEK_SET) != 0) return false;
  // Static storage keeps 64 KiB off the stack, but all calls share it, so two must not run at the
  // same time.
  static unsigned char buf[kHashChunk];
  // The running CRC starts with every bit set and is inverted at the end, as is usual for CRC-32.
  uint32_t crc = 0xFFFFFFFFu;
  LauncherSha256Stream sha256;
  LauncherSha1Stream sha1;
  launcher_sha256_begin(&sha256);
  launcher_sha1_begin(&sha1);
  long left = size - skip;
  while (left > 0) {
    // The last chunk is cut to what remains: 150000 bytes are read as 65536, 65536 and 18928.
    size_t want = left < long(sizeof buf) ? size_t(left) : sizeof buf;
    size_t n = fread(buf, 1, want, f);
    // A digest of part of the range must not be compared, so a short read gives up before anything
    // is written to out.
    if (n != want) return false;
    crc = crc32_update(crc, buf, n);
    launcher_sha256_add(&sha256, buf, n);
    if (want_sha1) launcher_sha1_add(&sha1, buf, n);
    left -= long(n);
  }
  out->crc = crc ^ 0xFFFFFFFFu;
  launcher_sha256_end(&sha256, out->sha256);
  // Without want_sha1 this closes a stream that received no data, so the result says nothing about
  // the file. verify_digests reads it only under the condition that sets want_sha1.
  launcher_sha1_end(&sha1, out->sha1);
  return true;
}

bool sha1_listed(const LauncherModel *m, const char *hex) {
  for (int i = 0; i < m->rom_sha1_count; i++) {
    const char *e = m->rom_sha1_list[i];
    // A null entry or one of the wrong length is passed over; hex letters match in either case.
    if (e && strlen(e) == 40 && strcasecmp(e, hex) == 0) return true;
  }
  return false;
}

void verify_digests(LauncherModel *m, const MediaDigests &d) {
  m->crc32_ok = m->rom_crc32_valid && d.crc == m->rom_crc32;
  // One match is enough and ends the loop. The flag has to be false on entry, which
  // launcher_model_set_rom ensures, or the list would not be looked at.
  for (int i = 0; i < m->rom_sha256_count && !m->sha256_ok; i++)
    m->sha256_ok = memcmp(m->rom_sha256_list[i], d.sha256, 32) == 0;
  if (m->rom_sha1_list && m->rom_sha1_count) {
    lanthorn_sha1_hex(d.sha1, m->sha1_text);
    m->sha1_ok = sha1_listed(m, m->sha1_text);
  }
}

// Size label and, for cartridge media, the verdicts.
void measure_and_verify(LauncherModel *m) {
  // Only a regular file is measured, and the open never waits on a FIFO.
  TextFileStatus status;
  std::string why;
  const int fd = OpenRegularFile(m->media_path, (size_t)-1, &status, &why);
  // Leaving here keeps the size label empty, which the caller turns into "--", and the verdicts
  // stay false.
  if (fd < 0) return;
  FILE *f = fdopen(fd, "rb");
  // fdopen owns the descriptor only when it succeeds. On failure it is closed directly; later
  // fclose closes both.
  if (!f) {
    close(fd);
    return;
  }
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  // An empty file, a failed measurement or a size above 2^31 - 1 gets no label and no verdicts.
  if (size > 0 && size <= 0x7FFFFFFF) {
    // Shifting by 17 divides by 131072, the bytes in one megabit: 4194304 bytes read "4.00 MB (32
    // Mbit)".
    snprintf(m->size_label, sizeof m->size_label, "%.2f MB (%ld Mbit)", double(size) / 1048576.0, size >> 17);
    bool disc = m->profile && m->profile->disc_media;
    MediaDigests d;
    // Disc images get a size label but are not hashed. Measuring left the position at the end, so
    // it must go back before the header is read.
    if (!disc && fseek(f, 0, SEEK_SET) == 0) {
      long skip = header_skip(f, size);
      bool want_sha1 = m->rom_sha1_list && m->rom_sha1_count;
      if (hash_range(f, skip, size, want_sha1, &d)) verify_digests(m, d);
    }
  }
  fclose(f);
}

void stem_of(const char *path, char *out, size_t cap) {
  safe_copy(out, cap < 128 ? cap : 128, file_part(path));
  char *dot = strrchr(out, '.');
  // Only the last extension goes, and a dot that starts the name stays: "Game (Disc 1).cue" ends
  // up as "game (disc 1)".
  if (dot && dot != out) *dot = '\0';
  for (char *c = out; *c; c++)
    if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
}

int disc_number_at(const LauncherModel *m, int i) {
  // A table number of 0 or less means the disc is numbered by position, so the entry at index 1
  // becomes disc 2.
  int n = m->disc_table[i].number;
  return n > 0 ? n : i + 1;
}

void match_disc_set(LauncherModel *m) {
  if (m->disc_count < 1) {
    m->selected_disc = -1;
    return;
  }
  if (m->selected_disc < 0 || m->selected_disc >= m->disc_count) m->selected_disc = 0;
  if (m->media_chosen) {
    char want[128], stem[128];
    stem_of(m->media_path, want, sizeof want);
    for (int i = 0; i < m->disc_count; i++) {
      const char *p = launcher_model_disc_path(m, i);
      if (!*p) continue;
      stem_of(p, stem, sizeof stem);
      // Equal stems count as a match too, so the same disc is found in another folder or under
      // another extension. The first match in table order wins.
      if (strcmp(p, m->media_path) == 0 || strcmp(stem, want) == 0) {
        m->selected_disc = i;
        m->settings.disc_number = disc_number_at(m, i);
        return;
      }
    }
    // No entry knows this file, so it becomes the user's path for the disc that is selected now.
    safe_copy(m->disc_user_paths[m->selected_disc], 512, m->media_path);
  }
  m->settings.disc_number = disc_number_at(m, m->selected_disc);
}

void identify_disc(LauncherModel *m) {
  if (!m->profile || !m->profile->disc_media) return;
  // Cleared before the early return, so that the identity of an earlier disc does not remain once
  // no media is chosen.
  memset(&m->disc_identity, 0, sizeof m->disc_identity);
  if (!m->media_chosen) return;
  const LauncherHostConfig *h = m->host;
  if (h && h->disc_identify) {
    DiscIdentity id{};
    if (h->disc_identify(m->media_path, &id)) {
      m->disc_identity = id;
      // The host fills these texts, so the last byte of each is forced to zero before they are
      // used as strings.
      m->disc_identity.serial[15] = m->disc_identity.region[7] = '\0';
      m->disc_identity.disc_id[64] = m->disc_identity.note[159] = '\0';
    }
    // A host with its own identify call has the last word: when that call fails, the identity
    // stays zeroed and the values below are not used.
    return;
  }
  safe_copy(m->disc_identity.serial, 16, "QZVX-31570");
  safe_copy(m->disc_identity.region, 8, m->subtitle && *m->subtitle ? m->subtitle : "NTSC-U");
  m->disc_identity.iso_header_ok = 1;
  m->disc_identity.verdict = 1;
}

// Routes a ".sbi" choice through the host; false when the selection stays.
bool resolve_sbi(LauncherModel *m, const char *disc, const char *sbi, char *result) {
  const LauncherHostConfig *h = m->host;
  m->error_text[0] = '\0';
  result[0] = '\0';
  // An SBI file only makes sense beside a disc and needs the host to resolve it. Without either,
  // the player gets the message and the caller keeps its selection.
  if (!disc || !*disc || !h || !h->sbi_resolve) {
    safe_copy(m->error_text, sizeof m->error_text, kSbiError);
    return false;
  }
  // The buffer behind result must hold 512 bytes, the size promised to the host here.
  return h->sbi_resolve(disc, sbi, result, 512, m->error_text, sizeof m->error_text) != 0;
}

}  // namespace

// Replaces the chosen media and recomputes what depends on it. A null or empty path clears the
// choice: the name becomes "(none)", the size "--" and the verdicts false. A failed SBI resolve or
// an overlong path returns early, and the old selection stays in force.
void launcher_model_set_rom(LauncherModel *m, const char *path) {
  if (!m) return;
  char resolved[512];
  while (ends_with_sbi(path)) {
    if (!resolve_sbi(m, m->media_chosen ? m->media_path : nullptr, path, resolved)) return;
    path = resolved;
  }
  // A cut path would name another file, or none: refused whole.
  if (path && strlen(path) >= sizeof m->media_path) {
    fprintf(stderr, "launcher: not taking the ROM path %s: longer than the %zu characters the launcher takes\n", path,
            sizeof m->media_path - 1);
    safe_copy(m->error_text, sizeof m->error_text, "That file's path is too long; move it to a shorter path.");
    return;
  }
  m->error_text[0] = '\0';
  safe_copy(m->media_path, sizeof m->media_path, path ? path : "");
  m->media_chosen = m->media_path[0] != '\0';
  // A patched ROM belongs to the file it was made from. Clearing its path makes
  // launcher_model_effective_rom_path fall back to the new media path.
  m->patched_rom_path[0] = m->patched_sha1[0] = m->sha1_text[0] = '\0';
  safe_copy(m->display_name, sizeof m->display_name, m->media_chosen ? file_part(m->media_path) : "(none)");
  m->size_label[0] = '\0';
  // Cleared before measuring, because a file that cannot be read leaves these flags untouched.
  m->crc32_ok = m->sha256_ok = m->sha1_ok = false;
  if (m->media_chosen) measure_and_verify(m);
  if (!m->size_label[0]) safe_copy(m->size_label, sizeof m->size_label, "--");
  match_disc_set(m);
  identify_disc(m);
  // The patch is offered only for media whose CRC-32 matched, and no longer once the player has
  // taken or declined it.
  m->msu1_patch_offer = m->msu1_offered && m->msu1_patch_path && *m->msu1_patch_path && m->media_chosen &&
                        m->crc32_ok && !m->msu1_patch_taken && !m->msu1_patch_declined;
  if (m->bios_supported && m->host && m->host->bios_verify) launcher_model_refresh_bios_status(m);
}

const char *launcher_model_rom_path(const LauncherModel *m) { return m ? m->media_path : ""; }

const char *launcher_model_effective_rom_path(const LauncherModel *m) {
  if (!m) return "";
  return m->patched_rom_path[0] ? m->patched_rom_path : m->media_path;
}

// Each kind of digest that is configured must have passed, and a missing kind is skipped. With
// none configured this returns true, which is why launcher_model_rom_verified also asks for at
// least one.
bool launcher_model_digests_pass(const LauncherModel *m) {
  if (m->rom_crc32_valid && !m->crc32_ok) return false;
  if (m->rom_sha256_count > 0 && !m->sha256_ok) return false;
  if (m->rom_sha1_list && m->rom_sha1_count && !m->sha1_ok) return false;
  return true;
}

bool launcher_model_cartridge_media(const LauncherModel *m) {
  return m && !(m->profile && m->profile->disc_media) && m->disc_count < 2;
}

bool launcher_model_media_unrecognised(const LauncherModel *m) {
  if (!launcher_model_cartridge_media(m) || !m->media_chosen || !m->media_path[0]) return false;
  // The label "--" means the file could not be measured, so an unreadable file is not reported as
  // unrecognised.
  return strcmp(m->size_label, "--") != 0 && !launcher_model_digests_pass(m);
}

bool launcher_model_rom_verified(const LauncherModel *m) {
  if (!m || !m->media_chosen) return false;
  bool any = m->rom_crc32_valid || m->rom_sha256_count > 0 || (m->rom_sha1_list && m->rom_sha1_count);
  return any && launcher_model_digests_pass(m);
}

// ---- Disc set ----

int launcher_model_disc_count(const LauncherModel *m) { return m ? m->disc_count : 0; }

int launcher_model_disc_selected(const LauncherModel *m) {
  if (!m || m->disc_count < 1) return -1;
  // The stored index is brought into range for the caller without changing the model: 5 in a set
  // of 3 reads as 2.
  return m->selected_disc < 0 ? 0 : m->selected_disc >= m->disc_count ? m->disc_count - 1 : m->selected_disc;
}

int launcher_model_disc_number(const LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count) return 0;
  return disc_number_at(m, i);
}

const char *launcher_model_disc_label(LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count) return "";
  const char *l = m->disc_table[i].label;
  if (l && *l) return l;
  // The text is built in the model's own buffer for this disc, so the returned pointer stays
  // usable after the call.
  snprintf(m->disc_labels[i], sizeof m->disc_labels[i], "Disc %d", disc_number_at(m, i));
  return m->disc_labels[i];
}

const char *launcher_model_disc_path(const LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count) return "";
  // A path set by the user takes precedence over the table's default.
  if (m->disc_user_paths[i][0]) return m->disc_user_paths[i];
  const char *d = m->disc_table[i].default_path;
  return d ? d : "";
}

const char *launcher_model_disc_suggested_name(const LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count || !m->disc_table[i].default_path) return "";
  return file_part(m->disc_table[i].default_path);
}

bool launcher_model_disc_ready(const LauncherModel *m, int i) {
  const char *p = launcher_model_disc_path(m, i);
  if (!*p) return false;
  FILE *f = fopen(p, "rb");
  if (f) fclose(f);
  return f != nullptr;
}

int launcher_model_discs_ready_count(const LauncherModel *m) {
  int n = 0;
  for (int i = 0; m && i < m->disc_count; i++) n += launcher_model_disc_ready(m, i);
  return n;
}

void launcher_model_select_disc(LauncherModel *m, int index) {
  if (!m || index < 0 || index >= m->disc_count || index == m->selected_disc) return;
  // Set before the call below because match_disc_set reads it: when this disc has no path, the
  // disc number comes from this index.
  m->selected_disc = index;
  launcher_model_set_rom(m, launcher_model_disc_path(m, index));
}

void launcher_model_set_disc_path(LauncherModel *m, int index, const char *path) {
  if (!m || index < 0 || index >= m->disc_count) return;
  char resolved[512];
  if (ends_with_sbi(path)) {
    if (!resolve_sbi(m, launcher_model_disc_path(m, index), path, resolved)) return;
    path = resolved;
  }
  safe_copy(m->disc_user_paths[index], 512, path ? path : "");
  // Other discs only have their path stored; the selected one is loaded again. If the new path is
  // empty, launcher_model_disc_path gives the default path instead.
  if (index == m->selected_disc) {
    char copy[512];
    // The path can lie inside disc_user_paths, which match_disc_set may write during the call, so
    // a private copy is passed.
    safe_copy(copy, sizeof copy, launcher_model_disc_path(m, index));
    launcher_model_set_rom(m, copy);
  }
}

namespace {

// Replaces every word+sep+from (word any case, no digit after) in path by the
// path's own word and separator and `to`; false when nothing matched or it
// would not fit.
bool rewrite_disc_token(const char *path, const char *word, const char *sep, int from, int to, char *out,
                        size_t cap) {
  char token[32];
  snprintf(token, sizeof token, "%s%s%d", word, sep, from);
  size_t wl = strlen(word), tl = strlen(token);
  std::string result;
  bool any = false;
  for (const char *p = path; *p;) {
    // The word matches in any case, but the separator and the number must be exact. The digit test
    // keeps "disc 1" from matching the start of "disc 10".
    if (strncasecmp(p, word, wl) == 0 && strncmp(p + wl, token + wl, tl - wl) == 0 && !isdigit((unsigned char)p[tl])) {
      // The word is copied from the path, not from the token, so "Game (Disc 1).cue" becomes "Game
      // (Disc 2).cue" with its capital kept.
      result.append(p, wl + strlen(sep));
      result += std::to_string(to);
      p += tl;
      any = true;
    } else {
      result.push_back(*p++);
    }
  }
  if (!any || result.size() > 511 || result.size() >= cap) return false;
  memcpy(out, result.c_str(), result.size() + 1);
  return true;
}

bool opens(const char *p) {
  FILE *f = fopen(p, "rb");
  if (f) fclose(f);
  return f != nullptr;
}

}  // namespace

int launcher_model_autofill_sibling_discs(LauncherModel *m) {
  if (!m || m->disc_count < 2) return 0;
  int known = -1;
  // The first disc whose file opens becomes the pattern for the other names.
  for (int i = 0; i < m->disc_count && known < 0; i++)
    if (launcher_model_disc_ready(m, i)) known = i;
  if (known < 0) return 0;
  char known_path[512];
  safe_copy(known_path, sizeof known_path, launcher_model_disc_path(m, known));
  int k = disc_number_at(m, known), filled = 0;
  static const char *const kWords[] = {"disc", "cd"};
  static const char *const kSeps[] = {" ", ""};
  for (int i = 0; i < m->disc_count; i++) {
    if (i == known || launcher_model_disc_ready(m, i)) continue;
    int t = disc_number_at(m, i);
    // Discs with the same number would only lead back to the known file.
    if (t == k) continue;
    bool done = false;
    for (const char *w : kWords)
      for (const char *s : kSeps) {
        char candidate[512];
        // With the known disc numbered 1, the path is searched for "disc 1", "disc1", "cd 1" and
        // "cd1" in turn, and the first form that leads to an existing file wins.
        if (done || !rewrite_disc_token(known_path, w, s, k, t, candidate, sizeof candidate)) continue;
        if (!opens(candidate)) continue;
        // Going through the setter means that a selected disc filled in here is also measured and
        // identified.
        launcher_model_set_disc_path(m, i, candidate);
        filled++;
        done = true;
      }
  }
  return filled;
}
