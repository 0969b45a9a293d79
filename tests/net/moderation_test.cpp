// The moderation list in a temporary directory: file round trips, the
// reader's rules, removal order, the blocked-id list and refused peer texts.
#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/moderation.h"
#include "net/net_test_util.h"
#include "support/failing_atomic_writes.h"

namespace {

using Moderation = NetDirTest;

// Returns the id of entry i. The null label and level pointers with size 0 ask for the id alone.
// The 40-byte buffer fits the longest id the list accepts, 39 characters and the terminator.
std::string id_at(int i) {
  char id[40] = "";
  EXPECT_EQ(recomp_moderation_get(i, id, sizeof id, nullptr, 0, nullptr), 1);
  return id;
}

// The list is never saved explicitly here; the file text read after the three set calls shows that
// each set writes the file itself.
TEST_F(Moderation, RoundTripThroughTheFile) {
  recomp_moderation_load(dir_.c_str());
  EXPECT_EQ(recomp_moderation_count(), 0);
  recomp_moderation_set("acct-1", "Ann", 1);
  recomp_moderation_set("acct-2", "Bo", 2);
  recomp_moderation_set("acct-3", "Cy", 1);
  std::string text = read("moderation.ini");
  // Entries are grouped by level, so acct-2, added second at level 2, lands after acct-3. The
  // leading newline keeps the match independent of the banner text above the sections.
  EXPECT_NE(text.find("\n[ignored]\nacct-1 = Ann\nacct-3 = Cy\n\n[blocked]\nacct-2 = Bo\n"), std::string::npos)
      << text;

  // Loading replaces the list and does not append to it: the count stays 3 where merging could
  // leave stale entries.
  recomp_moderation_load(dir_.c_str());
  ASSERT_EQ(recomp_moderation_count(), 3);
  char id[40], label[64];
  int level = 0;
  // A reload takes the order of the file, acct-1, acct-3, acct-2, so index 2 is the blocked entry
  // although it was added second.
  ASSERT_EQ(recomp_moderation_get(2, id, sizeof id, label, sizeof label, &level), 1);
  EXPECT_STREQ(id, "acct-2");
  EXPECT_STREQ(label, "Bo");
  EXPECT_EQ(level, 2);
  EXPECT_EQ(recomp_moderation_get(3, id, sizeof id, label, sizeof label, &level), 0);
  EXPECT_EQ(recomp_moderation_level("acct-1"), 1);
  EXPECT_EQ(recomp_moderation_is_ignored("acct-2"), 1);  // blocked counts as ignored
  EXPECT_EQ(recomp_moderation_is_blocked("acct-1"), 0);
  EXPECT_EQ(recomp_moderation_level("ACCT-1"), 0);  // ids compare with case
  EXPECT_EQ(recomp_moderation_level(""), 0);
  EXPECT_EQ(recomp_moderation_level(nullptr), 0);

  // Ignored to blocked with an empty label keeps the label and moves section.
  recomp_moderation_set("acct-1", "", 2);
  // Reloading makes the index checks below follow the file's order instead of the order left in
  // memory.
  recomp_moderation_load(dir_.c_str());
  EXPECT_EQ(recomp_moderation_level("acct-1"), 2);
  // A label size of 3 just holds "Cy" and its terminator.
  ASSERT_EQ(recomp_moderation_get(0, id, sizeof id, label, 3, &level), 1);
  EXPECT_STREQ(id, "acct-3");  // the [ignored] section comes first
  // Then [blocked] in table order: acct-1, acct-2.
  EXPECT_EQ(recomp_moderation_get(1, id, sizeof id, label, sizeof label, nullptr), 1);
  EXPECT_STREQ(id, "acct-1");
  EXPECT_STREQ(label, "Ann");
}

TEST_F(Moderation, EmptyListSavesTheBannerAlone) {
  recomp_moderation_load(dir_.c_str());
  EXPECT_EQ(recomp_moderation_save(), 0);
  std::string text = read("moderation.ini");
  // 561 is the exact length of the banner, so any change to its wording has to change this number
  // too.
  EXPECT_EQ(text.size(), 561u);
  EXPECT_EQ(text.rfind("# Players you have chosen not to hear from", 0), 0u);
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(Moderation, ReaderRules) {
  std::string long39(39, 'k'), long40(40, 'q');
  // Section names must match exactly, so the keys under "[Ignored]" and "[ ignored ]" are skipped.
  // A line without "=" still gives an entry, a line without an id gives none, and an unknown
  // section ends the one before it. That leaves abc, def, ghi, the 39-character id and bad1: five
  // entries.
  write("moderation.ini",
        "# comment\n; comment\n"
        "[Ignored]\nskip1 = x\n"
        "[ ignored ]\nskip2 = x\n"
        "[ignored]\n"
        "  abc=  \n"
        "def\n"
        "= nothing before\n"
        " ghi = Label with = sign \r\n" +
            long39 + " = ok\n" + long40 + " = too long\n" +
            "[blocked]\nbad1 = B\n"
            "[other]\nskip3 = x\n");
  recomp_moderation_load(dir_.c_str());
  ASSERT_EQ(recomp_moderation_count(), 5);
  char label[64];
  int level;
  const char *ids[] = {"abc", "def", "ghi", long39.c_str(), "bad1"};
  for (int i = 0; i < 5; i++) EXPECT_EQ(id_at(i), ids[i]);
  recomp_moderation_get(0, nullptr, 0, label, sizeof label, &level);
  EXPECT_STREQ(label, "");
  EXPECT_EQ(level, 1);
  // The line splits at its first "=", so the second one stays in the label, while the outer spaces
  // and the carriage return are trimmed.
  recomp_moderation_get(2, nullptr, 0, label, sizeof label, nullptr);
  EXPECT_STREQ(label, "Label with = sign");
  EXPECT_EQ(recomp_moderation_level("bad1"), 2);
  EXPECT_EQ(recomp_moderation_level("skip1"), 0);

  // "[Ignored]" alone loads nothing; a missing file leaves an empty, loaded list.
  write("moderation.ini", "[Ignored]\na = b\n");
  recomp_moderation_load(dir_.c_str());
  EXPECT_EQ(recomp_moderation_count(), 0);
  recomp_moderation_load((dir_ + "/absent").c_str());
  EXPECT_EQ(recomp_moderation_count(), 0);
}

TEST_F(Moderation, ReadingStopsAt512Entries) {
  std::string text = "[blocked]\n";
  // The 600 ids are all different, so the 512 counted below come from the table's limit and not
  // from merged duplicates.
  for (int i = 0; i < 600; i++) text += "id" + std::to_string(i) + " = n\n";
  write("moderation.ini", text);
  recomp_moderation_load(dir_.c_str());
  EXPECT_EQ(recomp_moderation_count(), 512);
  recomp_moderation_set("one-more", "x", 1);  // a full table takes no new entry
  EXPECT_EQ(recomp_moderation_count(), 512);
  EXPECT_EQ(recomp_moderation_level("one-more"), 0);
}

TEST_F(Moderation, RemovingTheFirstOfThreeMovesTheLastIntoItsPlace) {
  recomp_moderation_load(dir_.c_str());
  recomp_moderation_set("a", "A", 1);
  recomp_moderation_set("b", "B", 1);
  recomp_moderation_set("c", "C", 1);
  // Removal fills the gap with the last entry: a, b, c becomes c, b. An index taken before a
  // removal may therefore name another entry afterwards.
  recomp_moderation_set("a", nullptr, 0);
  ASSERT_EQ(recomp_moderation_count(), 2);
  EXPECT_EQ(id_at(0), "c");
  EXPECT_EQ(id_at(1), "b");
  recomp_moderation_set("zzz", "Z", 0);  // level 0 for an unknown id does nothing
  EXPECT_EQ(recomp_moderation_count(), 2);
}

TEST_F(Moderation, BlockedListKeepsWholeIds) {
  recomp_moderation_load(dir_.c_str());
  recomp_moderation_set("a1", "", 2);
  recomp_moderation_set("x", "", 1);
  recomp_moderation_set("b22", "", 2);
  // "a1;b22" is 2 + 1 + 3 = 6 characters; the terminator is not counted, and x is left out because
  // it is only ignored. A null buffer of size 0 asks for the length alone.
  EXPECT_EQ(recomp_moderation_blocked_list(nullptr, 0), 6u);
  struct Case {
    size_t size;
    const char *text;
  } cases[] = {{2, ""}, {3, "a1"}, {4, "a1"}, {5, "a1"}, {6, "a1"}, {7, "a1;b22"}, {64, "a1;b22"}};
  // An id is written whole or not at all. Size 2 cannot hold "a1" with its terminator, sizes 3 to
  // 6 hold "a1" only, and 7 is the first that fits both. The separator is dropped together with
  // the id that did not fit.
  for (const Case &c : cases) {
    char buf[64];
    // The filler makes a missing terminator or an unwritten buffer show up in the string
    // comparison.
    memset(buf, '#', sizeof buf);
    // The result is the full length whatever the buffer size, so a caller can detect a cut list by
    // comparing the two.
    EXPECT_EQ(recomp_moderation_blocked_list(buf, c.size), 6u) << c.size;
    EXPECT_STREQ(buf, c.text) << c.size;
  }
  char untouched[4] = "zz";
  EXPECT_EQ(recomp_moderation_blocked_list(untouched, 0), 6u);
  EXPECT_STREQ(untouched, "zz");
}

TEST_F(Moderation, PeerTextsCannotReshapeTheFile) {
  recomp_moderation_load(dir_.c_str());
  // Written unchanged, this label would end its line, open a [blocked] section and add an entry x.
  // The line breaks are removed and the rest is kept as one label.
  recomp_moderation_set("peer", "Eve\n[blocked]\nx = y", 1);
  recomp_moderation_load(dir_.c_str());
  ASSERT_EQ(recomp_moderation_count(), 1);
  char label[64];
  recomp_moderation_get(0, nullptr, 0, label, sizeof label, nullptr);
  EXPECT_STREQ(label, "Eve[blocked]x = y");
  EXPECT_EQ(recomp_moderation_level("x"), 0);

  // Ids the file could not read back are refused; 40 characters with one line.
  std::string long40(40, 'q'), long39(39, 'q');
  // Each of these would come back changed or not at all: "=" ends the id, a leading "[", "#" or
  // ";" makes the line a heading or a comment, and outer spaces are trimmed.
  const char *refused[] = {"a=b", "[x", "#x", ";x", "a\nb", "tab\there", " lead", "trail "};
  for (const char *id : refused) recomp_moderation_set(id, "n", 2);
  ::testing::internal::CaptureStderr();
  recomp_moderation_set(long40.c_str(), "n", 2);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("[moderation]"), std::string::npos);
  EXPECT_EQ(recomp_moderation_count(), 1);
  // One character shorter is accepted, and the reload shows that such an id survives the file.
  recomp_moderation_set(long39.c_str(), "n", 2);
  recomp_moderation_load(dir_.c_str());
  EXPECT_EQ(recomp_moderation_count(), 2);
  EXPECT_EQ(recomp_moderation_level(long39.c_str()), 2);
}

TEST_F(Moderation, FailedSaveKeepsTheOldFile) {
  EXPECT_EQ(recomp_moderation_save(), -1);  // never loaded
  recomp_moderation_load(dir_.c_str());
  recomp_moderation_set("keep", "K", 1);
  std::string before = read("moderation.ini");
  ::testing::internal::CaptureStderr();
  {
    // The failure lasts for this block only. The set call already tries to save, so the error
    // output is captured around both attempts.
    FailingAtomicWrites failing;
    recomp_moderation_set("new", "N", 2);
    EXPECT_EQ(recomp_moderation_save(), -1);
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read("moderation.ini"), before);
  EXPECT_EQ(recomp_moderation_level("new"), 2);  // the list itself holds the change
}

}  // namespace
