// The uPD77C25 signal processor inside the DSP-1: one instruction of the
// firmware held in a Dsp1 record (OP, RT, JP and LD forms, the ALU with its
// two flag sets, the 16 x 16 multiplier that runs after every instruction).
#pragma once
#include <cstdint>

struct Dsp1;

// Executes the instruction at PC and counts it.
void upd77c25_execute(Dsp1 *dsp1);
// Status-register write: the writable bits come from `value`; RQM, DRS and
// the bits without a function keep their state.
void upd77c25_write_sr(Dsp1 *dsp1, uint16_t value);
// Forgets the timing-trace switch read from VORNAK_DSP1_TIMING_TRACE, so the
// next instruction that raises RQM reads it again (for tests that change it
// within one process).
void upd77c25_reread_environment(void);
