/*
 * Turns the picture in g_my_pixels into what the renderer shows. PreparePpuFrame settles the
 * picture size and margins and points the PPU at that buffer; DrawPpuFrameWithPerf then takes a
 * surface, copies the picture or lets the game draw it, blends it if enabled, lays the on-screen
 * display over it and hands it back. On the way it keeps an undecorated copy, which the frozen
 * presenters use for the modal screens. Surface pixels are touched only between the renderer's
 * BeginDraw and EndDraw. Optional settings add screenshots, a CSV log and overlay dumps, and
 * profiling collects stage times.
 */
#include "host/present.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gen/host_contract.h"
#include "host/crc32.h"
#include "host/framedump.h"
#include "host/host_report.h"
#include "host/qir_config.h"
#include "host/recomp_frame_blend.h"
#include "host/snes_osd.h"
#include "host/snes_rewind.h"
#include "host/snes_savestate_menu.h"
#include "host/snes_overlay_draw.h"
#include "host/renderer.h"
#include "platform/platform.h"
#include "platform/sdl/sdl3.h"
#include "ppu/ppu.h"
#include "runtime/common_rtl.h"
#include "runtime/simple_hdma.h"

uint32_t g_my_pixels[kHostPixelsWidth * kHostPixelsHeight];
int32_t g_snes_width = 256, g_snes_height = 224;
// The last usable output size, kept as a fallback for when neither the renderer nor the window
// reports one.
int32_t g_last_drawable_width, g_last_drawable_height;
// Extra columns on each side of the 256-pixel picture, not the total of both sides.
int32_t g_ws_extra;
bool g_ws_active;
int32_t g_ppu_render_flags;
bool g_new_ppu;
uint32_t g_present_frame;
double g_present_alpha = 1.0;
// Rows are packed at g_frozen_w pixels without padding, so the width must be known before a row
// can be found.
uint32_t g_frozen_frame[kFrozenMaxPixels];
int32_t g_frozen_w, g_frozen_h;
uint32_t g_blend_stage[kHostPixelsWidth * kHostPixelsHeight];
FrameBlend *g_blend;
uint32_t g_blend_frame;
bool g_reset_clock;
const char *g_active_config_file;

HostStageTiming g_timings[kHostProfileStages];
// Indexed by stage number, so the order here must follow the stage constants.
const char *const kHostProfileStageNames[kHostProfileStages] = {
    "guest", "raster-capture", "surface-acquire", "compose", "upload-present",
    "state-trace", "game-hook", "event-pump", "deadline-wait"};
bool g_profiling;
HostFrameTiming *g_frame_timings;
uint32_t g_frame_timing_count;
double g_profile_start_time;

double HostNowSeconds(void) { return (double)platform::now_ns() * 1e-9; }

// Does nothing while profiling is off, so callers may pass a zero duration without a check of
// their own. On a tie the earlier frame stays recorded as the longest.
void HostProfileAdd(int stage, double seconds) {
  if (!g_profiling || stage < 0 || stage >= kHostProfileStages) return;
  HostStageTiming &t = g_timings[stage];
  t.total += seconds;
  t.count++;
  if (seconds > t.longest) {
    t.longest = seconds;
    t.longest_frame = g_present_frame;
  }
}

