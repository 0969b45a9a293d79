// The cartridge: header scoring and type decision, ROM mirroring, SRAM
// sizing, the address maps of every cartridge type and the snapshot block.
#include "snes/cart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mods/mod_runtime.h"
#include "runtime/saveload_stream.h"
#include "snes/cx4.h"
#include "snes/dsp1.h"
#include "snes/sa1.h"
#include "snes/dma.h"
#include "snes/sdd1.h"
#include "snes/snes.h"
#include "snes/superfx.h"

const char kCartDsp1HiRomTitle[22] = "SUPER BASES LOADED 2 ";
static const char *s_dsp1_hirom_title = kCartDsp1HiRomTitle;
static char s_dsp1_hirom_title_override[22];

void cart_set_dsp1_hirom_title_for_test(const char *title21) {
  if (!title21) {
    s_dsp1_hirom_title = kCartDsp1HiRomTitle;
    return;
  }
  snprintf(s_dsp1_hirom_title_override, sizeof(s_dsp1_hirom_title_override), "%-21.21s", title21);
  s_dsp1_hirom_title = s_dsp1_hirom_title_override;
}

const char *cart_dsp1_hirom_title(void) { return s_dsp1_hirom_title; }

const char *cart_type_name(int type) {
  static const char *const kNames[9] = {"unknown", "lorom", "hirom", "superfx", "cx4",
                                        "dsp1",    "dsp1_hirom", "sa1", "sdd1"};
  return (type >= 0 && type <= 8) ? kNames[type] : "unknown";
}

// Largest image accepted (the 24-bit address space holds no more).
static constexpr size_t kMaxRomImage = 16u * 1024 * 1024;
// Largest SRAM a header may declare; anything above counts as none.
static constexpr uint32_t kMaxHeaderSram = 512u * 1024;

// ------------------------------------------------------------ coprocessors

// Whether this build can create the coprocessor a cartridge type needs.
static bool cart_coprocessor_available(int type) {
  return type <= kCartHiRom || type == kCartSuperFx || type == kCartCx4 || type == kCartDsp1 ||
         type == kCartDsp1HiRom || type == kCartSa1 || type == kCartSdd1;
}

// The one place where the coprocessor of a freshly loaded cartridge is
// created: type 3 the Super FX, type 4 the CX4, types 5 and 6 the DSP-1,
// type 7 the SA-1, type 8 the S-DD1.
static void cart_create_coprocessor(Cart *cart) {
  switch (cart->type) {
    case kCartSuperFx:
      cart->superfx = superfx_create(cart->rom, cart->rom_length, cart->sram, cart->sram_size);
      if (!cart->superfx) fprintf(stderr, "[snes_load] out of memory for the Super FX\n");
      break;
    case kCartCx4:
      cart->cx4 = cx4_create(cart->rom, cart->rom_length, cart->sram, cart->sram_size);
      cx4_load_firmware(cart->cx4, nullptr);
      break;
    case kCartDsp1:
    case kCartDsp1HiRom:
      cart->dsp1 = dsp1_create();
      dsp1_load_firmware(cart->dsp1, nullptr);
      break;
    case kCartSa1:
      cart->sa1 = sa1_create(cart->rom, cart->rom_length, cart->sram, cart->sram_size);
      if (!cart->sa1) fprintf(stderr, "[snes_load] out of memory for the SA-1\n");
      break;
    case kCartSdd1:
      cart->sdd1 = sdd1_create(cart->rom, cart->rom_length, cart->sram, cart->sram_size);
      if (cart->sdd1) sdd1_reset(cart->sdd1);
      else fprintf(stderr, "[snes_load] out of memory for the S-DD1\n");
      break;
    default: break;
  }
}

// Whether the chip the cartridge type needs exists after cart_load.
static bool cart_coprocessor_created(const Cart *cart) {
  switch (cart->type) {
    case kCartSuperFx: return cart->superfx != nullptr;
    case kCartCx4: return cart->cx4 != nullptr;
    case kCartDsp1:
    case kCartDsp1HiRom: return cart->dsp1 != nullptr;
    case kCartSa1: return cart->sa1 != nullptr;
    case kCartSdd1: return cart->sdd1 != nullptr;
    default: return true;
  }
}

