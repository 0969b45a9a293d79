// The register router: every guest access to the register space
// $2000-$5FFF made through the bus ends here and is sent to its owner
// (MSU-1, PPU, APU ports, WRAM port, pads, CPU-side registers, DMA, or a
// cartridge coprocessor). It also schedules CPU writes of the APU ports on
// the APU's guest time line, keeps the APU moving between frame boundaries,
// and holds the SPC upload shortcut.
#pragma once
#include <cstdint>

struct CpuState;

// Write observer: (address, byte) -> non-zero consumes the write.
typedef int (*RtlApuPortObserver)(uint16_t addr, uint8_t value);
// Read observer: (address, byte in/out) -> non-zero when it handled the byte.
typedef int (*RtlApuPortReadObserver)(uint16_t addr, uint8_t *value);

constexpr int kRtlApuObserverMax = 8;

extern "C" {

// Byte read of a register address; unmapped addresses return `open_bus`.
uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus);
// ReadRegOpenBus with the open-bus byte of g_cpu.
uint8_t ReadReg(uint16_t addr);
// Byte write of a register address; unmapped addresses drop the write.
void WriteReg(uint16_t addr, uint8_t value);
// 16-bit read; leaves the high byte as the open-bus byte of g_cpu.
uint16_t ReadRegWord(uint16_t addr);
// 16-bit write (orders the two bytes; holds the VRAM fast path).
void WriteRegWord(uint16_t addr, uint16_t value);

// A CPU write to an APU port ($2140-$217F).
void RtlApuWrite(uint16_t addr, uint8_t value);

// Observers: add returns 0 for null or a full list, 1 when added or present.
int RtlAddApuPortObserver(RtlApuPortObserver fn);
void RtlRemoveApuPortObserver(RtlApuPortObserver fn);
int RtlAddApuPortReadObserver(RtlApuPortReadObserver fn);
void RtlRemoveApuPortReadObserver(RtlApuPortReadObserver fn);
// Calls every write observer; 1 when any consumed the write.
int rtl_apu_port_observers_filter(uint16_t addr, uint8_t value);
// Passes the byte to the read observers until one handles it.
uint8_t rtl_apu_port_observers_read(uint16_t addr, uint8_t value);

// Runs the APU to the guest cycle of g_cpu's master clock. The caller holds
// RtlApuLock.
void rtl_sync_apu_to_cpu_locked(void);
// Runs the APU to the guest cycle of `master` on the running frame's
// timeline (which must be active). The caller holds RtlApuLock.
void rtl_sync_apu_to_master_locked(uint64_t master);
// Adds the APU cycles owed since the last catch-up (pacing estimate, or wall
// time when no audio consumer is alive). Nothing while the interpreter
// drives the APU.
void rtl_accumulate_apu_catchup(void);
// Syncs the APU when at least 1024 master cycles passed since the last sync.
void rtl_apu_pace_check(void);
// The guest APU cycle that g_cpu's master clock corresponds to within the
// running frame.
uint64_t rtl_apu_guest_cycle_now(void);
// The same for any master clock value.
uint64_t rtl_apu_guest_cycle_at(uint64_t master);

// Non-zero while the interpreter bridge drives the APU itself.
extern int g_interp_apu_driving;
// Pacing estimate at the last catch-up, master clock at the last sync.
extern uint64_t g_apu_last_sync_cycles;
extern uint64_t g_apu_last_sync_master;

// SPC upload shortcut: copies a sound-program upload stream (24-bit pointer
// in WRAM at the direct page) into audio RAM. 1 on success, 0 on failure.
int RtlUploadSpcImageFromDp(CpuState *state);
int RtlUploadSpcImageFromDpLive(CpuState *state);
int RtlHandleSpcUpload(CpuState *state);

// Forward to the machine's CPU-side registers.
uint8_t recomp_read_internal_reg(uint16_t addr);
void recomp_write_internal_reg(uint16_t addr, uint8_t value);

}  // extern "C"

// Most data blocks an SPC upload stream may hold before its terminator.
constexpr int kRtlSpcUploadMaxBlocks = 512;
