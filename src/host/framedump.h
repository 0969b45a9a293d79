// Frame dumps (--framedump): per guest frame in a window of frames, the work
// RAM with its CRC-32 and, on request, the presented picture (BMP) and the
// PPU's video memory and registers.
#pragma once
#include <cstdint>

struct Ppu;

extern char g_framedump_dir[512];
extern uint32_t g_framedump_start, g_framedump_end;
extern bool g_framedump_pixels, g_framedump_video;

// Reads the VORNAK_FRAMEDUMP_* switches, creates the directory and installs
// the per-frame callback.
void FrameDump_Init(const char *directory);
void framedump_callback(int frame, uint8_t *wram);
void FrameDump_Present(uint32_t frame, const uint32_t *pixels, int pitch, int width, int height);
void FrameDump_Ppu(uint32_t frame, const Ppu *ppu);
