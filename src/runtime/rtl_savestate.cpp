/*
 * Saves and restores the emulated machine as snapshots in files or memory, as rollback blobs, and
 * as a separate execution residue for resume records. All snapshot forms go through one pair of
 * body functions that run under the audio lock. Each snapshot or rollback load first copies the
 * running machine into a static backup, from which a failed load is undone. After a good load the
 * lock is released and the after-load steps run, including the title's hook; a rollback then puts
 * its title block, audio ring, timeline and residue on top. An execution state is only held when
 * loaded, and is installed by a later call.
 */
#include "runtime/rtl_savestate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/apu_lock.h"
#include "host/host_report.h"
#include "mods/mod_audio.h"
#include "ppu/ppu.h"
#include "runtime/audio_render.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/recomp_hw.h"
#include "runtime/register_router.h"
#include "runtime/rtl_sram.h"
#include "runtime/saveload_stream.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/cx4.h"
#include "snes/dma.h"
#include "snes/dsp.h"
#include "snes/snes.h"

// The functions that fill these areas get a pointer without a size, so compile time is where the
// fit is enforced.
static_assert(kApuPortSchedBytes <= kRtlResidueApuArea, "APU port schedule fits its residue area");
static_assert(kBridgeRewindRecordSize <= kRtlResidueBridgeArea, "bridge record fits its residue area");
static_assert(kPpuResidueSize == kRtlResiduePpuArea, "PPU residue is 920 bytes");
// The tail is a 4-byte title block length, the timeline and the residue. The rollback loader finds
// each part by counting back from the end, so a change of size moves all of them.
static_assert(kRtlRollbackTail == 18564, "rollback tail");

