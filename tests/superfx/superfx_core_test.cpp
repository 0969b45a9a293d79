// The GSU core: catch-up budget, fetch costs and the cache, buffer waits,
// STOP and the IRQ latch, hooks, the job log and the snapshot block.
#include <random>

#include "runtime/saveload_stream.h"
#include "superfx/superfx_harness.h"

namespace {

TEST(SuperFxTiming, BudgetPipelineAndFetchCosts) {
  {
    Gsu g;
    GsuAsm a;
    a.op(0xD0, 3).stop();
    g.load(a);
    g.go(0);
    superfx_sync(g.s, 5);
    EXPECT_EQ(g.s->sequence, 0u);  // 5 units run nothing
    superfx_sync(g.s, 6);
    EXPECT_EQ(g.s->sequence, 1u);  // 6 run one step: the pipeline's NOP
    EXPECT_EQ(g.s->trace[1].opcode, 0x01);
    EXPECT_EQ(g.s->r[15], 1);
    EXPECT_EQ(g.s->r[3], 0);
    superfx_run_one(g.s);
    EXPECT_EQ(g.s->trace[2].opcode, 0xD3);  // the job's first opcode in the second step
    EXPECT_EQ(g.s->r[3], 1);
  }
  for (uint8_t clsr = 0; clsr < 2; clsr++) {
    SCOPED_TRACE(testing::Message() << "CLSR " << (int)clsr);
    const int64_t access = clsr ? 5 : 6, cached = clsr ? 1 : 2;
    Gsu g;
    g.s->clsr = clsr;
    GsuAsm a;
    for (int i = 0; i < 40; i++) a.nop();
    a.stop();
    g.load(a);
    g.load(a, 0x1000);
    g.go(0);
    EXPECT_EQ(g.step_cost(), 16 * access);  // the first fetch fills its line
    for (int i = 0; i < 15; i++) EXPECT_EQ(g.step_cost(), cached);
    EXPECT_EQ(g.step_cost(), 16 * access);  // the next line, once
    EXPECT_EQ(g.step_cost(), cached);
    // Outside the 512 bytes after CBR nothing is cached.
    superfx_cpu_write_io(g.s, 0x3030, 0);
    g.go(0x1000);
    for (int i = 0; i < 3; i++) EXPECT_EQ(g.step_cost(), access);
  }
}

TEST(SuperFxTiming, BufferWaits) {
  {
    Gsu g;
    GsuAsm a;
    a.iwt(0, 0x1234).iwt(1, 0x10).iwt(2, 0x20).op(0x30, 1).op(0x30, 2).stop().nop();
    g.load(a);
    g.go(0);
    for (int i = 0; i < 4; i++) superfx_run_one(g.s);
    EXPECT_EQ(g.step_cost(), 2 + 6);      // STW: low byte written by one access, high byte pending
    EXPECT_EQ(g.step_cost(), 2 + 4 + 6);  // the second STW waits for the first
    g.run();
    EXPECT_EQ(g.ram[0x10], 0x34);
    EXPECT_EQ(g.ram[0x11], 0x12);
    EXPECT_EQ(g.ram[0x20], 0x34);
    EXPECT_EQ(g.ram[0x21], 0x12);
  }
  {
    Gsu g;
    g.rom[0x0300] = 0x5A;
    GsuAsm a;
    a.iwt(14, 0x0300).op(0xEF).op(0xEF).stop().nop();
    g.load(a);
    g.go(0);
    superfx_run_one(g.s);
    superfx_run_one(g.s);
    EXPECT_TRUE(g.flag(kSfrR));
    EXPECT_EQ(g.step_cost(), 2 + 4);  // GETB waits out the fetch the R14 write started
    EXPECT_EQ(g.s->r[0], 0x5A);
    EXPECT_FALSE(g.flag(kSfrR));
    EXPECT_EQ(g.step_cost(), 2);
  }
}

TEST(SuperFxCore, CreateRefusesSizesThatAreNotPowersOfTwo) {
  std::vector<uint8_t> rom(1u << 15), ram(3000);
  EXPECT_EQ(superfx_create(rom.data(), (uint32_t)rom.size(), ram.data(), 0), nullptr);
  EXPECT_EQ(superfx_create(rom.data(), (uint32_t)rom.size(), ram.data(), 3000), nullptr);
  EXPECT_EQ(superfx_create(rom.data(), 0, ram.data(), 2048), nullptr);
  EXPECT_EQ(superfx_create(rom.data(), 24576, ram.data(), 2048), nullptr);
  SuperFx *s = superfx_create(rom.data(), (uint32_t)rom.size(), ram.data(), 2048);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ram_mask, 2047u);
  superfx_destroy(s);
  superfx_destroy(nullptr);
  superfx_sync(nullptr, 5);
  superfx_reset(nullptr);
  EXPECT_EQ(superfx_is_running(nullptr), 0);
}

