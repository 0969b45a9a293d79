// Shutdown steps in order: close the state trace, write the frame-timing
// CSV, report the run's totals, save the autosave slot, write config.ini
// back when the run changed it, write SRAM, close audio, the renderer, the
// window and SDL.
#include "host/host_shutdown.h"

#include <cstdio>
#include <cstdlib>

#include "host/host_audio_output.h"
#include "host/host_ingame_launcher.h"
#include "host/host_main.h"
#include "host/host_report.h"
#include "host/host_script.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/recomp_frame_blend.h"
#include "host/renderer.h"
#include "host/snes_runahead.h"
#include "host/snes_rewind.h"
#include "runtime/rtl_savestate.h"
#include "runtime/rtl_sram.h"

namespace {

void CloseStateTrace(HostState &s) {
  if (s.state_trace) fclose(s.state_trace);
  s.state_trace = nullptr;
}

// The buffer exists only when FRAME_TIMING was set and its allocation worked. It is freed even
// when the file cannot be opened.
void WriteFrameTiming(HostState &s) {
  if (!g_frame_timings) return;
  if (FILE *f = fopen(s.frame_timing_path, "w")) {
    // The columns from guest_ms on must keep the number and order of the profile stages, since the
    // loop below prints `t.stage` by index, turned from seconds into milliseconds.
    fputs("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,"
          "present_ms,trace_ms,hook_ms,events_ms,wait_ms\n", f);
    for (uint32_t i = 0; i < g_frame_timing_count; ++i) {
      const HostFrameTiming &t = g_frame_timings[i];
      fprintf(f, "%u,%.9f,%.6f", t.frame, t.present_time, t.guest_periods);
      for (int k = 0; k < kHostProfileStages; ++k) fprintf(f, ",%.6f", t.stage[k] * 1e3);
      fputc('\n', f);
    }
    fclose(f);
  } else {
    host_report_breadcrumb("could not write frame timing file: %s", s.frame_timing_path);
  }
  free(g_frame_timings);
  g_frame_timings = nullptr;
}

// The first two lines are reported for every run, the stage table only when profiling was on. A
// stage that never ran gets a mean of 0 instead of a division by zero.
void ReportTotals(const HostState &s) {
  host_report_breadcrumb("exit: %s after %u frames", s.exit_reason, s.frames);
  host_report_breadcrumb("video totals: simulations=%u presentations=%llu seconds=%.3f", s.frames,
                         (unsigned long long)s.presentations, HostSeconds() - s.loop_start);
  if (!g_profiling) return;
  host_report_breadcrumb("video profile window: first=%u last=%u seconds=%.6f presentations=%u",
                         s.profile_first_frame, s.frames, HostNowSeconds() - g_profile_start_time,
                         (unsigned)(s.presentations - s.profile_first_presentations));
  for (int i = 0; i < kHostProfileStages; ++i) {
    const HostStageTiming &t = g_timings[i];
    host_report_breadcrumb("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
                           kHostProfileStageNames[i], t.count, t.total * 1e3,
                           t.count ? t.total * 1e3 / t.count : 0.0, t.longest * 1e3, t.longest_frame);
  }
}

// Slot 0 is the one host_restore_saved_state loads at the next start. This runs before the state
// features, renderer and SDL are torn down.
void SaveWhatMustBeSaved(void) {
  if (g_config.Autosave) RtlSaveLoad(1, 0);
  if (g_volume_changed || g_fullscreen_changed) WriteConfigFile(g_active_config_file);
  RtlWriteSram();
}

void ShutDownStateFeatures(void) {
  snes_rewind_shutdown();
  snes_runahead_shutdown();
  if (g_blend) {
    recomp_frame_blend_destroy(g_blend);
    g_blend = nullptr;
  }
}

// The renderer goes before the window it draws to, and SDL last. Both streams are fully buffered,
// so they are flushed here.
void CloseWindowAndSdl(void) {
  if (g_renderer_funcs.Destroy) g_renderer_funcs.Destroy();
  sdl3::DestroyWindow(g_window);
  g_window = nullptr;
  sdl3::Quit();
  fflush(stdout);
  fflush(stderr);
}

}  // namespace

// A restart comes after everything is saved and SDL is closed. If it fails the exit code is 1,
// ahead of the 3 for a failed script.
int host_shut_down(HostState &s) {
  CloseStateTrace(s);
  WriteFrameTiming(s);
  ReportTotals(s);
  SaveWhatMustBeSaved();
  ShutDownStateFeatures();
  host_stop_audio();
  CloseWindowAndSdl();
  if (s.restart && !host_restart_after_launcher(s)) return 1;
  return g_script_failed ? 3 : 0;
}
