// Windowless launcher frames: an ImGui context with a built font atlas and
// no renderer, this title's host and model in a temporary directory, events
// fed through the SDL glue, and controls found through ImGui's own item and
// window data.
#pragma once
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/launcher_events.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_router.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher_test_util.h"
#include "support/scoped_env.h"
#include "platform/sdl/imgui_sdl_glue.h"

class UiFrames : public LauncherDirTest {
 protected:
  void SetUp() override {
    LauncherDirTest::SetUp();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.DisplaySize = ImVec2(width_, 880);
    launcher_theme_by_name(&g_th, nullptr);
    imgui_glue::Init();
    launcher_fonts_reset();
    apply_scale(g_th, 1.0f, false);
    host_ = snes_host();
    g_picker = BuiltinPickerState{};  // no browser left open by an earlier case
    g_native_picker_failed = false;
  }
  void TearDown() override {
    imgui_glue::Shutdown();
    ImGui::DestroyContext();
    LauncherDirTest::TearDown();
  }

  // The model over this title's host (call after changing host_).
  void init_model(const char *rom = nullptr) {
    launcher_model_init(&m_, &settings_, &host_, rom);
    m_.snes_console = true;
    launcher_binds_load(&m_, "config.ini", "keybinds.ini");
  }

  void set_width(float w) {
    width_ = w;
    ImGui::GetIO().DisplaySize = ImVec2(w, 880);
  }

  // One frame: time moves 1/60 s. Fixtures that draw their own host window
  // override it; every helper below runs frames through it.
  virtual void frame() {
    imgui_glue::NewFrame(1.0f / 60.0f, 0, false);
    ImGui::NewFrame();
    draw_ui(&m_, g_th, width_);
    ImGui::Render();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  void event(imgui_glue::Event e) { launcher_route_event(&m_, e, 1.0f, &quit_); }

  // The window whose name ends in "/<name>_XXXXXXXX" (a child) or equals
  // name (a top-level window); null when it was not drawn last frame.
  static ImGuiWindow *window(const char *name) {
    ImGuiContext &g = *GImGui;
    for (ImGuiWindow *w : g.Windows) {
      if (!w->Active) continue;
      if (strcmp(w->Name, name) == 0) return w;
      const char *slash = strrchr(w->Name, '/');
      if (!slash) continue;
      std::string seg = slash + 1;
      size_t n = strlen(name);
      if (seg.size() == n + 9 && seg.compare(0, n, name) == 0 && seg[n] == '_') return w;
    }
    return nullptr;
  }

  // Screen rectangle of the item `label` in window w, found by asking ImGui
  // to focus it and reading back the rectangle navigation recorded for it
  // on the next frame. Empty when the item was not submitted. Two frames
  // first let auto-sized windows settle.
  ImRect item(ImGuiWindow *w, const char *label) { return w ? item_id(w, ImHashStr(label, 0, w->ID)) : ImRect(); }

  // Like item(), for an item whose ID is known (items inside tables, rows
  // and ID scopes).
  ImRect item_id(ImGuiWindow *w, ImGuiID id) {
    if (!w) return ImRect();
    ImGuiID window_id = w->ID;
    frames(2);
    w = ImGui::FindWindowByID(window_id);
    if (!w || !w->Active) return ImRect();
    ImGui::SetFocusID(id, w);
    w->NavRectRel[0] = ImRect(-1e6f, -1e6f, -1e6f, -1e6f);
    frame();
    if (GImGui->NavId != id || w->NavRectRel[0].Min.x <= -1e6f) return ImRect();
    return ImGui::WindowRectRelToAbs(w, w->NavRectRel[0]);
  }

  // Puts a fake zenity first on PATH (with a display set, so the native
  // picker is tried): it prints $FAKE_ZENITY_ANSWER when set and exits with
  // $FAKE_ZENITY_EXIT; with log_args it also writes its arguments, one per
  // line, to $FAKE_ZENITY_LOG.
  void install_fake_zenity(bool log_args = false) {
    std::filesystem::create_directories(path("fakebin"));
    write_text(path("fakebin/zenity"),
               std::string("#!/bin/sh\n") + (log_args ? "printf '%s\\n' \"$@\" > \"$FAKE_ZENITY_LOG\"\n" : "") +
                   "if [ -n \"$FAKE_ZENITY_ANSWER\" ]; then printf '%s\\n' \"$FAKE_ZENITY_ANSWER\"; fi\n"
                   "exit ${FAKE_ZENITY_EXIT:-0}\n");
    chmod(path("fakebin/zenity").c_str(), 0755);
    std::string p = path("fakebin") + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    env_.set("PATH", p.c_str());
    env_.set("DISPLAY", ":vornak-test");
    g_native_picker_failed = false;
  }
  // The fake zenity's next answer and exit code.
  void answer(const std::string &text, int exit_code) {
    env_.set("FAKE_ZENITY_ANSWER", text.c_str());
    env_.set("FAKE_ZENITY_EXIT", std::to_string(exit_code).c_str());
  }

  // Motion, press and release, all delivered before one frame; then two
  // frames (the press shows on the first, the release on the second).
  void click(ImVec2 at) {
    click_events(at);
    frames(2);
  }
  void click_events(ImVec2 at, int button = 1) {
    imgui_glue::Event e{};
    e.kind = imgui_glue::kMouseMotion;
    e.x = at.x, e.y = at.y;
    event(e);
    e.kind = imgui_glue::kMouseButtonDown;
    e.button = button;
    event(e);
    e.kind = imgui_glue::kMouseButtonUp;
    event(e);
  }

  void hover(ImVec2 at, int frames_to_run) {
    imgui_glue::Event e{};
    e.kind = imgui_glue::kMouseMotion;
    e.x = at.x, e.y = at.y;
    event(e);
    frames(frames_to_run);
  }

  static imgui_glue::Event key(imgui_glue::EventKind kind, int scancode, int32_t keycode, uint16_t mod = 0,
                               bool repeat = false) {
    imgui_glue::Event e{};
    e.kind = kind;
    e.scancode = scancode;
    e.key = keycode;
    e.mod = mod;
    e.repeat = repeat;
    return e;
  }

  ScopedEnv env_;  // what a case sets in the environment, put back when it ends
  float width_ = 1100;
  bool quit_ = false;
  LauncherHostConfig host_{};
  LauncherSettings settings_{};
  LauncherModel m_{};
};
