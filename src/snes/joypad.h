// Controller ports: up to eight 12-bit pad words, an optional multitap on
// either port, the serial protocol of $4016/$4017, the I/O lines of $4201
// and the automatic read that fills $4218-$421F.
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;
struct SaveLoadStream;

// Button word bits 0-11: B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R.
struct JoypadState {
  uint16_t pads[8];
  uint8_t connected[8];
  uint8_t multitap[2];      // multitap on port 1, port 2
  uint8_t iobit[2];         // I/O line of port 1 ($4201 bit 6), port 2 (bit 7)
  uint16_t latched[8];
  uint8_t serial_count[4];  // index = port * 2 + group
  uint16_t auto_words[4];   // $4218/9, $421A/B, $421C/D, $421E/F
  uint8_t auto_valid;
  uint8_t spare;
};
static_assert(sizeof(JoypadState) == 58, "controller block is 58 bytes");

constexpr size_t kJoypadStateSize = 58;

extern "C" {

extern JoypadState g_jp;

void joypad_reset_state(void);
int joypad_player_count(void);
void joypad_set_pad(int slot, uint16_t word);
uint16_t joypad_get_pad(int slot);
void joypad_set_connected(int slot, bool flag);
bool joypad_get_connected(int slot);
void joypad_set_multitap(int port, bool on);
bool joypad_get_multitap(int port);
void joypad_write_iobit(Snes *snes, uint8_t val);
uint8_t joypad_read_iobit(void);
void joypad_write_strobe(Snes *snes, uint8_t val);
uint8_t joypad_read_port(Snes *snes, int port);
uint8_t joypad_read_serial(Snes *snes, int port);
void joypad_auto_read(Snes *snes);
uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t adr);
uint16_t joypad_auto_read_word(uint16_t word);
uint8_t joypad_auto_read_reg(uint16_t word, uint16_t adr);
void joypad_saveload(SaveLoadStream *ss);
// The controller block as one byte image (58 bytes, snapshot layout).
uint8_t *joypad_state_blob(size_t *size_out);

}  // extern "C"