namespace {
bool WidescreenCapable() { return g_game && g_game->widescreen_capable; }

void CopyPicture(uint8_t *target, int pitch, int width, int height) {
  RtlWidescreenPresent(target, pitch, g_my_pixels, width, height);
}

// SCREENSHOT and present-log settings, read once.
struct PresentDiag {
  bool read;
  const char *screenshot;
  long screenshot_frame;
  bool screenshot_done;
  const char *dir, *log;
  long from, to;
  FILE *csv;
  uint32_t count;
};
PresentDiag g_diag;

// Numbers are parsed with base 0, so 0x10 means 16 and 010 means 8. Without limits the range runs
// from frame 0 to 2147483647, and the single screenshot is due from frame 1.
void ReadPresentDiag() {
  if (g_diag.read) return;
  g_diag.read = true;
  g_diag.screenshot = HostGetenv("SCREENSHOT");
  const char *f = HostGetenv("SCREENSHOT_FRAME");
  g_diag.screenshot_frame = f ? strtol(f, nullptr, 0) : 1;
  g_diag.dir = HostGetenv("SCREENSHOT_DIR");
  g_diag.log = HostGetenv("PRESENT_LOG");
  const char *from = HostGetenv("SCREENSHOT_FROM");
  const char *to = HostGetenv("SCREENSHOT_TO");
  g_diag.from = from ? strtol(from, nullptr, 0) : 0;
  g_diag.to = to ? strtol(to, nullptr, 0) : 2147483647L;
}

// Serves two independent features: one screenshot at the first present that reaches the chosen
// frame, and a numbered series limited to a frame range. The series counter advances per present,
// not per guest frame, so a picture shown twice gets two rows or files.
void PresentDiagnostics(const uint32_t *pixels, int pitch, int width, int height) {
  ReadPresentDiag();
  if (g_diag.screenshot && !g_diag.screenshot_done &&
      (long)g_present_frame >= g_diag.screenshot_frame) {
    // Set before the write, so a path that cannot be opened is tried once and not at each present.
    g_diag.screenshot_done = true;
    WritePpm(g_diag.screenshot, pixels, pitch, width, height, g_present_frame, true);
  }
  if (!g_diag.dir && !g_diag.log) return;
  if ((long)g_present_frame < g_diag.from || (long)g_present_frame > g_diag.to) return;
  // Opened on the first present inside the range. After a failed open the pointer stays null and
  // the next present tries again.
  if (!g_diag.csv) {
    char path[1100];
    if (g_diag.log) snprintf(path, sizeof(path), "%s", g_diag.log);
    else snprintf(path, sizeof(path), "%s/presents.csv", g_diag.dir);
    g_diag.csv = fopen(path, "w");
    if (g_diag.csv) fputs("present,frame,alpha,crc32,luma\n", g_diag.csv);
  }
  if (g_diag.csv) {
    uint32_t crc = 0;
    uint64_t sum = 0;
    for (int y = 0; y < height; ++y) {
      const uint32_t *row =
          reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + (size_t)y * pitch);
      // Only the visible width enters the checksum, so row padding cannot change it. The fourth
      // byte of each pixel counts here but not in the luma sum.
      crc = crc32_update(crc, row, (uint64_t)width * 4);
      for (int x = 0; x < width; ++x)
        sum += ((row[x] >> 16) & 0xFF) + ((row[x] >> 8) & 0xFF) + (row[x] & 0xFF);
    }
    // The plain mean of the three colour channels, from 0 to 255: a picture of pure full red gives
    // 255 / 3 = 85.
    double luma = width > 0 && height > 0 ? (double)sum / (3.0 * width * height) : 0.0;
    fprintf(g_diag.csv, "%u,%u,%.4f,%08x,%.3f\n", g_diag.count, g_present_frame, g_present_alpha,
            crc, luma);
    // Flushed per row so that the log is complete up to the last present if the process dies.
    fflush(g_diag.csv);
  }
  if (g_diag.dir) {
    char name[32];
    snprintf(name, sizeof(name), "/present_%06u.ppm", g_diag.count);
    WritePpm((std::string(g_diag.dir) + name).c_str(), pixels, pitch, width, height, g_present_frame, false);
  }
  g_diag.count++;
}
}  // namespace

