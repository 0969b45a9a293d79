// The save-state browser's model: the open chord, closing and the guard on
// the buttons used, navigation with wrap and key repeat, the thumbnail file
// and its reader, and saving and loading slots of a running machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "host/snes_savestate_menu.h"
#include "states_fixture.h"
#include "support/temp_workdir.h"

namespace {

// The cases name slot files by relative paths such as saves/save2.sav, so they rely on the working
// directory of the base fixture and on no slots being there at the start: one case expects slot 03
// to be empty.
class SaveStateMenu : public TempWorkDirTest {
 protected:
  SaveStateMenu() : TempWorkDirTest("states_menu", "") {}
};

// Stores the least significant byte first, so 128 becomes 80 00 00 00. The caller must have sized
// b to at least at + 4 bytes, as nothing is appended here.
void PutU32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}

// Three header words fill bytes 0 to 11 and the pixels follow from byte 12. The size stays
// kThumbFileSize whatever width and height say, so a refused header is refused for its words and
// not for the file's length. Pixel values count up by one, which lets a reader's first and last
// pixel be told apart.
std::vector<uint8_t> ThumbFile(uint32_t magic, uint32_t width, uint32_t height, uint32_t pixel) {
  std::vector<uint8_t> f(kThumbFileSize);
  PutU32(f, 0, magic);
  PutU32(f, 4, width);
  PutU32(f, 8, height);
  for (int i = 0; i < kThumbPixels; ++i) PutU32(f, 12 + (size_t)i * 4, pixel + (uint32_t)i);
  return f;
}

// The string is built from an iterator pair, so zero bytes in the header and pixels are kept
// instead of ending the text early.
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  write_text(path, std::string(bytes.begin(), bytes.end()));
}

TEST_F(SaveStateMenu, ChordOpensOncePerPressAndCloses) {
  // Ten polls with the chord held are one press. If each poll counted, the browser's state would
  // depend on how many frames the buttons stay down.
  for (int i = 0; i < 10; ++i) snes_savestate_menu_poll_open(kSaveStateMenuChord);
  EXPECT_TRUE(snes_savestate_menu_is_open());
  // Still held: the browser's own poll sees no new press.
  snes_savestate_menu_poll_nav(kSaveStateMenuChord, 0);
  EXPECT_TRUE(snes_savestate_menu_is_open());
  // The pad goes through zero first, so the chord that follows is a new press, and a new press
  // inside the browser closes it.
  snes_savestate_menu_poll_nav(0, 0);
  snes_savestate_menu_poll_nav(kPadSelect, 0);
  snes_savestate_menu_poll_nav(kSaveStateMenuChord, 0);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  // Holding the chord after closing does not reopen it.
  snes_savestate_menu_poll_open(kSaveStateMenuChord);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  // One poll with the chord up arms the opening again; the next poll with it down opens the
  // browser.
  snes_savestate_menu_poll_open(0);
  snes_savestate_menu_poll_open(kSaveStateMenuChord);
  EXPECT_TRUE(snes_savestate_menu_is_open());
}

TEST_F(SaveStateMenu, ButtonsUsedToCloseReachTheGuestOnlyAfterRelease) {
  snes_savestate_menu_poll_open(kSaveStateMenuChord);
  snes_savestate_menu_poll_nav(0, 0);
  // B closes the browser while Y goes down with it, so both are held at that moment and both must
  // be withheld from the guest.
  snes_savestate_menu_poll_nav(kPadB | kPadY, 0);
  ASSERT_FALSE(snes_savestate_menu_is_open());
  // The guard works button by button. B and Y are dropped while A passes; then Y is up and only B
  // stays withheld; then Y pressed anew passes, and B, now up, is freed as well. A guard that
  // waited for all buttons to be up would fail at the third call.
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kPadB | kPadY | kPadA), kPadA);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kPadB), 0u);  // Y released
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kPadY), kPadY);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(0), 0u);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kPadB), kPadB);
}