TEST(SuperFxCore, StopRaisesTheIrqLatchUnlessMasked) {
  for (uint8_t cfgr : {0x00, 0x80}) {
    SCOPED_TRACE(testing::Message() << "CFGR " << (int)cfgr);
    Gsu g;
    superfx_cpu_write_io(g.s, 0x3037, cfgr);
    GsuAsm a;
    a.nop().stop().nop();
    g.run_program(a);
    EXPECT_EQ(superfx_irq_pending(g.s), cfgr ? 0 : 1);
    EXPECT_EQ(g.s->current_address, 0xFFFFFFFFu);
    EXPECT_EQ(g.s->pipeline, 1);
    EXPECT_EQ(superfx_cpu_read_io(g.s, 0x3031) & 0x80, cfgr ? 0 : 0x80);
    EXPECT_EQ(superfx_cpu_read_io(g.s, 0x3031) & 0x80, 0);
    EXPECT_EQ(superfx_irq_pending(g.s), 0);
  }
}

TEST(SuperFxCore, MainCpuViewWhileRunningAndRegisterSideEffects) {
  Gsu g;
  g.rom[0x1234] = 0x77;
  g.ram[0x10] = 0x66;
  superfx_cpu_write_io(g.s, 0x303A, 0x18);  // RON and RAN
  EXPECT_EQ(superfx_cpu_read_rom(g.s, 0x1234, 0), 0x77);
  superfx_cpu_write_io(g.s, 0x3030, kSfrGo);  // GO without a job-log entry
  EXPECT_EQ(superfx_cpu_read_rom(g.s, 0xFFEA, 0), 0x08);
  EXPECT_EQ(superfx_cpu_read_rom(g.s, 0xFFEB, 0), 0x01);
  EXPECT_EQ(superfx_cpu_read_ram(g.s, 0x10, 0), 0);
  superfx_cpu_write_ram(g.s, 0x11, 0x55);  // writes land while it runs
  EXPECT_EQ(g.ram[0x11], 0x55);
  g.s->cbr = 0x120;
  g.s->line_valid[3] = 1;
  superfx_cpu_write_io(g.s, 0x3034, 0x85);  // PBR: cache invalid, CBR kept
  EXPECT_EQ(g.s->pbr, 0x05);
  EXPECT_EQ(g.s->line_valid[3], 0);
  EXPECT_EQ(g.s->cbr, 0x120);
  superfx_cpu_write_io(g.s, 0x3030, 0);  // clearing GO resets CBR
  EXPECT_EQ(g.s->cbr, 0);
  EXPECT_EQ(superfx_cpu_read_ram(g.s, 0x10, 0), 0x66);
  // Cache bytes through $3100: the 16th byte of a line validates it.
  for (int i = 0; i < 16; i++) superfx_cpu_write_io(g.s, (uint16_t)(0x3120 + i), (uint8_t)i);
  EXPECT_EQ(g.s->line_valid[2], 1);
  EXPECT_EQ(superfx_cpu_read_io(g.s, 0x312F), 15);
  EXPECT_EQ(superfx_cpu_read_io(g.s, 0x303B), 4);  // VCR
}

void redirect_hook(SuperFx *s, uint32_t, uint64_t user, SuperFxPcHookEntry *) {
  int *calls = reinterpret_cast<int *>(user);
  if (++*calls < 3) superfx_hook_redirect(s, 0x0005);
}

