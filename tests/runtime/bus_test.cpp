#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ppu/ppu.h"
#include "runtime/cpu_state.h"
#include "runtime/register_router.h"
#include "runtime_fixture.h"
#include "snes/apu.h"
#include "snes/cpu.h"
#include "snes/snes.h"
#include "support/scoped_env.h"

namespace {

enum class To { Wram, Reg, Sram, Rom, OpenBus, Cart };

struct BusCase {
  int type;
  int sram;
  uint8_t bank;
  uint16_t addr;
  To to;
  uint32_t off;  // WRAM, SRAM or ROM offset
};

std::string name_of(const BusCase &c) {
  char buf[64];
  snprintf(buf, sizeof buf, "type %d sram %d $%02X:%04X", c.type, c.sram, c.bank, c.addr);
  return buf;
}

// How a register address of the decoding table shows, on the real machine,
// that an access reached its owner: `arm` prepares the owner's state, `read`
// is the byte the owner then answers (open bus $3E where nothing owns the
// address), `wrote` checks the owner's state after a write of `v`.
struct RegProbe {
  uint16_t addr;
  void (*arm)();
  uint8_t read;
  bool (*wrote)(uint8_t v);
};

const RegProbe kRegProbes[] = {
    // PPU: INIDISP is write-only (reads 0) and lands in the PPU's register.
    {0x2100, [] {}, 0x00, [](uint8_t v) { return g_snes->ppu->inidisp == v; }},
    // Pad port 1 while strobed answers the live bit; a write sets the strobe.
    {0x4016,
     [] {
       g_snes->strobe = 1;
       g_snes->pad1_state = 1;
     },
     0x01,
     [](uint8_t v) { return g_snes->strobe == (v & 1); }},
    // Nothing owns $5FFF: open bus, write dropped.
    {0x5FFF, [] {}, 0x3E, [](uint8_t) { return true; }},
    // APU port 0: the SPC700's output byte; a write reaches the input port.
    {0x2140, [] { g_snes->apu->spcToCpu[0] = 0x4D; }, 0x4D,
     [](uint8_t v) { return g_snes->apu->cpuToSpc[0] == v; }},
    // Super FX register window: the chip answers (absent chip reads 0).
    {0x3000, [] {}, 0x00, [](uint8_t) { return true; }},
};

const RegProbe *probe_of(uint16_t addr) {
  for (const RegProbe &p : kRegProbes)
    if (p.addr == addr) return &p;
  return nullptr;
}

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset_cpu();
    // The APU runs only when a test asks: port bytes stay as a test sets them.
    g_interp_apu_driving = 1;
  }
  void TearDown() override {
    g_interp_apu_driving = 0;
    rt_drop_machine();
  }
  // Register accesses the bus counted (each adds 256 to the estimate).
  static uint64_t reg_accesses_since(uint64_t main0) { return (g_main_cpu_cycles_estimate - main0) / 256; }
};

