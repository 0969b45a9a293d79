// The SDL renderer backend: one SDL renderer with one streaming texture,
// letterboxed into the window. A renderer with a device stretches the
// picture there; on the software renderer the backend does the nearest
// stretch itself, with SDL's rule, so the window shows the same pixels.
#pragma once
#include <cstdint>

#include "platform/sdl/sdl3.h"

bool SdlRenderer_Init(sdl3::Window *window);
void SdlRenderer_Destroy(void);
bool SdlRenderer_GetOutputSize(int *width, int *height);
void SdlRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch);
void SdlRenderer_EndDraw(void);
void SdlRenderer_Reconfigure(int vsync);
// The render target as 0xAARRGGBB words, pitch bytes a row, at the output
// size; as the last EndDraw left it where the renderer keeps its target
// after presenting (the software renderer does).
bool SdlRenderer_ReadPixels(uint32_t *pixels, int pitch);
