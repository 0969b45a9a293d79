// The room page's dialogs: "Lobby Settings" (room address and the match
// settings, changeable by the host), "Swap seats?" (another player asks for
// this player's seat) and "Lobby Mods" (the host's mod plan; a guest sees it
// and may fetch what is missing, only on a click).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/mod_provider.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/mod_option_rows.h"
#include "launcher/ui/netplay_room.h"
#include "launcher/ui/netplay_signin.h"

namespace {

// Draws three modal dialogs that are called every frame with the current LobbySnapshot. The
// settings and mods dialogs open from flags in NetplaySession and must clear those flags to stay
// closed, while the swap dialog follows the provider's pending offer. Rows read through the
// netplay and mod callbacks and send a change as soon as a control is used, so there is no apply
// step. The host edits, and a guest gets the same settings disabled and a read-only mod plan with
// downloads. State kept between frames is in the model, the shared g_lobby_settings_synced flag
// and the swap deadline below.
constexpr double kSwapDeclineSeconds = 30.0;
// A point in np_ui_now() time until which further swap offers are refused; 0 means no hold is
// running.
double s_swap_decline_until = 0.0;

const RecompLauncherCNetplayCallbacks *provider(const LauncherModel *m) { return np_ui_provider(m); }


void heading(const LauncherTheme &th, const char *text) { ImGui::TextColored(th.accent_alt, "%s", text); }

void wrapped(const ImVec4 &colour, const char *text, float width) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  // ImGui takes the wrap position as an x coordinate in the window, not a width, so the cursor's x
  // is added.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// A help tooltip after the normal hover delay, wrapped at 360 (also over
// disabled items).
void help_tooltip(const char *text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  // The tooltip waits until at least one of ImGui's two hover timers reaches the delay. These are
  // internal fields, which is why imgui_internal.h is included.
  if (GImGui->HoveredIdTimer < kTooltipDelay && GImGui->HoveredIdNotActiveTimer < kTooltipDelay) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(360.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// The side equals the frame height, so the button lines up with input fields. Callers follow it
// directly with help_tooltip, which applies to the last item drawn.
bool help_button(const char *id) {
  float s = ImGui::GetFrameHeight();
  return ImGui::Button(id, ImVec2(s, s));
}

void centre_next(float width) {
  ImGuiViewport *vp = ImGui::GetMainViewport();
  // Centred only when the window appears, so the player can drag it afterwards without it snapping
  // back.
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // Equal minimum and maximum widths fix the width while the height follows the content. A width
  // of 0 leaves both to auto-resize.
  if (width > 0) ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, FLT_MAX));
}

// ---- Lobby Settings ---------------------------------------------------------------

const char kPortForwardHelp[] =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
    "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
    "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
    "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";

// The literals are split after hex escapes on purpose. An escape takes every hex digit that
// follows, so "\xA7" joined directly to "59" would be read as one oversized character code.
const char kDelayHelp[] =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
    "(\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93" "80 \xE2\x86\x92 5, "
    "80\xE2\x80\x93" "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 8, 160\xE2\x80\x93" "200 \xE2\x86\x92 9, "
    "200+ \xE2\x86\x92 10.\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync "
    "(Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) "
    "+ 3  (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.";

const char kPredictionHelp[] =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";

void lan_room_rows(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb) {
  NetplaySession &np = m->np;
  char ip[96], port[16];
  // Splits at the last colon: "host:7000" gives "host" and "7000". Without a colon the whole text
  // is the address and the port field shows 7777.
  const char *colon = strrchr(np.room_address, ':');
  if (colon) {
    snprintf(ip, sizeof ip, "%.*s", static_cast<int>(colon - np.room_address), np.room_address);
    np_copy_field(port, colon + 1);
  } else {
    np_copy_field(ip, np.room_address);
    np_copy_field(port, "7777");
  }
  // Asked once per opening of the dialog rather than on each frame; draw_lobby_settings_modal
  // clears the flag when it opens the popup.
  if (!np.public_address_asked) {
    np.public_address_asked = true;
    np.public_address[0] = '\0';
    // A failed call may have written part of an address, so the buffer is emptied again before the
    // fallback text is chosen.
    if (!cb->public_address || !cb->public_address(cb->user, np.public_address, sizeof np.public_address))
      np.public_address[0] = '\0';
    if (!np.public_address[0]) np_copy_field(np.public_address, "Unavailable");
  }
  float right = ImGui::GetContentRegionAvail().x;
  float x = ImGui::GetCursorPosX();
  ImGui::TextColored(th.text_muted, "%s", "LAN IP Address");
  // The offset passed to SameLine counts from the window's left edge, so x is added to put the
  // label above the 96-wide port field.
  ImGui::SameLine(x + right - 96);
  ImGui::TextColored(th.text_muted, "%s", "Port");
  ImGui::SetNextItemWidth(right - 96 - ImGui::GetStyle().ItemSpacing.x);
  np_copyable_readonly_input("##lobby_ip", ip, sizeof ip, th);
  ImGui::SameLine(x + right - 96);
  ImGui::SetNextItemWidth(96);
  np_copyable_readonly_input("##lobby_port", port, sizeof port, th);
  ImGui::TextColored(th.text_muted, "%s", "Public IP Address");
  ImGui::SetNextItemWidth(right - ImGui::GetFrameHeight() - ImGui::GetStyle().ItemSpacing.x);
  np_copyable_readonly_input("##lobby_public_ip", np.public_address, sizeof np.public_address, th);
  ImGui::SameLine();
  help_button("?");
  help_tooltip(kPortForwardHelp);
}

void online_room_rows(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb) {
  char server[256];
  const char *text = cb->server_text ? cb->server_text(cb->user) : nullptr;
  // Falls back from the provider's text to the model's, then to a fixed label, so the field is not
  // left blank.
  if (!text || !*text) text = m->server_text[0] ? m->server_text : "lobby server";
  np_copy_field(server, text);
  ImGui::TextColored(th.text_muted, "%s", "Lobby Server");
  ImGui::SetNextItemWidth(-FLT_MIN);
  np_copyable_readonly_input("##lobby_server", server, sizeof server, th);
  NetplaySession &np = m->np;
  // Cleared on each draw, so the relay row disappears as soon as the provider stops reporting one.
  np.relay_text[0] = '\0';
  if (cb->relay_text && cb->relay_text(cb->user, np.relay_text, sizeof np.relay_text) && np.relay_text[0]) {
    np.relay_text[sizeof np.relay_text - 1] = '\0';
    ImGui::TextColored(th.text_muted, "%s", "Match Relay");
    wrapped(th.text, np.relay_text, ImGui::GetContentRegionAvail().x);
  }
}

// The provider's current match settings into the model.
void read_match_settings(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb) {
  // Values are limited to the range the edit fields accept: 0 becomes 2 and 30 becomes 20. A
  // missing getter leaves the model's value alone.
  if (cb->delay_get) m->netplay_delay_frames = std::clamp(cb->delay_get(cb->user), 2, 20);
  if (cb->prediction_get) m->netplay_window_frames = std::clamp(cb->prediction_get(cb->user), 2, 16);
  if (cb->rollback_get) m->rollback_on = cb->rollback_get(cb->user) != 0;
  NetplaySession &np = m->np;
  // In a LAN room the provider is not asked for these flags; reading the settings puts both back
  // to automatic.
  if (np.lan_room) {
    np.manual_delay = np.manual_prediction = false;
  } else {
    if (cb->lobby_flag_a) np.manual_delay = cb->lobby_flag_a(cb->user) != 0;
    if (cb->lobby_flag_b) np.manual_prediction = cb->lobby_flag_b(cb->user) != 0;
  }
}

void connection_type_combo(const RecompLauncherCNetplayCallbacks *cb) {
  // All four callbacks are required, since the list cannot be shown or changed with only some of
  // them.
  if (!cb->connection_type_count || !cb->connection_type_name || !cb->connection_type || !cb->set_connection_type)
    return;
  int count = cb->connection_type_count(cb->user);
  if (count < 1) return;
  int current = cb->connection_type(cb->user);
  // Stays as the preview when the current id matches no entry in the list.
  const char *preview = "Unsupported connection type";
  for (int i = 0; i < count; ++i) {
    int id = 0;
    const char *name = cb->connection_type_name(cb->user, i, &id);
    // The provider's id decides the match, not the position i, as the two may differ.
    if (name && id == current) preview = name;
  }
  if (!ImGui::BeginCombo("Connection type", preview)) return;
  for (int i = 0; i < count; ++i) {
    int id = 0;
    const char *name = cb->connection_type_name(cb->user, i, &id);
    if (!name) continue;
    ImGui::PushID(i);
    // Sends the id of the chosen entry; i only keeps the ImGui ids of the rows apart.
    if (ImGui::Selectable(name, id == current)) cb->set_connection_type(cb->user, id);
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

// A frames field: each change and the end of an edit limit, store and send.
void frames_field(const char *id, int *value, int lo, int hi, int (*send)(void *, int), void *user) {
  ImGui::SetNextItemWidth(140);
  // Edits a copy, so the model receives only clamped values. With limits of 2 and 20, typing 35
  // stores and sends 20.
  int v = *value;
  bool changed = ImGui::InputInt(id, &v, 1);
  if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
    *value = std::clamp(v, lo, hi);
    if (send) send(user, *value);
  }
}

void delay_row(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb) {
  ImGui::TextUnformatted("Manual Input Delay");
  ImGui::SameLine();
  ImGui::TextColored(th.text_muted, "%s", "(frames)");
  ImGui::Checkbox("##manual_input_delay", &m->np.manual_delay);
  help_tooltip(
      "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: "
      "use the frame value to the right for every player.");
  ImGui::SameLine();
  // Locks the number while automatic delay is on, because host_start will replace it. Within the
  // dialog this nests inside the guest's disabled block.
  ImGui::BeginDisabled(!m->np.manual_delay);
  frames_field("##lobby_input_delay", &m->netplay_delay_frames, 2, 20, cb->delay_set, cb->user);
  ImGui::EndDisabled();
  ImGui::SameLine();
  help_button("?##input_delay_help");
  help_tooltip(kDelayHelp);
}

void prediction_row(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb) {
  // Two nested disabled blocks: the outer one locks the whole row without rollback, the inner one
  // only the number while prediction is automatic. Each needs its own EndDisabled.
  ImGui::BeginDisabled(!m->rollback_on);
  ImGui::TextUnformatted("Manual Input Prediction");
  ImGui::SameLine();
  ImGui::TextColored(th.text_muted, "%s", "(frames)");
  ImGui::Checkbox("##manual_input_prediction", &m->np.manual_prediction);
  help_tooltip(
      "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value "
      "to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
  ImGui::SameLine();
  ImGui::BeginDisabled(!m->np.manual_prediction);
  frames_field("##lobby_input_prediction", &m->netplay_window_frames, 2, 16, cb->prediction_set, cb->user);
  ImGui::EndDisabled();
  ImGui::SameLine();
  help_button("?##input_prediction_help");
  help_tooltip(kPredictionHelp);
  ImGui::EndDisabled();
}

void multitap_analog_row(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb) {
  if (!launcher_model_multitap_analog_available(m)) return;
  // The provider's value takes precedence over the saved setting when it can be read; a click then
  // updates both.
  bool on = cb->multitap_analog_get ? cb->multitap_analog_get(cb->user) != 0 : m->settings.multitap_analog != 0;
  if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
    m->settings.multitap_analog = on ? 1 : 0;
    if (cb->multitap_analog_set) cb->multitap_analog_set(cb->user, on ? 1 : 0);
  }
  help_tooltip(
      "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = "
      "faithful digital taps. Peers apply the host setting at launch.");
}

// ---- Lobby Mods ---------------------------------------------------------------------

void set_mod_error(LauncherModel *m, const char *text) { np_copy_field(m->np.mod_error, text); }

// Call this straight after a failed operation, while the provider's error text still refers to it.
// A null or empty text gets a general message.
void provider_mod_error(LauncherModel *m) {
  const RecompLauncherCModProvider *p = m->mod_provider;
  const char *err = p->error ? p->error(p->user_data) : nullptr;
  set_mod_error(m, err && *err ? err : "The mod operation failed.");
}

// The enabled feature's options, through the mods page's option rows.
void feature_options(LauncherModel *m, const RecompLauncherCModFeature &f) {
  const RecompLauncherCModProvider *p = m->mod_provider;
  // Checked before Indent, so the early return cannot leave the indentation unbalanced.
  if (!p->feature_option_get) return;
  ImGui::Indent(24);
  for (int j = 0; j < f.option_count; ++j) {
    RecompLauncherCModOption o;
    memset(&o, 0, sizeof o);
    // An option that cannot be read is skipped without ending the list.
    if (!p->feature_option_get(p->user_data, f.package_id, f.id, j, &o)) continue;
    draw_mod_feature_option(m, f, o);
  }
  ImGui::Unindent(24);
}

void host_mod_row(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb,
                  const RecompLauncherCModFeature &f) {
  const RecompLauncherCModProvider *p = m->mod_provider;
  // A copy for the checkbox to change. If the provider refuses the switch, the next frame reads
  // its real state and the tick reverts.
  bool on = f.enabled != 0;
  if (ImGui::Checkbox("##en", &on)) {
    if (p->feature_enable && p->feature_enable(p->user_data, f.package_id, f.id, on ? 1 : 0)) {
      // Tells the netplay side about the new selection, and only after the mod provider has
      // accepted it.
      if (cb->lobby_mods_changed) cb->lobby_mods_changed(cb->user);
    } else {
      provider_mod_error(m);
    }
  }
  if (f.needs_attention) {
    ImGui::SameLine();
    ImGui::TextColored(th.warning, "%s", "!");
    item_tooltip(f.status);
  }
  ImGui::SameLine();
  ImGui::TextUnformatted(f.name);
  if (f.package_name[0]) {
    ImGui::SameLine();
    ImGui::TextColored(th.text_muted, "(%s %s)", f.package_name, f.package_version);
  }
  // Uses the state read before the click, so options appear or vanish on the frame after the
  // checkbox is used.
  if (f.enabled && f.option_count > 0) feature_options(m, f);
}

void host_mod_list(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb) {
  const RecompLauncherCModProvider *p = m->mod_provider;
  wrapped(th.text, "Everyone in this lobby runs the mods you pick here.", 520);
  ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
  int count = p->feature_count && p->feature_get ? p->feature_count(p->user_data) : 0;
  int listed = 0;
  static RecompLauncherCModFeature f;  // large; one at a time on the UI thread
  for (int i = 0; i < count; ++i) {
    memset(&f, 0, sizeof f);
    if (!p->feature_get(p->user_data, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
    // Terminators are forced here because host_mod_row prints these arrays as plain strings.
    f.name[sizeof f.name - 1] = f.package_name[sizeof f.package_name - 1] = '\0';
    f.package_version[sizeof f.package_version - 1] = f.status[sizeof f.status - 1] = '\0';
    ++listed;
    // The checkbox id "##en" is the same in each row; the pushed index keeps the rows apart.
    ImGui::PushID(i);
    host_mod_row(m, th, cb, f);
    ImGui::Separator();
    ImGui::PopID();
  }
  if (!listed)
    ImGui::TextColored(th.text_muted, "%s",
                       launcher_mod_listed_feature_count(p) ? "No mods enabled \xE2\x80\x94 vanilla match."
                                                            : "No mod features installed.");
  ImGui::EndChild();
}

// All parts scale with size. At size 20 the shaft runs from 4 to 14 below p, and the head is 10
// wide with its tip at 16.
void arrow(ImVec2 p, float size, ImU32 colour) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  float cx = p.x + size * 0.5f;
  dl->AddLine(ImVec2(cx, p.y + size * 0.2f), ImVec2(cx, p.y + size * 0.7f), colour, 2.0f);
  dl->AddTriangleFilled(ImVec2(cx - size * 0.25f, p.y + size * 0.5f), ImVec2(cx + size * 0.25f, p.y + size * 0.5f),
                        ImVec2(cx, p.y + size * 0.8f), colour);
}

// Draws one of three things at the row's right edge: a progress bar, a dimmed arrow when downloads
// are unsupported, or a clickable arrow. index is the entry's position in the provider's plan and
// is what the download call receives.
void plan_entry_fetch(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb,
                      const NetplayLobbyModEntry &e, int index, int progress, bool downloads) {
  float size = ImGui::GetTextLineHeight() + 4;
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - size);
  char tip[256];
  // Only 0 to 99 counts as running. 100 and the negative values fall through to the arrow, so the
  // entry can be fetched again.
  if (progress >= 0 && progress <= 99) {
    ImGui::ProgressBar(progress / 100.0f, ImVec2(size, size), "");
    snprintf(tip, sizeof tip, "Downloading\xE2\x80\xA6 %d%%", progress);
    item_tooltip(tip);
    return;
  }
  // Taken before the item is placed, because Dummy and InvisibleButton move the cursor and the
  // arrow must be drawn over them.
  ImVec2 p = ImGui::GetCursorScreenPos();
  if (!downloads) {
    // Reserves the same space as the button and gives the tooltip an item to attach to.
    ImGui::Dummy(ImVec2(size, size));
    ImVec4 dim = th.text_muted;
    dim.w *= 0.45f;
    arrow(p, size, ImGui::GetColorU32(dim));
    snprintf(tip, sizeof tip, "%s %s cannot be downloaded from the host in this build", e.name, e.version);
    item_tooltip(tip);
    return;
  }
  bool clicked = ImGui::InvisibleButton("##get", ImVec2(size, size));
  arrow(p, size, ImGui::GetColorU32(ImGui::IsItemHovered() ? th.accent : th.text));
  // Both formats must take the same two strings, name then version, since they share one argument
  // list.
  snprintf(tip, sizeof tip,
           e.installed ? "Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is not "
                         "working)"
                       : "Download %s %s from the host",
           e.name, e.version);
  item_tooltip(tip);
  if (!clicked) return;
  // A missing callback is treated as -1, which gives the general failure message; -2 is the code
  // for a download already running.
  int rc = cb->lobby_mods_download ? cb->lobby_mods_download(cb->user, index) : -1;
  if (rc == 0) {
    // A successful start removes an older error from the dialog.
    m->np.mod_error[0] = '\0';
  } else {
    snprintf(tip, sizeof tip,
             rc == -2 ? "Already downloading \xE2\x80\x94 let it finish, then get %s."
                      : "Could not start the download for %s.",
             e.name);
    set_mod_error(m, tip);
  }
}

void host_runs_lines(const char *text) {
  ImGui::Indent(24);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
  // Prints one labelled line per newline-separated part, so "a\nb" gives two. A final newline adds
  // no empty line, because the loop stops at the terminator.
  for (const char *line = text; *line;) {
    const char *end = strchr(line, '\n');
    int len = end ? static_cast<int>(end - line) : static_cast<int>(strlen(line));
    ImGui::Text("host runs: %.*s", len, line);
    line += len + (end ? 1 : 0);
  }
  ImGui::PopTextWrapPos();
  ImGui::Unindent(24);
}

// Filled by plan_row while the list is drawn, then read for the empty-list text and by
// guest_summary below the list.
struct PlanSummary {
  // Counts the rows drawn, not the plan's entries: unreadable and unlisted ones are left out.
  int shown = 0;
  // Set when a missing mod's reason contains "image", which adds the note that downloading will
  // not help.
  bool image_reason = false;
};

void plan_row(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb, int i,
              bool downloads, PlanSummary *sum) {
  NetplayLobbyModEntry e;
  memset(&e, 0, sizeof e);
  // The caller has already checked that lobby_mods_entry exists. A failed read draws nothing and
  // leaves the summary unchanged.
  if (!cb->lobby_mods_entry(cb->user, i, &e)) return;
  // The strings come from the provider and go into printf-style calls and strstr, so each array is
  // terminated first.
  e.id[sizeof e.id - 1] = e.version[sizeof e.version - 1] = e.name[sizeof e.name - 1] = '\0';
  e.reason[sizeof e.reason - 1] = e.host_runs[sizeof e.host_runs - 1] = '\0';
  // The listing filter applies only to installed packages. A missing mod is shown regardless,
  // since it keeps the match from starting.
  if (e.installed) {
    auto pkg = std::make_unique<RecompLauncherCModPackage>();
    // The package record starts zeroed and only its id is filled in for the lookup.
    np_copy_field(pkg->id, e.id);
    if (!launcher_mod_package_listed(m->mod_provider, pkg.get())) return;
  }
  ++sum->shown;
  if (!e.installed && strstr(e.reason, "image")) sum->image_reason = true;
  // -1 stands for no download information, which plan_entry_fetch and lobby_plan_entry_detail
  // treat as not running and not failed.
  int progress = cb->lobby_mods_entry_progress ? cb->lobby_mods_entry_progress(cb->user, i) : -1;
  ImGui::PushID(i);
  ImGui::TextColored(e.installed ? th.success : th.warning, "%s", lobby_plan_entry_mark(e));
  ImGui::SameLine();
  ImGui::TextUnformatted(e.name);
  ImGui::SameLine();
  char detail[256];
  // The helper writes into detail and returns it, so the call can be used directly as the
  // argument.
  ImGui::TextColored(th.text_muted, "%s", lobby_plan_entry_detail(e, progress, detail, sizeof detail));
  plan_entry_fetch(m, th, cb, e, i, progress, downloads);
  if (e.host_runs[0]) host_runs_lines(e.host_runs);
  ImGui::Separator();
  ImGui::PopID();
}

// Must run after the plan rows, because sum is complete only then. missing and progress cover the
// whole plan rather than a single row.
void guest_summary(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb, int plan,
                   int missing, int progress, bool downloads, const PlanSummary &sum) {
  char line[400];
  if (missing <= 0) {
    // With an empty plan nothing is claimed here; the list above carries its own text for that
    // case.
    if (plan > 0) ImGui::TextColored(th.success, "%s", "You have every mod this lobby needs.");
  } else {
    ImGui::Text("%d mod(s) unavailable. The match cannot start until they are.", missing);
    if (sum.image_reason)
      wrapped(th.text, "One or more mods target a different dump of this game than yours. Downloading will not "
                       "help \xE2\x80\x94 the host and you need the same disc image.", 520);
    if (downloads) {
      snprintf(line, sizeof line,
               "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches just "
               "that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods from a "
               "host you trust.",
               missing);
      wrapped(th.text, line, 520);
      // While a transfer runs, the bar and Cancel take the place of the download button, so a
      // second request cannot be made from here.
      if (progress >= 0 && progress <= 99) {
        ImGui::ProgressBar(progress / 100.0f, ImVec2(400, 0));
        ImGui::SameLine();
        // Button is evaluated first, so Cancel is drawn even when the provider has no cancel
        // callback; the click then does nothing.
        if (ImGui::Button("Cancel") && cb->lobby_mods_cancel_download) cb->lobby_mods_cancel_download(cb->user);
      } else if (ImGui::Button(missing == 1 ? "Download" : "Download All")) {
        if (!cb->lobby_mods_download_all || cb->lobby_mods_download_all(cb->user) != 0)
          set_mod_error(m, "The download did not start. Leave and re-join to be offered these mods, or install "
                           "them yourself.");
        else
          m->np.mod_error[0] = '\0';
      }
    } else {
      wrapped(th.text, "This build cannot download mods from the host yet. Install them yourself to play. You can "
                       "stay in the lobby \xE2\x80\x94 the match simply will not start until every player has them.",
              520);
    }
  }
  char failure[256] = "";
  // Outside the missing-mods branch, so a failure is reported whatever the count is.
  if (cb->lobby_mods_failure && cb->lobby_mods_failure(cb->user, failure, sizeof failure) && failure[0]) {
    failure[sizeof failure - 1] = '\0';
    ImGui::TextColored(th.warning, "Transfer failed: %s", failure);
  }
}

void guest_plan(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb) {
  wrapped(th.text, "The host picks this lobby's mods. You will run this set when the match starts.", 520);
  // Missing callbacks give an empty plan, nothing missing, no progress and no download support.
  int plan = cb->lobby_mods_count ? cb->lobby_mods_count(cb->user) : 0;
  int missing = cb->missing_mods ? cb->missing_mods(cb->user, 1) : 0;
  int progress = cb->lobby_mods_progress ? cb->lobby_mods_progress(cb->user) : -1;
  bool downloads = cb->lobby_mods_downloads_supported && cb->lobby_mods_downloads_supported(cb->user);
  PlanSummary sum;
  ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
  for (int i = 0; i < plan && cb->lobby_mods_entry; ++i) plan_row(m, th, cb, i, downloads, &sum);
  if (!sum.shown)
    ImGui::TextColored(th.text_muted, "%s", "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
  ImGui::EndChild();
  guest_summary(m, th, cb, plan, missing, progress, downloads, sum);
}

}  // namespace

const char *lobby_plan_entry_mark(const NetplayLobbyModEntry &e) { return e.installed ? "OK" : "--"; }

// Builds "version, dash, reason, built-in tag" in out and returns out. Version 1.2 of a missing
// mod without a reason reads "1.2", a dash and "not installed"; an installed one reads just "1.2".
const char *lobby_plan_entry_detail(const NetplayLobbyModEntry &e, int progress, char *out, size_t size) {
  const char *sep = "  \xE2\x80\x94 ";
  const char *why = "";
  // A failed download outranks the plan's own reason, which in turn outranks the plain "not
  // installed".
  if (progress == -2)
    why = "download failed";
  else if (e.reason[0])
    why = e.reason;
  else if (!e.installed)
    why = "not installed";
  else
    sep = "";
  snprintf(out, size, "%s%s%s%s", e.version, sep, why, e.built_in ? "  [built-in]" : "");
  return out;
}

void lobby_swap_decline_start() { s_swap_decline_until = np_ui_now() + kSwapDeclineSeconds; }

// Seconds left in the hold, or 0. A hold started at 100 ends at 130, so a call at 112 returns 18.
double lobby_swap_decline_left() {
  double left = s_swap_decline_until - np_ui_now();
  // More than the full 30 seconds can remain only if the clock moved back, so the hold is dropped
  // rather than lasting far too long.
  if (left <= 0.0 || left > kSwapDeclineSeconds) {
    s_swap_decline_until = 0.0;  // over, or the clock was replaced
    return 0.0;
  }
  return left;
}

void draw_lobby_settings_modal(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &snap) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  NetplaySession &np = m->np;
  const char *name = "Lobby Settings";
  if (!cb) return;
  // The flag asks for the popup and IsPopupOpen keeps it from being opened again each frame. Only
  // a real opening resets the public address query.
  if (np.lobby_settings_open && !ImGui::IsPopupOpen(name)) {
    ImGui::OpenPopup(name);
    np.public_address_asked = false;
  }
  centre_next(520);
  // ImGui clears the flag when the title bar's close button is used. EndPopup must be called only
  // when this returns true.
  if (!ImGui::BeginPopupModal(name, &np.lobby_settings_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  heading(th, "ROOM");
  if (np.lan_room)
    lan_room_rows(m, th, cb);
  else
    online_room_rows(m, th, cb);
  ImGui::Dummy(ImVec2(0, 14));
  heading(th, "MATCH SETTINGS");
  if (!snap.am_host) {
    ImGui::SameLine(0, 0);
    ImGui::TextColored(th.text_muted, "%s", " (set by the host)");
  }
  // A guest reads on each frame and so follows the host's changes. The host reads once per
  // opening, since reading again would overwrite the manual choices being edited.
  if (!snap.am_host || !g_lobby_settings_synced) {
    read_match_settings(m, cb);
    g_lobby_settings_synced = true;
  }
  ImGui::BeginDisabled(!snap.am_host);
  connection_type_combo(cb);
  delay_row(m, th, cb);
  prediction_row(m, th, cb);
  multitap_analog_row(m, cb);
  ImGui::EndDisabled();
  if (ImGui::Button("Close", ImVec2(120, 0))) {
    // The flag must be cleared along with the popup, or the next frame would open it again.
    np.lobby_settings_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_lobby_swap_modal(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &snap) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (!cb || !cb->swap_offer) return;
  const char *popup = "Swap seats?";
  char name[64] = "";
  int seat = -1;
  bool pending = cb->swap_offer(cb->user, name, sizeof name, &seat) != 0;
  name[sizeof name - 1] = '\0';
  // During the hold an offer is refused without showing the dialog, so repeated requests cannot
  // keep interrupting the player.
  if (pending && lobby_swap_decline_left() > 0.0) {
    if (cb->swap_answer) cb->swap_answer(cb->user, 0);
    pending = false;
  }
  if (pending && !ImGui::IsPopupOpen(popup)) ImGui::OpenPopup(popup);
  centre_next(0);
  if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The offer was withdrawn or answered while the popup was open. EndPopup is still needed,
  // because BeginPopupModal returned true.
  if (!pending) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  char shown[256], line[400];
  emoji_display(name[0] ? name : "Another player", shown, sizeof shown);
  snprintf(line, sizeof line, "%s wants to swap seats with you.", shown);
  ImGui::TextUnformatted(line);
  // seat starts at -1, so no position is described when the provider does not give one.
  if (seat >= 0) {
    // Seats share one zero-based numbering, with spectators from first_spectator_slot on. If that
    // is 8, seat 1 is shown as P2 and seat 9 as S2.
    bool player_seat = snap.spectator_capacity <= 0 || seat < snap.first_spectator_slot;
    if (player_seat)
      ImGui::TextColored(th.text_muted, "They are in P%d; you would move there.", seat + 1);
    else
      ImGui::TextColored(th.text_muted,
                         "They are watching from S%d; you would move there and they would take your seat.",
                         seat - snap.first_spectator_slot + 1);
  }
  if (ImGui::Button("Swap", ImVec2(120, 0))) {
    if (cb->swap_answer) cb->swap_answer(cb->user, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Keep my seat", ImVec2(140, 0))) {
    if (cb->swap_answer) cb->swap_answer(cb->user, 0);
    // Only an explicit refusal starts the hold; accepting leaves later offers free to appear.
    lobby_swap_decline_start();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_lobby_mods_modal(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &snap) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  NetplaySession &np = m->np;
  // The lists below use m->mod_provider without checking it again, so the dialog does not open
  // without one.
  if (!cb || !m->mod_provider) return;
  const char *name = "Lobby Mods";
  if (np.lobby_mods_open && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  centre_next(0);
  if (!ImGui::BeginPopupModal(name, &np.lobby_mods_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (snap.am_host)
    host_mod_list(m, th, cb);
  else
    guest_plan(m, th, cb);
  // Shared by both views: a refused feature switch on the host's side or a download that did not
  // start on the guest's. It stays until something empties mod_error.
  if (np.mod_error[0]) wrapped(th.warning, np.mod_error, 520);
  if (ImGui::Button("Close", ImVec2(120, 0))) {
    // Cleared with the popup for the same reason as in the settings dialog: the flag alone would
    // bring it back.
    np.lobby_mods_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