// Every decoding row, for every cartridge type, for reads and writes.
TEST_F(BusTest, AddressDecodingReachesTheRightTarget) {
  const BusCase cases[] = {
      // LoROM with 8 KiB SRAM
      {1, 0x2000, 0x7E, 0x1234, To::Wram, 0x1234},
      {1, 0x2000, 0x7F, 0x0010, To::Wram, 0x10010},
      {1, 0x2000, 0x00, 0x0123, To::Wram, 0x0123},
      {1, 0x2000, 0x80, 0x1FFF, To::Wram, 0x1FFF},
      {1, 0x2000, 0x3F, 0x0000, To::Wram, 0x0000},
      {1, 0x2000, 0x00, 0x2100, To::Reg, 0},
      {1, 0x2000, 0x80, 0x4016, To::Reg, 0},
      {1, 0x2000, 0xBF, 0x5FFF, To::Reg, 0},
      {1, 0x2000, 0x00, 0x6000, To::OpenBus, 0},
      {1, 0x2000, 0x00, 0x8000, To::Rom, 0x0000},
      {1, 0x2000, 0x01, 0x8005, To::Rom, 0x8005},
      {1, 0x2000, 0x81, 0x9000, To::Rom, 0x9000},
      {1, 0x2000, 0xC1, 0x0007, To::Rom, 0x8007},
      {1, 0x2000, 0x40, 0x0123, To::Rom, 0x0123},
      {1, 0x2000, 0x70, 0x0000, To::Sram, 0},
      {1, 0x2000, 0xF0, 0x0001, To::Sram, 1},
      {1, 0x2000, 0x7D, 0x1FFF, To::Sram, 0x1FFF},
      // LoROM without SRAM: the SRAM window mirrors ROM
      {1, 0, 0x70, 0x8003, To::Rom, 0x0003},
      {1, 0, 0x00, 0x6000, To::OpenBus, 0},
      // HiROM with 8 KiB SRAM
      {2, 0x2000, 0x00, 0x6000, To::Sram, 0},
      {2, 0x2000, 0x20, 0x6000, To::Sram, 0},
      {2, 0x2000, 0x00, 0x7FFF, To::Sram, 0x1FFF},
      {2, 0x2000, 0x40, 0x6000, To::Rom, 0x6000},
      {2, 0x2000, 0xC0, 0x1234, To::Rom, 0x1234},
      {2, 0x2000, 0x01, 0x8000, To::Rom, 0x18000},
      {2, 0x2000, 0x00, 0x2140, To::Reg, 0},
      // Super FX: every cartridge address goes to the cartridge
      {3, 0, 0x00, 0x8000, To::Cart, 0},
      {3, 0, 0x40, 0x0000, To::Cart, 0},
      {3, 0, 0x70, 0x0000, To::Cart, 0},
      {3, 0, 0x00, 0x3000, To::Reg, 0},
      {3, 0, 0x00, 0x1000, To::Wram, 0x1000},
      // CX4: the $6000-$7FFF window of banks with bit 6 clear
      {4, 0, 0x00, 0x6000, To::Cart, 0},
      {4, 0, 0xBF, 0x7FFF, To::Cart, 0},
      {4, 0, 0x40, 0x6000, To::Rom, 0x6000},
      {4, 0, 0x00, 0x8000, To::Rom, 0x0000},
      // DSP-1 on a LoROM board (up to 1 MiB) with 2 KiB SRAM: the data
      // port at $30-$3F:$8000-$BFFF (idle: reads 0)
      {5, 0x800, 0x30, 0x8000, To::Cart, 0},
      {5, 0x800, 0xBF, 0xBFFF, To::Cart, 0},
      {5, 0x800, 0x20, 0x6000, To::Sram, 0},
      {5, 0x800, 0xA0, 0x6801, To::Sram, 1},
      {5, 0x800, 0x00, 0x8000, To::Rom, 0x0000},
      // DSP-1 on a HiROM board with 2 KiB SRAM
      {6, 0x800, 0x00, 0x6000, To::Cart, 0},
      {6, 0x800, 0x3F, 0x6002, To::Sram, 2},
      {6, 0x800, 0x00, 0x8000, To::Rom, 0x8000},
      // SA-1: the cartridge answers through the chip's view (its BW-RAM
      // window, write-protected after reset, is covered by the SA-1 tests)
      {7, 0, 0x00, 0x8000, To::Rom, 0x0000},
      {7, 0, 0xC0, 0x0000, To::Rom, 0x0000},
      {7, 0, 0x00, 0x0100, To::Wram, 0x0100},
      // S-DD1: no bus row of its own and no SRAM window in the bus decoder
      {8, 0x2000, 0x70, 0x0004, To::Sram, 4},  // S-DD1 boards keep the LoROM SRAM window
      {8, 0x2000, 0x00, 0x8000, To::Rom, 0},
  };
  for (const BusCase &c : cases) {
    SCOPED_TRACE(name_of(c));
    rt_reset_cpu();
    rt_make_machine(c.type, c.sram);
    Cart *cart = g_snes->cart;
    const RegProbe *probe = c.to == To::Reg ? probe_of(c.addr) : nullptr;
    if (c.to == To::Reg) {
      ASSERT_NE(probe, nullptr);
      probe->arm();
    }
    // Seed the possible targets with recognisable bytes.
    g_ram[c.off & 0x1FFFF] = 0x5C;
    if (g_sram) g_sram[c.off & (g_sram_size - 1)] = 0x6D;
    g_cpu.open_bus = 0x3E;
    uint64_t main0 = g_main_cpu_cycles_estimate;
    uint8_t v = cpu_read8(&g_cpu, c.bank, c.addr);
    EXPECT_EQ(cart->last_bus_address, ((uint32_t)c.bank << 16) | c.addr);
    switch (c.to) {
      case To::Wram: EXPECT_EQ(v, 0x5C); break;
      case To::Sram: EXPECT_EQ(v, 0x6D); break;
      case To::Rom: EXPECT_EQ(v, rt_rom_byte(c.off)); break;
      case To::OpenBus: EXPECT_EQ(v, 0x3E); break;
      case To::Cart: EXPECT_EQ(v, 0);  // the cartridge answers (an idle chip reads 0)
        break;
      case To::Reg: EXPECT_EQ(v, probe->read); break;
    }
    // Only the register rows go through the register router.
    EXPECT_EQ(reg_accesses_since(main0), c.to == To::Reg ? 1u : 0u);
    EXPECT_EQ(g_cpu.open_bus, c.to == To::OpenBus ? 0x3E : v);

    // The write goes to the same place; ROM is never written. Every write
    // that reaches the router first brings the machine to the CPU's clock.
    g_cpu.master_clock = g_snes->master_clock + 1000;
    const uint64_t machine_clock0 = g_snes->master_clock;
    main0 = g_main_cpu_cycles_estimate;
    cpu_write8(&g_cpu, c.bank, c.addr, 0x99);
    EXPECT_EQ(g_cpu.open_bus, 0x99);
    EXPECT_EQ(reg_accesses_since(main0), c.to == To::Reg ? 1u : 0u);
    EXPECT_EQ(g_snes->master_clock, c.to == To::Reg ? g_cpu.master_clock : machine_clock0);
    switch (c.to) {
      case To::Wram: EXPECT_EQ(g_ram[c.off], 0x99); break;
      case To::Sram: EXPECT_EQ(g_sram[c.off], 0x99); break;
      case To::Rom:
      case To::OpenBus:
      case To::Cart: EXPECT_EQ(cart->rom[c.off], rt_rom_byte(c.off)); break;
      case To::Reg: EXPECT_TRUE(probe->wrote(0x99)); break;
    }
    if (c.to != To::Sram && g_sram) {
      EXPECT_EQ(g_sram[c.off & (g_sram_size - 1)], 0x6D);
    }
  }
}

