// Save states of the whole guest machine in three forms: snapshot files
// ("SLTR", numbered slots and the resume file), in-memory snapshots (rewind)
// and rollback blobs (run-ahead). A rollback blob adds to a memory snapshot
// the execution residue a snapshot leaves out: the CPU register file, the
// APU port queue, the pacing clocks, the interpreter bridge's record, HDMA
// and PPU residue.
//
// Every operation runs the machine's serialisers under RtlApuLock. Loads
// that fail part-way put the machine back as it was before the load (an
// in-memory backup is taken first); slot files are written to "<path>.tmp",
// flushed, forced to disk and renamed over the target.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

// Snapshot header: magic "SLTR" and the body version.
constexpr uint32_t kRtlSnapshotMagic = 0x52544C53u;  // "SLTR" little-endian
constexpr uint32_t kRtlSnapshotVersion = 10;
constexpr uint32_t kRtlSnapshotMinVersion = 6;
constexpr size_t kRtlSnapshotHeaderSize = 8;

// Execution residue ("RBRS" version 6), 18536 bytes, little-endian. The
// struct documents the layout; the residue is always encoded byte by byte
// at these offsets, never copied as a struct.
constexpr uint32_t kRtlResidueMagic = 0x53524252u;  // "RBRS" little-endian
constexpr uint32_t kRtlResidueVersion = 6;
constexpr size_t kRtlResidueSize = 18536;
constexpr size_t kRtlResidueBridgeArea = 1024;
constexpr size_t kRtlResidueApuArea = 16440;
constexpr size_t kRtlResiduePpuArea = 920;

struct ExecutionResidue {
  uint8_t magic[4];                // "RBRS"
  uint32_t version;                // 6
  uint8_t cpu[56];                 // CpuState image in field order
  uint8_t apu_sched[kRtlResidueApuArea];  // APU port schedule block
  uint64_t master_clock;           // the machine's master clock
  uint64_t apu_pace_cycles_estimate;
  uint64_t apu_last_sync_cycles;
  uint64_t apu_last_sync_master;
  uint64_t apu_frame_start_master;
  uint64_t main_cpu_cycles_estimate;
  int32_t frame_counter;
  uint8_t frame_time_valid;
  uint8_t zero0[3];
  uint8_t bridge[kRtlResidueBridgeArea];  // "SRBI" record of the bridge
  uint8_t memsel;
  uint8_t last_hdmaen;
  uint8_t interp_drives_apu;
  uint8_t zero1[5];
  uint64_t refresh_phase;
  uint64_t refresh_charged_upto;
  uint8_t hdma_pending_init;
  uint8_t zero2[7];
  uint8_t ppu[kRtlResiduePpuArea];  // PPU residue
};
static_assert(sizeof(ExecutionResidue) == kRtlResidueSize, "residue is 18536 bytes");
static_assert(offsetof(ExecutionResidue, cpu) == 8, "residue layout");
static_assert(offsetof(ExecutionResidue, apu_sched) == 64, "residue layout");
static_assert(offsetof(ExecutionResidue, master_clock) == 16504, "residue layout");
static_assert(offsetof(ExecutionResidue, apu_pace_cycles_estimate) == 16512, "residue layout");
static_assert(offsetof(ExecutionResidue, apu_last_sync_cycles) == 16520, "residue layout");
static_assert(offsetof(ExecutionResidue, apu_last_sync_master) == 16528, "residue layout");
static_assert(offsetof(ExecutionResidue, apu_frame_start_master) == 16536, "residue layout");
static_assert(offsetof(ExecutionResidue, main_cpu_cycles_estimate) == 16544, "residue layout");
static_assert(offsetof(ExecutionResidue, frame_counter) == 16552, "residue layout");
static_assert(offsetof(ExecutionResidue, frame_time_valid) == 16556, "residue layout");
static_assert(offsetof(ExecutionResidue, bridge) == 16560, "residue layout");
static_assert(offsetof(ExecutionResidue, memsel) == 17584, "residue layout");
static_assert(offsetof(ExecutionResidue, last_hdmaen) == 17585, "residue layout");
static_assert(offsetof(ExecutionResidue, interp_drives_apu) == 17586, "residue layout");
static_assert(offsetof(ExecutionResidue, refresh_phase) == 17592, "residue layout");
static_assert(offsetof(ExecutionResidue, refresh_charged_upto) == 17600, "residue layout");
static_assert(offsetof(ExecutionResidue, hdma_pending_init) == 17608, "residue layout");
static_assert(offsetof(ExecutionResidue, ppu) == 17616, "residue layout");

