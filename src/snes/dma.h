// The DMA controller: eight channels programmed through $4300-$437F,
// general-purpose transfers armed by $420B and HDMA armed by $420C.
#pragma once
#include <cstdint>

struct Snes;
struct SaveLoadStream;

struct DmaChannel {
  uint8_t bAdr;        // $43x1
  uint16_t aAdr;       // $43x2/3
  uint8_t aBank;       // $43x4
  uint16_t size;       // $43x5/6 (0 means 65536); HDMA indirect address
  uint8_t indBank;     // $43x7
  uint16_t tableAddr;  // $43x8/9
  uint8_t lineCounter; // $43xA
  uint8_t spareByte;   // $43xB / $43xF
  bool gpActive;
  bool hdmaActive;
  uint8_t mode;        // $43x0 bits 0-2
  bool fixed;          // bit 3
  bool dec;            // bit 4
  bool spareBit;       // bit 5
  bool indirect;       // bit 6
  bool fromB;          // bit 7
  bool lineDue;
  bool hdmaDone;
  uint8_t unitIndex;   // 0-3 within the transfer pattern
};

struct Dma {
  Snes *snes;
  uint8_t hdma_pending_init;  // bit n: channel n loads its table at the next line step
  DmaChannel channel[8];
  uint32_t unitTimer;
  bool gpBusy;
  // Each HDMA channel's table start ($43x2-$43x4) as it stood when the frame
  // began, where the console loads the table address HDMA then reads from:
  // a general DMA on the channel later in the frame (or a new start written
  // for the next frame) moves $43x2/3 but not that frame's HDMA. Bit n of
  // frameTableValid: channel n's start changed since the frame began, and
  // frameTableBank/Adr hold the one before. Not saved; a load clears it.
  uint8_t frameTableValid;
  uint8_t frameTableBank[8];
  uint16_t frameTableAdr[8];
};

// hook(bank, address, PPU VRAM address register, size) for channels armed
// towards $2118/$2119.
typedef void (*DmaVramNotifyHook)(uint8_t bank, uint16_t adr, uint16_t vram_adr, uint16_t size);

extern "C" {

extern Dma *g_dma;
extern DmaVramNotifyHook g_vram_notify_hook;

// Units per HDMA line (and bytes per unit) by mode, and the B-bus offsets of
// units 0-3 of each mode.
extern const uint8_t kDmaTransferLength[8];
extern const uint8_t kDmaBAdrOffsets[8][4];

Dma *dma_init(Snes *snes);
void dma_free(Dma *dma);
void dma_reset(Dma *dma);
uint8_t dma_read(Dma *dma, uint16_t adr);
void dma_write(Dma *dma, uint16_t adr, uint8_t val);
// hdma = false: $420B general purpose; true: $420C HDMA.
void dma_startDma(Dma *dma, uint8_t val, bool hdma);
// Runs the armed general-purpose transfer to its end (true), or false when
// none is armed. dma_doDma moves one unit (or one timer tick) at a time, the
// way the transfer is specified; both leave every register alike.
bool dma_cycle(Dma *dma);
void dma_doDma(Dma *dma);
// dma_cycle for a transfer that HDMA cuts short: armed channel n moves at
// most units[n] units and then stops with the rest of its count left in
// $43x5/6, as a general DMA does when HDMA claims its channel.
bool dma_cycleClaimed(Dma *dma, const uint32_t units[8]);
void dma_initHdma(Dma *dma);
// The beam reached line 0: a new frame, whose HDMA reads the tables the
// channels point at now (whether or not the machine's own HDMA runs).
void dma_noteFrameStart(Dma *dma);
// The channel as this frame's HDMA sees it: `ch` itself, or a copy in
// `scratch` with the table start it had before a change later in the frame.
const DmaChannel *dma_frameTableChannel(const Dma *dma, int ch, DmaChannel *scratch);
void dma_doHdma(Dma *dma);
void dma_hdmaLoadDescriptor(Dma *dma, int ch);
void dma_primeHdmaFirstLine(Dma *dma);
uint8_t dma_hdma_pending_init_get(const Dma *dma);
// True when an enabled HDMA channel's B-bus registers include an APU port
// ($2140-$217F), so that an HDMA line step may reach the APU.
bool dma_hdma_reaches_apu(const Dma *dma);
// Whether any channel has HDMA switched on (HDMAEN): with none, the beam's
// HDMA point does nothing.
bool dma_hdma_any_on(const Dma *dma);
void dma_hdma_pending_init_set(Dma *dma, uint8_t mask);
uint32_t dma_hdmaMasterEstimate(const Dma *dma);
bool dma_source_is_offmap(int cart_type, bool fromB, uint8_t bank, uint16_t adr);
void dma_set_vram_notify_hook(DmaVramNotifyHook hook);
void dma_saveload(Dma *dma, SaveLoadStream *ss);

}  // extern "C"
