// launcher_backend_run: the launcher's immediate-mode loop. Start (ImGui
// context, our SDL glue, the OpenGL3 renderer, textures, fonts), frames
// until the model holds an action or the window closes, and the end (mods
// committed when the in-game launcher is closed, pads handed to the
// bindings). Each frame is a short list of named steps below.
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/launcher_platform.h"
#include "launcher/emoji_flags.h"
#include "launcher/moderation.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_events.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_router.h"
#include "launcher/ui/launcher_widgets.h"
#include "platform/sdl/imgui_sdl_glue.h"
#include "platform/sdl/sdl3.h"

namespace {

// Entry i is loaded into g_cart[i], so the order here fixes which cartridge picture each index
// shows. The loop in load_textures runs to a literal 5 and has to change along with this array.
const char *const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};

// Carries one run's state through the steps below. The three pointers are borrowed from the caller
// of launcher_backend_run and must outlive the run.
struct LoopState {
  LauncherPlatform *platform;
  LauncherModel *model;
  const LauncherTheme *theme;
  // A smoke_frames of 0 or less means no limit, and frames is then not counted at all, because the
  // test in frame() stops before its increment.
  int smoke_frames, frames;
  bool swapped;
  // Tick count in milliseconds at the last ImGui frame, from which the next frame's time step is
  // derived.
  uint64_t last_ticks;
};

void load_image(LauncherTexture *t, const std::string &name) {
  launcher_texture_load(t, asset(("assets/img/" + name).c_str()).c_str());
}

// A 32-bit TGA carries its own alpha; anything else gets the colour key.
void load_pad_image(LauncherTexture *t, const std::string &name) {
  std::string path = asset(("assets/img/" + name).c_str());
  unsigned char header[18] = {};
  FILE *f = fopen(path.c_str(), "rb");
  // A TGA header is 18 bytes long and byte 16 holds the bits per pixel. A file that is missing or
  // shorter than the header leaves rgba false, so it takes the colour key path too.
  bool rgba = f && fread(header, 1, sizeof header, f) == sizeof header && header[16] == 32;
  if (f) fclose(f);
  if (rgba)
    launcher_texture_load(t, path.c_str());
  else
    launcher_texture_load_colorkey(t, path.c_str(), 24);
}

