// The APU: boot ROM and upload protocol, SPC700 bus and timers, the timed
// port queue, the transfer helpers and the snapshot blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "apu/apu_harness.h"
#include "apu/spc_asm.h"
#include "runtime/saveload_stream.h"

namespace {

// A program that shows it ran: copies the last byte of the data block to
// port 2 and a marker to port 3, then spins.
std::vector<uint8_t> marker_program(uint16_t last_data_byte) {
  SpcAsm a(0x0300);
  a.mov_a_abs(last_data_byte);
  a.mov_dp_a(0xF6);
  a.mov_dp_imm(0xF7, 0x5A);
  a.label("spin");
  a.bra("spin");
  return a.finish();
}

void upload_and_run(bool queued) {
  ApuHolder h;
  CpuPorts cpu(h.apu, queued);
  ASSERT_TRUE(cpu.wait_ready());
  EXPECT_EQ(h.apu->spc->sp, 0xEF);

  // A 300-byte block crosses a page of the destination.
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 3);
  ASSERT_TRUE(cpu.upload(0x10F0, data));
  ASSERT_TRUE(cpu.upload(0x0300, marker_program(uint16_t(0x10F0 + 299))));
  ASSERT_TRUE(cpu.run(0x0300));
  ASSERT_TRUE(cpu.wait(3, 0x5A));
  EXPECT_EQ(h.apu->spcToCpu[2], data[299]);
  for (size_t i = 0; i < data.size(); i++) ASSERT_EQ(h.apu->ram[0x10F0 + i], data[i]) << i;
  // The program was entered with A = X = Y = 0 (A since reloaded).
  EXPECT_EQ(h.apu->spc->x, 0);
  EXPECT_EQ(h.apu->spc->y, 0);
}

}  // namespace

TEST(ApuBoot, ResetVectorAndReadySignature) {
  ApuHolder h;
  EXPECT_EQ(h.apu->spc->pc, 0xFFC0);
  EXPECT_EQ(kApuBootRom[62], 0xC0);
  EXPECT_EQ(kApuBootRom[63], 0xFF);
  // The first instruction runs on the eighth cycle.
  for (int i = 0; i < 7; i++) apu_cycle(h.apu);
  EXPECT_EQ(h.apu->spc->pc, 0xFFC0);
  apu_cycle(h.apu);
  EXPECT_EQ(h.apu->spc->pc, 0xFFC2);
  CpuPorts cpu(h.apu, false);
  ASSERT_TRUE(cpu.wait_ready());
  EXPECT_EQ(h.apu->spcToCpu[0], 0xAA);
  EXPECT_EQ(h.apu->spcToCpu[1], 0xBB);
}

TEST(ApuBoot, UploadByteByByteRunsProgramDirectPorts) { upload_and_run(false); }

TEST(ApuBoot, UploadByteByByteRunsProgramQueuedPorts) { upload_and_run(true); }

TEST(ApuBoot, HleTransferHelpersDriveTheBootRom) {
  ApuHolder h;
  // Ready wait sets the port and runs until $AA/$BB shows.
  ASSERT_TRUE(apu_waitForTransferReady(h.apu, 1, 0x00, 100000));
  std::vector<uint8_t> prog = marker_program(0x0400);
  memcpy(&h.apu->ram[0x0300], prog.data(), prog.size());
  h.apu->ram[0x0400] = 0x77;
  ASSERT_TRUE(apu_finishHleTransfer(h.apu, 0x0300, 100000));
  for (int i = 0; i < 4; i++) EXPECT_EQ(h.apu->cpuToSpc[i], 0);
  for (int i = 0; i < 200 && h.apu->spcToCpu[3] != 0x5A; i++) apu_cycle(h.apu);
  EXPECT_EQ(h.apu->spcToCpu[3], 0x5A);
  EXPECT_EQ(h.apu->spcToCpu[2], 0x77);
  // An exhausted budget reports failure.
  ApuHolder h2;
  EXPECT_EQ(apu_waitForTransferReady(h2.apu, 1, 0, 10), 0);
}

