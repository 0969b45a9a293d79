// Frame preparation and presentation: settles the guest picture geometry and
// binds the host pixel buffer into the PPU before a frame is drawn; copies
// the drawn rows into the active backend's buffer and presents them; keeps
// the last picture for the modal screens; writes PPM pictures and the
// present-log diagnostics.
#pragma once
#include <cstdint>

constexpr int kHostPixelsWidth = 800, kHostPixelsHeight = 240;
constexpr int kFrozenMaxPixels = 1024 * 240;

extern uint32_t g_my_pixels[kHostPixelsWidth * kHostPixelsHeight];
extern int32_t g_snes_width, g_snes_height;
extern int32_t g_last_drawable_width, g_last_drawable_height;
extern int32_t g_ws_extra;
extern bool g_ws_active;
extern int32_t g_ppu_render_flags;
extern bool g_new_ppu;
extern uint32_t g_present_frame;
extern double g_present_alpha;
extern uint32_t g_frozen_frame[kFrozenMaxPixels];
extern int32_t g_frozen_w, g_frozen_h;

// Host profile stages (diagnostic): seconds, count, longest and its frame.
enum HostProfileStage {
  kStageGuest, kStageRasterCapture, kStageSurfaceAcquire, kStageCompose, kStageUploadPresent,
  kStageStateTrace, kStageGameHook, kStageEventPump, kStageDeadlineWait, kHostProfileStages
};
struct HostStageTiming {
  double total, longest;
  uint32_t count, longest_frame;
};
extern HostStageTiming g_timings[kHostProfileStages];
extern const char *const kHostProfileStageNames[kHostProfileStages];
extern bool g_profiling;  // profiling has started
void HostProfileAdd(int stage, double seconds);
// FRAME_TIMING records: one per presentation while profiling (at most
// kHostFrameTimingMax), written as CSV at shutdown.
struct HostFrameTiming {
  uint32_t frame;
  double present_time;   // seconds since profiling started
  double guest_periods;
  double stage[kHostProfileStages];  // seconds since the previous record
};
static_assert(sizeof(HostFrameTiming) == 96, "frame-timing record is 96 bytes");
constexpr uint32_t kHostFrameTimingMax = 36000;
extern HostFrameTiming *g_frame_timings;  // null unless FRAME_TIMING is set
extern uint32_t g_frame_timing_count;
extern double g_profile_start_time;
double HostNowSeconds(void);

struct FrameBlend;
extern uint32_t g_blend_stage[kHostPixelsWidth * kHostPixelsHeight];
extern FrameBlend *g_blend;      // created by the first FrameBlendConfigure with the setting on
extern uint32_t g_blend_frame;   // guest frame last blended as a new picture

// Creates or resets the blend state after [Graphics] FrameBlend is read or
// changed.
void FrameBlendConfigure(void);
// Draws the on-screen display panels into a picture; the panels are made at
// twice the picture scale, divisor 2 halves them. Without text_panel only
// the volume bar is drawn.
void ComposeOsd(uint32_t *pixels, int pitch, int width, int height, int divisor, bool text_panel = true);
// The picture geometry for one frame; binds g_my_pixels into the PPU.
void PreparePpuFrame(void);
// Presents one picture through the backend.
void DrawPpuFrameWithPerf(void);
// Presents the kept picture at twice its size (modal screens).
void PresentFrozenWithOverlay(void);
// OVERLAY_DUMP and REWIND_DUMP write one picture per process; forgets
// that they were written (tests).
void PresentOverlayDumpReset(void);
// Presents the kept picture darkened as if covered by black at alpha 159
// (PauseDimmed); nothing before the first presentation.
void PresentDimmedFrozen(void);
// Drawing callback of run-ahead; context points at the loop's frame count.
void RunaheadCapture(void *context, bool visible);
// Binary PPM of a 0xAARRGGBB picture.
void WritePpm(const char *path, const uint32_t *pixels, int pitch, int width, int height,
              uint32_t frame, bool announce);

extern "C" {
// Presents the host frame buffer into a renderer target (null: nothing).
void RtlDrawPpuFrame(uint8_t *target, int pitch);
int vornak_desktop_frame_width(void);
int vornak_desktop_frame_height(void);
void vornak_desktop_request_clock_reset(void);
int vornak_desktop_widescreen_enabled(void);
void vornak_desktop_set_widescreen(int on);
}

// Set by vornak_desktop_request_clock_reset and the after-restore steps; the
// main loop re-anchors its clock and clears it.
extern bool g_reset_clock;
// The --config path (null: "config.ini" in the working directory).
extern const char *g_active_config_file;