namespace {
// A new guest picture advances the blend history; the same picture
// presented again is blended against the kept history.
void BlendPicture(int width, int height) {
  if (g_present_frame == g_blend_frame) {
    recomp_frame_blend_apply_holding(g_blend, g_blend_stage, width, height, width * 4);
  } else {
    recomp_frame_blend_apply(g_blend, g_blend_stage, width, height, width * 4);
    g_blend_frame = g_present_frame;
  }
}

// The picture as blended, before the on-screen display, for the modal
// screens.
void KeepFrozenCopy(const uint8_t *target, int pitch, int width, int height) {
  // The product is taken in 64 bits so that it cannot overflow before the comparison. A rejected
  // picture leaves the previous copy and its size in place, which keeps the two consistent.
  if (height <= 0 || width <= 0 || (int64_t)height * width > kFrozenMaxPixels) return;
  for (int y = 0; y < height; ++y)
    memcpy(&g_frozen_frame[(size_t)y * width], target + (size_t)y * pitch, (size_t)width * 4);
  g_frozen_w = width;
  g_frozen_h = height;
}
}  // namespace

// Sizes and margins are divided by the divisor: 2 for a picture at guest size, 1 for one already
// doubled. The text panel sits at the top left; the volume panel sits at the right edge, centred
// vertically. With width 256, divisor 2 and a volume panel 40 wide, its left edge is 256 - 2 - 20
// = 234. The closing call is made even when neither panel was drawn.
void ComposeOsd(uint32_t *pixels, int pitch, int width, int height, int divisor, bool text_panel) {
  const uint32_t *panel = nullptr;
  int pw = 0, ph = 0;
  if (divisor < 1) divisor = 1;
  if (text_panel && snes_osd_image(&panel, &pw, &ph) && pw > 0 && ph > 0)
    snes_ovl_blit_panel_rect(pixels, pitch, width, height, panel, pw, ph, 4 / divisor, 4 / divisor,
                             pw / divisor, ph / divisor);
  if (snes_osd_volume_image(&panel, &pw, &ph) && pw > 0 && ph > 0)
    snes_ovl_blit_panel_rect(pixels, pitch, width, height, panel, pw, ph,
                             width - 4 / divisor - pw / divisor, (height - ph / divisor) / 2,
                             pw / divisor, ph / divisor);
  snes_osd_present_done();
}

// Creates the blender on first need and keeps it when the setting is turned off. The history is
// reset on each call, so pictures from before a change do not bleed into later ones. If creation
// fails the setting itself is cleared, and the draw path then presents unblended.
void FrameBlendConfigure(void) {
  if (g_config.FrameBlend && !g_blend) {
    g_blend = recomp_frame_blend_create();
    if (!g_blend) {
      fprintf(stderr, "[video] frame blending unavailable (out of memory)\n");
      g_config.FrameBlend = false;
    }
  }
  if (g_blend) recomp_frame_blend_reset(g_blend);
  g_blend_frame = 0;
  if (g_config.FrameBlend) host_report_breadcrumb("frame blending on ([Graphics] FrameBlend)");
}