TEST(SuperFxCore, HooksRedirectAndStopAtTheirCapacity) {
  Gsu g;
  GsuAsm a;
  a.op(0xD0, 3).op(0xD0, 3).op(0xD0, 3).op(0xD0, 3).op(0xD0, 3).op(0xD0, 4).stop().nop();
  int calls = 0;
  ASSERT_EQ(superfx_set_pc_hook(g.s, 0x000005, redirect_hook, (uint64_t)(uintptr_t)&calls), 1);
  g.run_program(a);
  // The hook at 5 redirects to itself twice, firing again each time.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(g.s->r[3], 5);
  EXPECT_EQ(g.s->r[4], 1);
  ASSERT_EQ(superfx_set_pc_hook(g.s, 0x000005, nullptr, 0), 1);
  EXPECT_EQ(g.s->hook_count, 0);

  // A full table of 65535 entries refuses the next one instead of wrapping.
  SuperFx *s = g.s;
  free(s->hooks);
  s->hooks = static_cast<SuperFxPcHookEntry *>(calloc(0xFFFF, sizeof(SuperFxPcHookEntry)));
  for (int i = 0; i < 0xFFFF; i++) s->hooks[i].address = 0xFFFFFFFF;
  s->hook_count = s->hook_capacity = 0xFFFF;
  EXPECT_EQ(superfx_set_pc_hook(s, 0x123456, redirect_hook, 0), 0);
  EXPECT_EQ(s->hook_count, 0xFFFF);
  superfx_clear_pc_hooks(s);
  EXPECT_EQ(s->hook_count, 0);
}

TEST(SuperFxCore, JobLogKeepsTheNewest4096) {
  Gsu g;
  GsuAsm a;
  a.stop().nop();
  g.load(a);
  for (int i = 0; i < 4100; i++) {
    g.go(0);
    g.run();
  }
  std::vector<SuperFxJob> jobs(5000);
  EXPECT_EQ(superfx_job_log(jobs.data(), 0), 0);
  EXPECT_EQ(superfx_job_log(jobs.data(), -3), 0);
  EXPECT_EQ(superfx_job_log(jobs.data(), 5000), 4096);
  EXPECT_EQ(superfx_job_log(jobs.data(), 2), 2);
  EXPECT_EQ(jobs[1].pc24, 0u);
}

// The job log's stop is the master time of the STOP: the clock of the last
// catch-up less the budget not yet spent at that moment. A STOP step that
// overruns the slice (budget below 0) stops at the slice's end.
TEST(SuperFxCore, JobLogStopIsTheMasterTimeOfTheStop) {
  // 15 NOPs fill the rest of the first cache line; the STOP's step then
  // fetches the next line (16 ROM accesses).
  GsuAsm p;
  for (int i = 0; i < 15; i++) p.nop();
  p.stop().nop();
  // The cost of each step of the job, from a twin stepped by hand.
  std::vector<int64_t> costs;
  {
    Gsu t;
    t.load(p);
    t.go(0);
    while (t.s->sfr & kSfrGo) costs.push_back(t.step_cost());
  }
  ASSERT_EQ(costs.size(), 17u);
  int64_t before_stop = 0;
  for (size_t i = 0; i + 1 < costs.size(); i++) before_stop += costs[i];
  ASSERT_GT(costs.back(), 6);

  SuperFxJob job{};
  // Slice of 100000 from clock 1000: the job stops well inside it.
  {
    Gsu g;
    g.load(p);
    superfx_sync(g.s, 1000);
    const int64_t carried = g.s->budget;  // idle steps leave at most 5
    g.go(0);
    superfx_sync(g.s, 101000);
    ASSERT_EQ(superfx_job_log(&job, 1), 1);
    EXPECT_EQ(job.start, 1000u);
    EXPECT_EQ(job.stop, (uint64_t)(1000 - carried + before_stop + costs.back()));
  }
  // Slice that ends 6 clocks into the STOP's step: the stop is the slice's end.
  {
    Gsu g;
    g.load(p);
    g.go(0);
    const uint64_t end = (uint64_t)(before_stop + 6);
    superfx_sync(g.s, end);
    ASSERT_FALSE(g.s->sfr & kSfrGo);
    ASSERT_LT(g.s->budget, 0);
    ASSERT_EQ(superfx_job_log(&job, 1), 1);
    EXPECT_EQ(job.stop, end);
  }
}

std::vector<uint8_t> save_block(SuperFx *s) {
  SaveLoadMemStream ms;
  std::vector<uint8_t> buf(kSuperFxSaveBlockBytes + 16);
  saveload_mem_init(&ms, buf.data(), buf.size(), true);
  superfx_saveload(s, &ms.base);
  buf.resize(ms.position);
  return buf;
}

