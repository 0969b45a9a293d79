// The DSP-1 math coprocessor of DSP-1 cartridges (LoROM and HiROM boards).
// One host port (data register DR and status register SR) in front of two
// engines: a uPD77C25 interpreter running a user-supplied firmware image,
// or, when no image is found, a direct implementation of the command set.
// The chip runs at 7,600,000 Hz and catches up lazily to the master clock.
#pragma once
#include <cstdint>

struct SaveLoadStream;

// Flags of one accumulator, in this order.
struct Dsp1Flags {
  uint8_t ov0, ov1, z, c, s0, s1;
};

// Projection state written by command 0x02 and read by 0x06 and 0x0A: the
// first 38 bytes of the firmware-free block.
struct Dsp1Projection {
  int16_t s[18];
  uint8_t valid;
  uint8_t reserved;
};

// Firmware-free engine state (104 bytes in the snapshot).
enum : uint8_t { kDsp1PhaseIdle = 0, kDsp1PhaseInput = 1, kDsp1PhaseOutput = 2, kDsp1PhaseStopped = 3 };

struct Dsp1Hle {
  Dsp1Projection proj;
  int16_t in[7];
  int16_t out[4];
  uint8_t phase;
  uint8_t command;
  uint8_t in_count;
  uint8_t out_count;
  uint8_t in_index;       // input bytes received so far
  uint8_t out_index;      // output bytes delivered so far
  uint8_t stop_repeat;    // set by a data-port write during the output phase
  uint8_t failed_command;
  uint32_t busy;          // DSP cycles until RQM rises
  int16_t saved02[7];     // inputs of the last command 0x02
  uint64_t access_clock;  // master clock of the last data-port access
  uint8_t access_seen;
};

// One data-port access of the firmware-free mode, kept for the stop report.
struct Dsp1HostTrace {
  uint64_t master;
  uint8_t data, write, status, phase, command, in_index, out_index;
};

struct Dsp1 {
  uint32_t program_rom[2048];  // 24-bit words
  uint16_t data_rom[1024];
  uint16_t data_ram[256];
  uint16_t stack[16];
  uint16_t pc, rp, dp, sp, si, so, k, l, m, n, a, b, tr, trb, dr;
  uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm, si_ack, so_ack, reserved;
  Dsp1Flags fa, fb;
  uint32_t firmware_loaded;
  uint32_t hle_mode;
  uint32_t missing_reports;
  uint32_t in_sync;
  uint64_t last_clock;
  uint32_t remainder;
  int64_t budget;
  uint64_t instructions;
  uint64_t host_reads;
  uint64_t host_writes;
  uint64_t command_counts[256];
  // Timing trace (diagnostic).
  uint64_t trace_mark;
  uint8_t trace_command;
  uint16_t trace_stage;
  uint16_t trace_words[7];
  uint8_t trace_word_count;
  Dsp1HostTrace host_trace[32];
  uint64_t host_trace_count;
  Dsp1Hle hle;
};

// Size of the snapshot block.
constexpr uint32_t kDsp1SaveloadBytes = 716;
constexpr uint32_t kDsp1FirmwareBytes = 8192;

extern "C" {

Dsp1 *dsp1_create(void);
void dsp1_destroy(Dsp1 *dsp1);
// Searches for and loads a firmware image; 1 when one was loaded, 0 when the
// firmware-free mode was switched on instead.
int dsp1_load_firmware(Dsp1 *dsp1, const char *rom_path);
// Loads one image file; 1 on success (the search's single step).
int dsp1_load_firmware_file(Dsp1 *dsp1, const char *path);
void dsp1_reset(Dsp1 *dsp1);
void dsp1_sync(Dsp1 *dsp1, uint64_t master_clock);
// Port 0 is the data register, port 1 the status register.
uint8_t dsp1_read(Dsp1 *dsp1, int port);
void dsp1_write(Dsp1 *dsp1, int port, uint8_t value);
uint8_t dsp1_read_data_ram(Dsp1 *dsp1, uint16_t address);
void dsp1_write_data_ram(Dsp1 *dsp1, uint16_t address, uint8_t value);
void dsp1_saveload(Dsp1 *dsp1, SaveLoadStream *ss);

int dsp1_firmware_loaded(const Dsp1 *dsp1);
int dsp1_hle_active(const Dsp1 *dsp1);
int dsp1_hle_failed(const Dsp1 *dsp1);
uint8_t dsp1_hle_failed_command(const Dsp1 *dsp1);
uint64_t dsp1_instructions_executed(const Dsp1 *dsp1);
uint64_t dsp1_host_reads(const Dsp1 *dsp1);
uint64_t dsp1_host_writes(const Dsp1 *dsp1);
uint64_t dsp1_command_count(const Dsp1 *dsp1, uint8_t value);

// The 16-bit status register built from the status bytes.
uint16_t dsp1_status_pack(const Dsp1 *dsp1);

// Firmware-free command set.
bool dsp1_hle_command_shape(uint8_t command, uint8_t *inputs, uint8_t *outputs);
bool dsp1_hle_execute_state(Dsp1Projection *state, uint8_t command, const int16_t *inputs, uint8_t input_count,
                            int16_t *outputs, uint8_t capacity, uint8_t *output_count);
bool dsp1_hle_execute(uint8_t command, const int16_t *inputs, uint8_t input_count, int16_t *outputs,
                      uint8_t capacity, uint8_t *output_count);
void dsp1_hle_state_reset(Dsp1Projection *state);
void dsp1_inverse(int16_t c, int16_t e, int16_t *mantissa, int16_t *exponent);
int16_t dsp1_sin(int16_t angle);
int16_t dsp1_cos(int16_t angle);
void dsp1_hle_run_command(Dsp1 *dsp1);
void dsp1_hle_fail(Dsp1 *dsp1, uint8_t command);

}  // extern "C"

// Firmware-free side of the host port and catch-up (dsp1_hle.cpp).
uint8_t dsp1_hle_read_data(Dsp1 *dsp1);
void dsp1_hle_write_data(Dsp1 *dsp1, uint8_t value);
void dsp1_hle_advance(Dsp1 *dsp1, uint64_t dsp_cycles);
// Puts the firmware-free engine back to idle, ready for a command byte.
void dsp1_hle_enter_idle(Dsp1 *dsp1);
// Checks a loaded block; false when it cannot be a state the engine reaches.
bool dsp1_hle_block_valid(const Dsp1Hle *hle);
void dsp1_hle_saveload(Dsp1Hle *hle, SaveLoadStream *ss);