TEST_F(BusTest, WithoutMachineOnlyWramRegistersAndRomRemain) {
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x8000), 0);  // no ROM: zero bytes
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0xFFFF), 0);
  EXPECT_EQ(cpu_sram_offset(0x70, 0x0000), -1);
  cpu_write8(&g_cpu, 0x7E, 0x0042, 7);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x0042), 7);
  // Registers still go to the router, which answers the open bus.
  const uint64_t main0 = g_main_cpu_cycles_estimate;
  g_cpu.open_bus = 0x2B;
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x2100), 0x2B);
  cpu_write8(&g_cpu, 0x00, 0x2100, 0x0F);
  EXPECT_EQ(reg_accesses_since(main0), 2u);
}

TEST_F(BusTest, SixteenBitWrapsAndTheLowMirrorEdge) {
  rt_make_machine(1, 0);
  g_ram[0xFFFF] = 0x34;
  g_ram[0x0000] = 0x12;
  EXPECT_EQ(cpu_read16(&g_cpu, 0x7E, 0xFFFF), 0x1234);
  EXPECT_EQ(g_cpu.open_bus, 0x12);
  g_ram[0x1FFFF] = 0xCD;
  g_ram[0x10000] = 0xAB;
  EXPECT_EQ(cpu_read16(&g_cpu, 0x7F, 0xFFFF), 0xABCD);

  // $00:1FFF: the high byte comes from register $2000, read with the low
  // byte as the open-bus byte. Without an MSU-1, $2000 answers that byte.
  g_ram[0x1FFF] = 0x77;
  g_cpu.open_bus = 0x11;
  uint64_t main0 = g_main_cpu_cycles_estimate;
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x1FFF), 0x7777);
  EXPECT_EQ(reg_accesses_since(main0), 1u);
  EXPECT_EQ(g_cpu.open_bus, 0x77);

  // A word written at the end of a WRAM bank wraps inside the bank.
  cpu_write16(&g_cpu, 0x7F, 0xFFFF, 0x5566);
  EXPECT_EQ(g_ram[0x1FFFF], 0x66);
  EXPECT_EQ(g_ram[0x10000], 0x55);
  // A word written at $00:1FFF puts its high byte into the registers: one
  // register write, which brings the machine to the CPU's clock.
  g_cpu.master_clock = g_snes->master_clock + 500;
  main0 = g_main_cpu_cycles_estimate;
  cpu_write16(&g_cpu, 0x00, 0x1FFF, 0x4321);
  EXPECT_EQ(g_ram[0x1FFF], 0x21);
  EXPECT_EQ(g_ram[0x2000], 0x00);
  EXPECT_EQ(reg_accesses_since(main0), 1u);
  EXPECT_EQ(g_snes->master_clock, g_cpu.master_clock);
  EXPECT_EQ(g_cpu.open_bus, 0x43);
}

