// Shared helpers of the sound-unit tests: a reset APU and the main CPU's
// side of the boot-ROM upload protocol.
#pragma once
#include <cstdint>
#include <vector>

#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/spc.h"

struct ApuHolder {
  Apu *apu;
  ApuHolder() : apu(apu_init()) { apu_reset(apu); }
  ~ApuHolder() { apu_free(apu); }
  ApuHolder(const ApuHolder &) = delete;
  ApuHolder &operator=(const ApuHolder &) = delete;
};

// The CPU side of the ports. Direct mode applies each write at once; queued
// mode stamps each write with a guest time and runs the APU up to it.
class CpuPorts {
 public:
  CpuPorts(Apu *apu, bool queued) : apu_(apu), queued_(queued) {}

  void write(uint8_t port, uint8_t v) {
    if (queued_) {
      guest_ += 12;
      while (!apu_schedulePortWrite(apu_, port, v, guest_)) apu_cycle(apu_);
    } else {
      apu_writePortNow(apu_, port, v);
    }
  }
  // Runs the APU until the SPC700 shows `v` in output port `port`.
  bool wait(uint8_t port, uint8_t v, int budget = 400000) {
    while (apu_->spcToCpu[port] != v) {
      if (budget <= 0) return false;
      if (queued_) {
        guest_ += 8;
        if (!apu_runToGuestCycle(apu_, guest_, 1000)) return false;
        if (!apu_->anchored) apu_cycle(apu_);
        budget -= 8;
      } else {
        apu_cycle(apu_);
        budget--;
      }
    }
    return true;
  }

  bool wait_ready() { return wait(0, 0xAA) && wait(1, 0xBB); }

  // One block through the boot ROM's protocol.
  bool upload(uint16_t adr, const std::vector<uint8_t> &data) {
    write(2, uint8_t(adr));
    write(3, uint8_t(adr >> 8));
    write(1, 1);
    write(0, kick_);
    if (!wait(0, kick_)) return false;
    for (size_t i = 0; i < data.size(); i++) {
      write(1, data[i]);
      write(0, uint8_t(i));
      if (!wait(0, uint8_t(i))) return false;
    }
    next_kick(uint8_t(data.size() - 1));
    return true;
  }
  // Ends the transfer and starts the program at `entry`.
  bool run(uint16_t entry) {
    write(2, uint8_t(entry));
    write(3, uint8_t(entry >> 8));
    write(1, 0);
    write(0, kick_);
    return wait(0, kick_);
  }

 private:
  void next_kick(uint8_t last_index) {
    kick_ = uint8_t(last_index + 2);
    if (kick_ == 0) kick_ = 1;
  }
  Apu *apu_;
  bool queued_;
  uint64_t guest_ = 0;
  uint8_t kick_ = 0xCC;
};
