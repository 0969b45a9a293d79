// The catch-up loop against the step it is defined by, on random GSU
// programs: superfx_sync and a twin stepped one superfx_run_one at a time
// must agree on every observable (snapshot block, instruction ring, current
// address, RAM, job log) after every slice; and the whole run must keep the
// digest it had before the step loop was reworked, so a change of any
// opcode's effect or cost is caught even where both paths share it. Some
// runs have a PC hook that redirects.
#include <cstring>
#include <random>

#include "runtime/saveload_stream.h"
#include "superfx/superfx_harness.h"

namespace {

uint64_t fnv(uint64_t h, const void *data, size_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

std::vector<uint8_t> block_of(SuperFx *s) {
  SaveLoadMemStream ms;
  std::vector<uint8_t> buf(kSuperFxSaveBlockBytes);
  saveload_mem_init(&ms, buf.data(), buf.size(), true);
  superfx_saveload(s, &ms.base);
  return buf;
}

void load_block(SuperFx *s, std::vector<uint8_t> bytes) {
  SaveLoadMemStream ms;
  saveload_mem_init(&ms, bytes.data(), bytes.size(), false);
  superfx_saveload(s, &ms.base);
}

// What the CPU, the replays or a debugger can see of the GSU after a slice.
std::vector<uint8_t> observe(Gsu &g) {
  std::vector<uint8_t> v = block_of(g.s);
  const uint64_t ram = fnv(0xCBF29CE484222325ull, g.ram.data(), g.ram.size());
  const uint8_t *extra[] = {reinterpret_cast<const uint8_t *>(&g.s->sequence),
                            reinterpret_cast<const uint8_t *>(&g.s->current_address),
                            reinterpret_cast<const uint8_t *>(&ram)};
  v.insert(v.end(), extra[0], extra[0] + 8);
  v.insert(v.end(), extra[1], extra[1] + 4);
  v.insert(v.end(), extra[2], extra[2] + 8);
  for (const SuperFxTraceEntry &t : g.s->trace) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&t.sequence);
    v.insert(v.end(), p, p + 8);
    p = reinterpret_cast<const uint8_t *>(&t.sfr_pc);
    v.insert(v.end(), p, p + 4);
    v.push_back(t.pbr);
    v.push_back(t.opcode);
  }
  return v;
}

// Installed at the plotting loop's INC R3 ($00:0009) on some seeds: every
// third call skips the INC by a redirect to the PLOT after it.
void skip_every_third(SuperFx *s, uint32_t, uint64_t user, SuperFxPcHookEntry *) {
  uint32_t &calls = *reinterpret_cast<uint32_t *>(user);
  if (++calls % 3 == 0) superfx_hook_redirect(s, 0x000A);
}

struct RunRecord {
  std::vector<std::vector<uint8_t>> points;
  std::vector<SuperFxJob> jobs;
};