// Must run before the picture size is used, since it sets g_snes_width, g_snes_height and the
// margins together. The output size comes from the renderer, else the window, else the last known
// good value; the game's prepare_frame may derive its picture size from it.
void PreparePpuFrame(void) {
  int dw = 0, dh = 0;
  bool ok = g_renderer_funcs.GetOutputSize && g_renderer_funcs.GetOutputSize(&dw, &dh);
  if (!ok || dw <= 0 || dh <= 0) {
    dw = dh = 0;
    if (g_window) sdl3::GetWindowSize(g_window, &dw, &dh);
    if (dw <= 0 || dh <= 0) {
      dw = g_last_drawable_width;
      dh = g_last_drawable_height;
    }
  }
  if (dw > 0 && dh > 0) {
    g_last_drawable_width = dw;
    g_last_drawable_height = dh;
  }
  int32_t width = g_game && g_game->frame_width >= 1 ? g_game->frame_width : 256;
  int32_t height = g_game && g_game->frame_height >= 1 ? g_game->frame_height : 224;
  if (g_game && g_game->prepare_frame) g_game->prepare_frame(dw, dh, &width, &height);
  int max_w = WidescreenCapable() ? kHostPixelsWidth : 1024;
  // Out-of-range sizes fall back to the default and are not clamped to the limit. Without
  // widescreen support a width of 1100 becomes 256, while 900 passes here and is cut to the buffer
  // width below.
  if (width < 1 || width > max_w) width = 256;
  if (height < 1 || height > 240) height = 224;
  // The presenter reads width x height pixels of g_my_pixels: a title
  // without widescreen support may name up to 1024, the buffer holds 800.
  if (width > kHostPixelsWidth) width = kHostPixelsWidth;
  // Widescreen adds columns beside the 256-pixel picture, never takes any
  // away: a narrower request would give a negative margin.
  if (WidescreenCapable() && width < 256) width = 256;
  g_snes_width = width;
  g_snes_height = height;
  // A width of 398 gives (398 - 256) / 2 = 71 columns on each side. An odd surplus rounds down, so
  // 399 also gives 71.
  g_ws_extra = WidescreenCapable() ? (width - 256) / 2 : 0;
  g_ws_active = g_ws_extra != 0;
  // Only bit 8 is replaced from the configuration; the other bits keep their values.
  g_ppu_render_flags = (g_ppu_render_flags & ~8) | (g_config.NoSpriteLimits ? 8 : 0);
  g_new_ppu = (g_ppu_render_flags & 1) != 0;
  if (g_ppu) {
    // Margins force bit 1 on for this call only; the stored flags and g_new_ppu do not change.
    uint32_t flags = (uint32_t)g_ppu_render_flags | (g_ws_extra != 0 ? 1u : 0u);
    PpuBeginDrawing(g_ppu, reinterpret_cast<uint8_t *>(g_my_pixels),
                    WidescreenCapable() ? (size_t)width * 4 : 1024, flags);
    // The whole count: above 766 columns a low byte would shrink the margins.
    PpuSetExtraSpace(g_ppu, (uint16_t)g_ws_extra);
  }
}

// Presents what is already in g_my_pixels; it does not render the guest picture itself. The order
// matters: the blend runs before the frozen copy, and the copy is taken before the on-screen
// display, so panels enter neither the blend input nor the picture kept for modal screens. Dumps
// and diagnostics come last and therefore include the panels.
void DrawPpuFrameWithPerf(void) {
  double t0 = g_profiling ? HostNowSeconds() : 0.0;
  PreparePpuFrame();
  uint32_t *pixels = nullptr;
  int pitch = 0;
  const int width = g_snes_width, height = g_snes_height;
  if (g_renderer_funcs.BeginDraw) g_renderer_funcs.BeginDraw(width, height, &pixels, &pitch);
  double t1 = g_profiling ? HostNowSeconds() : 0.0;
  HostProfileAdd(kStageSurfaceAcquire, t1 - t0);
  // Without a surface the frame is dropped, but EndDraw still runs to match BeginDraw. No frame
  // timing record is written in this case.
  if (!pixels) {
    if (g_renderer_funcs.EndDraw) g_renderer_funcs.EndDraw();
    return;
  }
  // Blending needs the whole picture to fit the stage buffer; a larger one is drawn straight to
  // the surface, unblended.
  const bool blending = g_config.FrameBlend && g_blend &&
                        (int64_t)width * height * 4 <= (int64_t)sizeof(g_blend_stage);
  uint32_t *target_pixels = blending ? g_blend_stage : pixels;
  const int target_pitch = blending ? width * 4 : pitch;
  uint8_t *target = reinterpret_cast<uint8_t *>(target_pixels);
  bool presented = false;
  if (g_game && g_game->present_override)
    presented = g_game->present_override(target, target_pitch, g_my_pixels, width, height,
                                         g_present_alpha) != 0;
  if (!presented) CopyPicture(target, target_pitch, width, height);
  if (blending) BlendPicture(width, height);
  KeepFrozenCopy(target, target_pitch, width, height);
  ComposeOsd(target_pixels, target_pitch, width, height, 2);
  // One less than the frame counter, held at zero: counter 120 is dumped as frame 119, and counter
  // 0 as frame 0.
  uint32_t dump_frame = snes_frame_counter > 0 ? (uint32_t)snes_frame_counter - 1 : 0;
  FrameDump_Present(dump_frame, target_pixels, target_pitch, width, height);
  FrameDump_Ppu(dump_frame, g_ppu);
  PresentDiagnostics(target_pixels, target_pitch, width, height);
  // Copied row by row because the stage is packed while the surface's pitch may be larger than
  // width x 4.
  if (blending)
    for (int y = 0; y < height; ++y)
      memcpy(reinterpret_cast<uint8_t *>(pixels) + (size_t)y * pitch, &g_blend_stage[(size_t)y * width],
             (size_t)width * 4);
  double t2 = g_profiling ? HostNowSeconds() : 0.0;
  HostProfileAdd(kStageCompose, t2 - t1);
  if (g_renderer_funcs.EndDraw) g_renderer_funcs.EndDraw();
  if (g_profiling) HostProfileAdd(kStageUploadPresent, HostNowSeconds() - t2);
  if (g_profiling && g_frame_timings && g_frame_timing_count < kHostFrameTimingMax) {
    // Totals at the previous record, so each record holds only the time added since then. If a
    // stage's total goes from 5.000 to 5.016 seconds, the record gets 0.016. Time that other code
    // adds after this point falls into the next record. The first record receives everything
    // accumulated so far.
    static double last_totals[kHostProfileStages];
    HostFrameTiming &rec = g_frame_timings[g_frame_timing_count++];
    rec.frame = g_present_frame;
    rec.present_time = HostNowSeconds() - g_profile_start_time;
    rec.guest_periods = RtlLastFramePeriods();
    for (int i = 0; i < kHostProfileStages; ++i) {
      rec.stage[i] = g_timings[i].total - last_totals[i];
      last_totals[i] = g_timings[i].total;
    }
  }
}