void load_textures(const LauncherModel *m) {
  const LauncherSystemProfile *p = m->profile;
  launcher_texture_load(&g_boxart, asset("assets/img/boxart.tga").c_str());
  load_pad_image(&g_pad, p && p->pad_image ? p->pad_image : "pad.tga");
  if (p && p->analog_pad_image) load_image(&g_pad_analog, p->analog_pad_image);
  if (p && p->digital_pad_image) load_image(&g_pad_digital, p->digital_pad_image);
  // Three cases: a null brand_image (or no profile) loads the stock mark, an empty string loads no
  // brand at all, and anything else names the profile's own picture.
  if (!p || !p->brand_image)
    load_image(&g_brand, "brand_mark.tga");
  else if (*p->brand_image)
    load_image(&g_brand, p->brand_image);
  if (p && p->wordmark_image && *p->wordmark_image) load_image(&g_wordmark, p->wordmark_image);
  // Cartridge and pak art is loaded only for a model with pak ports. free_textures still goes over
  // these textures in either case.
  if (launcher_model_pak_ports(m) > 0) {
    for (int i = 0; i < 5; ++i) load_image(&g_cart[i], kCartFiles[i]);
    load_image(&g_tpak, "tpak_empty.tga");
  }
  load_image(&g_verdict_ok, "verdict_ok.tga");
  load_image(&g_verdict_warn, "verdict_warn.tga");
  load_image(&g_verdict_bad, "verdict_bad.tga");
  load_image(&g_verdict_none, "verdict_none.tga");
  load_image(&g_memcard, "memcard.tga");
  if (!recomp_emoji_flags_load(asset("assets/img/flags.png").c_str()))
    fprintf(stderr, "[lth] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

// Must name every g_ texture that load_textures fills, apart from g_cart, which has its own loop.
// It runs before the renderer and the glue are shut down, while the GL objects can still be
// deleted.
void free_textures() {
  LauncherTexture *all[] = {&g_boxart,   &g_pad,        &g_pad_analog,   &g_pad_digital,   &g_brand,
                            &g_wordmark, &g_tpak,       &g_verdict_ok,   &g_verdict_warn,  &g_verdict_bad,
                            &g_verdict_none, &g_memcard};
  for (LauncherTexture *t : all) launcher_texture_free(t);
  for (LauncherTexture &t : g_cart) launcher_texture_free(&t);
}

// A paste hands ImGui sprite code points for its emoji, a copy hands the
// system the emoji back (text longer than a field is left as it is).
void clipboard_to_imgui(const char *text, char *out, size_t capacity) { emoji_input_text(text, out, capacity); }
void clipboard_to_system(const char *text, char *out, size_t capacity) {
  // The restore buffer holds kEmojiTextMax bytes including the terminator, so text of exactly that
  // length already goes out unchanged. The void cast drops snprintf's result so that the function
  // can return in the same statement.
  if (strlen(text) >= kEmojiTextMax) return void(snprintf(out, capacity, "%s", text));
  char restored[kEmojiTextMax];
  snprintf(out, capacity, "%s", emoji_restore(text, restored));
}

// The order matters: the ImGui context must exist before GetIO, the glue and the renderer, and the
// renderer's device objects come before the font work. finish() takes it all down again.
void start(LoopState &s) {
  launcher_boot_timing_mark("lth:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // With no ini file name ImGui neither reads nor writes saved window settings.
  io.IniFilename = nullptr;
  g_th = *s.theme;
  imgui_glue::Init();
  imgui_glue::SetClipboardMaps(clipboard_to_imgui, clipboard_to_system);
  ImGui_ImplOpenGL3_Init("#version 330");
  // Device objects now, so the font rebuilds own the one font texture.
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  launcher_boot_timing_mark("lth:imgui_gl_ready");
  load_textures(s.model);
  launcher_boot_timing_mark("lth:textures_loaded");
  launcher_debug_init();
  recomp_moderation_load(asset("").c_str());
  // Unset or non-numeric text gives 0, which means no limit. With "5", five frames are drawn in
  // full and the sixth call of frame() requests the quit.
  const char *smoke = getenv("DUV_SMOKE_FRAMES");
  s.smoke_frames = smoke ? atoi(smoke) : 0;
  launcher_fonts_reset();
  // Taken last, so the first frame's time step leaves out the time spent loading textures and
  // data.
  s.last_ticks = sdl3::GetTicks();
}

void handle_events(LoopState &s) {
  imgui_glue::Event e;
  // Only the first event is waited for, with a timeout of 16; the rest of the queue is then
  // drained without waiting. When nothing arrives the function just returns and the frame is drawn
  // anyway, so animation and pad polling go on without input.
  if (!imgui_glue::WaitEvent(&e, 16)) return;
  do {
    // A close request only sets the flag. The current frame is still finished and presented, and
    // the loop condition in launcher_backend_run sees the flag before the next one.
    launcher_route_event(s.model, e, s.platform->pixel_ratio, &s.platform->quit_requested);
  } while (imgui_glue::PollEvent(&e));
}

// Refreshes g_pads and g_pad_count first, because both binding helpers read them. The navigation
// mask uses the same list later in the frame, and finish() passes the last one to the launch
// bindings.
void poll_pads(LauncherModel *m) {
  g_pad_count = launcher_input_poll(g_pads, 8, m->gyro_offered);
  launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
  launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
}

// Held buttons of the first polled pad, which drives navigation.
uint32_t nav_pad_mask() { return g_pad_count > 0 ? launcher_input_gamepad_button_mask(g_pads[0].instance_id) : 0; }

// Viewport over the whole framebuffer, cleared to the theme's background.
void launcher_gl_clear(int width, int height, const ImVec4 &bg) {
  typedef void (*Viewport)(int, int, int, int);
  typedef void (*ClearColor)(float, float, float, float);
  typedef void (*Clear)(unsigned);
  // The three entry points are looked up on the first call only, so a GL context must be current
  // by then. If one of them is missing, the function returns without clearing on this and each
  // later call.
  static Viewport viewport = (Viewport)sdl3::GL_GetProcAddress("glViewport");
  static ClearColor clear_color = (ClearColor)sdl3::GL_GetProcAddress("glClearColor");
  static Clear clear = (Clear)sdl3::GL_GetProcAddress("glClear");
  // The value of OpenGL's GL_COLOR_BUFFER_BIT, spelled out since no GL header is included here.
  constexpr unsigned kColorBufferBit = 0x4000;
  if (!viewport || !clear_color || !clear) return;
  viewport(0, 0, width, height);
  clear_color(bg.x, bg.y, bg.z, bg.w);
  clear(kColorBufferBit);
}

// Tells whether the video driver is one whose desktop-wide mouse position is used. The names are
// compared as prefixes, and with any other driver begin_imgui_frame leaves the mouse position as
// the glue set it.
bool global_mouse_driver() {
  const char *d = imgui_glue::VideoDriverName();
  for (const char *prefix : {"windows", "cocoa", "x11", "DIVE", "VMAN"})
    if (strncmp(d, prefix, strlen(prefix)) == 0) return true;
  return false;
}

// Prepares ImGui's input but does not call ImGui::NewFrame; the caller does that next. Display
// size, scale and mouse position are written after the glue's NewFrame, so the values set here are
// the ones ImGui reads.
void begin_imgui_frame(LoopState &s) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGuiIO &io = ImGui::GetIO();
  // Pad navigation is off while a binding capture is active, so the button being captured does not
  // also move the focus or press a widget.
  bool nav_pad = !launcher_capture_active(s.model) && s_pad_nav_armed;
  if (nav_pad)
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  else
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
  uint64_t now = sdl3::GetTicks();
  // ImGui wants the time step in seconds: 16 ticks give 0.016.
  imgui_glue::NewFrame((float)(now - s.last_ticks) / 1000.0f, nav_pad_mask(), g_pad_count > 0);
  s.last_ticks = now;
  LauncherPlatform *p = s.platform;
  io.DisplaySize = ImVec2((float)p->logical_width, (float)p->logical_height);
  if (p->pixel_ratio != 1.0f && p->logical_width > 0) {
    // A display size of zero makes ImGui draw nothing while the window is minimized.
    if (imgui_glue::CurrentWindowMinimized()) io.DisplaySize = ImVec2(0, 0);
    io.DisplayFramebufferScale = ImVec2(p->scale, p->scale);
    float mx, my;
    // The mouse position is divided by the pixel ratio to reach the logical units the UI is laid
    // out in: at a ratio of 1.5, x = 300 becomes 200.
    if (global_mouse_driver() && imgui_glue::CurrentWindowHasKeyboardFocus() && imgui_glue::GlobalMouseInWindow(&mx, &my))
      io.MousePos = ImVec2(mx / p->pixel_ratio, my / p->pixel_ratio);
  } else if (p->logical_width > 0) {
    // With a pixel ratio of 1 the scale comes from the two sizes, so 1920 pixels over 1280 logical
    // units give 1.5. The branch rules out a zero width, and the max does the same for the height.
    io.DisplayFramebufferScale = ImVec2((float)p->pixel_width / p->logical_width,
                                        (float)p->pixel_height / std::max(1, p->logical_height));
  }
  // When the variable starts with '1', the navigation highlight is switched back on each frame,
  // before ImGui::NewFrame.
  if (const char *always = getenv("DUV_NAV_ALWAYS"); always && always[0] == '1')
    GImGui->NavDisableHighlight = false;
}

void draw_and_present(LoopState &s) {
  ImGui::NewFrame();
  draw_ui(s.model, *s.theme, (float)s.platform->logical_width);
  ImGui::Render();
  imgui_glue::UpdateMouseCursor();
  // Clearing has to come before the draw data is rendered, or it would wipe the UI just drawn.
  launcher_gl_clear(s.platform->pixel_width, s.platform->pixel_height, s.theme->bg);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  // Runs between drawing and presenting, while the back buffer still holds this frame's finished
  // picture.
  launcher_debug_step(s.platform, s.model);
  launcher_platform_present(s.platform);
  if (!s.swapped) {
    s.swapped = true;
    launcher_boot_timing_mark("lth:first_swap");
  }
}

// Null until launcher_backend_set_frame_hook sets it. It lives outside LoopState, so it stays set
// from one run to the next.
void (*g_frame_hook)(LauncherPlatform *, LauncherModel *);

// Called at the end of normal frames and closing frames alike, so a hook keeps running while the
// launcher waits for work.
void after_present(LoopState &s) {
  if (g_frame_hook) g_frame_hook(s.platform, s.model);
}

// One frame; false when the loop ends.
bool frame(LoopState &s) {
  if (s.smoke_frames > 0 && ++s.frames > s.smoke_frames) {
    s.platform->quit_requested = true;
    return false;
  }
  handle_events(s);
  // The metrics come first because the font scale and ImGui's display size are both taken from
  // them. Fonts may only be rebuilt outside an ImGui frame, so that step must stay ahead of
  // ImGui::NewFrame.
  launcher_platform_refresh_metrics(s.platform);
  launcher_fonts_follow_scale(*s.theme, s.platform->scale, true);
  poll_pads(s.model);
  // Runs on the pads just polled and before begin_imgui_frame, which checks whether a capture is
  // active when it decides on pad navigation.
  launcher_pad_capture_poll(s.model);
  begin_imgui_frame(s);
  draw_and_present(s);
  after_present(s);
  // An action chosen while drawing ends the loop only after that frame has been presented.
  return s.model->action == kActionNone;
}

// ---- Closing while work runs -------------------------------------------------
// The loop has ended (window closed, quit or an action) while the job
// worker or the update check still runs. The window keeps drawing a modal
// that names the work until it ends, so it never stops responding; the
// job's outcome is applied as usual, but nothing new starts.

bool work_running(const LauncherModel *m) { return m->job_running || launcher_update_check_running(); }

// A running job takes precedence over the update check. If both run, the modal names the job first
// and switches to the update check once the job has ended.
const char *running_work_name(const LauncherModel *m) {
  if (!m->job_running) return "The toolchain update check";
  return m->job_title[0] ? m->job_title : launcher_job_name(m);
}

void draw_closing_modal(const LauncherModel *m, const LauncherTheme &t) {
  const char *name = "Closing";
  // The popup is opened once and then stays open. OpenPopup and BeginPopupModal must get the same
  // string, since it is the popup's ID, which is why this name is not translated.
  if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0));
  if (!ImGui::BeginPopupModal(name, nullptr,
                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse))
    return;
  ImGui::TextColored(t.accent, "%s", launcher_i18n_text("Closing"));
  ImGui::PushStyleColor(ImGuiCol_Text, t.text);
  // The translated text is used as the format string, so a translation must keep exactly one %s.
  ImGui::TextWrapped(launcher_i18n_text("%s is finishing. The launcher closes when it is done."),
                     launcher_i18n_text(running_work_name(m)));
  ImGui::PopStyleColor();
  if (m->job_running && m->status_text[0]) ImGui::TextColored(t.text_muted, "%s", m->status_text);
  ImGui::Dummy(ImVec2(0, 8));
  // A negative job_progress means the extent is unknown, and the bar then shows the spinner value.
  // A job at 0.4 fills 40 percent.
  float progress = m->job_running && m->job_progress >= 0.0f ? m->job_progress : m->job_spinner;
  // The width of -FLT_MIN stretches the bar to the right edge, and the empty overlay suppresses
  // ImGui's percentage text.
  ImGui::ProgressBar(progress, ImVec2(-FLT_MIN, 14), "");
  ImGui::EndPopup();
}