TEST_F(BusTest, SixteenBitRegisterSramRomAndOpenBusAccesses) {
  rt_make_machine(1, 0x2000);
  // APU ports: one word read of two ports, counted once on both estimates.
  uint64_t main0 = g_main_cpu_cycles_estimate, apu0 = g_apu_pace_cycles_estimate;
  g_snes->apu->spcToCpu[0] = 0x12;
  g_snes->apu->spcToCpu[1] = 0x34;
  g_snes->apu->spcToCpu[3] = 0x56;
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x2140), 0x3412);
  EXPECT_EQ(g_cpu.open_bus, 0x34);
  EXPECT_EQ(g_main_cpu_cycles_estimate - main0, 256u);
  EXPECT_EQ(g_apu_pace_cycles_estimate - apu0, 256u);
  // The last port mirror pairs port 3 with port 0.
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x217F), 0x1256);

  // Other registers: two chained byte reads, the second fed the first byte
  // as its open bus. $2180 reads the WRAM port (once); $2181 has no reader.
  main0 = g_main_cpu_cycles_estimate;
  apu0 = g_apu_pace_cycles_estimate;
  g_ram[0x0345] = 0xC7;
  g_snes->wram_port = 0x0345;
  g_cpu.open_bus = 0x11;
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x2180), 0xC7C7);
  EXPECT_EQ(g_snes->wram_port, 0x0346u);
  EXPECT_EQ(g_cpu.open_bus, 0xC7);

  // A VRAM word store (increment after the high byte) lands as one word.
  cpu_write8(&g_cpu, 0x00, 0x2115, 0x80);
  cpu_write16(&g_cpu, 0x00, 0x2116, 0x1234);
  EXPECT_EQ(g_snes->ppu->vramAddr, 0x1234);
  cpu_write16(&g_cpu, 0x80, 0x2118, 0xBEEF);
  EXPECT_EQ(g_snes->ppu->vram[0x1234], 0xBEEF);
  EXPECT_EQ(g_snes->ppu->vramAddr, 0x1235);
  EXPECT_EQ(g_cpu.open_bus, 0xBE);
  // Each word access counts once; none of these touch the APU estimate.
  EXPECT_EQ(g_main_cpu_cycles_estimate - main0, 4 * 256u);
  EXPECT_EQ(g_apu_pace_cycles_estimate - apu0, 0u);

  // SRAM word whose second byte leaves the window ($70:7FFF -> $70:8000 ROM).
  g_sram[0x1FFF] = 0x42;
  EXPECT_EQ(cpu_read16(&g_cpu, 0x70, 0x7FFF), 0x42 | rt_rom_byte(0) << 8);
  cpu_write16(&g_cpu, 0x70, 0x0010, 0xA1B2);
  EXPECT_EQ(g_sram[0x10], 0xB2);
  EXPECT_EQ(g_sram[0x11], 0xA1);

  // ROM word: two consecutive image bytes; the last image byte is followed
  // by the zeroed guard tail, never by memory outside the buffer.
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x8010), rt_rom_byte(0x10) | rt_rom_byte(0x11) << 8);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x83, 0xFFFF), rt_rom_byte(0x1FFFF));

  // LoROM $6000: open bus, unchanged, for bytes and words.
  g_cpu.open_bus = 0x5A;
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x6000), 0x5A);
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x6000), 0x5A5A);
  EXPECT_EQ(g_cpu.open_bus, 0x5A);
}

