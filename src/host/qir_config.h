// The host's settings: the HostConfig record filled from config.ini (and
// config.local.ini), the writer that rewrites the keys the host owns in
// place, the key map and gamepad chord map, and the hotkey commands.
#pragma once
#include <cstdint>

struct HostConfig {
  int32_t window_width, window_height;  // [Graphics] WindowSize; 0 = automatic
  bool NewRenderer;
  bool IgnoreAspectRatio;
  uint8_t DisplayAspect;  // 0 4:3, 1 8:7, 2 1:1
  uint8_t Fullscreen;     // 0 windowed, 1 desktop, 2 with mode change
  uint8_t WindowScale;    // 0 = not set
  bool EnableAudio;
  bool LinearFiltering;
  uint8_t OutputMethod;  // 0 SDL, 1 SDL-Software, 2 OpenGL
  uint16_t AudioFreq;
  uint8_t AudioChannels;
  uint16_t AudioSamples;
  bool Autosave;
  bool NoSpriteLimits;
  bool Widescreen;
  bool DisplayPerfInTitle;
  bool DisableFrameDelay;
  bool SkipLauncher;
  bool ExposeCoverageMod;
  int32_t CoverageCapture;  // -1 not set, else 0 or 1
  char PlayerName[64];
  char RewindGesture[64];
  char LauncherGesture[64];
  bool FrameBlend;
  uint8_t VSync;  // 0 off, 1 on, 2 adaptive
  bool rewind_enabled;
  int32_t rewind_depth;
  int32_t rewind_interval;
  int32_t RunAhead;
  char Renderer[32];  // empty = automatic
  int32_t Volume;     // 0..100
  bool EnableSnes9xOracle;
  const char *file_text;  // text of the last file read (kept: Shader points into it)
  const char *Shader;     // null = none
  bool EnableGamepad1, EnableGamepad2;
  int32_t SourceP1, SourceP2;  // 0 none, 1 keyboard, 2 gamepad
  int32_t GamepadDeadzone;
  uint8_t keyboard_controls_present;  // bit 0 player 1, bit 1 player 2
};

extern HostConfig g_config;

// Section numbers handed to HandleIniConfig.
enum {
  kIniKeyMap = 0, kIniGraphics, kIniSound, kIniGeneral, kIniFeatures, kIniGamepadMap,
  kIniNetplay, kIniController, kIniControllerDevice, kIniVideo, kIniRewind, kIniDiagnostics,
};

// Reads path (null: "config.ini"), then adds the default bindings for every
// key name no file has bound. Code defaults are set before the first file.
void ParseConfigFile(const char *path);
// false only when the file cannot be read.
bool ParseOneConfigFile(const char *path, int depth);
bool HandleIniConfig(int section, const char *key, const char *value);
// Rewrites path (null: "config.ini") with the managed keys; returns false when
// the file was left alone (unreadable, or the new text could not be written).
bool WriteConfigFile(const char *path);
void ConfigReloadKeyMap(const char *path);
void ConfigReloadGamepadMap(const char *path);
bool ConfigKeyMapMigrated(void);
bool ConfigDeadzoneMigrated(void);
bool ConfigHasPlayerSource(int player);
void ConfigEnableRewindKeys(void);
void ConfigUseStateMenuDefaults(void);
void ConfigUseInGameLauncherDefaults(void);

// The built-in config.ini text, and the text start-up writes when no
// config.ini exists (the descriptor's text when given, else the built-in one,
// with the state-menu key lines when state_menu_keys is set).
extern const char kDefaultConfigIniContent[];
const char *ConfigDefaultText(const char *descriptor_text, bool state_menu_keys);
// Writes that text to path through a ".tmp" file; false when it cannot.
bool ConfigWriteDefaultFile(const char *path, const char *descriptor_text, bool state_menu_keys);

// Start-up without --config: anchors the working directory beside the
// executable (or, when that is declined, finds config.ini in the working
// directory or up to two parents and moves there), then creates config.ini
// from ConfigDefaultText when it does not exist (beside the executable when
// the working directory refuses it). An existing config.ini is never
// replaced. Returns whether the executable-directory anchor held.
bool ConfigPrepareWorkingDirectory(const char *descriptor_text, bool state_menu_keys);

// Host diagnostic switches: VORNAK_<name>, else <prefix>_<name>; an empty
// value counts as unset. The prefix is the descriptor's env_prefix.
void HostSetEnvPrefix(const char *prefix);
const char *HostGetenv(const char *name);

// ---- Key map and hotkey commands ---------------------------------------------
enum HostCommand : uint16_t {
  kCmd_None = 0,
  kCmd_Controls = 1,     // 1..12 player 1: Up Down Left Right Select Start A B X Y L R
  kCmd_ControlsP2 = 13,  // 13..24
  kCmd_Load = 25,        // 25..44 slots 0..19
  kCmd_Save = 45,        // 45..64
  kCmd_Fullscreen = 65,
  kCmd_Reset,
  kCmd_Pause,
  kCmd_PauseDimmed,
  kCmd_Turbo,
  kCmd_WindowBigger,
  kCmd_WindowSmaller,
  kCmd_DisplayPerf,
  kCmd_ToggleRenderer,
  kCmd_ToggleWidescreen,
  kCmd_VolumeUp,
  kCmd_VolumeDown,
  kCmd_SaveStateMenu,
  kCmd_Rewind,
  kCmd_Screenshot,
  kCmd_OpenLauncher,  // 80
};

