// Text, file and buffer helpers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/util.h"

namespace {

// A writable copy the tokenisers can cut up.
struct Buf {
  // The tokenisers expect a C string, so a terminating NUL is added after the copied characters.
  explicit Buf(const std::string &s) : v(s.begin(), s.end()) { v.push_back(0); }
  char *p() { return v.data(); }
  std::vector<char> v;
};

TEST(Util, NextLineStripComments) {
  Buf b("  key = value # note\r\n# whole comment\nlast line");
  char *cur = b.p();
  EXPECT_STREQ(NextLineStripComments(&cur), "key = value");
  // A line holding only a comment comes back as an empty string and is not skipped, because null
  // is reserved for the end of the text.
  EXPECT_STREQ(NextLineStripComments(&cur), "");
  EXPECT_STREQ(NextLineStripComments(&cur), "last line");
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(NextLineStripComments(&cur), nullptr);
  Buf q("a = \"x # y\"\n");  // quotes do not protect '#'
  cur = q.p();
  EXPECT_STREQ(NextLineStripComments(&cur), "a = \"x");
  // The newline at the end leaves the cursor on an empty rest, while the unterminated last line
  // above set it to null.
  EXPECT_STREQ(cur, "");
}

TEST(Util, SplitKeyValue) {
  // The cut falls on the first '=', and only blanks around it are trimmed. The outer blanks of "
  // key = a = b " survive, so a caller wanting them gone must strip the line first, as
  // NextLineStripComments does.
  struct Case {
    const char *line, *key, *value;
  } cases[] = {
      {"key \t=\t value", "key", "value"},
      {"key=value", "key", "value"},
      {" key = a = b ", " key", "a = b "},
      {"key =", "key", ""},
  };
  for (const auto &c : cases) {
    Buf b(c.line);
    char *v = SplitKeyValue(b.p());
    ASSERT_NE(v, nullptr) << c.line;
    EXPECT_STREQ(b.p(), c.key) << c.line;
    EXPECT_STREQ(v, c.value) << c.line;
  }
  Buf none("no equals here");
  EXPECT_EQ(SplitKeyValue(none.p()), nullptr);
  EXPECT_STREQ(none.p(), "no equals here");
}

TEST(Util, NextPossiblyQuotedString) {
  {
    Buf b("\"two words\"  second");
    char *cur = b.p();
    EXPECT_STREQ(NextPossiblyQuotedString(&cur), "two words");
    EXPECT_STREQ(cur, "second");
    EXPECT_STREQ(NextPossiblyQuotedString(&cur), "second");
    EXPECT_EQ(*cur, 0);
    char *end = cur;
    EXPECT_STREQ(NextPossiblyQuotedString(&cur), "");  // at the end: empty, cursor stays
    EXPECT_EQ(cur, end);
  }
  {
    Buf b("\"\" next");
    char *cur = b.p();
    // A quoted empty token also returns "", but it moves the cursor on. Only a cursor standing on
    // the NUL tells the end of the text from an empty value.
    EXPECT_STREQ(NextPossiblyQuotedString(&cur), "");
    EXPECT_STREQ(cur, "next");
  }
  {
    Buf b("  \"open to the end");
    char *cur = b.p();
    // A missing closing quote is accepted, and the token then takes the rest of the text, blanks
    // included.
    EXPECT_STREQ(NextPossiblyQuotedString(&cur), "open to the end");
    EXPECT_EQ(*cur, 0);
  }
  {
    Buf b("a\tb");
    char *cur = b.p();
    EXPECT_STREQ(NextPossiblyQuotedString(&cur), "a");
    EXPECT_STREQ(NextPossiblyQuotedString(&cur), "b");
  }
}

TEST(Util, NextDelim) {
  Buf b("  a ,b,, c ");
  char *cur = b.p();
  // Blanks before a field are dropped and those after it kept, hence "a " and "c " with their
  // trailing blank.
  EXPECT_STREQ(NextDelim(&cur, ','), "a ");
  EXPECT_STREQ(NextDelim(&cur, ','), "b");
  // Two delimiters in a row give an empty field. The end is signalled by null instead, once the
  // last field has been handed out.
  EXPECT_STREQ(NextDelim(&cur, ','), "");
  EXPECT_STREQ(NextDelim(&cur, ','), "c ");
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(NextDelim(&cur, ','), nullptr);
  Buf z("abc");
  cur = z.p();
  EXPECT_STREQ(NextDelim(&cur, 0), "abc");  // NUL is never a delimiter
  EXPECT_EQ(cur, nullptr);
}

TEST(Util, PrefixesAndCase) {
  const char *text = "Shift+A";
  // The result points just past the 6 matched characters, so the caller can go on parsing from
  // there.
  EXPECT_EQ(StringStartsWithNoCase(text, "shift+"), text + 6);
  EXPECT_EQ(SkipPrefix(text, "shift+"), nullptr);
  EXPECT_EQ(SkipPrefix(text, "Shift+"), text + 6);
  EXPECT_EQ(SkipPrefix(text, ""), text);
  EXPECT_EQ(StringStartsWithNoCase(text, ""), text);
  EXPECT_EQ(StringStartsWithNoCase("Sh", "shift"), nullptr);
  // '@' and '`' differ in bit 0x20 alone, as 'A' and 'a' do, and so do 0xC4 and 0xE4. Folding by
  // that bit without a range check would wrongly make them equal.
  struct Case {
    const char *a, *b;
    bool eq;
  } cases[] = {{"Hello", "hELLO", true}, {"abc", "abcd", false}, {"", "", true},
               {"\xC4", "\xE4", false},  // only ASCII letters fold
               {"[X]", "[x]", true},     {"@", "`", false}};
  for (const auto &c : cases) EXPECT_EQ(StringEqualsNoCase(c.a, c.b), c.eq) << c.a << " / " << c.b;
}

TEST(Util, ParseBool) {
  struct Case {
    const char *text;
    int recognised, value;
  } cases[] = {{"TRUE", 1, 1}, {"Off", 1, 0},   {"yEs", 1, 1},  {"1", 1, 1},    {"0", 1, 0},
               {"no", 1, 0},   {"on", 1, 1},    {"false", 1, 0}, {"true ", 0, 0}, {" on", 0, 0},
               {"2", 0, 0},    {"", 0, 0},      {"onn", 0, 0}};
  for (const auto &c : cases) {
    bool out = true;
    EXPECT_EQ(ParseBool(c.text, &out), c.recognised != 0) << c.text;
    EXPECT_EQ(out, c.recognised ? c.value != 0 : true) << c.text;  // untouched when unrecognised
    // Without an output pointer the return value is the parsed value itself, so "0" and unknown
    // text both give false and cannot be told apart.
    EXPECT_EQ(ParseBool(c.text, nullptr), c.recognised && c.value) << c.text;
  }
}

TEST(Util, StrSetAndReplaceFilename) {
  char *s = nullptr;
  StrSet(&s, "first");
  EXPECT_STREQ(s, "first");
  // The new copy has to be made before the old string is freed, or it would be read after its
  // release.
  StrSet(&s, s);  // the old string itself
  EXPECT_STREQ(s, "first");
  StrSet(&s, "second");
  EXPECT_STREQ(s, "second");
  free(s);
  // The cut falls after the last separator of either kind, and the new name is appended as it
  // stands, even when it begins with a slash. A path with no separator yields just the name.
  struct Case {
    const char *path, *name, *result;
  } cases[] = {{"C:\\games\\rom.sfc", "rom.cfg", "C:\\games\\rom.cfg"},
               {"rom.sfc", "x.ini", "x.ini"},
               {"/a/b/", "c", "/a/b/c"},
               {"dir/sub\\file", "/abs", "dir/sub\\/abs"}};
  for (const auto &c : cases) {
    char *r = ReplaceFilenameWithNewPath(c.path, c.name);
    EXPECT_STREQ(r, c.result);
    free(r);
  }
}

TEST(Util, ByteArrayGrowth) {
  ByteArray a = {};
  uint8_t one = 7;
  ByteArray_AppendData(&a, &one, 1);
  EXPECT_EQ(a.size, 1u);
  EXPECT_EQ(a.capacity, 8u);
  uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ByteArray_AppendData(&a, eight, 8);
  EXPECT_EQ(a.size, 9u);
  // Growth takes the larger of the requested size and capacity + capacity / 2 + 8. From 0 that
  // gives 8, and the ninth byte then gives 8 + 4 + 8 = 20.
  EXPECT_EQ(a.capacity, 20u);
  EXPECT_EQ(a.data[0], 7);
  EXPECT_EQ(a.data[8], 8);
  ByteArray_Resize(&a, 100);  // larger of 100 and 20 + 10 + 8
  EXPECT_EQ(a.capacity, 100u);
  // Shrinking changes only size; the capacity stays for later growth.
  ByteArray_Resize(&a, 3);
  EXPECT_EQ(a.size, 3u);
  EXPECT_EQ(a.capacity, 100u);
  ByteArray_Resize(&a, 101);  // 100 + 50 + 8
  EXPECT_EQ(a.capacity, 158u);
  ByteArray_Destroy(&a);
  EXPECT_EQ(a.data, nullptr);
  // Destroying frees and clears data but leaves size at its last value, so a null data pointer is
  // what marks the array as released.
  EXPECT_EQ(a.size, 101u);
}

// Named for this process, so a run of the suite beside another never shares a file.
std::string TempPath(const char *name) {
  return testing::TempDir() + "/util_" + std::to_string(getpid()) + "_" + name;
}

TEST(Util, ReadWholeFile) {
  std::string path = TempPath("whole.bin");
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite("ab\0cd", 1, 5, f);
  fclose(f);
  size_t len = 0;
  uint8_t *d = ReadWholeFile(path.c_str(), &len);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(len, 5u);
  // Six bytes are compared although the length is 5: a NUL follows the content and is not counted.
  // The NUL inside the data shows that the length does not come from a string scan.
  EXPECT_EQ(memcmp(d, "ab\0cd\0", 6), 0);
  free(d);
  d = ReadWholeFile(path.c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  free(d);

  // Opening with "wb" again cuts the file to nothing. An empty file is a success with a non-null
  // buffer holding just the terminator, which sets it apart from the null of a failed read.
  f = fopen(path.c_str(), "wb");
  fclose(f);
  len = 9;
  d = ReadWholeFile(path.c_str(), &len);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(d[0], 0);
  free(d);
  remove(path.c_str());

  len = 9;
  EXPECT_EQ(ReadWholeFile(TempPath("missing").c_str(), &len), nullptr);
  // A failed read leaves the caller's length alone, so the returned pointer has to be checked
  // first.
  EXPECT_EQ(len, 9u);
  // A directory where a file is expected.
  std::string dir = TempPath("adir");
  mkdir(dir.c_str(), 0777);
  EXPECT_EQ(ReadWholeFile(dir.c_str(), &len), nullptr);
  rmdir(dir.c_str());
}

TEST(Util, ReadWholeFileRefusesFilesBeyondTheSigned32BitLength) {
  std::string path = TempPath("huge.bin");
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // 0x80000000 is one more than the largest signed 32-bit value, 2147483647. A hole takes up
  // almost no disk space.
  ASSERT_EQ(truncate(path.c_str(), 0x80000000LL), 0);  // sparse, 2 GiB
  size_t len = 5;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadWholeFile(path.c_str(), &len), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("file too large"), std::string::npos) << err;
  EXPECT_EQ(len, 5u);
  remove(path.c_str());
}

// Packed index block: offset table (N entries), element data, optional
// remap table + 16-bit N, 16-bit trailer.
std::vector<uint8_t> IndexBlock(const std::vector<std::string> &elems, bool wide16,
                                const std::vector<uint16_t> &remap = {}) {
  std::vector<uint8_t> b;
  // The last element has no table entry, as it ends where the data ends. elems must hold at least
  // one string, or the subtraction wraps.
  size_t n = elems.size() - 1;
  uint32_t end = 0;
  for (size_t j = 0; j < n; j++) {
    // Entries are running end offsets, each being the start of the next element: "zero", "one",
    // "two!" store 4 and 7.
    end += (uint32_t)elems[j].size();
    for (int k = 0; k < (wide16 ? 2 : 4); k++) b.push_back((uint8_t)(end >> (8 * k)));
  }
  for (const auto &e : elems) b.insert(b.end(), e.begin(), e.end());
  // Bit 0x8000 marks two-byte offsets and 0x4000 a remap table. The low bits hold a count less
  // one, of the remap entries if there are any, else of the elements: three wide elements give
  // 0x8002, and with the remap {2, 0} it is 0xC001.
  uint16_t trailer = (wide16 ? 0x8000 : 0);
  if (!remap.empty()) {
    for (uint16_t r : remap) {
      b.push_back((uint8_t)r);
      // Remap entries are a single byte wide while N stays below 256.
      if (n >= 256) b.push_back((uint8_t)(r >> 8));
    }
    b.push_back((uint8_t)n);
    b.push_back((uint8_t)(n >> 8));
    trailer |= 0x4000 | (uint16_t)(remap.size() - 1);
  } else {
    trailer |= (uint16_t)n;
  }
  b.push_back((uint8_t)trailer);
  b.push_back((uint8_t)(trailer >> 8));
  return b;
}

std::string Str(MemBlk m) { return m.ptr ? std::string(reinterpret_cast<const char *>(m.ptr), m.size) : "<none>"; }

TEST(Util, FindIndexInMemblk) {
  for (bool wide : {false, true}) {
    auto b = IndexBlock({"zero", "one", "two!"}, wide);
    MemBlk m = {b.data(), b.size()};
    EXPECT_EQ(Str(FindIndexInMemblk(m, 0)), "zero");
    EXPECT_EQ(Str(FindIndexInMemblk(m, 1)), "one");
    EXPECT_EQ(Str(FindIndexInMemblk(m, 2)), "two!");
    EXPECT_EQ(Str(FindIndexInMemblk(m, 3)), "<none>");
    // Every shorter prefix of the block is rejected or stays inside it.
    for (size_t cut = 0; cut < b.size(); cut++) {
      std::vector<uint8_t> part(b.begin(), b.begin() + cut);
      MemBlk pm = {part.data(), part.size()};
      for (size_t i = 0; i < 4; i++) {
        MemBlk r = FindIndexInMemblk(pm, i);
        // A shortened block takes its last two bytes as a trailer, whatever they are, so it may
        // still yield a result; that result must end within the prefix.
        if (r.ptr) {
          EXPECT_LE(r.ptr + r.size, part.data() + part.size());
        }
      }
    }
  }
  auto single = IndexBlock({"all"}, false);  // N = 0: the whole data region
  EXPECT_EQ(Str(FindIndexInMemblk({single.data(), single.size()}, 0)), "all");
  EXPECT_EQ(Str(FindIndexInMemblk({single.data(), single.size()}, 1)), "<none>");
  // Remap: index 0 -> element 2, index 1 -> element 0.
  auto rb = IndexBlock({"aa", "bbb", "c"}, true, {2, 0});
  MemBlk rm = {rb.data(), rb.size()};
  EXPECT_EQ(Str(FindIndexInMemblk(rm, 0)), "c");
  EXPECT_EQ(Str(FindIndexInMemblk(rm, 1)), "aa");
  EXPECT_EQ(Str(FindIndexInMemblk(rm, 2)), "<none>");
  auto bad = IndexBlock({"aa", "bbb", "c"}, true, {7});  // remap to a missing element
  EXPECT_EQ(Str(FindIndexInMemblk({bad.data(), bad.size()}, 0)), "<none>");
  uint8_t tiny[1] = {0};
  EXPECT_EQ(Str(FindIndexInMemblk({tiny, 1}, 0)), "<none>");
  // A trailer that announces a 4095-entry table in a tiny block.
  uint8_t lies[4] = {0, 0, 0xFF, 0x0F};
  // 0x0FFF has the 0x8000 bit clear, so the table would need 4095 four-byte entries, 16380 bytes,
  // where only two bytes precede the trailer.
  EXPECT_EQ(Str(FindIndexInMemblk({lies, 4}, 0)), "<none>");
}

TEST(Util, FindAddrInMemblk) {
  // Three addresses $008000, $018000, $7E2000 with offsets 20, 30, 40.
  std::vector<uint8_t> b = {3, 0, 0x00, 0x80, 0x00, 0x00, 0x80, 0x01, 0x00, 0x20, 0x7E,
                            20, 0, 0, 30, 0, 0, 40, 0, 0};
  // The table takes 2 + 3 * 3 + 3 * 3 = 20 bytes, so the first offset points right behind it. The
  // filler gives the lookups data to land in.
  b.resize(64, 0xEE);
  MemBlk m = {b.data(), b.size()};
  // The lookup takes the last entry not above the address and adds the distance to its offset:
  // 0x7E2017 is 40 + 23 = 63, the final byte, and one address more falls outside. 0x007FFF lies
  // before the first entry.
  struct Case {
    uint32_t addr;
    long offset;  // -1: not found
  } cases[] = {{0x008000, 20}, {0x008005, 25}, {0x018000, 30},
               {0x017FFF, -1},  // 20 + $FFFF lies beyond the 64-byte block
               {0x7E2000, 40}, {0x7E2017, 63}, {0x7E2018, -1}, {0x007FFF, -1}};
  for (const auto &c : cases) {
    const uint8_t *r = FindAddrInMemblk(m, c.addr);
    EXPECT_EQ(r, c.offset < 0 ? nullptr : b.data() + c.offset) << std::hex << c.addr;
  }
  EXPECT_EQ(FindAddrInMemblk({b.data(), 19}, 0x008000), nullptr);  // shorter than 6N + 2
  // At 21 bytes the table is complete and offset 20 is the last byte in the block.
  EXPECT_NE(FindAddrInMemblk({b.data(), 21}, 0x008000), nullptr);
  uint8_t one[1] = {0};
  EXPECT_EQ(FindAddrInMemblk({one, 1}, 0), nullptr);
  uint8_t empty[2] = {0, 0};
  // A count of 0 is a valid empty table, in which no address is found.
  EXPECT_EQ(FindAddrInMemblk({empty, 2}, 5), nullptr);
}

}  // namespace
