// The first-run setup wizard in windowless frames, over the host fields the
// real code-generation host attaches for a temporary project tree (with fake
// jobs on the real worker thread and a fake zenity for file requests): when
// it shows at all, the confirm-only and generate cases of this title, the
// hand-over to "Setup progress" and back, the finish and auto-finish rules,
// the toolchain step, and the disc-set step of other consoles.
#include "launcher/ui/launcher_setup_wizard.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "drawn_text.h"
#include "launcher/codegen_host.h"
#include "launcher/launcher_hashes.h"
#include "launcher/launcher_jobs.h"
#include "launcher/ui/launcher_pick.h"
#include "ui_frames.h"

namespace {

namespace fs = std::filesystem;

// What a fake host job does: it may wait until the test releases it, then
// answers with the scripted result and message. The test writes the script
// before the job starts and reads it after the poll took the result.
struct JobScript {
  // Taken by run() on the worker and by reset() and release() on the test's thread. The wait in
  // run() gives it up, so release() can get in while a job is held.
  std::mutex lock;
  std::condition_variable changed;
  // While true, run() blocks, which lets a test draw frames with the job certainly still running.
  bool hold = false;
  // What the fake returns as the job's outcome: 1 for success, 0 for failure.
  int ok = 1;
  std::string result, message;
  // Counted on entry, before any wait, so zero proves that the job was never started.
  int calls = 0;
  std::string input;
  // Written by fake_ensure() alone; -1 means it has not been called since the last reset. The
  // tests expect 0 for a chosen zip and 1 for a download.
  int mode = -1;

  // The scripts are globals shared by all the tests here, so SetUp() clears them; otherwise a hold
  // or a call count would carry over into the next test. This wakes no waiting job, which is the
  // task of release().
  void reset() {
    std::lock_guard<std::mutex> g(lock);
    hold = false, ok = 1, result.clear(), message.clear(), calls = 0, input.clear(), mode = -1;
  }
  // The flag changes under the lock before the wake-up, so a job about to wait cannot miss it. It
  // stays false, so later jobs run straight through until a test sets hold again.
  void release() {
    std::lock_guard<std::mutex> g(lock);
    hold = false;
    changed.notify_all();
  }
  // Records the call and its input before waiting, and reads result and message after it. res may
  // be null, as it is for the toolchain job, which returns no path; msg must be a real buffer.
  void run(const char *in, char *res, size_t rc, char *msg, size_t mc) {
    std::unique_lock<std::mutex> g(lock);
    ++calls;
    input = in ? in : "";
    // The predicate lets an unheld job pass at once and sends a spurious wake-up back to waiting.
    changed.wait(g, [this] { return !hold; });
    if (res) snprintf(res, rc, "%s", result.c_str());
    snprintf(msg, mc, "%s", message.c_str());
  }
};
// Global because the host's job slots are plain function pointers, which cannot carry a fixture
// object.
JobScript g_prepare, g_rebuild, g_toolchain;
bool g_toolchain_ready = true;

// The progress callback and job handle are ignored, so the fake reports no progress and notices no
// cancel request; a held job ends only through release().
int fake_prepare(const char *in, char *res, size_t rc, char *msg, size_t mc, LauncherProgressFn, LauncherPrepJob *) {
  g_prepare.run(in, res, rc, msg, mc);
  return g_prepare.ok;
}
int fake_rebuild(const char *in, char *res, size_t rc, char *msg, size_t mc, LauncherProgressFn, LauncherPrepJob *) {
  g_rebuild.run(in, res, rc, msg, mc);
  return g_rebuild.ok;
}
// The mode is stored before run() can block, and the zip path is recorded as the script's input.
int fake_ensure(int mode, const char *zip, char *msg, size_t mc, LauncherProgressFn, LauncherPrepJob *) {
  g_toolchain.mode = mode;
  g_toolchain.run(zip, nullptr, 0, msg, mc);
  return g_toolchain.ok;
}
int fake_toolchain_ready() { return g_toolchain_ready ? 1 : 0; }
// Leaves both versions empty, so the background check finds nothing to offer; the update test
// fills in the model's version fields itself.
int fake_update_check(char *installed, size_t, char *latest, size_t) {
  installed[0] = latest[0] = '\0';
  return 0;
}

// Fixture for the wizard tests. A test first completes host_ with attach_codegen() and, where
// needed, make_rom(), then calls init_model() and drives the wizard by control label. Jobs run on
// the launcher's real worker thread, so a test scripts the fake before the press and draws frames
// until the result has been taken.
class SetupWizard : public UiFrames {
 protected:
  void SetUp() override {
    UiFrames::SetUp();
    g_prepare.reset(), g_rebuild.reset(), g_toolchain.reset();
    g_toolchain_ready = true;
    // A global that outlives a test, so a picker failure in one must not decide which picker the
    // next one gets.
    g_native_picker_failed = false;
    fs::create_directories(path("home"));
    install_fake_zenity();
    // Home and the toolchain cache point into the test directory, so the tests neither read nor
    // change the user's own.
    env_.set("HOME", path("home").c_str());
    env_.set("QUENTH_TOOLCHAIN_CACHE", path("cache").c_str());
    // Values set on the developer's machine could otherwise change the paths or the setup decision
    // under test.
    for (const char *v : {"XDG_DATA_HOME", "LOCALAPPDATA", "QUENTH_DATA_HOME", "QUENTH_TOOLCHAIN_DIR",
                          "VORNAK_BUILD_DIR", "VORNAK_FORCE_SETUP", "RECOMP_DISC_HINT"})
      env_.unset(v);
    // Until a test gives another answer, the fake file dialog behaves as cancelled.
    answer("", 1);
  }
  // The order matters: a test that stopped early may leave a job blocked in run(), so the scripts
  // are released before the launcher's jobs are ended. Then the update check is joined and a
  // picker left open is closed without a choice, all before the base class tears down what they
  // use.
  void TearDown() override {
    g_prepare.release(), g_rebuild.release(), g_toolchain.release();
    launcher_jobs_end_run();
    launcher_update_check_join();
    builtin_picker_finish(nullptr);
    UiFrames::TearDown();
  }

