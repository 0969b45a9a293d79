// Controller ports: serial protocol of $4016/$4017, multitap, the I/O lines
// of $4201 and the automatic read of $4218-$421F.
#include "snes/joypad.h"

#include <cstring>

#include "runtime/saveload_stream.h"
#include "snes/snes.h"

JoypadState g_jp;

namespace {

// Which pad slots a port's data lines carry at this moment; with a multitap this changes with the
// port's I/O line.
struct PortSlots {
  int a;      // slot on data line 0
  int b;      // slot on data line 1, -1 when none
  int group;  // serial counter group
};

// Port 2 starts at slot 1, or at slot 4 when port 1 has a multitap and so owns slots 0 to 3. With
// multitaps on both, port 2 gives slots 4 and 5 while its I/O line is high, 6 and 7 while it is
// low.
PortSlots port_slots(int port) {
  const bool mt = g_jp.multitap[port] != 0;
  const int base = port == 0 ? 0 : (g_jp.multitap[0] ? 4 : 1);
  if (!mt) return {base, -1, 0};
  if (g_jp.iobit[port]) return {base, base + 1, 0};
  return {base + 2, base + 3, 1};
}

bool any_multitap() { return g_jp.multitap[0] || g_jp.multitap[1]; }

void latch(Snes *snes) {
  // Without a multitap the Snes pad words are the source and overwrite slots 0 and 1; with one,
  // the slots keep what joypad_set_pad stored.
  if (!any_multitap()) {
    g_jp.pads[0] = snes->pad1_state & 0xFFF;
    g_jp.pads[1] = snes->pad2_state & 0xFFF;
  }
  // Serial reads use this copy, so a pad that changes halfway through a read cannot mix two
  // states.
  memcpy(g_jp.latched, g_jp.pads, sizeof(g_jp.latched));
  memset(g_jp.serial_count, 0, sizeof(g_jp.serial_count));
  snes->port1_latch = g_jp.latched[0];
  snes->port2_latch = g_jp.latched[1];
  snes->port1_reads = 0;
  snes->port2_reads = 0;
}

// Only sets flags: slots beyond the current player count keep the value they had.
void mark_connected_players() {
  int n = joypad_player_count();
  for (int i = 0; i < n; i++) g_jp.connected[i] = 1;
}

}  // namespace

// The multitap setup survives a reset. It must be restored before the players are marked, because
// their number depends on it.
void joypad_reset_state(void) {
  uint8_t mt[2] = {g_jp.multitap[0], g_jp.multitap[1]};
  memset(&g_jp, 0, sizeof(g_jp));
  g_jp.multitap[0] = mt[0];
  g_jp.multitap[1] = mt[1];
  mark_connected_players();
}

int joypad_player_count(void) { return 2 + (g_jp.multitap[0] ? 3 : 0) + (g_jp.multitap[1] ? 3 : 0); }

void joypad_set_pad(int slot, uint16_t word) {
  if (slot >= 0 && slot < 8) g_jp.pads[slot] = word & 0xFFF;
}

uint16_t joypad_get_pad(int slot) { return (slot >= 0 && slot < 8) ? g_jp.pads[slot] : 0; }

void joypad_set_connected(int slot, bool flag) {
  if (slot >= 0 && slot < 8) g_jp.connected[slot] = flag ? 1 : 0;
}

bool joypad_get_connected(int slot) { return slot >= 0 && slot < 8 && g_jp.connected[slot]; }

void joypad_set_multitap(int port, bool on) {
  if (port < 0 || port > 1) return;
  // An unchanged setting returns early, so flags cleared through joypad_set_connected are not set
  // again.
  if ((g_jp.multitap[port] != 0) == on) return;
  g_jp.multitap[port] = on ? 1 : 0;
  mark_connected_players();
}

bool joypad_get_multitap(int port) { return port >= 0 && port <= 1 && g_jp.multitap[port]; }

void joypad_write_iobit(Snes *, uint8_t val) {
  g_jp.iobit[0] = (val >> 6) & 1;
  g_jp.iobit[1] = (val >> 7) & 1;
}

uint8_t joypad_read_iobit(void) { return (uint8_t)((g_jp.iobit[1] ? 0x80 : 0) + (g_jp.iobit[0] ? 0x40 : 0)); }

void joypad_write_strobe(Snes *snes, uint8_t val) {
  if (!snes) return;
  // Latches on each write with bit 0 set and once more on the write that clears it, so the bits
  // read afterwards show the pads at release. Writing 0 again does nothing.
  if ((val & 1) || snes->strobe == 1) latch(snes);
  snes->strobe = val & 1;
}

