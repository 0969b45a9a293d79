// The cartridge: ROM image, battery RAM (SRAM), the address maps of each
// cartridge type and at most one coprocessor, plus the header reader that
// decides what a ROM image is.
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;
struct SaveLoadStream;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

// Cartridge types (`Cart::type`).
enum : uint8_t {
  kCartNone = 0,
  kCartLoRom = 1,
  kCartHiRom = 2,
  kCartSuperFx = 3,
  kCartCx4 = 4,
  kCartDsp1 = 5,       // DSP-1 on a LoROM board
  kCartDsp1HiRom = 6,  // DSP-1 on a HiROM board
  kCartSa1 = 7,
  kCartSdd1 = 8,
};

struct Cart {
  Snes *snes;
  uint8_t type;
  uint8_t *rom;              // owned; rom_length bytes plus a zeroed guard tail
  uint32_t rom_length;       // buffer size, a power of two
  uint32_t rom_file_length;  // image length before mirroring (no copier header)
  uint8_t *sram;             // SRAM, owned, null when none
  uint32_t sram_size;
  const uint64_t *clock_source;  // master time the coprocessors catch up to
  uint32_t last_bus_address;     // bank << 16 | offset of the last CPU access
  SuperFx *superfx;
  Cx4 *cx4;
  Dsp1 *dsp1;
  Sa1 *sa1;
  Sdd1 *sdd1;
};

// Bytes of zero kept after the ROM buffer so that multi-byte readers near the
// end of the image never leave the allocation.
constexpr uint32_t kCartRomGuardBytes = 16;

// One decoded header candidate.
struct CartHeader {
  uint8_t headerVersion;  // 1 standard, 2 when the 21st title byte is 0, 3 extended
  char name[22];
  uint8_t speed;          // map-mode bits 4-7
  uint8_t type;           // map-mode bits 0-3
  uint8_t coprocessor;    // chipset bits 4-7
  uint8_t chips;          // chipset bits 0-3
  uint32_t romSize;
  uint32_t ramSize;
  uint8_t region;
  uint8_t maker;          // developer id
  uint8_t version;
  uint16_t checksumComplement;
  uint16_t checksum;
  char makerCode[3];
  char gameCode[5];
  uint32_t flashSize;
  uint32_t exRamSize;
  uint8_t specialVersion;
  uint8_t cartType;       // chipset subtype
  int16_t score;
  bool pal;
  uint8_t cartTypeDecided;  // 1 for $7FC0/$81C0, 2 for $FFC0/$101C0, until decided
  // Raw bytes the type decision needs.
  uint8_t mapMode;
  uint8_t chipset;
};

extern "C" {

Cart *cart_init(Snes *snes);
void cart_free(Cart *cart);
void cart_reset(Cart *cart);
// Replaces the cartridge contents. `image` is copied; SRAM is zeroed.
void cart_load(Cart *cart, int type, const uint8_t *image, uint32_t length, int sram_size);
void cart_saveload(Cart *cart, SaveLoadStream *ss);
void cart_set_master_clock_source(Cart *cart, const uint64_t *source);
void cart_note_cpu_bus(Cart *cart, uint8_t bank, uint16_t offset);
void cart_sync_coprocessors(Cart *cart, uint64_t now);
// Whether the cartridge's coprocessor holds its interrupt line to the CPU up
// (the interpreter bridge leaves for it and the frame driver replays the IRQ
// entry).
bool cart_coprocessor_irq_pending(const Cart *cart);
uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t offset);
void cart_write(Cart *cart, uint8_t bank, uint16_t offset, uint8_t val);
// Pointer to the ROM byte a CPU address reads, or null when it is not ROM.
uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t offset);
// Super FX boards: the byte superfx_cart_read answers at bank:offset where
// that read is plain memory (ROM or game-pak RAM the GSU leaves to the CPU),
// or null (registers, a bus the GSU holds, unmapped).
const uint8_t *cart_superfx_read_ptr(Cart *cart, uint8_t bank, uint16_t offset);
// Super FX boards: the 256 bytes superfx_cart_read answers in the page that
// starts at bank:first (a multiple of 256), into `out`, when none of them is
// a register read (the others have no effect: ROM or RAM, the GSU's vector
// bytes or 0 where it holds the bus, 0 unmapped); false otherwise.
bool cart_superfx_read_page(Cart *cart, uint8_t bank, uint16_t first, uint8_t out[256]);
// The DSP-1 register an address reaches on this board: 0 data, 1 status,
// -1 outside the chip's window (or no DSP-1 board).
int cart_dsp1_register(const Cart *cart, uint8_t bank, uint16_t offset);

// Decodes and scores the header candidate at `position` of `image`.
void readHeader(const uint8_t *image, size_t length, uint32_t position, CartHeader *header);

// Mapper name of a cartridge type ("unknown" outside 0-8).
const char *cart_type_name(int type);

}  // extern "C"

// The title of the one DSP-1 HiROM game the loader accepts (21 characters,
// space padded). Tests may replace it through the seam below.
extern const char kCartDsp1HiRomTitle[22];
// Test seam: the title compared for the DSP-1 HiROM board (null restores the
// built-in constant).
void cart_set_dsp1_hirom_title_for_test(const char *title21);
// The title currently accepted for the DSP-1 HiROM board.
const char *cart_dsp1_hirom_title(void);