namespace {
// The open modal screen's panel: the browser's, else rewind's film strip.
enum class OverlayMode { kNone, kBrowser, kFilmStrip };
struct OverlayPanel {
  OverlayMode mode;
  const uint32_t *pixels;
  int width, height;
};

// The browser is asked first, so it wins if both have an image. With neither, the mode stays kNone
// and callers must not use the pixels.
OverlayPanel OpenPanel() {
  OverlayPanel p{OverlayMode::kNone, nullptr, 0, 0};
  if (snes_savestate_menu_overlay_image(&p.pixels, &p.width, &p.height)) p.mode = OverlayMode::kBrowser;
  else if (snes_rewind_overlay_image(&p.pixels, &p.width, &p.height)) p.mode = OverlayMode::kFilmStrip;
  return p;
}

// The browser covers the whole picture; the film strip lies along its
// bottom as tall as the panel (a third of the picture when the panel's
// height is unusable).
void DrawPanel(uint32_t *pixels, int pitch, int ow, int oh, const OverlayPanel &p) {
  if (p.mode == OverlayMode::kBrowser) {
    snes_ovl_blit_panel_rect(pixels, pitch, ow, oh, p.pixels, p.width, p.height, 0, 0, ow, oh);
    return;
  }
  const int kept_h = g_frozen_h > 0 ? g_frozen_h : g_snes_height;
  // With a kept height of 224 and an output height of 448, a panel 120 tall is drawn at 120 from
  // row 328. One 300 tall exceeds 224, so the strip becomes 448 / 3 = 149 rows.
  const int strip_h = p.height < 1 || p.height > kept_h ? oh / 3 : p.height;
  snes_ovl_blit_panel_rect(pixels, pitch, ow, oh, p.pixels, p.width, p.height, 0, oh - strip_h, ow,
                           strip_h);
}

// OVERLAY_DUMP (browser) and REWIND_DUMP (film strip): the first composed
// picture of each mode, once per run.
bool s_overlay_dumped[2];
void DumpOverlay(const uint32_t *pixels, int pitch, int ow, int oh, OverlayMode mode) {
  const int which = mode == OverlayMode::kBrowser ? 0 : 1;
  const char *path = HostGetenv(which == 0 ? "OVERLAY_DUMP" : "REWIND_DUMP");
  if (!path || s_overlay_dumped[which]) return;
  // Marked before the open, so a bad path is reported once and not at each present.
  s_overlay_dumped[which] = true;
  FILE *f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "[overlay_dump] cannot write %s\n", path);
    return;
  }
  fprintf(f, "P6\n%d %d\n255\n", ow, oh);
  for (int y = 0; y < oh; ++y) {
    const uint32_t *row = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) +
                                                             (size_t)y * pitch);
    for (int x = 0; x < ow; ++x) {
      const uint8_t rgb[3] = {(uint8_t)(row[x] >> 16), (uint8_t)(row[x] >> 8), (uint8_t)row[x]};
      fwrite(rgb, 1, 3, f);
    }
  }
  // Buffered data may reach the disk only at the close, so its result decides which message is
  // printed.
  const bool ok = fclose(f) == 0;
  if (ok)
    fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path, ow, oh,
            which == 0 ? "save-state browser" : "rewind filmstrip");
  else
    fprintf(stderr, "[overlay_dump] cannot write %s\n", path);
}
}  // namespace

