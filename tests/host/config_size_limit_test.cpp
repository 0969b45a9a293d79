// The size limit of the shared text-file reader is inclusive: a file of
// exactly the limit is read whole, one byte more is refused with the reason.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "host/config_text.h"
#include "host_test_util.h"

// Names in failure messages instead of the enum's bytes.
void PrintTo(TextFileStatus s, std::ostream *os) {
  *os << (s == TextFileStatus::kRead ? "kRead" : s == TextFileStatus::kMissing ? "kMissing" : "kRefused");
}

namespace {

struct LimitCase {
  size_t limit;
  const char *what;
};

// The two limits the program uses and one that is not a multiple of the
// reader's chunk, so both the measured size and the bytes read are checked
// on each side of the edge.
const LimitCase kLimits[] = {
    {kSettingsFileMaxBytes, "settings file"},
    {kSmallTextFileMaxBytes, "small text file"},
    {8193, "one byte past a read chunk"},
};

TEST(TextFileSizeLimit, ExactlyTheLimitIsReadOneByteMoreIsRefused) {
  std::string dir = host_temp_dir();
  for (const LimitCase &c : kLimits) {
    SCOPED_TRACE(c.what);
    std::string at = dir + "/at.ini", over = dir + "/over.ini";
    std::string body(c.limit, 'x');
    body.back() = '\n';
    host_write_file(at, body);
    host_write_file(over, body + "y");

    std::string out = "kept", why;
    EXPECT_EQ(ReadTextFile(at.c_str(), c.limit, &out, &why), TextFileStatus::kRead) << why;
    EXPECT_EQ(out.size(), c.limit);
    EXPECT_TRUE(out == body);

    out = "kept";
    why.clear();
    EXPECT_EQ(ReadTextFile(over.c_str(), c.limit, &out, &why), TextFileStatus::kRefused);
    EXPECT_EQ(why, "larger than " + std::to_string(c.limit) + " bytes");
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