// Destroys present coprocessors.
static void cart_destroy_coprocessors(Cart *cart) {
  superfx_destroy(cart->superfx);
  cart->superfx = nullptr;
  cx4_destroy(cart->cx4);
  cart->cx4 = nullptr;
  dsp1_destroy(cart->dsp1);
  cart->dsp1 = nullptr;
  sa1_destroy(cart->sa1);
  cart->sa1 = nullptr;
  sdd1_destroy(cart->sdd1);
  cart->sdd1 = nullptr;
}

// ------------------------------------------------------------- life cycle

Cart *cart_init(Snes *snes) {
  Cart *cart = static_cast<Cart *>(calloc(1, sizeof(Cart)));
  cart->snes = snes;
  cart->type = kCartNone;
  cart->clock_source = snes ? &snes->master_clock : nullptr;
  return cart;
}

void cart_free(Cart *cart) {
  if (!cart) return;
  cart_destroy_coprocessors(cart);
  free(cart->rom);
  free(cart->sram);
  free(cart);
}

void cart_reset(Cart *cart) {
  if (!cart) return;
  // Super FX, CX4, DSP-1, SA-1, S-DD1 in this order.
  superfx_reset(cart->superfx);
  cx4_reset(cart->cx4);
  dsp1_reset(cart->dsp1);
  sa1_reset(cart->sa1);
  sdd1_reset(cart->sdd1);
}

void cart_load(Cart *cart, int type, const uint8_t *image, uint32_t length, int sram_size) {
  cart_destroy_coprocessors(cart);
  free(cart->rom);
  free(cart->sram);
  cart->type = (uint8_t)type;
  cart->rom = static_cast<uint8_t *>(calloc((size_t)length + kCartRomGuardBytes, 1));
  if (length) memcpy(cart->rom, image, length);
  cart->rom_length = length;
  cart->rom_file_length = length;
  if (sram_size > 0) {
    cart->sram = static_cast<uint8_t *>(calloc((size_t)sram_size, 1));
    cart->sram_size = (uint32_t)sram_size;
  } else {
    cart->sram = nullptr;
    cart->sram_size = 0;
  }
  cart_create_coprocessor(cart);
}

void cart_set_master_clock_source(Cart *cart, const uint64_t *source) {
  if (cart) cart->clock_source = source;
}

void cart_note_cpu_bus(Cart *cart, uint8_t bank, uint16_t offset) {
  cart->last_bus_address = ((uint32_t)bank << 16) | offset;
}

// superfx_sync, cx4_sync, dsp1_sync, (S-DD1: nothing), then for the SA-1
// sa1_set_cpu_bus_address + sa1_sync: run each present chip up to `now`.
static __attribute__((noinline)) void sync_each_coprocessor(Cart *cart, uint64_t now) {
  if (cart->superfx) superfx_sync(cart->superfx, now);
  if (cart->cx4) cx4_sync(cart->cx4, now);
  if (cart->dsp1) dsp1_sync(cart->dsp1, now);
  if (cart->sa1) sa1_catch_up(cart->sa1, cart->last_bus_address, now);
}

void cart_sync_coprocessors(Cart *cart, uint64_t now) {
  if (!cart) return;
  // Without the later chips, the Super FX's catch-up is all there is to do
  // (this runs after every interpreted step of a Super FX game).
  if (cart->cx4 || cart->dsp1 || cart->sa1) return sync_each_coprocessor(cart, now);
  if (cart->superfx) superfx_sync(cart->superfx, now);
}

bool cart_coprocessor_irq_pending(const Cart *cart) {
  if (!cart) return false;
  if (cart->sa1 && sa1_cpu_irq_line(cart->sa1)) return true;
  return superfx_irq_pending(cart->superfx) || cx4_irq_pending(cart->cx4);
}

// Gives the S-DD1's CPU-read records the source and size the DMA channel
// registers hold (after a snapshot load, which restores the DMA block first).
static void cart_sdd1_mirror_dma_registers(Cart *cart) {
  const Dma *dma = cart->snes ? cart->snes->dma : nullptr;
  if (!dma) return;
  for (int ch = 0; ch < 8; ch++) {
    const DmaChannel &c = dma->channel[ch];
    const uint16_t base = (uint16_t)(0x4300 | (ch << 4));
    sdd1_dma_channel_write(cart->sdd1, base | 2, (uint8_t)c.aAdr);
    sdd1_dma_channel_write(cart->sdd1, base | 3, (uint8_t)(c.aAdr >> 8));
    sdd1_dma_channel_write(cart->sdd1, base | 4, c.aBank);
    sdd1_dma_channel_write(cart->sdd1, base | 5, (uint8_t)c.size);
    sdd1_dma_channel_write(cart->sdd1, base | 6, (uint8_t)(c.size >> 8));
  }
}

