#include "host/audio_trace.h"

#include "platform/platform.h"

// The recorder behind these hooks is not part of this build yet; the hooks
// exist so that the emulation can call them on its hot paths at no cost.

extern "C" {
void audio_trace_set_producer(int) {}
void audio_trace_on_guest_sync(int, uint64_t) {}
void audio_trace_on_pace(int, uint64_t) {}
void audio_trace_on_output_priming(uint32_t) {}
void audio_trace_on_output_underflow(uint32_t, uint32_t) {}
void audio_trace_on_fast_forward_discard(uint32_t, uint32_t) {}
void audio_trace_on_consume(uint32_t, uint32_t, uint32_t) {}
void audio_trace_on_cpu_port_write(int, uint8_t) {}
void audio_trace_on_cpu_port_apply(int, uint8_t) {}
void audio_trace_on_cpu_port_read(int, uint8_t) {}
void audio_trace_on_spc_port_read(int, uint8_t) {}
void audio_trace_on_spc_port_write(int, uint8_t) {}
void audio_trace_on_reg_write(uint8_t, uint8_t) {}
void audio_trace_on_sample(int16_t, int16_t, int, uint32_t) {}
uint64_t audio_trace_wall_ms(void) { return platform::now_ns() / 1000000u; }
}