TEST_F(SaveStateMenu, NavigationWrapsAndRepeatsAfter350ThenEvery90Ms) {
  snes_savestate_menu_poll_open(kSaveStateMenuChord);
  snes_savestate_menu_poll_nav(0, 0);
  // Starting on the last slot, index 11, makes the first Down in the table prove the wrap to index
  // 0.
  snes_savestate_menu_handle_key('=', 0);
  EXPECT_EQ(snes_savestate_menu_selected(), 11);
  // Each row continues from the state the row before left, so rows can't be reordered or removed
  // alone. Down pressed at 1000 steps at once, repeats at 1000 + 350 = 1350, then at 1440 and
  // 1530; the rows at 1349 and 1439 show that one millisecond less is too early.
  struct Step {
    uint32_t pad, now;
    int selected;
  } steps[] = {
      {kPadDown, 1000, 0},  // slot 12 -> slot 1
      {kPadDown, 1349, 0},  {kPadDown, 1350, 1},  {kPadDown, 1439, 1},
      {kPadDown, 1440, 2},  {kPadDown, 1530, 3},
      {0, 1600, 3},         {kPadUp, 1601, 2},    {kPadUp, 1602, 2},
      {kPadUp | kPadDown, 1603, 3},  // Down wins: a new direction steps at once
      {0, 1700, 3},         {kPadUp, 1701, 2},    {0, 1702, 2},
      {kPadUp, 1703, 1},    {0, 1704, 1},         {kPadUp, 1705, 0},
      {0, 1706, 0},         {kPadUp, 1707, 11},  // and back round
  };
  for (const Step &s : steps) {
    snes_savestate_menu_poll_nav(s.pad, s.now);
    EXPECT_EQ(snes_savestate_menu_selected(), s.selected) << "at " << s.now;
  }
  // The keys follow the number row: 1 to 9 give indices 0 to 8, then 0, - and = give 9, 10 and 11.
  // The letter has no slot and leaves the selection at 11.
  struct Key {
    int32_t key;
    int selected;
  } keys[] = {{'1', 0}, {'9', 8}, {'0', 9}, {'-', 10}, {'=', 11}, {'a', 11}};
  for (const Key &k : keys) {
    snes_savestate_menu_handle_key(k.key, 0);
    EXPECT_EQ(snes_savestate_menu_selected(), k.selected) << (char)k.key;
  }
  snes_savestate_menu_handle_key('3', 1);  // a repeated key event
  EXPECT_EQ(snes_savestate_menu_selected(), 11);
  snes_savestate_menu_handle_key(8, 0);  // Backspace
  EXPECT_FALSE(snes_savestate_menu_is_open());
  snes_savestate_menu_handle_key('3', 0);  // closed: ignored
  // Closing keeps the selection, so 11 shows that the ignored key did not move it to index 2.
  EXPECT_EQ(snes_savestate_menu_selected(), 11);
}

TEST_F(SaveStateMenu, ThumbnailReaderAcceptsOnlyTheExactFormat) {
  std::filesystem::create_directory("saves");
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    bool accepted;
  } cases[] = {
      {"valid", ThumbFile(kThumbMagic, 128, 112, 0xFF000000u), true},
      {"111 lines", ThumbFile(kThumbMagic, 128, 111, 0xFF000000u), false},
      {"127 wide", ThumbFile(kThumbMagic, 127, 112, 0xFF000000u), false},
      {"bad magic", ThumbFile(0x42485454u, 128, 112, 0xFF000000u), false},
      {"one pixel short", {}, false},
  };
  // The header is right and just the last four bytes are cut off, so the length alone has to make
  // the reader refuse it.
  cases[4].bytes = ThumbFile(kThumbMagic, 128, 112, 0);
  cases[4].bytes.resize(kThumbFileSize - 4);
  std::vector<uint32_t> pixels(kThumbPixels, 0x12345678u);
  EXPECT_FALSE(read_thumb(0, pixels.data())) << "missing file";
  for (const Case &c : cases) {
    WriteBytes("saves/save0.sav.thumb", c.bytes);
    // Refilled for each case, since the accepted one overwrites the buffer and would otherwise
    // hide a write made by a refused one.
    std::fill(pixels.begin(), pixels.end(), 0x12345678u);
    EXPECT_EQ(read_thumb(0, pixels.data()), c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(pixels[0], 0xFF000000u);
      EXPECT_EQ(pixels[kThumbPixels - 1], 0xFF000000u + kThumbPixels - 1);
    } else {
      EXPECT_EQ(pixels[0], 0x12345678u) << c.what << ": pixels untouched";
    }
  }
  // Slot indices run from 0 to 11, so 12 is the first one out of range.
  EXPECT_FALSE(read_thumb(12, pixels.data()));
}