TEST(ApuBus, IoReadsWritesAndBootRomOverlay) {
  ApuHolder h;
  Apu *apu = h.apu;
  // Registers that read 0 keep the written byte in RAM.
  for (uint16_t a : {0xF0, 0xF1, 0xFA, 0xFB, 0xFC}) {
    apu_cpuWrite(apu, a, uint8_t(a == 0xF1 ? 0x80 : 0x33));
    EXPECT_EQ(apu_cpuRead(apu, a), 0) << std::hex << a;
    EXPECT_NE(apu->ram[a], 0) << std::hex << a;
  }
  // Boot ROM overlay: writes land in RAM, reads answer the ROM until $F1
  // bit 7 is cleared.
  apu_cpuWrite(apu, 0xFFC0, 0x12);
  EXPECT_EQ(apu->ram[0xFFC0], 0x12);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), kApuBootRom[0]);
  apu_cpuWrite(apu, 0xF1, 0x00);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), 0x12);
  // $F3 with an address >= $80 reaches no register; reads mirror.
  apu_cpuWrite(apu, 0xF2, 0x0C);
  apu_cpuWrite(apu, 0xF3, 0x40);
  apu_cpuWrite(apu, 0xF2, 0x8C);
  apu_cpuWrite(apu, 0xF3, 0x11);
  EXPECT_EQ(apu_cpuRead(apu, 0xF3), 0x40);
  EXPECT_EQ(apu_cpuRead(apu, 0xF2), 0x8C);
  EXPECT_EQ(apu->dsp->mainVolL, 0x40);
  // $F8/$F9 are plain registers; port writes go to the CPU side.
  apu_cpuWrite(apu, 0xF8, 0x21);
  EXPECT_EQ(apu_cpuRead(apu, 0xF8), 0x21);
  apu_cpuWrite(apu, 0xF5, 0x99);
  EXPECT_EQ(apu->spcToCpu[1], 0x99);
  EXPECT_EQ(apu_cpuRead(apu, 0xF5), 0);  // the SPC reads the CPU's side
  // $F1 bits 4/5 clear the input ports.
  for (int p = 0; p < 4; p++) apu_writePortNow(apu, uint8_t(p), uint8_t(0x10 + p));
  apu_cpuWrite(apu, 0xF1, 0x10);
  EXPECT_EQ(apu->cpuToSpc[0], 0);
  EXPECT_EQ(apu->cpuToSpc[1], 0);
  EXPECT_EQ(apu->cpuToSpc[2], 0x12);
  apu_cpuWrite(apu, 0xF1, 0x20);
  EXPECT_EQ(apu->cpuToSpc[3], 0);
}

TEST(ApuTimers, RatesTargetsEnableAndReadClear) {
  ApuHolder h;
  Apu *apu = h.apu;
  // Keep the SPC700 out of the way.
  apu->spc->stopped = 1;
  apu_cpuWrite(apu, 0xFC, 1);  // timer 2: every stage tick (16 cycles)
  apu_cpuWrite(apu, 0xFA, 0);  // timer 0: 256 stage ticks of 128 cycles
  apu_cpuWrite(apu, 0xF1, 0x05);
  for (int i = 0; i < 16 * 10; i++) apu_cycle(apu);
  EXPECT_EQ(apu->timer[2].counter, 10);
  EXPECT_EQ(apu_cpuRead(apu, 0xFF), 10);
  EXPECT_EQ(apu_cpuRead(apu, 0xFF), 0);
  // Timer 0 with target 0 steps once per 256 * 128 cycles.
  const uint64_t before = g_apu_timer0_total_ticks;
  for (int i = 0; i < 256 * 128 * 2; i++) apu_cycle(apu);
  EXPECT_EQ(g_apu_timer0_total_ticks - before, 2u);
  EXPECT_EQ(apu_cpuRead(apu, 0xFD), 2);
  // Re-setting an enabled timer keeps its state; enabling a disabled one
  // clears divider and counter.
  for (int i = 0; i < 16 * 3; i++) apu_cycle(apu);
  apu_cpuWrite(apu, 0xF1, 0x05);
  EXPECT_EQ(apu->timer[2].counter, 3);
  apu_cpuWrite(apu, 0xF1, 0x01);
  apu->timer[2].divider = 0;  // disabled timers keep their fields
  apu_cpuWrite(apu, 0xF1, 0x05);
  EXPECT_EQ(apu->timer[2].counter, 0);
  // The 4-bit counter wraps.
  for (int i = 0; i < 16 * 17; i++) apu_cycle(apu);
  EXPECT_EQ(apu->timer[2].counter, 1);
}