// A reduced frame() that neither polls pads nor calls draw_ui, so the normal pages cannot start
// anything. The two model polls keep taking in results while the modal is up.
void closing_frame(LoopState &s) {
  handle_events(s);  // further close requests change nothing
  launcher_platform_refresh_metrics(s.platform);
  launcher_fonts_follow_scale(*s.theme, s.platform->scale, true);
  begin_imgui_frame(s);
  ImGui::NewFrame();
  draw_closing_modal(s.model, *s.theme);
  ImGui::Render();
  launcher_gl_clear(s.platform->pixel_width, s.platform->pixel_height, s.theme->bg);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  launcher_platform_present(s.platform);
  LauncherModel *m = s.model;
  launcher_model_poll_prepare_disc(m);
  launcher_model_poll_update_check(m);
  if (!m->job_running) launcher_model_step_spinner(m);  // the update check's bar
  after_present(s);
}

// Returns at once when nothing runs. Otherwise it blocks, with no time limit, until both the job
// and the update check have ended.
void finish_running_work(LoopState &s) {
  if (!work_running(s.model)) return;
  s.model->closing = true;
  // Keys pressed while the window closes bind nothing.
  launcher_model_cancel_capture(s.model);
  launcher_model_cancel_hk_capture(s.model);
  launcher_model_cancel_camera_capture(s.model);
  fprintf(stderr, "[lth] closing: waiting for %s\n", running_work_name(s.model));
  while (work_running(s.model)) closing_frame(s);
}