// One machine on random ROM, RAM and registers, caught up slice by slice;
// a job that stops is restarted at a random address (sometimes in a RAM
// bank). `by_definition` steps the twin by hand instead of superfx_sync.
RunRecord run_random(uint32_t seed, bool by_definition, uint32_t cap) {
  std::mt19937 rng(seed);
  Gsu g;
  for (uint8_t &v : g.rom) v = (uint8_t)rng();
  for (uint8_t &v : g.ram) v = (uint8_t)rng();
  // At $0000 a plotting loop that stores and stops, so restarts there make whole jobs.
  GsuAsm p;
  p.iwt(1, 0x20).iwt(12, 200).iwt(13, 9).label("l").op(0xD0, 3).plot().loop().nop();
  p.iwt(3, 0x1234).sm(3, 0x0100).stop().nop();
  g.load(p);
  uint32_t hook_calls = 0;
  if (seed % 3 == 0) superfx_set_pc_hook(g.s, 0x000009, skip_every_third, reinterpret_cast<uint64_t>(&hook_calls));
  std::vector<uint8_t> noise(kSuperFxSaveBlockBytes);
  for (uint8_t &v : noise) v = (uint8_t)rng();
  noise[0x2A0] = noise[0x2A1] = noise[0x2A2] = noise[0x2A3] = 0;  // clock: small, so slices move it forward
  for (int i = 0x2A4; i < 0x2B0; i++) noise[i] = 0;                // clock high bytes and budget 0
  // Buffer countdowns of a few clocks (a random 32-bit one would swallow every slice).
  for (int at : {0x58, 0x60}) {
    noise[at] = (uint8_t)(noise[at] & 7);
    noise[at + 1] = noise[at + 2] = noise[at + 3] = 0;
  }
  load_block(g.s, noise);
  // Cache lines from the noise hold random opcodes too; keep most of them.
  superfx_cpu_write_io(g.s, 0x3034, (uint8_t)(rng() & 1 ? 0x00 : 0x70));
  g.go((uint16_t)rng());
  RunRecord out;
  uint32_t jobs = 1;
  superfx_set_catch_up_cap_for_test(cap);
  uint64_t now = g.s->clock;
  for (int round = 0; round < 400; round++) {
    const uint32_t kind = rng() % 8;
    const uint64_t slice = kind == 0 ? rng() % 6 : kind == 1 ? 20000 + rng() % 200000 : rng() % 3000;
    now += slice;
    if (!by_definition) {
      superfx_sync(g.s, now);
    } else {
      SuperFx *s = g.s;
      s->budget += (int64_t)(now - s->clock);
      s->clock = now;
      if (s->budget > 5) {
        const uint32_t steps = cap ? cap : 2000000;
        for (uint32_t i = 0; i < steps; i++) {
          superfx_run_one(s);
          if (s->budget <= 5) break;
        }
      }
    }
    out.points.push_back(observe(g));
    const uint32_t action = rng() % 16;
    if (!(g.s->sfr & kSfrGo) && action < 12) {
      if (action < 3) superfx_cpu_write_io(g.s, 0x3034, action == 0 ? 0x70 : (uint8_t)(rng() & 0x3F));
      if (action == 3) superfx_cpu_write_io(g.s, 0x3039, (uint8_t)rng());
      if (action == 4) superfx_cpu_write_io(g.s, 0x3037, (uint8_t)rng());
      if (action < 3 || (action & 1)) {
        g.go((uint16_t)rng());
      } else {
        superfx_cpu_write_io(g.s, 0x3034, 0);  // the plotting loop in bank 0
        g.go(0);
      }
      jobs++;
    } else if (action == 12) {
      superfx_cpu_write_io(g.s, 0x301C, (uint8_t)rng());  // R14: starts a ROM-buffer fetch
    } else if (action == 13) {
      superfx_cpu_write_io(g.s, 0x3030, 0);  // the CPU stops the GSU
    }
  }
  superfx_set_catch_up_cap_for_test(0);
  out.points.push_back(std::vector<uint8_t>(reinterpret_cast<uint8_t *>(&hook_calls),
                                            reinterpret_cast<uint8_t *>(&hook_calls) + 4));
  out.jobs.resize(jobs);
  out.jobs.resize((size_t)superfx_job_log(out.jobs.data(), (int)jobs));
  return out;
}

TEST(SuperFxStepLoop, CatchUpMatchesSteppingOnRandomProgramsAndKeepsItsDigest) {
  uint64_t digest = 0xCBF29CE484222325ull;
  for (uint32_t seed = 1; seed <= 12; seed++) {
    const uint32_t cap = seed % 4 == 0 ? 37 : 0;  // a small cap ends some slices early
    SCOPED_TRACE(testing::Message() << "seed " << seed << " cap " << cap);
    const RunRecord fast = run_random(seed, false, cap);
    const RunRecord slow = run_random(seed, true, cap);
    ASSERT_EQ(fast.points.size(), slow.points.size());
    for (size_t i = 0; i < fast.points.size(); i++) {
      ASSERT_EQ(fast.points[i], slow.points[i]) << "slice " << i;
      digest = fnv(digest, fast.points[i].data(), fast.points[i].size());
    }
    ASSERT_EQ(fast.jobs.size(), slow.jobs.size());
    for (size_t i = 0; i < fast.jobs.size(); i++) {
      EXPECT_EQ(fast.jobs[i].start, slow.jobs[i].start) << "job " << i;
      EXPECT_EQ(fast.jobs[i].stop, slow.jobs[i].stop) << "job " << i;
      EXPECT_EQ(fast.jobs[i].pc24, slow.jobs[i].pc24) << "job " << i;
      const uint64_t fields[3] = {fast.jobs[i].start, fast.jobs[i].stop, fast.jobs[i].pc24};
      digest = fnv(digest, fields, sizeof(fields));
    }
  }
  EXPECT_EQ(digest, 0xEC970102EE3C1236ull) << std::hex << digest;
}

}  // namespace