TEST_F(BusTest, PacedAccessesChargeTheRegionSpeed) {
  struct {
    uint32_t addr;
    uint32_t slow, fast;
  } speeds[] = {
      {0x000000, 8, 8},   {0x001FFF, 8, 8},  {0x002000, 6, 6},  {0x003FFF, 6, 6},
      {0x004000, 12, 12}, {0x0041FF, 12, 12}, {0x004200, 6, 6}, {0x005FFF, 6, 6},
      {0x006000, 8, 8},   {0x008000, 8, 8},  {0x3FFFFF, 8, 8},  {0x808000, 8, 6},
      {0x800000, 8, 8},   {0x400000, 8, 8},  {0x7EFFFF, 8, 8},  {0xC00000, 8, 6},
      {0xFFFFFF, 8, 6},
  };
  for (auto &s : speeds) {
    g_memsel = 0;
    EXPECT_EQ(cpu_region_speed(s.addr), s.slow) << std::hex << s.addr;
    g_memsel = 1;
    EXPECT_EQ(cpu_region_speed(s.addr), s.fast) << std::hex << s.addr;
  }
  g_memsel = 0;
  uint64_t t0 = g_cpu.master_clock;
  cpu_read16_paced(&g_cpu, 0x00, 0x41FF);
  EXPECT_EQ(g_cpu.master_clock - t0, 18u);
  cpu_write16_paced(&g_cpu, 0x00, 0x1FFE, 0);
  EXPECT_EQ(g_cpu.master_clock - t0, 18u + 16u);
  cpu_read8_paced(&g_cpu, 0x00, 0x4000);
  cpu_write8_paced(&g_cpu, 0x00, 0x2100, 0);
  EXPECT_EQ(g_cpu.master_clock - t0, 18u + 16u + 12u + 6u);
}

TEST_F(BusTest, SramOffsets) {
  rt_make_machine(1, 0x2000);
  EXPECT_EQ(cpu_sram_offset(0xF0, 0x0000), 0);
  EXPECT_EQ(cpu_sram_offset(0x71, 0x0001), 1);  // ((1 << 15) | 1) & $1FFF
  EXPECT_EQ(cpu_sram_offset(0x30, 0x6000), -1);
  EXPECT_EQ(cpu_sram_offset(0x70, 0x8000), -1);
  EXPECT_EQ(cpu_sram_offset(0x7E, 0x0000), -1);
  rt_make_machine(2, 0x2000);
  EXPECT_EQ(cpu_sram_offset(0x30, 0x6000), 0);
  EXPECT_EQ(cpu_sram_offset(0x80, 0x7FFF), 0x1FFF);
  EXPECT_EQ(cpu_sram_offset(0x40, 0x6000), -1);
  rt_make_machine(5, 0x800);
  EXPECT_EQ(cpu_sram_offset(0x20, 0x6801), 1);
  EXPECT_EQ(cpu_sram_offset(0x00, 0x6000), -1);
  rt_make_machine(2, 0);
  EXPECT_EQ(cpu_sram_offset(0x30, 0x6000), -1);
  rt_make_machine(7, 0x2000);
  EXPECT_EQ(cpu_sram_offset(0x70, 0x0000), -1);
}