TEST(ApuPortQueue, AnchoringDueTimesAndOrder) {
  ApuHolder h;
  Apu *apu = h.apu;
  apu->spc->stopped = 1;
  // Without an anchor nothing runs.
  EXPECT_EQ(apu_runToGuestCycle(apu, 5000, 100), 1);
  EXPECT_EQ(apu->apuCycles, 0u);

  // The first write anchors guest 1000 to APU time 0.
  ASSERT_EQ(apu_schedulePortWrite(apu, 0, 0x11, 1000), 1);
  EXPECT_EQ(apu->queue[0].due, 0u);
  ASSERT_EQ(apu_schedulePortWrite(apu, 1, 0x22, 1100), 1);
  EXPECT_EQ(apu->queue[1].due, 100u);
  // Running to guest 1100: the event due exactly at the target is applied,
  // one cycle past it.
  ASSERT_EQ(apu_runToGuestCycle(apu, 1100, 1000), 1);
  EXPECT_EQ(apu->apuCycles, 101u);
  EXPECT_EQ(apu->cpuToSpc[1], 0x22);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);

  // A write for a moment the APU has passed re-anchors to now and applies
  // at the start of the next cycle.
  for (int i = 0; i < 50; i++) apu_cycle(apu);  // APU at 151, guest 1100 ~ 100
  ASSERT_EQ(apu_schedulePortWrite(apu, 2, 0x33, 1120), 1);
  EXPECT_EQ(apu->queue[2].due, 151u);
  EXPECT_EQ(apu->anchorApu, 151u);
  apu_cycle(apu);
  EXPECT_EQ(apu->cpuToSpc[2], 0x33);

  // Two writes to one port at one guest time: both applied in one cycle,
  // the later wins.
  ASSERT_EQ(apu_schedulePortWrite(apu, 3, 0x01, 1130), 1);
  ASSERT_EQ(apu_schedulePortWrite(apu, 3, 0x02, 1130), 1);
  EXPECT_EQ(apu->queue[3].due, apu->queue[4].due);
  ASSERT_EQ(apu_runToGuestCycle(apu, 1130, 1000), 1);
  EXPECT_EQ(apu->cpuToSpc[3], 0x02);

  // Guest time running backwards re-anchors; due never decreases.
  ASSERT_EQ(apu_schedulePortWrite(apu, 0, 0x44, 2000), 1);
  const uint64_t due_2000 = apu->queue[5].due;
  ASSERT_EQ(apu_schedulePortWrite(apu, 0, 0x55, 10), 1);
  EXPECT_EQ(apu->queue[6].due, due_2000);  // the previous due is later
  EXPECT_EQ(apu->anchorGuest, 10u);
  ASSERT_EQ(apu_schedulePortWrite(apu, 0, 0x66, 10 + 5000), 1);
  EXPECT_EQ(apu->queue[7].due, apu->anchorApu + 5000);
}

TEST(ApuPortQueue, FullQueueRefusesUntilOneIsApplied) {
  ApuHolder h;
  Apu *apu = h.apu;
  apu->spc->stopped = 1;
  for (uint32_t i = 0; i < kApuQueueSize; i++) ASSERT_EQ(apu_schedulePortWrite(apu, 0, uint8_t(i), 100 + i), 1);
  EXPECT_EQ(apu_schedulePortWrite(apu, 0, 0xEE, 5000), 0);
  EXPECT_EQ(apu_portQueueDepth(apu), kApuQueueSize);
  EXPECT_EQ(apu->lastGuest, 100u + kApuQueueSize - 1);
  apu_cycle(apu);  // applies the event due at 0
  EXPECT_EQ(apu_schedulePortWrite(apu, 0, 0xEE, 5000), 1);
  // Draining with a budget.
  EXPECT_EQ(apu_runUntilPortQueueEmpty(apu, 10), 0);
  EXPECT_EQ(apu_runUntilPortQueueEmpty(apu, 100000), 1);
  EXPECT_EQ(apu->cpuToSpc[0], 0xEE);
  apu_clearPortQueue(apu);
  EXPECT_EQ(apu->anchored, 0);
  EXPECT_NE(apu->apuCycles, 0u);
}

