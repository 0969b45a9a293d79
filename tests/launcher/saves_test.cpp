// Data safety of the save operations: SRAM import and clear keep a ".bak"
// and never lose the save, the game-password record, the memory-card image,
// and the media sidecars.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher_test_util.h"

namespace {

LauncherModel g_model;

class SavesTest : public LauncherDirTest {
 protected:
  void start() { launcher_model_init(&g_model, nullptr, &host, nullptr); }
  LauncherHostConfig host = snes_host();
};

TEST_F(SavesTest, ClearKeepsTheSaveWhenItsBackupIsBlocked) {
  host.sram_path = "game.srm";
  write_text("game.srm", "SAVE");
  std::filesystem::create_directory("game.srm.bak");
  start();
  launcher_model_clear_sram(&g_model);
  EXPECT_EQ(read_text("game.srm"), "SAVE");
  EXPECT_STRNE(g_model.error_text, "");

  std::filesystem::remove("game.srm.bak");
  launcher_model_clear_sram(&g_model);
  EXPECT_FALSE(std::filesystem::exists("game.srm"));
  EXPECT_EQ(read_text("game.srm.bak"), "SAVE");
}

// A game's write cut short leaves game.srm.tmp; Clear removes it with the
// save, so the game's loader finds no cut-short write to recover the backup
// from and the cleared save stays cleared. With the save already moved
// aside (only the backup and the temporary left) Clear still clears.
TEST_F(SavesTest, ClearAfterACutShortWriteStaysCleared) {
  host.sram_path = "game.srm";
  write_text("game.srm", "SAVE");
  write_text("game.srm.tmp", "NEWER");
  start();
  launcher_model_clear_sram(&g_model);
  EXPECT_STREQ(g_model.error_text, "");
  EXPECT_FALSE(std::filesystem::exists("game.srm"));
  EXPECT_FALSE(std::filesystem::exists("game.srm.tmp"));
  EXPECT_EQ(read_text("game.srm.bak"), "SAVE");

  write_text("game.srm.tmp", "NEWER");
  launcher_model_clear_sram(&g_model);
  EXPECT_FALSE(std::filesystem::exists("game.srm.tmp"));
  EXPECT_EQ(read_text("game.srm.bak"), "SAVE");
}

TEST_F(SavesTest, ImportKeepsABackupAndNeverHalfWrites) {
  host.sram_path = "game.srm";
  start();
  write_text("other.srm", "NEW1");
  launcher_model_import_sram(&g_model, "other.srm");
  EXPECT_EQ(read_text("game.srm"), "NEW1");
  EXPECT_FALSE(std::filesystem::exists("game.srm.bak"));  // nothing to keep yet

  write_text("other.srm", "NEW2");
  launcher_model_import_sram(&g_model, "other.srm");
  EXPECT_EQ(read_text("game.srm"), "NEW2");
  EXPECT_EQ(read_text("game.srm.bak"), "NEW1");

  // The same file under another name changes nothing, not even the backup.
  launcher_model_import_sram(&g_model, "./game.srm");
  EXPECT_EQ(read_text("game.srm"), "NEW2");
  EXPECT_EQ(read_text("game.srm.bak"), "NEW1");

  // A copy that cannot be written leaves the save as it was.
  std::filesystem::create_directory("game.srm.tmp");
  write_text("other.srm", "NEW3");
  launcher_model_import_sram(&g_model, "other.srm");
  EXPECT_EQ(read_text("game.srm"), "NEW2");
  EXPECT_STRNE(g_model.error_text, "");
  // A missing source reports too.
  std::filesystem::remove("game.srm.tmp");
  g_model.error_text[0] = '\0';
  launcher_model_import_sram(&g_model, "missing.srm");
  EXPECT_EQ(read_text("game.srm"), "NEW2");
  EXPECT_STRNE(g_model.error_text, "");
}

TEST_F(SavesTest, PasswordRoundTripAndRejections) {
  write_text("pw.sav", std::string(100, 'z'));
  host.password_save_path = "pw.sav";
  host.password_offset = 4000;
  start();
  EXPECT_STREQ(g_model.password_text, "");
  launcher_model_password_commit(&g_model, "1234-5678-8765");
  EXPECT_STREQ(g_model.password_text, "1234-5678-8765");
  std::string data = read_text("pw.sav");
  ASSERT_EQ(data.size(), 4022u);
  EXPECT_EQ(data.substr(0, 100), std::string(100, 'z'));
  EXPECT_EQ(data.substr(100, 3900), std::string(3900, '\0'));
  EXPECT_EQ(data.substr(4000, 9), std::string("QIRPASS\0\x01", 9));

  for (const char *bad : {"1234-5678-8769", "1234-5678-876", "1234-5678-87654", "1234_5678-8765", ""}) {
    SCOPED_TRACE(bad);
    launcher_model_password_commit(&g_model, bad);
    EXPECT_EQ(read_text("pw.sav"), data);
  }
  // A damaged record shows no password.
  const struct {
    size_t at;
    char value;
  } damage[] = {{4000 + 9, 0}, {4000 + 10, 9}, {4000, 'X'}, {4008, 2}, {4021, 0}};
  for (const auto &d : damage) {
    std::string broken = data;
    broken[d.at] = d.value;
    if (d.at == 4021) broken[d.at] = char(data[d.at] ^ 1);
    write_text("pw.sav", broken);
    launcher_model_password_reload(&g_model);
    EXPECT_STREQ(g_model.password_text, "") << d.at;
  }
}

TEST_F(SavesTest, PasswordTextFile) {
  write_text("pw.txt", "ABCD\r\n");
  host.password_text_path = "pw.txt";
  start();
  EXPECT_STREQ(g_model.password_text, "ABCD");
  launcher_model_password_commit(&g_model, "WXYZ");
  EXPECT_EQ(read_text("pw.txt"), "WXYZ\n");
  EXPECT_STREQ(g_model.password_text, "WXYZ");
}

TEST_F(SavesTest, MemoryCardImage) {
  ASSERT_EQ(lanthorn_memcard_format_file("card.mcd"), 0);
  std::string c = read_text("card.mcd");
  ASSERT_EQ(c.size(), 131072u);
  EXPECT_EQ(c.substr(0, 2), "MC");
  EXPECT_EQ(uint8_t(c[127]), 0x0E);
  EXPECT_EQ(uint8_t(c[255]), 0xA0);
  EXPECT_EQ(uint8_t(c[2048]), 0xFF);
  EXPECT_EQ(uint8_t(c[2175]), 0x00);
  EXPECT_EQ(c.substr(4608, 3456), std::string(3456, '\0'));
  EXPECT_EQ(c.substr(8064, 128), c.substr(0, 128));
  EXPECT_EQ(c.substr(8192), std::string(131072 - 8192, '\xFF'));
  EXPECT_EQ(lanthorn_memcard_format_file("missing/card.mcd"), -1);
  EXPECT_FALSE(std::filesystem::exists("missing"));
  EXPECT_EQ(lanthorn_memcard_format_file(""), -1);

  // Nothing known about a card reads as empty.
  start();
  EXPECT_EQ(launcher_model_memcard_blocks_used(&g_model, 0), 0);
  EXPECT_EQ(launcher_model_memcard_blocks_used(&g_model, 1), 0);
  EXPECT_EQ(launcher_model_memcard_blocks_used(&g_model, 2), 0);
}

TEST_F(SavesTest, SidecarEdges) {
  static const DiscSlotSpec discs[] = {{0, nullptr, "Game (Disc 1).cue"}, {0, nullptr, "Game (Disc 2).cue"}};
  host.console_name = "PLAYSTATION";
  host.disc_table = discs;
  host.disc_table_count = 2;
  write_text("Game (Disc 1).cue", "d1");
  write_text("rom.cfg", "old\n");
  write_text("bin/rom.cfg", "old\n");
  start();
  EXPECT_EQ(g_model.disc_count, 2);

  // Two discs, the second without a file: its line stays empty.
  launcher_model_set_disc_path(&g_model, 1, "");
  g_model.disc_user_paths[1][0] = '\0';
  static const DiscSlotSpec one_missing[] = {{0, nullptr, "Game (Disc 1).cue"}, {0, nullptr, "x"}};
  g_model.disc_table = one_missing;
  launcher_model_set_rom(&g_model, "Game (Disc 1).cue");
  lm_persist_setup_sidecars(&g_model);
  EXPECT_EQ(read_text("disc.cfg"), "Game (Disc 1).cue\nx\n");
  EXPECT_EQ(read_text("bin/rom.cfg"), "Game (Disc 1).cue\n");

  // No media chosen: rom.cfg and disc.cfg go in every directory written.
  launcher_model_set_rom(&g_model, nullptr);
  std::filesystem::remove("Game (Disc 1).cue");
  lm_persist_setup_sidecars(&g_model);
  EXPECT_FALSE(std::filesystem::exists("rom.cfg"));
  EXPECT_FALSE(std::filesystem::exists("disc.cfg"));
  EXPECT_FALSE(std::filesystem::exists("bin/rom.cfg"));

  // A CR LF line is read without the carriage return; a cache naming a
  // deleted file falls back to the copy beside the executable.
  write_text("real.sfc", "r");
  write_text("rom.cfg", "gone.sfc\r\n");
  write_text("bin/rom.cfg", path("real.sfc") + "\r\n");
  char found[1024];
  ASSERT_TRUE(lm_try_cached_rom_name("rom.cfg", found, sizeof found));
  EXPECT_EQ(std::string(found), path("real.sfc"));
}

// A host that keeps the media itself gets no sidecar files; it is told the
// media (or every disc of a set) with the BIOS path, "" for none.
struct SavedMedia {
  std::vector<std::string> paths;
  std::string bios;
  int calls = 0;
};
SavedMedia g_saved;

TEST_F(SavesTest, HostThatSavesMediaIsToldTheBiosPath) {
  static const DiscSlotSpec discs[] = {{0, nullptr, "Game (Disc 1).cue"}, {0, nullptr, "Game (Disc 2).cue"}};
  write_text("Game (Disc 1).cue", "d1");
  write_text("Game (Disc 2).cue", "d2");
  write_text("scph1001.bin", "bios");
  host.console_name = "PLAYSTATION";
  host.disc_table = discs;
  host.disc_table_count = 2;
  host.bios_supported = 1;
  host.host_saves_media = 1;
  host.media_saved = [](void *, const char *path, const char *bios) {
    g_saved = {{path}, bios, g_saved.calls + 1};
  };
  host.disc_set_saved = [](void *, const char *const *paths, int count, const char *bios) {
    g_saved = {std::vector<std::string>(paths, paths + count), bios, g_saved.calls + 1};
  };
  start();
  launcher_model_set_rom(&g_model, "Game (Disc 1).cue");
  launcher_model_set_bios_path(&g_model, "scph1001.bin");
  g_saved.calls = 0;
  lm_persist_setup_sidecars(&g_model);
  EXPECT_EQ(g_saved.calls, 1);
  EXPECT_EQ(g_saved.paths.size(), 2u);
  EXPECT_EQ(g_saved.bios, path("scph1001.bin"));
  EXPECT_FALSE(std::filesystem::exists("rom.cfg"));
  EXPECT_FALSE(std::filesystem::exists("bios.cfg"));

  // One medium and OpenBIOS: the single-media call with an empty BIOS.
  host.disc_table = nullptr;
  host.disc_table_count = 0;
  start();
  launcher_model_set_rom(&g_model, "Game (Disc 2).cue");
  launcher_model_set_bios_path(&g_model, "");
  g_saved.calls = 0;
  lm_persist_setup_sidecars(&g_model);
  EXPECT_EQ(g_saved.calls, 1);
  ASSERT_EQ(g_saved.paths.size(), 1u);
  EXPECT_EQ(g_saved.paths[0], "Game (Disc 2).cue");
  EXPECT_EQ(g_saved.bios, "");

  // A cartridge ROM that fails its digest is not handed to the host either.
  host.console_name = "SUPER NINTENDO";
  host.bios_supported = 0;
  host.rom_crc32 = 0x12345678;
  host.rom_crc32_valid = 1;
  write_text("wrong.sfc", "not the game");
  start();
  launcher_model_set_rom(&g_model, "wrong.sfc");
  ASSERT_TRUE(launcher_model_media_unrecognised(&g_model));
  g_saved.calls = 0;
  lm_persist_setup_sidecars(&g_model);
  EXPECT_EQ(g_saved.calls, 0);
}

TEST_F(SavesTest, CopyFileIsWholeOrNothing) {
  write_text("a", std::string(20000, 'a'));
  write_text("b", "old");
  EXPECT_TRUE(lm_copy_file("a", "b"));
  EXPECT_EQ(read_text("b"), std::string(20000, 'a'));
  EXPECT_FALSE(lm_copy_file("missing", "b"));
  std::filesystem::create_directory("b.tmp");
  EXPECT_FALSE(lm_copy_file("a", "b"));
  EXPECT_EQ(read_text("b").size(), 20000u);
}

}  // namespace
