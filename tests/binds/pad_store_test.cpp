// The gamepad profile store (input.ini) and the PlayStation and N64
// controller-profile operations of the facade.
#include <cstring>

#include "binds/binds_test_util.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/pad_layouts.h"
#include "launcher/launcher_input.h"

namespace {

using PadStore = BindsDirTest;

// An empty id reads the shared [mapping], another id that controller's profile. Returning a
// std::string makes EXPECT_EQ compare text instead of pointers.
std::string label(const PadBindSpec &layout, const char *id, int key) {
  char out[48];
  lth_pad_binds_label(&layout, "input.ini", id, key, out, sizeof out);
  return out;
}

// The braces zero the fields not set here, and snprintf cuts an overlong name or identifier to fit
// and terminates it.
LauncherGamepadInfo pad(uint32_t id, const char *name, const char *guid) {
  LauncherGamepadInfo p{};
  p.instance_id = id;
  snprintf(p.name, sizeof p.name, "%s", name);
  snprintf(p.guid, sizeof p.guid, "%s", guid);
  return p;
}

// p counts from 0, unlike the player numbers passed to the facade calls, which count from 1.
void gamepad_player(LauncherModel *m, int p, const char *guid) {
  m->settings.input_source[p] = 2;
  snprintf(m->settings.controller_guid[p], 40, "%s", guid);
}

// Reads a file full of odd lines, then has it saved by adding a controller. The store writes its
// own sections anew, so the unknown key "bogus" goes while the comment on top stays.
TEST_F(PadStore, LoadRulesAndNewProfiles) {
  write_text("input.ini",
             "; mine\n[Mapping]\nA = b, x\nB = None\nX = Disabled\nbogus = y\n"
             "[Mapping.ABC]\nname = First\nname = Second\ndeadzone = 250\nup = x\n"
             "[gamepads]\nDEF = Other\n");
  lth_pad_binds_init(&kSnesPadSpec, "input.ini");
  EXPECT_EQ(label(kSnesPadSpec, "", 6), "b");           // "b, x" keeps "b"
  // Only the label falls back to the default. The unbound state itself is kept, and the saved file
  // still says b = none.
  EXPECT_EQ(label(kSnesPadSpec, "", 7), "a");           // unbound shared: the default shows
  EXPECT_EQ(label(kSnesPadSpec, "abc", 0), "x");        // [Mapping.ABC] is [mapping.abc]
  // A deadzone above 100 is clamped, so 250 becomes 100.
  EXPECT_EQ(lth_pad_binds_deadzone(&kSnesPadSpec, "input.ini", "abc"), 100);
  char name[64];
  lth_pad_binds_name(&kSnesPadSpec, "input.ini", "abc", name, sizeof name);
  EXPECT_STREQ(name, "First");
  lth_pad_binds_name(&kSnesPadSpec, "input.ini", "def", name, sizeof name);
  EXPECT_STREQ(name, "Other");
  // A new controller: defaults with the shared mapping laid over.
  EXPECT_EQ(label(kSnesPadSpec, "abc", 6), "b");
  // An edit for an unknown identifier creates its profile. Row 6 comes from the shared mapping
  // ("b"), row 1 from the defaults ("dpdown") and row 11 from the edit itself.
  lth_pad_binds_set(&kSnesPadSpec, "input.ini", "new", 11, 1, 0, 0);
  EXPECT_EQ(label(kSnesPadSpec, "new", 6), "b");
  EXPECT_EQ(label(kSnesPadSpec, "new", 11), "a");
  EXPECT_EQ(label(kSnesPadSpec, "new", 1), "dpdown");
  std::string text = read_text("input.ini");
  EXPECT_EQ(text.rfind("; mine\n[gamepads]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n[mapping]\nup          = dpup\n"), std::string::npos);
  EXPECT_NE(text.find("\nb           = none\n"), std::string::npos);
  EXPECT_NE(text.find("[mapping.new]\ndeadzone    = 10\nname_custom = 0\n"), std::string::npos);
  EXPECT_EQ(text.find("bogus"), std::string::npos);

  // Written and read again: the same labels.
  lth_pad_binds_init(&kSnesPadSpec, "input.ini");
  EXPECT_EQ(label(kSnesPadSpec, "new", 11), "a");
  EXPECT_EQ(label(kSnesPadSpec, "abc", 0), "x");
}

// Loading can itself write the file: a PlayStation file without stick keys is completed, and a
// direction that clashes with another is repaired. Both rules are narrow, so a file that is merely
// short or remapped keeps its content.
TEST_F(PadStore, MigrationProbeAndDpadHealing) {
  // A PlayStation file from before the stick keys: rewritten with all 24.
  write_text("input.ini", "; old\n[controller]\nenabled = true\n\n[mapping]\nup = dpup\ncross = b\n");
  lth_psx_pad_binds_init("input.ini");
  std::string text = read_text("input.ini");
  EXPECT_EQ(text.rfind("; old\n[controller]\nenabled = true\n[mapping]\nup        = dpup\n", 0), 0u) << text;
  EXPECT_NE(text.find("rs_right  = rightx+\n"), std::string::npos);
  EXPECT_NE(text.find("cross     = b\n"), std::string::npos);
  // One with a stick key is left as it is.
  const std::string current = "[mapping]\nls_up = lefty-\nup = dpup\n";
  write_text("input.ini", current);
  lth_psx_pad_binds_init("input.ini");
  // The bytes must match: the one key ls_up marks the file as current, although 22 of the 24 keys
  // are missing.
  EXPECT_EQ(read_text("input.ini"), current);

  // left holds right's default while right still holds it: healed, written.
  write_text("input.ini", "[mapping]\nleft = dpright\nup = dpdown\ndown = x\n");
  lth_pad_binds_init(&kSnesPadSpec, "input.ini");
  // right is not in the file and still holds its default dpright, so left = dpright would put two
  // directions on one source. up = dpdown has no such clash, because down moved to x.
  EXPECT_EQ(label(kSnesPadSpec, "", 2), "dpleft");
  EXPECT_EQ(label(kSnesPadSpec, "", 0), "dpdown");  // down no longer holds dpdown
  EXPECT_NE(read_text("input.ini").find("left        = dpleft\n"), std::string::npos);
}

TEST_F(PadStore, LimitsAndUnreadableFile) {
  for (int i = 0; i < 17; i++) {
    std::string id = "id" + std::to_string(i);
    lth_pad_binds_remember(&kSnesPadSpec, "input.ini", id.c_str(), ("Pad " + std::to_string(i)).c_str(), 20);
  }
  // The seventeenth controller, id16, finds all 16 places taken and is dropped. The rename and the
  // binding below must not bring it in by another way, in memory or in the file.
  EXPECT_EQ(lth_pad_binds_known_count(&kSnesPadSpec, "input.ini"), 16);
  lth_pad_binds_rename(&kSnesPadSpec, "input.ini", "id16", "Late");
  lth_pad_binds_set(&kSnesPadSpec, "input.ini", "id16", 0, 1, 0, 0);
  EXPECT_EQ(lth_pad_binds_known_count(&kSnesPadSpec, "input.ini"), 16);
  EXPECT_EQ(read_text("input.ini").find("id16"), std::string::npos);

  // Three more layouts fill the four stores; a fifth gets none.
  static const char *const kKeys[1] = {"k"};
  static const PadBindSpec spec3 = {kKeys, nullptr, 1, 0, 0, 5, 0, "", nullptr};
  static const PadBindSpec spec4 = {kKeys, nullptr, 1, 0, 0, 5, 0, "", nullptr};
  static const PadBindSpec spec5 = {kKeys, nullptr, 1, 0, 0, 5, 0, "", nullptr};
  // The SNES layout used above holds the first store, so this one, spec3 and spec4 take the
  // remaining three.
  lth_pad_binds_init(&kN64PadSpec, "n64.ini");
  lth_pad_binds_init(&spec3, "s3.ini");
  lth_pad_binds_init(&spec4, "s4.ini");
  // Capturing has to start before the call that prints; GetCapturedStderr ends it.
  testing::internal::CaptureStderr();
  lth_pad_binds_remember(&spec5, "s5.ini", "g", "Name", 5);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[pad_binds] no free store for spec"), std::string::npos);
  EXPECT_FALSE(exists("s5.ini"));
  EXPECT_EQ(lth_pad_binds_known_count(&spec5, "s5.ini"), 0);

  // A directory in the file's place makes file access fail even for a user whom permissions would
  // not stop.
  std::filesystem::create_directory("dir.ini");
  lth_psx_pad_binds_init("dir.ini");
  lth_psx_pad_binds_set("dir.ini", "g", 0, 1, 0, 0);
  EXPECT_TRUE(std::filesystem::is_empty("dir.ini"));
}

TEST_F(PadStore, NamesListingAndClearedSources) {
  lth_pad_binds_remember(&kSnesPadSpec, "input.ini", "0123456789abcdef", "Gamepad", 150);
  char id[40], name[64];
  ASSERT_TRUE(lth_pad_binds_known_at(&kSnesPadSpec, "input.ini", 0, id, sizeof id, name, sizeof name));
  // The generic name "Gamepad" is replaced by "Controller …" and the last eight characters of the
  // identifier: 0123456789abcdef gives 89abcdef.
  EXPECT_STREQ(name, "Controller …89abcdef");
  EXPECT_EQ(lth_pad_binds_deadzone(&kSnesPadSpec, "input.ini", "0123456789abcdef"), 100);
  // Line breaks are removed from a name, because the rest would otherwise become a line of its own
  // in the file, here a [mapping] header. The name also becomes custom, so the device name offered
  // next does not replace it.
  lth_pad_binds_rename(&kSnesPadSpec, "input.ini", "0123456789abcdef", "Mine\r\n[mapping]");
  lth_pad_binds_remember(&kSnesPadSpec, "input.ini", "0123456789abcdef", "Device name", -1);
  lth_pad_binds_name(&kSnesPadSpec, "input.ini", "0123456789abcdef", name, sizeof name);
  EXPECT_STREQ(name, "Mine[mapping]");
  EXPECT_TRUE(lth_pad_binds_name_is_custom(&kSnesPadSpec, "input.ini", "0123456789abcdef"));
  // A cleared profile source shows the default, not "(unbound)".
  lth_pad_binds_set(&kSnesPadSpec, "input.ini", "0123456789abcdef", 4, 0, 0, 0);
  EXPECT_EQ(label(kSnesPadSpec, "0123456789abcdef", 4), "back");
  lth_pad_binds_set(&kSnesPadSpec, "input.ini", "0123456789abcdef", 4, 2, 1, -1);
  EXPECT_EQ(label(kSnesPadSpec, "0123456789abcdef", 4), "lefty-");
  EXPECT_STREQ(lth_snes_pad_binds_legacy_token("LB"), "leftshoulder");
  EXPECT_STREQ(lth_snes_pad_binds_legacy_token("DpadUp"), "dpup");
  // An unknown token gives a null pointer, not an empty string.
  EXPECT_EQ(lth_snes_pad_binds_legacy_token("Paddle"), nullptr);
  // Turns launcher rows into positions of the SNES layout: Start is row 10 but position 5, and
  // Select is row 11 but position 4. Row 12 has no counterpart and gives -1.
  EXPECT_EQ(lth_snes_pad_binds_index_from_ui(10), 5);
  EXPECT_EQ(lth_snes_pad_binds_index_from_ui(11), 4);
  EXPECT_EQ(lth_snes_pad_binds_index_from_ui(12), -1);
  lth_pad_binds_delete(&kSnesPadSpec, "input.ini", "0123456789abcdef");
  EXPECT_EQ(lth_pad_binds_known_count(&kSnesPadSpec, "input.ini"), 0);
  char sibling[64];
  // The last separator of either kind marks where the file name begins, so the backslash is kept
  // and c.cfg is replaced.
  lth_pad_binds_sibling_path("a/b\\c.cfg", "input.ini", sibling, sizeof sibling);
  EXPECT_STREQ(sibling, "a/b\\input.ini");
}

// ---- PlayStation controller profiles through the facade ----

TEST_F(PadStore, PsxAssignsConnectedAndRememberedControllers) {
  // Runs the assignment with one pad, with none, and with the same pad under a new instance and
  // name. Instance 0 stands for a controller that is not connected.
  auto m = make_model("psx", 3);
  m->settings.multitap = 1;
  launcher_binds_load(m.get(), "config.ini", nullptr);
  m->settings.input_source[0] = m->settings.input_source[1] = 2;
  const LauncherGamepadInfo one[1] = {pad(4, "DualPad", "aaaa1111bbbb2222")};
  launcher_binds_sync_psx_pad_sources(m.get(), one, 1);
  // Every pad is used, so the second player also takes the first pad.
  EXPECT_STREQ(m->settings.controller_guid[0], "aaaa1111bbbb2222");
  EXPECT_STREQ(m->settings.controller_guid[1], "aaaa1111bbbb2222");
  EXPECT_EQ(m->gamepad_instance[1], 4);
  EXPECT_STREQ(m->gamepad_name[0], "DualPad");

  // No pads: the first remembered controller nobody uses, with its name.
  launcher_binds_rename_psx_gamepad(m.get(), 1, "Blue");
  lth_psx_pad_binds_remember("input.ini", "abcde", "Stored", 10);
  m->settings.input_source[2] = 2;
  // Players 1 and 2 hold the first identifier, so the free one left for player 3 is abcde.
  launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
  EXPECT_STREQ(m->settings.controller_guid[2], "abcde");
  EXPECT_STREQ(m->gamepad_name[2], "Stored");
  EXPECT_EQ(m->gamepad_instance[2], 0);

  // A user-named controller keeps its name under a different device name.
  const LauncherGamepadInfo renamed[1] = {pad(6, "Other Name", "aaaa1111bbbb2222")};
  launcher_binds_sync_psx_pad_sources(m.get(), renamed, 1);
  EXPECT_STREQ(m->gamepad_name[0], "Blue");
  EXPECT_EQ(m->gamepad_instance[0], 6);

  // Deleting it switches players 1 and 2 to the keyboard.
  launcher_binds_delete_psx_gamepad(m.get(), 1);
  EXPECT_EQ(m->settings.input_source[0], 1);
  EXPECT_EQ(m->settings.input_source[1], 1);
  EXPECT_STREQ(m->settings.controller_guid[1], "");
  EXPECT_EQ(m->settings.input_source[2], 2);
  EXPECT_EQ(launcher_binds_psx_known_count(), 1);
}

// Deletes a shared profile through player 3. Players are matched by identifier, so player 1 moves
// to the keyboard as well, while player 2 keeps its own controller.
TEST_F(PadStore, PsxDeleteUsedByPlayersOneAndThree) {
  auto m = make_model("psx", 3);
  launcher_binds_load(m.get(), "config.ini", nullptr);
  gamepad_player(m.get(), 0, "shared-guid-0001");
  gamepad_player(m.get(), 1, "other-guid-00002");
  gamepad_player(m.get(), 2, "shared-guid-0001");
  launcher_binds_save_psx_gamepad(m.get(), 1);
  EXPECT_STREQ(m->gamepad_name[0], "Controller …uid-0001");
  gamepad_player(m.get(), 3, "abcde");
  launcher_binds_hydrate_psx_pad_names(m.get());
  // An identifier as short as abcde is shown whole, without the ellipsis.
  EXPECT_STREQ(m->gamepad_name[3], "Controller abcde");
  launcher_binds_delete_psx_gamepad(m.get(), 3);
  EXPECT_EQ(m->settings.input_source[0], 1);
  EXPECT_EQ(m->settings.input_source[1], 2);
  EXPECT_EQ(m->settings.input_source[2], 1);
  // Filling in names does not store a profile: abcde was given to a player but not saved, so the
  // deletion leaves the store empty.
  EXPECT_EQ(launcher_binds_psx_known_count(), 0);

  // A pad binding for a player without an identifier changes nothing.
  std::string before = read_text("input.ini");
  // The deletion emptied player 1's identifier, so there is no profile to write to.
  launcher_binds_set_pad_button(m.get(), 1, 4, 1, 3, 0);
  EXPECT_EQ(read_text("input.ini"), before);
  // With one it lands in that controller's profile and shows in the row.
  launcher_binds_set_pad_button(m.get(), 2, 4, 2, 5, 1);
  EXPECT_STREQ(m->pad_labels[1][4], "righttrigger+");
  launcher_binds_prepare_psx_launch(m.get(), nullptr, 0);
  EXPECT_NE(read_text("input.ini").find("[gamepads]\nother-guid-00002 = Controller …id-00002\n"), std::string::npos);
}

// The profiles go to input.ini beside input.cfg, here in cfg. Saving takes the deadzone from the
// model, and the rename after it must keep that 42 while marking the name as custom.
TEST_F(PadStore, N64ProfilesRenameAndDelete) {
  auto m = make_model("n64", 4);
  launcher_binds_load(m.get(), "config.ini", "cfg/input.cfg");
  std::filesystem::create_directory("cfg");
  gamepad_player(m.get(), 1, "n64pad");
  m->settings.deadzone[1] = 42;
  launcher_binds_save_n64_gamepad(m.get(), 2);
  launcher_binds_rename_n64_gamepad(m.get(), 2, "Gray");
  EXPECT_STREQ(m->gamepad_name[1], "Gray");
  EXPECT_EQ(lth_n64_pad_binds_deadzone("cfg/input.ini", "n64pad"), 42);
  EXPECT_TRUE(lth_n64_pad_binds_name_is_custom("cfg/input.ini", "n64pad"));
  launcher_binds_delete_n64_gamepad(m.get(), 2);
  EXPECT_EQ(m->settings.input_source[1], 1);
  EXPECT_EQ(lth_n64_pad_binds_known_count("cfg/input.ini"), 0);
}

}  // namespace