void load_block(SuperFx *s, std::vector<uint8_t> bytes) {
  SaveLoadMemStream ms;
  saveload_mem_init(&ms, bytes.data(), bytes.size(), false);
  superfx_saveload(s, &ms.base);
  EXPECT_FALSE(ms.error);
}

TEST(SuperFxSnapshot, BlockRoundTripsAndRandomBytesStepCleanly) {
  Gsu a;
  GsuAsm p;
  p.iwt(1, 0x40).label("l").op(0xD0, 2).plot().branch(GsuAsm::BRA, "l").nop();
  a.load(p);
  a.go(0);
  for (int i = 0; i < 50; i++) superfx_run_one(a.s);
  const std::vector<uint8_t> block = save_block(a.s);
  ASSERT_EQ(block.size(), kSuperFxSaveBlockBytes);
  Gsu b;
  memcpy(b.rom.data(), a.rom.data(), a.rom.size());
  memcpy(b.ram.data(), a.ram.data(), a.ram.size());
  load_block(b.s, block);
  EXPECT_EQ(save_block(b.s), block);
  EXPECT_EQ(b.s->current_address, (uint32_t)(b.s->r[15] - 1));
  for (int i = 0; i < 50; i++) {
    superfx_run_one(a.s);
    superfx_run_one(b.s);
  }
  EXPECT_EQ(save_block(a.s), save_block(b.s));

  std::mt19937 rng(99);
  for (int round = 0; round < 4; round++) {
    std::vector<uint8_t> noise(kSuperFxSaveBlockBytes);
    for (uint8_t &v : noise) v = (uint8_t)rng();
    Gsu c;
    for (uint8_t &v : c.rom) v = (uint8_t)rng();
    load_block(c.s, noise);
    if (round & 1) c.s->sfr |= kSfrGo;  // half the rounds run the random ROM
    EXPECT_LT(c.s->src, 16);
    EXPECT_LT(c.s->dst, 16);
    for (int i = 0; i < 100000; i++) superfx_run_one(c.s);
  }
}

// superfx_sync against its definition: add the master time to the budget,
// then step (one opcode, or 6 clocks while stopped) until at most 5 clocks
// are left or the cap is reached. Covers a job that stops mid-slice with a
// RAM store still pending, the stopped steps after it, and a cap that ends
// the slice early.
TEST(SuperFxSync, CatchUpStepsAsItsDefinition) {
  struct Case {
    const char *what;
    uint64_t slice;
    uint32_t cap;  // 0: the default
  } cases[] = {
      {"job stops mid-slice, then idles", 4000, 0},
      {"long idle after the stop", 200000, 0},
      {"cap ends the slice while running", 4000, 7},
      {"cap ends the slice while idle", 200000, 300},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Gsu a, b;
    GsuAsm p;
    p.iwt(1, 0x20).iwt(12, 40).iwt(13, 9).label("l").op(0xD0, 3).plot().loop().nop();
    p.iwt(3, 0x1234).sm(3, 0x0100).stop().nop();
    a.load(p);
    b.load(p);
    a.go(0);
    b.go(0);
    superfx_set_catch_up_cap_for_test(c.cap);
    uint64_t now = 0;
    for (int round = 0; round < 6; round++) {
      now += c.slice;
      superfx_sync(a.s, now);
      b.s->budget += (int64_t)(now - b.s->clock);
      b.s->clock = now;
      const uint32_t cap = c.cap ? c.cap : 2000000;
      if (b.s->budget > 5) {
        for (uint32_t i = 0; i < cap; i++) {
          superfx_run_one(b.s);
          if (b.s->budget <= 5) break;
        }
      }
      EXPECT_EQ(save_block(a.s), save_block(b.s)) << round;
      EXPECT_EQ(a.s->sequence, b.s->sequence);
      EXPECT_EQ(0, memcmp(a.s->trace, b.s->trace, sizeof(a.s->trace)));
      EXPECT_TRUE(a.ram == b.ram);
    }
    superfx_set_catch_up_cap_for_test(0);
    if (c.cap == 0 || c.cap == 300) {
      EXPECT_FALSE(a.s->sfr & kSfrGo);  // those slices reach the stop
    }
  }
}

}  // namespace
