// The SDL renderer backend: one SDL renderer with one streaming ARGB8888
// texture, letterboxed into the window.
#pragma once
#include <cstdint>

#include "platform/sdl/sdl3.h"

bool SdlRenderer_Init(sdl3::Window *window);
void SdlRenderer_Destroy(void);
bool SdlRenderer_GetOutputSize(int *width, int *height);
void SdlRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch);
void SdlRenderer_EndDraw(void);
void SdlRenderer_Reconfigure(int vsync);