// Key code bits: low nine bits of the keycode, scancode-derived, modifiers.
constexpr uint16_t kKeyScancodeBit = 0x200, kKeyAlt = 0x400, kKeyShift = 0x800, kKeyCtrl = 0x1000;
// SDL2 modifier-state bits handed to FindCmdForSdlKey.
constexpr uint16_t kHostKmodLShift = 0x1, kHostKmodRShift = 0x2, kHostKmodLCtrl = 0x40,
                   kHostKmodRCtrl = 0x80, kHostKmodLAlt = 0x100, kHostKmodRAlt = 0x200;

bool KeyMapHash_Add(uint16_t key, uint16_t cmd);
void GamepadMap_Add(int button, uint32_t modifiers, uint16_t cmd);
int FindCmdForSdlKey(int32_t keycode, uint16_t modstate);
int FindCmdForGamepadButton(int button, uint32_t held);

// Host state that the commands change.
extern uint32_t g_input_state;
extern bool g_turbo, g_paused;
extern bool g_savestate_menu_hotkey, g_rewind_hotkey, g_open_launcher_hotkey;
extern bool g_volume_changed, g_fullscreen_changed;

// What the commands do outside this module: start-up installs these (null
// entries are skipped).
struct HostCommandHooks {
  void (*load_slot)(int slot);
  void (*save_slot)(int slot);
  // Flips the window's fullscreen state; returns the new state (0 or 1).
  int (*toggle_fullscreen)(void);
  void (*reset)(void);  // breadcrumb "console reset", then the reset keeping SRAM
  // After a slot load and a reset: the title's state_restored hook, frame
  // blend reset and the clock re-anchor.
  void (*after_restore)(void);
  // Pause with a dimmed picture has just become set.
  void (*dim_picture)(void);
  void (*change_window_scale)(int delta);
  void (*toggle_fps)(void);
  void (*toggle_renderer)(void);
  // Volume changed (already clamped and stored): mixer volume and the bar.
  void (*volume_changed)(int volume);
  void (*screenshot)(void);
  // Whether the title has the in-game launcher.
  bool ingame_launcher;
};
void HostSetCommandHooks(const HostCommandHooks *hooks);
void HandleCommand(uint32_t cmd, bool pressed);
// The input-word bit of a pad-button command (1..24), 0 for any other.
uint32_t HostPadCommandBit(uint32_t cmd);
// (volume x 128 + 50) / 100 with volume clamped to 0..100.
int HostMixerVolume(int volume);

// The key-map dump of start-up (KEYMAP_DUMP): for a few hotkeys, the first
// of a few probed keys that triggers it, one "[keymap] ..." line each on
// stderr.
void ConfigDumpKeyMap(void);

// ---- Window scale and live settings ---------------------------------------------
// What ChangeWindowScale needs to know about the window and its display.
struct HostWindowMetrics {
  bool have_bounds;                       // usable area of the window's display known
  int usable_x, usable_y, usable_w, usable_h;
  bool have_borders;                      // false: 31, 1, 1, 1 are assumed
  int border_top, border_left, border_bottom, border_right;
  int width_step;                         // window width of one scale step
  int height_step;                        // window height of one scale step
  int height_slack;                       // a quarter of the height step
  int mouse_x, mouse_y;                   // pointer position (global)
};
struct HostWindowPlacement {
  int scale;
  int width, height;
  bool centre_on_display;  // no display bounds: centre the window
  int x, y;                // otherwise the top-left corner
};
// The window scale change by delta (new scale between 1 and the largest that
// fits the display; 10 without display bounds) and where the window goes.
HostWindowPlacement ComputeWindowScale(const HostWindowMetrics &m, int current_scale, int delta);

// What ApplyLiveSettings changes outside this module (null entries skipped).
struct HostLiveSettingsHooks {
  void (*set_fullscreen)(int fullscreen);     // also hides or shows the cursor
  bool (*window_fullscreen_or_resized)(void); // fullscreen, maximised or minimised
  void (*apply_window_scale)(int scale);      // 0 keeps the current scale
  bool (*decoupled_presentation)(void);       // the title's presentation-rate hook answers > 0
  void (*set_vsync)(int vsync);               // 0 off, 1 on, -1 adaptive
  void (*frame_blend_changed)(void);
  void (*set_runahead)(int frames);
  bool offer_rewind;
  void (*rewind_changed)(void);               // new defaults, shut down, configure again
  void (*reopen_gamepads)(void);              // input sources or gamepad slots changed
};
void HostSetLiveSettingsHooks(const HostLiveSettingsHooks *hooks);
// Applies what the in-game launcher changed, given the configuration from
// before it ran; reloads keybinds.ini.
void ApplyLiveSettings(const HostConfig &previous);

// Returns the module to its state before the first file (tests).
void ConfigResetForTesting(void);
