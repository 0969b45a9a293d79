// The DSP-1 record: firmware search and loading, reset, the catch-up to the
// master clock, the host data and status ports, the counters and the
// snapshot block. The instructions themselves live in upd77c25.cpp and the
// firmware-free engine in dsp1_hle.cpp.
#include "snes/dsp1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/saveload_stream.h"
#include "snes/coprocessor_clock.h"
#include "snes/upd77c25.h"

namespace {

constexpr uint64_t kDsp1Hz = 7600000;
constexpr uint32_t kFirstProgramWord = 0x97C000;
// Longest ROM path whose directory is searched too.
constexpr size_t kMaxRomPathForSearch = 1004;

// Leaves data RAM, the ROM arrays, the counters and the mode flags alone. RQM ends at 0, so the
// status port requests nothing until the firmware, or dsp1_hle_enter_idle, raises it.
void clear_registers(Dsp1 *d) {
  memset(d->stack, 0, sizeof d->stack);
  d->pc = d->rp = d->dp = d->sp = d->si = d->so = 0;
  d->k = d->l = d->m = d->n = d->a = d->b = d->tr = d->trb = d->dr = 0;
  d->p0 = d->p1 = d->ei = d->sic = d->soc = d->drc = d->dma = d->drs = 0;
  d->usf0 = d->usf1 = d->rqm = d->si_ack = d->so_ack = d->reserved = 0;
  d->fa = Dsp1Flags{};
  d->fb = Dsp1Flags{};
}

void clear_clock(Dsp1 *d) {
  d->budget = 0;
  d->remainder = 0;
  d->last_clock = 0;
}

// "ares" order when the first word reads 0x97C000 little-endian, or when it
// does not read so big-endian and looks like a little-endian word.
bool ares_byte_order(const uint8_t *img) {
  // Bytes 00 C0 97 give le = 0x97C000 and so the "ares" order; 97 C0 00 give be = 0x97C000 and the
  // reversed one.
  const uint32_t le = img[0] | (img[1] << 8) | ((uint32_t)img[2] << 16);
  const uint32_t be = ((uint32_t)img[0] << 16) | (img[1] << 8) | img[2];
  return le == kFirstProgramWord || (be != kFirstProgramWord && ((le >> 22) == 3 || img[0] < 0xC0));
}

// The 8192-byte image is 2048 program words of 3 bytes (6144 bytes), then 1024 data words of 2
// bytes, all in the same byte order.
void unpack_image(Dsp1 *d, const uint8_t *img, bool ares) {
  for (int i = 0; i < 2048; i++) {
    const uint8_t *w = img + i * 3;
    d->program_rom[i] = ares ? (w[0] | (w[1] << 8) | ((uint32_t)w[2] << 16))
                             : (((uint32_t)w[0] << 16) | (w[1] << 8) | w[2]);
  }
  for (int i = 0; i < 1024; i++) {
    const uint8_t *w = img + 6144 + i * 2;
    d->data_rom[i] = ares ? (uint16_t)(w[0] | (w[1] << 8)) : (uint16_t)((w[0] << 8) | w[1]);
  }
}

// dsp1_hle_enter_idle has to follow clear_registers, which zeroes DRC and RQM: the idle engine
// shows both at 1 while it waits for a command byte.
void enter_firmware_free_mode(Dsp1 *d) {
  clear_registers(d);
  d->hle_mode = 1;
  clear_clock(d);
  dsp1_hle_enter_idle(d);
  fprintf(stderr,
          "[dsp1] no firmware found; using firmware-free HLE. Unverified commands stop execution and request "
          "firmware.\n");
}

// Spends the budget one unit per upd77c25_execute call. The caller must pass a positive budget,
// since the loop executes before it tests. in_sync is up for the whole run, so a dsp1_sync reached
// from inside it returns at once instead of nesting.
void run_firmware(Dsp1 *d) {
  d->in_sync = 1;
  int64_t guard = d->budget + 4096;
  for (;;) {
    guard--;
    if (!d->firmware_loaded) {
      if (!d->missing_reports++)
        fprintf(stderr,
                "[dsp1] firmware missing; DSP-1 will not execute. Set VORNAK_DSP1_ROM or place dsp1b.rom/dsp1.rom "
                "nearby.\n");
      d->budget = 0;
      break;
    }
    upd77c25_execute(d);
    if (--d->budget <= 0) break;
  }
  if (guard <= 0) {
    static int s_guard_reports;
    if (!s_guard_reports++) fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
    d->budget = 0;
  }
  d->in_sync = 0;
}

// Firmware mode data port.
uint8_t read_data_firmware(Dsp1 *d) {
  if (d->drc) {
    d->rqm = 0;
    return (uint8_t)d->dr;
  }
  // In 16-bit mode DRS tells which half is due. With DR = 0x1234 the first read returns 0x34 and
  // leaves RQM up; the second returns 0x12, and only then does RQM fall.
  if (!d->drs) {
    d->drs = 1;
    return (uint8_t)d->dr;
  }
  d->rqm = 0;
  d->drs = 0;
  d->trace_stage++;
  d->trace_mark = d->instructions;
  return (uint8_t)(d->dr >> 8);
}

void write_data_firmware(Dsp1 *d, uint8_t v) {
  if (d->drc) {
    // A byte that arrives in 8-bit mode while RQM is up counts as a command. This feeds the
    // counters and the timing trace only; DR is loaded either way.
    if (d->rqm) {
      d->command_counts[v]++;
      d->trace_command = v;
      d->trace_stage = 1;
      d->trace_word_count = 0;
      d->trace_mark = d->instructions;
    }
    d->rqm = 0;
    d->dr = (uint16_t)((d->dr & 0xFF00) | v);
    return;
  }
  if (!d->drs) {
    d->drs = 1;
    d->dr = (uint16_t)((d->dr & 0xFF00) | v);
    return;
  }
  d->rqm = 0;
  d->drs = 0;
  d->dr = (uint16_t)((d->dr & 0x00FF) | (v << 8));
  if (d->trace_word_count < 7) d->trace_words[d->trace_word_count++] = d->dr;
  d->trace_stage++;
  d->trace_mark = d->instructions;
}

void saveload_flags(SaveLoadStream *ss, Dsp1Flags *f) {
  uint8_t b[6] = {f->ov0, f->ov1, f->z, f->c, f->s0, f->s1};
  saveload_bytes(ss, b, 6);
  *f = Dsp1Flags{(uint8_t)(b[0] & 1), (uint8_t)(b[1] & 1), (uint8_t)(b[2] & 1),
                 (uint8_t)(b[3] & 1), (uint8_t)(b[4] & 1), (uint8_t)(b[5] & 1)};
}

}  // namespace