void cart_saveload(Cart *cart, SaveLoadStream *ss) {
  if (cart->sram_size && cart->sram) saveload_bytes(ss, cart->sram, cart->sram_size);
  // Coprocessor blocks (Super FX from version 9, CX4, DSP-1, S-DD1) follow
  // here for each chip that exists.
  if (cart->superfx && snes_saveload_get_version() >= 9) superfx_saveload(cart->superfx, ss);
  if (cart->cx4) cx4_saveload(cart->cx4, ss);
  if (cart->dsp1) dsp1_saveload(cart->dsp1, ss);
  if (cart->type == kCartSa1) {
    saveload_u32(ss, &cart->last_bus_address);
    sa1_saveload(cart->sa1, ss);
  }
  if (cart->sdd1) {
    sdd1_saveload(cart->sdd1, ss);
    if (!saveload_is_saving(ss)) cart_sdd1_mirror_dma_registers(cart);
  }
}

// ------------------------------------------------------------------- maps

static inline uint32_t rom_wrap(const Cart *cart, uint32_t a) {
  const uint32_t n = cart->rom_length;
  return (n & (n - 1)) == 0 ? (a & (n - 1)) : a % n;
}

static inline bool in_lorom_sram_window(uint8_t bank, uint16_t off) {
  return ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0) && off < 0x8000;
}
static inline uint32_t lorom_sram_index(const Cart *cart, uint8_t bank, uint16_t off) {
  return ((((uint32_t)bank & 0x0F) << 15) | off) & (cart->sram_size - 1);
}
static inline bool in_hirom_sram_window(uint8_t bank, uint16_t off) {
  return !(bank & 0x40) && off >= 0x6000 && off < 0x8000;
}
static inline uint32_t hirom_sram_index(const Cart *cart, uint8_t bank, uint16_t off) {
  return ((((uint32_t)bank & 0x7F) << 13) | (off & 0x1FFF)) & (cart->sram_size - 1);
}
// DSP-1 boards map the chip's data (DR) and status (SR) registers where
// their ROM size leaves room: HiROM boards at $00-$1F:$6000-$7FFF (bit 12
// picks SR); LoROM boards of up to 1 MiB at $30-$3F:$8000-$FFFF (DR below
// $C000, SR from $C000), larger LoROM boards at $60-$6F:$0000-$7FFF (DR
// below $4000, SR from $4000); all mirrored in the upper half of the banks.
constexpr uint32_t kDsp1SmallLoRomBoard = 0x100000;

int cart_dsp1_register(const Cart *cart, uint8_t bank, uint16_t off) {
  if (!cart) return -1;
  const uint8_t b = bank & 0x7F;
  if (cart->type == kCartDsp1HiRom) {
    if (b >= 0x20 || off < 0x6000 || off >= 0x8000) return -1;
    return (off >> 12) & 1;
  }
  if (cart->type != kCartDsp1) return -1;
  if (cart->rom_length <= kDsp1SmallLoRomBoard) {
    if (b < 0x30 || b > 0x3F || off < 0x8000) return -1;
  } else if (b < 0x60 || b > 0x6F || off >= 0x8000) {
    return -1;
  }
  return (off >> 14) & 1;
}

static inline bool in_dsp1_sram_window(uint8_t bank, uint16_t off) {
  return (bank & 0x60) == 0x20 && off >= 0x6000 && off < 0x8000;
}
static inline bool system_bank(uint8_t bank) { return !(bank & 0x40); }

static inline uint8_t *lorom_ptr(Cart *cart, uint8_t bank, uint16_t off) {
  if (!(bank & 0x40) && off < 0x8000) return nullptr;
  return cart->rom + rom_wrap(cart, (((uint32_t)bank & 0x7F) << 15) | (off & 0x7FFF));
}
static inline uint8_t *hirom_ptr(Cart *cart, uint8_t bank, uint16_t off) {
  if (!(bank & 0x40) && off < 0x8000) return nullptr;
  return cart->rom + rom_wrap(cart, (((uint32_t)bank & 0x3F) << 16) | off);
}

