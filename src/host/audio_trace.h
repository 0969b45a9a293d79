// Recording hooks of the audio trace, called by the APU, the S-DSP, the
// audio renderer and the host's audio callback. They never change emulation.
#pragma once
#include <cstdint>

extern "C" {
// Producer tag attached to APU activity (0 none, 1 emulation side, 2 audio side).
void audio_trace_set_producer(int producer);
void audio_trace_on_guest_sync(int frame_boundary, uint64_t cycles);
void audio_trace_on_pace(int consumer_alive, uint64_t cycles_added);
void audio_trace_on_output_priming(uint32_t frames_available);
void audio_trace_on_output_underflow(uint32_t frames_available, uint32_t frames_missing);
void audio_trace_on_fast_forward_discard(uint32_t frames_dropped, uint32_t frames_kept);
void audio_trace_on_consume(uint32_t read_cursor_before, uint32_t frames_consumed, uint32_t frames_left);
void audio_trace_on_cpu_port_write(int port, uint8_t value);
void audio_trace_on_cpu_port_apply(int port, uint8_t value);
void audio_trace_on_cpu_port_read(int port, uint8_t value);
void audio_trace_on_spc_port_read(int port, uint8_t value);
void audio_trace_on_spc_port_write(int port, uint8_t value);
void audio_trace_on_reg_write(uint8_t reg, uint8_t value);
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t frames_buffered);
// Monotonic milliseconds of the system clock.
uint64_t audio_trace_wall_ms(void);
}
