// SPDX-License-Identifier: GPL-2.0-or-later
// The number-to-text rule, the reading rule and the panel's 5-character field.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "shell/saved_files.h"
#include "shell/score_panel.h"

namespace gulborin {
namespace {

// Copies at most ten bytes, so a longer literal is cut without notice. "7abc" becomes those four
// characters and six zero bytes, which tests that the reading stops at a zero byte as well as at a
// blank.
std::array<uint8_t, 10> Field(std::string_view bytes) {
  std::array<uint8_t, 10> field{};  // the rest zero bytes, as a short read leaves it
  for (size_t i = 0; i < bytes.size() && i < field.size(); ++i) {
    field[i] = static_cast<uint8_t>(bytes[i]);
  }
  return field;
}

// Keeps all ten bytes, zeros and trailing blanks included, so a field padded with anything but
// blanks compares unequal.
std::string AsText(const std::array<uint8_t, 10>& field) { return {field.begin(), field.end()}; }

TEST(NumberToField, SignPositionDigitsAndBlanksCutToTenBytes) {
  const struct {
    int32_t value;
    const char* field;
  } cases[] = {
      {0, " 0        "},
      {5, " 5        "},
      {2000, " 2000     "},
      {-7, "-7        "},
      {123456789, " 123456789"},
      {1234567890, " 123456789"},  // ten digits lose the last one
      {std::numeric_limits<int32_t>::max(), " 214748364"},
      {std::numeric_limits<int32_t>::min(), "-214748364"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsText(NumberToField(c.value)), c.field) << c.value;
  }
  // Before the cut to ten bytes the text is whole: the smallest value takes eleven characters, and
  // 42 gets its sign position but no trailing blanks.
  EXPECT_EQ(NumberText(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(NumberText(42), " 42");
}

// Each case checks two steps: the leading number in the bytes, then its rounding with ties going
// to the even neighbour, so 1.5 and 2.5 both give 2. Text with no digits reads as 0, not as a
// failure.
TEST(ReadingRule, FieldToRoundedNumber) {
  const std::optional<int32_t> none;
  const struct {
    const char* bytes;
    double number;
    std::optional<int32_t> rounded;
  } cases[] = {
      {"", 0, 0},
      {"          ", 0, 0},
      {"abc", 0, 0},
      {"-", 0, 0},
      {".", 0, 0},
      {" 0        ", 0, 0},
      {" 5        ", 5, 5},
      {"+3", 3, 3},
      {"-12", -12, -12},
      {"0.4", 0.4, 0},
      {"0.5", 0.5, 0},
      {"0.6", 0.6, 1},
      {"1.5", 1.5, 2},
      {"2.5", 2.5, 2},
      {"-2.5", -2.5, -2},
      {"-3.5", -3.5, -4},
      {".5", 0.5, 0},
      {"3.", 3, 3},
      {"\t\n 42", 42, 42},
      {"12,5", 12, 12},
      {"7abc", 7, 7},
      {"1 2", 1, 1},
      {"1.5.5", 1.5, 2},
      {"2147483647", 2147483647.0, 2147483647},
      {"2147483648", 2147483648.0, none},
      {"-999999999", -999999999.0, -999999999},
      {"9999999999", 9999999999.0, none},
  };
  for (const auto& c : cases) {
    const double number = ReadNumber(Field(c.bytes));
    EXPECT_EQ(number, c.number) << '"' << c.bytes << '"';
    EXPECT_EQ(RoundToInt32(number), c.rounded) << '"' << c.bytes << '"';
  }
}

// The range applies to the rounded result, not to the number given: -2147483648.4 lies below the
// smallest int32_t but rounds up into it, while -2147483648.6 rounds to -2147483649 and gives no
// value.
TEST(ReadingRule, RoundingBeyondThirtyTwoBitsFails) {
  EXPECT_EQ(RoundToInt32(-2147483648.4), -2147483647 - 1);
  EXPECT_EQ(RoundToInt32(-2147483648.6), std::nullopt);
  EXPECT_EQ(RoundToInt32(2147483647.4), 2147483647);
  EXPECT_EQ(RoundToInt32(2147483647.5), std::nullopt);  // to even: 2147483648
  EXPECT_EQ(RoundToInt32(-1e12), std::nullopt);
}

TEST(ReadingRule, SavedValuesReadBackExactlyUpToNineDigits) {
  for (const int32_t value :
       {0, 1, 9, 10, 1999, 2000, 99999, 123456, 98765432, 123456789, 999999999, -1, -99999999}) {
    // The sign position takes one of the ten bytes, which leaves nine for digits.
    EXPECT_EQ(RoundToInt32(ReadNumber(NumberToField(value))), value) << value;
  }
  // A ten-digit value is cut to nine: it reads back as a tenth of itself, rounded down.
  EXPECT_EQ(RoundToInt32(ReadNumber(NumberToField(1234567899))), 123456789);
}

TEST(ScoreFieldText, FiveCharactersAfterTheSignPosition) {
  const struct {
    int32_t value;
    const char* field;
  } cases[] = {
      {0, "00000"},      {2000, "02000"},       {12345, "12345"}, {99999, "99999"},
      {123456, "12345"}, {1234567890, "12345"}, {-42, "00042"},   {-123456, "12345"},
  };
  // Short numbers are filled with zeros on the left, long ones keep their first five digits, and
  // the sign is dropped: -42 shows 00042 and -123456 shows 12345.
  for (const auto& c : cases) EXPECT_EQ(ScoreFieldText(c.value), c.field) << c.value;
}

}  // namespace
}  // namespace gulborin