// Where a CPU access of a Super FX board lands, and its offset there:
// game-pak RAM in banks $70/$71 and the $6000-$7FFF window, the registers at
// $3000-$32FF, ROM in banks $40-$5F (and mirrors) and above $8000.
enum class SfxTarget { kNone, kIo, kRam, kRom };
static inline SfxTarget superfx_decode(uint8_t bank, uint16_t off, uint32_t *o) {
  const uint8_t b = bank & 0x7F;
  if (b == 0x70 || b == 0x71) {
    *o = ((uint32_t)(bank & 1) << 16) | off;
    return SfxTarget::kRam;
  }
  if (bank & 0x40) {
    *o = ((uint32_t)(b - 0x40) << 16) | off;
    return SfxTarget::kRom;
  }
  if (off >= 0x3000 && off <= 0x32FF) {
    *o = off;
    return SfxTarget::kIo;
  }
  if (off >= 0x6000 && off < 0x8000) {
    *o = off & 0x1FFF;
    return SfxTarget::kRam;
  }
  if (off >= 0x8000) {
    *o = ((uint32_t)b << 15) | (off & 0x7FFF);
    return SfxTarget::kRom;
  }
  return SfxTarget::kNone;
}

// Super FX boards: the ROM as the CPU's bus maps it (banks $00-$3F/$80-$BF
// from $8000 in 32 KiB pages, banks $40-$5F/$C0-$DF and their mirrors as
// 64 KiB pages), the same bytes cart_read answers while the GSU leaves the
// ROM to the CPU; none for the game-pak RAM banks, registers and RAM window.
static uint8_t *superfx_rom_ptr(Cart *cart, uint8_t bank, uint16_t off) {
  uint32_t o;
  return superfx_decode(bank, off, &o) == SfxTarget::kRom ? cart->rom + rom_wrap(cart, o) : nullptr;
}

// S-DD1 boards: banks $C0-$FF through the MMC, the LoROM window as the chip
// remaps it, anything else by the LoROM rule.
static uint8_t *sdd1_ptr(Cart *cart, uint8_t bank, uint16_t offset) {
  const uint32_t addr24 = ((uint32_t)bank << 16) | offset;
  if (bank >= 0xC0) {
    const int32_t off = sdd1_mmc_offset(cart->sdd1, addr24);
    return off < 0 ? nullptr : cart->rom + rom_wrap(cart, (uint32_t)off);
  }
  const int32_t off = sdd1_lorom_window_offset(cart->sdd1, bank, offset);
  if (off >= 0) return cart->rom + rom_wrap(cart, (uint32_t)off);
  return lorom_ptr(cart, bank, offset);
}

uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t offset) {
  if (!cart || !cart->rom || cart->rom_length == 0 || bank == 0x7E || bank == 0x7F) return nullptr;
  switch (cart->type) {
    case kCartLoRom:
      if (cart->sram && in_lorom_sram_window(bank, offset)) return nullptr;
      return lorom_ptr(cart, bank, offset);
    case kCartHiRom: return hirom_ptr(cart, bank, offset);
    case kCartSuperFx: return superfx_rom_ptr(cart, bank, offset);
    case kCartCx4: return lorom_ptr(cart, bank, offset);
    case kCartDsp1:
    case kCartDsp1HiRom:
      if (cart_dsp1_register(cart, bank, offset) >= 0) return nullptr;
      if (cart->sram && in_dsp1_sram_window(bank, offset)) return nullptr;
      return cart->type == kCartDsp1 ? lorom_ptr(cart, bank, offset) : hirom_ptr(cart, bank, offset);
    case kCartSa1: return sa1_cpu_memory_ptr(cart->sa1, bank, offset);
    case kCartSdd1:
      if (system_bank(bank) && offset >= 0x4800 && offset <= 0x4807) return nullptr;
      return sdd1_ptr(cart, bank, offset);
    default: return nullptr;  // none, unknown
  }
}

// Type 3: every window goes through the Super FX, which owns the GSU's view
// of ROM and RAM.
static uint8_t superfx_cart_read(Cart *cart, uint8_t bank, uint16_t offset) {
  SuperFx *sfx = cart->superfx;
  if (!sfx) return 0;
  uint32_t o;
  switch (superfx_decode(bank, offset, &o)) {
    case SfxTarget::kRam: return superfx_cpu_read_ram(sfx, o, 0);
    case SfxTarget::kRom: return superfx_cpu_read_rom(sfx, o, 0);
    case SfxTarget::kIo: return superfx_cpu_read_io(sfx, (uint16_t)o);
    case SfxTarget::kNone: break;
  }
  return 0;
}

