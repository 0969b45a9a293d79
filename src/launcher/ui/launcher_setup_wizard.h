// The first-run setup wizard: the modal "First-run setup" the launcher shows
// over its pages while the code-generation host is active and the game
// cannot start yet, and the "Setup progress" modal that replaces it while a
// background job runs. Its body is either the toolchain step or the media
// steps (BIOS, ROM or disc images, generate or convert, finish), recomputed
// every frame from the model.
#pragma once
#include <functional>

struct LauncherModel;
struct LauncherTheme;

// The whole wizard for one frame (the router calls it first among the modals).
void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme &theme);

// File patterns of one disc slot's request.
extern const char *const kDiscPatterns[6];

// The console family whose texts the media steps use, from the console name
// by case-insensitive substring, first match: PlayStation ("PLAYSTATION",
// "psx", "ps1"), Game Boy Advance ("GAME BOY ADVANCE", "gba"), Super
// Nintendo ("SUPER NINTENDO", "snes"); anything else is generic.
enum SetupConsoleClass { kSetupGeneric = 0, kSetupPlayStation, kSetupGba, kSetupSnes };
SetupConsoleClass setup_console_class(const char *console_name);

// Completion callbacks of the wizard's file requests; a cancelled pick (null
// path) changes nothing. The zip choice also clears the error text.
std::function<void(const char *)> setup_zip_done(LauncherModel *m);
std::function<void(const char *)> setup_disc_done(LauncherModel *m, int slot);
std::function<void(const char *)> setup_convert_done(LauncherModel *m);