TEST_F(BusTest, RomPointersAndTheOffRailsReport) {
  ScopedEnv env("VORNAK_OFFRAILS_STDERR", "1");
  rt_make_machine(1, 0);
  EXPECT_EQ(RomPtr(0x018005), g_rom + 0x8005);
  EXPECT_EQ(SnesRomPtr(0x808000), g_rom);
  EXPECT_FALSE(g_fail);
  g_cpu.PB = 0x12;
  g_last_recomp_func = "bank_00_8388_M1X1";
  testing::internal::CaptureStderr();
  EXPECT_EQ(RomPtr(0x7E8000), g_rom);  // WRAM reached as ROM
  EXPECT_EQ(RomPtr(0x000010), g_rom);  // unmapped: start of the image, no second report
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[off-rails-romptr] addr=$7E8000 PB=$12 DB=$00 S=$01FF func=bank_00_8388_M1X1 "
            "interp=$000000\n");
  EXPECT_TRUE(g_fail);
  rt_drop_machine();
  ASSERT_NE(RomPtr(0x008000), nullptr);
  EXPECT_EQ(RomPtr(0x008000)[1], 0);
}

TEST_F(BusTest, IndirectPointers) {
  rt_make_machine(1, 0);
  // (dp),Y: pointer from WRAM dp, data bank from the machine's Cpu (or g_cpu).
  g_ram[0x20] = 0xF0;
  g_ram[0x21] = 0xFF;
  g_cpu.DB = 0x7E;
  EXPECT_EQ(IndirPtrDB(0x20, 0x0020), g_ram + 0x10010);  // carry into bank $7F
  g_cpu.DB = 0x00;
  g_ram[0x21] = 0x10;
  EXPECT_EQ(IndirPtrDB(0x20, 0x0001), g_ram + 0x10F1);  // low mirror
  g_ram[0x21] = 0x90;
  EXPECT_EQ(IndirPtrDB(0x20, 0x0000), g_rom + 0x10F0);
  const uint8_t lp[3] = {0x00, 0x80, 0x01};
  EXPECT_EQ(IndirPtr_Slow(lp, 0x0004), g_rom + 0x8004);
  const uint8_t lp_ram[3] = {0xFF, 0xFF, 0x7E};
  EXPECT_EQ(IndirPtr_Slow(lp_ram, 2), g_ram + 0x10001);
  const uint8_t lp_low[3] = {0x00, 0x10, 0x45};
  EXPECT_EQ(IndirPtr_Slow(lp_low, 1), g_ram + 0x1001);
}

// A (dp),Y pointer takes the data bank of the machine's Cpu record while
// the machine is published; the runtime's CpuState bank is only the
// fall-back without one.
TEST_F(BusTest, IndirectPointerUsesTheMachinesDataBank) {
  rt_make_machine(1, 0);
  Cpu *const saved = g_snes_cpu;
  g_snes_cpu = g_snes->cpu;
  g_ram[0x20] = 0x00;
  g_ram[0x21] = 0x90;  // $9000: ROM in bank $00, WRAM in bank $7E
  g_snes_cpu->db = 0x7E;
  g_cpu.DB = 0x00;
  EXPECT_EQ(IndirPtrDB(0x20, 0x0004), g_ram + 0x9004);
  g_snes_cpu->db = 0x00;
  g_cpu.DB = 0x7E;
  EXPECT_EQ(IndirPtrDB(0x20, 0x0004), g_rom + 0x1004);
  g_snes_cpu = saved;
}