TEST(ApuPortQueue, ScheduleBlockRoundTripAndBadDepth) {
  ApuHolder h;
  Apu *apu = h.apu;
  apu->spc->stopped = 1;
  for (int i = 0; i < 5; i++) apu_schedulePortWrite(apu, uint8_t(i), uint8_t(0xA0 + i), 300 + 10 * i);
  apu_cycle(apu);
  std::vector<uint8_t> block(kApuPortSchedBytes);
  apu_port_sched_save(apu, block.data());
  EXPECT_EQ(block[16432], 1);  // anchored

  ApuHolder other;
  apu_port_sched_restore(other.apu, block.data());
  EXPECT_EQ(other.apu->head, apu->head);
  EXPECT_EQ(other.apu->tail, apu->tail);
  EXPECT_EQ(other.apu->apuCycles, apu->apuCycles);
  EXPECT_EQ(other.apu->lastDue, apu->lastDue);
  EXPECT_EQ(other.apu->queue[4].value, 0xA4);
  apu_port_sched_save(nullptr, block.data());
  apu_port_sched_restore(other.apu, nullptr);

  // A block claiming more than 1024 pending events loads as an empty queue.
  block[16384] = 0;  // head 0
  block[16388] = 0x00;
  block[16389] = 0x10;  // tail 4096
  apu_port_sched_restore(other.apu, block.data());
  EXPECT_EQ(apu_portQueueDepth(other.apu), 0u);
}

TEST(ApuSnapshot, BlockSizesRoundTripAndValidation) {
  ApuHolder h;
  CpuPorts cpu(h.apu, false);
  ASSERT_TRUE(cpu.wait_ready());
  for (int i = 0; i < 5000; i++) apu_cycle(h.apu);

  SaveLoadMemStream count;
  saveload_mem_init(&count, nullptr, 0, true);
  apu_saveload(h.apu, &count.base);
  ASSERT_EQ(count.position, kApuSnapshotBytes + kDspSnapshotBytes + kSpcSnapshotBytes);

  std::vector<uint8_t> buf(count.position);
  SaveLoadMemStream w;
  saveload_mem_init(&w, buf.data(), buf.size(), true);
  apu_saveload(h.apu, &w.base);
  ASSERT_FALSE(w.error);
  // Spot-check the layout: SPC700 pc at the start of its block.
  const size_t spc_at = kApuSnapshotBytes + kDspSnapshotBytes;
  EXPECT_EQ(buf[spc_at + 4] | (buf[spc_at + 5] << 8), h.apu->spc->pc);
  EXPECT_EQ(buf[65536], 1);  // romReadable

  // Corrupt indexes in the image: the FIR index, a voice's envelope state
  // and an echo base off its page are repaired on load.
  buf[kApuSnapshotBytes + 842] = 0xFD;            // firIndex
  buf[kApuSnapshotBytes + 128 + 86 * 3 + 66] = 9;  // voice 3 envState
  buf[kApuSnapshotBytes + 834] = 0xFE;            // echoBase, low byte
  ApuHolder other;
  SaveLoadMemStream r;
  saveload_mem_init(&r, buf.data(), buf.size(), false);
  testing::internal::CaptureStderr();
  apu_saveload(other.apu, &r.base);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dsp] snapshot: 3 out-of-range field(s) repaired\n");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(other.apu->dsp->firIndex, 0xFD & 7);
  EXPECT_EQ(other.apu->dsp->echoBase, h.apu->dsp->echoBase);
  EXPECT_EQ(other.apu->dsp->voice[3].envState, kDspEnvRelease);
  EXPECT_EQ(other.apu->spc->pc, h.apu->spc->pc);
  EXPECT_EQ(memcmp(other.apu->ram, h.apu->ram, sizeof(h.apu->ram)), 0);
  // The loaded machine continues exactly like the original.
  for (int i = 0; i < 2000; i++) {
    apu_cycle(h.apu);
    apu_cycle(other.apu);
  }
  EXPECT_EQ(other.apu->spc->pc, h.apu->spc->pc);
  EXPECT_EQ(other.apu->spcToCpu[0], h.apu->spcToCpu[0]);

  // A truncated stream reports the error.
  SaveLoadMemStream t;
  saveload_mem_init(&t, buf.data(), 1000, false);
  ApuHolder third;
  apu_saveload(third.apu, &t.base);
  EXPECT_TRUE(t.error);
}