uint8_t joypad_read_port(Snes *snes, int port) {
  if (!snes || port < 0 || port > 1) return 1;
  const PortSlots ps = port_slots(port);
  // Each multitap pair has its own counter, so switching the I/O line between reads resumes the
  // other pair where it stopped.
  uint8_t &c = g_jp.serial_count[port * 2 + ps.group];
  if (g_jp.multitap[port]) {
    if (snes->strobe) return 2;
    uint8_t v;
    if (c < 16) {
      v = (uint8_t)(((g_jp.latched[ps.a] >> c) & 1) | (((g_jp.latched[ps.b] >> c) & 1) << 1));
      c++;
    } else if (c == 16) {
      // The read after the 16 data bits reports, per line, whether that slot is connected.
      v = (uint8_t)((g_jp.connected[ps.a] ? 1 : 0) | (g_jp.connected[ps.b] ? 2 : 0));
      c = 17;
    } else {
      v = 3;
      // Stops at 255; wrapping to 0 would send the button bits again.
      if (c != 255) c++;
    }
    return v;
  }
  if (snes->strobe) {
    // With the strobe high the first button's live state is returned without advancing. If the
    // other port has a multitap, the slots are the source, as in latch.
    uint16_t live = any_multitap() ? g_jp.pads[ps.a] : (port == 0 ? snes->pad1_state : snes->pad2_state);
    return live & 1;
  }
  uint8_t v;
  if (c < 16) {
    v = (g_jp.latched[ps.a] >> c) & 1;
    c++;
  } else if (c == 16) {
    v = 1;
    c = 17;
  } else {
    v = 1;
    if (c != 255) c++;
  }
  uint8_t &reads = port == 0 ? snes->port1_reads : snes->port2_reads;
  if (reads <= 15) reads++;
  return v;
}

uint8_t joypad_read_serial(Snes *snes, int port) {
  if (snes && port >= 0 && port <= 1 && g_jp.multitap[port] && snes->strobe) return 0;
  return joypad_read_port(snes, port) & 1;
}

// Reads just the pair selected by the I/O line. Words 0 and 2 are port 1's two data lines, words 1
// and 3 port 2's; the second line is 0 without a multitap, where slot b is -1 and must not be used
// as an index.
void joypad_auto_read(Snes *snes) {
  if (!snes) return;
  latch(snes);
  const PortSlots p1 = port_slots(0);
  const PortSlots p2 = port_slots(1);
  g_jp.auto_words[0] = joypad_auto_read_word(g_jp.latched[p1.a]);
  g_jp.auto_words[2] = g_jp.multitap[0] ? joypad_auto_read_word(g_jp.latched[p1.b]) : 0;
  g_jp.auto_words[1] = joypad_auto_read_word(g_jp.latched[p2.a]);
  g_jp.auto_words[3] = g_jp.multitap[1] ? joypad_auto_read_word(g_jp.latched[p2.b]) : 0;
  // Leaves the counters as if 16 bits had been shifted out, so the next manual read gives the bit
  // that follows them. The pair not selected stays at 0 and can still be read serially.
  g_jp.serial_count[p1.group] = 16;
  g_jp.serial_count[2 + p2.group] = 16;
  snes->port1_reads = 16;
  snes->port2_reads = 16;
  g_jp.auto_valid = 1;
}

uint16_t joypad_auto_read_word(uint16_t word) { return SwapInputBits(word); }

uint8_t joypad_auto_read_reg(uint16_t word, uint16_t adr) {
  uint16_t r = joypad_auto_read_word(word);
  return (adr & 1) ? (uint8_t)(r >> 8) : (uint8_t)r;
}

// With a multitap the bytes come from the last automatic read, or are 0 before the first.
// Otherwise they are worked out from the current pad words, and $421C-$421F give 0. For example
// $421B is the high byte of word 1.
uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t adr) {
  if (adr < 0x4218 || adr > 0x421F) return 0;
  if (any_multitap()) {
    if (!g_jp.auto_valid) return 0;
    uint16_t w = g_jp.auto_words[(adr - 0x4218) / 2];
    return (adr & 1) ? (uint8_t)(w >> 8) : (uint8_t)w;
  }
  if (!snes) return 0;
  if (adr <= 0x4219) return joypad_auto_read_reg(snes->pad1_state, adr);
  if (adr <= 0x421B) return joypad_auto_read_reg(snes->pad2_state, adr);
  return 0;
}

void joypad_saveload(SaveLoadStream *ss) {
  if (!ss) return;
  // The order and the counts form the saved layout, so loading depends on both staying the same.
  saveload_u16_array(ss, g_jp.pads, 8);
  saveload_bytes(ss, g_jp.connected, 8);
  saveload_bytes(ss, g_jp.multitap, 2);
  saveload_bytes(ss, g_jp.iobit, 2);
  saveload_u16_array(ss, g_jp.latched, 8);
  saveload_bytes(ss, g_jp.serial_count, 4);
  saveload_u16_array(ss, g_jp.auto_words, 4);
  saveload_u8(ss, &g_jp.auto_valid);
  saveload_u8(ss, &g_jp.spare);
}

// Points at the live state, not at a copy: writing through it changes the ports at once.
uint8_t *joypad_state_blob(size_t *size_out) {
  if (size_out) *size_out = kJoypadStateSize;
  return reinterpret_cast<uint8_t *>(&g_jp);
}
