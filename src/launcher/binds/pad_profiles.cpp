// PlayStation and N64 controller profiles: assigning connected or
// remembered controllers to gamepad players, keeping controller names in
// step with the profile store, and saving, renaming and deleting profiles.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/binds_files.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/pad_layouts.h"
#include "launcher/binds/psx_keybinds.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"

namespace {

// Keeps the launcher model's gamepad players and the stored controller profiles in agreement for
// PlayStation and N64. The controller identifier in the model is the key to a profile; names and
// deadzones travel between the two through the store functions. The PlayStation part also picks
// controllers for players without an identifier, when syncing and again before a launch, while the
// N64 part just saves, renames and deletes. Both use the same save and delete templates, which
// take the store calls as lambdas. Functions that take a model do nothing unless its active
// profile is their console's.
char s_psx_store[1024], s_n64_store[1024];

// The path is asked for anew on each call and put into a static buffer, so an earlier returned
// pointer shows whatever the latest call wrote.
const char *psx_store() {
  launcher_binds_psx_store_path(s_psx_store, sizeof s_psx_store);
  return s_psx_store;
}
const char *n64_store() {
  launcher_binds_n64_store_path(s_n64_store, sizeof s_n64_store);
  return s_n64_store;
}

bool profile_is(const LauncherModel *m, const char *id) {
  return m && m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}

// "Gamepad" counts as no name, so this generic label gives way to a stored or fallback name.
bool name_set(const char *name) { return name && name[0] && strcmp(name, "Gamepad") != 0; }

// From 8 characters on, the last 8 are shown: "030000005e040000" gives "Controller …5e040000". A
// shorter identifier such as "pad1" is shown whole, as "Controller pad1".
std::string fallback_name(const char *identifier) {
  size_t len = identifier ? strlen(identifier) : 0;
  if (len == 0) return "Controller";
  if (len < 8) return std::string("Controller ") + identifier;
  return std::string("Controller …") + (identifier + len - 8);
}

bool is_gamepad(const LauncherModel *m, int p) { return m->settings.input_source[p] == 2; }
const char *guid(const LauncherModel *m, int p) { return m->settings.controller_guid[p]; }

// Player p is left out so that it does not block its own controller. Players on another source or
// without an identifier hold nothing.
bool used_by_other(const LauncherModel *m, int p, const char *identifier, int players = 8) {
  for (int q = 0; q < players; q++)
    if (q != p && is_gamepad(m, q) && guid(m, q)[0] && strcmp(guid(m, q), identifier) == 0) return true;
  return false;
}

void set_name(LauncherModel *m, int p, const char *name) { binds_copy(m->gamepad_name[p], sizeof m->gamepad_name[p], name); }

// The slot is one above the instance, so instance 0 gives slot 1; setting both here keeps them in
// step.
void set_instance(LauncherModel *m, int p, int instance) {
  m->gamepad_instance[p] = instance;
  m->settings.gamepad_slot[p] = instance + 1;
}

int clamp_pct(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

// A null list gives null, so callers need no check of their own. If two controllers share an
// identifier, the first is returned.
const LauncherGamepadInfo *pad_with(const LauncherGamepadInfo *pads, int count, const char *identifier) {
  for (int i = 0; pads && i < count; i++)
    if (strcmp(pads[i].guid, identifier) == 0) return &pads[i];
  return nullptr;
}

void take_pad(LauncherModel *m, int p, const LauncherGamepadInfo &pad) {
  launcher_model_set_source(m, p, 2, int(pad.instance_id), pad.name, pad.guid);
}

// Save for either store: profile name from the controller name or the
// fallback, custom flag as stored, deadzone clamped.
template <typename NameIsCustom, typename Save>
void save_gamepad(LauncherModel *m, int p, NameIsCustom is_custom, Save save) {
  const char *id = guid(m, p);
  std::string name = name_set(m->gamepad_name[p]) ? m->gamepad_name[p] : fallback_name(id);
  save(id, name.c_str(), is_custom(id), clamp_pct(m->settings.deadzone[p]));
  // Puts a fallback name into the model too, so that the screen and the profile agree.
  set_name(m, p, name.c_str());
}

// Delete for either store: every gamepad player of that identifier goes back
// to the keyboard.
template <typename Forget>
void delete_gamepad(LauncherModel *m, int p, Forget forget) {
  // Copied because the loop below resets player p's own source, while later players must still be
  // compared with this identifier.
  std::string id = guid(m, p);
  forget(id.c_str());
  for (int q = 0; q < 8; q++)
    if (is_gamepad(m, q) && id == guid(m, q)) launcher_model_set_source(m, q, 1, 0, nullptr, nullptr);
  launcher_binds_refresh(m);
}

}  // namespace

// ---- PlayStation ----

void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherGamepadInfo *pads, int count) {
  if (!profile_is(m, "psx")) return;
  bool connected = pads && count >= 1;
  int players = launcher_model_visible_player_count(m);
  for (int p = 0; p < players && p < 8; p++) {
    if (!is_gamepad(m, p)) continue;
    if (!guid(m, p)[0]) {
      if (connected) {
        // The first controller is the answer when none is free, so players may share one. With A
        // alone connected and held by player 1, player 2 also gets A; with B connected as well,
        // player 2 gets B.
        const LauncherGamepadInfo *pick = &pads[0];
        for (int i = 0; i < count; i++)
          if (pads[i].guid[0] && !used_by_other(m, p, pads[i].guid)) {
            pick = &pads[i];
            break;
          }
        take_pad(m, p, *pick);
      } else {
        // With nothing connected, the first remembered profile that no other player holds is
        // taken. If there is none, the player keeps an empty identifier and is skipped below.
        char id[40], name[64];
        for (int n = 0; lth_psx_pad_binds_known_at(psx_store(), n, id, sizeof id, name, sizeof name); n++) {
          if (used_by_other(m, p, id)) continue;
          // The temporary string from fallback_name lives until the call has ended, so its c_str()
          // is valid throughout.
          launcher_model_set_source(m, p, 2, 0, name_set(name) ? name : fallback_name(id).c_str(), id);
          break;
        }
      }
    }
    // Read after the assignment above, which may just have filled it.
    const char *id = guid(m, p);
    if (!id[0]) continue;
    char stored[64];
    lth_psx_pad_binds_name(psx_store(), id, stored, sizeof stored);
    const LauncherGamepadInfo *pad = connected ? pad_with(pads, count, id) : nullptr;
    if (pad) {
      set_instance(m, p, int(pad->instance_id));
      // A custom name wins over the name the controller reports.
      if (lth_psx_pad_binds_name_is_custom(psx_store(), id)) {
        if (stored[0]) set_name(m, p, stored);
      } else if (name_set(pad->name) && strcmp(m->gamepad_name[p], pad->name) != 0) {
        set_name(m, p, pad->name);
        // Reached when the reported name differs from the shown one, so repeated syncs with an
        // unchanged name make no call here.
        lth_psx_pad_binds_remember(psx_store(), id, pad->name, -1);
      }
    } else {
      // Without the controller, the stored name comes first, then the name already in the model,
      // then the fallback.
      if (name_set(stored)) set_name(m, p, stored);
      else if (!name_set(m->gamepad_name[p])) set_name(m, p, fallback_name(id).c_str());
      set_instance(m, p, 0);
    }
  }
}