namespace {

// ---------------------------------------------------------------- helpers

void put16(uint8_t *p, uint16_t v) {
  // Values are stored low byte first, one byte at a time, so a blob does not depend on the host's
  // byte order and the pointer needs no alignment: 0x1234 becomes 34 12.
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t *p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
uint64_t get64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

// The residue is handled as raw bytes; the struct serves only to give field offsets, so capture
// and apply must use the same field for the same value.
#define RES_OFF(field) offsetof(ExecutionResidue, field)

// RAII holder of the audio lock.
struct ApuLockGuard {
  ApuLockGuard() { RtlApuLock(); }
  ~ApuLockGuard() { RtlApuUnlock(); }
  // A copy would unlock a second time when destroyed.
  ApuLockGuard(const ApuLockGuard &) = delete;
  ApuLockGuard &operator=(const ApuLockGuard &) = delete;
};

// Snapshot and rollback entry points test this before they start, because later steps use g_snes
// and its parts without checking them again.
bool machine_ready() { return g_snes && g_snes->apu && g_snes->ppu && g_snes->dma && g_snes->cart && g_snes->cpu; }

Dsp *machine_dsp() { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

uint32_t title_min_version() {
  const GameInfo *gi = g_rtl_game_info;
  return gi ? gi->min_snapshot_version : 0;
}

// A title can raise the lower bound to refuse its own older snapshots. With a minimum above the
// current version it would refuse every one.
bool version_accepted(uint32_t version) {
  return version >= kRtlSnapshotMinVersion && version <= kRtlSnapshotVersion && version >= title_min_version();
}

// The version is written only on success, so callers may use it only after true.
bool header_ok(const uint8_t *h, uint32_t *version_out) {
  if (get32(h) != kRtlSnapshotMagic) return false;
  uint32_t v = get32(h + 4);
  if (!version_accepted(v)) return false;
  *version_out = v;
  return true;
}

// Body and the title's extra state through a saving stream. Caller holds
// the lock.
void save_body_locked(SaveLoadStream *ss) {
  snes_saveload_set_version(kRtlSnapshotVersion);
  snes_saveload(g_snes, ss);
  const GameInfo *gi = g_rtl_game_info;
  // The title's part comes last and carries no length here. It is skipped after an error, since
  // the image is already lost.
  if (gi && gi->save_extra_state && !saveload_has_error(ss)) gi->save_extra_state(ss);
}

// Body and the title's extra state (when bytes remain) through a loading
// stream at `version`. Caller holds the lock. True without a stream error.
bool load_body_locked(SaveLoadStream *ss, uint32_t version) {
  // The version has to be set before the body is read, because snes_saveload gets it through this
  // call and not as an argument.
  snes_saveload_set_version(version);
  snes_saveload(g_snes, ss);
  const GameInfo *gi = g_rtl_game_info;
  // An image that ends after the body is still valid, so the hook runs only when bytes are left.
  // RtlStateBytesRemaining gives -1 when it cannot tell, which skips the hook as well.
  if (!saveload_has_error(ss) && gi && gi->load_extra_state && RtlStateBytesRemaining(ss) > 0)
    gi->load_extra_state(ss, (int)version);
  // Set back on success and failure alike, so the number of an older image does not outlast its
  // load.
  snes_saveload_set_version(kRtlSnapshotVersion);
  return !saveload_has_error(ss);
}

// ------------------------------------------------------- load backup
//
// Before any load the machine (body and the title's extra state) is saved
// into this buffer; a load that fails part-way is undone from it. The
// buffer only grows, so steady run-ahead use allocates nothing.

// Held residue of the execution-state interface.
uint8_t s_held_residue[kRtlResidueSize];
// Set when RtlLoadExecutionState accepts a residue; cleared when it is applied or when a backup is
// restored.
bool s_held_valid = false;

uint8_t *s_backup = nullptr;
size_t s_backup_cap = 0;
size_t s_backup_size = 0;
uint64_t s_backup_master_clock = 0;
// The execution residue at backup time: the title's hooks of a failed load
// (load_extra_state, after_load) may already have changed the CPU state or
// the clocks.
uint8_t s_backup_residue[kRtlResidueSize];

// Runs the save twice: first without a buffer, only to count, then into a buffer known to be large
// enough. Both passes happen under the caller's lock, so the machine cannot change size between
// them through anything that respects it.
bool take_backup_locked() {
  SaveLoadMemStream count;
  saveload_mem_init(&count, nullptr, 0, true);
  save_body_locked(&count.base);
  if (count.error) return false;
  size_t need = (size_t)count.position;
  if (need > s_backup_cap) {
    // If realloc fails, s_backup and its capacity still describe the old block, so a later attempt
    // can use it.
    uint8_t *p = static_cast<uint8_t *>(realloc(s_backup, need));
    if (!p) {
      fprintf(stderr, "[saves] not enough memory to back up the machine before a load\n");
      return false;
    }
    s_backup = p;
    s_backup_cap = need;
  }
  SaveLoadMemStream ms;
  saveload_mem_init(&ms, s_backup, need, true);
  save_body_locked(&ms.base);
  if (ms.error) return false;
  s_backup_size = (size_t)ms.position;
  s_backup_master_clock = g_snes->master_clock;
  // Taken at the same moment as the body, so both describe one machine state.
  rtl_rb_residue_capture(s_backup_residue);
  return true;
}

void restore_backup_locked() {
  SaveLoadMemStream ms;
  // The recorded size is used instead of the capacity. After a smaller backup the rest of the
  // buffer holds old bytes, which the title's hook would otherwise see as remaining data.
  saveload_mem_init(&ms, s_backup, s_backup_size, false);
  if (!load_body_locked(&ms.base, kRtlSnapshotVersion))
    fprintf(stderr, "[saves] the machine could not be restored after a failed load\n");
  g_snes->master_clock = s_backup_master_clock;
  // The residue goes in after the body so that its CPU registers and clocks win over whatever the
  // load and the hooks left.
  rtl_rb_residue_apply(s_backup_residue);
  // A residue picked up from the failed image or the backup must not be
  // installed later.
  s_held_valid = false;
}

// Step 5 of a successful load, outside the lock.
void after_successful_load(uint32_t version) {
  // Brings the machine's clock in line with the CPU's before the title's hook runs.
  g_snes->master_clock = g_cpu.master_clock;
  snes_mod_audio_stop_all();
  PpuResetWidescreenOamHistory(g_snes->ppu);
  const GameInfo *gi = g_rtl_game_info;
  if (gi && gi->after_load) gi->after_load((int)version);
  // Bumped after the hook, when the new state is complete. A rollback load sets the old number
  // back.
  rtl_state_generation_bump();
}

// A loaded state restarts the output stream (priming, fresh fill estimate,
// fade-out from the held frame); fast-forward and recovery state belong to
// the host's pacing and stay as they are.
void reset_audio_renderer_locked() {
  rtl_audio_render_restart_stream();
}

// Loads a snapshot image whose header was checked. Takes the lock, backs
// the machine up, and undoes a failed load. Does not run the after-load
// steps.
bool load_image_with_backup(SaveLoadStream *ss, uint32_t version) {
  ApuLockGuard lock;
  // Without a backup there is no way back, so the load is refused while the machine is still
  // untouched.
  if (!take_backup_locked()) return false;
  if (!load_body_locked(ss, version)) {
    restore_backup_locked();
    return false;
  }
  reset_audio_renderer_locked();
  return true;
}

// Output ring copy of a rollback load.
uint8_t s_ring_copy[kDspRingBlockBytes];

// Puts the output ring back as the rollback found it, except for what the
// audio thread consumed meanwhile: the lock is released around the title's
// after-load hooks, and frames already played must not be played again.
void restore_ring_keeping_consumer_locked(Dsp *dsp) {
  if (!dsp) return;
  // Must be read before the restore, which overwrites the ring's positions.
  const uint32_t read_now = dsp->ringRead;
  dsp_output_ring_restore(dsp, s_ring_copy);
  // The signed differences work across 32-bit wrap: from 0xFFFFFFF0 to 0x10 is 32 forward. With a
  // saved read position of 1000 and write position of 1500, a present position of 1200 is kept,
  // while 1600 lies beyond the restored data and the saved 1000 stands.
  if ((int32_t)(read_now - dsp->ringRead) > 0 && (int32_t)(dsp->ringWrite - read_now) >= 0)
    dsp->ringRead = read_now;
}

bool residue_header_ok(const uint8_t *in) {
  return get32(in) == kRtlResidueMagic && get32(in + 4) == kRtlResidueVersion;
}

void timeline_capture(uint8_t *out) {
  // Three 64-bit values at offsets 0, 8 and 16; timeline_apply reads them in the same order.
  put64(out, g_apu_frame_clock.base);
  put64(out + 8, g_apu_frame_clock.target);
  put64(out + 16, g_apu_frame_clock.periods);
}

void timeline_apply(const uint8_t *in) {
  g_apu_frame_clock.base = get64(in);
  g_apu_frame_clock.target = get64(in + 8);
  g_apu_frame_clock.periods = get64(in + 16);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- residue

void rtl_rb_residue_capture(uint8_t *out) {
  // Clearing first gives gaps and absent chips a fixed content, so no leftover bytes of the buffer
  // enter a blob.
  memset(out, 0, kRtlResidueSize);
  put32(out, kRtlResidueMagic);
  put32(out + 4, kRtlResidueVersion);
  const CpuState &c = g_cpu;
  put16(out + kResCpuA, c.A);
  put16(out + kResCpuX, c.X);
  put16(out + kResCpuY, c.Y);
  put16(out + kResCpuS, c.S);
  put16(out + kResCpuD, c.D);
  out[kResCpuDB] = c.DB;
  out[kResCpuPB] = c.PB;
  out[kResCpuReturn] = c.host_return_valid;
  out[kResCpuP] = c.P;
  // The flags are stored one by one beside P because the CPU state keeps both. This order must
  // match the pointer table in rtl_rb_residue_apply.
  const uint8_t flags[9] = {c.m, c.x, c.e, c.n, c.v, c.z, c.c, c.i, c.d};
  memcpy(out + kResCpuFlags, flags, 9);
  out[kResCpuOpenBus] = c.open_bus;
  // The WRAM pointer slot (32-39) stays zero: a host address means nothing
  // in a blob and is never restored.
  put64(out + kResCpuCycles, c.cycles);
  put64(out + kResCpuMaster, c.master_clock);
  put64(out + kResCpuBusTime, c.bus_time);

  if (g_snes && g_snes->apu) apu_port_sched_save(g_snes->apu, out + RES_OFF(apu_sched));
  put64(out + RES_OFF(master_clock), g_snes ? g_snes->master_clock : 0);
  put64(out + RES_OFF(apu_pace_cycles_estimate), g_apu_pace_cycles_estimate);
  put64(out + RES_OFF(apu_last_sync_cycles), g_apu_last_sync_cycles);
  put64(out + RES_OFF(apu_last_sync_master), g_apu_last_sync_master);
  put64(out + RES_OFF(apu_frame_start_master), g_apu_frame_start_master);
  put64(out + RES_OFF(main_cpu_cycles_estimate), g_main_cpu_cycles_estimate);
  put32(out + RES_OFF(frame_counter), (uint32_t)snes_frame_counter);
  out[RES_OFF(frame_time_valid)] = g_apu_frame_time_valid ? 1 : 0;
  interp_bridge_rb_state_save(out + RES_OFF(bridge));
  out[RES_OFF(memsel)] = g_memsel;
  out[RES_OFF(last_hdmaen)] = g_vornak_last_hdmaen;
  out[RES_OFF(interp_drives_apu)] = g_interp_apu_driving ? 1 : 0;
  uint64_t phase = 0, upto = 0;
  snes_refresh_state_get(&phase, &upto);
  put64(out + RES_OFF(refresh_phase), phase);
  put64(out + RES_OFF(refresh_charged_upto), upto);
  if (g_snes && g_snes->dma) out[RES_OFF(hdma_pending_init)] = dma_hdma_pending_init_get(g_snes->dma);
  if (g_snes && g_snes->ppu) ppu_rb_residue_get(g_snes->ppu, out + RES_OFF(ppu));
}

bool rtl_rb_residue_apply(const uint8_t *in) {
  // A null pointer or wrong header is refused before the first field changes, so false means
  // nothing was applied.
  if (!in || !residue_header_ok(in)) return false;
  CpuState &c = g_cpu;
  c.A = get16(in + kResCpuA);
  c.X = get16(in + kResCpuX);
  c.Y = get16(in + kResCpuY);
  c.S = get16(in + kResCpuS);
  c.D = get16(in + kResCpuD);
  c.DB = in[kResCpuDB];
  c.PB = in[kResCpuPB];
  c.host_return_valid = in[kResCpuReturn];
  c.P = in[kResCpuP];
  uint8_t *flags[9] = {&c.m, &c.x, &c.e, &c.n, &c.v, &c.z, &c.c, &c.i, &c.d};
  // Any non-zero byte becomes 1, so the flags stay 0 or 1 whatever the blob holds.
  for (int i = 0; i < 9; i++) *flags[i] = in[kResCpuFlags + i] ? 1 : 0;
  c.open_bus = in[kResCpuOpenBus];
  c.cycles = get64(in + kResCpuCycles);
  c.master_clock = get64(in + kResCpuMaster);
  c.bus_time = get64(in + kResCpuBusTime);

  if (g_snes && g_snes->apu) apu_port_sched_restore(g_snes->apu, in + RES_OFF(apu_sched));
  // The machine clock is stored apart from the CPU's and may differ from it, so it is not derived
  // from c.master_clock here.
  if (g_snes) g_snes->master_clock = get64(in + RES_OFF(master_clock));
  g_apu_pace_cycles_estimate = get64(in + RES_OFF(apu_pace_cycles_estimate));
  g_apu_last_sync_cycles = get64(in + RES_OFF(apu_last_sync_cycles));
  g_apu_last_sync_master = get64(in + RES_OFF(apu_last_sync_master));
  // Frame start and its valid flag go through one call instead of being assigned directly like
  // their neighbours.
  rtl_apu_restore_pacing(get64(in + RES_OFF(apu_frame_start_master)), in[RES_OFF(frame_time_valid)] != 0);
  g_main_cpu_cycles_estimate = get64(in + RES_OFF(main_cpu_cycles_estimate));
  // Capture stored the counter as 32 unsigned bits; the cast brings a negative value back
  // unchanged.
  snes_frame_counter = (int32_t)get32(in + RES_OFF(frame_counter));
  g_memsel = in[RES_OFF(memsel)] & 1;
  g_vornak_last_hdmaen = in[RES_OFF(last_hdmaen)];
  g_interp_apu_driving = in[RES_OFF(interp_drives_apu)] ? 1 : 0;
  snes_refresh_state_set(get64(in + RES_OFF(refresh_phase)), get64(in + RES_OFF(refresh_charged_upto)));
  interp_bridge_rb_state_load(in + RES_OFF(bridge));
  if (g_snes && g_snes->dma) dma_hdma_pending_init_set(g_snes->dma, in[RES_OFF(hdma_pending_init)]);
  if (g_snes && g_snes->ppu) ppu_rb_residue_set(g_snes->ppu, in + RES_OFF(ppu));
  return true;
}

// ---------------------------------------------------------------- streams

int64_t RtlStateBytesRemaining(SaveLoadStream *ss) {
  // -1 means the amount is unknown: a saving or failed stream, or a kind that is neither memory
  // nor file. Callers should test for more than 0, as load_body_locked does.
  if (!ss || saveload_is_saving(ss) || saveload_has_error(ss)) return -1;
  if (saveload_is_mem(ss)) {
    auto *m = reinterpret_cast<SaveLoadMemStream *>(ss);
    // A position past the capacity would make the subtraction below wrap to a huge count.
    if (!m->buffer || m->position > m->capacity) return -1;
    return (int64_t)(m->capacity - m->position);
  }
  if (saveload_is_file(ss)) {
    auto *f = reinterpret_cast<SaveLoadFileStream *>(ss);
    if (!f->file) return -1;
    long pos = ftell(f->file);
    struct stat st;
    // The size comes from the open descriptor, so the file position is not moved: at 900 in a file
    // of 1000 bytes the result is 100.
    if (pos < 0 || fstat(fileno(f->file), &st) != 0) return -1;
    if ((int64_t)pos > (int64_t)st.st_size) return -1;
    return (int64_t)st.st_size - pos;
  }
  return -1;
}

// ---------------------------------------------------------------- snapshots

bool RtlSaveSnapshot(const char *path) {
  if (!path || !*path) return false;
  char temp[PATH_MAX];
  // The snapshot is written beside its target and renamed at the end, so an existing save stays
  // whole if anything fails. A name cut short by the buffer could be another file, so it is
  // refused.
  int n = snprintf(temp, sizeof temp, "%s.tmp", path);
  if (n < 0 || (size_t)n >= sizeof temp) {
    printf("Failed fopen for save: %s\n", path);
    return false;
  }
  if (!machine_ready()) {
    printf("Save write error: %s\n", path);
    return false;
  }
  FILE *f = fopen(temp, "wb");
  if (!f) {
    printf("Failed fopen for save: %s\n", path);
    return false;
  }
  SaveLoadFileStream fs;
  saveload_file_init(&fs, f, true);
  uint8_t header[kRtlSnapshotHeaderSize];
  put32(header, kRtlSnapshotMagic);
  put32(header + 4, kRtlSnapshotVersion);
  saveload_bytes(&fs.base, header, sizeof header);
  // The lock covers just the body. The flush and sync below can be slow and would otherwise hold
  // up the audio side.
  if (!fs.error) {
    ApuLockGuard lock;
    save_body_locked(&fs.base);
  }
  bool ok = !fs.error;
  // The data must leave the stdio buffer and reach storage before the rename, or a crash could
  // leave the final name on an incomplete file.
  ok = ok && fflush(f) == 0;
  ok = ok && fsync(fileno(f)) == 0;
  // Closed even after an earlier error, and its own failure counts, since closing can still report
  // a write that did not go through.
  if (fclose(f) != 0) ok = false;
  if (ok && rename(temp, path) != 0) ok = false;
  if (!ok) {
    printf("Save write error: %s\n", path);
    unlink(temp);
    return false;
  }
  return true;
}

bool RtlLoadSnapshot(const char *path) {
  if (!path) return false;
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  uint8_t header[kRtlSnapshotHeaderSize];
  uint32_t version = 0;
  // Magic and version are checked before the machine is looked at, so a foreign file changes
  // nothing.
  if (fread(header, 1, sizeof header, f) != sizeof header || !header_ok(header, &version)) {
    printf("Save file %s: bad magic/version (legacy StateRecorder format no longer supported)\n", path);
    fclose(f);
    return false;
  }
  if (!machine_ready()) {
    fclose(f);
    return false;
  }
  SaveLoadFileStream fs;
  saveload_file_init(&fs, f, false);
  bool ok = load_image_with_backup(&fs.base, version);
  fclose(f);
  if (!ok) {
    printf("Save read error: %s\n", path);
    return false;
  }
  // Runs once the lock taken inside load_image_with_backup has been released.
  after_successful_load(version);
  return true;
}

size_t RtlSaveSnapshotToMemory(uint8_t *buffer, size_t capacity) {
  if (!machine_ready()) return 0;
  SaveLoadMemStream ms;
  saveload_mem_init(&ms, buffer, capacity, true);
  // A null buffer only counts: the result is then the size needed, header included.
  if (buffer) {
    if (capacity < kRtlSnapshotHeaderSize) return 0;
    put32(buffer, kRtlSnapshotMagic);
    put32(buffer + 4, kRtlSnapshotVersion);
  }
  // The header was stored directly and not through the stream, so the position is moved past it by
  // hand. Positions thus count from the start of the image, and the final one is the total size.
  ms.position = kRtlSnapshotHeaderSize;
  {
    ApuLockGuard lock;
    save_body_locked(&ms.base);
  }
  return ms.error ? 0 : (size_t)ms.position;
}

bool RtlLoadSnapshotFromMemory(const uint8_t *data, size_t size) {
  uint32_t version = 0;
  if (!data || size < kRtlSnapshotHeaderSize || !header_ok(data, &version) || !machine_ready()) return false;
  SaveLoadMemStream ms;
  saveload_mem_init(&ms, const_cast<uint8_t *>(data), size, false);
  // The capacity is the size of the whole image, so the position starts after the header to match.
  ms.position = kRtlSnapshotHeaderSize;
  if (!load_image_with_backup(&ms.base, version)) return false;
  after_successful_load(version);
  return true;
}

// ---------------------------------------------------------------- rollback

size_t RtlRollbackSnapshotBound(void) {
  const GameInfo *gi = g_rtl_game_info;
  size_t extra = gi && gi->rollback_extra_bound ? gi->rollback_extra_bound() : 0;
  return kRtlRollbackBaseBound + extra;
}

size_t RtlRollbackSaveToMemory(uint8_t *buffer, size_t capacity) {
  if (!buffer || !machine_ready()) return 0;
  size_t n = RtlSaveSnapshotToMemory(buffer, capacity);
  // The capacity is compared with the tail first, so the subtraction in the last test cannot wrap.
  if (n == 0 || capacity < kRtlRollbackTail || capacity - kRtlRollbackTail < n) return 0;
  size_t e = 0;
  const GameInfo *gi = g_rtl_game_info;
  if (gi && gi->rollback_save) {
    // The hook is told only the space that still leaves room for the tail. It must return at least
    // 1, as 0 counts as failure, and the length has to fit the 32-bit field that follows.
    e = gi->rollback_save(buffer + n, capacity - n - kRtlRollbackTail);
    if (e == 0 || e > capacity - n - kRtlRollbackTail || e > UINT32_MAX) return 0;
  }
  put32(buffer + n + e, (uint32_t)e);
  {
    ApuLockGuard lock;
    timeline_capture(buffer + n + e + 4);
    rtl_rb_residue_capture(buffer + n + e + 4 + kRtlRollbackTimelineSize);
  }
  // The snapshot length is not stored, since the loader can derive it. With 200000 snapshot bytes
  // and a title block of 100 the blob has 218664 bytes, and 218664 - 18564 - 100 gives 200000
  // again.
  return n + e + kRtlRollbackTail;
}

bool RtlRollbackLoadFromMemory(const uint8_t *data, size_t size) {
  if (!data || !machine_ready() || size <= kRtlRollbackTail) return false;
  const uint8_t *residue = data + size - kRtlResidueSize;
  // Everything up to the title hook check is tested before the lock is taken, so a malformed blob
  // is refused without a backup or a restore.
  if (!residue_header_ok(residue)) return false;
  const uint32_t e = get32(data + size - kRtlRollbackTail);
  // Keeps the snapshot size below from wrapping when the stored length is larger than the blob.
  if (e > size - kRtlRollbackTail) return false;
  const size_t snap_size = size - kRtlRollbackTail - e;
  uint32_t version = 0;
  if (snap_size < kRtlSnapshotHeaderSize || !header_ok(data, &version)) return false;
  const GameInfo *gi = g_rtl_game_info;
  // A title block that nobody can read would leave the title's state out of step with the machine,
  // so the whole blob is refused.
  if (e > 0 && !(gi && gi->rollback_load)) return false;

  // The after-load steps bump the generation. It is put back later, so a rollback does not show up
  // as a newly loaded state.
  const uint64_t generation = RtlStateGeneration();
  Dsp *dsp = machine_dsp();
  RtlApuLock();
  dsp_output_ring_save(dsp, s_ring_copy);
  const bool backed_up = take_backup_locked();
  bool ok = backed_up;
  bool after_load_ran = false;
  if (ok) {
    SaveLoadMemStream ms;
    // The stream ends at the snapshot, not at the blob. Otherwise the title's extra-state hook
    // would take the title block and tail for its own remaining bytes.
    saveload_mem_init(&ms, const_cast<uint8_t *>(data), snap_size, false);
    ms.position = kRtlSnapshotHeaderSize;
    // The output stream goes on: the ring keeps what was produced, and a
    // restart here (silence while priming, a new fill estimate) on every
    // run-ahead frame would replace half the sound with silence.
    ok = load_body_locked(&ms.base, version);
  }
  // Released so that the title's hooks run without it, as after an ordinary load.
  RtlApuUnlock();
  if (ok) {
    after_successful_load(version);
    after_load_ran = true;
  }
  rtl_state_generation_set(generation);
  // Comes after the after-load hook, so what the title block restores is not overwritten by it.
  if (ok && e > 0) ok = gi->rollback_load(data + snap_size, e);

  ApuLockGuard lock;
  if (ok) {
    restore_ring_keeping_consumer_locked(dsp);
    // The timeline lies directly before the residue. Both go in after all hooks, because those may
    // have moved the CPU state or the clocks that must match the blob exactly.
    timeline_apply(residue - kRtlRollbackTimelineSize);
    rtl_rb_residue_apply(residue);
    return true;
  }
  // Undo whatever part of the load happened (nothing was touched when the
  // backup could not be taken).
  if (backed_up) restore_backup_locked();
  restore_ring_keeping_consumer_locked(dsp);
  // The hook has already run on the state that is now refused, so it runs again for the restored
  // one. The current version is passed because the backup was written with it.
  if (after_load_ran) {
    PpuResetWidescreenOamHistory(g_snes->ppu);
    if (gi && gi->after_load) gi->after_load((int)kRtlSnapshotVersion);
  }
  return false;
}

// ---------------------------------------------------------------- execution state

void RtlSaveExecutionState(SaveLoadStream *ss) {
  if (!ss) return;
  uint32_t len = (uint32_t)kRtlResidueSize;
  saveload_u32(ss, &len);
  // Static, so the block does not use stack space, but two calls must not overlap.
  static uint8_t residue[kRtlResidueSize];
  {
    ApuLockGuard lock;
    rtl_rb_residue_capture(residue);
  }
  saveload_bytes(ss, residue, sizeof residue);
  // Present in the stream only when the cartridge has this chip. Saving and loading must therefore
  // happen with the same cartridge, or the following fields shift.
  if (g_snes && g_snes->cart && g_snes->cart->cx4) cx4_saveload_clock(g_snes->cart->cx4, ss);
}

int RtlLoadExecutionState(SaveLoadStream *ss) {
  if (!ss || saveload_is_saving(ss)) return 0;
  uint32_t len = 0;
  saveload_u32(ss, &len);
  if (saveload_has_error(ss)) return 0;
  if (len != kRtlResidueSize) {
    fprintf(stderr, "[saves] execution state of %u bytes refused (expected %zu)\n", len, kRtlResidueSize);
    // With another length the start of the next field is unknown, so the stream is marked failed
    // to stop further reads.
    saveload_set_error(ss);
    return 0;
  }
  static uint8_t residue[kRtlResidueSize];
  saveload_bytes(ss, residue, sizeof residue);
  if (saveload_has_error(ss)) return 0;
  bool valid = residue_header_ok(residue);
  // The residue is only kept here; the machine takes it over in RtlApplyExecutionState, so the
  // caller can finish other loading first. A bad header leaves an earlier held residue in place.
  if (valid) {
    memcpy(s_held_residue, residue, sizeof residue);
    s_held_valid = true;
  }
  // Read even when the residue header was bad, so the stream still ends up at the next record.
  if (g_snes && g_snes->cart && g_snes->cart->cx4) cx4_saveload_clock(g_snes->cart->cx4, ss);
  return valid && !saveload_has_error(ss) ? 1 : 0;
}

void RtlApplyExecutionState(void) {
  if (!s_held_valid) return;
  // Cleared before applying, so each held residue is installed at most once and a second call does
  // nothing.
  s_held_valid = false;
  ApuLockGuard lock;
  rtl_rb_residue_apply(s_held_residue);
}

void RtlSaveResumeRecord(SaveLoadStream *ss, uint32_t tag, uint32_t *words, size_t count) {
  saveload_u32(ss, &tag);
  // The number of words is not written to the stream, so the loader must ask for the same count.
  for (size_t k = 0; k < count; k++) saveload_u32(ss, &words[k]);
  RtlSaveExecutionState(ss);
}

int RtlLoadResumeRecord(SaveLoadStream *ss, uint32_t tag, uint32_t *words, size_t count,
                        const char *refusal) {
  uint32_t found = 0;
  saveload_u32(ss, &found);
  if (saveload_has_error(ss)) return 0;
  // The tag tells one kind of record from another. A mismatch prints the caller's text and fails
  // the stream before any word is touched.
  if (found != tag) {
    fputs(refusal, stderr);
    saveload_set_error(ss);
    return 0;
  }
  for (size_t k = 0; k < count; k++) saveload_u32(ss, &words[k]);
  if (!RtlLoadExecutionState(ss) || saveload_has_error(ss)) {
    // A bad residue header gives 0 without marking the stream, so the error is set here. The words
    // may already be overwritten by then and count only when 1 is returned.
    saveload_set_error(ss);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- audio cursor

uint32_t RtlAudioProducerCursor(void) {
  ApuLockGuard lock;
  Dsp *dsp = machine_dsp();
  // 0 is also the answer when there is no DSP, so it does not prove that the ring is at its start.
  return dsp ? dsp_output_ring_write(dsp) : 0;
}

void RtlAudioRewindProducer(uint32_t position) {
  ApuLockGuard lock;
  // Moves the write position the previous function reports, so a position taken there can be
  // returned to here. Without a DSP nothing happens.
  if (Dsp *dsp = machine_dsp()) dsp_output_ring_set_write(dsp, position);
}

// ---------------------------------------------------------------- slots

int RtlSaveLoad(int command, int slot) {
  RtlEnsureSaveDir();
  char path[kRtlSavePathMax + 1];
  int n = RtlSaveSlotPath(slot, path, sizeof path);
  // A length at or above the buffer size means the path was cut, and a cut path could name a
  // different file.
  if (n < 0 || (size_t)n >= sizeof path) {
    fprintf(stderr, "[saves] slot %d path is longer than %zu characters; refused\n", slot, kRtlSavePathMax);
    return 0;
  }
  // Command 1 saves; any other value loads.
  const bool save = command == 1;
  printf("*** %s slot %d: %s\n", save ? "Saving" : "Loading", slot, path);
  host_report_breadcrumb("savestate %s: %s", save ? "save" : "load", path);
  return save ? (RtlSaveSnapshot(path) ? 1 : 0) : (RtlLoadSnapshot(path) ? 1 : 0);
}

}  // extern "C"