TEST_F(BusTest, WramStoresCallTheDebugAndStoreHooks) {
  static std::vector<std::pair<uint16_t, uint32_t>> store_calls;
  store_calls.clear();
  cpu_set_stage_window_store_hook([](uint16_t a, uint32_t pc) { store_calls.push_back({a, pc}); });
  g_ram[0x0040] = 0x01;
  cpu_write8(&g_cpu, 0x00, 0x0040, 0x02);
  cpu_write8(&g_cpu, 0x7F, 0x0040, 0x03);
  cpu_write16(&g_cpu, 0x7E, 0x0100, 0xAABB);
  cpu_write16(&g_cpu, 0x7F, 0x0100, 0xCCDD);
  ASSERT_EQ(g_rt_wram_hooks.size(), 4u);
  EXPECT_FALSE(g_rt_wram_hooks[0].word);
  EXPECT_EQ(g_rt_wram_hooks[0].offset, 0x40u);
  EXPECT_EQ(g_rt_wram_hooks[0].prev, 0x01);
  EXPECT_EQ(g_rt_wram_hooks[0].val, 0x02);
  EXPECT_EQ(g_rt_wram_hooks[1].offset, 0x10040u);
  EXPECT_TRUE(g_rt_wram_hooks[2].word);
  EXPECT_EQ(g_rt_wram_hooks[2].val, 0xAABB);
  EXPECT_EQ(g_rt_wram_hooks[3].offset, 0x10100u);
  EXPECT_TRUE(store_calls.empty());

  cpu_write8(&g_cpu, 0x7E, 0x1E72, 1);
  cpu_write8(&g_cpu, 0x7F, 0x1E72, 1);  // bank $7F never calls the store hook
  cpu_write16(&g_cpu, 0x00, 0x1E74, 1);
  cpu_write16(&g_cpu, 0x7E, 0x1E71, 1);
  cpu_write8(&g_cpu, 0x7E, 0x1E7A, 1);
  const std::vector<std::pair<uint16_t, uint32_t>> want = {
      {0x1E72, 0}, {0x1E74, 0}, {0x1E75, 0}, {0x1E71, 0}};
  EXPECT_EQ(store_calls, want);
  cpu_set_stage_window_store_hook(nullptr);
}

TEST_F(BusTest, NativeModeAndHelpers) {
  Cpu cpu{};
  cpu.e = 1;
  cpu.sp = 0x0100;
  cpu.dp = 0x1234;
  cpu.mf = cpu.xf = 1;
  cpu.d = 1;
  g_snes_cpu = &cpu;
  SnesEnterNativeMode();
  EXPECT_EQ(cpu.e, 0);
  EXPECT_EQ(cpu.sp, 0x01FF);
  EXPECT_EQ(cpu.dp, 0);
  EXPECT_EQ(cpu.i, 1);
  EXPECT_EQ(cpu.d, 0);
  EXPECT_EQ(cpu.mf, 0);
  EXPECT_EQ(cpu.xf, 0);
  g_snes_cpu = nullptr;

  uint8_t a[4] = {1, 2, 3, 4}, b[4] = {};
  MemCpy(b, a, 3);
  MemCpy(b, a, -5);  // a negative count copies nothing
  EXPECT_EQ(b[2], 3);
  EXPECT_EQ(b[3], 0);

  testing::internal::CaptureStdout();
  EXPECT_EQ(Unreachable(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unreachable!");
  EXPECT_EQ(g_ram[0x1FFFF], 1);

  CpuState s;
  memset(&s, 0xFF, sizeof s);
  cpu_state_init(&s, g_ram);
  EXPECT_EQ(s.S, 0x01FF);
  EXPECT_EQ(s.P, 0x34);
  EXPECT_EQ(s.m + s.x + s.e + s.i, 4);
  EXPECT_EQ(s.n + s.v + s.z + s.c + s.d + s.A + s.X + s.Y + s.D + s.DB + s.PB, 0);
  EXPECT_EQ(s.ram, g_ram);
  EXPECT_EQ(s.master_clock + s.cycles + s.bus_time, 0u);
}

}  // namespace
