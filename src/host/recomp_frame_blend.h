// Interframe blending: each new guest picture is averaged with the previous
// one, so objects the game shows only every other frame appear steady and
// half transparent. Works in place on 32-bit 0xAARRGGBB pictures.
#pragma once
#include <cstdint>

struct FrameBlend;

// A new zeroed state, or null when memory is exhausted.
FrameBlend *recomp_frame_blend_create(void);
void recomp_frame_blend_destroy(FrameBlend *blend);
// The next picture is shown unblended and becomes the history.
void recomp_frame_blend_reset(FrameBlend *blend);
// A new guest picture: blended with the history, which then becomes this
// (unblended) picture. Nonzero when the picture was blended.
int recomp_frame_blend_apply(FrameBlend *blend, uint32_t *pixels, int width, int height, int pitch);
// The same guest picture presented again: blended, the history is kept.
int recomp_frame_blend_apply_holding(FrameBlend *blend, uint32_t *pixels, int width, int height,
                                     int pitch);