TEST(ApuStepping, RunningToAGuestTimeEqualsSingleCycles) {
  // Two machines run the same program with timers and port traffic: one
  // one cycle at a time, the other through the queue's catch-up (which
  // takes quiet stretches in one step). Their states must stay identical.
  auto make = [](ApuHolder &h) {
    Apu *apu = h.apu;
    SpcAsm a(0x0400);
    a.mov_dp_imm(0xFA, 3);
    a.mov_dp_imm(0xFC, 5);
    a.mov_dp_imm(0xF1, 0x05);
    a.dsp_write(0x6C, 0x1F);
    a.label("loop");
    a.mov_a_dp(0xFD);
    a.op_dp(0x84, 0xFF);  // ADC A,$FF (timer 2)
    a.mov_dp_a(0xF5);
    a.mov_a_dp(0xF4);
    a.mov_dp_a(0xF6);
    a.op(0xCF);  // MUL YA
    a.inc_y();
    a.bra("loop");
    auto code = a.finish();
    memcpy(&apu->ram[0x0400], code.data(), code.size());
    apu->spc->pc = 0x0400;
  };
  ApuHolder single, batched;
  make(single);
  make(batched);
  uint64_t guest = 0;
  for (int step = 0; step < 400; step++) {
    guest += 97 + (step % 13) * 31;
    const uint8_t v = uint8_t(step * 7);
    ASSERT_EQ(apu_schedulePortWrite(batched.apu, uint8_t(step & 3), v, guest), 1);
    ASSERT_EQ(apu_schedulePortWrite(single.apu, uint8_t(step & 3), v, guest), 1);
    ASSERT_EQ(apu_runToGuestCycle(batched.apu, guest + 50, 1 << 20), 1);
    while (single.apu->apuCycles < batched.apu->apuCycles) apu_cycle(single.apu);
    ASSERT_EQ(single.apu->apuCycles, batched.apu->apuCycles);
    ASSERT_EQ(single.apu->spc->pc, batched.apu->spc->pc) << step;
    ASSERT_EQ(single.apu->cpuCyclesLeft, batched.apu->cpuCyclesLeft) << step;
    ASSERT_EQ(memcmp(single.apu->timer, batched.apu->timer, sizeof(single.apu->timer)), 0) << step;
    ASSERT_EQ(memcmp(single.apu->spcToCpu, batched.apu->spcToCpu, 4), 0) << step;
    ASSERT_EQ(single.apu->head, batched.apu->head) << step;
  }
  // Draining the queue stops after the cycle of the newest event.
  for (int i = 0; i < 6; i++) {
    guest += 333;
    apu_schedulePortWrite(batched.apu, uint8_t(i & 3), uint8_t(0x80 + i), guest);
    apu_schedulePortWrite(single.apu, uint8_t(i & 3), uint8_t(0x80 + i), guest);
  }
  ASSERT_EQ(apu_runUntilPortQueueEmpty(batched.apu, 1 << 20), 1);
  while (single.apu->head != single.apu->tail) apu_cycle(single.apu);
  EXPECT_EQ(single.apu->apuCycles, batched.apu->apuCycles);
  EXPECT_EQ(single.apu->spc->pc, batched.apu->spc->pc);
  EXPECT_EQ(single.apu->cpuCyclesLeft, batched.apu->cpuCyclesLeft);
  // A halted core idles while the timers and the S-DSP go on.
  single.apu->spc->stopped = batched.apu->spc->stopped = 1;
  guest += 5000;
  apu_schedulePortWrite(batched.apu, 0, 1, guest);
  apu_schedulePortWrite(single.apu, 0, 1, guest);
  ASSERT_EQ(apu_runToGuestCycle(batched.apu, guest + 3001, 1 << 20), 1);
  while (single.apu->apuCycles < batched.apu->apuCycles) apu_cycle(single.apu);
  EXPECT_EQ(memcmp(single.apu->timer, batched.apu->timer, sizeof(single.apu->timer)), 0);
  EXPECT_EQ(single.apu->cpuToSpc[0], batched.apu->cpuToSpc[0]);
  EXPECT_EQ(memcmp(single.apu->ram, batched.apu->ram, sizeof(single.apu->ram)), 0);
  EXPECT_EQ(single.apu->dsp->ringWrite, batched.apu->dsp->ringWrite);
  EXPECT_EQ(single.apu->dsp->noise, batched.apu->dsp->noise);
  // A budget that runs out reports 0 and leaves the APU where it got to.
  const uint64_t at = batched.apu->apuCycles;
  EXPECT_EQ(apu_runToGuestCycle(batched.apu, guest + 100000, 10), 0);
  EXPECT_EQ(batched.apu->apuCycles, at + 10);
}

