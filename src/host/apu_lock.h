// The audio lock shared by the emulation thread (APU and S-DSP production)
// and the audio thread (the output callback). One recursive mutex with a
// per-thread depth count.
//
// Throttle: the outermost RtlApuUnlock on a thread marked as the producer,
// while the audio device is open and the S-DSP output ring holds more than
// 4096 frames, waits in 1 ms sleeps with the mutex released until at most
// 4096 remain. When the wait lasts 0.25 s the consumer is declared stalled:
// the wait ends, the thread's producer mark is dropped, and no further
// throttling happens on that thread until the host marks it again AND the
// audio callback has run since the stall.
//
// The S-DSP ring is owned by the machine; the lock learns how many frames it
// holds through a query the host installs (null: the ring counts as empty).
#pragma once
#include <cstdint>

extern "C" {
void RtlApuLock(void);
void RtlApuUnlock(void);

// Returns the number of stereo frames buffered in the S-DSP output ring.
// Called with the lock held.
typedef uint32_t (*ApuBufferedFramesFn)(void);
void apu_lock_set_buffered_frames_query(ApuBufferedFramesFn fn);
// The host reports whether its audio device is open (no throttling when not).
void apu_lock_set_audio_device_open(int open);
// Marks (1) or unmarks (0) the calling thread as the sample producer. The
// host marks its emulation thread before each paced frame.
void apu_lock_set_producer(int on);
int apu_lock_is_producer(void);
// Called by the audio callback once per callback (takes the lock itself, so
// it may be called with or without it held).
void apu_lock_note_audio_callback(void);
// 1 while the calling thread has declared the consumer stalled and no
// callback has run since.
int apu_lock_consumer_stalled(void);
// This thread's lock depth (0 when it does not hold the lock).
uint32_t apu_lock_depth(void);
}