const uint8_t *cart_superfx_read_ptr(Cart *cart, uint8_t bank, uint16_t offset) {
  SuperFx *sfx = cart ? cart->superfx : nullptr;
  if (!sfx) return nullptr;
  uint32_t o;
  switch (superfx_decode(bank, offset, &o)) {
    case SfxTarget::kRam: return superfx_cpu_ram_ptr(sfx, o);
    case SfxTarget::kRom: return superfx_cpu_rom_ptr(sfx, o);
    case SfxTarget::kIo:
    case SfxTarget::kNone: break;
  }
  return nullptr;
}

bool cart_superfx_read_page(Cart *cart, uint8_t bank, uint16_t first, uint8_t out[256]) {
  SuperFx *sfx = cart ? cart->superfx : nullptr;
  if (!sfx || (first & 0xFF)) return false;
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t o;
    switch (superfx_decode(bank, (uint16_t)(first | i), &o)) {
      case SfxTarget::kRam: out[i] = superfx_cpu_read_ram(sfx, o, 0); break;
      case SfxTarget::kRom: out[i] = superfx_cpu_read_rom(sfx, o, 0); break;
      case SfxTarget::kNone: out[i] = 0; break;
      case SfxTarget::kIo: return false;  // register reads have effects
    }
  }
  return true;
}

static void superfx_cart_write(Cart *cart, uint8_t bank, uint16_t offset, uint8_t val) {
  SuperFx *sfx = cart->superfx;
  if (!sfx) return;
  uint32_t o;
  switch (superfx_decode(bank, offset, &o)) {
    case SfxTarget::kRam: superfx_cpu_write_ram(sfx, o, val); break;
    case SfxTarget::kIo: superfx_cpu_write_io(sfx, (uint16_t)o, val); break;
    case SfxTarget::kRom:
    case SfxTarget::kNone: break;  // ROM is read-only
  }
}

static inline uint64_t cart_now(const Cart *cart) { return cart->clock_source ? *cart->clock_source : 0; }

// The SA-1 board: caught up, then its ROM pages read in place or the chip's
// full decode.
static inline uint8_t sa1_cart_read(Cart *cart, Sa1 *sa1, uint8_t bank, uint16_t offset) {
  sa1_catch_up(sa1, cart->last_bus_address, cart_now(cart));
  const int rom = sa1_cpu_read_rom_page(sa1, bank, offset);
  return rom >= 0 ? (uint8_t)rom : sa1_cpu_read(sa1, bank, offset, 0xFF);
}

// Every board but an SA-1 one with its chip.
static __attribute__((noinline)) uint8_t cart_read_board(Cart *cart, uint8_t bank, uint16_t offset) {
  switch (cart->type) {
    case kCartNone: return 0;
    case kCartLoRom:
      if (cart->sram && in_lorom_sram_window(bank, offset)) return cart->sram[lorom_sram_index(cart, bank, offset)];
      break;
    case kCartHiRom:
      if (cart->sram && in_hirom_sram_window(bank, offset)) return cart->sram[hirom_sram_index(cart, bank, offset)];
      break;
    case kCartSuperFx: return superfx_cart_read(cart, bank, offset);
    case kCartCx4:
      cart_sync_coprocessors(cart, cart_now(cart));
      if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000) return cx4_read(cart->cx4, offset);
      if ((bank & 0x7F) == 0 && offset >= 0xFFC0 && cx4_owns_bus(cart->cx4))
        return cx4_read_vector_override(cart->cx4, offset);
      if (cart->sram && in_lorom_sram_window(bank, offset)) return cart->sram[lorom_sram_index(cart, bank, offset)];
      break;
    case kCartDsp1:
    case kCartDsp1HiRom:
      cart_sync_coprocessors(cart, cart_now(cart));
      if (const int reg = cart_dsp1_register(cart, bank, offset); reg >= 0) return dsp1_read(cart->dsp1, reg);
      if (cart->sram && in_dsp1_sram_window(bank, offset)) return cart->sram[(offset & 0x1FFF) & (cart->sram_size - 1)];
      if (cart->type == kCartDsp1 && cart->sram && in_lorom_sram_window(bank, offset))
        return cart->sram[lorom_sram_index(cart, bank, offset)];
      break;
    case kCartSa1: return 0xFF;  // no chip (with one: sa1_cart_read above)
    case kCartSdd1:
      cart_sync_coprocessors(cart, cart_now(cart));
      if (system_bank(bank) && offset >= 0x4800 && offset <= 0x4807) return sdd1_read(cart->sdd1, offset);
      if (bank >= 0xC0) {
        const uint32_t addr24 = ((uint32_t)bank << 16) | offset;
        uint8_t v;
        if (offset >= 0x8000 && sdd1_cpu_read(cart->sdd1, addr24, &v)) return v;
        return sdd1_mmc_read(cart->sdd1, addr24);
      }
      if (cart->sram && in_lorom_sram_window(bank, offset)) return cart->sram[lorom_sram_index(cart, bank, offset)];
      break;
    default: return 0;
  }
  const uint8_t *p = cart_getRomPtr(cart, bank, offset);
  return p ? *p : 0;
}

uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t offset) {
  if (!cart) return 0;
  // The SA-1 board first: its ROM reads are most of the cartridge reads.
  if (cart->type == kCartSa1 && cart->sa1) return sa1_cart_read(cart, cart->sa1, bank, offset);
  return cart_read_board(cart, bank, offset);
}

void cart_write(Cart *cart, uint8_t bank, uint16_t offset, uint8_t val) {
  if (!cart) return;
  switch (cart->type) {
    case kCartLoRom:
      if (cart->sram && in_lorom_sram_window(bank, offset)) cart->sram[lorom_sram_index(cart, bank, offset)] = val;
      break;
    case kCartHiRom:
      if (cart->sram && in_hirom_sram_window(bank, offset)) cart->sram[hirom_sram_index(cart, bank, offset)] = val;
      break;
    case kCartCx4:
      cart_sync_coprocessors(cart, cart_now(cart));
      if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000) {
        cx4_write(cart->cx4, offset, val);
        break;
      }
      if (cart->sram && in_lorom_sram_window(bank, offset)) cart->sram[lorom_sram_index(cart, bank, offset)] = val;
      break;
    case kCartDsp1:
    case kCartDsp1HiRom:
      cart_sync_coprocessors(cart, cart_now(cart));
      if (const int reg = cart_dsp1_register(cart, bank, offset); reg >= 0) {
        dsp1_write(cart->dsp1, reg, val);
        break;
      }
      if (cart->sram && in_dsp1_sram_window(bank, offset)) {
        cart->sram[(offset & 0x1FFF) & (cart->sram_size - 1)] = val;
      } else if (cart->type == kCartDsp1 && cart->sram && in_lorom_sram_window(bank, offset)) {
        cart->sram[lorom_sram_index(cart, bank, offset)] = val;
      }
      break;
    case kCartSa1:
      cart_sync_coprocessors(cart, cart_now(cart));
      sa1_cpu_write(cart->sa1, bank, offset, val);
      break;
    case kCartSdd1:
      cart_sync_coprocessors(cart, cart_now(cart));
      if (system_bank(bank) && offset >= 0x4800 && offset <= 0x4807) {
        sdd1_write(cart->sdd1, offset, val);
        break;
      }
      if (cart->sram && in_lorom_sram_window(bank, offset)) cart->sram[lorom_sram_index(cart, bank, offset)] = val;
      break;
    case kCartSuperFx: superfx_cart_write(cart, bank, offset, val); break;
    default: break;  // none, unknown
  }
}

// ---------------------------------------------------------------- header

static uint32_t kib_shift(uint8_t n) { return n < 32 ? (uint32_t)(1024u << n) : 0; }

static void copy_sanitised(char *dst, const uint8_t *src, int n) {
  for (int i = 0; i < n; i++) dst[i] = (src[i] >= 0x20 && src[i] <= 0x7E) ? (char)src[i] : '.';
  dst[n] = 0;
}