  // The code-generation host over a project tree in the test directory, as
  // the desktop host attaches it; the machine-dependent toolchain slots and
  // the rebuild are replaced by fakes.
  void attach_codegen(bool sources_present) {
    const std::string root = path("proj");
    fs::create_directories(root + "/vornak");
    fs::create_directories(root + "/recomp");
    fs::create_directories(root + "/src/gen");
    write_text(root + "/vornak/vornak_cli.py", "# generator\n");
    write_text(root + "/recomp/bank00.cfg", "# bank 00\n");
    // This file decides the case: with it the host reports setup_requires_generate as 0, without
    // it as 1.
    if (sources_present) write_text(root + "/src/gen/dispatch_v2.cpp", "// dispatch\n");
    env_.set("VORNAK_PROJECT_ROOT", root.c_str());
    vornak_codegen_host_set_prepare_job(fake_prepare);
    // Static because the host is handed its address and may use it after this function returns.
    // The next line resets it, so nothing stays from an earlier call.
    static CodegenHostConfig cfg;
    cfg = CodegenHostConfig{};
    cfg.display_name = "Test Title";
    cfg.cmake_target = cfg.exe_name = "brasswick";
    cfg.cfg_roots = 1;
    // Keeps the host's messages out of the test output. The second call ends the capture and its
    // text is dropped; GoogleTest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    vornak_codegen_host_apply(&host_, &cfg);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(host_.codegen_offered, 1);
    // These go in after the apply call because they replace what it attached.
    host_.toolchain_ready = fake_toolchain_ready;
    host_.ensure_toolchain = fake_ensure;
    host_.toolchain_update_check = fake_update_check;
    // An empty slot stays empty, so the fake never adds a rebuild step that the host did not
    // offer.
    if (host_.rebuild_job) host_.rebuild_job = fake_rebuild;
  }

  // A synthetic ROM whose SHA-256 the host lists.
  std::string make_rom(const char *name) {
    // 0x20000 bytes is 128 KiB. The pattern is fixed (1, 6, 11 and so on), so each run gives the
    // same digest.
    std::vector<uint8_t> rom(0x20000);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = (uint8_t)(i * 5 + 1);
    // Built from a range, not a C string, because the data contains zero bytes: at index 51 the
    // value 51 * 5 + 1 = 256 wraps to 0.
    write_text(path(name), std::string(rom.begin(), rom.end()));
    lanthorn_sha256_compute(rom.data(), rom.size(), digest_[0]);
    // The host gets a pointer to the fixture's digest_, not a copy. Call make_rom() before
    // init_model(), so that the list is in place when the model checks the ROM.
    host_.rom_sha256_list = digest_;
    host_.rom_sha256_count = 1;
    return path(name);
  }

