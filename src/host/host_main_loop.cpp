// One pass of the main loop as named steps: profiling start, state
// generation, event pump, pass diagnostics, pause, display rate, pacing
// wait, input, script, guest frame, drawing, state trace, clock and
// presentation. The loop runs passes until one of them ends it.
#include "host/host_main_loop.h"

#include <cstdio>

#include "gen/host_contract.h"
#include "host/apu_lock.h"
#include "host/crc32.h"
#include "host/host_audio_output.h"
#include "host/host_gamepad.h"
#include "host/host_hotkeys.h"
#include "host/host_main.h"
#include "host/host_ingame_launcher.h"
#include "host/host_modals.h"
#include "host/host_report.h"
#include "host/host_script.h"
#include "host/keybinds.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/renderer.h"
#include "host/snes_osd.h"
#include "host/snes_runahead.h"
#include "runtime/audio_render.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "snes/snes.h"

namespace {

void StartProfilingWhenDue(HostState &s) {
  if (!s.profile_enabled || g_profiling || s.frames + 1 < s.profile_start) return;
  g_profiling = true;
  g_profile_start_time = HostNowSeconds();
  s.profile_first_frame = s.frames + 1;
  s.profile_first_presentations = s.presentations;
}

// A state was loaded or the machine reset elsewhere: the queued audio is
// from the old state.
void FollowStateGeneration(void) {
  uint64_t gen = RtlStateGeneration();
  if (gen == g_state_generation) return;
  RtlApuLock();
  HostAudioDropBlock();
  RtlApuUnlock();
  // Never with the APU lock held: the stream's device lock is taken by the
  // audio thread before it takes the APU lock.
  if (g_audio_stream) sdl3::ClearAudioStream(g_audio_stream);
  host_restart_rewind();
  g_state_generation = gen;
}

void HandleEvent(HostState &s, const sdl3::Event &ev) {
  switch (ev.type) {
    case sdl3::kEventQuit:
      s.exit_reason = "SDL_QUIT event";
      s.running = false;
      break;
    case sdl3::kEventKeyDown:
    case sdl3::kEventKeyUp: {
      int cmd = FindCmdForSdlKey(ev.key.key, ev.key.mod);
      if (cmd) HandleCommand((uint32_t)cmd, ev.type == sdl3::kEventKeyDown);
      break;
    }
    case sdl3::kEventMouseButtonDown:
      if (ev.button.button == 1 && ev.button.clicks == 2 && (sdl3::GetModState() & sdl3::kModShift) &&
          !(sdl3::GetWindowFlags(g_window) & sdl3::kWindowFullscreen)) {
        g_win_flags ^= sdl3::kWindowBorderless;
        sdl3::SetWindowBordered(g_window, !(g_win_flags & sdl3::kWindowBorderless));
      }
      break;
    case sdl3::kEventMouseWheel:
      if (sdl3::GetModState() & sdl3::kModCtrl) {
        int d = ev.wheel.y > 0 ? 1 : ev.wheel.y < 0 ? -1 : 0;
        if (d) ChangeWindowScale(d);
      }
      break;
    default:
      break;
  }
}

void PumpEvents(HostState &s) {
  double t_events = g_profiling ? HostSeconds() : 0;
  sdl3::Event ev;
  while (sdl3::PollEvent(&ev))
    if (!HandleDeviceEvent(ev)) HandleEvent(s, ev);
  if (g_profiling) HostProfileAdd(kStageEventPump, HostSeconds() - t_events);
}

// OVERLAY_SELFTEST at its frame; VOLUME_DEMO: at its frame, once, the
// volume goes down by 5.
void PassDiagnostics(HostState &s) {
  host_overlay_selftest_tick(s);
  host_ingame_launcher_selftest_tick(s);
  if (s.volume_demo_frame < 0 || (long)s.frames != s.volume_demo_frame) return;
  s.volume_demo_frame = -1;
  int v = g_config.Volume - 5;
  g_config.Volume = v < 0 ? 0 : v > 100 ? 100 : v;
  g_sdl_audio_mixer_volume.store(HostMixerVolume(g_config.Volume), std::memory_order_relaxed);
  snes_osd_note_volume(g_config.Volume);
  g_volume_changed = true;
}

void FollowPause(HostState &s) {
  if (g_paused == s.last_paused) return;
  s.last_paused = g_paused;
  if (!g_audio_device) return;
  if (g_paused) sdl3::PauseAudioDevice(g_audio_device);
  else sdl3::ResumeAudioDevice(g_audio_device);
}

void WaitWhilePaused(HostState &s) {
  snes_host_clock_reset(&s.clock, HostSeconds(), g_simulation_hz, s.presentation_hz);
  sdl3::Delay(16);
}

// Every 0.25 s: the display's refresh rate may have changed the
// presentation rate.
void CheckDisplayRate(HostState &s) {
  if (s.now < s.next_display_check) return;
  s.next_display_check = s.now + 0.25;
  double r = HostPresentationRate(HostDisplayRate());
  if (r == s.presentation_hz) return;
  s.presentation_hz = r;
  s.clock.presentation_hz = r;
  s.clock.next_presentation = s.now;
}

void ReanchorClockWhenAsked(HostState &s) {
  if (!g_reset_clock) return;
  snes_host_clock_reset(&s.clock, s.now, g_simulation_hz, s.presentation_hz);
  g_reset_clock = false;
}

void Present(HostState &s, double alpha) {
  g_present_alpha = alpha;
  DrawPpuFrameWithPerf();
  s.presentations++;
  snes_host_clock_presentation_done(&s.clock, s.now);
}

// Pacing: when no simulation is due yet, present if a decoupled
// presentation is due, then sleep until the next deadline. True when the
// pass ends here.
bool WaitForDeadline(HostState &s) {
  if (!s.pacing || snes_host_clock_simulation_due(&s.clock, s.now)) return false;
  double deadline;
  if (s.decoupled && snes_host_clock_presentation_due(&s.clock, s.now)) {
    Present(s, s.presentation_hz != g_simulation_hz ? snes_host_clock_alpha(&s.clock, s.now) : 1.0);
    deadline = snes_host_clock_next_deadline(&s.clock);
  } else {
    deadline = s.decoupled ? snes_host_clock_next_deadline(&s.clock) : s.clock.next_simulation;
  }
  double t_wait = g_profiling ? HostSeconds() : 0;
  for (double t = HostSeconds(); t < deadline; t = HostSeconds()) {
    double remaining_ms = (deadline - t) * 1000.0;
    sdl3::Delay(remaining_ms > 1.5 ? (uint32_t)(remaining_ms - 0.5) : 0);
  }
  if (g_profiling) HostProfileAdd(kStageDeadlineWait, HostSeconds() - t_wait);
  return true;
}

// The keyboard's pad bits for the players the keyboard drives, joined by
// the gamepads' into the frame's pad bits; then the pad gestures.
void PollInput(HostState &s) {
  const uint8_t *keys = sdl3::GetKeyboardState(nullptr);
  uint32_t kb = 0;
  if (host_keyboard_drives_player(1)) kb |= keybinds_read_player_runner(keys, 1) & 0xFFFF;
  if (host_keyboard_drives_player(2)) kb |= keybinds_read_player_runner(keys, 2) << 12;
  g_input_state = kb;
  host_read_pads(s);
  host_poll_pad_gestures();
}

// False when the script has ended the run.
bool TickInputScript(HostState &s) {
  s.script_bits = TickScript();
  if (!g_script_quit) return true;
  s.exit_reason = g_script_failed ? "script until timed out" : "script quit";
  return false;
}

// True when the frame still has to be drawn: run-ahead (bypassed while turbo
// is held) draws the frames it runs itself.
bool RunGuestFrame(HostState &s) {
  if (g_game->before_frame) g_game->before_frame();
  apu_lock_set_producer(s.pacing && g_audio_stream ? 1 : 0);
  // The audio renderer trims what turbo piled up once it is released.
  if (g_audio_stream) RtlAudioSetFastForward(g_turbo);
  uint32_t word = host_pad_frame_word(s.pad_bits) | s.script_bits | (g_script_controllers & 3u) << 30;
  double t_guest = g_profiling ? HostSeconds() : 0;
  const bool drawn = !g_turbo && snes_runahead_run_frame(word);
  if (!drawn) RtlRunFrame(word);
  if (g_profiling) HostProfileAdd(kStageGuest, HostSeconds() - t_guest);
  ScriptApplyForcePokes();
  return !drawn;
}

void CountFrame(HostState &s) {
  snes_osd_note_frame();
  s.frames++;
  g_present_frame = s.frames;
  if (g_game->frame_stats) {
    DesktopFrameStats st{s.frames, HostSeconds() - s.loop_start, HostSeconds() - s.now, s.output_rate};
    g_game->frame_stats(&st);
  }
  if (s.frames == 1) host_report_breadcrumb("first frame simulated");
  if (s.frames % 3600 == 0) host_report_breadcrumb("heartbeat: frame=%u", s.frames);
  // Turbo draws and presents one frame in 16.
  if (g_snes) g_snes->turbo = (g_turbo && s.frames % 16 != 0) ? 1 : 0;
  snes_osd_set_turbo(g_turbo);
}

void DrawFrame(HostState &s, bool draw) {
  if (!draw) {
    apu_lock_set_producer(0);
    return;
  }
  PreparePpuFrame();
  if (g_game->before_draw) g_game->before_draw(s.frames);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  if (g_game->after_draw) g_game->after_draw(g_my_pixels, s.frames);
  apu_lock_set_producer(0);
}

void TraceState(HostState &s) {
  if (!s.state_trace) return;
  fprintf(s.state_trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", s.frames,
          crc32_compute(g_ram, sizeof(g_ram)), g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB,
          g_cpu.PB, g_cpu.P);
}

// The clock learns the frame is done; a presentation follows when due.
// False when the frame limit has been reached.
bool AdvanceClockAndPresent(HostState &s) {
  s.now = HostSeconds();
  if (s.pacing) {
    bool on_schedule = g_game->on_schedule ? g_game->on_schedule() != 0 : false;
    snes_host_clock_simulation_done(&s.clock, s.now, on_schedule, RtlLastFramePeriods());
  } else {
    snes_host_clock_reset(&s.clock, s.now, g_simulation_hz, s.presentation_hz);
  }
  const bool limit_reached = s.run_frames && s.frames >= s.run_frames;
  if (!(g_snes && g_snes->turbo) &&
      (!s.decoupled || snes_host_clock_presentation_due(&s.clock, s.now) || limit_reached))
    Present(s, s.decoupled && s.presentation_hz != g_simulation_hz ? snes_host_clock_alpha(&s.clock, s.now)
                                                                   : 1.0);
  if (!limit_reached) return true;
  s.exit_reason = "RUN_FRAMES reached";
  return false;
}

}  // namespace