void readHeader(const uint8_t *image, size_t length, uint32_t position, CartHeader *h) {
  memset(h, 0, sizeof(*h));
  // Bytes outside the image read as 0.
  auto at = [&](int64_t o) -> uint8_t {
    int64_t a = (int64_t)position + o;
    return (a >= 0 && (uint64_t)a < length) ? image[a] : 0;
  };
  uint8_t raw[64];
  for (int i = 0; i < 64; i++) raw[i] = at(i);
  h->mapMode = raw[21];
  h->chipset = raw[22];
  h->maker = raw[26];
  h->headerVersion = h->maker == 0x33 ? 3 : (raw[20] == 0 ? 2 : 1);
  copy_sanitised(h->name, raw, 21);
  h->speed = h->mapMode >> 4;
  h->type = h->mapMode & 0xF;
  h->coprocessor = h->chipset >> 4;
  h->chips = h->chipset & 0xF;
  h->romSize = (uint32_t)(1024u << (raw[23] & 0x1F));
  h->ramSize = (uint32_t)(1024u << (raw[24] & 0x1F));
  h->region = raw[25];
  h->version = raw[27];
  h->checksumComplement = (uint16_t)(raw[28] | (raw[29] << 8));
  h->checksum = (uint16_t)(raw[30] | (raw[31] << 8));
  if (h->headerVersion == 3) {
    uint8_t ext[16];
    for (int i = 0; i < 16; i++) ext[i] = at(i - 16);
    copy_sanitised(h->makerCode, ext, 2);
    copy_sanitised(h->gameCode, ext + 2, 4);
    h->flashSize = kib_shift(ext[12]);
    h->exRamSize = kib_shift(ext[13]);
    h->specialVersion = ext[14];
    h->cartType = ext[15];
  } else if (h->headerVersion == 2) {
    h->cartType = at(-1);
  }
  h->pal = (h->region >= 2 && h->region <= 12) || h->region == 17;

  int score = -5;
  const bool fast = h->speed == 2 || h->speed == 3;
  if (h->type <= 3 || h->type == 5) score += fast ? 10 : 1;
  else score += fast ? 3 : -6;
  if (h->coprocessor >= 6 && h->coprocessor <= 13) score -= 7;
  if (h->chips <= 6 || h->chips == 9 || h->chips == 10) score += 7;
  if (h->region < 21) score += 7;
  if ((uint32_t)h->checksum + h->checksumComplement == 0xFFFF) score += 14;
  const uint16_t vector = (uint16_t)(raw[60] | (raw[61] << 8));
  if (vector >= 0x8000) {
    score += 8;
    const int64_t t = (int64_t)position - 0x7FC0 + (vector & 0x7FFF);
    if (t < 0 || (uint64_t)t >= length) {
      score -= 20;
    } else {
      switch (image[t]) {
        case 0x78: case 0x18: score += 6; break;
        case 0x4C: case 0x5C: case 0x9C: score += 3; break;
        case 0x00: case 0xFF: case 0xDB: score -= 6; break;
        default: break;
      }
    }
  } else {
    score -= 20;
  }
  h->score = (int16_t)score;
  h->cartTypeDecided = (position == 0x7FC0 || position == 0x81C0) ? kCartLoRom : kCartHiRom;
}

// ------------------------------------------------------------- ROM loading

static bool title_starts(const CartHeader &h, const char *prefix) { return strncmp(h.name, prefix, strlen(prefix)) == 0; }

// The SRAM size a header declares, or 0 when it declares none usable.
static uint32_t header_sram(uint32_t size) {
  if (size > kMaxHeaderSram) {
    fprintf(stderr, "[snes_load] header declares %u bytes of SRAM, more than 512 KiB; treating it as none\n", size);
    return 0;
  }
  return size;
}

