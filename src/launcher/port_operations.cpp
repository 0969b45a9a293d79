// Options only some consoles have (memory cards, multitap, accessory paks,
// light-gun extras, solar sensor), and the save-file operations: SRAM import
// and clear with a ".bak" copy, and the game-password record.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_operations.h"
#include "runtime/util.h"

namespace {

// 8 bytes of magic, one byte of value 1, 12 digits and one check byte make 22.
constexpr size_t kPasswordRecord = 22;
constexpr int kDefaultPasswordFile = 2048;
// Seven letters and the terminating zero fill the eight bytes, and the zero is part of the record.
const char kPasswordMagic[8] = "QIRPASS";

int limit(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Gates every multitap function. It reads the model unchecked, so callers that accept a null model
// must test for that first.
bool psx_multi(const LauncherModel *m) {
  return m->profile && strcmp(m->profile->id, "psx") == 0 && m->players > 2;
}

void inspect_memcard(LauncherModel *m, int slot) {
  // Everything is cleared first, so an empty path, a host without an inspector or a failed
  // inspection leaves the card unknown rather than showing the previous one. The slot must already
  // be in range.
  m->memcard_new[slot] = m->memcard_valid[slot] = m->memcard_inspected[slot] = false;
  m->memcard_block_mask[slot] = 0;
  const char *path = m->settings.memcard_path[slot];
  if (!m->host || !m->host->memcard_inspect || !path[0]) return;
  MemcardInfo info{};
  if (!m->host->memcard_inspect(path, &info)) return;
  uint16_t mask = 0;
  // Bit i stands for block i, so blocks 0 and 3 in use give 0x0009. Bit 15 stays clear.
  for (int i = 0; i < 15; i++)
    if (info.block_used[i]) mask = uint16_t(mask | 1u << i);
  m->memcard_block_mask[slot] = mask;
  m->memcard_inspected[slot] = true;
  // Kept apart from memcard_inspected: a card can be inspected and still be reported as invalid.
  m->memcard_valid[slot] = info.valid != 0;
}

// Blanks and tabs are trimmed before the length is cut to cap - 1, so leading blanks do not use up
// room. cap must be at least 1, and text must not overlap out because of the memcpy.
void trimmed_copy(char *out, size_t cap, const char *text) {
  if (!text) return void(out[0] = '\0');
  while (*text == ' ' || *text == '\t') text++;
  size_t n = strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) n--;
  n = std::min(n, cap - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

// Compares device and inode, so links and different spellings of one path count as the same file.
// If either file cannot be examined the answer is false.
bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool exists(const char *p) {
  struct stat st;
  return stat(p, &st) == 0;
}

void set_error(LauncherModel *m, const char *text) { safe_copy(m->error_text, sizeof m->error_text, text); }

// A rolling hash kept to 8 bits; the multiplication makes it depend on digit order. For digits 1,
// 1 it starts at 0x9A ^ 1 = 0x9B, then 0x9B * 33 leaves 0xFB, and ^ 1 gives 0xFA.
uint8_t password_check(const uint8_t digits[12]) {
  uint8_t h = uint8_t(0x9A ^ digits[0]);
  for (int i = 1; i < 12; i++) h = uint8_t((h * 33) ^ digits[i]);
  return h;
}

// 12 digits 1..8 separated only by blanks and dashes.
bool parse_password(const char *text, uint8_t digits[12]) {
  int n = 0;
  for (const char *c = text; *c; c++) {
    // The digits lie above '-' in ASCII and the permitted separators do not, so this splits the
    // two cases. Anything else above '-' fails the range test.
    if (*c > '-') {
      // The n == 12 test rejects a thirteenth digit before it could be written past the array.
      if (*c < '1' || *c > '8' || n == 12) return false;
      digits[n++] = uint8_t(*c - '0');
    } else if (!strchr("\t\n\r -", *c)) {
      return false;
    }
  }
  // Too few digits also fail. "1234-5678 1234" passes, while "1234-5678" does not.
  return n == 12;
}

}  // namespace

// ---- Memory cards ----

void launcher_model_set_memcard_path(LauncherModel *m, int slot, const char *path) {
  if (slot < 0 || slot > 1) return;
  safe_copy(m->settings.memcard_path[slot], 512, path ? path : "");
  // Inspects the stored copy at once, so the block display follows the new path; an empty path
  // just clears it.
  inspect_memcard(m, slot);
}

void launcher_model_new_memcard(LauncherModel *m, int slot, const char *path) {
  if (slot < 0 || slot > 1 || !path || !*path) return;
  // The file is created first; if that fails, the slot keeps its earlier card.
  if (lanthorn_memcard_format_file(path) != 0) {
    set_error(m, "Could not create the memory card file.");
    return;
  }
  launcher_model_set_memcard_path(m, slot, path);
  // Must follow the path call, whose inspection resets memcard_new.
  m->memcard_new[slot] = true;
}

void launcher_model_toggle_memcard(LauncherModel *m, int slot) {
  if (slot >= 0 && slot <= 1) m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] ? 0 : 1;
}

// Only what an inspection or the profile's probe reported; nothing known
// reads as an empty card.
uint16_t launcher_model_memcard_blocks_used(const LauncherModel *m, int slot) {
  if (!m || slot < 0 || slot > 1) return 0;
  // A successful inspection has the last word, even for a card just created.
  if (m->memcard_inspected[slot]) return m->memcard_block_mask[slot];
  // When the host has an inspector but no inspection succeeded, the profile's probe is not asked.
  if (m->memcard_new[slot] || (m->host && m->host->memcard_inspect)) return 0;
  if (m->profile && m->profile->memcard_hook && m->profile->memcard_hook(slot)) return m->memcard_block_mask[slot];
  return 0;
}

// ---- Players, multitap, stylus ----

bool launcher_model_multitap_available(const LauncherModel *m) { return psx_multi(m); }
bool launcher_model_multitap_enabled(const LauncherModel *m) { return psx_multi(m) && m->settings.multitap; }

void launcher_model_toggle_multitap(LauncherModel *m) {
  if (!psx_multi(m)) return;
  m->settings.multitap = m->settings.multitap ? 0 : 1;
  // The selection must stay on a visible player. With four players and index 3 selected, switching
  // off leaves two players and moves the selection to index 1.
  int n = m->settings.multitap ? std::min(m->players, 8) : 2;
  if (m->selected_player >= n) m->selected_player = n - 1;
}

// A null model counts as one player. A PlayStation game for more than two players shows two until
// the multitap is on; otherwise the count is held to 1..8.
int launcher_model_visible_player_count(const LauncherModel *m) {
  if (!m) return 1;
  if (psx_multi(m) && !m->settings.multitap) return 2;
  return limit(m->players, 1, 8);
}

bool launcher_model_multitap_analog_available(const LauncherModel *m) {
  // Does not depend on the multitap being switched on, only on the game allowing one. A fixed pad
  // mode of 2 rules it out.
  return psx_multi(m) && (m->pad_mode_selectable || m->default_pad_mode != 2);
}
bool launcher_model_multitap_analog_enabled(const LauncherModel *m) {
  return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}
void launcher_model_toggle_multitap_analog(LauncherModel *m) {
  if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

bool launcher_model_virtual_stylus_available(const LauncherModel *m) { return m && m->virtual_stylus_offered; }
bool launcher_model_virtual_stylus_enabled(const LauncherModel *m) {
  // The sign carries the choice: negative is off, and both 0 and positive values are on. Toggling
  // writes 1 or -1, so 0 does not come back.
  return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}
void launcher_model_toggle_virtual_stylus(LauncherModel *m) {
  if (m->virtual_stylus_offered) m->settings.virtual_stylus = m->settings.virtual_stylus < 0 ? 1 : -1;
}

// ---- Accessory paks ----

int launcher_model_pak_ports(const LauncherModel *m) {
  if (!m) return 0;
  // The limits apply in order: players, multitap, the console's port limit unless the profile has
  // paks per player, then 0..4. Six players with a port limit of 2 give 2; with per-player paks
  // they give 4.
  int n = limit(m->players, 1, 8);
  if (psx_multi(m) && !m->settings.multitap) n = 2;
  if (!m->profile || !m->profile->per_player_paks) n = std::min(n, m->pak_port_limit);
  return limit(n, 0, 4);
}

// Does not check port, so callers must. The old description is cleared first, and 0 is returned
// when there is no inspector or no ROM.
int lm_inspect_tpak(LauncherModel *m, int port) {
  m->tpak_description[port][0] = '\0';
  m->tpak_inspected[port] = false;
  const char *rom = m->settings.tpak_rom[port], *save = m->settings.tpak_save[port];
  if (!m->host || !m->host->tpak_inspect || !rom[0]) return 0;
  TpakInfo info{};
  // An unset save is passed as null rather than as an empty path.
  int r = m->host->tpak_inspect(rom, save[0] ? save : nullptr, &info);
  if (r) {
    memcpy(m->tpak_description[port], info.text, sizeof info.text);
    // Ends the description even if the host filled the whole text without a terminator.
    m->tpak_description[port][151] = '\0';
    m->tpak_inspected[port] = true;
  }
  return r;
}

void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path) {
  if (port < 0 || port >= launcher_model_pak_ports(m)) return;
  safe_copy(m->settings.tpak_rom[port], 512, path ? path : "");
  // Choosing a ROM switches the pak on, even after it was explicitly switched off. An empty path
  // leaves the switch alone.
  if (m->settings.tpak_rom[port][0]) m->tpak_enable[port] = 1;
  lm_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path) {
  if (port < 0 || port >= launcher_model_pak_ports(m)) return;
  safe_copy(m->settings.tpak_save[port], 512, path ? path : "");
  lm_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel *m, int port) {
  if (port < 0 || port >= launcher_model_pak_ports(m)) return;
  m->settings.tpak_rom[port][0] = m->settings.tpak_save[port][0] = '\0';
  // With the ROM path empty, the inspection only wipes the old description. The pak's switch is
  // left as it is.
  lm_inspect_tpak(m, port);
}

bool launcher_model_tpak_enabled(const LauncherModel *m, int port) {
  if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return false;
  // The switch has three states: positive is on, negative is off, and 0 follows whether a ROM is
  // set.
  return m->tpak_enable[port] > 0 || (m->tpak_enable[port] == 0 && m->settings.tpak_rom[port][0]);
}

void launcher_model_toggle_tpak(LauncherModel *m, int port) {
  if (port < 0 || port >= launcher_model_pak_ports(m)) return;
  // Works from the effective state and stores an explicit choice. A pak at 0 with a ROM counts as
  // on, so it becomes -1.
  m->tpak_enable[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

// ---- Audio, SRAM, MSU-1 ----

void launcher_model_set_audio_device(LauncherModel *m, const char *name) {
  safe_copy(m->settings.audio_device, sizeof m->settings.audio_device, name ? name : "");
}

const char *launcher_model_audio_device_label(const LauncherModel *m) {
  return m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

namespace {

// "<sram>.bak" as a complete copy; true when there was nothing to keep.
bool backup_sram(LauncherModel *m, const char *sram) {
  // Callers go on to change the save only after true; false means a save exists but could not be
  // copied.
  if (!exists(sram)) return true;
  std::string bak = std::string(sram) + ".bak";
  if (bak.size() > 599 || !lm_copy_file(sram, bak.c_str())) {
    fprintf(stderr, "launcher: cannot back up %s\n", sram);
    set_error(m, "Could not back up the save file; it was left unchanged.");
    return false;
  }
  return true;
}

}  // namespace

void launcher_model_import_sram(LauncherModel *m, const char *path) {
  const char *sram = m->sram_path;
  if (!sram || !*sram || !path || !*path) return;
  // The save picked as its own import, perhaps through a link, would be copied onto itself, so
  // this stops before any file is touched.
  if (same_file(path, sram)) return;
  // The backup comes first, because the copy below writes over the current save.
  if (!backup_sram(m, sram)) return;
  if (!lm_copy_file(path, sram)) {
    fprintf(stderr, "launcher: cannot import %s into %s\n", path, sram);
    set_error(m, "Could not import the save file; the current one was kept.");
  }
}

// A write of the game cut short leaves "<sram>.tmp"; beside a missing save
// the game's loader takes that as a save moved aside and loads the backup,
// so a cleared save goes together with it.
void launcher_model_clear_sram(LauncherModel *m) {
  const char *sram = m->sram_path;
  if (!sram || !*sram) return;
  const std::string temp = std::string(sram) + ".tmp";
  // A leftover temporary file is reason enough to continue, even when the save itself is already
  // gone.
  if (!exists(sram) && !exists(temp.c_str())) return;
  if (!backup_sram(m, sram)) return;
  // If the save cannot be deleted, the temporary file is left in place too.
  if (exists(sram) && unlink(sram) != 0) return set_error(m, "Could not delete the save file.");
  // A missing temporary file is the ordinary case and no error.
  if (unlink(temp.c_str()) != 0 && errno != ENOENT) set_error(m, "Could not delete the save file.");
}

void launcher_model_toggle_msu1(LauncherModel *m) {
  if (m->msu1_offered) m->settings.msu1_enabled = m->settings.msu1_enabled ? 0 : 1;
}

void launcher_model_set_msu1_dir(LauncherModel *m, const char *path) {
  safe_copy(m->settings.msu1_dir, sizeof m->settings.msu1_dir, path ? path : "");
}

// ---- Solar sensor and display extras ----

void launcher_model_set_solar_zip(LauncherModel *m, const char *text) {
  // Typed text loses its surrounding blanks before it is stored.
  if (m->solar_offered) trimmed_copy(m->settings.solar_zip, sizeof m->settings.solar_zip, text);
}
void launcher_model_set_solar_country(LauncherModel *m, const char *text) {
  if (m->solar_offered) trimmed_copy(m->settings.solar_country, sizeof m->settings.solar_country, text);
}
void launcher_model_set_solar_source(LauncherModel *m, int v) {
  if (m->solar_offered) m->settings.solar_source = v ? 1 : 0;
}
void launcher_model_set_solar_manual_step(LauncherModel *m, int v) {
  // Values outside the range are pulled to its nearest end rather than refused; the full-sun
  // setting below does the same, so 200 becomes 300.
  if (m->solar_offered) m->settings.solar_manual_step = limit(v, 0, 8);
}
void launcher_model_set_solar_full_sun(LauncherModel *m, int v) {
  if (m->solar_offered) m->settings.solar_full_sun = limit(v, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel *m) {
  if (m->integer_scale_offered) m->settings.integer_scale = m->settings.integer_scale ? 0 : 1;
}
void launcher_model_toggle_hdpack(LauncherModel *m) {
  if (m->hdpack_offered) m->settings.hdpack_enabled = m->settings.hdpack_enabled ? 0 : 1;
}

// The light-gun flags live in the NES binding file; the facade writes both.
void launcher_model_toggle_zapper_mouse(LauncherModel *m) {
  if (!m->light_gun_offered) return;
  m->light_gun_mouse = !m->light_gun_mouse;
  launcher_binds_set_zapper(m->light_gun_mouse, m->light_gun_crosshair);
}
void launcher_model_toggle_zapper_crosshair(LauncherModel *m) {
  if (!m->light_gun_offered) return;
  m->light_gun_crosshair = !m->light_gun_crosshair;
  launcher_binds_set_zapper(m->light_gun_mouse, m->light_gun_crosshair);
}
void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path) {
  safe_copy(m->settings.hdpack_dir, sizeof m->settings.hdpack_dir, path ? path : "");
}

// ---- Game password ----

void launcher_model_password_reload(LauncherModel *m) {
  // Cleared first, so a missing file or a failed check further down shows an empty password.
  m->password_text[0] = '\0';
  // A save path takes precedence: the text file is read only when none is set, not when the record
  // turns out to be invalid.
  if (m->password_save_path && *m->password_save_path) {
    FILE *f = fopen(m->password_save_path, "rb");
    if (!f) return;
    uint8_t rec[kPasswordRecord];
    // An offset of zero or less reads from the start of the file. A file too short for the whole
    // record fails here.
    bool ok = (m->password_offset <= 0 || fseek(f, m->password_offset, SEEK_SET) == 0) &&
              fread(rec, 1, sizeof rec, f) == sizeof rec;
    fclose(f);
    if (!ok || memcmp(rec, kPasswordMagic, 8) != 0 || rec[8] != 1) return;
    const uint8_t *d = rec + 9;
    for (int i = 0; i < 12; i++)
      if (d[i] < 1 || d[i] > 8) return;
    // The check byte sits after the 12 digits, at 9 + 12 = 21. The digits are range-checked first,
    // so each prints as one character below.
    if (password_check(d) != rec[21]) return;
    // Groups the digits in fours, as in "1234-5678-1234", a form parse_password accepts again.
    snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4],
             d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
    return;
  }
  if (m->password_text_path && *m->password_text_path) {
    FILE *f = fopen(m->password_text_path, "rb");
    if (!f) return;
    char line[128];
    if (fgets(line, sizeof line, f)) {
      // Strips the line ending, CR LF included. At most 127 characters of the first line are
      // taken.
      size_t n = strlen(line);
      while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
      safe_copy(m->password_text, sizeof m->password_text, line);
    }
    fclose(f);
  }
}

void launcher_model_password_commit(LauncherModel *m, const char *text) {
  bool save = m->password_save_path && *m->password_save_path;
  if (!save) {
    // The text file takes the password without checking its form; null text writes an empty line.
    if (!m->password_text_path || !*m->password_text_path) return;
    std::string line = std::string(text ? text : "") + "\n";
    if (!WriteFileAtomic(m->password_text_path, line.data(), line.size(), false))
      set_error(m, "Could not write the password file.");
    // Reading the file back makes the model show what is stored, also after a failed write.
    launcher_model_password_reload(m);
    return;
  }
  uint8_t digits[12];
  // An incomplete or malformed password changes neither the file nor the text shown.
  if (!text || !*text || !parse_password(text, digits)) return;
  size_t offset = size_t(std::max(m->password_offset, 0));
  // The file must at least hold the record. With no size given, offset 0 yields 2048 bytes, while
  // offset 2040 yields 2040 + 22 = 2062.
  size_t size = std::max(size_t(m->password_file_size > 0 ? m->password_file_size : kDefaultPasswordFile),
                         offset + kPasswordRecord);
  std::string data;
  size_t length = 0;
  // The old contents are the starting point, so bytes outside the record survive.
  if (uint8_t *old = ReadWholeFile(m->password_save_path, &length)) {
    data.assign(reinterpret_cast<char *>(old), length);
    free(old);
  }
  // Only grows the data, filling with zeros; a file already larger keeps its length.
  if (data.size() < size) data.resize(size, '\0');
  uint8_t rec[kPasswordRecord];
  // This layout must match what the reload checks: magic, the byte 1, the digits from offset 9 and
  // the check byte at 21.
  memcpy(rec, kPasswordMagic, 8);
  rec[8] = 1;
  memcpy(rec + 9, digits, 12);
  rec[21] = password_check(digits);
  memcpy(&data[offset], rec, sizeof rec);
  if (!WriteFileAtomic(m->password_save_path, data.data(), data.size(), false))
    set_error(m, "Could not write the password save file.");
  launcher_model_password_reload(m);
}

// ---- Memory-card image ----

extern "C" int lanthorn_memcard_format_file(const char *path) {
  if (!path || !*path) return -1;
  // A card is 131072 bytes: 16 blocks of 8192, each made of 64 frames of 128.
  constexpr size_t kCard = 131072, kFrame = 128;
  std::string image(kCard, '\xFF');
  uint8_t *p = reinterpret_cast<uint8_t *>(&image[0]);
  // Only the first block, which holds the card's directory, is zeroed; the 15 save blocks keep
  // 0xFF.
  memset(p, 0, 8192);
  // The last byte of a frame is the XOR of the 127 before it, so a frame must be complete before
  // it is sealed. The header frame holds only 'M' and 'C', giving 0x4D ^ 0x43 = 0x0E.
  auto seal = [&](size_t frame) {
    uint8_t x = 0;
    for (size_t i = 0; i < 127; i++) x ^= p[frame * kFrame + i];
    p[frame * kFrame + 127] = x;
  };
  p[0] = 'M', p[1] = 'C';
  seal(0);
  // One directory frame for each save block: 0xA0 marks it free, and 0xFFFF at offset 8 means no
  // following block.
  for (size_t f = 1; f <= 15; f++) {
    uint8_t *e = p + f * kFrame;
    e[0] = 0xA0, e[8] = 0xFF, e[9] = 0xFF;
    seal(f);
  }
  // These 20 frames list replaced bad sectors; 0xFFFFFFFF marks an entry as unused.
  for (size_t f = 16; f <= 35; f++) {
    uint8_t *e = p + f * kFrame;
    memset(e, 0xFF, 4);
    e[8] = 0xFF, e[9] = 0xFF;
    seal(f);
  }
  // The block's last frame repeats the header. It is copied after sealing, so it carries the
  // checksum as well.
  memcpy(p + 63 * kFrame, p, kFrame);
  return WriteFileAtomic(path, p, kCard, true) ? 0 : -1;
}
