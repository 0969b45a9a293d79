// "Player Name" (the name other players see, with the optional sign-in),
// "Automatch" (choose a queue) and "Match found" (answer an offered
// opponent).
#pragma once
#include <imgui.h>

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

constexpr size_t kNetplayNameDraftSize = 64;

// Open flag of the "Automatch" dialog (set by the footer).
extern bool g_np_automatch_open;

// Opens "Player Name" with the draft set to the given name.
void np_open_name_editor(LauncherModel *m, const char *initial);
// The draft the dialog edits (kNetplayNameDraftSize bytes).
char *np_name_draft();
// Save: checks the draft with the provider, renames a default lobby name
// and stores or sends the name; false (dialog stays open) when rejected.
bool np_save_player_name(LauncherModel *m);
// Cancel: back to the effective name; with none, back to the dashboard.
void np_cancel_player_name(LauncherModel *m);

// The match offer's countdown: plain text above 5 seconds, else the warning.
const ImVec4 &np_match_countdown_colour(const LauncherTheme &th, int seconds_left);

void draw_netplay_player_modal(LauncherModel *m, const LauncherTheme &th);
void draw_netplay_automatch_modal(LauncherModel *m, const LauncherTheme &th);