TEST(ApuStepping, TimerPollingLoopsEqualSingleCycles) {
  // A driver waits for its timers in "MOV A,$FD / BEQ" and "MOV Y,$FF /
  // BEQ" loops, which the catch-up counts instead of running. Timer 0's
  // target comes from port 0 (0 divides by 256; a target below the divider
  // wraps it), and the S-DSP runs throughout. The machine must end up
  // exactly as one stepped cycle by cycle.
  auto make = [](ApuHolder &h) {
    SpcAsm a(0x0400);
    a.mov_dp_imm(0xFA, 3);
    a.mov_dp_imm(0xFC, 5);
    a.mov_dp_imm(0xF1, 0x05);
    a.dsp_write(0x6C, 0x1F);
    a.label("loop");
    a.label("wait0");
    a.mov_a_dp(0xFD);
    a.beq("wait0");
    a.mov_dp_a(0xF5);
    a.mov_a_dp(0xF4);
    a.mov_dp_a(0xFA);
    a.mov_a_imm(0x55);  // the loop below leaves A alone
    a.label("wait2");
    a.op_dp(0xEB, 0xFF);  // MOV Y,$FF
    a.beq("wait2");
    a.mov_dp_y(0xF6);
    a.bra("loop");
    auto code = a.finish();
    memcpy(&h.apu->ram[0x0400], code.data(), code.size());
    h.apu->spc->pc = 0x0400;
  };
  ApuHolder single, batched;
  make(single);
  make(batched);
  uint64_t guest = 0;
  for (int step = 0; step < 300; step++) {
    guest += 211 + (step % 7) * 701;
    const uint8_t v = uint8_t(step * 37);
    ASSERT_EQ(apu_schedulePortWrite(batched.apu, uint8_t(step & 1), v, guest), 1);
    ASSERT_EQ(apu_schedulePortWrite(single.apu, uint8_t(step & 1), v, guest), 1);
    ASSERT_EQ(apu_runToGuestCycle(batched.apu, guest + 900, 1 << 20), 1);
    while (single.apu->apuCycles < batched.apu->apuCycles) apu_cycle(single.apu);
    const Spc &s1 = *single.apu->spc, &s2 = *batched.apu->spc;
    ASSERT_EQ(single.apu->apuCycles, batched.apu->apuCycles) << step;
    ASSERT_EQ(s1.pc, s2.pc) << step;
    ASSERT_EQ(s1.a, s2.a) << step;
    ASSERT_EQ(s1.y, s2.y) << step;
    ASSERT_EQ(spc_getPsw(&s1), spc_getPsw(&s2)) << step;
    ASSERT_EQ(single.apu->cpuCyclesLeft, batched.apu->cpuCyclesLeft) << step;
    ASSERT_EQ(memcmp(single.apu->timer, batched.apu->timer, sizeof(single.apu->timer)), 0) << step;
    ASSERT_EQ(memcmp(single.apu->spcToCpu, batched.apu->spcToCpu, 4), 0) << step;
    ASSERT_EQ(single.apu->dsp->ringWrite, batched.apu->dsp->ringWrite) << step;
  }
  EXPECT_EQ(memcmp(single.apu->ram, batched.apu->ram, sizeof(single.apu->ram)), 0);
}