// Offsets of the CpuState image inside the residue's cpu area (relative to
// the residue start).
enum : size_t {
  kResCpuA = 8, kResCpuX = 10, kResCpuY = 12, kResCpuS = 14, kResCpuD = 16,
  kResCpuDB = 18, kResCpuPB = 19, kResCpuReturn = 20, kResCpuP = 21,
  kResCpuFlags = 22,  // M X E N V Z C I D, one byte each (22-30)
  kResCpuOpenBus = 31, kResCpuRamPtr = 32, kResCpuCycles = 40,
  kResCpuMaster = 48, kResCpuBusTime = 56,
};

// Largest rollback blob without the title's extra bytes.
constexpr size_t kRtlRollbackBaseBound = 1066092;
// The APU frame timeline of a rollback blob: base, target and periods of
// g_apu_frame_clock, 64-bit each. With extended frame timing the next
// frame's APU target grows from the base, so a rolled-back machine must get
// it back with the clocks or its APU runs ahead of a straight run.
constexpr size_t kRtlRollbackTimelineSize = 24;
// Bytes a rollback blob adds after the snapshot and the title's bytes: the
// 32-bit length of the title's bytes, the APU frame timeline and the
// residue.
constexpr size_t kRtlRollbackTail = 4 + kRtlRollbackTimelineSize + kRtlResidueSize;  // 18564

extern "C" {

// Snapshot files. Save: 1 on success ("<path>.tmp" written, flushed, forced
// to disk and renamed over the path). Load: 1 when loaded; a missing file
// returns 0 silently; a refused or failed load leaves the machine as it was.
bool RtlSaveSnapshot(const char *path);
bool RtlLoadSnapshot(const char *path);

// Memory snapshots. Save returns the size, 0 on failure; a null buffer
// returns the size a snapshot needs.
size_t RtlSaveSnapshotToMemory(uint8_t *buffer, size_t capacity);
bool RtlLoadSnapshotFromMemory(const uint8_t *data, size_t size);

// Rollback blobs: a memory snapshot, the title's rollback bytes, their
// 32-bit length, the APU frame timeline, the residue. Blobs live in memory
// only. A rollback load keeps the S-DSP output ring and the state
// generation as they were.
size_t RtlRollbackSnapshotBound(void);
size_t RtlRollbackSaveToMemory(uint8_t *buffer, size_t capacity);
bool RtlRollbackLoadFromMemory(const uint8_t *data, size_t size);

// Execution-state record on any stream: 32-bit length 18536, the residue,
// then the CX4 clock. Loading holds a valid residue; applying installs a
// held residue once.
void RtlSaveExecutionState(SaveLoadStream *ss);
int RtlLoadExecutionState(SaveLoadStream *ss);
void RtlApplyExecutionState(void);
// A frame driver's resume record, the last part of its snapshots: a 32-bit
// tag, `count` 32-bit words of the driver's own, then the execution-state
// record. Loading fills `words` and holds the residue; a different tag (the
// driver's `refusal` line goes to standard error) or a refused execution
// state sets the stream's error and returns 0.
void RtlSaveResumeRecord(SaveLoadStream *ss, uint32_t tag, uint32_t *words, size_t count);
int RtlLoadResumeRecord(SaveLoadStream *ss, uint32_t tag, uint32_t *words, size_t count,
                        const char *refusal);

// Bytes left to read, or -1 (null stream, saving, error, a stream of
// neither form, or a position beyond the end).
int64_t RtlStateBytesRemaining(SaveLoadStream *ss);

// The S-DSP output ring's write position (0 without a machine) and its
// rewind, both under RtlApuLock.
uint32_t RtlAudioProducerCursor(void);
void RtlAudioRewindProducer(uint32_t position);

// Saves (command 1) or loads (any other command) the numbered slot. 1 on
// success.
int RtlSaveLoad(int command, int slot);

// The residue of the live state and its installation. Callers hold
// RtlApuLock. Apply refuses (returns false) a residue whose magic or
// version is wrong.
void rtl_rb_residue_capture(uint8_t *out);
bool rtl_rb_residue_apply(const uint8_t *in);

}  // extern "C"