void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherGamepadInfo *pads, int count) {
  if (!profile_is(m, "psx")) return;
  for (int p = 0; p < 8; p++) {
    if (!is_gamepad(m, p)) continue;
    if (!guid(m, p)[0] && pads && count >= 1) {
      const LauncherGamepadInfo *pick = &pads[0];
      for (int i = 0; i < count; i++) {
        // A controller counts as taken when a lower-numbered player holds it, so players are
        // served in order. If all are taken, the first one is used again.
        bool taken = false;
        for (int q = 0; q < p; q++)
          taken |= is_gamepad(m, q) && guid(m, q)[0] && strcmp(guid(m, q), pads[i].guid) == 0;
        if (!taken) {
          pick = &pads[i];
          break;
        }
      }
      take_pad(m, p, *pick);
    }
    const char *id = guid(m, p);
    if (!id[0]) continue;
    // The flag is read first and handed back unchanged in the save, so a launch does not turn a
    // reported name into a custom one.
    bool custom = lth_psx_pad_binds_name_is_custom(psx_store(), id);
    std::string name;
    if (custom) {
      char stored[64];
      lth_psx_pad_binds_name(psx_store(), id, stored, sizeof stored);
      name = stored[0] ? stored : fallback_name(id);
    } else {
      // The connected controller's name, if it has one, replaces this choice below.
      name = name_set(m->gamepad_name[p]) ? m->gamepad_name[p] : fallback_name(id);
      const LauncherGamepadInfo *pad = pad_with(pads, count, id);
      if (pad && pad->name[0]) {
        // 63 characters and a terminator fill the 64-character name of a stored profile.
        name = std::string(pad->name).substr(0, 63);
        set_name(m, p, name.c_str());
        set_instance(m, p, int(pad->instance_id));
      }
    }
    lth_psx_pad_binds_save_profile(psx_store(), id, name.c_str(), custom, clamp_pct(m->settings.deadzone[p]));
  }
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel *m) {
  if (!profile_is(m, "psx")) return;
  for (int p = 0; p < 8; p++) {
    // A player that already has a proper name keeps it; the store is asked just for the others.
    if (!is_gamepad(m, p) || !guid(m, p)[0] || name_set(m->gamepad_name[p])) continue;
    char stored[64];
    lth_psx_pad_binds_name(psx_store(), guid(m, p), stored, sizeof stored);
    set_name(m, p, name_set(stored) ? stored : fallback_name(guid(m, p)).c_str());
  }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int player_index) {
  if (!profile_is(m, "psx")) return;
  // The index counts from 0 and is clamped: -1 becomes 0 and 9 becomes 7. The display call below
  // counts from 1, hence p + 1.
  int p = player_index < 0 ? 0 : player_index > 7 ? 7 : player_index;
  if (!is_gamepad(m, p) || !guid(m, p)[0]) return;
  char stored[64];
  lth_psx_pad_binds_name(psx_store(), guid(m, p), stored, sizeof stored);
  if (name_set(stored)) set_name(m, p, stored);
  // The deadzone is taken from the store even when no proper name was found there.
  m->settings.deadzone[p] = lth_psx_pad_binds_deadzone(psx_store(), guid(m, p));
  reload_player_display(m, p + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel *m, int player) {
  if (!profile_is(m, "psx") || player < 1 || player > 8) return;
  int p = player - 1;
  if (!is_gamepad(m, p) || !guid(m, p)[0]) return;
  save_gamepad(
      m, p, [](const char *id) { return lth_psx_pad_binds_name_is_custom(psx_store(), id); },
      [](const char *id, const char *name, bool custom, int dz) {
        lth_psx_pad_binds_save_profile(psx_store(), id, name, custom, dz);
      });
  reload_player_display(m, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name) {
  // The source is not checked, so a player with an identifier can be renamed even when not set to
  // gamepad.
  if (!profile_is(m, "psx") || player < 1 || player > 8 || !name || !*name || !guid(m, player - 1)[0]) return;
  lth_psx_pad_binds_rename(psx_store(), guid(m, player - 1), name);
  set_name(m, player - 1, name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player) {
  if (!profile_is(m, "psx") || player < 1 || player > 8 || !guid(m, player - 1)[0]) return;
  delete_gamepad(m, player - 1, [](const char *id) { lth_psx_pad_binds_delete(psx_store(), id); });
}

void launcher_binds_save_psx_keyboard(LauncherModel *m, int player) {
  if (!profile_is(m, "psx") || player < 1 || player > 8) return;
  // The save takes no player, so the whole key file is written; the player number just selects the
  // display to reload.
  lth_psx_binds_save(launcher_binds_console_file("keybinds.ini"));
  reload_player_display(m, player);
}

int launcher_binds_psx_known_count(void) { return lth_psx_pad_binds_known_count(psx_store()); }

bool launcher_binds_psx_known_at(int n, char *identifier_out, size_t identifier_capacity, char *name_out,
                                 size_t name_capacity) {
  return lth_psx_pad_binds_known_at(psx_store(), n, identifier_out, identifier_capacity, name_out, name_capacity);
}

bool launcher_binds_psx_name_is_custom(const char *identifier) {
  // A null or empty identifier is answered here, before the store is asked.
  return identifier && *identifier && lth_psx_pad_binds_name_is_custom(psx_store(), identifier);
}

// ---- N64 ----

void launcher_binds_save_n64_gamepad(LauncherModel *m, int player) {
  if (!profile_is(m, "n64") || player < 1 || player > 8) return;
  int p = player - 1;
  if (!is_gamepad(m, p) || !guid(m, p)[0]) return;
  save_gamepad(
      m, p, [](const char *id) { return lth_n64_pad_binds_name_is_custom(n64_store(), id); },
      [](const char *id, const char *name, bool custom, int dz) {
        lth_n64_pad_binds_save_profile(n64_store(), id, name, custom, dz);
      });
  // Refreshes the bindings of the whole model, where the PlayStation save reloads one player's
  // display.
  launcher_binds_refresh(m);
}

void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name) {
  if (!profile_is(m, "n64") || player < 1 || player > 8 || !name || !*name || !guid(m, player - 1)[0]) return;
  lth_n64_pad_binds_rename(n64_store(), guid(m, player - 1), name);
  set_name(m, player - 1, name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player) {
  if (!profile_is(m, "n64") || player < 1 || player > 8 || !guid(m, player - 1)[0]) return;
  // The lambda is what ties the shared delete to the N64 store; resetting the players is the
  // template's work.
  delete_gamepad(m, player - 1, [](const char *id) { lth_n64_pad_binds_delete(n64_store(), id); });
}