TEST(ApuStepping, PortPollingLoopsEqualSingleCycles) {
  // The boot ROM's wait for $CC and a driver's waits on its input ports
  // ("CMP $F4,#imm / BNE", "MOV X,$F5 / BNE", "MOV A,$F6 / BEQ"), which the
  // catch-up carries out pass by pass in one step, against single cycles
  // and against the catch-up with that shortcut off. Port writes land at
  // uneven times, some of them on values that end a wait; the S-DSP and the
  // timers run throughout.
  auto make = [](ApuHolder &h) {
    SpcAsm a(0x0400);
    a.mov_dp_imm(0xFA, 3);
    a.mov_dp_imm(0xF1, 0x01);
    a.dsp_write(0x6C, 0x1F);
    a.label("loop");
    a.label("wait0");
    a.cmp_dp_imm(0xF4, 0x5A);
    a.bne("wait0");
    a.mov_dp_imm(0xF7, 0x01);
    a.label("wait1");
    a.op_dp(0xF8, 0xF5);  // MOV X,$F5
    a.bne("wait1");
    a.mov_dp_x(0xF6);
    a.label("wait2");
    a.mov_a_dp(0xF6);
    a.beq("wait2");
    a.mov_dp_a(0xF5);
    a.op_dp(0xEB, 0xFD);  // MOV Y,$FD: the timer keeps running meanwhile
    a.mov_dp_y(0xF7);
    a.bra("loop");
    auto code = a.finish();
    memcpy(&h.apu->ram[0x0400], code.data(), code.size());
    h.apu->spc->pc = 0x0400;
  };
  ApuHolder single, batched, general, boot, bootSingle;
  make(single);
  make(batched);
  make(general);
  ApuHolder *const fast[3] = {&batched, &boot, nullptr};
  const uint8_t values[8] = {0x00, 0x5A, 0x13, 0x00, 0xCC, 0x5A, 0x77, 0x00};
  uint64_t guest = 0;
  for (int step = 0; step < 400; step++) {
    guest += 57 + (step % 11) * 613;
    const uint8_t port = uint8_t(step % 3), v = values[(step * 5 + step / 7) & 7];
    for (ApuHolder *h : {&single, &batched, &general, &boot, &bootSingle})
      ASSERT_EQ(apu_schedulePortWrite(h->apu, port, v, guest), 1);
    for (ApuHolder *const *f = fast; *f; f++) ASSERT_EQ(apu_runToGuestCycle((*f)->apu, guest + 700, 1 << 20), 1);
    apu_set_port_polls_for_tests(false);
    ASSERT_EQ(apu_runToGuestCycle(general.apu, guest + 700, 1 << 20), 1);
    apu_set_port_polls_for_tests(true);
    while (single.apu->apuCycles < batched.apu->apuCycles) apu_cycle(single.apu);
    while (bootSingle.apu->apuCycles < boot.apu->apuCycles) apu_cycle(bootSingle.apu);
    const std::pair<ApuHolder *, ApuHolder *> pairs[3] = {{&single, &batched}, {&single, &general}, {&bootSingle, &boot}};
    for (const auto &[ref, got] : pairs) {
      const Spc &s1 = *ref->apu->spc, &s2 = *got->apu->spc;
      ASSERT_EQ(ref->apu->apuCycles, got->apu->apuCycles) << step;
      ASSERT_EQ(s1.pc, s2.pc) << step;
      ASSERT_EQ(s1.a, s2.a) << step;
      ASSERT_EQ(s1.x, s2.x) << step;
      ASSERT_EQ(s1.y, s2.y) << step;
      ASSERT_EQ(spc_getPsw(&s1), spc_getPsw(&s2)) << step;
      ASSERT_EQ(ref->apu->cpuCyclesLeft, got->apu->cpuCyclesLeft) << step;
      ASSERT_EQ(ref->apu->head, got->apu->head) << step;
      ASSERT_EQ(memcmp(ref->apu->timer, got->apu->timer, sizeof(ref->apu->timer)), 0) << step;
      ASSERT_EQ(memcmp(ref->apu->spcToCpu, got->apu->spcToCpu, 4), 0) << step;
      ASSERT_EQ(ref->apu->dsp->ringWrite, got->apu->dsp->ringWrite) << step;
      ASSERT_EQ(memcmp(ref->apu->ram, got->apu->ram, sizeof(ref->apu->ram)), 0) << step;
    }
  }
  // The driver left each wait many times, and the boot ROM its first one.
  EXPECT_NE(single.apu->ram[0x00F7], 0);
  EXPECT_NE(boot.apu->spc->pc, 0xFFCF);
}