  // Looked up afresh on each call; null is what the tests read as not drawn.
  ImGuiWindow *wizard() { return window("First-run setup"); }
  ImGuiWindow *progress() { return window("Setup progress"); }

  // Draws before reading, so that a change made by a press shows in the text. The default is two
  // frames because Dear ImGui can spend a window's first frame measuring it.
  DrawnText text_after(int n = 2) {
    frames(n);
    return read_drawn_text();
  }
  // The wizard control's rectangle; fails the test when it is not drawn.
  ImRect control(const char *label) {
    ImRect r = item(wizard(), label);
    EXPECT_GT(r.GetWidth(), 0) << label;
    return r;
  }
  void press(const char *label) { click(control(label).GetCenter()); }
  // Whether pressing the control makes it active (a disabled one never is).
  bool pressable(const char *label) {
    ImRect r = control(label);
    // Rebuilds the control's ID as Dear ImGui does, from the window's ID and the whole label
    // including any part after ##.
    ImGuiID id = ImHashStr(label, 0, wizard()->ID);
    click_events(r.GetCenter());
    frame();
    // The ID is active only while the mouse button is down, so it is read between the two frames;
    // the second lets the release through. An enabled control really is pressed by this, and its
    // action runs.
    bool active = GImGui->ActiveId == id;
    frame();
    return active;
  }
  // The hover text of a control after the tooltip delay.
  DrawnText hover_text(const char *label) {
    hover(control(label).GetCenter(), 40);
    return read_drawn_text();
  }
  // Frames until the running job's result was taken (at most ~60 s, which
  // only a loaded machine comes near).
  void frames_until_idle() {
    // Drawing frames is what takes the worker's result and clears job_running; sleeping alone
    // would never end the loop. 30000 passes of 2 ms make the 60 seconds.
    for (int i = 0; i < 30000 && m_.job_running; ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(m_.job_running);
  }
  // Converts without the style's alpha, which ImGui::GetColorU32 would multiply in.
  static ImU32 colour(const ImVec4 &c) { return ImGui::ColorConvertFloat4ToU32(c); }

  uint8_t digest_[1][32] = {};
};

TEST_F(SetupWizard, NothingIsDrawnWithoutCodeGeneration) {
  init_model();  // no ROM, no project tree
  ASSERT_FALSE(m_.codegen_offered);
  // Forced on to show that the absence of code generation keeps the wizard away, even with its
  // flag set.
  m_.setup_shown = true;
  frames(3);
  EXPECT_EQ(wizard(), nullptr);
  EXPECT_EQ(progress(), nullptr);
  EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
}

TEST_F(SetupWizard, SourceTreeWithTheRomGoesStraightToPlay) {
  // The README's command run from the source tree: the generated sources
  // are committed and the ROM is named; with or without build tools.
  for (bool tools : {true, false}) {
    SCOPED_TRACE(tools ? "tools ready" : "no tools");
    // Starts the second pass from a fresh host instead of the one changed by the first.
    host_ = snes_host();
    attach_codegen(true);
    // Can be set after attaching, because the fake reads the global each time it is asked.
    g_toolchain_ready = tools;
    EXPECT_EQ(host_.setup_requires_generate, 0);
    init_model(make_rom("game.sfc").c_str());
    frames(3);
    EXPECT_EQ(wizard(), nullptr);
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
    ImRect play = item(window("##launcher"), "##play");
    ASSERT_GT(play.GetWidth(), 0);
    click(play.GetCenter());
    EXPECT_EQ(m_.action, kActionPlay);
    // Ends this pass's update check before the next pass replaces the host and the model.
    launcher_update_check_join();
  }
}

TEST_F(SetupWizard, JobOutsideTheWizardShowsProgressThenFreesThePages) {
  attach_codegen(true);
  // The job ends with the generator, so no rebuild or relaunch follows and the pages must come
  // back.
  host_.rebuild_after_prepare = 0;
  std::string rom = make_rom("game.sfc");
  init_model(rom.c_str());
  ASSERT_FALSE(m_.setup_shown);
  // Without the hold the fake could finish before the frames below had drawn its progress.
  g_prepare.hold = true;
  g_prepare.result = rom;
  launcher_model_start_prepare_disc(&m_, rom.c_str());
  frames(2);
  EXPECT_NE(progress(), nullptr);
  EXPECT_EQ(wizard(), nullptr);
  g_prepare.release();
  frames_until_idle();
  frames(2);
  EXPECT_EQ(progress(), nullptr);
  EXPECT_EQ(wizard(), nullptr);
  EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr) << "no modal left over the pages";
  ImRect play = item(window("##launcher"), "##play");
  ASSERT_GT(play.GetWidth(), 0);
  // A modal still open would swallow this click, so the action also proves that the pages take
  // input again.
  click(play.GetCenter());
  EXPECT_EQ(m_.action, kActionPlay);
}

TEST_F(SetupWizard, SourcesPresentWithoutRomConfirmsTheRom) {
  attach_codegen(true);
  std::string rom = make_rom("game.sfc");
  init_model();
  DrawnText t = text_after();
  ASSERT_NE(wizard(), nullptr);
  EXPECT_TRUE(t.has("Confirm ROM"));
  EXPECT_TRUE(t.has("This build is already ready. Choose a playable ROM below."));
  EXPECT_FALSE(t.has("cleared")) << "nothing was picked before on a first run";
  EXPECT_TRUE(t.has("1. ROM image"));
  EXPECT_TRUE(t.has("Select your Super Nintendo ROM (.sfc / .smc)."));
  EXPECT_EQ(t.colour_of("Needed"), colour(g_th.warning));
  EXPECT_TRUE(t.has("(none selected)"));
  EXPECT_FALSE(t.has("Generate C sources")) << "no generate step when only the ROM is confirmed";
  EXPECT_FALSE(pressable("Confirm ROM"));
  EXPECT_TRUE(hover_text("Confirm ROM").has("Select a ROM first"));

  // Scripted before the press, since the dialog's answer is already in media_path when press()
  // returns.
  answer(rom, 0);
  press("Browse ROM##setup");
  EXPECT_STREQ(m_.media_path, rom.c_str());
  t = text_after();
  EXPECT_EQ(t.colour_of("OK"), colour(g_th.success));
  press("Confirm ROM");
  EXPECT_FALSE(m_.setup_shown);
  frames(3);
  EXPECT_EQ(wizard(), nullptr) << "a finished setup is not reopened";
  EXPECT_EQ(m_.action, kActionNone);
  // The verified ROM is remembered; a cartridge console keeps no disc list.
  EXPECT_EQ(read_text("rom.cfg"), rom + "\n");
  EXPECT_FALSE(fs::exists("disc.cfg"));
}

// A ROM whose checksums differ from this build's dump is "Not recognised",
// never "OK"; setup cannot finish with it and no sidecar write remembers
// it. The matching dump then finishes setup, in rom.cfg alone.
TEST_F(SetupWizard, UnrecognisedRomIsRefusedAndNeverRemembered) {
  attach_codegen(true);
  std::string good = make_rom("game.sfc");
  std::string wrong = path("other.sfc");
  // As long as the good ROM, so the contents alone tell the two apart.
  write_text(wrong, std::string(0x20000, '\x5A'));
  init_model();
  frames(2);
  answer(wrong, 0);
  press("Browse ROM##setup");
  ASSERT_STREQ(m_.media_path, wrong.c_str());
  DrawnText t = text_after();
  EXPECT_EQ(t.colour_of("Not recognised"), colour(g_th.warning));
  EXPECT_FALSE(t.has("OK"));
  EXPECT_TRUE(t.has("but the chosen ROM is not the one it was built from"));
  EXPECT_EQ(t.colour_of("This ROM is not the dump this build was made from"), colour(g_th.warning));
  EXPECT_FALSE(pressable("Confirm ROM"));
  EXPECT_TRUE(hover_text("Confirm ROM").has("This ROM is not recognised: choose your verified ROM first"));

  // Neither finishing nor any other sidecar write remembers it; rom.cfg
  // keeps what it had.
  launcher_model_finish_setup(&m_);
  EXPECT_TRUE(m_.setup_shown);
  // Checks both places a sidecar can go. First neither file may exist; then a known text is
  // planted, so that the write below would show up as a change or a deletion.
  for (const char *dir : {"", "bin/"}) {
    EXPECT_FALSE(fs::exists(path(std::string(dir) + "rom.cfg"))) << dir;
    write_text(path(std::string(dir) + "rom.cfg"), "kept\n");
  }
  lm_persist_setup_sidecars(&m_);
  for (const char *dir : {"", "bin/"}) {
    EXPECT_EQ(read_text(path(std::string(dir) + "rom.cfg")), "kept\n") << dir;
    EXPECT_FALSE(fs::exists(path(std::string(dir) + "disc.cfg"))) << dir;
  }

  answer(good, 0);
  press("Browse ROM##setup");
  t = text_after();
  EXPECT_EQ(t.colour_of("OK"), colour(g_th.success));
  EXPECT_TRUE(t.has("This build is already ready. Confirm the ROM below."));
  press("Confirm ROM");
  EXPECT_FALSE(m_.setup_shown);
  // The planted text must now be replaced in both places, which shows that the earlier refusal was
  // due to the ROM and not to a write that never happens.
  for (const char *dir : {"", "bin/"}) {
    EXPECT_EQ(read_text(path(std::string(dir) + "rom.cfg")), good + "\n") << dir;
    EXPECT_FALSE(fs::exists(path(std::string(dir) + "disc.cfg"))) << dir;
  }
}

TEST_F(SetupWizard, SourcesMissingShowTheGenerateStepWithoutFinish) {
  attach_codegen(false);
  ASSERT_EQ(host_.setup_requires_generate, 1);
  // A path alone is not enough: the file does not exist, so its size stays "--" and generating
  // remains disabled.
  init_model(path("gone.sfc").c_str());  // a ROM that cannot be read
  ASSERT_STREQ(m_.size_label, "--");
  DrawnText t = text_after();
  ASSERT_NE(wizard(), nullptr);
  EXPECT_TRUE(t.has("Setup required"));
  EXPECT_TRUE(t.has("Test Title needs a playable Super Nintendo ROM before you can launch."));
  EXPECT_TRUE(t.has("2. Generate C sources & rebuild"));
  for (const char *absent : {"Confirm ROM", "Continue to launcher"}) EXPECT_FALSE(t.has(absent)) << absent;
  EXPECT_FALSE(pressable("Generate & rebuild\xE2\x80\xA6"));
  EXPECT_TRUE(hover_text("Generate & rebuild\xE2\x80\xA6").has("Select a verified ROM first"));
  press("Quit");
  EXPECT_EQ(m_.action, kActionQuit);
}

TEST_F(SetupWizard, WithoutADesktopDialogTheBrowserIsTheWizardsBody) {
  // With no display the native dialog cannot open, so the press leads to the built-in browser.
  env_.unset("DISPLAY");
  attach_codegen(true);
  std::string rom = make_rom("game.sfc");
  init_model();
  frames(2);
  EXPECT_FLOAT_EQ(wizard()->Size.x, 640);
  press("Browse ROM##setup");
  ASSERT_TRUE(g_picker.open);
  EXPECT_TRUE(g_picker.embedded);
  DrawnText t = text_after(3);
  EXPECT_FLOAT_EQ(wizard()->Size.x, 720);
  EXPECT_EQ(window("##builtin_picker_modal"), nullptr) << "no window of its own";
  EXPECT_FALSE(t.has("1. ROM image")) << "the steps give way to the browser";
  // Hands over the choice directly, as if the file had been picked in the browser; the wizard must
  // then return to its narrower width.
  builtin_picker_finish(rom.c_str());
  EXPECT_STREQ(m_.media_path, rom.c_str());
  t = text_after(3);
  EXPECT_FLOAT_EQ(wizard()->Size.x, 640);
  EXPECT_TRUE(t.has("1. ROM image"));
}

TEST_F(SetupWizard, GenerateShowsOnlyProgressThenRelaunchesInsteadOfFinishing) {
  attach_codegen(false);
  std::string rom = make_rom("game.sfc");
  init_model(rom.c_str());
  frames(2);
  g_prepare.hold = true;
  g_prepare.result = rom;
  // Not held, so once the generator is released the rebuild runs through by itself.
  g_rebuild.result = path("proj/build/brasswick");
  press("Generate & rebuild\xE2\x80\xA6");
  ASSERT_TRUE(m_.job_running);
  DrawnText t = text_after(3);
  EXPECT_NE(progress(), nullptr);
  EXPECT_EQ(wizard(), nullptr) << "only the progress modal while the job runs";
  EXPECT_TRUE(t.has("Generating sources"));
  g_prepare.release();
  // Covers both jobs: job_running has to stay set from the generator into the rebuild, or the call
  // count below could still be zero.
  frames_until_idle();
  EXPECT_EQ(g_rebuild.calls, 1) << "the rebuild follows the generator";
  EXPECT_EQ(m_.action, kActionRelaunch);
  frames(3);
  EXPECT_TRUE(m_.setup_shown) << "a relaunch is not a finished setup";
}

TEST_F(SetupWizard, FailedJobReturnsToTheWizardWithItsError) {
  attach_codegen(false);
  init_model(make_rom("game.sfc").c_str());
  frames(2);
  // The script is complete before the press starts the worker; a zero outcome turns the message
  // into the wizard's error text.
  g_prepare.ok = 0;
  g_prepare.message = "generator stopped at bank 3";
  press("Generate & rebuild\xE2\x80\xA6");
  frames_until_idle();
  DrawnText t = text_after(3);
  ASSERT_NE(wizard(), nullptr);
  EXPECT_EQ(progress(), nullptr);
  EXPECT_STREQ(m_.error_text, "generator stopped at bank 3");
  EXPECT_EQ(t.colour_of("generator stopped at bank 3"), colour(g_th.warning));
}

TEST_F(SetupWizard, GenerationRequiredFinishesByItselfOnceBuilt) {
  // Generation only (no rebuild job, no relaunch): the generated sources
  // count as the build, and the wizard closes without a click.
  attach_codegen(false);
  // Changed before init_model(), so the model is built from a host that has no rebuild step.
  host_.rebuild_job = nullptr;
  host_.rebuild_after_prepare = host_.relaunch_after_rebuild = 0;
  std::string rom = make_rom("game.sfc");
  init_model(rom.c_str());
  frames(2);
  g_prepare.result = rom;
  press("Generate & rebuild\xE2\x80\xA6");
  frames_until_idle();
  frames(2);
  EXPECT_FALSE(m_.setup_shown);
  EXPECT_EQ(wizard(), nullptr);
  EXPECT_EQ(m_.action, kActionNone);
}

TEST_F(SetupWizard, ToolchainStepNeedsDownloadOrAZip) {
  // Set before init_model(), which starts the wizard at step 0 when the tools are missing.
  g_toolchain_ready = false;
  attach_codegen(true);
  host_.toolchain_download_missing = 0;  // a build with a download address
  init_model();
  ASSERT_EQ(m_.setup_step, 0);
  DrawnText t = text_after();
  EXPECT_TRUE(t.has("Build tools"));
  EXPECT_TRUE(t.has("Test Title builds game sources on your machine."));
  EXPECT_TRUE(t.has("quenth-toolchains"));
  EXPECT_EQ(t.colour_of("Needed"), colour(g_th.warning));
  EXPECT_FALSE(pressable("Next##tc_next"));
  EXPECT_TRUE(hover_text("Next##tc_next").has("Enable automatic download or select a toolchain zip"));

  // A cancelled pick changes nothing; a chosen zip clears the error.
  safe_copy(m_.error_text, sizeof m_.error_text, "earlier error");
  answer("", 1);
  press("Browse zip\xE2\x80\xA6##tc");
  EXPECT_STREQ(m_.toolchain_zip, "");
  EXPECT_STREQ(m_.error_text, "earlier error");
  std::string zip = path("cmake-clang-v1-linux.zip");
  answer(zip, 0);
  press("Browse zip\xE2\x80\xA6##tc");
  EXPECT_STREQ(m_.toolchain_zip, zip.c_str());
  EXPECT_STREQ(m_.error_text, "");
  EXPECT_EQ(text_after().colour_of("OK"), colour(g_th.success));

  // The install runs as a job; its failure comes back on this step.
  g_toolchain.hold = true;
  g_toolchain.ok = 0;
  g_toolchain.message = "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).";
  press("Next##tc_next");
  ASSERT_TRUE(m_.job_running);
  frames(2);
  EXPECT_NE(progress(), nullptr);
  EXPECT_EQ(wizard(), nullptr);
  g_toolchain.release();
  frames_until_idle();
  // A chosen zip makes Next pass mode 0 together with its path; the download test expects mode 1.
  EXPECT_EQ(g_toolchain.mode, 0);
  EXPECT_EQ(g_toolchain.input, zip);
  t = text_after(3);
  ASSERT_NE(wizard(), nullptr);
  EXPECT_EQ(m_.setup_step, 0);
  EXPECT_EQ(t.colour_of("The zip did not contain"), colour(g_th.warning));

  // A successful install passes on to the media steps.
  g_toolchain.ok = 1;
  // The failed job's result has been taken, so the script can be changed again. hold is still
  // false after release(), so this install runs straight through.
  g_toolchain.message.clear();
  press("Next##tc_next");
  frames_until_idle();
  t = text_after(3);
  EXPECT_EQ(m_.setup_step, 1);
  EXPECT_TRUE(t.has("Confirm ROM"));
  EXPECT_TRUE(t.has("Build tools ready"));
}

// With the download ticked, a Next whose download fails says why on the
// step instead of showing nothing.
TEST_F(SetupWizard, FailedDownloadSaysWhy) {
  g_toolchain_ready = false;
  attach_codegen(true);
  host_.toolchain_download_missing = 0;  // a build with a download address
  init_model();
  frames(2);
  press("Download latest portable toolchain##tc");
  ASSERT_TRUE(m_.toolchain_auto_download);
  // No hold is needed here, because only the state after the failure is checked.
  g_toolchain.ok = 0;
  g_toolchain.message = "Toolchain download failed (curl exit 6).";
  press("Next##tc_next");
  frames_until_idle();
  EXPECT_EQ(g_toolchain.mode, 1);
  DrawnText t = text_after(3);
  ASSERT_NE(wizard(), nullptr);
  EXPECT_EQ(m_.setup_step, 0);
  EXPECT_EQ(t.colour_of("Toolchain download failed (curl exit 6)."), colour(g_th.warning));
}

// SetUp() does not reset this, so a test that uses it sets its own starting value.
int g_pack_found = 0;
int fake_pack_found() { return g_pack_found; }

TEST_F(SetupWizard, ToolchainStepWithoutDownloadAddressSaysWhatToDo) {
  g_toolchain_ready = false;
  g_pack_found = 0;
  attach_codegen(true);
  host_.toolchain_download_missing = 1;
  host_.toolchain_pack_found = fake_pack_found;
  init_model();
  ASSERT_EQ(m_.setup_step, 0);
  DrawnText t = text_after();
  EXPECT_EQ(t.colour_of("This build cannot download the toolchain"), colour(g_th.warning));
  EXPECT_TRUE(t.has("Install cmake, ninja, python3 and a C/C++ compiler"));
  EXPECT_TRUE(t.has(path("proj/toolchain").c_str())) << "the folder a placed pack is found in";
  EXPECT_FALSE(pressable("Download latest portable toolchain##tc"));
  EXPECT_FALSE(m_.toolchain_auto_download);

  // Next with nothing found starts nothing and says so, on later frames too.
  press("Next##tc_next");
  EXPECT_FALSE(m_.job_running);
  // Three frames, because a message drawn for just one frame would be easy to miss on screen.
  t = text_after(3);
  EXPECT_EQ(progress(), nullptr);
  // The check of job_running alone could miss a job that had already ended; the call count cannot.
  EXPECT_EQ(g_toolchain.calls, 0);
  EXPECT_EQ(t.colour_of("Still no build tools found."), colour(g_th.warning));

  // Tools installed meanwhile: Next finds them on PATH and says so.
  g_toolchain_ready = true;
  press("Next##tc_next");
  t = text_after();
  EXPECT_EQ(m_.setup_step, 1);
  EXPECT_TRUE(t.has("Using the build tools found on PATH."));
  EXPECT_FALSE(t.has("portable toolchain"));
  EXPECT_TRUE(t.has("Confirm ROM"));
}

TEST_F(SetupWizard, UpdateModeOffersSkip) {
  attach_codegen(true);
  init_model();
  // The tools are ready and the fake check reports no version, so the update state and step 0 are
  // set by hand.
  m_.update_available = true;
  safe_copy(m_.installed_version, sizeof m_.installed_version, "1.2");
  safe_copy(m_.latest_version, sizeof m_.latest_version, "1.3");
  m_.setup_step = 0;
  DrawnText t = text_after();
  EXPECT_TRUE(t.has("Toolchain update"));
  EXPECT_EQ(t.colour_of("Installed: 1.2   Latest: 1.3"), colour(g_th.warning));
  EXPECT_GT(control("Update##tc_next").GetWidth(), 0);
  press("Skip for now##tc_skip");
  EXPECT_EQ(m_.setup_step, 1);
  EXPECT_TRUE(m_.update_skipped);
  EXPECT_TRUE(text_after().has("Keeping current toolchain"));
  // Going back must undo the skip and its status text as well as the step, or the update would
  // still count as declined.
  press("Back");
  EXPECT_EQ(m_.setup_step, 0);
  EXPECT_FALSE(m_.update_skipped);
  EXPECT_STREQ(m_.status_text, "");
}

TEST_F(SetupWizard, ConsoleClassFromTheConsoleName) {
  // The names vary in case and carry extra words, so the match must ignore case and accept a part
  // of the name. Empty and null names fall back to the generic class, and "PSX SNES" fixes the
  // order: PlayStation is tested before Super Nintendo.
  struct Case {
    const char *name;
    SetupConsoleClass cls;
  } cases[] = {
      {"SUPER NINTENDO", kSetupSnes},      {"my snes port", kSetupSnes},   {"Sony PSX", kSetupPlayStation},
      {"PLAYSTATION", kSetupPlayStation},  {"ps1", kSetupPlayStation},     {"GAME BOY ADVANCE", kSetupGba},
      {"gba", kSetupGba},                  {"Genesis", kSetupGeneric},     {"", kSetupGeneric},
      {nullptr, kSetupGeneric},            {"PSX SNES", kSetupPlayStation},
  };
  for (const Case &c : cases) EXPECT_EQ(setup_console_class(c.name), c.cls) << (c.name ? c.name : "(null)");
}

TEST_F(SetupWizard, OtherConsolesGetTheirHeaderAndBiosStep) {
  // A BIOS step shifts the numbering: with one the ROM is step 2 and generation step 3, without
  // one the ROM is step 1.
  struct Case {
    const char *console;
    int bios;
    std::vector<const char *> shown, absent;
  } cases[] = {
      {"GAME BOY ADVANCE", 1,
       {"needs a Game Boy Advance BIOS dump and a playable ROM", "1. GBA BIOS (required)",
        "(16 KB, SHA-1 300c20df", "2. ROM image", "3. Generate C sources & rebuild"},
       {}},
      {"PLAYSTATION", 1, {"Test Title needs a ROM to launch.", "1. PlayStation BIOS (optional)", "OpenBIOS"}, {}},
      {"Genesis", 0, {"needs a playable ROM before you can launch.", "1. ROM image", "Select your game ROM file."},
       {"BIOS"}},
  };
  attach_codegen(false);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.console);
    // Just the console name and BIOS support change between passes; the project tree stays, and
    // init_model() rebuilds the model for each case.
    host_.console_name = c.console;
    host_.bios_supported = c.bios;
    init_model();
    DrawnText t = text_after();
    for (const char *text : c.shown) EXPECT_TRUE(t.has(text)) << text;
    for (const char *text : c.absent) EXPECT_FALSE(t.has(text)) << text;
  }
}