bool snes_loadRom(Snes *snes, const uint8_t *data, size_t length) {
  if (!snes || !snes->cart || !data) return false;
  if (length < 32768) {
    printf("Failed to load rom: rom to small (%d bytes)\n", (int)length);
    return false;
  }
  static const uint32_t kPositions[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
  static const size_t kNeeded[4] = {32768, 33280, 65536, 66048};
  CartHeader headers[4];
  int best = 0;
  int best_score = -1000;
  for (int i = 0; i < 4; i++) {
    int score = -50;
    if (length >= kNeeded[i]) {
      readHeader(data, length, kPositions[i], &headers[i]);
      score = headers[i].score;
      if (i == 0 && score < 0) score = 0;
    } else {
      memset(&headers[i], 0, sizeof(headers[i]));
    }
    if (score > best_score) {
      best_score = score;
      best = i;
    }
  }
  const CartHeader &h = headers[best];
  const uint8_t *image = data;
  size_t image_length = length;
  if (best == 1 || best == 3) {  // 512-byte copier header
    image += 512;
    image_length -= 512;
  }
  if (image_length > kMaxRomImage) {
    fprintf(stderr, "[snes_load] rom image is %zu bytes, more than the 16 MiB a cartridge can map; refused\n",
            image_length);
    return false;
  }

  int type = h.cartTypeDecided;
  const bool sdd1 = title_starts(h, "STAR OCEAN") || title_starts(h, "STREET FIGHTER ALPHA2") ||
                    title_starts(h, "STREET FIGHTER ZERO2") ||
                    (h.coprocessor == 4 && (h.chips == 3 || h.chips == 5) && h.maker == 0x33);
  if (h.coprocessor == 1) {
    type = kCartSuperFx;
  } else if (h.coprocessor == 3) {
    type = kCartSa1;
  } else if (h.coprocessor == 0xF) {
    if (h.cartType == 0x10) {
      type = kCartCx4;
    } else {
      printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) — its register window is unbacked; expect "
             "off-rails reads.\n",
             h.cartType);
    }
  } else if (h.coprocessor == 0 && (h.chips == 3 || h.chips == 5)) {
    if (h.mapMode == 0x20 && h.chipset == 0x03) {
      type = kCartDsp1;
    } else if (h.mapMode == 0x31 && h.chipset == 0x05 && memcmp(h.name, s_dsp1_hirom_title, 21) == 0) {
      type = kCartDsp1HiRom;
    } else if (!sdd1) {
      printf("Failed to load rom: unsupported NEC DSP board (map=%x, cartridge type=%02x)\n", h.mapMode, h.chips);
      return false;
    }
  }
  if (sdd1) type = kCartSdd1;
  printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", h.name, h.coprocessor, h.chips, h.maker,
         type);
  if (!cart_coprocessor_available(type)) {
    fprintf(stderr, "[snes_load] the %s cartridge needs a coprocessor this build does not model; refused\n",
            cart_type_name(type));
    return false;
  }

  // ROM buffer: a power of two, the image mirrored up to it.
  uint32_t n = 32768;
  while (n < image_length) n <<= 1;
  uint8_t *buf = static_cast<uint8_t *>(malloc(n));
  if (!buf) {
    fprintf(stderr, "[snes_load] out of memory for a %u-byte rom\n", n);
    return false;
  }
  memcpy(buf, image, image_length);
  uint32_t pos = (uint32_t)image_length;
  while (pos < n) {
    const uint32_t block = pos & (~pos + 1);  // lowest set bit of the fill position
    memcpy(buf + pos, buf + pos - block, block);
    pos += block;
  }

  const uint32_t synthetic = snes_mod_runtime_synthetic_sram_size_c();
  uint32_t sram = 0;
  switch (type) {
    case kCartSuperFx:
      if (h.headerVersion == 3 && h.exRamSize >= 1025 && h.exRamSize <= 262144) sram = h.exRamSize;
      else if (h.ramSize > 1024 && header_sram(h.ramSize)) sram = h.ramSize;
      else sram = 65536;
      break;
    case kCartCx4: sram = synthetic; break;
    case kCartDsp1:
    case kCartDsp1HiRom:
    case kCartSa1:
    case kCartSdd1: sram = (h.ramSize > 1024 && header_sram(h.ramSize)) ? h.ramSize : synthetic; break;
    default:
      // ROM only, or a RAM size byte of 0, takes the synthetic size.
      if (h.chips == 0 || h.ramSize <= 1024) sram = synthetic;
      else sram = header_sram(h.ramSize) ? h.ramSize : synthetic;
      break;
  }
  // The Super FX masks its ROM and RAM addresses with size - 1.
  if (type == kCartSuperFx && (sram == 0 || (sram & (sram - 1)) != 0)) {
    fprintf(stderr, "[snes_load] a Super FX ram of %u bytes is not a power of two; refused\n", sram);
    free(buf);
    return false;
  }
  cart_load(snes->cart, type, buf, n, (int)sram);
  snes->cart->rom_file_length = (uint32_t)image_length;
  free(buf);
  if (!cart_coprocessor_created(snes->cart)) {
    // cart_create_coprocessor has printed why; nothing may run without the chip.
    snes->cart->type = kCartNone;
    return false;
  }
  return true;
}
