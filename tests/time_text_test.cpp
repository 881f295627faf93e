// SPDX-License-Identifier: GPL-2.0-or-later
// Times in milliseconds as the scripts, the recordings, the snapshots and the command line
// write them, read and written back.
#include "console/support/time_text.h"

#include <gtest/gtest.h>

#include <utility>

namespace gulborin {
namespace {

// Runs tables of literal times through the parsers and the writer, naming the failing entry in
// each message. Reading to microseconds rounds up, comparing keeps the digits as written, and
// writing then reading must give the same number back.
TEST(TimeText, FractionalTimesAreRoundedUpToWholeMicroseconds) {
  // A remainder below a microsecond counts only when it is not zero: "0.0010000" is exactly 1, but
  // "0.0010001" is 1.0001 and becomes 2.
  const std::pair<const char*, int64_t> cases[] = {
      {"0", 0},          {"7", 7000},           {"1.5", 1500},
      {"0.001", 1},      {"0.0001", 1},         {"0.0010000", 1},
      {"0.0010001", 2},  {"12.3456789", 12346}, {"600000", 600'000'000},
      {"007.250", 7250}, {"999999999999", 999'999'999'999'000},
  };
  for (const auto& [text, us] : cases) {
    // No row expects -1, so a parse that succeeds without storing a result still fails.
    int64_t got = -1;
    EXPECT_TRUE(ParseMilliseconds(text, got)) << text;
    EXPECT_EQ(got, us) << text;
  }
  // A point needs digits on both sides, and "1000000000000" is just past the largest whole value
  // accepted above.
  for (const char* bad : {"", "-1", "+1", "1e3", ".5", "5.", "1..2", "1.2.3", "0x10", "1 ", "１",
                          "9999999999999", "1000000000000"}) {
    int64_t got = 0;
    EXPECT_FALSE(ParseMilliseconds(bad, got)) << bad;
  }
}

TEST(TimeText, WrittenTimesCompareAsWrittenNotAsRounded) {
  // "199.9999" would round up to 200000 us, the same as "200", yet must come before it.
  const struct {
    const char* a;
    const char* b;
    bool before;
  } cases[] = {
      {"199.9999", "200", true}, {"200", "199.9999", false}, {"200", "200.000", false},
      {"200.000", "200", false}, {"0.0001", "0.001", true},  {"9", "10", true},
      {"1.10", "1.09", false},   {"1.09", "1.1", true},
  };
  for (const auto& c : cases) {
    WrittenTime a, b;
    ASSERT_TRUE(ParseWrittenTime(c.a, a) && ParseWrittenTime(c.b, b)) << c.a << " " << c.b;
    EXPECT_EQ(a.Before(b), c.before) << c.a << " before " << c.b;
  }
}

// What the recorder and the snapshots write, the script reader reads back to the microsecond.
TEST(TimeText, WrittenMillisecondsReadBackToTheSameMicrosecond) {
  // Trailing zeros are dropped, so 70 us gives "0.07".
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"},           {1500, "1.5"},          {1'000'000, "1000"},
      {12'345, "12.345"}, {1'000'010, "1000.01"}, {7, "0.007"},
      {70, "0.07"},       {999, "0.999"},         {999'999'999'999'999, "999999999999.999"},
  };
  for (const auto& [us, text] : cases) {
    EXPECT_EQ(MillisecondsText(us), text) << us;
    int64_t back = -1;
    EXPECT_TRUE(ParseMilliseconds(MillisecondsText(us), back)) << us;
    EXPECT_EQ(back, us) << text;
  }
}

}  // namespace
}  // namespace gulborin
