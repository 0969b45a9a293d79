/*
 * Runs the save and load stream over memory and over a stdio file. One list of calls, Fields::io,
 * serves both directions: the flag given at init decides whether a call writes a field or fills
 * it, so the order of the calls is the format. Saving to a null buffer only counts bytes, and that
 * count sizes the real buffer. An error stays set on the stream, so a caller can run a whole batch
 * and check once.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "runtime/saveload_stream.h"

namespace {
struct Fields {
  uint8_t a = 0x12;
  uint16_t b = 0x3456;
  uint32_t c = 0x789ABCDE;
  uint64_t d = 0x0102030405060708ull;
  bool e = true;
  void io(SaveLoadStream *ss) {
    saveload_u8(ss, &a);
    saveload_u16(ss, &b);
    saveload_u32(ss, &c);
    saveload_u64(ss, &d);
    saveload_bool(ss, &e);
  }
};
}  // namespace

TEST(SaveLoadStream, MemoryRoundTripIsLittleEndianAndCounts) {
  Fields in;
  SaveLoadMemStream count;
  saveload_mem_init(&count, nullptr, 0, true);
  in.io(&count.base);
  ASSERT_FALSE(count.error);
  // 1 + 2 + 4 + 8 + 1 bytes, with no padding between the fields.
  ASSERT_EQ(count.position, 16u);

  std::vector<uint8_t> buf(count.position);
  SaveLoadMemStream w;
  saveload_mem_init(&w, buf.data(), buf.size(), true);
  in.io(&w.base);
  ASSERT_FALSE(w.error);
  // Offset 1 is b, right after the single byte of a; 0x3456 is stored as 56 34.
  EXPECT_EQ(buf[1], 0x56);
  EXPECT_EQ(buf[2], 0x34);

  Fields out{0, 0, 0, 0, false};
  SaveLoadMemStream r;
  saveload_mem_init(&r, buf.data(), buf.size(), false);
  uint8_t peek[2];
  ASSERT_EQ(saveload_look_ahead(&r.base, 1, peek, 2), 1);
  EXPECT_EQ(peek[0], 0x56);
  EXPECT_EQ(r.position, 0u);
  out.io(&r.base);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(out.b, in.b);
  EXPECT_EQ(out.d, in.d);
  EXPECT_TRUE(out.e);
}

TEST(SaveLoadStream, ShortReadsAndOverrunsSetTheErrorAndStop) {
  uint8_t buf[3] = {1, 2, 3};
  SaveLoadMemStream r;
  saveload_mem_init(&r, buf, sizeof buf, false);
  uint32_t v = 0xAAAAAAAA;
  saveload_u32(&r.base, &v);
  EXPECT_TRUE(saveload_has_error(&r.base));
  EXPECT_EQ(v, 0xAAAAAAAAu);  // untouched on failure
  uint8_t x = 9;
  saveload_u8(&r.base, &x);  // after an error nothing moves
  EXPECT_EQ(x, 9);
  EXPECT_EQ(r.position, 0u);

  SaveLoadMemStream w;
  saveload_mem_init(&w, buf, sizeof buf, true);
  uint8_t dummy[2];
  EXPECT_EQ(saveload_look_ahead(&w.base, 0, dummy, 1), 0);  // never while saving

  // A null buffer is a byte counter only while saving; on loading the first read fails.
  SaveLoadMemStream none;
  saveload_mem_init(&none, nullptr, 0, false);
  saveload_u8(&none.base, &x);
  EXPECT_TRUE(none.error);
}

TEST(SaveLoadStream, FileRoundTripAndLookAhead) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  Fields in;
  SaveLoadFileStream w;
  saveload_file_init(&w, f, true);
  in.io(&w.base);
  ASSERT_FALSE(w.error);
  // C requires a reposition between writing and reading the same FILE, and the reader must start
  // at byte 0.
  rewind(f);
  SaveLoadFileStream r;
  saveload_file_init(&r, f, false);
  uint8_t peek = 0;
  // Offset 15 is the last byte, the bool e. The peek must restore the file position, or the full
  // read below would come up short.
  ASSERT_EQ(saveload_look_ahead(&r.base, 15, &peek, 1), 1);
  EXPECT_EQ(peek, 1);
  EXPECT_EQ(saveload_look_ahead(&r.base, 16, &peek, 1), 0);  // past the end
  Fields out{0, 0, 0, 0, false};
  out.io(&r.base);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(out.c, in.c);
  uint8_t extra;
  saveload_u8(&r.base, &extra);
  EXPECT_TRUE(r.error);
  fclose(f);
}