TEST(ApuStepping, RunCyclesEqualsSingleCyclesFromAnyStart) {
  // apu_runCycles stops wherever the count ends, also inside an instruction
  // or between two S-DSP frames; queued port writes apply on their cycle.
  auto make = [](ApuHolder &h) {
    SpcAsm a(0x0400);
    a.mov_dp_imm(0xFA, 2);
    a.mov_dp_imm(0xF1, 0x05);
    a.dsp_write(0x6C, 0x1F);
    a.label("loop");
    a.mov_a_dp(0xF4);
    a.op_dp(0x84, 0xFD);  // ADC A,$FD (timer 0)
    a.mov_dp_a(0xF5);
    a.op(0xCF);  // MUL YA
    a.inc_y();
    a.bra("loop");
    auto code = a.finish();
    memcpy(&h.apu->ram[0x0400], code.data(), code.size());
    h.apu->spc->pc = 0x0400;
  };
  ApuHolder single, run;
  make(single);
  make(run);
  const uint64_t counts[] = {1, 2, 3, 5, 31, 32, 33, 127, 1000, 17088};
  uint64_t guest = 0;
  for (int round = 0; round < 3; round++) {
    for (uint64_t n : counts) {
      SCOPED_TRACE(n);
      guest += 40;
      apu_schedulePortWrite(single.apu, uint8_t(n & 3), uint8_t(n), guest);
      apu_schedulePortWrite(run.apu, uint8_t(n & 3), uint8_t(n), guest);
      for (uint64_t i = 0; i < n; i++) apu_cycle(single.apu);
      apu_runCycles(run.apu, n);
      ASSERT_EQ(single.apu->apuCycles, run.apu->apuCycles);
      ASSERT_EQ(single.apu->cycleCounter, run.apu->cycleCounter);
      ASSERT_EQ(single.apu->spc->pc, run.apu->spc->pc);
      ASSERT_EQ(single.apu->cpuCyclesLeft, run.apu->cpuCyclesLeft);
      ASSERT_EQ(single.apu->head, run.apu->head);
      ASSERT_EQ(memcmp(single.apu->timer, run.apu->timer, sizeof(single.apu->timer)), 0);
      ASSERT_EQ(memcmp(single.apu->cpuToSpc, run.apu->cpuToSpc, 4), 0);
      ASSERT_EQ(memcmp(single.apu->ram, run.apu->ram, sizeof(single.apu->ram)), 0);
      ASSERT_EQ(single.apu->dsp->ringWrite, run.apu->dsp->ringWrite);
    }
  }
}

TEST(ApuSound, UploadedProgramKeysAVoiceIntoTheOutputRing) {
  ApuHolder h;
  CpuPorts cpu(h.apu, false);
  ASSERT_TRUE(cpu.wait_ready());
  // Sample directory at $0200 -> looping block of constant 2048 at $0300.
  std::vector<uint8_t> sample = {0xC3, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
  ASSERT_TRUE(cpu.upload(0x0200, {0x00, 0x03, 0x00, 0x03}));
  ASSERT_TRUE(cpu.upload(0x0300, sample));
  SpcAsm a(0x0400);
  a.dsp_write(0x6C, 0x20);  // soft reset and mute off, no echo writes
  a.dsp_write(0x5D, 0x02);  // DIR $0200
  a.dsp_write(0x0C, 0x40);
  a.dsp_write(0x1C, 0x40);
  a.dsp_write(0x30, 0x40);  // voice 3: volume 64/64
  a.dsp_write(0x31, 0x40);
  a.dsp_write(0x33, 0x10);  // pitch $1000
  a.dsp_write(0x34, 0x00);
  a.dsp_write(0x35, 0x00);  // envelope from GAIN
  a.dsp_write(0x37, 0x7F);  // direct gain $7F0
  a.dsp_write(0x4C, 0x08);  // key on voice 3
  a.mov_dp_imm(0xF7, 0x5A);
  a.label("spin");
  a.bra("spin");
  ASSERT_TRUE(cpu.upload(0x0400, a.finish()));
  ASSERT_TRUE(cpu.run(0x0400));
  ASSERT_TRUE(cpu.wait(3, 0x5A));
  dsp_advance(h.apu->dsp, dsp_available(h.apu->dsp));
  // 64 frames later the voice sounds at (2032 x 64/64) x 64/128.
  for (int i = 0; i < 64 * 32; i++) apu_cycle(h.apu);
  EXPECT_EQ(dsp_available(h.apu->dsp), 64u);
  int16_t l, r;
  dsp_peek(h.apu->dsp, 63, &l, &r);
  EXPECT_NEAR(l, 1016, 8);
  EXPECT_EQ(l, r);
  EXPECT_EQ(h.apu->dsp->voice[3].envelope, 0x7F0);
  EXPECT_EQ(dsp_read(h.apu->dsp, 0x38), 0x7F);  // ENVX
}