TEST_F(SetupWizard, ThreeDiscsOneReady) {
  attach_codegen(true);
  host_.console_name = "PLAYSTATION";
  host_.media_noun = "disc image";
  // Only the first disc's file is written, which gives the count of 1 of 3 below.
  write_text(path("disc1.cue"), "FILE \"disc1.bin\" BINARY\n");
  static DiscSlotSpec discs[3];
  discs[0] = {1, "Disc 1", nullptr};
  discs[1] = {2, "Disc 2", nullptr};
  discs[2] = {3, "Disc 3", nullptr};
  // The slots hold bare pointers into these strings, so the strings need names; the temporary
  // returned by path() would be gone after the statement.
  std::string p1 = path("disc1.cue"), p2 = path("disc2.cue"), p3 = path("disc3.cue");
  discs[0].default_path = p1.c_str(), discs[1].default_path = p2.c_str(), discs[2].default_path = p3.c_str();
  host_.disc_table = discs;
  host_.disc_table_count = 3;
  init_model();
  ASSERT_TRUE(m_.setup_shown);
  DrawnText t = text_after();
  EXPECT_TRUE(t.has("1. Disc images (3)"));
  EXPECT_EQ(t.colour_of("1 of 3 located"), colour(g_th.warning));
  EXPECT_NE(window("##setup_discs"), nullptr);
  // pressable() really presses the button, and the status text checked next is the result of that
  // search.
  EXPECT_TRUE(pressable("Find other discs"));
  EXPECT_STREQ(m_.status_text, "No sibling disc images found next to the one you picked -- browse for them.");
}

}  // namespace