// Arms both dumps again, so the next composed picture of each mode is written.
void PresentOverlayDumpReset(void) { s_overlay_dumped[0] = s_overlay_dumped[1] = false; }

// Shows the kept picture at twice its size with the open panel over it. The guest does not run
// here, and the kept copy is only read, so this can be repeated without the panels building up.
void PresentFrozenWithOverlay(void) {
  const OverlayPanel panel = OpenPanel();
  // Doubling 256 x 224 gives 512 x 448, the width from which the display is drawn at full size; a
  // narrower output uses divisor 2. Without a kept picture the current guest size is used and the
  // background is opaque black.
  const int ow = (g_frozen_w > 0 ? g_frozen_w : g_snes_width) * 2;
  const int oh = (g_frozen_h > 0 ? g_frozen_h : g_snes_height) * 2;
  uint32_t *pixels = nullptr;
  int pitch = 0;
  if (g_renderer_funcs.BeginDraw) g_renderer_funcs.BeginDraw(ow, oh, &pixels, &pitch);
  if (pixels) {
    if (g_frozen_w > 0 && g_frozen_h > 0)
      snes_ovl_upscale_frame(pixels, pitch, ow, oh, g_frozen_frame, g_frozen_w * 4, g_frozen_w, g_frozen_h);
    else
      for (int y = 0; y < oh; ++y) {
        uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + (size_t)y * pitch);
        for (int x = 0; x < ow; ++x) row[x] = 0xFF000000u;
      }
    if (panel.mode != OverlayMode::kNone) DrawPanel(pixels, pitch, ow, oh, panel);
    // The text panel (frame rate, messages) sits where the browser and the
    // film strip put their titles; the guest is frozen, so it has nothing
    // to say while they are open.
    ComposeOsd(pixels, pitch, ow, oh, ow < 512 ? 2 : 1, panel.mode == OverlayMode::kNone);
    if (panel.mode != OverlayMode::kNone) DumpOverlay(pixels, pitch, ow, oh, panel.mode);
  }
  if (g_renderer_funcs.EndDraw) g_renderer_funcs.EndDraw();
}

// Draws the kept picture at its own size, darkened and without panels. With no kept picture it
// returns before BeginDraw, so nothing is presented.
void PresentDimmedFrozen(void) {
  // Black at alpha 159 over each channel: c x (255 - 159) / 255.
  constexpr uint32_t kKeep = 255 - 159;
  if (g_frozen_w <= 0 || g_frozen_h <= 0 || !g_renderer_funcs.BeginDraw) return;
  uint32_t *pixels = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(g_frozen_w, g_frozen_h, &pixels, &pitch);
  if (pixels) {
    uint8_t *base = reinterpret_cast<uint8_t *>(pixels);
    for (int y = 0; y < g_frozen_h; ++y) {
      uint32_t *row = reinterpret_cast<uint32_t *>(base + (size_t)y * pitch);
      const uint32_t *src = &g_frozen_frame[(size_t)y * g_frozen_w];
      for (int x = 0; x < g_frozen_w; ++x) {
        const uint32_t p = src[x];
        // A channel of 200 becomes 200 x 96 / 255 = 75, rounded down, and 255 becomes 96. The top
        // byte is carried over unchanged.
        const uint32_t r = ((p >> 16) & 0xFF) * kKeep / 255, g = ((p >> 8) & 0xFF) * kKeep / 255,
                       b = (p & 0xFF) * kKeep / 255;
        row[x] = (p & 0xFF000000u) | r << 16 | g << 8 | b;
      }
    }
  }
  if (g_renderer_funcs.EndDraw) g_renderer_funcs.EndDraw();
}