extern "C" {

// The zeroed record has neither engine selected: firmware_loaded and hle_mode stay 0 until a load
// call picks one.
Dsp1 *dsp1_create(void) { return static_cast<Dsp1 *>(calloc(1, sizeof(Dsp1))); }

void dsp1_destroy(Dsp1 *dsp1) { free(dsp1); }

int dsp1_load_firmware_file(Dsp1 *d, const char *path) {
  if (!d || !path) return 0;
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  uint8_t img[kDsp1FirmwareBytes];
  const size_t got = fread(img, 1, sizeof img, f);
  // Reading one byte past the expected size catches longer files, which are therefore reported as
  // 8193 bytes whatever their real length.
  const bool more = got == sizeof img && fgetc(f) != EOF;
  fclose(f);
  if (got != sizeof img || more) {
    fprintf(stderr, "[dsp1] %s is %u bytes, expected 8192 - ignoring\n", path, (unsigned)(got + (more ? 1 : 0)));
    return 0;
  }
  const bool ares = ares_byte_order(img);
  unpack_image(d, img, ares);
  clear_registers(d);
  clear_clock(d);
  d->firmware_loaded = 1;
  d->hle_mode = 0;
  fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", path, ares ? "ares" : "reversed");
  return 1;
}

// The first image that loads wins: the environment variable, then six names relative to the
// working directory, then three names beside the ROM. A file that is rejected does not end the
// search.
int dsp1_load_firmware(Dsp1 *d, const char *rom_path) {
  if (!d) return 0;
  d->firmware_loaded = 0;
  d->hle_mode = 0;
  const char *env = getenv("VORNAK_DSP1_ROM");
  if (env && env[0] && dsp1_load_firmware_file(d, env)) return 1;
  static const char *const kNames[] = {"dsp1b.rom",          "dsp1.rom",          "dsp1.bin",
                                       "firmware/dsp1b.rom", "firmware/dsp1.rom", "firmware/dsp1.bin"};
  for (const char *name : kNames)
    if (dsp1_load_firmware_file(d, name)) return 1;
  if (rom_path && strlen(rom_path) < kMaxRomPathForSearch) {
    std::string dir(rom_path);
    const size_t cut = dir.find_last_of("/\\");
    dir = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
    for (const char *name : {"dsp1b.rom", "dsp1.rom", "dsp1.bin"})
      if (dsp1_load_firmware_file(d, (dir + name).c_str())) return 1;
  }
  enter_firmware_free_mode(d);
  return 0;
}

// Keeps the loaded image, the engine choice, data RAM and the counters. In firmware-free mode the
// projection of command 0x02 is lost, so 0x06 and 0x0A are refused until it runs again.
void dsp1_reset(Dsp1 *d) {
  if (!d) return;
  clear_registers(d);
  clear_clock(d);
  if (d->hle_mode) dsp1_hle_enter_idle(d);
}

void dsp1_sync(Dsp1 *d, uint64_t now) {
  if (!d || d->in_sync) return;
  const uint64_t prev = d->last_clock;
  // Stored before the comparison, so a clock that moved backwards becomes the new reference and
  // costs no cycles.
  d->last_clock = now;
  if (prev >= now) return;
  // remainder carries the fraction of a DSP cycle between calls; without it many short catch-ups
  // would lose time.
  const uint64_t cycles = coprocessor_clock_convert(now - prev, kDsp1Hz, &d->remainder);
  if (d->hle_mode) {
    dsp1_hle_advance(d, cycles);
    return;
  }
  d->budget += (int64_t)cycles;
  if (d->budget <= 0) return;
  run_firmware(d);
}

// DRS shows only in 16-bit mode, and bits 2 to 6 read 0. The idle firmware-free engine has RQM and
// DRC set: 0x8400, which the host sees as 0x84.
uint16_t dsp1_status_pack(const Dsp1 *d) {
  return (uint16_t)((d->rqm << 15) | (d->usf1 << 14) | (d->usf0 << 13) | ((d->drc ? 0 : d->drs) << 12) |
                    (d->dma << 11) | (d->drc << 10) | (d->soc << 9) | (d->sic << 8) | (d->ei << 7) | (d->p1 << 1) |
                    d->p0);
}

uint8_t dsp1_read(Dsp1 *d, int port) {
  if (!d) return 0;
  d->host_reads++;
  // The host sees only the upper status byte, and reading it leaves the handshake untouched. RQM
  // is as fresh as the last dsp1_sync, which this function does not call itself.
  if (port & 1) return (uint8_t)(dsp1_status_pack(d) >> 8);
  return d->hle_mode ? dsp1_hle_read_data(d) : read_data_firmware(d);
}

void dsp1_write(Dsp1 *d, int port, uint8_t value) {
  if (!d || (port & 1)) return;
  d->host_writes++;
  if (d->hle_mode) dsp1_hle_write_data(d, value);
  else write_data_firmware(d, value);
}

// Even addresses are the low byte of a word, and the range repeats every 512 bytes: 0x0203 selects
// the high byte of word 1.
uint8_t dsp1_read_data_ram(Dsp1 *d, uint16_t address) {
  if (!d) return 0;
  const uint16_t w = d->data_ram[(address >> 1) & 0xFF];
  return (uint8_t)((address & 1) ? w >> 8 : w);
}

void dsp1_write_data_ram(Dsp1 *d, uint16_t address, uint8_t value) {
  if (!d) return;
  uint16_t &w = d->data_ram[(address >> 1) & 0xFF];
  w = (address & 1) ? (uint16_t)((w & 0x00FF) | (value << 8)) : (uint16_t)((w & 0xFF00) | value);
}

// The order of these calls is the snapshot format, 716 bytes: 512 data RAM, 32 stack, 30
// registers, 14 status, 12 flags, 12 clock and 104 for the firmware-free block. The engine choice
// and the ROM contents are not in it.
void dsp1_saveload(Dsp1 *d, SaveLoadStream *ss) {
  if (!d || !ss) return;
  saveload_u16_array(ss, d->data_ram, 256);
  saveload_u16_array(ss, d->stack, 16);
  uint16_t *regs[] = {&d->pc, &d->rp, &d->dp, &d->sp, &d->si, &d->so, &d->k,  &d->l,
                      &d->m,  &d->n,  &d->a,  &d->b,  &d->tr, &d->trb, &d->dr};
  for (uint16_t *r : regs) saveload_u16(ss, r);
  uint8_t *status[] = {&d->p0,   &d->p1,   &d->ei,  &d->sic,    &d->soc,    &d->drc,     &d->dma,
                       &d->drs,  &d->usf0, &d->usf1, &d->rqm,   &d->si_ack, &d->so_ack, &d->reserved};
  for (uint8_t *s : status) saveload_u8(ss, s);
  saveload_flags(ss, &d->fa);
  saveload_flags(ss, &d->fb);
  saveload_i64(ss, &d->budget);
  saveload_u32(ss, &d->remainder);
  dsp1_hle_saveload(&d->hle, ss);
  if (saveload_is_saving(ss)) return;
  // Indexes from a file are bounded to the sizes they index.
  d->pc &= 0x7FF;
  d->rp &= 0x3FF;
  d->dp &= 0xFF;
  d->sp &= 15;
  for (uint8_t *s : status) *s &= 1;
  d->reserved = 0;
  d->remainder %= (uint32_t)kMasterClockHz;
  // A catch-up always ends with the budget spent, so any other value is not
  // a state the chip can be in.
  if (d->budget != 0) d->budget = 0;
  if (d->hle_mode && !dsp1_hle_block_valid(&d->hle)) {
    fprintf(stderr, "[dsp1] snapshot holds an impossible firmware-free state; the engine restarts idle\n");
    dsp1_hle_enter_idle(d);
  }
}

int dsp1_firmware_loaded(const Dsp1 *d) { return d ? (int)d->firmware_loaded : 0; }
int dsp1_hle_active(const Dsp1 *d) { return d ? (int)d->hle_mode : 0; }
int dsp1_hle_failed(const Dsp1 *d) { return d && d->hle.phase == kDsp1PhaseStopped ? 1 : 0; }
// 0 is also a real command code, so ask dsp1_hle_failed first.
uint8_t dsp1_hle_failed_command(const Dsp1 *d) { return d ? d->hle.failed_command : 0; }
uint64_t dsp1_instructions_executed(const Dsp1 *d) { return d ? d->instructions : 0; }
uint64_t dsp1_host_reads(const Dsp1 *d) { return d ? d->host_reads : 0; }
uint64_t dsp1_host_writes(const Dsp1 *d) { return d ? d->host_writes : 0; }
uint64_t dsp1_command_count(const Dsp1 *d, uint8_t value) { return d ? d->command_counts[value] : 0; }

}  // extern "C"
