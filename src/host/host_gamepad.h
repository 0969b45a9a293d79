// Gamepads of the desktop host: two slots, one per SNES player, holding an
// SDL gamepad or, failing that, a raw joystick. Device events reach the
// slot of their device: buttons go through the gamepad chord map to pad
// bits or hotkey commands, the left stick is an eight-way d-pad beyond the
// dead zone and the triggers act as buttons. Two pad gestures of player 1
// open rewind and the in-game launcher; a virtual pad can drive the modal
// screens as a self-test. Everything here runs on the main thread.
#pragma once
#include <cstdint>

#include "platform/sdl/sdl3_gamepad.h"

struct HostState;

// ---- Slots ------------------------------------------------------------------------
constexpr int kPadButtonCount = 17;  // 0..14 SDL's gamepad buttons, 15 and 16 the triggers
constexpr int kPadButtonLeftTrigger = 15, kPadButtonRightTrigger = 16;
// Stick d-pad bits (the pad word's direction bits).
constexpr uint8_t kStickUp = 0x10, kStickDown = 0x20, kStickLeft = 0x40, kStickRight = 0x80;

// A free slot is GamepadSlot{}: everything 0, instance id -1.
struct GamepadSlot {
  uint32_t held = 0;                    // bit n: button n held
  int32_t instance_id = -1;             // -1: slot free
  sdl3::Joystick *joystick = nullptr;   // raw joysticks only
  sdl3::Gamepad *gamepad = nullptr;     // recognised gamepads only
  uint8_t raw = 0;                      // the device is a raw joystick
  uint8_t player = 0;                   // 0 or 1
  uint8_t stick_bits = 0;               // kStick* bits of the left stick
  uint16_t cmd[kPadButtonCount] = {};   // command taken at press time, ended by the release
  int16_t last_x = 0, last_y = 0;       // left stick
};
extern GamepadSlot g_gamepad[2];
// SNES pad bits from gamepad buttons (player 2 shifted by 12), beside the
// keyboard's g_input_state.
extern uint32_t g_pad_buttons;
// A modal screen (save-state browser, rewind strip, in-game launcher) is
// open: gamepad hotkey commands are dropped meanwhile.
extern bool g_overlay_modal;
// Pad bits held when a modal screen closed: the guest does not see them
// until they are released.
extern uint32_t g_overlay_release_mask;

// Prints what SDL reports and opens every joystick (start-up, after SRAM is
// read, and after the in-game launcher changed the input settings).
void OpenAllGamepads(void);
void OpenOneGamepad(sdl3::JoystickID id);
void OpenOneJoystick(sdl3::JoystickID id);
// Closes and clears both slots and clears the pad-button word (before SDL
// shuts down: the slots hold its handles).
void CloseAllGamepads(void);
// The same, then opens again.
void ReopenGamepads(void);
// True when the event was a joystick or gamepad event (consumed).
bool HandleDeviceEvent(const sdl3::Event &event);
void HandleGamepadInput(int slot, int button, bool pressed);
void HandleGamepadAxisInput(int slot, int axis, int value);

// ---- Pad gestures -------------------------------------------------------------
struct PadGesture {
  uint16_t pad_bits;  // SNES pad bits that must be held
  uint16_t raw_mask;  // gamepad buttons that must be held on player 1's pad (bit 7 L3, 8 R3)
  bool enabled;
  bool latched;  // fired during the current hold
};
extern PadGesture g_rewind_gesture, g_launcher_gesture;

// Adds the bits of the '+'-separated button words of text to gesture and
// *raw_mask; the number of buttons, or -1 when a word is unknown (named on
// stderr with the gesture name and config key).
int PadGestureParse(const char *text, PadGesture *gesture, uint16_t *raw_mask, const char *name,
                    const char *key);
// Configures gesture from the configured text (the default when empty):
// "none" disables it; fewer than two buttons fall back to the default.
void PadGestureConfigure(PadGesture *gesture, const char *configured, const char *default_text,
                         const char *name, const char *key);
// One main-loop look at a gesture: true once per hold, when all its pad
// bits are set in pad and all its raw buttons are held on player 1's pad.
bool PadGestureTick(PadGesture *gesture, uint32_t pad);

// ---- Pad self-test (OVERLAY_SELFTEST_PAD) ---------------------------------------
// Attaches the virtual self-test pad when the switch holds a frame number.
void OverlaySelftestPadStart(void);
// Closes and detaches the self-test pad and ends the self-test (before SDL
// shuts down: the self-test holds its handle).
void OverlaySelftestPadStop(void);
// The main loop's part, once per pass with the frames run so far.
void OverlaySelftestPadFrame(uint32_t frame);
// One step inside a modal loop, by pump number.
void OverlaySelftestPadTick(uint32_t pump);
// How the self-test closes a modal screen that does not close from the pad;
// installed by the modal loops.
void OverlaySelftestPadSetCloser(void (*close_overlay)(void));
// The self-test pad exists (its device is the only one the slots take),
// and its instance id.
bool OverlaySelftestPadActive(void);
sdl3::JoystickID OverlaySelftestPadId(void);

// ---- Host steps -------------------------------------------------------------------
// Start-up: both gestures from the configuration.
void host_configure_pad_gestures(void);
// Start-up, after SRAM is read: the self-test pad, then every gamepad.
void host_open_gamepads(void);
// Main loop: a keyboard direction of a player clears that player's stick bits.
void host_keyboard_overrides_sticks(void);
// Main loop: the pad bits of the frame from keyboard, gamepad buttons and
// player 1's stick, through the guest-input filter, into s.pad_bits without
// the bits still held since a modal screen closed (player 2's stick is
// added to the frame's word by host_pad_frame_word).
void host_read_pads(HostState &s);
// Gamepad buttons and player 1's stick bits in pad-word form (what the
// modal screens read of the gamepads).
uint32_t host_gamepad_pad_bits(void);
// The filter the save-state browser puts in front of the guest (its own
// chord); installed by the browser, none by default.
void host_set_guest_input_filter(uint32_t (*filter)(uint32_t pad));
// Main loop: a newly completed gesture raises the same one-shot request as
// its hotkey (g_open_launcher_hotkey, g_rewind_hotkey).
void host_poll_pad_gestures(void);
// The pad part of the frame's input word: the pad bits, player 2's stick
// bits and the presence bits (bit 30 player 1, bit 31 player 2: the
// keyboard drives the player or the player's slot holds a device).
uint32_t host_pad_frame_word(uint32_t pad_bits);
// Whether the keyboard drives player 1 or 2: its source is the keyboard;
// for player 1 also while its source is the gamepad and no gamepad is open
// in its slot, so a player with no pad attached can always play (a pad
// plugged in takes over). A player whose source is None stays absent.
bool host_keyboard_drives_player(int player);