// A hidden frame only calls the game's draw function. A visible one prepares the size and buffer
// first, then draws between the game's two hooks. The context, if given, points to a frame count;
// the hooks receive that count plus one, and the count itself is not changed here.
void RunaheadCapture(void *context, bool visible) {
  void (*draw)(void) = g_rtl_game_info ? g_rtl_game_info->draw_ppu_frame : nullptr;
  if (!visible) {
    if (draw) draw();
    return;
  }
  uint32_t n = (context ? *static_cast<uint32_t *>(context) : 0) + 1;
  PreparePpuFrame();
  if (g_game && g_game->before_draw) g_game->before_draw(n);
  if (draw) draw();
  if (g_game && g_game->after_draw) g_game->after_draw(g_my_pixels, n);
}

// Writes a binary PPM, which has three bytes per pixel, so the top byte is dropped. The pitch is
// in bytes and may exceed the row. A failed open is noted whatever `announce` says; the flag
// governs only the success message.
void WritePpm(const char *path, const uint32_t *pixels, int pitch, int width, int height,
              uint32_t frame, bool announce) {
  FILE *f = fopen(path, "wb");
  if (!f) {
    host_report_breadcrumb("screenshot: cannot open %s", path);
    return;
  }
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  uint8_t line[3 * 1024];
  for (int y = 0; y < height; ++y) {
    const uint32_t *row =
        reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + (size_t)y * pitch);
    // The line buffer holds 1024 pixels, so wider rows go out in pieces: 1500 pixels are written
    // as 1024 and then 476.
    for (int x0 = 0; x0 < width; x0 += 1024) {
      int n = width - x0 < 1024 ? width - x0 : 1024;
      for (int i = 0; i < n; ++i) {
        uint32_t p = row[x0 + i];
        line[i * 3] = (uint8_t)(p >> 16);
        line[i * 3 + 1] = (uint8_t)(p >> 8);
        line[i * 3 + 2] = (uint8_t)p;
      }
      fwrite(line, 3, (size_t)n, f);
    }
  }
  fclose(f);
  if (announce)
    host_report_breadcrumb("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
}

// Draws the bare picture into the caller's buffer, with no blending or on-screen display. A
// nonzero result from the game's override means it has drawn the picture itself, and the ordinary
// copy is skipped.
extern "C" void RtlDrawPpuFrame(uint8_t *target, int pitch) {
  if (!target) return;
  if (g_game && g_game->present_override &&
      g_game->present_override(target, pitch, g_my_pixels, g_snes_width, g_snes_height,
                               g_present_alpha))
    return;
  CopyPicture(target, pitch, g_snes_width, g_snes_height);
}

extern "C" int vornak_desktop_frame_width(void) { return g_snes_width > 0 ? g_snes_width : 256; }
extern "C" int vornak_desktop_frame_height(void) { return g_snes_height > 0 ? g_snes_height : 224; }
// Only raises a flag; the clock is not touched during this call.
extern "C" void vornak_desktop_request_clock_reset(void) { g_reset_clock = true; }
extern "C" int vornak_desktop_widescreen_enabled(void) { return g_config.Widescreen ? 1 : 0; }
// Writes the configuration file at once, so the choice outlasts the run. The picture size is not
// changed here; it is worked out again in PreparePpuFrame.
extern "C" void vornak_desktop_set_widescreen(int on) {
  g_config.Widescreen = on != 0;
  WriteConfigFile(g_active_config_file);
}