// Does nothing without a provider or a commit callback. A failed commit leaves its message in
// status_text and the log, and finish() still goes on to Play.
void commit_in_game_mods(LauncherModel *m) {
  const RecompLauncherCModProvider *p = m->mod_provider;
  if (!p || !p->commit) return;
  if (p->commit(p->user_data, launcher_model_effective_rom_path(m))) return;
  const char *err = p->error ? p->error(p->user_data) : nullptr;
  snprintf(m->status_text, sizeof m->status_text, "%s", err && *err ? err : "The mod operation failed.");
  fprintf(stderr, "[lth] %s\n", m->status_text);
}

// Tears down in roughly the reverse order of start(): textures while the renderer lives, then the
// renderer, the glue and last the ImGui context, which the others depend on.
int finish(LoopState &s) {
  launcher_boot_timing_mark("lth:action_requested");
  launcher_input_shutdown();
  launcher_boot_timing_mark("lth:input_closed");
  free_textures();
  ImGui_ImplOpenGL3_Shutdown();
  imgui_glue::SetClipboardMaps(nullptr, nullptr);
  imgui_glue::Shutdown();
  ImGui::DestroyContext();
  launcher_boot_timing_mark("lth:backend_closed");
  LauncherModel *m = s.model;
  // No action means the window was closed or the loop was told to quit. From inside a game that
  // leads back to playing, otherwise it quits the launcher.
  if (m->action == kActionNone) {
    if (m->launched_in_game) {
      commit_in_game_mods(m);
      m->action = kActionPlay;
    } else {
      m->action = kActionQuit;
    }
  }
  // Also covers the Play set just above. g_pads still holds the last polled list, although input
  // has already been shut down.
  if (m->action == kActionPlay || m->action == kActionRelaunch)
    launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
  return m->action;
}

}  // namespace

// If the model already holds an action, no normal frame is drawn, but startup, the wait for
// running work and teardown all still happen. The returned value is the model's final action.
int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme) {
  LoopState s{};
  s.platform = platform;
  s.model = model;
  s.theme = theme;
  start(s);
  if (model->action == kActionNone)
    while (!platform->quit_requested && frame(s)) {
    }
  finish_running_work(s);
  return finish(s);
}

// Passing null removes the hook. Only the pointer is kept, so the function must stay valid while
// the loop runs.
void launcher_backend_set_frame_hook(void (*hook)(LauncherPlatform *platform, LauncherModel *model)) {
  g_frame_hook = hook;
}