TEST_F(SaveStateMenu, SavesSnapshotAndThumbnailAndLoadsThemBack) {
  ASSERT_TRUE(states_boot());
  states_run_frames(20);
  snes_savestate_menu_poll_open(kSaveStateMenuChord);
  snes_savestate_menu_poll_nav(0, 0);
  // Key 3 selects index 2: the status text counts slots from 01, while the file names use the
  // index, hence save2.sav.
  snes_savestate_menu_handle_key('3', 0);
  // An empty slot: status, and the browser stays open.
  snes_savestate_menu_poll_nav(kPadA, 0);
  EXPECT_STREQ(snes_savestate_menu_status(), "SLOT 03 IS EMPTY");
  EXPECT_TRUE(snes_savestate_menu_is_open());
  // Saving before any picture was drawn: a snapshot, no thumbnail.
  snes_savestate_menu_poll_nav(kPadX, 0);
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVED SLOT 03");
  EXPECT_TRUE(std::filesystem::exists("saves/save2.sav"));
  EXPECT_FALSE(std::filesystem::exists("saves/save2.sav.thumb"));
  snes_savestate_menu_poll_nav(kPadB, 0);
  ASSERT_FALSE(snes_savestate_menu_is_open());

  // The last picture drawn while closed becomes the thumbnail of the next save.
  const std::vector<uint32_t> earlier = states_picture(0x11);
  // Two pictures with different blue bytes, 0x11 and then 0x5A, show that the later one replaces
  // the earlier.
  snes_savestate_menu_note_frame(earlier.data(), 256, 224);
  const std::vector<uint32_t> picture = states_picture(0x5A);
  snes_savestate_menu_note_frame(picture.data(), 256, 224);
  // No frame runs between here and the save, so this is the count the snapshot holds.
  const uint16_t saved_count = states_counter();
  snes_savestate_menu_poll_open(0);
  snes_savestate_menu_poll_open(kSaveStateMenuChord);
  snes_savestate_menu_poll_nav(kPadX, 0);
  EXPECT_TRUE(snes_savestate_menu_is_open()) << "a save keeps the browser open";
  const std::vector<uint8_t> file = states_read_file("saves/save2.sav.thumb");
  ASSERT_EQ(file.size(), kThumbFileSize);
  std::vector<uint32_t> thumb(kThumbPixels);
  ASSERT_TRUE(read_thumb(2, thumb.data()));
  // A thumbnail pixel is the picture's pixel at twice its coordinates, made opaque. At x 3, y 5 it
  // comes from (6, 10) and reads 0xFF060A5A, although the picture's top byte is 0x7F.
  for (int y = 0; y < kThumbHeight; ++y)
    for (int x = 0; x < kThumbWidth; ++x)
      ASSERT_EQ(thumb[(size_t)y * kThumbWidth + x], picture[(size_t)(y * 2) * 256 + x * 2] | 0xFF000000u)
          << x << "," << y;
  snes_savestate_menu_poll_nav(kPadB, 0);

  // Running on, then loading slot 03, brings the counter back and closes.
  states_run_frames(15);
  // Without this check the final comparison would also pass if the counter had never moved and the
  // load had done nothing.
  ASSERT_NE(states_counter(), saved_count);
  snes_savestate_menu_poll_open(0);
  snes_savestate_menu_poll_open(kSaveStateMenuChord);
  snes_savestate_menu_poll_nav(kPadA, 0);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  EXPECT_EQ(states_counter(), saved_count);
}

TEST_F(SaveStateMenu, FailedSaveAndLoadKeepTheBrowserOpen) {
  ASSERT_TRUE(states_boot());
  states_run_frames(3);
  std::filesystem::create_directories("saves/save0.sav");  // a directory where the slot file goes
  // The file exists, so slot 02 does not count as empty and the load is really tried before it
  // fails.
  write_text("saves/save1.sav", "not a snapshot at all, far too short");
  snes_savestate_menu_poll_open(kSaveStateMenuChord);
  snes_savestate_menu_poll_nav(0, 0);
  snes_savestate_menu_poll_nav(kPadX, 0);
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVE FAILED: SLOT 01");
  snes_savestate_menu_handle_key('2', 0);
  // Choosing another slot clears the message, so the failure text checked below can't be left over
  // from the save.
  EXPECT_STREQ(snes_savestate_menu_status(), "");
  snes_savestate_menu_poll_nav(0, 0);
  snes_savestate_menu_poll_nav(kPadA, 0);
  EXPECT_STREQ(snes_savestate_menu_status(), "LOAD FAILED: SLOT 02");
  EXPECT_TRUE(snes_savestate_menu_is_open());
}

TEST_F(SaveStateMenu, PanelShowsThreeCardsAroundTheSelection) {
  const uint32_t *panel = nullptr;
  // Starting from -1 shows that the call on a closed browser writes the outputs itself and does
  // not just return 0.
  int w = -1, h = -1;
  EXPECT_EQ(snes_savestate_menu_overlay_image(&panel, &w, &h), 0);
  EXPECT_EQ(panel, nullptr);
  EXPECT_EQ(w, 0);
  snes_savestate_menu_poll_open(kSaveStateMenuChord);
  ASSERT_EQ(snes_savestate_menu_overlay_image(&panel, &w, &h), 1);
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 448);
  // Captures panel by reference, so after the second overlay call it reads whichever image that
  // call returned.
  auto at = [&](int x, int y) { return panel[(size_t)y * 512 + x]; };
  EXPECT_EQ(at(0, 0), 0xFF171B25u);     // header bar
  EXPECT_EQ(at(5, 45), 0xFF0F1118u);    // background
  EXPECT_EQ(at(20, 52), 0xFFFFD24Du);   // the selected card's outline (slot 01, first row)
  EXPECT_EQ(at(21, 53), 0xFF2B2830u);   // its fill
  // Cards are 112 rows apart: 52, 164 and 276, the last written below as 52 + 224.
  EXPECT_EQ(at(20, 164), 0xFF303746u);  // slot 02's outline, second row
  EXPECT_EQ(at(110, 56), 0xFF242A35u);  // an empty thumbnail box
  EXPECT_EQ(at(0, 390), 0xFF171B25u);   // footer bar
  // Slot 12 selected: slots 10 to 12 shown, the selected one in the last row.
  snes_savestate_menu_handle_key('=', 0);
  ASSERT_EQ(snes_savestate_menu_overlay_image(&panel, &w, &h), 1);
  EXPECT_EQ(at(20, 52 + 224), 0xFFFFD24Du);
  EXPECT_EQ(at(20, 52), 0xFF303746u);
}

}  // namespace