bool host_main_loop_pass(HostState &s) {
  StartProfilingWhenDue(s);
  FollowStateGeneration();
  host_report_crash_test_tick();
  PumpEvents(s);
  if (!s.running) return false;
  PassDiagnostics(s);
  OverlaySelftestPadFrame(s.frames);
  FollowPause(s);
  host_answer_launcher_request(s);
  if (!s.running) return false;
  if (g_paused && !host_modal_request_pending()) {
    WaitWhilePaused(s);
    return true;
  }
  host_keyboard_overrides_sticks();
  s.pacing = !g_turbo && !g_config.DisableFrameDelay;
  s.decoupled = s.pacing && s.decoupled_hook;
  s.now = HostSeconds();
  CheckDisplayRate(s);
  ReanchorClockWhenAsked(s);
  if (WaitForDeadline(s)) return true;
  PollInput(s);
  host_modal_requests(s);
  if (!s.running) return false;
  if (g_paused) return true;
  if (!TickInputScript(s)) return false;
  const bool draw = RunGuestFrame(s);
  CountFrame(s);
  DrawFrame(s, draw);
  host_note_drawn_frame();
  TraceState(s);
  return AdvanceClockAndPresent(s);
}

void host_run_main_loop(HostState &s) {
  s.running = true;
  s.last_paused = true;
  s.decoupled_hook = g_game->presentation_hz && g_game->presentation_hz(0.0) > 0;
  s.next_display_check = 0;
  s.loop_start = HostSeconds();
  while (host_main_loop_pass(s)) {
  }
}
